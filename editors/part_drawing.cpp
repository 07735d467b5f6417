// The part area of the arrangement window: part boxes, names, audio contents, row redraws.

#include "editors/part_drawing.h"
#include <algorithm>
#include <cstring>
#include <new>
#include "editors/arrangement_layout.h"
#include "shell/dialogs/part_background.h"
#include "editors/arrangement_ruler.h"
#include "editors/editor_links.h"
#include "editors/track_classes.h"
#include "editors/track_list.h"
#include "shell/windows/child_windows.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/start/shell_state.h"
#include "shell/windows/message_boxes.h"
#include "song/model/event_block.h"
#include "song/model/arrangements.h"
#include "song/model/records.h"

// Paints the parts of the arrangement window, from the whole area down to the name in one box.
// draw_part_area fills the background and the frame, then goes through the rows in its rectangle;
// draw_track_parts follows a track's part chain, and draw_part_box paints the box, then its
// contents, then its name. redraw_track_row does the same for one row outside a paint, with its
// own drawing target and clip. The name font last selected, the part colours and one content
// bitmap are shared between the calls. That bitmap must have been created before MIDI contents can
// appear, and each scan overwrites it.
int16_t partDisplayWord = kPartDisplayPlain;
// Bit k lets events of kind k mark a column, where k comes from the upper half of the status byte;
// 0xFF shows them all.
uint8_t partContentMask = 0xFF;
// Index 0 holds colour 1. These values stand until refresh_part_palette derives new ones from the
// colour table.
uint32_t partColours[kPartColours] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0xFF00FF,
                                      0xF0C8A4, 0x80FF00, 0x000080, 0x008000, 0x800000, 0x408080,
                                      0x808000, 0x800080, 0xFF8000, 0x404000};
PartContentBitmap partContentBitmap;

namespace {

// Neither a style nor a height can be -1, while 0 is a real value for both, so -1 marks that
// nothing has been selected yet.
constexpr int16_t kNoFont = -1;
constexpr int16_t kBrushDarkGrey = 259;
constexpr int16_t kPenDefault = -1;
constexpr int16_t kPenFrame = 3;
constexpr int16_t kPenMuted = 3;
constexpr int16_t kPenUnlit = 4;
constexpr int16_t kPenSelected = 0;
constexpr int16_t kNameFontKindShared = 4;
constexpr int16_t kNameFontKindGroup = 1;
constexpr int16_t kSmallNameRows = 19;
constexpr int16_t kSmallNameFontHeight = 11, kSmallNameFontWidth = 4;
constexpr int16_t kDarkColour = 86;
constexpr uint32_t kSilver = 0xC0C0C0;
constexpr uint32_t kGrey = 0x808080;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

int16_t name_font_kind = kNoFont;
int16_t name_font_height = kNoFont;
// The font layer's selection serial just after the name font was selected: when it moved on,
// the font left the device (the drawing ended, another font took its place) and is selected anew.
uint32_t name_font_serial = 0;
bool colour_brush_selected = false;

bool undo_record(const TrackRecord* r) { return (r->undo_flags & (kUndoRemoved | kUndoCopy)) != 0; }

// Part colours count from 1: colour 1 is partColours[0]. Colour 0 and numbers past the table give
// white.
uint32_t colour_of(uint8_t index) { return index >= 1 && index <= kPartColours ? partColours[index - 1] : kWhite; }

// Weighs the channels for the choice between white and black text, in integer steps. Pure blue
// gives 3 * 255 / 4 = 191, / 3 = 63, below kDarkColour, so its text is white; pure green gives
// 1275 / 4 = 318, / 3 = 106, and its text is black.
int16_t brightness(uint32_t c)
{
    const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return int16_t(r + ((5 * g + 3 * b) / 4) / 3);
}

void select_part_name_font(const ArrangementView* view, const TrackRecord* part)
{
    // Sharing is tested first, so a shared copy that is also a group part is shown as a shared
    // copy.
    const int16_t kind = (part->flags & kRecordSharesData) != 0 ? kNameFontKindShared
                         : (part->track_class & 0x0F) == kTrackClassGroup || (part->flags & kRecordGroupPart) != 0
                             ? kNameFontKindGroup
                             : 0;
    // Row heights below 19 all become 0, so changing between two low heights does not select the
    // font again.
    const int16_t height = view->rowHeight < kSmallNameRows ? 0 : view->rowHeight;
    if (kind == name_font_kind && height == name_font_height && name_font_serial == font_selection_serial())
        return;
    name_font_kind = kind;
    name_font_height = height;
    // The kinds are the style bits: italic for a shared copy, bold for a group part. Low rows
    // take the small font of 11 pixels, taller ones Arial at half the row height and 6.
    set_font_style(uint16_t(kind));
    if (height == 0) {
        FontRecord font{kFontSmall, kSmallNameFontHeight, kSmallNameFontWidth};
        select_font(&font);
    } else {
        select_font_size(height);
    }
    // Read after the selection, because the selection itself may move the serial on.
    name_font_serial = font_selection_serial();
}

// The part background's tiles line up with the part area's top left corner.
void fill_part_background(const ArrangementView* view, const ClassicRect& r)
{
    const PartArea area{view->window, ClassicPoint{view->partRect.left, view->partRect.top}};
    draw_part_background(&area, r);
}

void select_part_pen(int16_t pen)
{
    if (pen == kPenDefault)
        select_pen(kPenBlack);
    else
        select_pen(pen);
}

}  // namespace

