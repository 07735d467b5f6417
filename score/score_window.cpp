/*
 * Runs the life of a score window: opening, activation, deactivation and closing, with the edit
 * slots and shared memory it holds meanwhile. Opening counts itself into the slots, builds bars,
 * lines and staves, and raises openScoreWindowCount only once nothing can be refused any more.
 * Closing goes the other way: deactivate, store the layout while the staves exist, give up the
 * slots, lower the count, free the window. Symbol pools and work areas are made for the first
 * window and freed when the count is 0. Much of the code works on currentScoreWindow, which is
 * swapped and put back where another window may be current.
 */
#include "score/score_window.h"

#include <algorithm>
#include <new>
#include "editors/editor_opening.h"
#include "editors/parteditor/editor_neighbours.h"
#include "score/bar_list.h"
#include "score/bar_symbols.h"
#include "score/clef_key_symbols.h"
#include "score/time_signatures.h"
#include "score/glyph_table.h"
#include "score/interpretation.h"
#include "score/layout_edits.h"
#include "score/score_handler.h"
#include "editors/parteditor/editor_toolbar.h"
#include "score/score_areas.h"
#include "score/line_breaking.h"
#include "score/line_table.h"
#include "score/score_least.h"
#include "score/score_startup.h"
#include "score/staff_chain.h"
#include "score/staff_metrics.h"
#include "score/staff_utilities.h"
#include "score/stems_beams.h"
#include "sequencer/editor_playback.h"
#include "sequencer/thru_output.h"
#include "sequencer/transport.h"
#include "services/memory.h"
#include "song/model/midi_input_queue.h"
#include "shell/commands/clipboards.h"
#include "shell/commands/main_menu.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/message_boxes.h"
#include "shell/windows/window_geometry.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/track_display.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"

ScoreWindow* currentScoreWindow = nullptr;
StaffRecord* currentStaff = nullptr;
int16_t openScoreWindowCount = 0;
int16_t layoutErrorCode = 0;
RememberedScoreState rememberedScoreState{};
ScaleFactor pageModeScaleX[2]{}, pageModeScaleY[2]{};
int16_t scoreActive = 0;
EventBlock* scoreWorkBlocks = nullptr;
uint8_t* chordColumnBuffer = nullptr;

// The low four bits are the clef, 0x10 asks for a split at 60, and the second byte is a signed
// transposition: 0xC01 is clef 1 and +12, 0xF400 is clef 0 and -12.
const int32_t programStaffDefaults[128] = {
    // 0..7 pianos, split at 60
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0, 0, 0, 0, 0, 0, 0, 0,
    // 16..20 organs, split at 60
    0x10, 0x10, 0x10, 0x10, 0x10, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    // 32..39 basses: bass clef, an octave up
    0xC01, 0xC01, 0xC01, 0xC01, 0xC01, 0xC01, 0xC01, 0xC01,
    // 41 viola clef 4, 42 cello bass clef, 43 contrabass bass clef an octave up
    0, 4, 1, 0xC01, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    // 56 trumpet and 59 muted trumpet +2, 57 trombone and 58 tuba bass clef
    0x200, 1, 1, 0x200, 0, 0, 0, 0,
    // 64 soprano sax +2, 65 alto +9, 66 tenor +14, 67 baritone +21
    0x200, 0x900, 0xE00, 0x1500, 0, 0, 0, 0,
    // 72 piccolo and 75 pan flute -12
    int32_t(0xF400), 0, 0, int32_t(0xF400), 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    // 114..127 percussive and sound effects: clef 9
    0, 0, 9, 9, 9, 9, 9, 9,
    9, 9, 9, 9, 9, 9, 9, 9,
};

