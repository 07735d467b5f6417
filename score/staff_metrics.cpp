/*
 * Keeps the staff drawing measures for the current size and zoom, converts between score units,
 * staff units and window pixels, and draws or measures text and lines in those terms. A window
 * holds a list of scaled copies of defaultStaffMetrics, found by effective percentage; staff lines
 * point into it, and freeing a copy first moves its users back to the default. Drawing selects a
 * staff context, which sets scale, origin and metrics together and must be released before another
 * staff's can be selected. currentMetrics and currentScoreWindow are shared by nearly all of it,
 * so code that changes them for a while puts them back.
 */
#include "score/staff_metrics.h"

#include <algorithm>
#include <cstddef>
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/staff_lists.h"
#include "score/score_prefs.h"
#include "score/glyph_table.h"
#include "score/symbol_operations.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/scaling.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"
#include "shell/windows/message_boxes.h"
#include "platform/gfx/dc.h"

// Never null: select_staff_metrics turns null into the default record, and the text and context
// code reads through this pointer without a check.
StaffMetrics* currentMetrics = &defaultStaffMetrics;
// The values at 100 %, in use until compute_zoomed_distances replaces them.
int16_t zoomedDistances[kZoomedDistances] = {10, 25, 640, 65, 10};

namespace {

// The run of scaled values: from the step value up to, not including, the end mark.
constexpr size_t kRunFirst = offsetof(StaffMetrics, stepValue);
// The run is scaled as one int16_t array, so a field placed between stepValue and endMark must be
// an int16_t that may grow with the size; the assertion below checks only the total length.
constexpr size_t kRunEnd = offsetof(StaffMetrics, endMark);
static_assert((kRunEnd - kRunFirst) % sizeof(int16_t) == 0);

// The scale hook of a copy: changes the values in place by the record's percentage at the time of
// the call. At 150, a height of 192 becomes 288.
void scale_by_percent(const StaffMetrics* m, int16_t* values, int16_t count)
{
    for (int16_t i = 0; i < count; ++i)
        values[i] = mul_div16(values[i], m->percent, 100);
}

MetricsCopy* first_copy(const ScoreWindow* w) { return static_cast<MetricsCopy*>(w->sizeRecords); }

// Index 1 holds the page mode pair and index 0 the other one. Multiplier over divisor turns units
// into pixels, and the conversions back swap the two.
const ScaleFactor& pair_x(const ScoreWindow* w) { return w->scaleX[(w->flags & kScorePageMode) != 0 ? 1 : 0]; }
const ScaleFactor& pair_y(const ScoreWindow* w) { return w->scaleY[(w->flags & kScorePageMode) != 0 ? 1 : 0]; }

// Clears the copy's own links but not its neighbours', so the caller must read next beforehand and
// mend or drop the list itself.
void free_copy(MetricsCopy* copy)
{
    // Must come before the release, or staff lines and currentMetrics would keep pointing at a
    // freed record.
    unbind_metrics(&copy->metrics);
    copy->next = nullptr;
    copy->prev = nullptr;
    release_symbol_record(copy);
}

}  // namespace

void select_staff_metrics(StaffMetrics* metrics) { currentMetrics = metrics != nullptr ? metrics : &defaultStaffMetrics; }

StaffMetrics* current_staff_metrics() { return currentMetrics; }

void fill_metrics_copy(StaffMetrics* copy, int16_t percent)
{
    // The default record is the source of every copy; scaling it in place would spoil all later
    // ones.
    if (copy == nullptr || copy == &defaultStaffMetrics)
        return;
    *copy = defaultStaffMetrics;
    auto* values = reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(copy) + kRunFirst);
    const int16_t count = int16_t((kRunEnd - kRunFirst) / sizeof(int16_t));
    for (int16_t i = 0; i < count; ++i)
        values[i] = mul_div16(values[i], percent, 100);
    // Font number, size and style keep their 100 % values, whatever the loop did to them;
    // text_font scales heights itself.
    copy->fontNumber = defaultStaffMetrics.fontNumber;
    copy->fontSize = defaultStaffMetrics.fontSize;
    copy->fontStyle = defaultStaffMetrics.fontStyle;
    // A small unit can scale to 0 at a low percentage, so at least 1 is kept.
    copy->unit = std::max<int16_t>(copy->unit, 1);
    copy->percent = percent;
    copy->scale = scale_by_percent;
    copy->endMark = 0x7FFF;
}

