// The audio track class: channel enabling with selection and arming, the record flags of the
// device channels, the track list's audio columns, the audio inspector rows and mono/stereo.

#include "editors/audio_track_class.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include "editors/arrangement_selection.h"
#include "editors/arrangement_view.h"
#include "editors/editor_links.h"
#include "editors/functions/record_slots.h"
#include "editors/midi_track_class.h"
#include "editors/track_list.h"
#include "platform/gfx/types.h"
#include "sequencer/engine_startup.h"
#include "sequencer/midi_input.h"
#include "sequencer/transport.h"
#include "sequencer/transport_links.h"
#include "shell/commands/menus.h"
#include "shell/devices/device_registry.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/start/application.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/drag_tracking.h"
#include "shell/windows/keys.h"
#include "shell/windows/pointer.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/records.h"

// Answers the events the track list, inspector and transport send to audio tracks, with
// audio_track_class as the single entry that hands each code to a local function or on to
// midi_track_class. A channel counts as enabled when its bit in the track's mask is clear. Changes
// of enabling run through set_audio_track_channels, which notes the device's active channels,
// changes the mask and lets commit_audio_channel_state match masks, arming and the audio record
// slot to the device; update_channel_record_flags then adjusts the device's record flags. The
// device and mixer are reached through the function pointers in audio_class_links, which are
// tested before use. Selection passes enabling from one track to the next through
// last_had_enabled, so the deselect event has to come before the select event.
AudioClassLinks audio_class_links;

namespace pg = plat::gfx;

namespace {

constexpr int32_t kAudioClassText = 20482;
constexpr int32_t kNoDeviceText = 20555;
constexpr int32_t kPoolBusyText = 20481;
constexpr int32_t kTransportRunsText = 20736;
constexpr int32_t kChannelsBusyText = 24580;
constexpr int32_t kRecordedAudioText = 20896;
constexpr int32_t kPanelHeadingText = 20845;
constexpr int32_t kEnableBoxText = 20846;
constexpr int32_t kNoChannelNameText = 20799;
constexpr int32_t kRecordGridText = 21021;
constexpr int32_t kCheckBoxText = 16028;
constexpr int32_t kDelayText = 1047;
constexpr int32_t kChannelRowText = 1101;
constexpr int16_t kOpenAudioEditor = 8018;
constexpr int16_t kPoolChannelsMoved = 11237;
constexpr int16_t kRecordSlotAudio = 3;
// Bit of the panel row in pendingInspectorRows: the panel is entry 3 of audioInspectorRows, so
// moving that entry means changing this shift too.
constexpr uint16_t kPanelRow = 1 << 3;
// The steps are the cell size plus a gap of 2 pixels each way (16 + 2 and 11 + 2). A click in the
// gap hits no cell.
constexpr int16_t kCellWidth = 16, kCellHeight = 11, kCellStepX = 18, kCellStepY = 13;
// Limits of the mixer value popup: at most 64 entries, each of up to 23 characters. Buffers are
// declared with one more byte for the closing zero.
constexpr int kListEntries = 64, kListEntryChars = 23;

pg::GdiId class_icon, armed_mark, muted_record_mark, record_mark;
// Button images: record off/on, two toggles off/on, the mono/stereo switch in four states.
pg::GdiId buttons[10];
constexpr int16_t kButtonIds[10] = {17016, 17017, 17018, 17019, 17020, 17021, 1091, 1092, 1093, 1094};
pg::GdiId cell_images[6], record_cells[2];
constexpr int16_t kCellIds[6] = {5110, 5111, 5112, 5118, 5119, 5120};
// Stays set when the class data is freed, because the inspector table is turned round in place and
// a later load must not turn it again.
bool rows_transposed = false;
// The last deselected audio track had enabled channels.
bool last_had_enabled = false;

bool multi_record() { return input_state.multiRecord != 0; }
bool transport_runs() { return is_running() != 0; }
bool solo_mode() { return transport_state.soloMode != 0; }
bool is_part(const TrackRecord* r) { return r->part_back != nullptr; }
bool is_audio(const TrackRecord* r) { return (r->track_class & trackClassIds) == kTrackClassAudio; }
bool single_channel(const TrackRecord* t) { return t->channel >= 0; }

// Follows part_back until a record has none, so a track returns itself and a part returns the
// track it hangs from. Mask, arming and device are read from that record, which is why the
// handlers call this before touching them. The record must not be null.
TrackRecord* owner_track(TrackRecord* r)
{
    while (r->part_back != nullptr)
        r = r->part_back;
    return r;
}

// The view's slot wins over the number stored in the track. The stored number serves calls without
// a view, such as the one make_track_stereo makes with a null view.
int16_t arrangement_of(const TrackRef* ref)
{
    return ref->view != nullptr ? ref->view->slot : int16_t(ref->track->arrangement);
}

// Turns an unset link or an unknown id into an empty string, so callers can pass the result
// straight to the drawing functions without a null test.
const char* audio_text(int32_t id)
{
    const char* t = audio_class_links.audio_text != nullptr ? audio_class_links.audio_text(id) : nullptr;
    return t != nullptr ? t : "";
}

void warn(int32_t id)
{
    if (editor_links.show_warning != nullptr)
        editor_links.show_warning(id);
}

void refresh_devices()
{
    if (editor_links.notify_devices_song_changed != nullptr)
        editor_links.notify_devices_song_changed();
}

// Without a link the device is taken to have two channels, which keeps the loops and the clamping
// in attach working.
int16_t channel_count(int16_t key)
{
    return audio_class_links.count_device_channels != nullptr ? audio_class_links.count_device_channels(key)
                                                              : int16_t(2);
}

// Negative means there is no state to read. Callers have to test the sign before the bits, since
// -1 has every bit set and would look like a channel that is active, recording and set by hand at
// once.
int32_t channel_state(int16_t key, int16_t n)
{
    return audio_class_links.channel_state != nullptr ? audio_class_links.channel_state(key, n) : -1;
}

bool channel_record_enabled(int16_t key, int16_t n)
{
    const int32_t s = channel_state(key, n);
    return s >= 0 && (s & kAudioChannelRecording) != 0;
}

// Enabling is refused both while a channel is busy and while a recording is pending. any_busy
// below tests only the first condition.
bool channels_blocked()
{
    return (audio_class_links.any_channel_busy != nullptr && audio_class_links.any_channel_busy() != 0) ||
           (audio_class_links.record_pending != nullptr && audio_class_links.record_pending() != 0);
}

bool any_busy() { return audio_class_links.any_channel_busy != nullptr && audio_class_links.any_channel_busy() != 0; }

bool pool_window_busy() { return find_window_of_type(kAudioPoolWindowKind) != nullptr; }

bool follows_transport(const DeviceRecord* d) { return d != nullptr && (d->flags & kDeviceFollowsTransport) != 0; }

int16_t slot_track(int16_t n) { return slot_record_state.record_tracks[n]; }

// Slots with a negative number are skipped before the comparison, so a track whose own number is
// negative cannot match an empty slot. Returns the first matching slot, or -1.
int16_t record_slot_of(const TrackRecord* track)
{
    for (int16_t n = 0; n < kRecordSlots; ++n)
        if (slot_track(n) >= 0 && slot_track(n) == track->track_number)
            return n;
    return -1;
}

// Starts behind the arrangement's head record and ends at the first record that is not a track
// record. The callback cannot break the walk, so callers that want to stop early keep a flag and
// return at once. The next pointer is read after the callback, so the callback must not free or
// unlink the record it was given.
template <typename F>
void for_each_audio_track(int16_t arrangement, F&& f)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    if (head == nullptr)
        return;
    for (TrackRecord* r = head->next; r != nullptr && is_track_record(r); r = r->next)
        if (is_audio(r))
            f(r);
}

void redraw_record_of(ArrangementView* view, TrackRecord* track)
{
    if (view == nullptr || view->window == nullptr)
        return;
    TrackRef ref{view, track};
    redraw_record_cell(&ref);
}

