#pragma once
// The rule that keeps the video at the song position: the song's time in milliseconds from
// the real-time extension's time record (read field by field, without the real-time lock),
// and the follow tick that moves, starts, stops or speeds the player on each frame tick.

#include <cstdint>

#include "realtime/keld32/time_record.h"
#include "videomonitor/video_player.h"

namespace videomonitor {

// What a tick reads of the time record.
struct SongTimes {
    int32_t position = 0;     // ticks
    int32_t tempo = 120000;   // bpm x 1000
    bool running = false;
    int16_t frameType = 1;    // 0 = 24, 1 = 25, 2 and 3 = 30, above 3 = 29.97 frames a second
    int32_t left = 0, right = 0;   // locators, ticks
    bool cycle = false;
    int32_t stampMs = 0;      // system ms at which the position was last advanced
    int32_t prerollMs = 0;
};
SongTimes read_song_times(const TmTimeRecord& record);

// An SMPTE value (80ths of a frame) in milliseconds for the frame type.
int32_t smpte_to_ms(int32_t value, int16_t frameType);

class VideoFollower {
public:
    using ToSmpte = int32_t (*)(int32_t ticks);
    explicit VideoFollower(ToSmpte toSmpte) : toSmpte_(toSmpte) {}

    // The song's time at system time now: with cycle on, the preroll after a wrap to the left
    // locator still counts as the pass before it.
    int32_t songMs(const SongTimes& t, uint32_t now);
    int32_t stoppedMs(const SongTimes& t, int32_t offsetMs) const;
    // The next tick starts or stops the video as the song does.
    void prepare(bool songRunning) { lastRunning_ = !songRunning; }
    // The follow tick (nothing with following off).
    void tick(VideoPlayer& player, const SongTimes& t, uint32_t now, int32_t offsetMs, bool follow);
    // A changed offset: the next tick jumps the video to its new place.
    void offsetChanged() { lastSong_ += 750; }

private:
    ToSmpte toSmpte_;
    bool lastRunning_ = false;
    bool cyclePass_ = false;
    int32_t lastSong_ = 0;
    uint32_t lastNow_ = 0;
    int32_t lastStopped_ = 0;
};

}  // namespace videomonitor
