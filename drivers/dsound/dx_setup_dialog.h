#pragma once
// The DirectSound driver's setup dialog: its output ports as a table (on/off, device name,
// buffer size, latency offset, audio channels), ordered with Move up and Move down, switched
// on and off with a click in the first column, renamed and resized in small cell editors, the
// sync reference named below the list. It edits the copies of the driver's port lists that
// openSetupPanel hands it; the driver compares and stores them after OK.
//
// DxSetupState holds what the dialog changes and the rules of its cells, apart from the
// windows; runSetupDialog shows it.

#include <cstdint>
#include <functional>
#include <string>

#include "drivers/dsound/port_record.h"
#include "platform/base/module.h"
#include "platform/win/types.h"

class LanguageTexts;

namespace dravdx {

class DxDriver;

inline constexpr int kDxDialogSetup = 1000;
inline constexpr int kDxEditorAlias = 112;
inline constexpr int kDxEditorBufferSize = 1001;
inline constexpr int kDxEditorOffset = 120;
inline constexpr int kDxItemList = 1101;
inline constexpr int kDxItemInputList = 1100;   // not in this dialog: it lists outputs only
inline constexpr int kDxItemSelected = 1036;
inline constexpr int kDxItemMoveUp = 1023;
inline constexpr int kDxItemMoveDown = 1024;
inline constexpr int kDxItemHelp = 1053;
inline constexpr int kDxItemGroup = 1039;
inline constexpr int kDxFieldAlias = 1050;
inline constexpr int kDxFieldBufferSize = 1031;
inline constexpr int kDxFieldOffset = 1065;
inline constexpr int kDxBitmapOff = 115;
inline constexpr int kDxBitmapOn = 116;
inline constexpr int kDxHelpContext = 1000;
inline constexpr int kDxAliasChars = 63;

// The table's columns as their headers give them, left to right in the template: 1043 device
// name, 1027 buffer size, 1063 offset, 1028 audio channels, 1029 on/off.
enum DxColumn { kColumnName = 0, kColumnBufferSize = 1, kColumnOffset = 2, kColumnChannels = 3, kColumnSwitch = 4 };

class DxSetupState {
public:
    // The four list copies (list 2 the DirectSound outputs, 3 their inputs, 0 and 1 the other
    // pair) and the options word: bit 0x1 with list 2 present chooses lists 2 and 3, else 0
    // and 1; the chosen pair is marked in use, the other not.
    void open(PortList* lists, uint32_t* options);

    // The list the dialog's commands act on: the outputs (list box 1101), or the inputs (1100).
    void selectOutputList();
    void selectInputList();
    bool hasOutputs() const { return outputList && outputList->records && outputList->count > 0; }
    // Selects the first active output (row 0 when none); false without outputs.
    bool fillFromOutputs();
    DravPortRecord* row(int r) const;
    void selectRow(int r);
    // The sync reference: the first active output, else the first active input.
    void markSyncReference();
    // The line below the list: the device name, " (emulated)" for an emulated device whose
    // name does not say so, then the sync reference's mark.
    std::string selectedLine(const char* emulatedText, const char* syncText) const;
    // The name cell's text before it is fitted: "<E> " before an emulated device's alias.
    std::string nameCell(int r, const char* emulatedPrefix) const;
    // On becomes off and off on, except for the only active port that is the sync reference.
    bool switchPort(int r);
    // Swaps the selected record with its neighbour; false at the top or the bottom.
    bool moveUp();
    bool moveDown();

    PortList* lists = nullptr;
    uint32_t* options = nullptr;
    PortList* outputList = nullptr;
    PortList* inputList = nullptr;
    PortList* currentList = nullptr;
    int currentListId = kDxItemList;   // the list box that shows the current list
    int currentRow = -1;
    DravPortRecord* currentPort = nullptr;
};

// The buffer size field: a number (empty 0); while typing 0..16384 stands, once the field is
// left 512..16384; outside, the value becomes 512 when below 512, else 16384.
int32_t acceptedDxBufferSize(const char* text, bool leaving, bool* replaced);
// The latency offset field, read from the first digit or minus on: an output port allows
// -(frames x count)..+(frames x count), an input port -(frames)..+(frames x count); outside,
// the nearer limit.
int32_t acceptedDxOffset(const char* text, const DravPortRecord& port, bool input, bool* replaced);
// Whether a port's buffer size may be edited: not for a device without a real driver (device
// flags with a bit of 0x3 and not 0x4).
bool dxBufferSizeEditable(const DravPortRecord& port);
// The help file beside the driver library ("dssetup.hlp" alone when its path has no folder).
std::string dxHelpPath(const std::string& modulePath);

// Runs dialog 1000 over the lists (1 OK, 0 Cancel, or the negative code of the dialog loader).
intptr_t runSetupDialog(DxDriver& driver, plat::ModuleRef module, uintptr_t parent, PortList* lists,
                          uint32_t* options);

// For tests: sees the setup dialog and each cell editor once it is filled (its window and
// number) and may answer it by posting to it.
void setDxSetupResponder(std::function<void(plat::win::WinId dlg, int number)> responder);

}  // namespace dravdx