void disable_all(TrackRecord* t) { clear_audio_channel_mask(t); }

// The three words give 96 bits, the same range the channel mask covers. They are zeroed first, so
// without a link the set reads as empty rather than holding stack contents.
void read_active(int16_t key, uint32_t* set)
{
    set[0] = set[1] = set[2] = 0;
    if (audio_class_links.active_channels != nullptr)
        audio_class_links.active_channels(key, set);
}

void update_armed(int16_t key)
{
    if (audio_class_links.update_armed_channels != nullptr)
        audio_class_links.update_armed_channels(key);
}

void wait_ticks(int16_t n)
{
    if (midi_class_links.wait_ticks != nullptr)
        midi_class_links.wait_ticks(n);
}

void draw_image(pg::GdiId image, int16_t x, int16_t y)
{
    if (image)
        draw_bitmap(image, x, y);
}

// Rows below 19 pixels, and a null view, get the small font. Taller rows scale the dialog font: a
// row height of 20 gives 20 / 2 + 6 = 16.
void select_list_font(const ArrangementView* view)
{
    const int16_t rows = view != nullptr ? view->rowHeight : 0;
    FontRecord font = rows < 19 ? FontRecord{kFontSmall2, 9, 0} : FontRecord{kFontDialog, int16_t(rows / 2 + 6), 0};
    select_font(&font);
}

void plain_text(const char* text, int16_t x, int16_t y, uint32_t colour = 0x000000)
{
    set_textcolor(colour, 0xFFFFFF);
    set_bk_mode(int32_t(pg::BkMode::Transparent));
    draw_string(text, x, y);
}

// ---- Class events

void attach(TrackRecord* track)
{
    // Only the low four bits name the class; the upper four are carried over unchanged.
    track->track_class = uint8_t((track->track_class & 0xF0) | kTrackClassAudio);
    DeviceRecord* device = first_device(0);
    track->device = device != nullptr ? device->key : int16_t(0);
    if (device != nullptr) {
        const int16_t channels = channel_count(track->device);
        // The track may arrive with a channel from another class that this device does not have.
        // With two channels, 9 becomes 1, while -1 (no channel of its own) stays as it is.
        track->channel = int8_t(std::clamp<int>(track->channel, -1, channels - 1));
        // A stereo track sits on the first, even channel of its pair, so channel 1 moves back to
        // 0. A track on -1 has no pair, and loses the stereo flag below.
        if ((track->flags75 & kAudioTrackStereo) != 0 && track->channel > 0 && (track->channel & 1) != 0)
            --track->channel;
        if (track->channel == -1)
            track->flags75 &= uint8_t(~kAudioTrackStereo);
        track->flags75 &= uint8_t(~(kAudioTrackMonoMaterial | kAudioTrackStereoMaterial));
        const bool stereo = (track->flags75 & kAudioTrackStereo) != 0;
        // When the usage table refuses the channel, the proposed one replaces it. This has to
        // follow the clamping and the stereo step, because both the channel and the stereo choice
        // go into the question.
        if (audio_class_links.usage_allows_channel != nullptr &&
            audio_class_links.usage_allows_channel(track, track->channel, stereo) == 0 &&
            audio_class_links.propose_free_channel != nullptr)
            track->channel = int8_t(audio_class_links.propose_free_channel(track, stereo));
        if (audio_class_links.refresh_usage != nullptr)
            audio_class_links.refresh_usage();
    }
    // A track that has just become audio starts with every channel disabled; selecting or arming
    // it enables them later.
    disable_all(track);
}

void release(TrackRef* ref)
{
    // A track with its own channel only has that one masked, while a track without one loses all
    // its channels. The MIDI class gets the leaving event last, after the mask and the redraw
    // flags are up to date.
    TrackRecord* track = owner_track(ref->track);
    if (single_channel(track))
        set_audio_channel_masked(track, track->channel, true);
    else
        disable_all(track);
    redraw_record_of(ref->view, track);
    arrangementRedrawFlags |= kArrangeRedrawInspector;
    if (multi_record())
        update_armed(track->device);
    midi_track_class(ref, kClassLeaving, nullptr);
}

int16_t detach(TrackRef* ref)
{
    // Returning 0 refuses the detach and leaves port and device untouched; it happens while any
    // device channel is busy. Otherwise the result is 1, whether or not the track was released.
    if (any_busy())
        return 0;
    TrackRecord* track = ref->track;
    track->port = 0;
    track->device = 0;
    const TrackRecord* first = first_selected_track(arrangement_of(ref));
    const bool keep = (multi_record() || first != track) && record_slot_of(owner_track(track)) == 0;
    if (!keep)
        release(ref);
    return 1;
}

void deselected(TrackRef* ref)
{
    midi_track_class(ref, kClassDeselected, nullptr);
    TrackRecord* track = owner_track(ref->track);
    if (solo_mode())
        refresh_devices();
    // Read before the record flags are cleared and kept for the next call of selected. In
    // multi-record mode it is false, because there arming rather than selection decides which
    // tracks record.
    last_had_enabled = !multi_record() && count_enabled_channels(track) > 0;
    if (multi_record())
        return;
    if (follows_transport(find_device(track->device)))
        update_channel_record_flags(track, kChannelFlagsClear);
}

void selected(TrackRef* ref)
{
    midi_track_class(ref, kClassSelected, nullptr);
    if (multi_record())
        return;
    TrackRecord* track = owner_track(ref->track);
    DeviceRecord* device = find_device(track->device);
    // Asks for the record flags to be applied at once only when the device follows the transport
    // and the transport is stopped. While it runs, only the enabling changes here.
    const int16_t report = device != nullptr && follows_transport(device) && !transport_runs() ? 1 : 0;
    TrackRef owner{ref->view, track};
    // Enabling moves with the selection: if the track left before had enabled channels, this one
    // gets its channels enabled too, otherwise they are disabled.
    if (last_had_enabled) {
        // A track without its own channel keeps the mask it already has, so nothing is switched
        // here. The null saved set makes the commit resume the device output even though no
        // earlier active set is known.
        if (!single_channel(track)) {
            update_armed(track->device);
            commit_audio_channel_state(&owner, nullptr);
            update_channel_record_flags(track, transport_state.status);
        } else {
            set_audio_track_channels(1, &owner, track->channel, report);
        }
    } else {
        set_audio_track_channels(0, &owner, track->channel, report);
    }
    if (solo_mode())
        refresh_devices();
}

// ---- Track list columns

void mute_click(TrackRef* ref, ClassicRect* cell)
{
    TrackRecord* track = owner_track(ref->track);
    // Both keys have to be down together, hence the comparison with the whole mask instead of a
    // test for nonzero. The click then switches the channel's enabling and leaves the mute state
    // alone.
    if (single_channel(track) && modifier_keys_down(kModAlt | kModShift) == (kModAlt | kModShift)) {
        TrackRef owner{ref->view, track};
        set_audio_track_channels(audio_channel_masked(track, track->channel) ? 1 : 0, &owner, track->channel, 1);
        return;
    }
    midi_track_class(ref, kClassMuteClick, cell);
}

void mute_draw(TrackRef* ref, ClassicRect* cell)
{
    TrackRecord* track = owner_track(ref->track);
    const bool muted = is_track_muted(arrangement_of(ref), track->track_number) != 0;
    const bool recording = single_channel(track) && channel_record_enabled(track->device, track->channel);
    // Three outcomes: muted and not recording is drawn by the MIDI class, neither one draws
    // nothing, and recording gets an audio mark with a variant for a muted track. Only a track
    // with its own channel can show as recording here.
    if (muted && !recording) {
        midi_track_class(ref, kClassMuteDraw, cell);
        return;
    }
    if (!recording)
        return;
    const pg::GdiId mark = muted ? muted_record_mark : record_mark;
    if (mark)
        draw_bitmap_masked(mark, int16_t(cell->left + 2), int16_t(text_baseline(cell) - 8), 0, 0,
                           (track->flags & kRecordSelected) != 0);
}

