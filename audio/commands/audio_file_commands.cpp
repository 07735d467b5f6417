/*
 * Carries out the numbered audio file commands for one device and, where needed, its pool window.
 * Events arrive in device_menu_hook, which passes the code to audio_file_menu_command; that one
 * first tries the codes that work without a pool window, then those that need one. Questions, file
 * opening and other outside work go through the shared table audio_file_command_links, so what a
 * command achieves depends on the routines installed there. The removal commands commit pool edits
 * and recount uses before they judge an entry by its use count.
 */
#include "audio/commands/audio_file_commands.h"

#include "audio/tracks/arrangement_audio.h"
#include "audio/audio_data_layer.h"
#include "audio/system/audio_engine_calls.h"
#include "audio/tracks/audio_events.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/tracks/channel_records.h"
#include "audio/tracks/play_lists.h"
#include "audio/pool/pool_file.h"
#include "sequencer/notified_lists.h"
#include "shell/devices/device_registry.h"
#include "platform/win/painting/paint.h"
#include "shell/windows/child_windows.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/records.h"

AudioFileCommandLinks audio_file_command_links;

// Assigning a fresh table brings the defaults back, so routines installed earlier have to be
// installed again.
void reset_audio_file_command_links() { audio_file_command_links = AudioFileCommandLinks{}; }

