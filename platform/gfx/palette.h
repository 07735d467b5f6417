#pragma once
// Logical palettes and the system palette.
//
// A DC always has a palette selected: the stock default palette (20 static colours) until
// another one is selected. Palette-index colours (0x01000000 | i) take entry i of the
// selected palette (entry 0 when i is out of range) and palette-relative colours
// (0x02000000 | rgb) the nearest entry of the selected palette, on every depth. On the
// 8-bit screen the system palette has 256 entries, of which 0..9 and 246..255 hold the
// static colours; realising a palette in the foreground gives entries 10..245 to its
// colours, in the background it takes only entries still free. On 32 bits realisation maps
// nothing.

#include <span>

#include "platform/gfx/types.h"

namespace plat::gfx {

struct PalEntry {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t flags = 0; // pc:: flags
    friend bool operator==(const PalEntry&, const PalEntry&) = default;
};

// 1..1024 entries; null otherwise.
GdiId palette_create(std::span<const PalEntry> entries);
int palette_size(GdiId pal);
// Copy entries from first on; answer how many were copied.
int palette_get_entries(GdiId pal, int first, std::span<PalEntry> out);
int palette_set_entries(GdiId pal, int first, std::span<const PalEntry> in);
bool palette_resize(GdiId pal, int count);
// Index of the entry nearest to the colour (palette forms resolved as plain RGB).
int palette_nearest_index(GdiId pal, ColorRef color);

// Selects a palette (foreground or background) and answers the previous one.
GdiId select_palette(DcId dc, GdiId pal, bool background);
// Number of system palette entries that realising the selected palette changed; 0 on 32
// bits and for the default palette.
int realize_palette(DcId dc);
// Entries of the system palette (on 32 bits only its static colours are set); answers the
// number copied.
int system_palette_entries(int first, std::span<PalEntry> out);
// The colour the DC shows for a colour reference.
ColorRef nearest_color(DcId dc, ColorRef color);

} // namespace plat::gfx
