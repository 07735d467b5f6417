// Score windows over the headless frame: opening on edit slots, the open counts several
// editors share, keeping and dropping the edits, a refused opening, the handler's rules
// for events before the window is live and for pending change notices, and the recorded
// notes of the frame tick.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
#include "editors/tests/part_editor_fixture.h"
#include "score/tests/score_window_fixture.h"
#include "platform/base/clock.h"
#include "platform/gfx/draw.h"
#include "score/beat_groups.h"
#include "score/glyph_table.h"
#include "score/score_areas.h"
#include "score/score_handler.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "score/score_least.h"
#include "score/score_texts.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_metrics.h"
#include "score/staff_settings.h"
#include "score/staff_utilities.h"
#include "score/symbol_operations.h"
#include "sequencer/record_lists.h"
#include "services/memory.h"
#include "shell/start/texts.h"
#include "shell/windows/window_geometry.h"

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
    static ChildWindow* open_score(std::initializer_list<int16_t> slots) { return open_score_window_on(slots); }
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
    if (ownBuffer) {
        delete_offscreen_buffer();
        offscreen_enabled = 1;   // as a fresh process has it: the delete, a shut-down's step, clears it
    }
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


// ---- areas, redraw and scrolling ----

// The client rectangle of a window (right and bottom one past).
pw::Rect client_of_window(ChildWindow* w)
{
    pw::Rect c{};
    get_window_client_rect(w, &c);
    return c;
}

// The header rows decide where the score area begins; the bottom bar, the scrollers and the
// corner buttons sit at the client's right and bottom edges.
TEST_F(ScoreWindowTest, TheAreasFollowTheHeaderRowsAndTheClientEdges)
{
    add_track(0, "Keys");
    ChildWindow* w = open_score({load_part_for_edit(part_with_notes(0, 0, 1536, "Riff", {{0, 60}}))});
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pw::pump_until_idle());
    ScoreWindow* sw = score_of(w);
    currentScoreWindow = sw;
    const pw::Rect c = client_of_window(w);
    const int16_t W = int16_t(c.right), H = int16_t(c.bottom);
    struct Case {
        uint16_t windowFlags;
        int16_t barFlags;
        int16_t header;
        int16_t areaTop;
    };
    for (const Case& k : {Case{0, 0, 36 + 22, 36 + 22 + 3}, Case{0, kBarInfoLine, 36 + 18 + 22, 36 + 18 + 22 + 3},
                          Case{kScorePaletteHidden, 0, 36, 36 + 2}, Case{kScorePaletteHidden, kBarInfoLine, 54, 54 + 2},
                          Case{kScoreBarRowsHidden, kBarInfoLine, 0, 2}}) {
        sw->flags = uint16_t((sw->flags & ~(kScorePaletteHidden | kScoreBarRowsHidden)) | k.windowFlags);
        sw->editorBar.flags = k.barFlags;
        layout_window_areas();
        EXPECT_EQ(header_height(sw), k.header) << "flags " << k.windowFlags << " bar " << k.barFlags;
        EXPECT_EQ(sw->scoreRect, (ClassicRect{2, k.areaTop, int16_t(W - 17), int16_t(H - 17)}));
        EXPECT_EQ(sw->verticalScroller.rect[1], k.areaTop - 2);
    }
    EXPECT_EQ(sw->verticalScroller.rect[0], W - 17);
    EXPECT_EQ(sw->verticalScroller.rect[3], H - 18);
    // The horizontal scroller starts at the position field only when the bar shows it.
    EXPECT_EQ(sw->horizontalScroller.rect[0], 0);
    EXPECT_EQ(sw->horizontalScroller.rect[2], W - 54);
    sw->editorBar.flags = kBarShowsPositionField;
    layout_window_areas();
    EXPECT_EQ(sw->horizontalScroller.rect[0], 96);
    EXPECT_EQ(sw->positionField.rect, (ClassicRect{0, int16_t(H - 16), 96, H}));
    EXPECT_EQ(corner_button_rect(sw, 1), (ClassicRect{int16_t(W - 36), int16_t(H - 16), int16_t(W - 19), H}));
    EXPECT_EQ(corner_button_rect(sw, 2), (ClassicRect{int16_t(W - 54), int16_t(H - 16), int16_t(W - 37), H}));
    sw->flags = uint16_t(sw->flags & ~(kScorePaletteHidden | kScoreBarRowsHidden));
    sw->editorBar.flags = 0;
    refresh_window_geometry();
    currentScoreWindow = nullptr;
}

