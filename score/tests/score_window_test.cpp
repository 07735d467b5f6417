// Score windows over the headless frame: opening on edit slots, the open counts several
// editors share, keeping and dropping the edits, a refused opening, the handler's rules
// for events before the window is live and for pending change notices, and the recorded
// notes of the frame tick.

#include <algorithm>
#include <cstdlib>
#include <vector>
#include "editors/tests/part_editor_fixture.h"
#include "platform/base/clock.h"
#include "platform/gfx/draw.h"
#include "score/glyph_table.h"
#include "score/score_handler.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_metrics.h"
#include "score/symbol_operations.h"
#include "sequencer/record_lists.h"
#include "services/memory.h"
#include "shell/start/texts.h"

namespace arrtest {
namespace {

class ScoreWindowTest : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        init_symbol_pools();
        recorded_slot_mask = 0;
    }
    void TearDown() override
    {
        while (document_windows != nullptr)
            if (close_document_window(document_windows, kScoreCloseDrop) == 0)
                break;
        EXPECT_EQ(openScoreWindowCount, 0);
        EXPECT_FALSE(symbol_pools_ready());
        recorded_slot_mask = 0;
        rememberedScoreState = RememberedScoreState{};
        PartEditorTest::TearDown();
    }
    static ChildWindow* open_score(std::initializer_list<int16_t> slots)
    {
        int16_t args[16] = {};
        uint32_t mask = 0;
        int i = 0;
        for (int16_t s : slots) {
            mask |= 1u << s;
            if (i < 11)
                args[i++] = s;
        }
        for (; i < 11; ++i)
            args[i] = -1;
        args[12] = int16_t(mask & 0xFFFF);
        args[13] = int16_t(mask >> 16);
        return create_child_window(score_window_handler, 0xAF, kScoreEditorKind, args, ChildWindow::kDocument);
    }
    static ScoreWindow* score_of(ChildWindow* w) { return static_cast<ScoreWindow*>(w->user); }
    static std::vector<int> pitches_after_reload(TrackRecord* part)
    {
        const int16_t slot = load_part_for_edit(part);
        std::vector<int> pitches;
        for (EventNode* e = get_edit_list(slot)->next; e != nullptr && e->next != nullptr; e = e->next)
            pitches.push_back(e->data1);
        release_edit_slot(slot);
        return pitches;
    }
    static std::vector<int> staff_tracks(ScoreWindow* w)
    {
        std::vector<int> tracks;
        for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
            tracks.push_back(s->track);
        return tracks;
    }
    static int16_t key(ChildWindow* w, int16_t code)
    {
        w->args[0] = code;
        return send_window_event(w, kEventKey);
    }
};

TEST_F(ScoreWindowTest, OpensAStaffPerPartAndTwoForASplitTrackOverWholeBars)
{
    add_track(0, "Keys");
    add_track(0, "Piano");
    TrackRecord* a = part_with_notes(0, 1536 + 200, 1000, "A", {{0, 60}});
    TrackRecord* b = part_with_notes(1, 3072, 1536 * 2, "B", {{0, 48}, {384, 72}});
    get_track(1, 0)->setting_48 = 60;   // the piano splits at middle C
    const int16_t sa = load_part_for_edit(a);
    const int16_t sb = load_part_for_edit(b);
    ChildWindow* w = open_score({sa, sb});
    ASSERT_NE(w, nullptr);
    ScoreWindow* score = score_of(w);
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->owner, w);
    EXPECT_EQ(score->staffCount, 3);
    EXPECT_EQ(staff_tracks(score), (std::vector<int>{sa, sb, sb}));
    StaffRecord* second = score->firstStaff->nextStaff;
    EXPECT_NE(second->flags & kStaffFirstOfTrack, 0);
    EXPECT_EQ(second->nextStaff->flags & kStaffFirstOfTrack, 0);
    EXPECT_EQ(second->nextStaff->defaultClef, 1);
    EXPECT_EQ(score->startTick, 1536);                  // down to the bar line
    EXPECT_EQ(score->endTick, 1536 * 4);                // the bar line after the parts
    EXPECT_EQ(score->leftTick, score->startTick);       // the song stands before the parts
    EXPECT_EQ(score->commitMode, kCommitKeep);
    EXPECT_EQ(score->partMask, (1u << sa) | (1u << sb));
    EXPECT_EQ(uint32_t(w->subtype), score->partMask);
    EXPECT_EQ(w->type, kScoreEditorKind);
    EXPECT_EQ(openScoreWindowCount, 1);
    EXPECT_TRUE(symbol_pools_ready());
    EXPECT_EQ(slot_editor_count[sa], 1);
    EXPECT_STREQ(w->title, "A");
}

