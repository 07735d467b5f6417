/*
 * Turns the edit slots a score window shows into a chain of staves and keeps what those staves
 * look up. Display settings are kept per track and note head displays per edit slot;
 * rebuild_staff_records gives each staff it makes a pointer to its track's settings. Many
 * functions act on the global currentScoreWindow and do nothing without one, while the staff
 * rebuild and release make their own window current and put the former one back. Edits collect
 * slot bits in the window, and notify_editors broadcasts such a mask to editor windows.
 */
#include "score/score_least.h"

#include <algorithm>
#include <list>
#include <vector>
#include "editors/editor_opening.h"
#include "editors/functions/event_edits.h"
#include "score/refresh.h"
#include "score/accidental_columns.h"
#include "score/bar_list.h"
#include "score/beat_groups.h"
#include "editors/parteditor/editor_notices.h"
#include "editors/parteditor/editor_neighbours.h"
#include "platform/win/menus/menu.h"
#include "score/beat_grid.h"
#include "score/clef_key_symbols.h"
#include "score/glyph_table.h"
#include "score/interpretation.h"
#include "score/layout_edits.h"
#include "score/layout_part.h"
#include "score/line_table.h"
#include "score/note_symbols.h"
#include "score/rest_symbols.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_metrics.h"
#include "score/symbol_operations.h"
#include "score/symbol_placement.h"
#include "score/time_signatures.h"
#include "sequencer/engine_steps.h"
#include "sequencer/transport.h"
#include "shell/drawing/drawing_context.h"
#include "shell/start/module_record.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/message_boxes.h"
#include "shell/windows/window_geometry.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/part_packing.h"
#include "song/time/tempo_map.h"

uint32_t editor_own_loop_mask = 0;

namespace {

constexpr int16_t kKeyReturn = 13;
constexpr int16_t kKeyEscape = 9101;
constexpr int16_t kStaffTop = 40;            // pixels: first staff's top line below the area's top
constexpr int16_t kStaffDistance = 80;       // pixels between the top lines of two staves
constexpr int16_t kStaffLeft = 24;           // pixels: room for the name area
constexpr int16_t kStaffRightMargin = 16;
constexpr int16_t kBlackHeadWidth = 11;      // pixels at 100 %
constexpr int16_t kWholeHeadWidth = 15;
constexpr uint8_t kBassClef = 1;

constexpr int32_t kFirstPercussiveProgram = 114;
constexpr int kNoteDisplayWords = 16;

struct SlotNoteDisplay {
    int8_t transposition;
    bool drums;
    bool made;                            // the note display record below exists
    uint16_t words[kNoteDisplayWords];    // word 15: cross heads, bit 15 for the first staff
};
// Indexed by edit slot. The functions below test for 0 to 31 first, so another slot number is
// ignored or gets a neutral answer.
SlotNoteDisplay slotDisplays[32];

// The tracks' settings node lists, while a score window shows one of their parts. Staff
// records hold pointers into them: a list keeps each node in place while others come and go.
struct TrackSettingsNode {
    const TrackRecord* track;
    int16_t index;
    TrackSettings settings;
};
std::list<TrackSettingsNode> trackSettingsNodes;

ScoreEventFilter selectionFilter = nullptr;

}  // namespace

// A part without a track stands in as its own key for the settings list. Null means a slot that is
// out of range, not in use or without a part.
const TrackRecord* track_of_slot(int16_t slot)
{
    if (slot < 0 || slot >= kEditSlots || edit_slot_table.in_use[slot] == 0)
        return nullptr;
    TrackRecord* part = get_edit_list(slot)->part;
    if (part == nullptr)
        return nullptr;
    const TrackRecord* track = track_of_part(part);
    return track != nullptr ? track : part;
}

void delete_layout_symbol(ScoreSymbol* symbol) { free_layout_symbol(symbol); }

