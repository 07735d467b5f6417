/*
 * Turns the song's tick position into milliseconds and drives a VideoPlayer from it. On a tick,
 * songMs gives the song's time, and VideoFollower compares it with the values kept from the tick
 * before to choose between a jump and a speed correction. While the song stands still, the player
 * is moved only when its place changes.
 */
#include "videomonitor/video_follow.h"

#include <cstdlib>

namespace videomonitor {

SongTimes read_song_times(const TmTimeRecord& r)
{
    SongTimes t;
    t.position = r.position;
    t.tempo = r.tempo;
    t.running = r.running != 0;
    t.frameType = r.frameType;
    t.left = r.leftLocator;
    t.right = r.rightLocator;
    t.cycle = r.cycleOn != 0;
    t.stampMs = r.currentMs;
    t.prerollMs = r.prerollMs;
    return t;
}

// At 25 frames a second there are 80 * 25 = 2000 units a second, hence the division by 2; 24
// frames give 1920 and 30 give 2400.
int32_t smpte_to_ms(int32_t value, int16_t frameType)
{
    switch (frameType) {
    case 1: return value / 2;
    case 0: return value * 100 / 192;
    case 2:
    case 3: return value * 10 / 24;
    default: return value * 10 / 24 * 1000 / 1001;
    }
}

int32_t VideoFollower::songMs(const SongTimes& t, uint32_t now)
{
    int32_t position = t.position;
    if (t.cycle && position > t.left && position < t.right) {
        // The ticks the preroll lasts at the current tempo.
        const float x = float(t.tempo) / 156250.0f * float(t.prerollMs);
        // At tempo 120000 a preroll of 500 ms is 384 ticks. Once past left + 384, a position below
        // it must have wrapped: with locators 1536 and 4608, 1636 counts as 4708.
        if (float(position) > float(t.left) + x) cyclePass_ = true;
        if (cyclePass_ && float(position) < float(t.left) + x) position += t.right - t.left;
    } else {
        cyclePass_ = false;
    }
    const int32_t ms = smpte_to_ms(toSmpte_(position), t.frameType);
    return ms + int32_t(now) - t.stampMs - t.prerollMs;
}

int32_t VideoFollower::stoppedMs(const SongTimes& t, int32_t offsetMs) const
{
    return smpte_to_ms(toSmpte_(t.position), t.frameType) - offsetMs;
}

void VideoFollower::tick(VideoPlayer& player, const SongTimes& t, uint32_t now, int32_t offsetMs, bool follow)
{
    if (!follow) return;
    const int32_t song = songMs(t, now);
    if (t.running != lastRunning_) {
        lastRunning_ = t.running;
        if (t.running) {
            player.goTo(song - offsetMs);
            player.play();
        } else {
            player.stop();
            lastStopped_ = stoppedMs(t, offsetMs) - 1;   // so that the stopped branch places it
        }
    }
    if (t.running) {
        // A song that moved 2000 ms in 40 ms is 1960 off and jumps. The 750 added by offsetChanged
        // exceeds the limit in the same way.
        if (std::abs((song - lastSong_) - int32_t(now - lastNow_)) > 75)
            player.goTo(song - offsetMs);   // the song jumped
        else
            player.follow(song - offsetMs, false);
        lastSong_ = song;
        lastNow_ = now;
    } else {
        const int32_t stopped = stoppedMs(t, offsetMs);
        if (stopped != lastStopped_) {
            lastStopped_ = stopped;
            player.goTo(stopped);
        }
    }
    player.paintHook3();
}

}  // namespace videomonitor
