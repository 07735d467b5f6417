#pragma once
// The audio metronome: clicks queued in the engine at the sample positions of the song's beats
// while the song plays, and the precount's clicks while it stands. It sits in the real-time
// extension's click hook (service table slot 15) in place of the previous hook, which comes back
// when the generator is freed. The hook runs on the timer thread: it allocates nothing and
// queues at most 8 clicks per call. Without a click sound (SM_makeClick refused) it does
// nothing.

#include <cstdint>

#include "audio/system/time_converter.h"

struct TempoMapRecord;
struct TmTimeRecord;

class AClickGenerator {
public:
    explicit AClickGenerator(double rate);

    void hook();   // one click hook call
    void stop();
    bool ready() const { return ready_; }
    bool playing() const { return playing_; }
    bool precounting() const { return precount_; }
    void endPrecount() { precount_ = false; }
    int32_t cycleOffset() const { return cycleOffset_; }
    int32_t nextClickTick() const { return nextTick_; }

private:
    void precountStep();
    void startPrecount();
    void startSongClicks();
    void queueSongClick();
    void takeSignatures(int32_t upTo);

    TmTimeRecord& record_;
    const TempoMapRecord* cursor_ = nullptr;   // the signature record reached
    bool playing_ = false;
    bool ready_ = false;
    bool precount_ = false;
    int32_t nextTick_ = 0;                      // ticks
    int32_t beatsPerBar_ = 4;
    int32_t beat_ = 1;                          // counts down to the downbeat
    int32_t clickInterval_ = 384;               // ticks
    int32_t precountInterval_ = 22050;          // samples
    int32_t precountBarsLeft_ = 0;
    int32_t precountBeatsPerBar_ = 4;
    int32_t precountBeat_ = 0;
    int32_t nextPrecountSample_ = 0;
    int32_t cycleOffset_ = 0;                   // samples
    ATimeConverter converter_;
};

// Made by the device's start-up reset, freed at close.
void create_click_generator();
void free_click_generator();
AClickGenerator* click_generator();
int32_t click_tick(uint8_t note);
void set_click_switch(int32_t value);
// The audio system's click switch as the click settings hand it over.
inline void set_audio_click(int16_t on) { set_click_switch(on); }
void stop_click_if_playing();
// The click interval in ticks of a signature denominator 0..16 (384 beyond the table).
int32_t click_interval_for(int32_t denominator);