// Finds or makes the record for a staff size under the window's zoom. An 80 % staff at zoom 150
// needs 120, and a 120 % staff at zoom 100 would need the same record. The window's list owns the
// result, which stays valid until the zoom changes or the copy is dropped.
StaffMetrics* metrics_for_percentage(int16_t percent)
{
    ScoreWindow* w = currentScoreWindow;
    const int16_t zoom = w != nullptr ? w->zoomPercent : 100;
    const int16_t b = mul_div16(percent, zoom, 100);
    // Sizes that cancel out, such as 50 % at zoom 200, need no copy.
    if (b == 100 || w == nullptr)
        return &defaultStaffMetrics;
    // Compares the list entry's own percentage, not the one inside metrics, which text_font
    // changes for a while.
    for (MetricsCopy* c = first_copy(w); c != nullptr; c = static_cast<MetricsCopy*>(c->next))
        if (c->percent == b)
            return &c->metrics;
    auto* copy = static_cast<MetricsCopy*>(new_symbol(kSymMetrics));
    // With no record to be had, the user is warned and the staff is drawn at the default size.
    if (copy == nullptr) {
        show_warning(score_text(kTextMetricsRefused));
        return &defaultStaffMetrics;
    }
    copy->percent = b;
    fill_metrics_copy(&copy->metrics, b);
    if (MetricsCopy* first = first_copy(w); first == nullptr) {
        w->sizeRecords = copy;
    } else {
        // A further copy goes in second place, so sizeRecords keeps pointing at the same head.
        copy->next = first->next;
        copy->prev = first;
        if (first->next != nullptr)
            first->next->prev = copy;
        first->next = copy;
    }
    return &copy->metrics;
}

// Moves every staff line of the current window, and currentMetrics, from this copy to the default
// record. Other windows are not looked at, so the copy's owner must be the current window.
void unbind_metrics(const StaffMetrics* copy)
{
    ScoreWindow* w = currentScoreWindow;
    if (w != nullptr)
        for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
            if (s->metrics == copy)
                s->metrics = &defaultStaffMetrics;
    if (currentMetrics == copy)
        currentMetrics = &defaultStaffMetrics;
}

void free_metrics_copies(ScoreWindow* w)
{
    if (w == nullptr)
        return;
    ScoreWindow* kept = currentScoreWindow;
    // unbind_metrics walks the staff lines of the current window, so w has to be current while its
    // copies go; the former window comes back at the end.
    currentScoreWindow = w;
    for (MetricsCopy* c = first_copy(w); c != nullptr;) {
        // Read before free_copy clears the link.
        auto* next = static_cast<MetricsCopy*>(c->next);
        free_copy(c);
        c = next;
    }
    w->sizeRecords = nullptr;
    currentScoreWindow = kept;
}

// Frees the copy for a size that the track of from gives up, unless a staff line of another track
// still has that size. The search starts at from, so lines in front of it do not count. Size 100
// is left alone, since set_window_zoom selects that record for the window itself.
void drop_unused_metrics(StaffRecord* from, int16_t percent)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr || from == nullptr || percent == 100)
        return;
    for (const StaffRecord* s = from; s != nullptr; s = s->nextStaff)
        if (s->track != from->track && s->settings != nullptr && s->settings->sizePercent == percent)
            return;
    // Copies are listed by effective percentage, so the staff size is multiplied by the zoom
    // first: 80 at zoom 150 looks for 120.
    const int16_t b = mul_div16(percent, w->zoomPercent, 100);
    for (MetricsCopy* c = first_copy(w); c != nullptr;) {
        auto* next = static_cast<MetricsCopy*>(c->next);
        if (c->percent == b) {
            // The copy is taken out of the list before it is freed; without a previous entry it
            // was the head, so sizeRecords moves on.
            if (c->prev != nullptr)
                c->prev->next = c->next;
            else
                w->sizeRecords = c->next;
            if (c->next != nullptr)
                c->next->prev = c->prev;
            free_copy(c);
        }
        c = next;
    }
}