namespace {

// The flags that pass from a closed window to the next one; restore_score_window_state masks out
// the rest.
constexpr uint16_t kRememberedFlags = 0x10 | 0x20 | 0x100 | 0x400;
constexpr int16_t kOwnerSpecialState = ChildWindow::kMaximised;   // owner state bit 8
constexpr int16_t kVerticalScrollerKind = 6;
constexpr int16_t kHorizontalScrollerKind = 5;
constexpr int kToolPassBytesCleared = 66;
constexpr int16_t kDefaultLayoutWidth = 1024;
constexpr int32_t kDrumProgram = 127;
constexpr int8_t kDrumChannel = 9;              // channel 10
constexpr uint8_t kNewScoreSettings = 0x10;     // TrackRecord::setting_77
// The part was prepared for the score once (TrackRecord::flags94).
constexpr uint8_t kPartScoreConverted = 0x80;
constexpr int16_t kRedrawCornerButtons = 0x100 | 0x400;
constexpr int16_t kVerticalScrollerId = 1;
constexpr int16_t kHorizontalScrollerId = 2;
constexpr int16_t kScrollerMake = 1, kScrollerShow = 19, kScrollerHide = 20, kScrollerDestroy = 14;

// The scroll bars are made with the window's first activation and shown while it is active.
void show_scrollers(ScoreWindow* w, bool show)
{
    // Without a real window the bars cannot be made yet; a later activation tries again, since a
    // bar is made whenever it is missing.
    if (w->owner == nullptr || !w->owner->window || w->owner->window == ChildWindow::kPendingWindow)
        return;
    bool made = false;
    for (Scroller* s : {&w->verticalScroller, &w->horizontalScroller}) {
        if (show && !s->scroll_bar) {
            scroller_ctl(kScrollerMake, s, s == &w->verticalScroller ? kVerticalScrollerId : kHorizontalScrollerId);
            made = made || s->scroll_bar;
        }
        if (s->scroll_bar)
            scroller_ctl(show ? kScrollerShow : kScrollerHide, s, 0);
    }
    // A bar is made at its rectangle and then moved into its bevel: what it drew before the
    // move is painted over again.
    if (made)
        invalidate_window_rect(w->owner, nullptr);
}

// Slots of the global mask that wait for a score update.
uint32_t scoreUpdateWaitingMask = 0;

int32_t bar_start(int16_t arrangement, int32_t tick)
{
    EditorMeter c{};
    editor_meter_start(&c, tick, arrangement);
    return c.at.bar_start;
}

// A tick on a bar line is its own answer, others go to the next line: with bars of 1536 ticks,
// 1536 stays and 1537 gives 3072.
int32_t bar_after(int16_t arrangement, int32_t tick)
{
    EditorMeter c{};
    editor_meter_start(&c, tick, arrangement);
    return c.at.bar_start == tick ? tick : c.at.bar_start + c.at.ticks_per_bar;
}

// Keeps only the score's own low bits of the notes, and turns each key event of the older
// stored form into a key event and a clef event.
void convert_slot_for_score(int16_t slot)
{
    EventNode* head = get_edit_list(slot);
    // The loop ends before the last node, which closes the list and is no event to convert.
    for (EventNode* e = head->next; e != nullptr && e->next != nullptr; e = e->next) {
        if ((e->status & 0xF0) == 0x90)
            e->note_attribute = uint16_t(e->note_attribute & 0x3F);
        else if (e->status == kKeyEventStatus && convert_value_event(e) == 0)
            return;
    }
}

// The score fields of a slot's track get their defaults by program while they are new.
void default_score_fields(int16_t slot)
{
    const EventNode* head = get_edit_list(slot);
    TrackRecord* part = head->part;
    if (part == nullptr)
        return;
    // The score settings are kept on the track; the part itself takes its place when it has none.
    TrackRecord* track = track_of_part(part);
    if (track == nullptr)
        track = part;
    int32_t program;
    // A drum channel on either record, or the drum class, outranks any program number. Otherwise
    // the part's program counts, and the track's only when the part's is negative.
    if (track->channel == kDrumChannel || part->channel == kDrumChannel || track->track_class == kTrackClassDrum)
        program = kDrumProgram;
    else
        program = part->program >= 0 ? part->program : track->program;
    TrackSettings* node = reset_track_settings(track);
    make_slot_note_display(slot, program);
    // The staves show the track's own display transposition, which outlives the window.
    int8_t shown = track_display_transposition(track);
    // The defaults are applied once, as the flag is cleared at the end of the block. With a
    // negative program nothing is set and the flag stays for a later opening.
    if ((track->setting_77 & kNewScoreSettings) != 0 && program >= 0) {
        const int32_t d = programStaffDefaults[program & 0x7F];
        // Bit 7 of the setting is kept; the low seven bits become the split note 60, or 0 for no
        // split.
        track->setting_48 = uint8_t((track->setting_48 & 0x80) | ((d & 0x10) != 0 ? 60 : 0));
        // the first staff's clef, which its stored fields hold
        store_staff_clef(track, 0, uint8_t(d & 0x0F));
        // The cast to a signed byte turns 0xF4 into -12.
        const int8_t transposition = int8_t(d >> 8 & 0xFF);
        // The drum entry has transposition 0, so the program is tested too; otherwise the slot
        // would not get its drum display.
        if (transposition != 0 || program == kDrumProgram)
            set_slot_note_display(slot, transposition, program == kDrumProgram);
        if (transposition != 0) {
            set_track_display_transposition(track, transposition);
            shown = transposition;
        }
        track->setting_77 = uint8_t(track->setting_77 & ~kNewScoreSettings);
    }
    // Written at every opening, also when the defaults were applied long ago.
    if (node != nullptr)
        node->transposition = shown;
}

void attach_parts(uint32_t mask)
{
    for (int16_t slot = 0; slot < 32; ++slot) {
        if ((mask >> slot & 1u) == 0 || edit_slot_table.in_use[slot] == 0)
            continue;
        // Only the first editor of a slot may convert its events, and only while the part lacks
        // the flag that detach_parts sets on a commit. A part whose edits were dropped is
        // converted again next time.
        if (++slot_editor_count[slot] == 1) {
            TrackRecord* part = get_edit_list(slot)->part;
            if (part != nullptr && (part->flags94 & kPartScoreConverted) == 0)
                convert_slot_for_score(slot);
        }
        default_score_fields(slot);
    }
}

// Lowers the open counts; the slots that reach 0 are committed (keep) or released.
void detach_parts(uint32_t mask, bool keep)
{
    uint32_t last = 0;
    // The decrement stands last in the condition, so slots not in use or already at 0 are left
    // alone. All counts are settled before the first slot is committed or released.
    for (int16_t slot = 0; slot < 32; ++slot)
        if ((mask >> slot & 1u) != 0 && edit_slot_table.in_use[slot] != 0 && slot_editor_count[slot] > 0 &&
            --slot_editor_count[slot] == 0) {
            last |= 1u << slot;
            forget_slot_note_display(slot);
        }
    for (int16_t slot = 31; slot >= 0; --slot) {
        if ((last >> slot & 1u) == 0)
            continue;
        if (keep) {
            if (TrackRecord* part = get_edit_list(slot)->part)
                part->flags94 |= kPartScoreConverted;
            commit_edit_slot(slot);
        } else {
            release_edit_slot(slot);
        }
    }
}

int16_t take_work_areas()
{
    EventBlock* first = alloc_event_blocks(kPurposeFixed);
    // Refusal shows either as the dummy block or through the out-of-memory flag, so both are
    // tested; the dummy block must not enter the chain.
    if (first == &dummy_block || out_of_memory != 0)
        return 0;
    EventBlock* last = first;
    for (int i = 1; i < 3; ++i) {
        EventBlock* next = next_event_block(last);
        if (next == &dummy_block || out_of_memory != 0) {
            free_block_list(first);
            return 0;
        }
        last = next;
    }
    // Only the start of the third block is cleared; the other two keep whatever they held.
    std::fill(last->payload, last->payload + kToolPassBytesCleared, uint8_t(0));
    chordColumnBuffer = static_cast<uint8_t*>(Malloc(kChordColumnBufferBytes));
    if (chordColumnBuffer == nullptr) {
        free_block_list(first);
        return 0;
    }
    // The beam record holds 48 notes and the word after them, more than a block's payload.
    if (create_beam_record() == 0) {
        // Each failure undoes the steps before it. scoreWorkBlocks is set last, so it never points
        // to a chain that was given back.
        Mfree(chordColumnBuffer);
        chordColumnBuffer = nullptr;
        free_block_list(first);
        return 0;
    }
    scoreWorkBlocks = first;
    return 1;
}

// Closing the last window comes here twice, through free_score_window and release_pools_if_idle.
// The cleared pointer keeps the block chain from being freed a second time.
void free_work_areas()
{
    if (scoreWorkBlocks != nullptr)
        free_block_list(scoreWorkBlocks);
    scoreWorkBlocks = nullptr;
    Mfree(chordColumnBuffer);
    chordColumnBuffer = nullptr;
    free_beam_record();
}

// The common way out of a failed opening. The mask is the one attach_parts was given, so each
// count raised there is lowered again, and the slots are released rather than committed. The
// window is null when the failure came before it was made.
int16_t refuse_opening(ScoreWindow* w, uint32_t mask)
{
    if (w != nullptr) {
        if (w->owner != nullptr)
            w->owner->user = nullptr;
        free_score_window(w);
    }
    detach_parts(mask, false);
    show_error_box(score_text(kTextScoreFailed));
    release_pools_if_idle();
    currentScoreWindow = nullptr;
    currentStaff = nullptr;
    return 0;
}

}  // namespace