namespace {

AudioFileCommandLinks& file_links() { return audio_file_command_links; }

void warn_text(int16_t text) { arrangement_link.show_warning(audio_links.audio_text(text)); }

template <class F>
void for_each_visible_file(int16_t key, F f)
{
    // The next file is fetched before f runs, so the step onward does not depend on what f does to
    // the current file.
    for (AudioFileRecord* file = first_visible_file(key); file != nullptr;) {
        auto* next = static_cast<AudioFileRecord*>(next_visible_entry(file));
        f(file);
        file = next;
    }
}

template <class F>
void for_each_visible_segment(AudioFileRecord* file, F f)
{
    // Unlike the file walk, this steps on from s after f has run, so f must leave the segment
    // allocated and linked.
    for (AudioSegment* s = first_visible_segment(file); s != nullptr; s = static_cast<AudioSegment*>(next_visible_entry(s)))
        f(s);
}

AudioFileRecord* file_of_entry(void* entry)
{
    if (entry == nullptr) return nullptr;
    return is_audio_segment(entry) != 0 ? static_cast<AudioSegment*>(entry)->file : static_cast<AudioFileRecord*>(entry);
}

// The device's pool window, or null when it is not open.
ChildWindow* pool_window_of(DeviceRecord* device) { return device != nullptr ? device->window : nullptr; }

void remove_unused_segments(DeviceRecord* device, ChildWindow* window)
{
    AudioFileCommandLinks& l = file_links();
    // Ctrl skips the question; otherwise any answer but 0 ends the command before anything is
    // changed.
    if (!l.ctrl_held() && l.ask(kTextRemoveUnusedSegments, kTextYes, kTextRemoveNo) != 0) return;
    l.wait_cursor(true);
    // Pending edits and a fresh count come first, because the walk below condemns a segment on
    // use_count alone.
    commit_pool_edits();
    recount_audio_uses();
    bool marked = false;
    for_each_visible_file(device->key, [&](AudioFileRecord* file) {
        for_each_visible_segment(file, [&](AudioSegment* s) {
            if (s->use_count != 0) return;
            // The segment is flagged, not freed, so pointers to it stay valid here.
            s->flags |= kEntryHidden | kSegmentMarked;
            marked = true;
        });
    });
    // With nothing marked the window is not redrawn and its undo name stays as it was.
    if (marked) {
        send_window_event(window, kEventResize);
        if (window->window) plat::win::invalidate_rect(window->window, nullptr, false);
        l.set_pool_undo_name(window, 1);
    }
    l.wait_cursor(false);
}

void remove_unused_files(DeviceRecord* device, ChildWindow* window)
{
    const int16_t key = device->key;
    // The removal below goes by kEntryUnused alone, so a mark left from an earlier run could take
    // a file that is in use again.
    clear_unused_marks(key);
    commit_pool_edits();
    recount_audio_uses();
    int16_t count = 0;
    for_each_visible_file(key, [&](AudioFileRecord* file) {
        if (file->use_count != 0) return;
        file->flags |= kEntryUnused;
        ++count;
    });
    if (count == 0) {
        warn_text(kTextNoUnusedFiles);
        return;
    }
    if (file_links().ask(kTextRemoveUnusedFiles, kTextRemoveFilesYes, kTextRemoveNo) != 0) {
        // The files were marked before the question was asked, so a refusal has to take the marks
        // back.
        clear_unused_marks(key);
        return;
    }
    for_each_visible_file(key, [&](AudioFileRecord* file) {
        if ((file->flags & kEntryUnused) == 0) return;
        file->flags |= kEntryPurge | kEntryHidden | 0x01;
        file->flags2 |= kFileDeleteOnLeave;
        // Follows the raw segment list instead of the visible walk, so segments that are already
        // hidden are flagged along with their file.
        for (AudioSegment* s = file->first_segment; s != nullptr; s = s->next) s->flags |= kEntryPurge | kEntryHidden | 0x01;
    });
    // Purging waits until the marked files and their segments carry all their flags; no file
    // pointer from the walks is used after it.
    purge_marked_entries();
    file_links().recount_pool_panes(window);
    if (window->window) plat::win::invalidate_rect(window->window, nullptr, false);
    file_links().set_pool_undo_name(window, 0);
}

void clear_file_selection(AudioFileRecord* file)
{
    // Clears the file and its whole segment list, hidden segments included, so one call deals with
    // all selections inside a file.
    file->flags = static_cast<uint8_t>(file->flags & ~kEntrySelected);
    for (AudioSegment* s = file->first_segment; s != nullptr; s = s->next)
        s->flags = static_cast<uint8_t>(s->flags & ~kEntrySelected);
}

void open_selected_files(DeviceRecord* device)
{
    void* entry = first_selected_pool_entry(device->key);
    if (entry == nullptr) {
        warn_text(kTextNothingSelected);
        return;
    }
    if (audio_engine.SM_releaseFile != nullptr) audio_engine.SM_releaseFile();
    // Each round asks for the first selected entry again instead of walking on. A file selected
    // together with two of its segments therefore takes one round, not three. The guard ends the
    // loop after 32767 rounds should an entry stay selected.
    for (int guard = 0; entry != nullptr && guard < 32767; ++guard) {
        AudioFileRecord* file = file_of_entry(entry);
        if (file == nullptr) break;
        // This is what moves the loop forward: without it the same entry would be found again.
        clear_file_selection(file);
        // The result is not looked at, so a file that cannot be opened does not keep the others
        // from their turn.
        file_links().ensure_audio_file_open(file);
        entry = first_selected_pool_entry(device->key);
    }
    resume_device_outputs();
    audio_links.mark_pool_windows_changed(device->key);
}

int16_t save_selected_file(DeviceRecord* device)
{
    AudioFileRecord* file = file_of_entry(first_selected_pool_entry(device->key));
    // Answers 0 without a message, both when nothing is selected and when the file cannot be
    // opened.
    if (file == nullptr || file_links().ensure_audio_file_open(file) == 0) return 0;
    return file_links().save_audio_file_copy(file);
}

void flip_overview_option()
{
    AudioFileCommandLinks& l = file_links();
    set_overviews_enabled(overviews_enabled() != 0 ? 0 : 1);
    // The option is read back after the change, so the check mark shows the state actually in
    // force.
    l.check_audio_menu_item(7, overviews_enabled() != 0);
    const bool alt = l.alt_held();
    // Switching the option off normally ends here; with Alt held the question still comes, and the
    // build then includes outdated overviews.
    if (!alt && overviews_enabled() == 0) return;
    // Declining skips only the build; the option keeps its new state.
    if (l.ask(kTextBuildOverviews, kTextYes, kTextBuildOverviewsYes) != 0) return;
    if (l.build_missing_overviews(alt) > 0) l.set_arrangement_redraw();
}

void notify_pool_windows()
{
    notify_devices_song_changed();
    if (find_window_of_type(kPoolNotifiedWindows) != nullptr) {
        // Zeroed first, so the entries not set below go out as 0.
        int16_t args[16] = {};
        args[0] = 10;
        args[1] = kPoolNotification;
        args[4] = 1;
        args[10] = kPoolNotification;
        broadcast_command(kPoolNotifiedWindows, 0, nullptr, args);
    }
    file_links().set_arrangement_redraw();
}

} // namespace

void* first_selected_pool_entry(int16_t key)
{
    for (AudioFileRecord* f = first_visible_file(key); f != nullptr; f = static_cast<AudioFileRecord*>(next_visible_entry(f))) {
        // The file is tested before its segments, so a selected file wins over selected segments
        // of its own.
        if ((f->flags & kEntrySelected) != 0) return f;
        // Segments of a file without kFileListed are passed over even when their selected flag is
        // set.
        if ((f->flags & kFileListed) == 0) continue;
        for (AudioSegment* s = first_visible_segment(f); s != nullptr; s = static_cast<AudioSegment*>(next_visible_entry(s)))
            if ((s->flags & kEntrySelected) != 0) return s;
    }
    return nullptr;
}

int16_t register_device_menu_hook(DeviceRecord* device)
{
    if (device == nullptr) return 0;
    // The device is registered as the context that device_menu_hook casts back, so the record must
    // outlive the listener.
    return add_device_event_listener(device_menu_hook, kFileMenuTarget, 0xFFFF, device);
}

