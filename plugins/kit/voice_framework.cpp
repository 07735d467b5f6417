/*
 * Plays MIDI through a pool of synthesizer voices. processEvents feeds bytes to parseMidiByte,
 * which assembles messages and calls the note, controller and program handlers; renderBlock then
 * renders the sounding voices, honouring offsets inside the block, so a block's events must be
 * processed first. A voice is on either the free list or the in-use list, which runs from
 * newestVoice to oldestVoice through `next`; allocateVoice and freeVoice move it between them.
 * Channel settings are copied into a voice at note-on, and later changes, except of program, are
 * pushed to sounding voices.
 */
#include "plugins/kit/voice_framework.h"

#include <algorithm>
#include <cmath>

#include "plugins/kit/orb_plugin2.h"

// Octaves count up from MIDI note 0. Note 69 is 69 / 12 = 5.75 octaves, which gives 440 Hz.
double noteFrequency(double octaves) { return 8.1757982601 * std::pow(2.0, octaves); }

const float* panNoiseTable() {
    // A fixed generator of our own (0 to 32767), so every machine gets the same table.
    static const struct Table {
        float values[SynthVoice::kPanNoiseSize];
        Table() {
            uint32_t seed = 1;
            for (float& v : values) {
                seed = seed * 1103515245u + 12345u;
                const int32_t r = int32_t((seed >> 16) & 0x7FFF);
                // Maps 0 to -1 and 32767 to +1. The first step from seed 1 gives r = 16838, about
                // 0.028.
                v = float(r * (2.0 / 32767.0) - 1.0);
            }
        }
    } table;
    return table.values;
}

SynthVoice::SynthVoice(OrbPlugin2* owner, int32_t channel)
    : panNoise{panNoiseTable()}, owner(owner), program(channel), channel(channel) {}

void SynthVoice::noteOn(int32_t, double) {
    if (!usePan) return;
    if (usePanLfo) {
        // The position only counts down, and `reverse` mirrors the index. The table is therefore
        // read down and then up again, without a jump at either end, one value per note.
        panLfoValue = panNoise.table[panNoise.reverse ? kPanNoiseSize - 1 - panNoise.position : panNoise.position];
        if (--panNoise.position < 0) {
            panNoise.position = kPanNoiseSize - 1;
            panNoise.reverse = !panNoise.reverse;
        }
    }
    updateGains();
}

void SynthVoice::render(float**, float**, int32_t) {}

void SynthVoice::updateGains() {
    if (!usePan) return;
    double p = pan;
    // The swing is scaled by the distance to the nearer side, so a depth of up to 1 cannot push
    // the pan outside 0 to 1. At pan 0.25 and depth 1 it moves between 0 and 0.5.
    if (usePanLfo && panLfoDepth >= 0.00001) p += panLfoValue * panLfoDepth * (p <= 0.5 ? p : 1.0 - p);
    gainLeft = 1.0 - p;
    gainRight = p;
    if (useVelocity) {
        gainLeft *= velocity;
        gainRight *= velocity;
    }
    gainLeft *= volume;
    gainRight *= volume;
}

VoiceManager::VoiceManager(OrbPlugin2* owner, int32_t voiceCount, Revision revision)
    : owner(owner), revision_(revision) {
    resetChannels();
    // addVoice fills in the owner and the manager, so the voices can be made without them.
    for (int32_t i = 0; i < voiceCount; ++i) addVoice(new SynthVoice(nullptr, 0));
}

// Sets what a note uses until a controller changes it: pan 0.5 gives equal gains, and each channel
// starts on the program of its own number.
void VoiceManager::resetChannels() {
    for (int32_t c = 0; c < kChannels; ++c) {
        channelVolume[c] = 0.78125;
        channelPan[c] = 0.5;
        channelBend[c] = 0.0;
        channelModulation[c] = 0.0;
        channelPanLfoDepth[c] = 0.0;
        channelProgram[c] = int16_t(c);
        heldCount[c] = 0;
        monoMode[c] = false;
        pedalDown[c] = false;
    }
}

