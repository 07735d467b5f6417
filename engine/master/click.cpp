/*
 * Plays a metronome click into the master mix. clickCreate builds the sounds and publishes the
 * object through smClick, and clickQueue puts events into one of two rings: playQueue for a
 * running transport, stopQueue for a stopped one and for the count-in. clickMix, hooked into
 * masterLinks, picks the ring by the transport, starts an event when its position falls due and
 * carries it over the following blocks in sounding. Event positions and transport positions are in
 * samples, and kSmClickEnd marks the end of a ring.
 */
#include "engine/master/click.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/api/engine_state.h"
#include "engine/master/master_processor.h"
#include "platform/base/clock.h"
#include "platform/base/files.h"

// clickMix loads this once per call and so works on one object for the whole block, even when
// clickCreate swaps in another.
std::atomic<SmClick*> smClick{nullptr};

namespace {

// A sound read from a file is given no samples in this build: such a sound stays empty.
constexpr int32_t kClickFileMaxSamples = 0;
constexpr uint32_t kClickRetireWaitMs = 2000;

void clearClickQueue(SmClickQueue& q) {
    q.read.store(0);
    q.write.store(0);
    // An end mark in slot 0 is what makes the ring empty, as nextClickEvent looks at the position
    // and does not compare the two indices.
    q.events[0].position = kSmClickEnd;
}

void writeClickEvent(SmClickQueue& q, int32_t position, bool useSecond, bool fromPlayQueue) {
    const int32_t w = q.write.load(std::memory_order_relaxed);
    SmClickEvent& e = q.events[w];
    e.position = position;
    e.playedAt = 0;
    e.useSecond = useSecond;
    e.fromPlayQueue = fromPlayQueue;
    // The slot after the new event becomes the end mark, so the reader stops there and not at an
    // event left from an earlier round.
    q.events[(w + 1) % kSmClickQueueEvents].position = kSmClickEnd;
    q.write.store((w + 1) % kSmClickQueueEvents, std::memory_order_release);
}

SmClickEvent* nextClickEvent(SmClickQueue& q) {
    SmClickEvent* e = &q.events[q.read.load(std::memory_order_acquire)];
    return e->position == kSmClickEnd ? nullptr : e;
}

void advanceClickQueue(SmClickQueue& q) { q.read.store((q.read.load() + 1) % kSmClickQueueEvents); }

// The sound's allotted length: a file's samples (capped), or the built-in length when there is
// no file or it cannot be opened.
int32_t allottedSamples(const char* file) {
    if (file == nullptr) return kSmBuiltInClickSamples;
    plat::fs::FileRef f = plat::fs::file_open(file, plat::fs::AccessRead, plat::fs::ShareRead,
                                              plat::fs::Disposition::OpenExisting, 0);
    if (!f) return kSmBuiltInClickSamples;
    uint64_t size = 0;
    const bool known = plat::fs::file_size(f, &size);
    plat::fs::file_close(f);
    if (!known) return kSmBuiltInClickSamples;
    // Two bytes make one sample. The cap is applied in 64 bits, before the cast, so a huge file
    // cannot overflow the result.
    return static_cast<int32_t>(std::min<uint64_t>(size / 2, kClickFileMaxSamples));
}

// 16-bit little-endian samples from byte 2 x start on, scaled by amplitude / 32768.
bool loadClickSound(float* sound, int32_t samples, int32_t amplitude, const char* file, int32_t start) {
    plat::fs::FileRef f = plat::fs::file_open(file, plat::fs::AccessRead, plat::fs::ShareRead,
                                              plat::fs::Disposition::OpenExisting, 0);
    if (!f) return false;
    bool ok = start >= 0 && plat::fs::file_seek(f, int64_t{start} * 2, 0);
    // Stops at the first short read. What was already written does no harm, because fillSound then
    // synthesises over the whole array.
    for (int32_t i = 0; ok && i < samples; ++i) {
        uint8_t b[2];
        uint32_t got = 0;
        ok = plat::fs::file_read(f, b, 2, &got) && got == 2;
        if (ok) sound[i] = static_cast<float>(static_cast<int16_t>(b[0] | b[1] << 8) * (amplitude / 32768.0));
    }
    plat::fs::file_close(f);
    return ok;
}

float* makeSound(int32_t samples) {
    // Null stands for no sound, whether the length is zero or the allocation fails; fillSound then
    // sets the length to 0.
    if (samples <= 0) return nullptr;
    auto* sound = new (std::nothrow) float[static_cast<size_t>(samples)];
    if (sound != nullptr) std::fill(sound, sound + samples, 0.0f);
    return sound;
}

void fillSound(SmClick& c, int32_t which, const char* file, int32_t start) {
    float* sound = which == 0 ? c.firstSound : c.secondSound;
    const int32_t n = which == 0 ? c.firstMax : c.secondMax;
    const int32_t amplitude = which == 0 ? c.firstAmplitude : c.secondAmplitude;
    int32_t& length = which == 0 ? c.firstLength : c.secondLength;
    if (sound == nullptr) {
        length = 0;
        return;
    }
    if (file != nullptr && loadClickSound(sound, n, amplitude, file, start)) {
        length = n;
        return;
    }
    length = synthesiseClick(sound, n, amplitude, which, smEngine.sampleRate);
}

void destroyClick(SmClick* c) {
    if (c == nullptr) return;
    delete[] c->firstSound;
    delete[] c->secondSound;
    delete c;
}

const SmTransportWords& clickTransport() {
    // Static, so that the reference returned stays valid when there is neither a linked transport
    // nor a master.
    static const SmTransportWords none;
    if (masterLinks.transport != nullptr) return *masterLinks.transport;
    return smEngine.master != nullptr ? smEngine.master->ownTransport : none;
}

}  // namespace

