/*
 * Plays edits and undos on a chart without a window, then checks how annotations are hit, moved,
 * rescaled and drawn. PushUndo records the state before a change (an added annotation is recorded
 * after it), and OnUndo puts that state back and can leave the inverse in the same entry.
 * core.m_nUndoPos is the index of the next entry to undo, -1 when there is none. The stack reaches
 * the chart only through UndoTarget, which FakeChart implements over plain fields that the checks
 * read. The annotation tests need no chart, only a RecordingCanvas with fixed text sizes.
 */
#include "ChartFixture.h"
#include "RecordingCanvas.h"
#include "chart/Annotations.h"
#include "chart/GraphCore.h"
#include "chart/UndoStack.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A chart without a window: its core, its annotations and a parent whose size tests change.
class FakeChart : public UndoTarget {
public:
    CGraphCore core;
    std::vector<GRAPH_DRAWOBJECT> objects;
    // Tests change this between the push and the undo; a window entry is scaled by the ratio of
    // the two parent sizes.
    RECT parent{0, 0, 400, 300};
    RECT window{10, 20, 110, 120};
    // Counted so that one refresh per undo can be told from one refresh per restored curve.
    int refreshes = 0;

    CGraphCore& UndoCore() override { return core; }
    std::vector<GRAPH_DRAWOBJECT>& UndoDrawObjects() override { return objects; }
    // Reports success for an empty parent as well, which leaves the handling of a size of 0 to the
    // stack.
    bool UndoWindowRects(RECT& p, RECT& w) const override
    {
        p = parent;
        w = window;
        return true;
    }
    void UndoMoveWindow(const RECT& w) override
    {
        // Set before the push below, so an entry recorded there would hold the new place, not the
        // one before the move.
        window = w;
        // Moving a real window raises its move hook, which records kind 0.
        if (stack)
            stack->PushUndo(*this, UNDO_SIZE);
    }
    void UndoRefreshDataWnd() override { ++refreshes; }

    // While this is null, moving the window records nothing; UndoSequences connects it before each
    // row runs.
    CGraphUndoStack* stack = nullptr;
};

// Two points are enough to tell a cleared curve (0) from one that lost its last point (1) and from
// a restored one (2).
CCurve NamedCurve(const char* name)
{
    CCurve c;
    c.m_strName = QString::fromUtf8(name);
    c.m_Points = {{1, 1, -2}, {2, 2, -2}};
    return c;
}

// Keeps the order of the curves, so comparing the list checks a restored curve's index as well as
// its presence.
std::vector<std::string> Names(const CGraphCore& core)
{
    std::vector<std::string> names;
    for (const CCurve& c : core.m_curves)
        names.push_back(c.m_strName.toStdString());
    return names;
}

// run makes the edits and may check states on the way; check gets the chart and the stack as const
// and judges only the end.
struct UndoCase {
    const char* name;
    std::function<void(FakeChart&, CGraphUndoStack&)> run;
    std::function<void(const FakeChart&, const CGraphUndoStack&)> check;
};

void SetY0(FakeChart& chart, double y0)
{
    chart.core.m_net.m_Limits.y0 = y0;
}

}   // namespace

class UndoSequences : public ChartFixture, public ::testing::WithParamInterface<UndoCase> {};

// Each row starts with curves a, b and c and an empty stack. The stack is connected first, so a
// window move made by an undo comes back to it as a push.
TEST_P(UndoSequences, LeaveTheChartInTheExpectedState)
{
    FakeChart chart;
    CGraphUndoStack stack;
    chart.stack = &stack;
    chart.core.m_curves = {NamedCurve("a"), NamedCurve("b"), NamedCurve("c")};
    GetParam().run(chart, stack);
    GetParam().check(chart, stack);
}

