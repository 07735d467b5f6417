/*
 * Turns an option word and the caller's port lists into switches and selections, edits them in
 * place, and turns the switches back into an option word. open must come first: the lists,
 * switches and rate it sets decide which list list() returns and which formats are applied.
 * Changes of rate, order, sync choice or sample width pass through fillPortList, which drops
 * selections, and a new active state or sync choice leads to updateSyncReference. Edits of ports
 * and switches end in markPresetCustom, which also clears the passed-simulation mark in the dialog
 * word shared with the caller.
 */
#include "drivers/wave/setup_panel.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "drivers/wave/port_configuration.h"
#include "drivers/wave/wave_devices.h"

namespace {

constexpr size_t kDescriptionChars = 79;

int64_t clampTo(int64_t v, int64_t low, int64_t high) { return v < low ? low : v > high ? high : v; }

// The preset list for one operation, freed on every path.
struct LoadedPresets {
    PresetList list{};
    bool ok = false;
    // ok only says whether the load returned 0; the destructor frees the list in both cases, so
    // users test ok and may return early.
    LoadedPresets() { ok = loadPresetList(&list) == 0; }
    ~LoadedPresets() { freePresetList(&list); }
    LoadedPresets(const LoadedPresets&) = delete;
    LoadedPresets& operator=(const LoadedPresets&) = delete;
    // The old entries are freed before the load overwrites the list, so names and indexes taken
    // from them must not be used afterwards.
    void reload() {
        freePresetList(&list);
        ok = loadPresetList(&list) == 0;
    }
};

// A deep copy of a port list that a failed preset leaves behind unused.
struct PresetListCopy {
    PortList list{};
    std::unique_ptr<WavePortSettings[]> records;
    // The plain assignment still shares the source's records; only the last step points the copy
    // at its own array. On false the copy still refers to the source, so the caller must give up
    // without applying anything to it. A list without ports succeeds with nothing allocated.
    bool take(const PortList& from) {
        list = from;
        if (!from.records || !from.count) return true;
        records.reset(new (std::nothrow) WavePortSettings[from.count]);
        if (!records) return false;
        std::copy(from.records, from.records + from.count, records.get());
        list.records = records.get();
        return true;
    }
    // Writes into the records the target already owns, so its pointer and count stay as they are;
    // besides the records only the modified mark is carried over.
    void giveBack(PortList& to) const {
        if (to.records && list.records) std::copy(list.records, list.records + list.count, to.records);
        to.modified = list.modified;
    }
};

}  // namespace

// Some bits are stored inverted: a clear kOptOutputsFirst means inputs start first, and a clear
// kOptMaxSampleWidth means 16-bit only. The sync choice combines two bits: kOptInputsReference set
// and kOptDevicePositions clear give 1 + 2 = 3, while both clear give 1.
SetupSwitches switchesFromOptions(int32_t options, const PortList lists[kPortListCount]) {
    SetupSwitches s;
    s.secondPair = (options & kOptSecondPair) && lists[2].records && lists[2].count ? 1 : 0;
    s.startInputFirst = (options & kOptOutputsFirst) ? 0 : 1;
    s.fullDuplex = (options & kOptFullDuplex) ? 1 : 0;
    s.syncChoice = ((options & kOptDevicePositions) ? 0 : 1) + ((options & kOptInputsReference) ? 2 : 0);
    s.previousSyncChoice = s.syncChoice;
    s.openAllFirst = (options & kOptOpenDevicesFirst) ? 1 : 0;
    s.use16BitOnly = (options & kOptMaxSampleWidth) ? 0 : 1;
    s.startDelayOff = (options & kOptStartDelayOff) ? 1 : 0;
    return s;
}

// The inverse of switchesFromOptions. All eight bits are cleared first, so a switch that is now
// off also removes its bit from the word passed in. A sync choice of 2 sets both sync bits, and 1
// sets neither.
int32_t optionsFromSwitches(const SetupSwitches& s, int32_t options) {
    options &= ~(kOptSecondPair | kOptOutputsFirst | kOptFullDuplex | kOptDevicePositions | kOptInputsReference |
                 kOptOpenDevicesFirst | kOptMaxSampleWidth | kOptStartDelayOff);
    if (s.secondPair) options |= kOptSecondPair;
    if (!s.startInputFirst) options |= kOptOutputsFirst;
    if (s.fullDuplex) options |= kOptFullDuplex;
    if (s.syncChoice == 0 || s.syncChoice == 2) options |= kOptDevicePositions;
    if (s.syncChoice >= 2) options |= kOptInputsReference;
    if (s.openAllFirst) options |= kOptOpenDevicesFirst;
    if (!s.use16BitOnly) options |= kOptMaxSampleWidth;
    if (s.startDelayOff) options |= kOptStartDelayOff;
    return options;
}

