#pragma once
// The chart's small modal dialogs: a text input (CInputNameDlg, also the workbench's file-name
// question), the filter choice, the point types of all curves, the trend line's terms, fixed Y
// limits, an annotation's text and font, and a marker's position.
//
// Each dialog exchanges its data in two steps, toControls() and fromControls(), and its
// handlers (OnInitDialog, OnOK, OnCancel and the control handlers) can be called without
// exec(): tests build a dialog, set its members, call OnInitDialog and the handlers, and read
// result() and the members. DoModal() runs OnInitDialog and then the dialog through
// RunChartDialog.
//
// A dialog that edits a chart or a curve holds the chart by a guarded pointer and the curve by
// its serial id: when either is gone when the dialog writes (the host rebuilt its curves while
// the dialog was open), it writes nothing and closes with IDCANCEL.
//
// Threads: the user-interface thread only.

#include "chart/Curve.h"
#include "framework/ui/OwnerDrawn.h"
#include "platform/WinTypes.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QSpinBox>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class CCurve;
class QWidget;

// A pixmap of the given size in the widget's pixels (logical size times its device pixel
// ratio), so that an icon drawn into it is as sharp as the text beside it on any screen.
QPixmap ScreenPixmap(const QWidget* on, QSize logical);

class CGraph;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSlider;
class QTreeWidget;

// ---- How the chart's dialogs and boxes are run ----
// The hooks replace the platform's modal loops (tests answer the dialogs through them); an
// empty hook restores the default: exec(), ShowMessageDialog, QColorDialog and QFontDialog.
struct ChartDialogHooks {
    std::function<int(QDialog&)> run;
    std::function<int(const QString& text, const QString& caption, UINT type)> message;
    std::function<bool(COLORREF& colour)> chooseColour;
    std::function<bool(LOGFONTA& font)> chooseFont;
};
void SetChartDialogHooks(const ChartDialogHooks& hooks);
int RunChartDialog(QDialog& dialog);
int ChartMessageBox(QWidget* owner, const QString& text, const QString& caption, UINT type);
// The colour or font choice on the colour or font given; false when the user cancelled.
bool ChooseChartColour(QWidget* owner, COLORREF& colour);
// Keeps the 60-byte font record; the dialog's effect colour is not kept.
bool ChooseChartFont(QWidget* owner, LOGFONTA& font);

// The caption of a dialog's OK (IDOK) or Cancel (IDCANCEL) button in the program's language (Qt's
// standard buttons' texts, which follow it); another id's is empty.
QString DialogButtonText(int id);

// A control class that the chart's dialog templates may name (beyond the platform's classes and
// CMyButton, CMyComboBox, CSpinStep): the factory makes the widget as a child of parent.
void RegisterChartControlClass(const QString& className, const std::function<QWidget*(QWidget* parent)>& factory);
// The widgets of a dialog template (resources/DialogTemplates.h) as children of dialog, which is
// sized to it; false for an unknown template.
bool BuildChartDialogFromTemplate(QDialog* dialog, int templateId);

// A curve of a chart found again by its serial id.
class ChartCurveRef {
public:
    ChartCurveRef() = default;
    ChartCurveRef(CGraph* graph, const CCurve* curve);
    CGraph* Graph() const { return m_graph.data(); }
    // Null when the chart or the curve is gone.
    CCurve* Curve() const;
    std::uint64_t Serial() const { return m_serial; }

private:
    QPointer<CGraph> m_graph;
    std::uint64_t m_serial = 0;
};

// The up-down control of the filter dialog: it never changes a value of its own; every arrow
// step is reported as a delta (+1 up, -1 down) for the dialog to apply.
class CSpinStep : public QSpinBox {
    Q_OBJECT
public:
    explicit CSpinStep(QWidget* parent = nullptr);
    void stepBy(int steps) override;

signals:
    void deltaPos(int delta);

protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
};

class CInputNameDlg : public QDialog {
    Q_OBJECT
public:
    explicit CInputNameDlg(QWidget* parent = nullptr);

    int DoModal();
    bool OnInitDialog();
    void OnOK();
    void OnCancel();
    void toControls();
    void fromControls();

    // The controls (edit 1064, check box 1001) and the prompt above them, which repeats the
    // caption: a desktop may cut a long caption in the window's title bar.
    QLineEdit* NameEdit() const { return m_edit; }
    QCheckBox* CheckBox() const { return m_check; }
    QLabel* Prompt() const { return m_prompt; }

    QString m_strCaption = QStringLiteral("ВВедите имя");
    BYTE m_bAllowEmpty = 0;
    QString m_strName;
    BOOL m_bCheckState = 0;
    QString m_strCheckText;
    BOOL m_bShowCheck = 0;

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

private:
    // Places the prompt above the template's controls and widens the dialog to its caption;
    // from the template's places each time, as the dialog may open again with a new caption.
    void LayOutForCaption();

    QLineEdit* m_edit = nullptr;
    QCheckBox* m_check = nullptr;
    QLabel* m_prompt = nullptr;
    QList<QPair<QWidget*, QRect>> m_templatePlaces;
    QSize m_templateSize;
};

// The name question of the workbench's save page: asks until the user cancels or gives a name;
// ask(dialog) runs the dialog and returns its result. The accepted name, or a null string on
// Cancel.
QString AskNameUntilAccepted(CInputNameDlg& dialog, const std::function<bool(const QString&)>& acceptable);

