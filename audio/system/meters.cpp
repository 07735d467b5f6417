/*
 * Polls the engine's peaks on demand and turns them into meter positions that jump up at once and
 * sink with time. Each getter goes through lookup, which calls update first; update rebuilds the
 * history when latency, rate or counts change, and otherwise takes in new peaks at most once per
 * interval. With a long enough latency the results also go into a ring, and lookup then answers
 * from its oldest frame instead of the live arrays.
 */
#include "audio/system/meters.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "audio/system/audio_engine_calls.h"
#include "audio/system/channel_levels.h"
#include "audio/recording/recording.h"

AMeterHistory meter_history;

namespace {

constexpr double kShortestDelay = 80000000;    // ns: below, no history
// Caps the ring at 100 frames: (10 + 2000) / 20 ms, rounded down.
constexpr double kLongestDelay = 2000000000;

} // namespace

AMeterHistory::~AMeterHistory() { delete[] history_; }

// Latency is in sample frames, and rate must not be zero. 4410 frames at 44100 Hz make 100 ms, so
// (10 + 100) / 20 gives 5 ring frames.
void AMeterHistory::resize(int32_t latency, double rate, int32_t channels, int32_t outputs)
{
    lastLatency_ = latency;
    lastRate_ = rate;
    channels_ = channels;
    outputs_ = outputs;
    double delay = latency * 1e9 / rate;
    if (delay < kShortestDelay) delay = 0;
    delay = std::min(delay, kLongestDelay);
    frames_ = static_cast<int32_t>((kInterval / 2 + delay) / kInterval);
    delete[] history_;
    history_ = nullptr;
    // Zero-filled, so delayed meters read 0 until the ring has gone round once.
    if (frames_ > 0) history_ = new (std::nothrow) int32_t[static_cast<size_t>(frames_) * (channels + outputs) * 2]();
    if (history_ == nullptr) frames_ = 0;   // no memory: the delay is off
    current_ = 0;
    lastUpdate_ = audio_engine.SM_getNanoSeconds();
}

void AMeterHistory::update()
{
    uint32_t current = 0;
    const int32_t rates = audio_engine.SM_getSampleRates(&current);
    // The fallback also keeps resize from dividing by zero.
    const double rate = rates != 0 && current != 0 ? current : 44100.0;
    int32_t input = 0, output = 0;
    audio_engine.SM_getLatencies(&input, &output);
    const int32_t channels = std::clamp(recording_channel_count(), 0, kAudioChannels) + bus_answers.subMixerCount();
    const int32_t outputs = std::clamp(bus_answers.outputCount(), 0, kValues - AChannelLevels::kChannels);
    // A changed count alters the frame width, which would make the old frames unreadable, so the
    // ring starts again empty.
    if (output != lastLatency_ || rate != lastRate_ || channels != channels_ || outputs != outputs_)
        resize(output, rate, channels, outputs);
    const double now = audio_engine.SM_getNanoSeconds();
    double elapsed = now - lastUpdate_;
    if (elapsed >= 0 && elapsed < kInterval) return;
    // The clock ran backwards: count it as one interval so that the meters go on.
    if (elapsed < 0) elapsed = kInterval;
    // A 20 ms gap lowers a meter by 520; the cap keeps long gaps in range.
    const auto fall = static_cast<int32_t>(std::min<double>(std::floor(elapsed / 1e6) * kFallPerMs, 0x7FFF));
    const int32_t audio = std::clamp(recording_channel_count(), 0, kAudioChannels);
    auto step = [&](int32_t at, int32_t peak) {
        const int32_t meter = level_table.meter_position(peak);
        display_[at] = static_cast<int16_t>(meter > display_[at] ? meter : std::max(display_[at] - fall, 0));
        // Holds the raw peak, not the meter position.
        held_[at] = static_cast<int16_t>(std::max<int32_t>(held_[at], peak));
    };
    for (int32_t c = 0; c < channels_ && c < AChannelLevels::kChannels; ++c)
        step(c, c < audio ? audio_engine.SM_get_vu(static_cast<int16_t>(c)) : audio_engine.SM_getSubmixerVu(c - audio));
    for (int32_t p = 0; p < outputs_; ++p) step(AChannelLevels::kChannels + p, bus_answers.outputMeter(p));
    // Cleared only after everything is read, so the next peaks cover just the next interval.
    audio_engine.SM_resetVus();
    lastUpdate_ = now;
    if (frames_ == 0) return;
    const auto steps = static_cast<int32_t>(static_cast<int64_t>(elapsed / kInterval) % frames_);
    const int32_t width = (channels_ + outputs_) * 2;
    // A late call repeats the same values: 60 ms with 5 frames writes three equal frames.
    for (int32_t s = 0; s < steps; ++s) {
        int32_t* frame = history_ + static_cast<size_t>(current_) * width;
        for (int32_t c = 0; c < channels_; ++c) {
            frame[2 * c] = display_[c];
            frame[2 * c + 1] = held_[c];
        }
        for (int32_t p = 0; p < outputs_; ++p) {
            frame[2 * (channels_ + p)] = display_[AChannelLevels::kChannels + p];
            frame[2 * (channels_ + p) + 1] = held_[AChannelLevels::kChannels + p];
        }
        current_ = (current_ + 1) % frames_;
    }
}

// Index: a channel (0..channels-1), or an output after the channels.
int32_t AMeterHistory::lookup(int32_t index, bool held, bool output)
{
    update();
    // A negative index stays negative and so yields 0 below.
    if (output && index >= 0) index += channels_;
    if (index < 0 || index >= channels_ + outputs_) return 0;
    // The live arrays keep outputs at a fixed offset, while the ring packs them right after the
    // channels in use.
    const int32_t live = index < channels_ ? index : AChannelLevels::kChannels + index - channels_;
    int32_t value = held ? held_[live] : display_[live];
    // The oldest frame: what is heard now was metered one latency ago.
    if (frames_ > 0) value = history_[static_cast<size_t>(current_) * (channels_ + outputs_) * 2 + 2 * index + (held ? 1 : 0)];
    if (held) held_[live] = 0;
    return value;
}

namespace {
// A number above 31 is a group channel: after the audio channels the engine has.
int32_t channel_index(int32_t channel)
{
    // With 16 audio channels, channel 33 becomes index 17, and channel 20 becomes -1, which reads
    // as 0.
    const int32_t audio = std::clamp(recording_channel_count(), 0, AMeterHistory::kAudioChannels);
    if (channel < AMeterHistory::kAudioChannels) return channel < audio ? channel : -1;
    return channel - AMeterHistory::kAudioChannels + audio;
}
} // namespace

int32_t AMeterHistory::channelMeter(int32_t channel) { return lookup(channel_index(channel), false, false); }
int32_t AMeterHistory::channelPeak(int32_t channel) { return lookup(channel_index(channel), true, false); }
int32_t AMeterHistory::outputMeter(int32_t output) { return lookup(output, false, true); }
int32_t AMeterHistory::outputPeak(int32_t output) { return lookup(output, true, true); }