void record_click(TrackRef* ref, ClassicRect*)
{
    if (transport_runs()) {
        warn(kTransportRunsText);
        return;
    }
    TrackRecord* track = owner_track(ref->track);
    TrackRef owner{ref->view, track};
    // The armed flag picks the direction. Channel -1 means no particular channel: a track without
    // its own channel then gets a default pair on arming and loses all its channels on disarming.
    set_audio_track_channels((track->flags75 & kAudioTrackArmed) != 0 ? 0 : 1, &owner, -1, 1);
    redraw_record_of(ref->view, track);
}

void record_draw(TrackRef* ref, ClassicRect* cell)
{
    TrackRecord* track = owner_track(ref->track);
    if ((track->flags75 & kAudioTrackArmed) != 0 && armed_mark)
        draw_bitmap_masked(armed_mark, int16_t(cell->left + 2), int16_t(text_baseline(cell) - 7), 0, 0,
                           (track->flags & kRecordSelected) != 0);
}

intptr_t output_click(TrackRef* ref, ClassicRect* cell)
{
    TrackRecord* track = owner_track(ref->track);
    // The result is 1 when the track's device key is not registered and 0 once the click was
    // handled, even if the same device was chosen again. output_draw answers in the same way.
    if (find_device(track->device) == nullptr)
        return 1;
    const int16_t chosen = choose_device(track->device, int16_t(cell->left + 4), cell->bottom);
    if (chosen != track->device) {
        track->device = chosen;
        if (ref->view != nullptr && ref->view->window != nullptr)
            redraw_output_cell(ref);
    }
    return 0;
}

intptr_t output_draw(TrackRef* ref, ClassicRect* cell)
{
    TrackRecord* track = owner_track(ref->track);
    if (find_device(track->device) == nullptr)
        return 1;
    // Only keys 1 to 7 are looked up by name; every other key shows the text for no device.
    const char* name = track->device >= 1 && track->device <= 7 ? device_name(track->device) : audio_text(kNoDeviceText);
    select_list_font(ref->view);
    plain_text(name != nullptr ? name : "", int16_t(cell->left + 4), text_baseline(cell));
    return 0;
}

// Writes a new channel to a part: its audio events move along; a move that failed part way
// leaves the part on no channel of its own.
void write_part_channel(TrackRecord* part, int16_t channel)
{
    part->channel = int8_t(channel);
    if (audio_class_links.move_part_events != nullptr && audio_class_links.move_part_events(part, channel) != 0)
        part->channel = -1;
}

int16_t choose_channel(TrackRecord* track, int16_t x, int16_t y)
{
    return audio_class_links.choose_channel != nullptr ? audio_class_links.choose_channel(track, x, y)
                                                       : int16_t(track->channel);
}

void channel_click(TrackRef* ref, ClassicRect* cell)
{
    if (pool_window_busy()) {
        warn(kPoolBusyText);
        return;
    }
    TrackRecord* track = owner_track(ref->track);
    // Noted before the mask is changed below, because the end of the function uses it to enable
    // the track again on its new channel.
    const bool was_enabled = count_enabled_channels(track) > 0;
    // A running transport alone does not refuse the click. The track must also have an enabled
    // channel and the device a busy one.
    if (transport_runs() && was_enabled && any_busy()) {
        warn(kTransportRunsText);
        return;
    }
    if (multi_record())
        track->flags75 &= uint8_t(~kAudioTrackArmed);
    // The old channel is disabled before the menu opens. If the same channel is chosen again, the
    // call at the end enables it again, provided it was enabled before.
    if (single_channel(track))
        set_audio_channel_masked(track, track->channel, true);
    else
        disable_all(track);
    const int16_t before = track->channel;
    const int16_t chosen = choose_channel(track, cell->left, cell->bottom);
    if (chosen != before) {
        track->channel = int8_t(chosen);
        // Clears the whole mask after the change, so a bit left open by earlier use of the new
        // channel cannot enable it by accident.
        disable_all(track);
        for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next)
            write_part_channel(p, chosen);
        refresh_devices();
        arrangementRedrawFlags |= kArrangeRedrawTrackList | kArrangeRedrawInspector;
    }
    TrackRef owner{ref->view, track};
    // Going through set_audio_track_channels also activates the channel on the device and updates
    // its record flags. If the track was disabled, only the mute cells of the arrangement's audio
    // tracks are redrawn, and only with an open window.
    if (was_enabled)
        set_audio_track_channels(1, &owner, -1, 1);
    else if (ref->view != nullptr && ref->view->window != nullptr)
        for_each_audio_track(arrangement_of(ref), [&](TrackRecord* t) {
            TrackRef r{ref->view, t};
            redraw_mute_cell(&r);
        });
}

void load_class_data()
{
    class_icon = load_bitmap(5106);
    armed_mark = load_bitmap_by_name("BM5109");
    muted_record_mark = load_bitmap(18114);
    record_mark = load_bitmap(18115);
    for (int i = 0; i < 10; ++i)
        buttons[i] = load_bitmap(kButtonIds[i]);
    for (int i = 0; i < 6; ++i)
        cell_images[i] = load_bitmap(kCellIds[i]);
    record_cells[0] = load_bitmap(5126);
    record_cells[1] = load_bitmap(5127);
    if (!rows_transposed) {
        transpose_inspector_table(audioInspectorRows);
        rows_transposed = true;
    }
}

void free_class_data()
{
    // Each handle is reset after deletion, so a second free finds nothing to delete and draw_image
    // skips the image until the next load.
    auto drop = [](pg::GdiId& b) {
        if (b)
            delete_gdi_object(b);
        b = {};
    };
    for (pg::GdiId* b : {&class_icon, &armed_mark, &muted_record_mark, &record_mark, &record_cells[0], &record_cells[1]})
        drop(*b);
    for (auto& b : buttons)
        drop(b);
    for (auto& b : cell_images)
        drop(b);
}

}  // namespace

// ---- Channel mask

int audio_channel_mask_word(int16_t channel) { return channel >= 0 && channel < 96 ? channel / 16 : 0; }

// A set bit means disabled. Each word holds sixteen channels, so channel 35 is bit 3 of word 2 (35
// / 16 = 2, 35 % 16 = 3). A negative channel counts as disabled, which lets callers pass the
// channel of a track that has none.
bool audio_channel_masked(const TrackRecord* track, int16_t channel)
{
    if (channel < 0)
        return true;
    return (uint16_t(audio_setting(*track, audio_channel_mask_word(channel))) & (1u << (channel % 16))) != 0;
}

void set_audio_channel_masked(TrackRecord* track, int16_t channel, bool masked)
{
    if (channel < 0)
        return;
    const int w = audio_channel_mask_word(channel);
    // The settings are signed words, so the bit work is done unsigned: channel 15 uses bit 0x8000,
    // which would otherwise be the sign.
    uint16_t word = uint16_t(audio_setting(*track, w));
    const uint16_t bit = uint16_t(1u << (channel % 16));
    word = masked ? uint16_t(word | bit) : uint16_t(word & ~bit);
    set_audio_setting(*track, w, int16_t(word));
}

// Despite its name this sets every bit: -1 is 0xFFFF in each word, which disables all channels of
// the track.
void clear_audio_channel_mask(TrackRecord* track)
{
    for (int w = 0; w < kAudioSettingWords; ++w)
        set_audio_setting(*track, w, int16_t(-1));
}

void clear_all_audio_channel_masks()
{
    for (int16_t a = 0; a < 16; ++a)
        for_each_audio_track(a, [](TrackRecord* t) { clear_audio_channel_mask(t); });
}

int16_t count_enabled_channels(const TrackRecord* track)
{
    // A track with its own channel can only give 0 or 1. For the others the count runs over the
    // channels the device has now, so mask bits beyond that number are ignored.
    if (single_channel(track))
        return audio_channel_masked(track, track->channel) ? 0 : 1;
    int16_t n = 0;
    const int16_t channels = channel_count(track->device);
    for (int16_t c = 0; c < channels; ++c)
        n = int16_t(n + (audio_channel_masked(track, c) ? 0 : 1));
    return n;
}

