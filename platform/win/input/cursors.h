#pragma once
// The platform's own cursors: the standard cursor set drawn by this unit (32 x 32
// monochrome AND and XOR masks, classic shapes, hot spots), made when the desktop starts and
// given to the input unit as its system cursors, so that the default WM_SETCURSOR answer
// finds the sizing cursors of the frame's hit codes. The show count hides the cursor (the
// presenter hears of a null cursor) when it drops below zero; a cursor set while hidden shows.

#include <cstdint>

#include "platform/base/module.h"
#include "platform/gfx/types.h"
#include "platform/win/types.h"

namespace plat::win {

// The standard cursor numbers (Idc:: in codes.h holds the ones the core uses).
namespace Cursor {
inline constexpr uint16_t Arrow = 32512;
inline constexpr uint16_t IBeam = 32513;
inline constexpr uint16_t Wait = 32514;
inline constexpr uint16_t Cross = 32515;
inline constexpr uint16_t UpArrow = 32516;
inline constexpr uint16_t Size = 32640;
inline constexpr uint16_t Icon = 32641;
inline constexpr uint16_t SizeNwse = 32642;
inline constexpr uint16_t SizeNesw = 32643;
inline constexpr uint16_t SizeWe = 32644;
inline constexpr uint16_t SizeNs = 32645;
inline constexpr uint16_t SizeAll = 32646;
inline constexpr uint16_t No = 32648;
inline constexpr uint16_t Hand = 32649;
inline constexpr uint16_t AppStarting = 32650;
inline constexpr uint16_t Help = 32651;
}  // namespace Cursor

// Makes the standard set (when not yet made for this desktop) and registers it.
void install_system_cursors();
// A standard cursor by number for a null module; null with the last error InvalidParameter
// for an unknown number or a module (a module's cursors come from platform/res).
gfx::IconId load_cursor(ModuleRef module, uint16_t id);
// The cursor shown (null while hidden by the show count: the one to show again).
gfx::IconId get_cursor();
// Adds one (show) or takes one (hide) from the show count and answers the new count; the
// count starts at 0, and the cursor shows while it is 0 or more.
int show_cursor(bool show);

}  // namespace plat::win