// Each walk starts behind the staff record and ends at null or at the first boundary symbol, whose
// flags stay untouched. Symbol flags, staff counts and window counts describe one selection, so
// they are cleared together.
void deselect_all()
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return;
    for (StaffRecord* staff = w->firstStaff; staff != nullptr; staff = staff->nextStaff) {
        for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
            s->flags = uint16_t(s->flags & ~kSymbolSelected);
        staff->selectedCount = 0;
        staff->flags = uint16_t(staff->flags & ~kStaffHoldsSelected);
    }
    w->selectedSymbol = nullptr;
    w->selectedEventCount = 0;
    w->selectedNoteCount = 0;
}

int16_t edit_staff_settings(OpenStaffSettings*) { return 0; }

void transpose_key_events(int16_t, int16_t) {}

void begin_score_undo() { begin_event_undo(); }

// The undo set is opened before anything changes. The old composite signatures are freed before
// new ones are gathered, and the staves are refreshed last, when signatures, grid caches and right
// tick are renewed.
void rebuild_score(int16_t withUndo)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return;
    if (withUndo != 0)
        begin_score_undo();
    free_composite_signatures();
    gather_composite_signatures();
    reset_grid_caches();
    update_right_tick();
    refresh_staves(kAllStaves);
}

void mark_event_changed(EventNode* event)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr || event == nullptr || event->part == nullptr)
        return;
    const uint8_t slot = event->part->edit_slot;
    // The mask has 32 bits, and a shift by 32 or more is undefined. An event of a higher slot sets
    // no bit, but the commit mode below is still set.
    if (slot < 32)
        w->changedParts |= 1u << slot;
    w->commitMode = 129;
}

// Shared by the slots whose track has no node: a write through the pointer slot_staff_settings
// returns would then reach each of them.
TrackSettings defaultTrackSettings{};

TrackSettings* track_settings_node(const TrackRecord* track, int16_t index)
{
    for (TrackSettingsNode& n : trackSettingsNodes)
        if (n.track == track && n.index == index)
            return &n.settings;
    return nullptr;
}

TrackSettings* reset_track_settings(const TrackRecord* track)
{
    if (track == nullptr)
        return nullptr;
    TrackSettings* node = track_settings_node(track, 1);
    if (node == nullptr) {
        trackSettingsNodes.push_back(TrackSettingsNode{track, 1, TrackSettings{}});
        node = &trackSettingsNodes.back().settings;
    }
    // The assignment below overwrites the whole record, so the kept bit is saved first and put
    // back afterwards. The node is reset in place, which keeps the pointers that staff records
    // hold valid.
    const int16_t kept = int16_t(node->visibility & kTrackSettingsKeptBit);
    *node = TrackSettings{};
    node->visibility = kept;
    return node;
}

// Removes the track's nodes whatever their index. Pointers to their settings dangle afterwards, so
// no staff may still use one.
void forget_track_settings(const TrackRecord* track)
{
    std::erase_if(trackSettingsNodes, [track](const TrackSettingsNode& n) { return n.track == track; });
}

// Does not return null: a slot without a track finds no node, because reset_track_settings refuses
// a null track, and so gets the default record.
TrackSettings* slot_staff_settings(int16_t slot)
{
    TrackSettings* node = track_settings_node(track_of_slot(slot), 1);
    return node != nullptr ? node : &defaultTrackSettings;
}

// The track settings' display transposition: the track's own, given to the node when a part
// of the track was attached.
int8_t slot_transposition(int16_t slot) { return slot >= 0 && slot < 32 ? slot_staff_settings(slot)->transposition : 0; }

void set_slot_note_display(int16_t slot, int8_t transposition, bool drums)
{
    if (slot < 0 || slot >= 32)
        return;
    slotDisplays[slot].transposition = transposition;
    slotDisplays[slot].drums = drums;
}

// Works once per slot until forget_slot_note_display clears the made mark; a later call with
// another program changes nothing.
void make_slot_note_display(int16_t slot, int32_t program)
{
    if (slot < 0 || slot >= 32 || slotDisplays[slot].made)
        return;
    SlotNoteDisplay& d = slotDisplays[slot];
    std::fill(std::begin(d.words), std::end(d.words), uint16_t(0));
    if (program >= kFirstPercussiveProgram)
        d.words[kNoteDisplayWords - 1] |= 0x8000;
    d.made = true;
}