// Starting from 0 rather than the driver's word keeps bits that belong to no switch out of a
// preset.
int32_t presetOptionsFromSwitches(const SetupSwitches& s) { return optionsFromSwitches(s, 0) & ~kOptStartDelayOff; }

int rateIndexOf(int32_t rate) {
    const int slot = rateSlot(rate);
    return slot < 0 ? 0 : slot;
}

// The product is formed in 64 bits before clamping, so a large typed value or buffer size cannot
// wrap. With 4 buffers of 441 frames an output accepts -1764 to 1764, an input only -441 to 1764.
int32_t acceptedLatencyOffset(int64_t value, const WavePortSettings& port, int rateIndex, bool input) {
    const int64_t size = port.bufferFrames[std::clamp(rateIndex, 0, kRateCount)];
    const int64_t all = int64_t(port.bufferCount) * size;
    return int32_t(clampTo(value, input ? -size : -all, all));
}

// Tries one character less each round, so "Options" is measured whole, then as "Option...", then
// as "Optio...". The comparison is strict: a text exactly as wide as the space is cut. The final
// return also covers an empty text that does not fit.
std::string fitButtonText(const std::string& text, int space, const std::function<int(const std::string&)>& measure) {
    if (measure(text) < space) return text;
    for (size_t n = text.size(); n-- > 0;) {
        std::string cut = text.substr(0, n) + "...";
        if (measure(cut) < space) return cut;
    }
    return "...";
}

// The order matters: list() depends on the switches, and the formats on switches and rate, so
// these are set before the lists are filled. fillPortList resets the selection to -1, which is why
// row 0 is selected only afterwards. The lists and the word are kept as pointers, so they must
// outlive the panel's use of them until close.
void SetupPanel::open(PortList all[kPortListCount], int32_t optionWord, int32_t rateNow, int32_t* word) {
    lists = all;
    dialogWord = word;
    switches = switchesFromOptions(optionWord, all);
    rate = rateNow;
    rateIndex = rateIndexOf(rateNow);
    current = NoList;
    selected[Outputs] = selected[Inputs] = -1;
    fillPortList(Inputs, false);
    fillPortList(Outputs, false);
    current = hasPorts(Outputs) ? Outputs : hasPorts(Inputs) ? Inputs : NoList;
    if (current != NoList) selected[current] = 0;
    updateSyncReference();
}

// With no lists hasPorts answers false, which turns the port operations into refusals. The
// switches and the rate keep their values, so options() can still be read.
void SetupPanel::close() {
    lists = nullptr;
    dialogWord = nullptr;
    current = NoList;
    selected[Outputs] = selected[Inputs] = -1;
}

// Directions map to indexes 0 and 1, or 2 and 3 with the second pair, so inputs of the second pair
// are list 3. The lists are not checked here; hasPorts does that.
PortList& SetupPanel::list(Direction d) const {
    const int pair = switches.secondPair ? 2 : 0;
    return lists[pair + (d == Inputs ? 1 : 0)];
}

// NoList has to be refused before list(), which would take it for the outputs.
bool SetupPanel::hasPorts(Direction d) const {
    if (!lists || d == NoList) return false;
    const PortList& l = list(d);
    return l.records && l.count;
}

bool SetupPanel::applyFormats(Direction d) {
    if (!hasPorts(d)) return false;
    applyPortFormats(list(d), optionsFromSwitches(switches, 0), rate);
    return true;
}

// The selection is dropped in every call with a real direction, even when there are no ports or
// select is false. A caller that wants to keep a row has to set it again afterwards, as the move
// operations do.
bool SetupPanel::fillPortList(Direction d, bool select) {
    if (d == NoList) return false;
    selected[d] = -1;
    if (!applyFormats(d)) return false;
    if (select) {
        const PortList& l = list(d);
        int row = 0;
        for (int i = 0; i < l.count; ++i)
            if (l.records[i].active) {
                row = i;
                break;
            }
        selected[d] = row;
        selected[d == Outputs ? Inputs : Outputs] = -1;
        current = d;
    }
    return true;
}

void SetupPanel::focusList(Direction d) {
    if (!hasPorts(d)) return;
    current = d;
    selected[d == Outputs ? Inputs : Outputs] = -1;
}

