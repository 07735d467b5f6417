// Faders and knobs of the classic layer.

#include "shell/dialogs/faders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>
#include "platform/gfx/bitmap.h"
#include "platform/gfx/gfx.h"
#include "platform/win/resources/module_res.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/control_frames.h"
#include "shell/drawing/drawing_context.h"
#include "shell/start/shell_state.h"

namespace pg = plat::gfx;

namespace {

// ---- Fader

// The groove and the face of one horizontal band of the fader's inner rectangle.
void paint_fader_band(const ClassicRect& inner, int16_t top, int16_t bottom, bool on)
{
    // The background's rings stay: the band spans the inner rectangle less one pixel each side.
    const int16_t band_top = std::max<int16_t>(top, int16_t(inner.top + 1));
    const int16_t band_bottom = std::min<int16_t>(bottom, int16_t(inner.bottom - 1));
    // Right and bottom belong to the rectangle, so equal values still mean one row to paint; only
    // a crossed pair is empty.
    if (band_top > band_bottom)
        return;
    fill_rect_face(ClassicRect{int16_t(inner.left + 1), band_top, int16_t(inner.right - 1), band_bottom}, on);
    const int16_t cx = int16_t(inner.left + (inner.right - inner.left) / 2);
    const int16_t groove_top = int16_t(inner.top + 4), groove_bottom = int16_t(inner.bottom - 3);
    // The groove is limited to the band, but its ends are worked out from the whole fader. A
    // partial repaint therefore restores exactly the rows a full one would draw, with the first
    // two and last two rows in the highlight colour.
    for (int16_t y = std::max(band_top, groove_top); y <= std::min(band_bottom, groove_bottom); ++y) {
        const bool cap = y < groove_top + 2 || y > groove_bottom - 2;
        select_brush(cap ? kBrushHighlight : kBrushBlack);
        fill_rect(ClassicRect{int16_t(cx - 1), y, cx, y});
    }
}

// The bottom row is included, so the thumb covers thumb_height - 1 rows: inner.top 1, offset 1 and
// height 12 give rows 2 to 12. At the largest offset it ends at inner.bottom - 1, inside the
// background's ring.
ClassicRect thumb_rect(const ClassicRect& inner, int16_t offset, int16_t thumb_height)
{
    return ClassicRect{int16_t(inner.left + 2), int16_t(inner.top + offset), int16_t(inner.right - 2),
                       int16_t(inner.top + offset + thumb_height - 2)};
}

// ---- Knob

std::array<ClassicPoint, 128> make_table(int entries, const std::vector<std::pair<int, ClassicPoint>>& anchors,
                                         double cx, double cy)
{
    // Between the given entries the pointer runs along the rim: angle and radius around the
    // knob's centre go linearly, clockwise on the screen (rising angles with y downwards).
    std::array<ClassicPoint, 128> table{};
    double last_angle = 0;
    std::vector<double> angle(anchors.size()), radius(anchors.size());
    for (size_t i = 0; i < anchors.size(); ++i) {
        const double dx = anchors[i].second.x - cx, dy = anchors[i].second.y - cy;
        double a = std::atan2(dy, dx);
        // atan2 jumps from pi to -pi, so full turns are added until the angles rise. In the large
        // table the anchor at 14, 3 has about -80 degrees and becomes 280, which keeps the pointer
        // moving clockwise from 114.
        while (i > 0 && a < last_angle)
            a += 2 * M_PI;
        angle[i] = last_angle = a;
        radius[i] = std::hypot(dx, dy);
    }
    for (int index = 0; index < entries; ++index) {
        size_t k = 0;
        // Finds the pair of anchors around the index; the k + 2 limit keeps k + 1 valid. This
        // needs at least two anchors in rising index order. For anchors 0, 1, 2, 64 and 127, index
        // 30 falls between 2 and 64.
        while (k + 2 < anchors.size() && index > anchors[k + 1].first)
            ++k;
        const int from = anchors[k].first, to = anchors[k + 1].first;
        const double t = to == from ? 0.0 : double(index - from) / double(to - from);
        const double a = angle[k] + (angle[k + 1] - angle[k]) * t;
        const double r = radius[k] + (radius[k + 1] - radius[k]) * t;
        table[size_t(index)] = ClassicPoint{int16_t(std::lround(cx + r * std::cos(a))),
                                            int16_t(std::lround(cy + r * std::sin(a)))};
    }
    // The anchors go in last, so rounding can't move the given points.
    for (const auto& [index, point] : anchors)
        table[size_t(index)] = point;
    return table;
}

const std::array<ClassicPoint, 128>& large_table()
{
    static const std::array<ClassicPoint, 128> table =
        make_table(128, {{0, {8, 24}}, {1, {8, 24}}, {2, {8, 23}}, {64, {14, 3}}, {127, {16, 23}}}, 12.0, 14.0);
    return table;
}

// Only entries 0 to 56 are filled and the rest stay 0, 0. The step count that limits
// knob_pointer_entry must match the table's last filled index.
const std::array<ClassicPoint, 128>& small_table()
{
    static const std::array<ClassicPoint, 128> table =
        make_table(57, {{0, {6, 18}}, {1, {6, 17}}, {28, {11, 3}}, {56, {13, 17}}}, 9.5, 11.0);
    return table;
}

constexpr KnobSize kLargeKnob{true, 10, "MX_KNOBPOINT_L", 32, 4, 15, 127};
constexpr KnobSize kSmallKnob{false, 11, "MX_KNOBPOINT_S", 24, 2, 11, 56};

void draw_knob_icon(pg::IconId icon, const ClassicPoint& origin, const KnobSize& size)
{
    const pg::DcId device = draw_device();
    const int16_t x = int16_t(origin.x + 1), y = int16_t(origin.y + 1);
    const ClassicRect area{x, y, int16_t(x + size.icon_size - 1), int16_t(y + size.icon_size - 1)};
    // The face colour goes down first so that the old pointer doesn't show through transparent
    // parts of the icon. The caller's clip decides how much of this reaches the screen.
    select_brush(kBrushFace);
    fill_rect(area);
    // icon_draw works on the device directly, so it needs the transformed point, while fill_rect
    // takes the untransformed one.
    const ClassicPoint at = transformed_point(ClassicPoint{x, y});
    pg::icon_draw(device, at.x, at.y, icon, size.icon_size, size.icon_size, pg::di::Normal);
}

}  // namespace

