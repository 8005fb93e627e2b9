/*
 * Two tabbed settings dialogs, one for a curve and one for the axes and grid, that edit the live
 * chart objects rather than a copy. Each page loads its controls from the chart in OnInitDialog
 * and writes them back in Apply; the owning dialog calls its pages and then redraws. DoModal runs
 * the dialog's OnInitDialog first, which also takes the snapshot that Cancel puts back. Colours,
 * fonts and fitted limits reach the chart as soon as they are chosen, so that snapshot is what
 * undoes them. Controls are looked up by numeric id, starting from the page that made them.
 */
#include "chart/SettingsDialogs.h"

#include "chart/ChartDialogs.h"
#include "chart/Graph.h"
#include "chart/GraphInput.h"
#include "chart/GraphPrefs.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/TextUtils.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/Window.h"
#include "platform/QtConvert.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// OK, Cancel (in the program's language) and "Применить" at the end of a settings dialog's
// button row.
void AddSettingsButtons(QWidget* dialog, QHBoxLayout* row)
{
    // The constructors of both dialogs find these buttons again by id (IDOK, IDCANCEL and 3 for
    // Apply) to connect them, so this must run before those connects.
    const struct {
        int id;
        QString text;
    } buttons[] = {{IDOK, DialogButtonText(IDOK)}, {IDCANCEL, DialogButtonText(IDCANCEL)}, {3, QStringLiteral("Применить")}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(b.text, dialog);
        SetDlgCtrlID(button, b.id);
        row->addWidget(button);
    }
}

// The list offers pen styles 0 to 4; SetStyle treats a higher number as one it cannot show.
constexpr int kStyleCount = 5;

// The id is the control's only handle: later reads and writes go through Find with the same
// number.
QLineEdit* NewEdit(QWidget* parent, int id)
{
    auto* e = new QLineEdit(parent);
    SetDlgCtrlID(e, id);
    return e;
}

QCheckBox* NewCheck(QWidget* parent, int id, const QString& text)
{
    auto* c = new QCheckBox(text, parent);
    SetDlgCtrlID(c, id);
    return c;
}

// Gives null when the control with this id is not a T. Callers use the result unchecked, so the id
// and type must match what the page's constructor created. Ids repeat between pages (1022 is a
// colour button on one and a check box on another), so parent has to be the page itself, not the
// whole dialog.
template <typename T>
T* Find(const QWidget* parent, int id)
{
    return qobject_cast<T*>(GetDlgItem(parent, id));
}

QString Number(double value)
{
    return FormatNumber(value, 6);
}

// The number is read as a double and cut towards zero, so 2.9 becomes 2; text that is no number
// gives 0.
int IntOf(const QLineEdit* edit)
{
    return int(TextToDouble(edit->text()));
}

// A value of an axis in an edit: a date axis's dates as its scale writes them, else a number.
QString AxisValueEditText(double value, bool date)
{
    // On a date axis a value of 0 or below is written as a plain number; AxisValueFromEdit falls
    // back to number reading and so takes it back.
    return date && value > 0 ? AxisValueText(value, true) : Number(value);
}

// What an edit of AxisValueEditText holds: a date and time on a date axis, else a number
// read as every typed number is (text that is none gives 0).
double AxisValueFromEdit(const QString& text, bool date)
{
    double value = 0;
    // Text that does not parse as a date falls through to the number reading below instead of
    // being refused.
    if (date && ParseAxisValue(text, true, value))
        return value;
    return TextToDouble(text);
}

// A pen page's three controls: colour button, width edit and style list, in a form.
void AddPenRows(QFormLayout* form, QWidget* page, int colourId, int widthId, int styleId)
{
    // Only the controls are made here. Each page connects the colour button itself, because the
    // chosen colour goes to a different pen on each.
    auto* colour = new CColourButton(page);
    SetDlgCtrlID(colour, colourId);
    colour->setText(QStringLiteral("Выбрать"));
    auto* style = new CPenStyleCombo(page);
    SetDlgCtrlID(style, styleId);
    form->addRow(QStringLiteral("Цвет"), colour);
    form->addRow(QStringLiteral("Толщина линии"), NewEdit(page, widthId));
    form->addRow(QStringLiteral("Тип линии"), style);
}

// Fills the controls made by AddPenRows; the three ids must be the ones given there. The list's
// sample lines are drawn in the pen's own colour.
void ShowPen(const QWidget* page, const LOGPEN& pen, int colourId, int widthId, int styleId)
{
    Find<CColourButton>(page, colourId)->SetColour(pen.lopnColor);
    Find<QLineEdit>(page, widthId)->setText(QString::number(pen.lopnWidth.x));
    auto* style = Find<CPenStyleCombo>(page, styleId);
    style->SetColour(pen.lopnColor);
    style->SetStyle(pen.lopnStyle);
}

// The colour is left out on purpose of the order of events: the page's colour handler has already
// stored it in the chart. A style the list could not show stays as it was in the pen.
void TakePen(const QWidget* page, LOGPEN& pen, int widthId, int styleId)
{
    pen.lopnWidth.x = IntOf(Find<QLineEdit>(page, widthId));
    pen.lopnStyle = Find<CPenStyleCombo>(page, styleId)->StyleOr(pen.lopnStyle);
}

void RelayoutAndRedraw(CGraph* graph)
{
    if (!graph)
        return;
    // The layout is computed before drawing, so that the redraw shows the new one.
    graph->Relayout();
    graph->Redraw();
}

}   // namespace

// ---- Small controls ----