INSTANTIATE_TEST_SUITE_P(
    Chart, UndoSequences,
    ::testing::Values(
        UndoCase{"TwoSpanChangesThenThreeUndos",
                 [](FakeChart& c, CGraphUndoStack& s) {
                     // Each push stores the value before the next change, so the entries hold 0
                     // and 10 while the chart shows 20. The undos give 10, then 0; the third finds
                     // position -1 and must do nothing.
                     SetY0(c, 0);
                     s.PushUndo(c, UNDO_NET);
                     SetY0(c, 10);
                     s.PushUndo(c, UNDO_NET);
                     SetY0(c, 20);
                     s.OnUndo(c);
                     EXPECT_EQ(c.core.m_net.m_Limits.y0, 10);
                     s.OnUndo(c);
                     s.OnUndo(c);
                 },
                 [](const FakeChart& c, const CGraphUndoStack&) {
                     EXPECT_EQ(c.core.m_net.m_Limits.y0, 0);
                     EXPECT_EQ(c.core.m_nUndoPos, -1);
                 }},
        UndoCase{"ALaterUndoChainRedoes",
                 [](FakeChart& c, CGraphUndoStack& s) {
                     // After the first undo the entries hold 0 and the inverse 2, with position 0.
                     // The next push goes behind the inverse instead of dropping it, giving 0, 2,
                     // 1. The last two undos therefore give 1 and then 2, which works as a redo.
                     SetY0(c, 0);
                     s.PushUndo(c, UNDO_NET);
                     SetY0(c, 1);
                     s.PushUndo(c, UNDO_NET);
                     SetY0(c, 2);
                     s.OnUndo(c);   // back to 1; the inverse (2) stays above the position
                     s.PushUndo(c, UNDO_NET);
                     SetY0(c, 3);
                     s.OnUndo(c);   // 1
                     EXPECT_EQ(c.core.m_net.m_Limits.y0, 1);
                     s.OnUndo(c);   // the inverse: 2 again
                 },
                 [](const FakeChart& c, const CGraphUndoStack&) { EXPECT_EQ(c.core.m_net.m_Limits.y0, 2); }},
        UndoCase{"KindNinePutsTheCurveBackAtItsIndex",
                 [](FakeChart& c, CGraphUndoStack& s) {
                     // m_nCurCurve tells the push which curve to keep, so both lines must come
                     // before the erase; afterwards index 1 would already be curve c.
                     c.core.m_nCurCurve = 1;
                     s.PushUndo(c, UNDO_CURVE_REMOVED);
                     c.core.m_curves.erase(c.core.m_curves.begin() + 1);
                     s.OnUndo(c);
                 },
                 [](const FakeChart& c, const CGraphUndoStack& s) {
                     EXPECT_EQ(Names(c.core), (std::vector<std::string>{"a", "b", "c"}));
                     // The inverse takes the place of the entry just undone, so the list still has
                     // one entry. The assertion also guards the access to index 0 below.
                     ASSERT_EQ(s.Entries().size(), 1u);
                     EXPECT_EQ(s.Entries()[0].kind, UNDO_CURVE_ADDED);
                 }},
        UndoCase{"TheInverseOfKindNineRemovesTheCurveAgain",
                 [](FakeChart& c, CGraphUndoStack& s) {
                     c.core.m_nCurCurve = 0;
                     s.PushUndo(c, UNDO_CURVE_REMOVED);
                     c.core.m_curves.erase(c.core.m_curves.begin());
                     s.OnUndo(c);
                     // After the undo the position is -1 and the inverse lies above it, out of
                     // reach. This push raises the position past the inverse; the next undo uses
                     // up the new entry, and the one after it runs the inverse and removes curve a
                     // again.
                     s.PushUndo(c, UNDO_LIMITS);
                     s.OnUndo(c);
                     s.OnUndo(c);
                 },
                 [](const FakeChart& c, const CGraphUndoStack&) {
                     EXPECT_EQ(Names(c.core), (std::vector<std::string>{"b", "c"}));
                 }},
        UndoCase{"OnePointsEntryRestoresEveryCurve",
                 [](FakeChart& c, CGraphUndoStack& s) {
                     c.core.m_curves[0].m_PointColours = {5, 6};
                     // One entry covers curves 0 and 2 together, with their points and point
                     // colours, so a single undo has to restore both.
                     s.PushCurvesPoints(c, {0, 2});
                     c.core.m_curves[0].m_Points.clear();
                     c.core.m_curves[0].m_PointColours.clear();
                     c.core.m_curves[2].m_Points.pop_back();
                     s.OnUndo(c);
                 },
                 [](const FakeChart& c, const CGraphUndoStack&) {
                     EXPECT_EQ(c.core.m_curves[0].m_Points.size(), 2u);
                     EXPECT_EQ(c.core.m_curves[0].m_PointColours, (std::vector<std::int32_t>{5, 6}));
                     EXPECT_EQ(c.core.m_curves[2].m_Points.size(), 2u);
                     // One refresh for the whole entry, although two curves were restored.
                     EXPECT_EQ(c.refreshes, 1);
                 }},
        UndoCase{"MovingTheWindowBackRecordsNothing",
                 [](FakeChart& c, CGraphUndoStack& s) {
                     // The undo moves the window, and FakeChart answers that move with a push from
                     // inside the undo. The stack must not record it, and a window move leaves no
                     // inverse either, so the list ends empty.
                     s.PushUndo(c, UNDO_MOVE);
                     c.window = RECT{50, 50, 150, 150};
                     s.OnUndo(c);
                 },
                 [](const FakeChart& c, const CGraphUndoStack& s) {
                     EXPECT_EQ(c.window.left, 10);
                     EXPECT_TRUE(s.Entries().empty());
                     EXPECT_EQ(c.core.m_nUndoPos, -1);
                 }},
        UndoCase{"AWindowEntryScalesWithTheParent",
                 [](FakeChart& c, CGraphUndoStack& s) {
                     s.PushUndo(c, UNDO_SIZE);
                     // The parent doubles from 400 x 300 to 800 x 600, so left 10 becomes 20 and
                     // bottom 120 becomes 240.
                     c.parent = RECT{0, 0, 800, 600};
                     s.OnUndo(c);
                 },
                 [](const FakeChart& c, const CGraphUndoStack&) {
                     EXPECT_EQ(c.window.left, 20);
                     EXPECT_EQ(c.window.bottom, 240);
                 }},
        UndoCase{"AParentOfSizeZeroGivesTheRectangleUnscaled",
                 [](FakeChart& c, CGraphUndoStack& s) {
                     // The entry is recorded with a parent of size 0, so there is no ratio to
                     // scale by, and the stored rectangle has to come back as it was.
                     c.parent = RECT{0, 0, 0, 0};
                     s.PushUndo(c, UNDO_SIZE);
                     c.parent = RECT{0, 0, 800, 600};
                     // Emptied so that the expected right edge of 110 can only come from the
                     // entry.
                     c.window = RECT{};
                     s.OnUndo(c);
                 },
                 [](const FakeChart& c, const CGraphUndoStack&) { EXPECT_EQ(c.window.right, 110); }},
        UndoCase{"AnnotationEntriesOwnTheirCopies",
                 [](FakeChart& c, CGraphUndoStack& s) {
                     GRAPH_DRAWOBJECT text;
                     text.InitText(5, 5, LOGFONTA{}, QStringLiteral("note"), 0);
                     c.objects.push_back(text);
                     // Unlike a removal, a creation is recorded once the object is in the list.
                     s.PushUndo(c, UNDO_OBJECT_ADDED);
                     c.objects.back().selected = 1;
                     // A removal is recorded while the object is still in the list and marked as
                     // selected. The clear below destroys it, so the undo can only bring it back
                     // from the entry's own copy.
                     s.PushUndo(c, UNDO_OBJECT_REMOVED);
                     c.objects.clear();       // deleted
                     s.OnUndo(c);             // back at index 0
                     ASSERT_EQ(c.objects.size(), 1u);
                     s.PushUndo(c, UNDO_LIMITS);
                     s.OnUndo(c);
                     s.OnUndo(c);             // the creation undone: found by its id
                 },
                 [](const FakeChart& c, const CGraphUndoStack&) { EXPECT_TRUE(c.objects.empty()); }}),
    [](const ::testing::TestParamInfo<UndoCase>& info) { return std::string(info.param.name); });

