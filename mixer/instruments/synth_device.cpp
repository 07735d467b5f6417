/*
 * Feeds sequencer MIDI to the plug-in instruments held in the device's slots, one audio block at a
 * time. The first assigned instrument opens the device, which hooks processBlock into the engine;
 * each block then moves due queue records into the slots' own queues and hands every live
 * instrument an event list. Transport notifications only raise flags, which the next block acts
 * on. The main thread may take an instrument away during a block, so the slot's pointer is atomic
 * and a block counter tells the remover when to go on. The conversions at the end are lent to the
 * instrument queue from create_synth_device until destroy_synth_device.
 */
#include "mixer/instruments/synth_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "audio/system/audio_system.h"
#include "framework/core/class_registry.h"
#include "realtime/keld32/time_record.h"
#include "sequencer/instrument_queue.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/playback.h"
#include "sequencer/sequencer_state.h"

CM_DEFINE_CLASS(OrbMidiDevice, 0);

OrbMidiDevice* synthDevice = nullptr;
// The host fills in these hooks. While they are null, parameter changes are refused, automation
// reads as off, and events go straight to the plug-in's own dispatch.
int32_t (*synth_host_set_parameter)(ANEffect*, int32_t, float) = nullptr;
bool (*synth_host_automation_switch)(bool) = nullptr;
intptr_t (*synth_host_dispatch)(OrbPluginRecord*, int32_t, int32_t, int32_t, void*, float) noexcept = nullptr;

