#pragma once
// The audio timer: a timed event queue on the real-time clock (subframes of the song time) that
// delivers scheduled plug-in automation when the song reaches it. It is a task of the real-time
// extension (every 16 steps of its real-time list, 80 subframes), made when the engine opens and
// removed when it closes. The task's callbacks run on the timer thread and allocate nothing.
//
// Beside it, the conversions between sample counts and subframes at the audio system's current
// rate that the other audio units share.

#include <cstdint>

#include "audio/system/timed_event_queue.h"
#include "realtime/keld32/records.h"

class AAudioTimer : public ATimedEventQueue {
public:
    AAudioTimer();
    ~AAudioTimer() override;

    void fire(double time, int32_t a, int32_t b, int32_t c, int32_t d) override;
    bool onTick(double tickTime, double nextTickTime) override;
    double now() override;
    void enableTicks() override;
    void disableTicks() override;
    void start(double time) override;

    // One tick of the task: 80 subframes on, what became due delivered.
    void taskTick();
    void timeChanged();
    bool installed() const { return task_.id > 0; }
    TmTask& task() { return task_; }
    double audioOffset() const { return audioOffset_; }
    double nowOffset() const { return nowOffset_; }

private:
    double interval_ = 16.0;        // clock steps of the task
    double audioOffset_ = 0;        // subframes
    double nowOffset_ = 0;          // subframes added to the song time
    TmTask task_{};
};

AAudioTimer* create_audio_timer();
void free_audio_timer(AAudioTimer* timer);
// Schedules an automation event at a sample time (-1: now).
void schedule_audio_event(int32_t sampleTime, int32_t event, int32_t value);

// At the audio system's current rate.
double signed_samples_to_subframes(double samples);
double subframes_to_samples_now(double subframes);
int32_t ticks_to_samples_now(int32_t ticks);
int32_t audio_offset_samples();
// The song position where the engine's last recording began, in subframes.
int32_t record_trigger_subframes();