CPenStyleCombo::CPenStyleCombo(QWidget* parent) : QComboBox(parent)
{
    // The icon size must be set before SetColour, which takes the size of its pixmaps from it.
    setIconSize(QSize(60, 12));
    // Items have no text: the user sees the sample line in the icon, and the style number travels
    // as the item's data.
    for (int style = 0; style < kStyleCount; ++style)
        addItem(QString(), style);
    SetColour(0);
}

void CPenStyleCombo::SetColour(COLORREF colour)
{
    // The icons are bitmaps, so a new colour means drawing every item again. The selection is not
    // touched.
    for (int i = 0; i < count(); ++i) {
        QPixmap pixmap = ScreenPixmap(this, iconSize());
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        LOGPEN pen;
        pen.lopnStyle = UINT(itemData(i).toInt());
        // The sample is one unit wide whatever the width of the edited pen.
        pen.lopnWidth.x = 1;
        pen.lopnColor = colour;
        painter.setPen(ToQPen(pen));
        // With the 60 x 12 icon the line runs from (3, 6) to (57, 6).
        painter.drawLine(3, iconSize().height() / 2, iconSize().width() - 3, iconSize().height() / 2);
        setItemIcon(i, QIcon(pixmap));
    }
}

void CPenStyleCombo::SetStyle(UINT style)
{
    // A style outside the list clears the selection: 2 selects the item whose data is 2, while 7
    // gives index -1.
    setCurrentIndex(style < UINT(kStyleCount) ? findData(int(style)) : -1);
}

UINT CPenStyleCombo::StyleOr(UINT fallback) const
{
    // With nothing selected the caller's value comes back, so a style missing from the list
    // survives opening the dialog and pressing OK.
    return currentIndex() >= 0 ? UINT(currentData().toInt()) : fallback;
}

CColourButton::CColourButton(QWidget* parent) : QToolButton(parent)
{
    // Set before SetColour, which paints a swatch of exactly this size.
    setIconSize(QSize(24, 12));
    SetColour(0);
}

