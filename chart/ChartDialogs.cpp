/*
 * Builds the chart's small modal dialogs, from stored templates or from Qt layouts, and runs them.
 * DoModal first calls OnInitDialog, which fills the dialog's fields; toControls writes the fields
 * to the widgets, fromControls reads them back, and the OK handler stores them in the chart or
 * leaves them for the caller. The point-type and marker dialogs instead change their target while
 * open. Curves are remembered by serial and looked up again at use, so a handler can notice that
 * its curve is gone. One process-wide set of hooks can replace the running of dialogs, message
 * boxes and choosers.
 */
#include "chart/ChartDialogs.h"

#include "chart/ChartCanvas.h"
#include "chart/Graph.h"
#include "chart/GraphCommandRules.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/TextUtils.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/DynDialog.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/OwnerDrawn.h"
#include "framework/ui/Window.h"
#include "platform/QtConvert.h"
#include "resources/DialogTemplates.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The static is built on first use, so hooks may be set during start-up without depending on the
// order in which files are initialised.
ChartDialogHooks& Hooks()
{
    static ChartDialogHooks s_hooks;
    return s_hooks;
}

// The WS_VISIBLE bit of a Windows style; a template item without it is created hidden.
constexpr DWORD kVisible = 0x10000000;

// Widget factories by template class name. A factory must be registered before a dialog that needs
// it is constructed, because the lookup happens while the template is built.
std::map<QString, std::function<QWidget*(QWidget*)>>& ControlClasses()
{
    static std::map<QString, std::function<QWidget*(QWidget*)>> s_classes;
    return s_classes;
}

void BuildFromTemplate(QDialog* dialog, int templateId)
{
    BuildChartDialogFromTemplate(dialog, templateId);
}

}   // namespace

void RegisterChartControlClass(const QString& className, const std::function<QWidget*(QWidget* parent)>& factory)
{
    // A later registration under the same name replaces the earlier one. The builder tests its
    // four framework names first, so those cannot be overridden, while a platform name such as
    // BUTTON can be.
    ControlClasses()[className] = factory;
}

QString DialogButtonText(int id)
{
    // The captions come from Qt's own translation context, so they follow the Qt translation that
    // is installed. Other ids give an empty text.
    if (id == IDOK)
        return QCoreApplication::translate("QPlatformTheme", "OK");
    if (id == IDCANCEL)
        return QCoreApplication::translate("QPlatformTheme", "Cancel");
    return {};
}

// The framework's own control classes and the registered ones are made here, the platform's
// through the item builder.
bool BuildChartDialogFromTemplate(QDialog* dialog, int templateId)
{
    const RESOURCE_DIALOG* t = ResourceDialog(templateId);
    // An unknown template leaves the dialog as it was, without title, size or items.
    if (!t)
        return false;
    // The same font goes to the dialog and to every MapDialogRect call below. Dialog units scale
    // with the font, so a different one in either place would make texts and boxes disagree.
    QFont font(QString::fromUtf8(t->fontName), t->pointSize);
    dialog->setFont(font);
    dialog->setWindowTitle(QString::fromUtf8(t->caption));
    for (const RESOURCE_DIALOG_ITEM& r : t->items) {
        const QString className = QString::fromLatin1(r.className);
        // Only buttons with the OK and Cancel ids get the translated caption; anything else keeps
        // the caption of its template.
        const bool button = className == QLatin1String("CMyButton") || className == QLatin1String("BUTTON");
        const QString caption = button && (r.id == IDOK || r.id == IDCANCEL) ? DialogButtonText(r.id) : QString::fromUtf8(r.caption);
        // The template stores a position and a size, a RECT stores edges: x 10 with cx 50 becomes
        // left 10 and right 60, still in dialog units.
        const RECT rect{r.x, r.y, r.x + r.cx, r.y + r.cy};
        QWidget* w = nullptr;
        if (className == QLatin1String("CMyButton")) {
            w = new CMyButton(caption, dialog);
        } else if (className == QLatin1String("CMyComboBox")) {
            w = new CMyComboBox(dialog);
        } else if (className == QLatin1String("CSpinStep")) {
            w = new CSpinStep(dialog);
        } else if (className == QLatin1String("SysListView32")) {
            // Registered classes are searched after the framework's names and before the
            // platform's, which are the fallback.
            w = new QTreeWidget(dialog);
        } else if (const auto found = ControlClasses().find(className); found != ControlClasses().end()) {
            w = found->second(dialog);
        } else {
            DIALOG_ITEM item;
            item.kind = DynKindFromClassName(className);
            item.id = r.id;
            item.caption = caption;
            item.style = r.style;
            item.rect = rect;
            w = CreateDialogItemWidget(item, dialog, font);
        }
        // An item for which no widget was made is skipped and the rest of the dialog is still
        // built.
        if (!w)
            continue;
        QRect geometry = MapDialogRect(rect, font);
        if (qobject_cast<QComboBox*>(w))
            geometry.setHeight(w->sizeHint().height());   // the list part's height is the drop-down's
        w->setGeometry(geometry);
        // The id set here is what Item later finds the widget by, so it has to be the template's
        // id.
        SetDlgCtrlID(w, r.id);
        // Qt keeps an explicitly hidden child hidden when its parent is shown, so these items stay
        // out of sight until code shows them.
        w->setVisible((r.style & kVisible) != 0);
    }
    dialog->setFixedSize(MapDialogRect(RECT{0, 0, t->cx, t->cy}, font).size());
    return true;
}