void compute_zoomed_distances(int16_t zoomPercent)
{
    // The third distance comes from the score constants on each call, the others are fixed. At 200
    // %, 10, 25 and 65 become 20, 50 and 130.
    const int16_t base[kZoomedDistances] = {10, 25, scoreConstants.words[kConstMinStaffDistance], 65, 10};
    for (int i = 0; i < kZoomedDistances; ++i)
        zoomedDistances[i] = mul_div16(base[i], zoomPercent, 100);
}

void set_window_zoom(int16_t percent)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return;
    // The order matters: metrics_for_percentage reads the new zoom from the window, and copies
    // made for the old zoom must be gone before the new one is made. Staff lines that used a freed
    // copy are left on the default record and need their metrics set again.
    w->zoomPercent = percent;
    compute_zoomed_distances(percent);
    free_metrics_copies(w);
    currentMetrics = metrics_for_percentage(100);
}

int16_t units_to_pixels_x(int16_t units)
{
    const ScoreWindow* w = currentScoreWindow;
    // Without a window the 100 % ratio of 16 units to a pixel applies: 160 units give 10 pixels.
    return w != nullptr ? mul_div16(units, pair_x(w).multiplier, pair_x(w).divisor) : int16_t(units / 16);
}

int16_t units_to_pixels_y(int16_t units)
{
    const ScoreWindow* w = currentScoreWindow;
    return w != nullptr ? mul_div16(units, pair_y(w).multiplier, pair_y(w).divisor) : int16_t(units / 16);
}

int16_t pixels_to_units_x(int16_t pixels)
{
    const ScoreWindow* w = currentScoreWindow;
    // The same pair with its parts swapped. Rounding to whole pixels loses the remainder, so units
    // do not always survive a trip through pixels and back.
    return w != nullptr ? mul_div16(pixels, pair_x(w).divisor, pair_x(w).multiplier) : int16_t(pixels * 16);
}

int16_t pixels_to_units_y(int16_t pixels)
{
    const ScoreWindow* w = currentScoreWindow;
    return w != nullptr ? mul_div16(pixels, pair_y(w).divisor, pair_y(w).multiplier) : int16_t(pixels * 16);
}

// The staff's offsets are kept in pixels at 100 % (16 units each).
ClassicPoint window_to_staff(ClassicPoint point, const StaffRecord* staff)
{
    const ScoreWindow* w = currentScoreWindow;
    const int16_t sx = w != nullptr ? w->scrollX : 0, sy = w != nullptr ? w->scrollY : 0;
    // Takes off the scroll, converts, then takes off the staff's origin. At 16 units a pixel, with
    // scroll 10 and xOrigin 5, window x 110 gives 100 * 16 - 80 = 1520.
    return ClassicPoint{int16_t(pixels_to_units_x(int16_t(point.x - sx)) - 16 * staff->xOrigin),
                        int16_t(pixels_to_units_y(int16_t(point.y - sy)) - 16 * staff->yOrigin)};
}

ClassicPoint staff_to_window(ClassicPoint point, const StaffRecord* staff)
{
    const ScoreWindow* w = currentScoreWindow;
    const int16_t sx = w != nullptr ? w->scrollX : 0, sy = w != nullptr ? w->scrollY : 0;
    // The reverse order of window_to_staff: 1520 + 80 = 1600 units, 100 pixels, and the scroll of
    // 10 gives 110 again.
    return ClassicPoint{int16_t(units_to_pixels_x(int16_t(point.x + 16 * staff->xOrigin)) + sx),
                        int16_t(units_to_pixels_y(int16_t(point.y + 16 * staff->yOrigin)) + sy)};
}

