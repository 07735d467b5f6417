/*
 * Draws the time and bar rulers and the position line that moves over a view. A ruler is one pass
 * over a RulerContext: choose_grid picks the tick spacing, choose_labels thins the labels, and
 * draw_ticks draws what lies in the redraw area, each step reading what the one before left there.
 * Labels are chosen over the whole visible range, so a partial redraw picks the same ones as a
 * full one. The position line is drawn by inverting pixels, so moving or hiding it relies on
 * repeating the earlier drawing exactly.
 */
#include "shell/dialogs/time_ruler.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include "platform/gfx/constants.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/fonts.h"
#include "shell/start/system_services.h"

// Indexed by format, level and from/to: the inclusive columns of the position text that a label of
// this level shows. Pairs left at 0, 0 mean no label. In format 1, level 0 takes columns 0 to 1,
// and levels 1 and 2 share columns 3 to 4.
const uint8_t kRulerTextPositions[kPositionFormats][9][2] = {
    {{3, 6}, {8, 9}, {11, 13}, {11, 13}, {11, 13}, {11, 13}, {11, 13}},
    {{0, 1}, {3, 4}, {3, 4}, {6, 7}, {6, 7}, {9, 10}, {9, 10}, {12, 13}, {12, 13}},
    {{0, 1}, {3, 4}, {3, 4}, {6, 7}, {6, 7}, {9, 11}, {9, 11}, {9, 11}},
    {{8, 13}, {8, 13}, {8, 13}, {8, 13}, {8, 13}},
    {{5, 10}, {5, 10}, {5, 10}, {5, 10}, {10, 10}, {12, 13}},
    {{3, 8}, {3, 8}, {3, 8}, {3, 8}, {8, 8}, {10, 11}, {13, 13}},
};

// Lined up column by column with the position text: the characters just after a label's last
// column, up to the next dash or space, become its unit. In format 2 a field ending at column 11
// gets "ms".
const char* const kRulerLegends[kPositionFormats] = {"   ---- -- ---",  "--h--m--s--f--b", "--h--m--s---ms",
                                                     "        ------f", "     ------'--f", "   ------'--f-s"};

// A count shared by all cursors: the line is drawn only while it is above 0, so nested hides need
// as many shows.
int16_t cursor_visibility = 1;
PositionCursorLinks position_cursor_links{};

namespace {

FontRecord g_top_label_font{kFontDialogBold, 13, 5};
FontRecord g_label_font{kFontSmall, 11, 4};

// The largest grid position at or below value, on the grid of spacing through origin.
int64_t align_down(int64_t value, int64_t origin, int64_t spacing)
{
    // The remainder takes the sign of the dividend, so negatives need the correction: -5 on a grid
    // of 10 from 0 gives -5, then 5, and the result is -10.
    int64_t d = (value - origin) % spacing;
    if (d < 0)
        d += spacing;
    return value - d;
}

void put_level(RulerLevel* levels, int16_t format, int16_t n, int64_t spacing)
{
    // At least 1, because spacings are used as divisors: f * 80 / 1000 is 0 for a rate under 13.
    levels[n].spacing = int32_t(std::clamp<int64_t>(spacing, 1, std::numeric_limits<int32_t>::max()));
    levels[n].text_from = kRulerTextPositions[format][n][0];
    levels[n].text_to = kRulerTextPositions[format][n][1];
}

// One pass of either ruler.
struct RulerPass {
    RulerContext& c;
    bool bar;
    int16_t text_format;
    const TempoMapRecord* first_signature;

    int32_t spacing() const { return c.levels[c.level].spacing; }

    // The signature in force at the position and its level table (bar ruler).
    void take_signature(int32_t position)
    {
        // Rewrites the level table in place while c.level keeps its index, so the same level can
        // have another spacing after a signature change.
        c.signature = first_signature != nullptr ? signature_at(first_signature, position) : nullptr;
        c.signature_position = c.signature != nullptr ? c.signature->position : 0;
        c.level_count = ruler_bar_levels(c.signature, c.levels);
    }