namespace {

template <typename T>
T* Item(QWidget* dialog, int id)
{
    // Gives null when the id is absent or the widget is of another class, so T has to agree with
    // what the builder makes for that template item.
    return qobject_cast<T*>(GetDlgItem(dialog, id));
}

// The shown point n of a curve; false beyond the shown list.
bool ShownPoint(const CCurve& curve, int n, CURVE_POINT& point)
{
    const auto& shown = curve.GetPoints();
    // When this returns false, point is left unset; callers must not read it then.
    if (n < 0 || std::size_t(n) >= shown.size())
        return false;
    point = shown[std::size_t(n)];
    return true;
}

QString CText(const char* format, double a)
{
    return FormatString(format, a);
}

QString CText(const char* format, double a, double b)
{
    return FormatString(format, a, b);
}

// Two rows of "label: edit" and an OK and Cancel row, for the dialogs without a template.
QPushButton* AddButtons(QDialog* dialog, QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(DialogButtonText(IDOK), dialog);
    auto* cancel = new QPushButton(DialogButtonText(IDCANCEL), dialog);
    SetDlgCtrlID(ok, IDOK);
    SetDlgCtrlID(cancel, IDCANCEL);
    // Enter presses OK, unless another button takes the key.
    ok->setDefault(true);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    // Cancel ends the dialog through Qt's reject and not with IDCANCEL, so callers of these
    // dialogs should compare the result with IDOK.
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->reject(); });
    // OK is returned unconnected: each dialog attaches its own handler, which may refuse to close.
    return ok;
}

}   // namespace

void SetChartDialogHooks(const ChartDialogHooks& hooks)
{
    // Replaces the whole set at once. A hook left empty falls back to the real dialog, so passing
    // a default ChartDialogHooks restores normal behaviour.
    Hooks() = hooks;
}

int RunChartDialog(QDialog& dialog)
{
    // The DoModal methods here call OnInitDialog before this, so a hook receives a dialog whose
    // controls are already filled, and its return value becomes the dialog's result.
    if (Hooks().run)
        return Hooks().run(dialog);
    return dialog.exec();
}

int ChartMessageBox(QWidget* owner, const QString& text, const QString& caption, UINT type)
{
    if (Hooks().message)
        return Hooks().message(text, caption, type);
    return ShowMessageDialog(owner, text, caption, type);
}

bool ChooseChartColour(QWidget* owner, COLORREF& colour)
{
    if (Hooks().chooseColour)
        return Hooks().chooseColour(colour);
    const QColor chosen = QColorDialog::getColor(ToQColor(colour), owner);
    // Qt reports a cancelled colour dialog as an invalid colour; the caller's colour is then left
    // alone.
    if (!chosen.isValid())
        return false;
    colour = FromQColor(chosen);
    return true;
}

bool ChooseChartFont(QWidget* owner, LOGFONTA& font)
{
    if (Hooks().chooseFont)
        return Hooks().chooseFont(font);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, ToQFont(font), owner);
    // The returned font cannot tell a cancel, since Qt then hands back the starting font. Only the
    // flag does.
    if (!ok)
        return false;
    font = FromQFont(chosen);
    return true;
}

// Keeps the serial and not the pointer, so the reference cannot dangle when the curve is deleted.
// A null curve is stored as serial 0, which Curve treats as no curve.
ChartCurveRef::ChartCurveRef(CGraph* graph, const CCurve* curve)
    : m_graph(graph), m_serial(curve ? curve->Serial() : 0)
{
}

CCurve* ChartCurveRef::Curve() const
{
    // Searches the graph on every call. Use the result at once and ask again in the next handler,
    // since the curve may be removed in between.
    return m_graph && m_serial ? m_graph->FindCurve(m_serial) : nullptr;
}

// A pair of arrows without a number of its own: the edit field is hidden and the range is fixed at
// 0. The number belongs to the dialog, which listens to deltaPos.
CSpinStep::CSpinStep(QWidget* parent) : QSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setRange(0, 0);
    lineEdit()->setVisible(false);
}

// Does not call the base class, so the spin box's own value stays put. Only the direction is
// reported: a step of -10 emits -1, as a step of -1 does.
void CSpinStep::stepBy(int steps)
{
    if (steps != 0)
        emit deltaPos(steps > 0 ? 1 : -1);
}

// ---- CInputNameDlg ----

