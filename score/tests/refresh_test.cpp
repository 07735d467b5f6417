// The refresh pipeline on score windows over the headless frame: how a range grows around a
// changed note (whole bars, notes over a bar line, shortened notes, grace notes, the
// eleventh widening), what a refresh repaints (nothing for an empty range, the lines of a
// short change, the whole score for a long one), the window cut into lines a screen at a time,
// re-flowed when it is resized and laid out again from the bar the scroll bar moves to, and
// recorded notes that repaint only their lines.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>
#include "editors/tests/part_editor_fixture.h"
#include "platform/base/clock.h"
#include "platform/gfx/draw.h"
#include "platform/media/midi/midi.h"
#include "realtime/keld32/devices.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keldm32/keldm32.h"
#include "score/beat_groups.h"
#include "score/line_breaking.h"
#include "score/line_table.h"
#include "score/note_attributes.h"
#include "score/refresh.h"
#include "score/score_areas.h"
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "score/tests/score_window_fixture.h"
#include "sequencer/editor_playback.h"
#include "sequencer/engine_startup.h"
#include "sequencer/midi_input.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "sequencer/record_lists.h"
#include "song/model/midi_input_queue.h"
#include "shell/dialogs/scrollers.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/start/shell_state.h"

namespace arrtest {
namespace {

namespace pg = plat::gfx;

constexpr int32_t kBar = 1536;

class RefreshTest : public ScoreFixture {
protected:
    void SetUp() override
    {
        ScoreFixture::SetUp();
        recorded_slot_mask = 0;
        keptFrame_ = pw::window_rect(frame_window);
        keptPrefs_ = scorePrefs;
        scorePrefs.barsPerLine = 4;
    }
    void TearDown() override
    {
        recorded_slot_mask = 0;
        scorePrefs = keptPrefs_;
        ScoreFixture::TearDown();
        pw::move_window(frame_window, keptFrame_.left, keptFrame_.top, keptFrame_.width(), keptFrame_.height(), true);
    }
    // A part of the bars on a new track, loaded for editing, with a note every step ticks
    // (pitches rising and falling), each as long as its step; none for a step of 0.
    int16_t slot_with_notes(int32_t bars, int32_t step)
    {
        add_track(0, "Keys");
        const int16_t slot = load_part_for_edit(part_with_notes(0, 0, bars * kBar, "Long", {}));
        EXPECT_GE(slot, 0);
        for (int32_t at = 0, k = 0; step > 0 && at < bars * kBar; at += step, ++k)
            add_event(slot, at, 0x90, uint8_t(60 + (k % 8 < 4 ? k % 8 : 8 - k % 8)), 100, uint16_t(step));
        return slot;
    }
    // The window on the slot after its first layout.
    ScoreWindow* open_laid_out(int16_t slot)
    {
        ScoreWindow* w = open_score({slot});
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(pw::pump_until_idle());
        currentScoreWindow = w;
        currentStaff = w != nullptr ? w->currentStaff : nullptr;
        return w;
    }
    // The window on the slot, maximised: a screen of many lines.
    ScoreWindow* open_maximised(int16_t slot)
    {
        ScoreWindow* w = open_laid_out(slot);
        if (w == nullptr)
            return nullptr;
        pw::move_window(frame_window, 0, 0, 1024, 1000, true);
        pw::show_window(w->owner->window, pw::Show::ShowMaximized);
        EXPECT_TRUE(pw::pump_until_idle());
        currentScoreWindow = w;
        return w;
    }
    // The first staff's line records: their tick ranges, line after line.
    static std::vector<std::pair<int32_t, int32_t>> lines_of(const ScoreWindow* w)
    {
        std::vector<std::pair<int32_t, int32_t>> lines;
        for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
            if (s == s->systemFirst)
                lines.emplace_back(s->position, s->endPosition);
        return lines;
    }
    static StaffRecord* line_record(const ScoreWindow* w, size_t n)
    {
        for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
            if (s == s->systemFirst && n-- == 0)
                return s;
        return nullptr;
    }
    static const NoteSymbol* note_at(StaffRecord* staff, int32_t position)
    {
        for (ScoreSymbol* s = staff->next; s != nullptr && s->position < kScoreEnd; s = s->next)
            if (symbol_type(s) == kSymNote && s->position == position)
                return static_cast<const NoteSymbol*>(s);
        return nullptr;
    }
    // The window pixels of a staff line's band: from its top line to its bottom line.
    static ClassicRect band_of(const StaffRecord* s)
    {
        int16_t bottom = 0;
        const int16_t top = line_offsets(s, &bottom);
        ClassicRect units{int16_t(16 * s->xOrigin), int16_t(16 * s->yOrigin + top), int16_t(16 * s->xOrigin + s->width),
                          int16_t(16 * s->yOrigin + bottom)};
        // the part of the line the window shows: a repaint stays within the score rectangle
        ClassicRect r = units_rect_to_window(units);
        if (currentScoreWindow != nullptr) {
            const ClassicRect& area = currentScoreWindow->scoreRect;
            r = ClassicRect{std::max(r.left, area.left), std::max(r.top, area.top), std::min(r.right, area.right), std::min(r.bottom, area.bottom)};
        }
        return r;
    }
    static std::vector<pg::ColorRef> sample(const ClassicRect& r)
    {
        std::vector<pg::ColorRef> out;
        for (int16_t y = r.top; y <= r.bottom; y += 3)
            for (int16_t x = r.left; x <= r.right; x += 3)
                out.push_back(pg::get_pixel(draw_device(), {x, y}));
        return out;
    }
    // Repainted: white paper with black signs on it.
    static bool mostly_white(const ClassicRect& r)
    {
        const std::vector<pg::ColorRef> pixels = sample(r);
        return std::count(pixels.begin(), pixels.end(), pg::ColorRef(0xFFFFFF)) > std::ssize(pixels) / 2;
    }
    static void mark_score_area(const ScoreWindow* w)
    {
        select_brush(kBrushBlack);
        fill_rect(ClassicRect{w->scoreRect.left, w->scoreRect.top, int16_t(w->scoreRect.right + 1), int16_t(w->scoreRect.bottom + 1)});
    }
    ScorePrefs keptPrefs_{};
    pw::Rect keptFrame_{};
};

// A long song opens as lines a screen at a time: each line's records start where the one
// before ends, from the left tick to the right tick, and every later line starts with its
// automatic clef copy; the first staff's bar lines get numbers.
TEST_F(RefreshTest, AWindowOpenedResizedAndScrolledCutsAndReflowsItsLines)
{
    const int16_t slot = slot_with_notes(40, 192);
    ScoreWindow* w = open_laid_out(slot);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->flags & kScoreJoined, 0) << "the lines are cut";
    auto check_lines = [&](const char* when, bool more = true) {
        const auto lines = lines_of(w);
        ASSERT_GE(lines.size(), 2u) << when;
        EXPECT_EQ(lines.front().first, w->leftTick) << when;
        EXPECT_EQ(int16_t(lines.size()), w->lineCount) << when;
        if (more)
            EXPECT_LT(w->rightTick, w->endTick) << when << ": a screen of the song, not all of it";
        EXPECT_GE(lines.back().second, w->rightTick) << when;
        for (size_t i = 1; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].first, lines[i - 1].second) << when << " line " << i;
            StaffRecord* s = line_record(w, i);
            ASSERT_NE(s, nullptr);
            EXPECT_NE(s->flags & kStaffContinuation, 0) << when;
            EXPECT_NE(find_symbol_at(kClefCopyKey, s, s->position), nullptr) << when << ": line " << i << " has its clef copy";
        }
        EXPECT_NE(find_symbol_at(kSymBarNumber, line_record(w, 0), w->leftTick), nullptr) << when;
    };
    auto bars_in_first_line = [&] { return (lines_of(w).front().second - lines_of(w).front().first) / kBar; };

    // Narrow, then maximised: the lines re-flow to the window's width.
    pw::move_window(w->owner->window, 0, 0, 260, 500, true);
    ASSERT_TRUE(pw::pump_until_idle());
    currentScoreWindow = w;
    check_lines("narrow");
    const int32_t narrow = bars_in_first_line();
    const int16_t narrowWidth = w->layoutWidth;
    pw::show_window(w->owner->window, pw::Show::ShowMaximized);
    ASSERT_TRUE(pw::pump_until_idle());
    currentScoreWindow = w;
    EXPECT_GT(w->layoutWidth, narrowWidth);
    check_lines("maximised");
    EXPECT_GT(bars_in_first_line(), narrow) << "a wider window takes more bars into a line";
    EXPECT_LE(bars_in_first_line(), scorePrefs.barsPerLine);

    // The scroll bar moves to the next screen: the window is laid out from that bar.
    const int32_t next = w->rightTick;
    Scroller& h = w->horizontalScroller;
    h.position = next + 100;
    EXPECT_EQ(scroll_horizontally_bars(&h), 1);
    EXPECT_EQ(w->leftTick, next);
    check_lines("scrolled", false);
    ASSERT_NE(note_at(line_record(w, 0), next), nullptr) << "the notes of the new screen are interpreted";
    currentScoreWindow = nullptr;
}