// Makes the next name select its font again, whatever its kind and row height.
void reset_part_name_font()
{
    name_font_kind = kNoFont;
    name_font_height = kNoFont;
    name_font_serial = 0;
}

void forget_part_colour_brush() { colour_brush_selected = false; }

void draw_part_area(ArrangementView* view, const ClassicRect* rect)
{
    ClassicRect area = view->partRect;
    ClassicRect clip{};
    get_clip_rect(clip);
    ClassicRect visible = area;
    // Narrows visible to the overlap. This return comes before push_clip, so there is nothing to
    // pop.
    if (rect != nullptr && !intersect_rect(*rect, visible))
        return;
    push_clip();
    set_clip_rect(visible);
    // The fill is given the whole area; the clip set just before limits it to the part being
    // painted.
    fill_part_background(view, area);
    select_part_pen(kPenDefault);
    draw_hline(area.left, area.top, area.right);
    draw_vline(area.left, area.top, area.bottom);
    select_pen(kPenFrame);
    draw_hline(int16_t(area.left + 2), area.bottom, area.right);
    draw_vline(int16_t(area.right + 1), area.top, area.bottom);
    select_pen(kPenShadow);
    draw_vline(int16_t(area.left + 1), int16_t(area.top + 1), area.bottom);
    ClassicRect inner = visible;
    // Moves the clip one pixel in from the left, so the part boxes can't paint over the area's
    // left border line.
    inner.left = std::max<int16_t>(inner.left, int16_t(area.left + 1));
    set_clip_rect(inner);
    const int16_t top = rect != nullptr ? std::max(rect->top, area.top) : area.top;
    const int16_t bottom = rect != nullptr ? std::min(rect->bottom, area.bottom) : area.bottom;
    // A part's shadow falls on the first pixel row below its track's row: the row above the
    // clip is drawn too, or that shadow line is left filled over.
    const int16_t first = y_to_track_row(view, int16_t(std::max<int>(top - 1, area.top)));
    const int16_t last = y_to_track_row(view, bottom);
    const int16_t n = arrangement_track_count(view->slot);
    for (int16_t row = 0; row < n && row <= last; ++row) {
        if (row < first)
            continue;
        // A row without a track is skipped and shows just the background.
        if (TrackRecord* track = get_track(row, view->slot))
            draw_track_parts(view, track);
    }
    pop_clip();
}

void draw_track_parts(ArrangementView* view, TrackRecord* track)
{
    // Parts are drawn in chain order, so where two overlap the later one in the chain covers the
    // earlier. Records kept for undo stay invisible.
    for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next)
        if (!undo_record(p))
            draw_part_box(view, p, 0);
}

