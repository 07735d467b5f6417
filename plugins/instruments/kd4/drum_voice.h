#pragma once
// One of KD-4's 32 sample voices: a note finds its zone in the zone map by key and velocity
// and plays the zone's data once, start to end, at gains fixed when it starts (slot volume
// and pan, velocity sensitivity, the zone's levels). Samples are at the host's rate already,
// so rendering is a multiply-add per channel and frame. Processing thread only.

#include <cstdint>

#include "plugins/kit/voice_framework.h"

class DrumMachine;
struct DrumZone;
struct GroupListEntry;

class DrumVoice : public SynthVoice {
public:
    static constexpr int32_t kFadeFrames = 64;

    explicit DrumVoice(DrumMachine* machine);

    void noteOn(int32_t key, double velocity) override;
    // A drum note plays on past its note-off; while a kit loads the voice is freed at once.
    bool noteOff(int32_t, int32_t) override;
    // Fades out over the next 64 frames.
    bool steal() override;
    // The manager takes the voice back: it leaves its group.
    void reset() override;
    void render(float** inputs, float** outputs, int32_t frames) override;

    const DrumZone* getZone() const { return zone; }
    int32_t getRemaining() const { return remaining; }

private:
    void finish();
    void leaveGroup();

    DrumMachine* machine;
    const DrumZone* zone = nullptr;
    const float* cursor = nullptr;  // the next frame to play
    int32_t remaining = 0;          // frames still to play
    int32_t slot = 0;
    int32_t fadeFrames = 0;
    GroupListEntry* groupEntry = nullptr;
    int32_t group = 0;
    bool stereo = false;
};
