/*
 * Converts keyboard strokes between three bytes, a 32-bit code and a readable text. getText and
 * setText share modifierOrder and keyNames, so both directions use the same names; the modifier
 * names come from UController. A nonzero code takes precedence over the character in comparison
 * and, when it is in the table, in the text.
 */
#include "framework/core/key_stroke.h"

#include <cstring>
#include "framework/core/controller.h"
#include "framework/core/string.h"

namespace {

// The index is the key code, so 1 is "Back" and 40 is "F1"; inserting a name in the middle
// renumbers the codes after it.
const char* const keyNames[UKeyStroke::kKeyCount + 1] = {
    "",
    "Back", "Tab", "Clear", "Return", "Pause", "Esc", "Space", "Next", "End", "Home",
    "Left", "Up", "Right", "Down", "PgUp", "PgDown", "Select", "Print", "Enter", "Snapshot",
    "Insert", "Del", "Help",
    "Pad0", "Pad1", "Pad2", "Pad3", "Pad4", "Pad5", "Pad6", "Pad7", "Pad8", "Pad9",
    "*", "+", "Separator", "-", ".", "/",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "NumLock", "Scroll", "Shift", "Control", "Alt", "Caps", "Equals",
};

// The order in which modifiers are written and parsed.
constexpr uint8_t modifierOrder[] = {UKeyStroke::kCaps, UKeyStroke::kCtrl, UKeyStroke::kMeta,
                                     UKeyStroke::kAlt, UKeyStroke::kShift};

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

}  // namespace

UKeyStroke::UKeyStroke(char character, char code, char modifiers)
{
    set(character, code, modifiers);
}

UKeyStroke::UKeyStroke(const CmString& text) : character(0), code(0), modifiers(0)
{
    setText(text);
}

void UKeyStroke::set(char newCharacter, char newCode, char newModifiers)
{
    character = int8_t(newCharacter);
    code = uint8_t(newCode);
    modifiers = uint8_t(newModifiers);
}

bool UKeyStroke::operator==(const UKeyStroke& other) const
{
    if (modifiers != other.modifiers)
        return false;
    if (code != 0)
        return code == other.code;
    return upperAscii(char(character)) == upperAscii(char(other.character));
}

int32_t UKeyStroke::hash() const
{
    // Unsigned arithmetic wraps where signed would overflow. Alt with F1 gives 40 * 65536 + 2 *
    // 16777216 = 36175872.
    const uint32_t sum = uint32_t(int32_t(character)) + uint32_t(code) * 65536u +
                         uint32_t(modifiers) * 16777216u;
    return int32_t(sum);
}

void UKeyStroke::getText(CmString& out) const
{
    out.assign("");
    for (uint8_t bit : modifierOrder) {
        if (modifiers & bit)
            out.append(UController::modifierName(bit));
    }
    if (code >= 1 && code <= kKeyCount)
        out.append(keyNames[code]);
    else if (character >= 1)  // a signed byte: 1..127
        out.append(CmString(1, upperAscii(char(character))));
    else
        out.assign("");
}

void UKeyStroke::setText(const CmString& text)
{
    set(0, 0, 0);
    int32_t consumed = 0;  // characters taken by the modifier names
    for (uint8_t bit : modifierOrder) {
        const char* name = UController::modifierName(bit);
        if (text.find(name) >= 0) {
            modifiers |= bit;
            consumed += int32_t(std::strlen(name));
        }
    }
    // Only the summed length is skipped, so the modifier names have to stand at the front of the
    // text for rest to be the key.
    const CmString rest = text.extract(consumed);
    // Key names are tried before single characters, so "-" gives code 37 and not the character;
    // "S" matches no name and ends as 's'.
    for (int key = 1; key <= kKeyCount; ++key) {
        if (rest.length() == int32_t(std::strlen(keyNames[key])) && rest.compare(keyNames[key]) == 0) {
            code = uint8_t(key);
            return;
        }
    }
    if (rest.length() > 0)
        character = int8_t(lowerAscii(rest.getText()[0]));
}

const char* UKeyStroke::keyName(int key)
{
    return key >= 0 && key <= kKeyCount ? keyNames[key] : "";
}
