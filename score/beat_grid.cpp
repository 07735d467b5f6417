/*
 * Rounds ticks to the current window's snap grid and finds the beat and beam group of a bar that
 * hold a tick. Snapping moves one shared meter cursor; beat queries fill one shared grid, whose
 * cumulative lists are built for the bar and then searched by the tick's offset in it. Both work
 * best when ticks are asked in rising order, since a step back makes the lookup start again. After
 * a change of signatures the caches must be reset before the next query.
 */
#include "score/beat_grid.h"

#include <algorithm>
#include "editors/parteditor/editor_neighbours.h"
#include "score/bar_list.h"
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/time_signatures.h"
#include "shell/dialogs/snap_grid.h"
#include "song/time/tempo_map.h"

namespace {

// The row is the numerator less 1. The longest row has eight entries, so the ninth column leaves a
// 0 at the end of every row for the loops that stop there.
constexpr uint8_t kGroupings[16][9] = {
    {1},          {2},          {3},       {2, 2},          {3, 2},       {3, 3},             {3, 2, 2},
    {2, 2, 2, 2}, {3, 3, 3},    {2, 2, 2, 2, 2}, {3, 3, 3, 2}, {3, 3, 3, 3}, {3, 3, 3, 2, 2},
    {2, 2, 2, 2, 2, 2, 2},      {3, 3, 3, 3, 3}, {2, 2, 2, 2, 2, 2, 2, 2},
};

EditorMeter meter{};
bool meterStarted = false;
// With cachedTick at kNoTick the first real tick lies below it, which forces a bar lookup.
BeatGrid grid = [] {
    BeatGrid g{};
    g.cachedTick = kNoTick;
    return g;
}();

// The answer is at least 1 in every case, because snap_position divides by it.
int32_t quantize_ticks()
{
    const ScoreWindow* w = currentScoreWindow;
    const int16_t index = w != nullptr ? w->editorBar.snapIndex : 0;
    if (index <= 0)
        return 1;
    if (index <= 7)
        return index;
    return std::max<int32_t>(1, get_snap_ticks(int16_t(index - 5)));
}

void seek_meter(int32_t tick)
{
    // The cursor is only sought forward from its bar; a tick before that bar needs a fresh start.
    if (!meterStarted || meter.at.bar_start == kNoTick || tick < meter.at.bar_start) {
        editor_meter_start(&meter, tick, current_arrangement);
        meterStarted = true;
    } else {
        editor_meter_seek(&meter, tick);
    }
}

void build_lists(int16_t n, int16_t d, const TimeSignatureSymbol* composite)
{
    if (composite == nullptr && n == grid.builtNumerator && d == grid.builtDenominator)
        return;
    grid.builtNumerator = n;
    grid.builtDenominator = d;
    std::fill(std::begin(grid.groups), std::end(grid.groups), int16_t(0));
    std::fill(std::begin(grid.beats), std::end(grid.beats), int16_t(0));
    if (n < 1 || n > 16 || d < 1)
        return;
    grid.beatUnit = int16_t(kTicksPerWhole / d);
    const int16_t unit = grid.beatUnit;
    // Above a denominator of 4 the grouping gives the beats, else it gives the groups over plain
    // denominator beats: 6/8 (unit 192) has beats ending at 576 and 1152, 4/4 (unit 384) has
    // groups ending at 768 and 1536.
    int16_t* sized = d > 4 ? grid.beats : grid.groups;
    int count = 0;
    int32_t sum = 0;
    const auto add_grouping = [&](int32_t numerator) {
        for (const uint8_t* g = default_grouping(numerator); g != nullptr && *g != 0 && count < kGridEntries; ++g) {
            sum += *g * unit;
            sized[count++] = int16_t(sum);
        }
    };
    if (composite != nullptr) {
        // The parts add their groupings one after another: 2+3 over 8 gives ends 384 and 960,
        // where a plain 5/8 gives 576 and 960.
        for (int i = 0; i < 4 && composite->composite[i] != 0; ++i)
            add_grouping(composite->composite[i]);
    } else {
        add_grouping(n);
    }
    if (d <= 4) {
        for (int i = 0; i < n; ++i)
            grid.beats[i] = int16_t((i + 1) * unit);
    } else if (n != 8 && n != 12) {
        std::copy(std::begin(grid.beats), std::end(grid.beats), grid.groups);
    } else {
        // Two beats make one group here: 12/8 has beats ending at 576, 1152, 1728 and 2304, and
        // groups at 1152 and 2304.
        int k = 0;
        for (int i = 1; i < kGridEntries && grid.beats[i] > 0; i += 2)
            grid.groups[k++] = grid.beats[i];
    }
}

}  // namespace

const uint8_t* default_grouping(int32_t numerator)
{
    return numerator >= 1 && numerator <= 16 ? kGroupings[numerator - 1] : nullptr;
}