CInputNameDlg::CInputNameDlg(QWidget* parent) : QDialog(parent)
{
    BuildFromTemplate(this, 152);
    m_edit = Item<QLineEdit>(this, 1064);
    m_check = Item<QCheckBox>(this, 1001);
    auto* ok = Item<QPushButton>(this, IDOK);
    auto* cancel = Item<QPushButton>(this, IDCANCEL);
    connect(ok, &QPushButton::clicked, this, &CInputNameDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &CInputNameDlg::OnCancel);
    // Remembers the places given by the template before the prompt is created, so the prompt is
    // not in the list and is not shifted with the rest. Layout starts from these places each time,
    // so running the dialog again does not add up shifts.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        m_templatePlaces.append({child, child->geometry()});
    m_templateSize = size();
    m_prompt = NewPlainLabel(QString(), this);
    m_prompt->setWordWrap(true);
    m_prompt->hide();
}

// Widens the dialog until its title fits and pushes the template's controls down to make room for
// the wrapped caption above them. With a template 300 wide and a title needing 360, grow is 60:
// the edit and check box become 60 wider, Cancel moves 60 to the right and the others keep their
// x.
void CInputNameDlg::LayOutForCaption()
{
    const QFont& f = font();
    const int margin = DialogUnitsToPixelsX(11, f);
    const int width = std::max(m_templateSize.width(), WindowTitleWidth(this));
    const int grow = width - m_templateSize.width();
    int shift = 0;
    m_prompt->setText(m_strCaption);
    m_prompt->setVisible(!m_strCaption.isEmpty());
    if (!m_strCaption.isEmpty()) {
        const int top = DialogUnitsToPixelsY(6, f);
        const int textWidth = width - 2 * margin;
        const int height = m_prompt->heightForWidth(textWidth);
        m_prompt->setGeometry(margin, top, textWidth, height);
        // The controls move by the prompt's bottom edge less four dialog units of the template's
        // own top margin. With top 10, height 32 and 6 pixels for the four units, the shift is 36;
        // without a caption it stays 0.
        shift = top + height - DialogUnitsToPixelsY(4, f);
    }
    for (const auto& [child, place] : m_templatePlaces) {
        QRect moved = place.translated(0, shift);
        if (child == m_edit || child == m_check)
            moved.setWidth(place.width() + grow);
        else if (GetDlgCtrlID(child) == IDCANCEL)
            moved.translate(grow, 0);
        child->setGeometry(moved);
    }
    setFixedSize(width, m_templateSize.height() + shift);
}

int CInputNameDlg::DoModal()
{
    // Runs on every call, so the same object can be shown repeatedly with the name it currently
    // holds.
    OnInitDialog();
    return RunChartDialog(*this);
}

bool CInputNameDlg::OnInitDialog()
{
    setWindowTitle(m_strCaption);
    LayOutForCaption();
    toControls();
    m_edit->setFocus();
    // With everything selected, the first key typed replaces the old name.
    m_edit->selectAll();
    if (m_bShowCheck) {
        m_check->setText(m_strCheckText);
        m_check->setVisible(true);
        toControls();
    }
    // False in the Windows sense that the focus has already been set here; DoModal ignores the
    // value.
    return false;
}

void CInputNameDlg::toControls()
{
    m_edit->setText(m_strName);
    m_check->setChecked(m_bCheckState != 0);
}

void CInputNameDlg::fromControls()
{
    m_strName = m_edit->text();
    m_bCheckState = m_check->isChecked() ? 1 : 0;
}

void CInputNameDlg::OnOK()
{
    fromControls();
    // A name of spaces alone counts as empty and keeps the dialog open. The spaces are removed
    // from a copy, so an accepted name keeps the ones it was typed with.
    if (!m_bAllowEmpty && QString(m_strName).remove(QLatin1Char(' ')).isEmpty())
        return;
    done(IDOK);
}

void CInputNameDlg::OnCancel()
{
    done(IDCANCEL);
}

// Shows the same dialog until the name is accepted. OnOK has stored the refused name in m_strName,
// so it comes back for correction. A result other than IDOK returns a null string without asking
// acceptable; a run hook that keeps answering IDOK with a refused name would loop forever.
QString AskNameUntilAccepted(CInputNameDlg& dialog, const std::function<bool(const QString&)>& acceptable)
{
    for (;;) {
        if (dialog.DoModal() != IDOK)
            return QString();
        if (acceptable(dialog.m_strName))
            return dialog.m_strName;
    }
}

// ---- CSelectFilter ----

