/*
 * Loads the bitmaps and cursors into tables, hands them out by slot, and supplies the popups, list
 * searches and key list operations the editors build on. The bar bitmaps and the lane index live
 * in editor_tables, which must exist before loading; the lane bitmaps and cursors are globals
 * here. Event lists have a head and a tail node and are searched by flags through
 * find_flagged_event. The key list differs: its head holds the template for new notes and its last
 * node has a null next.
 */
#include "editors/parteditor/editor_resources.h"

#include <algorithm>
#include "editors/functions/event_edits.h"
#include "editors/parteditor/editor_tables.h"
#include "sequencer/midi_input.h"
#include "sequencer/thru_output.h"
#include "shell/commands/menus.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/drawing/bitmaps.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/pointer.h"
#include "shell/windows/window_geometry.h"
#include "song/model/event_list.h"

plat::gfx::GdiId laneBitmaps[kLaneBitmaps + 1];
plat::gfx::GdiId gridPositionBitmap{};

namespace {

// Codes below 128 are MIDI controller numbers, such as 7 for volume. Each code indexes
// laneBitmapIndex, so it must stay below kLanePresence.
struct NamedLaneBitmap {
    const char* name;
    uint8_t code;
};
// The lanes with a label of their own; every other code shows the generic "CCONTCTRL".
constexpr NamedLaneBitmap kLaneBitmapNames[kLaneBitmaps - 1] = {
    {"CBEND", 128}, {"CCPRESS", 129}, {"CNOTEV", 132}, {"CPPRESS", 130}, {"CPROG53", 131},
    {"CMOD", 1},    {"CBREATH", 2},   {"CFOOT", 4},    {"CVOL", 7},     {"CBALANCE", 8},
    {"CPAN", 10},   {"CCONTCTRL", 11}, {"CFOOTSW", 64}};
constexpr const char* kBarBitmapNames[10] = {"FOOT", "LOOP", "MIDI_IN", "MIDI_OUT", "NOTE_IN",
                                              "VELO_ON", "VELO_OFF", "INSERT", "INFO", "CTRL"};
constexpr int kMenuSlots[5] = {10, 11, 12, 13, 22};   // one "BMMENU" handle
constexpr int kFilterSlot = 23, kColoursSlot = 24;
// Cursor slot 0 the arrow; 1..9 the program's cursors; 10..15 the wait cursor.
constexpr int32_t kCursorNumbers[kEditorCursors] = {0x7F00, 107, 102, 106, 110, 111, 112, 113, 115, 114,
                                                    32514, 32514, 32514, 32514, 32514, 32514};
constexpr int32_t kTextOff = 2251;
constexpr int kGridItems = 30;
constexpr ClassicRect kPitchItem{184, 18, 272, 36};   // toolbar item 8, from the toolbar's corner

plat::gfx::IconId cursors[kEditorCursors];

EventNode* list_head_of(EventNode* n)
{
    while (n->prev != nullptr)
        n = n->prev;
    return n;
}

EventNode* list_tail_of(EventNode* n)
{
    while (n->next != nullptr)
        n = n->next;
    return n;
}

}  // namespace

int16_t load_editor_bitmaps()
{
    std::fill(std::begin(laneBitmaps), std::end(laneBitmaps), plat::gfx::GdiId{});
    uint8_t* index = editor_tables->laneBitmapIndex;
    // Clearing the index to 0 points every code at the generic bitmap; the loop then overrides the
    // listed codes. Entry 9 is "CVOL" with code 7, so index[7] becomes 9 and laneBitmaps[9] holds
    // its picture.
    std::fill(index, index + kLanePresence, uint8_t(0));
    laneBitmaps[0] = load_bitmap_by_name("CCONTCTRL");
    for (int i = 1; i < kLaneBitmaps; ++i) {
        index[kLaneBitmapNames[i - 1].code] = uint8_t(i);
        laneBitmaps[i] = load_bitmap_by_name(kLaneBitmapNames[i - 1].name);
    }
    plat::gfx::GdiId* bar = editor_tables->barBitmaps;
    std::fill(bar, bar + kBarBitmaps, plat::gfx::GdiId{});
    for (int i = 0; i < 10; ++i)
        bar[i] = load_bitmap_by_name(kBarBitmapNames[i]);
    const plat::gfx::GdiId menu = load_bitmap_by_name("BMMENU");
    for (int slot : kMenuSlots)
        bar[slot] = menu;
    bar[kFilterSlot] = load_bitmap_by_name("NFILTER");
    bar[kColoursSlot] = load_bitmap_by_name("EDITCOLORS");
    gridPositionBitmap = load_bitmap_by_name("GRIDPOS");
    for (int i = 0; i < kEditorCursors; ++i)
        cursors[i] = load_cursor(kCursorNumbers[i]);
    return 1;
}

