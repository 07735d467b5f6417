/*
 * Loads a numbered table of texts in the user's language from a module's string resources, turns
 * error codes into those texts and shows them in modal dialogs. LanguageTexts::create has to
 * succeed before the table can be used; the show functions test ready() first and otherwise put up
 * a plain message box or nothing. With a table, a message goes through prepare into the shared
 * g_dialog, and LanguageTexts::dialog then runs errorDialogProc, which fills the items from it. As
 * g_dialog is a single object, prepare must run before each dialog and nothing may refill it while
 * that dialog is open.
 */
#include "drivers/common/language_texts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "drivers/common/driver_core.h"
#include "platform/base/system.h"
#include "platform/gfx/objects.h"
#include "platform/res/dialog_template.h"
#include "platform/res/text_table.h"
#include "platform/win/codes.h"
#include "platform/win/controls/button.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/resources/module_res.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"

namespace pw = plat::win;

namespace {

constexpr const char* kDriverCaption = "DRAV Multimedia Driver";
constexpr int kMaxLoadedText = 254;

// ---- the tables ----

bool moduleContainer(plat::ModuleRef module, plat::res::Container* out) {
    return plat::module_resources(module, out) == plat::ModuleStatus::Ok;
}

// Texts by number as find_text gives them, each bucket of 16 decoded once: the tables are
// read in number order, so one bucket serves sixteen texts in a row.
class BucketTexts {
public:
    // Keeps a reference to the container, which must outlive this object.
    BucketTexts(const plat::res::Container& c, uint16_t language) : c_(c), language_(language) {}
    std::string_view text(uint32_t id) {
        if (id > plat::res::kMaxTextId) return {};
        const uint16_t name = plat::res::text_bucket_name(id);
        // The name is stored before decoding, so a bucket that fails to decode is not tried again:
        // its sixteen texts simply read as empty.
        if (name != name_) {
            name_ = name;
            bucket_ = plat::res::decode_text_bucket(c_.data(plat::res::ResType::String, name, language_));
        }
        return bucket_ ? (*bucket_)[id % plat::res::kTextsPerBucket] : std::string_view();
    }

private:
    const plat::res::Container& c_;
    uint16_t language_;
    uint16_t name_ = 0;   // no bucket is named 0
    std::optional<std::array<std::string_view, plat::res::kTextsPerBucket>> bucket_;
};

}  // namespace

void LanguageTexts::languageOf(uint32_t locale, uint16_t* language, int* textBase) {
    // The low byte of a locale id is its primary language, so regional variants share one table:
    // 1031 (0x407) and 2055 (0x807) both give 7 and so German.
    switch (locale & 0xFF) {
    case 7: *language = 1031, *textBase = 3000; break;
    case 12: *language = 1036, *textBase = 4000; break;
    case 17: *language = 1041, *textBase = 9000; break;
    default: *language = kTextsLanguage, *textBase = 0; break;
    }
}

// On failure the module stays set until destroy, so text() can report the load result and dialog()
// still works without a table.
uint32_t LanguageTexts::create(plat::ModuleRef own, const char* library, bool useHandle) {
    destroy();
    languageOf(plat::sys::user_locale(), &dialogLanguage, &base);
    // Base 3000 is German; French and Japanese fall back to English here, for the dialogs as well
    // as the texts.
    if (englishAndGermanOnly && base != 3000) {
        dialogLanguage = kTextsLanguage;
        base = 0;
    }
    if (useHandle) {
        // The caller's module is only borrowed: loaded stays empty, so destroy does not free it.
        module = own;
    } else if (library) {
        loaded = module = plat::load_module(library, plat::LoadAs::Data);
    }
    if (!module) return loadResult = kTextsNoModule;

    plat::res::Container c;
    if (!moduleContainer(module, &c)) return loadResult = kTextsBlockNotLoadable;
    // The English table is checked whatever the user's language, because its length decides how
    // many texts are read from the chosen one.
    const auto block = c.data(plat::res::ResType::String, plat::res::text_bucket_name(1), kTextsLanguage);
    if (block.empty()) return loadResult = kTextsNoBlock;
    if (!plat::res::decode_text_bucket(block)) return loadResult = kTextsBlockDamaged;
    // The English table from its marker up to its end (the first missing text) or the next marker.
    BucketTexts texts(c, kTextsLanguage);
    int n = 0;
    for (uint32_t id = 1; id <= plat::res::kMaxTextId; ++id, ++n) {
        const std::string_view t = texts.text(id);
        // Text 1 is itself the marker "@", so a marker ends the table only once n is above 0.
        if (t.empty() || (n > 0 && t == "@")) break;
    }
    if (n == 0) return loadResult = kTextsNone;
    try {
        texts_.assign(size_t(n), std::string());
        // With base 3000, entry i = 1 reads text 3001 into texts_[0]. A text missing in the chosen
        // language becomes an empty string; the English one is not put in its place.
        for (int i = 1; i <= n; ++i) {
            // As a C text of at most kMaxLoadedText characters.
            std::string_view t = texts.text(uint32_t(base + i)).substr(0, kMaxLoadedText);
            t = t.substr(0, t.find('\0'));
            texts_[size_t(i - 1)].assign(t);
        }
    } catch (const std::bad_alloc&) {
        texts_.clear();
        return loadResult = kTextsNoMemory;
    }
    // Set only after each text is stored, so a failed load leaves the 0 from destroy and no index
    // is accepted.
    count = n;
    return loadResult = 0;
}