    const TempoMapRecord* next_signature() const
    {
        return c.signature != nullptr ? next_map_record(c.signature, kMapSignature) : nullptr;
    }

    int64_t grid_origin() const { return bar ? c.signature_position : 0; }

    // The coarsest level at or above the chosen one whose spacing divides the position.
    int16_t level_of(int64_t position) const
    {
        // In format 3 with level 4 chosen, 8800 is no multiple of 800000, 80000 or 8000 but is one
        // of 800, so it gets level 3. The origin itself gets level 0.
        const int64_t d = position - grid_origin();
        for (int16_t l = 0; l < c.level; ++l)
            if (d % c.levels[l].spacing == 0)
                return l;
        return c.level;
    }

    int16_t x_of(int64_t position) const
    {
        const ScaleMapping* m = c.description.mapping;
        return bar ? position_to_x(m, int32_t(position)) : offset_to_x(m, int32_t(position));
    }

    // Calls visit(position) for every grid position of the chosen spacing from the grid
    // position at or below from, while it is below end (or at it, with end_included); the
    // bar ruler takes each signature it passes and restarts the grid there.
    template <class Visit>
    void walk(int32_t from, int32_t end, bool end_included, Visit visit)
    {
        // An earlier walk leaves the context at the last signature it passed, so each walk must
        // set it back to the start.
        if (bar)
            take_signature(from);
        const TempoMapRecord* next = bar ? next_signature() : nullptr;
        for (int64_t p = align_down(from, grid_origin(), spacing()); p < end || (end_included && p == end);) {
            // A signature cuts the running grid short: with steps of 100 from 0 and a signature at
            // 250, the visits are 0, 100, 200 and 250. The continue tests the end again, so a
            // signature beyond the range is not visited.
            if (next != nullptr && p >= next->position) {
                take_signature(next->position);
                next = next_signature();
                p = c.signature_position;
                continue;
            }
            visit(p);
            p += spacing();
        }
    }

    void choose_grid()
    {
        const int16_t width = int16_t(c.description.area.right - c.description.area.left);
        // A gap below one pixel would let the grid run to one line per unit.
        const int32_t gap = std::max<int32_t>(c.description.label_gap, 1);
        // The smallest spacing that keeps lines a gap apart: 40 pixels in a range of 80000 over
        // 800 pixels make 4000, and format 3 then goes from 80 past 800 to 8000. The width is
        // above 0 because draw_ruler_pass has checked it.
        const int32_t minimum = mul_div_nearest(gap, c.range_end - c.range_start, width);
        if (bar)
            take_signature(c.range_start);
        else
            c.level_count = ruler_time_levels(c.description.format, song_time.frames_per_second, c.levels);
        c.level = int16_t(c.level_count - 1);
        while (c.level > 0 && c.levels[c.level].spacing < minimum)
            --c.level;
        c.top_level = c.level;
        // Finds the coarsest level that the walk meets, for the top label font and the full-height
        // ticks. Position 0 is left out because it divides by every spacing and would make level 0
        // the top at once.
        walk(c.range_start, c.range_end, false, [this](int64_t p) {
            while (c.top_level > 0 && p != 0 && (p - grid_origin()) % c.levels[c.top_level - 1].spacing == 0)
                --c.top_level;
        });
    }

    void mark_first_top(int16_t index)
    {
        if (c.labels[index].level == c.top_level && c.first_top_label < 0)
            c.first_top_label = index;
    }