// Call this while the slot is still in use: for a freed slot track_of_slot answers null, and the
// track's nodes would stay in the list.
void forget_slot_note_display(int16_t slot)
{
    if (slot < 0 || slot >= 32)
        return;
    slotDisplays[slot] = SlotNoteDisplay{};
    // The track's nodes go with its last shown slot.
    const TrackRecord* track = track_of_slot(slot);
    // The slot itself is skipped, so it does not matter whether its editor count has already
    // dropped. Another slot with an open editor on the same track keeps the nodes alive.
    for (int16_t other = 0; other < 32; ++other)
        if (other != slot && slot_editor_count[other] > 0 && track_of_slot(other) == track)
            return;
    forget_track_settings(track);
}

bool slot_cross_heads(int16_t slot, uint8_t lineIndex)
{
    if (slot < 0 || slot >= 32 || !slotDisplays[slot].made || lineIndex > 15)
        return false;
    return (slotDisplays[slot].words[kNoteDisplayWords - 1] >> (15 - lineIndex) & 1u) != 0;
}

// The score preferences' drum display table is not read yet: a staff without the drum map
// keeps the heads of its note display record.
int16_t drum_display_byte(int16_t, int16_t) { return -1; }

// The preferences' head-group bytes are not read yet: a group shows its plain head.
uint8_t head_group_byte(uint8_t group, int16_t) { return uint8_t(group + 2); }

// Counts the staves ahead of this one in the chain: the third staff has two before it and gets 40
// + 2 * 80 = 200. A staff not yet linked is placed below the last one.
void place_staff_vertically(StaffRecord* staff)
{
    const ScoreWindow* w = currentScoreWindow;
    int16_t n = 0;
    for (const StaffRecord* s = w != nullptr ? w->firstStaff : nullptr; s != nullptr && s != staff; s = s->nextStaff)
        ++n;
    staff->xOrigin = kStaffLeft;
    staff->yOrigin = int16_t(kStaffTop + n * kStaffDistance);
}

int16_t note_head_width(const StaffRecord*, uint8_t head) { return head == 0 || head == 19 ? kWholeHeadWidth : kBlackHeadWidth; }

void set_active_editor(ChildWindow* window) { transport_state.recordWindow = window; }

void clear_active_editor() { transport_state.recordWindow = nullptr; }

void set_selection_filter(ScoreEventFilter filter) { selectionFilter = filter; }

ScoreEventFilter selection_filter() { return selectionFilter; }

void enable_page_setup_item(int16_t grey)
{
    if (hMenuInit)
        plat::win::enable_menu_item(hMenuInit, 107, grey != 0 ? plat::win::Mf::Grayed : plat::win::Mf::Enabled);
}

uint16_t chordQualityTemplates[8];

// The root has no bit of its own. Mask 72 is 64 + 8, bits 6 and 3, so 7 and 4 semitones: fifth and
// major third. Mask 584 adds bit 9, the minor seventh at 10 semitones.
void setup_chord_templates()
{
    // major, dominant seventh, major seventh, minor, half-diminished seventh, diminished
    // seventh, suspended fourth, diminished
    static const uint16_t masks[8] = {72, 584, 1096, 68, 548, 292, 80, 36};
    std::copy(masks, masks + 8, chordQualityTemplates);
}

// Each argument packs two 16-bit values, the horizontal one in the low half: 0x00640032 gives x 50
// and y 100. The casts to int16_t bring back negative coordinates.
void place_remembered_window(ChildWindow* owner, int32_t leftTop, int32_t widthHeight)
{
    // The open event comes before the window exists: the layer makes it at these fields.
    owner->x = int16_t(leftTop & 0xFFFF);
    owner->y = int16_t(leftTop >> 16 & 0xFFFF);
    owner->width = int16_t(widthHeight & 0xFFFF);
    owner->height = int16_t(widthHeight >> 16 & 0xFFFF);
}

