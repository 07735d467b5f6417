/*
 * Carries out the commands of the pool window, from selecting, renaming and removing entries to
 * editing segment ranges, dragging rows and opening menus. pool_command is the entry point: it
 * takes the entry the command applies to, offers the command to a hook, runs its case and finally
 * notifies the pool windows of a change. Calls to the rest of the program go largely through the
 * pool_command_links table, which is filled at program start and can be replaced. Undoable edits
 * follow a fixed order: commit the earlier edits, back up or mark the segment, change it, then
 * refresh the edit menu. Use counts are stored in the entries, so code that depends on them
 * recounts first.
 */
#include "audio/windows/pool_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_data_layer.h"
#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/audio_links.h"
#include "audio/tracks/audio_players.h"
#include "audio/pool/audio_pool.h"
#include "audio/pool/audio_records.h"
#include "audio/tracks/channel_records.h"
#include "audio/windows/pane_kit.h"
#include "audio/tracks/play_lists.h"
#include "audio/pool/pool_operations.h"
#include "audio/windows/pool_window.h"
#include "audio/windows/pool_window_model.h"
#include "audio/system/time_converter.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/win/windows/window.h"
#include "sequencer/engine_startup.h"
#include "sequencer/notified_lists.h"
#include "shell/devices/device_registry.h"
#include "shell/commands/main_menu.h"
#include "shell/commands/menus.h"
#include "shell/dialogs/question_boxes.h"
#include "shell/dialogs/text_popup.h"
#include "shell/dialogs/value_entry.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/drag_tracking.h"
#include "shell/windows/keys.h"
#include "shell/windows/pointer.h"
#include "shell/windows/window_procs.h"
#include "song/model/arrangement_link.h"

namespace {

constexpr int16_t kTextNotWhileRunning = 20736;
constexpr int16_t kTextNewSegmentNeedsOne = 20507;
constexpr int16_t kTextFileNotOpen = 20506;
constexpr int16_t kTextFileInUse = 20501;
constexpr int16_t kTextRemoveUsed = 20500;
constexpr int16_t kTextDeleteFromDisk = 20509;
constexpr int16_t kTextRenameFailed = 20499;
constexpr int16_t kTextOpenFolder = 21043;
constexpr int16_t kTextUndoItem = 20652;
constexpr int32_t kArrangementType = 1;
constexpr int32_t kOtherDropTargets = 0x102001;
constexpr int32_t kRangeBarMinFrames = 2048;
constexpr const char* kSeparator = "(---";

// Splits the file's path at both kinds of slash and drops empty parts, so C:\Audio\take.wav gives
// C:, Audio and take.wav. A part is cut to 31 characters, and the list ends at 32 parts.
std::vector<std::string> split_components(AudioFileRecord* file)
{
    char path[261] = {};
    get_audio_file_path(file, path);
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = path;; ++p) {
        if (*p == '\\' || *p == '/' || *p == 0) {
            if (!part.empty()) parts.push_back(part.substr(0, 31));
            part.clear();
            if (*p == 0 || parts.size() == 32) break;
        } else {
            part += *p;
        }
    }
    return parts;
}

std::string host_folder_of(const std::string& folder)
{
    // An empty string means there is no such host folder; folder_opener_words tests for it.
    return plat::fs::host_path(folder).value_or(std::string{});
}

void no_offline_undo() {}

// The dragged row's outline follows the mouse over the screen; the document window under its
// final top-left takes the drop, with the release point in that window's client coordinates.
// The outline moves from where the button went down: the polls before the drag may already have
// taken the mouse further, and that way belongs to the drag too.
ChildWindow* drag_row_rect(const ClassicRect& rect, int32_t mode, ClassicPoint* mouse)
{
    shared_mouse_x = click_x;
    shared_mouse_y = click_y;
    DragRecord drag{};
    drag.flags = mode;
    drag.rect[0] = rect.left;
    drag.rect[1] = rect.top;
    drag.rect[2] = rect.right;
    drag.rect[3] = rect.bottom;
    drag.feedback = drag_outline;
    track_mouse_drag(&drag);
    ChildWindow* target = window_at_point(plat::win::Point{drag.rect[0], drag.rect[1]});
    if (target == nullptr) return nullptr;
    // The tracker's last position is where the button came up (y first); the mouse may have
    // moved on since.
    const plat::win::Point at = plat::win::screen_to_client(target->window, plat::win::Point{drag.current[1], drag.current[0]});
    *mouse = ClassicPoint{static_cast<int16_t>(at.x), static_cast<int16_t>(at.y)};
    return target;
}

// Passes the caller's callback and the bar's origin through the drag record's single user pointer.
// It lives on the stack of track_range_bar, which works because the drag has ended when
// track_mouse_drag returns.
struct RangeTracking {
    int16_t bar_left;
    void (*moved)(int16_t x, void* user);
    void* user;
};

// Each position of the mouse during the drag, relative to the bar.
void range_drag_moved(DragRecord* drag)
{
    auto* t = static_cast<RangeTracking*>(drag->user);
    // The drag record keeps y first, so index 1 is the horizontal position.
    t->moved(static_cast<int16_t>(drag->current[1] - t->bar_left), t->user);
}

void track_range_bar(int32_t mode, const ClassicRect& bar, void (*moved)(int16_t x, void* user), void* user)
{
    RangeTracking tracking{bar.left, moved, user};
    DragRecord drag{};
    drag.flags = mode;
    drag.rect[0] = bar.left;
    drag.rect[1] = bar.top;
    drag.rect[2] = bar.right;
    drag.rect[3] = bar.bottom;
    drag.draw = range_drag_moved;
    drag.user = &tracking;
    track_mouse_drag(&drag);
}

int16_t window_mouse_x()
{
    int16_t x = 0;
    int16_t y = 0;
    get_mouse_pos(&x, &y);
    return x;
}

}  // namespace

PoolCommandLinks pool_command_links;

