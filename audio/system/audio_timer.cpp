/*
 * Plug-in automation scheduled at sample times is held in a timed queue and delivered from a task
 * of the real-time extension. The task's plain callbacks reach the one timer object through a
 * file-level pointer, which is set before the task is registered and cleared after it is removed.
 * Each tick moves the queue's clock on, and events that come due go through fire, where the audio
 * links decode and apply them. Scheduling converts samples to subframes at the current rate and
 * enters the queue under the real-time lock.
 */
#include "audio/system/audio_timer.h"

#include <cmath>
#include <new>

#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/recording/recording.h"
#include "audio/system/tick_conversion.h"
#include "audio/system/time_converter.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/time_record.h"
#include "song/model/rt_lock.h"

namespace {

constexpr double kQueueInterval = 2000.0;
constexpr int32_t kQueueEvents = 8192;
constexpr int16_t kTaskInterval = 16;
constexpr int16_t kRealTimeList = 1;
constexpr int16_t kTaskPriority = -10000;
constexpr double kSubframesPerTaskStep = 5.0;

AAudioTimer* g_timer = nullptr;

void timer_tick(TmTask*)
{
    if (g_timer != nullptr) g_timer->taskTick();
}
void timer_start()
{
    if (g_timer != nullptr) g_timer->enableTicks();
}
void timer_stop()
{
    if (g_timer != nullptr) g_timer->disableTicks();
}
void timer_locate(int32_t, int32_t)
{
    // Both arguments are ignored: the queue restarts from the time record's song time.
    if (g_timer != nullptr) g_timer->start(time_record().time);
}
void timer_locators(int32_t, int32_t) {}
void timer_cycle_jump() {}
void timer_time_changed(TmTask*)
{
    if (g_timer != nullptr) g_timer->timeChanged();
}

double current_rate() { return audio_system != nullptr ? audio_system->rate : kAudioDefaultRate; }

} // namespace

AAudioTimer::AAudioTimer() : ATimedEventQueue(kQueueInterval, kQueueEvents)
{
    audioOffset_ = ms_to_subframes(audio_system_links.audio_offset_ms());
    task_.tick = timer_tick;
    task_.start = timer_start;
    task_.stop = timer_stop;
    task_.locate = timer_locate;
    task_.locators = timer_locators;
    task_.cycleJump = timer_cycle_jump;
    task_.clock = timer_time_changed;
    task_.divider = kTaskInterval;
    task_.timeBase = kRealTimeList;
    task_.priority = kTaskPriority;
    task_.dividerCopy = kTaskInterval;
}

AAudioTimer::~AAudioTimer()
{
    // The task goes first, while the pointer its callbacks use is still set.
    if (installed()) TM(33, static_cast<int>(task_.id));
    if (g_timer == this) g_timer = nullptr;
}

void AAudioTimer::taskTick()
{
    // 16 clock steps of 5 subframes each make 80 subframes per tick.
    advance(interval_ * kSubframesPerTaskStep);
}

// The offset holds until the next start, enable or disable, which set it back to 0; now() adds it
// to the song time.
void AAudioTimer::timeChanged() { nowOffset_ = time_record().timecodeOffset; }

bool AAudioTimer::onTick(double, double) { return false; }

double AAudioTimer::now() { return time_record().time + nowOffset_; }

void AAudioTimer::enableTicks()
{
    ATimedEventQueue::enableTicks();
    nowOffset_ = 0;
}

void AAudioTimer::disableTicks()
{
    ATimedEventQueue::disableTicks();
    nowOffset_ = 0;
    clear();
}

void AAudioTimer::start(double time)
{
    setQueueTime(time);
    // Read again at each start, so a changed offset applies to events scheduled from then on.
    audioOffset_ = ms_to_subframes(audio_system_links.audio_offset_ms());
    nowOffset_ = 0;
    setRunning(true);
}

void AAudioTimer::fire(double, int32_t a, int32_t b, int32_t, int32_t)
{
    int32_t kind = 0, slot = 0, index = 0, parameter = -1;
    // The first value packs kind, slot, index and parameter, and the second is the value to apply.
    // An event that does not decode is dropped.
    if (!audio_system_links.decode_automation_event(a, &kind, &slot, &index, &parameter)) return;
    switch (kind) {
    case 0:
    case 1:
    // Kind 1 has its index shifted by 2, so index 3 is passed on as 5; kinds 0 and 2 pass theirs
    // unchanged.
    case 2: audio_system_links.apply_timed_plugin_event(kind, slot, kind == 1 ? index + 2 : index, parameter, b); break;
    default: break;
    }
}

AAudioTimer* create_audio_timer()
{
    auto* timer = new (std::nothrow) AAudioTimer();
    if (timer == nullptr) return nullptr;
    g_timer = timer;
    const auto id = static_cast<int16_t>(TM(32, &timer->task(), 0));
    if (id < 0) {
        // The extension has no room for the task: the timer stays, delivering only what is due
        // when it is scheduled.
        timer->start(time_record().time);
    }
    return timer;
}

void free_audio_timer(AAudioTimer* timer) { delete timer; }

void schedule_audio_event(int32_t sampleTime, int32_t event, int32_t value)
{
    AAudioTimer* t = g_timer;
    if (t == nullptr) return;
    // The audio offset is taken off after the conversion: a sample time worth 1000 subframes with
    // an offset of 40 is queued at 960.
    const double time =
        sampleTime < 0 ? time_record().time : signed_samples_to_subframes(sampleTime) - t->audioOffset();
    // The queue has no lock of its own: the timer's tick waits while the lock is held here.
    const int16_t entered = enter_rt_lock();
    t->schedule(time, event, value, 0, 0);
    leave_rt_lock(entered);
}

double signed_samples_to_subframes(double samples)
{
    // The conversion works on the magnitude, cut to a whole sample, and the sign is put back
    // afterwards: -100.7 samples gives minus the subframes of 100.
    const double magnitude = samples_to_subframes(static_cast<int32_t>(std::fabs(samples)), static_cast<int32_t>(current_rate()));
    return samples < 0 ? -magnitude : magnitude;
}

double subframes_to_samples_now(double subframes)
{
    return subframes_to_samples(static_cast<int32_t>(std::fabs(subframes)), static_cast<int32_t>(current_rate()));
}

int32_t ticks_to_samples_now(int32_t ticks) { return ticks_to_samples(ticks, static_cast<int32_t>(current_rate())); }

int32_t record_trigger_subframes()
{
    return static_cast<int32_t>(std::lround(signed_samples_to_subframes(record_state.triggerSample())));
}

int32_t audio_offset_samples()
{
    // The fraction is cut off: 5 ms at 44100 Hz is 220.5 and gives 220 samples.
    return static_cast<int32_t>(current_rate() * audio_system_links.audio_offset_ms() * 0.001);
}
