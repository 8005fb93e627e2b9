/*
 * Checks the chart's mouse, keyboard and drag-and-drop decisions by calling their functions
 * directly, without a window. Most tests run a table of cases: the inputs go into a free function
 * such as WheelZoom or ApplyLimitText, and the returned values are compared with the row, whose
 * name or inputs SCOPED_TRACE adds to a failure. The zoom commands work on a chart object instead,
 * so their fixture fills its axes and two curves first, and the tests read the changed chart back.
 * Limits are held throughout as an origin and a span, so an upper limit is x0 + dx or y0 + dy.
 */
#include "chart/GraphCore.h"
#include "chart/GraphInput.h"
#include "framework/core/AppServices.h"
#include "framework/core/TimeSpanText.h"

#include "ChartFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Default tolerance for limits. The wheel tests pass 1e-9 instead, because they compare ratios and
// repeated steps where a small drift matters.
constexpr double kEps = 1e-6;

// Compares origin and span, not the two ends: 9.5..10 is written {9.5, 0.5}. EXPECT is used so
// that one failure still reports the other three fields.
void ExpectLimits(const GRAPH_LIMITS& got, const GRAPH_LIMITS& want, double eps = kEps)
{
    EXPECT_NEAR(got.x0, want.x0, eps);
    EXPECT_NEAR(got.dx, want.dx, eps);
    EXPECT_NEAR(got.y0, want.y0, eps);
    EXPECT_NEAR(got.dy, want.dy, eps);
}

// ---- Wheel ---------------------------------------------------------------------------------

struct WheelCase {
    const char* name;
    GRAPH_LIMITS limits;
    WheelInput in;
    WheelResult::Action action;
    // For a refused step this repeats the input limits, so the row also proves that nothing moved.
    GRAPH_LIMITS expected;
    bool moveCursor;
};

// The plot is 600 x 300 with its corner at (0, 0). A cursor at (300, 150) is therefore the exact
// centre and one at (700, 150) lies outside; changing the size would invalidate the expected
// limits in the table below.
WheelInput Wheel(int dir, double step, bool ctrl, bool around, POINT cursor, BYTE logX = 0, BYTE logY = 0,
                 bool band = false)
{
    WheelInput in;
    in.direction = dir;
    in.step = step;
    in.leftOrCtrl = ctrl;
    in.zoomAround = around;
    in.bandMode = band;
    in.cursor = cursor;
    in.plot = RECT{0, 0, 600, 300};
    in.logX = logX;
    in.logY = logY;
    return in;
}

TEST(GraphWheel, TableOfCases)
{
    // One zoom step around the centre leaves X a third of its span and Y two thirds. With 0..100
    // that gives X 33.3..66.7 and Y 16.7..83.3, both still centred on the 50 under the cursor.
    const double third = 100.0 / 3;
    // With step 2, a plain step lowers y0 by 0.5 and adds 1 to the span; the other direction
    // reverses both. With ctrl, origin and span both change by 0.2. The refused rows start with
    // spans of 0.5 and 0.2, which would become -0.5 and 0. In the logarithmic zoom, 1..1000 covers
    // three decades and the result covers two, from 10^0.5 to 10^2.5, so the middle stays at
    // 10^1.5.
    const WheelCase cases[] = {
        {"plain away widens", {0, 10, 0, 10}, Wheel(1, 2, false, false, {300, 150}), WheelResult::Change,
         {0, 10, -0.5, 11}, false},
        {"plain towards narrows", {0, 10, 0, 10}, Wheel(-1, 2, false, false, {300, 150}), WheelResult::Change,
         {0, 10, 0.5, 9}, false},
        {"ctrl shifts a tenth step", {0, 10, 0, 10}, Wheel(1, 2, true, false, {300, 150}), WheelResult::Change,
         {0, 10, 0.2, 10.2}, false},
        {"plain zero span refused", {0, 10, 0, 0.5}, Wheel(-1, 2, false, false, {300, 150}), WheelResult::None,
         {0, 10, 0, 0.5}, false},
        {"ctrl zero span refused", {0, 10, 0, 0.2}, Wheel(-1, 2, true, false, {300, 150}), WheelResult::None,
         {0, 10, 0, 0.2}, false},
        {"zoom around the centre", {0, 100, 0, 100}, Wheel(1, 20, false, true, {300, 150}), WheelResult::Change,
         {third, third, 100.0 / 6, 2 * third}, true},
        {"zoom outside the plot", {0, 100, 0, 100}, Wheel(1, 20, false, true, {700, 150}), WheelResult::None,
         {0, 100, 0, 100}, false},
        {"zoom out on a log axis recalculates", {1, 99, 1, 999}, Wheel(-1, 1, false, true, {300, 150}, 0, 1),
         WheelResult::Recalc, {1, 99, 1, 999}, false},
        {"log Y keeps the cursor value in the geometric middle", {0, 100, 1, 999},
         Wheel(1, 1, false, true, {300, 150}, 0, 1), WheelResult::Change,
         {third, third, std::sqrt(10.0), std::pow(10.0, 2.5) - std::sqrt(10.0)}, true},
        {"band mode zooms X only", {0, 100, 0, 100}, Wheel(1, 20, false, false, {300, 150}, 0, 0, true),
         WheelResult::Change, {third, third, 0, 100}, true},
    };
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WheelResult r = WheelZoom(c.limits, c.in);
        EXPECT_EQ(r.action, c.action);
        // The tight tolerance suits the thirds and square roots in the table, which are computed
        // here rather than typed as rounded decimals.
        ExpectLimits(r.limits, c.expected, 1e-9);
        EXPECT_EQ(r.moveCursor, c.moveCursor);
    }
}