CSelectFilter::CSelectFilter(CGraph* graph, const CCurve* curve, QWidget* parent)
    : CMyDialog(parent), m_curve(graph, curve)
{
    BuildFromTemplate(this, 146);
    m_cbType = Item<CMyComboBox>(this, 1056);
    m_editValue = Item<QLineEdit>(this, 1057);
    m_editWindow = Item<QLineEdit>(this, 1058);
    m_lblValue = Item<QLabel>(this, 1260);
    m_lblWindow = Item<QLabel>(this, 1159);
    m_spin = Item<CSpinStep>(this, 1067);
    connect(Item<QPushButton>(this, IDOK), &QPushButton::clicked, this, &CSelectFilter::OnOK);
    connect(Item<QPushButton>(this, IDCANCEL), &QPushButton::clicked, this, &CSelectFilter::OnCancel);
    connect(m_spin, &CSpinStep::deltaPos, this, &CSelectFilter::OnDeltaPos);
    // The activated signal comes only from a choice by the user. Filling the list and setting the
    // index in OnInitDialog therefore does not trigger OnSelChangeType, which would replace the
    // curve's values with defaults.
    connect(m_cbType, qOverload<int>(&QComboBox::activated), this, &CSelectFilter::OnSelChangeType);
}

int CSelectFilter::DoModal()
{
    // Without a curve the dialog is not run at all.
    if (!OnInitDialog())
        return IDCANCEL;
    return RunChartDialog(*this);
}

int CSelectFilter::Type() const
{
    // An empty selection, index -1, counts as type 0.
    return std::max(0, m_cbType->currentIndex());
}

void CSelectFilter::ShowWindowField(bool show)
{
    m_lblWindow->setVisible(show);
    m_editWindow->setVisible(show);
}

bool CSelectFilter::OnInitDialog()
{
    const CCurve* curve = m_curve.Curve();
    if (!curve) {
        done(IDCANCEL);
        return false;
    }
    m_cbType->clear();
    for (int type = 0; type < FILTER_TYPE_COUNT; ++type)
        m_cbType->addItem(FilterTypeText(type));
    // A stored type out of range is shown as the nearest valid one; the curve itself changes only
    // on OK.
    const int type = std::clamp(int(curve->m_nFilterType), 0, FILTER_TYPE_COUNT - 1);
    m_cbType->setCurrentIndex(type);
    // The value field has two meanings. For these three types it is the threshold and the second
    // field holds the window; for the others it holds the window itself and the second field is
    // hidden. OnOK must store by the same split.
    const bool threshold = type == FILTER_OUTLIERS || type == FILTER_COMBINED || type == FILTER_LINEAR_OUTLIERS;
    if (threshold) {
        m_dValue = curve->m_dFilterThreshold;
        m_nWindow = curve->m_nFilterWindow;
    } else {
        m_dValue = curve->m_nFilterWindow;
    }
    ShowWindowField(threshold);
    m_strValueLabel = type == FILTER_FFT ? QStringLiteral("Частот,%") : QStringLiteral("Шаг");
    toControls();
    return true;
}

void CSelectFilter::OnSelChangeType(int type)
{
    m_cbType->setCurrentIndex(type);
    // Choosing a type by hand brings its starting values: 3 for the moving average; threshold 1
    // with window 1 for outliers, or window 3 for the other two threshold types. The remaining
    // types keep the current value.
    if (type == FILTER_MOVING_AVERAGE)
        m_dValue = 3.0;
    const bool threshold = type == FILTER_OUTLIERS || type == FILTER_COMBINED || type == FILTER_LINEAR_OUTLIERS;
    if (threshold) {
        m_dValue = 1.0;
        m_nWindow = type == FILTER_OUTLIERS ? 1 : 3;
    }
    ShowWindowField(threshold);
    m_strValueLabel = type == FILTER_FFT ? QStringLiteral("Частот,%") : QStringLiteral("Шаг");
    toControls();
}

void CSelectFilter::OnDeltaPos(int delta)
{
    // Reads the fields first, so the arrows step from a number just typed.
    fromControls();
    const int type = Type();
    if (type == FILTER_BASIC) {
        // Steps by one and stays above zero: from 1, a step down is refused.
        if (m_dValue + delta > 0)
            m_dValue += delta;
    } else if (type == FILTER_MOVING_AVERAGE) {
        // Steps by two, so an odd window stays odd, and must stay above 2: 3 goes up to 5, but a
        // step down to 1 is refused. Types not named here ignore the arrows.
        const double next = m_dValue + 2 * (delta > 0 ? 1 : -1);
        if (next > 2)
            m_dValue = next;
    }
    toControls();
}

void CSelectFilter::toControls()
{
    m_editValue->setText(FormatNumber(m_dValue, 6));
    m_editWindow->setText(QString::number(m_nWindow));
    m_lblValue->setText(m_strValueLabel);
}

void CSelectFilter::fromControls()
{
    m_dValue = TextToDouble(m_editValue->text());
    // The conversion to int cuts the fraction: 3.7 becomes 3.
    m_nWindow = int(TextToDouble(m_editWindow->text()));
    m_strValueLabel = m_lblValue->text();
}