// A row outside the list changes nothing, neither the focus nor the selection.
void SetupPanel::selectRow(Direction d, int row) {
    if (!hasPorts(d) || row < 0 || row >= list(d).count) return;
    focusList(d);
    selected[d] = row;
}

// The pointer leads into the caller's records, so after a move the same address holds a different
// port.
WavePortSettings* SetupPanel::selectedPort() {
    if (current == NoList || !hasPorts(current)) return nullptr;
    const int row = selected[current];
    return row >= 0 && row < list(current).count ? &list(current).records[row] : nullptr;
}

// Keeps between one and kMaxActivePorts active ports in a direction that has an active port: the
// last active one cannot be switched off, and a further one is refused at the limit. The sync
// reference is chosen anew because the toggled port may have held it or may now come first.
bool SetupPanel::togglePortActive(Direction d, int row) {
    if (!hasPorts(d) || row < 0 || row >= list(d).count) return false;
    PortList& l = list(d);
    int active = 0;
    for (int i = 0; i < l.count; ++i) active += l.records[i].active ? 1 : 0;
    WavePortSettings& port = l.records[row];
    if (port.active ? active <= 1 : active >= kMaxActivePorts) return false;
    port.active = port.active ? 0 : 1;
    markPresetCustom(0);
    updateSyncReference();
    return true;
}

// Swaps whole records, so a port's settings travel with it. Refilling clears the selection, and
// the row is then set to follow the moved port: moving row 2 leaves row 1 selected.
bool SetupPanel::movePortUp() {
    if (current == NoList || !hasPorts(current)) return false;
    const int row = selected[current];
    if (row <= 0 || row >= list(current).count) return false;
    PortList& l = list(current);
    std::swap(l.records[row], l.records[row - 1]);
    l.modified = 1;
    markPresetCustom(0);
    fillPortList(current, false);
    selected[current] = row - 1;
    return true;
}

bool SetupPanel::movePortDown() {
    if (current == NoList || !hasPorts(current)) return false;
    const int row = selected[current];
    if (row < 0 || row + 1 >= list(current).count) return false;
    PortList& l = list(current);
    std::swap(l.records[row], l.records[row + 1]);
    l.modified = 1;
    markPresetCustom(0);
    fillPortList(current, false);
    selected[current] = row + 1;
    return true;
}

// Each cell normalises its value before comparing it with the stored one, so typing something that
// is corrected back to the old value counts as no change and leaves the current preset alone.
bool SetupPanel::editPortCell(int row, PortCell cell, const char* value) {
    if (current == NoList || !hasPorts(current) || row < 0 || row >= list(current).count) return false;
    WavePortSettings& port = list(current).records[row];
    const bool input = current == Inputs;
    bool changed = false;
    switch (cell) {
    case PortCell::Alias: {
        // The buffer starts zeroed and is copied whole, so nothing of a longer old alias remains
        // behind the new one. The size given to snprintf includes the terminator, leaving
        // kAliasTyped characters; a null value clears the alias.
        char alias[sizeof port.aliasName] = {};
        std::snprintf(alias, kAliasTyped + 1, "%s", value ? value : "");
        changed = std::strcmp(alias, port.aliasName) != 0;
        if (changed) std::memcpy(port.aliasName, alias, sizeof alias);
        break;
    }
    case PortCell::BufferCount: {
        const int32_t v = acceptedBufferCount(acceptedBufferCount(readFieldNumber(value), true), false);
        changed = v != port.bufferCount;
        port.bufferCount = uint16_t(v);
        break;
    }
    case PortCell::BufferSize: {
        // Only the slot of the current rate is changed; the sizes for other rates stay.
        const int32_t v = acceptedBufferSize(acceptedBufferSize(readFieldNumber(value), true), false);
        changed = v != port.bufferFrames[rateIndex];
        port.bufferFrames[rateIndex] = v;
        break;
    }
    case PortCell::LatencyOffset: {
        // The bounds come from the buffer count and the size at the current rate, so the same
        // typed offset can be accepted differently after either changes.
        const int32_t v = acceptedLatencyOffset(readOffsetField(value), port, rateIndex, input);
        changed = v != port.latencyOffset;
        port.latencyOffset = v;
        break;
    }
    default:
        return false;
    }
    if (changed) markPresetCustom(0);
    return changed;
}