    void choose_labels()
    {
        c.first_top_label = -1;
        walk(c.range_start, c.range_end, false, [this](int64_t p) {
            if (p < c.range_start || p < 0)
                return;
            RulerLabel label{int32_t(p), x_of(p), level_of(p), 0, 0};
            if (bar && label.level == 0)
                label.odd_bar = is_odd_bar(first_signature, label.position) ? 1 : 0;
            if (c.label_count == 0) {
                c.labels[c.label_count++] = label;
                mark_first_top(0);
                return;
            }
            const int16_t last = int16_t(c.label_count - 1);
            RulerLabel& previous = c.labels[last];
            // The first top label is written with all its fields unless it is level 0, so its
            // neighbour is measured against a distance of its own.
            const int16_t distance =
                last == c.first_top_label && c.top_level != 0 ? kFirstLabelDistance : kLabelDistance;
            if (label.x - previous.x > distance) {
                if (c.label_count < kRulerLabels) {
                    c.labels[c.label_count++] = label;
                    mark_first_top(last + 1);
                }
                return;
            }
            // Too close to the last label, a coarser one takes its slot. Between two bar starts an
            // odd bar wins, so with 2, 3, 4 and 5 crowded together 3 replaces 2 and then stays,
            // since it is odd and already a replacement. A bar at position 0 is kept.
            bool replaces = label.level < previous.level;
            if (!replaces && bar && label.level == 0 && previous.level == 0)
                replaces = label.odd_bar != 0 && !(previous.odd_bar != 0 && previous.replaced != 0) &&
                           previous.position != 0;
            if (replaces) {
                label.replaced = 1;
                previous = label;
                mark_first_top(last);
            }
        });
    }

    void draw_label(const RulerLabel& label, int16_t index)
    {
        char text[kPositionTextBytes + 8];
        const bool whole = index == c.first_top_label && label.level != 0;
        ruler_label_text(text_format, label.position, label.level, whole, text);
        if (text[0] == '\0')
            return;
        const ClassicRect& area = c.description.area;
        const int16_t right = int16_t(std::min<int32_t>(area.right + 999, std::numeric_limits<int16_t>::max()));
        ClassicRect r{label.x, area.top, right, area.bottom};
        inset_rect(r, 2);
        select_font(label.level == c.top_level ? &g_top_label_font : &g_label_font);
        set_bk_mode(int32_t(plat::gfx::BkMode::Transparent));
        draw_text_aligned(r, text, 8);  // left-aligned, vertically centred
    }

