/*
 * Drives the chart widget as a host window would and compares the pixels, files, clipboard data
 * and notifications it produces with the chart's own numbers. The fixture supplies a parent with a
 * placeholder label, and a chart made over that label takes its place. Tests fill the curves'
 * points directly and then call Recalc, which has to come before the screen points, plot rectangle
 * or pictures are read. Expected positions come from the chart's own mapping between values and
 * pixels, so the checks hold whatever the margins are. Drawing for a printer goes through a canvas
 * on a PDF and through a recording canvas, which keeps the individual calls.
 */
#include "chart/AxisTicks.h"
#include "chart/BmpWriter.h"
#include "chart/ChartCanvas.h"
#include "chart/Graph.h"
#include "framework/ui/WindowPicture.h"
#include "platform/QtConvert.h"
#include "tests/support/FailingFiles.h"
#include "tests/support/TestFiles.h"

#include "ChartFixture.h"
#include "RecordingCanvas.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

// An owner that records the chart's notifications as WM_GRAPH_NOTIFY messages.
class RecordingOwner : public QWidget, public MessageReceiver {
public:
    // Copies just the code out of the notification, so no pointer to the sender's structure is
    // kept once the call returns. Other messages are answered with 1 as well but leave no trace.
    LRESULT onMessage(UINT msg, WPARAM, LPARAM lParam) override
    {
        if (msg == WM_GRAPH_NOTIFY)
            codes.push_back(reinterpret_cast<const GRAPH_NOTIFY*>(lParam)->code);
        return 1;
    }
    std::vector<int> codes;
};

// Looks at the whole history, which is never cleared between steps: a hit means the code arrived
// at some time, not that the latest call sent it.
bool Has(const std::vector<int>& codes, int code)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Holds the parent and the placeholder each chart is created over. The parent owns the label, so
// m_placeholder is a plain pointer that is valid only while m_parent lives. Charts are local to
// the test bodies and are therefore gone before TearDown deletes their parent.
class ChartWindow : public ChartFixture {
protected:
    void SetUp() override
    {
        ChartFixture::SetUp();
        m_parent = std::make_unique<QWidget>();
        m_parent->resize(700, 500);
        m_placeholder = new QLabel(m_parent.get());
        m_placeholder->setGeometry(20, 30, 600, 400);
    }
    void TearDown() override
    {
        // Widgets go before the base fixture is torn down, the reverse of the order in SetUp.
        m_parent.reset();
        ChartFixture::TearDown();
    }
    // The host protocol of the live-measurement page with two curves.
    std::unique_ptr<CGraph> HostChart()
    {
        std::unique_ptr<CGraph> graph(CGraph::CreateGraph(m_placeholder));
        graph->m_curves.clear();
        graph->m_bKeepOwnScale = graph->m_bSingleMarkerReadout = graph->m_bStepReadout = 1;
        graph->m_bReadoutAllCurves = graph->m_bNoContextMenu = graph->m_bCurveScales = 1;
        graph->m_bAutoScaleFromZero = 1;
        graph->m_net.m_nXUnit = UNIT_DATETIME;
        const COLORREF colours[] = {0x0000FF, 0x00A000};
        // Both curves share this start and the step of 60 below, so point i has the same x in
        // each. The first rises from 10 to 70 and the second falls from 100 to 40; their values
        // meet at i = 45, where both are 55.
        const double t0 = Local(2026, 5, 4, 10);
        for (int k = 0; k < 2; ++k) {
            CCurve prepared;
            prepared.m_bOwnLimits = 1;
            prepared.m_Pen.lopnColor = colours[k];
            prepared.m_strName = QStringLiteral("c%1").arg(k);
            // The vector takes a copy, so the points are added to the element in m_curves and not
            // to prepared, which stays empty.
            graph->m_curves.push_back(prepared);
            for (int i = 0; i <= 60; ++i)
                graph->m_curves.back().m_Points.push_back(
                    CURVE_POINT{t0 + 60.0 * i, k == 0 ? 10.0 + i : 100.0 - i, CURVE_POINT_APPENDED});
        }
        // Called once, after both curves are complete, so that limits and screen points are worked
        // out from all 122 points.
        graph->Recalc();
        return graph;
    }
    std::unique_ptr<QWidget> m_parent;
    QLabel* m_placeholder = nullptr;
};