void CSelectFilter::OnOK()
{
    fromControls();
    // Looked up again because the curve may have been removed since the dialog opened.
    CCurve* curve = m_curve.Curve();
    if (!curve) {
        done(IDCANCEL);
        return;
    }
    const int type = Type();
    curve->m_nFilterType = type;
    if (type == FILTER_OUTLIERS || type == FILTER_COMBINED || type == FILTER_LINEAR_OUTLIERS) {
        curve->m_dFilterThreshold = m_dValue;
        curve->m_nFilterWindow = m_nWindow;
    } else {
        // Keeps the window at 1 or more and cuts the fraction: 0.4 is stored as 1, 4.9 as 4. The
        // curve's threshold is not changed for these types.
        curve->m_nFilterWindow = std::int32_t(std::max(1.0, m_dValue));
    }
    done(IDOK);
}

void CSelectFilter::OnCancel()
{
    done(IDCANCEL);
}

QPixmap ScreenPixmap(const QWidget* on, QSize logical)
{
    const qreal ratio = on ? on->devicePixelRatioF() : qApp->devicePixelRatio();
    // Sized in device pixels: 16 by 16 at a ratio of 1.5 gives 24 by 24, while painters still use
    // 16 logical units because the ratio is set below. The minimum of 1 by 1 avoids a null pixmap,
    // which cannot be painted on.
    QPixmap pixmap((QSizeF(logical) * ratio).toSize().expandedTo(QSize(1, 1)));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// ---- CSelectPointTypeDlg ----

namespace {

QIcon PointTypeIcon(const QWidget* on, int type, const LOGPEN& pen)
{
    QPixmap pixmap = ScreenPixmap(on, QSize(16, 16));
    // A new QPixmap has undefined contents, so it is filled before drawing.
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    QPainterCanvas canvas(&painter);
    canvas.SetPen(pen);
    DrawPointMarker(canvas, POINT{8, 8}, type, pen);
    return QIcon(pixmap);
}

}   // namespace

CSelectPointTypeDlg::CSelectPointTypeDlg(CGraph* graph, QWidget* parent) : QDialog(parent), m_pGraph(graph)
{
    BuildFromTemplate(this, 181);
    m_list = Item<QTreeWidget>(this, 1143);
    // A child of the viewport and not of the dialog, because OnListClick places it with item and
    // column positions that are in viewport coordinates.
    m_combo = new QComboBox(m_list->viewport());
    SetDlgCtrlID(m_combo, 5);
    m_combo->hide();
    connect(Item<QPushButton>(this, IDOK), &QPushButton::clicked, this, &CSelectPointTypeDlg::OnOK);
    connect(Item<QPushButton>(this, IDCANCEL), &QPushButton::clicked, this, &CSelectPointTypeDlg::OnCancel);
    connect(m_list, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { OnListClick(m_list->indexOfTopLevelItem(item)); });
    connect(m_combo, qOverload<int>(&QComboBox::activated), this, &CSelectPointTypeDlg::OnPointChosen);
}

int CSelectPointTypeDlg::DoModal()
{
    OnInitDialog();
    return RunChartDialog(*this);
}

bool CSelectPointTypeDlg::OnInitDialog()
{
    m_list->clear();
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({QStringLiteral("Кривая"), QStringLiteral("Тип точки")});
    const QFontMetrics metrics(m_list->header()->font());
    for (int column = 0; column < 2; ++column)
        m_list->setColumnWidth(column, metrics.horizontalAdvance(m_list->headerItem()->text(column)) + 15);
    // Both vectors run parallel to the list's rows: entry i holds the serial and the opening point
    // type of row i. They are cleared and refilled together with the list.
    m_savedTypes.clear();
    m_serials.clear();
    if (!m_pGraph)
        return true;
    for (const CCurve& curve : m_pGraph->m_curves) {
        auto* row = new QTreeWidgetItem(m_list);
        row->setText(0, curve.m_strName);
        row->setIcon(1, PointTypeIcon(this, curve.m_nPointType, curve.m_Pen));
        m_savedTypes.push_back(curve.m_nPointType);
        m_serials.push_back(curve.Serial());
    }
    return true;
}

void CSelectPointTypeDlg::OnListClick(int row)
{
    // The row is checked before it is used as an index. A click without a valid row, or on a curve
    // that is gone, closes the inline combo.
    CCurve* curve = m_pGraph && row >= 0 && std::size_t(row) < m_serials.size() ? m_pGraph->FindCurve(m_serials[row])
                                                                                 : nullptr;
    if (!curve) {
        m_nEditedRow = -1;
        m_combo->hide();
        return;
    }
    m_nEditedRow = row;
    m_combo->clear();
    // The entries are added in type order, so the combo's index is the point type and
    // OnPointChosen can store it directly.
    for (int type = 0; type < 8; ++type)
        m_combo->addItem(PointTypeIcon(this, type, curve->m_Pen), QStringLiteral("1"));
    m_combo->setCurrentIndex(std::clamp(int(curve->m_nPointType), 0, 7));
    const QRect r = m_list->visualItemRect(m_list->topLevelItem(row));
    m_combo->setGeometry(m_list->columnViewportPosition(1), r.top(), 50, std::max(r.height(), m_combo->sizeHint().height()));
    m_combo->show();
}

// Applies the choice to the chart at once as a preview. OK then has nothing left to store, and
// Cancel has to put the old types back.
void CSelectPointTypeDlg::OnPointChosen(int type)
{
    if (!m_pGraph || m_nEditedRow < 0)
        return;
    if (CCurve* curve = m_pGraph->FindCurve(m_serials[std::size_t(m_nEditedRow)])) {
        curve->m_nPointType = type;
        m_list->topLevelItem(m_nEditedRow)->setIcon(1, PointTypeIcon(this, type, curve->m_Pen));
        m_pGraph->Redraw();
    }
}

void CSelectPointTypeDlg::OnOK()
{
    done(IDOK);
}

void CSelectPointTypeDlg::OnCancel()
{
    if (m_pGraph) {
        // Restores the opening type of each listed curve, not only the one edited last. Curves
        // removed meanwhile are skipped.
        for (std::size_t i = 0; i < m_serials.size(); ++i) {
            if (CCurve* curve = m_pGraph->FindCurve(m_serials[i]))
                curve->m_nPointType = m_savedTypes[i];
        }
        m_pGraph->Redraw();
    }
    done(IDCANCEL);
}

// ---- CAddTrandLineDlg ----

CAddTrandLineDlg::CAddTrandLineDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(LoadStr(12302));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QHBoxLayout;
    m_cbType = new QComboBox(this);
    SetDlgCtrlID(m_cbType, 1037);
    m_editTerms = new QLineEdit(this);
    SetDlgCtrlID(m_editTerms, 1063);
    form->addWidget(NewPlainLabel(QStringLiteral("Тип"), this));
    form->addWidget(m_cbType);
    form->addWidget(NewPlainLabel(LoadStr(12303), this));
    form->addWidget(m_editTerms);
    layout->addLayout(form);
    connect(AddButtons(this, layout), &QPushButton::clicked, this, &CAddTrandLineDlg::OnOK);
}

