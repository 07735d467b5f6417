/*
 * Runs audio recording from arming device channels to placing the take in the arrangement. A start
 * passes from check_record_start through start_track_recording, which waits for the clock, to
 * start_device_recording, which opens an event for each channel the device accepts. Stopping notes
 * the stop time and defers finish_recordings, which closes the events, lists their files and hands
 * the record slots to take_over_recording. process_finished_files then compares those files with
 * what is on disk and prepares the channels for the next take. The stages share the pending, stop
 * and finished-file state below, and the device masks are kept in step with the channel flags.
 */
#include "audio/recording/audio_recording.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/pool/audio_pool.h"
#include "audio/tracks/audio_options.h"
#include "audio/pool/audio_records.h"
#include "audio/audio_data_layer.h"
#include "song/model/event_list.h"
#include "audio/tracks/play_lists.h"
#include "audio/system/time_converter.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/start/main_loop.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_messages.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/system/audio_timer.h"
#include "audio/tracks/channel_records.h"
#include "audio/system/host_busses.h"
#include "audio/pool/pool_operations.h"
#include "audio/recording/record_paths.h"
#include "sequencer/punch.h"
#include "sequencer/sequencer_link.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport_links.h"
#include "shell/devices/device_registry.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/records.h"
#include "song/time/bar_position.h"
#include "audio/system/tick_conversion.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/midi_input.h"
#include "sequencer/transport.h"
#include "song/model/arrangement_link.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"
#include "shell/devices/device_registry.h"

namespace {
AudioRecordLinks default_record_links()
{
    AudioRecordLinks l;
    l.any_input_port = any_active_input_port;
    l.take_over_recording = take_over_recording;
    l.song_real_time = [] { return time_record_now().time; };
    return l;
}
} // namespace

AudioRecordLinks audio_record_links = default_record_links();
// Replaces the whole table, so the links set by install_audio_recording_links
// (reported_record_start and cycle_passes) are lost until that runs again.
void reset_audio_record_links() { audio_record_links = default_record_links(); }

int16_t any_active_input_port()
{
    // Without host busses there is no port to ask, which counts as no active port.
    if (host_busses == nullptr) return 0;
    for (int32_t p = 0; p < host_busses->inputPortCount(); ++p)
        if (host_busses->isInputPortActive(p)) return 1;
    return 0;
}

// Set by prepare_record_start and moved on by advance_record_offset while a recording runs.
std::atomic<int32_t> record_preroll_offset{0};
// Works as a flag here: start_device_recording stores 1 and finish_recordings stores 0, however
// many channels record.
std::atomic<int16_t> recording_count{0};
// The open recording event of each channel, indexed by channel slot. new_record_event fills an
// entry and forget_event clears it.
EventNode* record_events[kChannelSlots] = {};

namespace {

// Matches both layouts of a channel set: three 32-bit words in a device mask, or six 16-bit
// setting words in a track.
constexpr int32_t kMaskChannels = 96;
constexpr int16_t kTrackStartedRecording = 5;

// Key of the device whose arming must be sent again, 0 for none. A refused start sets it;
// update_device_armed_channels and apply_pending_arming clear it.
int16_t g_pending_key = 0;
// Set by a refused start and kept until reset_audio_recording.
int16_t g_refused = 0;
int16_t g_record_failed = 0;
// Song time at which the finish was asked for. kNoStopPosition means that no finish is due, and
// finish_recordings then returns at once.
int32_t g_stop_position = kNoStopPosition;
// Keeps finish_recordings from entering itself, since it calls take_over_recording, which
// schedules a finish again.
bool g_finishing = false;
int16_t g_finished_flag = 0;
// Files of closed events awaiting process_finished_files, which takes them from the end. Only the
// first g_finished_count entries count.
AudioFileRecord* g_finished[kFinishedFileSlots] = {};
int16_t g_finished_count = 0;
struct Elapsed {
    const EventNode* node;
    int32_t time;
};
// Entries fill from the front and a null node marks a free one. When no entry is free the time is
// not kept, and recorded_node_elapsed gives 0 for that node.
Elapsed g_elapsed[kChannelSlots] = {};
// Track whose start waits for the clock to run; null when none waits.
TrackRecord* g_pending_track = nullptr;
// Track that receives the recording when multi-track mode is off.
TrackRecord* g_recording_track = nullptr;
// Both start values are taken together in prepare_record_start; finish_record_event subtracts them
// to get times relative to the start.
int32_t g_start_time = 0;
int32_t g_start_subframes = 0;

bool multi_mode() { return audio_record_links.multi_track_mode() != 0; }

bool mask_empty(const uint32_t set[3]) { return (set[0] | set[1] | set[2]) == 0; }
// Channel 37, for example, is bit 5 of word 1. The range test comes first so that no index leaves
// the three words.
bool mask_has(const uint32_t set[3], int32_t c) { return c >= 0 && c < kMaskChannels && (set[c / 32] >> (c % 32) & 1) != 0; }

int mask_word_index(int32_t channel)
{
    // Channel 35 gives group 2. A channel outside the six groups falls back to word 0, so callers
    // must pass a valid channel if they want its own word.
    const int32_t group = channel / 16;
    return group >= 0 && group <= 5 ? group : 0;
}

// Tracks of the current arrangement, in order; null after the last.
TrackRecord* next_track(TrackRecord* after)
{
    // The head record is not a track itself, so the walk begins with the record after it.
    if (after == nullptr) {
        TrackRecord* head = current_arrangement >= 0 ? head_of_arrangement(current_arrangement) : nullptr;
        after = head;
        if (after == nullptr) return nullptr;
    }
    TrackRecord* t = after->next;
    // The first record that is not a track ends the walk, as does the end of the chain.
    return t != nullptr && is_track_record(t) ? t : nullptr;
}

bool is_audio_track(const TrackRecord* t) { return t != nullptr && t->track_class == kTrackClassAudio; }

bool track_armed(const TrackRecord* t)
{
    // The two modes keep arming in different flag bytes, so a track armed in one mode need not be
    // armed in the other.
    return multi_mode() ? (t->flags75 & kTrackRecordEnabled) != 0 : (t->flags & kTrackRecordArmed) != 0;
}

// The device's record mask message with the set: the device's answer, the set as it wrote it back.
int32_t send_record_mask(DeviceRecord* device, int16_t code, uint32_t set[3])
{
    DeviceMessage m{};
    m.device = device;
    m.code = code;
    put_arg_pointer(m, 0, set);
    return send_device_message(&m);
}

AudioChannelRecord* device_channel_numbered(int16_t key, int32_t number)
{
    for (AudioChannelRecord* r = first_audio_channel(); r != nullptr; r = r->next)
        if (r->key == key && r->number == number) return r;
    return nullptr;
}

bool channel_prepared(const AudioChannelRecord* r)
{
    // Both flags are needed: the device has accepted the channel, and a file is ready for it to
    // record into.
    return (r->flags & kChannelArmed) != 0 && (r->flags & kChannelRecordFile) != 0;
}

bool all_inputs_off(const TrackRecord* track)
{
    // A set bit means that an input is off, so the track has no input only when all its words
    // equal kAllInputsOff.
    for (int n = 0; n < kAudioSettingWords; ++n)
        if (audio_setting(*track, n) != kAllInputsOff) return false;
    return true;
}

// Arms the device's channel of the input for the track; a refused input stops being taken.
void arm_input(TrackRecord* track, int32_t input)
{
    AudioChannelRecord* r = device_channel_numbered(track->device, input);
    if (r == nullptr) return;
    // On success arm_channel has already marked the input as taken and asked for the redraw, so
    // only the refusal is handled here.
    if (arm_channel(r->slot, track) != 0) return;
    set_input_taken(track, input, false);
    audio_record_links.set_arrangement_redraw(kArrangementRedrawTracks);
}

} // namespace