void CColourButton::SetColour(COLORREF colour)
{
    m_colour = colour;
    QPixmap pixmap = ScreenPixmap(this, iconSize());
    pixmap.fill(ToQColor(colour));
    setIcon(QIcon(pixmap));
    // A QToolButton shows only its icon by default; this keeps a caption such as the one set in
    // AddPenRows visible beside the swatch.
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

// ---- CGLimitsSettings ----

CGLimitsSettings::CGLimitsSettings(CGraph* graph, const CCurve* curve, QWidget* parent)
    : QWidget(parent), m_curve(graph, curve)
{
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QFormLayout;
    grid->addRow(QStringLiteral("X минимум"), NewEdit(this, 1026));
    grid->addRow(QStringLiteral("X максимум"), NewEdit(this, 1027));
    grid->addRow(QStringLiteral("Y минимум"), NewEdit(this, 1029));
    grid->addRow(QStringLiteral("Y максимум"), NewEdit(this, 1030));
    grid->addRow(QStringLiteral("Ось Y при X"), NewEdit(this, 1028));
    grid->addRow(QStringLiteral("Ось X при Y"), NewEdit(this, 1031));
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    // The axis number is the one OnFit and FitLimits receive: 0 for X, 1 for Y, 2 for both.
    const struct {
        int id;
        const char* text;
        int axis;
    } fits[] = {{1032, "По X", 0}, {1033, "По Y", 1}, {1034, "По X и Y", 2}};
    for (const auto& f : fits) {
        auto* b = new QPushButton(QString::fromUtf8(f.text), this);
        SetDlgCtrlID(b, f.id);
        buttons->addWidget(b);
        // The lambda captures its own copy of the number, because the local table is gone by the
        // time the button is clicked.
        const int axis = f.axis;
        connect(b, &QPushButton::clicked, this, [this, axis] { OnFit(axis); });
    }
    layout->addLayout(buttons);
}

QLineEdit* CGLimitsSettings::Edit(int id) const
{
    return Find<QLineEdit>(this, id);
}

// Fails, leaving the edits empty, when the curve no longer exists. Once Curve() has given a curve,
// Graph() is used without a check of its own; the other methods here rely on the same rule.
bool CGLimitsSettings::OnInitDialog()
{
    const CCurve* curve = m_curve.Curve();
    if (!curve)
        return false;
    const GRAPH_LIMITS& l = curve->m_Limits;
    // The curve stores a start and an extent, while the page shows two ends: x0 = 10 with dx = 5
    // appears as 10 and 15. Apply goes back through SetXRange and SetYRange.
    m_dXMin = l.x0;
    m_dXMax = l.x0 + l.dx;
    m_dYMin = l.y0;
    m_dYMax = l.y0 + l.dy;
    m_dCrossX = m_curve.Graph()->m_net.m_dCrossX;
    m_dCrossY = m_curve.Graph()->m_net.m_dCrossY;
    toControls();
    return true;
}

// Writes all six edits from the members. The graph is asked which axes carry dates; without a
// graph both are shown as numbers.
void CGLimitsSettings::toControls()
{
    // X values (the limits and where the Y axis crosses) on a date axis read as the scale's
    // dates and times.
    const CGraph* graph = m_curve.Graph();
    const bool dateX = graph && graph->m_net.IsDateAxis(0);
    const bool dateY = graph && graph->m_net.IsDateAxis(1);
    Edit(1026)->setText(AxisValueEditText(m_dXMin, dateX));
    Edit(1027)->setText(AxisValueEditText(m_dXMax, dateX));
    Edit(1028)->setText(AxisValueEditText(m_dCrossX, dateX));
    Edit(1029)->setText(AxisValueEditText(m_dYMin, dateY));
    Edit(1030)->setText(AxisValueEditText(m_dYMax, dateY));
    Edit(1031)->setText(AxisValueEditText(m_dCrossY, dateY));
}

// The reverse of toControls. It must use the same date test for each edit, or a value written as a
// date would be read as a number.
void CGLimitsSettings::fromControls()
{
    const CGraph* graph = m_curve.Graph();
    const bool dateX = graph && graph->m_net.IsDateAxis(0);
    const bool dateY = graph && graph->m_net.IsDateAxis(1);
    m_dXMin = AxisValueFromEdit(Edit(1026)->text(), dateX);
    m_dXMax = AxisValueFromEdit(Edit(1027)->text(), dateX);
    m_dCrossX = AxisValueFromEdit(Edit(1028)->text(), dateX);
    m_dYMin = AxisValueFromEdit(Edit(1029)->text(), dateY);
    m_dYMax = AxisValueFromEdit(Edit(1030)->text(), dateY);
    m_dCrossY = AxisValueFromEdit(Edit(1031)->text(), dateY);
}

// Returns false, with the chart unchanged, when the curve is gone or either range is empty. Both
// ranges are checked before anything is stored, so a bad Y range does not leave a new X range
// behind.
bool CGLimitsSettings::Apply()
{
    fromControls();
    CCurve* curve = m_curve.Curve();
    if (!curve)
        return false;
    if (m_dXMin == m_dXMax) {
        ChartMessageBox(this, QStringLiteral("Пределы по оси Х не должны совпадать"), QStringLiteral("Ошибка"),
                        MB_OK | MB_ICONERROR);
        return false;
    }
    if (m_dYMin == m_dYMax) {
        ChartMessageBox(this, QStringLiteral("Пределы по оси Y не должны совпадать"), QStringLiteral("Ошибка"),
                        MB_OK | MB_ICONERROR);
        return false;
    }
    // Limits typed in reverse are accepted and put in order: a minimum of 10 and a maximum of 2
    // give the range 2 to 10.
    const double xLo = std::min(m_dXMin, m_dXMax), xHi = std::max(m_dXMin, m_dXMax);
    const double yLo = std::min(m_dYMin, m_dYMax), yHi = std::max(m_dYMin, m_dYMax);
    // A crossing point outside the range moves to its lower end: in the range 2 to 10 a crossing
    // at 12 becomes 2, while one at 10 stays.
    if (m_dCrossX < xLo || m_dCrossX > xHi)
        m_dCrossX = xLo;
    if (m_dCrossY < yLo || m_dCrossY > yHi)
        m_dCrossY = yLo;
    curve->SetXRange(xLo, xHi);
    curve->SetYRange(yLo, yHi);
    CGraph* graph = m_curve.Graph();
    graph->m_net.m_dCrossX = m_dCrossX;
    graph->m_net.m_dCrossY = m_dCrossY;
    // Copied from the curve after SetXRange and SetYRange have run, so the net holds the limits
    // the curve ended up with.
    graph->m_net.m_Limits = curve->m_Limits;
    // A curve with a scale of its own gets the scale of its new range (OK closes without the
    // relayout that Apply adds).
    RelayoutAndRedraw(graph);
    return true;
}

// Fits the curve's limits to its data and passes them on at once, without waiting for Apply.
// Cancel in the owning dialog still undoes it from the snapshot.
void CGLimitsSettings::OnFit(int axis)
{
    CCurve* curve = m_curve.Curve();
    if (!curve)
        return;
    curve->FitLimits(axis);
    const GRAPH_LIMITS& l = curve->m_Limits;
    // A fit with no extent in either direction goes no further: the net, the page's values and the
    // display are left alone.
    if (l.dx == 0 || l.dy == 0)
        return;
    CGraph* graph = m_curve.Graph();
    graph->m_net.m_Limits = l;
    // Only the values of a fitted axis are taken over: 0 updates X, 1 updates Y, and 2 passes both
    // tests.
    if (axis != 1) {
        m_dXMin = l.x0;
        m_dXMax = l.x0 + l.dx;
    }
    if (axis != 0) {
        m_dYMin = l.y0;
        m_dYMax = l.y0 + l.dy;
    }
    // The same rule as in Apply, but stored in the net and the page together: with x0 = 5 and dx =
    // 10 a crossing at 0 moves to 5, and one at 15 stays.
    if (m_dCrossX < l.x0 || m_dCrossX > l.x0 + l.dx)
        graph->m_net.m_dCrossX = m_dCrossX = l.x0;
    if (m_dCrossY < l.y0 || m_dCrossY > l.y0 + l.dy)
        graph->m_net.m_dCrossY = m_dCrossY = l.y0;
    toControls();
    RelayoutAndRedraw(graph);
}

// ---- CCurveType ----

CCurveType::CCurveType(CGraph* graph, const CCurve* curve, QWidget* parent) : QWidget(parent), m_curve(graph, curve)
{
    auto* form = new QFormLayout(this);
    AddPenRows(form, this, 1022, 1036, 1037);
    // These lookups work only after AddPenRows has created the controls with the same ids.
    m_colour = Find<CColourButton>(this, 1022);
    m_width = Find<QLineEdit>(this, 1036);
    m_style = Find<CPenStyleCombo>(this, 1037);
    connect(m_colour, &QToolButton::clicked, this, &CCurveType::OnColour);
}

bool CCurveType::OnInitDialog()
{
    const CCurve* curve = m_curve.Curve();
    if (!curve)
        return false;
    ShowPen(this, curve->m_Pen, 1022, 1036, 1037);
    return true;
}

void CCurveType::OnColour()
{
    CCurve* curve = m_curve.Curve();
    if (!curve)
        return;
    // The chooser works on a local copy, so dismissing it leaves the pen as it was.
    COLORREF colour = curve->m_Pen.lopnColor;
    if (!ChooseChartColour(this, colour))
        return;
    // The curve is looked up again because it may have gone while the chooser was open; the
    // earlier pointer must not be used past this point.
    if (!(curve = m_curve.Curve()))
        return;
    curve->m_Pen.lopnColor = colour;
    // The button and the sample lines in the style list both show the pen's colour, so they change
    // together.
    m_colour->SetColour(colour);
    m_style->SetColour(colour);
    m_curve.Graph()->Redraw();
}

// Stores width and style but does not redraw; the dialog does that once its pages have been
// applied.
bool CCurveType::Apply()
{
    CCurve* curve = m_curve.Curve();
    if (!curve)
        return false;
    TakePen(this, curve->m_Pen, 1036, 1037);
    return true;
}

// ---- CCurveSettings ----

CCurveSettings::CCurveSettings(CGraph* graph, const CCurve* curve, QWidget* parent)
    : QDialog(parent), m_curve(graph, curve)
{
    setWindowTitle(QStringLiteral("Настройки кривой"));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    SetDlgCtrlID(m_tabs, 1010);
    m_limits = new CGLimitsSettings(graph, curve, m_tabs);
    m_look = new CCurveType(graph, curve, m_tabs);
    m_tabs->addTab(m_limits, QStringLiteral("Пределы"));
    m_tabs->addTab(m_look, QStringLiteral("Вид"));
    layout->addWidget(m_tabs);
    auto* row = new QHBoxLayout;
    row->addStretch();
    AddSettingsButtons(this, row);
    layout->addLayout(row);
    // Find works here because AddSettingsButtons has already given the buttons their ids.
    connect(Find<QPushButton>(this, IDOK), &QPushButton::clicked, this, &CCurveSettings::OnOK);
    connect(Find<QPushButton>(this, IDCANCEL), &QPushButton::clicked, this, &CCurveSettings::OnCancel);
    connect(Find<QPushButton>(this, 3), &QPushButton::clicked, this, &CCurveSettings::OnApply);
    connect(m_tabs, &QTabWidget::currentChanged, this, &CCurveSettings::OnTabChanged);
}

int CCurveSettings::DoModal()
{
    // OnInitDialog fails when the curve is gone, and the dialog is then never shown.
    if (!OnInitDialog())
        return IDCANCEL;
    return RunChartDialog(*this);
}

bool CCurveSettings::OnInitDialog()
{
    const CCurve* curve = m_curve.Curve();
    if (!curve) {
        done(IDCANCEL);
        return false;
    }
    // The snapshot is taken before the pages can change anything, and Apply does not renew it.
    // Cancel therefore goes back to the state at opening, even after several presses of Apply.
    m_savedNet = m_curve.Graph()->m_net;
    m_savedLimits = curve->m_Limits;
    m_savedPen = curve->m_Pen;
    m_limits->OnInitDialog();
    m_look->OnInitDialog();
    // There are two tabs, so any first page other than 0 opens the second.
    m_nPageShown = m_nFirstPage != 0 ? 1 : 0;
    // Keeps the index change below from calling OnTabChanged; m_nPageShown is already set.
    const QSignalBlocker blocker(m_tabs);
    m_tabs->setCurrentIndex(m_nPageShown);
    return true;
}

void CCurveSettings::OnTabChanged(int index)
{
    m_nPageShown = index;
}

void CCurveSettings::RedrawChart()
{
    if (CGraph* graph = m_curve.Graph())
        graph->Redraw();
}

void CCurveSettings::OnApply()
{
    if (!m_curve.Curve()) {
        done(IDCANCEL);
        return;
    }
    // The pen is stored first because a successful Apply of the limits redraws the chart itself
    // and should already show it.
    m_look->Apply();
    m_limits->Apply();
    // Needed when the limits were refused: that page returns before its own redraw, and the new
    // pen would not show.
    RelayoutAndRedraw(m_curve.Graph());
}

void CCurveSettings::OnOK()
{
    if (!m_curve.Curve()) {
        done(IDCANCEL);
        return;
    }
    m_look->Apply();
    m_limits->Apply();   // refused limits were reported; OK still closes
    // Shows the new pen even when the limits page returned early without drawing.
    RedrawChart();
    done(IDOK);
}

void CCurveSettings::OnCancel()
{
    if (CCurve* curve = m_curve.Curve()) {
        curve->m_Limits = m_savedLimits;
        curve->m_Pen = m_savedPen;
        // The limits were put back by plain assignment, not through SetXRange and SetYRange, so
        // the points computed for the screen are rebuilt here.
        curve->RebuildScreenPoints();
        m_curve.Graph()->m_net = m_savedNet;
        RelayoutAndRedraw(m_curve.Graph());
    }
    done(IDCANCEL);
}

// ---- CAxisSettings ----

CAxisSettings::CAxisSettings(CGraph* graph, int axis, QWidget* parent)
    : QWidget(parent), m_pGraph(graph), m_nAxis(axis == 1 ? 1 : 0)
{
    // One class serves both axes. Any axis number other than 1 counts as 0, the X axis, and each
    // access to the net picks its X or Y field by that.
    auto* form = new QFormLayout(this);
    form->addRow(NewCheck(this, 1006, QStringLiteral("Показывать ось")));
    AddPenRows(form, this, 1022, 1004, 1005);
    form->addRow(NewCheck(this, 1009, QStringLiteral("Показывать числа")));
    form->addRow(QStringLiteral("Число цифр"), NewEdit(this, 1065));
    form->addRow(NewCheck(this, 1007, QStringLiteral("Показывать метки")));
    form->addRow(QStringLiteral("Длина линии"), NewEdit(this, 1008));
    form->addRow(QStringLiteral("Шаг"), NewEdit(this, 1018));
    form->addRow(QStringLiteral("Число меток"), NewEdit(this, 1019));
    form->addRow(NewCheck(this, 1020, QStringLiteral("Выставлять автоматически")));
    connect(Find<CColourButton>(this, 1022), &QToolButton::clicked, this, &CAxisSettings::OnColour);
}

QWidget* CAxisSettings::Control(int id) const
{
    return GetDlgItem(this, id);
}

bool CAxisSettings::OnInitDialog()
{
    if (!m_pGraph)
        return false;
    // The values are copied into members first and shown by toControls; the pen colour has no
    // member and goes straight to the two controls that display it.
    const CGraphNet& n = m_pGraph->m_net;
    const bool x = m_nAxis == 0;
    const LOGPEN& pen = x ? n.m_XPen : n.m_YPen;
    m_bAxisLine = x ? n.m_bXAxisLine : n.m_bYAxisLine;
    m_nWidth = pen.lopnWidth.x;
    m_nStyle = int(pen.lopnStyle);
    m_bLabels = x ? n.m_bXLabels : n.m_bYLabels;
    m_nDigits = x ? n.m_nXDigits : n.m_nYDigits;
    m_bTicks = x ? n.m_bXTicks : n.m_bYTicks;
    m_nTickLen = x ? n.m_nXTickLen : n.m_nYTickLen;
    m_dStep = x ? n.m_dXStep : n.m_dYStep;
    m_nGridLines = x ? n.m_nXGridLines : n.m_nYGridLines;
    m_bStepAuto = x ? n.m_bXStepAuto : n.m_bYStepAuto;
    Find<CColourButton>(this, 1022)->SetColour(pen.lopnColor);
    Find<CPenStyleCombo>(this, 1005)->SetColour(pen.lopnColor);
    toControls();
    return true;
}

void CAxisSettings::toControls()
{
    Find<QCheckBox>(this, 1006)->setChecked(m_bAxisLine);
    Find<QLineEdit>(this, 1004)->setText(QString::number(m_nWidth));
    Find<CPenStyleCombo>(this, 1005)->SetStyle(UINT(m_nStyle));
    Find<QCheckBox>(this, 1009)->setChecked(m_bLabels);
    Find<QLineEdit>(this, 1065)->setText(QString::number(m_nDigits));
    Find<QCheckBox>(this, 1007)->setChecked(m_bTicks);
    Find<QLineEdit>(this, 1008)->setText(QString::number(m_nTickLen));
    Find<QLineEdit>(this, 1018)->setText(Number(m_dStep));
    Find<QLineEdit>(this, 1019)->setText(QString::number(m_nGridLines));
    Find<QCheckBox>(this, 1020)->setChecked(m_bStepAuto);
}

void CAxisSettings::fromControls()
{
    m_bAxisLine = Find<QCheckBox>(this, 1006)->isChecked();
    m_nWidth = IntOf(Find<QLineEdit>(this, 1004));
    // With no style selected the previous m_nStyle is kept, so a pen style the list does not offer
    // is not lost.
    m_nStyle = int(Find<CPenStyleCombo>(this, 1005)->StyleOr(UINT(m_nStyle)));
    m_bLabels = Find<QCheckBox>(this, 1009)->isChecked();
    m_nDigits = IntOf(Find<QLineEdit>(this, 1065));
    m_bTicks = Find<QCheckBox>(this, 1007)->isChecked();
    m_nTickLen = IntOf(Find<QLineEdit>(this, 1008));
    m_dStep = TextToDouble(Find<QLineEdit>(this, 1018)->text());
    m_nGridLines = IntOf(Find<QLineEdit>(this, 1019));
    m_bStepAuto = Find<QCheckBox>(this, 1020)->isChecked();
}

void CAxisSettings::OnColour()
{
    if (!m_pGraph)
        return;
    LOGPEN& pen = m_nAxis == 0 ? m_pGraph->m_net.m_XPen : m_pGraph->m_net.m_YPen;
    COLORREF colour = pen.lopnColor;
    // The graph is tested again after the chooser, as it may have been closed meanwhile. The pen
    // is then reached afresh through m_pGraph instead of the reference taken before.
    if (!ChooseChartColour(this, colour) || !m_pGraph)
        return;
    (m_nAxis == 0 ? m_pGraph->m_net.m_XPen : m_pGraph->m_net.m_YPen).lopnColor = colour;
    Find<CColourButton>(this, 1022)->SetColour(colour);
    Find<CPenStyleCombo>(this, 1005)->SetColour(colour);
    RelayoutAndRedraw(m_pGraph);
}

// Writes to the fields of one axis only and leaves the drawing to the dialog. The colour is not
// among them, as OnColour has already stored it.
bool CAxisSettings::Apply()
{
    fromControls();
    if (!m_pGraph)
        return false;
    CGraphNet& n = m_pGraph->m_net;
    const bool x = m_nAxis == 0;
    (x ? n.m_bXStepAuto : n.m_bYStepAuto) = m_bStepAuto ? 1 : 0;
    (x ? n.m_bXAxisLine : n.m_bYAxisLine) = m_bAxisLine ? 1 : 0;
    (x ? n.m_bXLabels : n.m_bYLabels) = m_bLabels ? 1 : 0;
    (x ? n.m_bXTicks : n.m_bYTicks) = m_bTicks ? 1 : 0;
    (x ? n.m_nXTickLen : n.m_nYTickLen) = m_nTickLen;
    (x ? n.m_nXDigits : n.m_nYDigits) = m_nDigits;
    std::int32_t& lines = x ? n.m_nXGridLines : n.m_nYGridLines;
    // Three sources in order of precedence: automatic, a number of lines, then a step. A stored
    // line count of 0 means it is not in use. With automatic off, 5 lines and a step of 2 store
    // the 5 and leave the old step; 0 lines and a step of 2 store the step.
    if (m_bStepAuto) {
        lines = 0;
    } else if (m_nGridLines != 0) {
        lines = m_nGridLines;
    } else {
        lines = 0;
        (x ? n.m_dXStep : n.m_dYStep) = m_dStep;
    }
    LOGPEN& pen = x ? n.m_XPen : n.m_YPen;
    pen.lopnWidth.x = m_nWidth;
    if (m_nStyle >= 0)
        pen.lopnStyle = UINT(m_nStyle);
    return true;
}

// ---- CGridSettings ----

CGridSettings::CGridSettings(CGraph* graph, QWidget* parent) : QWidget(parent), m_pGraph(graph)
{
    auto* layout = new QHBoxLayout(this);
    // Horizontal lines belong to the Y grid and vertical ones to the X grid, since a horizontal
    // line marks a Y value. The ids must agree with those in OnInitDialog, OnColour and Apply.
    const struct {
        const char* title;
        int check, colour, width, style;
    } groups[] = {{"Горизонтальные линии", 1011, 1024, 1013, 1014}, {"Вертикальные линии", 1010, 1023, 1008, 1009}};
    for (const auto& g : groups) {
        auto* box = new QGroupBox(QString::fromUtf8(g.title), this);
        auto* form = new QFormLayout(box);
        form->addRow(NewCheck(this, g.check, QStringLiteral("Показывать")));
        // The controls are created as children of the page, but the form layout moves them into
        // the group box. Lookup by id from the page must therefore reach below its direct
        // children.
        AddPenRows(form, this, g.colour, g.width, g.style);
        layout->addWidget(box);
    }
    connect(Find<CColourButton>(this, 1023), &QToolButton::clicked, this, [this] { OnColour(true); });
    connect(Find<CColourButton>(this, 1024), &QToolButton::clicked, this, [this] { OnColour(false); });
}

QWidget* CGridSettings::Control(int id) const
{
    return GetDlgItem(this, id);
}

bool CGridSettings::OnInitDialog()
{
    if (!m_pGraph)
        return false;
    const CGraphNet& n = m_pGraph->m_net;
    Find<QCheckBox>(this, 1011)->setChecked(n.m_bShowYGrid);
    Find<QCheckBox>(this, 1010)->setChecked(n.m_bShowXGrid);
    ShowPen(this, n.m_YGridPen, 1024, 1013, 1014);
    ShowPen(this, n.m_XGridPen, 1023, 1008, 1009);
    return true;
}

void CGridSettings::OnColour(bool vertical)
{
    if (!m_pGraph)
        return;
    COLORREF colour = (vertical ? m_pGraph->m_net.m_XGridPen : m_pGraph->m_net.m_YGridPen).lopnColor;
    // Dismissing the chooser or losing the graph while it is open ends the handler with nothing
    // changed.
    if (!ChooseChartColour(this, colour) || !m_pGraph)
        return;
    (vertical ? m_pGraph->m_net.m_XGridPen : m_pGraph->m_net.m_YGridPen).lopnColor = colour;
    Find<CColourButton>(this, vertical ? 1023 : 1024)->SetColour(colour);
    Find<CPenStyleCombo>(this, vertical ? 1009 : 1014)->SetColour(colour);
    m_pGraph->Redraw();
}

bool CGridSettings::Apply()
{
    if (!m_pGraph)
        return false;
    CGraphNet& n = m_pGraph->m_net;
    // The net keeps its flags as 0 or 1, so the check box state is converted explicitly.
    n.m_bShowXGrid = Find<QCheckBox>(this, 1010)->isChecked() ? 1 : 0;
    n.m_bShowYGrid = Find<QCheckBox>(this, 1011)->isChecked() ? 1 : 0;
    TakePen(this, n.m_XGridPen, 1008, 1009);
    TakePen(this, n.m_YGridPen, 1013, 1014);
    return true;
}

// ---- CSpecialGraphSettings ----

CSpecialGraphSettings::CSpecialGraphSettings(CGraph* graph, QWidget* parent) : QWidget(parent), m_pGraph(graph)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NewCheck(this, 1016, QStringLiteral("Показывать стрелки")));
    layout->addWidget(NewCheck(this, 1021, QStringLiteral("Показывать верхнюю границу")));
    layout->addWidget(NewCheck(this, 1022, QStringLiteral("Показывать правую границу")));
    auto* box = new QGroupBox(QStringLiteral("Подписи"), this);
    auto* form = new QFormLayout(box);
    auto* scalerFont = new QPushButton(QStringLiteral("Шрифт цифр"), box);
    SetDlgCtrlID(scalerFont, 1015);
    auto* titleFont = new QPushButton(QStringLiteral("Шрифт подписей"), box);
    SetDlgCtrlID(titleFont, 1017);
    auto* colour = new CColourButton(box);
    SetDlgCtrlID(colour, 1025);
    auto* background = new CColourButton(box);
    SetDlgCtrlID(background, 1027);
    form->addRow(scalerFont);
    form->addRow(QStringLiteral("Цвет "), colour);
    form->addRow(QStringLiteral("Цвет фона"), background);
    form->addRow(titleFont);
    layout->addWidget(box);
    // Each pair of buttons shares a handler, and the flag says which one was pressed: title font
    // or digit font, background or text colour.
    connect(scalerFont, &QPushButton::clicked, this, [this] { OnFont(false); });
    connect(titleFont, &QPushButton::clicked, this, [this] { OnFont(true); });
    connect(colour, &QToolButton::clicked, this, [this] { OnColour(false); });
    connect(background, &QToolButton::clicked, this, [this] { OnColour(true); });
}

