#pragma once
// The 16 named part colours and the MIDI part editors' colour mode menu. The colour table
// and the editor palettes are song settings, each saved as a song chunk ("C700" the colour
// table, "C501" the three editor palettes). User-interface thread only.

#include <cstdint>
#include "platform/gfx/types.h"
#include "shell/drawing/colour_palettes.h"

struct ArrangementView;
struct ChunkHandler;
struct TrackRef;

constexpr int32_t kPartColourChunkBytes = 320;
constexpr int32_t kEditorPaletteChunkBytes = 176;
// The first form of the chunk: its records as stored.
constexpr int32_t kShortPartColourChunkBytes = 140;
// The older form: 22-byte records, three 16-bit values (red, green, blue in their low
// bytes), the name from byte 6.
constexpr int32_t kOldPartColourRecordBytes = 22;

// The default colours of colours 1..16 (the colour dialog's defaults).
void set_default_part_colours(PartColourTable* table);
// The 16 names from the track texts.
void set_part_colour_names();
// The drawing colours (partColours, and partColourPalette with its entries 0..15 for the
// popup's swatches) from the table: a colour of 0 or 0xC0C0C0 shows white.
void refresh_part_palette();
// Takes a "C700" chunk of n bytes (see the forms above) and rebuilds the palette; 0.
int16_t read_part_colours(const uint8_t* data, int32_t n);
// Writes the first min(n, 320) bytes of the table; the bytes written.
int32_t write_part_colours(uint8_t* data, int32_t n);
// Takes exactly 176 bytes into the three editor palettes and makes the current mode's
// palette current; 1, or 0 (nothing changes) for any other length.
int16_t read_editor_palettes(const uint8_t* data, int32_t n);
int16_t write_editor_palettes(uint8_t* data, int32_t n);

extern ChunkHandler part_colour_chunk;
extern ChunkHandler editor_palette_chunk;
// Sets the colour names, then registers "C700"; register_chunk_handler's answer.
int16_t register_part_colour_chunk();
int16_t register_editor_palette_chunk();

// The 20-entry colour popup (none, a separator, the 16 names with their swatches, a separator,
// the colour editor): the entry chosen, 0 for none.
int16_t part_colour_popup(const PartColourTable* table, int16_t x, int16_t y);
// The info line's colour menu: colours the selected parts, else the selected track and its
// parts; 1, or 0 when nothing was chosen.
int16_t part_colour_menu(ArrangementView* view, int16_t x, int16_t y);
// The colour the menu hands out, applied to one part.
void set_part_colour_of_selected(TrackRef* ref);
// The part editors' colour mode menu; 1, or 0 when nothing was chosen.
int16_t editor_colour_mode_menu(int16_t x, int16_t y);
// Joins the shell's colour dialogs and palettes to the arrangement's tables and chunks.
void join_colour_palettes();

struct PartColourLinks {
    // The score editor colours notes by part colour (its colour setting is 3).
    bool (*score_uses_part_colours)() = nullptr;
};
extern PartColourLinks part_colour_links;