// Wheel steps on an axis 0..10 (step 2) with a curve on the axis's scale and one with its own
// limits: every span stays positive and an own scale keeps its shape against the axis's.
TEST(GraphWheel, CurvesFollowAndNoSpanTurnsNegative)
{
    struct Step {
        int dir;
        bool ctrl;
        bool around;
    };
    struct Case {
        const char* name;
        // Starting limits of the curve with its own scale. The axis starts at 0..10 in both
        // directions for all cases.
        GRAPH_LIMITS own;
        std::vector<Step> steps;
    };
    const Step up{1, false, false}, down{-1, false, false}, ctrlDown{-1, true, false}, shiftUp{1, false, true},
        shiftDown{-1, false, true};
    // In the first case the axis span goes 10, 13, 7. Adding the same amounts to a curve of span 1
    // would end at 1 + 3 - 6 = -2, so an own scale has to follow by ratio. The sixty ctrl steps of
    // 0.2 and the twelve plain steps of 1 are more than a span of 10 can give, so these cases run
    // on into refused steps.
    const Case cases[] = {
        {"three up six down, span 1", {0, 1, 0, 1}, {up, up, up, down, down, down, down, down, down}},
        {"shift up, span 1", {0, 1, 0, 1}, {shiftUp}},
        {"shift up twice then down", {0, 1, 0, 1}, {shiftUp, shiftUp, shiftDown}},
        {"ctrl down to the end, span 0.5", {5, 2, -1, 0.5}, std::vector<Step>(60, ctrlDown)},
        {"down to the end, all zeros", {0, 0, 0, 0}, std::vector<Step>(12, down)},
        {"wide own scale", {0, 1000, -500, 1000}, {down, down, shiftUp, up, shiftDown}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GRAPH_LIMITS main{0, 10, 0, 10};
        // Follows the axis without an own scale, so it has to stay equal to main after each
        // accepted step.
        GRAPH_LIMITS plain = main;
        GRAPH_LIMITS own = c.own;
        for (const Step& s : c.steps) {
            // The step stays 2 however far the axis has zoomed. The cursor is a third of the way
            // across the plot, off centre, so the shift steps move the origin unevenly.
            const WheelResult r = WheelZoom(main, Wheel(s.dir, 2, s.ctrl, s.around, {200, 100}));
            // A refused step leaves the axis alone, so the curves must not follow it either.
            if (r.action != WheelResult::Change)
                continue;
            // WheelFollow needs the limits from both sides of the step, so the old ones are saved
            // before main is overwritten.
            const GRAPH_LIMITS before = main;
            main = r.limits;
            plain = WheelFollow(plain, before, main, false);
            own = WheelFollow(own, before, main, true);
            // Stops the test here, since the check below divides by this span.
            ASSERT_GT(main.dy, 0);
            EXPECT_GT(plain.dx, 0);
            EXPECT_GT(plain.dy, 0);
            ExpectLimits(plain, main, 1e-9);
            // Per axis: the own scale moves and stretches as the axis's does, in its own units;
            // one without a span stays as it was.
            const auto expectOwnAxis = [](double span, double origin, double ownSpan, double ownOrigin,
                                          double mainSpan, double mainOrigin) {
                // The divisor 10 is the axis's starting span, and its starting origin is 0. If the
                // axis goes from 0..10 to origin -0.5 and span 11, an own scale of 0..1 has to
                // become origin -0.05 and span 1.1. Both checks compare with the starting values,
                // not the previous step, so errors that build up over many steps show as well.
                if (ownSpan > 0) {
                    EXPECT_GT(span, 0);
                    EXPECT_NEAR(span / mainSpan, ownSpan / 10, 1e-9);
                    EXPECT_NEAR((origin - ownOrigin) / ownSpan, mainOrigin / 10, 1e-9);
                } else {
                    // Compared exactly: a span of 0 has to come through untouched, not merely
                    // close to 0.
                    EXPECT_EQ(span, ownSpan);
                }
            };
            {
                SCOPED_TRACE("x");
                expectOwnAxis(own.dx, own.x0, c.own.dx, c.own.x0, main.dx, main.x0);
            }
            {
                SCOPED_TRACE("y");
                expectOwnAxis(own.dy, own.y0, c.own.dy, c.own.y0, main.dy, main.y0);
            }
        }
    }
}

TEST(GraphWheel, FollowRefusesWhatWouldTurnAScale)
{
    // The axis's change added to a curve on its scale that is narrower than the change.
    const GRAPH_LIMITS before{0, 10, 0, 10};
    // Against before, the origin rises by 0.5 and the span shrinks by 1.
    const GRAPH_LIMITS after{0, 10, 0.5, 9};
    // 0.8 - 1 would be negative, so the whole change is dropped and the origin stays at 0 too. In
    // the next check 2 - 1 leaves a span of 1, so origin and span both change.
    ExpectLimits(WheelFollow(GRAPH_LIMITS{0, 10, 0, 0.8}, before, after, false), {0, 10, 0, 0.8});
    ExpectLimits(WheelFollow(GRAPH_LIMITS{0, 10, 0, 2}, before, after, false), {0, 10, 0.5, 1});
    // An axis span of 0 gives no proportion.
    ExpectLimits(WheelFollow(GRAPH_LIMITS{0, 1, 0, 1}, {0, 0, 0, 0}, {0, 1, 0, 1}, true), {0, 1, 0, 1});
}

// ---- Axis drag -----------------------------------------------------------------------------

TEST(GraphAxisDrag, ModeByStartPoint)
{
    // Below the plot drags X, left of it drags Y, and inside drags both, with the corner (650,
    // 320) still counted as inside. Left and below at once, or to the right, drags nothing. A
    // logarithmic scale on either axis blocks the drag even when the other axis is the one being
    // moved: (100, 330) would drag X but is refused because Y is logarithmic.
    const RECT plot{50, 20, 650, 320};
    struct Case {
        POINT p;
        BYTE logX, logY;
        AxisDragMode mode;
    } cases[] = {
        {{100, 330}, 0, 0, AXISDRAG_X},  {{30, 100}, 0, 0, AXISDRAG_Y},   {{100, 100}, 0, 0, AXISDRAG_XY},
        {{650, 320}, 0, 0, AXISDRAG_XY}, {{30, 330}, 0, 0, AXISDRAG_NONE}, {{700, 100}, 0, 0, AXISDRAG_NONE},
        {{100, 100}, 1, 0, AXISDRAG_NONE}, {{100, 330}, 0, 1, AXISDRAG_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << " log " << int(c.logX) << int(c.logY));
        EXPECT_EQ(AxisDragModeAt(c.p, plot, c.logX, c.logY), c.mode);
    }
}

TEST(GraphAxisDrag, ThresholdAndShift)
{
    // Two pixels in both directions are not yet a drag; three along either axis are, whichever way
    // the mouse went.
    EXPECT_FALSE(AxisDragStarted({100, 100}, {102, 98}));
    EXPECT_TRUE(AxisDragStarted({100, 100}, {103, 100}));
    EXPECT_TRUE(AxisDragStarted({100, 100}, {100, 97}));

    const RECT plot{50, 20, 650, 320};   // 600 x 300
    const GRAPH_LIMITS saved{0, 100, 0, 100};
    // Dragging right by 60 px (a tenth of the width) shows values a tenth further left.
    ExpectLimits(AxisDragShift(AXISDRAG_X, {100, 100}, {160, 130}, plot, saved), {-10, 100, 0, 100});
    // 30 px of the 300 px height is a tenth, so y0 rises by 10. Its sign is opposite to that of X
    // because pixel rows count downwards while values count upwards. The mouse moved in both
    // directions, yet a one-axis mode ignores the other part.
    ExpectLimits(AxisDragShift(AXISDRAG_Y, {100, 100}, {160, 130}, plot, saved), {0, 100, 10, 100});
    ExpectLimits(AxisDragShift(AXISDRAG_XY, {100, 100}, {160, 130}, plot, saved), {-10, 100, 10, 100});
}

// ---- Double-click and limit zones -------------------------------------------------------------

TEST(GraphDoubleClick, LimitZones)
{
    // Two of the anchors share the point (50, 320), so the zones there have to be told apart: (50,
    // 320) itself and the points above it belong to the Y minimum, while (40, 335), below it,
    // belongs to the X minimum.
    const LimitAnchors a{{50, 20}, {50, 320}, {50, 320}, {650, 320}};
    struct Case {
        POINT p;
        int limit;
        // Where the editor is to be placed. It equals the anchor except for the X maximum, which
        // moves 70 px left, from 650 to 580. A miss returns -1 and leaves the zeros that the loop
        // puts in first.
        POINT at;
    } cases[] = {
        {{50, 20}, LIMIT_Y_MAX, {50, 20}},    {{60, 29}, LIMIT_Y_MAX, {50, 20}},   {{50, 305}, LIMIT_Y_MIN, {50, 320}},
        {{50, 320}, LIMIT_Y_MIN, {50, 320}},  {{40, 335}, LIMIT_X_MIN, {50, 320}}, {{640, 335}, LIMIT_X_MAX, {580, 320}},
        {{100, 100}, -1, {0, 0}},             {{75, 20}, -1, {0, 0}},              {{640, 345}, -1, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        POINT at{};
        EXPECT_EQ(EditLimitZone(c.p, a, &at), c.limit);
        EXPECT_EQ(at.x, c.at.x);
        EXPECT_EQ(at.y, c.at.y);
    }
}

TEST(GraphDoubleClick, Dispatch)
{
    const RECT plot{50, 20, 650, 320};
    struct Case {
        POINT p;
        bool curve;
        // 0 means the point is on an X grid line, 1 on a Y grid line and -1 on neither.
        int cross;
        int zone;
        // The rows also fix the priority. The first has a curve, a grid line and a limit zone at
        // once, and the curve wins. Left of the plot the height decides: y 100 gives the Y offset,
        // but y 310, close to the bottom edge, gives autoscaling.
        DblClickAction action;
    } cases[] = {
        {{300, 200}, true, 0, LIMIT_X_MIN, DBLCLK_CURVE}, {{300, 320}, false, 0, -1, DBLCLK_NET_X},
        {{50, 200}, false, 1, -1, DBLCLK_NET_Y},          {{50, 20}, false, -1, LIMIT_Y_MAX, DBLCLK_LIMIT},
        {{30, 100}, false, -1, -1, DBLCLK_Y_OFFSET},      {{30, 310}, false, -1, -1, DBLCLK_AUTOSCALE},
        {{300, 10}, false, -1, -1, DBLCLK_TITLE},         {{300, 200}, false, -1, -1, DBLCLK_AUTOSCALE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        EXPECT_EQ(DblClickTarget(c.p, c.curve, c.cross, c.zone, plot), c.action);
    }
}

// ---- The limit editor's checks -------------------------------------------------------------

TEST(GraphLimitEdit, ApplyTable)
{
    // The spans make these the ranges 0..10 and 1..10.
    const GRAPH_LIMITS lin{0, 10, 0, 10};
    const GRAPH_LIMITS logs{1, 9, 1, 9};
    struct Case {
        int limit;
        const char* text;
        BYTE logX, logY;
        // close tells whether the editor may go away. A refusal keeps it open with a message,
        // while empty text closes it and changes nothing.
        bool close, changed;
        // Moving one limit keeps the opposite one in place, so the span has to absorb the change:
        // a left limit of 9.5 gives dx 0.5, and a lower limit of -1 gives dy 11. A limit equal to
        // its opposite is refused, as that would leave a span of 0.
        GRAPH_LIMITS expected;
        const char* refusal;
    } cases[] = {
        {LIMIT_X_MIN, "", 0, 0, true, false, lin, ""},
        {LIMIT_X_MIN, "abc", 0, 0, false, false, lin, "Введите число"},
        {LIMIT_X_MIN, "5x", 0, 0, false, false, lin, "Введите число"},
        {LIMIT_X_MIN, "10", 0, 0, false, false, lin, "Левый предел должен быть < правого"},
        {LIMIT_X_MIN, "9.5", 0, 0, true, true, {9.5, 0.5, 0, 10}, ""},
        {LIMIT_X_MIN, " 9,5 ", 0, 0, true, true, {9.5, 0.5, 0, 10}, ""},
        {LIMIT_X_MAX, "0", 0, 0, false, false, lin, "Правый предел должен быть > левого"},
        {LIMIT_X_MAX, "5", 0, 0, true, true, {0, 5, 0, 10}, ""},
        {LIMIT_Y_MIN, "10", 0, 0, false, false, lin, "Нижний предел должен быть < верхнего"},
        {LIMIT_Y_MIN, "-1", 0, 0, true, true, {0, 10, -1, 11}, ""},
        {LIMIT_Y_MAX, "0", 0, 0, false, false, lin, "Верхний предел должен быть > нижнего"},
        {LIMIT_Y_MAX, "20", 0, 0, true, true, {0, 10, 0, 20}, ""},
        {LIMIT_Y_MAX, "20", 0, 1, true, true, {0, 10, 0, 20}, ""},
        {LIMIT_Y_MAX, "-5", 0, 1, false, false, lin, "Предел должен быть >0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.limit << " '" << c.text << "'");
        // The starting text \"start\" matches none of the typed texts, so no row passes merely
        // because the text counts as unchanged.
        const LimitApplyResult r = ApplyLimitText(c.limit, QString::fromUtf8(c.text), QStringLiteral("start"), lin,
                                                  c.logX, c.logY);
        EXPECT_EQ(r.close, c.close);
        EXPECT_EQ(r.changed, c.changed);
        ExpectLimits(r.limits, c.expected);
        EXPECT_EQ(r.refusal, QString::fromUtf8(c.refusal));
    }
    // On a logarithmic axis a typo and a non-positive value are both refused.
    for (int limit : {LIMIT_X_MIN, LIMIT_X_MAX}) {
        // For the left limit, 0 is still below the right limit of 10, so the order check would let
        // it through; the refusal has to come from the logarithmic check.
        EXPECT_FALSE(ApplyLimitText(limit, QStringLiteral("0"), QString(), logs, 1, 0).close);
        EXPECT_FALSE(ApplyLimitText(limit, QStringLiteral("abc"), QString(), logs, 1, 0).close);
    }
}

TEST(GraphLimitEdit, StartsWithTheShortFormAndEnterOnItChangesNothing)
{
    // A date-time X range and a Y range whose limits carry more digits than "%g" shows: the
    // editor shows the short form, and Enter on it unchanged moves no limit although the
    // text reads back as another value.
    const GRAPH_LIMITS l{1703123456.789, 3600.25, 0.1, 0.875 - 0.1 + 1e-12};
    // Indexed by the limit constants, so the order here has to match their values.
    const char* want[] = {"1.70312e+09", "1.70313e+09", "0.1", "0.875"};
    for (int limit : {LIMIT_X_MIN, LIMIT_X_MAX, LIMIT_Y_MIN, LIMIT_Y_MAX}) {
        SCOPED_TRACE(limit);
        const QString text = LimitEditText(l, limit);
        EXPECT_EQ(text, QString::fromLatin1(want[limit]));
        // The same text is passed as typed and as starting text. Reading it back instead would
        // move the left limit from 1703123456.789 to 1703120000, almost an hour.
        const LimitApplyResult r = ApplyLimitText(limit, text, text, l, 0, 0);
        EXPECT_TRUE(r.close);
        EXPECT_FALSE(r.changed);
    }
    EXPECT_EQ(LimitEditText(GRAPH_LIMITS{0, 10, 0, 10}, LIMIT_X_MAX), QStringLiteral("10"));
    // A changed text still applies.
    const QString start = LimitEditText(l, LIMIT_Y_MAX);
    const LimitApplyResult moved = ApplyLimitText(LIMIT_Y_MAX, QStringLiteral("0.9"), start, l, 0, 0);
    EXPECT_TRUE(moved.close);
    EXPECT_TRUE(moved.changed);
    // Checks the upper end, since the result stores a span: with y0 at 0.1 the new dy is about
    // 0.8.
    EXPECT_DOUBLE_EQ(moved.limits.y0 + moved.limits.dy, 0.9);
}

class GraphDateText : public ChartFixture {};

// On a date axis the limit texts are the axis's local dates and times, both ways.
TEST_F(GraphDateText, LimitTextsReadAndWriteDatesAndTimes)
{
    // The expected values assume a local zone one hour ahead of UTC in winter: 01:00:01 on 1
    // January 1970 has to read as 1, and 1797372188 is 22:03:08 UTC on this date.
    const double at = Local(2026, 12, 15, 23, 3, 8);
    EXPECT_EQ(AxisValueText(at, true), QStringLiteral("15.12.26 23:03:08"));
    // Fractions of a second are cut off, not rounded up to :09.
    EXPECT_EQ(AxisValueText(at + 0.75, true), QStringLiteral("15.12.26 23:03:08"));
    EXPECT_EQ(AxisValueText(at, false), QStringLiteral("1.79737e+09"));
    EXPECT_EQ(AxisValueText(-5, true), QStringLiteral("-5"));   // no date: the number
    // A date needs a time, though its seconds may be left out and then count as 0, hence at - 8.
    // Days, months, hours and minutes outside the calendar or clock are refused rather than
    // carried over. Plain numbers still work on a date axis, but a date on a plain axis does not.
    const struct {
        const char* text;
        bool date;
        bool ok;
        double value;
    } reads[] = {
        {"15.12.26 23:03:08", true, true, at},
        {" 15.12.2026 23:03:08 ", true, true, at},
        {"15.12.26 23:03", true, true, at - 8},
        {"1.7.26 0:00:00", true, true, Local(2026, 7, 1)},   // summer time
        {"01.01.70 01:00:01", true, true, 1},
        {"31.02.26 10:00:00", true, false, 0},
        {"15.13.26 10:00:00", true, false, 0},
        {"15.12.26 24:00:00", true, false, 0},
        {"15.12.26 23:60:00", true, false, 0},
        {"15.12.26", true, false, 0},
        {"15.12.26 23:03:08", false, false, 0},
        {"1797372188", true, true, at},
        {"2,5", true, true, 2.5},
        {"abc", true, false, 0},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.text);
        // No row expects -1, so this value shows whether a failed read left the output alone.
        double v = -1;
        EXPECT_EQ(ParseAxisValue(QString::fromUtf8(r.text), r.date, v), r.ok);
        EXPECT_EQ(v, r.ok ? r.value : -1);
    }
    // The editor of a date axis's limit starts with its date and takes a typed one.
    const GRAPH_LIMITS l{at, 3600, 0, 10};
    // The right limit is an hour after 23:03:08, so its text has to carry over into the next day.
    const QString start = LimitEditText(l, LIMIT_X_MAX, true);
    EXPECT_EQ(start, QStringLiteral("16.12.26 00:03:08"));
    EXPECT_FALSE(ApplyLimitText(LIMIT_X_MAX, start, start, l, 0, 0, true).changed);
    const LimitApplyResult moved = ApplyLimitText(LIMIT_X_MIN, QStringLiteral("15.12.26 23:33:08"),
                                                  LimitEditText(l, LIMIT_X_MIN, true), l, 0, 0, true);
    EXPECT_TRUE(moved.close);
    ASSERT_TRUE(moved.changed);
    // Exact comparison works because whole seconds of this size are held exactly in a double. The
    // next check shows that the right limit stayed put while the left one moved by half an hour.
    EXPECT_EQ(moved.limits.x0, at + 1800);
    EXPECT_EQ(moved.limits.x0 + moved.limits.dx, at + 3600);
    EXPECT_FALSE(ApplyLimitText(LIMIT_X_MIN, QStringLiteral("31.02.26 10:00:00"), start, l, 0, 0, true).close);
}

// ---- Drop target -------------------------------------------------------------------------

TEST(GraphDrop, DecisionTable)
{
    // With drop false the data is still hovering, and the effect is what the cursor would show. A
    // curve over its own source is a move and is forwarded; elsewhere it is a copy. On release, a
    // curve is copied unless it is back over its source, while a graph is forwarded when it is
    // over its source or shares its parent, and otherwise nothing happens even though the effect
    // is a copy.
    struct Case {
        DropFormat format;
        bool drop, onSource, hasSource, sameParent;
        DropDecision::Effect effect;
        DropAction action;
    } cases[] = {
        {DROPFORMAT_CURVE, false, false, true, false, DropDecision::EffectCopy, DROP_NOTHING},
        {DROPFORMAT_CURVE, false, false, false, false, DropDecision::EffectCopy, DROP_NOTHING},
        {DROPFORMAT_CURVE, false, true, true, true, DropDecision::EffectMove, DROP_FORWARD_MOVE},
        {DROPFORMAT_GRAPH, false, true, true, true, DropDecision::EffectMove, DROP_NOTHING},
        {DROPFORMAT_GRAPH, false, false, true, true, DropDecision::EffectNone, DROP_NOTHING},
        {DROPFORMAT_NONE, false, true, true, true, DropDecision::EffectNone, DROP_NOTHING},
        {DROPFORMAT_CURVE, true, false, true, true, DropDecision::EffectCopy, DROP_COPY_CURVE},
        {DROPFORMAT_CURVE, true, true, true, true, DropDecision::EffectCopy, DROP_FORWARD_RELEASE},
        {DROPFORMAT_GRAPH, true, false, true, true, DropDecision::EffectCopy, DROP_FORWARD_RELEASE},
        {DROPFORMAT_GRAPH, true, true, true, false, DropDecision::EffectCopy, DROP_FORWARD_RELEASE},
        {DROPFORMAT_GRAPH, true, false, true, false, DropDecision::EffectCopy, DROP_NOTHING},
        {DROPFORMAT_GRAPH, true, false, false, false, DropDecision::EffectCopy, DROP_NOTHING},
        {DROPFORMAT_NONE, true, false, true, true, DropDecision::EffectNone, DROP_NOTHING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << c.drop << c.onSource << c.hasSource << c.sameParent);
        const DropDecision d = DecideDrop(c.format, c.drop, c.onSource, c.hasSource, c.sameParent);
        EXPECT_EQ(d.effect, c.effect);
        EXPECT_EQ(d.action, c.action);
    }
    // The first of the two formats in the data's list decides.
    EXPECT_EQ(FindDropFormat({QStringLiteral("text/plain"), g_cfDropGraph, g_cfDropCurve}), DROPFORMAT_GRAPH);
    // The same two formats in the opposite order give the opposite answer, so neither has a fixed
    // priority.
    EXPECT_EQ(FindDropFormat({g_cfDropCurve, g_cfDropGraph}), DROPFORMAT_CURVE);
    EXPECT_EQ(FindDropFormat({QStringLiteral("text/plain")}), DROPFORMAT_NONE);
}

// ---- Markers, legend, magnifier ------------------------------------------------------------

TEST(GraphMarkerShape, TriangleAndPicture)
{
    auto same = [](const std::vector<POINT>& a, std::vector<POINT> b) {
        // Guards the indexing below. It leaves just this lambda, so the remaining comparisons of
        // the test still run.
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].x, b[i].x) << i;
            EXPECT_EQ(a[i].y, b[i].y) << i;
        }
    };
    // With 0 the tip points down, with 1 it points up. The tip's x is half the width in whole
    // pixels, so a width of 9 puts it at 4.
    same(MarkerTriangle(10, 10, 0), {{0, 0}, {10, 0}, {5, 10}});
    same(MarkerTriangle(9, 7, 1), {{0, 7}, {9, 7}, {4, 0}});
    // The point (5, 5) of 0..10 on a 100 x 100 plot at (200, 100), twice the window's size.
    const RECT plot{200, 100, 300, 200};
    // The point falls at pixel (250, 150). Doubling the 10 x 10 marker gives 20 x 20, standing
    // above that pixel: x 240..260, y 130..150. The variant with 1 fills the same box with the tip
    // at the top.
    same(MarkerPictureTriangle({5, 5, 0}, {0, 10, 0, 10}, plot, {10, 10}, 2, 2, 0), {{240, 130}, {260, 130}, {250, 150}});
    same(MarkerPictureTriangle({5, 5, 0}, {0, 10, 0, 10}, plot, {10, 10}, 2, 2, 1), {{240, 150}, {260, 150}, {250, 130}});
    // An X span of 0 gives the point no position on the plot, so no triangle is returned.
    EXPECT_TRUE(MarkerPictureTriangle({5, 5, 0}, {0, 0, 0, 10}, plot, {10, 10}, 1, 1, 0).empty());
}