void move_song_position_line(int32_t) {}

// A position before the loop start is counted back from the loop end: with start 1000, end 5000
// and current 900 the answer is 4900. The mask folds the slot number into 0 to 31.
int32_t slot_loop_position(int16_t slot)
{
    const SlotPlayRange& r = slot_play_ranges[slot & 31];
    return r.current < r.start ? r.end + r.current - r.start : r.current;
}

int16_t multi_rest_threshold(const ScoreWindow* w)
{
    const auto* settings = static_cast<const LayoutSettingsSymbol*>(w->layoutSettings);
    return settings != nullptr ? settings->data[0] : int16_t(1);
}

// Interpolates linearly: a staff from tick 3840 to 7680, 400 wide, gives 3840 + 3840 * 100 / 400 =
// 4800 for x 100. An x outside the staff is clamped to its ends, and a staff without width answers
// its first tick.
int32_t point_to_position(const StaffRecord* staff, int16_t x, int16_t)
{
    if (staff == nullptr || staff->width <= 0)
        return staff != nullptr ? staff->position : 0;
    // Held in 64 bits because the product of tick span and x can exceed 32 bits.
    const int64_t span = int64_t(staff->endPosition) - staff->position;
    const int32_t at = std::clamp<int32_t>(x, 0, staff->width);
    return staff->position + int32_t(span * at / staff->width);
}

// No layout part yet: it holds no breaks.
void layout_break_positions(ScoreWindow*, int16_t, std::vector<int32_t>*) {}

// The selection counts are the score commands'; a layout symbol selected alone may have left
// the list.
void update_selection_state()
{
    ScoreWindow* w = currentScoreWindow;
    if (w != nullptr && w->selectedSymbol != nullptr && (w->selectedSymbol->key & kKeyLayoutPart) != 0)
        w->selectedSymbol = nullptr;
}

// No palette window yet: its row stays face-coloured.
int16_t show_palette(const ClassicRect*) { return 1; }
void refresh_palette(const ClassicRect* rect)
{
    const ScoreWindow* w = currentScoreWindow;
    if (w != nullptr && (w->flags & kScorePaletteHidden) == 0 && rect != nullptr)
        fill_rect_face_plain(ClassicRect{rect->left, int16_t(rect->top + 2), rect->right, int16_t(rect->bottom - 1)});
}

// The chain helpers take no window, so w is made current for the duration. A failure does not
// return early: it ends the loops and still reaches the line that restores the former window. The
// answer is 1 on success, 0 otherwise.
int16_t rebuild_staff_records(ScoreWindow* w)
{
    ScoreWindow* kept = currentScoreWindow;
    currentScoreWindow = w;
    free_staff_chain();
    StaffRecord* last = nullptr;
    int16_t answer = 1;
    for (int16_t slot = 0; slot < 32 && answer == 1; ++slot) {
        if ((w->partMask >> slot & 1u) == 0)
            continue;
        const TrackRecord* part = get_edit_list(slot)->part;
        const TrackRecord* track = part != nullptr ? track_of_part(const_cast<TrackRecord*>(part)) : nullptr;
        // A slot with two staves adds them one after the other, and new_staff receives the
        // previous staff, so the chain follows slot order and then line order.
        for (int16_t k = 0; k < staves_of_slot(slot); ++k) {
            StaffRecord* s = new_staff(last);
            if (s == nullptr) {
                answer = 0;
                break;
            }
            s->position = w->leftTick;
            s->endPosition = w->rightTick;
            s->track = slot;
            s->lineIndex = uint8_t(k);
            s->settings = slot_staff_settings(slot);
            s->transposition = transfer_staff_settings(s, track != nullptr ? track : part);
            // The second staff of a slot starts with the bass clef.
            if (k == 1)
                s->defaultClef = kBassClef;
            last = s;
        }
    }
    if (answer == 1 && rebuild_staff_chain() == 0)
        answer = 0;
    // The old chain was given up above, so the window's and the global current staff both move to
    // the new first staff, which is null when no staff was made.
    w->currentStaff = w->firstStaff;
    w->currentStaffIndex = 0;
    currentStaff = w->firstStaff;
    scale_lines(w, w->layoutWidth, w->layoutWidth);
    currentScoreWindow = kept;
    return answer;
}

