#pragma once
// The fixed US keyboard: scan codes (set 1) and extended flags of the virtual keys, the
// characters keys type, and the keys that type characters. No dead keys, no AltGr.

#include <cstdint>

namespace plat::win {

struct KeyCode {
    uint16_t scan = 0;      // 0: the key has no scan code on this keyboard
    bool extended = false;
};

KeyCode key_code(uint16_t vk);
// The virtual key of a scan code; the keypad gives digits while Num Lock is on and the
// navigation keys while it is off; extended keypad keys are always the navigation block.
uint16_t vk_from_scan(uint16_t scan, bool extended, bool num_lock);

// The characters a key types with a key state (256 bytes: 0x80 held, 0x01 toggled; Shift,
// Ctrl, Alt and Caps Lock are read from it). Answers how many were written to out: 0 or 1.
// Ctrl with a letter types its control code (1..26); Ctrl with Alt types nothing.
int to_ascii(uint16_t vk, uint16_t scan, const uint8_t state[256], char out[2]);

// The key that types a character: the virtual key in the low byte, 1 in the high byte when
// Shift is needed; -1 when no key types it.
int16_t key_for_char(char c);

}  // namespace plat::win
