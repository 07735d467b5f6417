/*
 * Turns host calls and editor pad presses into notes for a shared voice manager, and keeps the
 * loaded kit in step with the current program's name and the sample rate. Changes of program, name
 * or rate just set kitPending; idle waits out a delay and then calls resume, which calls loadKit
 * if the file name differs from kitName. Loading replaces the zones and rebuilds the slot and
 * group tables while blocks are turned away. Rendering and event handling therefore go through
 * enterBlock and, when it answers true, must end with leaveBlock.
 */
#include "plugins/instruments/kd4/drum_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/base/clock.h"
#include "plugins/instruments/kd4/drum_voice.h"

namespace {

// Copies at most size - 1 characters and the terminator.
void copyText(char* to, const char* from, size_t size) {
    // The size must be at least 1, because size - 1 is unsigned and would wrap at 0. Longer text
    // is cut without notice.
    const size_t n = std::min(std::strlen(from), size - 1);
    std::memcpy(to, from, n);
    to[n] = 0;
}

}  // namespace

DrumProgram::DrumProgram() {
    // Index 0 is the velocity sensitivity, 1 to 9 are volumes and 10 to 18 pans, so a volume's
    // number is its index while Pan1 is index 10.
    for (int32_t i = 0; i < DrumMachine::kParameterCount; ++i) {
        SynthParameter& p = parameters[i];
        p.index = i;
        if (i == DrumMachine::velocit) {
            copyText(p.name, "Velocit", sizeof p.name);
            copyText(p.label, "wave", sizeof p.label);
            p.set(0.5f);
        } else if (i < DrumMachine::firstPan) {
            std::snprintf(p.name, sizeof p.name, "  Vol%d  ", i);
            copyText(p.label, "dB", sizeof p.label);
            p.set(0.75f);
        } else {
            std::snprintf(p.name, sizeof p.name, "  Pan%d ", i - DrumMachine::firstPan + 1);
            copyText(p.label, "pos", sizeof p.label);
            p.set(0.5f);
        }
    }
    copyText(name, "Vale Drumset 1", kNameSize);
}

DrumMachine::DrumMachine(OrbHostCallback host) : OrbPlugin2(host, kProgramCount, kParameterCount) {
    voices = new VoiceManager(this, 0, VoiceManager::Revision::older);
    for (int32_t i = 0; i < kVoiceCount; ++i) voices->addVoice(new DrumVoice(this));
    // Reserving the full count first keeps the lists from being moved while they are added.
    groups.reserve(kGroups);
    for (int32_t g = 0; g < kGroups; ++g) groups.emplace_back(&groupPool, 128);
    for (int32_t s = 0; s < kSlots; ++s) {
        slotActive[s].store(false, std::memory_order_relaxed);
        slotFirstZone[s] = -1;
    }
    if (const plat::ModuleRef module = orb_library_module())
        if (const auto path = plat::module_path(module)) libraryFile = *path;
    setInputCount(0);
    setOutputCount(2);
    setInstrument(true);
    setCanReplace(true);
    setUniqueId(kUniqueId);
    copyText(programs[0].name, "Acoustic", DrumProgram::kNameSize);
    copyText(programs[1].name, "Beat Box", DrumProgram::kNameSize);
    // Marks the kit as pending without reading a file; the first resume loads it.
    setProgram(0);
}

DrumMachine::~DrumMachine() {
    // The voices go before the zones, so none is left when the sample data is released.
    delete voices;
    map.clear();
}

void DrumMachine::setParameter(int32_t index, float value) {
    if (index < 0 || index >= kParameterCount) return;
    programs[curProgram].parameters[index].set(value);
    if (editor) editor->postUpdate();
}

float DrumMachine::getParameter(int32_t index) {
    if (index < 0 || index >= kParameterCount) return 0.0f;
    return programs[curProgram].parameters[index].get();
}

// A linear split whose sides add up to the volume: the defaults 0.75 and 0.5 give 0.375 on both
// sides, and a pan of 1 silences the left. The slot must be 0 to 8, since firstVolume + 9 is
// already the first pan.
float DrumMachine::slotGain(int32_t slot, bool right) {
    const float vol = getParameter(firstVolume + slot);
    const float pan = getParameter(firstPan + slot);
    return right ? vol * pan : vol * (1.0f - pan);
}

bool DrumMachine::enterBlock() {
    // The store and the load must stay sequentially consistent. The loader raises its count and
    // then reads inBlock, so at least one side sees the other; with weaker ordering both could
    // miss and run together. On refusal the flag is cleared here, which lets the loader's wait
    // end.
    inBlock.store(true);
    if (loadingCount.load() == 0) return true;
    inBlock.store(false);
    return false;
}