// Answers 1 when the box was drawn and 0 when nothing of it was. A non-zero single means the part
// is painted alone over a finished row, so it must not cover the part after it.
int16_t draw_part_box(ArrangementView* view, TrackRecord* part, int16_t single)
{
    // The comparison is strict: a part that ends exactly at leftTick or starts exactly at
    // rightTick goes on to the pixel tests below.
    if (part->start > view->rightTick || part->start + part->length < view->leftTick)
        return 0;
    ClassicRect box{};
    part_box_rect(view, part, &box);
    // One pixel wider and taller than the box, to leave room for the shadow lines.
    ClassicRect clip{box.left, box.top, int16_t(box.right + 1), int16_t(box.bottom + 1)};
    if (clip.bottom >= view->partRect.bottom)
        clip.bottom = int16_t(view->partRect.bottom - 1);
    ClassicRect area = view->partRect;
    ++area.left;
    // A paint of part of the area draws only inside its clip: a whole box drawn past it would
    // wipe the inverted lines there, which the paint draws again only inside its clip.
    if (!intersect_rect(area, clip) || !rect_inside_clip(clip))
        return 0;
    push_clip();
    set_clip_rect(clip);
    if (single != 0) {
        // The following part is not drawn again after this one, so the box is shortened instead of
        // being covered later.
        const int16_t cut = part_overlap_cut(view, part, &box);
        if (cut == 0) {
            pop_clip();
            return 0;
        }
        // The cut left the right edge one past the next part's x. With that part at x 120 the edge
        // is 121, and taking off 2 ends this box at 119, just before it.
        if (cut == 2)
            box.right = int16_t(box.right - 2);
    } else {
        select_pen(kPenShadow);
        draw_vline(int16_t(box.right + 1), int16_t(box.top + 1), int16_t(box.bottom + 1));
    }
    select_pen(kPenBlack);
    draw_rect_outline(box);
    select_pen(kPenShadow);
    draw_hline(int16_t(box.left + 1), int16_t(box.bottom + 1), int16_t(box.right + 1));
    // From here on box is the area inside the outline, and that is what the contents and the name
    // get.
    inset_rect(box, 1);
    // Mute takes precedence over the part's colour, which does not show in the fill.
    if ((part->flags & kRecordMuted) != 0) {
        select_brush(kBrushLightGrey);
    } else {
        colour_brush_selected = true;
        set_current_color(colour_of(part->colour));
        select_brush(kBrushCurrentColor);
    }
    fill_rect(box);
    if ((part->flags & kRecordSelected) != 0) {
        // Leaves a rim of one pixel in the part's colour or the mute grey around the black.
        ClassicRect inside = box;
        inset_rect(inside, 1);
        fill_rect_black(inside);
    }
    draw_part_contents(view, part, &box);
    pop_clip();
    // The box has just been painted over the cursor lines. They are inverted, so they are drawn
    // again just inside the box; a second drawing elsewhere would wipe out lines that are still
    // there.
    if ((view->flags & kViewSinglePart) != 0) {
        ClassicRect lines{int16_t(box.left - 1), int16_t(box.top - 1), int16_t(box.right + 1),
                          int16_t(box.bottom + 1)};
        if (!rect_inside_clip(lines))
            return 1;
        push_clip();
        set_clip_rect(lines);
        draw_cursor_lines(view);
        pop_clip();
    }
    return 1;
}

// Looks at the next record in the chain alone. Answers 1 with the box unchanged when there is no
// overlap, 2 when the right edge was moved, and 0 when the moved edge meets the left one. For a
// part from 0 with length 1920, a next start of 1920 is no overlap, but 1440 is.
int16_t part_overlap_cut(ArrangementView* view, TrackRecord* part, ClassicRect* box)
{
    const TrackRecord* next = part->part_next;
    if (next == nullptr || undo_record(next) || next->start >= part->start + part->length)
        return 1;
    box->right = int16_t(std::min(tick_to_x(view, next->start), view->partRect.right) + 1);
    return box->right == box->left ? 0 : 2;
}

// The old bitmap is freed first, so when memory runs out there is none at all and contents are
// left out of the drawing.
int16_t create_part_content_bitmap(int16_t width)
{
    free_part_content_bitmap();
    if (width <= 0)
        width = screen_metrics.width > 0 ? screen_metrics.width : int16_t(1024);
    // Rows are rounded up to whole 16-bit units: a width of 1000 gives 1015 / 16 = 63 units, or
    // 126 bytes.
    const int16_t stride = int16_t(((width + 15) / 16) * 2);
    auto* bits = new (std::nothrow) uint8_t[size_t(stride) * kPartContentRows]();
    if (bits == nullptr) {
        show_memory_full();
        return 0;
    }
    partContentBitmap = {width, stride, bits};
    return 1;
}

void free_part_content_bitmap()
{
    delete[] partContentBitmap.bits;
    // Clearing the record makes the null tests elsewhere work and lets this function be called
    // twice.
    partContentBitmap = {};
}

