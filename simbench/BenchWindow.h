#pragma once
// The "Стенд" window: the simulated bench at a click. It lists the docks (plugged in or not,
// and what lies on each) and the detectors (on which dock, or in the box), and its buttons send
// the bench the very commands that scripts/bench sends: lift, lay, swap, unplug, plug, add a
// dock. It exists only while a simulated bench is installed (Bench.h); with real docks
// OpenBenchWindow does nothing.
//
// The lists are the bench's own listing (ReadBenchListing, typed: no word of the "list" text
// reaches them), read again after every command and once a second while the window shows, so
// that what scripts/bench changes shows here too.
//
// Threads: the interface thread only.

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

class CBenchWindow : public QWidget {
public:
    explicit CBenchWindow(QWidget* owner);

    // Reads the bench again.
    void Refresh();

    // The selection the buttons act on: the dock's number and the detector's serial number
    // (0 / empty when none is chosen).
    int SelectedDock() const;
    QString SelectedDetector() const;
    void SelectDock(int number);
    void SelectDetector(const QString& serialNumber);

    QPushButton* LiftButton() const { return m_lift; }
    QPushButton* LayButton() const { return m_lay; }
    QPushButton* SwapButton() const { return m_swap; }
    QPushButton* UnplugButton() const { return m_unplug; }
    QPushButton* PlugButton() const { return m_plug; }
    QPushButton* AddButton() const { return m_add; }
    // The bench's answer to the last command, as the bench gave it.
    QString LastAnswer() const;
    // The answer line as the window shows it: in the program's language.
    QString ShownAnswer() const;
    // A bench answer in the program's language, line by line; a line of a form the window does
    // not know stays as the bench wrote it.
    static QString TranslatedAnswer(const QString& answer);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Escape closes it, as it does any small tool window.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Run(const QString& command);
    void UpdateButtons();

    QTableWidget* m_docks = nullptr;
    QTableWidget* m_detectors = nullptr;
    QPushButton* m_lift = nullptr;
    QPushButton* m_lay = nullptr;
    QPushButton* m_swap = nullptr;
    QPushButton* m_unplug = nullptr;
    QPushButton* m_plug = nullptr;
    QPushButton* m_add = nullptr;
    QLabel* m_answer = nullptr;
    QString m_lastAnswer;
    QTimer* m_refresh = nullptr;
};

// Shows the bench window of this owner (made at the first call, then raised); null and no
// window when no simulated bench is installed.
CBenchWindow* OpenBenchWindow(QWidget* owner);