// When the stack is full, a push gives up the oldest entry, and the position must stay on the
// newest one instead of running past the end.
TEST_F(ChartFixture, UndoStackDropsItsOldestEntryWhenFull)
{
    FakeChart chart;
    CGraphUndoStack stack;
    // The <= makes one push more than fits. The entry with y0 = 0 is the one dropped, so the front
    // holds 1.
    for (std::size_t i = 0; i <= CGraphUndoStack::kMaxEntries; ++i) {
        chart.core.m_net.m_Limits.y0 = double(i);
        stack.PushUndo(chart, UNDO_LIMITS);
    }
    ASSERT_EQ(stack.Entries().size(), CGraphUndoStack::kMaxEntries);
    EXPECT_EQ(chart.core.m_nUndoPos, int(CGraphUndoStack::kMaxEntries) - 1);
    EXPECT_EQ(std::get<UNDO_LIMITS_STATE>(stack.Entries().front().data).limits.y0, 1);
}

struct SegmentCase {
    POINT p, a, b;
    bool hit;
};

class Segments : public ::testing::TestWithParam<SegmentCase> {};

// Each segment is tried in both directions, because the order of its ends must not change the
// result.
TEST_P(Segments, AreHitWithinOnePixel)
{
    const SegmentCase& c = GetParam();
    EXPECT_EQ(HitSegment(c.p, c.a, c.b), c.hit);
    EXPECT_EQ(HitSegment(c.p, c.b, c.a), c.hit);
}

