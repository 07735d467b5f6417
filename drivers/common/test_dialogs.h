#pragma once
// The port test dialogs and the small window utilities the driver's dialogs share. The
// buffer-size detection dialog measures one port when it becomes visible, shows each size
// tried on its bar and closes itself; the port keeps the size found, else the one it had.
//
// Threads: the dialogs run on the caller's thread; the detection measures on it too, so the
// bar is drawn at once rather than through the message loop.

#include <cstdint>
#include <functional>

#include "drivers/common/port_settings.h"
#include "drivers/common/port_test.h"
#include "platform/gfx/types.h"
#include "platform/win/types.h"

class DriverCore;
class LanguageTexts;

inline constexpr int kDialogDetection = 128;
inline constexpr int kDetectionItemDevice = 1072;
inline constexpr int kDetectionItemBar = 1092;
inline constexpr int kDetectionCommandStart = 1074;
inline constexpr int32_t kDetectionBarRange = 16384;

// An owner-drawn bar: a sunken edge, white inside, red from the left for a fraction of the
// inner width, optionally a number in black on top.
struct BarMeter {
    plat::win::WinId control, dialog;
    plat::gfx::GdiId white, red, font;
    plat::win::Rect client{}, inner{};
    int32_t value = 0;
    double fraction = 0;
    int32_t base = 0;
    bool showsNumber = false;
    // Where a number that does not fit goes: 1 pixel inside the inner rectangle (true) or its
    // edge (false).
    bool numberInset = false;

    // fontHeight 0: no font.
    bool create(plat::win::WinId dialog, int item, int fontHeight);
    void destroy();
    void draw(plat::gfx::DcId dc);
};

// The detection bar's fraction for a size tried: the part of the 16384 above the base; a size
// beyond the range moves the base up by it and fills the bar, one below the base fills it.
double detectionBarFraction(int32_t size, int32_t* base);

// Centres `window` over `over` (null: the desktop), `shift` pixels lower; keeps its size.
void centreWindow(plat::win::WinId over, plat::win::WinId window, int shift);
// Moves the window's top left corner to a screen point; keeps its size.
void moveWindowTo(plat::win::WinId window, int x, int y);
// Copies the whole bitmap to (x, y) of dc.
void blitBitmap(plat::gfx::DcId dc, plat::gfx::GdiId bitmap, int x, int y);
// count bytes of value; nothing for no buffer or a count of 0 or less.
void fillBytes(void* buffer, uint8_t value, int32_t count);

// The detection dialog over `port` at `rate`: the dialog's result (1, or a kDialog* code when
// it could not be shown). *found (when given) is 0 when a size was detected, else -1.
intptr_t runDetectionDialog(DriverCore& core, LanguageTexts& texts, uint32_t parent, WavePortSettings& port,
                            int32_t rate, int32_t* found = nullptr);

// For tests: sees each test dialog once it is filled (its window and number) and every size
// the detection dialog's bar showed.
void setTestDialogResponder(std::function<void(plat::win::WinId dlg, int number)> responder);
void setDetectionSizeWatcher(std::function<void(int32_t size, double fraction)> watcher);