QWidget* CSpecialGraphSettings::Control(int id) const
{
    return GetDlgItem(this, id);
}

bool CSpecialGraphSettings::OnInitDialog()
{
    if (!m_pGraph)
        return false;
    const CGraphNet& n = m_pGraph->m_net;
    Find<QCheckBox>(this, 1016)->setChecked(n.m_bShowArrows);
    Find<QCheckBox>(this, 1021)->setChecked(n.m_bShowTopBorder);
    Find<QCheckBox>(this, 1022)->setChecked(n.m_bShowRightBorder);
    // Each font button is drawn in the font it stands for, so its caption serves as a preview.
    Find<QPushButton>(this, 1017)->setFont(ToQFont(n.m_TitleFont));
    Find<QPushButton>(this, 1015)->setFont(ToQFont(n.m_ScalerFont));
    Find<CColourButton>(this, 1025)->SetColour(n.m_crScaler);
    Find<CColourButton>(this, 1027)->SetColour(n.m_crScalerBk);
    return true;
}

void CSpecialGraphSettings::OnFont(bool title)
{
    if (!m_pGraph)
        return;
    // The chooser edits a copy, which is stored only when a font was actually chosen.
    LOGFONTA font = title ? m_pGraph->m_net.m_TitleFont : m_pGraph->m_net.m_ScalerFont;
    const bool chosen = ChooseChartFont(this, font);
    // Tested before the result is used, because the graph may have gone while the chooser was
    // open.
    if (!m_pGraph)
        return;
    if (chosen) {
        (title ? m_pGraph->m_net.m_TitleFont : m_pGraph->m_net.m_ScalerFont) = font;
        Find<QPushButton>(this, title ? 1017 : 1015)->setFont(ToQFont(font));
    }
    RelayoutAndRedraw(m_pGraph);
}