TEST_F(ScoreWindowTest, ASongPositionInsideThePartsStartsTheWindowAtItsBar)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 1536 * 4, "Riff", {{0, 60}});
    live_transport_block().songPosition = 1536 * 2 + 100;
    ChildWindow* w = open_score({load_part_for_edit(part)});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(score_of(w)->leftTick, 1536 * 2);
    EXPECT_EQ(score_of(w)->openPosition, 1536 * 2 + 100);
}

TEST_F(ScoreWindowTest, TwoWindowsShareASlotAndOnlyTheLastCloseCommits)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 1536, "Riff", {{0, 60}, {384, 64}});
    const int16_t slot = load_part_for_edit(part);
    ChildWindow* first = open_score({slot});
    ChildWindow* second = open_score({slot});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(slot_editor_count[slot], 2);
    EXPECT_EQ(openScoreWindowCount, 2);
    get_edit_list(slot)->next->data1 = 67;
    key(first, 13);                                // Return: close and keep
    ASSERT_TRUE(pw::pump_until_idle());
    EXPECT_EQ(openScoreWindowCount, 1);
    EXPECT_EQ(slot_editor_count[slot], 1);
    EXPECT_NE(edit_slot_table.in_use[slot], 0);    // still open in the other window
    EXPECT_TRUE(symbol_pools_ready());
    EXPECT_TRUE(glyph_bitmap()) << "the glyph bitmap lives while a window is open";
    key(second, 13);
    ASSERT_TRUE(pw::pump_until_idle());
    EXPECT_EQ(document_windows, nullptr);
    EXPECT_EQ(edit_slot_table.in_use[slot], 0);
    EXPECT_FALSE(symbol_pools_ready());
    EXPECT_FALSE(glyph_bitmap());
    EXPECT_EQ(pitches_after_reload(part), (std::vector<int>{67, 64}));
}

TEST_F(ScoreWindowTest, EscapeAndTheDiscardingCloseCodeDropTheEdits)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 1536, "Riff", {{0, 60}});
    close_without_question = 0;   // as in the program: the window's own close asks nothing
    for (const bool escape : {true, false}) {
        const int16_t slot = load_part_for_edit(part);
        ChildWindow* w = open_score({slot});
        ASSERT_NE(w, nullptr);
        get_edit_list(slot)->next->data1 = 70;
        shown_boxes().clear();
        if (escape)
            EXPECT_EQ(key(w, 9101), 1);
        else
            close_wind(w, kScoreCloseDrop);
        ASSERT_TRUE(pw::pump_until_idle());
        EXPECT_TRUE(shown_boxes().empty()) << shown_boxes()[0].text;
        EXPECT_EQ(document_windows, nullptr);
        EXPECT_EQ(edit_slot_table.in_use[slot], 0);
        EXPECT_EQ(pitches_after_reload(part), (std::vector<int>{60})) << (escape ? "Escape" : "1027");
    }
    // The window remembers its state for the next one, never page mode.
    EXPECT_NE(uint16_t(rememberedScoreState.widthHeight), 0);
}

