/*
 * Turns 32-bit failure codes into readable text and shows a port's failure in a modal box.
 * composeErrorText picks the code's family from its high bits and leaves the rest to
 * moduleErrorText or portText, which choose a number in the language texts. PortErrors keeps
 * failures by direction, stage and port; showPortError looks one up, composes its text and hands
 * it to the dialog procedure through the file-wide g_shown.
 */
#include "drivers/dsound/dx_errors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win/dialogs/dialog.h"

namespace dravdx {

namespace pw = plat::win;

namespace {

// Takes the text when composeErrorText gets a null out. Nothing here reads it back, so such a
// caller learns only from the return value whether a text exists.
char g_scratch[256];

// Appends as much of `text` as fits (out holds `length` bytes with its terminator).
void append(char* out, uint16_t length, const char* text) {
    const size_t used = strnlen(out, length);
    // No room is left beside the terminator. This also covers an out with no terminator at all,
    // where length - used would be 0.
    if (used + 1 >= length) return;
    std::snprintf(out + used, length - used, "%s", text);
}

// Writes out[0] unchecked, so length must be at least 1; the callers rule out 0 first.
void put(char* out, uint16_t length, const char* text) {
    out[0] = '\0';
    append(out, length, text);
}

// Gives the number of a language text, or 0 for a reason that has none.
int textOfReason(uint32_t reason) {
    switch (reason) {
    case 22: return 28;
    case 77: return 38;
    case 78: return 39;
    case 1536: return 23;
    case 1539: return 29;
    case 1540: return 30;
    case 1792: return 33;
    case 1793: return 34;
    case 1794: return 32;
    case 1795: return 28;
    default: return 0;
    }
}

bool portText(LanguageTexts& texts, bool input, uint32_t code, int32_t detail, char* out, uint16_t length) {
    const uint32_t operation = code & 0xF0000;
    switch (operation) {
    case 0x50000: put(out, length, texts.text(20)); break;
    case 0x70000:
    case 0x80000: put(out, length, texts.text(input ? 22 : 21)); break;
    case 0xC0000: return moduleErrorText(texts, code & 0xFFFF, out, length);
    case 0xD0000: put(out, length, texts.text(28)); return true;
    default: return false;
    }
    // The detail's text is joined to the one put above; the cases that return early skip it.
    // 0xFE850000 with detail 4 gives text 20 followed by text 36.
    if (detail == 4) append(out, length, texts.text(36));
    else if (detail == 7) append(out, length, texts.text(37));
    return true;
}

// device and text are borrowed, text from showPortError's stack buffer, so they may be used only
// while the modal dialog runs.
struct Shown {
    const char* device;
    std::string code;
    const char* text;
} g_shown;
std::function<void(pw::WinId)> g_responder;

intptr_t portErrorProc(pw::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t) {
    switch (msg) {
    case pw::Msg::InitDialog:
        pw::set_dlg_item_text(dlg, kItemDeviceName, g_shown.device);
        pw::set_dlg_item_text(dlg, kItemErrorCode, g_shown.code.c_str());
        pw::set_dlg_item_text(dlg, kItemErrorInfo, g_shown.text);
        centreOnScreen(dlg);
        if (g_responder) g_responder(dlg);
        return 1;
    case pw::Msg::Command:
        if ((wp & 0xFFFF) != pw::Id::Ok) return 0;
        pw::end_dialog(dlg, 1);
        return 1;
    default: return 0;
    }
}

}  // namespace

intptr_t runTextDialog(DriverTexts& texts, plat::ModuleRef instance, pw::WinId parent, int number, pw::DlgProc proc) {
    return texts.dialog(instance, parent, number, proc);
}

uint32_t createDriverTexts(LanguageTexts& texts, plat::ModuleRef module) {
    texts.englishAndGermanOnly = true;
    return texts.create(module, nullptr, true);
}

// Leaves out untouched when it returns false; the caller supplies the fallback.
bool moduleErrorText(LanguageTexts& texts, uint32_t reason, char* out, uint16_t length) {
    const int n = textOfReason(reason & 0xFFFF);
    if (!n || !out || length == 0) return false;
    put(out, length, texts.text(n));
    return true;
}

int composeErrorText(LanguageTexts& texts, uint32_t code, int32_t detail, char* out, uint16_t length) {
    if (!out) {
        out = g_scratch;
        length = sizeof g_scratch;
    }
    if (length == 0) return 0;
    out[0] = '\0';
    bool found = false;
    // The mask drops bit 24 and the low 20 bits. 0xFE12004D becomes 0xFE100000, and its reason 77
    // gives text 38; 0xFE23020B becomes 0xFE200000 but fails the 0xFE22 test and ends with text
    // 26.
    switch (code & 0xFEF00000u) {
    case 0: put(out, length, "Undefined Error !"); found = true; break;
    case 0xFE100000: found = moduleErrorText(texts, code & 0xFFFF, out, length); break;
    case 0xFE200000:
        if ((code & 0xFEFF0000u) == 0xFE220000u) found = moduleErrorText(texts, code & 0xFFFF, out, length);
        break;
    case 0xFE600000:
        if ((code & 0xFEFF0000u) == 0xFE610000u || (code & 0xFEFF0000u) == 0xFE620000u)
            found = moduleErrorText(texts, code & 0xFFFF, out, length);
        break;
    case 0xFE700000:
    case 0xFE900000: found = portText(texts, true, code, detail, out, length); break;
    case 0xFE800000:
    case 0xFEA00000: found = portText(texts, false, code, detail, out, length); break;
    default: break;
    }
    if (found) return 1;
    put(out, length, texts.text(26));
    return 0;
}

void PortErrors::clearStage(uint16_t direction, uint16_t stage) {
    records[direction & 1][stage % kStages] = PortErrorRecord{};
}

void PortErrors::recordPortError(uint16_t direction, uint16_t port, int32_t code, int32_t detail, uint16_t stage) {
    // Masking the direction and wrapping the stage keep the indexes in bounds. Port 33 shares slot
    // 1 with port 1, and a later failure in a slot replaces the earlier one.
    PortErrorRecord& r = records[direction & 1][stage % kStages];
    const uint16_t slot = port % 32;
    r.mask |= 1u << slot;
    r.codes[slot] = code;
    r.details[slot] = detail;
}

intptr_t showPortError(LanguageTexts& texts, const PortErrors& errors, uint16_t direction, uint16_t port,
                       uint16_t stage, const char* deviceName) {
    const PortErrorRecord& r = errors.records[direction & 1][stage % kStages];
    // The mask is not consulted: a slot with nothing recorded holds code 0, which shows as
    // "Undefined Error !".
    const uint32_t code = static_cast<uint32_t>(r.codes[port % 32]);
    const int32_t detail = r.details[port % 32];
    char text[1024];
    composeErrorText(texts, code, detail, text, sizeof text);
    g_shown = Shown{deviceName ? deviceName : "", shownErrorCode(code, static_cast<uint32_t>(detail)), text};
    return runTextDialog(texts, texts.module, pw::WinId{}, 117, &portErrorProc);
}

void setPortErrorResponder(std::function<void(pw::WinId)> responder) { g_responder = std::move(responder); }

}  // namespace dravdx