void DrumMachine::startPendingPads() {
    // Taking and clearing the bits in one step leaves a press that comes later for the next block.
    // Two presses of one pad between blocks merge into one note. Bits 101 in binary start slots 0
    // and 2.
    uint32_t pads = pendingPads.exchange(0, std::memory_order_acquire);
    for (int32_t slot = 0; pads; ++slot, pads >>= 1) {
        if (!(pads & 1)) continue;
        if (const DrumZone* zone = zoneForSlot(slot)) voices->noteOn(0, zone->rootKey, kPadVelocity, 0);
    }
}

void DrumMachine::processAdd(float** inputs, float** outputs, int32_t frames) noexcept {
    // A refused block leaves the output buffers as they were.
    if (!enterBlock()) return;
    startPendingPads();
    voices->renderBlock(inputs, outputs, frames);
    leaveBlock();
}

void DrumMachine::processReplace(float** inputs, float** outputs, int32_t frames) noexcept {
    // Cleared before the entry check, so a block refused during a load puts out silence instead of
    // whatever the buffers held.
    if (frames > 0) {
        std::fill(outputs[0], outputs[0] + frames, 0.0f);
        std::fill(outputs[1], outputs[1] + frames, 0.0f);
    }
    if (!enterBlock()) return;
    startPendingPads();
    voices->process(inputs, outputs, frames);
    leaveBlock();
}

int32_t DrumMachine::processEvents(OrbEventList* events) {
    // Events that arrive while a kit loads are dropped with the notes they would start.
    if (!isSuspended() && enterBlock()) {
        voices->processEvents(events);
        leaveBlock();
    }
    return 1;
}

void DrumMachine::setProgram(int32_t program) {
    if (program < 0 || program >= kProgramCount) return;
    // Must change before the loop, because setParameter writes to the current program; the loop
    // then stores the new program's values over themselves and notifies the editor.
    curProgram = program;
    for (int32_t i = 0; i < kParameterCount; ++i) setParameter(i, programs[program].parameters[i].get());
    kitPending = true;
    // Restarts the delay, so stepping quickly through programs loads just the one settled on.
    idleArmed = false;
}

void DrumMachine::setProgramName(char* text) {
    char* name = programs[curProgram].name;
    // An unchanged name must not trigger a reload.
    if (std::strcmp(text, name) == 0) return;
    copyText(name, text, DrumProgram::kNameSize);
    kitPending = true;
}

void DrumMachine::getProgramName(char* text) {
    const char* name = programs[curProgram].name;
    // The number is added for display alone and the stored name stays "Init", but kitFileName uses
    // the shown form: the second program would look for "Init 2.txt".
    if (std::strcmp(name, "Init") == 0)
        std::snprintf(text, DrumProgram::kNameSize, "%s %d", name, curProgram + 1);
    else
        copyText(text, name, DrumProgram::kNameSize);
}

std::string DrumMachine::kitFileName() {
    char name[DrumProgram::kNameSize];
    getProgramName(name);
    return std::string(name) + ".txt";
}

void DrumMachine::getParamLabel(int32_t index, char* text) {
    copyText(text, index >= 0 && index < kParameterCount ? programs[curProgram].parameters[index].label : "",
             kOrbParamTextSize);
}

void DrumMachine::getParamName(int32_t index, char* text) {
    copyText(text, index >= 0 && index < kParameterCount ? programs[curProgram].parameters[index].name : "",
             kOrbParamTextSize);
}

// Shows the stored value itself, without converting a volume to decibels.
void DrumMachine::getParamDisplay(int32_t index, char* text) { floatToText(getParameter(index), text); }

void DrumMachine::checkKitRate() {
    if (double(sampleRate) == kitRate) return;
    kitRate = sampleRate;
    // An empty kitName makes resume load even though the file name is unchanged, since the samples
    // in memory were converted to the old rate.
    kitName[0] = 0;
    kitPending = true;
}

// A rate outside 1 Hz to 1 MHz (or NaN) is ignored: the kit's samples are converted to it.
void DrumMachine::setSampleRate(float rate) {
    if (rate >= 1.0f && rate <= 1e6f) OrbPlugin2::setSampleRate(rate);
    checkKitRate();
}

void DrumMachine::setBlockSize(int32_t frames) {
    OrbPlugin2::setBlockSize(frames);
    checkKitRate();
}

void DrumMachine::setBlockAndRate(int32_t frames, float rate) {
    // Calls the base class for the size, so the rate is checked once, after both values are set.
    OrbPlugin2::setBlockSize(frames);
    setSampleRate(rate);
}

void DrumMachine::suspend() {
    suspended.store(true, std::memory_order_relaxed);
    voices->killAllVoices();
}

void DrumMachine::resume() {
    wantMidi(1);
    needIdle();
    const std::string file = kitFileName();
    // Resuming with the same kit keeps its zones. A name has at most 63 characters plus ".txt", so
    // it fits kitName whole and the comparison is exact.
    if (kitName[0] == 0 || file != kitName) loadKit(file.c_str());
    if (editor) editor->update();
    kitPending = false;
    // Cleared last, so that events are turned away until the kit is in place.
    suspended.store(false, std::memory_order_relaxed);
}

