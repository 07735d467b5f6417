/*
 * Measures, draws and hit-tests a staff as one symbol of the score's list. The functions in
 * staffDescriptor receive a ScoreSymbol and treat it as the StaffRecord heading the symbols that
 * follow through next up to a boundary. Vertical geometry rests on line_offsets, measured from the
 * staff's y origin: line_range widens it for hit tests and outlines, and bar_line_span combines it
 * with the origin of another staff. Walks over a system start at systemFirst and stop after
 * systemLast, whichever of its staves was passed in.
 */
#include "score/staff_metrics.h"
#include "score/staff_record.h"

#include <algorithm>
#include "score/clef_key_symbols.h"
#include "score/score_least.h"
#include "score/staff_lists.h"
#include "score/staff_settings.h"
#include "score/symbol_operations.h"

StaffMetrics defaultStaffMetrics{nullptr, 0, 96, 48, 112, {400, 432, 336}, 32, 156, 768, 0,
                                 {4, 32, 80, 368, 304, 16, 3}, 32, 16, 0x7FFF};

namespace {

// This strip left of the staff is both included in the measured box and the only part that answers
// a hit test, so the two uses must stay in step.
constexpr int16_t kNameAreaLeft = -160;   // score units left of the origin
constexpr int16_t kNameAreaRight = -16;
constexpr int16_t kOutlineGrowth = 16;
constexpr int16_t kUnboundedReach = 32000;

StaffRecord* next_of_system(const StaffRecord* staff)
{
    // The nextStaff chain is not ended by the system itself, so the walk has to stop at
    // systemLast.
    return staff == staff->systemLast ? nullptr : staff->nextStaff;
}

// Bottom line (or the grown range for a staff of few lines) of a staff, from its y origin.
int16_t reach_bottom(const StaffRecord* staff)
{
    int16_t bottom = 0;
    line_offsets(staff, &bottom);
    if (staff_line_count(staff) <= 3)
        bottom = int16_t(bottom + 2 * staff->lineSpacing);
    return bottom;
}

int16_t staff_measure(ClassicRect* box, ScoreSymbol* symbol, int16_t)
{
    if (symbol == nullptr)
        return 0;
    const auto* staff = static_cast<const StaffRecord*>(symbol);
    *box = ClassicRect{std::min(staff->bounds[0], kNameAreaLeft), staff->bounds[1], staff->bounds[2], staff->bounds[3]};
    return 1;
}

void staff_draw(const ClassicRect* box, ScoreSymbol* symbol)
{
    auto* staff = static_cast<StaffRecord*>(symbol);
    if ((staff->flags & kSymbolHidden) != 0)
        return;
    // The count starts again at each draw, with the staff itself as the first when selected. It is
    // set before the visibility test, so a staff outside the drawn area keeps only its own share.
    staff->selectedCount = (staff->flags & kSymbolSelected) != 0 ? 1 : 0;
    if (!score_box_visible(staff, box))
        return;
    // Must come before the lines and symbols, which draw with whatever record is current.
    select_staff_metrics(staff->metrics);
    draw_staff_lines(staff);
    draw_staff_start_clef(staff);
    for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next) {
        if (symbol_type(s) == kSymChord && s->position == kScoreEnd)
            break;
        // Selection is counted before the skips below, so symbols that are not drawn in this loop
        // still count.
        if ((s->flags & kSymbolSelected) != 0) {
            staff->flags |= kStaffHoldsSelected;
            ++staff->selectedCount;
        }
        // Left out here, with a flag on the staff recording that it holds such symbols.
        if ((s->key & kKeyLayoutPart) != 0) {
            staff->flags |= kStaffSecondPass;
            continue;
        }
        if ((s->key & kKeyOwnerDrawn) != 0)
            continue;
        ClassicRect r{};
        if (symbol_draw_box(&r, s) != 0)
            draw_symbol(&r, s);
    }
}