int32_t synthesiseClick(float* sound, int32_t samples, int32_t amplitude, int32_t which, int32_t rate) {
    // At 44100 Hz the period is 24 samples: 6 positive, 6 negative, 12 silent. The second sound
    // doubles it to 48 and so lies an octave lower. Clearing the lowest bit keeps the period even,
    // and the fallback to 2 avoids a remainder by zero at tiny rates.
    int32_t period = static_cast<int32_t>(std::lround(rate * 24.0 / 44100.0)) & ~1;
    if (which == 1) period *= 2;
    if (period <= 0) period = 2;
    const int32_t quarter = period >> 2, half = period >> 1;
    // Below 44100 Hz the click uses fewer samples to keep its duration: at 22050 Hz half of them.
    // Higher rates are held to the full array. The level falls in a straight line from amplitude /
    // 32768 towards zero, and the rest is filled with silence.
    const double decay = samples * std::min(rate / 44100.0, 1.0);
    const int32_t used = std::min(static_cast<int32_t>(std::lround(decay)), samples);
    const double k = decay > 0.0 ? (amplitude / 32768.0) / decay : 0.0;
    for (int32_t i = 0; i < samples; ++i) {
        double v = 0.0;
        if (i < used) {
            const int32_t r = i % period;
            if (r < quarter)
                v = (decay - i) * k;
            else if (r < half)
                v = -(decay - i) * k;
        }
        sound[i] = static_cast<float>(v);
    }
    return used;
}

int32_t clickCreate(const char* firstFile, const char* secondFile, int32_t firstStart, int32_t secondStart) {
    auto* c = new (std::nothrow) SmClick;
    // When there is no memory, an existing click stays in place and still counts as success.
    if (c == nullptr) return smClick.load() != nullptr ? 1 : 0;
    clearClickQueue(c->playQueue);
    clearClickQueue(c->stopQueue);
    c->firstMax = allottedSamples(firstFile);
    c->secondMax = allottedSamples(secondFile);
    c->firstBuiltIn = firstFile == nullptr;
    c->secondBuiltIn = secondFile == nullptr;
    c->firstSound = makeSound(c->firstMax);
    c->secondSound = makeSound(c->secondMax);
    // Without its first sound the click stays silent.
    if (c->firstSound == nullptr) {
        delete[] c->secondSound;
        c->secondSound = nullptr;
    }
    fillSound(*c, 0, firstFile, firstStart);
    fillSound(*c, 1, secondFile, secondStart);
    // Published only now, with queues, sounds and lengths complete, because the mixer may pick it
    // up at once.
    SmClick* old = smClick.exchange(c);
    masterLinks.mixClick = clickMix;
    if (old != nullptr) {
        // The block being mixed may still read the old click.
        const plat::Deadline deadline(kClickRetireWaitMs);
        while (masterMixInProgress(smEngine.master) && !deadline.expired()) plat::sleep_ms(1);
        destroyClick(old);
    }
    return 1;
}

void clickDelete() {
    masterLinks.mixClick = nullptr;
    // With no click the exchange gives null, which destroyClick ignores.
    destroyClick(smClick.exchange(nullptr));
}

void clickRateChanged() {
    SmClick* c = smClick.load();
    if (c == nullptr) return;
    // The array keeps its size; just the waveform and the used length follow the new rate. Sounds
    // given by a file name are left as they are.
    if (c->firstBuiltIn && c->firstSound != nullptr)
        c->firstLength = synthesiseClick(c->firstSound, c->firstMax, c->firstAmplitude, 0, smEngine.sampleRate);
    if (c->secondBuiltIn && c->secondSound != nullptr)
        c->secondLength = synthesiseClick(c->secondSound, c->secondMax, c->secondAmplitude, 1, smEngine.sampleRate);
}