TEST_F(ScoreWindowTest, ARefusedOpeningLeavesNoRecordCountOrPool)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 1536, "Riff", {{0, 60}});
    const int16_t slot = load_part_for_edit(part);
    const std::string failed = score_text(kTextScoreFailed);
    static const MemoryHooks refusing{[](std::size_t n) { return std::calloc(1, n); }, [](void* p) { std::free(p); },
                                      [] { return int64_t(0); }};
    ChildWindow owner{};
    owner.args[0] = slot;
    owner.args[1] = -1;
    owner.args[12] = int16_t(1u << slot);
    shown_boxes().clear();
    const MemoryHooks* kept = set_memory_hooks(&refusing);
    const int16_t opened = open_score_window(&owner);
    set_memory_hooks(kept);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(owner.user, nullptr);
    EXPECT_EQ(currentScoreWindow, nullptr);
    EXPECT_EQ(openScoreWindowCount, 0);
    EXPECT_EQ(slot_editor_count[slot], 0);
    EXPECT_FALSE(symbol_pools_ready());
    EXPECT_EQ(scoreWorkBlocks, nullptr);
    ASSERT_EQ(shown_boxes().size(), 1u);
    EXPECT_EQ(shown_boxes()[0].text, failed);
    EXPECT_EQ(edit_slot_table.in_use[slot], 0);
    // The next opening works.
    ChildWindow* w = open_score({load_part_for_edit(part)});
    EXPECT_NE(w, nullptr);
    EXPECT_EQ(openScoreWindowCount, 1);
}

TEST_F(ScoreWindowTest, AnEventBeforeTheWindowIsLiveAnswersNothing)
{
    ChildWindow record{};
    ScoreWindow score{};
    score.commitMode = 129;
    record.user = &score;
    for (int16_t event : {kEventActivate, kEventPaint, kEventKey, kEventTick, kEventCommand, kEventDeactivate}) {
        EXPECT_EQ(score_window_handler(&record, event), 0) << event;
        EXPECT_EQ(score.commitMode, 129);
        EXPECT_EQ(currentScoreWindow, nullptr);
        EXPECT_EQ(score_stack_depth(), 0);
    }
}

// A window of the part editors' kind that keeps the commands it is sent.
std::vector<std::vector<int16_t>> received;
int16_t listening_editor(ChildWindow* window, int16_t event)
{
    if (event == kEventCommand)
        received.emplace_back(window->args, window->args + 5);
    return 1;
}

TEST_F(ScoreWindowTest, APendingNoticeWaitsForAStepThatMaySendIt)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 1536, "Riff", {{0, 60}});
    const int16_t slot = load_part_for_edit(part);
    ChildWindow* w = open_score({slot});
    ASSERT_NE(w, nullptr);
    int16_t args[16] = {};
    ChildWindow* other = create_child_window(listening_editor, 0xAF, kKeyEditorWindow, args, ChildWindow::kDocument);
    ASSERT_NE(other, nullptr);
    other->subtype = int32_t(1u << slot);
    received.clear();
    ScoreWindow* score = score_of(w);
    score->commitMode = 131;
    score->changedParts = 1u << slot;
    EXPECT_EQ(key(w, 'Q'), 0);                  // not handled: the notice waits
    EXPECT_EQ(score->commitMode, 131);
    EXPECT_TRUE(received.empty());
    w->args[0] = 0, w->args[1] = 0, w->args[2] = 20, w->args[3] = 20;
    send_window_event(w, kEventPaint);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (std::vector<int16_t>{10, 200, int16_t(1u << slot), 0, 1}));
    EXPECT_EQ(score->commitMode, kCommitKeep);
    // A command puts the mode back without a notice.
    score->commitMode = 129;
    score->changedParts = 1u << slot;
    w->args[0] = 1234;
    send_window_event(w, kEventCommand);
    EXPECT_EQ(score->commitMode, kCommitKeep);
    EXPECT_EQ(received.size(), 1u);
    // Edits dropped by the close command.
    w->args[0] = 30;
    send_window_event(w, kEventCommand);
    ASSERT_TRUE(pw::pump_until_idle());
    EXPECT_EQ(edit_slot_table.in_use[slot], 0);
    close_document_window(other, kScoreCloseDrop);
}