void reset_pool_command_links()
{
    // Every link gets its default here, so calling this again also removes replacements set by
    // other code. By default the hook for offered commands and the arrangement drop answer 0:
    // commands run in pool_command itself, and no drop is reported as accepted.
    PoolCommandLinks& l = pool_command_links;
    l.offer_pool_command = [](ChildWindow*, int16_t, void**) { return int16_t{0}; };
    l.modifiers = poll_modifier_keys;
    l.ask = [](const char* text, const char* first, const char* second) { return decide_box(text, first, second); };
    l.popup = popup_menu;
    l.edit_text = [](char* buffer, const ClassicRect& r, int16_t max_length) {
        const int16_t rect[4] = {r.left, r.top, r.right, r.bottom};
        edit_text_popup(buffer, rect, max_length);
    };
    l.rename_on_disk = [](AudioFileRecord* file, const char* name) -> int32_t {
        // The new name travels in the device path's buffer, and the path is closed whether or not
        // the rename succeeded. A result of 0 or less counts as failure in rename_file.
        DevicePath* path = open_device_path(file_device_key(file));
        if (path == nullptr) return 0;
        std::snprintf(path->buffer, 261, "%s", name);
        const int32_t result = rename_audio_file(path, file);
        close_device_path(path);
        return result;
    };
    l.path_components = split_components;
    l.start_program = [](const std::vector<std::string>& argv) { return plat::sys::spawn(argv); };
    l.host_folder = host_folder_of;
    l.is_running = [] { return is_running() != 0; };
    l.undo_name = [](int16_t) { return ""; };
    l.set_edit_menu = set_edit_menu_state;
    l.set_undo_text = set_undo_menu_text;
    l.setup_text = [](int16_t number) { return setup_text(number); };
    l.offline_undo = no_offline_undo;
    l.ensure_file_open = ensure_audio_file_open;
    l.build_overview = build_audio_overview;
    l.preview = [](AudioSegment* segment, int32_t from, int16_t mode) {
        preview_audio_entry(segment, mode == 1 ? int16_t{1} : int16_t{0}, from, 0, nullptr);
    };
    l.drag_rect = drag_row_rect;
    l.drop_on_arrangement = [](ChildWindow*, AudioSegment*, ClassicPoint, int16_t) { return int16_t{0}; };
    l.track_range = track_range_bar;
    l.mouse_x = window_mouse_x;
    l.set_arrangement_redraw = [](int16_t) {};
    l.redraw_windows = [](int32_t mask) { redraw_windows_of_type(mask, 0, nullptr); };
    l.command_windows = [](int32_t mask, ChildWindow* except, int16_t code) {
        // The argument block is cleared first, so receivers see the code and otherwise cleared
        // arguments.
        int16_t args[16];
        clear_event_args(args);
        args[0] = code;
        broadcast_command(mask, 0, except, args);
    };
    // Positive results become 1 and all others 0, which is what the reload command tests.
    l.reopen_file = [](AudioFileRecord* file) { return int16_t(reopen_audio_file(file) > 0 ? 1 : 0); };
    l.suspend_player = audio_player_suspend;
    l.resume_player = [](int16_t key) { audio_player_resume(key); };
    l.min_frames = min_segment_frames;
    l.edit_frames = [](int32_t* value, const ClassicRect& r, int32_t minimum, int32_t maximum) {
        // The value is edited in place through the target pointer, so callers pass a copy and
        // decide afterwards whether to store it.
        ValueEntry e{};
        e.target = value;
        e.kind = 5;
        e.rect[0] = r.left;
        e.rect[1] = r.top;
        e.rect[2] = r.right;
        e.rect[3] = r.bottom;
        e.minimum = minimum;
        e.maximum = maximum;
        e.step = 1;
        edit_value(e);
    };
    l.edit_subframes = [](int32_t* value, const ClassicRect& r, int32_t minimum, int32_t maximum) {
        const int16_t rect[4] = {r.left, r.top, r.right, r.bottom};
        edit_smpte(rect, value, nullptr, 0, minimum, maximum, 0);
    };
}

