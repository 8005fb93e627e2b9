/*
 * Shows the bench as two tables, docks and detectors, and turns button clicks into the same
 * command lines that the control socket takes. A click builds a command from the selected rows,
 * runs it, reads the listing again and shows the answer in the program's language. A timer repeats
 * the reading while the window is shown. Rows are remembered by a key stored in their cells, so a
 * selection outlives each refill, and the buttons are enabled from what the selected rows display.
 */
#include "simbench/BenchWindow.h"

#include "framework/core/LanguageTable.h"
#include "framework/core/TextUtils.h"
#include "simbench/Bench.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>
#include <utility>

namespace {

// String numbers.
constexpr unsigned kTitle = 14330, kDocksGroup = 14331, kDetectorsGroup = 14332, kDockColumn = 14333,
                   kStateColumn = 14334, kDetectorColumn = 14335, kWhereColumn = 14336,
                   kDescriptionColumn = 14337, kPlugged = 14338, kUnplugged = 14339, kOnDock = 14340,
                   kInBox = 14341, kLift = 14342, kLay = 14343, kSwap = 14344, kUnplug = 14345,
                   kPlug = 14346, kAdd = 14347, kFirmware = 14348, kNoRadio = 14349;

// The bench can also change through the control socket while the window is open, so the tables are
// read again at this interval.
constexpr int kRefreshMs = 1000;

// The bench's answers, line by line, in the words of its scripts, and the string that says
// each in the program's language, its numbers in the same order.
struct AnswerForm {
    // Its captured groups fill the placeholders of the string, the first group first.
    const char* pattern;
    unsigned string;
};
// The anchors at both ends keep similar answers apart: "dock 3 plugged in, empty" does not match
// the form for "dock 3 plugged in". An answer whose wording fits no form is shown untranslated, so
// these patterns must follow the bench's texts.
const AnswerForm kAnswerForms[] = {
    {"^(\\d+) lifted off dock (\\d+) into the box$", 14350},
    {"^(\\d+) laid on dock (\\d+)$", 14351},
    {"^dock (\\d+) unplugged$", 14352},
    {"^dock (\\d+) plugged in$", 14353},
    {"^dock (\\d+) plugged in, empty$", 14354},
    {"^error: there is no dock (\\d+)$", 14355},
    {"^error: nothing lies on dock (\\d+)$", 14356},
    {"^error: there is no detector (\\d+)$", 14357},
    {"^error: (\\d+) lies on dock (\\d+) already$", 14358},
    {"^error: (\\d+) lies on dock (\\d+); lift it first, or swap$", 14359},
    {"^error: dock (\\d+) is unplugged already$", 14360},
    {"^error: dock (\\d+) is plugged in already$", 14361},
    {"^error: there is no dock (\\d+); \"add\" plugs in a new one$", 14362},
    {"^error: the program serves no simulated docks$", 14363},
};

// At most one whole row can be selected, which lets SelectedKey and SelectedRow take the first
// selected item as standing for the row.
QTableWidget* MakeTable(const QStringList& captions, QWidget* parent)
{
    auto* table = new QTableWidget(0, int(captions.size()), parent);
    table->setHorizontalHeaderLabels(captions);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return table;
}

// Every cell carries the key, so it can be read from whichever cell of the row comes first in the
// selection. The table owns the items and deletes the ones they replace.
void SetRow(QTableWidget* table, int row, const QStringList& cells, const QString& key)
{
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        item->setData(Qt::UserRole, key);
        table->setItem(row, c, item);
    }
}

QString SelectedKey(const QTableWidget* table)
{
    const QList<QTableWidgetItem*> items = table->selectedItems();
    return items.isEmpty() ? QString() : items.front()->data(Qt::UserRole).toString();
}

int SelectedRow(const QTableWidget* table)
{
    const QList<QTableWidgetItem*> items = table->selectedItems();
    return items.isEmpty() ? -1 : items.front()->row();
}