// Interpreting a range again (the bars a wider window gains, one changed bar inside a line)
// makes the chords of that range only: every note keeps one chord in front of it, and no
// chord before the range is made twice (a chord without its notes draws a stem without a
// head).
TEST_F(RefreshTest, ARebuiltRangeMakesTheChordsOfItsOwnBarsOnly)
{
    const int16_t slot = slot_with_notes(40, 384);
    ScoreWindow* w = open_laid_out(slot);
    ASSERT_NE(w, nullptr);
    pw::move_window(w->owner->window, 0, 0, 400, 300, true);
    ASSERT_TRUE(pw::pump_until_idle());
    currentScoreWindow = w;
    // Each time shown: its chords and whether each note follows a chord of its time.
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        std::vector<int32_t> chords;
        for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
            for (const ScoreSymbol* t = s->next; t != nullptr && (t->flags & kSymbolBoundary) == 0 && t->position < kScoreEnd; t = t->next) {
                if (symbol_type(t) == kSymChord && (t->flags & kSymbol8000) == 0) {
                    chords.push_back(t->position);
                    if ((static_cast<const ChordSymbol*>(t)->chordFlags & kChordNotes) != 0) {
                        EXPECT_TRUE(t->next != nullptr && symbol_type(t->next) == kSymNote && t->next->position == t->position)
                            << "the chord at " << t->position << " has its note";
                    }
                }
            }
        std::vector<int32_t> want;
        for (int32_t at = w->leftTick; at < w->rightTick; at += 384)
            want.push_back(at);
        EXPECT_EQ(chords, want);
    };
    check("opened");
    const int32_t right = w->rightTick;
    // The bars a wider screen gains, as the resize interprets them.
    pw::show_window(w->owner->window, pw::Show::ShowMaximized);
    ASSERT_TRUE(pw::pump_until_idle());
    currentScoreWindow = w;
    ASSERT_GT(w->rightTick, right);
    check("maximised");
    // One bar inside the first line.
    const RefreshRange one{1u << slot, kBar + 10, kBar + 20, 1};
    refresh_changed(&one);
    check("one bar changed");
    currentScoreWindow = nullptr;
}