plat::gfx::GdiId bar_bitmap(int16_t slot)
{
    if (editor_tables == nullptr || slot < 0 || slot >= kBarBitmaps) return plat::gfx::GdiId{};
    return editor_tables->barBitmaps[slot];
}

void free_editor_bitmaps()
{
    if (editor_tables != nullptr) {
        // The list names each distinct handle once; a bitmap loaded into a further slot has to be
        // added here too, or it is not released.
        plat::gfx::GdiId* bar = editor_tables->barBitmaps;
        // the shared "BMMENU" handle of slots 10..13 and 22 once
        for (int slot : {0, 2, 3, 4, 5, 6, 7, 8, kFilterSlot, kColoursSlot, 9, 1, 10})
            delete_gdi_object(bar[slot]);
        std::fill(bar, bar + kBarBitmaps, plat::gfx::GdiId{});
    }
    delete_gdi_object(gridPositionBitmap);
    gridPositionBitmap = {};
    for (plat::gfx::GdiId& b : laneBitmaps) {
        delete_gdi_object(b);
        b = {};
    }
    delete_gdi_object(editor_grid_pattern);
    editor_grid_pattern = {};
}

plat::gfx::IconId editor_cursor(int16_t index) { return cursors[std::clamp<int16_t>(index, 0, kEditorCursors - 1)]; }

int16_t grid_popup(int16_t x, int16_t y)
{
    static constexpr const char* kTicks[6] = {"2pp", "3pp", "4pp", "5pp", "6pp", "7pp"};
    static constexpr const char* kNotes[7] = {"64", "32", "16", "8", "4", "2", "1"};
    char notes[21][8];
    const char* items[kGridItems];
    int n = 0;
    for (int i = 0; i < 3; ++i)
        items[n++] = midi_editor_text(kTextOff);
    for (const char* t : kTicks)
        items[n++] = t;
    // triplet, straight and dotted of each value; the popup drops the leading blanks
    for (int v = 0; v < 7; ++v)
        for (int k = 0; k < 3; ++k) {
            std::snprintf(notes[v * 3 + k], sizeof notes[0], "%2s%c", kNotes[v], "T ."[k]);
            items[n++] = notes[v * 3 + k];
        }
    popup_settings.columns = 3;
    const int16_t item = popup_menu(items, int16_t(n), x, y);
    if (item < 1 || item > n)
        return -2;
    // Items count from 1 and the first two share index 0. Item 4 ("2pp") gives 2, item 10 ("64T")
    // gives 8, item 23 (the plain "4") gives 21 and item 30 ("1.") gives 28, so reordering the
    // entries changes what an index means.
    return item == 1 ? int16_t{0} : int16_t(item - 2);
}

int16_t quantise_popup(int16_t x, int16_t y)
{
    const char* entries[kSnapEntries];
    for (int16_t k = 0; k < kSnapEntries; ++k)
        entries[k] = snap_name(k);
    popup_settings.columns = 3;
    const int16_t item = popup_menu(entries, kSnapEntries, x, y);
    if (item < 1 || item > kSnapEntries)
        return -1;
    // the first two "off" entries both mean a quantise of one tick
    return item == 1 ? int16_t{1} : int16_t(item - 1);
}

int16_t mouse_within_extent(const ClassicRect* r)
{
    return shared_mouse_x < r->right && shared_mouse_y < r->bottom ? 1 : 0;
}

// For the first and last kinds the event may be any node of its list, since the search goes to the
// head or tail before it starts. The loops below rely on the next kind moving past the node they
// pass in.
EventNode* find_flagged_event(int16_t kind, EventNode* event, uint16_t have, uint16_t lacking)
{
    if (event == nullptr)
        return nullptr;
    switch (kind) {
    case kFirstFlagged: return find_flagged_node(list_head_of(event), true, have, lacking, 0);
    case kLastFlagged: return find_flagged_node(list_tail_of(event), false, have, lacking, 0);
    case kNextFlagged: return event->next != nullptr ? find_flagged_node(event, true, have, lacking, 0) : nullptr;
    case kPreviousFlagged: return event->prev != nullptr ? find_flagged_node(event, false, have, lacking, 0) : nullptr;
    default: return nullptr;
    }
}