// May be called repeatedly: loaded is cleared once freed, so the library is released once.
// Pointers handed out by text() from the table end here.
void LanguageTexts::destroy() {
    texts_.clear();
    count = 0;
    if (loaded) plat::free_module(loaded);
    loaded = {};
    module = {};
    loadResult = kTextsNoModule;
}

// A table text stays valid until the next create or destroy. The numbered failure messages share
// failure_, so the next failing call overwrites the previous one; copy a message that has to last.
const char* LanguageTexts::text(int n) {
    if (!module) return "Language DLL is not loaded.";
    if (loadResult != 0) {
        failure_ = "There is no stringtable available. -> Errorcode: " + std::to_string(loadResult);
        return failure_.c_str();
    }
    if (n < 1 || n > count) {
        failure_ = "The requested string could not be found. -> String ID: " + std::to_string(n);
        return failure_.c_str();
    }
    return texts_[size_t(n - 1)].c_str();
}

// Looks the template up and loads it before running it, so that a missing, an unreadable and a
// failed dialog each give their own code. An empty owner means the table's own module.
intptr_t LanguageTexts::dialog(plat::ModuleRef owner, pw::WinId parent, int number, pw::DlgProc proc,
                               intptr_t param) {
    plat::res::Container c;
    const plat::ModuleRef from = owner ? owner : module;
    if (!from || !moduleContainer(from, &c)) return intptr_t(kDialogNotFound);
    if (!c.find(plat::res::ResType::Dialog, uint16_t(number), dialogLanguage)) return intptr_t(kDialogNotFound);
    if (!plat::res::load_dialog(c, uint16_t(number), dialogLanguage)) return intptr_t(kDialogNotLoadable);
    const intptr_t r = pw::dialog_box(from, uint16_t(number), parent, proc, param, dialogLanguage);
    // dialog_box reports failure as -1, which is mapped to a code that dialogShown recognises.
    return r == -1 ? intptr_t(kDialogFailed) : r;
}

// Unlike dialog(), this passes no language and gives no failure code: an empty window id and *ok =
// 0 stand for every failure.
pw::WinId LanguageTexts::modelessDialog(plat::ModuleRef owner, int number, pw::DlgProc proc, int* ok,
                                        intptr_t param) {
    if (ok) *ok = 0;
    plat::res::Container c;
    const plat::ModuleRef from = owner ? owner : module;
    if (!from || !moduleContainer(from, &c) || !c.find(plat::res::ResType::Dialog, uint16_t(number))) return {};
    if (!plat::res::load_dialog(c, uint16_t(number))) return {};
    const pw::WinId w = pw::create_dialog(from, uint16_t(number), {}, proc, param);
    if (ok && w) *ok = 1;
    return w;
}

// The caller owns the bitmap and gives it back through deleteBitmap.
plat::gfx::GdiId LanguageTexts::bitmap(int number) {
    return module ? pw::load_bitmap(module, uint16_t(number)) : plat::gfx::GdiId{};
}

