// The host keys of the SDL2 backend as the desktop sees them: virtual key, set-1 scan code and
// extended flag of the US keyboard.

#include <gtest/gtest.h>

#include "platform/win/codes.h"
#include "platform/win/host/sdl_backend.h"

#if LUMISEL_HAVE_SDL2
#include <SDL_scancode.h>
#endif

namespace {

using namespace plat::win;

#if LUMISEL_HAVE_SDL2

struct KeyCase {
    int sdl;
    bool num_lock;
    HostKey want;
};

constexpr uint16_t kNum = Vk::Numpad0;

const KeyCase kCases[] = {
    // Letters, digits and punctuation by position.
    {SDL_SCANCODE_A, false, {'A', 0x1E, false}},
    {SDL_SCANCODE_Z, false, {'Z', 0x2C, false}},
    {SDL_SCANCODE_1, false, {'1', 0x02, false}},
    {SDL_SCANCODE_0, false, {'0', 0x0B, false}},
    {SDL_SCANCODE_MINUS, false, {Vk::OemMinus, 0x0C, false}},
    {SDL_SCANCODE_GRAVE, false, {Vk::Oem3, 0x29, false}},
    {SDL_SCANCODE_BACKSLASH, false, {Vk::Oem5, 0x2B, false}},
    {SDL_SCANCODE_NONUSBACKSLASH, false, {Vk::Oem102, 0x56, false}},
    {SDL_SCANCODE_SLASH, false, {Vk::Oem2, 0x35, false}},
    {SDL_SCANCODE_ESCAPE, false, {Vk::Escape, 0x01, false}},
    {SDL_SCANCODE_SPACE, false, {Vk::Space, 0x39, false}},
    {SDL_SCANCODE_F1, false, {Vk::F1, 0x3B, false}},
    {SDL_SCANCODE_F10, false, {Vk::F10, 0x44, false}},
    {SDL_SCANCODE_F12, false, {Vk::F12, 0x58, false}},
    // Modifiers: the right-hand Ctrl and Alt are extended, the right Shift is not.
    {SDL_SCANCODE_LSHIFT, false, {Vk::LShift, 0x2A, false}},
    {SDL_SCANCODE_RSHIFT, false, {Vk::RShift, 0x36, false}},
    {SDL_SCANCODE_LCTRL, false, {Vk::LControl, 0x1D, false}},
    {SDL_SCANCODE_RCTRL, false, {Vk::RControl, 0x1D, true}},
    {SDL_SCANCODE_LALT, false, {Vk::LMenu, 0x38, false}},
    {SDL_SCANCODE_RALT, false, {Vk::RMenu, 0x38, true}},
    {SDL_SCANCODE_LGUI, false, {Vk::LWin, 0x5B, true}},
    {SDL_SCANCODE_APPLICATION, false, {Vk::Apps, 0x5D, true}},
    // The navigation block is extended and does not care about Num Lock.
    {SDL_SCANCODE_UP, true, {Vk::Up, 0x48, true}},
    {SDL_SCANCODE_DOWN, false, {Vk::Down, 0x50, true}},
    {SDL_SCANCODE_LEFT, false, {Vk::Left, 0x4B, true}},
    {SDL_SCANCODE_RIGHT, true, {Vk::Right, 0x4D, true}},
    {SDL_SCANCODE_INSERT, true, {Vk::Insert, 0x52, true}},
    {SDL_SCANCODE_DELETE, false, {Vk::Delete, 0x53, true}},
    {SDL_SCANCODE_HOME, true, {Vk::Home, 0x47, true}},
    {SDL_SCANCODE_END, false, {Vk::End, 0x4F, true}},
    {SDL_SCANCODE_PAGEUP, true, {Vk::Prior, 0x49, true}},
    {SDL_SCANCODE_PAGEDOWN, false, {Vk::Next, 0x51, true}},
    // The keypad: digits with Num Lock, the navigation keys without, on the same scan codes.
    {SDL_SCANCODE_KP_7, true, {kNum + 7, 0x47, false}},
    {SDL_SCANCODE_KP_7, false, {Vk::Home, 0x47, false}},
    {SDL_SCANCODE_KP_8, false, {Vk::Up, 0x48, false}},
    {SDL_SCANCODE_KP_5, true, {kNum + 5, 0x4C, false}},
    {SDL_SCANCODE_KP_5, false, {Vk::Clear, 0x4C, false}},
    {SDL_SCANCODE_KP_0, true, {kNum, 0x52, false}},
    {SDL_SCANCODE_KP_0, false, {Vk::Insert, 0x52, false}},
    {SDL_SCANCODE_KP_PERIOD, true, {Vk::Decimal, 0x53, false}},
    {SDL_SCANCODE_KP_PERIOD, false, {Vk::Delete, 0x53, false}},
    {SDL_SCANCODE_KP_PLUS, false, {Vk::Add, 0x4E, false}},
    {SDL_SCANCODE_KP_MINUS, true, {Vk::Subtract, 0x4A, false}},
    {SDL_SCANCODE_KP_MULTIPLY, false, {Vk::Multiply, 0x37, false}},
    // Keys that share a scan code with another and differ by the extended flag.
    {SDL_SCANCODE_RETURN, false, {Vk::Return, 0x1C, false}},
    {SDL_SCANCODE_KP_ENTER, false, {Vk::Return, 0x1C, true}},
    {SDL_SCANCODE_KP_DIVIDE, true, {Vk::Divide, 0x35, true}},
    {SDL_SCANCODE_PRINTSCREEN, false, {Vk::Snapshot, 0x37, true}},
    {SDL_SCANCODE_NUMLOCKCLEAR, false, {Vk::NumLock, 0x45, true}},
    {SDL_SCANCODE_PAUSE, false, {Vk::Pause, 0x45, false}},
    {SDL_SCANCODE_SCROLLLOCK, false, {Vk::Scroll, 0x46, false}},
    {SDL_SCANCODE_CAPSLOCK, false, {Vk::Capital, 0x3A, false}},
    // Keys the US keyboard lacks give nothing.
    {SDL_SCANCODE_F13, false, {}},
    {SDL_SCANCODE_KP_EQUALS, false, {}},
    {SDL_SCANCODE_UNKNOWN, false, {}},
};

TEST(SdlKeys, HostKeysMapToTheUsKeyboardsVirtualKeysScanCodesAndExtendedFlags) {
    for (const KeyCase& c : kCases) {
        const HostKey got = key_of_sdl_scancode(c.sdl, c.num_lock);
        EXPECT_EQ(got, c.want) << "scancode " << c.sdl << (c.num_lock ? " with" : " without") << " Num Lock: vk 0x"
                               << std::hex << got.vk << " scan 0x" << got.scan << " extended " << got.extended;
    }
}

#else

TEST(SdlKeys, HostKeysMapToTheUsKeyboardsVirtualKeysScanCodesAndExtendedFlags) {
    GTEST_SKIP() << "built without SDL2";
}

#endif

}  // namespace