TEST_F(ScoreWindowTest, AnOpenRecordedNoteKeepsItsSlotMarked)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 1536 * 2, "Riff", {});
    const int16_t slot = load_part_for_edit(part);
    ChildWindow* w = open_score({slot});
    ASSERT_NE(w, nullptr);
    EventNode* held = add_event(slot, 384, 0x90, 62, 90, 0);
    held->flags = kRecordedEvent | kNodeHasLength;
    held->length = kOpenLength;
    EventNode* done = add_event(slot, 768, 0x90, 64, 90, 96);
    done->flags |= kRecordedEvent;
    const uint32_t bit = 1u << slot;
    recorded_slot_mask = bit;
    currentScoreWindow = score_of(w);
    recordedNotesLookMs = plat::clock_ms();
    RefreshRange range{};
    EXPECT_EQ(collect_recorded_notes(bit, &range), 0u);          // within a second of the last look
    EXPECT_EQ(range.staffMask, 0u);
    recordedNotesLookMs = plat::clock_ms() - 1001;
    EXPECT_EQ(collect_recorded_notes(bit, &range), bit);          // the held note is unfinished
    EXPECT_EQ(range.staffMask, bit);
    EXPECT_EQ(range.from, 768);
    EXPECT_EQ(range.to, 768);
    EXPECT_EQ(done->flags & kRecordedEvent, 0);
    EXPECT_NE(held->flags & kRecordedEvent, 0);
    EXPECT_EQ(recorded_slot_mask.load(), bit);
    // Once the note ends it is shown and the slot leaves the mask.
    held->length = 192;
    recordedNotesLookMs = plat::clock_ms() - 1001;
    EXPECT_EQ(collect_recorded_notes(bit, &range), 0u);
    EXPECT_EQ(range.staffMask, bit);
    EXPECT_EQ(recorded_slot_mask.load(), 0u);
    currentScoreWindow = nullptr;
}

namespace pg = plat::gfx;

// Drag feedback draws a glyph through the off-screen bitmap, inverting: drawn twice at the
// same place it leaves the window as it was.
TEST_F(ScoreWindowTest, AGlyphDrawnTwiceAsDragFeedbackLeavesTheBackground)
{
    add_track(0, "Keys");
    ChildWindow* w = open_score({load_part_for_edit(part_with_notes(0, 0, 1536, "Riff", {{0, 60}}))});
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pw::pump_until_idle());
    uint8_t record[kGlyphRecordBytes] = {0, 'A', 0, 0, 0xFF, 0xD0, 0, 0x70, 0, 0x30};
    ASSERT_EQ(load_glyph_table_from(record, sizeof record), 1);
    create_glyph_bitmap();
    ASSERT_TRUE(glyph_bitmap());
    int16_t size[2] = {};
    bitmap_size(glyph_bitmap(), size);
    EXPECT_EQ(size[0], kGlyphBitmapWidth);
    EXPECT_EQ(size[1], kGlyphBitmapHeight);
    create_glyph_bitmap();    // a second call keeps the bitmap
    push_and_draw_to(w);
    const ClassicRect area{40, 40, 140, 140};
    auto pixels = [&] {
        std::vector<pg::ColorRef> out;
        for (int16_t y = area.top; y <= area.bottom; ++y)
            for (int16_t x = area.left; x <= area.right; ++x)
                out.push_back(pg::get_pixel(draw_device(), {x, y}));
        return out;
    };
    // The staff drawing's coordinate scaling is not on here: a font of 40 pixels instead.
    StaffMetrics small = defaultStaffMetrics;
    small.fontSize = 40;
    select_staff_metrics(&small);
    select_brush(kBrushWhite);
    fill_rect(area);
    const std::vector<pg::ColorRef> before = pixels();
    set_drag_feedback_mode(true);
    EXPECT_EQ(draw_glyph(0, 60, 100), 0x70);
    const std::vector<pg::ColorRef> once = pixels();
    EXPECT_NE(once, before) << "the glyph shows";
    EXPECT_EQ(draw_glyph(0, 60, 100), 0x70);
    EXPECT_EQ(pixels(), before) << "the second drawing removes it";
    set_drag_feedback_mode(false);
    select_staff_metrics(nullptr);
    pop_draw_target();
    delete_glyph_bitmap();
    EXPECT_FALSE(glyph_bitmap());
    free_glyph_table();
}