int CAddTrandLineDlg::DoModal()
{
    OnInitDialog();
    return RunChartDialog(*this);
}

bool CAddTrandLineDlg::OnInitDialog()
{
    toControls();
    // Cleared first so that showing the dialog again does not add the entry twice.
    m_cbType->clear();
    m_cbType->addItem(QStringLiteral("Полиномиальная"));
    m_cbType->setCurrentIndex(0);
    return true;
}

void CAddTrandLineDlg::toControls()
{
    m_editTerms->setText(QString::number(m_nTerms));
}

void CAddTrandLineDlg::fromControls()
{
    m_nTerms = int(TextToDouble(m_editTerms->text()));
}

void CAddTrandLineDlg::OnOK()
{
    // This dialog knows no chart: the answers stay in m_nTerms and m_nType for the caller to read
    // after IDOK.
    fromControls();
    m_nType = m_cbType->currentIndex();
    done(IDOK);
}

// ---- CFixedYLimitsDlg ----

CFixedYLimitsDlg::CFixedYLimitsDlg(CGraph* graph, QWidget* parent) : QDialog(parent), m_pGraph(graph)
{
    setWindowTitle(LoadStr(12304));
    auto* layout = new QVBoxLayout(this);
    m_check = new QCheckBox(LoadStr(12304), this);
    SetDlgCtrlID(m_check, 1004);
    m_editMin = new QLineEdit(this);
    SetDlgCtrlID(m_editMin, 1002);
    m_editMax = new QLineEdit(this);
    SetDlgCtrlID(m_editMax, 1003);
    auto* row = new QHBoxLayout;
    row->addWidget(NewPlainLabel(LoadStr(12305), this));
    row->addWidget(m_editMin);
    row->addWidget(NewPlainLabel(LoadStr(12306), this));
    row->addWidget(m_editMax);
    layout->addWidget(m_check);
    layout->addLayout(row);
    connect(AddButtons(this, layout), &QPushButton::clicked, this, &CFixedYLimitsDlg::OnOK);
}

int CFixedYLimitsDlg::DoModal()
{
    OnInitDialog();
    return RunChartDialog(*this);
}

bool CFixedYLimitsDlg::OnInitDialog()
{
    if (m_pGraph) {
        m_bFixed = m_pGraph->m_bFixedYLimits;
        // The fixed range is kept as a pair, with x the lower limit and y the upper one.
        m_dMin = m_pGraph->m_fixedYRange.x;
        m_dMax = m_pGraph->m_fixedYRange.y;
    }
    toControls();
    return true;
}

void CFixedYLimitsDlg::toControls()
{
    m_editMin->setText(FormatNumber(m_dMin, 6));
    m_editMax->setText(FormatNumber(m_dMax, 6));
    m_check->setChecked(m_bFixed != 0);
}

void CFixedYLimitsDlg::fromControls()
{
    m_dMin = TextToDouble(m_editMin->text());
    m_dMax = TextToDouble(m_editMax->text());
    m_bFixed = m_check->isChecked() ? 1 : 0;
}

