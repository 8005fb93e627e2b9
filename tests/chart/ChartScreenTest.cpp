// The chart as a technician reads it on the live-measurement page: per-curve scales over a
// date-time X axis at the page's sizes. Everything is checked from what the chart draws
// (the recorded texts and boxes, measured with the real fonts), not from pixels.

#include "chart/CurvePalette.h"
#include "chart/Graph.h"
#include "chart/GraphNet.h"
#include "platform/QtConvert.h"

#include "ChartFixture.h"
#include "RecordingCanvas.h"

#include <QFontMetrics>
#include <QImage>
#include <QRegularExpression>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The recording canvas with the metrics of the real fonts, so that layout and collision
// rules meet the widths the screen shows.
class MeasuredCanvas : public RecordingCanvas {
public:
    SIZE TextSize(const QString& text) override
    {
        const QFontMetrics fm(ToQFont(Font()));
        return SIZE{LONG(fm.horizontalAdvance(text)), LONG(fm.height())};
    }
    void Text(int x, int y, const QString& text) override
    {
        const SIZE s = TextSize(text);
        CanvasCall c;
        c.op = "text";
        c.box = RECT{x, y, x + s.cx, y + s.cy};
        c.colour = TextColour();
        c.text = text;
        calls.push_back(c);
    }
    RECT WrappedTextBounds(const RECT& box, const QString& text) override
    {
        if (text.isEmpty())
            return RECT{box.left, box.top, box.left, box.top};
        const QFontMetrics fm(ToQFont(Font()));
        const QRect r = fm.boundingRect(QRect(box.left, box.top, box.right - box.left, 100000),
                                        Qt::AlignHCenter | Qt::TextWordWrap, text);
        return RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    }
    void WrappedText(const RECT& box, const QString& text) override
    {
        CanvasCall c;
        c.op = "text";
        c.box = WrappedTextBounds(box, text);
        c.text = text;
        calls.push_back(c);
    }
};

bool Meet(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right
        && inner.bottom <= outer.bottom;
}

std::string Describe(const CanvasCall& c)
{
    return c.text.toStdString() + " [" + std::to_string(c.box.left) + "," + std::to_string(c.box.top) + " - "
        + std::to_string(c.box.right) + "," + std::to_string(c.box.bottom) + "]";
}

enum class Shape { Flat, Tiny, Large, AroundZero, Mixed, Empty };

struct Scene {
    const char* name;
    int width;
    int height;
    Shape shape;
    double seconds;   // the X span the samples cover
};

// Three curves as the live page shows them: each with its own limits and scale.
double SampleValue(Shape shape, int curve, int k)
{
    const double wave = std::sin(k * 0.3 + curve);
    switch (shape) {
    case Shape::Flat: return curve == 0 ? 0.0 : 20.9;
    case Shape::Tiny: return 1e-6 * (2 + wave) * (curve + 1);
    case Shape::Large: return 1e6 * (30 + 20 * wave) * (curve + 1);
    case Shape::AroundZero: return 0.8 * wave;
    case Shape::Mixed: {
        // Oxygen, a gas line near zero and the air pressure, each on its own scale.
        const double level[] = {20.9, 0.1, 101312};
        const double swing[] = {0.2, 0.1, 6};
        return level[curve] + swing[curve] * wave;
    }
    case Shape::Empty: break;
    }
    return 0;
}

void PrintTo(const Scene& scene, std::ostream* out)
{
    *out << scene.name;
}

class ChartScreen : public ChartFixture, public ::testing::WithParamInterface<Scene> {
protected:
    void SetUp() override
    {
        ChartFixture::SetUp();
        const Scene& scene = GetParam();
        m_parent = std::make_unique<QWidget>();
        m_parent->resize(scene.width + 40, scene.height + 40);
        auto* placeholder = new QWidget(m_parent.get());
        placeholder->setGeometry(0, 0, scene.width, scene.height);
        m_graph = CGraph::CreateGraph(placeholder);
        // The live page's host protocol.
        m_graph->m_curves.clear();
        UseLivePageOptions(*m_graph);
        m_start = Local(2025, 1, 14, 17, 52, 0);
        if (scene.shape != Shape::Empty) {
            const COLORREF colours[] = {0x0000FF, 0x008000, 0xFF0000};
            for (int curve = 0; curve < 3; ++curve) {
                CCurve c;
                c.m_pGraph = m_graph;
                c.m_bOwnLimits = 1;
                c.m_Pen.lopnColor = colours[curve];
                c.m_strName = QStringLiteral("Curve %1").arg(curve);
                const int samples = std::max(2, int(scene.seconds));
                for (int k = 0; k < samples; ++k)
                    c.m_Points.push_back(CURVE_POINT{m_start + k * scene.seconds / (samples - 1),
                                                     SampleValue(scene.shape, curve, k), CURVE_POINT_APPENDED});
                c.m_bVisible = 1;
                m_graph->m_curves.push_back(c);
            }
        }
        m_graph->Recalc();
        m_area = RECT{0, 0, scene.width, scene.height};
        m_graph->DrawBase(m_canvas, m_area);
    }
    void TearDown() override
    {
        m_parent.reset();
        ChartFixture::TearDown();
    }