int32_t snap_position(int32_t tick)
{
    if (tick == kNoTick)
        return kNoTick;
    const int32_t g = quantize_ticks();
    seek_meter(tick);
    const BarBeatCursor& c = meter.at;
    if (tick < c.bar_start)
        return tick;
    // A coarse step is counted from the bar start: in 4/4 with a step of 768, offset 300 goes to 0
    // and offset 400 to 768.
    if (g > c.ticks_per_bar / std::max<int16_t>(1, c.denominator))
        return c.bar_start + g * ((tick - c.bar_start + g / 2) / g);
    // A finer step is counted from the beat: step 96 at tick 60 of the beat that starts at 384
    // gives 384 + 96 = 480.
    return c.bar_start + c.beat * (c.ticks_per_bar / std::max<int16_t>(1, c.numerator)) + g * ((c.tick + g / 2) / g);
}

int32_t snap_point(StaffRecord* staff, int16_t x, int16_t y)
{
    return snap_position(point_to_position(staff, x, y));
}

BeatGrid* beat_grid_at(int32_t tick)
{
    if (tick == kNoTick && currentScoreWindow != nullptr)
        tick = currentScoreWindow->endTick;
    // A tick before the last one looked up, or outside the bar, loads the bar again. A later one
    // in the same bar only moves the beat and group, and one still inside the beat gets the grid
    // as it stands.
    if (tick < grid.cachedTick || tick >= grid.barStart + grid.barLength) {
        BarInfo bar{};
        bar_of(tick, &bar);
        grid.barStart = bar.start;
        grid.barLength = bar.length;
        grid.numerator = bar.numerator;
        grid.denominator = bar.denominator;
        grid.barNumber = bar.number;
        const TimeSignatureSymbol* composite = composite_signature_at(bar.start);
        if (composite != nullptr && !composite_matches(composite, bar.numerator, bar.denominator))
            composite = nullptr;
        build_lists(bar.numerator, bar.denominator, composite);
    } else if (grid.beatStart <= tick && tick < grid.beatEnd) {
        return &grid;
    }
    grid.cachedTick = tick;
    const int32_t offset = tick - grid.barStart;
    // Finds the first beat that ends after the offset, stopping at the last one. In 4/4 offset 500
    // passes the end 384 and stops at 768, so the beat is 384..768.
    int i = 0;
    while (i < kGridEntries - 1 && grid.beats[i + 1] > 0 && grid.beats[i] <= offset)
        ++i;
    const int32_t before = i > 0 ? grid.beats[i - 1] : 0;
    grid.beatStart = grid.barStart + before;
    grid.beatEnd = grid.barStart + grid.beats[i];
    grid.beatLength = grid.beats[i] - before;
    // After the last beat the bar's first beat is taken as the next one.
    grid.nextBeatLength = i + 1 < kGridEntries && grid.beats[i + 1] > 0 ? grid.beats[i + 1] - grid.beats[i] : grid.beats[0];
    grid.beatLengthCopy = grid.beatLength;
    int k = 0;
    while (k < kGridEntries && grid.groups[k] > 0 && grid.groups[k] <= offset)
        ++k;
    if (k < kGridEntries && grid.groups[k] > 0) {
        grid.groupEnd = grid.barStart + grid.groups[k];
        grid.groupStart = k > 0 ? grid.barStart + grid.groups[k - 1] : grid.barStart;
    } else {
        grid.groupEnd = grid.barStart + grid.groups[0];
    }
    // The hook hears of a beat only when its length differs from the last one reported, after the
    // fields are set.
    if (grid.beatLength != grid.reportedBeatLength) {
        grid.reportedBeatLength = grid.beatLength;
        if (grid.hook != nullptr)
            grid.hook(&grid);
    }
    return &grid;
}

int32_t beat_end_at(int32_t tick, const BeatGrid* g)
{
    // A grid passed in is taken as it is; the tick is not checked against it.
    return g != nullptr ? g->beatEnd : beat_grid_at(tick)->beatEnd;
}

void reset_grid_caches()
{
    meter.at.bar_start = kNoTick;
    meterStarted = false;
    grid.cachedTick = kNoTick;
    grid.builtNumerator = grid.builtDenominator = 0;
    grid.reportedBeatLength = 0;
}

void set_grid_hook(void (*hook)(BeatGrid* g)) { grid.hook = hook; }

void whole_bar_range(int32_t* from, int32_t* to)
{
    const ScoreWindow* w = currentScoreWindow;
    *from = std::max(bar_start(*from, nullptr), w->leftTick);
    // An end that falls on a bar line must not pull in the next bar: in 4/4 from tick 0, an end of
    // 1536 becomes 1535 and widens back to 1536.
    if (*to > *from)
        --*to;
    int32_t length = 0;
    const int32_t start = bar_start(*to, &length);
    *to = std::min(start + length, w->rightTick);
}