// An empty key, or one whose row has gone, matches nothing and leaves the table without a
// selection.
void SelectKey(QTableWidget* table, const QString& key)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0) && table->item(row, 0)->data(Qt::UserRole).toString() == key) {
            table->selectRow(row);
            return;
        }
    }
    table->clearSelection();
}

// The bench describes a detector in the words of its scripts; the window in the program's.
QString ShownDescription(QString text)
{
    // Both phrases are replaced wherever they occur; the rest of the description passes through
    // unchanged.
    text.replace(QStringLiteral("firmware"), LoadStr(kFirmware));
    text.replace(QStringLiteral("no radio"), LoadStr(kNoRadio));
    return text;
}

// Becomes null by itself when the window is destroyed, for example along with its owner.
QPointer<CBenchWindow> g_window;

} // namespace

// Qt::Window makes this a window of its own although it has a parent; the parent still destroys
// it.
CBenchWindow::CBenchWindow(QWidget* owner)
    : QWidget(owner, Qt::Window)
{
    setWindowTitle(LoadStr(kTitle));
    auto* layout = new QVBoxLayout(this);
    auto* tables = new QHBoxLayout;
    layout->addLayout(tables, 1);

    auto* docksGroup = new QGroupBox(LoadStr(kDocksGroup), this);
    auto* docksLayout = new QVBoxLayout(docksGroup);
    m_docks = MakeTable({LoadStr(kDockColumn), LoadStr(kStateColumn), LoadStr(kDetectorColumn)}, docksGroup);
    docksLayout->addWidget(m_docks);
    auto* dockButtons = new QGridLayout;
    m_lift = new QPushButton(LoadStr(kLift), docksGroup);
    m_unplug = new QPushButton(LoadStr(kUnplug), docksGroup);
    m_plug = new QPushButton(LoadStr(kPlug), docksGroup);
    m_add = new QPushButton(LoadStr(kAdd), docksGroup);
    dockButtons->addWidget(m_lift, 0, 0);
    dockButtons->addWidget(m_add, 0, 1);
    dockButtons->addWidget(m_unplug, 1, 0);
    dockButtons->addWidget(m_plug, 1, 1);
    docksLayout->addLayout(dockButtons);
    tables->addWidget(docksGroup, 2);

    auto* detectorsGroup = new QGroupBox(LoadStr(kDetectorsGroup), this);
    auto* detectorsLayout = new QVBoxLayout(detectorsGroup);
    m_detectors = MakeTable({LoadStr(kDetectorColumn), LoadStr(kWhereColumn), LoadStr(kDescriptionColumn)},
                            detectorsGroup);
    detectorsLayout->addWidget(m_detectors);
    auto* detectorButtons = new QHBoxLayout;
    m_lay = new QPushButton(LoadStr(kLay), detectorsGroup);
    m_swap = new QPushButton(LoadStr(kSwap), detectorsGroup);
    detectorButtons->addWidget(m_lay);
    detectorButtons->addWidget(m_swap);
    detectorButtons->addStretch(1);
    detectorsLayout->addLayout(detectorButtons);
    tables->addWidget(detectorsGroup, 3);

    m_answer = new QLabel(this);
    m_answer->setWordWrap(true);
    m_answer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_answer);

    // Evaluated at each click, so the command names the dock selected then. With dock 1 and
    // detector 2002 selected, the lay button sends "lay 1 2002".
    auto dock = [this]() { return QString::number(SelectedDock()); };
    connect(m_lift, &QPushButton::clicked, this, [this, dock]() { Run(QStringLiteral("lift ") + dock()); });
    connect(m_unplug, &QPushButton::clicked, this, [this, dock]() { Run(QStringLiteral("unplug ") + dock()); });
    connect(m_plug, &QPushButton::clicked, this, [this, dock]() { Run(QStringLiteral("plug ") + dock()); });
    connect(m_add, &QPushButton::clicked, this, [this]() { Run(QStringLiteral("add")); });
    connect(m_lay, &QPushButton::clicked, this,
            [this, dock]() { Run(QStringLiteral("lay %1 %2").arg(dock(), SelectedDetector())); });
    connect(m_swap, &QPushButton::clicked, this,
            [this, dock]() { Run(QStringLiteral("swap %1 %2").arg(dock(), SelectedDetector())); });
    connect(m_docks, &QTableWidget::itemSelectionChanged, this, [this]() { UpdateButtons(); });
    connect(m_detectors, &QTableWidget::itemSelectionChanged, this, [this]() { UpdateButtons(); });

    // Only created here; showEvent starts it and hideEvent stops it.
    m_refresh = new QTimer(this);
    m_refresh->setInterval(kRefreshMs);
    connect(m_refresh, &QTimer::timeout, this, [this]() { Refresh(); });

    Refresh();
    // Selecting the first dock makes its buttons usable at once; the selection signal connected
    // above updates them.
    if (m_docks->rowCount() > 0)
        m_docks->selectRow(0);
    resize(860, 360);
}