TEST(GraphLegend, LayoutFollowsVisibleCurves)
{
    // Stands in for font measuring with 7 px per character and a height of 13, so the expected
    // sizes do not depend on installed fonts.
    auto measure = [](const QString& name) { return SIZE{LONG(name.size() * 7), 13}; };
    std::vector<CCurve> curves;
    EXPECT_EQ(LayoutLegend(curves, measure).size.cx, 27);
    EXPECT_EQ(LayoutLegend(curves, measure).size.cy, 12);

    curves.resize(3);
    curves[0].m_strName = QStringLiteral("A");
    // At 36 characters this name would need 252 px; the width expected below shows that a hidden
    // curve does not count.
    curves[1].m_strName = QStringLiteral("A hidden curve with a very long name");
    curves[1].m_bVisible = 0;
    curves[2].m_strName = QStringLiteral("Longest name");
    const LegendLayout layout = LayoutLegend(curves, measure);
    ASSERT_EQ(layout.rows.size(), 2u);
    EXPECT_EQ(layout.rows[0].curve, 0);
    // The row keeps the index into the curve list, not its own position, so hidden curves leave
    // gaps.
    EXPECT_EQ(layout.rows[1].curve, 2);
    EXPECT_EQ(layout.rows[0].top, 5);
    EXPECT_EQ(layout.rows[1].top, 18);
    // 18 + 13 / 2 in whole pixels is 24.
    EXPECT_EQ(layout.rows[1].middle, 24);
    // The longest visible name has 12 characters, giving 84 + 30 + 7 = 121. The height is 5 above,
    // two rows of 13, and 7 below, together 38.
    EXPECT_EQ(layout.size.cx, 12 * 7 + 30 + 7);
    EXPECT_EQ(layout.size.cy, 5 + 26 + 7);

    // Every curve hidden: nothing listed.
    for (CCurve& c : curves)
        c.m_bVisible = 0;
    EXPECT_EQ(LayoutLegend(curves, measure).size.cx, 27);
    EXPECT_TRUE(LayoutLegend(curves, measure).rows.empty());
}