void VoiceManager::restart(void (*renew)(SynthVoice*, void*), void* context) {
    while (newestVoice) freeVoice(newestVoice);
    std::vector<SynthVoice*> pool;
    // addVoice appends to `added`, so the old list is moved out first and the loop below does not
    // walk a vector that is growing.
    pool.swap(added);
    freeVoices = nullptr;
    // The pool size returns to 0 because addVoice counts every voice again.
    poolSize = voicesInUse = statusDelta = cursor = voiceLimit = 0;
    statusType = statusChannel = firstData = haveFirstData = 0;
    programChanged = false;
    resetChannels();
    for (SynthVoice* v : pool) {
        renew(v, context);
        addVoice(v);
    }
}

VoiceManager::~VoiceManager() {
    while (newestVoice) freeVoice(newestVoice);
    // With all voices handed back, the free list holds the whole pool, and each voice is deleted
    // once.
    while (freeVoices) {
        SynthVoice* v = freeVoices;
        freeVoices = v->next;
        delete v;
    }
}

void VoiceManager::killAllVoices() {
    for (SynthVoice* v = newestVoice; v;) {
        // Read first, because freeVoice points v->next into the free list.
        SynthVoice* older = v->next;
        if (v->state != SynthVoice::stateFree) freeVoice(v);
        v = older;
    }
}

// Reports a change once and clears it. Volume and pan messages set the flag as well as program
// changes.
bool VoiceManager::takeProgramChanged() {
    const bool was = programChanged;
    programChanged = false;
    return was;
}

void VoiceManager::addVoice(SynthVoice* voice) {
    voice->manager = this;
    voice->owner = owner;
    voice->previous = nullptr;
    // Pushed at the head, so the voice added last is the first to be used.
    voice->next = freeVoices;
    freeVoices = voice;
    ++poolSize;
    added.push_back(voice);
}

void VoiceManager::processEvents(const OrbEventList* events) {
    if (!events) return;
    for (int32_t i = 0; i < events->count; ++i) {
        const OrbMidiEvent* e = events->events[i];
        if (!e || e->type != 1) continue;
        // The sign extension is undone by the parser's mask: 0x90 becomes -112 here and 0x90 again
        // there.
        const int16_t status = int16_t(int8_t(e->midiData[0]));
        parseMidiByte(status, e->deltaFrames);
        parseMidiByte(int16_t(int8_t(e->midiData[1])), 0);
        const int kind = e->midiData[0] & 0xF0;
        // Program change and channel pressure carry one data byte; passing a third byte on would
        // run a second program change.
        if (kind != 0xC0 && kind != 0xD0) parseMidiByte(int16_t(int8_t(e->midiData[2])), 0);
    }
}

void VoiceManager::renderBlock(float** inputs, float** outputs, int32_t frames) {
    if (frames <= 0) return;
    // A limit set below the number in use retires at most one voice here per block, and waits
    // while the oldest is already being stolen. When steal() returns true the voice keeps
    // rendering; otherwise it is freed now.
    if (voiceLimit != 0 && voicesInUse > voiceLimit && oldestVoice && !oldestVoice->stealing) {
        if (oldestVoice->steal())
            oldestVoice->stealing = true;
        else
            freeVoice(oldestVoice);
    }
    for (SynthVoice* v = newestVoice; v;) {
        // renderVoice can free the voice, so the next one is read beforehand.
        SynthVoice* older = v->next;
        if (v->state == SynthVoice::stateFinished)
            freeVoice(v);
        else if (v->state == SynthVoice::stateSounding)
            renderVoice(v, inputs, outputs, frames);
        v = older;
    }
}