void free_staff_records(ScoreWindow* w)
{
    ScoreWindow* kept = currentScoreWindow;
    currentScoreWindow = w;
    free_staff_chain();
    free_line_table(w);
    currentScoreWindow = kept;
}

void edit_range_of_window(ScoreWindow* w)
{
    w->editRange[0] = w->startTick;
    w->editRange[1] = w->endTick;
}


int16_t score_key(int16_t key)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return 0;
    switch (key) {
    case kKeyReturn: close_wind(w->owner, kScoreCloseKeep); return 1;
    case kKeyEscape:
        // Set before the close, so that the drop is already recorded when closing runs.
        w->commitMode = kCommitDrop;
        close_wind(w->owner, kScoreCloseDrop);
        return 1;
    default: return 0;
    }
}

// Of the window's mouse areas only the scrollers and the corner buttons answer yet; a press
// records its changes afresh and carries them out at its end.
void score_mouse_press()
{
    const ScoreWindow* w = currentScoreWindow;
    if (w == nullptr || w->owner == nullptr)
        return;
    reset_changes();
    score_area_press(w->owner->args[0], w->owner->args[1]);
    apply_changes();
}
void track_mouse(int16_t) {}
void score_tick_input() {}
int16_t score_command(const int16_t*) { return 0; }

// The arguments are 16 bits wide, so the slot mask travels in two halves, low half first: mask
// 0x00030001 is sent as 1 and 3. The unnamed arguments are zero.
void notify_editors(uint32_t slots, int16_t code)
{
    const ScoreWindow* w = currentScoreWindow;
    int16_t args[16] = {kNoticeCommand, code, int16_t(slots & 0xFFFF), int16_t(slots >> 16), 1};
    broadcast_command(kEditorWindowKinds, int32_t(slots), w != nullptr ? w->owner : nullptr, args);
}

void show_heard_position() {}
int32_t page_follow_target() { return kScoreEnd; }
void show_tick_any_mode(int32_t, int16_t) {}

// The end tick is excluded, so a tick on the border of two adjoining staves belongs to the later
// one. Of two staves with the same slot and range, the earlier in the chain is returned.
StaffRecord* staff_of_slot_at(int16_t slot, int32_t tick)
{
    const ScoreWindow* w = currentScoreWindow;
    for (StaffRecord* s = w != nullptr ? w->firstStaff : nullptr; s != nullptr; s = s->nextStaff)
        if (s->track == slot && s->position <= tick && tick < s->endPosition)
            return s;
    return nullptr;
}

bool staff_fully_visible(const StaffRecord*) { return true; }
bool scroll_to_staff(StaffRecord*) { return false; }
void forget_position_line() {}


void recompute_note_channel(EventNode*, int16_t) {}

void release_symbol_event(ScoreSymbol* symbol)
{
    // The key bit must be tested before the cast, since the event field belongs to linked symbols.
    if ((symbol->key & kKeyLinked) != 0)
        static_cast<LinkedSymbol*>(symbol)->event = nullptr;
}


// The meaning of value depends on direction. As an x it is cut to 16 bits, so it has to fit that
// range; as a tick it is used in full.
int32_t staff_position_x(int32_t value, const StaffRecord* staff, int16_t direction)
{
    if (staff == nullptr)
        return 0;
    if (direction != 0)
        return position_at_x(int16_t(value), staff);
    int16_t x = 0;
    x_at_position(value, &x, staff);
    return x;
}

bool reachToNextChord = false;

ScoreSymbol* note_editing_command(int16_t code, NoteSymbol* note, void*)
{
    if (code == 9 && (note->noteFlags & kNoteTieContinuation) == 0)
        return note;
    if (code == 2)
        return note;
    return nullptr;
}


