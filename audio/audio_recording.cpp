/*
 * Decides which inputs are armed, checks whether recording can begin, and starts it on a device.
 * Tracks store the inputs they take as inverted bits; these are gathered into a 96-channel mask,
 * sent to the device, and the mask it writes back is what the channel records and the device
 * record then follow. The transport asks check_record_start first, and start_track_recording leads
 * through start_device_recording to one record event per channel. A refused start leaves its
 * device key pending for apply_pending_arming.
 */
#include "audio/audio_recording.h"

#include <algorithm>

#include "audio/audio_file_messages.h"
#include "audio/audio_links.h"
#include "audio/audio_messages.h"
#include "audio/audio_system.h"
#include "audio/channel_records.h"
#include "audio/host_busses.h"
#include "audio/pool_operations.h"
#include "audio/record_paths.h"
#include "sequencer/punch.h"
#include "sequencer/sequencer_link.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport_links.h"
#include "shell/devices/device_registry.h"
#include "song/model/arrangements.h"
#include "song/model/records.h"
#include "song/time/bar_position.h"

namespace {
AudioRecordLinks default_record_links()
{
    AudioRecordLinks l;
    l.any_input_port = any_active_input_port;
    // The entry is looked up at each call, so one put into audio_links later takes effect here
    // too.
    l.song_real_time = [] { return audio_links.song_real_time(); };
    return l;
}
} // namespace

AudioRecordLinks audio_record_links = default_record_links();
void reset_audio_record_links() { audio_record_links = default_record_links(); }

int16_t any_active_input_port()
{
    // Without host busses there is no port to ask, which counts as none active.
    if (host_busses == nullptr) return 0;
    for (int32_t p = 0; p < host_busses->inputPortCount(); ++p)
        if (host_busses->isInputPortActive(p)) return 1;
    return 0;
}

std::atomic<int32_t> record_preroll_offset{0};
// Used as a switch: start_device_recording stores 1 however many channels it starts.
std::atomic<int16_t> recording_count{0};
// Indexed by channel slot, and holding the event that new_record_event made last for that slot.
EventNode* record_events[kChannelSlots] = {};

namespace {

// 96 channels fill three 32-bit words of a device mask or six 16-bit setting words of a track.
constexpr int32_t kMaskChannels = 96;
constexpr int16_t kTrackStartedRecording = 5;

// 0 means that nothing is pending, so a device with key 0 could not be noted here.
int16_t g_pending_key = 0;
int16_t g_refused = 0;
int16_t g_record_failed = 0;
TrackRecord* g_pending_track = nullptr;
TrackRecord* g_recording_track = nullptr;
int32_t g_start_time = 0;
int32_t g_start_subframes = 0;

bool multi_mode() { return audio_record_links.multi_track_mode() != 0; }

bool mask_empty(const uint32_t set[3]) { return (set[0] | set[1] | set[2]) == 0; }
// Channel 40 is bit 8 of word 1. The range test comes first, so a channel number outside 0 to 95
// never reads past the three words.
bool mask_has(const uint32_t set[3], int32_t c) { return c >= 0 && c < kMaskChannels && (set[c / 32] >> (c % 32) & 1) != 0; }

int mask_word_index(int32_t channel)
{
    // Channel 37 lies in word 2, where the callers find it as bit 5. A group outside 0 to 5 falls
    // back to word 0, so callers should keep to channels 0 to 95.
    const int32_t group = channel / 16;
    return group >= 0 && group <= 5 ? group : 0;
}

// Tracks of the current arrangement, in order; null after the last.
TrackRecord* next_track(TrackRecord* after)
{
    if (after == nullptr) {
        TrackRecord* head = current_arrangement >= 0 ? head_of_arrangement(current_arrangement) : nullptr;
        // The head is not a track itself; the walk starts behind it and ends at the first record
        // that is no track, so the tracks must follow the head without a gap.
        after = head;
        if (after == nullptr) return nullptr;
    }
    TrackRecord* t = after->next;
    return t != nullptr && is_track_record(t) ? t : nullptr;
}

bool is_audio_track(const TrackRecord* t) { return t != nullptr && t->track_class == kTrackClassAudio; }

bool track_armed(const TrackRecord* t)
{
    // The two modes keep their arming in different flag words, so a track armed in one mode need
    // not be armed in the other.
    return multi_mode() ? (t->flags75 & kTrackRecordEnabled) != 0 : (t->flags & kTrackRecordArmed) != 0;
}

// The device's record mask message with the set: the device's answer, the set as it wrote it back.
int32_t send_record_mask(DeviceRecord* device, int16_t code, uint32_t set[3])
{
    DeviceMessage m{};
    m.device = device;
    m.code = code;
    // The mask goes by address and is both input and output. Callers must go on with what the
    // device left in it, and an answer of 0 means refused.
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
    return (r->flags & kChannelArmed) != 0 && (r->flags & kChannelRecordFile) != 0;
}

bool all_inputs_off(const TrackRecord* track)
{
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
    // just a refusal is left to handle.
    if (arm_channel(r->slot, track) != 0) return;
    set_input_taken(track, input, false);
    audio_record_links.set_arrangement_redraw(kArrangementRedrawTracks);
}

} // namespace