TEST_F(ChartWindow, CreateGraphOverAPlaceholder)
{
    std::unique_ptr<CGraph> graph(CGraph::CreateGraph(m_placeholder));
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->parentWidget(), m_parent.get());
    EXPECT_EQ(graph->geometry(), QRect(20, 30, 600, 400));
    EXPECT_EQ(m_placeholder->geometry(), QRect(20, 30, 600, 400));
    ASSERT_EQ(graph->m_curves.size(), 1u);
    EXPECT_EQ(graph->m_curves[0].m_strName, QStringLiteral("Curve"));
    EXPECT_EQ(graph->m_curves[0].m_Limits, (GRAPH_LIMITS{1, 9, 1, 9}));
    EXPECT_TRUE(graph->m_strTitle.isEmpty());
    EXPECT_EQ(graph->m_rcCreate, (RECT{0, 0, 600, 400}));
    // Without a placeholder there is neither a parent nor a place to take over, and the result is
    // null.
    EXPECT_EQ(CGraph::CreateGraph(nullptr), nullptr);
}

TEST_F(ChartWindow, HostProtocolPaintsWhereTheMathsSays)
{
    std::unique_ptr<CGraph> graph = HostChart();
    const QImage image = graph->RenderImage();
    ASSERT_EQ(image.size(), QSize(600, 400));
    const RECT plot = graph->m_net.m_rcPlot;
    EXPECT_GT(plot.left, 0);
    EXPECT_LT(plot.right, 600);
    EXPECT_GT(plot.bottom - plot.top, 200);
    // Each curve lies on its own screen points.
    for (const CCurve& c : graph->m_curves) {
        EXPECT_EQ(c.m_rcPlot, plot);
        // Point 30 is halfway along, where the two curves have the values 40 and 70, well away
        // from their meeting at point 45, so the other curve's colour is not drawn over the one
        // looked for.
        const CURVE_SCREEN_POINT& p = c.m_ScreenPoints[30];
        // One pixel of play in each direction allows for how the line is rasterised; the loops
        // stop at the first match.
        bool hit = false;
        for (int dx = -1; dx <= 1 && !hit; ++dx)
            for (int dy = -1; dy <= 1 && !hit; ++dy)
                hit = image.pixelColor(p.x + dx, p.y + dy) == ToQColor(c.m_Pen.lopnColor);
        EXPECT_TRUE(hit) << c.m_strName.toStdString();
    }
    // Tick marks of the date axis below the X axis line, at the columns the tick maths gives.
    const AxisTicks ticks = ComputeXTicks(graph->m_net, graph->m_net.m_Limits, plot.right - plot.left);
    ASSERT_FALSE(ticks.values.empty());
    for (double v : ticks.values) {
        // ColumnOf gives a fractional column, which has to be rounded to the nearest pixel;
        // cutting it off could look one column to the left of the tick.
        const int column = int(std::lround(graph->m_net.ColumnOf(v)));
        EXPECT_EQ(image.pixelColor(column, plot.bottom + 2), QColor(Qt::black)) << column;
    }
    // The plot's corner beyond the curves is background.
    EXPECT_EQ(image.pixelColor(plot.right - 2, plot.top + 2), QColor(Qt::white));
}