namespace {

// The constructor of this object fills the table during static initialisation. It must stay below
// the definition of pool_command_links, since objects in one source file are initialised in the
// order of their definitions.
struct Registered {
    Registered() { reset_pool_command_links(); }
} registered;

PoolCommandLinks& L() { return pool_command_links; }

const char* text(int16_t number) { return get_audio_text(number); }
void warn(int16_t number) { arrangement_link.show_warning(text(number)); }
bool modifier_held(int16_t bit) { return (L().modifiers() & bit) != 0; }

// Remembers that a file was dragged together with its other stereo half. The pointers are not
// owned, and a link lasts until take_pool_stereo_partner removes it.
struct StereoLink {
    AudioFileRecord* file;
    AudioFileRecord* partner;
};
std::vector<StereoLink> stereo_links;

void link_partner(AudioFileRecord* file, AudioFileRecord* partner)
{
    // The older link of the same file is removed first, so a file has at most one.
    take_pool_stereo_partner(file);
    stereo_links.push_back({file, partner});
}

// Null is neither a file nor a segment here, so callers can pass an entry that may be missing.
bool is_file(void* entry) { return entry != nullptr && is_audio_segment(entry) == 0; }
uint8_t& entry_flags(void* entry) { return pool_entry(entry)->flags; }

void commit(PoolWindowRecord* w)
{
    // State 0 means the latest edit has not been undone; pool_set_edit_menu picks the form of the
    // undo text from it.
    w->undo_state = 0;
    commit_pool_edits();
}

void redraw_row(PoolWindowRecord* w, void* entry)
{
    ClassicRect r{};
    if (pool_row_rect(w, entry, &r)) draw_pool_row(w, entry);
}

// ---- Removing

void delete_file_from_disk(AudioFileRecord* file)
{
    // The stored count may be out of date, and a file that events still use must not reach the
    // deletion below.
    recount_audio_uses();
    if (file->use_count > 0) {
        warn(kTextFileInUse);
        return;
    }
    // An answer of 0 is the go-ahead; anything else leaves the file alone.
    if (L().ask(text(kTextDeleteFromDisk), text(20548), text(20549)) != 0) return;
    // Both marks have to be set before the purge, which works from the entries' flags.
    file->flags |= kEntryPurge;
    file->flags2 |= kFileDeleteOnLeave;
    purge_marked_entries();
}

// Every file of the device with its segments, visible ones only.
template <typename F>
void for_each_device_file(int16_t key, F f)
{
    for (AudioFileRecord* file = get_audio_file_list(); file != nullptr; file = file->next)
        if (file_device_key(file) == key && (file->flags & (kEntryHidden | kEntryPurge)) == 0) f(file);
}

bool visible(const void* entry) { return (pool_entry(const_cast<void*>(entry))->flags & (kEntryHidden | kEntryPurge)) == 0; }

// The one selected entry of the device, shown or beneath a collapsed file; null unless exactly
// one entry is selected.
void* only_selected_entry(const PoolWindowRecord* w)
{
    if (pool_count_selected(w, 0) != 1) return nullptr;
    void* found = nullptr;
    // The callback cannot stop the walk over the files, so the test for an entry already found
    // keeps the first one.
    for_each_device_file(pool_device_key(w), [&](AudioFileRecord* f) {
        if (found == nullptr && (f->flags & kEntrySelected) != 0) found = f;
        for (AudioSegment* s = first_visible_segment(f); s != nullptr && found == nullptr; s = s->next)
            if (visible(s) && (s->flags & kEntrySelected) != 0) found = s;
    });
    return found;
}

void drop_segment_events(AudioSegment* s)
{
    for (EventNode* n = first_audio_event(); n != nullptr;) {
        // Dropping a node yields the node to go on with, so the loop does not step from a node
        // that has left the list.
        if (node_segment_id(n) == s->id)
            n = drop_audio_list_node(n);
        else
            n = next_audio_event(n);
    }
    // With its events gone the segment is only marked; the caller purges once all segments and
    // files are marked.
    s->flags |= kEntryPurge;
    s->use_count = 0;
}

void remove_selection(ChildWindow* window, PoolWindowRecord* w, int16_t* notify)
{
    // Earlier edits are settled first, so that an undo after this command brings back just this
    // removal.
    commit(w);
    const int16_t count = pool_count_selected(w, 0);
    if (count == 0) return;
    // The entry to select afterwards is chosen while the list is still whole: the one before the
    // selection, or else the first unselected one behind it.
    void* first = pool_first_selected(w);
    void* after = pool_previous_entry(w, first);
    if (after == nullptr)
        for (after = pool_next_entry(w, first); after != nullptr && (entry_flags(after) & kEntrySelected) != 0;)
            after = pool_next_entry(w, after);
    const int16_t key = pool_device_key(w);
    bool deleted = false;
    bool removed = false;
    // Ctrl with a single selected file asks for deletion from disk, which requires the file to be
    // open. If it is not, a warning appears and the ordinary removal below still runs.
    if (count == 1 && is_file(first) && modifier_held(kModCtrl)) {
        auto* f = static_cast<AudioFileRecord*>(first);
        if ((f->flags & kFileOpen) != 0) {
            delete_file_from_disk(f);
            *notify = kPoolRemoved;
            deleted = true;
        } else {
            warn(kTextFileNotOpen);
        }
    }
    if (!deleted) {
        recount_audio_uses();
        bool used = false;
        for_each_device_file(key, [&](AudioFileRecord* f) {
            auto hide = [&](void* e) {
                if ((entry_flags(e) & kEntrySelected) == 0) return;
                // A used entry keeps its selection, which is how the second pass finds it after
                // the question.
                if (pool_entry(e)->use_count > 0) {
                    used = true;
                    return;
                }
                // The entry is known to be selected and not hidden at this point, so one
                // exclusive-or clears the first flag and sets the second.
                entry_flags(e) ^= kEntrySelected | kEntryHidden;
                removed = true;
            };
            // All segments are visited, not just those of expanded files, and each is judged by
            // its own selection and use count.
            for (AudioSegment* s = f->first_segment; s != nullptr; s = s->next)
                if (visible(s)) hide(s);
            hide(f);
        });
        // Unused entries are already hidden here; the question concerns those that events still
        // refer to. Declining keeps these and leaves the hidden ones removed.
        if (used && L().ask(text(kTextRemoveUsed), L().setup_text(4190), L().setup_text(4243)) == 0) {
            // The device's player is halted while events and segments it may be playing are taken
            // away, and resumes after the purge and the notifications.
            L().suspend_player(key);
            for_each_device_file(key, [&](AudioFileRecord* f) {
                const bool file_selected = (f->flags & kEntrySelected) != 0;
                // A selected file takes its used segments along even when they are not selected
                // themselves.
                for (AudioSegment* s = f->first_segment; s != nullptr; s = s->next)
                    if (visible(s) && s->use_count > 0 && (file_selected || (s->flags & kEntrySelected) != 0))
                        drop_segment_events(s);
                if (file_selected) {
                    f->flags |= kEntryPurge;
                    f->use_count = 0;
                }
            });
            // The purge waits until the walk is over, because the walk follows the links of the
            // entries it marks.
            purge_marked_entries();
            check_audio_parts(2);
            notify_devices_song_changed();
            removed = true;
            L().set_arrangement_redraw(0x21);
            pool_notify_windows(window, kPoolChanged, nullptr);
            L().resume_player(key);
        }
        if (removed) {
            *notify = kPoolRemoved;
            w->undo_name = kUndoNameRemove;
        }
    }
    if (deleted || removed) {
        if (after != nullptr && visible(after)) entry_flags(after) |= kEntrySelected;
        recount_pool_panes(window);
        // A deletion from disk passes -1, which refreshes the menu state without offering an undo
        // name; a removal from the pool offers one.
        pool_set_edit_menu(window, deleted ? -1 : kUndoNameRemove);
    }
}

// ---- Selecting and stepping

void select_by_click(ChildWindow* window, PoolWindowRecord* w, void* entry)
{
    if (entry == nullptr) return;
    // Without Shift the whole selection is cleared first, the clicked entry included, so the
    // toggle below ends with it selected. With Shift the same toggle adds or takes away one entry.
    if (!modifier_held(kModShift)) pool_deselect_all(w, redraw_row);
    entry_flags(entry) ^= kEntrySelected;
    // The row is drawn here just when pool_ensure_visible answers 0.
    if (pool_ensure_visible(w, entry) == 0) redraw_row(w, entry);
    pool_set_edit_menu(window, -1);
}

void step(ChildWindow* window, PoolWindowRecord* w, bool next)
{
    // The starting entry must be read before the selection is cleared: the last selected one for a
    // step forward, the first for a step back.
    void* from = next ? pool_last_selected(w) : pool_first_selected(w);
    if (!modifier_held(kModShift)) pool_deselect_all(w, redraw_row);
    void* to = from == nullptr ? nullptr : next ? pool_next_entry(w, from) : pool_previous_entry(w, from);
    // Without a selection, or past either end of the list, the step lands on the first entry.
    if (to == nullptr) to = pool_first_entry(w);
    if (to == nullptr) return;
    entry_flags(to) |= kEntrySelected;
    if (pool_ensure_visible(w, to) == 0) redraw_row(w, to);
    pool_set_edit_menu(window, -1);
}

// ---- Renaming

bool rename_file(PoolWindowRecord* w, AudioFileRecord* f)
{
    // Renaming needs an open file and a device. The result is true when the file on disk and the
    // record both carry a new name.
    if ((f->flags & kFileOpen) == 0 || w->device == nullptr) return false;
    char old_name[kFileNameChars + 8] = {};
    get_audio_file_name(f, old_name);
    char name[128] = {};
    std::snprintf(name, sizeof name, "%s", old_name);
    ClassicRect cell{};
    pool_row_rect(w, f, &cell);
    // The entry field covers the name column, widened by 8 pixels on the left and 18 on the right,
    // and is 14 pixels high.
    const int16_t left = static_cast<int16_t>(w->pane_rects[1].left + w->columns[1]);
    const int16_t right = static_cast<int16_t>(w->pane_rects[1].left + w->columns[2]);
    const ClassicRect field{static_cast<int16_t>(left - 8), cell.top, static_cast<int16_t>(right + 18),
                            static_cast<int16_t>(cell.top + 14)};
    L().edit_text(name, field, 127);
    if (std::strcmp(name, old_name) == 0) return false;
    const int16_t key = file_device_key(f);
    // The player stays suspended through all attempts; the loop leaves by its break or its
    // condition, so the resume is reached either way.
    L().suspend_player(key);
    int32_t result = 0;
    while ((result = L().rename_on_disk(f, name)) <= 0) {
        // An answer of 0 means another try. The field then starts again from the old name, not
        // from the one that failed.
        if (L().ask(text(kTextRenameFailed), text(20784), text(20682)) != 0) break;
        std::snprintf(name, sizeof name, "%s", old_name);
        L().edit_text(name, field, 127);
    }
    L().resume_player(key);
    // After a retry the old name may have been entered again; that counts as no change.
    if (result <= 0 || std::strcmp(name, old_name) == 0) return false;
    // The record follows the disk: its name changes once the rename has succeeded, and then the
    // players are reset and the devices told.
    set_audio_file_name(f, name);
    reset_channel_players(key);
    notify_devices_song_changed();
    return true;
}

void rename_segment(PoolWindowRecord* w, AudioSegment* s)
{
    // The stored name fills a fixed number of characters and need not end in a zero; the extra
    // zero byte here terminates the copy.
    char name[kSegmentNameChars + 1] = {};
    std::memcpy(name, s->name, kSegmentNameChars);
    ClassicRect cell{};
    pool_row_rect(w, s, &cell);
    // The segment columns' starts follow the file columns' in the same array, after
    // kPoolColumnCount + 1 entries.
    const int16_t* starts = w->columns + kPoolColumnCount + 1;
    const ClassicRect field{static_cast<int16_t>(w->pane_rects[1].left + starts[2]), cell.top,
                            static_cast<int16_t>(w->pane_rects[1].left + std::max(starts[2], starts[3])),
                            static_cast<int16_t>(cell.top + 14)};
    L().edit_text(name, field, 10);
    // Clearing the field first removes the tail of a longer old name: changing Chorus to Hit would
    // otherwise leave Hitrus.
    std::memset(s->name, 0, kSegmentNameChars);
    std::memcpy(s->name, name, std::min<size_t>(std::strlen(name), kSegmentNameChars));
}

// ---- The range bar

struct RangeEdit {
    PoolWindowRecord* window;
    AudioSegment* segment;
    // The usable width of the bar in pixels, without its two edge pixels.
    int32_t width;
    int32_t length;
    // The shortest range the device allows, in frames.
    int32_t min;
    // The range at the press is kept apart from the segment, which changes during the drag; a move
    // is measured from here, and the end of the drag compares against it.
    int32_t start;       // at the press
    int32_t end;
    int32_t press_frame;
    int16_t mode;        // 0 move, 1 start, 2 end
};

void range_moved(int16_t x, void* user)
{
    auto* e = static_cast<RangeEdit*>(user);
    AudioSegment* s = e->segment;
    const int32_t frame = range_bar_frame(x, e->width, e->length);
    if (e->mode == 0) {
        const int32_t d = frame - e->press_frame;
        // The offset applies to the values at the press, so rounding does not add up over the
        // steps. Each end is clamped by itself: in a file of 10000 frames with a minimum of 1000,
        // moving 2000 to 5000 by 6500 gives 8500 to 10000, so the range gets shorter at the edge.
        s->start = std::clamp(e->start + d, int32_t{0}, std::max<int32_t>(0, e->length - e->min));
        s->end = std::clamp(e->end + d, std::min(e->min, e->length), e->length);
    } else if (e->mode == 1) {
        // The start stops at the minimum length before the end; the outer maximum keeps the upper
        // bound from falling below 0.
        s->start = std::clamp(frame, int32_t{0}, std::max<int32_t>(0, s->end - e->min));
    } else {
        // The lower bound is capped at the file length, because std::clamp requires its lower
        // bound not to exceed the upper one.
        s->end = std::clamp(frame, std::min(s->start + e->min, e->length), e->length);
    }
    // The marks follow the mouse.
    redraw_row(e->window, s);
}

// The pool window becomes the drawing target of a drag's feedback and coordinates.
void draw_in(PoolWindowRecord* w)
{
    ChildWindow* window = w->panes != nullptr ? w->panes->window : nullptr;
    if (window != nullptr && window->window.v != 0) draw_to_window(window);
}

// 1 when the segment's range changed.
bool edit_range(PoolWindowRecord* w, AudioSegment* s)
{
    const int16_t key = s->key;
    AudioFileRecord* f = s->file;
    // The bar works for three device keys and needs a file of at least kRangeBarMinFrames frames.
    if ((key != 1 && key != 4 && key != 6) || f == nullptr || f->length < kRangeBarMinFrames) return false;
    ClassicRect row{};
    pool_row_rect(w, s, &row);
    const int16_t* starts = w->columns + kPoolColumnCount + 1;
    const bool detailed = (w->flags & kPoolDetailed) != 0;
    // The bar takes the rest of the row from the given column to the pane's right edge; the
    // detailed view has more columns before it.
    const ClassicRect cell{static_cast<int16_t>(w->pane_rects[1].left + starts[detailed ? 8 : 4]), row.top,
                           w->pane_rects[1].right, row.bottom};
    PoolRangeMarks marks{};
    if (pool_range_marks(cell, w->pane_rects[1].right, f->length, s->start, s->end, &marks) == 0) return false;
    RangeEdit e{w, s, marks.bar.right - marks.bar.left - 2, f->length, L().min_frames(key), s->start, s->end, 0, 0};
    // Without at least one pixel inside the edges there is no scale to turn a mouse position into
    // frames.
    if (e.width < 1) return false;
    // Positions are measured from the bar's left edge, the same origin range_drag_moved uses, so
    // the press and the later moves compare directly.
    const int16_t x = static_cast<int16_t>(L().mouse_x() - marks.bar.left);
    const int16_t start_mark = static_cast<int16_t>(marks.start_x - marks.bar.left);
    const int16_t end_mark = static_cast<int16_t>(marks.end_x - marks.bar.left);
    e.press_frame = range_bar_frame(x, e.width, e.length);
    int32_t drag_mode = 0;
    // The order of the tests settles conflicts: Ctrl moves the range even on a mark, and where
    // both marks lie within two pixels of the mouse the start is taken.
    if (modifier_held(kModCtrl)) {
        e.mode = 0;
        drag_mode = 0x7A02;
    } else if (std::abs(x - start_mark) <= 2) {
        e.mode = 1;
        drag_mode = 0x4002;
    } else if (std::abs(x - end_mark) <= 2) {
        e.mode = 2;
        drag_mode = 0x2002;
    } else {
        // A press away from the marks plays from that frame if it lies inside the range, and
        // leaves the range as it is.
        if (e.press_frame >= s->start && e.press_frame < s->end) L().preview(s, e.press_frame, 0);
        return false;
    }
    draw_in(w);
    L().track_range(drag_mode, marks.bar, range_moved, &e);
    // range_moved has written the new range into the segment during the drag, so a comparison with
    // the saved values tells whether it changed.
    return s->start != e.start || s->end != e.end;
}

// ---- Dragging

// The partner's segment with the same range, or null.
AudioSegment* matching_segment(AudioFileRecord* partner, const AudioSegment* s)
{
    // Both ends must agree exactly; a partner segment with a slightly different range is not taken
    // as the other half.
    for (AudioSegment* p = first_visible_segment(partner); p != nullptr; p = p->next)
        if (visible(p) && p->start == s->start && p->end == s->end) return p;
    return nullptr;
}

void move_to_front(AudioSegment* s)
{
    // The segment must belong to a file, whose list it stays in while changing its place.
    AudioFileRecord* f = s->file;
    // Each segment's back field points at the pointer leading to it. The segment is unlinked
    // first, the old head's back is moved to the new next field, and the head is replaced last,
    // since the lines before still read it.
    unlink_audio_segment(s);
    s->next = f->first_segment;
    s->back = &f->first_segment;
    if (f->first_segment != nullptr) f->first_segment->back = &s->next;
    f->first_segment = s;
}

void drag_entry(PoolWindowRecord* w, void* entry)
{
    if (entry == nullptr) return;
    // Settled first, so that segments made for the drag are not mixed with earlier edits.
    commit(w);
    ClassicRect row{};
    pool_row_rect(w, entry, &row);
    const int16_t key = pool_device_key(w);
    AudioSegment* dragged = nullptr;
    if (is_file(entry)) {
        auto* f = static_cast<AudioFileRecord*>(entry);
        if (AudioFileRecord* partner = find_stereo_partner(f); partner != nullptr) {
            // Dragging a file needs a segment to drop, so one is added to it. If the file has a
            // stereo partner, that gets a segment too, placed first in its list, and the pair is
            // recorded.
            if (AudioSegment* p = add_audio_segment(partner); p != nullptr) {
                move_to_front(p);
                link_partner(f, partner);
            }
        }
        dragged = add_audio_segment(f);
    } else {
        auto* s = static_cast<AudioSegment*>(entry);
        AudioFileRecord* partner = s->file != nullptr ? find_stereo_partner(s->file) : nullptr;
        AudioSegment* match = partner != nullptr ? matching_segment(partner, s) : nullptr;
        // Alt drags a copy and leaves the original in place; a matching segment of the partner is
        // copied along with it. Without Alt the existing segments are used.
        if (modifier_held(kModAlt)) {
            if (match != nullptr) {
                if (AudioSegment* copy = duplicate_audio_segment(match); copy != nullptr) {
                    move_to_front(copy);
                    link_partner(s->file, partner);
                }
            }
            dragged = duplicate_audio_segment(s);
        } else {
            if (match != nullptr) {
                move_to_front(match);
                link_partner(s->file, partner);
            }
            dragged = s;
        }
    }
    if (dragged == nullptr) return;
    const ClassicRect rect{w->pane_rects[1].left, row.top, static_cast<int16_t>(w->pane_rects[1].left + 100), row.bottom};
    ClassicPoint mouse{};
    // The pool window is made the drawing target before the outline is tracked, as edit_range does
    // for its bar.
    draw_in(w);
    ChildWindow* target = L().drag_rect(rect, modifier_held(kModShift) ? 0x17AC0 : 0x17A40, &mouse);
    ChildWindow* window = w->panes != nullptr ? w->panes->window : nullptr;
    if (target != nullptr && (target->type & kArrangementType) != 0) {
        if (L().drop_on_arrangement(target, dragged, mouse, key) != 0) {
            // An accepted drop can change how often entries are used, so the pool's panes are
            // recounted before the other windows are redrawn.
            recount_pool_panes(window);
            L().redraw_windows(0x2000);
        }
        return;
    }
    // Over these windows the dragged segment and the recorded stereo pair stay as they are.
    if (target != nullptr && (target->type & kOtherDropTargets) != 0) return;
    // The drag ended nowhere useful. A segment made for it is marked removed and that is committed
    // at once; if the row's own segment was dragged, it stays.
    if (dragged != entry) {
        mark_entry_removed(dragged);
        commit(w);
    }
    take_pool_stereo_partner(dragged->file);
}

// ---- Menus

void pool_popup_menu(ChildWindow* window, PoolWindowRecord* w)
{
    static char texts[13][64];
    const bool header = (w->flags & kPoolHeader) != 0;
    const bool detailed = (w->flags & kPoolDetailed) != 0;
    // A zero stands for a separator. The menu answers with the place in this list counted from 1,
    // so the cases below depend on the order.
    const int16_t numbers[13] = {20913, 20914, 20915, 20916, 20917, 20918, static_cast<int16_t>(header ? 20583 : 20582),
                                 0, 20961, 20962, 20963, 0, static_cast<int16_t>(detailed ? 21025 : 21026)};
    const char* items[13];
    for (int i = 0; i < 13; ++i) {
        // The texts are copied because the marks below are written into them.
        std::snprintf(texts[i], sizeof texts[i], "%s", numbers[i] != 0 ? text(numbers[i]) : kSeparator);
        items[i] = texts[i];
    }
    const int16_t format = pool_time_format(w);
    for (int i = 0; i < 3; ++i)
        if (texts[8 + i][0] != 0) texts[8 + i][0] = i == format ? '!' : ' ';
    const ClassicRect at = pool_toolbar_rect(w, 1);
    const int16_t chosen = L().popup(items, 13, static_cast<int16_t>(at.left + 2), at.bottom);
    const int16_t key = pool_device_key(w);
    bool changed = false;
    switch (chosen) {
    case 1:
    case 2:
    // Items 1 to 3 become sort orders 0 to 2.
    case 3: changed = sort_audio_files(static_cast<int16_t>(chosen - 1)) > 0; break;
    case 4: changed = sort_segments_by_start() > 0; break;
    case 5:
    case 6:
        for_each_device_file(key, [&](AudioFileRecord* f) {
            // Item 5 sets the listed flag of the device's visible files, item 6 clears it.
            f->flags = static_cast<uint8_t>(chosen == 5 ? f->flags | kFileListed : f->flags & ~kFileListed);
            changed = true;
        });
        break;
    case 7: w->flags ^= kPoolHeader; changed = true; break;
    case 9:
    case 10:
    // Items 9 to 11 become time formats 0 to 2. Items 8 and 12 are the separators and have no
    // case.
    case 11: pool_set_time_format(w, static_cast<int16_t>(chosen - 9)); changed = true; break;
    case 13: w->flags ^= kPoolDetailed; changed = true; break;
    default: break;
    }
    if (!changed) return;
    // The layout is worked out again before painting, since the header and the detailed view
    // change where things go.
    pool_window_handler(window, kEventResize);
    if (window != nullptr && window->window.v != 0) paint_pool_window(w);
}

void folder_menu(PoolWindowRecord* w, AudioFileRecord* f, int16_t x, int16_t y)
{
    if (f == nullptr || L().ensure_file_open(f) == 0) return;
    std::vector<std::string> components = L().path_components(f);
    if (components.size() > 32) components.resize(32);
    std::vector<std::string> texts = components;
    for (std::string& t : texts) t.resize(std::min<size_t>(t.size(), 31));
    // The opener adds a separator and an item, so with at most 30 components the menu stays within
    // 32 entries.
    const bool opener = texts.size() < 31;
    if (opener) {
        texts.emplace_back(kSeparator);
        texts.emplace_back(text(kTextOpenFolder));
    }
    std::vector<const char*> items;
    // The pointers are collected after the last text has been added, because a growing vector
    // moves its strings.
    for (const std::string& t : texts) items.push_back(t.c_str());
    const int16_t chosen = L().popup(items.data(), static_cast<int16_t>(items.size()), x, y);
    // The components are shown for information; just the last item, the opener, leads to an
    // action.
    if (!opener || chosen != static_cast<int16_t>(items.size())) return;
    // The path is rebuilt from the components, not from the menu texts, which now end in the
    // separator and the opener.
    const std::vector<std::string> words = folder_opener_words(components);
    if (!words.empty()) L().start_program(words);
    (void)w;
}

// ---- The device's menus

ClassicPoint device_menu_at{};

int16_t device_menu_popup(const char* const* items, int16_t count)
{
    // The callback receives no position, so it reads the one pool_device_menu stores just before
    // it sends the message.
    const int16_t chosen = L().popup(items, count, device_menu_at.x, device_menu_at.y);
    return chosen > 0 ? chosen : int16_t{0};
}

// An import list of the selected files and segments (null for none): false when an entry
// could not be made (the list is then freed).
bool selection_import_list(PoolWindowRecord* w, ImportListNode** out)
{
    *out = nullptr;
    // Nothing selected is a success with a null list, which the caller must tell apart from a
    // failure.
    if (pool_count_selected(w, 0) == 0) return true;
    ImportListNode* list = new_import_list();
    if (list == nullptr) return false;
    bool ok = true;
    const int16_t key = pool_device_key(w);
    for_each_device_file(key, [&](AudioFileRecord* f) {
        auto add = [&](int32_t start, int32_t length) {
            // After a failure the walk over the files still goes on, so the remaining entries are
            // skipped here.
            if (!ok) return;
            DevicePath* path = open_device_path(key);
            AudioFileFormat* format = new_audio_file_format();
            if (path == nullptr || format == nullptr) {
                // Either object may have been made without the other; the list has taken neither
                // yet, so they are released here.
                if (path != nullptr) close_device_path(path);
                if (format != nullptr) free_audio_file_format(format);
                ok = false;
                return;
            }
            get_audio_file_path(f, path->buffer);
            if ((f->flags & kFileOpen) != 0) read_audio_file_format(path, format);
            // The region is written after the format has been read, so that reading cannot replace
            // it. A segment from 1000 to 5000 gives start 1000 and length 4000.
            format->region_start = start;
            format->region_length = length;
            if (add_import_list_entry(list, path, format) == 0) {
                ok = false;
                list = nullptr;   // freed with the failed entry
            }
        };
        if ((f->flags & kEntrySelected) != 0) add(0, f->length);
        for (AudioSegment* s = first_visible_segment(f); s != nullptr; s = s->next)
            if (visible(s) && (s->flags & kEntrySelected) != 0) add(s->start, s->end - s->start);
    });
    if (!ok) {
        // The list is null here if adding an entry failed, as it has been freed already; after a
        // failure to make a path or format it still has to be freed.
        if (list != nullptr) free_import_list(list);
        return false;
    }
    *out = list;
    return true;
}

void pool_device_menu(PoolWindowRecord* w, int16_t which)
{
    if (L().is_running()) {
        warn(kTextNotWhileRunning);
        return;
    }
    const ClassicRect at = pool_toolbar_rect(w, which == 1 ? 5 : 4);
    // The position is stored before the message goes out, since the device calls device_menu_popup
    // while handling it.
    device_menu_at = ClassicPoint{static_cast<int16_t>(at.left + 2), at.bottom};
    ImportListNode* list = nullptr;
    if (!selection_import_list(w, &list)) {
        warn(20735);
        return;
    }
    if (w->device != nullptr) {
        DeviceMessage m{};
        m.device = w->device;
        m.code = which == 1 ? 311 : 312;
        put_arg_pointer(m, 0, reinterpret_cast<void*>(device_menu_popup));
        put_arg_pointer(m, 8, list);
        send_device_message(&m);
    }
    // The pool keeps ownership: the list is freed after the message, or without one when there is
    // no device, so a receiver must not hold on to it.
    if (list != nullptr) free_import_list(list);
}

void receive_notification(ChildWindow* window, PoolWindowRecord* w)
{
    const int16_t code = window->args[1];
    // Of the codes from 11234 to 11242, three are ignored, as is anything outside that range.
    if (code < 11234 || code > 11242 || code == 11238 || code == 11240 || code == 11241) return;
    void* entry = nullptr;
    EventNode* event = nullptr;
    // The pointers lie spread over 16-bit arguments and are copied bytewise. With 8-byte pointers
    // the entry fills arguments 2 to 5 and the event 6 to 9.
    std::memcpy(&entry, &window->args[2], sizeof entry);
    std::memcpy(&event, &window->args[2 + sizeof(void*) / 2], sizeof event);
    recount_pool_panes(window);
    if (code == kPoolRemoved || code == kPoolChanged) return;   // the recount redrew the list
    if (event != nullptr) {
        // An event leads to the row of its segment; if that row has no rectangle, as under a
        // collapsed file, the file's row is drawn instead.
        AudioSegment* s = get_event_segment(event);
        ClassicRect r{};
        if (s != nullptr && pool_row_rect(w, s, &r)) {
            draw_pool_row(w, s);
            return;
        }
        if (s != nullptr && s->file != nullptr && pool_row_rect(w, s->file, &r)) {
            draw_pool_row(w, s->file);
            return;
        }
    }
    if (entry != nullptr) redraw_row(w, entry);
}

void new_segment(ChildWindow* window, PoolWindowRecord* w)
{
    void* selected = only_selected_entry(w);
    if (selected == nullptr) {
        warn(kTextNewSegmentNeedsOne);
        return;
    }
    commit(w);
    // A selected file gets a fresh segment, a selected segment is duplicated. The commit above
    // comes first, so the new segment belongs to the edit that can be undone next.
    AudioSegment* made = is_file(selected) ? add_audio_segment(static_cast<AudioFileRecord*>(selected))
                                           : duplicate_audio_segment(static_cast<AudioSegment*>(selected));
    if (made == nullptr) return;
    mark_segment_edited(made);
    recount_pool_panes(window);
    pool_set_edit_menu(window, kUndoNameNewSegment);
}

int16_t used_or_unused(const void* entry)
{
    // Reads the stored use count, so callers recount before they ask.
    return pool_entry(const_cast<void*>(entry))->use_count > 0 ? kPoolChanged : kPoolUnusedEntryChanged;
}

}  // namespace