// Two 16-bit arguments form the mask, slots 0 to 15 in the first. The unsigned casts matter: -1 in
// the first must give 0xFFFF and not set the upper slots as well.
uint32_t owner_slot_mask(const ChildWindow* owner)
{
    return uint32_t(uint16_t(owner->args[12])) | uint32_t(uint16_t(owner->args[13])) << 16;
}

void compute_score_range(ScoreWindow* w)
{
    int32_t start = INT32_MAX, end = INT32_MIN;
    for (int16_t slot = 0; slot < 32; ++slot) {
        if ((w->partMask >> slot & 1u) == 0)
            continue;
        const EventNode* head = get_edit_list(slot);
        start = std::min(start, slot_range_start(*head));
        end = std::max(end, slot_range_end(*head));
    }
    // No slot was looked at, so the start values are still there; the range becomes empty at 0.
    if (start == INT32_MAX)
        start = end = 0;
    if ((scorePrefs.layoutOptions & kPrefsStartAtZero) != 0)
        start = 0;
    w->startTick = start;
    // The end is never before the start, also after the start was forced to 0. The right tick only
    // grows here, and the left tick is only pushed up to the start.
    w->endTick = std::max(start, end);
    w->leftTick = std::max(w->leftTick, w->startTick);
    w->rightTick = std::max(w->rightTick, w->endTick);
}