// The lines a screen shows are cut from measured bars: when the window grows or scrolls, the
// lines it comes to are filled by what their bars need, not by the widths they were given
// before their bars were measured (a line of one bar where four fit).
TEST_F(RefreshTest, EveryLineOnTheScreenTakesTheBarsThatFitIt)
{
    const int16_t slot = slot_with_notes(40, 96);
    ScoreWindow* w = open_laid_out(slot);
    ASSERT_NE(w, nullptr);
    pw::move_window(w->owner->window, 0, 0, 600, 300, true);
    ASSERT_TRUE(pw::pump_until_idle());
    currentScoreWindow = w;
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        int shown = 0;
        for (LayoutLine* l = first_layout_line(); l != nullptr && l->position < w->rightTick; l = static_cast<LayoutLine*>(l->next)) {
            ++shown;
            int32_t sum = 0;
            for (const LayoutBar* b = l->bars; b != nullptr; b = static_cast<const LayoutBar*>(b->next)) {
                EXPECT_NE(b->barFlags & kBarNaturalMeasured, 0) << "bar at " << b->position;
                sum += b->naturalWidth;
            }
            const auto* next = static_cast<const LayoutLine*>(l->next);
            if (next == nullptr || next->position >= w->rightTick || next->bars == nullptr)
                continue;
            EXPECT_TRUE(l->barCount == scorePrefs.barsPerLine || sum + next->bars->naturalWidth > w->layoutWidth)
                << "the line at " << l->position << " holds " << l->barCount << " bars and would take the next";
        }
        EXPECT_GE(shown, 2);
    };
    check("small");
    pw::show_window(w->owner->window, pw::Show::ShowMaximized);
    ASSERT_TRUE(pw::pump_until_idle());
    currentScoreWindow = w;
    check("maximised");
    Scroller& h = w->horizontalScroller;
    h.position = w->rightTick + 100;
    EXPECT_EQ(scroll_horizontally_bars(&h), 1);
    check("a screen on");
    currentScoreWindow = nullptr;
}

