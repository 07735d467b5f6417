// The arrangement window: view records, their stored image, the window's lifecycle, the
// per-arrangement transport state, paint, tick and the deferred redraw.

#include "editors/arrangement_window.h"
#include "editors/track_inspector.h"
#include "editors/part_colours.h"
#include "editors/arrangement_tools.h"
#include "editors/editor_opening.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include "editors/arrangement_commands.h"
#include "editors/arrangement_layout.h"
#include "editors/arrangement_ruler.h"
#include "editors/arrangement_selection.h"
#include "editors/editor_links.h"
#include "editors/part_drawing.h"
#include "editors/track_classes.h"
#include "editors/track_list.h"
#include "realtime/keld32/time_record.h"
#include "platform/win/codes.h"
#include "platform/win/input/cursors.h"
#include "sequencer/editor_playback.h"
#include "sequencer/engine_startup.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/style/style_player.h"
#include "sequencer/transport.h"
#include "shell/start/application.h"
#include "shell/drawing/bitmaps.h"
#include "shell/windows/child_windows.h"
#include "shell/commands/clipboards.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/keys.h"
#include "shell/commands/main_menu.h"
#include "shell/start/main_loop.h"
#include "shell/devices/midi_ports.h"
#include "shell/windows/pointer.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/windows/window_geometry.h"
#include "song/files/arrangement_section.h"
#include "song/model/arrangements.h"
#include "song/model/records.h"

// Bits gather here until run_arrangement_redraw draws their regions and clears them all.
// paint_arrangement takes a bit off earlier, but only when its update rectangle held the whole
// region.
uint8_t arrangementRedrawFlags = 0;
ArrangementView* activeView = nullptr;
// 96 ticks are a sixteenth note at 384 per quarter; the value stands until a view becomes active.
int32_t currentQuantiseTicks = 96;
// Hooks into other editors. Each pointer is tested before use in this code, so a hook may be left
// unset; the caller then goes without it or takes a fallback, as closing does when save_song is
// null.
EditorLinks editor_links;