    void draw_ticks()
    {
        const ClassicRect& area = c.description.area;
        c.label_cursor = 0;
        walk(c.clipped_start, c.clipped_end, true, [this, &area](int64_t p) {
            if (p < c.clipped_start || p < 0)
                return;
            const int16_t x = x_of(p);
            const int16_t level = level_of(p);
            if (c.description.tick_drawer != nullptr) {
                c.description.tick_drawer(&c.description, &c, x, level);
                return;
            }
            // Labels and ticks both run in ascending order, so one cursor is enough; labels left
            // of the redraw area are skipped here.
            while (c.label_cursor < c.label_count && c.labels[c.label_cursor].position < p)
                ++c.label_cursor;
            bool top_label = false;
            if (c.label_cursor < c.label_count && c.labels[c.label_cursor].position == p) {
                const RulerLabel& label = c.labels[c.label_cursor];
                top_label = label.level == c.top_level;
                draw_label(label, c.label_cursor);
                ++c.label_cursor;
            }
            const int16_t length = top_label ? int16_t(area.bottom - area.top) : kRulerTickLength;
            if (c.description.hanging != 0)
                draw_line(x, area.top, x, int16_t(area.top + 1 + length));
            else
                draw_line(x, area.bottom, x, int16_t(area.bottom - length));
        });
    }
};

void draw_ruler_pass(const RulerDescription* description, const ClassicRect* redraw, TempoWalker* walker, bool bar)
{
    if (description == nullptr || description->mapping == nullptr)
        return;
    refresh_song_time();  // the frame rate of the level table
    RulerContext c{};
    c.description = *description;
    TempoWalker own{};
    if (walker == nullptr)
        walker = &own;
    if (walker->current == nullptr)
        tempo_walker_init(walker, &song_time, reinterpret_cast<intptr_t>(&c));
    const ClassicRect& area = description->area;
    c.clipped = area;
    if (redraw != nullptr && !intersect_rect(*redraw, c.clipped))
        return;
    if (area.right - area.left <= 0)
        return;
    // The pass converts at every grid line and label: through a segment cache installed for
    // the pass in a copy of the view's mapping, which the view's own mapping never sees.
    ScaleMapping cached = *description->mapping;
    TempoSegmentCache cache;
    install_segment_cache(&cache, &cached.converters, walker, 0, 0);
    c.description.mapping = &cached;
    const ScaleMapping* m = &cached;
    walker->lower_bound = x_to_position(m, area.left);
    walker->upper_bound = x_to_position(m, area.right);
    const int32_t clip_left = x_to_position(m, c.clipped.left);
    const int32_t clip_right = x_to_position(m, c.clipped.right);
    // The bar ruler walks in song positions, the time ruler in the offsets the mapping converts
    // them to, which is why x_of has two conversions.
    if (bar) {
        c.range_start = walker->lower_bound;
        c.range_end = walker->upper_bound;
        c.clipped_start = clip_left;
        c.clipped_end = clip_right;
    } else {
        c.range_start = position_to_offset(m, walker->lower_bound);
        c.range_end = position_to_offset(m, walker->upper_bound);
        c.clipped_start = position_to_offset(m, clip_left);
        c.clipped_end = position_to_offset(m, clip_right);
    }
    RulerPass pass{c, bar, bar ? int16_t{0} : description->format, first_signature_record(current_tempo_map())};
    pass.choose_grid();
    pass.choose_labels();
    pass.draw_ticks();
    // The cache is a local of this function, so it is released before it goes out of scope; the
    // early returns above come before it is installed.
    release_segment_cache(&cache);
}

}  // namespace

int16_t ruler_time_levels(int16_t format, int16_t fps, RulerLevel* levels)
{
    const int64_t f = std::max<int16_t>(fps, 1);
    int64_t spacings[kRulerLevels] = {};
    int16_t n = 0;
    switch (format) {
    case 1:
    case 2:
        // A frame is 80 units, so at f frames a second f * 80 is a second and f * 288000 an hour;
        // between them lie ten minutes, a minute and ten seconds.
        for (int64_t s : {f * 288000, f * 48000, f * 4800, f * 800, f * 80})
            spacings[n++] = s;
        if (format == 1) {
            // At 24 frames a second the step is 6 frames (480), which divides the second evenly; 5
            // frames (400) do so at 25 and 30.
            for (int64_t s : {int64_t(f == 24 ? 480 : 400), int64_t{80}, int64_t{10}, int64_t{1}})
                spacings[n++] = s;
        } else {
            for (int64_t s : {f * 8, f * 80 / 100, f * 80 / 1000})
                spacings[n++] = s;
        }
        break;
    case 3:
        for (int64_t s : {800000, 80000, 8000, 800, 80})
            spacings[n++] = s;
        break;
    case 4:
        for (int64_t s : {32000000, 3200000, 320000, 32000, 3200, 80})
            spacings[n++] = s;
        break;
    case 5:
        for (int64_t s : {12800000, 1280000, 128000, 12800, 1280, 80, 20})
            spacings[n++] = s;
        break;
    default:
        return 0;
    }
    for (int16_t i = 0; i < n; ++i)
        put_level(levels, format, i, spacings[i]);
    return n;
}