// A bar changed in a later line is linked into the column chain again and spaced with its
// line: its chords stand in time order after the line's start, as before the change.
TEST_F(RefreshTest, AChangedBarInALaterLineIsSpacedWithItsLine)
{
    const int16_t slot = slot_with_notes(40, 384);
    ScoreWindow* w = open_maximised(slot);
    ASSERT_NE(w, nullptr);
    ASSERT_GE(lines_of(w).size(), 3u);
    StaffRecord* line = line_record(w, 2);
    auto places = [&] {
        std::vector<std::pair<int32_t, int16_t>> out;
        for (const ScoreSymbol* t = line->next; t != nullptr && (t->flags & kSymbolBoundary) == 0 && t->position < kScoreEnd; t = t->next)
            if (symbol_type(t) == kSymChord && (t->flags & kSymbol8000) == 0)
                out.emplace_back(t->position, static_cast<const ChordSymbol*>(t)->x);
        return out;
    };
    const auto before = places();
    ASSERT_GE(before.size(), 8u);
    const RefreshRange one{1u << slot, line->position + kBar + 10, line->position + kBar + 20, 1};
    refresh_changed(&one);
    EXPECT_EQ(places(), before) << "the same chords at the same places";
    currentScoreWindow = nullptr;
}

// Joining the lines for a new layout deletes the automatic symbols: the triplet marks of the
// beat groups come back with the lines cut again.
TEST_F(RefreshTest, TripletMarksStayThroughARelayout)
{
    const int16_t slot = slot_with_notes(24, 128);
    ScoreWindow* w = open_laid_out(slot);
    ASSERT_NE(w, nullptr);
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
        s->displayFlags |= kStaffAutoTriplets;
    refresh_staves(kAllStaves);
    auto marks = [&] {
        int n = 0;
        for (ScoreSymbol* s = w->firstStaff->next; s != nullptr && s->position < kScoreEnd; s = s->next)
            n += s->key == kAutomaticTripletKey && s->position < w->rightTick ? 1 : 0;
        return n;
    };
    const int before = marks();
    ASSERT_GT(before, 0);
    relayout_lines();
    EXPECT_EQ(w->flags & kScoreJoined, 0);
    EXPECT_EQ(marks(), before);
    currentScoreWindow = nullptr;
}