namespace {

// Companion bytes (the 192-byte record of the song model).
constexpr int kCompanionRecordSlots = 172;  // four track bytes, then the current slot
constexpr int kCompanionCurrentSlot = 176;
// When this byte holds kImageMark, the bar offset at bytes 190 and 191 has been written.
// apply_arrangement_time_settings uses zero offsets for a record without the mark.
constexpr int kCompanionImageMark = 177;
constexpr uint8_t kImageMark = 4;
constexpr int kNameChars = 12;
constexpr int kWindowMenuFirst = 803;
constexpr int32_t kCloseAllEditorsMask = 0x10FD2E;
constexpr int32_t kSongWindowsMask = 0x11200;
constexpr int16_t kCloseMessageItem = 5;
constexpr int16_t kCloseEditorsArgument = 1026;
constexpr int16_t kCloseRecordEditorsArgument = 1027;
constexpr uint8_t kGroupClass = 5;
constexpr uint8_t kHiddenClass = 0x80;
constexpr int32_t kMinTempo = 1000;
constexpr int32_t kMaxTempo = 250000;

// Owns the views, while arrangement_table.window_extra holds the plain pointer to the same object.
// install_view sets both. If only the table's pointer is gone, get_arrangement_view frees the view
// left here.
std::unique_ptr<ArrangementView> owned_views[kSongArrangements];
// The start offset last handed to the time service, shared by all slots: changing to an
// arrangement with the same offset sends nothing, and a newly made view starts with it.
int32_t last_time_offset = 0;
// The song end of each slot when it was last measured; the part redraw compares with it to see
// whether the time ranges must be worked out again.
int32_t cached_end[kSongArrangements];
// One buffer serves all slots. build_view_image returns a pointer to it, so a caller must use or
// copy the bytes before the next build.
uint8_t view_image[kViewImageBytes];
int16_t tick_mouse_x_seen = -1;

void time_service(int32_t code, int32_t argument)
{
    if (editor_links.time_service != nullptr)
        editor_links.time_service(code, argument);
}

void tempo_mode(intptr_t mode)
{
    if (editor_links.set_tempo_mode != nullptr)
        editor_links.set_tempo_mode(mode);
}

bool song_slot(int16_t slot) { return slot >= 0 && slot < kSongArrangements; }
bool holds_arrangement(int16_t slot) { return song_slot(slot) && arrangement_table.heads[slot] != nullptr; }
uint8_t* companion(int16_t slot) { return song_slot(slot) ? arrangement_table.companions[slot] : nullptr; }

// Little-endian fields of the stored image, as the song model keeps its layout words.
void put(uint8_t* p, uint32_t v, int width)
{
    // The low byte goes first whatever the machine's own order: 0x1234 with width 2 is stored as
    // 34 12 in hex.
    for (int i = 0; i < width; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
// Nothing is sign-extended, so callers cast the result: the bytes FF FF give 65535, which int16_t
// turns back into -1.
uint32_t get(const uint8_t* p, int width)
{
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}
void put_rect(uint8_t* p, const ClassicRect& r)
{
    put(p, uint16_t(r.left), 2), put(p + 2, uint16_t(r.top), 2), put(p + 4, uint16_t(r.right), 2);
    put(p + 6, uint16_t(r.bottom), 2);
}
ClassicRect get_rect(const uint8_t* p)
{
    return {int16_t(get(p, 2)), int16_t(get(p + 2, 2)), int16_t(get(p + 4, 2)), int16_t(get(p + 6, 2))};
}
// The first 42 bytes of a scroll bar record: rectangle, kind, value, minimum, maximum,
// thumb, line and page steps.
void put_scroller(uint8_t* p, const Scroller& s, int16_t kind)
{
    for (int i = 0; i < 4; ++i)
        put(p + 2 * i, uint16_t(s.rect[i]), 2);
    put(p + 8, uint16_t(kind), 2);
    const int32_t values[6] = {s.position, s.minimum, s.maximum, s.page, s.line_step, s.page_step};
    for (int i = 0; i < 6; ++i)
        put(p + 10 + 4 * i, uint32_t(values[i]), 4);
    // Rectangle, kind and six values take 8 + 2 + 24 = 34 bytes; zeroing the other 8 of the 42
    // keeps the image the same for the same view. get_scroller reads neither these bytes nor the
    // kind.
    std::memset(p + 34, 0, 8);
}
void get_scroller(const uint8_t* p, Scroller& s)
{
    for (int i = 0; i < 4; ++i)
        s.rect[i] = int16_t(get(p + 2 * i, 2));
    s.position = int32_t(get(p + 10, 4)), s.minimum = int32_t(get(p + 14, 4)), s.maximum = int32_t(get(p + 18, 4));
    s.page = int32_t(get(p + 22, 4)), s.line_step = int32_t(get(p + 26, 4)), s.page_step = int32_t(get(p + 30, 4));
}

// The offsets here are the file format and must match decode_view one for one. Bytes 0 to 3 (the
// window) and 173 to 177 (reserved byte and tool cursor) stay zero from the memset, since run-time
// handles mean nothing in a file.
void encode_view(const ArrangementView& v, uint8_t* b)
{
    std::memset(b, 0, kViewImageBytes);
    put(b + 4, uint32_t(v.shownPosition), 4), put(b + 8, uint32_t(v.shownLeftLocator), 4);
    put(b + 12, uint32_t(v.shownRightLocator), 4), put(b + 16, uint32_t(v.leftTick), 4);
    put(b + 20, uint32_t(v.rightTick), 4), put(b + 24, uint32_t(v.displayTickOffset), 4);
    put(b + 28, uint16_t(v.zoomIndex), 2), put(b + 30, uint16_t(v.ticksPerPixel), 2);
    put(b + 32, uint16_t(v.rowHeight), 2), put(b + 34, uint16_t(v.firstRow), 2), put(b + 36, uint16_t(v.lastRow), 2);
    put_rect(b + 38, v.rulerRect), put_rect(b + 46, v.partRect), put_rect(b + 54, v.listRect);
    put_rect(b + 62, v.infoRect);
    put(b + 70, uint16_t(v.sideLeft), 2), put(b + 72, uint16_t(v.sideTop), 2), put(b + 74, uint16_t(v.clientRight), 2);
    put(b + 76, uint16_t(v.sideBottom), 2), put(b + 78, uint16_t(v.sideFirst), 2), put(b + 80, uint16_t(v.sideLast), 2);
    b[82] = v.snapMode, b[83] = v.quantiseIndex;
    // Each bar takes 42 bytes: 84 + 42 = 126 starts the second, and 126 + 42 = 168 is where the
    // list width follows.
    put_scroller(b + 84, v.hScroll, 21), put_scroller(b + 126, v.vScroll, 22);
    put(b + 168, uint16_t(v.listWidth), 2), put(b + 170, uint16_t(v.slot), 2);
    b[172] = v.tool;
    put(b + 178, uint32_t(v.timeOffset), 4), put(b + 182, v.flags, 2), put(b + 184, uint32_t(v.tempo), 4);
    // Only whether there is a block is stored, not its address. The block itself stays with the
    // slot, and load_view_image links it again.
    put(b + 188, v.scoreBlock != nullptr ? 1 : 0, 4);
    put_rect(b + 192, v.inspectorRect);
    put(b + 200, v.scoreMark, 2);
}

void decode_view(const uint8_t* b, ArrangementView& v)
{
    v.shownPosition = int32_t(get(b + 4, 4)), v.shownLeftLocator = int32_t(get(b + 8, 4));
    v.shownRightLocator = int32_t(get(b + 12, 4)), v.leftTick = int32_t(get(b + 16, 4));
    v.rightTick = int32_t(get(b + 20, 4)), v.displayTickOffset = int32_t(get(b + 24, 4));
    v.zoomIndex = int16_t(get(b + 28, 2)), v.ticksPerPixel = int16_t(get(b + 30, 2));
    v.rowHeight = int16_t(get(b + 32, 2)), v.firstRow = int16_t(get(b + 34, 2)), v.lastRow = int16_t(get(b + 36, 2));
    v.rulerRect = get_rect(b + 38), v.partRect = get_rect(b + 46), v.listRect = get_rect(b + 54);
    v.infoRect = get_rect(b + 62);
    v.sideLeft = int16_t(get(b + 70, 2)), v.sideTop = int16_t(get(b + 72, 2)), v.clientRight = int16_t(get(b + 74, 2));
    v.sideBottom = int16_t(get(b + 76, 2)), v.sideFirst = int16_t(get(b + 78, 2)), v.sideLast = int16_t(get(b + 80, 2));
    v.snapMode = b[82], v.quantiseIndex = b[83];
    get_scroller(b + 84, v.hScroll), get_scroller(b + 126, v.vScroll);
    v.listWidth = int16_t(get(b + 168, 2)), v.slot = int16_t(get(b + 170, 2));
    v.tool = b[172];
    v.timeOffset = int32_t(get(b + 178, 4)), v.flags = uint16_t(get(b + 182, 2)), v.tempo = int32_t(get(b + 184, 4));
    // The stored 1 or 0 is no pointer, so the field starts as null until set_score_block fills it.
    v.scoreBlock = nullptr;
    v.inspectorRect = get_rect(b + 192);
    v.scoreMark = uint16_t(get(b + 200, 2));
    // A stored image names nothing of the run time; values out of range are put back.
    v.zoomIndex = int16_t(std::clamp<int>(v.zoomIndex, 0, kTimeZoomSteps - 1));
    // The stored value is replaced by the one belonging to the clamped zoomIndex, so that the pair
    // cannot disagree. This also keeps a stored zero from becoming a divisor.
    v.ticksPerPixel = kZoomTicksPerPixel[v.zoomIndex];
    v.rowHeight = int16_t(std::clamp<int>(v.rowHeight, kMinRowHeight, kMaxRowHeight));
    v.firstRow = int16_t(std::clamp<int>(v.firstRow, 0, kMaxTracks));
    v.leftTick = std::clamp(v.leftTick, kFirstLeftTick, kSongEnd);
    v.listWidth = int16_t(std::clamp<int>(v.listWidth, 20, 2000));
    v.quantiseIndex = uint8_t(std::clamp<int>(v.quantiseIndex, 1, 23));
    // An unknown snap mode becomes bar snap, not the nearest valid value, 5.
    if (v.snapMode > 5)
        v.snapMode = 1;
}

// Frees the view the slot had before, so older pointers to it end here. The new view is all zero
// apart from its slot, and the caller must fill in the rest. The slot is used as an index untested
// and has to be valid.
ArrangementView* install_view(int16_t slot)
{
    owned_views[slot] = std::make_unique<ArrangementView>();
    ArrangementView* view = owned_views[slot].get();
    std::memset(static_cast<void*>(view), 0, sizeof *view);
    view->slot = slot;
    arrangement_table.window_extra[slot] = view;
    return view;
}

// Makes the view active and brings the shared quantise step in line with it; view must not be
// null, as its quantiseIndex is read at once.
void set_active_view(ArrangementView* view)
{
    activeView = view;
    currentQuantiseTicks = get_snap_ticks(view->quantiseIndex);
}

void release_slots()
{
    if (editor_links.release_record_slots != nullptr)
        editor_links.release_record_slots();
}

void give_slot(int16_t track, int16_t slot, int16_t record_slot)
{
    if (editor_links.create_editor_list != nullptr)
        editor_links.create_editor_list(live_transport_block().left, track, slot, record_slot);
}

bool multi_record() { return editor_links.multi_record_mode != nullptr && editor_links.multi_record_mode(); }

void set_current_record_slot(int16_t n)
{
    if (editor_links.current_record_slot != nullptr)
        *editor_links.current_record_slot = n;
}

void clear_undo()
{
    clip_clear(0);
}

// The order matters: the undo hook runs, editors close and record slots are released while the old
// arrangement is still selected. Only then does select_arrangement switch, and the slots, tempo,
// solo mode and time offsets of the new one are put in place.
void make_current(ArrangementView* view)
{
    if (editor_links.register_arrangement_undo != nullptr)
        editor_links.register_arrangement_undo();
    close_windows_of_type(kTypeEditors);
    release_slots();
    select_arrangement(view->slot);
    restore_record_slots(view->slot);
    apply_view_transport_settings(view);
    apply_arrangement_time_settings(view->timeOffset, view->slot);
}

ChildWindow* next_arrangement_window(ChildWindow* except)
{
    return other_window_of_type(kTypeArrangement, except);
}

Scroller* scroll_bar_at(ArrangementView* view, int16_t x, int16_t y)
{
    // The right and bottom edges do not belong to a bar, unlike the inclusive rectangle that
    // paint_arrangement builds for the client area.
    for (Scroller* s : {&view->hScroll, &view->vScroll})
        if (x >= s->rect[0] && x < s->rect[2] && y >= s->rect[1] && y < s->rect[3])
            return s;
    return nullptr;
}

// Decides what closing does with the arrangement. Quitting, or the modifier tested here, gives the
// discard answer without a dialog. A dialog result outside 1 to 4 counts as cancel, so a box that
// gives no proper answer leaves the arrangement open.
int16_t close_choice(ChildWindow* window)
{
    if (window->args[0] == kCloseQuit || modifier_keys_down(2) != 0)
        return kCloseDiscardChoice;
    // The template's own texts; buttons 1 to 4 end the box with their number.
    DialogItem items[5] = {
        {kCloseSaveChoice, kItemPushButton, nullptr, kItemUp | kItemDefault, 0},
        {kCloseCancelChoice, kItemPushButton, nullptr, kItemUp, 0},
        {kCloseDiscardChoice, kItemPushButton, nullptr, kItemUp, 0},
        {kCloseKeepChoice, kItemPushButton, nullptr, kItemUp, 0},
        {kCloseMessageItem, kItemStaticText, nullptr, kItemUp, 0},
    };
    const auto open = [](ChildWindow* dialog) -> int16_t {
        if (document_windows != nullptr) {
            std::snprintf(dialog->title, sizeof dialog->title, "%s", document_windows->title);
            apply_window_title(dialog);
        }
        return 1;
    };
    const auto item = [](ChildWindow*, int16_t id) -> int16_t { return id >= 1 && id <= 4 ? 0 : 1; };
    const int16_t answer = run_dialog(kCloseDialogTemplate, items, 5, open, nullptr, item, nullptr, nullptr);
    return answer >= 1 && answer <= 4 ? answer : kCloseCancelChoice;
}

void cache_end(ArrangementView* view) { cached_end[view->slot] = arrangement_end(view->slot); }

int16_t buffered_parts(intptr_t view, intptr_t)
{
    auto* v = reinterpret_cast<ArrangementView*>(view);
    ClassicRect r = v->partRect;
    // Leaves out the same left column as the area run_arrangement_redraw copies back, so the
    // drawing and the copied pixels agree.
    ++r.left;
    draw_part_area(v, &r);
    return 0;
}

int16_t buffered_ruler(intptr_t view, intptr_t)
{
    draw_ruler(reinterpret_cast<ArrangementView*>(view));
    return 0;
}

int16_t buffered_list(intptr_t view, intptr_t)
{
    auto* v = reinterpret_cast<ArrangementView*>(view);
    draw_track_list(v, &v->listRect);
    return 0;
}

// The background palette comes first when its slot exists and is filled, then the window's own
// palette; with neither, an empty id is returned.
plat::gfx::GdiId part_palette(const ChildWindow* window)
{
    if (window->backgroundPaletteSlot != nullptr && *window->backgroundPaletteSlot)
        return *window->backgroundPaletteSlot;
    return window->paletteSlot != nullptr ? *window->paletteSlot : plat::gfx::GdiId{};
}

bool visible_in(const ClassicRect& clip, const ClassicRect& region)
{
    // The test works on a copy, so that the view's own rectangle cannot be cut down by the
    // intersection.
    ClassicRect r = region;
    return intersect_rect(clip, r);
}

// Calls f for each visible track in row order, passing over missing and hidden records. The
// TrackRef lives on this stack only for the call, so f must not keep its address.
void for_each_track_ref(ArrangementView* view, void (*f)(TrackRef*))
{
    const int16_t n = arrangement_track_count(view->slot);
    for (int16_t row = 0; row < n; ++row)
        if (TrackRecord* t = get_track(row, view->slot); t != nullptr && !is_hidden_record(t)) {
            TrackRef ref{view, t};
            f(&ref);
        }
}

void common_tail(ChildWindow* window, ArrangementView* view, int16_t event)
{
    // Read before the deferred calls run, because they can take the active state away; the
    // comparison at the end needs the earlier value.
    const bool was_active = (window->state & ChildWindow::kActive) != 0;
    // Only the front window stores its record slots and solo mode, so a window behind it cannot
    // write the live state into its own arrangement. Ticks leave this step out.
    if (view != nullptr && window == front_window() && event != kEventTick) {
        update_arrangement_edit_menu(view, 1);
        store_record_slots(view->slot);
        store_solo_state(view);
    }
    // While a page key is held, deferred calls and redraws wait. The redraw bits stay set, so the
    // next event without the key draws what has gathered.
    if (page_key_held() != 0)
        return;
    run_deferred_calls();
    if (view != nullptr && view->window != nullptr)
        run_arrangement_redraw(view);
    if (was_active && (window->state & ChildWindow::kActive) == 0 && document_windows != nullptr)
        invalidate_window_rect(document_windows, nullptr);
}

}  // namespace

// Looks up a slot's view, but may also free or create one: a stored layout is turned into a view
// on the first request. A pointer from an earlier call should therefore not be kept across a
// change of the song. Null means a bad slot, or one with neither a view nor a stored layout.
ArrangementView* get_arrangement_view(int16_t slot)
{
    if (!song_slot(slot))
        return nullptr;
    auto* view = static_cast<ArrangementView*>(arrangement_table.window_extra[slot]);
    // An arrangement the song model replaced or deleted lost its view pointer: the view that
    // was made for it goes, and a layout read with the new one becomes its view.
    if (view == nullptr && owned_views[slot] != nullptr)
        owned_views[slot].reset();
    if (view == nullptr && holds_arrangement(slot) && arrangement_extras[slot].has_layout) {
        uint8_t stored[kStoredLayoutBytes];
        layout_to_stored(arrangement_extras[slot].layout.data(), stored);
        load_view_image(slot, stored);
        view = static_cast<ArrangementView*>(arrangement_table.window_extra[slot]);
    }
    return view;
}

namespace {

// The score block a slot keeps with its song (the song files read and write it there).
uint8_t* kept_score_block(int16_t slot)
{
    // dummy_block counts as no block, just like null, so its payload is not handed out or freed.
    EventBlock* kept = arrangement_extras[slot].score;
    return kept != nullptr && kept != &dummy_block ? kept->payload : nullptr;
}

}  // namespace

// For a slot without an arrangement nothing is taken, and the block stays with the caller. Null
// also comes back when the slot has no view, but the block is kept then, and get_score_block finds
// it through the slot.
ArrangementView* set_score_block(int16_t slot, uint8_t* block)
{
    if (!holds_arrangement(slot))
        return nullptr;
    // The block is the payload of an event block; the slot owns it from now on, so that the
    // song keeps it, and a block it replaces goes back.
    if (block != kept_score_block(slot)) {
        // Reached only when the block differs from the kept one. Without that test, setting the
        // same block again would free it here and then store it as the slot's own.
        if (EventBlock* old = arrangement_extras[slot].score; old != nullptr && old != &dummy_block)
            free_block_chain(old);
        arrangement_extras[slot].score = block != nullptr ? block_of_payload(block) : nullptr;
    }
    ArrangementView* view = get_arrangement_view(slot);
    if (view != nullptr) {
        view->scoreBlock = block;
        // The mark is set for a null block as well; open_arrangement_view then leaves the field
        // alone.
        view->scoreMark = kScoreMark;
    }
    return view;
}

uint8_t* get_score_block(int16_t slot)
{
    if (!holds_arrangement(slot))
        return nullptr;
    ArrangementView* view = get_arrangement_view(slot);
    if (view == nullptr)
        return kept_score_block(slot);
    // A view whose stale pointer was cleared finds the block the slot keeps again.
    if (view->scoreBlock == nullptr && kept_score_block(slot) != nullptr) {
        view->scoreBlock = kept_score_block(slot);
        view->scoreMark = kScoreMark;
    }
    return view->scoreBlock;
}

// Replaces the slot's view with one read from the image. A null image only drops the view, which
// is how open_arrangement_view clears the way for a new one. The table's pointer goes before the
// owner, so that it does not point at a freed view.
int16_t load_view_image(int16_t slot, const uint8_t* image)
{
    if (!song_slot(slot))
        return slot;
    arrangement_table.window_extra[slot] = nullptr;
    owned_views[slot].reset();
    if (image == nullptr)
        return slot;
    ArrangementView* view = install_view(slot);
    decode_view(image, *view);
    // The image carries the slot it was built from. It may be loaded into another slot, so the one
    // asked for wins.
    view->slot = slot;
    view->window = nullptr;
    // A stored view that had a score block gets the block its song kept.
    if (view->scoreMark == kScoreMark && kept_score_block(slot) != nullptr)
        set_score_block(slot, kept_score_block(slot));
    return slot;
}

// Does more than read the view: it stamps the companion record and writes the current bar offset
// there, takes over the open window's place and refreshes the slot's stored layout from the same
// bytes, so that the layout matches the image returned.
const uint8_t* build_view_image(int16_t slot)
{
    ArrangementView* view = get_arrangement_view(slot);
    if (view == nullptr)
        return view_image;
    if (uint8_t* c = companion(slot)) {
        c[kCompanionImageMark] = kImageMark;
        put(c + kCompanionBarOffset, uint16_t(time_record().barOffset), 2);
    }
    if (view->window != nullptr) {
        view->windowLeft = view->window->x;
        view->windowTop = view->window->y;
        // In the image this field holds the window's height in disguise. A window at y 50 with
        // height 400 gives 50 + 400 - 16 = 434, and open_arrangement_view gets back 434 + 16 - 50
        // = 400.
        view->partRect.bottom = int16_t(view->window->y + view->window->height - 16);
    }
    encode_view(*view, view_image);
    layout_from_stored(view_image, arrangement_extras[slot].layout.data());
    arrangement_extras[slot].has_layout = true;
    return view_image;
}

void copy_arrangement_name(int16_t slot, char* text)
{
    // The name lives in the slot's companion record, where the File menu and the song reader put it.
    const char* name = song_slot(slot) ? arrangement_file_name(slot) : nullptr;
    // strncpy writes no terminator when the name fills all 12 characters, hence the zero on the
    // next line. The caller's buffer needs 13 bytes.
    std::strncpy(text, name != nullptr ? name : "", kNameChars);
    text[kNameChars] = 0;
}

int16_t any_arrangement_open()
{
    for (int16_t i = 0; i < kSongArrangements; ++i)
        if (holds_arrangement(i))
            return 1;
    return 0;
}

// Takes the lowest slot without an arrangement, or -1 when none is free; callers must test for it
// before using the result as an index.
int16_t first_free_arrangement_slot()
{
    for (int16_t i = 0; i < kSongArrangements; ++i)
        if (!holds_arrangement(i))
            return i;
    return -1;
}

// Draws what the redraw bits and pendingInspectorRows ask for, then clears both. They are shared
// rather than kept per view, so the first view with an open window to get here uses them up. A
// view without a window returns early and leaves them set.
void run_arrangement_redraw(ArrangementView* view)
{
    if (view == nullptr || view->window == nullptr)
        return;
    // This tests for the bit alone. Together with any other bit, the mute cells get no drawing of
    // their own. The short way leaves pendingInspectorRows for the next run.
    if (arrangementRedrawFlags == kArrangeRedrawMuteCells) {
        push_and_draw_to(view->window);
        for_each_track_ref(view, redraw_mute_cell);
        pop_draw_target();
        arrangementRedrawFlags = 0;
        return;
    }
    if (arrangementRedrawFlags == 0 && pendingInspectorRows == 0)
        return;
    push_and_draw_to(view->window);
    // The ruler and the part area are drawn anew without the inverted position and locator
    // lines: they are taken off first and drawn again after, so that the lines stay whole
    // across a region that is not redrawn.
    const bool lines = (arrangementRedrawFlags & (kArrangeRedrawRuler | kArrangeRedrawParts)) != 0;
    if (lines)
        draw_cursor_lines(view);
    if ((arrangementRedrawFlags & kArrangeRedrawRuler) != 0) {
        const int32_t left = view->leftTick;
        // The ruler draws its rectangle less the two rows at either edge (the gap below the
        // info line, the part area's top), and its left column is the track list's edge: only
        // the ruler's own pixels are copied back, or those rows would show the buffer's fill.
        const ClassicRect& r = view->rulerRect;
        const ClassicRect drawn{int16_t(r.left + 1), int16_t(r.top + 2), r.right, int16_t(r.bottom - 2)};
        draw_buffered(&drawn, plat::gfx::GdiId{}, buffered_ruler, reinterpret_cast<intptr_t>(view), 0);
        // If drawing the ruler moved leftTick, the visible range must follow before the part area
        // is drawn from it.
        if (view->leftTick != left)
            update_visible_range(view);
    }
    if ((arrangementRedrawFlags & kArrangeRedrawParts) != 0) {
        ClassicRect area = view->partRect;
        ++area.left;
        draw_buffered(&area, part_palette(view->window), buffered_parts, reinterpret_cast<intptr_t>(view), 0);
        // A change to the parts can move the song's end. The ranges and the horizontal bar are
        // then brought up to date once, and the new end is remembered so that the next redraw
        // finds no difference.
        if (arrangement_end(view->slot) != cached_end[view->slot]) {
            update_time_ranges(view);
            cache_end(view);
            if (view->hScroll.scroll_bar)
                scroller_ctl(22, &view->hScroll, 0);
        }
    }
    if (lines)
        draw_cursor_lines(view);
    if ((arrangementRedrawFlags & kArrangeRedrawTrackList) != 0) {
        const ClassicRect& l = view->listRect;
        // The divider is three lines wide: shadow at l.right, black at l.right + 1 and white at
        // l.right + 2. They are drawn straight to the window, as the buffered list below covers
        // only the body rectangle.
        const int16_t x = int16_t(l.right + 1);
        select_pen(kPenBlack);
        draw_vline(x, int16_t(l.top + 16), l.bottom);
        select_pen(kPenWhite);
        draw_vline(int16_t(x + 1), l.top, l.bottom);
        select_pen(kPenShadow);
        draw_vline(int16_t(x - 1), l.top, l.bottom);
        ClassicRect body{};
        list_body_rect(view, &body);
        draw_buffered(&body, plat::gfx::GdiId{}, buffered_list, reinterpret_cast<intptr_t>(view), 0);
        update_row_range(view);
        if (first_selected_track(view->slot) == nullptr)
            select_track_row(view, 0);
    }
    if ((view->flags & kViewInspector) != 0) {
        // A full inspector redraw covers the pending rows too, so only one of the two runs. With
        // the inspector hidden, both requests lapse when the flags are cleared below.
        if ((arrangementRedrawFlags & kArrangeRedrawInspector) != 0)
            redraw_inspector_all(view);
        else if (pendingInspectorRows != 0)
            redraw_inspector(view, pendingInspectorRows);
    }
    pop_draw_target();
    arrangementRedrawFlags = 0;
    pendingInspectorRows = 0;
}

int16_t arrangement_mouse_down(ArrangementView* view)
{
    if (view->window == nullptr)
        return 0;
    const int16_t x = view->window->args[0], y = view->window->args[1];
    const bool right_button = (view->window->args[2] & 3) == 2;
    // The divider has to be tested first, because its grab zone overlaps the areas on both sides.
    // With the list's left edge at 0 and a width of 200, x from 197 to 203 takes hold of it, and
    // the list or part area would otherwise get the click.
    if (std::abs(x - (view->listRect.left + view->listWidth)) <= 3 && y > view->rulerRect.top)
        drag_list_divider(view);
    else if (point_in_rect(x, y, view->partRect))
        right_button ? choose_arrangement_tool(view) : part_area_mouse_down(view);
    else if (point_in_rect(x, y, view->listRect))
        track_list_mouse_down(view);
    else if (point_in_rect(x, y, view->infoRect))
        info_line_mouse_down(view);
    else if ((view->flags & kViewInspector) != 0 && point_in_rect(x, y, view->inspectorRect))
        inspector_click(view);
    else if (point_in_rect(x, y, view->rulerRect))
        ruler_mouse_down(view);
    else if (Scroller* bar = scroll_bar_at(view, x, y))
        arrangement_scroller_click(view, bar);
    else if (x < view->partRect.left && y > view->listRect.bottom)
        toggle_inspector(view);
    update_arrangement_edit_menu(view, 1);
    return 0;
}

// Routes the window's events. window->user is null until open_arrangement_view links the view, and
// again once the view is closed or freed, so the cases using view here test it. Answering 0 to
// open refuses the window, and 0 to close keeps it.
int16_t arrangement_window_handler(ChildWindow* window, int16_t event)
{
    auto* view = static_cast<ArrangementView*>(window->user);
    switch (event) {
    case kEventOpen:
        return open_arrangement_view(window) == -1 ? 0 : 1;
    case kEventClose:
        return close_arrangement_window(window);
    case kEventActivate:
        activate_arrangement_window(window);
        return 0;
    case kEventResize:
        layout_arrangement_window(window);
        return 0;
    case kEventPaint: {
        if (view == nullptr)
            return 0;
        // The paint event's right and bottom are one past the area.
        const ClassicRect rect{window->args[0], window->args[1], int16_t(window->args[2] - 1),
                               int16_t(window->args[3] - 1)};
        // An update from 0,0 to 640,480 thus arrives as 0,0 to 639,479, the same form as the
        // client rectangle used when rect is null.
        paint_arrangement(view, &rect);
        return 0;
    }
    case kEventMouseDown:
        if (view != nullptr)
            arrangement_mouse_down(view);
        common_tail(window, view, event);
        return 0;
    case kEventKey: {
        const int16_t answer = view != nullptr ? arrangement_key(view) : 0;
        common_tail(window, view, event);
        return answer;
    }
    case kEventTick:
        if (view != nullptr)
            arrangement_tick(view);
        common_tail(window, view, event);
        return 0;
    case kEventCommand:
        if (view != nullptr)
            arrangement_command(view, window->args);
        return 0;
    case kEventDeactivate:
        if (view != nullptr)
            deactivate_arrangement_window(view);
        return 0;
    default:
        common_tail(window, view, event);
        return 0;
    }
}

// Links a new window to its arrangement's view. args[0] is the slot, and a nonzero args[1] passes
// over an existing view. An existing view gives the window its place and size and sets the
// transport; otherwise a new view gets default values. Both ways then meet for the linking and
// layout. Returns -1 when the slot holds no arrangement.
int16_t open_arrangement_view(ChildWindow* window)
{
    const int16_t slot = window->args[0];
    if (!holds_arrangement(slot))
        return -1;
    // The part colours' palette gives the colour popup its swatches.
    if (window->paletteSlot == nullptr && partColourPalette)
        window->paletteSlot = &partColourPalette;
    ArrangementView* view = window->args[1] == 0 ? get_arrangement_view(slot) : nullptr;
    if (view != nullptr) {
        set_active_view(view);
        view->rowHeight = int16_t(std::clamp<int>(view->rowHeight, kMinRowHeight, kMaxRowHeight));
        window->state &= int16_t(~ChildWindow::kStateOwn);
        window->x = view->windowLeft;
        window->y = view->windowTop;
        // A view that never had a width leaves the window at the size it was created with; the
        // same goes for a height that works out at 0 or less.
        if (view->clientRight > 0)
            window->width = view->clientRight;
        const int16_t height = int16_t(view->partRect.bottom + 16 - view->windowTop);
        if (height > 0)
            window->height = height;
        if ((view->flags & kViewMaximised) != 0)
            window->state |= ChildWindow::kMaximised;
        release_slots();
        restore_record_slots(slot);
        // This needs the record slots restored just before: with no track selected, the track of
        // slot 0 becomes the selected one, provided it is visible in this arrangement.
        if (first_selected_track(slot) == nullptr && editor_links.record_slot_track != nullptr) {
            const int16_t track = editor_links.record_slot_track(0);
            if (track >= 0 && get_visible_track(track, slot) != nullptr)
                select_track_row(view, track);
        }
        apply_view_transport_settings(view);
        apply_arrangement_time_settings(view->timeOffset, slot);
    } else {
        load_view_image(slot, nullptr);
        view = install_view(slot);
        set_active_view(view);
        view->rowHeight = 17;
        view->listWidth = 200;
        view->zoomIndex = 6;
        view->ticksPerPixel = kZoomTicksPerPixel[6];
        view->leftTick = kFirstLeftTick;
        view->snapMode = 1;
        view->quantiseIndex = 10;
        view->sideFirst = 0;
        // A new view copies the offset, tempo track state and tempo now in force, so this branch
        // need not send them to the transport as the one above does.
        view->timeOffset = last_time_offset;
        view->flags = transport_state.tempoTrack != 0 ? kViewTempoTrack : 0;
        view->tempo = time_record().tempo;
        if (uint8_t* c = companion(slot)) {
            c[kCompanionImageMark] = kImageMark;
            put(c + kCompanionBarOffset, uint16_t(time_record().barOffset), 2);
        }
        release_slots();
        // Record slot 0 follows the selected track. Failing that, the first visible track is
        // selected, unless the low four bits of its class are 5 or bit 0x80 is set; class 0x85
        // fails on both counts.
        if (TrackRecord* selected = first_selected_track(slot)) {
            give_slot(selected->track_number, slot, 0);
        } else if (TrackRecord* first = get_visible_track(0, slot);
                   first != nullptr && (first->track_class & 0x0F) != kGroupClass &&
                   (first->track_class & kHiddenClass) == 0) {
            TrackRef ref{view, first};
            select_track(&ref);
            give_slot(0, slot, 0);
        }
        set_current_record_slot(0);
    }
    // Without the mark, scoreBlock was not set up for this view, as in a newly made one. It is
    // cleared and marked, so that a later opening keeps whatever set_score_block put there.
    if (view->scoreMark != kScoreMark) {
        view->scoreMark = kScoreMark;
        view->scoreBlock = nullptr;
    }
    view->slot = slot;
    view->flags &= uint16_t(~kViewTimeRuler);
    if (transport_state.tempoTrack != 0)
        view->flags |= kViewTempoTrack;
    currentQuantiseTicks = get_snap_ticks(view->quantiseIndex);
    view->flags |= kViewWindowOpen | kViewActivated;
    view->tool = 1;
    set_arrow_cursor();
    view->toolCursor = 0;
    // The shown values start at the live ones. Inverted lines are removed by drawing them a second
    // time at the shown place, so these fields must say where the first paint puts them.
    view->shownLeftLocator = live_transport_block().left;
    view->shownRightLocator = live_transport_block().right;
    view->shownPosition = time_record().position;
    view->firstRow = 0;
    // View and window point at each other from here on; whoever ends one of them has to clear the
    // link in both.
    view->window = window;
    window->user = view;
    cache_end(view);
    set_arrangement_title(window, slot);
    // The client size the layer gives a new window is what the layout works on.
    if (view->clientRight <= 0)
        view->clientRight = window->width;
    layout_arrangement_window(window);
    init_arrangement_scrollers(view);
    layout_arrangement_window(window);
    renumber_tracks(slot);
    arrangementRedrawFlags = 0;
    return 1;
}

void set_arrangement_title(ChildWindow* window, int16_t slot)
{
    char name[kNameChars + 1];
    copy_arrangement_name(slot, name);
    // The prefix goes into the title only; the window menu entry gets the bare name. A title too
    // long for its buffer is cut by snprintf and still terminated.
    std::snprintf(window->title, sizeof window->title, "%s%s", get_track_text(kTitlePrefixText), name);
    set_window_menu_entry(slot, name);
    (void)kWindowMenuFirst;
}

// Makes the window's arrangement the one the program works on. If its slot is already current,
// only part editors may have to close; otherwise make_current does the whole switch. The follow
// hook and the menus then move to this view.
void activate_arrangement_window(ChildWindow* window)
{
    auto* view = static_cast<ArrangementView*>(window->user);
    if (view == nullptr)
        return;
    set_active_view(view);
    update_row_range(view);
    update_time_ranges(view);
    if (view->slot == current_arrangement) {
        // When not recording, the part editors named by the mask are closed. During recording they
        // are closed only if bit 0x2 of recordFlags is clear, so with that bit set the editors
        // stay open.
        const uint32_t mask = part_editor_mask();
        if (mask != 0 && is_recording() == 0)
            close_part_editors(mask, kCloseEditorsArgument);
        else if (is_recording() != 0 && (live_transport_block().recordFlags & 0x2) == 0)
            close_part_editors(0, kCloseRecordEditorsArgument);
    } else {
        view->flags |= kViewActivated;
        make_current(view);
    }
    end_edit_solo();
    currentQuantiseTicks = get_snap_ticks(view->quantiseIndex);
    if (editor_links.order_group_channels != nullptr)
        editor_links.order_group_channels(view->slot);
    // The hook keeps a bare pointer to the view as its context, and the lambda captures nothing,
    // so it can serve as a plain function. deactivate_arrangement_window must clear the hook
    // before the view is freed.
    set_follow_hook([](int32_t position, void* context) {
        arrangement_follow_position(position, static_cast<ArrangementView*>(context));
    }, view);
    update_arrangement_edit_menu(view, 1);
    check_window_menu_entry(view->slot, true);
    if (editor_links.notify_devices_song_changed != nullptr)
        editor_links.notify_devices_song_changed();
}

// Undoes activation and saves what the view needs for its return. Closing calls it too, before the
// view is freed or cut off from its window, because the solo and maximised states are still to be
// read then.
void deactivate_arrangement_window(ArrangementView* view)
{
    set_follow_hook(nullptr, nullptr);
    update_arrangement_edit_menu(view, 0);
    check_window_menu_entry(view->slot, false);
    set_activity_idle();
    view->flags &= uint16_t(~kViewActivated);
    store_solo_state(view);
    if (view->window != nullptr) {
        // Kept in the view because the window's own state ends with the window;
        // open_arrangement_view sets the bit again from this flag.
        if ((view->window->state & ChildWindow::kMaximised) != 0)
            view->flags |= kViewMaximised;
        else
            view->flags &= uint16_t(~kViewMaximised);
    }
    // Cleared only if it still names this view, so that another view activated in the meantime
    // stays active.
    if (activeView == view)
        activeView = nullptr;
}

// Closes the window and either deletes the arrangement or keeps it in memory without a window.
// Returns 0 only on cancel, before anything was changed; otherwise 1.
int16_t close_arrangement_window(ChildWindow* window)
{
    auto* view = static_cast<ArrangementView*>(window->user);
    if (view == nullptr)
        return 1;
    int16_t choice = close_choice(window);
    if (choice == kCloseCancelChoice)
        return 0;
    close_windows_of_type(kCloseAllEditorsMask);
    if (editor_links.close_channel_windows != nullptr)
        editor_links.close_channel_windows();
    deactivate_arrangement_window(view);
    clear_undo();
    // A save that works goes on as discard, since the song is then stored. If it fails or there is
    // no save hook, the arrangement is kept, so no work is lost.
    if (choice == kCloseSaveChoice)
        choice = editor_links.save_song != nullptr && editor_links.save_song() != 0 ? kCloseDiscardChoice
                                                                                  : kCloseKeepChoice;
    if (choice == kCloseDiscardChoice) {
        // The next arrangement is made current while view->window is still there to be left out of
        // the search. Only then is the old one deleted.
        ArrangementView* next = activate_next_arrangement(view);
        free_arrangement_view(view);
        if (next != nullptr) {
            // Freeing the old view released the record slots and switched the tempo track off, so
            // the settings make_current had just applied for the next arrangement are put back.
            restore_record_slots(next->slot);
            apply_view_transport_settings(next);
        }
        if (any_arrangement_open() == 0) {
            time_service(1, 0);
            current_arrangement = -1;
            close_windows_of_type(kSongWindowsMask);
            if (editor_links.close_channel_windows != nullptr)
                editor_links.close_channel_windows();
            set_frame_title(nullptr);
        }
    } else {
        time_service(1, 0);
        // The view stays with its slot and remembers the window's place, ready for a later
        // opening. Its links to the window and those of its scroll bars are cut, as that window is
        // about to go.
        view->windowLeft = window->x;
        view->windowTop = window->y;
        view->partRect.bottom = int16_t(window->y + window->height - 16);
        view->flags &= uint16_t(~(kViewWindowOpen | kViewActivated));
        view->window = nullptr;
        window->user = nullptr;
        for (Scroller* s : {&view->hScroll, &view->vScroll}) {
            scroller_ctl(14, s, 0);
            s->owner = nullptr;
        }
        // Set before looking for a successor, so that it stays -1 if no other arrangement window
        // takes over.
        current_arrangement = -1;
        activate_next_arrangement(view);
    }
    if (ChildWindow* next = next_window(window))
        next->state |= ChildWindow::kActive;
    return 1;
}

// Makes another open arrangement current and returns its view. A window without a view counts as
// none; in that case the tempo track is switched off and null is returned.
ArrangementView* activate_next_arrangement(ArrangementView* view)
{
    ChildWindow* next = next_arrangement_window(view->window);
    auto* other = next != nullptr ? static_cast<ArrangementView*>(next->user) : nullptr;
    if (other != nullptr) {
        make_current(other);
        return other;
    }
    tempo_mode(-2);
    transport_state.tempoTrack = 0;
    return nullptr;
}

// Deletes the arrangement together with its view. The view's memory is gone on return, so a caller
// must take what it needs beforehand and make another arrangement current first if there is one.
void free_arrangement_view(ArrangementView* view)
{
    const int16_t slot = view->slot;
    if (view->window != nullptr) {
        view->window->state |= ChildWindow::kClosing;
        // From here on, events that still reach the window find no view and do nothing with it.
        view->window->user = nullptr;
        for (Scroller* s : {&view->hScroll, &view->vScroll})
            scroller_ctl(14, s, 0);
    }
    clear_undo();
    release_slots();
    // A style slot's players hold its parts: they go before the parts do.
    detach_style_slot_players(slot);
    delete_arrangement(slot);
    clear_window_menu_entry(slot);
    transport_state.tempoTrack = 0;
    transport_state.panelRefresh |= 0xF9FF;
    // A successor that is already current is left alone; the number is reset only when it names
    // the deleted arrangement or no arrangement is left.
    if (any_arrangement_open() == 0 || !holds_arrangement(current_arrangement))
        current_arrangement = -1;
    if (activeView == view)
        activeView = nullptr;
    // The table's pointer has to go along with the owner, or get_arrangement_view would hand out a
    // freed view.
    arrangement_table.window_extra[slot] = nullptr;
    owned_views[slot].reset();
    set_wait_cursor();
    if (editor_links.compact_event_blocks != nullptr)
        editor_links.compact_event_blocks();
    set_arrow_cursor();
}

// Paints the regions that meet the update rectangle, or the whole client area when rect is null. A
// region's redraw bit is dropped only if the rectangle holds all of it; a partly painted region
// keeps its request. The window must exist, as it is used untested.
void paint_arrangement(ArrangementView* view, const ClassicRect* rect)
{
    ChildWindow* window = view->window;
    const ClassicRect client{0, 0, int16_t(window->width - 1), int16_t(window->height - 1)};
    const ClassicRect r = rect != nullptr ? *rect : client;
    set_clip_rect(r);
    select_brush(kBrushFace);
    fill_rect(r);
    for (Scroller* s : {&view->hScroll, &view->vScroll})
        if (s->scroll_bar)
            scroller_ctl(22, s, 0);
        else
            scroller_ctl(1, s, 1);
    // Drawing the scroll bars on a context of their own moves the clip; it is set again.
    set_clip_rect(r);
    if (visible_in(r, view->infoRect))
        draw_info_line(view);
    if ((view->flags & kViewInspector) != 0 && visible_in(r, view->inspectorRect)) {
        paint_inspector(view);
        if (rect_contains(r, view->inspectorRect))
            arrangementRedrawFlags &= uint8_t(~kArrangeRedrawInspector);
    }
    // Each region is drawn within the update rectangle: the one before may have left the clip
    // open, and an inverted line drawn only within the rectangle must meet a region redrawn
    // only there.
    set_clip_rect(r);
    if (visible_in(r, view->listRect)) {
        draw_track_list(view, &r);
        if (rect_contains(r, view->listRect))
            arrangementRedrawFlags &= uint8_t(~kArrangeRedrawTrackList);
    }
    set_clip_rect(r);
    if (visible_in(r, view->rulerRect)) {
        draw_ruler(view);
        if (rect_contains(r, view->rulerRect))
            arrangementRedrawFlags &= uint8_t(~kArrangeRedrawRuler);
    }
    set_clip_rect(r);
    if (visible_in(r, view->partRect)) {
        draw_part_area(view, &r);
        if (rect_contains(r, view->partRect))
            arrangementRedrawFlags &= uint8_t(~kArrangeRedrawParts);
    }
    set_clip_rect(r);
    // The lines come last, over the finished regions and within the same clip. Being inverted,
    // they must cross each newly painted pixel once: a second pass would wipe them out.
    draw_cursor_lines(view);
    clear_clip();
    draw_size_box(window);
    forget_part_colour_brush();
    reset_part_name_font();
}

// Regular upkeep while the window is open: locator and position lines, activity meters, then the
// mouse display and cursor. Only the current arrangement follows the playing position, but the
// locators and meters are updated for any open one.
void arrangement_tick(ArrangementView* view)
{
    ChildWindow* window = view->window;
    if (window == nullptr)
        return;
    update_right_locator_line(view);
    update_left_locator_line(view);
    if (view->slot == current_arrangement) {
        const int32_t heard = get_heard_position();
        // The line moves only when the heard position is more than one pixel away. With 24 ticks
        // per pixel and the line at 960, positions from 936 to 984 leave it where it is.
        if (heard < view->shownPosition - view->ticksPerPixel || heard > view->shownPosition + view->ticksPerPixel)
            arrangement_follow_position(heard, view);
        if (editor_links.update_track_activity != nullptr)
            editor_links.update_track_activity();
    }
    {
        // The braces end the batch as soon as the meters are drawn, before the early return and
        // the cursor work below.
        const ActivityMeterBatch meters(view);
        for_each_track_ref(view, draw_activity_meter);
    }
    if (window_at_cursor() != window)
        return;
    const int16_t x = tick_mouse_x, y = tick_mouse_y;
    // Only a sideways move changes the position shown, so moving the mouse straight up or down
    // costs nothing. The remembered x is shared by all arrangement windows.
    if (x != tick_mouse_x_seen) {
        tick_mouse_x_seen = x;
        show_arrangement_mouse_position(view, x);
    }
    if (std::abs(x - view->listRect.right) <= 2 && y >= view->rulerRect.bottom && y <= view->partRect.bottom)
        set_cursor_in_client(plat::win::load_cursor(plat::ModuleRef{}, plat::win::Idc::SizeWe));
    else if (point_in_rect(x, y, view->partRect) && view->toolCursor != 0)
        set_cursor_in_client(plat::gfx::IconId{uint32_t(view->toolCursor)});
    else
        set_arrow_cursor();
}

void store_solo_state(ArrangementView* view)
{
    // The tracks' play states are saved only with solo off. While solo is on, the states saved
    // earlier stay as they are and can be used once it ends.
    if (transport_state.soloMode != 0) {
        view->flags |= kViewSolo;
    } else {
        view->flags &= uint16_t(~kViewSolo);
        save_track_play_states(view->slot);
    }
}

void apply_view_transport_settings(ArrangementView* view)
{
    // Tempo is bpm x 1000, so 120000 is 120 bpm. A view with a tempo of 0 is raised to 1000, and
    // the corrected value stays in the view.
    view->tempo = std::clamp(view->tempo, kMinTempo, kMaxTempo);
    time_service(26, view->tempo);
    transport_state.tempoTrack = (view->flags & kViewTempoTrack) != 0 ? 1 : 0;
    tempo_mode(reinterpret_cast<intptr_t>(arrangement_table.tempo_maps[view->slot]));
    // soloMode has to hold this view's setting before apply_track_mutes runs, or the mutes would
    // be worked out for the arrangement left behind.
    transport_state.soloMode = (view->flags & kViewSolo) != 0 ? 1 : 0;
    apply_track_mutes(0, 0);
    transport_state.panelRefresh |= kPanelTempoTrackState;
    redraw_solo_button(view);
}

void apply_arrangement_time_settings(int32_t offset, int16_t slot)
{
    // The offset is sent only when it differs from the last one, so moving between arrangements
    // that share it does not disturb a running, synchronised transport.
    if (offset != last_time_offset) {
        last_time_offset = offset;
        time_service(43, offset);
        if (transport_state.sync != 0 && is_running() != 0)
            time_service(1, 0);
    }
    TmTimeRecord& time = time_record();
    const uint8_t* c = companion(slot);
    ArrangementView* view = get_arrangement_view(slot);
    // Both offsets come from the arrangement, or both are zero. Without the zeros, those of the
    // arrangement shown before would carry over.
    if (c != nullptr && c[kCompanionImageMark] == kImageMark && view != nullptr) {
        time.barOffset = int16_t(get(c + kCompanionBarOffset, 2));
        time.displayOffset = view->displayTickOffset;
    } else {
        time.barOffset = 0;
        time.displayOffset = 0;
    }
    transport_state.panelRefresh |= kPanelLocators;
}

void store_record_slots(int16_t slot)
{
    uint8_t* c = companion(slot);
    if (c == nullptr)
        return;
    // An empty slot's -1 is stored as the byte 255, which restore_record_slots reads as int8_t and
    // so gets back as -1. Without the hook, all four are stored as empty.
    for (int16_t i = 0; i < 4; ++i)
        c[kCompanionRecordSlots + i] =
            uint8_t(editor_links.record_slot_track != nullptr ? editor_links.record_slot_track(i) : -1);
    c[kCompanionCurrentSlot] =
        uint8_t(editor_links.current_record_slot != nullptr ? *editor_links.current_record_slot : 0);
}

// Gives the stored tracks their record slots again; the callers have released the old ones first.
// In multi-record mode the four slots and the current slot come back as stored. Otherwise only
// slot 0 is filled: with the selected track, else the stored one if it is visible, else track 0 if
// there are any tracks.
void restore_record_slots(int16_t slot)
{
    const uint8_t* c = companion(slot);
    if (c == nullptr)
        return;
    if (multi_record()) {
        for (int16_t i = 0; i < 4; ++i)
            if (int8_t(c[kCompanionRecordSlots + i]) != -1)
                give_slot(int8_t(c[kCompanionRecordSlots + i]), slot, i);
        set_current_record_slot(c[kCompanionCurrentSlot]);
        return;
    }
    set_current_record_slot(0);
    const int8_t stored = int8_t(c[kCompanionRecordSlots]);
    if (const TrackRecord* selected = first_selected_track(slot))
        give_slot(selected->track_number, slot, 0);
    else if (stored >= 0 && get_visible_track(stored, slot) != nullptr)
        give_slot(stored, slot, 0);
    else if (arrangement_track_count(slot) > 0)
        give_slot(0, slot, 0);
}

// Slot and force_new travel in the window's arguments, where open_arrangement_view reads them when
// the open event arrives. A nonzero force_new gives the arrangement a new view in place of its old
// one.
ChildWindow* open_arrangement(int16_t slot, int16_t force_new)
{
    int16_t args[16] = {};
    args[0] = slot;
    args[1] = force_new;
    return create_child_window(arrangement_window_handler, kArrangementStyle, kTypeArrangement, args,
                               ChildWindow::kDocument);
}