void restore_score_window_state(ScoreWindow* w)
{
    const RememberedScoreState& r = rememberedScoreState;
    w->tool = r.tool;
    w->flags = uint16_t(r.flags & kRememberedFlags);
    w->editorBar = r.editorBar;
    if ((r.flags & kScoreOwnerSpecial) != 0)
        w->owner->state = int16_t(w->owner->state | kOwnerSpecialState);
    std::copy(r.scaleX, r.scaleX + 2, w->scaleX);
    std::copy(r.scaleY, r.scaleY + 2, w->scaleY);
    // open_score_window sets the window's own scales to 1/16 soon after this, so these copies are
    // what keeps the remembered scales.
    std::copy(r.scaleX, r.scaleX + 2, pageModeScaleX);
    std::copy(r.scaleY, r.scaleY + 2, pageModeScaleY);
    scorePrefs.word118 = 0;
}

void remember_score_window_state(ScoreWindow* w)
{
    RememberedScoreState& r = rememberedScoreState;
    r.tool = w->tool;
    r.flags = w->flags;
    if ((w->owner->state & kOwnerSpecialState) != 0)
        r.flags |= kScoreOwnerSpecial;
    r.editorBar = w->editorBar;
    // Packs x into the low half and y into the high half: 10 and 20 give 0x0014000A. The unsigned
    // cast keeps a negative x from spilling into y.
    r.leftTop = int32_t(uint16_t(w->owner->x)) | int32_t(uint32_t(uint16_t(w->owner->y)) << 16);
    r.widthHeight = int32_t(uint16_t(w->owner->width)) | int32_t(uint32_t(uint16_t(w->owner->height)) << 16);
    std::copy(w->scaleX, w->scaleX + 2, r.scaleX);
    std::copy(w->scaleY, w->scaleY + 2, r.scaleY);
}