// ---- Enabling channels

int16_t set_audio_channel_enabled(TrackRef* ref, int16_t n, bool on)
{
    // Returns 0 with nothing changed while the device is busy or a recording is pending. Otherwise
    // the result is 1, also when the channel already was in the wanted state.
    if (channels_blocked())
        return 0;
    TrackRecord* track = owner_track(ref->track);
    if (on) {
        if (multi_record())
            track->flags75 |= kAudioTrackArmed;
        const int32_t state = channel_state(track->device, n);
        // The device channel has to become active before the commit, which masks every channel
        // missing from the active set and would undo the enabling straight away. An unreadable
        // state (negative) also asks for activation.
        if ((state < 0 || (state & kAudioChannelActive) == 0) && audio_class_links.activate_channel != nullptr)
            audio_class_links.activate_channel(track->device, n);
        set_audio_channel_masked(track, n, false);
    } else {
        set_audio_channel_masked(track, n, true);
        // In multi-record mode a track without any enabled channel cannot stay armed, so disabling
        // the last one clears the flag. Enabling any channel sets it.
        if (multi_record() && count_enabled_channels(track) == 0)
            track->flags75 &= uint8_t(~kAudioTrackArmed);
    }
    return 1;
}

// A track with its own channel ignores the channel argument for enabling. Otherwise a negative
// argument means the default pair (on) or all channels (off), and any other value one channel.
// Returns 1 only when the device exists and report is not 0; with report 0 the mask is still
// changed and committed, but the device's record flags are left to the transport status.
int16_t set_audio_track_channels(int16_t on, TrackRef* ref, int16_t channel, int16_t report)
{
    TrackRecord* track = owner_track(ref->track);
    DeviceRecord* device = find_device(track->device);
    if (device == nullptr)
        return 0;
    uint32_t saved[3];
    // Taken before anything is switched, so the commit can compare it with the later set and
    // resume the device output only after a real change.
    read_active(track->device, saved);
    TrackRef owner{ref->view, track};
    const int16_t channels = channel_count(track->device);
    if (single_channel(track)) {
        set_audio_channel_enabled(&owner, track->channel, on != 0);
    } else if (channel < 0) {
        if (on != 0) {
            int16_t before = 0;
            bool found = false;
            for_each_audio_track(arrangement_of(ref), [&](TrackRecord* t) {
                if (t == track)
                    found = true;
                else if (!found && !single_channel(t))
                    ++before;
            });
            // Each earlier audio track without its own channel is taken to use one pair. With two
            // such tracks in front, this one gets channels 4 and 5, counted from 0; on a device
            // with only four channels 5 is out of range, and it falls back to 0 and 1.
            int16_t s = int16_t(2 * before);
            if (s + 1 >= channels)
                s = 0;
            set_audio_channel_enabled(&owner, s, true);
            set_audio_channel_enabled(&owner, int16_t(s + 1), true);
        } else {
            for (int16_t c = 0; c < channels; ++c)
                set_audio_channel_enabled(&owner, c, false);
        }
    } else {
        set_audio_channel_enabled(&owner, channel, on != 0);
    }
    commit_audio_channel_state(&owner, saved);
    if (report == 0)
        return 0;
    // update_channel_record_flags skips channels marked as set by hand. Clearing the mark first
    // lets the explicit click take effect, and for the first channel of a pair the second is
    // cleared as well. Callers passing -1 leave the marks as they are.
    if (channel >= 0 && audio_class_links.clear_channel_by_hand != nullptr) {
        audio_class_links.clear_channel_by_hand(track->device, channel);
        if (audio_class_links.is_pair_first != nullptr && audio_class_links.is_pair_first(channel) != 0)
            audio_class_links.clear_channel_by_hand(track->device, int16_t(channel + 1));
    }
    update_channel_record_flags(track, kChannelFlagsApply);
    return 1;
}

// Brings masks, arming and the audio record slot into line with what the device really has active.
// Passing null for saved means there is no earlier set to compare, and the output is resumed in
// any case.
void commit_audio_channel_state(TrackRef* ref, const uint32_t* saved)
{
    TrackRecord* track = owner_track(ref->track);
    const int16_t key = track->device;
    const int16_t arrangement = arrangement_of(ref);
    pendingInspectorRows |= kPanelRow;
    // Must come before the active set is read, because the trimming below relies on the set as it
    // stands after this update.
    update_armed(key);
    uint32_t active[3];
    read_active(key, active);
    if (saved == nullptr || bitset_differs(active, saved) != 0)
        resume_device_output(key);
    const int16_t channels = channel_count(key);
    // Without an audio side there is no active set to trim the tracks' channels to.
    if (audio_class_links.active_channels != nullptr) {
        // Disables every channel the device does not have active, so an activation that failed
        // does not leave the track looking enabled. The loop stops at 96, the number of bits in
        // the set.
        auto trim = [&](TrackRecord* t) {
            for (int16_t c = 0; c < channels && c < 96; ++c)
                if (bitset_test(active, c) == 0)
                    set_audio_channel_masked(t, c, true);
        };
        // In multi-record mode several tracks can hold channels of the same device, so all of them
        // are trimmed. Otherwise only the track at hand is.
        if (multi_record())
            for_each_audio_track(arrangement, [&](TrackRecord* t) {
                if (t->device == key)
                    trim(t);
            });
        else
            trim(track);
    }
    if (multi_record()) {
        bool any_armed = false;
        for_each_audio_track(current_arrangement, [&](TrackRecord* t) {
            if (t == track || t->device != key || (t->flags75 & kAudioTrackArmed) == 0)
                return;
            // An enabled channel belongs to one armed track, and the track just changed wins. If
            // it has 0 and 1 and another has 1 and 2, the other keeps 2 and stays armed; had the
            // other held only 0 and 1, it would be disarmed and its record cell redrawn.
            for (int16_t c = 0; c < channels; ++c)
                if (!audio_channel_masked(track, c))
                    set_audio_channel_masked(t, c, true);
            if (count_enabled_channels(t) == 0) {
                t->flags75 &= uint8_t(~kAudioTrackArmed);
                redraw_record_of(ref->view, t);
            } else {
                any_armed = true;
            }
        });
        // Frees the audio slot from another track when no other track on this device is still
        // armed. It is done before the slot may be given to the current track below.
        if (!any_armed && slot_track(kRecordSlotAudio) >= 0 && slot_track(kRecordSlotAudio) != track->track_number)
            release_record_track(slot_track(kRecordSlotAudio));
        // The armed flag is derived from the mask left after trimming, not from what the caller
        // asked for. With a channel left, the track takes the audio slot unless it already holds
        // it; with none left, it gives the slot up.
        if (count_enabled_channels(track) > 0) {
            track->flags75 |= kAudioTrackArmed;
            if (slot_track(kRecordSlotAudio) != track->track_number)
                create_editor_list(live_transport_block().left, track->track_number, arrangement, kRecordSlotAudio);
        } else {
            track->flags75 &= uint8_t(~kAudioTrackArmed);
            if (slot_track(kRecordSlotAudio) == track->track_number)
                release_record_track(track->track_number);
        }
        redraw_record_of(ref->view, track);
    }
    wait_ticks(2);
}

// ---- Record flags of the device channels

void toggle_channel_record(int16_t key, int16_t n, int16_t by_hand)
{
    // The flip comes first and the mixer is then given the state read back from the device, so the
    // mixer shows the real result even if the device did not change.
    if (audio_class_links.flip_channel_record != nullptr)
        audio_class_links.flip_channel_record(key, n, by_hand);
    if (audio_class_links.set_mixer_parameter != nullptr)
        audio_class_links.set_mixer_parameter(n, kMixerRecordParameter, channel_record_enabled(key, n) ? 1 : 0);
}