uint16_t input_mask_word(const TrackRecord* track, int32_t channel)
{
    // Unsigned, so that later shifts bring in no copies of the sign bit.
    return static_cast<uint16_t>(audio_setting(*track, mask_word_index(channel)));
}

bool input_taken(const TrackRecord* track, int32_t channel)
{
    // The sense is inverted: a clear bit means taken. A word of 0xFFFE therefore takes only the
    // first of its 16 channels.
    return (input_mask_word(track, channel) >> (channel & 15) & 1) == 0;
}

void set_input_taken(TrackRecord* track, int32_t channel, bool taken)
{
    uint16_t w = input_mask_word(track, channel);
    const auto bit = static_cast<uint16_t>(1u << (channel & 15));
    w = taken ? static_cast<uint16_t>(w & ~bit) : static_cast<uint16_t>(w | bit);
    set_audio_setting(*track, mask_word_index(channel), static_cast<int16_t>(w));
}

void add_enabled_inputs(const TrackRecord* track, uint32_t set[3])
{
    // Adds to the set and clears nothing, so several tracks can be gathered in turn; the caller
    // starts from zeros. The sense turns here as well, since a set bit in the device mask means
    // on.
    for (int32_t c = 0; c < kMaskChannels; ++c)
        if (input_taken(track, c)) set[c / 32] |= 1u << (c % 32);
}

int16_t count_enabled_inputs(const TrackRecord* track)
{
    int16_t n = 0;
    for (int32_t c = 0; c < kMaskChannels; ++c) n = static_cast<int16_t>(n + (input_taken(track, c) ? 1 : 0));
    return n;
}

void reset_device_input_masks(int16_t key)
{
    for (TrackRecord* t = next_track(nullptr); t != nullptr; t = next_track(t)) {
        if (!is_audio_track(t) || t->device != key) continue;
        // Changes the settings of the tracks only; the device keeps its armed mask until
        // update_device_armed_channels runs.
        for (int n = 0; n < kAudioSettingWords; ++n) set_audio_setting(*t, n, kAllInputsOff);
    }
    audio_record_links.set_arrangement_redraw(kArrangementRedrawTracks);
}