// Gives the thumb's distance from inner.top, at least 1 for values within 0 to maximum. With top
// 1, bottom 101 and height 12 the travel is 88: for a maximum of 127, value 127 gives 1 and value
// 0 gives 89. With direct set the two ends swap. A maximum of 0 would divide by zero and returns 1
// early.
int16_t fader_thumb_offset(const ClassicRect& inner, int16_t value, int16_t maximum, int16_t thumb_height, bool direct)
{
    const int16_t travel = int16_t(inner.bottom - inner.top - thumb_height);
    if (maximum == 0)
        return 1;
    const int16_t part = direct ? value : int16_t(maximum - value);
    // The product is cut to 16 bits before the division, so travel times part has to stay within
    // 32767; 88 * 127 = 11176 does.
    return int16_t(int16_t(travel * part) / maximum + 1);
}

void draw_fader_background(const ClassicRect& r, bool on, bool flat)
{
    if (flat) {
        select_pen(kPenShadow);
        draw_vline(r.right, r.top, r.bottom);
        draw_hline(r.left, r.bottom, r.right);
        select_pen(kPenHighlight);
        draw_vline(r.left, r.top, int16_t(r.bottom - 1));
        draw_hline(r.left, r.top, int16_t(r.right - 1));
        return;
    }
    fill_rect_face(r, on);
    select_pen(kPenHighlight);
    draw_rect_outline(ClassicRect{r.left, r.top, int16_t(r.right - 1), int16_t(r.bottom - 1)});
    select_pen(kPenBlack);
    draw_vline(r.right, r.top, r.bottom);
    draw_hline(r.left, r.bottom, r.right);
    // This outline shares its right and bottom coordinates with the highlight outline above and
    // must come later to cover it there.
    select_pen(kPenShadow);
    draw_rect_outline(ClassicRect{int16_t(r.left + 1), int16_t(r.top + 1), int16_t(r.right - 1), int16_t(r.bottom - 1)});
    set_pixel(r.right, r.top);
    set_pixel(r.left, r.bottom);
    set_pixel(int16_t(r.right - 1), int16_t(r.bottom - 1));
}