// Where the refresh of a changed note reaches, from widen_range.
TEST_F(RefreshTest, AChangedNoteWidensToWholeBarsTiesGraceNotesAndItsGroups)
{
    const int16_t slot = slot_with_notes(8, 0);
    EventNode* crossing = add_event(slot, kBar + 1200, 0x90, 72, 100, 400);       // over the bar line at 3072
    EventNode* inside = add_event(slot, 2 * kBar + 1200, 0x90, 74, 100, 300);     // ends at 4572
    EventNode* half = add_event(slot, 4 * kBar + 768, 0x90, 67, 100, 768);
    EventNode* grace = add_event(slot, 6 * kBar + 1500, 0x90, 76, 100, 30);
    add_event(slot, 7 * kBar, 0x90, 77, 100, 384);                                 // its main note
    add_event(slot, 5 * kBar + 768, 0x90, 65, 100, 384);                           // stops the walks before it
    ScoreWindow* w = open_laid_out(slot);
    ASSERT_NE(w, nullptr);
    grace->note_attribute |= kDisplayGrace;   // the opening clears the display bits
    refresh_staves(kAllStaves);
    ASSERT_EQ(w->rightTick, 8 * kBar);
    const NoteSymbol* halfNote = nullptr;
    for (ScoreSymbol* t = w->firstStaff->next; t != nullptr && t->position < kScoreEnd; t = t->next)
        if (symbol_type(t) == kSymNote && static_cast<NoteSymbol*>(t)->event == half)
            halfNote = static_cast<NoteSymbol*>(t);
    ASSERT_NE(halfNote, nullptr);
    ASSERT_EQ(halfNote->length, 768);
    struct Case {
        const char* name;
        EventNode* event;
        const NoteSymbol* note;
        uint16_t length;          // the event's length for the case
        int32_t from, to;
    };
    const Case cases[] = {
        {"a note inside its bar: the bar", inside, nullptr, 300, 2 * kBar, 3 * kBar},
        {"a note over the bar line: both bars", crossing, nullptr, 400, kBar, 3 * kBar},
        {"a grace note: up to past its main note", grace, nullptr, 30, 6 * kBar, 7 * kBar + 384},
        {"a shortened note: its bar only", half, halfNote, 300, 4 * kBar, 5 * kBar},
        {"a note grown past its bar: the next bar too", half, halfNote, 1200, 4 * kBar, 6 * kBar},
    };
    for (const Case& c : cases) {
        c.event->length = c.length;
        int32_t from = 0, to = 0;
        empty_ticks(&from, &to);
        EXPECT_EQ(widen_range(nullptr, const_cast<NoteSymbol*>(c.note), c.event, &from, &to), 1);
        EXPECT_EQ(from, c.from) << c.name;
        EXPECT_EQ(to, c.to) << c.name;
    }
    half->length = 768;

    // One edit's eleventh widening takes the whole window.
    set_widen_nesting(1);
    for (int n = 1; n <= 11; ++n) {
        int32_t from = 0, to = 0;
        empty_ticks(&from, &to);
        widen_range(nullptr, nullptr, inside, &from, &to);
        EXPECT_EQ(from, n <= 10 ? 2 * kBar : w->leftTick) << n;
        EXPECT_EQ(to, n <= 10 ? 3 * kBar : w->rightTick) << n;
    }
    set_widen_nesting(0);
    int32_t from = 0, to = 0;
    empty_ticks(&from, &to);
    widen_range(nullptr, nullptr, inside, &from, &to);
    EXPECT_EQ(to, 3 * kBar) << "a new edit counts from nothing";
    currentScoreWindow = nullptr;
}

// An empty range repaints nothing, a short change the lines it covers (a distant line keeps
// its pixels), a change of more than ten bars the whole score.
TEST_F(RefreshTest, ARefreshRepaintsTheLinesOfItsRangeOrTheWholeScore)
{
    const int16_t slot = slot_with_notes(40, 384);
    ScoreWindow* w = open_maximised(slot);
    ASSERT_NE(w, nullptr);
    ASSERT_GE(lines_of(w).size(), 8u);
    push_and_draw_to(w->owner);
    redraw_score(nullptr, kRedrawScoreContent);
    StaffRecord* changed = line_record(w, 4);
    const ClassicRect firstBand = band_of(line_record(w, 0));
    const ClassicRect changedBand = band_of(changed);
    const ClassicRect eighthBand = band_of(line_record(w, 7));

    mark_score_area(w);
    const std::vector<pg::ColorRef> marked = sample(w->scoreRect);
    const std::vector<pg::ColorRef> markedFirst = sample(firstBand);
    const std::vector<pg::ColorRef> markedEighth = sample(eighthBand);
    ASSERT_FALSE(mostly_white(changedBand));
    RefreshRange empty{};
    empty_range(&empty);
    EXPECT_EQ(empty.from, kEmptyFrom);
    EXPECT_EQ(empty.to, kEmptyTo);
    empty.staffMask = kAllStaves;
    EXPECT_EQ(refresh_range(&empty, kRefreshDefault | kRefreshRepaint), 1);
    EXPECT_EQ(sample(w->scoreRect), marked) << "nothing repainted";

    // One bar of the fifth line.
    const RefreshRange one{1u << slot, changed->position + 10, changed->position + 20, 1};
    refresh_changed(&one);
    EXPECT_TRUE(mostly_white(changedBand)) << "its line is repainted";
    EXPECT_EQ(sample(firstBand), markedFirst) << "the first line is not";
    EXPECT_EQ(sample(eighthBand), markedEighth) << "the eighth line is not";

    // Twenty bars: whole staves.
    mark_score_area(w);
    const RefreshRange twenty{1u << slot, w->leftTick, w->leftTick + 20 * kBar, 1};
    refresh_changed(&twenty);
    EXPECT_TRUE(mostly_white(band_of(line_record(w, 0))));
    EXPECT_TRUE(mostly_white(band_of(line_record(w, 7))));
    pop_draw_target();
    currentScoreWindow = nullptr;
}

