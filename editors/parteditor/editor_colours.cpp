/*
 * Turns an event into the colour of the current mode and supplies the starting palettes. The
 * default tables are constants converted to device colours into the caller's arrays, whereas
 * lookups read the live palettes, so a changed palette shows up at the next lookup. Selected
 * events are ruled out before the mode is looked at. Brush selection is left to the shell.
 */
#include "editors/parteditor/editor_colours.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include "editors/part_drawing.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/palette.h"
#include "platform/gfx/types.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/palettes.h"
#include "song/model/records.h"

namespace pg = plat::gfx;

namespace {

struct PaletteRgb {
    uint8_t r, g, b;
};
constexpr PaletteRgb kDefault2[kPalette2Colours] = {
    {255, 128, 0},   {0, 129, 255},   {255, 0, 0},     {255, 255, 0},   {0, 255, 0},     {0, 255, 215},
    {0, 0, 255},     {255, 0, 255},   {255, 255, 128}, {0, 255, 128},   {128, 255, 255}, {128, 128, 255},
    {255, 0, 128},   {255, 128, 64},  {255, 128, 160}, {193, 0, 255}};
constexpr PaletteRgb kDefault3[kPalette3Colours] = {
    {255, 65, 64},   {64, 255, 64},   {64, 64, 255},   {255, 255, 64},  {255, 64, 255},  {64, 255, 255},
    {255, 128, 128}, {128, 128, 255}, {128, 255, 128}, {255, 128, 192}, {128, 192, 255}, {255, 192, 128}};
// blue, then red rising over blue, then blue falling under red
constexpr PaletteRgb kDefault4[kPalette4Colours] = {
    {0, 0, 255},     {32, 0, 255},    {96, 0, 255},    {128, 0, 255},   {160, 0, 255},   {192, 0, 255},
    {224, 0, 255},   {255, 0, 255},   {255, 0, 224},   {255, 0, 192},   {255, 0, 160},   {255, 0, 128},
    {255, 0, 96},    {255, 0, 64},    {255, 0, 32},    {255, 0, 0}};

template <size_t N>
void fill_colours(uint32_t* out, const PaletteRgb (&table)[N])
{
    for (size_t i = 0; i < N; ++i)
        out[i] = pg::rgb(table[i].r, table[i].g, table[i].b);
}

}  // namespace

void default_palette_2(uint32_t out[kPalette2Colours]) { fill_colours(out, kDefault2); }
void default_palette_3(uint32_t out[kPalette3Colours]) { fill_colours(out, kDefault3); }
void default_palette_4(uint32_t out[kPalette4Colours]) { fill_colours(out, kDefault4); }

// The output is written only when the answer is true; after false the caller's variable still
// holds its old value.
bool event_colour(const EventNode* n, uint32_t* colour)
{
    if (n == nullptr || (n->flags & kNodeSelected) != 0)
        return false;
    switch (editorColourMode) {
    case kColourModeChannel:
        *colour = editorPalettes.palette2[n->status & 0x0F];
        return true;
    // Octaves share a colour: pitches 60 and 72 both take entry 0, pitch 61 takes entry 1.
    case kColourModePitch:
        *colour = editorPalettes.palette3[(n->data1 & 0x7F) % 12];
        return true;
    // Eight neighbouring velocities share an entry: 100 gives 12, and 127 gives 15.
    case kColourModeVelocity:
        *colour = editorPalettes.palette4[std::min((n->data2 & 0x7F) / 8, kPalette4Colours - 1)];
        return true;
    // Part colours count from 1, with 0 for none, hence the range test before the table is indexed
    // with one less.
    case kColourModePart:
        if (n->part == nullptr || n->part->colour < 1 || n->part->colour > kPartColours)
            return false;
        *colour = partColours[n->part->colour - 1];
        return true;
    default:
        return false;
    }
}

void event_colour_brush(const EventNode* n) { select_event_brush(n); }

void select_editor_palette()
{
    // The range test relies on the three palette modes having consecutive values.
    if (editorColourMode < kColourModeChannel || editorColourMode > kColourModeVelocity)
        return;
    select_current_event_palette();
    realize_palette(current_event_palette());
}