ClassicRect units_rect_to_window(const ClassicRect& units)
{
    const ScoreWindow* w = currentScoreWindow;
    const int16_t sx = w != nullptr ? w->scrollX : 0, sy = w != nullptr ? w->scrollY : 0;
    const int16_t left = int16_t(units_to_pixels_x(units.left) + sx);
    const int16_t top = int16_t(units_to_pixels_y(units.top) + sy);
    // Width and height are converted on their own and added to the corner, so a box keeps its
    // pixel size wherever it lies. The right edge can therefore differ by a pixel from converting
    // units.right directly.
    return ClassicRect{left, top, int16_t(left + units_to_pixels_x(int16_t(units.right - units.left))),
                       int16_t(top + units_to_pixels_y(int16_t(units.bottom - units.top)))};
}

ClassicRect window_rect_to_units(const ClassicRect& window)
{
    const int16_t left = pixels_to_units_x(window.left);
    const int16_t top = pixels_to_units_y(window.top);
    return ClassicRect{left, top, int16_t(left + pixels_to_units_x(int16_t(window.right - window.left))),
                       int16_t(top + pixels_to_units_y(int16_t(window.bottom - window.top)))};
}

namespace {

// A single slot, not a stack; non-null means that a save is pending.
StaffMetrics* savedMetrics = nullptr;
int16_t savedStep = 0;
// Non-null while a staff context is selected. The two points below hold the scaling state that
// release_staff_context puts back.
StaffRecord* contextStaff = nullptr;
ClassicPoint contextBaseOrigin{};
ClassicPoint contextOffset{};
constexpr int16_t kDefaultStep = 48;
// Extra room right of wide text, in window pixels; kWideTextUnits is the same room in units, 6 *
// 16 = 96. In the same way kRedrawGrowth, 64 units, matches the 4 pixels of kRectGrowthPixels.
constexpr int16_t kWideTextPixels = 6;
constexpr int16_t kRedrawGrowth = 64;
constexpr int16_t kWideTextUnits = 96;
constexpr int16_t kRectGrowthPixels = 4;
// The added width is twice the indent, so text drawn at the indent has equal room on both sides.
// The height is added above and below alike.
constexpr int16_t kBoxedWidth = 160, kBoxedHeight = 80, kBoxedIndent = 80;
constexpr int16_t kFramedWidth = 96, kFramedHeight = 48, kFramedIndent = 48;

bool wide_text_type(const ScoreSymbol* s)
{
    const uint8_t t = symbol_type(s);
    return t == kSymText || t == 31 || t == 17;
}

// A staff record is its own staff; for other symbols the answer can be none, which the callers
// handle.
StaffRecord* staff_for(ScoreSymbol* symbol)
{
    return symbol_type(symbol) == kSymStaff ? static_cast<StaffRecord*>(symbol) : staff_of_symbol(symbol);
}

// Converts both corners separately through the staff's origin. Without a staff the box is taken as
// measured from the score's origin.
ClassicRect staff_rect_to_window(const ClassicRect& r, const StaffRecord* staff)
{
    if (staff == nullptr)
        return units_rect_to_window(r);
    const ClassicPoint a = staff_to_window(ClassicPoint{r.left, r.top}, staff);
    const ClassicPoint b = staff_to_window(ClassicPoint{r.right, r.bottom}, staff);
    return ClassicRect{a.x, a.y, b.x, b.y};
}

// Nearest multiple of 16 units, a whole pixel at 100 %, for values from 0 up: 100 gives 96 and 104
// gives 112.
int16_t round_to_pixels(int16_t v) { return int16_t((v + 8) / 16 * 16); }

}  // namespace

// Makes the staff's record current and writes the staff's line spacing into it. Staves of one size
// share a record, so this must run again before drawing a staff with another spacing, even when
// the record stays the same.
void use_staff_metrics(StaffRecord* staff)
{
    StaffMetrics* before = currentMetrics;
    if (staff == nullptr) {
        currentMetrics = &defaultStaffMetrics;
        currentMetrics->stepValue = kDefaultStep;
    } else {
        currentMetrics = staff->metrics != nullptr ? staff->metrics : &defaultStaffMetrics;
        currentMetrics->stepValue = staff->lineSpacing;
    }
    // The accidentals of a staff of another size measure with its own glyph sizes.
    if (currentMetrics != before)
        measure_accidental_boxes();
}