void LanguageTexts::deleteBitmap(plat::gfx::GdiId bitmap) {
    if (bitmap) plat::gfx::object_delete(bitmap);
}

// ---- codes and their messages ----

void formatErrorCode(char* text, int size, uint32_t code) {
    if (!text || size <= 0) return;
    // Eight digits and the terminator. 0xFE220600 becomes "FE220600", then "FE2", "2" and "0600"
    // joined by dashes.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", code);
    std::snprintf(text, size_t(size), "%.3s-%c-%.4s", hex, hex[3], hex + 4);
}

std::string shownErrorCode(uint32_t code, uint32_t systemError) {
    char text[32];
    formatErrorCode(text, sizeof text, code);
    std::string shown = text;
    if (systemError) {
        char hex[16];
        // Code 0xFE220600 with system error 16 reads "FE2-2-0600 [10]", the bracketed number being
        // hexadecimal.
        std::snprintf(hex, sizeof hex, " [%x]", systemError);
        shown += hex;
    }
    return shown;
}

void copyTextCut(const char* text, char* buffer, int n) {
    if (!text || !buffer || n <= 0) return;
    // One byte is kept for the terminator: "abcdef" with n = 4 gives "abc". An empty text still
    // writes the terminator.
    const size_t length = std::min(std::strlen(text), size_t(n - 1));
    if (length) std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

namespace {

// The text number for the low 16 bits of a code, 0 for none.
int lowWordText(uint32_t code) {
    switch (code & 0xFFFF) {
    case 22:
    case 1795: return 28;
    case 1536: return 23;
    case 1539: return 29;
    case 1540: return 30;
    case 1541: return 60;
    case 1792: return 33;
    case 1793: return 34;
    case 1794: return 32;
    default: return 0;
    }
}

// The text number of a port's failure: by the operation in bits 16 to 19.
int portText(uint32_t code, bool input) {
    switch (code & 0xF0000) {
    case 0x50000: return 20;
    case 0x70000:
    case 0x80000: return input ? 22 : 21;
    case 0xC0000: return lowWordText(code);
    case 0xD0000: return 28;
    default: return 0;
    }
}

}  // namespace

int errorText(LanguageTexts& texts, DriverCore& core, uint32_t code, uint32_t systemError, char* buffer, int size) {
    // With the core's buffer, the size passed in is replaced by that buffer's own.
    if (!buffer) {
        buffer = core.lookupText;
        size = int(sizeof core.lookupText);
    }
    if (size <= 0) return 0;
    // The mask drops bit 24, so 0xFF100600 is classed like 0xFE100600 and gives text 23.
    const uint32_t cls = code & 0xFEF00000u;
    int number = 0;
    switch (cls) {
    // Reached by any code without the masked bits, such as 0 or 5. It answers 1 like a known code,
    // and the text does not come from the table.
    case 0:
        copyTextCut("Undefined Error !", buffer, size);
        return 1;
    case 0xFE100000: number = lowWordText(code); break;
    // Within this class only area 0xFE22 has texts; the others end at text 26.
    case 0xFE200000: number = (code & 0xFEFF0000u) == 0xFE220000u ? lowWordText(code) : 0; break;
    case 0xFE600000: {
        const uint32_t area = code & 0xFEFF0000u;
        number = area == 0xFE610000u || area == 0xFE620000u ? lowWordText(code) : 0;
        break;
    }
    case 0xFE700000:
    case 0xFE900000: number = portText(code, true); break;
    case 0xFE800000:
    case 0xFEA00000: number = portText(code, false); break;
    default: break;
    }
    if (number == 0) {
        copyTextCut(texts.text(26), buffer, size);
        return 0;
    }
    copyTextCut(texts.text(number), buffer, size);
    if ((number == 20 || number == 21 || number == 22) && systemError) {
        const int extra = systemError == 4 ? 36 : systemError == 7 ? 37 : 0;
        if (extra) {
            const char* more = texts.text(extra);
            const size_t have = std::strlen(buffer);
            // The addition goes in whole or not at all; the strict comparison leaves room for the
            // terminator.
            if (have + std::strlen(more) < size_t(size)) std::strcat(buffer, more);
        }
    }
    return 1;
}

void fallbackErrorText(uint32_t code, char* buffer, int size) {
    // Bit 24 is dropped here too. 0xFE210108 has low word 264 and reads "Language DLL could not be
    // loaded. There is not enough memory."
    const uint32_t cls = code & 0xFFFF0000u & 0xFEFFFFFFu;
    const uint32_t low = code & 0xFFFF;
    std::string text;
    if (cls == 0xFE110000 || cls == 0xFE310000 || cls == 0xFE210000) {
        if (low == 1 || low == 264) text = "There is not enough memory.";
        if (cls == 0xFE210000) text = "Language DLL could not be loaded. " + text;
    }
    copyTextCut(text.empty() ? "No error info available !" : text.c_str(), buffer, size);
}

// ---- the dialogs ----

namespace {

// What the open dialog shows; one error dialog is open at a time.
struct DialogData {
    // As large as the longest message buffer used here, the 1024 bytes in showAlert.
    char message[1024];
    char device[64];
    char code[48];
    // Decides both whether the check box is set on opening and whether it is read on closing.
    bool showCheck;
    int showAgain;   // the alert's check state when it closed
    int number;
} g_dialog;
// Stays set from one dialog to the next until it is replaced; an empty function turns it off.
std::function<void(pw::WinId, int)> g_responder;

}  // namespace

void centreOnScreen(pw::WinId dlg) {
    const pw::Rect r = pw::window_rect(dlg);
    const int w = r.right - r.left, h = r.bottom - r.top;
    const int sw = pw::metric(pw::Metric::CxScreen), sh = pw::metric(pw::Metric::CyScreen);
    // NoSize makes the two zero sizes ignored. A 400 pixel wide dialog on a 1920 pixel screen gets
    // x = 760.
    pw::set_window_pos(dlg, {}, (sw - w) / 2, (sh - h) / 2, 0, 0, pw::Swp::NoSize | pw::Swp::NoZOrder);
}

namespace {

intptr_t errorDialogProc(pw::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t) {
    switch (msg) {
    case pw::Msg::InitDialog:
        pw::set_dlg_item_text(dlg, kItemMessage, g_dialog.message);
        pw::set_dlg_item_text(dlg, kItemDevice, g_dialog.device);
        pw::set_dlg_item_text(dlg, kItemCode, g_dialog.code);
        if (g_dialog.showCheck) pw::check_dlg_button(dlg, kItemShowAgain, 1);
        centreOnScreen(dlg);
        // Comes last, so the responder sees the dialog filled and in place.
        if (g_responder) g_responder(dlg, g_dialog.number);
        return 1;
    case pw::Msg::Command: {
        // The low word of wp is the id of the control.
        const int id = int(wp & 0xFFFF);
        if (id != pw::Id::Ok && id != pw::Id::Cancel) return 0;
        // Read before end_dialog, while the check box can still be asked.
        if (g_dialog.showCheck) g_dialog.showAgain = pw::is_dlg_button_checked(dlg, kItemShowAgain);
        // Cancel also ends with Ok, so showAlert honours the check box however the user closed the
        // alert.
        pw::end_dialog(dlg, pw::Id::Ok);
        return 1;
    }
    default: return 0;
    }
}

// Copies each text into g_dialog, so the caller's strings need not outlast the call. With both
// code and system error 0 the code item stays blank.
void prepare(int number, const char* message, const char* device, uint32_t code, uint32_t systemError, bool check) {
    g_dialog.number = number;
    copyTextCut(message, g_dialog.message, sizeof g_dialog.message);
    copyTextCut(device ? device : "", g_dialog.device, sizeof g_dialog.device);
    copyTextCut(code || systemError ? shownErrorCode(code, systemError).c_str() : "", g_dialog.code,
                sizeof g_dialog.code);
    g_dialog.showCheck = check;
    // Starts as checked, so the alert counts as wanted again unless the user clears the box.
    g_dialog.showAgain = 1;
}

// The box shown instead when there is no text table.
void noTextsBox(pw::WinId parent, uint32_t code) {
    // The code is decimal here, not grouped as in the dialogs.
    const std::string text = "No error info available !\nErrorcode: " + std::to_string(code);
    pw::message_box(parent, text, kDriverCaption, 0);
}

}  // namespace

intptr_t showPortError(LanguageTexts& texts, DriverCore& core, pw::WinId parent, const char* device, uint32_t code,
                       uint32_t systemError, const char* detail) {
    if (!texts.ready()) {
        noTextsBox(parent, code);
        return 0;
    }
    char message[256];
    errorText(texts, core, code, systemError, message, sizeof message);
    if (detail && *detail) {
        // The limit is the room left less the terminator: after 250 characters in the 256 byte
        // buffer, 5 more fit and the rest of the detail is cut.
        std::strncat(message, "\n", sizeof message - std::strlen(message) - 1);
        std::strncat(message, detail, sizeof message - std::strlen(message) - 1);
    }
    prepare(kDialogPortError, message, device, code, systemError, false);
    return texts.dialog({}, parent, kDialogPortError, errorDialogProc);
}

intptr_t showError(LanguageTexts& texts, DriverCore& core, pw::WinId parent, uint32_t code, uint32_t systemError) {
    if (!texts.ready()) {
        noTextsBox(parent, code);
        return 0;
    }
    char message[256];
    errorText(texts, core, code, systemError, message, sizeof message);
    // Stored before the dialog opens, so the core already holds the message while the dialog waits
    // for the user.
    copyTextCut(message, core.errorText, int(sizeof core.errorText));
    prepare(kDialogError, message, nullptr, code, systemError, false);
    return texts.dialog({}, parent, kDialogError, errorDialogProc);
}

int showAlert(LanguageTexts& texts, DriverCore& core, pw::WinId parent, uint32_t code, uint32_t systemError,
              bool* shown) {
    // Cleared first, so the early return with only a message box counts as not shown.
    if (shown) *shown = false;
    if (!texts.ready()) {
        noTextsBox(parent, code);
        return 0;
    }
    const uint32_t low = code & 0xFFFF;
    int number = kDialogAlert;
    char message[1024];
    // These two low words choose their own dialog and text whatever the class of the code: 1539
    // gives dialog 151 with text 29.
    if (low == 1539 || low == 1540) {
        number = low == 1539 ? kDialogInputsAlert : kDialogOutputsAlert;
        copyTextCut(texts.text(low == 1539 ? 29 : 30), message, sizeof message);
    } else {
        errorText(texts, core, code, systemError, message, sizeof message);
    }
    // The zeros leave the code item blank: an alert shows no error code.
    prepare(number, message, nullptr, 0, 0, true);
    const intptr_t r = texts.dialog({}, parent, number, errorDialogProc);
    if (shown) *shown = dialogShown(r);
    // A failure code from dialog() also ends here, so an alert that never opened cannot switch
    // itself off.
    if (r != pw::Id::Ok) return 0;
    return g_dialog.showAgain == 0 ? 1 : 0;
}

intptr_t showSyncAdvice(LanguageTexts& texts, DriverCore&, pw::WinId parent, uint32_t code, uint32_t systemError,
                        bool syncLost, bool buffersLost) {
    if (!buffersLost && !syncLost) return 0;
    if (!texts.ready()) return 0;
    // Lost buffers win when both flags are set, so one dialog at most appears.
    const int number = buffersLost ? kDialogBufferAdvice : kDialogSyncAdvice;
    prepare(number, texts.text(buffersLost ? 42 : 43), nullptr, code, systemError, false);
    return texts.dialog({}, parent, number, errorDialogProc);
}

intptr_t showMessage(LanguageTexts& texts, pw::WinId parent, int kind, int textNumber) {
    if (textNumber == 0 || !texts.ready()) return 0;
    // Any other kind becomes the small message. The not-all-started dialog uses text 66 instead of
    // textNumber, yet a textNumber of 0 still suppresses it.
    const int number = kind == kDialogLargeMessage ? kDialogLargeMessage
                       : kind == kDialogNotAllStarted ? kDialogNotAllStarted
                                                      : kDialogSmallMessage;
    prepare(number, texts.text(number == kDialogNotAllStarted ? 66 : textNumber), nullptr, 0, 0, false);
    return texts.dialog({}, parent, number, errorDialogProc);
}

void setErrorDialogResponder(std::function<void(pw::WinId, int)> responder) { g_responder = std::move(responder); }