int16_t ruler_bar_levels(const TempoMapRecord* signature, RulerLevel* levels)
{
    int16_t numerator = 4, denominator = 4;
    // value[0] is the lower number of the signature and value[1] the upper; a zero in either means
    // 4/4, which also avoids a division by zero.
    if (signature != nullptr && signature->value[0] != 0 && signature->value[1] != 0) {
        denominator = signature->value[0];
        numerator = signature->value[1];
    }
    const int16_t g = int16_t(kTicksPerWhole / denominator);
    // The bar is taken in 32 bits: a long bar (99/1) would wrap in 16.
    put_level(levels, 0, 0, int32_t(numerator) * g);
    // Level 1 is one beat and each further level half the one before: 3/4 gives a bar of three
    // quarters, then a quarter, an eighth and so on to a 128th.
    for (int16_t i = 1; i <= 6; ++i)
        put_level(levels, 0, i, g >> (i - 1));
    return 7;
}

void ruler_label_text(int16_t format, int32_t position, int16_t level, bool whole, char* out)
{
    out[0] = '\0';
    if (format < 0 || format >= kPositionFormats || level < 0 || level >= 9)
        return;
    const uint8_t from = kRulerTextPositions[format][level][0];
    const uint8_t to = kRulerTextPositions[format][level][1];
    if (from == 0 && to == 0)
        return;
    char text[kPositionTextBytes] = {};
    char short_text[kShortTextBytes] = {};
    ruler_position_text(format, position, text, short_text);
    int n = 0;
    if (whole) {
        for (const char* t = text; *t != '\0'; ++t)
            if (*t != ' ')
                out[n++] = *t;
    } else {
        for (int i = from; i <= to && text[i] != '\0'; ++i)
            if (text[i] != ' ')
                out[n++] = text[i];
        const char* legend = kRulerLegends[format];
        for (int i = to + 1; legend[i] != '\0' && legend[i] != '-' && legend[i] != ' '; ++i)
            out[n++] = legend[i];
    }
    out[n] = '\0';
    if (format == 1)
        return;
    // Leading zeros go, but the zero of a field that is zero stays.
    int skip = 0;
    // "007f" becomes "7f" and "000f" becomes "0f", since a zero is skipped only when another digit
    // follows. The ranges overlap and the terminator moves along, hence memmove with one byte
    // more.
    while (out[skip] == '0' && out[skip + 1] >= '0' && out[skip + 1] <= '9')
        ++skip;
    std::memmove(out, out + skip, size_t(n - skip + 1));
}

void draw_time_ruler(const RulerDescription* description, const ClassicRect* redraw, TempoWalker* walker)
{
    if (description == nullptr || description->format < 0 || description->format >= kPositionFormats)
        return;
    draw_ruler_pass(description, redraw, walker, description->format == 0);
}

void draw_bar_ruler(const RulerDescription* description, const ClassicRect* redraw, TempoWalker* walker)
{
    draw_ruler_pass(description, redraw, walker, true);
}

// ---- Position cursor

namespace {

// The new origin a following cursor's view should scroll to, or -1.
int32_t follow_answer(const PositionCursor* cursor, int32_t position, int32_t previous)
{
    if ((cursor->flags & kCursorFollowSong) == 0 || follow_song_switch == 0)
        return -1;
    const ScaleMapping* m = cursor->mapping;
    const int32_t origin = scale_mapping_origin(m);
    const int32_t span = scale_mapping_span(m);
    const int64_t rel = int64_t(position) - origin;
    // Running forward past the far edge puts the position at the new origin; running back before
    // the origin puts it at the far edge, with the origin not below 0. With origin 1000 and span
    // 500, 1600 reached from 1490 gives 1600, and 900 reached from 1010 gives 400.
    int32_t wanted = origin;
    if (position > previous && rel > span)
        wanted = position;
    else if (position < previous && rel < 0)
        wanted = std::max<int32_t>(0, position - span);
    return wanted != origin ? wanted : -1;
}

void follow_hook(int32_t position, void* context)
{
    cursor_line_follow(position, static_cast<PositionCursor*>(context));
}

}  // namespace