void CSpecialGraphSettings::OnColour(bool background)
{
    if (!m_pGraph)
        return;
    COLORREF colour = background ? m_pGraph->m_net.m_crScalerBk : m_pGraph->m_net.m_crScaler;
    if (!ChooseChartColour(this, colour) || !m_pGraph)
        return;
    (background ? m_pGraph->m_net.m_crScalerBk : m_pGraph->m_net.m_crScaler) = colour;
    Find<CColourButton>(this, background ? 1027 : 1025)->SetColour(colour);
    m_pGraph->Redraw();
}

// Reads just the three check boxes: fonts and colours went to the net when they were picked.
bool CSpecialGraphSettings::Apply()
{
    if (!m_pGraph)
        return false;
    CGraphNet& n = m_pGraph->m_net;
    n.m_bShowArrows = Find<QCheckBox>(this, 1016)->isChecked() ? 1 : 0;
    n.m_bShowRightBorder = Find<QCheckBox>(this, 1022)->isChecked() ? 1 : 0;
    n.m_bShowTopBorder = Find<QCheckBox>(this, 1021)->isChecked() ? 1 : 0;
    return true;
}

// ---- CGNetSettings ----

CGNetSettings::CGNetSettings(CGraph* graph, QWidget* parent) : QDialog(parent), m_pGraph(graph)
{
    setWindowTitle(QStringLiteral("Настройки сетки"));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    SetDlgCtrlID(m_tabs, 1010);
    m_axes[0] = new CAxisSettings(graph, 0, m_tabs);
    m_axes[1] = new CAxisSettings(graph, 1, m_tabs);
    m_grid = new CGridSettings(graph, m_tabs);
    m_special = new CSpecialGraphSettings(graph, m_tabs);
    // The tab order 0 to 3 is what m_nFirstPage refers to, so a new or moved tab also affects the
    // clamp in OnInitDialog.
    m_tabs->addTab(m_axes[0], LoadStr(10000));
    m_tabs->addTab(m_axes[1], LoadStr(10001));
    m_tabs->addTab(m_grid, LoadStr(10002));
    m_tabs->addTab(m_special, LoadStr(10003));
    layout->addWidget(m_tabs);
    auto* row = new QHBoxLayout;
    m_default = new QPushButton(QStringLiteral("Установить по умолчанию"), this);
    SetDlgCtrlID(m_default, 4);
    row->addWidget(m_default);
    row->addStretch();
    AddSettingsButtons(this, row);
    layout->addLayout(row);
    connect(Find<QPushButton>(this, IDOK), &QPushButton::clicked, this, &CGNetSettings::OnOK);
    connect(Find<QPushButton>(this, IDCANCEL), &QPushButton::clicked, this, &CGNetSettings::OnCancel);
    connect(Find<QPushButton>(this, 3), &QPushButton::clicked, this, &CGNetSettings::OnApply);
    connect(m_default, &QPushButton::clicked, this, &CGNetSettings::OnSaveAsDefault);
    connect(m_tabs, &QTabWidget::currentChanged, this, &CGNetSettings::OnTabChanged);
}