// status is either one of the two constants for apply and clear, or the transport's status bits. A
// device that does not follow the transport is touched only by apply.
void update_channel_record_flags(const TrackRecord* track, int16_t status)
{
    const DeviceRecord* device = find_device(track->device);
    if (device == nullptr || (status != kChannelFlagsApply && !follows_transport(device)))
        return;
    // Recording flags are wanted when the transport is stopped or recording, and not during plain
    // playback. Starting playback thus switches them off, and entering record while playing
    // switches them on again. The clear constant is tested first, since it must not be read as
    // status bits.
    const bool follow = status != kChannelFlagsClear &&
                        (status == kChannelFlagsApply || (status & kStatusPlaying) == 0 || (status & kStatusRecording) != 0);
    const int16_t channels = channel_count(track->device);
    for (int16_t i = 0; i < channels; ++i) {
        const int32_t s = channel_state(track->device, i);
        // A channel the user set by hand keeps its state whatever the transport does.
        if (s < 0 || (s & kAudioChannelByHand) != 0)
            continue;
        const bool enabled = (s & kAudioChannelRecording) != 0;
        // A channel that does not follow is only ever switched off here. One that follows is
        // flipped only when its state differs from the wanted one, because the device call is a
        // toggle and an extra call would reverse it.
        if ((s & kAudioChannelFollows) == 0 ? enabled : enabled != follow)
            toggle_channel_record(track->device, i, 0);
    }
}

// Enables channels for the tracks that are to record but have none. The result is 1 if it gave up
// because the device still had pending channels, otherwise 0. Without a view it works on the
// current arrangement.
int16_t arm_audio_record_tracks(ArrangementView* view)
{
    const int16_t arrangement = view != nullptr ? view->slot : current_arrangement;
    bool first = true, stop = false;
    for_each_audio_track(arrangement, [&](TrackRecord* t) {
        if (stop)
            return;
        // Only the first audio track's device is asked, and only while the transport runs. Pending
        // channels there end the whole pass before any track is changed.
        if (first) {
            first = false;
            if (transport_runs() && audio_class_links.device_channels_pending != nullptr &&
                audio_class_links.device_channels_pending(t->device) != 0) {
                stop = true;
                return;
            }
        }
        // Arming decides in multi-record mode, the selection otherwise. Tracks that already have
        // an enabled channel keep their choice.
        const bool wanted = multi_record() ? (t->flags75 & kAudioTrackArmed) != 0 : (t->flags & kRecordSelected) != 0;
        if (wanted && count_enabled_channels(t) == 0) {
            TrackRef ref{view, t};
            set_audio_track_channels(1, &ref, -1, 0);
        }
    });
    return stop ? 1 : 0;
}

void report_transport_status(int16_t status)
{
    for (int16_t n = 0; n < kRecordSlots; ++n)
        if (slot_track(n) >= 0)
            if (TrackRecord* t = get_track(slot_track(n), current_arrangement); t != nullptr && is_audio(t))
                update_channel_record_flags(t, status);
}

void audio_track_input_activity(int16_t key, int16_t channel)
{
    TrackRecord* found = nullptr;
    for_each_audio_track(current_arrangement, [&](TrackRecord* t) {
        if (found != nullptr || t->device != key)
            return;
        // Either way the channel has to be enabled; a track with its own channel must also be on
        // exactly this one. Beyond that the track must hold a record slot or be armed, and the
        // first match in track order gets the level.
        const bool has = single_channel(t) ? t->channel == channel && !audio_channel_masked(t, channel)
                                           : !audio_channel_masked(t, channel);
        if (has && (record_slot_of(t) >= 0 || (t->flags75 & kAudioTrackArmed) != 0))
            found = t;
    });
    // The track number indexes the level array, so numbers outside the meter range are dropped.
    if (found != nullptr && found->track_number >= 0 && found->track_number < kMeterTracks)
        trackActivityLevels[found->track_number].store(127);
}

void ensure_audio_track_device(TrackRecord* track)
{
    // A key that still names a device is kept. If there is no first device either, the old key
    // stays as it was.
    if (find_device(track->device) != nullptr)
        return;
    if (DeviceRecord* d = first_device(0))
        track->device = d->key;
}

// ---- Mono and stereo

int16_t toggle_track_stereo(TrackRef* ref, int16_t report)
{
    TrackRecord* track = owner_track(ref->track);
    // Refused with a warning during recording if report is set. The next test refuses silently:
    // the track needs a channel of its own and a device that allows a pair there.
    if (is_recording() != 0) {
        if (report != 0)
            warn(kChannelsBusyText);
        return 0;
    }
    if (!single_channel(track) || audio_class_links.can_use_stereo_pair == nullptr ||
        audio_class_links.can_use_stereo_pair(track) == 0)
        return 0;
    const int16_t c = track->channel;
    // Channels pair as even and following odd, so 4 gives 5 and 5 gives 4.
    const int16_t partner = int16_t((c & 1) == 0 ? c + 1 : c - 1);
    bool recorded = false;
    for_each_audio_track(arrangement_of(ref), [&](TrackRecord* t) {
        if (recorded || (t->channel != c && t->channel != partner))
            return;
        // Audio on any part of any track using either channel of the pair blocks the change, not
        // only audio on this track. Without a link to ask, a part with data counts as recorded.
        for (TrackRecord* p = t->part_next; p != nullptr && !recorded; p = p->part_next)
            recorded = audio_class_links.part_has_audio != nullptr ? audio_class_links.part_has_audio(p) != 0
                                                                   : p->data != nullptr;
    });
    if (recorded) {
        if (report != 0)
            warn(kRecordedAudioText);
        return 0;
    }
    track->flags75 ^= kAudioTrackStereo;
    const bool stereo = (track->flags75 & kAudioTrackStereo) != 0;
    // The parts copy the bit from the track rather than flipping their own, so one that was out of
    // step ends up the same as the track.
    for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next)
        p->flags75 = uint8_t((p->flags75 & ~kAudioTrackStereo) | (track->flags75 & kAudioTrackStereo));
    if (audio_class_links.set_channel_usage != nullptr)
        audio_class_links.set_channel_usage(track);
    arrangementRedrawFlags |= kArrangeRedrawTrackList | kArrangeRedrawInspector;
    // The pair is named by its even channel: c & ~1 turns both 4 and 5 into 4.
    if (audio_class_links.set_channel_stereo != nullptr)
        audio_class_links.set_channel_stereo(int16_t(c & ~1), stereo);
    if ((c & 1) != 0 && ref->view != nullptr && ref->view->window != nullptr) {
        TrackRef owner{ref->view, track};
        redraw_channel_cell(&owner);
    }
    if (audio_class_links.sync_mixer_stereo != nullptr)
        audio_class_links.sync_mixer_stereo();
    return 1;
}

// Returns the owning track when it already has the wanted mode or has no channel of its own, and
// null when the change is refused. Stereo is refused on an odd channel, since a pair starts on an
// even one. No warning appears, because the toggle is called with report 0.
TrackRecord* make_track_stereo(TrackRecord* record, bool stereo)
{
    TrackRecord* track = owner_track(record);
    if (!single_channel(track))
        return track;
    if (((track->flags75 & kAudioTrackStereo) != 0) == stereo)
        return track;
    if (stereo && (track->channel & 1) != 0)
        return nullptr;
    TrackRef ref{nullptr, track};
    if (toggle_track_stereo(&ref, 0) == 0)
        return nullptr;
    if (audio_class_links.set_pair_pan != nullptr)
        audio_class_links.set_pair_pan(track, stereo);
    return track;
}

