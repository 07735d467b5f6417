/*
 * Converts between view pixels, song positions and offsets along one horizontal axis, with its
 * state held in the ScaleMapping the caller passes in. The unit that is linear in the current mode
 * goes straight through the pixel arithmetic around the frame's left edge; the other one takes one
 * extra hop through an installed converter. The zoom, mode and fixed-scale setters end in a single
 * active numerator and denominator, which is what the arithmetic reads. scale_mapping_init has to
 * run first, because the setters compare with or read fields that it fills.
 */
#include "shell/drawing/scale_mapping.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include "shell/dialogs/snap_grid.h"

// Both tables run from magnified to reduced: the ratio falls with every index, so a higher zoom
// index shows more of the song.
const ScalePair kTickZoomTable[kZoomSteps] = {
    {64, 1}, {48, 1}, {32, 1}, {24, 1},  {16, 1},  {8, 1},   {4, 1},    {2, 1},   {1, 1},   {1, 2},   {1, 4},   {1, 6},
    {1, 8},  {1, 12}, {1, 16}, {1, 24},  {1, 32},  {1, 48},  {1, 64},   {1, 96},  {1, 384}, {1, 576}, {1, 768}, {1, 1536}};
const ScalePair kOffsetZoomTable[kZoomSteps] = {
    {64, 1}, {32, 1}, {16, 1}, {8, 1},   {6, 1},    {4, 1},    {3, 1},    {2, 1},    {1, 1},    {1, 2},    {1, 4},    {1, 10},
    {1, 15}, {1, 20}, {1, 40}, {1, 80},  {1, 160},  {1, 320},  {1, 480},  {1, 800},  {1, 1200}, {1, 2000}, {1, 4000}, {1, 10000}};

