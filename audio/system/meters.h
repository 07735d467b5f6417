#pragma once
// The meters of the mixer channels and output ports: the engine's peaks turned into falling
// meter positions (26 steps of 256 per millisecond) with held peaks, and, when the output
// latency is 80 ms or more, a ring of 20 ms frames that delays what is shown by that latency,
// so that a meter moves with what is heard. Every getter first brings the values up to date.
// User-interface thread.

#include <cstdint>

class AMeterHistory {
public:
    static constexpr int32_t kAudioChannels = 32;
    static constexpr int32_t kValues = 184;   // 56 channels, then 128 outputs
    AMeterHistory() = default;
    ~AMeterHistory();
    AMeterHistory(const AMeterHistory&) = delete;
    AMeterHistory& operator=(const AMeterHistory&) = delete;

    // Channels above 31 are group channels (number - 32); 0 beyond the counts.
    int32_t channelMeter(int32_t channel);
    int32_t outputMeter(int32_t output);
    // The held peak, which is then reset.
    int32_t channelPeak(int32_t channel);
    int32_t outputPeak(int32_t output);
    void update();
    int32_t frameCount() const { return frames_; }

private:
    int32_t lookup(int32_t index, bool held, bool output);
    void resize(int32_t latency, double rate, int32_t channels, int32_t outputs);

    static constexpr double kInterval = 20000000;   // ns
    static constexpr int32_t kFallPerMs = 26;
    double lastUpdate_ = 0;                          // ns
    int16_t display_[kValues] = {};
    int16_t held_[kValues] = {};
    int32_t* history_ = nullptr;                     // frames of (display, held) pairs
    int32_t frames_ = 0;
    int32_t current_ = 0;
    int32_t lastLatency_ = -1;
    double lastRate_ = 0;
    int32_t channels_ = 0;                           // audio and group channels
    int32_t outputs_ = 0;
};
extern AMeterHistory meter_history;