// Only widens the span passed in, so the caller must set both values first: 127 and 0 for a fresh
// span, or an earlier result to join several lists. Without a match they stay as they were.
int16_t pitch_span_of_events(EventNode* event, int16_t* lowest, int16_t* highest, uint16_t have, uint16_t lacking)
{
    for (EventNode* n = find_flagged_event(kFirstFlagged, event, have, lacking); n != nullptr;
         n = find_flagged_event(kNextFlagged, n, have, lacking)) {
        *lowest = std::min<int16_t>(*lowest, n->data1);
        *highest = std::max<int16_t>(*highest, n->data1);
    }
    return 1;
}

int count_flagged_events(EventNode* event, uint16_t have, uint16_t lacking)
{
    int count = 0;
    for (EventNode* n = find_flagged_event(kFirstFlagged, event, have, lacking); n != nullptr;
         n = find_flagged_event(kNextFlagged, n, have, lacking))
        ++count;
    return count;
}

// Notes at 48 and 72 give 60; 60 and 67 give 127 / 2, rounded down to 63. A list whose only pitch
// is 0 gives 64. The 63 for a list without notes is also a possible real middle, so it does not
// prove that the list is empty.
int8_t middle_pitch(EventNode* event)
{
    constexpr uint16_t kNote = kNodeHasLength;
    if (find_flagged_event(kFirstFlagged, event, kNote, kNodeHidden) == nullptr)
        return 63;
    int16_t lowest = 127, highest = 0;
    pitch_span_of_events(event, &lowest, &highest, kNote, kNodeHidden);
    const int middle = (lowest + highest) / 2;
    return int8_t(middle <= 0 ? 64 : middle);
}

EventNode* step_shown_event(PartEditor* e, EventNode* event, int16_t forward)
{
    if (event == nullptr)
        return nullptr;
    // The head and tail nodes end the walk because one of their links is null. With nothing shown
    // left the caller gets its own event back and can compare the two to see that the step went
    // nowhere.
    for (EventNode* n = forward != 0 ? event->next : event->prev; n != nullptr && n->next != nullptr && n->prev != nullptr;
         n = forward != 0 ? n->next : n->prev)
        if (e->ops.isShown(e, n))
            return n;
    return event;
}

// Starts behind the head, so the template's own pitch does not count as a held key.
EventNode* find_keyed_note(EventNode* set, uint8_t key)
{
    for (EventNode* n = set->next; n != nullptr; n = n->next)
        if (n->data1 == key)
            return n;
    return nullptr;
}

// Copies the template in the head with the new pitch and links the copy directly behind the head.
// A key already present, or a lack of memory, gives 0 and leaves the set unchanged, so one removal
// is enough for each key.
int16_t add_keyed_note(EventNode* set, uint8_t key)
{
    if (find_keyed_note(set, key) != nullptr || out_of_memory != 0)
        return 0;
    EventNode* n = new_event_node();
    // A failed allocation shows in out_of_memory, so the node must not be written before this
    // test.
    if (out_of_memory != 0)
        return 0;
    *n = EventNode{};
    n->status = set->status;
    n->data1 = key;
    n->data2 = set->data2;
    n->data3 = set->data3;
    n->flags = kNodeHasLength;
    n->length = set->length;
    n->part = set->part;
    n->prev = set;
    n->next = set->next;
    if (set->next != nullptr)
        set->next->prev = n;
    set->next = n;
    return 1;
}

int16_t remove_keyed_note(EventNode* set, uint8_t key)
{
    EventNode* n = find_keyed_note(set, key);
    if (n == nullptr)
        return 0;
    n->prev->next = n->next;
    if (n->next != nullptr)
        n->next->prev = n->prev;
    free_event_node(n);
    return 1;
}

void set_part_of_notes(EventNode* set, TrackRecord* part)
{
    // The head is included, so keys added later also get the new part.
    set->part = part;
    for (EventNode* n = set->next; n != nullptr; n = n->next)
        n->part = part;
}

void clear_keyed_notes(EventNode* set)
{
    // Each node is unlinked before it is freed; the head stays, as it holds the template.
    while (EventNode* n = set->next) {
        set->next = n->next;
        free_event_node(n);
    }
}

int16_t redraw_bar_pitch_item(PartEditor* e)
{
    const ClassicRect& bar = e->toolbar.rect;
    // kPitchItem is relative to the toolbar: with the bar's corner at (10, 5) the rectangle
    // becomes 194, 23, 282, 41.
    const ClassicRect item{int16_t(bar.left + kPitchItem.left), int16_t(bar.top + kPitchItem.top),
                           int16_t(bar.left + kPitchItem.right), int16_t(bar.top + kPitchItem.bottom)};
    if (e->window->window && e->window->window != ChildWindow::kPendingWindow)
        invalidate_window_rect(e->window, &item);
    return 1;
}

void silence_current_part()
{
    if (input_state.editorRecordTrack != nullptr)
        track_notes_off(input_state.editorRecordTrack);
}