// Enter and Escape leave it open; the close box and the Cancel button end it with IDCANCEL.
class CSelectFilter : public CMyDialog {
    Q_OBJECT
public:
    CSelectFilter(CGraph* graph, const CCurve* curve, QWidget* parent = nullptr);

    int DoModal();
    bool OnInitDialog();
    // A new choice in list 1056.
    void OnSelChangeType(int type);
    // The up-down control: delta +1 for the up arrow.
    void OnDeltaPos(int delta);
    void OnOK();
    void OnCancel();
    void toControls();
    void fromControls();

    CMyComboBox* TypeList() const { return m_cbType; }
    QLineEdit* ValueEdit() const { return m_editValue; }
    QLineEdit* WindowEdit() const { return m_editWindow; }
    QLabel* WindowLabel() const { return m_lblWindow; }
    CSpinStep* Spin() const { return m_spin; }

    double m_dValue = 0;
    int m_nWindow = 0;
    QString m_strValueLabel;

private:
    int Type() const;
    void ShowWindowField(bool show);
    ChartCurveRef m_curve;
    CMyComboBox* m_cbType = nullptr;
    QLineEdit* m_editValue = nullptr;
    QLineEdit* m_editWindow = nullptr;
    QLabel* m_lblValue = nullptr;
    QLabel* m_lblWindow = nullptr;
    CSpinStep* m_spin = nullptr;
};

class CSelectPointTypeDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSelectPointTypeDlg(CGraph* graph, QWidget* parent = nullptr);

    int DoModal();
    bool OnInitDialog();
    // A click on row (-1 beside every row): that row's curve becomes the edited one.
    void OnListClick(int row);
    // A choice in the point combo writes the edited curve's point type at once.
    void OnPointChosen(int type);
    void OnOK();
    void OnCancel();

    QTreeWidget* List() const { return m_list; }
    QComboBox* Combo() const { return m_combo; }
    int EditedRow() const { return m_nEditedRow; }

    std::vector<std::int32_t> m_savedTypes;

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

private:
    QPointer<CGraph> m_pGraph;
    std::vector<std::uint64_t> m_serials;
    QTreeWidget* m_list = nullptr;
    QComboBox* m_combo = nullptr;
    int m_nEditedRow = -1;
};

class CAddTrandLineDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAddTrandLineDlg(QWidget* parent = nullptr);

    int DoModal();
    bool OnInitDialog();
    void OnOK();
    void toControls();
    void fromControls();

    int m_nType = 0;
    int m_nTerms = 0;
    QComboBox* TypeList() const { return m_cbType; }
    QLineEdit* TermsEdit() const { return m_editTerms; }

private:
    QComboBox* m_cbType = nullptr;
    QLineEdit* m_editTerms = nullptr;
};

class CFixedYLimitsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFixedYLimitsDlg(CGraph* graph, QWidget* parent = nullptr);

    int DoModal();
    bool OnInitDialog();
    void OnOK();
    void toControls();
    void fromControls();

    double m_dMax = 0;
    double m_dMin = 0;
    BOOL m_bFixed = 0;
    QLineEdit* MinEdit() const { return m_editMin; }
    QLineEdit* MaxEdit() const { return m_editMax; }
    QCheckBox* FixedBox() const { return m_check; }

private:
    QPointer<CGraph> m_pGraph;
    QLineEdit* m_editMin = nullptr;
    QLineEdit* m_editMax = nullptr;
    QCheckBox* m_check = nullptr;
};

class CDrawTextDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDrawTextDlg(QWidget* parent = nullptr);

    int DoModal();
    bool OnInitDialog();
    // Button 1158: the font choice from m_lfFont.
    void OnChooseFont();
    void OnOK();
    void toControls();
    void fromControls();

    LOGFONTA m_lfFont;
    QString m_strText;
    QPlainTextEdit* TextEdit() const { return m_edit; }

private:
    QPlainTextEdit* m_edit = nullptr;
};

// What the marker dialog moves: one marker of a chart, and optionally the other marker.
class MarkerPositionTarget {
public:
    virtual ~MarkerPositionTarget() = default;
    virtual int Point() const = 0;
    virtual void MoveToPoint(int shownIndex) = 0;
    // The other marker's point, false without one.
    virtual bool OtherPoint(CURVE_POINT& point) const = 0;
    virtual bool BoxVisible() const = 0;
    // The coordinate box shown at rect with text, or hidden.
    virtual void ShowBox(bool show, const RECT& rect, const QString& text) = 0;
};

// Enter and Escape leave it open; button 2 and the close box end it with IDCANCEL.
class CMarkerPositionDlg : public CMyDialog {
    Q_OBJECT
public:
    CMarkerPositionDlg(CGraph* graph, const CCurve* curve, MarkerPositionTarget* marker, QWidget* parent = nullptr);

    int DoModal();
    // False (and IDCANCEL) when the curve has no point inside its limits, after the message.
    bool OnInitDialog();
    void OnSliderMoved(int position);
    void OnShowBoxToggled();
    void OnOK();
    void OnCancel();
    void toControls();
    void fromControls();

    QString m_strDistance;
    QString m_strFirstX;
    QString m_strPoint;
    QString m_strLastX;
    BOOL m_bShowBox = 0;
    QSlider* Slider() const { return m_slider; }
    QCheckBox* BoxCheck() const { return m_check; }

private:
    void UpdateTexts();
    QString BoxText() const;
    ChartCurveRef m_curve;
    MarkerPositionTarget* m_pMarker;
    QSlider* m_slider = nullptr;
    QCheckBox* m_check = nullptr;
    QLabel* m_labels[4] = {};
};