uint16_t input_mask_word(const TrackRecord* track, int32_t channel)
{
    // The setting is a signed word; the cast keeps its top bit from being sign-extended in later
    // shifts.
    return static_cast<uint16_t>(audio_setting(*track, mask_word_index(channel)));
}

// The bits are inverted: a clear bit means taken. A word of 0xFFFE for channels 0 to 15 has
// channel 0 taken and the rest off.
bool input_taken(const TrackRecord* track, int32_t channel)
{
    return (input_mask_word(track, channel) >> (channel & 15) & 1) == 0;
}

// Rewrites the one word that holds the channel. Taking channel 18 clears bit 2 of word 1, and
// giving it up sets that bit again.
void set_input_taken(TrackRecord* track, int32_t channel, bool taken)
{
    uint16_t w = input_mask_word(track, channel);
    const auto bit = static_cast<uint16_t>(1u << (channel & 15));
    w = taken ? static_cast<uint16_t>(w & ~bit) : static_cast<uint16_t>(w | bit);
    set_audio_setting(*track, mask_word_index(channel), static_cast<int16_t>(w));
}

// Adds to the set without clearing it, so a caller can gather several tracks into one mask; it
// must start from zeroed words.
void add_enabled_inputs(const TrackRecord* track, uint32_t set[3])
{
    for (int32_t c = 0; c < kMaskChannels; ++c)
        if (input_taken(track, c)) set[c / 32] |= 1u << (c % 32);
}

int16_t count_enabled_inputs(const TrackRecord* track)
{
    int16_t n = 0;
    for (int32_t c = 0; c < kMaskChannels; ++c) n = static_cast<int16_t>(n + (input_taken(track, c) ? 1 : 0));
    return n;
}

// Switches off all inputs of the device's audio tracks, in the current arrangement only. The
// device itself is not told here.
void reset_device_input_masks(int16_t key)
{
    for (TrackRecord* t = next_track(nullptr); t != nullptr; t = next_track(t)) {
        if (!is_audio_track(t) || t->device != key) continue;
        for (int n = 0; n < kAudioSettingWords; ++n) set_audio_setting(*t, n, kAllInputsOff);
    }
    audio_record_links.set_arrangement_redraw(kArrangementRedrawTracks);
}

// Builds the set of inputs wanted by the device's armed tracks, sends it to the device, and copies
// the answer into the device's armed mask and the channel flags. Call it after changing a track's
// inputs or arming, since it reads both afresh.
void update_device_armed_channels(int16_t key)
{
    DeviceRecord* device = find_device(key);
    if (current_arrangement < 0 || head_of_arrangement(current_arrangement) == nullptr || device == nullptr) return;
    uint32_t set[3] = {};
    for (TrackRecord* t = next_track(nullptr); t != nullptr; t = next_track(t))
        if (is_audio_track(t) && t->device == key && track_armed(t)) add_enabled_inputs(t, set);
    uint32_t armed[3];
    // The second argument of the mask calls picks the mask: false is the armed one, true the one
    // being recorded.
    read_record_mask(*device, false, armed);
    // Nothing is armed and nothing wanted, so no message is needed. An empty set is still sent
    // when something was armed, because that message disarms it.
    if (mask_empty(set) && mask_empty(armed)) return;
    // A refusal disarms the whole device: every channel of the key loses its flag and the stored
    // mask is emptied to match.
    if (send_record_mask(device, kMsgArmChannels, set) == 0) {
        for (AudioChannelRecord* r = first_audio_channel(); r != nullptr; r = r->next)
            if (r->key == key) r->flags = static_cast<uint16_t>(r->flags & ~kChannelArmed);
        const uint32_t none[3] = {};
        write_record_mask(*device, false, none);
    } else {
        // The device may have altered the set, so what it wrote back is stored and compared with
        // the channels, not what was asked for.
        write_record_mask(*device, false, set);
        for (AudioChannelRecord* r = first_audio_channel(); r != nullptr; r = r->next) {
            if (r->key != key) continue;
            if (mask_has(set, r->number)) {
                r->flags = static_cast<uint16_t>(r->flags | kChannelArmed);
                continue;
            }
            const bool had_format = (r->flags & kChannelFormatFlag) != 0;
            r->flags = static_cast<uint16_t>(r->flags & ~kChannelArmed);
            // Disarming the first channel of a stereo pair disarms the second as well, whatever
            // the set says about it. Moving r on to the second keeps the loop from looking at it
            // again.
            if ((r->flags & kChannelStereoStart) != 0 && r->next != nullptr) {
                AudioChannelRecord* second = r->next;
                second->flags = static_cast<uint16_t>(second->flags & ~kChannelArmed);
                if (had_format) second->flags = static_cast<uint16_t>(second->flags & ~kChannelFormatFlag);
                r = second;   // the pair's second channel follows its first
            }
        }
    }
    g_pending_key = 0;
}

// Sends the postponed arming once. The key is cleared here too because
// update_device_armed_channels has early returns that leave it set.
void apply_pending_arming()
{
    if (g_pending_key == 0) return;
    const int16_t key = g_pending_key;
    update_device_armed_channels(key);
    g_pending_key = 0;
}

int16_t has_pending_arming() { return g_pending_key != 0 ? 1 : 0; }

// True while either a start waits for the clock or a device waits to be armed again.
int16_t audio_record_pending() { return g_pending_track != nullptr || g_pending_key != 0 ? 1 : 0; }

void start_pending_track_recording()
{
    if (g_pending_track == nullptr || audio_record_links.clock_running() == 0) return;
    start_track_recording(g_pending_track);
}

// Has the channel's handler prepare a record file, marks the input as taken by the track and sends
// the device its new armed set. It returns 0 when there is no such channel, no handler, or the
// handler refuses. A result of 1 does not tell whether the device accepted the arming, since that
// answer goes only into the flags.
int16_t arm_channel(int16_t index, TrackRecord* track)
{
    AudioChannelRecord* r = channel_in_slot(index);
    if (r == nullptr || r->handler == nullptr) return 0;
    if (r->handler(r, kChannelPrepareRecordFile, nullptr) == 0) return 0;
    // A fresh file ends the wait for the last recording, so the waiting flag goes as the file flag
    // comes.
    r->flags = static_cast<uint16_t>((r->flags | kChannelRecordFile) & ~kChannelRecordedWaiting);
    r->checksum = -2;
    if (track != nullptr) {
        // A track with its own channel takes that one; a track without one (negative) takes the
        // number of the channel just prepared.
        set_input_taken(track, track->channel >= 0 ? track->channel : r->number, true);
        audio_record_links.set_arrangement_redraw(kArrangementRedrawTracks);
        if (multi_mode()) track->flags75 = static_cast<uint8_t>(track->flags75 | kTrackRecordEnabled);
    }
    // Has to come last, as the set sent to the device is built from the track inputs and flags
    // changed above.
    update_device_armed_channels(r->key);
    return 1;
}