// The first segment has a slope of 0.5 and passes through (30, 20); (30, 25) is 5 pixels below it.
// The tolerance does not reach past the ends: (51, 30) and (9, 10) miss by one pixel. On the
// vertical segment one pixel sideways still hits, two do not, and (20, 41) is past its end.
INSTANTIATE_TEST_SUITE_P(Annotations, Segments,
                         ::testing::Values(SegmentCase{{30, 20}, {10, 10}, {50, 30}, true},
                                           SegmentCase{{30, 25}, {10, 10}, {50, 30}, false},
                                           SegmentCase{{10, 10}, {10, 10}, {50, 30}, true},
                                           SegmentCase{{50, 30}, {10, 10}, {50, 30}, true},
                                           SegmentCase{{51, 30}, {10, 10}, {50, 30}, false},
                                           SegmentCase{{9, 10}, {10, 10}, {50, 30}, false},
                                           SegmentCase{{21, 15}, {20, 10}, {20, 40}, true},
                                           SegmentCase{{22, 15}, {20, 10}, {20, 40}, false},
                                           SegmentCase{{20, 41}, {20, 10}, {20, 40}, false}),
                         [](const ::testing::TestParamInfo<SegmentCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

// The widest line has 6 characters, 6 * 7 = 42 pixels, and three lines are 3 * 14 = 42 high, so
// the box runs from (100, 50) to (142, 92) with its edges included. The corner (142, 92) hits
// although the last line is only 21 pixels wide.
TEST(Annotations, ThreeLineTextIsHitInsideTheBoxOfItsWidestLine)
{
    RecordingCanvas dc;   // 7 pixels per character, 14 high
    GRAPH_DRAWOBJECT text;
    text.InitText(100, 50, LOGFONTA{}, QStringLiteral("ab\r\nabcdef\r\nabc"), 0);
    const struct {
        POINT p;
        bool hit;
    } cases[] = {{{100, 50}, true}, {{142, 92}, true}, {{143, 60}, false}, {{120, 93}, false}, {{99, 60}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(text.HitTest(dc, c.p), c.hit) << c.p.x << "," << c.p.y;
}

TEST(Annotations, LinesHitTheirCornerHandleAndRectanglesTheirSides)
{
    RecordingCanvas dc;
    GRAPH_DRAWOBJECT line;
    line.InitLine(10, 10, 50, 30, 0);
    // The point is 2 pixels past the second corner in both directions, too far for the line itself
    // but within its handle. HitTest also sets resizing, which the Offset below depends on, so the
    // order of the two calls matters.
    EXPECT_TRUE(line.HitTest(dc, POINT{52, 32}));
    EXPECT_TRUE(line.resizing);
    line.Offset(5, 5);   // resizing: only the second corner moves
    EXPECT_EQ(std::get<DRAWOBJECT_LINE_DATA>(line.data).x1, 10);
    EXPECT_EQ(std::get<DRAWOBJECT_LINE_DATA>(line.data).x2, 55);

    GRAPH_DRAWOBJECT rect;
    rect.InitRect(RECT{10, 10, 50, 30}, 0);
    EXPECT_TRUE(rect.HitTest(dc, POINT{30, 10}));
    EXPECT_TRUE(rect.HitTest(dc, POINT{10, 20}));
    // The middle of a rectangle is no hit, so what lies inside it can still be picked.
    EXPECT_FALSE(rect.HitTest(dc, POINT{30, 20}));
}

TEST(Annotations, RescaleMapsFromTheOldPlotAndIgnoresAnEmptyOne)
{
    GRAPH_DRAWOBJECT line;
    line.InitLine(30, 20, 70, 60, 0);
    // The new plot comes first and the old one second. An empty old plot offers no size to divide
    // by, so the line must keep its place.
    line.Rescale(RECT{10, 10, 210, 110}, RECT{});
    EXPECT_EQ(std::get<DRAWOBJECT_LINE_DATA>(line.data).x1, 30);
    // The width doubles from 100 to 200 and the height stays 100, so x2 goes from 60 to 120 pixels
    // off the left edge, giving 130, while y1 stays 20.
    line.Rescale(RECT{10, 10, 210, 110}, RECT{10, 10, 110, 110});
    const auto& d = std::get<DRAWOBJECT_LINE_DATA>(line.data);
    EXPECT_DOUBLE_EQ(d.x1, 50);   // 20 from the left edge becomes 40
    EXPECT_DOUBLE_EQ(d.x2, 130);
    EXPECT_DOUBLE_EQ(d.y1, 20);

    GRAPH_DRAWOBJECT text;
    LOGFONTA font;
    font.lfHeight = -13;
    text.InitText(0, 0, font, QStringLiteral("t"), 0);
    // Growing by 1.3 turns -13 into -16.9, which is no whole height. Cutting off the fraction both
    // ways would give -16 and then -12, and five rounds would shrink the text step by step; the
    // height must not drift when the plot is resized back and forth.
    for (int i = 0; i < 5; ++i) {
        text.Rescale(RECT{0, 0, 100, 130}, RECT{0, 0, 100, 100});
        text.Rescale(RECT{0, 0, 100, 100}, RECT{0, 0, 100, 130});
    }
    EXPECT_EQ(text.GetFont()->lfHeight, -13);
}

// The empty middle line produces no drawing call but still takes up its height of 14, so "three"
// starts two line heights below "one", at 7 + 28 = 35.
TEST(Annotations, TextsDrawEachLineOneLineHeightLower)
{
    RecordingCanvas dc;
    GRAPH_DRAWOBJECT text;
    text.InitText(5, 7, LOGFONTA{}, QStringLiteral("one\r\n\r\nthree"), 0);
    text.Draw(dc);
    std::vector<std::pair<LONG, QString>> drawn;
    for (const CanvasCall& call : dc.calls) {
        // Other calls, such as setting the font, may be recorded as well and are left out of the
        // comparison.
        if (call.op == "text")
            drawn.emplace_back(call.box.top, call.text);
    }
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], std::make_pair(LONG(7), QStringLiteral("one")));
    EXPECT_EQ(drawn[1], std::make_pair(LONG(7 + 2 * 14), QStringLiteral("three")));
}