// A note played into the shown part (the MIDI input queue read by step input, which marks it
// recorded) appears on its line at the window's next frame tick a second on (virtual clock),
// and only its lines are repainted.
TEST_F(RefreshTest, RecordedNotesRepaintOnlyTheirLines)
{
    const int16_t slot = slot_with_notes(40, 768);
    ScoreWindow* w = open_maximised(slot);
    ASSERT_NE(w, nullptr);
    ASSERT_GE(lines_of(w).size(), 8u);
    push_and_draw_to(w->owner);
    redraw_score(nullptr, kRedrawScoreContent);
    const int32_t at = line_record(w, 4)->position + 384;
    const ClassicRect firstBand = band_of(line_record(w, 0));
    const ClassicRect eighthBand = band_of(line_record(w, 7));
    mark_score_area(w);
    const std::vector<pg::ColorRef> markedFirst = sample(firstBand);
    const std::vector<pg::ColorRef> markedEighth = sample(eighthBand);

    recordedNotesLookMs = plat::clock_ms();
    reset_midi_input_queue();
    ASSERT_TRUE(push_midi_input(0x80 | 79 << 8 | 40 << 16, 0, 0));
    StepInputRecord input{};
    input.editSlot = slot;
    input.stepLength = 192;
    input.stepPosition = at;
    input.part = get_edit_list(slot)->part;
    input.drumOverride = -1;
    const uint8_t on[4] = {0x90, 79, 100, 0};
    std::copy(std::begin(on), std::end(on), input.message);
    ASSERT_EQ(step_input(&input), 1);
    ASSERT_EQ(recorded_slot_mask.load(), 1u << slot);
    send_window_event(w->owner, kEventTick);
    EXPECT_EQ(note_at(line_record(w, 4), at), nullptr) << "within a second of the last look nothing is shown";
    clock_->advance(1001);
    send_window_event(w->owner, kEventTick);
    currentScoreWindow = w;
    EXPECT_EQ(recorded_slot_mask.load(), 0u);
    ASSERT_NE(note_at(line_record(w, 4), at), nullptr) << "the recorded note is shown";
    EXPECT_TRUE(mostly_white(band_of(line_record(w, 4))));
    EXPECT_EQ(sample(firstBand), markedFirst) << "the first line is not repainted";
    EXPECT_EQ(sample(eighthBand), markedEighth) << "the eighth line is not repainted";
    reset_midi_input_queue();
    pop_draw_target();
    currentScoreWindow = nullptr;
}

intptr_t swallow_send(uint32_t, int16_t) { return 0; }