void save_metrics()
{
    // The first save wins: a nested one changes nothing, and the first restore ends them all.
    if (savedMetrics != nullptr)
        return;
    savedMetrics = currentMetrics;
    // Kept apart from the pointer because use_staff_metrics overwrites the step inside the shared
    // record.
    savedStep = currentMetrics->stepValue;
}

void restore_metrics()
{
    if (savedMetrics == nullptr)
        return;
    currentMetrics = savedMetrics;
    currentMetrics->stepValue = savedStep;
    savedMetrics = nullptr;
}

// Prepares drawing in the staff's own units: scale, scroll, origin and metrics. Contexts do not
// nest; while one is selected, a further call is ignored, even for another staff.
void select_staff_context(StaffRecord* staff)
{
    const ScoreWindow* w = currentScoreWindow;
    if (contextStaff != nullptr || staff == nullptr || w == nullptr)
        return;
    ScalingState& st = scaling_state();
    push_scale();
    // Read after push_scale and written back before pop_scale, so that the two steps mirror each
    // other.
    contextOffset = st.offset;
    contextBaseOrigin = st.base_origin;
    // Printing keeps the scale already in force; the window's pairs and scroll apply to the screen
    // only.
    if (printing == 0) {
        // Window pixels = the scroll position + the units through the window's pairs.
        set_scale(ScaleRatio{pair_x(w).multiplier, pair_x(w).divisor, pair_y(w).multiplier, pair_y(w).divisor});
        st.offset = ClassicPoint{int16_t(st.offset.x + w->scrollX), int16_t(st.offset.y + w->scrollY)};
    }
    // Origins are kept in pixels at 100 %, so an xOrigin of 5 moves the origin by 80 units.
    move_origin(int16_t(16 * staff->xOrigin), int16_t(16 * staff->yOrigin));
    use_staff_metrics(staff);
    contextStaff = staff;
}

void release_staff_context()
{
    if (contextStaff == nullptr)
        return;
    ScalingState& st = scaling_state();
    st.offset = contextOffset;
    st.base_origin = contextBaseOrigin;
    pop_scale();
    // Leaves the released staff's metrics current, not those from before the selection;
    // in_staff_context restores the earlier ones itself. contextStaff is still needed here and is
    // cleared last.
    use_staff_metrics(contextStaff);
    contextStaff = nullptr;
}

StaffRecord* staff_context() { return contextStaff; }

ClassicRect symbol_window_rect(ScoreSymbol* symbol)
{
    ClassicRect box{};
    symbol_draw_box(&box, symbol);
    ClassicRect r = staff_rect_to_window(box, staff_for(symbol));
    if (wide_text_type(symbol))
        r.right = int16_t(r.right + kWideTextPixels);
    return r;
}

// The symbol's box in units from the score's origin, grown for redrawing. With yOrigin 5, a top of
// 100 gives 100 + 80 - 64 = 116, and a bottom of 100 gives 260, as the lower edge gets 16 units
// more.
ClassicRect symbol_units_rect(ScoreSymbol* symbol)
{
    ClassicRect box{};
    symbol_draw_box(&box, symbol);
    const StaffRecord* staff = staff_for(symbol);
    const int16_t dx = staff != nullptr ? int16_t(16 * staff->xOrigin) : 0;
    const int16_t dy = staff != nullptr ? int16_t(16 * staff->yOrigin) : 0;
    ClassicRect r{int16_t(box.left + dx - kRedrawGrowth), int16_t(box.top + dy - kRedrawGrowth),
                  int16_t(box.right + dx + kRedrawGrowth), int16_t(box.bottom + dy + kRedrawGrowth + 16)};
    if (wide_text_type(symbol))
        r.right = int16_t(r.right + kWideTextUnits);
    return r;
}

ClassicRect symbol_outline_window_rect(ScoreSymbol* symbol)
{
    ClassicRect box{}, drawBox{};
    // Only the first box is used; the draw box is filled as well but dropped.
    symbol_boxes(&box, &drawBox, symbol, 3);
    return staff_rect_to_window(box, staff_for(symbol));
}