int32_t DrumMachine::idle() {
    if (!kitPending) return 1;
    const uint32_t now = plat::clock_ms();
    // The first call after a change sets the deadline and a later one does the load. With the tick
    // 256 ms short of wrapping, the deadline becomes 744; the signed difference stays negative
    // until the tick has wrapped and reached 744.
    if (!idleArmed) {
        idleDeadline = now + kReloadDelayMs;
        idleArmed = true;
    } else if (int32_t(now - idleDeadline) >= 0) {  // wrap-safe: the tick is 32 bits
        kitPending = false;
        idleArmed = false;
        resume();
    }
    return 1;
}

void DrumMachine::loadKit(const char* fileName) {
    loadingCount.fetch_add(1);
    // A block that read the count before it was raised may still be running: wait for it.
    while (inBlock.load()) plat::sleep_ms(0);
    // Comes before readKitFile, which releases the zones the old notes were started from.
    voices->allNotesOff();
    pendingPads.store(0, std::memory_order_relaxed);
    zoneCount = 0;
    copyText(kitName, fileName, sizeof kitName);
    for (int32_t s = 0; s < kSlots; ++s) {
        slotActive[s].store(false, std::memory_order_relaxed);
        slotFirstZone[s] = -1;
    }
    for (GroupVoiceList& g : groups) {
        g.clearList();
        // The starting limit of 32 equals the voice count, leaving room for every voice until a
        // zone sets its own limit.
        g.limit = kGroups;
    }
    groupPool.resetPool();
    zoneCount = readKitFile(libraryFile.c_str(), fileName, map, getSampleRate());
    // Cells run by key, then velocity, so a slot's first cell is its lowest key and, on that key,
    // its lowest velocity: key 36 at velocity 1 is cell 4609. A zone is met once per cell it
    // holds, and if zones of one group differ in limit, the last cell's zone decides.
    for (int32_t cell = 0; cell < ZoneMap::kCells; ++cell) {
        DrumZone* zone = map.cell(cell);
        if (!zone) continue;
        if (zone->slot >= 0 && zone->slot < kSlots && slotFirstZone[zone->slot] == -1 && zone->hasData())
            slotFirstZone[zone->slot] = cell;
        if (zone->groupLimit == 0) continue;
        if (zone->group < kGroups) {
            groups[size_t(zone->group)].limit = zone->groupLimit;
        } else {
            // A group number past 31 has no list, so the zone becomes ungrouped.
            zone->group = 0;
            zone->groupLimit = 0;
        }
    }
    loadingCount.fetch_sub(1);
}

const DrumZone* DrumMachine::zoneForSlot(int32_t slot) const {
    if (slot < 0 || slot >= kSlots || slotFirstZone[slot] == -1) return nullptr;
    // slotFirstZone holds a cell index, not a zone number. The pointer is good until the next
    // load, which releases the zones.
    const DrumZone* zone = map.cell(slotFirstZone[slot]);
    return zone && zone->hasData() ? zone : nullptr;
}

void DrumMachine::playSlot(int32_t slot) {
    if (slot >= 0 && slot < kSlots) pendingPads.fetch_or(1u << slot, std::memory_order_release);
}

bool DrumMachine::getProgramNameAt(int32_t, int32_t index, char* text) {
    if (index < 0 || index >= kProgramCount) return false;
    // Gives the stored name, without the number getProgramName adds to "Init".
    copyText(text, programs[index].name, DrumProgram::kNameSize);
    return true;
}

bool DrumMachine::copyProgram(int32_t destination) {
    if (destination < 0 || destination >= kProgramCount) return false;
    DrumProgram& to = programs[destination];
    const DrumProgram& from = programs[curProgram];
    for (int32_t i = 0; i < kParameterCount; ++i) to.parameters[i].set(from.parameters[i].get());
    // Copying a program onto itself is skipped here because memcpy must not be given overlapping
    // memory.
    if (&to != &from) std::memcpy(to.name, from.name, sizeof to.name);
    return true;
}

bool DrumMachine::getOutputInfo(int32_t index, OrbPinInfo* pin) {
    if (index < 0 || index > 1) return false;
    std::snprintf(pin->label, sizeof pin->label, "KD-4. %1d", index + 1);
    pin->flags = 3;
    return true;
}

bool DrumMachine::getEffectName(char* text) {
    std::strcpy(text, "KD-4");
    return true;
}

bool DrumMachine::getVendorText(char* text) {
    std::strcpy(text, "Korvanell");
    return true;
}

bool DrumMachine::getProductText(char* text) {
    std::strcpy(text, "KD-4 Drums");
    return true;
}

int32_t DrumMachine::canDo(char* text) {
    return std::strcmp(text, "receiveOrbEvents") == 0 || std::strcmp(text, "receiveOrbMidiEvent") == 0 ? 1 : -1;
}