StaffRecord* first_staff_of_track(StaffRecord* staff)
{
    // Walks back over continuation staves to the nearest staff without that flag; when there is
    // none, the given staff is returned.
    for (ScoreSymbol* s = staff; s != nullptr; s = s->prev)
        if (symbol_type(s) == kSymStaff && (s->flags & kStaffContinuation) == 0)
            return static_cast<StaffRecord*>(s);
    return staff;
}

ScoreSymbol* staff_command(int16_t code, ScoreSymbol* symbol, void* argument)
{
    auto* staff = static_cast<StaffRecord*>(symbol);
    switch (code) {
    case kCommandHitTest: {
        const auto* r = static_cast<const ClassicRect*>(argument);
        int16_t bottom = 0;
        const int16_t top = line_range(staff, &bottom);
        // ClassicRect edges are inclusive.
        const bool meets = r->left <= kNameAreaRight && r->right >= kNameAreaLeft && r->top <= bottom && r->bottom >= top;
        return meets ? symbol : kCommandOutside;
    }
    case kCommandOpenSettings:
        if ((staff->flags & kStaffContinuation) == 0)
            open_staff_settings(first_staff_of_track(staff));
        return nullptr;
    default:
        return nullptr;
    }
}

int16_t staff_outline(const ClassicRect*, ScoreSymbol* symbol, ClassicRect* out)
{
    const auto* staff = static_cast<const StaffRecord*>(symbol);
    int16_t bottom = 0;
    const int16_t top = line_range(staff, &bottom);
    // A staff without its own metrics takes the unit of the default record, so the outline still
    // has its margin above and below.
    const int16_t unit = staff->metrics != nullptr ? staff->metrics->unit : defaultStaffMetrics.unit;
    *out = ClassicRect{0, int16_t(top - unit), int16_t(staff->width + kOutlineGrowth), int16_t(bottom + unit)};
    return 1;
}

int16_t staff_query(int16_t code, ScoreSymbol*)
{
    switch (code) {
    case 0:
    case 3:
    case 7: return 1;
    case 10: return 2;
    default: return 0;
    }
}

}  // namespace

const SymbolDescriptor staffDescriptor{kSymStaff, staff_measure, staff_draw, staff_command, staff_outline, staff_query};

// A staff without settings counts as an ordinary one of five lines.
int16_t staff_line_count(const StaffRecord* staff) { return staff->settings != nullptr ? staff->settings->lineCount : 5; }

bool staff_is_glued(const StaffRecord* staff) { return (staff->layoutFlags & kStaffLayoutGlued) != 0; }

bool staff_is_shown(const StaffRecord* staff)
{
    return (staff->flags & kSymbolHidden) == 0 && (staff->partFlags & kStaffPartHidden) == 0;
}

int16_t line_offsets(const StaffRecord* staff, int16_t* bottom)
{
    const int n = staff_line_count(staff);
    const int spacing = 2 * staff->lineSpacing;
    // Places fewer lines around the middle of a five-line staff. With lineSpacing 8 lines lie 16
    // apart: five run from 0 to 64, three from 16 to 48, and one sits at 32. The halving drops the
    // remainder, so four lines run from 16 to 64.
    const int top = (2 - (n - 1) / 2) * spacing;
    if (bottom != nullptr)
        *bottom = int16_t(top + (n - 1) * spacing);
    return int16_t(top);
}

int16_t line_range(const StaffRecord* staff, int16_t* bottom)
{
    int16_t low = 0;
    int16_t top = line_offsets(staff, &low);
    // A staff of up to three lines gains one line distance on both sides: with lineSpacing 8, a
    // single line at 32 gives the range 16 to 48, so it has a height to hit.
    if (staff_line_count(staff) <= 3) {
        top = int16_t(top - 2 * staff->lineSpacing);
        low = int16_t(low + 2 * staff->lineSpacing);
    }
    if (bottom != nullptr)
        *bottom = low;
    return top;
}

void draw_staff_lines(const StaffRecord* staff)
{
    const int n = staff_line_count(staff);
    if (staff_is_glued(staff) || n <= 0)
        return;
    const int16_t top = line_offsets(staff, nullptr);
    for (int i = 0; i < n; ++i)
        draw_score_hline(staff, 0, int16_t(top + i * 2 * staff->lineSpacing), staff->width);
}

