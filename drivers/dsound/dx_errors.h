#pragma once
// The DirectSound driver's failures as the user and the host see them: its language texts
// (English, or German for a German locale), the readable text composed from a 32-bit code,
// the per-port failure records of the core's stages and the port error box.

#include <cstdint>
#include <functional>

#include "drivers/common/language_texts.h"
#include "platform/win/win.h"

namespace dravdx {

inline constexpr int kDxTextCount = 39;
inline constexpr int kStageOpen = 0;
inline constexpr int kStagePrepare = 2;
inline constexpr int kStageArm = 3;
inline constexpr int kStageStart = 4;
inline constexpr int kStages = 8;

inline constexpr int kItemDeviceName = 1054;
inline constexpr int kItemErrorInfo = 1055;
inline constexpr int kItemErrorCode = 1057;

// Driver codes.
inline constexpr uint32_t kErrNoStore = 0xFE110001;
inline constexpr uint32_t kErrTextsNotMade = 0xFE210001;
inline constexpr uint32_t kErrOldDirectSound = 0xFE12004D;
inline constexpr uint32_t kErrNoDirectSound = 0xFE12004E;
inline constexpr uint32_t kErrPanelWithoutTexts = 0xFE1D0602;
inline constexpr uint32_t kErrInitNoMemory = 0xFE1E0001;
inline constexpr uint32_t kErrNoActiveOutput = 0xFE1E0600;
inline constexpr uint32_t kErrNoPortMade = 0xFE220600;
inline constexpr uint32_t kErrNoPortOpened = 0xFE23020B;
inline constexpr uint32_t kErrNoThread = 0xFE230209;
inline constexpr uint32_t kErrNoPortStarted = 0xFE26020B;
inline constexpr uint32_t kErrBuffersRefused = 0xFE27020A;

// The driver's language texts are the shared ones, limited to English and German.
using DriverTexts = LanguageTexts;

// Shows a dialog of the driver's module in the texts' language, modal: its answer, or
// 0xFE520104..0xFE520107 when it could not be found, loaded or shown.
intptr_t runTextDialog(DriverTexts& texts, plat::ModuleRef instance, plat::win::WinId parent, int number,
                       plat::win::DlgProc proc);

// Loads the driver's texts from its module (German for a German user locale, else English).
uint32_t createDriverTexts(LanguageTexts& texts, plat::ModuleRef module);

// The text of a code into out (null: the driver's scratch text of 256 bytes): 1 when a text
// was found, else 0 with text 26 in out.
int composeErrorText(LanguageTexts& texts, uint32_t code, int32_t detail, char* out, uint16_t length);
// The module text of a reason (the low 16 bits of a code); false when it has none.
bool moduleErrorText(LanguageTexts& texts, uint32_t reason, char* out, uint16_t length);

struct PortErrorRecord {
    uint32_t mask = 0;
    int32_t codes[32] = {};
    int32_t details[32] = {};
};

// One record per direction (0 input, 1 output) and stage.
struct PortErrors {
    PortErrorRecord records[2][kStages];
    void clearStage(uint16_t direction, uint16_t stage);
    void recordPortError(uint16_t direction, uint16_t port, int32_t code, int32_t detail, uint16_t stage);
};

// Shows the port's failure of that stage in dialog 117, modal; the dialog's answer (1), or
// its 0xFE52 code when it could not be shown.
intptr_t showPortError(LanguageTexts& texts, const PortErrors& errors, uint16_t direction, uint16_t port,
                       uint16_t stage, const char* deviceName);
// For tests: sees dialog 117 once it is filled.
void setPortErrorResponder(std::function<void(plat::win::WinId dlg)> responder);

}  // namespace dravdx