namespace {

constexpr int32_t kSubticksPerTick = 40;
constexpr uint8_t kAllNotesOff = 123;
constexpr const char* kEmptyPortName = "(No ORB Instr";
constexpr int32_t kBlockBatch = 64;   // queue records taken per hold of the queue's guard

SynthEngine default_engine;

// Allocates a list with room for capacity pointers; the list type itself already has the first,
// hence capacity - 1. The pointers are set once and refer to the caller's events, which must
// outlive the list. The memory is raw, so it is released with ::operator delete.
OrbEventList* make_list(int32_t capacity, OrbMidiEvent* events)
{
    const size_t bytes = sizeof(OrbEventList) + sizeof(OrbMidiEvent*) * static_cast<size_t>(capacity - 1);
    auto* list = static_cast<OrbEventList*>(::operator new(bytes));
    list->count = 0;
    list->reserved = 0;
    for (int32_t k = 0; k < capacity; ++k) list->events[k] = &events[k];
    return list;
}

void setup_event(OrbMidiEvent& e)
{
    e = OrbMidiEvent{};
    e.type = 1;
    e.byteSize = 24;
}

// Whether this thread is inside processBlock (a plug-in removed from its own callback must not
// wait for the block to end).
thread_local bool delivering_here = false;

// The slot's instrument as the engine thread reads it while the main thread may take it away.
ANEffect* slot_plugin(const SynthSlot& s)
{
    // The sequentially consistent load pairs with the stores in assignSynth and removeSynth;
    // waitForBlockEnd depends on that order.
    return std::atomic_ref<ANEffect*>(const_cast<ANEffect*&>(s.plugin)).load(std::memory_order_seq_cst);
}

// Busy-waits without yielding, so hold it only for a conversion or a rate change. It is not
// recursive: a second guard on the same flag in one thread would spin forever.
class SpinGuard {
public:
    explicit SpinGuard(std::atomic_flag& flag) : flag_(flag)
    {
        while (flag_.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~SpinGuard() { flag_.clear(std::memory_order_release); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    std::atomic_flag& flag_;
};

intptr_t send_events(ANEffect* p, OrbEventList* list)
{
    if (p == nullptr || p->record == nullptr || p->record->dispatch == nullptr) return 0;
    if (synth_host_dispatch != nullptr) return synth_host_dispatch(p->record, plugOpProcessEvents, 0, 0, list, 0.0f);
    return p->record->dispatch(p->record, plugOpProcessEvents, 0, 0, list, 0.0f);
}

}  // namespace

// ---- the engine as the device reads it

int32_t SynthEngine::position() { return SM_getPosition(); }

int32_t SynthEngine::outputLatency()
{
    int32_t input = 0, output = 0;
    SM_getLatencies(&input, &output);
    return output;
}

int32_t SynthEngine::blockSize() { return SM_getBlockSize(); }

// Leaves *rate alone when no rate is known, so callers set their fallback, such as 44100,
// beforehand.
bool SynthEngine::sampleRate(double* rate)
{
    uint32_t current = 0;
    SM_getSampleRates(&current);
    if (current == 0) return false;
    *rate = double(current);
    return true;
}

double SynthEngine::nanoSeconds() { return SM_getNanoSeconds(); }
double SynthEngine::samplePosAtNanoSeconds(double ns) { return SM_samplePosAtNanoSeconds(ns); }
// Tells whether the audio system runs; timeInfo takes its playing flag from the time record
// instead.
bool SynthEngine::playing() { return audio_system != nullptr && audio_system->running.load(); }
void SynthEngine::setPreChannelsProc(SmHostProcedure procedure) { SM_setPreChannelsProc(procedure); }
const TmTimeRecord& SynthEngine::timeRecord() { return time_record_now(); }

bool SynthEngine::automationWrites() { return synth_host_automation_switch != nullptr && synth_host_automation_switch(true); }
bool SynthEngine::automationReads() { return synth_host_automation_switch != nullptr && synth_host_automation_switch(false); }

// False means only that no hook is set; the hook's own result is not passed on.
bool SynthEngine::setParameter(ANEffect* effect, int32_t index, float value)
{
    if (synth_host_set_parameter == nullptr) return false;
    synth_host_set_parameter(effect, index, value);
    return true;
}

// ---- slots

SynthSlot::SynthSlot()
{
    for (OrbMidiEvent& e : eventsA) setup_event(e);
    for (OrbMidiEvent& e : eventsB) setup_event(e);
    setup_event(singleEvent);
    // Two lists, each with its own events, are used in turn, so the list a plug-in got for one
    // delivery is not overwritten by the next.
    eventLists[0] = make_list(kEvents, eventsA);
    eventLists[1] = make_list(kEvents, eventsB);
    singleList.count = 1;
    singleList.reserved = 0;
    singleList.events[0] = &singleEvent;
}

SynthSlot::~SynthSlot()
{
    ::operator delete(eventLists[0]);
    ::operator delete(eventLists[1]);
}

// ---- the device

OrbMidiDevice::OrbMidiDevice() : engine_(&default_engine) {}

// Makes all slots at once, still empty. The engine is borrowed, never deleted here, and must
// outlive the device.
OrbMidiDevice::OrbMidiDevice(SynthEngine* engine)
    : KeldMidiDevice(0, kSlots, "Synths"), engine_(engine != nullptr ? engine : &default_engine)
{
    for (SynthSlot*& s : slots_) s = new SynthSlot;
    double rate = 44100.0;
    engine_->sampleRate(&rate);
    sampleRate = rate;
    synthConverter_ = new ATimeConverter(rate);
    synthConverter_->setCycleAware(true);
    synthConverter_->setCallback(&synthConverterCallback);
    // A converter of its own for drainOutputPort, so that senderGuard_ covers just this one and
    // timeInfo need not wait for it.
    senderConverter_ = new ATimeConverter(rate);
    senderConverter_->setCycleAware(true);
}

// The copy takes over the rate and the engine but starts with empty slots and fresh converters,
// and it registers no converter callback.
OrbMidiDevice::OrbMidiDevice(const OrbMidiDevice& other)
    : KeldMidiDevice(other), sampleRate(other.sampleRate), engine_(other.engine_)
{
    for (SynthSlot*& s : slots_) s = new SynthSlot;
    synthConverter_ = new ATimeConverter(sampleRate);
    synthConverter_->setCycleAware(true);
    senderConverter_ = new ATimeConverter(sampleRate);
    senderConverter_->setCycleAware(true);
}

OrbMidiDevice::~OrbMidiDevice()
{
    // The hook goes before the converters and slots are deleted, since processBlock uses both.
    if (isOpen()) engine().setPreChannelsProc(nullptr);
    KeldMidiDevice::close();
    delete synthConverter_;
    delete senderConverter_;
    for (SynthSlot* s : slots_) delete s;
    if (synthDevice == this) synthDevice = nullptr;
}

void OrbMidiDevice::open()
{
    KeldMidiDevice::open();
    // The base class may fail to open; then no hook is set and no port is named.
    if (!isOpen()) return;
    engine().setPreChannelsProc(&synthBlockHook);
    synthPortBase = portHighNibble();
    for (int32_t i = 0; i < kSlots; ++i) namePort(i);
}

void OrbMidiDevice::close()
{
    engine().setPreChannelsProc(nullptr);
    KeldMidiDevice::close();
}

// True when a slot may take events: assigned, enabled for MIDI, and its plug-in switched on. The
// index is not checked here.
bool OrbMidiDevice::playable(int32_t i) const
{
    const SynthSlot* s = slots_[i];
    if (s == nullptr || s->assigned == 0 || s->acceptsMidi == 0) return false;
    const ANEffect* plugin = slot_plugin(*s);
    return plugin != nullptr && plugin->on;
}

// Null is refused up front, since it would otherwise match the first empty slot. When nothing is
// found, *index keeps its value.
SynthSlot* OrbMidiDevice::findSlot(ANEffect* p, int32_t* index)
{
    if (p == nullptr) return nullptr;
    for (int32_t i = 0; i < kSlots; ++i) {
        if (slots_[i] != nullptr && slots_[i]->plugin == p) {
            if (index != nullptr) *index = i;
            return slots_[i];
        }
    }
    return nullptr;
}

bool OrbMidiDevice::anySynth() const
{
    return std::any_of(std::begin(slots_), std::end(slots_), [](const SynthSlot* s) { return s != nullptr && s->plugin != nullptr; });
}

// Counts up to the highest occupied slot, not the number of instruments: with slots 0 and 3 in use
// the count is 4, so that processBlock still reaches slot 3.
void OrbMidiDevice::setPortCountToHighest()
{
    int32_t highest = -1;
    for (int32_t i = 0; i < kSlots; ++i)
        if (slots_[i] != nullptr && slots_[i]->plugin != nullptr) highest = i;
    driverRecord()->outputs = static_cast<int16_t>(highest + 1);
}

// Puts the instrument into the slot its midiPort asks for (counted from 1, so 3 means slot 2) if
// that is free, else into the first free one. An instrument already assigned stays where it is and
// gives true; false means null, no slots or all taken.
bool OrbMidiDevice::assignSynth(ANEffect* p)
{
    if (p == nullptr || slots_[0] == nullptr) return false;
    if (findSlot(p, nullptr) != nullptr) return true;
    int32_t i = -1;
    const int32_t preferred = p->midiPort;
    if (preferred >= 1 && preferred <= kSlots && slots_[preferred - 1]->plugin == nullptr) {
        i = preferred - 1;
    } else {
        for (int32_t k = 0; k < kSlots && i < 0; ++k)
            if (slots_[k]->plugin == nullptr) i = k;
    }
    if (i < 0) return false;
    // Read before the store below, after which anySynth would be true in any case.
    const bool hadAny = anySynth();
    SynthSlot& s = *slots_[i];
    std::atomic_ref<ANEffect*>(s.plugin).store(p, std::memory_order_seq_cst);
    std::snprintf(s.displayName, sizeof s.displayName, "%s", p->name);
    p->midiPort = i + 1;
    if (!hadAny)
        open();
    else
        renamePortsOf(p->name);
    s.assigned = 1;
    setPortCountToHighest();
    driverRecord()->open.store(1);
    return true;
}

// Slots are made all together or not at all, so the first one answers for the rest.
bool OrbMidiDevice::hasSlots() const { return slots_[0] != nullptr; }

// Sets the acceptsMidi that playable asks for; assignSynth does not set it.
void OrbMidiDevice::enableSynth(ANEffect* p)
{
    if (SynthSlot* s = findSlot(p, nullptr)) s->acceptsMidi = 1;
}

// Takes the instrument out of its slot. The pointer is cleared before the wait, so a block that
// starts later finds the slot empty, and the wait covers one already running. The name is still
// read afterwards, so p must live until the call returns. Removing the last instrument closes the
// device.
void OrbMidiDevice::removeSynth(ANEffect* p)
{
    if (p != nullptr) p->midiPort = 0;
    int32_t i = 0;
    SynthSlot* s = findSlot(p, &i);
    if (s == nullptr) return;
    s->assigned = 0;
    std::atomic_ref<ANEffect*>(s->plugin).store(nullptr, std::memory_order_seq_cst);
    waitForBlockEnd();
    renamePortsOf(p->name);
    namePort(i);
    if (!anySynth())
        close();
    else
        setPortCountToHighest();
}

// blockState_ is odd while a block runs. Waiting for any change from the value seen is enough: if
// 7 was read, 8 means that block ended, and a block at 9 already reads the cleared slot. Inside
// the plug-in's own callback the wait could never end, hence the early return.
void OrbMidiDevice::waitForBlockEnd()
{
    if (delivering_here) return;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const uint32_t state = blockState_.load(std::memory_order_seq_cst);
    if ((state & 1u) == 0) return;
    while (blockState_.load(std::memory_order_acquire) == state) std::this_thread::yield();
}

// Writes the slot's label, such as "Name ( 1)" for slot 0, cut to 63 characters for display and 23
// for the port. Ports may not exist yet; then only the display name is set.
void OrbMidiDevice::namePort(int32_t i)
{
    SynthSlot& s = *slots_[i];
    IomPort* port = ports() != nullptr ? &ports()[i] : nullptr;
    if (s.plugin != nullptr) {
        char full[sizeof s.plugin->name + 16];
        std::snprintf(full, sizeof full, "%s (%2d)", s.plugin->name, i + 1);
        std::snprintf(s.displayName, sizeof s.displayName, "%.63s", full);
        if (port != nullptr) std::snprintf(port->name, sizeof port->name, "%.23s", s.displayName);
    } else if (port != nullptr) {
        std::snprintf(port->name, sizeof port->name, "%s", kEmptyPortName);
    }
}

// Goes by name, so several instances of one plug-in are all relabelled, each with its own slot
// number.
void OrbMidiDevice::renamePortsOf(const char* name)
{
    if (slots_[0] == nullptr) return;
    for (int32_t i = 0; i < kSlots; ++i)
        if (slots_[i]->plugin != nullptr && std::strcmp(slots_[i]->plugin->name, name) == 0) namePort(i);
}

// Passes on only the port's last message and marks the rest of its buffer as read. The message
// holds the status in the low byte and the slot in bits 24 to 27: 0x02403C90 is a note-on for slot
// 2.
void OrbMidiDevice::drainOutputPort(IomPort* port)
{
    if (port == nullptr || synthConverter_ == nullptr) return;
    const uint32_t message = port->lastSent;
    port->outRead.store(port->outWrite.load());
    const uint8_t status = static_cast<uint8_t>(message & 0xFF);
    if (status < 0x80 || status == 0xF0) return;
    const int32_t i = static_cast<int32_t>((message >> 24) & 0x0F);
    if (!playable(i)) return;
    // Time 0 is never later than the block's start, so deliverSlot plays the message at offset 0.
    // Only ordinary messages during playback get a real sample time.
    int32_t time = 0;
    if (port->priorityFlag == 0 && engine().playing())
        time = senderSamples(engine().timeRecord().position * kSubticksPerTick) + cycle_sample_offset();
    slots_[i]->push(static_cast<int32_t>(message), time, 0);
}

// Guarded because transportNotify may change this converter's rate meanwhile.
int32_t OrbMidiDevice::senderSamples(int32_t subticks)
{
    SpinGuard guard(senderGuard_);
    return senderConverter_->positionToSamples(subticks);
}

// Silences the instrument at once through the one-event list, past the slot's queue: controller
// 123 on the first channel.
void OrbMidiDevice::resetSlot(SynthSlot& s)
{
    s.singleEvent.deltaFrames = 0;
    s.singleEvent.midiData[0] = 0xB0;
    s.singleEvent.midiData[1] = kAllNotesOff;
    s.singleEvent.midiData[2] = 0;
    s.singleEvent.midiData[3] = 0;
    send_events(slot_plugin(s), &s.singleList);
    // Values no usual position or parameter has, so that the next sendParameterChange is not
    // dropped as a repeat.
    s.lastSysexPosition = -2;
    s.lastParameterValue = -1000.0f;
}

void OrbMidiDevice::processBlock()
{
    timeInfoFresh = 0;
    if (synthConverter_ == nullptr) return;   // the registry's empty device has no slots
    // Marks the block for removals on other threads (seq_cst: a removal either sees the block
    // or the block sees the cleared slot).
    struct BlockMark {
        std::atomic<uint32_t>& state;
        explicit BlockMark(std::atomic<uint32_t>& s) : state(s)
        {
            // Makes the counter odd for the length of the block; the destructor makes it even
            // again on every way out.
            state.fetch_add(1, std::memory_order_seq_cst);
            delivering_here = true;
        }
        ~BlockMark()
        {
            delivering_here = false;
            state.fetch_add(1, std::memory_order_release);
        }
        BlockMark(const BlockMark&) = delete;
        BlockMark& operator=(const BlockMark&) = delete;
    } mark(blockState_);
    // Done before any record is taken, so the reset comes ahead of this block's own events.
    if (transportChanged.load() != 0) {
        for (SynthSlot* s : slots_) {
            if (s->assigned == 0) continue;
            resetSlot(*s);
            s->reset();
        }
        transportChanged = 0;
    }
    synthPortBase = portHighNibble();
    const int32_t latency = engine().outputLatency();
    const int32_t n = engine().blockSize();
    // At position 1000 with latency 64 and 256 frames, the block starts at 1064 and records are
    // asked for with 1320 as the limit. When stopped it starts at 0.
    const int32_t start = engine().playing() ? engine().position() + latency : 0;

    // The slots that may take events, once per block.
    uint32_t open = 0;
    const int32_t outputs = driverRecord()->outputs;
    for (int32_t i = 0; i < kSlots && i < outputs; ++i)
        if (playable(i)) open |= 1u << i;
    SynthQueueItem items[kBlockBatch];
    for (bool finished = false; !finished;) {
        // Takes at most 64 records per call, so the queue's guard is not held for a whole long
        // backlog; the call sets finished when nothing due is left.
        const int32_t k = take_due_synth_records(start + n, items, kBlockBatch, &finished);
        for (int32_t j = 0; j < k; ++j) {
            const SynthQueueItem& e = items[j];
            const int32_t i = e.port & 0x0F;
            // Records for other devices or closed slots are consumed and dropped. Port -1 needs
            // its own test, as its bits would read as base 0xF0, slot 15.
            if (e.port == -1 || (e.port & 0xF0) != synthPortBase || (open & (1u << i)) == 0) continue;
            if (e.bytes[0] < 0xF0) {
                const uint32_t m = e.bytes[0] | (uint32_t{e.bytes[1]} << 8) | (uint32_t{e.bytes[2]} << 16) |
                                   (uint32_t{static_cast<uint8_t>(e.port)} << 24);
                slots_[i]->push(static_cast<int32_t>(m), e.time, 0);
            } else if (e.bytes[0] == 0xF0) {
                // A parameter message takes effect right here, not at its sample time. The plug-in
                // is read again because it may have been removed since the mask was made.
                int32_t index = 0;
                float value = 0;
                if (decode_parameter_sysex(e.bytes, static_cast<int32_t>(sizeof e.bytes), &index, &value))
                    if (ANEffect* plugin = slot_plugin(*slots_[i])) engine().setParameter(plugin, index, value);
            }
        }
    }
    for (SynthSlot* s : slots_) deliverSlot(*s, start, n);
}

// Turns the slot's due messages into one event list and sends it. At most kEvents go out per
// block; messages left in the queue wait for a later one.
void OrbMidiDevice::deliverSlot(SynthSlot& s, int32_t start, int32_t count)
{
    ANEffect* plugin = slot_plugin(s);
    if (plugin == nullptr || !plugin->on) return;
    OrbEventList* list = s.eventLists[s.listToggle];
    int32_t k = 0;
    int32_t values[kBlockBatch], times[kBlockBatch];
    for (;;) {
        const int32_t want = std::min(kBlockBatch, SynthSlot::kEvents - k);
        const int32_t got = s.popAllDue(start + count, values, times, want, 0);
        for (int32_t j = 0; j < got; ++j) {
            const int32_t m = values[j];
            int32_t offset = times[j] - start;
            // With start 1064 and 256 frames, time 1100 becomes offset 36; a late time, or the 0
            // of an immediate message, plays at the first frame.
            if (offset < 0 || offset >= count) offset = 0;
            OrbMidiEvent& e = *list->events[k++];
            e.deltaFrames = offset;
            e.midiData[0] = static_cast<uint8_t>(m & 0xFF);
            e.midiData[1] = static_cast<uint8_t>((m >> 8) & 0xFF);
            e.midiData[2] = static_cast<uint8_t>((m >> 16) & 0xFF);
            e.midiData[3] = static_cast<uint8_t>((m >> 24) & 0x0F);
        }
        // Fewer than asked for means the queue has nothing more due; a full list ends the loop
        // too.
        if (got < want || k == SynthSlot::kEvents) break;
    }
    if (k == 0) return;
    list->count = k;
    s.listToggle ^= 1;
    send_events(plugin, list);
}

// Leaves the resetting to the next processBlock and only sets flags here. Codes 0 and 2 mark the
// transport as running, 1 and 3 as stopped. Handled codes clear lastTimeFlags so that the next
// timeInfo refill reports a change; unknown ones alter nothing.
void OrbMidiDevice::transportNotify(int32_t code)
{
    switch (code) {
    case 0:
    case 2:
        transportChanged = 1;
        running = 1;
        break;
    case 1: {
        transportChanged = 1;
        running = 0;
        double rate = 44100.0;
        engine().sampleRate(&rate);
        // Stopping with code 1 is where a new engine rate is taken up; both converters must follow
        // it together.
        if (rate != sampleRate && synthConverter_ != nullptr) {
            sampleRate = rate;
            synthConverter_->setSampleRate(rate);
            SpinGuard guard(senderGuard_);
            senderConverter_->setSampleRate(rate);
        }
        break;
    }
    case 3:
        transportChanged = 1;
        running = 0;
        break;
    case 5:
    case 7:
        transportChanged = 1;
        locatorsChanged = 1;
        break;
    case 6:
    case 26:
    case 27: break;
    default: return;
    }
    lastTimeFlags = 0;
}

// ---- plain functions

void synthBlockHook()
{
    if (synthDevice != nullptr) synthDevice->processBlock();
}

void synthConverterCallback(int32_t code, int32_t, int32_t)
{
    if (synthDevice != nullptr) synthDevice->transportNotify(code);
}

namespace {

// The instrument queue's conversions: a converter of its own, shared by the timer and the
// user-interface thread under a short guard.
std::atomic_flag queue_converter_guard = ATOMIC_FLAG_INIT;
ATimeConverter* queue_converter = nullptr;

// Holds the shared converter for one conversion. The rate is set each time, because callers may
// bring different ones; 0 or less falls back to 44100.
class ConverterGuard {
public:
    explicit ConverterGuard(int32_t rate)
    {
        while (queue_converter_guard.test_and_set(std::memory_order_acquire)) {
        }
        queue_converter->setSampleRate(rate > 0 ? rate : 44100);
    }
    ~ConverterGuard() { queue_converter_guard.clear(std::memory_order_release); }
    ConverterGuard(const ConverterGuard&) = delete;
    ConverterGuard& operator=(const ConverterGuard&) = delete;
};

// Ticks before the start count as sample 0. The product must fit 32 bits, so ticks may reach
// 53687091.
int32_t queue_ticks_to_samples(int32_t ticks, int32_t rate)
{
    if (ticks < 0) return 0;
    ConverterGuard guard(rate);
    return queue_converter->positionToSamples(ticks * kSubticksPerTick);
}

// The division drops a started tick: 79 subticks give 1.
int32_t queue_samples_to_ticks(int32_t samples, int32_t rate)
{
    ConverterGuard guard(rate);
    return queue_converter->samplesToPosition(samples) / kSubticksPerTick;
}

// Subtracts two converted positions instead of converting count alone, so that the lengths of
// adjoining stretches add up without rounding drift.
int32_t queue_tick_length(int32_t start, int32_t count, int32_t rate)
{
    ConverterGuard guard(rate);
    const int32_t a = start > 0 ? queue_converter->positionToSamples(start * kSubticksPerTick) : 0;
    return queue_converter->positionToSamples((start + count) * kSubticksPerTick) - a;
}

// The device's rate if there is one, else the engine's, else 0.
int32_t queue_audio_rate()
{
    double rate = 0;
    return synthDevice != nullptr && synthDevice->sampleRate > 0 ? static_cast<int32_t>(synthDevice->sampleRate)
                                                                 : (default_engine.sampleRate(&rate) ? int32_t(rate) : 0);
}

}  // namespace

// Does nothing when a device exists. The links are set last, since the conversions behind them
// need queue_converter.
void create_synth_device(SynthEngine* engine)
{
    if (synthDevice != nullptr) return;
    if (queue_converter == nullptr) queue_converter = new ATimeConverter(44100.0);
    synthDevice = new OrbMidiDevice(engine);
    instrument_queue_links = InstrumentQueueLinks{&queue_ticks_to_samples, &queue_samples_to_ticks, &queue_tick_length,
                                                  &queue_audio_rate};
}

void destroy_synth_device()
{
    // The reverse order: the links go first, so the queue no longer calls the conversions when
    // their converter is deleted. synthDevice is cleared before the delete, which turns the block
    // hook and the converter callback into no-ops.
    instrument_queue_links = InstrumentQueueLinks{};
    OrbMidiDevice* d = synthDevice;
    synthDevice = nullptr;
    delete d;
    delete queue_converter;
    queue_converter = nullptr;
    synthPortBase = kNoSynthPort;
}