void update_device_armed_channels(int16_t key)
{
    DeviceRecord* device = find_device(key);
    if (current_arrangement < 0 || head_of_arrangement(current_arrangement) == nullptr || device == nullptr) return;
    // The wanted set is built anew from the armed tracks each time, so tracks must be changed
    // before this call, as arm_channel does.
    uint32_t set[3] = {};
    for (TrackRecord* t = next_track(nullptr); t != nullptr; t = next_track(t))
        if (is_audio_track(t) && t->device == key && track_armed(t)) add_enabled_inputs(t, set);
    uint32_t armed[3];
    read_record_mask(*device, false, armed);
    // With nothing wanted and nothing armed, no message is sent. This exit leaves g_pending_key as
    // it is.
    if (mask_empty(set) && mask_empty(armed)) return;
    if (send_record_mask(device, kMsgArmChannels, set) == 0) {
        // After a refusal no channel of this device may stay armed, and the stored mask is emptied
        // to match.
        for (AudioChannelRecord* r = first_audio_channel(); r != nullptr; r = r->next)
            if (r->key == key) r->flags = static_cast<uint16_t>(r->flags & ~kChannelArmed);
        const uint32_t none[3] = {};
        write_record_mask(*device, false, none);
    } else {
        // This is the set after the message, so inputs that the device struck out are disarmed in
        // the loop below.
        write_record_mask(*device, false, set);
        for (AudioChannelRecord* r = first_audio_channel(); r != nullptr; r = r->next) {
            if (r->key != key) continue;
            if (mask_has(set, r->number)) {
                r->flags = static_cast<uint16_t>(r->flags | kChannelArmed);
                continue;
            }
            const bool had_format = (r->flags & kChannelFormatFlag) != 0;
            r->flags = static_cast<uint16_t>(r->flags & ~kChannelArmed);
            // Reached only when the first channel of a pair is not in the set. The second is then
            // disarmed with it, even if its own number is in the set, and it loses its format flag
            // if the first had one.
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

void apply_pending_arming()
{
    if (g_pending_key == 0) return;
    const int16_t key = g_pending_key;
    update_device_armed_channels(key);
    // Needed although the update clears the key too, because its early exits do not; otherwise the
    // same key would stay pending.
    g_pending_key = 0;
}

int16_t has_pending_arming() { return g_pending_key != 0 ? 1 : 0; }

int16_t arm_channel(int16_t index, TrackRecord* track)
{
    AudioChannelRecord* r = channel_in_slot(index);
    if (r == nullptr || r->handler == nullptr) return 0;
    // If the handler cannot prepare the file, the call ends before any flag or track setting has
    // changed.
    if (r->handler(r, kChannelPrepareRecordFile, nullptr) == 0) return 0;
    r->flags = static_cast<uint16_t>((r->flags | kChannelRecordFile) & ~kChannelRecordedWaiting);
    r->checksum = -2;
    if (track != nullptr) {
        // A track with a channel of its own takes that input, any other takes the number of this
        // record. It must happen before the mask update below, which collects the inputs from the
        // tracks.
        set_input_taken(track, track->channel >= 0 ? track->channel : r->number, true);
        audio_record_links.set_arrangement_redraw(kArrangementRedrawTracks);
        if (multi_mode()) track->flags75 = static_cast<uint8_t>(track->flags75 | kTrackRecordEnabled);
    }
    update_device_armed_channels(r->key);
    return 1;
}

int16_t any_armed_channels(int16_t key)
{
    for (DeviceRecord* d = first_device(0); d != nullptr; d = d->next) {
        // A key of 0 or less asks about all devices.
        if (key > 0 && d->key != key) continue;
        uint32_t set[3];
        // This is the mask that start_device_recording writes, not the armed one that
        // update_device_armed_channels keeps.
        read_record_mask(*d, true, set);
        if (!mask_empty(set)) return 1;
    }
    return 0;
}

int16_t count_prepared_channels(int16_t key, int16_t channel)
{
    int16_t count = 0;
    for (AudioChannelRecord* r = first_audio_channel(); r != nullptr; r = r->next) {
        // A key of -1 counts over all devices, and the channel argument then plays no part.
        if (key != -1 && r->key != key) continue;
        if ((r->flags & kChannelArmed) != 0) {
            if ((r->flags & kChannelRecording) != 0) continue;
            // One armed channel without a record file spoils the whole count. With channels 2 and
            // 3 armed, a file for 2 alone gives 0, whichever comes first in the list.
            if ((r->flags & kChannelRecordFile) == 0) return 0;
            ++count;
        } else if (key != -1 && r->number == channel) {
            // The channel asked about is not armed, so the others do not matter.
            return 0;
        }
    }
    if (multi_mode()) return count == count_record_inputs() ? 1 : count;
    return count;
}

int16_t count_record_inputs()
{
    if (!multi_mode()) {
        TrackRecord* t = audio_record_links.selected_audio_track();
        // With one track at a time, the selected track counts whether or not it is armed.
        return is_audio_track(t) ? count_enabled_inputs(t) : 0;
    }
    int16_t n = 0;
    for (TrackRecord* t = next_track(nullptr); t != nullptr; t = next_track(t))
        if (is_audio_track(t) && (t->flags75 & kTrackRecordEnabled) != 0) n = static_cast<int16_t>(n + count_enabled_inputs(t));
    return n;
}

TrackRecord* first_record_enabled_audio_track()
{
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

int16_t check_record_start()
{
    // An answer of 1 lets the transport go on, also when there is nothing to record; 0 comes after
    // a text has been shown.
    if (any_recording_channel() != 0) return 1;
    const bool port = audio_record_links.any_input_port() != 0;
    if (!multi_mode()) {
        TrackRecord* track = audio_record_links.selected_audio_track();
        if (!is_audio_track(track)) return 1;
        if (!port) {
            show_audio_text(kTextNoInputPort);
            return 0;
        }
        // A negative channel means that the track has no input of its own and goes by its input
        // mask.
        const bool own_channel = track->channel >= 0;
        if (!own_channel && all_inputs_off(track)) {
            show_audio_text(kTextTrackHasNoInput);
            return 0;
        }
        if (count_prepared_channels(track->device, own_channel ? track->channel : -1) != 0) return 1;
        // The track's own channel is switched off in its mask. In that case just the text is shown
        // and nothing is armed.
        const bool masked = own_channel && !input_taken(track, track->channel);
        show_audio_text(masked ? kTextTrackHasNoInput : kTextInputNotPrepared);
        if (own_channel) {
            if (!masked) arm_input(track, track->channel);
        } else {
            // Only inputs 0 to 15 are tried here, and of those just the ones that the track takes
            // and that are not prepared yet.
            for (int16_t input = 0; input < 16; ++input)
                if (input_taken(track, input) && count_prepared_channels(track->device, input) == 0) arm_input(track, input);
        }
        // The answer is 0 even if arming has just succeeded, so recording begins with the next
        // start and not with this one.
        return 0;
    }
    if (count_prepared_channels(-1, -1) != 0) return 1;
    if (count_record_inputs() == 0) return 1;
    if (!port) {
        show_audio_text(kTextNoInputPort);
        return 0;
    }
    show_audio_text(kTextMultiRecordNotPrepared);
    for (TrackRecord* t = next_track(nullptr); t != nullptr; t = next_track(t)) {
        // Tracks without a channel of their own are passed over, since there is no single channel
        // to arm for them.
        if (!is_audio_track(t) || (t->flags75 & kTrackRecordEnabled) == 0 || t->channel < 0) continue;
        AudioChannelRecord* r = device_channel_numbered(t->device, t->channel);
        if (r != nullptr && !channel_prepared(r)) arm_channel(r->slot, t);
    }
    return 0;
}

int16_t start_track_recording(TrackRecord* track)
{
    if (track == nullptr) return 1;
    // With the clock stopped the track is only noted; no message goes to the device.
    if (audio_record_links.clock_running() == 0) {
        g_pending_track = track;
        return 1;
    }
    if (start_device_recording(track->device) != 0) {
        g_recording_track = track;
        if (current_arrangement >= 0)
            for (TrackRecord* t = next_track(nullptr); t != nullptr; t = next_track(t))
                if (t->track_number == track->track_number) g_recording_track = t;
        audio_record_links.audio_track_event(kTrackStartedRecording, g_recording_track);
    }
    return 1;
}

int16_t start_device_recording(int16_t key)
{
    // A recording under way is left alone, and its count is returned as success.
    if (recording_count.load() != 0) return recording_count.load();
    for (AudioChannelRecord* r = first_audio_channel(); r != nullptr; r = r->next)
        if (r->key == key && (r->flags & kChannelRecordedWaiting) != 0) return 0;
    DeviceRecord* device = find_device(key);
    uint32_t set[3] = {};
    if (device != nullptr) read_record_mask(*device, false, set);
    if (device == nullptr || send_record_mask(device, kMsgStartRecording, set) == 0) {
        // The key stays noted, so that apply_pending_arming can send the armed set again later.
        g_pending_key = key;
        g_refused = 1;
        return 0;
    }
    write_record_mask(*device, true, set);
    // Must come before the count is stored: advance_record_offset adds ticks as soon as the count
    // is not 0, and an offset stored after that would wipe them out.
    prepare_record_start();
    recording_count.store(1);
    // Read once, so that the events of all channels begin at the same time.
    const int32_t now = audio_record_links.song_real_time();
    for (AudioChannelRecord* r = first_audio_channel(); r != nullptr; r = r->next) {
        if (r->key != key || !mask_has(set, r->number)) continue;
        if (new_record_event(r, now) != 0) {
            r->flags = static_cast<uint16_t>(r->flags | kChannelRecording);
        } else {
            // A channel that got no event is struck from the recording mask, channel 37 for
            // example as bit 5 of word 1, and the device record is written again to match.
            set[r->number / 32] &= ~(1u << (r->number % 32));
            write_record_mask(*device, true, set);
        }
    }
    return recording_count.load();
}

void prepare_record_start()
{
    const int32_t left = audio_links.left_locator();
    const int32_t position = audio_links.song_position();
    // The offset is used only if the clock runs, punch-in is on and the song is not already at the
    // left locator; otherwise the count begins at 0.
    const bool preroll = audio_record_links.clock_running() != 0 && audio_record_links.punch_in_on() != 0 &&
                         position != left;
    record_preroll_offset.store(preroll ? left - position : 0);
    note_recording_started();
    g_start_time = audio_record_links.song_real_time();
    g_start_subframes = audio_record_links.start_subframes();
}

int16_t new_record_event(AudioChannelRecord* channel, int32_t time)
{
    if (channel == nullptr) return 0;
    const int16_t stereo = (channel->flags & kChannelStereoStart) != 0 ? 1 : 0;
    EventNode* node = create_recording_event(channel->key, channel->number, channel->folder, stereo);
    if (node == nullptr) return 0;
    // A slot outside the table still gets its event, but it is not entered here.
    if (channel->slot >= 0 && channel->slot < kChannelSlots) record_events[channel->slot] = node;
    if (stereo != 0) node->value = static_cast<int16_t>(node->value | kRecordEventStereo);
    // Clears the sign bit so that the position is never negative; a time of -1 becomes 2147483647.
    node->position = time & 0x7FFFFFFF;
    return 1;
}

void advance_record_offset()
{
    if (recording_count.load(std::memory_order_relaxed) == 0) return;
    // The addition is atomic but relaxed, so it must not be used to signal that other data is
    // ready.
    record_preroll_offset.fetch_add(tick_step.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

int16_t record_failed(int16_t reset)
{
    // A reset happens before the read, so a call with a nonzero argument returns 0.
    if (reset != 0) g_record_failed = 0;
    return g_record_failed;
}

int16_t pending_arming_key() { return g_pending_key; }
int16_t arming_refused() { return g_refused; }
TrackRecord* pending_record_track() { return g_pending_track; }
TrackRecord* recording_track() { return g_recording_track; }
int32_t record_start_time() { return g_start_time; }
int32_t record_start_subframes() { return g_start_subframes; }

void reset_audio_recording()
{
    record_preroll_offset.store(0);
    recording_count.store(0);
    g_pending_key = 0;
    g_refused = 0;
    g_record_failed = 0;
    g_pending_track = nullptr;
    g_recording_track = nullptr;
    g_start_time = 0;
    g_start_subframes = 0;
    // Only the table entries are dropped; the event nodes are not freed here.
    for (EventNode*& n : record_events) n = nullptr;
}

int16_t snap_record_range(int32_t* start, int32_t* end)
{
    const int16_t mode = audio_record_links.snap_mode();
    if (mode == 0) return 0;
    if (mode == 1) {
        int16_t numerator = 4;
        int16_t denominator = 4;
        *start = std::max(position_to_bar(current_arrangement, *start, nullptr, nullptr, nullptr), 0);
        const int32_t bar = position_to_bar(current_arrangement, *end, &numerator, &denominator, nullptr);
        // An end on a bar line stays. Otherwise it moves one bar length past the start of its bar:
        // in 3/4 a bar is 3 * 1536 / 4 = 1152 ticks, so an end of 2500 in the bar at 2304 becomes
        // 3456.
        if (bar != *end && bar >= 0 && denominator > 0) *end = bar + numerator * 1536 / denominator;
        return 1;
    }
    static constexpr int32_t kGrids[] = {768, 384, 192, 96};
    // Mode 2 picks 768 and mode 5 picks 96; other values are pulled to the nearer end of the
    // table. With mode 3 the grid is 384, and the range 1000 to 2000 becomes 768 to 2304. The
    // double remainder keeps the rest positive, so a start of -100 moves down to -384.
    const int32_t grid = kGrids[std::clamp<int>(mode, 2, 5) - 2];
    *start -= ((*start % grid) + grid) % grid;
    const int32_t over = ((*end % grid) + grid) % grid;
    if (over != 0) *end += grid - over;
    return 1;
}

void install_audio_recording_links()
{
    sequencer_link.advance_audio_record_counter = advance_record_offset;
    transport_link.audio_record_ready = check_record_start;
    // The result is dropped, which loses nothing because start_track_recording returns 1 on every
    // path.
    record_link.start_audio_track_recording = [](TrackRecord* track) { start_track_recording(track); };
}