// Marks each pixel column that holds an event the mask admits, and answers how many were marked.
// Positions are ticks from the part's start, and tpp is the number of ticks in a column.
int16_t scan_part_content_columns(const PackedEvent* events, int16_t tpp, int32_t first, int32_t end)
{
    PartContentBitmap& b = partContentBitmap;
    if (b.bits == nullptr)
        return 0;
    std::memset(b.bits, 0, size_t(b.stride) * kPartContentRows);
    if (tpp <= 0)
        return 0;
    // The cast is there for stepping with packed_next; no event is written here.
    auto* record = const_cast<PackedEvent*>(events);
    const auto at_end = [&record] {
        // The continuation test comes first so that a continuation record is not mistaken for the
        // end of the part.
        return record == nullptr || (!is_continuation(*record) && packed_position(*record) == kEndOfPart);
    };
    // Events left of the first column are not in view.
    while (!at_end() && (is_continuation(*record) || packed_position(*record) < first))
        record = packed_next(record);
    int16_t marked = 0;
    // a is the right edge of the current column and belongs to it. With first 0 and tpp 10, column
    // 0 takes positions 0 to 10 and column 1 takes 11 to 20.
    int32_t a = first + tpp;
    // A column is scanned while its left edge lies before the end offset.
    for (int16_t byte = 0; byte < b.stride && byte * 8 < b.width && a - tpp < end && !at_end(); ++byte) {
        uint8_t bits = 0;
        for (int16_t column = 0; column < 8 && byte * 8 + column < b.width && a - tpp < end; ++column) {
            while (!at_end() && (is_continuation(*record) || packed_position(*record) <= a)) {
                if (!is_continuation(*record)) {
                    // Drops the top bit of the status and keeps the next three: 0x90 gives 1 and
                    // 0xB0 gives 3. Status values below 0x80 count as kind 0, the same as 0x80.
                    const int k = record->status >= 0x80 ? (record->status >> 4) & 7 : 0;
                    if ((partContentMask & (1 << k)) != 0)
                        bits = uint8_t(bits | (0x80 >> column));
                }
                record = packed_next(record);
            }
            a += tpp;
        }
        if (bits != 0) {
            // The rows are identical, as a mark is a vertical line. Rows for a zero byte were
            // already cleared by the memset.
            for (int16_t row = 0; row < kPartContentRows; ++row)
                b.bits[row * b.stride + byte] = bits;
            // m & (m - 1) removes the lowest set bit, so the loop runs once per marked column:
            // twice for 0xA0.
            for (uint8_t m = bits; m != 0; m = uint8_t(m & (m - 1)))
                ++marked;
        }
    }
    return marked;
}

void draw_part_contents_bitmap(const ClassicRect* box, const PackedEvent* events, int16_t tpp, int32_t first,
                               int32_t end, int16_t invert)
{
    const PartContentBitmap& b = partContentBitmap;
    if (b.bits == nullptr || scan_part_content_columns(events, tpp, first, end) == 0)
        return;
    ClassicRect r = *box;
    ++r.top;
    if (r.top > r.bottom)
        return;
    select_brush(invert != 0 ? kBrushWhite : kBrushBlack);
    // The box's edges are inclusive.
    const int16_t columns = int16_t(std::min<int>(b.width, r.right - r.left + 1));
    // A run of marked columns goes out as one strip per kPartContentStrip rows of the box.
    for (int16_t x = 0; x < columns;) {
        // The leftmost column is the highest bit. Column 10 is in byte 1 under mask 0x20. Reading
        // the first row is enough because the rows are alike.
        if ((b.bits[x >> 3] & (0x80 >> (x & 7))) == 0) {
            ++x;
            continue;
        }
        // run ends one past the last marked column, hence the run - 1 for fill_rect's inclusive
        // right edge.
        int16_t run = x;
        while (run < columns && (b.bits[run >> 3] & (0x80 >> (run & 7))) != 0)
            ++run;
        for (int16_t y = r.top; y <= r.bottom; y = int16_t(y + kPartContentStrip))
            fill_rect({int16_t(r.left + x), y, int16_t(r.left + run - 1),
                       int16_t(std::min<int>(y + kPartContentStrip - 1, r.bottom))});
        x = run;
    }
}

