// Feeds arbitrary outside data to the chart's readers and then draws, zooms and hit-tests what
// they read. Besides the sanitizers' checks it holds the readers and the drawing to their
// contracts: a curve read from drop data reads back from its own drop data; a curve's lines
// drawn together give the picture of the same lines drawn one by one, on any painter set-up;
// the pass that maps points sorted by x gives the screen points and path of the general pass.
//
// Input: byte 0 picks the reader (its remainder by 3: 0 a point file, 1 "DropCurve" data, 2 a
// "graphdata.dat" record) and the painter's set-up (its quotient by 3: translations whole,
// fractional or beyond the int range, a clip set under another transform), byte 1 the curve's
// modes (bars, bands, markers, logarithmic and mirrored axes, point colours, a Y shift), the
// rest is the data.

#include "chart/ChartCanvas.h"
#include "chart/Curve.h"
#include "chart/GraphPrefs.h"
#include "platform/QtConvert.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

QImage& Picture()
{
    static QImage image(200, 150, QImage::Format_RGB32);
    return image;
}

// A canvas that hands every line to the painter alone.
class SingleLinesCanvas : public QPainterCanvas {
public:
    using QPainterCanvas::QPainterCanvas;
    void Lines(const std::vector<ChartLine>& lines) override { ChartCanvas::Lines(lines); }
};

unsigned g_surface = 0;   // the painter's set-up of this input