// Joins the symbol's grown window rectangle to the accumulator. The caller marks an empty
// accumulator by left = 0x7FFF before the first symbol; the other three edges are not read then.
void add_symbol_rect(ScoreSymbol* symbol, ClassicRect* accumulator)
{
    ClassicRect r = symbol_window_rect(symbol);
    r = ClassicRect{int16_t(r.left - kRectGrowthPixels), int16_t(r.top - kRectGrowthPixels),
                    int16_t(r.right + kRectGrowthPixels), int16_t(r.bottom + kRectGrowthPixels)};
    if (accumulator->left == 0x7FFF) {
        *accumulator = r;
        return;
    }
    accumulator->left = std::min(accumulator->left, r.left);
    accumulator->top = std::min(accumulator->top, r.top);
    accumulator->right = std::max(accumulator->right, r.right);
    accumulator->bottom = std::max(accumulator->bottom, r.bottom);
}

// Works out the font height in units and sets the style bits on the drawing state, since the font
// record carries none. A negative mode follows the style's flags, kTextScaleOn scales whatever
// they say, and other modes heed only kTextNeverScaled and the zoom.
void text_font(const TextStyle& style, FontRecord* out, int16_t mode)
{
    *out = FontRecord{style.font, int16_t(style.size * 16), 0};
    StaffMetrics* m = currentMetrics;
    // The scale hook reads its percentage from the shared record, so a temporary value goes in
    // there and must come out again before returning.
    const int16_t keptPercent = m->percent;
    bool scaled = false;
    if (mode < 0) {
        if ((style.flags & kTextAlwaysScaled) != 0) {
            scaled = true;
        } else if ((style.flags & kTextZoomScaled) != 0) {
            // Follows the zoom but not the staff size. Size 12 is 192 units; for an 80 % staff at
            // zoom 150 this gives 288, while the record's own 120 % gives about 230, rounded to
            // 224.
            scaled = true;
            const ScoreWindow* w = currentScoreWindow;
            m->percent = w != nullptr ? w->zoomPercent : 100;
        } else if ((style.flags & kTextNeverScaled) == 0) {
            const ScoreWindow* w = currentScoreWindow;
            scaled = w != nullptr && w->zoomPercent != 100;
        }
    } else if (mode == kTextScaleOn) {
        scaled = true;
    } else {
        const ScoreWindow* w = currentScoreWindow;
        scaled = (style.flags & kTextNeverScaled) == 0 && w != nullptr && w->zoomPercent != 100;
    }
    if (scaled) {
        // The zoom's own percentage scales even where the record itself has no hook.
        if (m->scale != nullptr)
            m->scale(m, &out->height, 1);
        else if (m->percent != 0 && m->percent != 100)
            out->height = mul_div16(out->height, m->percent, 100);
        // Only scaled heights need this: size * 16 is a whole number of pixels already.
        out->height = round_to_pixels(out->height);
    }
    m->percent = keptPercent;
    if ((style.style & kTextFontStyleBits) != 0)
        set_font_style(uint16_t(style.style & kTextFontStyleBits));
}

bool select_text_font(const TextStyle& style)
{
    FontRecord font{};
    text_font(style, &font, kTextScaleAuto);
    const uint16_t bits = uint16_t(style.style & kTextFontStyleBits);
    const bool selected = select_font(&font);
    // The bits stay in force on return, so the caller must clear them with set_font_style(0) after
    // its last use of the font, as the two functions below do.
    if (bits != 0)
        set_font_style(bits);
    return selected;
}

// Answers the text's bounds around its baseline, with the room for a box or frame added. The left
// edge stays as measured and all added width goes to the right, which draw_styled_text makes up
// for by its indent.
void measure_styled_text(const TextStyle& style, const char* text, ClassicRect* out)
{
    select_text_font(style);
    text_bounds(text, *out);
    // Done before the padding, so boxed text without descent still gets its 80 units below the
    // baseline.
    if ((style.flags & kTextNoDescent) != 0)
        out->bottom = 0;
    // A style with both bits counts as boxed, here and in draw_styled_text.
    if ((style.style & kTextBoxed) != 0) {
        out->right = int16_t(out->right + kBoxedWidth);
        out->top = int16_t(out->top - kBoxedHeight);
        out->bottom = int16_t(out->bottom + kBoxedHeight);
    } else if ((style.style & kTextFramed) != 0) {
        out->right = int16_t(out->right + kFramedWidth);
        out->top = int16_t(out->top - kFramedHeight);
        out->bottom = int16_t(out->bottom + kFramedHeight);
    }
    if ((style.style & kTextFontStyleBits) != 0)
        set_font_style(0);
}