void draw_part_contents(ArrangementView* view, TrackRecord* part, ClassicRect* box)
{
    // v and w are the visible stretch counted from the part's start. A part at 960 with length
    // 1920, seen from 1440 to 2400, gives v 480 and w 1440. When v is not below w, no contents are
    // drawn.
    const int32_t v = std::max(0, view->leftTick - part->start);
    const int32_t w = std::min(part->length, view->rightTick - part->start);
    const bool selected = (part->flags & kRecordSelected) != 0, muted = (part->flags & kRecordMuted) != 0;
    if ((part->track_class & 0x0F) != kTrackClassAudio) {
        // MIDI and other parts show their events while contents are shown.
        if (partDisplayWord == kPartDisplayContents && v < w && part->data != nullptr) {
            ClassicRect inner = *box;
            inset_rect(inner, 1);
            if (!muted) {
                // A selected part is black inside, so its marks are drawn in white.
                draw_part_contents_bitmap(&inner, part->data, view->ticksPerPixel, v, w, selected ? 1 : 0);
            } else if (selected) {
                // A muted part shows no events; when selected, its inside turns dark grey instead
                // of black.
                select_brush(kBrushDarkGrey);
                fill_rect(inner);
            }
        }
    } else {
        if (v < w) {
            select_part_pen(selected && !muted ? kPenSelected
                            : muted             ? kPenMuted
                            : partDisplayWord != kPartDisplayContents ? kPenUnlit
                                                                       : kPenDefault);
            ClassicRect picture = *box;
            ++picture.top;
            // Unlike the event scan, this hook gets the window's own tick range and not offsets
            // into the part. Without a hook the box keeps its plain fill.
            if (editor_links.draw_audio_part != nullptr)
                editor_links.draw_audio_part(&picture, part, view->ticksPerPixel, view->leftTick, view->rightTick);
        }
    }
    // The name comes last so that it lies over the contents.
    draw_part_name(view, part, box);
}

void draw_part_name(ArrangementView* view, TrackRecord* part, ClassicRect* box)
{
    const int16_t baseline = text_baseline(box);
    const bool selected = (part->flags & kRecordSelected) != 0, muted = (part->flags & kRecordMuted) != 0;
    const bool audio = (part->track_class & 0x0F) == kTrackClassAudio;
    uint32_t text = kBlack, back = kWhite;
    if (selected) {
        // A selected part has a black inside, so the text carries the difference: silver when
        // muted, white for parts that are not audio, and the part's own colour for audio, or
        // silver if it has none.
        text = muted ? kSilver : !audio ? kWhite : part->colour != 0 ? colour_of(part->colour) : kSilver;
        back = kBlack;
        // This narrows the caller's box as well, so draw_part_box goes on with the new right edge.
        --box->right;
    } else if (muted) {
        text = kGrey, back = kSilver;
    } else if (part->colour != 0) {
        back = colour_of(part->colour);
        text = brightness(back) < kDarkColour ? kWhite : kBlack;
    }
    set_textcolor(text, back);
    // The background colour is set but not filled in behind the letters, so the contents stay
    // visible between them.
    set_bk_mode(int32_t(plat::gfx::BkMode::Transparent));
    select_part_name_font(view, part);
    // One byte more than the stored name, which may fill its field without a terminator.
    char name[kTrackNameBytes + 1] = {};
    std::memcpy(name, part->name, kTrackNameBytes);
    push_clip();
    ClassicRect clip = *box;
    ClassicRect area = view->partRect;
    ++area.left;
    if (intersect_rect(area, clip) && rect_inside_clip(clip)) {
        set_clip_rect(clip);
        draw_string(name, int16_t(box->left + 3), baseline);
    }
    pop_clip();
}

// Rows scrolled out of view and a view without a window are left alone.
void redraw_track_row(ArrangementView* view, int16_t row)
{
    if (row < view->firstRow || row > view->lastRow || view->window == nullptr)
        return;
    push_and_draw_to(view->window);
    // The top is one pixel below the row's upper edge. With the area's top at 50, rows of 20 and
    // firstRow 3, row 5 starts at 50 + 40 + 1 = 91 and ends at 111, or at the area's bottom if
    // that comes first.
    ClassicRect r{int16_t(view->partRect.left + 2), int16_t(view->partRect.top + view->rowHeight * (row - view->firstRow) + 1),
                  int16_t(view->partRect.right - 1), 0};
    r.bottom = std::min<int16_t>(int16_t(r.top + view->rowHeight), view->partRect.bottom);
    set_clip_rect(r);
    fill_part_background(view, r);
    if (TrackRecord* track = get_track(row, view->slot))
        draw_track_parts(view, track);
    // The fill and the boxes have wiped the cursor lines in this row, so they are drawn last,
    // while the clip still limits them to it.
    draw_cursor_lines(view);
    clear_clip();
    pop_draw_target();
}