// The corner buttons hide and show the header rows and the palette row; the score area and
// the origin follow. With the rows hidden the palette button does nothing.
TEST_F(ScoreWindowTest, TheCornerButtonsHideAndShowTheHeaderRows)
{
    add_track(0, "Keys");
    ChildWindow* w = open_score({load_part_for_edit(part_with_notes(0, 0, 1536, "Riff", {{0, 60}}))});
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pw::pump_until_idle());
    ScoreWindow* sw = score_of(w);
    currentScoreWindow = sw;
    push_and_draw_to(w);
    refresh_window_geometry();
    const int16_t top = sw->scoreRect.top;
    const int16_t scrollY = sw->scrollY;
    ASSERT_EQ(top, 61);
    const ClassicRect button2 = corner_button_rect(sw, 2);
    EXPECT_EQ(score_area_press(button2.left + 2, button2.top + 2), 1);
    EXPECT_NE(sw->flags & kScorePaletteHidden, 0);
    EXPECT_EQ(sw->scoreRect.top, 36 + 2) << "the bar row and the border";
    EXPECT_EQ(sw->scrollY, scrollY - 22) << "the staves move up with the area";
    const ClassicRect button1 = corner_button_rect(sw, 1);
    EXPECT_EQ(score_area_press(button1.left + 2, button1.top + 2), 1);
    EXPECT_NE(sw->flags & kScoreBarRowsHidden, 0);
    EXPECT_EQ(sw->scoreRect.top, 2);
    EXPECT_EQ(header_height(sw), 0);
    // Hiding or showing the palette while the rows are hidden does nothing.
    toggle_palette_row();
    EXPECT_NE(sw->flags & kScorePaletteHidden, 0);
    EXPECT_EQ(sw->scoreRect.top, 2);
    toggle_editor_bar_rows();
    EXPECT_EQ(sw->flags & kScoreBarRowsHidden, 0);
    EXPECT_EQ(sw->scoreRect.top, 36 + 2) << "the bar row comes back, the palette stays hidden";
    toggle_palette_row();
    EXPECT_EQ(sw->scoreRect.top, top);
    EXPECT_EQ(sw->scrollY, scrollY);
    EXPECT_EQ(score_area_press(int16_t(sw->scoreRect.left + 40), int16_t(sw->scoreRect.top + 40)), 0)
        << "a press in the score area is not the areas' own";
    pop_draw_target();
    currentScoreWindow = nullptr;
}