    std::vector<CanvasCall> Texts() const { return m_canvas.Of("text"); }
    // The scale texts below the plot and those left of it.
    std::vector<CanvasCall> XTexts() const
    {
        std::vector<CanvasCall> out;
        for (const CanvasCall& c : Texts())
            if (c.box.top > m_graph->m_net.m_rcPlot.bottom)
                out.push_back(c);
        std::sort(out.begin(), out.end(), [](const CanvasCall& a, const CanvasCall& b) { return a.box.left < b.box.left; });
        return out;
    }
    std::vector<CanvasCall> YTexts() const
    {
        std::vector<CanvasCall> out;
        for (const CanvasCall& c : Texts())
            if (c.box.right <= m_graph->m_net.m_rcPlot.left && c.box.top <= m_graph->m_net.m_rcPlot.bottom)
                out.push_back(c);
        return out;
    }

    std::unique_ptr<QWidget> m_parent;
    CGraph* m_graph = nullptr;
    MeasuredCanvas m_canvas;
    RECT m_area{};
    double m_start = 0;
};

TEST_P(ChartScreen, EveryTextIsWholeAndInsideTheArea)
{
    const std::vector<CanvasCall> texts = Texts();
    ASSERT_FALSE(texts.empty());
    for (const CanvasCall& c : texts)
        EXPECT_TRUE(Inside(c.box, m_area)) << Describe(c);
    EXPECT_FALSE(XTexts().empty());
}

TEST_P(ChartScreen, TextsOfOneAxisDoNotOverlap)
{
    for (const std::vector<CanvasCall>& axis : {XTexts(), YTexts()})
        for (std::size_t i = 0; i < axis.size(); ++i)
            for (std::size_t j = i + 1; j < axis.size(); ++j)
                EXPECT_FALSE(Meet(axis[i].box, axis[j].box)) << Describe(axis[i]) << " / " << Describe(axis[j]);
}

TEST_P(ChartScreen, NoNegativeZeroAndNeighboursReadApart)
{
    const QRegularExpression negativeZero(QStringLiteral("^-0([.,]0*)?$"));
    for (const CanvasCall& c : Texts())
        EXPECT_FALSE(negativeZero.match(c.text).hasMatch()) << Describe(c);
    // Neighbours on the X axis, and in each Y scale's column (texts right-aligned at one x).
    const std::vector<CanvasCall> x = XTexts();
    for (std::size_t i = 1; i < x.size(); ++i)
        EXPECT_NE(x[i - 1].text, x[i].text) << Describe(x[i - 1]) << " / " << Describe(x[i]);
    std::map<LONG, std::vector<CanvasCall>> columns;
    for (const CanvasCall& c : YTexts())
        columns[c.box.right].push_back(c);
    for (auto& [right, column] : columns) {
        std::sort(column.begin(), column.end(), [](const CanvasCall& a, const CanvasCall& b) { return a.box.top < b.box.top; });
        for (std::size_t i = 1; i < column.size(); ++i)
            EXPECT_NE(column[i - 1].text, column[i].text) << Describe(column[i - 1]) << " / " << Describe(column[i]);
    }
}

TEST_P(ChartScreen, NoYTextSitsOnTheXAxisLine)
{
    // The X axis line runs at the plot's bottom under the scales beside the plot.
    const RECT plot = m_graph->m_net.m_rcPlot;
    for (const CanvasCall& line : m_canvas.Of("line")) {
        if (line.box.top != plot.bottom || line.box.bottom != plot.bottom || line.box.right - line.box.left < 20)
            continue;
        const int from = std::min(line.box.left, line.box.right);
        const int to = std::max(line.box.left, line.box.right);
        for (const CanvasCall& c : YTexts()) {
            const bool under = c.box.left <= to && c.box.right > from && c.box.top <= plot.bottom && c.box.bottom > plot.bottom;
            EXPECT_FALSE(under) << Describe(c);
        }
    }
}

