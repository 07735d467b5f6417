/*
 * Turns each mixer channel's fader volume, automation level, pan and mute into a left and a right
 * gain and sends the pair to the engine. A table of 128 steps, built once, holds the fader curve,
 * the meter curve and their decibel texts. Volume, level and pan go through store, which keeps the
 * value and calls recompute; recompute reads the whole entry, lets gains do the arithmetic and
 * picks the engine call. The raw setters and the insert and remove calls change entries without
 * sending anything, so the engine learns of them at the channel's next recompute.
 */
#include "audio/system/channel_levels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/system/audio_engine_calls.h"

const ALevelTable level_table;
AChannelLevels channel_levels;

namespace {

// Pan values inside this window count as exact centre; values below 256 count as hard left and
// those from 0x7E00 up as hard right.
constexpr int32_t kCentreLow = 0x3F00, kCentreHigh = 0x4100;
constexpr int32_t kHardLeft = 256, kHardRight = 0x7E00;
constexpr double kMinus3dB = 0.7079;
constexpr int32_t kAudioChannels = 32;

void decibels(double ratio, char* out)
{
    // Zero has its own text because its logarithm is minus infinity.
    if (ratio <= 0) std::snprintf(out, 8, "-oo");
    else std::snprintf(out, 8, "%.1f", 20 * std::log10(ratio));
}

// A gain close to unity is sent as unity exactly.
int32_t snapped(int32_t gain) { return gain > 15999 && gain < 16768 ? 0x4000 : gain; }

} // namespace

ALevelTable::ALevelTable()
{
    for (int32_t i = 0; i < 128; ++i) {
        int32_t g = 0;
        // The last step is set directly: the line below would give 26 * 630.15 + 16384 = 32768,
        // one more than an int16_t holds. Step 73 gives 8192, half of unity, and step 101 gives
        // 16384, unity itself.
        if (i == 127) g = 0x7FFF;
        else if (i >= 101) g = static_cast<int32_t>((i - 101) * 630.1538461538462) + 16384;
        else if (i >= 73) g = static_cast<int32_t>((i - 73) * 292.57142857142856) + 8192;
        else if (i >= 1) g = static_cast<int32_t>(1.5 * i * i);
        fader_[i] = static_cast<int16_t>(g);
        // The straight piece and the logarithm meet at step 32, both near 88.7. Below that the
        // logarithm would soon turn negative, and at step 0 it has no finite value.
        const double m = i < 32 ? std::trunc(i * 2.771875 * 256) : std::trunc((64 * std::log10(i / 127.0) + 127) * 256);
        meter_[i] = static_cast<int16_t>(std::min(m, 127.0 * 256));
        decibels(g / 16384.0, faderText_[i]);
        decibels(i / 127.0, meterText_[i]);
    }
}

// The mask wraps a position beyond the table instead of clamping it, so 128 reads entry 0, which
// is silence.
int32_t ALevelTable::fader_gain(int32_t position) const { return int32_t{fader_[position & 127]} << 16; }

void ALevelTable::fader_text(int32_t position, char* out) const { std::memcpy(out, faderText_[position & 127], 8); }

int32_t ALevelTable::meter_position(int32_t peak) const { return meter_[(peak >> 8) & 127]; }

void ALevelTable::meter_text(int32_t peak, char* out) const { std::memcpy(out, meterText_[(peak >> 8) & 127], 8); }

AChannelLevels::AChannelLevels() = default;

