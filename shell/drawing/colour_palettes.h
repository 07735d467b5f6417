#pragma once
// The colour tables of the MIDI editors (by channel, by pitch class, by velocity) and the 16
// named part colours, the logical palettes made from them, the brushes the editors select for
// an event or a part colour, and the two dialogs in which the user edits the tables: the
// system's colour chooser opened with a template of the language module (1020 the editor
// tables, 1037 the part colours) and a hook that adds a row of colour swatches.
// Colours are colour references: red in the low byte, then green and blue.
// User-interface thread only.

#include <cstdint>
#include "platform/gfx/types.h"

struct ChildWindow;
struct EventNode;

constexpr int kPartColourEntries = 16;
constexpr int kPartColourNameBytes = 16;
// One part colour: its colour (red, green, blue, 0 as the stored table holds it) and a
// zero-ended name.
struct PartColourEntry {
    uint32_t colour;
    char name[kPartColourNameBytes];
};
static_assert(sizeof(PartColourEntry) == 20);
struct PartColourTable {
    PartColourEntry entries[kPartColourEntries];  // colour numbers 1..16
};
static_assert(sizeof(PartColourTable) == 320);
extern PartColourTable partColourTable;

constexpr int kPalette2Colours = 16;   // by channel
constexpr int kPalette3Colours = 12;   // by pitch class
constexpr int kPalette4Colours = 16;   // by velocity / 8
struct EditorPalettes {
    uint32_t palette2[kPalette2Colours];
    uint32_t palette3[kPalette3Colours];
    uint32_t palette4[kPalette4Colours];
};
static_assert(sizeof(EditorPalettes) == 176);
extern EditorPalettes editorPalettes;

// The editors' colour mode: events grey, or coloured by one of the three tables (2, 3, 4),
// or by their part's colour (5).
constexpr uint8_t kColourModeNone = 0, kColourModeChannel = 2, kColourModePitch = 3, kColourModeVelocity = 4,
                  kColourModePart = 5;
extern uint8_t editorColourMode;

// The part colour palette (16 entries) that the arrangement windows realise.
extern plat::gfx::GdiId partColourPalette;

// What the palettes ask of the arrangement. Null entries do nothing.
struct ColourPaletteLinks {
    // Sets the 16 colour names and registers the song chunks of both tables.
    void (*register_song_chunks)() = nullptr;
    // The defaults the dialogs' reset button puts back.
    void (*default_part_colours)(PartColourTable* table) = nullptr;
    void (*default_event_colours)(int16_t kind, uint32_t* out) = nullptr;
    // The part colour table changed (after apply_part_colours).
    void (*part_colours_changed)() = nullptr;
};
extern ColourPaletteLinks colour_palette_links;

// Start-up: the four palettes from the tables, the song chunks; a palette query to the frame.
void create_colour_palettes();
// Shut-down: deletes the palettes.
void delete_colour_palettes();
// Copies the table of kind 2, 3 or 4 into its palette (made when missing).
void update_event_palette(int16_t kind);
// Updates the three palettes, selects the current one, posts a palette query.
void refresh_event_palettes();
void refresh_editor_palettes();
// The current event palette := the palette of the colour mode (2, 3, 4); other modes keep it.
void select_current_event_palette();
plat::gfx::GdiId current_event_palette();
// Every part colour that is black or (192, 192, 192) becomes white; the table goes into the
// part colour palette; a palette query to the frame.
void apply_part_colours();

// The fill brush of an event: brush 260 for a selected one (flag 0x10); else by the colour
// mode its table's palette entry (channel, pitch class, velocity / 8 at most 15), its part's
// colour in mode 5, brush 258 otherwise.
void select_event_brush(const EventNode* event);
// Bit 0x8000: the white brush (256); else the brush of that part colour palette entry.
void select_palette_brush(int16_t index);
uint32_t part_palette_colour(int16_t index);
uint32_t window_palette_colour(int16_t index);
// For a window whose type mask has bit 1 the part colour brush; else the window palette's
// entry as the current colour and the current-colour brush.
void select_swatch_brush(ChildWindow* window, int16_t index);

// The part colour dialog and the event colour dialog (kind 2, 3, 4); 1 when confirmed, 0
// when cancelled or when the dialog could not be shown.
int16_t edit_part_colours();
int16_t edit_event_colours(int16_t kind);
inline int16_t edit_editor_palette(uint8_t mode) { return edit_event_colours(int16_t(mode)); }
