#pragma once
// Palettes of the classic windows and bitmap files. On displays of 256 colours or fewer the
// pictures with colours of their own (the part background, the about box) bring logical
// palettes: a window realises them in the foreground when it comes to the front and in the
// background when another window changed the system palette. Palette colours for the drawing
// state are picked by index; the palette is selected into the device as a background palette
// and the palette the device had before is kept for restore_palette, which every release of
// the drawing objects calls.
//
// BMP files are outside input: the reader checks every size against the file before it
// allocates or reads, and hands the packed bitmap to the platform's one DIB reader, so a
// damaged file gives a null answer and nothing is read past its data.
// User-interface thread only.

#include <cstdint>
#include <span>
#include <vector>
#include "framework/ui/windows/classic_window.h"
#include "platform/base/module.h"
#include "platform/gfx/types.h"
#include "platform/res/lres.h"

// Display and windows.
// The palette size on a palette device, else the device's colour count (0xFFFFFFFF above
// 256 colours): compared unsigned, that counts as many colours.
uint32_t display_color_count();
// The frame's answer to WM_QUERYNEWPALETTE: true when a window's palette changed colours.
bool on_query_new_palette();
// Realises the window's palettes in the foreground; answers how many colours changed.
int16_t realize_window_palettes(ChildWindow* window);
// The same in the background, for a change of the system palette by another window.
void realize_window_palettes_background(ChildWindow* window);
// The frame's answer to WM_PALETTECHANGED (the changing window's handle in wParam).
void on_palette_changed(uintptr_t changer);
// Repaints the window (without erasing) and every framework document window.
void invalidate_palette_windows(ChildWindow* window);

// Palette colours on the drawing state.
void select_palette_entry_brush(plat::gfx::GdiId palette, uint32_t colour);
uint32_t nearest_palette_color(plat::gfx::GdiId palette, int16_t index);
void set_palette_text_color(plat::gfx::GdiId palette, int16_t index);
// On an exactly 256-colour display: selects and realises the palette, answering the realise
// result; otherwise the display colour count (as 16 bits) without selecting.
int16_t realize_palette(plat::gfx::GdiId palette);
void restore_palette();

// Bitmaps and files.
void draw_palette_bitmap(ChildWindow* window, plat::gfx::GdiId bitmap, plat::gfx::GdiId palette);
// A BMP file as a device bitmap and its palette (the caller's); count: the image's colours.
plat::gfx::GdiId load_bmp_file(const char* path, uint32_t* count, plat::gfx::GdiId* palette);
plat::gfx::GdiId load_dib_resource(plat::ModuleRef module, const plat::res::ResName& name,
                                   plat::gfx::GdiId* palette);
// A logical palette of a packed bitmap's colour table, or the default palette.
plat::gfx::GdiId palette_from_packed_dib(std::span<const uint8_t> packed);
// The checkerboard brush of button face (1 bits of bitmap 1084) and highlight (0 bits).
plat::gfx::GdiId make_dither_brush();

// The steps of load_bmp_file, on a descriptor of an open file.
// The packed bitmap of a BMP file (information header, colour table, pixels), or empty.
std::vector<uint8_t> read_dib_file(int descriptor);
// The colour count of the image and its palette.
plat::gfx::GdiId palette_from_dib(std::span<const uint8_t> packed, uint32_t* count);
// The device bitmap of a packed bitmap, made with the palette realised on the screen.
plat::gfx::GdiId dib_to_bitmap(std::span<const uint8_t> packed, plat::gfx::GdiId palette);