void VoiceManager::renderVoice(SynthVoice* v, float** inputs, float** outputs, int32_t frames) {
    // The owner's record supplies the pin counts, so without an owner the block is rendered whole.
    if ((v->startOffset == 0 && v->releaseOffset == 0) || !owner) {
        v->render(inputs, outputs, frames);
        return;
    }
    // Offsets from events outside the block are held to its bounds, so the shifted
    // pointers never leave the buffers.
    const int32_t start = std::clamp(v->startOffset, 0, frames);
    const OrbPluginRecord* record = owner->getRecord();
    const int32_t inCount = std::clamp(record->inputCount, 0, kMaxPins);
    const int32_t outCount = std::clamp(record->outputCount, 0, kMaxPins);
    float* in[kMaxPins];
    float* out[kMaxPins];
    auto shift = [&](int32_t by) {
        for (int32_t i = 0; i < inCount; ++i) in[i] = inputs ? inputs[i] + by : nullptr;
        for (int32_t i = 0; i < outCount; ++i) out[i] = outputs[i] + by;
    };
    shift(start);
    // The frames before the start are left untouched: a start at 64 in a block of 256 renders 192
    // frames from frame 64.
    if (v->releaseOffset == 0) {
        v->render(in, out, frames - start);
        v->startOffset = 0;
        return;
    }
    // The release is held to no earlier than the start, so the count below cannot be negative.
    // With start 100 and release 40 the first part has 0 frames.
    const int32_t release = std::clamp(v->releaseOffset, start, frames);
    v->render(in, out, release - start);
    v->startOffset = 0;
    v->releaseOffset = 0;
    // When noteOff returns true the voice has a tail, which fills the rest of the block; otherwise
    // the voice is freed at the release point.
    if (v->noteOff(0, 0)) {
        v->released = true;
        shift(release);
        v->render(in, out, frames - release);
    } else {
        freeVoice(v);
    }
}

// Each call returns one more sounding voice, counted from the newest, and null after the last. The
// cursor is not rewound here.
SynthVoice* VoiceManager::nextSoundingVoice() {
    int32_t n = 0;
    for (SynthVoice* v = newestVoice; v; v = v->next) {
        if (v->state != SynthVoice::stateSounding) continue;
        if (n++ == cursor) {
            ++cursor;
            return v;
        }
    }
    return nullptr;
}

int32_t VoiceManager::getProgram(int32_t channel) { return channelProgram[channel & 15]; }

void VoiceManager::parseMidiByte(int16_t byte, int32_t deltaFrames) {
    const int32_t b = byte & 0xFF;
    // The status is kept after a complete message, so further data bytes repeat it: 0x90, 60, 100,
    // 62, 100 starts two notes. A new status byte drops a half-received message.
    if (b >= 0x80) {
        statusDelta = deltaFrames;
        statusChannel = int16_t(b & 0x0F);
        statusType = int16_t(b & 0xF0);
        haveFirstData = 0;
        return;
    }
    const int16_t ch = statusChannel;
    switch (statusType) {
    case 0x80:
    case 0x90:
        if (!haveFirstData) {
            firstData = int16_t(b);
            haveFirstData = 1;
            return;
        }
        haveFirstData = 0;
        // A note-on with velocity 0 counts as a note-off.
        if (statusType == 0x80 || b == 0)
            noteOff(ch, firstData, statusDelta);
        else
            noteOn(ch, firstData, int16_t(b), statusDelta);
        return;
    case 0xB0:
        if (!haveFirstData) {
            firstData = int16_t(b);
            haveFirstData = 1;
            return;
        }
        haveFirstData = 0;
        switch (firstData) {
        case 1:
            // The olderWide revision takes the value as the high seven bits over a low part of 1,
            // so 127 gives 16257 / 16384, about 0.992; the others divide it by 127.
            if (revision_ == Revision::olderWide)
                modulation(ch, 1, int16_t(b));
            else
                modulation(ch, int16_t(b), 0);
            return;
        case 7: volume(ch, int16_t(b)); return;
        case 10: pan(ch, int16_t(b)); return;
        case 64:
            if (revision_ == Revision::newest) {
                sustain(ch, int16_t(b));
                return;
            }
            // In the older revisions the pedal reaches the voices as an ordinary controller.
            break;
        // This acts on all channels, not just the one addressed.
        case 123: allNotesOff(); return;
        default: break;
        }
        controller(ch, firstData, int16_t(b));
        return;
    case 0xC0: programChange(ch, int16_t(b)); return;
    case 0xD0: return;
    case 0xE0:
        if (!haveFirstData) {
            firstData = int16_t(b);
            haveFirstData = 1;
            return;
        }
        haveFirstData = 0;
        pitchBend(ch, firstData, int16_t(b));
        return;
    // System messages and data without a status end up here; data bytes are then ignored until the
    // next channel status.
    default:
        haveFirstData = 0;
        statusType = 0;
        return;
    }
}