TEST_F(ChartWindow, MarkerAndLevelOverlays)
{
    std::unique_ptr<CGraph> graph = HostChart();
    const QImage before = graph->RenderImage();
    const double x = graph->m_curves[0].m_Points[20].x;
    double y = 15;   // a level on the main axis
    // WPARAM carries the address of the double and not its value, so x and y must stay alive
    // during the calls.
    SendMessage(graph->GetSafeHwnd(), WM_GRAPH_SETMAINMARKER, reinterpret_cast<WPARAM>(&x), 0);
    SendMessage(graph->GetSafeHwnd(), WM_GRAPH_SETLEVEL1, reinterpret_cast<WPARAM>(&y), 0);
    // Checked before the next RenderImage: the readouts have to follow from the messages
    // themselves, not from painting.
    EXPECT_FALSE(graph->m_markerReadouts.empty());
    const QImage after = graph->RenderImage();
    double column = 0;
    ASSERT_TRUE(graph->XToPixel(x, graph->m_net.m_Limits, &column));
    const RECT plot = graph->m_net.m_rcPlot;
    const QColor red(255, 0, 0);
    int redOnColumn = 0;
    for (int row = plot.top; row < plot.bottom; ++row)
        redOnColumn += after.pixelColor(int(std::lround(column)), row) == red;
    // The first curve is red too, but it rises gently and covers only a few rows of one column.
    // Demanding a quarter of the plot's height therefore needs the marker line itself; the level
    // below is counted along its row in the same way.
    EXPECT_GT(redOnColumn, (plot.bottom - plot.top) / 4);
    double row = 0;
    ASSERT_TRUE(graph->YToPixel(y, graph->m_net.m_Limits, &row));
    int redOnRow = 0;
    for (int c = plot.left; c < plot.right; ++c)
        redOnRow += after.pixelColor(c, int(std::lround(row))) == red;
    EXPECT_GT(redOnRow, (plot.right - plot.left) / 4);
    // Overlays never reach the cached picture.
    EXPECT_EQ(graph->CachedImage().pixelColor(int(std::lround(column)), plot.top + 5),
              before.pixelColor(int(std::lround(column)), plot.top + 5));
}

// The charts of a window draw into its two pictures (the cached one and the frame), made at a
// screen's size in a turn after the charts were, so that no first paint makes one; each chart
// shows its own: one whose cached picture another drew over draws it again, and one smaller
// than the window's pictures shows what it shows alone, in pictures of its own size.
TEST_F(ChartWindow, TheChartsOfAWindowShareItsPicturesAndEachShowsItsOwn)
{
    // Gives a chart contents that depend on shape: colours, wave frequency and marker position
    // (point 70 or 110) all differ. The two charts can then not pass for each other in the
    // comparisons. The marker is set last, since its x is read from the points just added.
    auto fill = [this](CGraph& graph, QSize size, int shape) {
        graph.resize(size);
        graph.m_curves.clear();
        UseLivePageOptions(graph);
        const double t0 = Local(2026, 5, 4, 10);
        for (int k = 0; k < 3; ++k) {
            CCurve curve;
            curve.m_bOwnLimits = 1;
            curve.m_Pen.lopnColor = COLORREF(0x3070F0 >> (4 * k + shape));
            curve.m_strName = QStringLiteral("c%1").arg(k);
            for (int i = 0; i <= 200; ++i)
                curve.m_Points.push_back(CURVE_POINT{t0 + 30.0 * i, std::sin(i * 0.05 * (shape + 1) + k) * (k + 1), CURVE_POINT_APPENDED});
            graph.m_curves.push_back(curve);
        }
        graph.Recalc();
        const double x = graph.m_curves[0].m_Points[70 + 40 * shape].x;
        SendMessage(graph.GetSafeHwnd(), WM_GRAPH_SETMAINMARKER, reinterpret_cast<WPARAM>(&x), 0);
    };
    // What the chart shows alone, as painted and as handed out.
    auto alone = [&](QSize size, int shape) {
        // With no parent the chart is a window of its own, so no other chart can draw into its
        // pictures and the result can serve as the reference.
        CGraph graph;
        fill(graph, size, shape);
        return std::pair(graph.grab().toImage(), graph.RenderImage());
    };
    // Pictures are found among the window's direct children, in the order Qt lists them, which
    // lets two results be compared as whole vectors.
    auto pictures = [](const QWidget& window) {
        std::vector<WindowPicture*> found;
        for (QObject* child : window.children()) {
            if (auto* picture = dynamic_cast<WindowPicture*>(child))
                found.push_back(picture);
        }
        return found;
    };
    const QSize smallSize(300, 200);
    const QSize largeSize(560, 380);
    const auto [smallAlone, smallHandedOut] = alone(smallSize, 0);
    const QImage largeAlone = alone(largeSize, 1).first;

    QWidget window;
    window.resize(900, 400);
    // Both charts belong to the window, which deletes them at the end of the test.
    auto* small = new CGraph(&window);
    fill(*small, smallSize, 0);
    auto* large = new CGraph(&window);
    large->move(320, 0);
    fill(*large, largeSize, 1);
    EXPECT_TRUE(pictures(window).empty());
    // Runs the postponed work that makes the pictures. Without this turn the list would still be
    // empty, as the check before it shows.
    QCoreApplication::processEvents();
    const std::vector<WindowPicture*> made = pictures(window);
    ASSERT_EQ(made.size(), 2u);
    std::vector<const uchar*> memory;
    for (WindowPicture* picture : made) {
        EXPECT_GE(picture->Image().width(), window.screen()->size().width());
        EXPECT_GE(picture->Image().height(), window.screen()->size().height());
        // constBits does not detach the image, whereas bits could copy the pixels and so change
        // the very address being recorded.
        memory.push_back(picture->Image().constBits());
    }

    EXPECT_EQ(small->grab().toImage(), smallAlone);
    EXPECT_FALSE(small->CachedImage().isNull());
    EXPECT_EQ(large->grab().toImage(), largeAlone);
    EXPECT_TRUE(small->CachedImage().isNull());   // the large chart's is in the picture now
    EXPECT_EQ(small->grab().toImage(), smallAlone);
    EXPECT_EQ(large->grab().toImage(), largeAlone);
    // Handing out a picture must give the small chart's own size and contents, although the shared
    // picture last held the large chart, and must not spoil what the large one shows next.
    EXPECT_EQ(small->RenderImage(), smallHandedOut);
    EXPECT_EQ(large->grab().toImage(), largeAlone);
    // The same objects with the same pixel memory: all the painting above neither replaced nor
    // reallocated a picture.
    EXPECT_EQ(pictures(window), made);
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(made[i]->Image().constBits(), memory[i]) << i;
}

