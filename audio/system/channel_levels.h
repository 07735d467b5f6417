#pragma once
// Levels of the mixer channels as the engine applies them: the fixed level table (the fader
// law, the meter law and their decibel texts) and `AChannelLevels`, which turns each
// channel's fader volume, automation level, pan and mute into the left and right gains it
// sends to the engine. Channels 0..31 are the audio channels, 32..55 the group channels.
// Values are 0..0x7FFF; 0x4000 is unity gain and pan centre.
//
// The user-interface thread sets volume, pan and mute; the engine thread's parameter feeder
// sets automation level and pan. Both only store int32 values and call the engine.

#include <cstdint>

class ALevelTable {
public:
    ALevelTable();
    // The fader gain of a 7-bit position, shifted left by 16.
    int32_t fader_gain(int32_t position) const;
    void fader_text(int32_t position, char* out) const;   // 8 characters
    // The meter position (x 256) of a 15-bit peak.
    int32_t meter_position(int32_t peak) const;
    void meter_text(int32_t peak, char* out) const;

private:
    int16_t fader_[128];
    int16_t meter_[128];
    char faderText_[128][8];
    char meterText_[128][8];
};
extern const ALevelTable level_table;

class AChannelLevels {
public:
    static constexpr int32_t kChannels = 56;
    static constexpr int32_t kDefaultVolume = 0x6500;
    AChannelLevels();

    // Store and recompute when the value changed or `force`; 0 for a channel outside 0..55.
    int32_t setVolume(int32_t channel, int32_t volume, bool force);
    int32_t setLevel(int32_t channel, int32_t level, bool force);
    int32_t setPan(int32_t channel, int32_t pan, bool force);
    void setMute(int32_t channel, bool on);
    int32_t volume(int32_t channel) const;
    int32_t pan(int32_t channel) const;
    bool mute(int32_t channel) const;
    // Without recompute, as a mixer channel loads.
    void setRawVolume(int32_t channel, int32_t volume);
    void setRawPan(int32_t channel, int32_t pan);
    void setRawMute(int32_t channel, bool on);
    // 0, 1 or 2 (anything else is 0); a change recomputes every channel.
    void setPanLaw(int32_t mode);
    int32_t panLaw() const { return panLaw_; }
    // Group channels come and go: the entries above `index` move down or up by one, the freed
    // entry takes the defaults.
    void removeChannel(int32_t index);
    void insertChannel(int32_t index);
    // The gains of a channel's settings, as sent.
    static void gains(int32_t volume, int32_t level, int32_t pan, bool mute, int32_t law, int32_t* left, int32_t* right);

private:
    struct Entry {
        int32_t volume = kDefaultVolume;
        int32_t level = 0x7FFF;
        int32_t pan = 0x4000;
        bool mute = false;
    };
    static bool valid(int32_t channel) { return channel >= 0 && channel < kChannels; }
    void recompute(int32_t channel);
    int32_t store(int32_t channel, int32_t Entry::*field, int32_t value, bool force);

    Entry entries_[kChannels];
    int32_t panLaw_ = 0;
};
extern AChannelLevels channel_levels;
