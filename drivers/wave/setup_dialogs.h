#pragma once
// The driver's setup dialogs over the working copies of its port lists: the basic setup
// (presets, the two port lists with their status and sync reference) and the advanced options
// (rate, presets with Store and Delete, the lists with every column and their cell editors,
// port order, sync reference, card options, the port tests). Both run modally on the calling
// thread, in the language of the driver's texts; what they change lives in SetupPanel.

#include <cstdint>
#include <functional>

#include "drivers/common/port_settings.h"
#include "drivers/wave/driver_services.h"
#include "platform/win/types.h"

class DravMmeDriver;

// Dialog numbers and their items.
inline constexpr int kDialogSetup = 132;
inline constexpr int kDialogAdvanced = 1000;
inline constexpr int kDialogPresetQuestion = 133;
inline constexpr int kDialogPresetNotice = 134;
inline constexpr int kDialogSaveName = 131;
inline constexpr int kEditorAlias = 112;
inline constexpr int kEditorBuffers = 109;
inline constexpr int kEditorBufferSize = 1001;
inline constexpr int kEditorOffset = 120;
// The module's active boxes of the port lists.
inline constexpr int kBitmapInactive = 125;
inline constexpr int kBitmapActive = 126;

inline constexpr int kItemPresetButton = 1105;
inline constexpr int kItemOutputList = 1101;
inline constexpr int kItemInputList = 1100;
inline constexpr int kItemAdvanced = 1115;
inline constexpr int kItemHelp = 1053;
inline constexpr int kItemRate = 1017;
inline constexpr int kItemSimulation = 1165;
inline constexpr int kItemStore = 1117;
inline constexpr int kItemDelete = 1118;
inline constexpr int kItemOutputLine = 1036;
inline constexpr int kItemInputLine = 1037;
inline constexpr int kItemMoveUp = 1023;
inline constexpr int kItemMoveDown = 1024;
inline constexpr int kItemSync = 1016;
inline constexpr int kItemCardOptions = 1049;
inline constexpr int kItemSyncTest = 1091;
inline constexpr int kItemDetect = 1033;
inline constexpr int kItemQuestionText = 1123;
inline constexpr int kItemQuestionYes = 1124;
inline constexpr int kItemQuestionNo = 1125;
inline constexpr int kItemNoticeText = 1126;
inline constexpr int kItemSaveName = 1106;

// Dialog 132: 4 Cancel, 5 OK, 6 "Advanced Options ..."; a dialog that cannot be shown answers
// its loader's error code and changes nothing. On 5 and 6 the switches go into *options and
// the rate into *rate.
int32_t runSetupDialog(DravMmeDriver& driver, PortList lists[kPortListCount], int32_t* options, int32_t* rate);
// Dialog 1000: 0 Cancel, 1 OK, 2 OK with Shift held; on 1 and 2 it writes back the same way.
int32_t runAdvancedOptions(DravMmeDriver& driver, PortList lists[kPortListCount], int32_t* options, int32_t* rate);

// For tests: sees each setup dialog, editor and question once it is filled (its number and
// window) and may answer it by posting to it. The preset and card-options menus ask
// `menuChoice` instead of showing themselves while it is set (its answer: the command, 0 none).
void setSetupDialogResponder(std::function<void(plat::win::WinId dlg, int number)> responder);
void setSetupMenuResponder(std::function<uint32_t(const std::vector<std::string>& items)> menuChoice);