void draw_fader(const int16_t rect[4], int16_t value, int16_t previous, int16_t maximum, int32_t state,
                int16_t thumb_height, int16_t direct)
{
    const ClassicRect outer{rect[0], rect[1], rect[2], rect[3]};
    ClassicRect inner = outer;
    inset_rect(inner, 1);
    const bool on = (state & kFaderOn) != 0;
    const int16_t offset = fader_thumb_offset(inner, value, maximum, thumb_height, direct != 0);
    if ((state & kFaderPartial) == 0) {
        draw_fader_background(outer, on, (state & kFaderFlat) != 0);
        paint_fader_band(inner, inner.top, inner.bottom, on);
    } else {
        // A partial redraw erases only where the thumb was, so previous must be the value drawn
        // last, with the same rectangle, maximum, thumb height and direction.
        const int16_t old = fader_thumb_offset(inner, previous, maximum, thumb_height, direct != 0);
        const ClassicRect band = thumb_rect(inner, old, thumb_height);
        paint_fader_band(inner, band.top, band.bottom, on);
    }
    ClassicRect thumb = thumb_rect(inner, offset, thumb_height);
    inset_rect(thumb, 1);
    fill_rect_face_plain(thumb);
    draw_edge3d(thumb, on);
}

// Both limits must be exceeded for the large knob; a difference of exactly 24 across or 25 down
// still gives the small one.
const KnobSize& knob_size_for(const ClassicRect& r)
{
    return (r.right - r.left > 24 && r.bottom - r.top > 25) ? kLargeKnob : kSmallKnob;
}

// Centres the knob in the rectangle: for the large size, 0 to 39 both ways gives an origin of 3,
// 2.
ClassicPoint knob_origin(const ClassicRect& r, const KnobSize& size)
{
    if (size.large)
        return ClassicPoint{int16_t((r.right + r.left - 33) / 2), int16_t((r.bottom + r.top - 34) / 2)};
    return ClassicPoint{int16_t((r.right + r.left - 24) / 2), int16_t((r.bottom + r.top - 25) / 2)};
}

ClassicPoint knob_pointer_entry(const KnobSize& size, int index)
{
    // Values outside 0 to 127 give indexes beyond the table, so they are held at its ends.
    index = std::clamp(index, 0, int(size.steps));
    return (size.large ? large_table() : small_table())[size_t(index)];
}

// Scales 0 to 127 to the knob's steps, rounding down for positive values: with 56 steps, value 64
// gives 28.
int knob_index(const KnobSize& size, int16_t value) { return size.steps * int(value) / 127; }

void draw_knob(const int16_t rect[4], int16_t value, int16_t previous, int16_t full)
{
    const ClassicRect r{rect[0], rect[1], rect[2], rect[3]};
    const KnobSize& size = knob_size_for(r);
    const ClassicPoint origin = knob_origin(r, size);
    const pg::IconId icon =
        plat::win::load_icon_resource(plat::ModuleRef{uint32_t(program_instance)}, plat::res::ResName(uint16_t(size.icon)), size.icon_size);
    const pg::GdiId pointer = load_bitmap_by_name(size.pointer);
    // Nothing is drawn unless both pictures loaded, which avoids a knob without its pointer.
    if (icon && pointer) {
        push_clip();
        if (full != 0) {
            set_clip_ellipse(ClassicRect{int16_t(origin.x + 1), int16_t(origin.y + 1),
                                         int16_t(origin.x + 1 + size.icon_size), int16_t(origin.y + 1 + size.icon_size)});
            draw_knob_icon(icon, origin, size);
        } else {
            // Only the old pointer's square is restored from the icon, so previous must be the
            // value drawn last.
            const ClassicPoint old = knob_pointer_entry(size, knob_index(size, previous));
            const int16_t x = int16_t(origin.x + old.x), y = int16_t(origin.y + old.y);
            set_clip_rect(ClassicRect{x, y, int16_t(x + size.pointer_size - 1), int16_t(y + size.pointer_size - 1)});
            draw_knob_icon(icon, origin, size);
        }
        // The clip for the icon would cut off the pointer at its new place, so it is lifted first;
        // pop_clip then brings back the caller's clip.
        clear_clip();
        const ClassicPoint at = knob_pointer_entry(size, knob_index(size, value));
        draw_bitmap_masked(pointer, int16_t(origin.x + at.x), int16_t(origin.y + at.y), 0, 0, false);
        pop_clip();
    }
    // Each picture is released on its own test, because one may have loaded when the other did
    // not.
    if (pointer)
        delete_gdi_object(pointer);
    if (icon)
        pg::icon_delete(icon);
}