void CBenchWindow::Refresh()
{
    // The keys are taken before the rows are rewritten, since a dock or detector may come back in
    // another row.
    const QString dock = SelectedKey(m_docks);
    const QString detector = SelectedKey(m_detectors);
    const std::optional<SimBenchListing> read = ReadBenchListing();
    // Without a bench the listing is empty, so both tables lose their rows.
    const SimBenchListing listing = read.value_or(SimBenchListing());
    {
        // Selection signals during the refill would run UpdateButtons on rows whose cells are not
        // set yet, and it dereferences those cells. The blockers end with this scope, and
        // UpdateButtons is then called once by hand.
        const QSignalBlocker blockDocks(m_docks);
        const QSignalBlocker blockDetectors(m_detectors);
        m_docks->setRowCount(int(listing.docks.size()));
        for (int row = 0; row < int(listing.docks.size()); ++row) {
            const SimBenchListing::Dock& d = listing.docks[size_t(row)];
            SetRow(m_docks, row,
                   {QString::number(d.number), LoadStr(d.plugged ? kPlugged : kUnplugged),
                    d.detector ? QString::number(*d.detector) : QStringLiteral("—")},
                   QString::number(d.number));
        }
        m_detectors->setRowCount(int(listing.detectors.size()));
        for (int row = 0; row < int(listing.detectors.size()); ++row) {
            const SimBenchListing::Detector& d = listing.detectors[size_t(row)];
            const QString serialNumber = QString::number(d.serialNumber);
            // Dock number 0 means that the detector lies on no dock and is in the box.
            const QString where = d.dock != 0 ? FillPlaceholders(LoadStr(kOnDock), {QString::number(d.dock)})
                                              : LoadStr(kInBox);
            SetRow(m_detectors, row, {serialNumber, where, ShownDescription(QString::fromStdString(d.description))},
                   serialNumber);
        }
        SelectKey(m_docks, dock);
        SelectKey(m_detectors, detector);
    }
    // With a bench present the label is left alone, so the last answer stays readable through the
    // timer's refreshes.
    if (!read)
        m_answer->setText(TranslatedAnswer(NoBenchText()));
    UpdateButtons();
}

int CBenchWindow::SelectedDock() const
{
    // Gives 0 when no dock is selected, as an empty key does not convert to a number.
    return SelectedKey(m_docks).toInt();
}

QString CBenchWindow::SelectedDetector() const
{
    return SelectedKey(m_detectors);
}

void CBenchWindow::SelectDock(int number)
{
    // Signals are not blocked here, so a changed selection updates the buttons as a user's click
    // would.
    SelectKey(m_docks, QString::number(number));
}

void CBenchWindow::SelectDetector(const QString& serialNumber)
{
    SelectKey(m_detectors, serialNumber);
}

