// Painting a full screen of a 100,000-row grid of ten columns, and scrolling through it page
// by page, in line mode and in row mode (rows measured one by one); the first picture and a
// scroll frame of the shown widget as the window system has them painted (at the scale of
// QT_SCALE_FACTOR when it is set), also cold (a new window, over memory new to the paint);
// beside it the same table
// in a QTableView, the peer the grid is measured against: the same texts, column widths,
// alignment, row height and window size, the view drawn with its header. Runs on the offscreen platform
// unless another one is chosen.

#include "framework/grid/GridCtrl.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <memory>

#include <malloc.h>
#include <sys/resource.h>

namespace {

// The page faults of the process so far: a first paint's wall time follows the memory it
// touches for the first time more than the instructions it runs.
long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Reports the page faults per iteration of the benchmark's loop as its "faults" counter.
class FaultCount {
public:
    explicit FaultCount(benchmark::State& state) : m_state(state), m_start(MinorFaults()) {}
    ~FaultCount()
    {
        m_state.counters["faults"] = benchmark::Counter(double(MinorFaults() - m_start), benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& m_state;
    long m_start;
};

constexpr int kRows = 100000;
constexpr int kColumns = 10;
constexpr int kColumnWidth = 180;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

QString CellText(int column, int row)
{
    return QString::number(row * kColumns + column) + QStringLiteral(" value");
}

QString ColumnCaption(int column)
{
    return QStringLiteral("Column %1").arg(column);
}

class BenchGrid : public CQTXGridCtrl {
public:
    explicit BenchGrid(bool rowMode)
    {
        SetScrollByRows(rowMode);
        for (int c = 0; c < kColumns; ++c)
            AddColumn(kColumnWidth, ColumnCaption(c), DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SetRowCount(kRows, FALSE);
        resize(kWidth, kHeight);
        UpdateFontsAndLayout();
    }
    void GetCellText(int column, int row, QString& text, int& data) override
    {
        data = 0;
        text = CellText(column, row);
    }
};

void PaintFullScreen(benchmark::State& state)
{
    BenchGrid grid(state.range(0) != 0);
    for (auto _ : state) {
        QImage image = grid.RenderClient();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(PaintFullScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A new grid and its first picture, as a page's first visit shows it.
void FirstPaint(benchmark::State& state)
{
    for (auto _ : state) {
        BenchGrid grid(false);
        QImage image = grid.RenderClient();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(FirstPaint)->Unit(benchmark::kMillisecond);

// The peer's table model, with the grid's texts.
class PeerModel : public QAbstractTableModel {
public:
    explicit PeerModel(int rows = kRows) : m_rows(rows) {}
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kColumns; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole)
            return CellText(index.column(), index.row());
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role == Qt::DisplayRole)
            return orientation == Qt::Horizontal ? QVariant(ColumnCaption(section)) : QVariant(section + 1);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    int m_rows;
};

// The window the tables are shown in, of the bench's size, never on a screen.
struct ShownWindow : QWidget {
    ShownWindow()
    {
        resize(kWidth, kHeight);
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
    }
};

// A page's first visit through the widgets: a new table of range(0) rows, made by make in a
// window that showed one before, shown and grabbed as the window system has it painted.
template <class Make>
void FirstVisits(benchmark::State& state, Make make)
{
    ShownWindow window;
    auto visit = [&](int rows) {
        PeerModel model(rows);
        QWidget* table = make(window, model, rows);
        table->show();
        QPixmap picture = table->grab();
        benchmark::DoNotOptimize(picture.cacheKey());
        delete table;
    };
    visit(kRows);
    FaultCount faults(state);
    for (auto _ : state)
        visit(int(state.range(0)));
}

// A grid of rows rows in window, of the bench's size.
BenchGrid* NewGridIn(QWidget& window, int rows)
{
    auto* grid = new BenchGrid(false);
    grid->SetRowCount(rows, FALSE);
    grid->setParent(&window);
    grid->resize(kWidth, kHeight);
    return grid;
}

void WidgetFirstPaint(benchmark::State& state)
{
    FirstVisits(state, [](QWidget& window, PeerModel&, int rows) { return NewGridIn(window, rows); });
}
BENCHMARK(WidgetFirstPaint)->Arg(100000)->Arg(1000)->Unit(benchmark::kMillisecond);

// One scroll frame through the widgets: a table of range(0) rows shown in a window is moved a
// page down by its scroll bar (back to the top at the end) and grabbed as the window system has
// it painted.
template <class Make>
void WidgetScrollFrames(benchmark::State& state, Make make)
{
    ShownWindow window;
    PeerModel model(int(state.range(0)));
    QAbstractScrollArea* table = make(window, model, int(state.range(0)));
    table->show();
    QApplication::processEvents();
    QScrollBar* bar = table->verticalScrollBar();
    FaultCount faults(state);
    for (auto _ : state) {
        if (bar->value() >= bar->maximum())
            bar->setValue(0);
        else
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QPixmap picture = table->grab();
        benchmark::DoNotOptimize(picture.cacheKey());
    }
    delete table;
}

void WidgetScrollThrough(benchmark::State& state)
{
    WidgetScrollFrames(state, [](QWidget& window, PeerModel&, int rows) { return NewGridIn(window, rows); });
}
BENCHMARK(WidgetScrollThrough)->Arg(100000)->Arg(1000)->Unit(benchmark::kMillisecond);

// Cold runs: each in a window that never showed a table, over memory that is new to it as in a
// program's first show (what the last run and the set-up freed is given back to the system
// first, so that a paint that touches memory pays its page faults). Each run makes a new window
// and a model of range(0) rows; with shownBefore, also the table made by make, shown, grabbed and
// given the turns of the event loop a program has after a first paint. Only timed(window, model,
// table) is timed; "faults" counts the page faults of the timed part alone.
template <class Make, class Timed>
void RunCold(benchmark::State& state, Make make, bool shownBefore, Timed timed)
{
    const int rows = int(state.range(0));
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<ShownWindow>();
        PeerModel model(rows);
        QAbstractScrollArea* table = nullptr;
        if (shownBefore) {
            table = make(*window, model, rows);
            table->show();
            QPixmap first = table->grab();
            benchmark::DoNotOptimize(first.cacheKey());
            QApplication::processEvents();
        }
        malloc_trim(0);
        const long before = MinorFaults();
        state.ResumeTiming();
        timed(*window, model, table);
        state.PauseTiming();
        faults += MinorFaults() - before;
        delete table;
        window.reset();
        state.ResumeTiming();
    }
    state.counters["faults"] = benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
}

// The first show: a table made by make in a new window, shown and grabbed.
template <class Make>
void ColdFirstPaints(benchmark::State& state, Make make)
{
    RunCold(state, make, false, [&](ShownWindow& window, PeerModel& model, QAbstractScrollArea*& table) {
        table = make(window, model, model.rowCount(QModelIndex()));
        table->show();
        QPixmap picture = table->grab();
        benchmark::DoNotOptimize(picture.cacheKey());
    });
}

// The scroll frame after a first show: the table moved a page down by its scroll bar, grabbed.
template <class Make>
void ColdScrollFrames(benchmark::State& state, Make make)
{
    RunCold(state, make, true, [](ShownWindow&, PeerModel&, QAbstractScrollArea*& table) {
        table->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QPixmap picture = table->grab();
        benchmark::DoNotOptimize(picture.cacheKey());
    });
}

void ColdWidgetFirstPaint(benchmark::State& state)
{
    ColdFirstPaints(state, [](QWidget& window, PeerModel&, int rows) { return NewGridIn(window, rows); });
}
BENCHMARK(ColdWidgetFirstPaint)->Arg(100000)->Arg(1000)->Unit(benchmark::kMillisecond);

void ColdWidgetScrollFrame(benchmark::State& state)
{
    ColdScrollFrames(state, [](QWidget& window, PeerModel&, int rows) { return NewGridIn(window, rows); });
}
BENCHMARK(ColdWidgetScrollFrame)->Arg(100000)->Arg(1000)->Unit(benchmark::kMillisecond);

void ScrollThrough(benchmark::State& state)
{
    BenchGrid grid(state.range(0) != 0);
    const UINT pageDown = 0xFF | (SB_PAGEDOWN << 8);
    const UINT top = 0xFF | (SB_TOP << 8);
    for (auto _ : state) {
        if (!grid.OnScroll(pageDown, 0, TRUE))
            grid.OnScroll(top, 0, TRUE);
        QImage image = grid.RenderClient();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(ScrollThrough)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- The peer ----


// The grid's row and header heights, so that the peer draws as many cells.
QSize GridRowAndHeaderHeight()
{
    static const QSize heights = [] {
        const BenchGrid grid(false);
        return QSize(grid.GetRowHeight(), grid.GetHeaderHeight());
    }();
    return heights;
}

// The view as the grid is laid out: its row and header heights, column widths and size.
void SetUpPeerView(QTableView& view, PeerModel& model)
{
    const QSize heights = GridRowAndHeaderHeight();
    view.setModel(&model);
    view.verticalHeader()->hide();
    view.verticalHeader()->setMinimumSectionSize(1);
    view.verticalHeader()->setDefaultSectionSize(heights.width());
    view.horizontalHeader()->setFixedHeight(heights.height());
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    view.resize(kWidth, kHeight);
}

struct PeerTable {
    PeerModel model;
    QTableView view;
    QImage image{kWidth, kHeight, QImage::Format_RGB32};
    PeerTable()
    {
        SetUpPeerView(view, model);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        QApplication::processEvents();
    }
    void Render()
    {
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
};

void PeerPaintFullScreen(benchmark::State& state)
{
    PeerTable peer;
    for (auto _ : state)
        peer.Render();
}
BENCHMARK(PeerPaintFullScreen)->Unit(benchmark::kMillisecond);

void PeerFirstPaint(benchmark::State& state)
{
    for (auto _ : state) {
        PeerTable peer;
        peer.Render();
    }
}
BENCHMARK(PeerFirstPaint)->Unit(benchmark::kMillisecond);

// The peer's view of model in window, laid out as the grid.
QTableView* NewPeerIn(QWidget& window, PeerModel& model, int)
{
    auto* view = new QTableView(&window);
    SetUpPeerView(*view, model);
    return view;
}

void PeerWidgetFirstPaint(benchmark::State& state)
{
    FirstVisits(state, NewPeerIn);
}
BENCHMARK(PeerWidgetFirstPaint)->Arg(100000)->Arg(1000)->Unit(benchmark::kMillisecond);

void PeerWidgetScrollThrough(benchmark::State& state)
{
    WidgetScrollFrames(state, NewPeerIn);
}
BENCHMARK(PeerWidgetScrollThrough)->Arg(100000)->Arg(1000)->Unit(benchmark::kMillisecond);

void PeerColdWidgetFirstPaint(benchmark::State& state)
{
    ColdFirstPaints(state, NewPeerIn);
}
BENCHMARK(PeerColdWidgetFirstPaint)->Arg(100000)->Arg(1000)->Unit(benchmark::kMillisecond);

void PeerColdWidgetScrollFrame(benchmark::State& state)
{
    ColdScrollFrames(state, NewPeerIn);
}
BENCHMARK(PeerColdWidgetScrollFrame)->Arg(100000)->Arg(1000)->Unit(benchmark::kMillisecond);

void PeerScrollThrough(benchmark::State& state)
{
    PeerTable peer;
    QScrollBar* bar = peer.view.verticalScrollBar();
    for (auto _ : state) {
        if (bar->value() >= bar->maximum())
            bar->setValue(0);
        else
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        peer.Render();
    }
}
BENCHMARK(PeerScrollThrough)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
