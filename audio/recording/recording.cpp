/*
 * Tracks which channels are record enabled, recording and monitored, and keeps those bits in step
 * with the audio engine. A take passes through `setRecordFile` (the channel becomes ready),
 * `recordEnable`, `punchIn` and `punchOut`, in that order, because each of the middle steps tests
 * the bits set by the one before. The three request methods narrow the caller's set and write back
 * what is really in force, so a caller must read its set again afterwards. Monitoring and arming
 * ask `bus_answers` for the routing at each call and keep no copy of it. With the engine closed
 * the channel count is 0, so the loops over it do nothing.
 */
#include "audio/recording/recording.h"

#include <algorithm>

#include "audio/system/audio_engine_calls.h"
#include "audio/system/audio_setup.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"

ARecordState record_state;

namespace {
// The host clock word the engine reads into the record; the program keeps no clock of its
// own there, so it stays 0 as the engine's own word does.
const int32_t reference_clock = 0;
// Static, because the engine is given its address once and `punchOut` reads `recordPosition` from
// it long afterwards.
SmReferenceRecord reference_record{&reference_clock, 0, 0, 0, 0, 0, 0, 0, 0};
}  // namespace

SmReferenceRecord* audio_reference_record() { return &reference_record; }

void install_audio_reference_record()
{
    if (audio_engine.SM_set_reference != nullptr) audio_engine.SM_set_reference(&reference_record);
}
AMonitorState monitor_state;

namespace {

// The answers are matched to the members of `BusAnswers` by position, so a new member there needs
// its lambda at the same place here. With these answers channels 0 and 2 share port 0, and
// channels 1 and 3 share port 1.
constexpr BusAnswers kDefaultBusses{
    [](int32_t channel) { return channel & 1; },
    [](int32_t port) { return port == 0 || port == 1; },
    [] { return int32_t{2}; },
    [](int32_t channel) { return channel & 1; },
    [](int32_t, int32_t) { return false; },
    [] { return int32_t{2}; },
    [](int32_t) { return int32_t{0}; },
    [] { return int32_t{0}; },
};

int32_t port_of(int32_t channel) { return bus_answers.channelInputPort(channel); }
bool port_on(int32_t channel) { return bus_answers.isInputPortActive(port_of(channel)); }

// The sets the messages hand over count the engine's channels, the state's own 64: bits are
// copied and compared member by member, beyond a set's count as clear.
bool has(const ChannelBitSet& set, int32_t c) { return c < set.count() && set.test(c); }
// Keeps the size of `to`: filled from a 32-channel set, a 64-channel set gets channels 32 to 63
// cleared.
void copy_bits(ChannelBitSet& to, const ChannelBitSet& from)
{
    for (int32_t c = 0; c < to.count(); ++c) to.assign(c, has(from, c));
}
// Runs to the larger count, so sets of different sizes are equal when the extra bits are clear.
bool same_bits(const ChannelBitSet& a, const ChannelBitSet& b)
{
    for (int32_t c = 0; c < std::max(a.count(), b.count()); ++c)
        if (has(a, c) != has(b, c)) return false;
    return true;
}

} // namespace

BusAnswers bus_answers = kDefaultBusses;
void reset_bus_answers() { bus_answers = kDefaultBusses; }

int32_t recording_channel_count()
{
    if (audio_system == nullptr || !audio_system->engineOpen) return 0;
    // The clamp keeps a channel number below this count inside the 64-bit sets, whatever the
    // engine reports.
    return std::clamp(audio_engine.SM_getNumChannels(), 0, ARecordState::kChannels);
}

// ---- recording

ARecordState::ARecordState() = default;

// Works in two passes: the first drops requested channels that the routing rules out, the second
// asks the engine channel by channel and gathers the accepted ones in `staying`.
int32_t ARecordState::recordEnable(ChannelBitSet& requested)
{
    lastError_ = kNone;
    // An unchanged request answers 1 without any engine call.
    if (same_bits(requested, enabled)) return 1;
    const int32_t n = recording_channel_count();
    for (int32_t c = 0; c < n; ++c) {
        if (!has(requested, c)) continue;
        if (!port_on(c)) {
            requested.clear(c);
        } else if (!enabled.test(c)) {
            // One input records into one channel: the newly asked one wins.
            for (int32_t o = 0; o < n; ++o)
                if (o != c && enabled.test(o) && port_of(o) == port_of(c)) requested.clear(o);
        }
        // Reached only for a channel that was in the request, so it reports a request emptied by
        // the routing. A request that was empty from the start, which switches everything off, is
        // no error.
        if (!requested.any()) lastError_ = kNoChannelLeft;
    }
    ChannelBitSet staying(kChannels);
    // Ascending order matters: an odd channel looks at its even neighbour's bit in `staying`,
    // which must be decided already.
    for (int32_t c = 0; c < n; ++c) {
        if (!has(requested, c)) {
            recording.clear(c);
            audio_engine.SM_record_enable(0, c);
        } else if ((c & 1) != 0 && staying.test(c - 1) && stereoPairs.test(c - 1)) {
            staying.set(c);   // the even channel's stereo file records both
        } else if (!ready.test(c)) {
            // A later failure overwrites an earlier one, so `lastError_` names the last failure of
            // the pass.
            lastError_ = kNoRecordFile;
        } else if (audio_engine.SM_record_enable(1, c) != 0) {
            staying.set(c);
        } else {
            lastError_ = kRefused;
        }
    }
    copy_bits(enabled, staying);
    copy_bits(requested, staying);
    // One refused channel makes the answer 0 although the others are enabled by now.
    return lastError_ == kNone ? 1 : 0;
}