TEST_F(ChartWindow, ClipboardHoldsAnImageOfTheChartsSize)
{
    std::unique_ptr<CGraph> graph = HostChart();
    graph->CopyImage(false);
    const QImage image = QGuiApplication::clipboard()->image();
    EXPECT_EQ(image.size(), QSize(600, 400));
    const std::unique_ptr<QMimeData> mime = graph->CreateImageMimeData();
    EXPECT_TRUE(mime->hasImage());
    // Beside the image, the data carries an entry of the chart's own drop format, four bytes long.
    EXPECT_EQ(mime->data(g_cfDropGraph).size(), 4);
}

TEST_F(ChartWindow, BitmapFileRoundTrips)
{
    std::unique_ptr<CGraph> graph = HostChart();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("chart.bmp"));
    ASSERT_TRUE(graph->SaveBitmapFile(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("BM"));
    // A 14-byte file header and a 40-byte info header, then four bytes a pixel: 54 + 960000 =
    // 960054. Rows of four-byte pixels need no padding.
    EXPECT_EQ(bytes.size(), 54 + 600 * 400 * 4);
    const QImage back(path, "BMP");
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(600, 400));
    const QImage expected = graph->RenderExportImage();
    // The mask drops the top byte, alpha, so only the colours have to agree.
    for (const QPoint p : {QPoint(0, 0), QPoint(599, 0), QPoint(0, 399), QPoint(599, 399), QPoint(300, 200)})
        EXPECT_EQ(back.pixel(p) & 0xFFFFFF, expected.pixel(p) & 0xFFFFFF) << p.x() << "," << p.y();
    EXPECT_FALSE(graph->SaveBitmapFile(dir.filePath(QStringLiteral("missing/folder/chart.bmp"))));
    // A picture the disk refuses part-way leaves the one saved before as it was.
    bool saved = true;
    // The limit of 4096 bytes is far below the 960054 needed, so writing fails after it has begun.
    // saved starts as true, so a false can only come from the call.
    mirvane_test::WithFileSizeLimit(4096, [&]() { saved = graph->SaveBitmapFile(path); });
    EXPECT_FALSE(saved);
    EXPECT_EQ(mirvane_test::readFile(path), bytes);
    // The default path is this folder, ending in a slash, plus a name taken from the title. "T/1"
    // gives "T.bmp": the name stops at the slash, which would otherwise point into a subfolder.
    g_strLastSavePath = dir.path() + QStringLiteral("/");
    graph->SetTitle(QStringLiteral("T/1"), 0);
    EXPECT_EQ(graph->DefaultBitmapPath(), dir.filePath(QStringLiteral("T.bmp")));
    // The path is global and would carry the name of a deleted temporary folder into later tests.
    g_strLastSavePath.clear();
}