int16_t match_audio_part_to_track(const TrackRecord* part, const TrackRecord* track)
{
    if (!is_audio(part) || !is_audio(track))
        return 0;
    if (part->channel < 0)
        return 1;
    const bool part_stereo = (part->flags75 & kAudioTrackStereo) != 0;
    const uint8_t held = track->flags75 & (kAudioTrackMonoMaterial | kAudioTrackStereoMaterial);
    if (track->channel < 0) {
        if (held == (kAudioTrackMonoMaterial | kAudioTrackStereoMaterial))
            return 0;
        if (part_stereo && (held & kAudioTrackStereoMaterial) != 0)
            return 0;
        if (!part_stereo && (held & kAudioTrackMonoMaterial) != 0)
            return 0;
    }
    const bool want = (track->flags75 & kAudioTrackStereo) != 0 || (held & kAudioTrackMonoMaterial) != 0;
    // This is more than a test: the part is resolved to its owning track, and that track may be
    // switched between mono and stereo in spite of the const parameter.
    return make_track_stereo(const_cast<TrackRecord*>(part), want) != nullptr ? 1 : 0;
}

// ---- Inspector rows

ClassicRect audio_channel_cell(const ClassicRect* row, int16_t i)
{
    const int16_t x = int16_t(row->left + 2 + (i % 4) * kCellStepX);
    const int16_t y = int16_t(row->top + (i / 4) * kCellStepY);
    return ClassicRect{x, y, int16_t(x + kCellWidth), int16_t(y + kCellHeight)};
}

int16_t audio_record_grid_top(const ClassicRect* row, int16_t channels)
{
    // Rounds the number of lines up and leaves 12 pixels for the grid's heading. Six channels need
    // (6 + 3) / 4 = 2 lines, so the second grid starts at top + 38.
    return int16_t(row->top + ((channels + 3) / 4) * kCellStepY + 12);
}

namespace {

// Right and bottom edges are outside, so areas that share an edge never both claim a point.
bool inside(const ClassicRect& r, int16_t x, int16_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

int16_t cell_at(const ClassicRect* row, int16_t channels, int16_t x, int16_t y)
{
    for (int16_t i = 0; i < channels; ++i)
        if (inside(audio_channel_cell(row, i), x, y))
            return i;
    return -1;
}

// Drags the channel cell with the mouse: the cell released on, -1 none.
int16_t drag_to_cell(const ClassicRect* row, int16_t channels, int16_t from)
{
    const ClassicRect cell = audio_channel_cell(row, from);
    DragRecord drag{};
    drag.rect[0] = cell.left;
    drag.rect[1] = cell.top;
    drag.rect[2] = cell.right;
    drag.rect[3] = cell.bottom;
    drag.flags = kAudioDragMode;
    track_mouse_drag(&drag);
    // The drag record stores the current position with the vertical coordinate first, unlike its
    // rectangle, hence the swapped indices. Letting go between cells or outside the grid gives -1.
    return cell_at(row, channels, drag.current[1], drag.current[0]);
}

int32_t mixer_value(int16_t channel, int16_t id)
{
    return audio_class_links.mixer_parameter != nullptr ? audio_class_links.mixer_parameter(channel, id) : 0;
}

void set_mixer_value(int16_t channel, int16_t id, int32_t value)
{
    if (audio_class_links.set_mixer_parameter != nullptr)
        audio_class_links.set_mixer_parameter(channel, id, value);
}

bool mixer_exists() { return audio_class_links.mixer_exists != nullptr && audio_class_links.mixer_exists(); }

void channel_row_text(const TrackRecord* track, char* text, size_t size)
{
    // Ended first, so a link that writes nothing leaves an empty string. The class link is
    // preferred, then the editor link, then a plain number counted from 1, or a fixed text for a
    // track without its own channel.
    text[0] = 0;
    if (audio_class_links.channel_text != nullptr)
        audio_class_links.channel_text(track, text, size);
    else if (editor_links.audio_channel_text != nullptr)
        editor_links.audio_channel_text(track, text, size);
    else if (track->channel < 0)
        std::snprintf(text, size, "%s", common_text(39));
    else
        std::snprintf(text, size, "%d", track->channel + 1);
}

void no_label(const ClassicRect*) {}
void label_delay(const ClassicRect* r) { draw_boxed_label(r, get_track_text(kDelayText)); }
void label_channel(const ClassicRect* r) { draw_boxed_label(r, get_track_text(kChannelRowText)); }
void label_panel(const ClassicRect* r) { plain_text(audio_text(kPanelHeadingText), int16_t(r->left + 2), int16_t(r->top - 2)); }

void value_delay(TrackRef* ref, const ClassicRect* r)
{
    // The delay row is borrowed from the first row of the mixer's inspector table for both drawing
    // and clicking; only the refresh of the devices after a click is added here.
    if (mixerInspectorRows[0].value != nullptr)
        mixerInspectorRows[0].value(ref, r);
}

void click_delay(TrackRef* ref, const ClassicRect* r)
{
    if (mixerInspectorRows[0].click != nullptr)
        mixerInspectorRows[0].click(ref, r);
    refresh_devices();
}

void value_channel(TrackRef* ref, const ClassicRect* r)
{
    char text[32];
    // Uses the record itself and not its owner, so a part shows its own channel, which may differ
    // from the track's.
    channel_row_text(ref->track, text, sizeof text);
    draw_row_value(r, text);
}

void click_channel(TrackRef* ref, const ClassicRect* r)
{
    if (pool_window_busy()) {
        warn(kPoolBusyText);
        return;
    }
    if (channels_blocked()) {
        warn(kChannelsBusyText);
        return;
    }
    TrackRecord* track = owner_track(ref->track);
    const ClassicRect box = value_box(r);
    const int16_t chosen = choose_channel(track, box.left, box.bottom);
    if (chosen == track->channel)
        return;
    // The track's mask is cleared whichever branch follows, so no channel stays enabled across the
    // move. Unlike channel_click, this does not enable it again.
    disable_all(track);
    // With a part in the inspector only the selected parts move and the track keeps its channel.
    // With a track, the track and all its parts move together.
    if (is_part(ref->track)) {
        for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next)
            if ((p->flags & kRecordSelected) != 0)
                write_part_channel(p, chosen);
    } else {
        track->channel = int8_t(chosen);
        for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next)
            write_part_channel(p, chosen);
        arrangementRedrawFlags |= kArrangeRedrawTrackList;
    }
    refresh_devices();
    arrangementRedrawFlags |= kArrangeRedrawInspector;
}

// The three click areas of the button row, shared by drawing and hit testing so the two cannot
// drift apart. With the row at left 3, top 100, bottom 130: a covers x 3 to 36 and y 100 to 114, b
// x 3 to 18 and c x 18 to 34, both y 114 to 130.
struct ButtonAreas {
    ClassicRect a, b, c;
};

ButtonAreas button_areas(const ClassicRect* r)
{
    return {{r->left, r->top, int16_t(r->left + 33), int16_t(r->top + 14)},
            {r->left, int16_t(r->top + 14), int16_t(r->left + 15), r->bottom},
            {int16_t(r->left + 15), int16_t(r->top + 14), int16_t(r->left + 31), r->bottom}};
}

void value_buttons(TrackRef* ref, const ClassicRect* r)
{
    const TrackRecord* track = owner_track(ref->track);
    if (!single_channel(track) || !mixer_exists())
        return;
    const int16_t ch = track->channel;
    const ButtonAreas areas = button_areas(r);
    draw_image(buttons[mixer_value(ch, kMixerRecordParameter) != 0 ? 1 : 0], areas.a.left, areas.a.top);
    char text[kListEntryChars + 1] = {};
    if (audio_class_links.mixer_value_text != nullptr)
        audio_class_links.mixer_value_text(ch, kMixerListParameter, mixer_value(ch, kMixerListParameter), text,
                                           sizeof text);
    ClassicRect over = areas.a;
    inset_rect(over, 1);
    over.right = int16_t(over.right - 4);
    plain_text(text, over.left, int16_t(over.bottom - 2));
    draw_image(buttons[mixer_value(ch, kMixerSecondSwitchParameter) != 0 ? 3 : 2], areas.b.left, areas.b.top);
    draw_image(buttons[mixer_value(ch, kMixerSwitchParameter) != 0 ? 4 : 5], areas.c.left, areas.c.top);
}