ChannelBitSet ARecordState::recordCall(bool on, const ChannelBitSet& channels, bool* failed)
{
    ChannelBitSet answered(kChannels);
    if (recording_channel_count() > 32) {
        // Passed as a copy because the engine writes its answer over the request.
        uint32_t words[2] = {channels.word(0), channels.word(1)};
        audio_engine.SM_recordTracks(on ? 1 : 0, words);
        // `*failed` is set here but never cleared, so the caller has to start it at false.
        if (words[0] != channels.word(0) || words[1] != channels.word(1)) *failed = true;
        // Channel 37 is bit 5 of word 1: 37 >> 5 is 1 and 37 & 31 is 5.
        for (int32_t c = 0; c < kChannels; ++c) answered.assign(c, (words[c >> 5] & (1u << (c & 31))) != 0);
    } else {
        const uint32_t mask = channels.word(0);
        const auto got = static_cast<uint32_t>(audio_engine.SM_record(on ? 1 : 0, mask));
        if (got != mask) *failed = true;
        for (int32_t c = 0; c < 32; ++c) answered.assign(c, (got & (1u << c)) != 0);
    }
    return answered;
}

int32_t ARecordState::punchIn(ChannelBitSet& requested)
{
    if (!recordingAllowed) return 0;
    ChannelBitSet chosen(kChannels);
    for (int32_t c = 0; c < kChannels; ++c) chosen.assign(c, enabled.test(c) && ready.test(c) && has(requested, c));
    // A request without a single enabled and ready channel counts as a failure, and the engine is
    // not called.
    bool failed = !chosen.any();
    if (chosen.any()) {
        const ChannelBitSet started = recordCall(true, chosen, &failed);
        for (int32_t c = 0; c < kChannels; ++c)
            if (chosen.test(c)) recording.assign(c, started.test(c));
    }
    copy_bits(requested, recording);
    return failed ? 0 : 1;
}

bool ARecordState::punchOut(ChannelBitSet& requested)
{
    if (!recordingAllowed) return false;
    ChannelBitSet chosen(kChannels);
    for (int32_t c = 0; c < kChannels; ++c) chosen.assign(c, recording.test(c) && has(requested, c));
    if (chosen.any()) {
        // The engine publishes where the recorded data begins; its answer is the input latency.
        audio_engine.SM_getRecordTriggerSamples();
        // Taken before the stop call below, while the position just published is that of the take
        // being ended.
        trigger_ = reference_record.recordPosition;
        bool failed = false;
        recordCall(false, chosen, &failed);
        // Copied before the loop clears the bits, since `justRecordedStereo` is asked after the
        // take has ended.
        lastRecorded.copyFrom(recording);
        for (int32_t c = 0; c < kChannels; ++c) {
            if (!chosen.test(c)) continue;
            recording.clear(c);
            // The next take needs a new `recordEnable`.
            enabled.clear(c);
        }
    }
    copy_bits(requested, recording);
    return true;
}

void ARecordState::punchOutAll()
{
    // A copy, because `punchOut` writes its argument back while it works on `recording`.
    ChannelBitSet all(kChannels);
    all.copyFrom(recording);
    punchOut(all);
    recording.clearAll();
}

bool ARecordState::setRecordFile(int32_t channel, int32_t value, const char* path)
{
    if (channel < 0 || channel >= kChannels || recording.test(channel) || path == nullptr || path[0] == '\0') return false;
    // When the engine refuses the file the channel loses both bits, so `punchIn` cannot choose it.
    // Arguments turned down above leave the earlier file in force.
    if (audio_engine.SM_set_recfile(path, value, channel) == 0) {
        ready.clear(channel);
        enabled.clear(channel);
        return false;
    }
    ready.set(channel);
    return true;
}

void ARecordState::setStereoRecording(int32_t channel, bool on)
{
    // Set this before `recordEnable`, which reads the even channel's bit to let the odd one follow
    // without a file of its own.
    if (channel >= 0 && channel < kChannels) stereoPairs.assign(channel, on);
}

void ARecordState::refreshRecordingDisplay() const
{
    if (!isRecordingActive() || audio_engine.SM_isRecording() == 0) return;
    for (int32_t c = 0; c < kChannels; ++c)
        if (recording.test(c)) audio_system_links.flash_record_tracks(c);
}

bool ARecordState::justRecordedStereo(int32_t channel) const
{
    return channel >= 0 && channel < kChannels && lastRecorded.test(channel) && stereoPairs.test(channel);
}