// The vertical range covers the staves (200 pixels without any); the pixel scroll moves the
// origin; a scroll-mode horizontal scroll goes by whole bars and lays out only for a new bar.
TEST_F(ScoreWindowTest, ScrollersCoverTheStavesAndTheRangeOfBars)
{
    add_track(0, "Keys");
    ChildWindow* w = open_score({load_part_for_edit(part_with_notes(0, 0, 1536 * 12, "Long", {{0, 60}, {1536 * 11, 64}}))});
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pw::pump_until_idle());
    ScoreWindow* sw = score_of(w);
    currentScoreWindow = sw;
    push_and_draw_to(w);
    EXPECT_EQ(sw->leftTick, 0);
    EXPECT_EQ(sw->rightTick, 1536 * scorePrefs.barsPerLine) << "one line of the bars per line";
    set_horizontal_range();
    Scroller& h = sw->horizontalScroller;
    EXPECT_EQ(h.minimum, 0);
    EXPECT_EQ(h.maximum, sw->endTick - (sw->rightTick - sw->leftTick));
    EXPECT_EQ(h.page, (sw->rightTick - sw->leftTick) * 1000 / (sw->endTick - sw->startTick));
    EXPECT_EQ(h.line_step, 1536);
    EXPECT_EQ(h.scrolled, &scroll_horizontally_bars);
    // Inside the third bar: the window starts at that bar.
    h.position = 1536 * 2 + 700;
    EXPECT_EQ(scroll_horizontally_bars(&h), 1);
    EXPECT_EQ(sw->leftTick, 1536 * 2);
    EXPECT_EQ(h.position, 1536 * 2);
    EXPECT_EQ(sw->firstStaff->position, 1536 * 2);
    EXPECT_EQ(sw->editorBar.mousePosition, 1536 * 2) << "the bar shows the position";
    // Elsewhere in the same bar: nothing is laid out again.
    h.position = 1536 * 2 + 100;
    EXPECT_EQ(scroll_horizontally_bars(&h), 0);
    EXPECT_EQ(sw->leftTick, 1536 * 2);
    // Vertically by pixels.
    Scroller& v = sw->verticalScroller;
    set_vertical_range();
    int16_t bottom = 0;
    line_range(sw->firstStaff, &bottom);
    const int32_t total = units_to_pixels_y(int16_t(16 * sw->firstStaff->yOrigin + bottom));
    const int32_t area = sw->scoreRect.bottom - sw->scoreRect.top + 1;
    EXPECT_EQ(v.maximum, total - std::min(area, total));
    EXPECT_EQ(v.page, std::min(area, total) * 1000 / total);
    const int16_t scrollY = sw->scrollY;
    v.position = v.position + 7;
    EXPECT_EQ(scroll_vertically(&v), 7);
    EXPECT_EQ(sw->scrollY, scrollY - 7);
    EXPECT_EQ(scroll_vertically(&v), 0) << "the same position again moves nothing";
    // Without staves the range is 200 pixels.
    StaffRecord* kept = sw->firstStaff;
    sw->firstStaff = nullptr;
    v.position = 0;
    set_vertical_range();
    EXPECT_EQ(v.maximum, 200 - std::min<int32_t>(area, 200));
    EXPECT_EQ(v.page, std::min<int32_t>(area, 200) * 1000 / 200);
    sw->firstStaff = kept;
    pop_draw_target();
    currentScoreWindow = nullptr;
}

// A redraw of a rectangle outside the score area paints only the frame parts its flags name;
// the content flags paint the staves.
TEST_F(ScoreWindowTest, ARedrawOutsideTheScoreAreaPaintsOnlyTheNamedFrameParts)
{
    add_track(0, "Keys");
    ChildWindow* w = open_score({load_part_for_edit(part_with_notes(0, 0, 1536, "Riff", {{0, 60}}))});
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pw::pump_until_idle());
    ScoreWindow* sw = score_of(w);
    currentScoreWindow = sw;
    push_and_draw_to(w);
    const ClassicRect area = sw->scoreRect;
    const ClassicRect corner = corner_button_rect(sw, 1);
    auto sample = [&](const ClassicRect& r) {
        std::vector<pg::ColorRef> out;
        for (int16_t y = r.top; y <= r.bottom; y += 2)
            for (int16_t x = r.left; x <= r.right; x += 2)
                out.push_back(pg::get_pixel(draw_device(), {x, y}));
        return out;
    };
    // Mark both places, then redraw only the corner buttons over the whole window.
    select_brush(kBrushBlack);
    fill_rect(ClassicRect{area.left, area.top, int16_t(area.left + 300), int16_t(area.top + 200)});
    fill_rect(ClassicRect{corner.left, corner.top, int16_t(corner.right + 1), int16_t(corner.bottom + 1)});
    const ClassicRect scoreSample{area.left, area.top, int16_t(area.left + 299), int16_t(area.top + 199)};
    const std::vector<pg::ColorRef> marked = sample(scoreSample);
    const std::vector<pg::ColorRef> markedCorner = sample(corner);
    redraw_score(&corner, kRedrawCornerButton1 | kRedrawCornerButton2);
    EXPECT_NE(sample(corner), markedCorner) << "the corner button was painted";
    EXPECT_EQ(sample(scoreSample), marked) << "the score area was left alone";
    // The content flags: white paper with the staff lines.
    redraw_score(nullptr, kRedrawScoreContent);
    const std::vector<pg::ColorRef> drawn = sample(scoreSample);
    EXPECT_NE(drawn, marked);
    const auto white = std::count(drawn.begin(), drawn.end(), pg::ColorRef(0xFFFFFF));
    EXPECT_GT(white, int(drawn.size()) / 2);
    EXPECT_LT(white, int(drawn.size())) << "the staff lines are drawn";
    pop_draw_target();
    currentScoreWindow = nullptr;
}