void cursor_line_draw(PositionCursor* cursor, const ClassicRect* clip)
{
    if (cursor_visibility <= 0)
        return;
    const ClassicRect& a = cursor->area;
    ClassicRect within = a;
    // Outside the clip there is nothing to draw (an inverted clip rectangle would not be empty).
    if (clip != nullptr && !intersect_rect(*clip, within))
        return;
    push_clip();
    if (clip != nullptr)
        set_clip_rect(within);
    else
        clear_clip();
    set_draw_mode(3);  // not-XOR: drawing the line again takes it off
    select_pen(cursor->pen);
    if ((cursor->flags & kCursorVertical) != 0) {
        // The line is placed from the stored offset and not from the position, so the second
        // drawing hits the same pixels even after the view's mapping changed.
        const int16_t x = int16_t(a.left + cursor->offset);
        if (a.left <= x && x < a.right) {
            if (x != a.left)
                draw_vline(x, int16_t(a.top + 1), int16_t(a.bottom - 1));
            if ((cursor->flags & kCursorNearMarker) != 0)
                draw_bitmap(cursor->marker, int16_t(x - 6), int16_t(a.top - 7));
            if ((cursor->flags & kCursorFarMarker) != 0)
                draw_bitmap(cursor->marker, int16_t(x - 6), a.bottom);
        }
    } else {
        const int16_t y = int16_t(a.top + cursor->offset);
        if (a.top <= y && y < a.bottom) {
            draw_hline(a.left, y, int16_t(a.right - 1));
            if ((cursor->flags & kCursorNearMarker) != 0)
                draw_bitmap(cursor->marker, int16_t(a.left - 7), int16_t(y - 8));
            if ((cursor->flags & kCursorFarMarker) != 0)
                draw_bitmap(cursor->marker, a.right, y);
        }
    }
    pop_clip();
}

void cursor_line_hide(PositionCursor* cursor)
{
    // Drawn before the count falls: at 1 this takes the line off, while at 0 or less nothing is
    // drawn. cursor_line_show raises the count first for the same reason.
    cursor_line_draw(cursor, nullptr);
    --cursor_visibility;
}

void cursor_line_show(PositionCursor* cursor)
{
    ++cursor_visibility;
    cursor_line_draw(cursor, nullptr);
}

int32_t cursor_line_move(PositionCursor* cursor, int32_t position)
{
    const int16_t edge = (cursor->flags & kCursorVertical) != 0 ? cursor->area.left : cursor->area.top;
    const int16_t coordinate = position_to_x(cursor->mapping, position);
    const int32_t previous = cursor->position;
    if (coordinate == edge + cursor->offset) {
        // The line stays, but the position is kept current: the next move's direction is
        // taken from it, also after the view scrolled under a line that kept its pixel.
        cursor->position = position;
        return -1;
    }
    // The old line has to come off before offset changes; otherwise the drawing would invert other
    // pixels and the old line would stay.
    cursor_line_draw(cursor, nullptr);
    cursor->offset = int16_t(coordinate - edge);
    cursor->position = position;
    cursor_line_draw(cursor, nullptr);
    // The line moved on screen but the position did not, so there is no direction to follow.
    if (position == previous)
        return -1;
    return follow_answer(cursor, position, previous);
}

int32_t cursor_line_follow(int32_t position, PositionCursor* cursor)
{
    const int32_t origin = cursor_line_move(cursor, position);
    if (origin != -1 && cursor->scroll_request != nullptr)
        cursor->scroll_request(cursor, origin);
    return origin;
}

void cursor_line_attach_follow(PositionCursor* cursor)
{
    // The hook is given the bare pointer, so the cursor must stay alive until it is detached or
    // replaced.
    if (position_cursor_links.set_follow_hook != nullptr)
        position_cursor_links.set_follow_hook(follow_hook, cursor);
}

void cursor_line_detach_follow()
{
    if (position_cursor_links.set_follow_hook != nullptr)
        position_cursor_links.set_follow_hook(nullptr, nullptr);
}