QString CBenchWindow::LastAnswer() const
{
    // The answer in the bench's own words, while ShownAnswer gives the translated text of the
    // label.
    return m_lastAnswer;
}

QString CBenchWindow::ShownAnswer() const
{
    return m_answer->text();
}

QString CBenchWindow::TranslatedAnswer(const QString& answer)
{
    // The expressions are compiled once, on the first call, and kept for later ones.
    static const QList<std::pair<QRegularExpression, unsigned>> forms = []() {
        QList<std::pair<QRegularExpression, unsigned>> made;
        for (const AnswerForm& form : kAnswerForms)
            made.append({QRegularExpression(QString::fromLatin1(form.pattern)), form.string});
        return made;
    }();
    // Each line is matched by itself, so an answer of several lines can be translated in part.
    QStringList lines = answer.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        for (const auto& [pattern, string] : forms) {
            if (const QRegularExpressionMatch m = pattern.match(line); m.hasMatch()) {
                // The first captured text is the whole match and is dropped. "2002 laid on dock 1"
                // gives "2002" and "1", in that order, to string 14351.
                line = FillPlaceholders(LoadStr(string), m.capturedTexts().mid(1));
                break;
            }
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void CBenchWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Without this the window would show old rows until the timer's first tick, a second later.
    Refresh();
    m_refresh->start();
}

void CBenchWindow::hideEvent(QHideEvent* event)
{
    m_refresh->stop();
    QWidget::hideEvent(event);
}

void CBenchWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Closing hides the window and keeps the object, so OpenBenchWindow can show the same one
        // again. Escape with a modifier goes on to the base class.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CBenchWindow::Run(const QString& command)
{
    const BenchAnswer answer = RunBenchCommand(command);
    // The tables are refreshed before the label is written, so the command's own answer is what
    // remains there, even when Refresh has put the text for a missing bench in it.
    Refresh();
    // An empty style sheet removes the red of an earlier error.
    m_answer->setStyleSheet(answer.ok ? QString() : QStringLiteral("color: #c00000"));
    m_lastAnswer = answer.text;
    m_answer->setText(TranslatedAnswer(answer.text));
}

void CBenchWindow::UpdateButtons()
{
    const int dockRow = SelectedRow(m_docks);
    const bool dockChosen = dockRow >= 0;
    // The state is read back from the displayed cells, so these comparisons must use the same
    // strings and columns that Refresh writes.
    const bool plugged = dockChosen && m_docks->item(dockRow, 1)->text() == LoadStr(kPlugged);
    const bool occupied = dockChosen && m_docks->item(dockRow, 2)->text() != QStringLiteral("—");
    const int detectorRow = SelectedRow(m_detectors);
    const bool inBox = detectorRow >= 0 && m_detectors->item(detectorRow, 1)->text() == LoadStr(kInBox);
    m_lift->setEnabled(occupied);
    m_unplug->setEnabled(dockChosen && plugged);
    m_plug->setEnabled(dockChosen && !plugged);
    // Laying needs an empty dock and a detector from the box, whereas swapping needs only the
    // detector in the box and a chosen dock. With an empty, plugged dock and a boxed detector
    // selected, lay, swap and unplug are enabled, and lift and plug are not.
    m_lay->setEnabled(dockChosen && !occupied && inBox);
    m_swap->setEnabled(dockChosen && inBox);
}

CBenchWindow* OpenBenchWindow(QWidget* owner)
{
    if (!BenchInstalled())
        return nullptr;
    // One window is reused as long as the owner stays the same. For another owner a new one is
    // made, and the earlier window remains a child of its own owner.
    if (!g_window || g_window->parentWidget() != owner)
        g_window = new CBenchWindow(owner);
    g_window->show();
    // A window that is already open may lie behind others, and show alone would not bring it
    // forward.
    g_window->raise();
    g_window->activateWindow();
    return g_window;
}