TEST(GraphMagnifier, SourceOffsetNearEachEdge)
{
    // The offset is the point less half of the 200 x 100 view: 1000 - 100 = 900 and 500 - 50 =
    // 450. It is held at 0 on the left and top. At the other edges the picture grows instead, so
    // that a full view fits: 2290 + 200 = 2490 and 1145 + 100 = 1245. A position that is not a
    // number gives offset 0.
    const SIZE zoomed{2400, 1200};
    struct Case {
        double px, py;
        POINT offset;
        SIZE picture;
    } cases[] = {
        {50, 20, {0, 0}, {2400, 1200}},           // left and top edge: no negative offset
        {1000, 500, {900, 450}, {2400, 1200}},    // inside
        {2390, 1195, {2290, 1145}, {2490, 1245}}, // right and bottom: padded
        {NAN, NAN, {0, 0}, {2400, 1200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.px << "," << c.py);
        const MagnifierSource s = MagnifierSourceAt(c.px, c.py, 200, 100, zoomed);
        EXPECT_EQ(s.offset.x, c.offset.x);
        EXPECT_EQ(s.offset.y, c.offset.y);
        EXPECT_EQ(s.picture.cx, c.picture.cx);
        EXPECT_EQ(s.picture.cy, c.picture.cy);
    }
}

TEST(GraphTimeSpan, ClassLibraryForm)
{
    // 93784 is 86400 + 2 * 3600 + 3 * 60 + 4. Parts of a second are cut off, a minus sign stands
    // once in front of the whole text, and days keep counting past a year.
    EXPECT_EQ(TimeSpanText(93784), QStringLiteral("1d:02h:03m:04s"));
    EXPECT_EQ(TimeSpanText(59), QStringLiteral("0d:00h:00m:59s"));
    EXPECT_EQ(TimeSpanText(1.9), QStringLiteral("0d:00h:00m:01s"));
    EXPECT_EQ(TimeSpanText(-3600), QStringLiteral("-0d:01h:00m:00s"));
    EXPECT_EQ(TimeSpanText(NAN), QStringLiteral("0d:00h:00m:00s"));
    EXPECT_EQ(TimeSpanText(400 * 86400.0), QStringLiteral("400d:00h:00m:00s"));
}

// ---- Zoom commands over a headless chart -----------------------------------------------------

class HeadlessChart : public CGraphCore {};

// Tests that loop over cases call SetUp again to start from the same limits, because the zoom
// commands change the chart in place. It restores just the fields it assigns, so a test that sets
// others has to reset them itself.
class GraphZoom : public ChartFixture {
protected:
    // Main axes 0..100 on a 100 x 100 plot; curve 0 follows them, curve 1 has its own Y
    // limits 0..1000.
    void SetUp() override
    {
        ChartFixture::SetUp();
        const RECT plot{0, 0, 100, 100};
        g.m_net.m_Limits = GRAPH_LIMITS{0, 100, 0, 100};
        g.m_net.m_rcPlot = plot;
        g.m_curves.resize(2);
        g.m_curves[0].m_Limits = g.m_net.m_Limits;
        g.m_curves[1].m_Limits = GRAPH_LIMITS{0, 100, 0, 1000};
        g.m_curves[1].m_bOwnLimits = 1;
        for (CCurve& c : g.m_curves)
            c.SetRect(plot);
        g.m_nCurCurve = 0;
    }
    HeadlessChart g;
    // Pixel y counts from the top of a 100 px plot, so row 30 is the value 70 and row 80 is 20.
    const RECT rect{20, 30, 60, 80};   // x 20..60, y 20..70 on the main axes
};

// Without the keep flag, curve 1 gets the main shift of 20 and the main span of 50, losing its own
// proportions. With it, the rectangle is read on the curve's scale of 0..1000, which gives 200 and
// a span of 500.
TEST_F(GraphZoom, ZoomInOwnLimitCurves)
{
    struct Case {
        BYTE keep;
        GRAPH_LIMITS own;
    } cases[] = {
        {0, {20, 40, 20, 50}},    // y0 moved by the main shift, the main span
        {1, {20, 40, 200, 500}},  // its own range from the rectangle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.keep));
        SetUp();
        g.m_bKeepOwnScale = c.keep;
        ASSERT_TRUE(ZoomInToRect(g, rect));
        ExpectLimits(g.m_net.m_Limits, {20, 40, 20, 50});
        ExpectLimits(g.m_curves[0].m_Limits, {20, 40, 20, 50});
        ExpectLimits(g.m_curves[1].m_Limits, c.own);
        // The command has to clear the stored zoom rectangle once it has been used.
        EXPECT_TRUE(g.m_rcZoom.IsRectEmpty());
    }
}

// Unlike zooming in, this command keeps the own scale in proportion whichever way the keep flag is
// set, so both runs expect the same limits.
TEST_F(GraphZoom, ZoomAllScalesOwnLimitsInProportion)
{
    for (BYTE keep : {BYTE(0), BYTE(1)}) {
        SCOPED_TRACE(int(keep));
        SetUp();
        g.m_bKeepOwnScale = keep;
        ASSERT_TRUE(ZoomAllToRect(g, rect));
        ExpectLimits(g.m_net.m_Limits, {20, 40, 20, 50});
        ExpectLimits(g.m_curves[0].m_Limits, {20, 40, 20, 50});
        ExpectLimits(g.m_curves[1].m_Limits, {20, 40, 200, 500});
    }
}

TEST_F(GraphZoom, NothingForEmptyRectOrNoCurves)
{
    const GRAPH_LIMITS before = g.m_net.m_Limits;
    // The first rectangle has no width and the next no height; either alone is enough for a
    // refusal, and the axes have to stay as they were.
    EXPECT_FALSE(ZoomInToRect(g, RECT{20, 30, 20, 80}));
    EXPECT_FALSE(ZoomAllToRect(g, RECT{20, 30, 60, 30}));
    ExpectLimits(g.m_net.m_Limits, before);
    g.m_curves.clear();
    EXPECT_FALSE(ZoomInToRect(g, rect));
    EXPECT_FALSE(ZoomAllToRect(g, rect));
}

TEST_F(GraphZoom, SingleMarkerReadoutIsClearedByZoom)
{
    g.m_bSingleMarkerReadout = 1;
    g.m_bMainMarkerShown = 1;
    g.m_markerReadouts.resize(2);
    ASSERT_TRUE(ZoomInToRect(g, rect));
    EXPECT_TRUE(g.m_markerReadouts.empty());
    EXPECT_EQ(g.m_bMainMarkerShown, 0);
}

TEST_F(GraphZoom, KeepAndRaisePointsInRect)
{
    CCurve& c = g.m_curves[0];
    // The rectangle below covers 20..80 on both axes. (50, 200) fits in X but not in Y, so both
    // coordinates have to be checked.
    c.m_Points = {{1, 1, -2}, {50, 50, -2}, {90, 90, -2}, {50, 200, -2}};
    c.m_PointColours = {10, 11, 12, 13};
    KeepPointsInRect(g, 0, GRAPH_LIMITS{20, 60, 20, 60});
    ASSERT_EQ(c.m_Points.size(), 1u);
    EXPECT_EQ(c.m_Points[0].x, 50);
    ASSERT_EQ(c.m_PointColours.size(), 1u);
    // Colours are matched to points by index, so the two lists have to shrink together. The
    // surviving point was second, and so was colour 11.
    EXPECT_EQ(c.m_PointColours[0], 11);
    EXPECT_EQ(c.m_bModified, 1);
    ExpectLimits(c.m_Limits, {20, 60, 20, 60});

    // Nothing inside: the points stay.
    KeepPointsInRect(g, 0, GRAPH_LIMITS{500, 1, 500, 1});
    EXPECT_EQ(c.m_Points.size(), 1u);

    // Raise: only the points strictly inside, only visible curves.
    c.SetLimits(GRAPH_LIMITS{0, 100, 0, 100});
    c.m_Points = {{50, 50, -2}, {10, 10, -2}};
    // On its scale of 0..1000 this point lies at pixel 50, inside the rectangle, so being hidden
    // is the one thing that keeps it from being raised.
    g.m_curves[1].m_Points = {{50, 500, -2}};
    g.m_curves[1].m_bVisible = 0;
    EXPECT_EQ(RaisePointsInRect(g, RECT{40, 40, 60, 60}, 0.5), 1);
    EXPECT_DOUBLE_EQ(c.m_Points[0].y, 50.5);
    EXPECT_DOUBLE_EQ(c.m_Points[1].y, 10);
    EXPECT_DOUBLE_EQ(g.m_curves[1].m_Points[0].y, 500);
}

TEST_F(GraphZoom, ZoomRectTextWritesCornersAndSpans)
{
    const QString text = ZoomRectText(g, rect);
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    // Splitting at the line feed leaves the carriage return at the end of this line.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("x1=20.0 y1=20.0\r")));
    EXPECT_EQ(lines[1], QStringLiteral("x2=60.0 y2=70.0"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("dx=40.00 dy=50.00")));

    // A date-time X axis writes the span as days, hours, minutes and seconds.
    g.m_net.m_nXUnit = UNIT_DATETIME;
    // The rectangle spans 40 of 100 pixels, so dx is 0.4 * 234460 = 93784 seconds. The main axis
    // still has 0..100, so the result also shows that the limits come from the current curve.
    g.m_curves[0].m_Limits = GRAPH_LIMITS{1.7e9, 234460.0, 0, 100};
    EXPECT_TRUE(ZoomRectText(g, rect).contains(QStringLiteral("dx=1d:02h:03m:04s")));
}

}   // namespace