int16_t popup(const char* const* entries, int16_t count, int16_t x, int16_t y)
{
    return audio_class_links.popup != nullptr ? audio_class_links.popup(entries, count, x, y)
                                              : popup_menu(entries, count, x, y);
}

void value_list_popup(int16_t ch, const ClassicRect* r)
{
    const int32_t before = mixer_value(ch, kMixerListParameter);
    // The maximum below the minimum makes the list empty if there is no link to fill in the range.
    // Then no menu opens, and the old value is written back.
    int32_t minimum = 0, maximum = -1;
    if (audio_class_links.mixer_parameter_range != nullptr)
        audio_class_links.mixer_parameter_range(ch, kMixerListParameter, &minimum, &maximum);
    static char texts[kListEntries][kListEntryChars + 1];
    const char* entries[kListEntries];
    int16_t count = 0;
    for (int32_t v = minimum; v <= maximum && count < kListEntries; ++v, ++count) {
        texts[count][0] = 0;
        if (audio_class_links.mixer_value_text != nullptr)
            audio_class_links.mixer_value_text(ch, kMixerListParameter, v, texts[count], sizeof texts[count]);
        entries[count] = texts[count];
    }
    const int16_t choice = count > 0 ? popup(entries, count, r->left, r->top) : int16_t(0);
    // A choice outside 1 to count means the menu was left without choosing, and the value read
    // before it opened is stored again.
    set_mixer_value(ch, kMixerListParameter, choice >= 1 && choice <= count ? choice - 1 : before);
}

void click_buttons(TrackRef* ref, const ClassicRect* r)
{
    if (ref->view == nullptr || ref->view->window == nullptr)
        return;
    // The window's last click position and the keys are read here, so audio_buttons_click itself
    // depends only on its arguments and can be called without a mouse event.
    audio_buttons_click(ref, r, ref->view->window->args[0], ref->view->window->args[1],
                        modifier_keys_down(kModCtrl | kModAlt | kModShift));
}

void draw_check(const ClassicRect& box, bool checked)
{
    draw_rect_outline(box);
    if (checked) {
        ClassicRect in = box;
        inset_rect(in, 3);
        fill_rect_black(in);
    }
}

void draw_cell_number(const ClassicRect& cell, int16_t i)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%d", i + 1);
    const int16_t y = int16_t(cell.bottom - 3);
    // Channels are shown counted from 1. One digit is centred at 5 pixels; two digits are drawn
    // separately at 3 and 8 so they fit the 16 pixel cell, for example "1" and "0" for index 9.
    if (digits[1] == 0) {
        plain_text(digits, int16_t(cell.left + 5), y, 0xFFFFFF);
    } else {
        const char first[2] = {digits[0], 0}, second[2] = {digits[1], 0};
        plain_text(first, int16_t(cell.left + 3), y, 0xFFFFFF);
        plain_text(second, int16_t(cell.left + 8), y, 0xFFFFFF);
    }
}

void value_panel(TrackRef* ref, const ClassicRect* r)
{
    TrackRecord* track = owner_track(ref->track);
    // The offsets in this branch (heading 18 high, box at 23, switch at 45) are repeated in
    // audio_panel_click, so a change here has to be made there too.
    if (single_channel(track)) {
        const ClassicRect heading{r->left, r->top, r->right, int16_t(r->top + 18)};
        draw_rect_outline(heading);
        char name[64] = {};
        if (audio_class_links.channel_name != nullptr)
            audio_class_links.channel_name(track->device, track->channel, name, sizeof name);
        plain_text(name[0] != 0 ? name : audio_text(kNoChannelNameText), int16_t(r->left + 2), int16_t(r->top + 13));
        const int16_t box_top = int16_t(r->top + 23);
        draw_check({int16_t(r->left + 2), box_top, int16_t(r->left + 14), int16_t(box_top + 12)},
                   !audio_channel_masked(track, track->channel));
        plain_text(audio_text(kCheckBoxText), int16_t(r->left + 17), int16_t(box_top + 10));
        plain_text(audio_text(kEnableBoxText), int16_t(r->left + 39), int16_t(box_top + 13));
        const bool allowed = audio_class_links.can_use_stereo_pair != nullptr &&
                             audio_class_links.can_use_stereo_pair(track) != 0;
        const bool stereo = (track->flags75 & kAudioTrackStereo) != 0;
        // Picks one of four images: 6 stereo and fixed, 7 stereo and switchable, 8 mono and fixed,
        // 9 mono and switchable.
        draw_image(buttons[6 + (stereo ? 0 : 2) + (allowed ? 1 : 0)], r->left, int16_t(box_top + 22));
        return;
    }
    const int16_t channels = channel_count(track->device);
    for (int16_t i = 0; i < channels; ++i) {
        // A hidden channel leaves its place empty instead of moving the others up, so the cell
        // index stays equal to the channel number for the hit test.
        if (audio_class_links.channel_shown != nullptr && audio_class_links.channel_shown(track, i) == 0)
            continue;
        const ClassicRect cell = audio_channel_cell(r, i);
        const int16_t events = audio_class_links.channel_events != nullptr ? audio_class_links.channel_events(track, i)
                                                                            : int16_t(0);
        // Images 0 to 2 are for disabled channels and 3 to 5 for enabled ones, the offset being
        // the event value limited to 0 to 2. An enabled channel with the value 1 uses image 4.
        draw_image(cell_images[(audio_channel_masked(track, i) ? 0 : 3) + std::clamp<int>(events, 0, 2)], cell.left,
                   cell.top);
        draw_cell_number(cell, i);
    }
    ClassicRect grid = *r;
    grid.top = audio_record_grid_top(r, channels);
    plain_text(audio_text(kRecordGridText), int16_t(r->left + 2), int16_t(grid.top - 2));
    for (int16_t i = 0; i < channels; ++i) {
        const ClassicRect cell = audio_channel_cell(&grid, i);
        draw_image(record_cells[channel_record_enabled(track->device, i) ? 1 : 0], cell.left, cell.top);
        draw_cell_number(cell, i);
    }
}

void click_panel(TrackRef* ref, const ClassicRect* r)
{
    if (ref->view == nullptr || ref->view->window == nullptr)
        return;
    audio_panel_click(ref, r, ref->view->window->args[0], ref->view->window->args[1],
                      modifier_keys_down(kModCtrl | kModAlt | kModShift), check_double_click() == 2);
}

}  // namespace

// The position of an entry is also its bit number in pendingInspectorRows, so the buttons row has
// to stay at index 2 and the panel at index 3.
InspectorRow audioInspectorRows[5] = {
    // Stored as top, left, bottom, right; the class's load turns them round.
    {{55, 3, 73, 78}, label_delay, value_delay, click_delay},
    {{75, 3, 93, 78}, label_channel, value_channel, click_channel},
    {{100, 3, 130, 78}, no_label, value_buttons, click_buttons},
    {{141, 3, 777, 78}, label_panel, value_panel, click_panel},
    {{0, 0, 0, 0}, nullptr, nullptr, nullptr},
};

void audio_buttons_click(TrackRef* ref, const ClassicRect* r, int16_t x, int16_t y, int16_t modifiers)
{
    const TrackRecord* track = owner_track(ref->track);
    if (!single_channel(track) || !mixer_exists())
        return;
    const int16_t ch = track->channel;
    const ButtonAreas areas = button_areas(r);
    if (inside(areas.a, x, y)) {
        // With Ctrl the area opens the value list; a plain click flips recording and marks the
        // channel as set by hand, so the transport no longer changes it.
        if ((modifiers & kModCtrl) != 0)
            value_list_popup(ch, r);
        else
            toggle_channel_record(track->device, ch, 1);
    } else if (inside(areas.c, x, y)) {
        set_mixer_value(ch, kMixerSwitchParameter, mixer_value(ch, kMixerSwitchParameter) != 0 ? 0 : 1);
    } else {
        // Every point of the row outside the other two areas ends here, including the space to the
        // right of the buttons.
        set_mixer_value(ch, kMixerSecondSwitchParameter, mixer_value(ch, kMixerSecondSwitchParameter) != 0 ? 0 : 1);
    }
    pendingInspectorRows |= 1 << 2;
}

