#pragma once
// The driver's own texts and error dialogs in the user's language (German, French, Japanese,
// else English): one table of texts from the driver's module, the lookup that turns an error
// code into a message, and the modal error, alert and advice dialogs. Everything runs on the
// thread that shows the driver's user interface.
//
// Texts: the English table is texts 1 to 73 (text 1 the marker "@" that opens each table),
// German 3001 up, French 4001 up, Japanese 9001 up; text n of the table is text base + n.
// Every table is stored under language 2048; the dialogs exist once per language with the
// same numbers (1031, 1036, 1041 and 2048 for English).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/module.h"
#include "platform/gfx/types.h"
#include "platform/res/lres.h"
#include "platform/win/dialogs/dialog.h"

class DriverCore;

inline constexpr uint16_t kTextsLanguage = 2048;
inline constexpr uint32_t kTextsNoModule = 256;
inline constexpr uint32_t kTextsNoBlock = 260;
inline constexpr uint32_t kTextsBlockNotLoadable = 261;
inline constexpr uint32_t kTextsBlockDamaged = 262;
inline constexpr uint32_t kTextsNoMemory = 264;
inline constexpr uint32_t kTextsNone = 265;

inline constexpr uint32_t kDialogNotFound = 0xFE520104;
inline constexpr uint32_t kDialogNotLoadable = 0xFE520105;
inline constexpr uint32_t kDialogNotLockable = 0xFE520106;
inline constexpr uint32_t kDialogFailed = 0xFE520107;
inline constexpr uint32_t kModelessArea = 0xFE51;

// Dialog numbers and their items.
inline constexpr int kDialogPortError = 117;
inline constexpr int kDialogError = 118;
inline constexpr int kDialogAlert = 119;
inline constexpr int kDialogSmallMessage = 145;
inline constexpr int kDialogLargeMessage = 147;
inline constexpr int kDialogSyncAdvice = 148;
inline constexpr int kDialogBufferAdvice = 149;
inline constexpr int kDialogInputsAlert = 151;
inline constexpr int kDialogOutputsAlert = 152;
inline constexpr int kDialogNotAllStarted = 153;
inline constexpr int kItemDevice = 1001;
inline constexpr int kItemCode = 1002;
inline constexpr int kItemMessage = 1003;
inline constexpr int kItemShowAgain = 1004;

class LanguageTexts {
public:
    plat::ModuleRef module;        // where texts and dialogs come from
    uint16_t dialogLanguage = kTextsLanguage;
    int base = 0;                  // 0, 3000, 4000 or 9000
    uint32_t loadResult = kTextsNoModule;
    plat::ModuleRef loaded;        // freed by destroy: the library create loaded itself
    int count = 0;
    // The DirectSound driver carries English and German only: every other locale takes English.
    bool englishAndGermanOnly = false;

    LanguageTexts() = default;
    LanguageTexts(const LanguageTexts&) = delete;
    LanguageTexts& operator=(const LanguageTexts&) = delete;
    ~LanguageTexts() { destroy(); }

    // The language of the user's locale, then the table from `own` (useHandle) or from the
    // library of that name. The load result: 0, or the failure.
    uint32_t create(plat::ModuleRef own, const char* library, bool useHandle);
    void destroy();
    bool ready() const { return module && loadResult == 0; }
    // Text n; for a missing module, table or text, a message that says so.
    const char* text(int n);
    // The dialog in the table's language, run modally: its result, or a kDialog* code.
    intptr_t dialog(plat::ModuleRef owner, plat::win::WinId parent, int number, plat::win::DlgProc proc,
                    intptr_t param = 0);
    // The dialog in any language, made modeless; *ok is 1 when it was made.
    plat::win::WinId modelessDialog(plat::ModuleRef owner, int number, plat::win::DlgProc proc, int* ok,
                                    intptr_t param = 0);
    plat::gfx::GdiId bitmap(int number);
    static void deleteBitmap(plat::gfx::GdiId bitmap);

    // The dialog language and text base of a locale id.
    static void languageOf(uint32_t locale, uint16_t* dialogLanguage, int* base);

private:
    std::vector<std::string> texts_;
    std::string failure_;
};

// Eight upper-case hex digits grouped 3-1-4 ("FE2-2-0600").
void formatErrorCode(char* text, int size, uint32_t code);
// The code as the dialogs show it: grouped, then " [<system error in hex>]" when there is one.
std::string shownErrorCode(uint32_t code, uint32_t systemError);
// Copies at most n - 1 bytes of text and terminates; nothing without a text.
void copyTextCut(const char* text, char* buffer, int n);

// The message for an error code into buffer (null: the core's lookup buffer): 1, or 0 when
// no rule knows the code (text 26 is written then).
int errorText(LanguageTexts& texts, DriverCore& core, uint32_t code, uint32_t systemError, char* buffer, int size);
// The message when no text table is loaded.
void fallbackErrorText(uint32_t code, char* buffer, int size);

// The dialogs. Each answers what its dialog answered (or its kDialog* failure).
// `detail`: the system's own words on the device, after the message.
intptr_t showPortError(LanguageTexts& texts, DriverCore& core, plat::win::WinId parent, const char* device,
                       uint32_t code, uint32_t systemError, const char* detail = nullptr);
intptr_t showError(LanguageTexts& texts, DriverCore& core, plat::win::WinId parent, uint32_t code,
                   uint32_t systemError);
// 1 when the user cleared "Show This Alert Next Time."; *shown: whether the dialog came up.
int showAlert(LanguageTexts& texts, DriverCore& core, plat::win::WinId parent, uint32_t code, uint32_t systemError,
              bool* shown = nullptr);
// Puts a dialog in the middle of the screen (its template places it at the top left).
void centreOnScreen(plat::win::WinId dlg);
// Whether a dialog's answer is its own rather than a failure to show it.
inline bool dialogShown(intptr_t answer) {
    return answer != intptr_t(kDialogNotFound) && answer != intptr_t(kDialogNotLoadable) &&
           answer != intptr_t(kDialogNotLockable) && answer != intptr_t(kDialogFailed);
}
intptr_t showSyncAdvice(LanguageTexts& texts, DriverCore& core, plat::win::WinId parent, uint32_t code,
                        uint32_t systemError, bool syncLost, bool buffersLost);
intptr_t showMessage(LanguageTexts& texts, plat::win::WinId parent, int kind, int textNumber);

// For tests: sees each of these dialogs once it is filled (its number and window) and may
// answer it by posting a command to it.
void setErrorDialogResponder(std::function<void(plat::win::WinId dlg, int number)> responder);