void CFixedYLimitsDlg::OnOK()
{
    fromControls();
    // The order of the limits matters only when they are switched on. A range such as 5 to 5 is
    // refused and the dialog stays open.
    if (m_bFixed && m_dMin >= m_dMax)
        return;
    if (!m_pGraph) {
        done(IDCANCEL);
        return;
    }
    if (m_bFixed) {
        m_pGraph->m_bFixedYLimits = 1;
        m_pGraph->m_fixedYRange.x = m_dMin;
        m_pGraph->m_fixedYRange.y = m_dMax;
    } else {
        // Only the switch is cleared. The stored range stays, so the next opening shows the
        // earlier limits again.
        m_pGraph->m_bFixedYLimits = 0;
    }
    done(IDOK);
}

// ---- CDrawTextDlg ----

CDrawTextDlg::CDrawTextDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(LoadStr(12307));
    auto* layout = new QVBoxLayout(this);
    m_edit = new QPlainTextEdit(this);
    SetDlgCtrlID(m_edit, 1157);
    auto* font = new QPushButton(LoadStr(12308), this);
    SetDlgCtrlID(font, 1158);
    layout->addWidget(m_edit);
    layout->addWidget(font);
    connect(font, &QPushButton::clicked, this, &CDrawTextDlg::OnChooseFont);
    connect(AddButtons(this, layout), &QPushButton::clicked, this, &CDrawTextDlg::OnOK);
}

int CDrawTextDlg::DoModal()
{
    OnInitDialog();
    return RunChartDialog(*this);
}

bool CDrawTextDlg::OnInitDialog()
{
    // The text is edited in the annotation's own font, so a change of font is seen at once.
    m_edit->setFont(ToQFont(m_lfFont));
    m_edit->setFocus();
    toControls();
    return false;
}

void CDrawTextDlg::OnChooseFont()
{
    // Works on a copy, so a cancelled font dialog leaves m_lfFont alone. A chosen font stays in
    // m_lfFont even if this dialog is then cancelled, so the caller should take it only after
    // IDOK.
    LOGFONTA font = m_lfFont;
    if (!ChooseChartFont(this, font))
        return;
    m_lfFont = font;
    m_edit->setFont(ToQFont(m_lfFont));
}