int32_t clickQueue(SmClick& c, int32_t flag, int32_t position, bool inStop) {
    if (c.firstSound == nullptr) return 0;
    // A negative flag cancels instead of queueing. With inStop it empties both rings and forgets
    // the count-in interval; otherwise it switches the click off and empties only playQueue.
    if (flag < 0) {
        if (inStop) {
            clearClickQueue(c.stopQueue);
            c.stopCount = 0;
            c.beatGap = 0;
        } else {
            c.active.store(false);
        }
        clearClickQueue(c.playQueue);
        return 0;
    }
    c.active.store(true);
    if (inStop) {
        // The second stop click sets the interval from the first, which still sits in slot 0:
        // positions 1000 and 23050 give 22050. A second position before the first gives 0, which
        // means no interval.
        if (c.stopCount == 1 && c.stopQueue.write.load() == 1)
            c.beatGap = static_cast<int32_t>(std::clamp<int64_t>(
                int64_t{position} - c.stopQueue.events[0].position, 0, kSmClickEnd));
        ++c.stopCount;
        writeClickEvent(c.stopQueue, position, flag != 0, false);
        return 1;
    }
    writeClickEvent(c.playQueue, position, flag != 0, true);
    if (clickTransport().running != 1 && c.beatGap != 0) {
        // The count-in keeps going at the same interval.
        const int32_t last = (c.stopQueue.write.load() + kSmClickQueueEvents - 1) % kSmClickQueueEvents;
        // No count-in click past the last position a song has.
        const int64_t next = int64_t{c.stopQueue.events[last].position} + c.beatGap;
        if (next < kSmClickEnd) writeClickEvent(c.stopQueue, static_cast<int32_t>(next), flag != 0, false);
    }
    return 1;
}

void clickMix(float* left, float* right, int32_t frames) {
    SmClick* c = smClick.load(std::memory_order_acquire);
    if (c == nullptr || left == nullptr || right == nullptr) return;
    if (!c->active.load()) {
        c->sounding = nullptr;
        return;
    }
    const SmTransportWords& tw = clickTransport();
    const int32_t block = smEngine.blockSize;
    // Each pass settles one event; an event that is over lets the next one try this block.
    for (int32_t pass = 0; pass <= kSmClickQueueEvents; ++pass) {
        SmClickEvent* e = c->sounding;
        SmClickQueue* queue = nullptr;
        int32_t b = 0;
        if (e != nullptr) {
            // A sounding event runs on its own clock, one call's frames at a time, so a jump of
            // the transport does not cut it.
            b = e->playedAt + frames;
            queue = e->fromPlayQueue ? &c->playQueue : &c->stopQueue;
        } else if (tw.running == 1) {
            SmClickEvent* stop = nextClickEvent(c->stopQueue);
            // Until the running transport reaches its located position, waiting stop clicks go on
            // as a count-in. After that the stop ring and its interval are dropped, so the next
            // count-in measures afresh.
            if (tw.current < tw.located && stop != nullptr) {
                e = stop;
                queue = &c->stopQueue;
                const int32_t subBlock = smEngine.master != nullptr ? smEngine.master->subBlock : 0;
                b = tw.previous + subBlock * block;
            } else {
                clearClickQueue(c->stopQueue);
                c->beatGap = 0;
                c->stopCount = 0;
                e = nextClickEvent(c->playQueue);
                queue = &c->playQueue;
                b = tw.current;
            }
        } else {
            e = nextClickEvent(c->stopQueue);
            queue = &c->stopQueue;
            b = tw.current;
        }
        if (e == nullptr) return;
        // The click is mixed early by the output latency. Position 10000 with latency 1000 starts
        // at 9000; with blocks of 512, b = 8448 is too early, as 8960 is still below 9000, and the
        // event stays queued.
        const int32_t start = e->position - smEngine.outputLatency;
        if (start > b + block) {
            c->sounding = nullptr;
            return;
        }
        const float* sound = e->useSecond ? c->secondSound : c->firstSound;
        const int32_t length = sound != nullptr ? (e->useSecond ? c->secondLength : c->firstLength) : 0;
        // Over, or too late to be heard at all. The event leaves its ring and the next pass looks
        // at the one behind it.
        if (b >= start + length) {
            c->sounding = nullptr;
            advanceClickQueue(*queue);
            continue;
        }
        c->sounding = e;
        e->playedAt = b;
        int32_t from = 0, at = 0, n = 0;
        // Either the sound began earlier and resumes at from, or it begins at frame at of this
        // block. With start 9000, b = 8500 and 512 frames, at is 500 and 12 samples fit; the next
        // call resumes at from = 12.
        if (b >= start) {
            from = b - start;
            n = std::min(frames, length - from);
        } else {
            at = start - b;
            n = std::min(frames - at, length);
        }
        const float volume = c->volume;
        for (int32_t i = 0; i < n; ++i) {
            const float v = volume * sound[from + i];
            // Added to what the mix already holds, with the same mono sound on both sides.
            left[at + i] += v;
            right[at + i] += v;
        }
        return;
    }
}

int32_t SM_setClickVolume(int32_t volume) {
    SmClick* c = smClick.load();
    if (c == nullptr) return 0;
    // 32767 gives a gain of 1.0; larger values are not limited and amplify.
    c->volume = static_cast<float>(volume) * (1.0f / 32767.0f);
    return 1;
}

int32_t SM_click(int32_t flag, int32_t position) {
    SmClick* c = smClick.load();
    return c != nullptr ? clickQueue(*c, flag, position, false) : 0;
}

int32_t SM_clickInStop(int32_t flag, int32_t position) {
    SmClick* c = smClick.load();
    return c != nullptr ? clickQueue(*c, flag, position, true) : 0;
}