int16_t edit_segment_position(PoolWindowRecord* w, AudioSegment* s, int16_t which)
{
    AudioFileRecord* f = s->file;
    const int16_t format = pool_time_format(w);
    // Positions can be edited in the detailed view and in time formats 0 and 1; the 0 returned
    // here means no change.
    if (f == nullptr || (w->flags & kPoolDetailed) == 0 || format == 2) return 0;
    const int32_t m = L().min_frames(s->key);
    // The limits keep the minimum length. With a range of 1000 to 5000, a minimum of 500 and a
    // file of 8000 frames, the start may lie from 0 to 4500 and the end from 1500 to 8000.
    const int32_t low = which == 0 ? 0 : std::min(s->end, s->start + m);
    const int32_t high = which == 0 ? std::max<int32_t>(0, s->end - m) : f->length;
    int32_t& field = which == 0 ? s->start : s->end;
    ClassicRect row{};
    pool_row_rect(w, s, &row);
    const int16_t* starts = w->columns + kPoolColumnCount + 1;
    const int column = which == 0 ? 4 : 5;
    const int16_t left = static_cast<int16_t>(w->pane_rects[1].left + starts[column]);
    const int16_t right = static_cast<int16_t>(w->pane_rects[1].left + std::max(starts[column], starts[column + 1]));
    // The editors work on a copy; the segment's field is written at the very end, after the
    // checks.
    int32_t value = field;
    if (format == 0) {
        L().edit_frames(&value, ClassicRect{left, row.top, right, static_cast<int16_t>(row.top + 14)}, low, high);
        // The upper limit is raised to the lower one if necessary, because std::clamp needs them
        // in order.
        value = std::clamp(value, low, std::max(low, high));
    } else {
        const int32_t rate = segment_sample_rate(s);
        const int32_t old = samples_to_subframes(field, rate);
        int32_t typed = old;
        const ClassicRect rect{static_cast<int16_t>(left - 32 + 4), row.top, static_cast<int16_t>(right + 8 + 4),
                               static_cast<int16_t>(row.top + 14)};
        L().edit_subframes(&typed, rect, low == 0 ? 0 : samples_to_subframes(low, rate), samples_to_subframes(high, rate));
        // The comparison is made in subframes: converting an untouched value back to samples could
        // shift the position through rounding.
        if (typed == old) return 0;
        value = subframes_to_samples(typed, rate) + 1;
        if (which == 0) value = std::clamp(value, low, std::max(low, high));
    }
    if (value == field) return 0;
    field = value;
    return 1;
}