// One symbol redrawn at once is an inverting overlay: twice leaves the window as it was; a
// highlight inverted twice too.
TEST_F(ScoreWindowTest, ASymbolRedrawnTwiceOrHighlightedTwiceLeavesTheWindow)
{
    add_track(0, "Keys");
    ChildWindow* w = open_score({load_part_for_edit(part_with_notes(0, 0, 1536, "Riff", {{0, 60}}))});
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pw::pump_until_idle());
    ScoreWindow* sw = score_of(w);
    StaffRecord* staff = sw->firstStaff;
    ASSERT_NE(staff, nullptr);
    currentScoreWindow = sw;
    const bool ownBuffer = !offscreen_buffer();
    if (ownBuffer)
        create_offscreen_buffer();
    ASSERT_TRUE(offscreen_buffer());
    push_and_draw_to(w);
    const ClassicRect area = sw->scoreRect;
    auto pixels = [&] {
        std::vector<pg::ColorRef> out;
        for (int16_t y = area.top; y <= std::min<int16_t>(area.bottom, 200); y += 1)
            for (int16_t x = area.left; x <= std::min<int16_t>(area.right, 300); x += 3)
                out.push_back(pg::get_pixel(draw_device(), {x, y}));
        return out;
    };
    const std::vector<pg::ColorRef> before = pixels();
    redraw_symbol(staff, staff);
    EXPECT_NE(pixels(), before) << "the staff's lines inverted";
    redraw_symbol(staff, staff);
    EXPECT_EQ(pixels(), before);
    EXPECT_TRUE(highlight_symbol(staff));
    EXPECT_NE(pixels(), before);
    EXPECT_TRUE(highlight_symbol(staff));
    EXPECT_EQ(pixels(), before);
    set_draw_mode(0);
    pop_draw_target();
    if (ownBuffer)
        delete_offscreen_buffer();
    currentScoreWindow = nullptr;
}

TEST_F(ScoreWindowTest, BoxedAndFramedTextsMeasureWiderThanPlainOnes)
{
    add_track(0, "Keys");
    ChildWindow* w = open_score({load_part_for_edit(part_with_notes(0, 0, 1536, "Riff", {{0, 60}}))});
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pw::pump_until_idle());
    currentScoreWindow = score_of(w);
    push_and_draw_to(w);
    ClassicRect plain{}, boxed{}, framed{}, flat{};
    measure_styled_text(TextStyle{kFontArial, 1, 0, 0}, "Allegro", &plain);
    measure_styled_text(TextStyle{kFontArial, 1, kTextBoxed, 0}, "Allegro", &boxed);
    measure_styled_text(TextStyle{kFontArial, 1, kTextFramed, 0}, "Allegro", &framed);
    measure_styled_text(TextStyle{kFontArial, 1, 0, kTextNoDescent}, "Allegro", &flat);
    ASSERT_GT(plain.right, plain.left) << "the text measures";
    EXPECT_EQ(boxed.right - plain.right, 160);
    EXPECT_EQ(plain.top - boxed.top, 80);
    EXPECT_EQ(boxed.bottom - plain.bottom, 80);
    EXPECT_EQ(framed.right - plain.right, 96);
    EXPECT_EQ(framed.bottom - plain.bottom, 48);
    EXPECT_EQ(flat.bottom, 0);
    EXPECT_EQ(flat.right, plain.right);
    pop_draw_target();
    currentScoreWindow = nullptr;
}

}  // namespace
}  // namespace arrtest
