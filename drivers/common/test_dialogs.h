#pragma once
// The port test dialogs and the small window utilities the driver's dialogs share. The
// buffer-size detection dialog measures one port when it becomes visible, shows each size
// tried on its bar and closes itself; the port keeps the size found, else the one it had.
// The synchronization test dialog runs sync measurements of one port for a chosen period and
// lets the user try other buffer settings; the port keeps the settings last applied.
//
// Threads: the dialogs run on the caller's thread; the detection measures on it too, so the
// bar is drawn at once rather than through the message loop. The sync measurement's steps
// come from the buffer-switch thread, which only records them and posts to the dialog.

#include <cstdint>
#include <functional>
#include <string>

#include "drivers/common/port_settings.h"
#include "drivers/common/port_test.h"
#include "platform/gfx/types.h"
#include "platform/win/controls/button.h"
#include "platform/win/types.h"

class DriverCore;
class LanguageTexts;

inline constexpr int kDialogDetection = 128;
inline constexpr int kDetectionItemDevice = 1072;
inline constexpr int kDetectionItemBar = 1092;
inline constexpr int kDetectionCommandStart = 1074;
inline constexpr int32_t kDetectionBarRange = 16384;

inline constexpr int kDialogSyncTest = 127;
inline constexpr int kSyncItemDevice = 1072;
inline constexpr int kSyncItemSyncLost = 1095;
inline constexpr int kSyncItemBufferLost = 1097;
inline constexpr int kSyncItemBufferCount = 1104;
inline constexpr int kSyncItemBufferSize = 1103;
inline constexpr int kSyncItemSamplePosition = 1081;
inline constexpr int kSyncItemDmaBlock = 1082;
inline constexpr int kSyncItemPeriod = 1075;
inline constexpr int kSyncItemPeriodMin = 1088;
inline constexpr int kSyncItemPeriodMax = 1089;
inline constexpr int kSyncItemProgress = 1069;
inline constexpr int kSyncItemPeriodText = 1101;
inline constexpr int kSyncItemApply = 1094;
inline constexpr int kSyncItemStart = 1074;
// The value buttons' in-place editors and their fields.
inline constexpr int kSyncEditorBufferSize = 1001;
inline constexpr int kSyncEditorBufferSizeField = 1031;
inline constexpr int kSyncEditorBufferCount = 109;
inline constexpr int kSyncEditorBufferCountField = 1046;
inline constexpr int32_t kSyncPeriodMin = 1, kSyncPeriodMax = 300, kSyncPeriodStart = 30;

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
    // The control's own procedure while the bar subclasses it.
    plat::win::WndProc previous = nullptr;

    // fontHeight 0: no font.
    bool create(plat::win::WinId dialog, int item, int fontHeight);
    // Frees the brushes and the font; a subclassed control gets its own procedure back.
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
// A file's version: the fixed file version's two halves and the "FileVersion" text of its
// first translation; all cleared, and false, when the file has no version information.
bool readFileVersion(const std::string& path, std::string* text, uint32_t* mostSignificant,
                     uint32_t* leastSignificant);
// Where a text starts to stand centred in `width` pixels of dc: (width - its width) / 2.
int centreTextOffset(plat::gfx::DcId dc, int width, const std::string& text);
// Draws the text at the row's left and top plus (x, y).
void drawTextAt(const plat::win::DrawItemStruct& item, const std::string& text, int x, int y);
// An owner-drawn list row: nothing for row -1, the whole row through `drawRow`, a selection
// change through `redrawSelection`; a focus change draws nothing.
void drawListItem(const plat::win::DrawItemStruct& item,
                  const std::function<void(const plat::win::DrawItemStruct&)>& drawRow,
                  const std::function<void(const plat::win::DrawItemStruct&)>& redrawSelection);
// Disables the output port group of a setup dialog: its frame, list and column headers.
void disableOutputGroup(plat::win::WinId dlg);

// The detection dialog over `port` at `rate`: the dialog's result (1, or a kDialog* code when
// it could not be shown). *found (when given) is 0 when a size was detected, else -1.
intptr_t runDetectionDialog(DriverCore& core, LanguageTexts& texts, uint32_t parent, WavePortSettings& port,
                            int32_t rate, int32_t* found = nullptr);

// The sync test dialog over `port` at `rate`; the position method is bit 0 of `syncChoice`
// (0 sample position, 1 DMA block). 1 after OK, 0 after Escape, a kDialog* code when it could
// not be shown. Afterwards the port's buffer size for the rate and its buffer count are those
// last applied (those of the start when nothing was); `applied` runs at each apply.
intptr_t runSyncTestDialog(DriverCore& core, LanguageTexts& texts, uint32_t parent, int32_t syncChoice,
                           WavePortSettings& port, int32_t rate, std::function<void()> applied = {});
// The test period after a trackbar step: page up 10 less (at least 1), page down 10 more (at
// most 300); the other steps follow the thumb's position, kept within 1..300.
int32_t syncTestPeriodAfter(int32_t period, uint16_t code, int32_t thumb);

// For tests: sees each test dialog once it is filled (its window and number) and every size
// the detection dialog's bar showed.
void setTestDialogResponder(std::function<void(plat::win::WinId dlg, int number)> responder);
void setDetectionSizeWatcher(std::function<void(int32_t size, double fraction)> watcher);