namespace {

// The converter type passes a context first; the built-in conversions take none, so these two
// adapters drop it.
int32_t mapping_ppq_to_smpte(void*, int32_t ticks) { return ppq_to_smpte(ticks); }
int32_t mapping_smpte_to_ppq(void*, int32_t time) { return smpte_to_ppq(time); }

// Without a frame the axis starts at x 0.
int16_t frame_left(const ScaleMapping* m) { return m->frame != nullptr ? m->frame->left : int16_t{0}; }

// a x b / c cut toward zero, exact in 64 bits; 0 for c = 0.
int64_t scaled(int64_t a, int32_t b, int32_t c) { return c != 0 ? a * b / c : 0; }

int32_t clamp32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int16_t clamp16(int64_t v)
{
    return int16_t(std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// The zoom table's pair at the index becomes the scale, unless the fixed scale holds it.
void apply_zoom(ScaleMapping* m, int16_t index)
{
    // Stored ahead of the fixed-scale test, so that switching the fixed scale off later lands on
    // the zoom chosen in the meantime.
    m->zoom = uint8_t(index);
    if (m->fixed_scale_on != 0)
        return;
    // The table depends on the mode at this moment, so a mode change has to come through here
    // again. The index must already lie within 0..23.
    const ScalePair& pair = (m->mode == kLinearInTicks ? m->tick_zoom : m->offset_zoom)[index];
    m->scale_numerator = pair.numerator;
    m->scale_denominator = pair.denominator;
}

// Pixels from the frame's left edge to units along the linear axis, and back.
int64_t units_at(const ScaleMapping* m, int16_t x)
{
    // The pair is used upside down compared with x_at. At 4 pixels a unit, 10 pixels right of the
    // edge give 10 x 1 / 4 = 2, and 3 pixels left of it give 0.
    return scaled(int64_t(x) - frame_left(m), m->scale_denominator, m->scale_numerator);
}

int16_t x_at(const ScaleMapping* m, int64_t units)
{
    // The cut loses the remainder: at 1 pixel for 384 units, 1000 units land 2 pixels from the
    // edge, and those 2 pixels convert back to 768.
    return clamp16(frame_left(m) + scaled(units, m->scale_numerator, m->scale_denominator));
}

}  // namespace

void scale_mapping_init(ScaleMapping* mapping, int32_t origin, const ClassicRect* frame, const int16_t* right_edge,
                        uint8_t mode, int16_t zoom)
{
    // Setting the origin further down calls a converter for a position above 0, so the converters
    // come first.
    scale_mapping_default_converters(mapping);
    // Cleared by hand, as setting the converters leaves the cache field alone.
    mapping->converters.cache = nullptr;
    mapping->frame = frame;
    mapping->right_edge = right_edge;
    mapping->mode = mode == kLinearInTicks ? kLinearInTicks : kLinearInOffset;
    // An origin equal to the one held would be skipped: the offset is taken fresh.
    mapping->origin_position = -1;
    scale_mapping_set_origin(mapping, origin);
    // Has to be off before the zoom is set, or apply_zoom would return early and leave the scale
    // pair unfilled.
    mapping->fixed_scale_on = 0;
    mapping->fixed_numerator = 1;  // a pixel a unit until the owner remembers a pair
    mapping->fixed_denominator = 1;
    // apply_zoom reads these copies, so they are filled before the zoom is set. A change to one
    // mapping's tables does not reach another mapping.
    std::memcpy(mapping->tick_zoom, kTickZoomTable, sizeof kTickZoomTable);
    std::memcpy(mapping->offset_zoom, kOffsetZoomTable, sizeof kOffsetZoomTable);
    // Index 0 is exempt from the unchanged test, so starting from 0 makes the call below load a
    // pair for whatever zoom is asked.
    mapping->zoom = 0;
    scale_mapping_set_zoom(mapping, zoom);
}

void scale_mapping_default_converters(ScaleMapping* mapping)
{
    // The context points into this very mapping, so a bytewise copy of the struct would still
    // refer to the first one's record.
    scale_mapping_set_converters(mapping, mapping_ppq_to_smpte, mapping_smpte_to_ppq, &mapping->converters);
}

void scale_mapping_set_converters(ScaleMapping* mapping, ScaleConverter position_to_offset,
                                  ScaleConverter offset_to_position, void* context)
{
    mapping->converters.position_to_offset = position_to_offset;
    mapping->converters.offset_to_position = offset_to_position;
    mapping->converters.context = context;
}

bool scale_mapping_set_origin(ScaleMapping* mapping, int32_t position)
{
    // Clamped before the comparison, so a second negative position in a row counts as no change.
    position = std::max(position, int32_t{0});
    if (position == mapping->origin_position)
        return false;
    mapping->origin_position = position;
    // Kept beside the position so that the offset arithmetic need not convert the origin for every
    // x.
    mapping->origin_offset = position_to_offset(mapping, position);
    return true;
}

int32_t scale_mapping_origin(const ScaleMapping* mapping) { return mapping->origin_position; }

bool scale_mapping_set_zoom(ScaleMapping* mapping, int16_t index)
{
    index = std::clamp<int16_t>(index, 0, kZoomSteps - 1);
    if (index == mapping->zoom && index != 0)
        return false;
    apply_zoom(mapping, index);
    return true;
}

int16_t scale_mapping_zoom(const ScaleMapping* mapping) { return mapping->zoom; }

void scale_mapping_set_mode(ScaleMapping* mapping, uint8_t mode)
{
    // Only two modes exist: any other value would make the conversions call each other
    // without end.
    mapping->mode = mode == kLinearInTicks ? kLinearInTicks : kLinearInOffset;
    // The index carries over but its meaning changes: index 4 is 16:1 in the tick table and 6:1 in
    // the offset table.
    apply_zoom(mapping, mapping->zoom);
}

uint8_t scale_mapping_mode(const ScaleMapping* mapping) { return mapping->mode; }

void scale_mapping_set_fixed_scale(ScaleMapping* mapping, int32_t numerator, int32_t denominator)
{
    mapping->fixed_numerator = numerator;
    mapping->fixed_denominator = denominator;
    if (mapping->fixed_scale_on != 0)
        scale_mapping_use_fixed_scale(mapping, true);
}

void scale_mapping_use_fixed_scale(ScaleMapping* mapping, bool on)
{
    mapping->fixed_scale_on = on ? 1 : 0;
    if (on) {
        mapping->scale_numerator = mapping->fixed_numerator;
        mapping->scale_denominator = mapping->fixed_denominator;
    } else {
        apply_zoom(mapping, mapping->zoom);
    }
}

ScalePair scale_mapping_scale(const ScaleMapping* mapping)
{
    return ScalePair{mapping->scale_numerator, mapping->scale_denominator};
}

void scale_mapping_set_edge(ScaleMapping* mapping, const int16_t* right_edge) { mapping->right_edge = right_edge; }

int32_t position_to_offset(const ScaleMapping* mapping, int32_t position)
{
    const ScaleConverters& c = mapping->converters;
    return position > 0 && c.position_to_offset != nullptr ? c.position_to_offset(c.context, position) : 0;
}

int32_t offset_to_position(const ScaleMapping* mapping, int32_t offset)
{
    const ScaleConverters& c = mapping->converters;
    return offset > 0 && c.offset_to_position != nullptr ? c.offset_to_position(c.context, offset) : 0;
}

int32_t x_to_position(const ScaleMapping* mapping, int16_t x)
{
    // This test and the one in x_to_offset are opposites, so one of the two does the arithmetic
    // and the other hands over to it.
    if (mapping->mode != kLinearInTicks)
        return offset_to_position(mapping, x_to_offset(mapping, x));
    // With the frame's left at 20, a scale of 1:4 and the origin at 960, x 70 gives 50 x 4 + 960 =
    // 1160 ticks.
    return clamp32(units_at(mapping, x) + mapping->origin_position);
}

int32_t x_to_offset(const ScaleMapping* mapping, int16_t x)
{
    if (mapping->mode == kLinearInTicks)
        return position_to_offset(mapping, x_to_position(mapping, x));
    return clamp32(units_at(mapping, x) + mapping->origin_offset);
}

int16_t position_to_x(const ScaleMapping* mapping, int32_t position)
{
    if (mapping->mode != kLinearInTicks)
        return offset_to_x(mapping, position_to_offset(mapping, position));
    // Widened before the subtraction, since a very negative position less a large origin would not
    // fit in 32 bits.
    return x_at(mapping, int64_t(position) - mapping->origin_position);
}

int16_t offset_to_x(const ScaleMapping* mapping, int32_t offset)
{
    // Offsets at or below 0 become position 0 on this path, so they share the x of the song's
    // start.
    if (mapping->mode == kLinearInTicks)
        return position_to_x(mapping, offset_to_position(mapping, offset));
    return x_at(mapping, int64_t(offset) - mapping->origin_offset);
}

int32_t scale_mapping_right_position(const ScaleMapping* mapping)
{
    // The owner's live edge goes before the frame's own right side; with neither, x 0 is taken.
    const int16_t right = mapping->right_edge != nullptr ? *mapping->right_edge
                          : mapping->frame != nullptr    ? mapping->frame->right
                                                         : int16_t{0};
    return x_to_position(mapping, right);
}

int32_t scale_mapping_span(const ScaleMapping* mapping)
{
    // Both ends are ticks, so in offset mode the result can vary with the origin even at the same
    // width and zoom.
    return scale_mapping_right_position(mapping) - mapping->origin_position;
}