namespace {

struct OverlayText {
    const char* text;
    ClassicPoint at;
};

int16_t draw_text_overlay(intptr_t a, intptr_t, const ClassicRect*)
{
    // The first argument carries the address of an OverlayText on draw_styled_text's stack, valid
    // only during that call. Its point is already in device pixels.
    const auto* t = reinterpret_cast<const OverlayText*>(a);
    set_textcolor(0x000000, 0xFFFFFF);
    draw_string(t->text, t->at.x, t->at.y);
    return 1;
}

}  // namespace

void draw_styled_text(const TextStyle& style, const char* text, const ClassicRect& rect)
{
    ClassicRect measured{};
    // Measured again to find the baseline from the rectangle's top.
    measure_styled_text(style, text, &measured);
    int16_t indent = 0;
    if ((style.style & kTextBoxed) != 0) {
        select_brush(kBrushWhite);
        draw_rectangle(rect);
        select_solid_pen(0x000000, 1);
        draw_rounded_outline(rect);
        release_pen();
        indent = kBoxedIndent;
    } else if ((style.style & kTextFramed) != 0) {
        select_solid_pen(0x000000, 1);
        draw_rect_outline(ClassicRect{rect.left, rect.top, int16_t(rect.right - 16), rect.bottom});
        release_pen();
        indent = kFramedIndent;
    }
    // Measuring ended by clearing the style bits, so font and style are selected anew.
    select_text_font(style);
    // The measured top is negative above the baseline and includes the padding. For boxed text
    // reaching 192 above it, top is -272: a rectangle at 100 puts the baseline at 372 and the
    // text's top at 180, 80 units inside.
    const ClassicPoint at{int16_t(rect.left + indent), int16_t(rect.top - measured.top)};
    // While dragging, the text goes through the inverting overlay, which gets device pixels: the
    // point is scaled here, then scaling is suspended so that it is not applied twice.
    if (drag_feedback_mode() && currentScoreWindow != nullptr) {
        ClassicPoint device = at;
        scale_point(device);
        const int16_t kept = scaling_state().scaling_active;
        scaling_state().scaling_active = 0;
        OverlayText t{text, device};
        const ClassicRect clip = currentScoreWindow->scoreRect;
        draw_inverting_overlay(draw_text_overlay, &clip, kBrushWhite, reinterpret_cast<intptr_t>(&t), 0);
        scaling_state().scaling_active = kept;
    } else {
        draw_string(text, at.x, at.y);
    }
    if ((style.style & kTextFontStyleBits) != 0)
        set_font_style(0);
}

ClassicPoint symbol_anchor(ScoreSymbol* symbol)
{
    if (symbol_type(symbol) == kSymNote) {
        // A note stands in its chord's column, its step counted down from the origin line.
        ScoreSymbol* chord = symbol->prev;
        // Stops at the staff record, so that a note without a chord does not take one from the
        // line before; its x is then 0.
        while (chord != nullptr && !is_chord(chord) && symbol_type(chord) != kSymStaff)
            chord = chord->prev;
        ClassicRect box{};
        if (chord != nullptr && is_chord(chord))
            symbol_draw_box(&box, chord);
        const StaffRecord* staff = staff_of_symbol(symbol);
        const int16_t step = staff != nullptr ? staff->lineSpacing : 0;
        // A step of 4 at a line spacing of 48 gives y = 192. The spacing comes from the staff
        // itself, so the metrics selected at the moment do not matter.
        return ClassicPoint{box.left, int16_t(static_cast<NoteSymbol*>(symbol)->step * step)};
    }
    ClassicRect box{};
    symbol_draw_box(&box, symbol);
    return ClassicPoint{box.left, box.top};
}