// The staves take their voices from the track's voice table: one part in split mode stems
// its notes as they lie, the last chord of the shown range too; two voices by channel on one
// staff stem as their attributes say, the first voice up, the further one (drawn on the same
// lines) down, and their ties take the sides of their places in the group.
TEST_F(ScoreWindowTest, TheStavesStemTheirNotesAsTheirVoicesSay)
{
    add_track(0, "Keys");
    TrackRecord* part = add_part(0, 0, 0, 1536, "Riff");
    pack_notes(part, {{0, 64, 0}, {384, 65, 0}, {768, 64, 1}, {1152, 65, 1}});
    const int16_t slot = load_part_for_edit(part);
    ScoreWindow* w = score_of(open_score({slot}));
    ASSERT_NE(w, nullptr);
    currentScoreWindow = w;
    auto stems_up = [&](const StaffRecord* staff) {
        std::vector<bool> up;
        for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
            if (is_chord(s) && (static_cast<ChordSymbol*>(s)->chordFlags & kChordNotes) != 0)
                up.push_back((static_cast<ChordSymbol*>(s)->chordFlags & kChordStemsUp) != 0);
        return up;
    };
    StaffRecord* staff = w->firstStaff;
    EXPECT_EQ(staff->voiceEntry, -1) << "split mode";
    EXPECT_EQ(staff->stemFlags, kVoiceShowRests | kVoiceDisplayFree);
    EXPECT_EQ(staff->layoutFlags, staff->stemFlags);
    EXPECT_EQ(stems_up(staff), (std::vector<bool>{true, true, true, true})) << "E and F lie below the middle line";

    OpenStaffSettings open{};
    fill_staff_settings(staff, &open, true);
    open.record.polyphonyMode = 1;
    open.record.voices[0][0] = 0;
    open.record.voices[0][1] = 0x40;   // stems up
    open.record.voices[1][0] = 1;
    open.record.voices[1][1] = 0;      // stems down
    ASSERT_EQ(apply_staff_settings(&open), 1);
    ASSERT_EQ(w->staffCount, 2);
    StaffRecord* first = w->firstStaff;
    StaffRecord* further = first->nextStaff;
    // The staves' passes over the symbols the settings made anew.
    ASSERT_EQ(beat_group_pass(w->leftTick, w->rightTick), 1);
    staff_pass(first, w->leftTick, w->rightTick, w->partMask);
    EXPECT_EQ(first->voiceEntry, 0);
    EXPECT_EQ(further->voiceEntry, 1);
    EXPECT_EQ(further->voiceIndex, 1);
    EXPECT_EQ(first->stemFlags & (kStaffStemsUp | kStaffStemsFollow | kStaffTieRuleB), kStaffStemsUp | kStaffTieRuleB);
    EXPECT_EQ(further->stemFlags & (kStaffStemsUp | kStaffStemsFollow | kStaffTieRuleA), kStaffTieRuleA);
    EXPECT_TRUE(staff_is_glued(further));
    EXPECT_EQ(stems_up(first), (std::vector<bool>{true, true}));
    EXPECT_EQ(stems_up(further), (std::vector<bool>{false, false}));
    EXPECT_EQ(tie_rule_of(next_chord(first, false)), 1) << "the first voice ties above";
    EXPECT_EQ(tie_rule_of(next_chord(further, false)), 0) << "the further one below";
    currentScoreWindow = nullptr;
}