void CDrawTextDlg::toControls()
{
    // The editor works with plain line feeds, and fromControls reverses this: a, CR LF, b is shown
    // as two lines and comes back with CR LF.
    m_edit->setPlainText(QString(m_strText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void CDrawTextDlg::fromControls()
{
    // Annotation texts keep the CR LF line ends of the chart's records.
    m_strText = m_edit->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

void CDrawTextDlg::OnOK()
{
    fromControls();
    // An empty text keeps the dialog open; one made of spaces is accepted.
    if (m_strText.isEmpty())
        return;
    done(IDOK);
}

// ---- CMarkerPositionDlg ----

CMarkerPositionDlg::CMarkerPositionDlg(CGraph* graph, const CCurve* curve, MarkerPositionTarget* marker, QWidget* parent)
    : CMyDialog(parent), m_curve(graph, curve), m_pMarker(marker)
{
    setWindowTitle(LoadStr(12309));
    auto* layout = new QVBoxLayout(this);
    m_slider = new QSlider(Qt::Horizontal, this);
    SetDlgCtrlID(m_slider, 1153);
    auto* range = new QHBoxLayout;
    // The ids follow the label order used by toControls: first x, current point, last x, distance.
    // That is why they are not in ascending order.
    const int ids[4] = {1154, 1156, 1155, 1157};
    for (int i = 0; i < 4; ++i) {
        m_labels[i] = NewPlainLabel(QString(), this);
        SetDlgCtrlID(m_labels[i], ids[i]);
    }
    range->addWidget(m_labels[0]);
    range->addStretch();
    range->addWidget(m_labels[2]);
    layout->addWidget(m_slider);
    layout->addLayout(range);
    layout->addWidget(m_labels[1]);
    layout->addWidget(m_labels[3]);
    m_check = new QCheckBox(LoadStr(12310), this);
    SetDlgCtrlID(m_check, 1187);
    layout->addWidget(m_check);
    auto* row = new QHBoxLayout;
    auto* ok = new CMyButton(DialogButtonText(IDOK), this);
    auto* cancel = new CMyButton(DialogButtonText(IDCANCEL), this);
    SetDlgCtrlID(ok, IDOK);
    SetDlgCtrlID(cancel, IDCANCEL);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &CMarkerPositionDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &CMarkerPositionDlg::OnCancel);
    connect(m_slider, &QSlider::valueChanged, this, &CMarkerPositionDlg::OnSliderMoved);
    // Uses clicked and not toggled, because toControls sets the check box on each slider move and
    // must not run the handler that places the box.
    connect(m_check, &QCheckBox::clicked, this, &CMarkerPositionDlg::OnShowBoxToggled);
}

int CMarkerPositionDlg::DoModal()
{
    if (!OnInitDialog())
        return IDCANCEL;
    return RunChartDialog(*this);
}

bool CMarkerPositionDlg::OnInitDialog()
{
    const CCurve* curve = m_curve.Curve();
    int first = 0, last = 0;
    // The pointers are tested first, since the last test reads the curve. The range found here,
    // first to last, limits the slider, so the marker cannot be dragged outside it.
    if (!curve || !m_pMarker || !MarkerPointRange(curve->GetPoints(), curve->m_Limits, first, last)) {
        ChartMessageBox(this, QStringLiteral("В данном диапазоне нет точек кривой"),
                        QStringLiteral("Невозможно установить маркер"), MB_OK);
        done(IDCANCEL);
        return false;
    }
    const auto& points = curve->GetPoints();
    // Setting the range and value would otherwise emit valueChanged and run OnSliderMoved, moving
    // the marker before the user has done anything. The block lasts until this method returns.
    const QSignalBlocker blocker(m_slider);
    m_slider->setRange(first, last);
    m_slider->setPageStep(10);
    m_slider->setValue(m_pMarker->Point());
    m_strFirstX = CText("%5f", points[std::size_t(first)].x);
    m_strLastX = CText("%5f", points[std::size_t(last)].x);
    UpdateTexts();
    m_bShowBox = m_pMarker->BoxVisible() ? 1 : 0;
    toControls();
    return true;
}

// Refreshes the point text and, when there is another marker, the distance. Distances are
// absolute: x 2 and x 5 give dx 3 whichever marker is dragged. If the point is not in the shown
// list, the earlier texts stay.
void CMarkerPositionDlg::UpdateTexts()
{
    const CCurve* curve = m_curve.Curve();
    CURVE_POINT p;
    if (!curve || !ShownPoint(*curve, m_pMarker->Point(), p))
        return;
    m_strPoint = CText("x=%5f y=%5f", p.x, p.y);
    CURVE_POINT other;
    if (m_pMarker->OtherPoint(other))
        m_strDistance = CText("dx=%5f dy=%5f", std::fabs(p.x - other.x), std::fabs(p.y - other.y));
}

// The box shows the distance when there is another marker and the point's own coordinates
// otherwise, on two lines; without a valid point it is empty.
QString CMarkerPositionDlg::BoxText() const
{
    const CCurve* curve = m_curve.Curve();
    CURVE_POINT p;
    if (!curve || !ShownPoint(*curve, m_pMarker->Point(), p))
        return QString();
    CURVE_POINT other;
    if (m_pMarker->OtherPoint(other))
        return CText("dx=%5f\ndy=%5f", std::fabs(p.x - other.x), std::fabs(p.y - other.y));
    return CText("x=%5f\ny=%5f", p.x, p.y);
}

void CMarkerPositionDlg::OnSliderMoved(int position)
{
    if (!m_curve.Curve()) {
        done(IDCANCEL);
        return;
    }
    // The marker moves first, because UpdateTexts and BoxText read the point back from it.
    m_pMarker->MoveToPoint(position);
    UpdateTexts();
    // Passes an empty rectangle, since this call only refreshes the text; the place of the box is
    // given in OnShowBoxToggled.
    if (m_bShowBox)
        m_pMarker->ShowBox(true, RECT{}, BoxText());
    toControls();
}

void CMarkerPositionDlg::OnShowBoxToggled()
{
    fromControls();
    CGraph* graph = m_curve.Graph();
    // Checked before the plot rectangle is read from the graph.
    if (!graph || !m_curve.Curve()) {
        done(IDCANCEL);
        return;
    }
    if (m_bShowBox) {
        const RECT& plot = graph->m_net.m_rcPlot;
        // Brings the marker to the slider's point first. The slider may have limited an opening
        // position outside its range, and the box text has to describe the point the slider shows.
        m_pMarker->MoveToPoint(m_slider->value());
        // A box of 40 by 40 pixels near the plot's top right corner: with right 600 and top 20 it
        // spans 550 to 590 across and 25 to 65 down.
        m_pMarker->ShowBox(true, RECT{plot.right - 50, plot.top + 5, plot.right - 10, plot.top + 45}, BoxText());
    } else {
        m_pMarker->ShowBox(false, RECT{}, QString());
    }
}

void CMarkerPositionDlg::toControls()
{
    m_labels[0]->setText(m_strFirstX);
    m_labels[1]->setText(m_strPoint);
    m_labels[2]->setText(m_strLastX);
    m_labels[3]->setText(m_strDistance);
    m_check->setChecked(m_bShowBox != 0);
}

void CMarkerPositionDlg::fromControls()
{
    m_bShowBox = m_check->isChecked() ? 1 : 0;
}

void CMarkerPositionDlg::OnOK()
{
    // The marker already stands at the chosen point, so there is nothing to store.
    done(IDOK);
}

void CMarkerPositionDlg::OnCancel()
{
    // Only closes the dialog. Marker moves were made as the slider moved, so a caller that wants
    // the old position back has to remember it.
    done(IDCANCEL);
}