namespace {

// Points at the caller's rectangle without copying it, so that must outlive its use; null means
// the window's score area.
const ClassicRect* drawArea = nullptr;

// The printer's line: resolution / 144 device pixels, at least one.
int16_t printed_line_pixels()
{
    const int dpi = plat::gfx::dc_caps(draw_device(), plat::gfx::Cap::LogPixelsY);
    // Whole division: 300 dots per inch give 2 pixels, and 100 give 0, raised to 1.
    return int16_t(std::max(1, dpi / 144));
}

// A filled rectangle of device pixels with the scale suspended.
void fill_device_rect(ClassicPoint a, ClassicPoint b)
{
    ScalingState& st = scaling_state();
    const int16_t kept = st.scaling_active;
    st.scaling_active = 0;
    select_brush(kBrushBlack);
    // The corners may come in any order, as scaled line ends need not run left to right or
    // downwards.
    fill_rect(ClassicRect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)});
    st.scaling_active = kept;
}

// Draws with the staff's context selected unless it is the current one.
template <typename F>
void in_staff_context(const StaffRecord* staff, F&& draw)
{
    // A context that is already selected is used as it stands, even if it belongs to another
    // staff.
    const bool own = staff != nullptr && staff_context() == nullptr;
    StaffMetrics* kept = currentMetrics;
    // The step is kept as well, because the staff may share this very record and selecting it
    // overwrites the step.
    const int16_t keptStep = kept->stepValue;
    if (own)
        select_staff_context(const_cast<StaffRecord*>(staff));
    draw();
    if (own) {
        release_staff_context();
        currentMetrics = kept;
        currentMetrics->stepValue = keptStep;
    }
}

}  // namespace

void draw_score_hline(const StaffRecord* staff, int16_t x1, int16_t y, int16_t x2)
{
    in_staff_context(staff, [&] {
        if (printing == 0) {
            draw_hline(x1, y, x2);
            return;
        }
        ClassicPoint a{x1, y}, b{x2, y};
        scale_point(a);
        scale_point(b);
        // The line thickens downwards from its scaled y: 2 pixels at row 100 give edges 100 and
        // 101, and 1 pixel gives the same row twice.
        b.y = int16_t(a.y + printed_line_pixels() - 1);
        fill_device_rect(a, b);
    });
}

void draw_score_vline(const StaffRecord* staff, int16_t x, int16_t y1, int16_t y2, int16_t side)
{
    in_staff_context(staff, [&] {
        if (printing == 0) {
            draw_vline(x, y1, y2);
            return;
        }
        ClassicPoint a{x, y1}, b{x, y2};
        scale_point(a);
        scale_point(b);
        const int16_t thick = printed_line_pixels();
        // A non-zero side thickens to the left, zero to the right, so one edge stays at x: with 3
        // pixels at 50 the edges are 48 and 50, or 50 and 52.
        if (side != 0)
            a.x = int16_t(a.x - thick + 1);
        else
            b.x = int16_t(b.x + thick - 1);
        fill_device_rect(a, b);
    });
}

void move_score_origin(int16_t dx, int16_t dy) { move_origin(dx, dy); }

ClassicRect score_box_to_window(const StaffRecord* staff, const ClassicRect& box)
{
    return staff_rect_to_window(box, staff);
}

void set_score_draw_area(const ClassicRect* area) { drawArea = area; }

bool score_box_visible(const StaffRecord* staff, const ClassicRect* box)
{
    const ScoreWindow* w = currentScoreWindow;
    // Without a window or box nothing can be ruled out, so the answer is to draw.
    if (w == nullptr || box == nullptr)
        return true;
    const ClassicRect r = staff_rect_to_window(*box, staff);
    const ClassicRect& area = drawArea != nullptr ? *drawArea : w->scoreRect;
    // Touching edges count as visible, so a box that ends exactly on the area's border is still
    // drawn.
    return r.right >= area.left && r.left <= area.right && r.bottom >= area.top && r.top <= area.bottom;
}