// A window set to start at a later bar shows the notes from that bar on, laid out from the
// line's start; set back, the first bar's again.
TEST_F(ScoreWindowTest, AWindowSetToALaterBarIsLaidOutFromThere)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 1536 * 3, "Riff", {{0, 64}, {1536, 65}, {3072, 67}});
    ScoreWindow* w = score_of(open_score({load_part_for_edit(part)}));
    ASSERT_NE(w, nullptr);
    currentScoreWindow = w;
    auto note_chords = [&] {
        std::vector<std::pair<int32_t, int16_t>> at;
        for (ScoreSymbol* s = w->firstStaff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
            if (is_chord(s) && (static_cast<ChordSymbol*>(s)->chordFlags & kChordNotes) != 0)
                at.emplace_back(s->position, static_cast<ChordSymbol*>(s)->x);
        return at;
    };
    const auto first = note_chords();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front().first, 0);
    EXPECT_GT(first.front().second, 0) << "spaced after the line's start";
    set_left_tick(1536);
    EXPECT_EQ(w->leftTick, 1536);
    const auto later = note_chords();
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(later.front().first, 1536) << "nothing of the first bar";
    EXPECT_EQ(later.front().second, first.front().second) << "at the line's first column place";
    set_left_tick(0);
    EXPECT_EQ(note_chords(), first);
    currentScoreWindow = nullptr;
}

// Node 1 of the track's settings list is reset when a part of the track is attached (its
// visibility bit 0x40 kept); the staves read it; it goes when no window shows the track.
TEST_F(ScoreWindowTest, AnAttachedPartResetsItsTracksSettingsNode)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 1536, "Riff", {{0, 60}});
    const int16_t slot = load_part_for_edit(part);
    const TrackRecord* track = get_track(0, 0);
    EXPECT_EQ(track_settings_node(track, 1), nullptr);
    ChildWindow* first = open_score({slot});
    ASSERT_NE(first, nullptr);
    TrackSettings* node = track_settings_node(track, 1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->lineCount, 5);
    EXPECT_EQ(node->lineDistance, 8);
    EXPECT_EQ(node->sizePercent, 100);
    EXPECT_EQ(node->voices[0][0], -1) << "an empty voice table";
    EXPECT_EQ(score_of(first)->firstStaff->settings, node);
    // Changed, then a second window attaches the part again.
    node->lineCount = 1;
    node->visibility = int16_t(0x8000 | kTrackSettingsKeptBit);
    ChildWindow* second = open_score({slot});
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(track_settings_node(track, 1), node);
    EXPECT_EQ(node->lineCount, 5);
    EXPECT_EQ(node->visibility, kTrackSettingsKeptBit) << "only the visibility bit outlives the reset";
    // A hidden node hides the staves of the track.
    node->visibility = -1;
    currentScoreWindow = score_of(second);
    rebuild_staff_chain();
    EXPECT_NE(score_of(second)->firstStaff->partFlags & kStaffPartHidden, 0);
    node->visibility = 0;
    rebuild_staff_chain();
    EXPECT_EQ(score_of(second)->firstStaff->partFlags & kStaffPartHidden, 0);
    currentScoreWindow = nullptr;
    ASSERT_EQ(close_document_window(second, kScoreCloseDrop), 1);
    EXPECT_EQ(track_settings_node(track, 1), node) << "the first window still shows the track";
    ASSERT_EQ(close_document_window(first, kScoreCloseDrop), 1);
    EXPECT_EQ(track_settings_node(track, 1), nullptr);
}

// Staves keep pointers to their tracks' nodes: nodes made and dropped for other tracks leave
// them where they are.
TEST(TrackSettingsNodes, ANodeStaysInPlaceWhileOthersComeAndGo)
{
    TrackRecord tracks[40]{};
    TrackSettings* first = reset_track_settings(&tracks[0]);
    ASSERT_NE(first, nullptr);
    first->lineCount = 1;
    for (int i = 1; i < 40; ++i)
        ASSERT_NE(reset_track_settings(&tracks[i]), nullptr);
    for (int i = 1; i < 40; i += 2)
        forget_track_settings(&tracks[i]);
    EXPECT_EQ(track_settings_node(&tracks[0], 1), first);
    EXPECT_EQ(first->lineCount, 1);
    EXPECT_EQ(track_settings_node(&tracks[2], 1)->lineCount, 5);
    for (const TrackRecord& t : tracks)
        forget_track_settings(&t);
    EXPECT_EQ(track_settings_node(&tracks[0], 1), nullptr);
}