void VoiceManager::noteOn(int16_t channel, int16_t key, int16_t velocity, int32_t deltaFrames) {
    const int32_t c = channel & 15;
    // In mono mode the held keys are stacked in the order pressed, so that noteOff can return to
    // an earlier one. Keys beyond kHeldNotes still sound but are not remembered.
    if (monoMode[c] && heldCount[c] < kHeldNotes) {
        heldNotes[c][heldCount[c]] = {uint8_t(key), uint8_t(velocity)};
        ++heldCount[c];
    }
    SynthVoice* v = allocateVoice(int16_t(c), key);
    v->key = key;
    v->released = v->stealing = v->sustained = false;
    v->velocityValue = velocity;
    v->velocity = velocity * (1.0 / 127.0);
    v->program = channelProgram[c];
    v->volume = channelVolume[c];
    v->pan = channelPan[c];
    v->panLfoDepth = channelPanLfoDepth[c];
    v->pitchBend = channelBend[c];
    v->modulation = channelModulation[c];
    v->releaseOffset = 0;
    v->startOffset = std::max(deltaFrames, 0);
    // Stays free while the voice's own noteOn runs. The voice can set stateFinished there to
    // decline the note, and it is then freed at once.
    v->state = SynthVoice::stateFree;
    v->noteOn(key, velocity / 127.0);
    if (v->state == SynthVoice::stateFinished)
        freeVoice(v);
    else
        v->state = SynthVoice::stateSounding;
}

// A true noteOff means the voice goes on with its tail, to be freed later once it is in
// stateFinished; false frees it immediately.
void VoiceManager::releaseVoice(SynthVoice* v) {
    if (v->noteOff(0, 0))
        v->released = true;
    else
        freeVoice(v);
}

void VoiceManager::noteOff(int16_t channel, int16_t key, int32_t deltaFrames) {
    const int32_t c = channel & 15;
    for (SynthVoice* v = newestVoice; v; v = v->next) {
        if (v->state != SynthVoice::stateSounding || v->channel != c || v->key != key) continue;
        // The release happens in one of three ways: the pedal defers it until it is lifted, a
        // non-zero offset leaves it to renderVoice, and otherwise it takes place now.
        if (pedalDown[c])
            v->sustained = true;
        else if (deltaFrames != 0)
            v->releaseOffset = deltaFrames;
        else
            releaseVoice(v);
        // Only the newest match is released. The loop must also stop because a freed voice's
        // `next` leads into the free list.
        break;
    }
    if (heldCount[c] == 0) return;
    // After this the count is the index of the last held key, which is why the search below starts
    // at that index.
    --heldCount[c];
    if (heldCount[c] == 0) return;
    int32_t found = -1;
    for (int32_t i = heldCount[c]; i >= 0; --i) {
        if ((heldNotes[c][i].key & 0x7F) == (key & 0x7F)) {
            found = i;
            break;
        }
    }
    if (found < 0) return;
    // The sounding key was lifted, so the one before it is played again. With 60, 64, 67 held,
    // lifting 67 drops the count to 1, and noteOn stacks 64 again, leaving 60 and 64.
    if (found == heldCount[c]) {
        --heldCount[c];
        const HeldNote previous = heldNotes[c][heldCount[c]];
        noteOn(int16_t(c), previous.key, previous.velocity, 0);
        return;
    }
    // An earlier key was lifted: the gap is closed and the sounding note stays.
    for (int32_t i = found; i < heldCount[c]; ++i) heldNotes[c][i] = heldNotes[c][i + 1];
}