StaffRecord* first_shown_of_system(const StaffRecord* staff)
{
    for (StaffRecord* s = staff->systemFirst; s != nullptr; s = next_of_system(s))
        if (staff_is_shown(s))
            return s;
    return nullptr;
}

StaffRecord* last_shown_of_system(const StaffRecord* staff)
{
    StaffRecord* last = nullptr;
    for (StaffRecord* s = staff->systemFirst; s != nullptr; s = next_of_system(s))
        if (staff_is_shown(s))
            last = s;
    return last;
}

// Gives the vertical extent of a bar line from its own staff's origin. The result is 0 when
// nothing is to be drawn (hidden or glued staff), 1 when this staff carries the line down to
// another or to its own bottom, and -1 when it carries none and span holds the plain five-line
// height.
int16_t bar_line_span(const ScoreSymbol* barLine, int16_t span[2])
{
    const StaffRecord* staff = staff_of_symbol(barLine);
    if (staff == nullptr || !staff_is_shown(staff) || staff_is_glued(staff))
        return 0;
    const StaffRecord* first = first_shown_of_system(staff);
    const StaffRecord* other = nullptr;
    const bool primary = (barLine->flags & kSymbol8000) == 0;
    const bool ownEnd = staff->settings != nullptr && (staff->settings->flags & kStaffSettingsOwnEndBarLines) != 0;
    // A bar line at the start or end of the staff joins the whole system: the first shown staff
    // carries it to the last shown one, and the others get -1. With own end bar lines set, the end
    // position follows the group rule below instead.
    if (primary && (barLine->position == staff->position || (barLine->position == staff->endPosition && !ownEnd))) {
        if (staff == first)
            other = last_shown_of_system(staff);
    } else if (staff == first || (staff->flags & kStaffBracketStart) != 0) {
        // The group runs to the shown staff before the next staff that starts a group.
        other = staff;
        // Hidden staves are passed over but do not end the group, so the line reaches the last
        // shown staff before the next bracket start.
        for (const StaffRecord* s = next_of_system(staff); s != nullptr && (s->flags & kStaffBracketStart) == 0;
             s = next_of_system(s))
            if (staff_is_shown(s))
                other = s;
    }
    if (other == nullptr) {
        span[0] = 0;
        span[1] = int16_t(8 * staff->lineSpacing);
        return -1;
    }
    int16_t top = line_offsets(staff, nullptr);
    if (staff_line_count(staff) <= 3)
        top = int16_t(top - 2 * staff->lineSpacing);
    // Origins are 16 units apart per step: a staff 20 steps lower whose bottom line is at 64 gives
    // 20 * 16 + 64 = 384. The sum is made in 32 bits because 2048 steps already exceed int16_t;
    // such a reach, or a negative one, becomes 32000.
    int32_t reach = (int32_t(other->yOrigin) - staff->yOrigin) * 16 + reach_bottom(other);
    if (reach < 0 || reach > INT16_MAX)
        reach = kUnboundedReach;
    span[0] = top;
    span[1] = int16_t(reach);
    return 1;
}

// Repeats the beginning of a staff at offset x. The origin is moved for the lines and symbols and
// moved back at the end, so a return added in between would leave later drawing shifted.
void draw_staff_start(StaffRecord* staff, int16_t x)
{
    if (x != 0)
        move_score_origin(x, 0);
    draw_staff_lines(staff);
    // Stops at the first symbol whose position differs from the staff's, so only the opening run
    // is looked at, and of that only symbols marked as line start are drawn.
    for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0 && s->position == staff->position;
         s = s->next) {
        if ((s->key & kKeyLineStart) == 0)
            continue;
        ClassicRect r{};
        if (symbol_draw_box(&r, s) != 0)
            draw_symbol(&r, s);
    }
    if (x != 0)
        move_score_origin(int16_t(-x), 0);
}