int16_t stereo_side(const char* name, int* prefix_length)
{
    for (int i = 0; name[i] != 0; ++i) {
        // The first dot or bracket followed by L or R decides, whatever comes after it. Kick.L.wav
        // gives 1 with a prefix length of 4. The character after the current one is at worst the
        // terminating zero.
        if ((name[i] == '.' || name[i] == '(') && (name[i + 1] == 'L' || name[i + 1] == 'R')) {
            if (prefix_length != nullptr) *prefix_length = i;
            return name[i + 1] == 'L' ? 1 : 2;
        }
    }
    return 0;
}

AudioFileRecord* find_stereo_partner(AudioFileRecord* file)
{
    char name[kFileNameChars + 8] = {};
    get_audio_file_name(file, name);
    int length = 0;
    const int16_t side = stereo_side(name, &length);
    // A name without a side mark has no partner, and the prefix length has then not been set.
    if (side == 0) return nullptr;
    AudioFileRecord* found = nullptr;
    for_each_device_file(file_device_key(file), [&](AudioFileRecord* f) {
        if (found != nullptr || f == file) return;
        char other[kFileNameChars + 8] = {};
        get_audio_file_name(f, other);
        int other_length = 0;
        const int16_t other_side = stereo_side(other, &other_length);
        // The other file must carry the opposite side after an identical prefix, so Kick.L matches
        // Kick.R and also Kick(R). The text behind the mark is not compared, and the first match
        // in the list wins.
        if (other_side != 0 && other_side != side && other_length == length && std::strncmp(name, other, length) == 0)
            found = f;
    });
    return found;
}