void VoiceManager::allNotesOff() {
    for (int32_t c = 0; c < kChannels; ++c) {
        channelBend[c] = 0.0;
        channelModulation[c] = 0.0;
        heldCount[c] = 0;
    }
    for (SynthVoice* v = newestVoice; v;) {
        SynthVoice* older = v->next;
        if (v->state == SynthVoice::stateSounding) releaseVoice(v);
        v = older;
    }
}

void VoiceManager::channelNotesOff(int32_t channel, bool immediately) {
    for (SynthVoice* v = newestVoice; v;) {
        SynthVoice* older = v->next;
        if (v->state == SynthVoice::stateSounding && v->channel == (channel & 15)) {
            // An immediate stop skips noteOff, so the voice gets no tail.
            if (immediately)
                freeVoice(v);
            else
                releaseVoice(v);
        }
        v = older;
    }
}

void VoiceManager::pitchBend(int16_t channel, int16_t lsb, int16_t msb) {
    const int32_t c = channel & 15;
    // Fourteen bits become -1 up to just under 1: the centre, 0 and 64, is 8192 / 8192 - 1 = 0.
    channelBend[c] = (lsb + 128 * msb) * (1.0 / 8192.0) - 1.0;
    for (SynthVoice* v = newestVoice; v; v = v->next) {
        if (v->state != SynthVoice::stateSounding || v->channel != c) continue;
        v->pitchBend = channelBend[c];
        v->pitchBendChanged(channelBend[c]);
    }
}

void VoiceManager::modulation(int16_t channel, int16_t lsb, int16_t msb) {
    const int32_t c = channel & 15;
    channelModulation[c] = revision_ == Revision::olderWide ? (lsb + 128 * msb) / 16384.0 : lsb / 127.0;
    for (SynthVoice* v = newestVoice; v; v = v->next) {
        if (v->state != SynthVoice::stateSounding || v->channel != c) continue;
        v->modulation = channelModulation[c];
        v->modulationChanged(channelModulation[c]);
    }
}

bool VoiceManager::volume(int16_t channel, int16_t value) {
    const int32_t c = channel & 15;
    channelVolume[c] = value / 127.0;
    programChanged = true;
    for (SynthVoice* v = newestVoice; v; v = v->next) {
        if (v->state != SynthVoice::stateSounding || v->channel != c) continue;
        v->volume = channelVolume[c];
        v->volumeChanged(channelVolume[c]);
    }
    return true;
}

bool VoiceManager::pan(int16_t channel, int16_t value) {
    const int32_t c = channel & 15;
    channelPan[c] = value / 127.0;
    programChanged = true;
    for (SynthVoice* v = newestVoice; v; v = v->next) {
        if (v->state != SynthVoice::stateSounding || v->channel != c) continue;
        v->pan = channelPan[c];
        v->panChanged(channelPan[c]);
    }
    return true;
}

bool VoiceManager::programChange(int16_t channel, int16_t program) {
    // Affects later notes only; sounding voices keep their program.
    channelProgram[channel & 15] = program;
    programChanged = true;
    return true;
}

void VoiceManager::sustain(int16_t channel, int16_t value) {
    const int32_t c = channel & 15;
    const bool down = value >= 64;
    // Stored before the loop, so that the noteOff calls below release voices instead of marking
    // them sustained again.
    pedalDown[c] = down;
    for (SynthVoice* v = newestVoice; v;) {
        if (v->state == SynthVoice::stateSounding && v->channel == c) {
            if (down) {
                v->sustained = true;
            } else if (v->sustained) {
                v->sustained = false;
                noteOff(int16_t(c), int16_t(v->key), statusDelta);
                // noteOff may free a voice or start another in mono mode, so the walk begins
                // again. It ends because the flag was cleared first.
                v = newestVoice;
                continue;
            }
        }
        v = v->next;
    }
}