int16_t open_score_window(ChildWindow* owner)
{
    layoutErrorCode = 0;
    const uint32_t mask = owner_slot_mask(owner);
    // Comes before any test that can fail, because refuse_opening lowers the slot counts again in
    // every case.
    attach_parts(mask);
    const bool first = openScoreWindowCount == 0;
    if (glyphTableState == 0)  // no glyph table: no score window can draw
        return refuse_opening(nullptr, mask);
    if (first && create_symbol_pools() == 0)
        return refuse_opening(nullptr, mask);
    void* memory = Malloc(int32_t(sizeof(ScoreWindow)));
    if (memory == nullptr)
        return refuse_opening(nullptr, mask);
    // Built in place in memory from Malloc, so free_score_window calls the destructor by hand
    // before Mfree.
    auto* w = new (memory) ScoreWindow{};
    currentScoreWindow = w;
    w->owner = owner;
    w->partMask = 0;
    // Slots of the mask that are not in use are left out, just as attach_parts passes over them.
    for (int16_t slot = 0; slot < 32; ++slot)
        if ((mask >> slot & 1u) != 0 && edit_slot_table.in_use[slot] != 0)
            w->partMask |= 1u << slot;
    if (first && take_work_areas() == 0) {
        out_of_memory = 0;
        return refuse_opening(w, mask);
    }
    w->sizeRecords = nullptr;
    w->commitMode = kCommitKeep;
    w->verticalScroller.owner = owner;
    w->horizontalScroller.owner = owner;
    w->horizontalScroller.flags = kScrollerHorizontal;
    owner->user = w;
    restore_score_window_state(w);
    w->editorBar.kind = kToolbarPlainType;

    const ScaleFactor scroll{1, 16};
    w->scaleX[0] = w->scaleX[1] = w->scaleY[0] = w->scaleY[1] = scroll;
    w->cursorShape = -2;
    w->flags |= kScoreInactive;
    owner->type = kScoreEditorKind;
    scorePrefs.textStyles[0].kind |= kStyleScaleWithZoom;  // bar numbers
    scorePrefs.textStyles[1].kind |= kStyleScaleWithZoom;  // staff names
    // A width of 0 means that no window was remembered yet, and the owner keeps its own place.
    if (uint16_t(rememberedScoreState.widthHeight) != 0)
        place_remembered_window(owner, rememberedScoreState.leftTop, rememberedScoreState.widthHeight);

    count_score_staves(w);
    compute_score_range(w);
    const int16_t arrangement = current_arrangement;
    w->tempoMap = arrangement_table.heads[arrangement >= 0 ? arrangement : 0];
    // The range is widened to whole bars, the start downwards and the end upwards.
    w->startTick = bar_start(arrangement, w->startTick);
    w->endTick = bar_after(arrangement, w->endTick);
    const int32_t song = live_transport_block().songPosition;
    // Outside page mode the view opens at the bar being played, if the song position lies strictly
    // inside the range; otherwise it opens at the start.
    if (song > w->startTick && song < w->endTick && (w->flags & kScorePageMode) == 0)
        w->leftTick = bar_start(arrangement, song);
    else
        w->leftTick = w->startTick;
    w->openPosition = song;
    if (make_layout_anchors(w, 1) <= 0)
        return refuse_opening(w, mask);
    set_window_zoom(100);
    w->singleSlot = owner->args[1] < 0 ? int8_t(owner->args[0]) : int8_t(-1);
    build_bar_list(w);
    w->positionTick = std::max(song, w->startTick);
    w->insertVoice = int8_t(std::min<int>(scorePrefs.insertVoice, 4));
    if (owner->args[0] >= 0 && owner->args[0] < kEditSlots && edit_slot_table.in_use[owner->args[0]] != 0)
        w->titlePart = get_edit_list(owner->args[0])->part;
    editor_window_title(owner, w->titlePart);
    w->layoutWidth = kDefaultLayoutWidth;
    if (build_lines(nullptr, 0, 0) <= 0)
        return refuse_opening(w, mask);
    // An older stored layout keeps the width it was made for; format 0 leaves the default width.
    if (stored_layout_format() != 0 && stored_layout_format() < kLayoutFormat)
        w->layoutWidth = kLayoutOldWidth;
    set_left_tick(w->leftTick);
    w->pageIndex = -1;
    recompute_layout_size();
    w->flags |= kScoreJustOpened;
    if (rebuild_all_staves(w, true) <= 0)
        return refuse_opening(w, mask);
    w->flags |= kScoreJoined;
    {
        // The staff pass gives the interpreted notes their heads and the beam groups their
        // stem directions before the first layout.
        ScoreWindow* kept = currentScoreWindow;
        // The staff pass is run with this window as the current one, and the former value is put
        // back afterwards.
        currentScoreWindow = w;
        staff_pass(w->firstStaff, w->leftTick, w->rightTick, w->partMask);
        currentScoreWindow = kept;
    }
    // Raised after the last possible refusal. Until then a failed first opening still sees a count
    // of 0, so its work areas and pools are freed.
    ++openScoreWindowCount;
    create_glyph_bitmap();
    measure_bracket_digit();
    if (first && (scorePrefs.chordOptions & kPrefsChordTrack) != 0)
        acquire_reference_track();
    owner->subtype = int32_t(w->partMask);
    w->horizontalScroller.position = 0;
    // Forces at least one bar: with start and end both 0 the tick asked for is 1, which gives the
    // end of the first bar. An end already on a bar line stays there.
    w->endTick = bar_after(arrangement, std::max(w->startTick, w->endTick - 1) + 1);
    edit_range_of_window(w);
    if ((w->flags & kScoreFlag100) != 0)
        w->editorBar.flags |= 0x40;
    else
        w->editorBar.flags = int16_t(w->editorBar.flags & ~0x40);
    w->editorBar.mousePosition = INT32_MAX;
    w->positionField.mode = 1;
    // The field points into the window, so it is valid only as long as the window is.
    w->positionField.value = &w->positionTick;
    w->positionField.minimum = w->startTick;
    w->positionField.maximum = w->endTick;
    scoreUpdateWaitingMask &= ~w->partMask;
    return 1;
}