TEST_F(ChartWindow, NotificationsReachTheOwner)
{
    // Declared before the chart so that it outlives it: the chart still notifies its owner while
    // being destroyed.
    RecordingOwner owner;
    std::unique_ptr<CGraph> graph(CGraph::CreateGraph(m_placeholder));
    graph->m_pNotifyWnd = &owner;
    graph->m_curves[0].m_Points = {{1, 1}, {2, 3}};
    graph->Recalc();
    EXPECT_TRUE(Has(owner.codes, GN_LIMITSCHANGED));
    EXPECT_TRUE(Has(owner.codes, GN_CURVESCHANGED));
    graph->SetTitle(QStringLiteral("x"), 1);
    EXPECT_TRUE(Has(owner.codes, GN_TITLECHANGED));
    // With a second curve present and current, deleting the first does not leave the chart empty.
    graph->m_curves.push_back(CCurve());
    graph->m_nCurCurve = 1;
    graph->DeleteCurve(0);
    EXPECT_TRUE(Has(owner.codes, GN_CURVEDELETING));
    graph.reset();
    // Nothing may follow the destroy notification, hence the check of the last code and not a
    // search.
    EXPECT_EQ(owner.codes.back(), GN_DESTROY);
}

TEST_F(ChartWindow, NotifyWindowFallsBackToTheParent)
{
    std::unique_ptr<CGraph> graph(CGraph::CreateGraph(m_placeholder));
    auto owner = std::make_unique<QWidget>();
    graph->m_pNotifyWnd = owner.get();
    EXPECT_EQ(graph->GetNotifyWnd(), owner.get());
    // m_pNotifyWnd is not reset by hand. The chart has to notice that the window is gone and turn
    // to its parent instead of using a stale pointer.
    owner.reset();
    EXPECT_EQ(graph->GetNotifyWnd(), m_parent.get());
}

TEST_F(ChartWindow, TinyWindowKeepsTheCurveRectangles)
{
    std::unique_ptr<CGraph> graph = HostChart();
    const RECT before = graph->m_curves[0].m_rcPlot;
    // Eight pixels leave no room for a plot. Relayout then reports 0 and the curves keep their
    // last usable rectangles, until a size with enough room lays them out again.
    graph->resize(8, 8);
    graph->RenderImage();
    EXPECT_EQ(graph->m_curves[0].m_rcPlot, before);
    EXPECT_EQ(graph->Relayout(), 0);
    EXPECT_EQ(graph->m_curves[0].m_rcPlot, before);
    graph->resize(500, 300);
    EXPECT_EQ(graph->RenderImage().size(), QSize(500, 300));
    EXPECT_NE(graph->m_curves[0].m_rcPlot, before);
}

