/*
 * Translates between virtual keys, scan codes and characters of a US keyboard by searching
 * constant tables. key_code and vk_from_scan read kScans in opposite directions, and to_ascii and
 * key_for_char do the same with kOem and kShiftedDigits, so a change to a table affects both
 * directions. Nothing is stored between calls: the state of modifiers and Num Lock comes from the
 * caller.
 */
#include "platform/win/input/keyboard.h"

#include "platform/win/codes.h"

namespace plat::win {

namespace {

// A virtual key has one row, but a scan code may appear in several, as with Control and LControl
// at 0x1D.
struct ScanEntry {
    uint16_t vk;
    uint16_t scan;
    bool extended;
};

// Set-1 scan codes of the US keyboard. Keys that share a scan code (the keypad and the
// navigation block) differ by the extended flag or by Num Lock.
constexpr ScanEntry kScans[] = {
    {Vk::Escape, 0x01, false},   {'1', 0x02, false},          {'2', 0x03, false},
    {'3', 0x04, false},          {'4', 0x05, false},          {'5', 0x06, false},
    {'6', 0x07, false},          {'7', 0x08, false},          {'8', 0x09, false},
    {'9', 0x0A, false},          {'0', 0x0B, false},          {Vk::OemMinus, 0x0C, false},
    {Vk::OemPlus, 0x0D, false},  {Vk::Back, 0x0E, false},     {Vk::Tab, 0x0F, false},
    {'Q', 0x10, false},          {'W', 0x11, false},          {'E', 0x12, false},
    {'R', 0x13, false},          {'T', 0x14, false},          {'Y', 0x15, false},
    {'U', 0x16, false},          {'I', 0x17, false},          {'O', 0x18, false},
    {'P', 0x19, false},          {Vk::Oem4, 0x1A, false},     {Vk::Oem6, 0x1B, false},
    {Vk::Return, 0x1C, false},   {Vk::Control, 0x1D, false},  {Vk::LControl, 0x1D, false},
    {Vk::RControl, 0x1D, true},  {'A', 0x1E, false},          {'S', 0x1F, false},
    {'D', 0x20, false},          {'F', 0x21, false},          {'G', 0x22, false},
    {'H', 0x23, false},          {'J', 0x24, false},          {'K', 0x25, false},
    {'L', 0x26, false},          {Vk::Oem1, 0x27, false},     {Vk::Oem7, 0x28, false},
    {Vk::Oem3, 0x29, false},     {Vk::Shift, 0x2A, false},    {Vk::LShift, 0x2A, false},
    {Vk::Oem5, 0x2B, false},     {'Z', 0x2C, false},          {'X', 0x2D, false},
    {'C', 0x2E, false},          {'V', 0x2F, false},          {'B', 0x30, false},
    {'N', 0x31, false},          {'M', 0x32, false},          {Vk::OemComma, 0x33, false},
    {Vk::OemPeriod, 0x34, false}, {Vk::Oem2, 0x35, false},    {Vk::Divide, 0x35, true},
    {Vk::RShift, 0x36, false},   {Vk::Multiply, 0x37, false}, {Vk::Snapshot, 0x37, true},
    {Vk::Menu, 0x38, false},     {Vk::LMenu, 0x38, false},    {Vk::RMenu, 0x38, true},
    {Vk::Space, 0x39, false},    {Vk::Capital, 0x3A, false},  {Vk::F1, 0x3B, false},
    {Vk::F1 + 1, 0x3C, false},   {Vk::F1 + 2, 0x3D, false},   {Vk::F1 + 3, 0x3E, false},
    {Vk::F1 + 4, 0x3F, false},   {Vk::F1 + 5, 0x40, false},   {Vk::F1 + 6, 0x41, false},
    {Vk::F1 + 7, 0x42, false},   {Vk::F1 + 8, 0x43, false},   {Vk::F1 + 9, 0x44, false},
    {Vk::NumLock, 0x45, true},   {Vk::Pause, 0x45, false},    {Vk::Scroll, 0x46, false},
    {Vk::Cancel, 0x46, true},    {Vk::Numpad0 + 7, 0x47, false}, {Vk::Home, 0x47, true},
    {Vk::Numpad0 + 8, 0x48, false}, {Vk::Up, 0x48, true},     {Vk::Numpad0 + 9, 0x49, false},
    {Vk::Prior, 0x49, true},     {Vk::Subtract, 0x4A, false}, {Vk::Numpad0 + 4, 0x4B, false},
    {Vk::Left, 0x4B, true},      {Vk::Numpad0 + 5, 0x4C, false}, {Vk::Clear, 0x4C, false},
    {Vk::Numpad0 + 6, 0x4D, false}, {Vk::Right, 0x4D, true},  {Vk::Add, 0x4E, false},
    {Vk::Numpad0 + 1, 0x4F, false}, {Vk::End, 0x4F, true},    {Vk::Numpad0 + 2, 0x50, false},
    {Vk::Down, 0x50, true},      {Vk::Numpad0 + 3, 0x51, false}, {Vk::Next, 0x51, true},
    {Vk::Numpad0, 0x52, false},  {Vk::Insert, 0x52, true},    {Vk::Decimal, 0x53, false},
    {Vk::Delete, 0x53, true},    {Vk::Oem102, 0x56, false},   {Vk::F1 + 10, 0x57, false},
    {Vk::F1 + 11, 0x58, false},  {Vk::LWin, 0x5B, true},      {Vk::RWin, 0x5C, true},
    {Vk::Apps, 0x5D, true},
};

// The keypad keys without Num Lock, by scan code 0x47..0x53.
constexpr uint16_t kKeypadNav[] = {Vk::Home, Vk::Up,  Vk::Prior, 0,         Vk::Left,   Vk::Clear, Vk::Right,
                                   0,        Vk::End, Vk::Down,  Vk::Next,  Vk::Insert, Vk::Delete};
// Runs parallel to kKeypadNav, 13 entries each, indexed by scan code less 0x47. The zeros in the
// other table fall on Subtract (0x4A) and Add (0x4E), which Num Lock does not change.
constexpr uint16_t kKeypadNum[] = {Vk::Numpad0 + 7, Vk::Numpad0 + 8, Vk::Numpad0 + 9, Vk::Subtract,
                                   Vk::Numpad0 + 4, Vk::Numpad0 + 5, Vk::Numpad0 + 6, Vk::Add,
                                   Vk::Numpad0 + 1, Vk::Numpad0 + 2, Vk::Numpad0 + 3, Vk::Numpad0,
                                   Vk::Decimal};

// What a punctuation key types: plain, with Shift and with Ctrl. Letters, digits and the keypad
// are handled in code instead.
struct OemEntry {
    uint16_t vk;
    char normal;
    char shifted;
    int ctrl;            // the control code Ctrl types, -1 none
    // Set for OemMinus alone: Ctrl+Shift+minus types 31, while Ctrl+minus types nothing.
    bool ctrl_needs_shift;
};

constexpr OemEntry kOem[] = {
    {Vk::Oem1, ';', ':', -1, false},      {Vk::OemPlus, '=', '+', -1, false}, {Vk::OemComma, ',', '<', -1, false},
    {Vk::OemMinus, '-', '_', 31, true},   {Vk::OemPeriod, '.', '>', -1, false}, {Vk::Oem2, '/', '?', -1, false},
    {Vk::Oem3, '`', '~', -1, false},      {Vk::Oem4, '[', '{', 27, false},  {Vk::Oem5, '\\', '|', 28, false},
    {Vk::Oem6, ']', '}', 29, false},      {Vk::Oem7, '\'', '"', -1, false}, {Vk::Oem102, '\\', '|', 28, false},
};

// Indexed by the digit, so entry 0 is the parenthesis above 0 and entry 2 is '@'.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

// Looks at the held bit only; the toggle in bit 0 plays no part.
bool held(const uint8_t state[256], uint16_t vk) { return (state[vk] & 0x80) != 0; }

// Writes the character and a terminating zero, so out needs two bytes. The result is the character
// count, which stays 1 even when the character itself is 0.
int put(char out[2], int c) {
    out[0] = static_cast<char>(c);
    out[1] = 0;
    return 1;
}

}  // namespace

// The generic modifiers have rows of their own with the left key's scan code. inject_input_at uses
// this for events that come without a scan code.
KeyCode key_code(uint16_t vk) {
    for (const ScanEntry& e : kScans)
        if (e.vk == vk) return {e.scan, e.extended};
    return {};
}

uint16_t vk_from_scan(uint16_t scan, bool extended, bool num_lock) {
    // The keypad is settled before the table search, because Num Lock chooses between two keys
    // there. Scan 0x47 is Numpad0 + 7 with Num Lock and Home without; the extended 0x47 goes on to
    // the table and is Home either way.
    if (!extended && scan >= 0x47 && scan <= 0x53) {
        const uint16_t nav = kKeypadNav[scan - 0x47];
        const uint16_t num = kKeypadNum[scan - 0x47];
        return num_lock || nav == 0 ? num : nav;
    }
    for (const ScanEntry& e : kScans) {
        // The generic modifier keys are skipped in favour of their sided forms.
        if (e.vk == Vk::Shift || e.vk == Vk::Control || e.vk == Vk::Menu) continue;
        // Both parts must match: 0x1D alone is LControl, and with the extended flag RControl.
        if (e.scan == scan && e.extended == extended) return e.vk;
    }
    if (extended && scan == 0x1C) return Vk::Return;  // the keypad's Enter
    return 0;
}

// Answers 1 with the character in out, or 0 with out untouched when the key types nothing.
int to_ascii(uint16_t vk, uint16_t scan, const uint8_t state[256], char out[2]) {
    (void)scan;  // the US table needs only the virtual key
    // Either the generic or a sided entry is enough, so a state array that has just one of them
    // filled in still works.
    const bool shift = held(state, Vk::Shift) || held(state, Vk::LShift) || held(state, Vk::RShift);
    const bool ctrl = held(state, Vk::Control) || held(state, Vk::LControl) || held(state, Vk::RControl);
    const bool alt = held(state, Vk::Menu) || held(state, Vk::LMenu) || held(state, Vk::RMenu);
    // Caps Lock counts by its toggle bit, not by whether the key is held.
    const bool caps = (state[Vk::Capital] & 0x01) != 0;
    // Ctrl and Alt together type nothing in this layout; Alt alone does not affect the result.
    if (ctrl && alt) return 0;
    if (vk >= 'A' && vk <= 'Z') {
        // Ctrl+A gives 1 and Ctrl+Z 26, whatever Shift and Caps Lock say.
        if (ctrl) return put(out, vk - 'A' + 1);
        // Shift and Caps Lock cancel each other: both together give a small letter.
        return put(out, (shift != caps) ? vk : vk - 'A' + 'a');
    }
    if (vk >= '0' && vk <= '9') {
        if (ctrl) {
            // With Ctrl only two digit keys type anything, and both need Shift: 2 gives the
            // character 0 and 6 gives 30.
            if (shift && vk == '2') return put(out, 0);
            if (shift && vk == '6') return put(out, 30);
            return 0;
        }
        // Caps Lock does not influence digits.
        return put(out, shift ? kShiftedDigits[vk - '0'] : vk);
    }
    for (const OemEntry& e : kOem) {
        if (e.vk != vk) continue;
        if (ctrl) return e.ctrl >= 0 && (shift || !e.ctrl_needs_shift) ? put(out, e.ctrl) : 0;
        return put(out, shift ? e.shifted : e.normal);
    }
    // Keypad digits ignore Shift. Without Num Lock vk_from_scan yields navigation keys such as
    // Home instead, which reach the default below and type nothing.
    if (vk >= Vk::Numpad0 && vk <= Vk::Numpad0 + 9) return ctrl ? 0 : put(out, '0' + (vk - Vk::Numpad0));
    switch (vk) {
    case Vk::Space: return put(out, ' ');
    // Ctrl changes Backspace from 8 to 127 and Enter from 13 to 10, and silences Tab; the
    // remaining keys here ignore it.
    case Vk::Back: return put(out, ctrl ? 127 : 8);
    case Vk::Tab: return ctrl ? 0 : put(out, 9);
    case Vk::Return: return put(out, ctrl ? 10 : 13);
    case Vk::Escape: return put(out, 27);
    case Vk::Cancel: return put(out, 3);
    case Vk::Multiply: return put(out, '*');
    case Vk::Add: return put(out, '+');
    case Vk::Subtract: return put(out, '-');
    case Vk::Decimal: return put(out, '.');
    case Vk::Divide: return put(out, '/');
    default: return 0;
    }
}

// Finds the key that types a character: the virtual key in the low byte, plus 0x100 when Shift is
// needed, or -1 when no key is found. 'a' gives 0x41, 'A' 0x141 and '!' 0x131.
int16_t key_for_char(char ch) {
    // Made unsigned so that characters above 127 do not turn negative in the range tests.
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') return static_cast<int16_t>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<int16_t>(0x100 | c);
    if (c >= '0' && c <= '9') return static_cast<int16_t>(c);
    // Stops at ten entries, so the terminating zero of the string never matches a character of 0.
    for (int d = 0; d < 10; ++d)
        if (kShiftedDigits[d] == ch) return static_cast<int16_t>(0x100 | ('0' + d));
    for (const OemEntry& e : kOem) {
        if (e.vk == Vk::Oem102) continue;  // the same characters as Oem5
        if (e.normal == ch) return static_cast<int16_t>(e.vk);
        if (e.shifted == ch) return static_cast<int16_t>(0x100 | e.vk);
    }
    // Only control characters with a key of their own are found; others, such as 1 for Ctrl+A,
    // give -1.
    switch (c) {
    case ' ': return Vk::Space;
    case '\t': return Vk::Tab;
    case '\r':
    case '\n': return Vk::Return;
    case '\b': return Vk::Back;
    case 27: return Vk::Escape;
    default: return -1;
    }
}

}  // namespace plat::win
