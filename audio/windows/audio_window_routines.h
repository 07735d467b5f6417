#pragma once
// Small routines the pool window, the overview drawing and the tempo track editor share: the
// pool's date and time columns, a step of a mouse-drag loop, the pool's tool cursors, the
// audio controls' bitmaps, integer ratio scaling and the peak of a byte block. Main thread.

#include <cstddef>
#include <cstdint>

#include "platform/gfx/types.h"

// The time of day of a file time (seconds since 1970) in the locale's format without
// seconds, and its date in the locale's short format.
void file_time_text(uint32_t time, char* text);
void file_date_text(uint32_t time, char* text);
// While a mouse button is held: point := the mouse position (y, x in client coordinates of
// the current window) and 1; else 0.
int16_t track_mouse_step(int16_t point[2]);
// The program cursor of a pool window command id (the arrow for ids without one), shown.
int32_t pool_cursor_number(int16_t id);
void set_pool_cursor(int16_t id);
// The bitmap of an audio control code: one of the audio bitmaps or of the shell's shared
// table; null for codes without one.
plat::gfx::GdiId audio_control_bitmap(int16_t code);
// The shell's shared bitmap by slot (0..13, 14, 21, 22, 25); null for other values.
plat::gfx::GdiId shared_bitmap(int16_t slot);
// What the shell's shared bitmap table holds at a table position (stand-in: nothing).
extern plat::gfx::GdiId (*shell_bitmap)(int16_t position);
// b x a / c in integer arithmetic: b / (c / a) when a < c, else b x (a x 1000 / c) / 1000.
int32_t scale_by_ratio(int32_t a, int32_t b, int32_t c);
// The largest byte of the block, unsigned; 0 for an empty one.
uint8_t peak_byte(const uint8_t* block, size_t count);