// Tests the recording mask, which start_device_recording writes, not the armed one. A key of 0 or
// less looks at all devices.
int16_t any_armed_channels(int16_t key)
{
    for (DeviceRecord* d = first_device(0); d != nullptr; d = d->next) {
        if (key > 0 && d->key != key) continue;
        uint32_t set[3];
        read_record_mask(*d, true, set);
        if (!mask_empty(set)) return 1;
    }
    return 0;
}

// Counts the armed channels that have a file and are not yet recording. A key of -1 covers all
// devices. With a real key, a given channel that turns out unarmed makes the result 0.
int16_t count_prepared_channels(int16_t key, int16_t channel)
{
    int16_t count = 0;
    for (AudioChannelRecord* r = first_audio_channel(); r != nullptr; r = r->next) {
        if (key != -1 && r->key != key) continue;
        if ((r->flags & kChannelArmed) != 0) {
            if ((r->flags & kChannelRecording) != 0) continue;
            // One armed channel without a file spoils the whole start, however many others are
            // ready.
            if ((r->flags & kChannelRecordFile) == 0) return 0;
            ++count;
        } else if (key != -1 && r->number == channel) {
            return 0;
        }
    }
    // In multi-track mode a full match is reduced to 1: three prepared for three wanted inputs
    // gives 1, two of three gives 2. check_record_start asks only whether the result is zero.
    if (multi_mode()) return count == count_record_inputs() ? 1 : count;
    return count;
}

// Counts wanted inputs, prepared or not: those of the selected audio track in single mode, those
// of all record-enabled audio tracks in multi-track mode.
int16_t count_record_inputs()
{
    if (!multi_mode()) {
        TrackRecord* t = audio_record_links.selected_audio_track();
        return is_audio_track(t) ? count_enabled_inputs(t) : 0;
    }
    int16_t n = 0;
    for (TrackRecord* t = next_track(nullptr); t != nullptr; t = next_track(t))
        if (is_audio_track(t) && (t->flags75 & kTrackRecordEnabled) != 0) n = static_cast<int16_t>(n + count_enabled_inputs(t));
    return n;
}

TrackRecord* first_record_enabled_audio_track()
{
    // Record enabling counts only in multi-track mode, so single mode has no such track.
    if (!multi_mode()) return nullptr;
    for (TrackRecord* t = next_track(nullptr); t != nullptr; t = next_track(t))
        if (is_audio_track(t) && (t->flags75 & kTrackRecordEnabled) != 0) return t;
    return nullptr;
}

int16_t any_recording_channel()
{
    for (AudioChannelRecord* r = first_audio_channel(); r != nullptr; r = r->next)
        if ((r->flags & kChannelRecording) != 0) return 1;
    return 0;
}

// Returns 1 when the transport may start recording. Otherwise it shows the reason, tries to arm
// what was unprepared and returns 0, so the start has to be asked for again even when the arming
// succeeded.
int16_t check_record_start()
{
    // A recording already under way needs no further checks.
    if (any_recording_channel() != 0) return 1;
    const bool port = audio_record_links.any_input_port() != 0;
    if (!multi_mode()) {
        TrackRecord* track = audio_record_links.selected_audio_track();
        // Audio has no objection when the selected track is of another class.
        if (!is_audio_track(track)) return 1;
        if (!port) {
            show_audio_text(kTextNoInputPort);
            return 0;
        }
        const bool own_channel = track->channel >= 0;
        // A track with its own channel is left out of this test; its input is checked by the
        // masked test below.
        if (!own_channel && all_inputs_off(track)) {
            show_audio_text(kTextTrackHasNoInput);
            return 0;
        }
        // Passing the track's own channel also demands that this very channel is armed; -1 asks
        // only that the device's armed channels have files.
        if (count_prepared_channels(track->device, own_channel ? track->channel : -1) != 0) return 1;
        const bool masked = own_channel && !input_taken(track, track->channel);
        show_audio_text(masked ? kTextTrackHasNoInput : kTextInputNotPrepared);
        if (own_channel) {
            // An input switched off on the track is left alone; only one that is wanted but
            // unprepared is armed.
            if (!masked) arm_input(track, track->channel);
        } else {
            // A track without its own channel may take several inputs, so each taken one among the
            // first 16 that is not ready is armed in turn.
            for (int16_t input = 0; input < 16; ++input)
                if (input_taken(track, input) && count_prepared_channels(track->device, input) == 0) arm_input(track, input);
        }
        return 0;
    }
    if (count_prepared_channels(-1, -1) != 0) return 1;
    // No enabled track wants an input, so there is nothing to prepare and nothing to refuse.
    if (count_record_inputs() == 0) return 1;
    if (!port) {
        show_audio_text(kTextNoInputPort);
        return 0;
    }
    show_audio_text(kTextMultiRecordNotPrepared);
    for (TrackRecord* t = next_track(nullptr); t != nullptr; t = next_track(t)) {
        // Tracks without a fixed channel are passed over, as they name no single device channel to
        // arm.
        if (!is_audio_track(t) || (t->flags75 & kTrackRecordEnabled) == 0 || t->channel < 0) continue;
        AudioChannelRecord* r = device_channel_numbered(t->device, t->channel);
        if (r != nullptr && !channel_prepared(r)) arm_channel(r->slot, t);
    }
    return 0;
}

// Starts the device of the track, or remembers the track until the clock runs. The result is 1 in
// every case, so it does not tell whether recording began; recording_track and arming_refused show
// more.
int16_t start_track_recording(TrackRecord* track)
{
    if (track == nullptr) return 1;
    if (audio_record_links.clock_running() == 0) {
        g_pending_track = track;
        return 1;
    }
    // Cleared before the device is asked, so a refused start is not repeated by
    // start_pending_track_recording.
    g_pending_track = nullptr;
    if (start_device_recording(track->device) != 0) {
        g_recording_track = track;
        // The track passed in may belong elsewhere, so the record with the same track number in
        // the current arrangement is preferred. If several share the number, the last one wins.
        if (current_arrangement >= 0)
            for (TrackRecord* t = next_track(nullptr); t != nullptr; t = next_track(t))
                if (t->track_number == track->track_number) g_recording_track = t;
        audio_record_links.audio_track_event(kTrackStartedRecording, g_recording_track);
    }
    return 1;
}

// Asks the device to record its armed channels and opens an event for each one it accepts. Returns
// nonzero when recording runs, including when it was already running.
int16_t start_device_recording(int16_t key)
{
    if (recording_count.load() != 0) return recording_count.load();
    // A channel still waiting for its last file to be processed blocks the start.
    // process_finished_files lifts the flag.
    for (AudioChannelRecord* r = first_audio_channel(); r != nullptr; r = r->next)
        if (r->key == key && (r->flags & kChannelRecordedWaiting) != 0) return 0;
    DeviceRecord* device = find_device(key);
    uint32_t set[3] = {};
    if (device != nullptr) read_record_mask(*device, false, set);
    if (device == nullptr || send_record_mask(device, kMsgStartRecording, set) == 0) {
        // On refusal the key is kept so that apply_pending_arming can send the armed set again.
        g_pending_key = key;
        g_refused = 1;
        return 0;
    }
    write_record_mask(*device, true, set);
    // The offset has to be set before the count goes up, because advance_record_offset begins to
    // add to it as soon as the count is nonzero.
    prepare_record_start();
    recording_count.store(1);
    const int32_t now = audio_record_links.song_real_time();
    for (AudioChannelRecord* r = first_audio_channel(); r != nullptr; r = r->next) {
        if (r->key != key || !mask_has(set, r->number)) continue;
        if (new_record_event(r, now) != 0) {
            r->flags = static_cast<uint16_t>(r->flags | kChannelRecording);
        } else {
            // A channel without an event is taken out of the recording mask, so that the mask
            // lists only channels that will be finished. mask_has has already shown that the
            // number fits the three words.
            set[r->number / 32] &= ~(1u << (r->number % 32));
            write_record_mask(*device, true, set);
        }
    }
    return recording_count.load();
}