// The painter's set-up: a clip set under one transform, then the transform the curve draws in.
void SetUp(QPainter& painter)
{
    const unsigned s = g_surface;
    if (s & 0x03) {
        const QTransform under[] = {QTransform(), QTransform::fromScale(1.5, 1.5), QTransform::fromTranslate(0.5, 0.5),
                                    QTransform().rotate(90).translate(0, -200)};
        painter.setTransform(under[s & 0x03]);
        painter.setClipRect(QRect(13, 7, 151, 97));
    }
    if (s & 0x04)
        painter.setClipRect(QRect(20, 15, 150, 110), painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    const QPointF shifts[] = {{0, 0}, {7, -5}, {0.5, -0.5}, {3e9, -1e12}};
    const QPointF shift = shifts[(s >> 3) & 0x03];
    painter.setTransform(QTransform::fromTranslate(shift.x(), shift.y()));
}

void DrawOnce(CCurve& curve)
{
    QImage together(Picture().size(), Picture().format());
    together.fill(Qt::white);
    QImage alone = together;
    {
        QPainter painter(&together);
        SetUp(painter);
        QPainterCanvas canvas(&painter);
        curve.Draw(canvas);
    }
    {
        QPainter painter(&alone);
        SetUp(painter);
        SingleLinesCanvas canvas(&painter);
        curve.Draw(canvas);
    }
    Require(together == alone);
}

// The screen points of the general pass, which kept indexes take.
void SameAsGeneralPass(const CCurve& curve)
{
    if (curve.m_bLogX || curve.m_bReversedX || !curve.m_Filtered.empty())
        return;
    CCurve general(curve);
    general.m_nFlags |= CURVE_KEEP_INDEXES;
    for (std::size_t i = 0; i < general.m_Points.size(); ++i)
        general.m_Points[i].index = std::int32_t(i);
    general.RebuildScreenPoints();
    const CurveScreenPoints& a = curve.m_ScreenPoints;
    const CurveScreenPoints& b = general.m_ScreenPoints;
    Require(a.size() == b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        const CURVE_SCREEN_POINT p = a[k];
        const CURVE_SCREEN_POINT q = b[k];
        Require(p.x == q.x && p.y == q.y && p.shownIndex == q.shownIndex && p.joined == q.joined);
    }
    Require(a.Path().size() == b.Path().size());
    for (std::size_t k = 0; k < a.Path().size(); ++k)
        Require(a.Path()[k].x == b.Path()[k].x && a.Path()[k].y == b.Path()[k].y);
}

void HitEverywhere(const CCurve& curve)
{
    for (int y = -10; y <= 160; y += 17)
        for (int x = 0; x <= 200; x += 9) {
            BYTE on = 0;
            const int n = curve.HitTest(POINT{x, y}, &on);
            Require(n >= -1);
        }
    const std::size_t count = std::min<std::size_t>(curve.m_ScreenPoints.size(), 64);
    for (std::size_t k = 0; k < count; ++k) {
        POINT p;
        CURVE_POINT shown;
        Require(curve.GetScreenPoint(int(k), p));
        curve.GetShownPointAt(int(k), shown);
        double x = 0;
        double y = 0;
        curve.PixelToValue(p, x, y);
        curve.HitTest(p);
    }
}

void Exercise(CCurve& curve, std::uint8_t modes)
{
    curve.m_bBars = modes & 0x01;
    curve.m_bBands = modes & 0x02;
    curve.m_bDrawPoints = modes & 0x04;
    curve.m_bLogX = modes & 0x08;
    curve.m_bLogY = modes & 0x10;
    curve.m_bReversedX = modes & 0x20;
    if (modes & 0x40)
        curve.m_dYShift = 0.5;
    const std::vector<CURVE_POINT>& raw = curve.m_Points;
    // Per-point data taken from the points' bits.
    auto bits = [](double v) { return std::uint32_t(std::bit_cast<std::uint64_t>(v) >> 20); };
    if (modes & 0x80) {
        curve.m_PointColours.clear();
        for (const CURVE_POINT& p : raw)
            curve.m_PointColours.push_back(bits(p.x) & 1 ? -1 : std::int32_t(bits(p.y) & 0xFFFFFF));
        curve.m_BarHeights.clear();
        for (const CURVE_POINT& p : raw)
            curve.m_BarHeights.push_back(p.x);
    }
    curve.m_Bands.clear();
    if (curve.m_bBands)
        for (const CURVE_POINT& p : raw)
            curve.m_Bands.push_back(CURVE_BAND{COLORREF(bits(p.x) & 0xFFFFFF), BYTE(bits(p.y) % 3)});

    const RECT plot{10, 10, 190, 140};
    curve.SetRect(plot);
    curve.FitLimits(2);
    SameAsGeneralPass(curve);
    DrawOnce(curve);
    HitEverywhere(curve);
    // Zoomed far into the first point and far out of it: pixels saturate.
    if (!raw.empty()) {
        const double x = raw.front().x;
        const double y = raw.front().y;
        const GRAPH_LIMITS zooms[] = {{x, 1e-300, y, 1e-300}, {x - 1e300, 1e300, y - 1e300, 1e300},
                                      {-x, x, -y, y}};
        for (const GRAPH_LIMITS& limits : zooms) {
            curve.SetLimits(limits);
            SameAsGeneralPass(curve);
            DrawOnce(curve);
            HitEverywhere(curve);
        }
    }
}

void PointFile(const QByteArray& data, std::uint8_t modes)
{
    static const QString path = QDir::temp().filePath(QStringLiteral("chart_fuzz_%1.dat").arg(getpid()));
    {
        QFile file(path);
        Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
    }
    CCurve curve;
    curve.m_strFileName = path;
    curve.LoadPointsFile();
    Require(curve.m_Points.size() == std::size_t(data.size() / 16));
    Exercise(curve, modes);
}

void DropData(const QByteArray& data, std::uint8_t modes)
{
    CCurve curve;
    if (!CCurve::LoadDropData(data, curve))
        return;
    CCurve again;
    Require(CCurve::LoadDropData(curve.SaveDropData(), again));
    Require(again.m_Points.size() == curve.m_Points.size());
    Exercise(curve, modes);
}

void GraphData(const QByteArray& data)
{
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    GRAPH_PREF pref = GRAPH_PREF::ForStore();
    if (!pref.Load(buffer))
        return;
    QPainter painter(&Picture());
    QPainterCanvas canvas(&painter);
    for (const LOGFONTA* font : {&pref.ScalerFont, &pref.TitleFont, &pref.LegendFont, &pref.GMarkerFont}) {
        Require(ToQFont(*font).pixelSize() != 0);
        canvas.SetFont(*font);
        canvas.TextSize(QStringLiteral("1,5"));
    }
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "chart_input_fuzz";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);   // fonts; lives as long as the process
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 64 * 1024)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    g_surface = data[0] / 3;
    switch (data[0] % 3) {
    case 0: PointFile(rest, data[1]); break;
    case 1: DropData(rest, data[1]); break;
    default: GraphData(rest); break;
    }
    return 0;
}