// Clears the flag in both directions before setting one, then tries the chosen direction and after
// it the other. Moving by 2 switches the direction but keeps position or block: choice 1 without
// an active output becomes 3. Without any active port no reference is set and the choice stays.
bool SetupPanel::updateSyncReference() {
    if (!lists) return false;
    for (Direction d : {Outputs, Inputs})
        if (hasPorts(d))
            for (int i = 0; i < list(d).count; ++i) list(d).records[i].syncReference = 0;
    auto flagFirstActive = [&](Direction d) {
        if (!hasPorts(d)) return false;
        for (int i = 0; i < list(d).count; ++i)
            if (list(d).records[i].active) {
                list(d).records[i].syncReference = 1;
                return true;
            }
        return false;
    };
    const Direction wanted = switches.syncChoice < 2 ? Outputs : Inputs;
    if (flagFirstActive(wanted)) return false;
    if (!flagFirstActive(wanted == Outputs ? Inputs : Outputs)) return false;
    switches.syncChoice += switches.syncChoice < 2 ? 2 : -2;
    return true;
}

std::string SetupPanel::describeSelected(Direction d, const char* marker) const {
    if (!hasPorts(d) || selected[d] < 0 || selected[d] >= list(d).count) return {};
    const WavePortSettings& port = list(d).records[selected[d]];
    // strnlen bounds the read to the field, so a name that fills it without a terminator is
    // handled.
    std::string line(port.deviceName, strnlen(port.deviceName, sizeof port.deviceName));
    if (port.syncReference && marker) line += std::string(" ") + marker;
    // The cut comes after the marker is added, so a long name can cost part of the marker.
    if (line.size() > kDescriptionChars) line.resize(kDescriptionChars);
    return line;
}

void SetupPanel::chooseSync(int choice) {
    if (choice < 0 || choice > 3) return;
    switches.previousSyncChoice = switches.syncChoice;
    switches.syncChoice = choice;
    updateSyncReference();
    // Compares the requested choice, not the one updateSyncReference may have left. Asking for 2
    // from 0 without an active input returns to 0 but still makes "Custom" current.
    if (choice != switches.previousSyncChoice) markPresetCustom(0);
    fillPortList(Inputs, false);
    fillPortList(Outputs, false);
}

// The rate is kept as given even when the table lacks it; the index is then 0. A new rate does not
// make "Custom" current.
void SetupPanel::chooseRate(int32_t newRate) {
    rate = newRate;
    rateIndex = rateIndexOf(newRate);
    fillPortList(Inputs, false);
    fillPortList(Outputs, false);
}

bool SetupPanel::cardOption(int item) const {
    switch (item) {
    case 0: return switches.fullDuplex != 0;
    case 1: return switches.startInputFirst != 0;
    case 2: return switches.openAllFirst != 0;
    case 3: return switches.use16BitOnly != 0;
    default: return false;
    }
}

void SetupPanel::flipCardOption(int item) {
    // The item numbers must match those in cardOption.
    int* sw = item == 0 ? &switches.fullDuplex
            : item == 1 ? &switches.startInputFirst
            : item == 2 ? &switches.openAllFirst
            : item == 3 ? &switches.use16BitOnly
                        : nullptr;
    if (!sw) return;
    *sw = *sw ? 0 : 1;
    markPresetCustom(0);
    // The sample width enters the formats of the ports, so both lists are filled again, which also
    // drops their selections.
    if (item == 3) {
        fillPortList(Inputs, false);
        fillPortList(Outputs, false);
    }
}

bool SetupPanel::presetMenu(std::vector<std::string>* names, int* currentIndex, int* separatorAfter) const {
    LoadedPresets presets;
    if (!presets.ok) return false;
    names->clear();
    for (int i = 0; i < presets.list.count; ++i) {
        const char* name = presets.list.entries[i].name;
        names->push_back(name[0] == '@' ? name + 1 : name);
    }
    *currentIndex = presets.list.current;
    *separatorAfter = 0;
    return true;
}