// Notes where and when the recording starts. The offset is nonzero only when the clock runs with
// punch-in on and the song is not at the left locator: left 3072 and position 1536 give 1536.
void prepare_record_start()
{
    const int32_t left = arrangement_link.left_locator();
    const int32_t position = arrangement_link.song_position();
    const bool preroll = audio_record_links.clock_running() != 0 && audio_record_links.punch_in_on() != 0 &&
                         position != left;
    record_preroll_offset.store(preroll ? left - position : 0);
    note_recording_started();
    g_start_time = audio_record_links.song_real_time();
    g_start_subframes = audio_record_links.start_subframes();
}

// Creates the event that stands for the channel's recording until finish_record_event closes it.
// Returns 0 when no channel is given or no node could be made.
int16_t new_record_event(AudioChannelRecord* channel, int32_t time)
{
    if (channel == nullptr) return 0;
    const int16_t stereo = (channel->flags & kChannelStereoStart) != 0 ? 1 : 0;
    EventNode* node = create_recording_event(channel->key, channel->number, channel->folder, stereo);
    if (node == nullptr) return 0;
    if (channel->slot >= 0 && channel->slot < kChannelSlots) record_events[channel->slot] = node;
    if (stereo != 0) node->value = static_cast<int16_t>(node->value | kRecordEventStereo);
    // Drops the sign bit so that the position cannot be negative. This is a provisional value,
    // replaced at the finish if the data began at some other time.
    node->position = time & 0x7FFFFFFF;
    return 1;
}