void VoiceManager::controller(int16_t channel, int16_t number, int16_t value) {
    const int32_t c = channel & 15;
    for (SynthVoice* v = newestVoice; v; v = v->next)
        if (v->state == SynthVoice::stateSounding && v->channel == c) v->controllerChanged(number, value);
}

// Finds a voice for a new note and leaves it at the newest end of the in-use list. The pool must
// hold at least one voice.
SynthVoice* VoiceManager::allocateVoice(int16_t channel, int16_t key) {
    for (SynthVoice* v = newestVoice; v;) {
        if (v->state == SynthVoice::stateFinished) {
            freeVoice(v);
            // The freed voice now links into the free list, so the walk restarts from the newest.
            v = newestVoice;
            continue;
        }
        // A key struck again on its channel first releases the note still held there, so
        // unreleased notes do not pile up.
        if (v->state == SynthVoice::stateSounding && v->channel == channel && v->key == key && !v->released) {
            if (v->noteOff(0, 0)) {
                v->released = true;
            } else {
                freeVoice(v);
                v = newestVoice;
                continue;
            }
        }
        v = v->next;
    }
    // Stealing begins at half the pool, which leaves free voices for new notes while stolen ones
    // die away. With 16 voices it starts at 8 in use; a voiceLimit of 4 lowers that to 4, and one
    // of 12 changes nothing.
    int32_t limit = poolSize / 2;
    if (voiceLimit != 0 && voiceLimit < limit) limit = voiceLimit;
    if (voicesInUse >= limit) {
        // Looks from the oldest towards the newest for a voice not yet being stolen; if there is
        // none, nothing more is stolen.
        SynthVoice* v = oldestVoice;
        while (v && v->stealing) v = v->previous;
        if (v) {
            if (v->steal() && v->state != SynthVoice::stateFinished)
                v->stealing = true;
            else
                freeVoice(v);
        }
    }
    SynthVoice* voice;
    if (voicesInUse < poolSize) {
        voice = freeVoices;
        freeVoices = voice->next;
        voice->previous = nullptr;
        voice->next = newestVoice;
        if (newestVoice) newestVoice->previous = voice;
        newestVoice = voice;
        if (!oldestVoice) oldestVoice = voice;
        ++voicesInUse;
    } else {
        // With no free voice left, the oldest is reused directly. It moves to the newest end
        // unless it is already there, and the count in use stays the same.
        voice = oldestVoice;
        if (voice != newestVoice) {
            oldestVoice = voice->previous;
            oldestVoice->next = nullptr;
            voice->previous = nullptr;
            voice->next = newestVoice;
            newestVoice->previous = voice;
            newestVoice = voice;
        }
    }
    voice->key = key;
    voice->channel = channel;
    return voice;
}

// The voice must be on the in-use list, since the count is lowered without a check. Its neighbours
// are joined before its own links are overwritten.
void VoiceManager::freeVoice(SynthVoice* v) {
    v->reset();
    v->stealing = false;
    v->state = SynthVoice::stateFree;
    if (v->previous)
        v->previous->next = v->next;
    else
        newestVoice = v->next;
    if (v->next)
        v->next->previous = v->previous;
    else
        oldestVoice = v->previous;
    v->previous = nullptr;
    v->next = freeVoices;
    freeVoices = v;
    --voicesInUse;
}

void VoiceManager::setMonoMode(int32_t channel, bool on) {
    if (revision_ != Revision::newest) return;  // the older revisions have no mono mode
    const int32_t c = channel & 15;
    // A real change of mode forgets the held keys; setting the same mode again keeps them.
    if (monoMode[c] != on) heldCount[c] = 0;
    monoMode[c] = on;
}
