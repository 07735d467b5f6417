#pragma once
// The state behind the driver's setup dialogs and the operations their controls start: the
// option word as switches, the two port lists in use with their selection, switching and
// ordering of ports, the one sync reference port, the values the cell editors accept, the
// card options, and the presets (choose, store, delete). The dialogs draw and route input;
// everything they change goes through here, on the dialogs' working copies of the lists.
// Presets and the current preset's name are written at once; nothing else is stored here.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "drivers/common/cell_values.h"
#include "drivers/common/port_settings.h"
#include "drivers/common/wave_engine.h"
#include "drivers/wave/driver_services.h"

// Option bit the dialogs add to the driver's word (kOpt* of the wave engine): a second pair
// of port lists is in use.
inline constexpr int32_t kOptSecondPair = 0x1;

// Marks of the driver core's dialog word.
inline constexpr int32_t kDialogWordSimulationRun = 0x4000;
inline constexpr int32_t kDialogWordSimulationPassed = 0x8000;

inline constexpr int kAliasTyped = 62;
inline constexpr int kSaveNameChars = 126;

struct SetupSwitches {
    int secondPair = 0;
    int fullDuplex = 0;
    int startInputFirst = 0;
    int openAllFirst = 0;
    int use16BitOnly = 1;
    int startDelayOff = 0;
    int syncChoice = 0;          // 0 output/position, 1 output/block, 2 input/position, 3 input/block
    int previousSyncChoice = 0;
};

// The switches of an option word (the second pair only when list 2 has ports).
SetupSwitches switchesFromOptions(int32_t options, const PortList lists[kPortListCount]);
// The word with the switches written into `options`; its other bits stay.
int32_t optionsFromSwitches(const SetupSwitches& s, int32_t options);
// The bits a preset keeps (all of the switches but the start delay).
int32_t presetOptionsFromSwitches(const SetupSwitches& s);
// Slot of a rate in the rate table; a rate not in it has slot 0.
int rateIndexOf(int32_t rate);

// The cells of a port row that have editors.
enum class PortCell { Alias = 0, BufferCount = 1, BufferSize = 2, LatencyOffset = 3 };

// An offset bounded by the port's buffers at the rate slot (inputs: one buffer early at most).
int32_t acceptedLatencyOffset(int64_t value, const WavePortSettings& port, int rateIndex, bool input);

// The longest prefix plus "..." narrower than `space` when the text is as wide or wider
// ("..." alone when nothing fits), for the card-options and preset buttons.
std::string fitButtonText(const std::string& text, int space, const std::function<int(const std::string&)>& measure);

// Questions the preset operations ask of the user; the dialogs show them, tests answer them.
class SetupQuestions {
public:
    // The name typed in "Save Preset as" (false: cancelled).
    virtual bool askPresetName(std::string* name) = 0;
    // 1 replace the user preset of that name.
    virtual bool askReplace(const std::string& name) = 0;
    // A factory preset of that name exists; it cannot be replaced.
    virtual void tellFactoryName(const std::string& name) = 0;
    // Use a preset whose ports match no present device.
    virtual bool askUseUnmatched() = 0;
    virtual bool askDelete() = 0;

protected:
    ~SetupQuestions() = default;
};

class SetupPanel {
public:
    enum Direction { Outputs = 0, Inputs = 1, NoList = 2 };

    PortList* lists = nullptr;     // the caller's four copies
    SetupSwitches switches;
    int32_t rate = 44100;
    int rateIndex = 3;
    bool rateOffered[kRateCount] = {};
    Direction current = NoList;
    int selected[2] = {-1, -1};    // selected row of each direction, -1 none
    int32_t* dialogWord = nullptr;

    // Takes the lists, the option word and the rate: the switches, the lists filled with the
    // first row of the current list selected and the sync reference marked.
    void open(PortList all[kPortListCount], int32_t options, int32_t rateNow, int32_t* word);
    void close();
    int32_t options(int32_t original) const { return optionsFromSwitches(switches, original); }

    PortList& list(Direction d) const;
    bool hasPorts(Direction d) const;
    // Formats and positions of a direction's ports; with `select` the first active port (row
    // 0 when none) is selected and the other list loses its selection. False: no ports.
    bool fillPortList(Direction d, bool select);
    // A list that takes the focus becomes current; the other loses its selection.
    void focusList(Direction d);
    void selectRow(Direction d, int row);
    WavePortSettings* selectedPort();

    // Each answers whether something changed (and "Custom" became current then).
    bool togglePortActive(Direction d, int row);
    bool movePortUp();
    bool movePortDown();
    // A finished cell edit of the current list's row: the value given is the editor's, kept as
    // its rules say; false when it equals the value before or the cell has no editor.
    bool editPortCell(int row, PortCell cell, const char* value);
    // Exactly one sync reference among the active ports; true when the choice had to move to
    // the other direction.
    bool updateSyncReference();
    // The description line under a direction's list: its selected port's device name, with
    // "(Sync Reference)" (`marker`) after it for the sync reference; at most 79 characters.
    std::string describeSelected(Direction d, const char* marker) const;

    // The sync reference combo box.
    void chooseSync(int choice);
    // The rate combo box: its row's rate.
    void chooseRate(int32_t newRate);
    // The card options: 0 full duplex, 1 start input first, 2 open all before start, 3 16-bit only.
    void flipCardOption(int item);
    bool cardOption(int item) const;

    // Presets. The list of names as the preset menu shows them (without a leading "@") with
    // the current one; false when the preferences cannot be read.
    bool presetMenu(std::vector<std::string>* names, int* currentIndex, int* separatorAfter) const;
    // The menu's item `index`: 0 "Custom"; else the preset is applied. False: nothing changed.
    bool choosePreset(int index, SetupQuestions& ask);
    // "Store": 1 stored, 0 nothing stored.
    int storePreset(SetupQuestions& ask);
    // "Delete": 1 deleted.
    int deletePreset(SetupQuestions& ask);
    // Whether "Store" and "Delete" are enabled.
    void presetButtons(bool* store, bool* remove) const;
    std::string currentPresetName() const;
    // Makes entry `index` of the preset list current at once and clears the passed simulation.
    void markPresetCustom(int index = 0);

    // "Run Simulation ...": the full option word the simulation runs with; marks it run.
    int32_t simulationOptions(int32_t original);
    void simulationPassed();

private:
    bool applyFormats(Direction d);
};