// The preset is applied to deep copies, because the user may still decline it after applyPreset
// has worked on them. Only past the last refusal are records and switches written back.
bool SetupPanel::choosePreset(int index, SetupQuestions& ask) {
    if (index == 0) {
        markPresetCustom(0);
        return true;
    }
    LoadedPresets presets;
    if (!presets.ok || index < 0 || index >= presets.list.count) return false;
    PresetListCopy in, out;
    if (!in.take(list(Inputs)) || !out.take(list(Outputs))) return false;
    int32_t presetOptions = 0;
    // A negative answer is a failure, 0 needs the user's consent, and a positive one is taken
    // without asking.
    const int answer = applyPreset(in.list, out.list, &presetOptions, presets.list.entries[index].name);
    if (answer < 0) return false;
    if (answer == 0 && !ask.askUseUnmatched()) return false;
    in.giveBack(list(Inputs));
    out.giveBack(list(Outputs));
    const SetupSwitches from = switchesFromOptions(presetOptions, lists);
    // secondPair is left out on purpose of order: the records were just given back to the pair it
    // selects, and changing it would make list() return the other pair.
    switches.fullDuplex = from.fullDuplex;
    switches.startInputFirst = from.startInputFirst;
    switches.syncChoice = switches.previousSyncChoice = from.syncChoice;
    switches.openAllFirst = from.openAllFirst;
    switches.startDelayOff = from.startDelayOff;
    switches.use16BitOnly = from.use16BitOnly;
    if (dialogWord) *dialogWord &= ~kDialogWordSimulationPassed;
    fillPortList(Inputs, false);
    fillPortList(Outputs, false);
    // The records given back may carry other active ports and sync flags, so the reference is set
    // again from the new sync choice.
    updateSyncReference();
    const Direction keep = current;
    if (keep != NoList) fillPortList(keep, true);
    presets.list.current = index;
    storeCurrentPresetName(&presets.list);
    return true;
}

int SetupPanel::storePreset(SetupQuestions& ask) {
    LoadedPresets presets;
    if (!presets.ok) return 0;
    std::string name;
    if (!ask.askPresetName(&name)) return 0;
    if (name.size() > size_t(kSaveNameChars)) name.resize(kSaveNameChars);
    if (name.empty()) return 0;
    if (strcasecmp(name.c_str(), kCustomPresetName) == 0) {
        // Numbers are tried upwards until findPreset reports 0, a free name: with "Custom 1"
        // taken, "Custom 2" is used. A negative result ends the store.
        for (int n = 1;; ++n) {
            const std::string candidate = name + " " + std::to_string(n);
            const int found = findPreset(&presets.list, nullptr, candidate.c_str());
            if (found < 0) return 0;
            if (found == 0) {
                name = candidate;
                break;
            }
        }
    }
    int32_t index = -1;
    switch (findPreset(&presets.list, &index, name.c_str())) {
    case 0: break;
    case 1:
        if (!ask.askReplace(name) || index <= 0) return 0;
        // deleteCurrentPreset works on the current entry, so the one to replace is made current
        // first.
        presets.list.current = index;
        if (deleteCurrentPreset(&presets.list) != 0) return 0;
        presets.reload();
        break;
    case 2: ask.tellFactoryName(name); return 0;
    default: return 0;
    }
    return savePreset(list(Inputs), list(Outputs), presetOptionsFromSwitches(switches), name.c_str()) == 0 ? 1 : 0;
}

int SetupPanel::deletePreset(SetupQuestions& ask) {
    bool store = false, remove = false;
    presetButtons(&store, &remove);
    if (!remove || !ask.askDelete()) return 0;
    // The list is loaded after the question is answered, so the deletion works on the entries as
    // they are then.
    LoadedPresets presets;
    return presets.ok && deleteCurrentPreset(&presets.list) == 0 ? 1 : 0;
}

void SetupPanel::presetButtons(bool* store, bool* remove) const {
    LoadedPresets presets;
    // A list that cannot be loaded counts as "Custom": Store is enabled and Delete is not.
    const int at = presets.ok ? presets.list.current : 0;
    *store = at == 0;
    *remove = presets.ok && at > 0 && at < presets.list.count && presets.list.entries[at].usage == 0;
}

std::string SetupPanel::currentPresetName() const {
    char name[kPresetNameBytes];
    readCurrentPresetName(name, sizeof name);
    return name[0] == '@' ? name + 1 : name;
}

// The passed mark is cleared before the presets are loaded, so a failed load cannot leave a
// changed setup marked as tested. The index is stored unchecked.
void SetupPanel::markPresetCustom(int index) {
    if (dialogWord) *dialogWord &= ~kDialogWordSimulationPassed;
    LoadedPresets presets;
    if (!presets.ok) return;
    presets.list.current = index;
    storeCurrentPresetName(&presets.list);
}

// Bits of the original word that belong to no switch are passed on to the simulation unchanged.
int32_t SetupPanel::simulationOptions(int32_t original) {
    if (dialogWord) *dialogWord |= kDialogWordSimulationRun;
    return optionsFromSwitches(switches, original);
}

void SetupPanel::simulationPassed() {
    if (dialogWord) *dialogWord |= kDialogWordSimulationPassed;
}