void device_menu_hook(const DeferredEvent* event, void* device)
{
    if (event == nullptr) return;
    // Dropping the top bit lets both forms of delivery meet in one case: 0x8001 & 0x7FFF is 1,
    // kFileMenuEvent.
    switch (event->code & 0x7FFF) {
    case kFileMenuEvent:
        audio_file_menu_command(static_cast<DeviceRecord*>(device), event->value, reinterpret_cast<const char*>(event->data));
        break;
    case kFileMenuCall:
        // For this kind the data is the address of a routine, not a text, and it is called with 2.
        if (event->data != 0) reinterpret_cast<void (*)(int32_t)>(event->data)(2);
        break;
    default: break;
    }
}

int16_t audio_file_menu_command(DeviceRecord* device, int16_t code, const char* text)
{
    // A code inside the range but without a case, such as 26740, passes this test and still
    // answers 0 at the last default.
    if (code < kFirstFileCommand || code > kLastFileCommand || device == nullptr) return 0;
    ChildWindow* window = pool_window_of(device);
    AudioFileCommandLinks& l = file_links();
    switch (code) {
    case 26737: flip_overview_option(); return 1;
    case 26738:
        set_audio_option_8001(audio_option_8001() != 0 ? 0 : 1);
        l.check_audio_menu_item(6, audio_option_8001() != 0);
        return 1;
    case 26742: return open_device_window(0) != nullptr ? 1 : 0;
    case 26743: return edit_in_wave_editor();
    case 26744:
        reset_channel_players(device->key);
        notify_devices_song_changed();
        redraw_windows_of_type(kPoolAndEventWindows, 0, nullptr);
        return 1;
    case 26745: notify_pool_windows(); return 1;
    case 26746:
        if (find_window_of_type(kPoolAndEventWindows) != nullptr) redraw_windows_of_type(kPoolAndEventWindows, 0, nullptr);
        l.set_arrangement_redraw();
        return 1;
    case 26747:
    case 26750:
    case 26758: arrangement_link.show_warning(l.common_text(kCommonTextNotAvailable)); return 0;
    case 26748: recount_audio_uses(); return 1;
    case 26749:
        if (load_pool_file(device->key) != 1) return 0;
        // The panes need an open window, but the use counts are renewed either way because the
        // pool was just loaded.
        if (window != nullptr) l.recount_pool_panes(window);
        recount_audio_uses();
        return 1;
    case 26778:
        if (text != nullptr) arrangement_link.show_warning(text);
        return 1;
    default: break;
    }
    // The commands of the pool window itself.
    if (window == nullptr) return 0;
    // The window is not null from here on; the removal routines rely on that when they read
    // window->window.
    switch (code) {
    case 26751:
        commit_pool_edits();
        l.import_audio_files(device->key);
        return 1;
    case 26752: return save_selected_file(device);
    case 26753: remove_unused_files(device, window); return 1;
    case 26755: open_selected_files(device); return 1;
    case 26757: remove_unused_segments(device, window); return 1;
    case 26760: return l.pool_command(window, kPoolCommandNewSegment);
    default: return 0;
    }
}

// The front window decides where the entry comes from: the first selected part in an arrangement,
// the first selected entry in a pool window. Other windows answer 0 without a message.
int16_t edit_in_wave_editor()
{
    AudioFileCommandLinks& l = file_links();
    ChildWindow* front = front_window();
    if (front == nullptr) return 0;
    // Only a warning: the command goes on with the option off.
    if (!l.audio_suspend_on()) warn_text(kTextAudioSuspendOff);
    void* entry = nullptr;
    if ((front->type & kTypeArrangement) != 0) {
        TrackRecord* part = l.first_selected_part != nullptr ? l.first_selected_part() : nullptr;
        if (part == nullptr || part->track_class != kTrackClassAudio) {
            warn_text(kTextPartNotAudio);
            return 0;
        }
        EventNode* tail = get_list_tail(AudioEventList);
        // Starts behind the list's head node and stops at its tail node, neither of which counts
        // as an event; the first event of the part supplies the segment.
        EventNode* node = get_edit_list(AudioEventList)->next;
        while (node != nullptr && node != tail && node->part != part) node = node->next;
        if (node == nullptr || node == tail) return 0;
        entry = get_event_segment(node);
    } else if ((front->type & kPoolWindowType) != 0) {
        // The pool window does not name its device here, so the registry is searched for the
        // device that owns the front window.
        DeviceRecord* device = first_device(0);
        while (device != nullptr && device->window != front) device = device->next;
        entry = device != nullptr ? first_selected_pool_entry(device->key) : nullptr;
        if (entry == nullptr) {
            warn_text(kTextNothingSelectedInPool);
            return 0;
        }
    } else {
        return 0;
    }
    AudioFileRecord* file = file_of_entry(entry);
    if (file == nullptr || l.ensure_audio_file_open(file) == 0) return 0;
    // The editor gets the entry itself, so a selected segment arrives as a segment although its
    // whole file was opened.
    return l.open_in_wave_editor(entry, 0);
}