AudioFileRecord* take_pool_stereo_partner(AudioFileRecord* file)
{
    for (auto it = stereo_links.begin(); it != stereo_links.end(); ++it) {
        if (it->file != file) continue;
        // The partner is read before the erase, which invalidates the iterator. As the link is
        // gone afterwards, a second call for the file finds nothing.
        AudioFileRecord* partner = it->partner;
        stereo_links.erase(it);
        return partner;
    }
    return nullptr;
}

int32_t range_bar_frame(int32_t x, int32_t width, int32_t length)
{
    if (width <= 0 || length <= 0) return 0;
    // For files shorter than the bar, pixels are divided by the whole pixels per frame: width 200
    // and length 50 give x / 4. Otherwise frames per pixel are kept in hundredths: length 100000
    // over width 200 gives 50000, so x = 50 is frame 25000.
    const int32_t frame = length < width ? x / (width / length)
                                         : static_cast<int32_t>(int64_t{x} * (int64_t{length} * 100 / width) / 100);
    // The mouse may leave the bar during a drag; positions outside it give the first or the last
    // frame position.
    return std::clamp(frame, int32_t{0}, length);
}

std::vector<std::string> folder_opener_words(const std::vector<std::string>& components)
{
    // The limit agrees with folder_menu, which offers the opener for fewer than 31 components.
    if (components.empty() || components.size() >= 31) return {};
    std::string path = components[0];
    for (size_t i = 1; i < components.size(); ++i) path += "\\" + components[i];
    char folder[300] = {};
    char name[300] = {};
    // The last component is the file itself and is cut off, so C:\Audio\take.wav leads to
    // C:\Audio.
    const size_t cut = path.find_last_of('\\');
    std::snprintf(folder, sizeof folder, "%s", cut == std::string::npos ? path.c_str() : path.substr(0, cut).c_str());
    (void)name;
    const std::string host = L().host_folder(folder);
    if (host.empty()) return {};
    // The program and its argument stay separate words, so a folder name with blanks needs no
    // quoting.
    return {"xdg-open", host};
}