bool ARecordState::anyJustRecordedStereo() const
{
    for (int32_t c = 0; c < kChannels; ++c)
        if (justRecordedStereo(c)) return true;
    return false;
}

void ARecordState::setRecordFormat(int32_t format)
{
    if (audio_engine.SM_setRecordFormat(format) != 0) recordFormat = format;
}

// ---- monitoring

bool AMonitorState::clearOthersOnPort(int32_t channel)
{
    bool ok = true;
    const int32_t n = recording_channel_count();
    for (int32_t o = 0; o < n; ++o) {
        if (o == channel || !monitoring.test(o)) continue;
        // Spares a channel only when it is on another port and that port is active.
        if (port_of(o) != port_of(channel) && port_on(o)) continue;
        if (audio_engine.SM_monitor(0, o) == 0) ok = false;
        monitoring.clear(o);
        meters.clear(o);
    }
    return ok;
}

int32_t AMonitorState::setMonitor(int32_t channel, bool on, bool force)
{
    if (channel < 0 || channel >= kChannels) return 0;
    bool want = on && program_input_monitoring;
    if (want) {
        clearOthersOnPort(channel);
        if (!port_on(channel)) want = false;
    }
    // `force` sends the state to the engine even when the bit already agrees with it.
    if (want != monitoring.test(channel) || force) {
        if (audio_engine.SM_monitor(want ? 1 : 0, channel) == 0) return 0;
        monitoring.assign(channel, want);
    }
    // Tells whether the monitoring switch permits the request, not whether the channel came on: a
    // channel on an inactive port also gets 1.
    return program_input_monitoring || !on ? 1 : 0;
}

void AMonitorState::monitorAllOff()
{
    // Leaves the `monitoring` bits alone, so that `monitorRestore` can send them again.
    for (int32_t c = 0; c < recording_channel_count(); ++c) audio_engine.SM_monitor(0, c);
}

void AMonitorState::monitorRestore()
{
    for (int32_t c = 0; c < recording_channel_count(); ++c) setMonitor(c, monitoring.test(c), true);
}

void AMonitorState::setInputMeter(int32_t channel, bool on)
{
    // Input meters stop at channel 31, though the sets hold 64 channels; `inputChanged` keeps the
    // same limit.
    if (channel < 0 || channel >= 32) return;
    meters.assign(channel, on);
    audio_engine.SM_enableInputVu(channel, on ? 1 : 0);
}

int32_t AMonitorState::inputChanged(int32_t channel, int32_t input)
{
    // `input` is only checked against the active inputs here; the port itself comes from
    // `bus_answers`.
    if (channel < 0 || channel >= kChannels || record_state.isRecordingActive() || input >= bus_answers.activeInputCount())
        return 0;
    bool ok = true;
    if (monitoring.test(channel)) ok = clearOthersOnPort(channel);
    if (channel < 32 && audio_engine.SM_enableInputVu(channel, meters.test(channel) ? 1 : 0) == 0) ok = false;
    reconcile();
    return ok ? 1 : 0;
}

bool AMonitorState::setArmed(int32_t channel, bool on)
{
    if (channel < 0 || channel >= recording_channel_count()) return false;
    if (wanted.test(channel) == on) return true;
    wanted.assign(channel, on);
    // The pair of channel 5 is 4 and 5.
    const int32_t even = channel & ~1, odd = even + 1;
    if (on && odd < recording_channel_count()) {
        // On a shared input 2 the odd channel moves to 3; on a shared input 3 the even channel
        // moves to 4.
        const int32_t e = bus_answers.channelInput(even);
        // Both channels of a pair on one input: one of them takes the next input.
        if (e >= 0 && bus_answers.channelInput(odd) == e &&
            !bus_answers.setChannelInput((e & 1) != 0 ? even : odd, e + 1))
            return false;
    }
    // Read before the calls below, since switching the even channel on may switch off the odd one
    // when they share a port.
    const bool monitors = monitoring.test(channel);
    setMonitor(even, monitors, false);
    if (odd < recording_channel_count()) setMonitor(odd, monitors, false);
    reconcile();
    return true;
}

void AMonitorState::reconcile()
{
    const int32_t n = recording_channel_count();
    ChannelBitSet enabled(kChannels), wish(kChannels);
    copy_bits(enabled, record_state.enabled);
    copy_bits(wish, wanted);
    for (int32_t c = 0; c < n; ++c) {
        if (monitoring.test(c) && !port_on(c)) {
            audio_engine.SM_monitor(0, c);
            monitoring.clear(c);
        }
        if (!enabled.test(c)) continue;
        if (!port_on(c)) {
            enabled.clear(c);
            continue;
        }
        // The scan goes upwards, so of several enabled channels on one port the lowest keeps it: 1
        // wins over 3.
        for (int32_t o = 0; o < n; ++o)
            if (o != c && port_of(o) == port_of(c)) enabled.clear(o);
    }
    if (!same_bits(enabled, wish)) {
        record_state.recordEnable(enabled);
        audio_system_links.update_mixer();
    }
}
