#pragma once
// The voice framework under the instruments: a VoiceManager owns a fixed pool of SynthVoice
// objects, turns the MIDI bytes of an event list into note and controller calls, keeps the
// sixteen channels' controller state and renders each sounding voice over the part of the
// block that belongs to it, so notes start and stop at the frame their events name.
//
// Two revisions: the newest (sustain pedal, mono mode, held-note memory, channelNotesOff)
// and the older one some instruments carry, where controller 64 is a plain controller and,
// in one variant, controller 1 is stored as a 14-bit value. The manager is given its
// revision at construction; the differences are switched, not copied.
//
// Threads: everything runs on the host's processing thread; no locks. Nothing allocates
// after construction: voices only move between the free list and the in-use list.

#include <cstdint>
#include <vector>

#include "plugins/kit/orb_protocol.h"

class OrbPlugin2;
class VoiceManager;

// The frequency of a pitch given in octaves above key 0 (a MIDI key / 12): key 69 is 440 Hz.
double noteFrequency(double octaves);

class SynthVoice {
public:
    static constexpr int32_t kPanNoiseSize = 16384;
    enum State : int32_t { stateFree = 0, stateSounding = 1, stateFinished = 2 };

    SynthVoice(OrbPlugin2* owner, int32_t channel);
    virtual ~SynthVoice() = default;
    SynthVoice(const SynthVoice&) = delete;
    SynthVoice& operator=(const SynthVoice&) = delete;

    virtual void noteOn(int32_t key, double velocity);
    // True: the voice goes on sounding (its release); false: it may be taken back at once.
    virtual bool noteOff(int32_t, int32_t) { return false; }
    // True: the voice fades out by itself and sets state finished when done.
    virtual bool steal() { return false; }
    virtual void reset() {}
    virtual void volumeChanged(double) { updateGains(); }
    virtual void panChanged(double) { updateGains(); }
    virtual void pitchBendChanged(double) {}
    virtual void modulationChanged(double) {}
    virtual void controllerChanged(int32_t, int32_t) {}
    virtual void panLfoChanged(double) {
        if (usePanLfo) updateGains();
    }
    virtual void render(float** inputs, float** outputs, int32_t frames);

    void setGainOptions(bool pan, bool vel, bool panLfo) {
        usePan = pan;
        useVelocity = vel;
        usePanLfo = panLfo;
    }

    double volume = 0.75;
    double pan = 0.5;
    double velocity = 0.5;
    double pitchBend = 0.0;
    double modulation = 0.0;
    double gainLeft = 0.5;
    double gainRight = 0.5;
    double panLfoDepth = 0.0;
    double panLfoValue = 0.0;
    struct PanNoise {
        const float* table;
        int32_t position = kPanNoiseSize - 1;
        bool reverse = false;
    } panNoise;
    SynthVoice* next = nullptr;      // toward older voices
    SynthVoice* previous = nullptr;  // toward newer voices
    VoiceManager* manager = nullptr;
    OrbPlugin2* owner;
    int32_t key = 54;
    int32_t program;
    int32_t channel;
    int32_t startOffset = 0;
    int32_t releaseOffset = 0;
    int32_t velocityValue = 0;
    int32_t state = stateFree;
    bool released = false;
    bool stealing = false;
    bool usePan = false;
    bool useVelocity = false;
    bool usePanLfo = false;
    bool sustained = false;

protected:
    // Recomputes gainLeft and gainRight from pan, velocity, volume and the pan noise.
    void updateGains();
};

// The library-wide pan noise table, entries in [-1, 1], filled on first use.
const float* panNoiseTable();

class VoiceManager {
public:
    enum class Revision {
        newest,      // sustain pedal, mono mode and held-note memory
        older,       // controller 64 goes to `controller`; no mono mode
        olderWide,   // as older, with controller 1 stored as (1 + 128 x value) / 16384
    };
    static constexpr int32_t kChannels = 16;
    static constexpr int32_t kHeldNotes = 15;
    static constexpr int32_t kMaxPins = 8;

    VoiceManager(OrbPlugin2* owner, int32_t voiceCount, Revision revision = Revision::newest);
    virtual ~VoiceManager();
    VoiceManager(const VoiceManager&) = delete;
    VoiceManager& operator=(const VoiceManager&) = delete;