int CGNetSettings::DoModal()
{
    if (!OnInitDialog())
        return IDCANCEL;
    return RunChartDialog(*this);
}

bool CGNetSettings::OnInitDialog()
{
    if (!m_pGraph) {
        done(IDCANCEL);
        return false;
    }
    // One copy of the whole net covers all four pages, including the colours and fonts they store
    // immediately.
    m_savedNet = m_pGraph->m_net;
    m_axes[0]->OnInitDialog();
    m_axes[1]->OnInitDialog();
    m_grid->OnInitDialog();
    m_special->OnInitDialog();
    // A first page out of range opens the nearest tab: -1 gives 0 and 7 gives 3.
    m_nPageShown = std::clamp(m_nFirstPage, 0, 3);
    const QSignalBlocker blocker(m_tabs);
    m_tabs->setCurrentIndex(m_nPageShown);
    // For a graph of a definite type the button says that the defaults apply to that type; with -1
    // the general caption from the constructor stays.
    if (m_pGraph->m_net.m_nGraphType != -1)
        m_default->setText(TranslateText(QStringLiteral("По умолч. для этого типа графика")));
    return true;
}

void CGNetSettings::OnTabChanged(int index)
{
    m_nPageShown = index;
}

// False means the graph is gone, and the callers then close the dialog as cancelled. The pages'
// own results can be ignored, since they fail for that same reason alone.
bool CGNetSettings::ApplyPages()
{
    if (!m_pGraph)
        return false;
    m_axes[0]->Apply();
    m_axes[1]->Apply();
    m_grid->Apply();
    m_special->Apply();
    return true;
}