void AChannelLevels::gains(int32_t volume, int32_t level, int32_t pan, bool mute, int32_t law, int32_t* left, int32_t* right)
{
    if (mute) {
        *left = *right = 0;
        return;
    }
    // The added 1 lets a full level of 0x7FFF pass the volume unchanged: 0x6500 * 0x8000 >> 23 is
    // step 101, unity. Without it the product would fall just short and give step 100.
    const auto position = static_cast<int32_t>((int64_t{volume} * (level + 1)) >> 23);
    const int32_t g = level_table.fader_gain(position) >> 16;
    // Twice the table gain, so that a product with a 15-bit pan factor comes back to gain scale
    // after a shift by 16.
    const int64_t G = int64_t{level_table.fader_gain(position)} >> 15;
    int64_t l = 0, r = 0;
    if (pan >= kCentreLow && pan <= kCentreHigh) {
        l = r = law == 0 ? g / 2 : law == 1 ? static_cast<int64_t>(0.75 * g) : g;
    } else if (pan < kHardLeft) {
        l = g;
    } else if (pan >= kHardRight) {
        r = g;
    } else if (law == 0) {
        l = G * (0x7FFF - pan) >> 16;
        r = G * pan >> 16;
    } else if (law == 1) {
        const double x = pan / 32767.0;
        // Both sides reach 0.7079 at x = 0.5. At x = 0.75 the left factor is 0.25 * 1.4158 = 0.354
        // and the right one 1 - 0.5842 * 0.25 = 0.854.
        const double up = 2 * kMinus3dB, down = 2 * (1 - kMinus3dB);
        if (x >= 0.5) {
            l = G * static_cast<int64_t>((1 - x) * up * 32767) >> 16;
            r = G * static_cast<int64_t>((1 - down * (1 - x)) * 32767) >> 16;
        } else {
            l = G * static_cast<int64_t>((1 - down * x) * 32767) >> 16;
            r = G * static_cast<int64_t>(x * up * 32767) >> 16;
        }
    } else if (pan < 0x4000) {
        // The left side keeps its full gain while the right one rises with pan. At unity and pan
        // 0x2000 the right gain is 8192, and the left comes out as 16383, which snapped turns into
        // 0x4000.
        l = G * 0x7FFF >> 16;
        r = G * 2 * pan >> 16;
    } else {
        r = G * 0x7FFF >> 16;
        l = G * (0x7FFF - pan) >> 16;
    }
    *left = snapped(static_cast<int32_t>(l));
    *right = snapped(static_cast<int32_t>(r));
}

void AChannelLevels::recompute(int32_t channel)
{
    const Entry& e = entries_[channel];
    int32_t left = 0, right = 0;
    gains(e.volume, e.level, e.pan, e.mute, panLaw_, &left, &right);
    if (channel < kAudioChannels) audio_engine.SM_setParam(channel, 1, left, right, 0);
    else audio_engine.SM_setSubmixerParam(channel - kAudioChannels, 1, left, right, 0);
}

int32_t AChannelLevels::store(int32_t channel, int32_t Entry::*field, int32_t value, bool force)
{
    if (!valid(channel)) return 0;
    // The comparison is with the stored value, not with what the engine last received. After a raw
    // setter, setting the same value again sends nothing unless force is given.
    const bool changed = entries_[channel].*field != value;
    entries_[channel].*field = value;
    if (changed || force) recompute(channel);
    return 1;
}

int32_t AChannelLevels::setVolume(int32_t channel, int32_t volume, bool force) { return store(channel, &Entry::volume, volume, force); }
int32_t AChannelLevels::setLevel(int32_t channel, int32_t level, bool force) { return store(channel, &Entry::level, level, force); }
int32_t AChannelLevels::setPan(int32_t channel, int32_t pan, bool force) { return store(channel, &Entry::pan, pan, force); }

void AChannelLevels::setMute(int32_t channel, bool on)
{
    if (!valid(channel) || entries_[channel].mute == on) return;
    entries_[channel].mute = on;
    recompute(channel);
}

int32_t AChannelLevels::volume(int32_t channel) const { return valid(channel) ? entries_[channel].volume : 0; }
int32_t AChannelLevels::pan(int32_t channel) const { return valid(channel) ? entries_[channel].pan : 0; }
bool AChannelLevels::mute(int32_t channel) const { return valid(channel) && entries_[channel].mute; }

void AChannelLevels::setRawVolume(int32_t channel, int32_t volume)
{
    if (valid(channel)) entries_[channel].volume = volume;
}
void AChannelLevels::setRawPan(int32_t channel, int32_t pan)
{
    if (valid(channel)) entries_[channel].pan = pan;
}
void AChannelLevels::setRawMute(int32_t channel, bool on)
{
    if (valid(channel)) entries_[channel].mute = on;
}

void AChannelLevels::setPanLaw(int32_t mode)
{
    if (mode < 0 || mode > 2) mode = 0;
    if (mode == panLaw_) return;
    panLaw_ = mode;
    for (int32_t c = 0; c < kChannels; ++c) recompute(c);
}

void AChannelLevels::removeChannel(int32_t index)
{
    if (!valid(index)) return;
    // The entries move but the engine is not called, so its gains stay as they were until the
    // channels are recomputed.
    std::copy(entries_ + index + 1, entries_ + kChannels, entries_ + index);
    entries_[kChannels - 1] = Entry{};
}

void AChannelLevels::insertChannel(int32_t index)
{
    if (!valid(index)) return;
    // Copying from the back keeps the overlapping entries intact; the last entry drops out.
    std::copy_backward(entries_ + index, entries_ + kChannels - 1, entries_ + kChannels);
    entries_[index] = Entry{};
}