TEST_F(ChartWindow, BlackCurveOnADarkNet)
{
    std::unique_ptr<CGraph> graph(CGraph::CreateGraph(m_placeholder));
    graph->m_curves[0].m_Pen.lopnColor = 0;
    // A pen three pixels wide makes sure the midpoint is covered even though halving whole pixel
    // coordinates rounds it.
    graph->m_curves[0].m_Pen.lopnWidth = POINT{3, 3};
    graph->m_curves[0].m_Points = {{0, 0}, {10, 10}};
    graph->m_net.m_bDarkBackground = 1;
    graph->Recalc();
    const CURVE_SCREEN_POINT mid{(graph->m_curves[0].m_ScreenPoints[0].x + graph->m_curves[0].m_ScreenPoints[1].x) / 2,
                                 (graph->m_curves[0].m_ScreenPoints[0].y + graph->m_curves[0].m_ScreenPoints[1].y) / 2};
    const QImage screen = graph->RenderImage();
    EXPECT_EQ(screen.pixelColor(mid.x, mid.y), QColor(Qt::white));
    const QImage exported = graph->RenderExportImage();
    EXPECT_EQ(exported.pixelColor(mid.x, mid.y), QColor(Qt::black));
    // White replaces black only while drawing for the screen. Neither the stored pen nor the
    // background flag may change, or the exported picture and later paints would differ.
    EXPECT_EQ(graph->m_curves[0].m_Pen.lopnColor, 0u);
    EXPECT_EQ(graph->m_net.m_bDarkBackground, 1);
}

// A printer's page takes the printer's white, its wide right margin and its own cut of the
// segments that leave the plot.
TEST_F(ChartWindow, PrintsOnAPrinterPage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("chart.pdf"));
    std::unique_ptr<CGraph> graph(CGraph::CreateGraph(m_placeholder));
    // Yellow, since a COLORREF holds red in its lowest byte. It differs from white, so the fills
    // below show whether the chart's own background was used.
    graph->m_crBackground = 0x00FFFF;
    graph->m_curves[0].m_Points = {{1, 1}, {5, 500}, {10, 2}};
    graph->SetLimits(GRAPH_LIMITS{1, 9, 0, 10}, 0);   // the middle point leaves the plot
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        QPainter painter;
        ASSERT_TRUE(painter.begin(&printer));
        QPainterCanvas canvas(&painter);
        ASSERT_TRUE(canvas.IsPrinter());
        const RECT page{0, 0, 1200, 800};
        graph->DrawBase(canvas, page);
        EXPECT_EQ(graph->m_net.m_rcPlot.right, page.right - 50);
        // Ending the painter finishes the PDF; the file's size is checked only after the printer
        // has been destroyed as well.
        ASSERT_TRUE(painter.end());
    }
    EXPECT_GT(QFileInfo(path).size(), 0);
    // A PDF does not easily show where its lines end, so the same drawing is repeated on a canvas
    // that claims to be a printer and keeps every call.
    RecordingCanvas recorded;
    recorded.printer = true;
    graph->DrawBase(recorded, RECT{0, 0, 1200, 800});
    ASSERT_FALSE(recorded.Of("fill").empty());
    EXPECT_EQ(recorded.Of("fill")[0].colour, 0xFFFFFFu);
    // DrawBase lays the net out for the rectangle it is given, so the plot is read after the call:
    // its right edge is 1150 for this printer page and 1190 for the screen below.
    const RECT plot = graph->m_net.m_rcPlot;
    int curveLines = 0;
    for (const CanvasCall& c : recorded.Of("line")) {
        // The pen's colour tells the curve's segments from the other lines drawn.
        if (c.pen.lopnColor != graph->m_curves[0].m_Pen.lopnColor)
            continue;
        ++curveLines;
        for (const POINT p : {POINT{c.box.left, c.box.top}, POINT{c.box.right, c.box.bottom}}) {
            EXPECT_GE(p.y, plot.top);
            EXPECT_LE(p.y, plot.bottom);
        }
    }
    EXPECT_EQ(curveLines, 2);
    // The screen draws the same chart with its narrow margin.
    QImage image(1200, 800, QImage::Format_RGB32);
    QPainter painter(&image);
    QPainterCanvas screen(&painter);
    EXPECT_FALSE(screen.IsPrinter());
    graph->DrawBase(screen, RECT{0, 0, 1200, 800});
    EXPECT_EQ(graph->m_net.m_rcPlot.right, 1200 - 10);
    // Column 1195 lies in the margin right of the plot, which ends at 1190, so the pixel shows the
    // chart's background.
    EXPECT_EQ(image.pixelColor(1195, 2), ToQColor(0x00FFFF));
}

}   // namespace