void CGNetSettings::RedrawChart()
{
    if (m_pGraph)
        m_pGraph->Redraw();
}

void CGNetSettings::OnApply()
{
    if (!ApplyPages()) {
        done(IDCANCEL);
        return;
    }
    RelayoutAndRedraw(m_pGraph);
}

void CGNetSettings::OnOK()
{
    if (!ApplyPages()) {
        done(IDCANCEL);
        return;
    }
    RedrawChart();
    done(IDOK);
}

void CGNetSettings::OnCancel()
{
    if (m_pGraph) {
        // Takes back everything done to the net since opening, earlier presses of Apply included.
        // Preferences written by OnSaveAsDefault are not restored here.
        m_pGraph->m_net = m_savedNet;
        RelayoutAndRedraw(m_pGraph);
    }
    done(IDCANCEL);
}

void CGNetSettings::OnSaveAsDefault()
{
    // The controls are applied first, so the saved defaults match what the user sees. If the graph
    // is gone this call has already closed the dialog, hence the test after it.
    OnApply();
    if (!m_pGraph)
        return;
    const CGraphNet& n = m_pGraph->m_net;
    GRAPH_PREF* pref = n.GetPref();
    // One preference record holds two sets of values: the fields with the m prefix are used when
    // m_nPrefSet is 1, the plain ones otherwise. Saving one set leaves the other as it was.
    const bool second = n.m_nPrefSet == 1;
    (second ? pref->mXPen : pref->XPen) = n.m_XPen;
    (second ? pref->mYPen : pref->YPen) = n.m_YPen;
    (second ? pref->mXGridPen : pref->XGridPen) = n.m_XGridPen;
    (second ? pref->mYGridPen : pref->YGridPen) = n.m_YGridPen;
    (second ? pref->mScalerFont : pref->ScalerFont) = n.m_ScalerFont;
    (second ? pref->mScalerColor : pref->ScalerColor) = n.m_crScaler;
    (second ? pref->mScalerBkColor : pref->ScalerBkColor) = n.m_crScalerBk;
    (second ? pref->mScalerNXDigits : pref->ScalerNXDigits) = n.m_nXDigits;
    (second ? pref->mScalerNYDigits : pref->ScalerNYDigits) = n.m_nYDigits;
    (second ? pref->mShowTopBorder : pref->ShowTopBorder) = n.m_bShowTopBorder;
    (second ? pref->mShowRightBorder : pref->ShowRightBorder) = n.m_bShowRightBorder;
    (second ? pref->mShowXGrid : pref->ShowXGrid) = n.m_bShowXGrid;
    (second ? pref->mShowYGrid : pref->ShowYGrid) = n.m_bShowYGrid;
    (second ? pref->mShowXScalers : pref->ShowXScalers) = n.m_bXLabels;
    (second ? pref->mShowYScalers : pref->ShowYScalers) = n.m_bYLabels;
    // From here on the record has a single field for both sets, so the values saved last hold for
    // either.
    pref->ShowArrows = n.m_bShowArrows;
    pref->bSetXStepAuto = n.m_bXStepAuto;
    pref->bSetYStepAuto = n.m_bYStepAuto;
    pref->XGridStep = n.m_dXStep;
    pref->YGridStep = n.m_dYStep;
    pref->XNGridLines = n.m_nXGridLines;
    pref->YNGridLines = n.m_nYGridLines;
    // Comes last, when the record has received all the new values.
    n.SaveAsTypeDefault();
}