void audio_panel_click(TrackRef* ref, const ClassicRect* r, int16_t x, int16_t y, int16_t modifiers, bool double_click)
{
    TrackRecord* track = owner_track(ref->track);
    TrackRef owner{ref->view, track};
    if (single_channel(track)) {
        // Only the height decides in this branch. With the row's top at 141 the heading reaches to
        // 159, the check box takes 164 to 186 and the mono/stereo switch 186 to 208; clicks
        // between or below these do nothing but redraw the panel.
        const int16_t box_top = int16_t(r->top + 23), switch_top = int16_t(box_top + 22);
        if (y < r->top + 18) {
            if (double_click && audio_class_links.choose_channel_path != nullptr)
                audio_class_links.choose_channel_path(track->device, track->channel);
        } else if (y >= box_top && y < switch_top) {
            set_audio_track_channels(audio_channel_masked(track, track->channel) ? 1 : 0, &owner, track->channel, 1);
        } else if (y >= switch_top && y < switch_top + 22) {
            if (pool_window_busy()) {
                warn(kPoolBusyText);
            } else if (toggle_track_stereo(&owner, 1) != 0 && audio_class_links.set_pair_pan != nullptr) {
                audio_class_links.set_pair_pan(track, (track->flags75 & kAudioTrackStereo) != 0);
            }
        }
        pendingInspectorRows |= kPanelRow;
        return;
    }
    const int16_t channels = channel_count(track->device);
    ClassicRect grid = *r;
    grid.top = audio_record_grid_top(r, channels);
    // The lower grid holds the record states. It is tested first, and a click there flips the
    // channel by hand even if the channel is hidden in the upper grid.
    if (const int16_t i = cell_at(&grid, channels, x, y); i >= 0) {
        toggle_channel_record(track->device, i, 1);
        pendingInspectorRows |= kPanelRow;
        return;
    }
    const int16_t i = cell_at(r, channels, x, y);
    if (i < 0 || (audio_class_links.channel_shown != nullptr && audio_class_links.channel_shown(track, i) == 0))
        return;
    // Only a result of exactly 1 allows dragging. With 0 or 2, a click with Ctrl or Alt goes on to
    // the double click or enabling cases below.
    const bool own_events = audio_class_links.channel_events != nullptr && audio_class_links.channel_events(track, i) == 1;
    if ((modifiers & (kModCtrl | kModAlt)) != 0 && own_events) {
        const int16_t to = audio_class_links.drag_channel != nullptr ? audio_class_links.drag_channel(i, kAudioDragMode)
                                                                     : drag_to_cell(r, channels, i);
        // The events move only to a different channel that the device has. The bound is tested
        // because the target may come from the link and not from the cells drawn here.
        if (to >= 0 && to != i && to < channels) {
            if (audio_class_links.move_track_events != nullptr)
                audio_class_links.move_track_events(track, i, to);
            refresh_devices();
            if (find_window_of_type(kAudioPoolWindowKind) != nullptr && audio_class_links.audio_pool_command != nullptr)
                audio_class_links.audio_pool_command(kPoolChannelsMoved);
        }
    } else if (double_click) {
        if (audio_class_links.choose_channel_path != nullptr)
            audio_class_links.choose_channel_path(track->device, i);
    } else {
        set_audio_track_channels(audio_channel_masked(track, i) ? 1 : 0, &owner, i, 1);
    }
    pendingInspectorRows |= kPanelRow;
}

// Drops every link and then sets the three that work without an audio side: the channel count, the
// popup and the texts. Links installed by others are lost, so they have to be set after this call.
void reset_audio_class_links()
{
    audio_class_links = AudioClassLinks{};
    audio_class_links.count_device_channels = [](int16_t key) {
        return device_registry_links.count_device_channels != nullptr ? device_registry_links.count_device_channels(key)
                                                                      : int16_t(2);
    };
    audio_class_links.popup = popup_menu;
    audio_class_links.audio_text = [](int32_t id) -> const char* {
        // Each test has only a lower bound, so the order from the highest range down matters. Ids
        // outside the ranges give null, which audio_text turns into an empty string.
        if (id >= kAudioSystemTexts)
            return audio_system_text(id);
        if (id >= kAudioFileTexts)
            return audio_file_text(id);
        return id >= kSongTexts && id < kTempoTrackTexts ? song_text(id) : nullptr;   // the check box's label
    };
}

namespace {
// Fills the links during static initialisation. The order holds because audio_class_links is
// defined earlier in the same source file and is therefore constructed first.
[[maybe_unused]] const bool audio_links_ready = (reset_audio_class_links(), true);
}

void register_audio_track_class()
{
    register_track_class(audio_track_class);
    // The transport arms the audio tracks before play and record and reports its status.
    transport_link.arm_audio_record_tracks = [](ArrangementView* view) { arm_audio_record_tracks(view); };
    transport_link.report_transport_status = report_transport_status;
}

// ref may be null for the codes that concern the class as a whole, such as its id, name, images
// and inspector rows; codes about a track do nothing without one. For cell clicks and drawing args
// is the cell rectangle, and both it and the track must be present. Name and rows come back as
// pointers inside the integer result.
intptr_t audio_track_class(TrackRef* ref, int16_t code, void* args)
{
    auto* cell = static_cast<ClassicRect*>(args);
    TrackRecord* track = ref != nullptr ? ref->track : nullptr;
    const bool with_cell = track != nullptr && cell != nullptr;
    switch (code) {
    case kClassId:
        return kTrackClassAudio;
    case kClassAttach:
        if (track != nullptr)
            attach(track);
        return 1;
    case kClassDetach:
        // Without a track there is nothing to hold on to, so the detach counts as allowed.
        return track != nullptr ? detach(ref) : 1;
    case kClassName:
        return reinterpret_cast<intptr_t>(audio_text(kAudioClassText));
    case kClassIcon:
        return intptr_t(class_icon.v);
    case kClassLoad:
        load_class_data();
        return 0;
    case kClassFree:
        free_class_data();
        return 0;
    case kClassOpenEditor:
        if (audio_class_links.send_audio_device_command != nullptr)
            audio_class_links.send_audio_device_command(kOpenAudioEditor);
        return 0;
    case kClassInspectorRows:
        return reinterpret_cast<intptr_t>(audioInspectorRows);
    case kClassTaken:
        if (track != nullptr) {
            // The MIDI class handles the event first, then the record flags of the owning track's
            // device are applied. Output is resumed only with the transport stopped, so running
            // playback is not disturbed.
            midi_track_class(ref, kClassTaken, args);
            TrackRecord* owner = owner_track(track);
            update_channel_record_flags(owner, kChannelFlagsApply);
            if (!transport_runs())
                resume_device_output(owner->device);
        }
        return 0;
    case kClassLeaving:
        if (track != nullptr)
            release(ref);
        return 0;
    case kClassSelected:
        if (track != nullptr)
            selected(ref);
        return 0;
    case kClassDeselected:
        if (track != nullptr)
            deselected(ref);
        return 0;
    case kClassMuteClick:
        if (with_cell)
            mute_click(ref, cell);
        return 0;
    case kClassMuteDraw:
        if (with_cell)
            mute_draw(ref, cell);
        return 0;
    case kClassRecordClick:
        if (with_cell)
            record_click(ref, cell);
        return 0;
    case kClassRecordDraw:
        if (with_cell)
            record_draw(ref, cell);
        return 0;
    case kClassOutputClick:
        return with_cell ? output_click(ref, cell) : 0;
    case kClassOutputDraw:
        return with_cell ? output_draw(ref, cell) : 0;
    case kClassChannelClick:
        if (with_cell)
            channel_click(ref, cell);
        return 0;
    case kClassChannelDraw:
        return with_cell ? midi_track_class(ref, kClassChannelDraw, args) : 0;
    default:
        return 0;
    }
}