void advance_record_offset()
{
    // With nothing recording the offset stands still.
    if (recording_count.load(std::memory_order_relaxed) == 0) return;
    record_preroll_offset.fetch_add(tick_step.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

int16_t record_failed(int16_t reset)
{
    // A nonzero reset clears the mark before it is read, so that call returns 0; pass 0 to learn
    // the state.
    if (reset != 0) g_record_failed = 0;
    return g_record_failed;
}

int16_t pending_arming_key() { return g_pending_key; }
int16_t arming_refused() { return g_refused; }
TrackRecord* pending_record_track() { return g_pending_track; }
TrackRecord* recording_track() { return g_recording_track; }
int32_t record_start_time() { return g_start_time; }
int32_t record_start_subframes() { return g_start_subframes; }

// Puts the module's state back to the start. Nodes and files are only forgotten, not freed, and no
// device is told, so a running recording should be finished first. The link table is left as it
// is.
void reset_audio_recording()
{
    g_stop_position = kNoStopPosition;
    g_finishing = false;
    g_finished_flag = 0;
    for (AudioFileRecord*& f : g_finished) f = nullptr;
    g_finished_count = 0;
    for (Elapsed& e : g_elapsed) e = {};
    record_preroll_offset.store(0);
    recording_count.store(0);
    g_pending_key = 0;
    g_refused = 0;
    g_record_failed = 0;
    g_pending_track = nullptr;
    g_recording_track = nullptr;
    g_start_time = 0;
    g_start_subframes = 0;
    for (EventNode*& n : record_events) n = nullptr;
}

// Takes the stop time now and leaves the work to a deferred call, so a delay before that call does
// not lengthen the take. Asking again before the finish has run moves the stop time.
int16_t schedule_record_finish()
{
    if (recording_count.load() == 0) return 0;
    g_stop_position = audio_record_links.song_real_time();
    return queue_deferred_call([](int32_t) { finish_recordings(); }, 0);
}

// Closes the recordings of the audio tracks in the four record slots and then ends the recording
// state. It does nothing unless schedule_record_finish has set a stop position.
void finish_recordings()
{
    if (g_finishing || g_stop_position == kNoStopPosition) return;
    g_finishing = true;
    for (int16_t slot = 0; slot < 4; ++slot) {
        TrackRecord* t = audio_record_links.record_slot_track(slot);
        if (!is_audio_track(t)) continue;
        // Two slots may share a device. The second gets 0, because the channels lost their
        // recording flag the first time.
        if (finish_device_recording(t->device) == 0) continue;
        audio_record_links.audio_track_event(kTrackFinishedRecording, t);
        DeviceRecord* d = find_device(t->device);
        if (d != nullptr && (d->flags & kDeviceResetsInputMasks) != 0) reset_device_input_masks(t->device);
        g_finished_flag = 1;
        if (audio_record_links.front_window_type() != 8192) audio_record_links.take_over_recording(slot);
    }
    // Cleared after the loop because take_over_recording calls schedule_record_finish, which sets
    // the position again while the count is nonzero. The call queued there then finds nothing to
    // do.
    g_stop_position = kNoStopPosition;
    recording_count.store(0);
    g_finishing = false;
}

// Stops the device and closes the event of each recording channel. Returns how many were closed, 0
// for an unknown device or an empty recording mask.
int16_t finish_device_recording(int16_t key)
{
    DeviceRecord* device = find_device(key);
    if (device == nullptr) return 0;
    uint32_t set[3];
    read_record_mask(*device, true, set);
    if (mask_empty(set)) return 0;
    // The device is told to stop before the events are closed; its answer is not used.
    send_record_mask(device, kMsgStopRecording, set);
    int16_t finished = 0;
    for (AudioChannelRecord* r = first_audio_channel(); r != nullptr; r = r->next) {
        if (r->key != key || (r->flags & kChannelRecording) == 0) continue;
        r->flags = static_cast<uint16_t>(r->flags & ~kChannelRecording);
        if (finish_record_event(r) != 0) ++finished;
    }
    // One notice serves all the channels closed above.
    if (finished != 0) notify_devices_song_changed();
    return finished;
}

namespace {

EventNode*& channel_event(AudioChannelRecord* channel)
{
    static EventNode* none = nullptr;
    none = nullptr;
    return channel->slot >= 0 && channel->slot < kChannelSlots ? record_events[channel->slot] : none;
}

void keep_elapsed(const EventNode* node, int32_t time)
{
    for (Elapsed& e : g_elapsed)
        if (e.node == nullptr || e.node == node) {
            e = {node, time};
            return;
        }
}

void forget_event(AudioChannelRecord* channel)
{
    channel_event(channel) = nullptr;
    channel->checksum = -1;
}

} // namespace

// Turns the open event into a finished recording: sets its position and length, finds its track,
// puts it in the audio event list and queues its file. Returns 0 only when the segment is gone; a
// channel without an event counts as finished.
int16_t finish_record_event(AudioChannelRecord* channel)
{
    EventNode*& slot_event = channel_event(channel);
    EventNode* node = slot_event;
    if (node == nullptr) return 1;
    AudioSegment* segment = find_audio_segment(node_segment_id(node));
    if (segment == nullptr) {
        node->flags = static_cast<uint16_t>(node->flags | kMaskedNodeFlag);
        free_audio_list_node(node);
        forget_event(channel);
        return 0;
    }
    AudioFileRecord* file = segment->file;
    node->flags = static_cast<uint16_t>(node->flags | kRecordedNodeFlag);
    DeviceRecord* device = find_device(channel->key);
    const int32_t rate = device != nullptr && device->sampleRate > 0 ? device->sampleRate : 44100;
    segment->rate = rate;
    // Where the recorded data begins, in subframes after the start noted by prepare_record_start.
    const int32_t r = audio_record_links.reported_record_start() - g_start_subframes;
    keep_elapsed(node, audio_record_links.song_real_time() - g_start_time);
    int32_t length = g_stop_position - r;
    // Song time jumps back at each cycle, so the completed passes are added. With a cycle of 4000
    // subframes, two passes, a stop at 1000 and r at 0, the length is 1000 + 8000 = 9000.
    if (arrangement_link.cycle_on())
        length += (::ppq_to_smpte(arrangement_link.right_locator()) -
                   ::ppq_to_smpte(arrangement_link.left_locator())) *
                  audio_record_links.cycle_passes();
    // When r is 0 the event keeps the position that new_record_event gave it.
    if (r != 0) node->position = ::smpte_to_ppq(r);
    // A recording stopped before its data began has no content. Its file is marked for purging,
    // and the segment and node are emptied below.
    if (length < 1) {
        file->flags = static_cast<uint8_t>((file->flags & ~kFileOpen) | kEntryPurge);
        file->length = 0;
    }
    const int32_t n = length >= 1 ? subframes_to_samples(length, rate) : 0;
    if (n > 0) {
        segment->end = segment->start + n;
        // From here on the length is in samples rather than subframes, as recordedLength below
        // expects.
        length = n;
        file->length += n;
    } else {
        segment->flags = static_cast<uint8_t>(segment->flags | kSegmentEmpty);
        node->flags = static_cast<uint16_t>(node->flags | kMaskedNodeFlag);
        segment->start = segment->end = 0;
        length = 0;
    }
    channel->recordedLength += length;
    // The slot is bounded before it is used as a shift, and the range must not be empty because
    // its length is the divisor of the modulo.
    if (channel->slot >= 0 && channel->slot < 32 && (loop_record_mask >> channel->slot & 1) != 0 &&
        loop_record_end > loop_record_start)
        node->position = loop_record_start + node->position % (loop_record_end - loop_record_start);
    else
        file->time_offset = segment->time_offset;
    // The target is looked up before data1 is rewritten, since in multi-track mode the channel is
    // read from it.
    TrackRecord* target = record_target_track(node, segment);
    const int16_t number = channel->number;
    const bool stereo = (node->value & kRecordEventStereo) != 0;
    node->data1 = static_cast<uint8_t>(number & 0x3F);
    // The channel sits above the lowest bit: number 5 adds 10, and split_cycle_takes reads it back
    // by shifting right by one.
    node->value = static_cast<int16_t>((stereo ? kRecordEventStereo : 0) + number * 2);
    if (target != nullptr) {
        node->part = target;
        // The length field carries a mark until process_finished_files replaces it with a take
        // number or drops the node.
        node->length = kRecordingMark;
        target->arrangement = static_cast<uint8_t>(current_arrangement);
        insert_audio_list_node(node);
    } else {
        free_audio_list_node(node);
    }
    file->record_channel = number;
    // The file is queued even when no track took the event, so its length on disk is still settled
    // later. Files beyond the table's size are not queued.
    if (g_finished_count < kFinishedFileSlots) g_finished[g_finished_count++] = file;
    channel->flags = static_cast<uint16_t>(channel->flags | kChannelRecordedWaiting);
    forget_event(channel);
    return 1;
}

// In multi-track mode the first enabled track on the segment's device wins, either with this
// channel as its own or with no fixed channel and the input taken; null if none fits. Otherwise it
// is the track the recording was started for, or failing that the owner of the device's queue.
TrackRecord* record_target_track(const EventNode* node, const AudioSegment* segment)
{
    if (multi_mode()) {
        const int32_t c = node->data1 & 0x3F;
        for (TrackRecord* t = next_track(nullptr); t != nullptr; t = next_track(t)) {
            if (!is_audio_track(t) || t->device != segment->key || (t->flags75 & kTrackRecordEnabled) == 0) continue;
            if (t->channel == c || (t->channel < 0 && input_taken(t, c))) return t;
        }
        return nullptr;
    }
    if (g_recording_track != nullptr) return g_recording_track;
    return audio_record_links.device_queue_owner(segment->key);
}

namespace {

int32_t device_value(int16_t key, int16_t code)
{
    DeviceMessage m{};
    m.device = find_device(key);
    m.code = code;
    return m.device != nullptr ? send_device_message(&m) : 0;
}

// The first listed node with the recording mark whose segment belongs to the file.
EventNode* marked_node_of(const AudioFileRecord* file)
{
    EventNode* tail = get_list_tail(AudioEventList);
    for (EventNode* n = get_edit_list(AudioEventList)->next; n != nullptr && n != tail; n = n->next) {
        if (n->length != kRecordingMark) continue;
        const AudioSegment* s = find_audio_segment(node_segment_id(n));
        if (s != nullptr && s->file == file) return n;
    }
    return nullptr;
}

// Gives the take number to all nodes that still carry the mark, whichever file they belong to.
void number_marked_nodes(int16_t take)
{
    EventNode* tail = get_list_tail(AudioEventList);
    for (EventNode* n = get_edit_list(AudioEventList)->next; n != nullptr && n != tail; n = n->next)
        if (n->length == kRecordingMark) n->length = static_cast<uint16_t>(take);
}

// Lets start_device_recording use the device again without preparing new files.
void release_waiting_channels(int16_t key)
{
    for (AudioChannelRecord* r = first_audio_channel(); r != nullptr; r = r->next)
        if (r->key == key) r->flags = static_cast<uint16_t>(r->flags & ~kChannelRecordedWaiting);
}

} // namespace

// Works through the queued files from the last to the first, keeping those long enough on disk and
// purging the rest, and then gets the device's channels ready for the next recording.
void process_finished_files()
{
    if (g_finished_count == 0) return;
    DeviceRecord* first = first_device(0);
    int16_t key = first != nullptr ? first->key : kAudioDeviceKey;
    DevicePath* path = nullptr;
    int16_t take = 0;
    bool handled = false, short_file = false, failed = false, stopped = false;
    while (g_finished_count > 0) {
        AudioFileRecord* f = g_finished[g_finished_count - 1];
        // A file whose field is not 0xFF is taken off the queue unprocessed and ends the loop; the
        // files before it stay queued for the next call.
        if (f->recording != 0xFF) {
            --g_finished_count;
            stopped = true;
            break;
        }
        // The path and take number are obtained once, for the first file, and shared by the rest.
        // If no path opens, that file stays queued, because the count has not yet gone down.
        if (path == nullptr) {
            key = file_device_key(f);
            path = open_device_path(key);
            if (path == nullptr) break;
            take = take_free_number();
        }
        --g_finished_count;
        handled = true;
        if ((f->flags & kEntryPurge) == 0) {
            const int32_t recorded = f->length;
            f->recording = 0;
            f->flags = static_cast<uint8_t>(f->flags | kFileOpen);
            send_audio_file_message(f, 296);
            request_audio_file_path(f, path);
            set_audio_file_path_from(f, path);
            // The length the file has on disk, read at the path the device gave.
            const int32_t on_disk = get_audio_file_length_at_path(path);
            f->length = on_disk;
            // The user is warned when over 2000 samples are lost and the disk check gives 0. With
            // 100000 recorded, 97000 on disk qualifies and 98500 does not.
            if (on_disk < recorded - 2000 && check_disk_space(path, 40000) == 0) short_file = true;
            // Segments were sized from the expected length, so they have to be fitted once the
            // file has its real one.
            clamp_file_segments(f);
            // The device's answer is the least length worth keeping. A shorter file falls through
            // to the purge below.
            if (on_disk >= device_value(key, 271)) {
                number_marked_nodes(take);
                f->modified = static_cast<uint32_t>(send_audio_file_message(f, kMsgFileTime));
                send_audio_file_message(f, kMsgOpenInEngine);
                send_audio_file_message(f, kMsgLoadOverview);
                send_audio_file_message(f, 292);
                if (overviews_enabled() != 0 && send_audio_file_message(f, 291) == 0) {
                    // While the clock runs the overview is not built here; the failure is noted
                    // and the overview flag dropped. With the clock stopped it is built at once.
                    if (audio_record_links.clock_running() != 0) {
                        g_record_failed = 1;
                        f->flags = static_cast<uint8_t>(f->flags & ~kFileOverview);
                    } else {
                        audio_links.build_overview(f);
                    }
                }
                name_recorded_file(f);
                continue;
            }
        }
        // Reached by files already marked for purging and by those too short. File, segments and
        // node are marked or dropped here, and the purge itself runs once after the loop.
        f->flags = static_cast<uint8_t>((f->flags & ~kFileOverview) | kEntryPurge);
        f->flags2 = static_cast<uint8_t>((f->flags2 & ~kFileReopened) | kFileDeleteOnLeave);
        for (AudioSegment* s = f->first_segment; s != nullptr; s = s->next) s->flags = static_cast<uint8_t>(s->flags | kEntryPurge);
        if (EventNode* n = marked_node_of(f)) drop_audio_list_node(n);
        failed = true;
    }
    if (handled) {
        close_device_path(path);
        DeviceRecord* device = find_device(key);
        for (AudioChannelRecord* r = first_audio_channel(); r != nullptr; r = r->next) {
            if (r->key != key) continue;
            // The device is asked for the next record file in the channel's folder, and only
            // success sets the file flag. The waiting flag is lifted either way, or the next start
            // would stay blocked.
            if ((r->flags & kChannelRecordedWaiting) != 0 && device != nullptr && r->folder != nullptr) {
                DeviceMessage m{};
                m.device = device;
                m.code = kMsgPrepareRecordFile;
                put_arg_pointer(m, kMessagePathWord, r->folder->buffer);
                put_arg32(m, kMessageArgument, r->number);
                if (send_device_message(&m) != 0) r->flags = static_cast<uint16_t>(r->flags | kChannelRecordFile);
            }
            r->flags = static_cast<uint16_t>(r->flags & ~kChannelRecordedWaiting);
        }
        update_device_armed_channels(key);
        audio_record_links.queue_output_event(1, 1, 26745, 0);
    } else if (path != nullptr) {
        close_device_path(path);
    }
    // These cases may skip the clearing above, so the waiting channels are released here too.
    if (stopped || failed) release_waiting_channels(key);
    if (short_file) show_audio_text(kTextShortRecordedFile);
    if (failed) {
        show_audio_text(kTextRecordingFailed);
        purge_marked_entries();
    }
}

void finish_slot_recordings()
{
    // A track still waiting for the clock records nothing now.
    g_pending_track = nullptr;
    // Several audio slots each ask for a finish. The first call to run clears the stop position,
    // so the others return at once.
    for (int16_t slot = 0; slot < 4; ++slot)
        if (is_audio_track(audio_record_links.record_slot_track(slot))) schedule_record_finish();
}

int16_t recording_on_audio_track()
{
    for (int16_t slot = 0; slot < 4; ++slot)
        if (is_audio_track(audio_record_links.record_slot_track(slot))) return 1;
    return 0;
}

int16_t has_finished_files() { return g_finished_count != 0 ? 1 : 0; }
int16_t finished_file_count() { return g_finished_count; }
AudioFileRecord* finished_file(int16_t index) { return index >= 0 && index < g_finished_count ? g_finished[index] : nullptr; }
int32_t record_stop_position() { return g_stop_position; }
int16_t recording_finished_flag() { return g_finished_flag; }
int32_t recorded_node_elapsed(const EventNode* node)
{
    for (const Elapsed& e : g_elapsed)
        if (e.node == node && node != nullptr) return e.time;
    return 0;
}

// Widens the range to the snap grid, moving the start down and the end up. Returns 0 and leaves
// both alone when snapping is off.
int16_t snap_record_range(int32_t* start, int32_t* end)
{
    const int16_t mode = audio_record_links.snap_mode();
    if (mode == 0) return 0;
    if (mode == 1) {
        int16_t numerator = 4;
        int16_t denominator = 4;
        *start = std::max(position_to_bar(current_arrangement, *start, nullptr, nullptr, nullptr), 0);
        const int32_t bar = position_to_bar(current_arrangement, *end, &numerator, &denominator, nullptr);
        // An end on a bar line stays; otherwise it moves to the next one. A 4/4 bar is 1536 ticks
        // long, a 3/4 bar 3 * 1536 / 4 = 1152.
        if (bar != *end && bar >= 0 && denominator > 0) *end = bar + numerator * 1536 / denominator;
        return 1;
    }
    static constexpr int32_t kGrids[] = {768, 384, 192, 96};
    // Mode 2 gives 768 and mode 5 gives 96; modes beyond either end use the nearest entry.
    const int32_t grid = kGrids[std::clamp<int>(mode, 2, 5) - 2];
    *start -= ((*start % grid) + grid) % grid;
    const int32_t over = ((*end % grid) + grid) % grid;
    // An end of 800 on a grid of 768 has 32 over and moves to 1536; an end on the grid stays.
    if (over != 0) *end += grid - over;
    return 1;
}

namespace {

constexpr int32_t kTrimGapTicks = 20;      // a recording starting this close after the punch is pulled onto it
constexpr int16_t kPlaceRecordMix = 9;     // mix into the parts it meets
constexpr int16_t kPlaceRecordReplace = 17;

int32_t segment_rate(const AudioSegment* segment)
{
    if (segment->rate > 0) return segment->rate;
    const DeviceRecord* d = find_device(segment->key);
    return d != nullptr && d->sampleRate > 0 ? d->sampleRate : 44100;
}

void set_node_segment(EventNode* node, int16_t id)
{
    // The id is stored as seven high and eight low bits, and whole in aux. Id 300 gives data2 = 1
    // and data3 = 44.
    node->data2 = static_cast<uint8_t>((id >> 8) & 0x7F);
    node->data3 = static_cast<uint8_t>(id);
    node->aux = id;
}

// The first recorded node of the audio event list (of `track` when given) that is not masked.
EventNode* first_recorded_node(const TrackRecord* track)
{
    EventNode* tail = get_list_tail(AudioEventList);
    for (EventNode* n = get_edit_list(AudioEventList)->next; n != nullptr && n != tail; n = n->next) {
        if ((n->flags & kRecordedNodeFlag) == 0 || (n->flags & kMaskedNodeFlag) != 0) continue;
        if (track == nullptr || n->part == track) return n;
    }
    return nullptr;
}

// The recorded node leaves the audio event list for the end of the slot's list.
void move_recorded_node(EventNode* node, int16_t list)
{
    node->flags = static_cast<uint16_t>(node->flags & ~kRecordedNodeFlag);
    // The lock covers only the unlinking. The trimming and copying that follow work on a node no
    // longer in the list.
    const int16_t lock = enter_rt_lock();
    unlink_node(node);
    node->next = node->prev = nullptr;
    leave_rt_lock(lock);
    // Trimmed before the copy is made, so that the copy has the corrected position.
    trim_recorded_start(node);
    EventNode* copy = new_event_node();
    // The allocator may give null or the dummy node. Nothing is then added to the slot's list, but
    // the recorded node is still freed.
    if (copy != nullptr && copy != dummy_node()) {
        // The struct assignment overwrites the copy's own next pointer, so it is saved and put
        // back.
        EventNode* keep_next = copy->next;
        *copy = *node;
        copy->next = keep_next;
        insert_node_before(get_list_tail(list), copy);
    }
    // The node passed in is gone after this, so callers must read its track beforehand.
    free_audio_list_node(node);
    audio_list_changed = 1;
}

void free_slot_nodes(int16_t list)
{
    EventNode* head = get_edit_list(list);
    EventNode* tail = get_list_tail(list);
    while (head->next != nullptr && head->next != tail) {
        EventNode* n = head->next;
        unlink_node(n);
        free_event_node(n);
    }
}

void clear_arrangement_work_marks(int16_t arrangement)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    // Stops before the last record of the chain, which is left untouched.
    for (TrackRecord* r = head != nullptr ? head->next : nullptr; r != nullptr && r->next != nullptr; r = r->next)
        r->flags = static_cast<uint8_t>(r->flags & ~kRecordWorkMark);
}

int32_t cycle_completed_passes()
{
    int16_t passes = 0;
    int32_t length = 0, start = 0;
    return get_cycle_info(&passes, &length, &start) != 0 ? passes : 0;
}

} // namespace

// Pulls the start of a recording onto the punch-in position by moving the segment's start in the
// file with it. Returns 1 only if the node moved.
int16_t trim_recorded_start(EventNode* node)
{
    AudioSegment* segment = find_audio_segment(node_segment_id(node));
    if (segment == nullptr) return 0;
    const int32_t rate = segment_rate(segment);
    const int32_t p = live_transport_block().punchInPosition;
    const int32_t was = node->position;
    // A start before the song's beginning loses the samples that lie before position 0.
    if (node->position < 0) {
        segment->start = ticks_to_sample_count(0, -node->position, rate);
        node->position = 0;
    } else if (node->position <= p) {
        // The part before the punch is skipped: with the punch at 1536 and the node at 1000, the
        // segment starts 536 ticks' worth of samples into the file.
        segment->start = ticks_to_sample_count(0, p, rate) - ticks_to_sample_count(0, node->position, rate);
        node->position = p;
    } else if (node->position - p < kTrimGapTicks) {
        const int32_t gap = ticks_to_sample_count(p, node->position - p, rate);
        // Moving the node earlier needs recorded samples before the segment's start; without
        // enough of them it stays where it is.
        if (gap <= segment->start) {
            segment->start -= gap;
            node->position = p;
        }
    }
    if (node->position == was) return 0;
    // The old time offset belonged to the former start, so it is dropped and the event offsets are
    // worked out again.
    segment->time_offset = 0;
    refresh_audio_event_offsets();
    return 1;
}

// Splits a recording made over several cycle passes into one node per pass, each with its own
// segment of the same file. Returns 0 when nothing was split, and the caller then lengthens the
// part to hold the whole recording.
int16_t split_cycle_takes(EventNode* node, int16_t passes)
{
    if (passes <= 0) return 0;
    const AudioPlayRange* range = get_play_range(0);
    if (range == nullptr || (loop_record_mask & 1u) != 0 || range->length <= 0) return 0;
    AudioSegment* source = find_audio_segment(node_segment_id(node));
    if (source == nullptr) return 0;
    // The node gets its own copy of the segment, so that shortening it does not touch the recorded
    // one.
    AudioSegment* own = duplicate_audio_segment(source);
    if (own == nullptr) return 0;
    set_node_segment(node, own->id);
    const int32_t rate = segment_rate(own);
    const int32_t left = arrangement_link.left_locator();
    const int32_t right = arrangement_link.right_locator();
    const int32_t full_end = own->end;
    // The first pass ends at the right locator; the samples from there on belong to the later
    // passes.
    own->end = own->start + ticks_to_sample_count(node->position, right - node->position, rate);
    int32_t x = own->end;
    const int32_t cycle = range->length;
    TrackRecord* track = node->part;
    const bool track_channel = track != nullptr && track->channel >= 0;
    const bool stereo = own->file != nullptr && (own->file->flags2 & kFileStereo) != 0;
    const int16_t own_channel = static_cast<int16_t>((static_cast<uint16_t>(node->value) >> 1) & 0x3F);
    // Take numbers are used only when the track has a fixed channel. They start at 1 for mono and
    // at 2 for stereo, and go up by 1 or 2 per pass.
    int16_t take = static_cast<int16_t>((track_channel ? 1 : 0) + (stereo ? 1 : 0));
    if (track_channel) node->value = static_cast<int16_t>(node->value & kRecordEventStereo);
    node->length = 0;
    EventNode* at = find_event_at(node->next, left + 1);
    // A pass needs at least half a cycle of samples. With x at 100000, a cycle of 40000 and an end
    // of 155000, one piece up to 140000 is made and the remaining 15000 samples get none.
    for (int16_t n = passes; n > 0 && full_end >= x + cycle / 2; --n) {
        AudioSegment* piece = duplicate_audio_segment(own);
        EventNode* copy = piece != nullptr ? new_event_node() : nullptr;
        // When nodes or segments run out, the passes made so far stay in the list.
        if (copy == nullptr || copy == dummy_node()) break;
        piece->start = x;
        piece->end = std::min(x + cycle, full_end);
        x += cycle;
        *copy = *node;
        copy->position = left;
        set_node_segment(copy, piece->id);
        insert_node_before(at, copy);
        set_audio_event_offset(copy, 0);
        const int16_t channel = track_channel ? track->channel : static_cast<int16_t>(node->data1 & 0x3F);
        copy->data1 = static_cast<uint8_t>(channel);
        // On a fixed channel the value tells the passes apart by take number; otherwise each pass
        // keeps the channel it was recorded on.
        copy->value = static_cast<int16_t>((node->value & kRecordEventStereo) + (track_channel ? take : own_channel) * 2);
        if (track_channel) take = static_cast<int16_t>(take + (stereo ? 2 : 1));
        copy->length = 0;
    }
    // The node itself now ends at the right locator: the passes play only as their takes.
    return 1;
}

// Turns the recorded nodes into parts of the arrangement, using the slot's edit list as a
// workspace. Each round packs one group of nodes into part data, places it and empties the list.
// Returns 1 if at least one part was placed.
int16_t take_over_recording(int16_t slot)
{
    TrackRecord* slot_track = audio_record_links.record_slot_track(slot);
    if (!is_audio_track(slot_track) || slot < 0 || slot >= 4) return 0;
    const int16_t list = slot_record_state.record_slots[slot];
    if (list < 0) return 0;
    const bool cycling = arrangement_link.cycle_on();
    const int32_t left = arrangement_link.left_locator();
    const int32_t right = arrangement_link.right_locator();
    schedule_record_finish();
    int16_t made = 0;
    while (EventNode* first = first_recorded_node(nullptr)) {
        // A cycled recording ends at the right locator; a straight one ends where the song is now.
        int32_t e = cycling ? right : arrangement_link.song_position();
        // Read first, because move_recorded_node frees the node.
        TrackRecord* track = first->part;
        free_slot_nodes(list);
        move_recorded_node(first, list);
        // A track without a fixed channel gets all its recorded nodes in one part. With a fixed
        // channel, each recorded node becomes a part of its own.
        if (track == nullptr || track->channel < 0)
            while (EventNode* more = first_recorded_node(track)) move_recorded_node(more, list);
        EventNode* head = get_edit_list(list);
        EventNode* tail = get_list_tail(list);
        if (head->next == tail || track == nullptr) continue;
        arrangement_link.mute_slot_player(list);
        PackedEvent* data = new_packed_stream(kPurposePartData);
        if (data == nullptr) {
            free_slot_nodes(list);
            break;
        }
        int32_t s = head->next->position;
        // The part starts at the left locator if the first node lies there, otherwise at the start
        // of that node's bar. With left at 3072 and a node at 5000 in 4/4, q is 4608, o becomes
        // -1536 and s ends at 4608.
        int32_t o = left - s;
        s = left;
        const int32_t q = position_to_bar(current_arrangement, s - o, nullptr, nullptr, nullptr);
        if (o != 0) {
            o = s - q;
            s -= o;
        }
        int32_t f = std::max(0, q - s);
        if (cycling) {
            const int16_t passes = static_cast<int16_t>(cycle_completed_passes());
            // Collected beforehand because split_cycle_takes adds copies to this same list, which
            // must not be split again.
            std::vector<EventNode*> recorded;
            for (EventNode* n = head->next; n != tail && n != nullptr; n = n->next) recorded.push_back(n);
            for (EventNode* n : recorded)
                if (split_cycle_takes(n, passes) == 0) e += (right - left) * passes;
            // Split passes are placed at the left locator, so the part may not start after it.
            s = std::min(s, left);
        }
        s = std::max(s, 0);
        // Once the range is snapped, the part starts on the grid and needs no lead offset.
        if (snap_record_range(&s, &e) != 0) o = f = 0;
        PackedEvent* w = data;
        // Packed positions count from the start of the part. A null write position means packing
        // failed and ends the loop.
        for (EventNode* n = head->next; n != tail && w != nullptr; n = n->next) w = pack_audio_node(w, n, n->position - s);
        if (w != nullptr) {
            PackedEvent end{};
            set_end_record(end);
            w = put_packed(w, end);
        }
        if (w == nullptr) {
            free_packed_data(block_of_payload(data));
            free_slot_nodes(list);
            break;
        }
        clear_arrangement_work_marks(track->arrangement);
        // A part must have a length; an end at or before the start gives it 1536 ticks, one 4/4
        // bar.
        if (e <= s) e = s + 1536;
        const int16_t kind = (live_transport_block().modeFlags & kModeReplace) != 0 ? kPlaceRecordReplace : kPlaceRecordMix;
        int16_t placed = 0;
        // An installed link places the data. Without one a new part is built here from a copy of
        // the track record, and the packed data is freed if that part could not be made.
        if (arrangement_link.place_part_data != nullptr) {
            placed = arrangement_link.place_part_data(s, e - s, track->track_number, track->arrangement, data, kind,
                                                      static_cast<int16_t>(std::min(f, 0x7FFF)));
        } else {
            TrackRecord source = *track;
            source.length = e - s;
            // The offset field has 16 bits, so larger values are held at its maximum.
            source.lead_offset = static_cast<int16_t>(std::min(f, 0x7FFF));
            source.state = 0;
            source.edit_slot = kNoEditSlot;
            source.track_class = kTrackClassAudio;
            placed = place_as_new_part(&source, s, track->track_number, track->arrangement, data);
            if (placed == 0) free_packed_data(block_of_payload(data));
        }
        // The track is unmuted whether or not a part was placed.
        track->state &= ~kTrackStateMuted;
        set_part_mute(track, false);
        audio_record_links.recorded_list_taken(list, s, e);
        free_slot_nodes(list);
        if (placed != 0) made = 1;
    }
    free_slot_nodes(list);
    if (made != 0) {
        audio_record_links.set_arrangement_redraw(0x03);
        // The recorded nodes have left the audio event list, so it is built again from the
        // arrangement that now holds the new parts.
        rebuild_audio_event_list(current_arrangement);
    }
    return made;
}

// Sends the position, converted once from ticks, to each device up to kAudioDeviceKey that has a
// transport hook.
void locate_audio_devices(int32_t position)
{
    const int32_t time = ::ppq_to_smpte(position);
    for (int16_t key = 1; key <= kAudioDeviceKey; ++key) {
        DeviceRecord* d = find_device(key);
        if (d == nullptr || d->transportHook == nullptr) continue;
        TransportCommand locate{kTransportLocate, time, nullptr};
        d->transportHook(&locate);
    }
}

void reset_sysex_record_port() { input_state.sysexPort = -1; }

// Connects recording with the audio system, the sequencer and the transport. It has to run after
// reset_audio_record_links, which would undo two of the links set here.
void install_audio_recording_links()
{
    // The device names each channel's next record file from its record path.
    // The name goes into the channel's record path, which keeps the file it records into next
    // (the pool's file of a recording is made from that path).
    audio_system_links.name_record_file = [](char* path, int32_t channel) {
        AudioChannelRecord* r = find_device_channel(kAudioSystemKey, static_cast<int16_t>(channel));
        DevicePath* folder = r != nullptr ? r->folder : nullptr;
        // Without a folder buffer the name is built directly in the caller's path, and no folder
        // is passed along.
        char* buffer = folder != nullptr && folder->buffer != nullptr ? folder->buffer : path;
        const int16_t index = r != nullptr ? r->slot : static_cast<int16_t>(channel);
        if (prepare_record_path(buffer, buffer == path ? nullptr : folder, index, nullptr) == 0) return false;
        // The caller's path gets a copy with its terminator; this is skipped when the name was
        // built there to begin with.
        if (buffer != path) std::memmove(path, buffer, std::strlen(buffer) + 1);
        return true;
    };
    // Every record file the device prepares is remembered for the purge when the song is
    // cleared. The engine may record into it from then on, so the purge asks before deleting.
    audio_system_links.announce_record_path = [](const char* path) {
        remember_recorded_file(path);
        note_recording_started();
    };
    // The take starts where the engine's recorded data begins (its trigger), which may lie
    // apart from the song time at which the record start was asked for.
    audio_record_links.reported_record_start = record_trigger_subframes;
    audio_record_links.cycle_passes = [] { return static_cast<int16_t>(cycle_completed_passes()); };
    sequencer_link.advance_audio_record_counter = advance_record_offset;
    transport_link.audio_record_ready = check_record_start;
    record_link.start_audio_track_recording = [](TrackRecord* track) { start_track_recording(track); };
    record_link.punch_out_audio_tracks = finish_slot_recordings;
}

// Carries out the work that the other calls put off. The arming comes last, so a start refused in
// the first step has its device armed again in the same call.
void finish_pending_recordings()
{
    start_pending_track_recording();
    if (has_finished_files() != 0) process_finished_files();
    apply_pending_arming();
}