    virtual void setVoiceLimit(int32_t limit) { voiceLimit = limit; }
    virtual void killAllVoices();
    virtual bool takeProgramChanged();
    virtual void addVoice(SynthVoice* voice);
    virtual void processEvents(const OrbEventList* events);
    virtual void renderBlock(float** inputs, float** outputs, int32_t frames);
    virtual void process(float** inputs, float** outputs, int32_t frames) { renderBlock(inputs, outputs, frames); }
    virtual void rewindVoices() { cursor = 0; }
    virtual SynthVoice* nextSoundingVoice();
    virtual int32_t getProgram(int32_t channel);
    virtual void parseMidiByte(int16_t byte, int32_t deltaFrames);
    virtual void noteOn(int16_t channel, int16_t key, int16_t velocity, int32_t deltaFrames);
    virtual void noteOff(int16_t channel, int16_t key, int32_t deltaFrames);
    virtual void allNotesOff();
    virtual void channelNotesOff(int32_t channel, bool immediately);
    virtual void pitchBend(int16_t channel, int16_t lsb, int16_t msb);
    // The wide variant passes the controller number as lsb and the value as msb.
    virtual void modulation(int16_t channel, int16_t lsb, int16_t msb);
    virtual bool volume(int16_t channel, int16_t value);
    virtual bool pan(int16_t channel, int16_t value);
    virtual bool programChange(int16_t channel, int16_t program);
    virtual void sustain(int16_t channel, int16_t value);
    virtual void controller(int16_t channel, int16_t controller, int16_t value);
    virtual SynthVoice* allocateVoice(int16_t channel, int16_t key);
    virtual void freeVoice(SynthVoice* voice);
    virtual void setMonoMode(int32_t channel, bool on);
    // Back to the state after construction, keeping the voices' memory: every voice is freed,
    // made anew in place by `renew` and pooled again in the order addVoice gave them.
    void restart(void (*renew)(SynthVoice* voice, void* context), void* context);

    Revision revision() const { return revision_; }
    int32_t getPoolSize() const { return poolSize; }
    int32_t getVoicesInUse() const { return voicesInUse; }
    SynthVoice* getNewestVoice() const { return newestVoice; }
    SynthVoice* getOldestVoice() const { return oldestVoice; }
    double getChannelVolume(int32_t channel) const { return channelVolume[channel & 15]; }
    double getChannelPan(int32_t channel) const { return channelPan[channel & 15]; }
    double getChannelBend(int32_t channel) const { return channelBend[channel & 15]; }
    double getChannelModulation(int32_t channel) const { return channelModulation[channel & 15]; }
    bool isPedalDown(int32_t channel) const { return pedalDown[channel & 15]; }
    int32_t getHeldCount(int32_t channel) const { return heldCount[channel & 15]; }

protected:
    double channelVolume[kChannels];
    double channelPan[kChannels];
    double channelBend[kChannels];
    double channelModulation[kChannels];
    double channelPanLfoDepth[kChannels];
    SynthVoice* freeVoices = nullptr;
    SynthVoice* newestVoice = nullptr;
    SynthVoice* oldestVoice = nullptr;
    OrbPlugin2* owner;
    int32_t poolSize = 0;
    int32_t voicesInUse = 0;
    int32_t statusDelta = 0;
    int32_t cursor = 0;
    int32_t voiceLimit = 0;
    int16_t channelProgram[kChannels];
    int8_t heldCount[kChannels];
    struct HeldNote {
        uint8_t key;
        uint8_t velocity;
    } heldNotes[kChannels][kHeldNotes];
    bool monoMode[kChannels];
    bool pedalDown[kChannels];
    int16_t statusType = 0;
    int16_t statusChannel = 0;
    int16_t firstData = 0;
    int16_t haveFirstData = 0;
    bool programChanged = false;

private:
    void resetChannels();
    // noteOff (0, 0) on a sounding voice: released on true, freed on false.
    void releaseVoice(SynthVoice* voice);
    void renderVoice(SynthVoice* voice, float** inputs, float** outputs, int32_t frames);

    Revision revision_;
    std::vector<SynthVoice*> added;  // every pooled voice, in the order of addVoice
};
