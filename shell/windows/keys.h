#pragma once
// Keys of the classic windows. The keyboard hook hands every key-down that no focused control
// wants to dispatch_key, and so do the frame's accelerator commands of 9000 and above:
// dispatch_key turns the virtual key into the program's key code and offers it as the key
// event (6) to the front modal dialog, then to the modeless dialogs, then to the front
// document window. Also the modifier bits, the key-state queries of dragging editors and the
// test that closes the text-entry box on a click elsewhere. User-interface thread only.
//
// Key codes: a virtual key the tables do not name keeps its number (letters, digits,
// function keys, the main Enter 13, keypad + 107 and - 109). The extended keys (the separate
// navigation block, keypad Enter and Divide) have codes of their own; the keypad digits give
// 25517..25526 whatever the Num Lock state, and their navigation codes with Shift held.

#include <cstdint>

struct ChildWindow;

// Modifier bits of the classic layer (the framework's are Shift 1, Alt 2, Ctrl 4).
inline constexpr int16_t kModCtrl = 1;
inline constexpr int16_t kModAlt = 2;
inline constexpr int16_t kModShift = 4;

// Key codes of the tables.
inline constexpr int16_t kKeyKeypadEnter = 16397;
inline constexpr int16_t kKeyPageUp = 9112;
inline constexpr int16_t kKeyPageDown = 9106;
inline constexpr int16_t kKeyKeypad0 = 25517;  // .. keypad 9 = 25526
inline constexpr int16_t kKeyStartStop = 9032;  // Space, through the main accelerators
inline constexpr int16_t kKeyAcceleratorLimit = 9000;  // Ctrl with a code up to this is an accelerator's

// The modifier bits polled for the key or click being handled; cleared before each dispatch
// and after every window event.
extern int16_t key_modifiers;
// The translated code of the key being dispatched.
extern int16_t shared_key_code;

// Whether a window took the recorded key (wParam the virtual key, lParam the key data).
int16_t dispatch_key();
// Keeps the last keys and where they went, for a test that waits in vain (the test channel's
// "why"): how is 'k' a dispatched key-down, 'a' one an accelerator took, 'c' a key command, 'd'
// a key dispatch (code: the program's key code), 'h' one the keyboard hook made.
void note_key_seen(uint32_t code, uint32_t window, char how, int16_t answer);
// The key code of the recorded virtual key, with the extended-key flag or without it.
void translate_key(bool with_extended);
// The code of a virtual key (the tables); the Shift and Num Lock states are read now.
int16_t key_code_of(uint16_t virtualKey, bool extended);
// Event 6 to an enabled window: args[0] the key code, args[1] the virtual key, args[2] and
// args[3] the low and high words of the key data. A window that takes it is marked changed.
int16_t send_key_event(ChildWindow* window);
// ORs the modifier keys held into key_modifiers: Alt also when the current message is a
// key-down with the context bit. Answers key_modifiers.
int16_t poll_modifier_keys();
// The modifier bits held now, limited to mask (key_modifiers becomes them, without the
// message's context bit).
int16_t modifier_keys_down(int16_t mask);
int16_t key_held(uint16_t virtualKey);
int16_t page_key_held();
// Keypad + or - held; the mouse button code then becomes 2 for + and 1 for -.
int16_t plus_minus_held();
// WM_SETCURSOR's hit (hit code low, mouse message high): a press outside the client area
// while the text-entry box runs closes the box with code 1 and is swallowed (1).
int16_t text_entry_click(intptr_t hit);
void beep();