TEST_P(ChartScreen, MarkerReadoutBoxesStandSideBySide)
{
    if (GetParam().shape == Shape::Empty)
        GTEST_SKIP() << "no curve, no readout";
    // In the middle, and at the last sample where the X readout meets the window's edge.
    for (const double at : {m_start + GetParam().seconds / 2, m_start + GetParam().seconds}) {
        SCOPED_TRACE(at - m_start);
        m_graph->SetMainMarker(at, 0);
        ASSERT_FALSE(m_graph->m_markerReadouts.empty());
        RecordingCanvas* overlays = &m_canvas;
        overlays->calls.clear();
        m_graph->DrawOverlays(*overlays);
        const std::vector<CanvasCall> boxes = overlays->Of("rect");
        ASSERT_GE(boxes.size(), m_graph->m_markerReadouts.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_TRUE(Inside(boxes[i].box, m_area)) << i << " [" << boxes[i].box.left << "," << boxes[i].box.right << "]";
            for (std::size_t j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(Meet(boxes[i].box, boxes[j].box))
                    << i << " [" << boxes[i].box.left << "," << boxes[i].box.right << "] / " << j << " ["
                    << boxes[j].box.left << "," << boxes[j].box.right << "]";
        }
        // Each readout's text lies within its own box.
        for (const CanvasCall& text : overlays->Of("text")) {
            bool boxed = false;
            for (const CanvasCall& b : boxes)
                boxed = boxed || Inside(text.box, RECT{b.box.left, b.box.top, b.box.right + 1, b.box.bottom + 1});
            EXPECT_TRUE(boxed) << Describe(text);
        }
    }
}

// The leftmost of the curve scales keeps its texts in the plot's band as the others do:
// none hangs below the plot's bottom row.
TEST_P(ChartScreen, ScaleTextsStayInThePlotsBand)
{
    if (GetParam().shape == Shape::Empty)
        GTEST_SKIP() << "one scale, its texts centred on their ticks";
    const RECT plot = m_graph->m_net.m_rcPlot;
    for (const CanvasCall& c : YTexts())
        EXPECT_LE(c.box.bottom, plot.bottom + 1) << Describe(c);
}

// A readout or the marker's X label hides every scale text it meets or comes up against:
// no scale text shows cut by a box or run together with the label ("15.12 23:0315.12 23:03").
// The texts clear of every box stay.
TEST_P(ChartScreen, MarkerLabelsHideTheScaleTextsUnderThem)
{
    if (GetParam().shape == Shape::Empty)
        GTEST_SKIP() << "no curve, no readout";
    std::vector<CanvasCall> scaleTexts = XTexts();
    for (const CanvasCall& c : YTexts())
        scaleTexts.push_back(c);
    ASSERT_FALSE(scaleTexts.empty());
    const double span = GetParam().seconds;
    for (const double at : {m_start + span / 7, m_start + span / 2, m_start + span * 0.93, m_start + span}) {
        SCOPED_TRACE(at - m_start);
        m_graph->SetMainMarker(at, 0);
        RecordingCanvas overlays;
        m_graph->DrawOverlays(overlays);
        const std::vector<CanvasCall> boxes = overlays.Of("rect");
        ASSERT_FALSE(boxes.empty());
        std::vector<RECT> fills;
        for (const CanvasCall& f : overlays.Of("fill"))
            fills.push_back(f.box);
        bool xLabelSeen = false;
        for (const CanvasCall& text : scaleTexts) {
            // Met or within two pixels side by side: hidden; five pixels or more clear: shown.
            bool near = false;
            bool clear = true;
            for (const CanvasCall& b : boxes) {
                near = near || Meet(text.box, RECT{b.box.left - 2, b.box.top, b.box.right + 2, b.box.bottom});
                clear = clear && !Meet(text.box, RECT{b.box.left - 5, b.box.top, b.box.right + 5, b.box.bottom});
                xLabelSeen = xLabelSeen || b.box.top > m_graph->m_net.m_rcPlot.bottom;
            }
            bool hidden = false;
            for (const RECT& f : fills)
                hidden = hidden || Inside(text.box, f);
            if (near) {
                EXPECT_TRUE(hidden) << Describe(text);
            }
            if (clear) {
                EXPECT_FALSE(hidden) << Describe(text);
            }
        }
        EXPECT_TRUE(xLabelSeen);
    }
}

// A number as the scales write it: a decimal, with "k" or "M" for thousands and millions.
double ScaleTextValue(const QString& text, bool* ok)
{
    QString t = text;
    double factor = 1;
    if (t.endsWith(QLatin1Char('k'))) {
        factor = 1e3;
        t.chop(1);
    } else if (t.endsWith(QLatin1Char('M'))) {
        factor = 1e6;
        t.chop(1);
    }
    return t.toDouble(ok) * factor;
}

// Every curve's scale chooses its own ticks: a text names the value that the scale has at the
// row of its tick (within the pixel the row is rounded to), and the value at the bottom edge
// only when it is written there to within two rows.
TEST_P(ChartScreen, EachScaleTextNamesTheValueAtItsRow)
{
    const std::vector<ADDITIONAL_DATALIMITS>& scales = m_graph->m_net.m_ExtraScales;
    if (scales.empty())
        GTEST_SKIP() << "one scale";
    const RECT plot = m_graph->m_net.m_rcPlot;
    const double height = plot.bottom - plot.top;
    const int tickLen = m_graph->m_net.m_nYTickLen;
    int checked = 0;
    for (const ADDITIONAL_DATALIMITS& scale : scales) {
        if (!scale.visible)
            continue;
        SCOPED_TRACE(scale.colour);
        const GRAPH_LIMITS& l = scale.limits;
        int row = plot.bottom;
        int texts = 0;
        for (const CanvasCall& c : m_canvas.calls) {
            if (c.op == "line" && c.box.top == c.box.bottom && std::abs(c.box.right - c.box.left) == tickLen) {
                row = c.box.top;
                continue;
            }
            if (c.op != "text" || c.colour != scale.colour || c.box.right > plot.left || c.box.top > plot.bottom)
                continue;
            // A text beside the last tick's row, else the value of the bottom edge.
            const int at = std::abs((c.box.top + c.box.bottom) / 2 - row) <= c.box.bottom - c.box.top ? row : plot.bottom;
            bool ok = false;
            const double named = ScaleTextValue(c.text, &ok);
            ASSERT_TRUE(ok) << Describe(c);
            const double value = l.y0 + (plot.bottom - at) / height * l.dy;
            const double rows = at == plot.bottom && row != plot.bottom ? 2.0 : 1.0;
            EXPECT_LE(std::fabs(named - value), rows * l.dy / height) << Describe(c) << " at row " << at << " reads " << value;
            row = plot.bottom;
            ++texts;
        }
        EXPECT_GE(texts, 3);
        ++checked;
    }
    EXPECT_GE(checked, 3);
}

// The readouts of the measuring marker stand each in the column of its own curve's scale, or
// inside the plot when a value is written wider than the column: none lies over another
// scale's axis line or texts, wherever the marker is.
TEST_P(ChartScreen, ReadoutsStayInTheirOwnScalesColumns)
{
    const std::vector<ADDITIONAL_DATALIMITS>& scales = m_graph->m_net.m_ExtraScales;
    if (scales.size() < 2)
        GTEST_SKIP() << "one scale";
    struct Column {
        COLORREF colour;
        int left;
        int right;
    };
    std::vector<Column> columns;
    for (std::size_t k = 0; k < scales.size(); ++k) {
        const int axis = m_graph->GetCurveAxisOffset(int(k));
        columns.push_back(Column{scales[k].colour, axis - scales[k].width, axis});
    }
    const double span = GetParam().seconds;
    for (const double at : {m_start + span / 7, m_start + span / 2, m_start + span}) {
        SCOPED_TRACE(at - m_start);
        m_graph->SetMainMarker(at, 0);
        MeasuredCanvas overlays;
        m_graph->DrawOverlays(overlays);
        const std::vector<CanvasCall> boxes = overlays.Of("rect");
        int readouts = 0;
        for (const CanvasCall& text : overlays.Of("text")) {
            const auto own = std::find_if(columns.begin(), columns.end(), [&](const Column& c) { return c.colour == text.colour; });
            if (own == columns.end() || text.box.top > m_graph->m_net.m_rcPlot.bottom)
                continue;
            const auto box = std::find_if(boxes.begin(), boxes.end(), [&](const CanvasCall& b) {
                return Inside(text.box, RECT{b.box.left, b.box.top, b.box.right + 1, b.box.bottom + 1});
            });
            ASSERT_NE(box, boxes.end()) << Describe(text);
            ++readouts;
            const RECT& r = box->box;
            const bool inColumn = r.left > own->left && r.right < own->right;
            const bool inPlot = r.left > m_graph->m_net.m_rcPlot.left;
            EXPECT_TRUE(inColumn || inPlot) << Describe(text) << " beside [" << own->left << ", " << own->right << "]";
            for (const Column& other : columns) {
                if (&other != &*own) {
                    EXPECT_FALSE(r.left < other.right && other.left < r.right)
                        << Describe(text) << " over [" << other.left << ", " << other.right << "]";
                }
            }
        }
        EXPECT_EQ(readouts, int(scales.size()));
    }
}

// The bitmap file's picture (Ctrl+S) shows every readout box whole: all four sides drawn,
// none on the picture's edge.
TEST_P(ChartScreen, ExportedReadoutBoxesAreWhole)
{
    if (GetParam().shape == Shape::Empty)
        GTEST_SKIP() << "no curve, no readout";
    m_graph->SetMainMarker(m_start + GetParam().seconds / 2, 0);
    const QImage picture = m_graph->RenderExportImage();
    MeasuredCanvas recorded;
    const RECT client = m_graph->ClientRect();
    m_graph->DrawExport(recorded, client, 0, 1);
    const std::vector<CanvasCall> boxes = recorded.Of("rect");
    ASSERT_FALSE(boxes.empty());
    for (const CanvasCall& b : boxes) {
        const RECT r = b.box;
        ASSERT_TRUE(r.left >= 1 && r.top >= 1 && r.right <= picture.width() - 1 && r.bottom <= picture.height() - 1)
            << "[" << r.left << "," << r.top << " - " << r.right << "," << r.bottom << "]";
        auto black = [&](int x, int y) { return (picture.pixel(x, y) & 0xFFFFFF) == 0; };
        for (int y = r.top; y < r.bottom; ++y) {
            EXPECT_TRUE(black(r.left, y) && black(r.right - 1, y)) << "side at " << y << " of [" << r.left << ", " << r.right << "]";
        }
        for (int x = r.left; x < r.right; ++x) {
            EXPECT_TRUE(black(x, r.top) && black(x, r.bottom - 1)) << "edge at " << x;
        }
    }
}

const Scene kScenes[] = {
    {"Wide_Flat_TwoMinutes", 1580, 980, Shape::Flat, 120},
    {"Wide_Tiny_OneHour", 1580, 980, Shape::Tiny, 3600},
    {"Wide_Large_TwoDays", 1580, 980, Shape::Large, 2 * 86400},
    {"Wide_AroundZero_TenSeconds", 1580, 980, Shape::AroundZero, 10},
    {"Wide_Mixed_TenMinutes", 1580, 980, Shape::Mixed, 600},
    {"Wide_Empty", 1580, 980, Shape::Empty, 0},
    {"Small_Flat_TwoMinutes", 800, 500, Shape::Flat, 120},
    {"Small_Tiny_OneHour", 800, 500, Shape::Tiny, 3600},
    {"Small_Large_TwoDays", 800, 500, Shape::Large, 2 * 86400},
    {"Small_AroundZero_TenSeconds", 800, 500, Shape::AroundZero, 10},
    {"Small_Mixed_TenMinutes", 1150, 640, Shape::Mixed, 600},
    {"Small_Empty", 800, 500, Shape::Empty, 0},
};

INSTANTIATE_TEST_SUITE_P(Scenes, ChartScreen, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

// A scale over -0.5 .. 0.5 with no decimals would read 0 / 0 / -0: it gets the decimal that
// tells the ticks apart, and a value rounding to zero carries no sign.
TEST(ChartScaleTexts, DigitsTellNeighboursApart)
{
    CGraphNet net;
    net.m_nYDigits = 0;
    const std::vector<double> ticks = {-0.5, -0.4, -0.3, -0.2, -0.1, -2.7e-17, 0.1, 0.2, 0.3, 0.4, 0.5};
    EXPECT_EQ(net.DigitsApart(ticks, 1, 0), 1);
    EXPECT_EQ(net.DigitsApart({0, 1, 2}, 1, 0), 0);
    EXPECT_EQ(net.DigitsApart({1e-6, 1.5e-6, 2e-6}, 1, 2), 7);
    EXPECT_EQ(net.DigitsApart({1, 1}, 1, 0), 0);   // nothing tells them apart: unchanged
    net.m_nYDigits = 1;
    EXPECT_EQ(net.FormatScalerValue(-2.7e-17, 1, false, false, false), QStringLiteral("0.0"));
    EXPECT_EQ(net.FormatScalerValue(-0.04, 1, false, false, false), QStringLiteral("0.0"));
    EXPECT_EQ(net.FormatScalerValue(-0.05001, 1, false, false, false), QStringLiteral("-0.1"));
    net.m_nYDigits = 0;
    EXPECT_EQ(net.FormatScalerValue(-0.3, 1, false, false, false), QStringLiteral("0"));
    net.m_bYExpFormat = 1;
    EXPECT_EQ(net.FormatScalerValue(-0.0, 1, false, false, false), QStringLiteral("0*10+0"));
    EXPECT_EQ(FormatNumber(-1e-30, 2), QStringLiteral("-1e-30"));
    EXPECT_EQ(FormatNumber(-0.0, 2), QStringLiteral("0.0"));
    // The date axis writes no decimals: its digits stay.
    net.m_nXUnit = UNIT_DATETIME;
    EXPECT_EQ(net.DigitsApart({1, 1}, 0, 0), 0);
}

}   // namespace

// After the X limits are edited so that they no longer hold the measuring marker, the marker
// is not drawn at all: no line, no cross in a scale's column, no X label at the bottom left.
// Once the limits hold it again, it stands at its point's column.
TEST_P(ChartScreen, AMarkerOutsideTheXLimitsIsNotDrawn)
{
    if (GetParam().shape == Shape::Empty)
        GTEST_SKIP() << "no curve, no readout";
    const double span = GetParam().seconds;
    const double at = m_start + span / 7;
    m_graph->SetMainMarker(at, 0);
    ASSERT_FALSE(m_graph->m_markerReadouts.empty());
    auto setX = [&](double x0, double dx) {
        m_graph->m_net.m_Limits.x0 = x0;
        m_graph->m_net.m_Limits.dx = dx;
        for (CCurve& c : m_graph->m_curves) {
            c.m_Limits.x0 = x0;
            c.m_Limits.dx = dx;
        }
    };
    setX(m_start + span / 2, span / 2);
    MeasuredCanvas outside;
    m_graph->DrawOverlays(outside);
    EXPECT_TRUE(outside.Of("text").empty()) << Describe(outside.Of("text").front());
    EXPECT_TRUE(outside.Of("rect").empty());
    EXPECT_TRUE(outside.Of("line").empty());

    setX(m_start, span);
    MeasuredCanvas inside;
    m_graph->DrawOverlays(inside);
    double column = 0;
    ASSERT_TRUE(m_graph->XToPixel(at, m_graph->m_net.m_Limits, &column));
    const RECT plot = m_graph->m_net.m_rcPlot;
    bool line = false;
    for (const CanvasCall& c : inside.Of("line"))
        line = line || (c.box.left == c.box.right && std::abs(c.box.left - int(std::lround(column))) <= 1 && c.box.top <= plot.top + 1 &&
                        c.box.bottom >= plot.bottom - 1);
    EXPECT_TRUE(line);
    EXPECT_FALSE(inside.Of("text").empty());
}

// The live page with all fourteen curves of a detector shown (a gas channel near zero, the ADC
// counts near a thousand, their millivolts as "612.332", the air pressure).
class ChartFourteenCurves : public ChartFixture {
protected:
    struct Kind {
        const char* name;
        double level;
        double swing;
    };
    // Level and swing of each curve, in the live page's order.
    static constexpr Kind kKinds[] = {
        {"O2", 20.9, 0.0},          {"CO", 0.0, 0.0},           {"H2S", 0.0, 0.0},          {"CH4", 0.0, 0.0},
        {"Temp", 22.02, 0.02},      {"O2 (ADC)", 1212, 0},      {"O2 (mV)", 739.927, 0},    {"CO (ADC)", 1011.8, 1},
        {"CO (mV)", 612.332, 0.6},  {"H2S (ADC)", 998, 1},      {"H2S (mV)", 609.280, 0.6}, {"Battery(V)", 3.91, 0.01},
        {"Pressure", 101312, 6},    {"CPU Temp", 30, 1},
    };
    static constexpr std::size_t kCount = std::size(kKinds);

    // A chart of that size over a placeholder in parent, with the live page's options and
    // eight samples a second apart from start, recalculated.
    static CGraph* MakeChart(QWidget& parent, QSize size, double start)
    {
        parent.resize(size + QSize(40, 40));
        auto* placeholder = new QWidget(&parent);
        placeholder->setGeometry(0, 0, size.width(), size.height());
        CGraph* graph = CGraph::CreateGraph(placeholder);
        graph->m_curves.clear();
        UseLivePageOptions(*graph);
        for (std::size_t i = 0; i < kCount; ++i) {
            CCurve c;
            c.m_pGraph = graph;
            c.m_bOwnLimits = 1;
            c.m_Pen.lopnColor = g_curvePalette[i % kCurvePaletteSize];
            c.m_strName = QString::fromUtf8(kKinds[i].name);
            for (int k = 0; k < 8; ++k)
                c.m_Points.push_back(CURVE_POINT{start + k, kKinds[i].level + kKinds[i].swing * std::sin(k + double(i)),
                                                 CURVE_POINT_APPENDED});
            c.m_bVisible = 1;
            graph->m_curves.push_back(c);
        }
        graph->Recalc();
        return graph;
    }

    // The readout boxes of the overlays with the index of the scale whose colour their text
    // has; the marker's X label below the plot is left out.
    static std::vector<std::pair<std::size_t, CanvasCall>> Readouts(const CGraph& graph, const MeasuredCanvas& overlays)
    {
        const std::vector<ADDITIONAL_DATALIMITS>& scales = graph.m_net.m_ExtraScales;
        const std::vector<CanvasCall> boxes = overlays.Of("rect");
        std::vector<std::pair<std::size_t, CanvasCall>> found;
        for (const CanvasCall& text : overlays.Of("text")) {
            if (text.box.top > graph.m_net.m_rcPlot.bottom)
                continue;
            std::size_t own = 0;
            while (own < scales.size() && scales[own].colour != text.colour)
                ++own;
            EXPECT_LT(own, scales.size()) << Describe(text);
            const auto box = std::find_if(boxes.begin(), boxes.end(), [&](const CanvasCall& b) {
                return Inside(text.box, RECT{b.box.left, b.box.top, b.box.right + 1, b.box.bottom + 1});
            });
            EXPECT_NE(box, boxes.end()) << Describe(text);
            if (own < scales.size() && box != boxes.end()) {
                CanvasCall readout = *box;
                readout.text = text.text;
                found.emplace_back(own, readout);
            }
        }
        return found;
    }
};

// Each readout of the measuring marker stands within its own scale's column, or, wider than its
// column, where it covers no other scale's column and no curve's cross on the marker line.
TEST_F(ChartFourteenCurves, ReadoutsCoverNoOtherScaleAndNoMarker)
{
    const double start = Local(2026, 12, 17, 20, 52, 9);
    for (const QSize size : {QSize(1010, 600), QSize(1580, 980)}) {
        SCOPED_TRACE(size.width());
        QWidget parent;
        CGraph* graph = MakeChart(parent, size, start);
        // The millivolt curves' limits set by hand far below their values: their readouts are
        // wider than their columns.
        for (std::size_t i : {std::size_t(6), std::size_t(8), std::size_t(10)})
            graph->m_curves[i].m_Limits = GRAPH_LIMITS{graph->m_curves[i].m_Limits.x0, graph->m_curves[i].m_Limits.dx, 0, 10};
        graph->Relayout();
        MeasuredCanvas base;
        graph->DrawBase(base, RECT{0, 0, size.width(), size.height()});
        const std::vector<ADDITIONAL_DATALIMITS>& scales = graph->m_net.m_ExtraScales;
        ASSERT_EQ(scales.size(), kCount);
        std::vector<RECT> columns;
        for (std::size_t k = 0; k < scales.size(); ++k) {
            const int axis = graph->GetCurveAxisOffset(int(k));
            columns.push_back(RECT{axis - scales[k].width, graph->m_net.m_rcPlot.top, axis, graph->m_net.m_rcPlot.bottom + 1});
        }
        for (const double at : {start + 0.5, start + 3.5, start + 7}) {
            SCOPED_TRACE(at - start);
            graph->SetMainMarker(at, 0);
            ASSERT_EQ(graph->m_markerReadouts.size(), kCount);
            MeasuredCanvas overlays;
            graph->DrawOverlays(overlays);
            std::vector<RECT> crosses;
            for (const GLOBAL_MARKER_INTERSECTION& r : graph->m_markerReadouts)
                crosses.push_back(RECT{r.column - 5, r.row - 5, r.column + 6, r.row + 6});
            const auto readouts = Readouts(*graph, overlays);
            for (const auto& [own, readout] : readouts) {
                const RECT& r = readout.box;
                EXPECT_TRUE(Inside(r, RECT{0, 0, size.width(), size.height()})) << Describe(readout);
                const RECT& column = columns[own];
                if (r.left > column.left && r.right <= column.right)
                    continue;
                for (std::size_t k = 0; k < columns.size(); ++k) {
                    if (k != own) {
                        EXPECT_FALSE(r.left < columns[k].right && columns[k].left < r.right)
                            << Describe(readout) << " over the column of " << kKinds[k].name;
                    }
                }
                for (std::size_t k = 0; k < crosses.size(); ++k)
                    EXPECT_FALSE(Meet(r, crosses[k])) << Describe(readout) << " over the cross of " << kKinds[k].name;
            }
            EXPECT_EQ(readouts.size(), kCount);
        }
    }
}

// At every width of the live page's chart, wherever the marker stands and whether the
// readouts fit their columns or not: a readout's box keeps two clear pixels from every other
// scale's axis line as the net draws it (so that its frame never reads as starting on that
// line), meets none of that scale's ticks, and meets no other readout.
TEST_F(ChartFourteenCurves, ReadoutsStandClearOfTheOtherScalesLinesTicksAndReadouts)
{
    const double start = Local(2026, 12, 17, 20, 52, 9);
    for (const bool narrowLimits : {false, true}) {
        for (int width = 1000; width <= 1800; width += 23) {
            SCOPED_TRACE(testing::Message() << width << (narrowLimits ? " mV limits 0 to 10" : ""));
            const QSize size(width, 900);
            QWidget parent;
            CGraph* graph = MakeChart(parent, size, start);
            if (narrowLimits) {
                // Far below the millivolts: those readouts are wider than their columns.
                for (std::size_t i : {std::size_t(6), std::size_t(8), std::size_t(10)})
                    graph->m_curves[i].m_Limits = GRAPH_LIMITS{graph->m_curves[i].m_Limits.x0, graph->m_curves[i].m_Limits.dx, 0, 10};
                graph->Relayout();
            }
            MeasuredCanvas base;
            graph->DrawBase(base, RECT{0, 0, size.width(), size.height()});
            ASSERT_EQ(graph->m_net.m_ExtraScales.size(), kCount);
            const RECT& plot = graph->m_net.m_rcPlot;
            ASSERT_GT(plot.right - plot.left, 10);
            // Each scale's axis line, a line from the plot's bottom up, and its ticks, the
            // short rows from that line outward.
            std::vector<int> axes;
            std::vector<std::vector<RECT>> ticks(kCount);
            for (std::size_t k = 0; k < kCount; ++k)
                axes.push_back(graph->GetCurveAxisOffset(int(k)));
            std::vector<bool> drawn(kCount, false);
            for (const CanvasCall& line : base.Of("line")) {
                const RECT& b = line.box;
                for (std::size_t k = 0; k < kCount; ++k) {
                    if (b.left == axes[k] && b.right == axes[k] && std::abs(b.bottom - b.top) >= plot.bottom - plot.top)
                        drawn[k] = true;
                    if (b.top == b.bottom && b.left == axes[k] && b.right < b.left && b.right >= axes[k] - 10)
                        ticks[k].push_back(RECT{b.right, b.top, b.left + 1, b.top + 1});
                }
            }
            for (std::size_t k = 0; k < kCount; ++k) {
                ASSERT_TRUE(drawn[k]) << kKinds[k].name;
                ASSERT_FALSE(ticks[k].empty()) << kKinds[k].name;
            }
            for (const double at : {start + 0.5, start + 3.5, start + 7}) {
                SCOPED_TRACE(at - start);
                graph->SetMainMarker(at, 0);
                MeasuredCanvas overlays;
                graph->DrawOverlays(overlays);
                const auto readouts = Readouts(*graph, overlays);
                ASSERT_EQ(readouts.size(), kCount);
                for (const auto& [own, readout] : readouts) {
                    const RECT& r = readout.box;
                    for (std::size_t k = 0; k < kCount; ++k) {
                        if (k == own)
                            continue;
                        EXPECT_FALSE(axes[k] > r.left - 3 && axes[k] < r.right + 2)
                            << Describe(readout) << " against the axis line of " << kKinds[k].name << " at " << axes[k];
                        for (const RECT& tick : ticks[k]) {
                            EXPECT_FALSE(Meet(r, tick)) << Describe(readout) << " over a tick of " << kKinds[k].name;
                        }
                    }
                    for (const auto& [other, box] : readouts) {
                        if (other != own) {
                            EXPECT_FALSE(Meet(r, box.box)) << Describe(readout) << " over " << Describe(box);
                        }
                    }
                }
            }
        }
    }
}