// The same through the sequencer: notes played into the in-process loopback MIDI device while
// the song records from the fifth line (virtual clock) land in the shown part; the window's
// frame tick a second after it last looked shows them, repainting only their line.
TEST_F(RefreshTest, NotesRecordedThroughTheLoopbackDeviceRepaintOnlyTheirLines)
{
    const int16_t slot = slot_with_notes(40, 768);
    ScoreWindow* w = open_maximised(slot);
    ASSERT_NE(w, nullptr);
    ASSERT_GE(lines_of(w).size(), 8u);
    push_and_draw_to(w->owner);
    redraw_score(nullptr, kRedrawScoreContent);
    StaffRecord* fifth = line_record(w, 4);
    const int32_t from = fifth->position;
    const ClassicRect firstBand = band_of(line_record(w, 0));
    const ClassicRect eighthBand = band_of(line_record(w, 7));
    mark_score_area(w);
    const std::vector<pg::ColorRef> markedFirst = sample(firstBand);
    const std::vector<pg::ColorRef> markedEighth = sample(eighthBand);
    ASSERT_FALSE(mostly_white(band_of(fifth)));

    // The sequencer on the virtual clock, its only input fed by the second output, "Loop"; the
    // thru echo goes to the first, "Synth", the track's port.
    clock_->set_quantum_ns(1);
    TM(51, 1);
    ASSERT_EQ(start_sequencer(), 1);
    keld::forget_midi_devices();
    plat::midi::OutCaps synth;
    synth.name = "Synth";
    plat::midi::OutCaps loopOut;
    loopOut.name = "Loop";
    plat::midi::InCaps keys;
    keys.name = "Keys";
    plat::midi::test::set_devices({synth, loopOut}, {keys});
    plat::midi::test::loopback(1, 0);
    keld::list_midi_devices();
    midi_send_function.store(swallow_send);   // the part's playback goes nowhere, not into the loop
    glbtm->prerollMs = 0;
    reset_midi_input_queue();
    clear_held_record_notes();
    slot_record_state.record_slots[0] = slot;
    const auto run_ms = [this](uint32_t ms) {
        clock_->advance(ms);
        clock_->settle();
    };
    std::unique_ptr<plat::midi::Out> loop;
    ASSERT_EQ(plat::midi::Out::open(1, loop), plat::Error::Success);
    struct Stop {
        ~Stop()
        {
            TM(1);
            live_transport_block().recordFlags = 0;
            TM(7, 0);
            slot_record_state.record_slots[0] = -1;
            midi_send_function.store(nullptr);
            stop_sequencer();
            keldm::shutdown();
            keld::forget_midi_devices();
            reset_midi_input_queue();
        }
    } stop;
    TM(3, from);
    run_ms(2);
    live_transport_block().recordFlags = kRecordingNow | kRecordTakeStarted;
    TM(2);
    recordedNotesLookMs = plat::clock_ms();
    // Two notes, 250 ms (192 ticks at 120 bpm) after the start and half a beat long each.
    run_ms(250);
    ASSERT_EQ(loop->send_short(0x92 | 79 << 8 | 100 << 16), plat::Error::Success);
    run_ms(250);
    ASSERT_EQ(loop->send_short(0x82 | 79 << 8 | 40 << 16), plat::Error::Success);
    ASSERT_EQ(loop->send_short(0x92 | 81 << 8 | 100 << 16), plat::Error::Success);
    run_ms(250);
    ASSERT_EQ(loop->send_short(0x82 | 81 << 8 | 40 << 16), plat::Error::Success);
    run_ms(20);
    ASSERT_NE(recorded_slot_mask.load() & 1u << slot, 0u) << "the notes are recorded into the shown part";
    std::vector<const EventNode*> taken;
    for (const EventNode* e = get_edit_list(slot)->next; e != nullptr && e->next != nullptr; e = e->next)
        if ((e->status & 0xF0) == 0x90 && (e->data1 == 79 || e->data1 == 81))
            taken.push_back(e);
    ASSERT_EQ(taken.size(), 2u);
    for (const EventNode* e : taken) {
        EXPECT_GE(e->position, from);
        EXPECT_LT(e->position, fifth->endPosition);
        EXPECT_NE(e->length, kOpenLength);
        EXPECT_NE(e->flags & kRecordedEvent, 0);
    }

    // The notes stand on the fifth line once the window looks, a second after it last did.
    const auto recorded_on_line = [](StaffRecord* line) {
        int count = 0;
        for (ScoreSymbol* s = line->next; s != nullptr && symbol_type(s) != kSymStaff && s->position < kScoreEnd; s = s->next)
            if (symbol_type(s) == kSymNote && (static_cast<NoteSymbol*>(s)->pitch == 79 || static_cast<NoteSymbol*>(s)->pitch == 81))
                ++count;
        return count;
    };
    EXPECT_EQ(recorded_on_line(fifth), 0) << "not shown before the window looks";
    run_ms(1001 - 770);
    send_window_event(w->owner, kEventTick);
    currentScoreWindow = w;
    EXPECT_EQ(recorded_slot_mask.load() & 1u << slot, 0u);
    fifth = line_record(w, 4);
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(recorded_on_line(fifth), 2) << "both recorded notes are shown on their line";
    EXPECT_TRUE(mostly_white(band_of(fifth))) << "their line is repainted";
    EXPECT_EQ(sample(firstBand), markedFirst) << "the first line is not repainted";
    EXPECT_EQ(sample(eighthBand), markedEighth) << "the eighth line is not repainted";
    pop_draw_target();
    currentScoreWindow = nullptr;
}

}  // namespace
}  // namespace arrtest