void release_score_parts(int16_t keep, int16_t discard)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return;
    // The layout part is written while the staves still tell its tracks; a failed layout has
    // set commitMode to 0, so that nothing is written then.
    (void)discard;
    normalise_layout_symbols();
    // Skipped when the lines were never built. A failed store is reported, but the staves and
    // parts are still given up.
    if (w->lineTable != nullptr && store_layout(1, 0) == 0)
        show_error_box(score_text(kTextScoreFailed));
    free_staff_records(w);
    free_metrics_copies(w);
    detach_parts(w->partMask, keep != 0);
}

void free_score_window(ScoreWindow* w)
{
    if (w == nullptr)
        return;
    // The helpers below work on the current window, so the one being freed takes that place for
    // the time being.
    ScoreWindow* kept = currentScoreWindow;
    currentScoreWindow = w;
    free_staff_records(w);
    free_bar_list(w);
    free_composite_signatures();
    free_metrics_copies(w);
    for (Scroller* s : {&w->verticalScroller, &w->horizontalScroller})
        if (s->scroll_bar)
            scroller_ctl(kScrollerDestroy, s, 0);
    currentScoreWindow = kept == w ? w : kept;
    // The count is 0 here for the last closing, which lowers it first, and for a refused first
    // opening. With other windows open the shared areas stay.
    if (openScoreWindowCount == 0)
        free_work_areas();
    w->~ScoreWindow();
    Mfree(w);
    // Keeps the global from pointing at freed memory.
    if (currentScoreWindow == w)
        currentScoreWindow = nullptr;
}

int16_t release_pools_if_idle()
{
    if (openScoreWindowCount == 0) {
        delete_glyph_bitmap();
        free_symbol_pools();
        free_work_areas();
    }
    return openScoreWindowCount;
}

