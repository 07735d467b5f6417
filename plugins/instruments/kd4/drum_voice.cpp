/*
 * Plays one zone's sample for one note and mixes it into the machine's output. noteOn looks the
 * zone up, fixes the gains and points a cursor into the zone's own data; each render call then
 * adds the next stretch to the buffers and moves the cursor on, until the frames or a steal's fade
 * run out. The samples are not copied, so the zone has to stay in place as long as a voice is
 * playing it.
 */
#include "plugins/instruments/kd4/drum_voice.h"

#include <algorithm>

#include "plugins/instruments/kd4/drum_kit.h"
#include "plugins/instruments/kd4/drum_machine.h"

DrumVoice::DrumVoice(DrumMachine* machine) : SynthVoice(machine, 0), machine(machine) {
    gainLeft = gainRight = 1.0;
}

void DrumVoice::noteOn(int32_t k, double vel) {
    // A voice the manager hands on without freeing it may still be listed in a group.
    leaveGroup();
    // The map has a row of 128 velocities per key: key 36 at velocity 100 reads cell 36 * 128 +
    // 100 = 4708.
    zone = machine->isLoading() ? nullptr : machine->getZoneMap().cell(k * 128 + velocityValue);
    if (!zone || zone->slot < 0 || zone->slot >= DrumMachine::kSlots || !zone->hasData()) {
        zone = nullptr;
        state = stateFinished;
        return;
    }
    cursor = zone->data.data();
    // Rounded down to an even count: 1001 frames play as 1000.
    remaining = zone->length & ~1;
    stereo = zone->stereo;
    slot = zone->slot;
    fadeFrames = 0;
    const double v = machine->getParameter(DrumMachine::velocit);
    // With v at 0 the factor is 0.5 whatever the velocity; with v at 1 it is vel itself.
    const double g = volume * ((1.0 - v) * 0.5 + v * vel);
    gainLeft = zone->levelLeft * machine->slotGain(slot, false) * g;
    gainRight = zone->levelRight * machine->slotGain(slot, true) * g;
    if (zone->groupLimit != 0 && zone->group >= 0 && zone->group < DrumMachine::kGroups) {
        group = zone->group;
        groupEntry = machine->groupList(group).addVoice(this);
    }
}

bool DrumVoice::noteOff(int32_t, int32_t) {
    if (!machine->isLoading()) return true;
    leaveGroup();
    return false;
}

bool DrumVoice::steal() {
    fadeFrames = kFadeFrames;
    stealing = true;
    return true;
}

void DrumVoice::reset() {
    leaveGroup();
    zone = nullptr;
    remaining = 0;
}

void DrumVoice::leaveGroup() {
    if (!groupEntry) return;
    machine->groupList(group).removeEntry(groupEntry);
    // Cleared after the removal, so finish followed by reset takes the entry out once.
    groupEntry = nullptr;
}

void DrumVoice::finish() {
    machine->setSlotActive(slot, false);
    state = stateFinished;
    stealing = false;
    leaveGroup();
}

void DrumVoice::render(float**, float** outputs, int32_t frames) {
    if (!zone || remaining <= 0) {
        finish();
        return;
    }
    // A note that starts at the very end of a block gets an empty piece of it.
    if (frames <= 0) return;
    machine->setSlotActive(slot, true);
    float* left = outputs[0];
    float* right = outputs[1];
    const int32_t n = stealing ? std::min({frames, fadeFrames, remaining}) : std::min(frames, remaining);
    float gl = float(gainLeft), gr = float(gainRight);
    const float* s = cursor;
    if (!stealing) {
        if (stereo) {
            for (int32_t i = 0; i < n; ++i, s += 2) {
                left[i] += s[0] * gl;
                right[i] += s[1] * gr;
            }
        } else {
            for (int32_t i = 0; i < n; ++i, ++s) {
                left[i] += s[0] * gl;
                right[i] += s[0] * gr;
            }
        }
    } else {
        const float dl = gl / float(n), dr = gr / float(n);
        // Mono reads s[0] for both sides; stereo takes s[1] for the right and moves on two floats
        // a frame.
        const int32_t step = stereo ? 1 : 0;
        for (int32_t i = 0; i < n; ++i, s += 1 + step) {
            left[i] += s[0] * gl;
            right[i] += s[step] * gr;
            gl -= dl;
            gr -= dr;
        }
        gainLeft = gl;
        gainRight = gr;
        fadeFrames -= n;
    }
    cursor = s;
    remaining -= n;
    if (remaining == 0 || (stealing && fadeFrames <= 0)) finish();
}