// A text event keeps what fits of its style in its data bytes and the rest as escapes in
// front of its characters, in its part's slot; it reads back whole.
TEST_F(ScoreWindowTest, ATextEventKeepsItsStyleAndCharacters)
{
    add_track(0, "Keys");
    const int16_t slot = load_part_for_edit(part_with_notes(0, 0, 1536, "Riff", {{0, 60}}));
    EventNode* event = get_edit_list(slot)->next;
    ASSERT_NE(event->part, nullptr);
    ASSERT_EQ(event->part->edit_slot, slot);
    event->status = kTextEventStatus;
    ASSERT_EQ(store_text_style(event, TextStyle{300, 140, 0x1 | 0x8000, 0}, "\\iAllegro ma non troppo"), 1);
    EXPECT_EQ(event->data1, 125);
    EXPECT_EQ(event->data2, 126);
    char buffer[kTextBufferBytes];
    TextStyle style{};
    EXPECT_STREQ(read_text_style(event, &style, buffer), "Allegro ma non troppo");
    EXPECT_EQ(style.font, 300);
    EXPECT_EQ(style.size, 140);
    EXPECT_EQ(style.style, 0x8001) << "the text's own escapes gave way to the style's";
    EXPECT_EQ(style.flags, 0);
    // A long text is cut to what is read back.
    const std::string longText(400, 'a');
    ASSERT_EQ(store_text_style(event, TextStyle{4, 10, 0, 0}, longText.c_str()), 1);
    EXPECT_EQ(std::string(read_text_style(event, &style, buffer)), std::string(kStoredTextBytes - 1, 'a'));
    // No long data: the empty text in the data bytes' style; no slot: nothing is stored.
    EventNode plain{};
    plain.data1 = 7;
    plain.data2 = 9;
    EXPECT_STREQ(read_text_style(&plain, &style, buffer), "");
    EXPECT_EQ(style.font, 7);
    EXPECT_EQ(style.size, 9);
    EXPECT_EQ(store_text_style(&plain, TextStyle{4, 10, 0, 0}, "x"), 0);
    release_edit_slot(slot);
}


// A header change the vertical range can absorb moves the pixels below the header; one that
// would leave the position past the new maximum redraws everything instead.
TEST_F(ScoreWindowTest, AHeaderChangeScrollsOrRedrawsByTheVerticalRange)
{
    std::vector<int16_t> slots;
    for (int16_t t = 0; t < 8; ++t) {
        add_track(0, "Part");
        slots.push_back(load_part_for_edit(part_with_notes(t, 0, 1536, "P", {{0, 60}})));
    }
    ChildWindow* w = open_score({slots[0], slots[1], slots[2], slots[3], slots[4], slots[5], slots[6], slots[7]});
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pw::pump_until_idle());
    ScoreWindow* sw = score_of(w);
    currentScoreWindow = sw;
    push_and_draw_to(w);
    refresh_window_geometry();
    Scroller& v = sw->verticalScroller;
    ASSERT_GT(v.maximum, 60) << "the staves reach past the area";
    // From the top: the header's rows go and the pixels move up with them.
    const int16_t header = header_height(sw);
    sw->flags |= kScoreBarRowsHidden;
    EXPECT_EQ(resize_header(int16_t(-header)), 1);
    sw->flags = uint16_t(sw->flags & ~kScoreBarRowsHidden);
    EXPECT_EQ(resize_header(header), 1);
    // At the bottom the larger area lowers the maximum below the position.
    v.position = v.maximum;
    compute_origins();
    sw->flags |= kScoreBarRowsHidden;
    EXPECT_EQ(resize_header(int16_t(-header)), 0);
    EXPECT_EQ(v.position, v.maximum) << "the position is cut to the new maximum";
    EXPECT_EQ(sw->scoreRect.top, 2);
    pop_draw_target();
    currentScoreWindow = nullptr;
}

}  // namespace
}  // namespace arrtest