void send_pool_command_to_devices(int32_t command)
{
    queue_output_event(1, kEventAtOnce | 1, static_cast<int16_t>(command), 0);
}

void pool_set_edit_menu(ChildWindow* window, int16_t index)
{
    PoolWindowRecord* w = pool_record(window);
    if (w == nullptr) return;
    // Bit 0x01 says there is something to undo, bit 0x10 that at least one entry is selected.
    const int16_t bits = static_cast<int16_t>((pool_has_undo() != 0 ? 0x01 : 0) | (pool_count_selected(w, 0) > 0 ? 0x10 : 0));
    L().set_edit_menu(bits, text(kTextUndoItem));
    // An index of -1 stops after these bits and leaves the undo text alone, 0 clears the text, and
    // any other index names the edit.
    if (index == -1) return;
    if (index == 0) {
        L().set_undo_text(nullptr, 3);
        return;
    }
    // The name is kept in the record because the undo command passes it back here after switching
    // the state.
    w->undo_name = index;
    L().set_undo_text(L().undo_name(index), w->undo_state == 0 ? 1 : 2);
}

int16_t pool_command(ChildWindow* window, int16_t code)
{
    PoolWindowRecord* w = pool_record(window);
    if (w == nullptr) return 1;
    void* entry = w->current_entry;
    // The entry is taken out at once, so it serves one command; a later command sent without an
    // entry does not act on this one.
    w->current_entry = nullptr;
    // The hook sees the command first and receives the entry by address, so it may replace it. A
    // non-zero answer means the command is done.
    if (L().offer_pool_command(window, code, &entry) != 0) return 1;
    int16_t notify = 0;
    const int16_t key = pool_device_key(w);
    auto* segment = entry != nullptr && !is_file(entry) ? static_cast<AudioSegment*>(entry) : nullptr;
    // For a segment the file is the one it belongs to, so file commands also work from a segment's
    // row.
    AudioFileRecord* file = is_file(entry) ? static_cast<AudioFileRecord*>(entry) : segment != nullptr ? segment->file : nullptr;
    switch (code) {
    case 1:
        L().offline_undo();
        if (undo_pool_edits() > 0) {
            // The state flips with each successful undo, so the menu text alternates between the
            // two directions for the same edit.
            w->undo_state = static_cast<int16_t>(w->undo_state ^ 1);
            recount_pool_panes(window);
            pool_set_edit_menu(window, w->undo_name);
            notify = kPoolChanged;
        }
        break;
    case 5:
    case 2075: remove_selection(window, w, &notify); break;
    case 10: receive_notification(window, w); break;
    case 38:
        if (pool_select_all(w) > 0) {
            pool_set_edit_menu(window, -1);
            draw_pool_list(w);
        }
        break;
    case 49:
    case 2050:
        w->flags ^= kPoolDetailed;
        pool_window_handler(window, kEventResize);
        if (window->window.v != 0) paint_pool_window(w);
        break;
    case 53:
        if (void* only = only_selected_entry(w); only != nullptr) {
            // The rename is sent as a command of its own, with the entry placed where that call
            // will pick it up.
            w->current_entry = only;
            pool_command(window, is_file(only) ? int16_t{31453} : int16_t{31458});
        }
        break;
    case 2052:
        w->flags ^= kPoolWaveformFrames;
        if (window->window.v != 0) paint_pool_window(w);
        break;
    case 2057: select_by_click(window, w, entry); break;
    case 2059:
        pool_deselect_all(w, redraw_row);
        pool_set_edit_menu(window, -1);
        break;
    case 2068: drag_entry(w, entry); break;
    case 2084: step(window, w, true); break;
    case 2085: step(window, w, false); break;
    case 2121:
        // This plays the one selected segment, while command 2126 plays the segment passed with
        // the command; they also differ in the preview mode.
        if (void* only = only_selected_entry(w); only != nullptr && !is_file(only)) {
            auto* s = static_cast<AudioSegment*>(only);
            L().preview(s, s->start, 1);
        }
        break;
    case 2126:
        if (segment != nullptr) L().preview(segment, segment->start, 0);
        break;
    case 31448:
        pool_cycle_time_format(w);
        if (window->window.v != 0) paint_pool_window(w);
        break;
    case 2077:
        if (L().is_running()) {
            warn(kTextNotWhileRunning);
            break;
        }
        // The event is queued before the same menu as in the next case opens.
        queue_output_event(1, kEventAtOnce | 1, 26751, 0);
        [[fallthrough]];
    case 31449:
        pool_device_menu(w, 0);
        recount_pool_panes(window);
        break;
    case 31450: pool_popup_menu(window, w); break;
    case 31451: pool_device_menu(w, 1); break;
    case 31452:
        if (file != nullptr) {
            ClassicRect r{};
            pool_row_rect(w, entry, &r);
            folder_menu(w, file, static_cast<int16_t>(r.left + 7), static_cast<int16_t>(r.top + 2));
        }
        break;
    case 31453:
        // Here the entry itself must be a file; a segment's row does not rename the file it
        // belongs to.
        if (is_file(entry) && rename_file(w, file)) {
            redraw_row(w, entry);
            recount_audio_uses();
            if (file->use_count > 0) notify_devices_song_changed();
            notify = used_or_unused(file);
        }
        break;
    case 31454:
    case 31455:
        if (segment != nullptr) {
            // The order matters: earlier edits are settled, the segment is backed up, and then the
            // value is changed, so an undo restores the state before this edit.
            commit(w);
            edit_segment_with_backup(segment);
            // Command 31455 edits the start and 31454 the end.
            if (edit_segment_position(w, segment, code == 31455 ? 0 : 1) != 0) {
                redraw_row(w, segment);
                recount_audio_uses();
                if (segment->use_count > 0) notify_devices_song_changed();
                notify = used_or_unused(segment);
            }
            pool_set_edit_menu(window, kUndoNameSegmentEdit);
        }
        break;
    case 31456:
        if (file != nullptr) {
            // The player is suspended while the file is reopened and resumes whether or not that
            // worked.
            L().suspend_player(key);
            if (L().reopen_file(file) != 0) {
                // The segments are fitted to the reopened file before uses are counted and the
                // list is drawn.
                clamp_file_segments(file);
                recount_audio_uses();
                if (file->use_count > 0) notify_devices_song_changed();
                draw_pool_list(w);
                notify = kPoolChanged;
            }
            L().resume_player(key);
        }
        break;
    case 31457:
        if (entry != nullptr) {
            pool_expand_file(w, file, false);
            recount_pool_panes(window);
        }
        break;
    case 31458:
        if (segment != nullptr) {
            commit(w);
            edit_segment_with_backup(segment);
            rename_segment(w, segment);
            redraw_row(w, segment);
            notify = segment->use_count > 0 ? kPoolUsedEntryChanged : kPoolUnusedEntryChanged;
            pool_set_edit_menu(window, kUndoNameSegmentEdit);
        }
        break;
    case 31459:
        // This edits the range without a commit or a backup; command 31481 runs the same edit with
        // both.
        if (segment != nullptr && edit_range(w, segment)) redraw_row(w, segment);
        break;
    case 31460: new_segment(window, w); break;
    case 31481:
        if (segment != nullptr) {
            commit(w);
            edit_segment_with_backup(segment);
            if (edit_range(w, segment)) {
                redraw_row(w, segment);
                recount_audio_uses();
                if (segment->use_count > 0) {
                    notify_devices_song_changed();
                    notify = kPoolChanged;
                }
            }
            // The backup has been made even if the range stayed the same, so the menu is refreshed
            // in either case.
            pool_set_edit_menu(window, kUndoNameSegmentEdit);
            L().set_arrangement_redraw(0x01);
        }
        break;
    case 31487:
        if (file == nullptr) break;
        if (L().is_running()) {
            warn(kTextNotWhileRunning);
            break;
        }
        // The overview is built only after the file could be opened; if either step fails, nothing
        // is redrawn or announced.
        if (L().ensure_file_open(file) != 0 && L().build_overview(file) != 0) {
            draw_pool_list(w);
            notify = file->use_count > 0 ? kPoolUsedEntryChanged : kPoolUnusedEntryChanged;
            L().command_windows(kArrangementType, window, 54);
        }
        break;
    default: break;
    }
    // The cases above just record a code, so each command sends at most one notification from
    // here, once its changes are complete.
    if (notify != 0) pool_notify_windows(window, notify, entry);
    return 1;
}