void close_score_window(int16_t discard)
{
    ScoreWindow* w = currentScoreWindow;
    if (openScoreWindowCount <= 0 || w == nullptr)
        return;
    clear_active_editor();
    // The discard value serves as keepScrollers: with discard the bars are not hidden first, and
    // free_score_window destroys them.
    deactivate_score_window(discard);
    if (discard == 0)
        set_undo_menu_text(score_text(kTextScoreUndo), 1);
    clip_clear(0);
    if (discard == 0)
        join_all_lines(w);
    w->flags |= kScoreJoined;
    w->owner->type = 0;
    remember_score_window_state(w);
    stop_editor_playback();
    // The count still includes this window, so 1 means the last one.
    if (openScoreWindowCount == 1)
        release_reference_track();
    // The parts are committed only when the caller keeps the changes and no layout failure has
    // altered commitMode.
    release_score_parts(w->commitMode == kCommitKeep && discard == 0 ? 1 : 0, discard);
    // Has to come before free_score_window and release_pools_if_idle, which free the shared memory
    // only at 0.
    --openScoreWindowCount;
    w->owner->user = nullptr;
    free_score_window(w);
    release_pools_if_idle();
    currentScoreWindow = nullptr;
    currentStaff = nullptr;
}

void activate_score_window(int16_t setCursor)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return;
    scoreActive = 1;
    set_active_editor(w->owner);
    // Without a current staff there is no slot to play from, so the current part and the editor
    // playback are left as they are.
    if (w->currentStaff != nullptr) {
        if (TrackRecord* part = get_edit_list(w->currentStaff->track)->part)
            current_editor_part = part;
        begin_editor_playback(live_transport_block().songPosition, w->currentStaff->track);
    }
    if (editor_solo_switch != 0)
        solo_edit_slots(w->partMask);
    // Clearing the inactive flag is what lets the next deactivate_score_window do its work.
    w->flags = uint16_t(w->flags & ~(kScoreJustOpened | kScoreInactive));
    flush_midi_input();
    currentStaff = w->currentStaff;
    install_scroll_routines();
    show_scrollers(w, true);
    set_vertical_range();
    set_horizontal_range();
    redraw_window(kRedrawCornerButtons | kRedrawHorizontalScroller | kRedrawVerticalScroller);
    // The window travels as the hook's context, so the position line follows in this window
    // whichever one is current.
    set_follow_hook(
        [](int32_t position, void* context) { score_position_follow(position, context); }, w);
    set_selection_filter([](const EventNode* e) { return score_select_filter(e) != 0; });
    enable_page_setup_item(0);
    w->cursorX = w->cursorY = int16_t(0x8000);
    // With step input on, the value field of each event in the window's parts is reset, the
    // closing node excepted.
    if ((w->editorBar.flags & kToolbarStepInput) != 0)
        for (int16_t slot = 0; slot < 32; ++slot)
            if ((w->partMask >> slot & 1u) != 0)
                for (EventNode* e = get_edit_list(slot)->next; e != nullptr && e->next != nullptr; e = e->next)
                    e->value = 0;
    if (setCursor != 0)
        choose_score_cursor();
}

void deactivate_score_window(int16_t keepScrollers)
{
    ScoreWindow* w = currentScoreWindow;
    // A second call does nothing, nor does one for a window that was opened but never activated,
    // since opening sets the flag.
    if (w == nullptr || (w->flags & kScoreInactive) != 0)
        return;
    w->flags |= kScoreInactive;
    // The hook holds a pointer to this window and has to go before the window is freed.
    set_follow_hook(nullptr, nullptr);
    set_selection_filter(nullptr);
    stop_editor_playback();
    end_editor_playback();
    scoreActive = 0;
    if (keepScrollers == 0) {
        show_scrollers(w, false);
        redraw_window(kRedrawCornerButtons);
        w->cursorShape = -1;
    }
    const ChildWindow* front = front_window();
    // The menu item stays off while a modeless dialog is in front.
    if (front == nullptr || (front->kind & ChildWindow::kModelessDialog) == 0)
        enable_page_setup_item(1);
}

void score_position_follow(int32_t position, void* window)
{
    auto* w = static_cast<ScoreWindow*>(window);
    ScoreWindow* kept = currentScoreWindow;
    currentScoreWindow = w;
    move_song_position_line(position);
    // A song position before the score's first bar is shown as its start.
    w->positionTick = std::max(position, w->startTick);
    currentScoreWindow = kept;
}

int16_t score_select_filter(const EventNode* event)
{
    // Refuses only notes whose attribute bit 0x8 is set: status 0x93 with attribute 0x8 gives 0.
    // Events that are not notes pass whatever that field holds.
    return (event->status & 0xF0) == 0x90 && (event->note_attribute & 0x8) != 0 ? 0 : 1;
}
