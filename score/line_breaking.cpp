/*
 * Cuts the continuous symbol list of a staff into the lines of the score, and joins the lines back
 * into one list. break_lines splices the record of a staff's next line into the list after the
 * current line's end group, then runs line_end_rule over the line to copy clefs, keys and bar
 * lines forward and to split symbols that cross the end. Copies carry the automatic key bit and
 * first pieces carry flags, and the rejoin functions use both to restore the ends and delete the
 * copies. break_lines, join_all_lines and resplit_range work through the shared breakPass,
 * lineSplitFlag and current window, so none of them can be nested. After rejoin_range,
 * resplit_range cuts the same tracks and ticks again.
 */
#include "score/line_breaking.h"

#include <algorithm>
#include "score/layout_part.h"
#include "score/bar_list.h"
#include "score/layout_edits.h"
#include "score/line_spacing.h"
#include "score/symbol_placement.h"
#include "score/line_table.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"
#include "score/staff_record.h"
#include "score/symbol_placement.h"
#include "score/time_signatures.h"
#include "song/model/edit_slots.h"
#include "song/time/tempo_map.h"

// Set when a rejoin deletes a later piece of an octave shift, layout span or span end.
// join_all_lines and rejoin_range clear it before they start, and rejoin_range returns it.
bool lineSplitFlag = false;

namespace line_breaking_detail {

// The preferences' flag that shows a change at a line's end only at the next line's start.
constexpr uint16_t kPrefsChangesAtLineStart = 0x4;
constexpr uint8_t kPageNumberingBit = 0x04;        // second data byte of the layout settings
constexpr uint16_t kSettingsHideLaterClefs = 0x1000;
constexpr uint8_t kStaffExtraContinued = 0x4;
constexpr uint16_t kSymbolJoinedEnd = kSymbol4000;    // a bar line keeping the end part
// The same bit has another meaning on chords and bar lines, where is_primary reads it as the mark
// of a secondary symbol. A test of this flag therefore has to know the symbol's type first.
constexpr uint16_t kSymbolContinued = kSymbol8000;    // first piece of a split symbol
constexpr uint16_t kSymbolKeyState = 0x2000;

// One compound bar line style with the two simpler styles it turns into when a line ends on it:
// endPart stays at the end of the line, startPart opens the next one.
struct StyleRow {
    int16_t style, endPart, startPart;
};
// Read in both directions: style 7 splits into 2 and 1, and the pair 2 and 1 joins back into 7.
// Each pair of parts must stay unique, because joining returns the first row that matches.
constexpr StyleRow kStyleTable[] = {{1, 0, 1}, {4, 0, 4}, {6, 5, 4}, {7, 2, 1}, {8, 2, 4}, {9, 5, 1}};

// What the pass has made so far for the line being begun.
struct BreakPassState {
    // Reset for each staff line. The two copies are the clef and key placed at the start of
    // nextLine; while they are null none has been made, and once set, later changes in the line
    // are written into them.
    StaffRecord* nextLine = nullptr;
    KeySymbol* keyCopy = nullptr;
    ClefSymbol* clefCopy = nullptr;
} breakPass;

ScoreWindow* win() { return currentScoreWindow; }
bool is_auto(const ScoreSymbol* s) { return (s->key & kKeyAutomatic) != 0; }
// Symbols at kScoreEnd close the list, so loops guarded by this test stop before them and leave
// them in place.
bool at_end(const ScoreSymbol* s) { return s == nullptr || s->position == kScoreEnd || symbol_type(s) == kSymEndMark; }
bool hide_line_end_changes() { return (scorePrefs.layoutOptions & kPrefsChangesAtLineStart) != 0; }
bool is_primary(const ScoreSymbol* s) { return (s->flags & kSymbol8000) == 0; }

// The same staff in the next line: the record of the next system with the same index.
StaffRecord* next_line_of(const StaffRecord* staff)
{
    // The chain holds the staves system by system, so the record after this system's last one
    // begins the next system. Null means there is no next system or it has no staff of this index;
    // break_lines then treats the staff as being on its last line.
    if (staff == nullptr || staff->systemLast == nullptr)
        return nullptr;
    for (StaffRecord* s = staff->systemLast->nextStaff; s != nullptr; s = s->nextStaff) {
        if (s->index == staff->index)
            return s;
        // The search ends with that one system, so a staff missing from it is not matched to a
        // line further down.
        if (s == s->systemLast)
            break;
    }
    return nullptr;
}

// The last symbol of the line's end group: the line-start symbols at the staff's end
// position (the first, then those not automatic), and a secondary chord after them.
ScoreSymbol* end_group(StaffRecord* staff)
{
    // The first match may be automatic. Meeting the end boundary or the closing symbols first
    // gives null, which break_lines reports as a layout error.
    ScoreSymbol* s = staff->next;
    while (!at_end(s) && s != staff->endBoundary && !((s->key & kKeyLineStart) != 0 && s->position == staff->endPosition))
        s = s->next;
    if (at_end(s) || s == staff->endBoundary)
        return nullptr;
    ScoreSymbol* last = s;
    while (last->next != nullptr && (last->next->key & kKeyLineStart) != 0 && last->next->position == staff->endPosition &&
           !is_auto(last->next))
        last = last->next;
    // A secondary chord directly behind the group belongs to this line's end and must stay before
    // the spliced record. The closing chord at kScoreEnd is left out, as it ends the whole list.
    ScoreSymbol* after = last->next;
    if (after != nullptr && symbol_type(after) == kSymChord && (after->flags & kSymbol8000) != 0 && after->position != kScoreEnd)
        last = after;
    return last;
}

// After the line-start group at the position that follows the record (or the record).
ScoreSymbol* after_start_group(ScoreSymbol* record, int32_t position)
{
    // With no such group the record itself is returned, so an insertion after the result lands
    // directly behind the record.
    ScoreSymbol* at = record;
    while (at->next != nullptr && (at->next->key & kKeyLineStart) != 0 && at->next->position == position)
        at = at->next;
    return at;
}

bool staff_glued(const StaffRecord* s) { return (s->layoutFlags & kStaffLayoutGlued) != 0; }

template <typename T>
T* copy_record(const T* from, uint16_t key)
{
    ScoreSymbol* s = new_symbol(key);
    if (s == nullptr)
        return nullptr;
    auto* copy = static_cast<T*>(s);
    // The whole-record assignment below also overwrites the list links and the order of the new
    // symbol. They are saved here and put back, otherwise the copy would point into the list of
    // its source without being linked there. The copy also takes the key passed in and is not
    // selected.
    ScoreSymbol* const links[2] = {copy->next, copy->prev};
    const uint8_t order = copy->order;
    *copy = *from;
    copy->next = links[0];
    copy->prev = links[1];
    static_cast<ScoreSymbol*>(copy)->key = key;   // a key signature has a field of that name
    copy->order = order;
    copy->flags = uint16_t(copy->flags & ~kSymbolSelected);
    return copy;
}

// A bar number for the bar line, by the numbering rule of page mode.
int16_t add_bar_number(StaffRecord* staff, ScoreSymbol* barLine, bool lineStart)
{
    ScoreWindow* w = win();
    // bar_number counts from 0 and the stored number from 1. The display offset enters the
    // interval test below but not the number that is stored.
    const int16_t index = int16_t(bar_number(barLine->position) + 1);
    if ((w->flags & kScorePageMode) != 0) {
        // A positive interval numbers bars throughout the line: with 4, bars 1, 5 and 9 pass since
        // (5 - 1) % 4 is 0. A negative one applies the same test at line starts alone, so -1
        // numbers each line start. Zero gives no numbers. Outside page mode this test is skipped.
        const int16_t c = scorePrefs.barNumberInterval;
        const int32_t shown = index + song_time.bar_display_offset;
        bool wanted = false;
        if (c > 0)
            wanted = (shown - 1) % c == 0;
        else if (c < 0)
            wanted = lineStart && (shown - 1) % c == 0;
        // An unwanted number is a success; 0 is kept for a symbol that could not be made.
        if (!wanted)
            return 1;
    }
    auto* number = static_cast<BarNumberSymbol*>(new_symbol(uint16_t(kSymBarNumber | kKeyAutomatic)));
    if (number == nullptr)
        return 0;
    number->number = index;
    link_symbol_sorted(number, barLine, barLine->position);
    const auto* settings = static_cast<const LayoutSettingsSymbol*>(w->layoutSettings);
    // Reached only when a number was made. The distances are added at line starts other than the
    // window's left tick.
    if ((w->flags & kScorePageMode) != 0 && lineStart && barLine->position != w->leftTick && settings != nullptr &&
        (settings->data[1] & kPageNumberingBit) != 0) {
        auto* d = static_cast<LineStartDistanceSymbol*>(new_symbol(uint16_t(kSymLineStartDistances | kKeyAutomatic)));
        if (d == nullptr)
            return 0;
        d->distances[0] = scoreConstants.words[kConstLineStartDistances];
        d->distances[1] = scoreConstants.words[kConstLineStartDistances + 1];
        d->columnType = kSymGraceChord;
        link_symbol_sorted(d, barLine, barLine->position);
    }
    (void)staff;
    return 1;
}

// The compound style of a bar line split: an automatic bar line with the start part after
// the line-start group at its position; its own style becomes 0.
int16_t split_first_bar_line(BarLineSymbol* bar)
{
    // Used where no earlier line of the window can hold the end part. A bar line of style 8
    // becomes style 0 and gains an automatic one of style 4 behind the line-start group; the end
    // part 2 is dropped.
    const BarStyleParts parts = split_bar_style(bar->style);
    bar->style = 0;
    if (parts.startPart < 0)
        return 1;
    auto* start = static_cast<BarLineSymbol*>(new_symbol(kAutoBarLineKey));
    if (start == nullptr)
        return 0;
    start->style = uint8_t(parts.startPart);
    // Marked secondary, so the line rules do not number it, copy it to the next line or split it
    // again.
    start->flags |= kSymbol8000;
    start->position = bar->position;
    insert_symbol_after(after_start_group(bar, bar->position), start);
    return 1;
}

// A note is drawn on the record of its line: its own staff's, or for a note shown on another
// staff of its part the record of that staff in the same system.
void note_to_line(StaffRecord* staff, NoteSymbol* note)
{
    if (note->staff == nullptr || note->staff == staff)
        return;
    StaffRecord* same = staff;
    // The note belongs to another staff, so its record is looked up by index within the system of
    // the line at hand. Indices start at 1, hence the step of index - 1, and the result is used
    // only if its index really matches.
    if (note->staff->index != staff->index && staff->systemFirst != nullptr)
        same = staff_chain_step(staff->systemFirst, int16_t(note->staff->index - 1));
    if (same != nullptr && same->index == note->staff->index)
        note->staff = same;
}

int16_t line_end_rule(StaffRecord* staff, ScoreSymbol* s, int32_t lineEnd)
{
    // Applies the line rules to one symbol of a staff line; lineEnd is the tick where the next
    // line starts. With no next line it still sets the staff of chords and notes and numbers the
    // bars, but copies and splits nothing forward. Returns 0 only when a symbol could not be made.
    ScoreWindow* w = win();
    StaffRecord* next = breakPass.nextLine;
    switch (symbol_type(s)) {
    case kSymNote: note_to_line(staff, static_cast<NoteSymbol*>(s)); return 1;
    case kSymChord:
    case kSymGraceChord: {
        auto* chord = static_cast<ChordSymbol*>(s);
        chord->staff = staff;
        // A line whose first chord stands at its start tick gets a secondary chord at its end
        // tick, placed just before the next line's record so that it is the last symbol of this
        // line. Being secondary, it does not give rise to another one.
        if (next != nullptr && is_primary(s) && s->position == staff->position && symbol_type(s) == kSymChord) {
            auto* add = static_cast<ChordSymbol*>(new_symbol(kAutoSecondaryChordKey));
            if (add == nullptr)
                return 0;
            add->flags |= kSymbol8000;
            add->position = lineEnd;
            add->staff = staff;
            insert_symbol_before(next, add);
            // Ties the end chords of a system together from top to bottom. The staff above has
            // already been broken, so the symbol before its end boundary is its own end chord.
            // This depends on the staves being handled in chain order.
            if (staff != staff->systemFirst) {
                const StaffRecord* above = previous_staff(staff);
                ScoreSymbol* last = above != nullptr && above->endBoundary != nullptr ? above->endBoundary->prev : nullptr;
                if (last != nullptr && symbol_type(last) == kSymChord && (is_auto(last) || last->position == kScoreEnd))
                    static_cast<ChordSymbol*>(last)->nextStaffColumn = add;
            }
        }
        return 1;
    }
    case kSymBarLine: {
        auto* bar = static_cast<BarLineSymbol*>(s);
        // Only the first shown staff of a system carries numbers. The bar line at the line's end
        // is left out, because the same tick is numbered at the start of the next line.
        if (is_primary(s) && s->position != lineEnd && staff == first_shown_of_system(staff))
            if (add_bar_number(staff, s, s->position == staff->position) == 0)
                return 0;
        if (is_primary(s) && s->position == w->leftTick && s->position != lineEnd && split_first_bar_line(bar) == 0)
            return 0;
        // The bar line that opens this line is repeated as a plain one at the start of the next.
        // The copy is not marked secondary, so it is repeated again when that next line is
        // processed, and this way reaches the lines after it.
        if (next != nullptr && is_primary(s) && s->position == staff->position) {
            auto* plain = static_cast<BarLineSymbol*>(new_symbol(kAutoBarLineKey));
            if (plain == nullptr)
                return 0;
            plain->style = 0;
            if (!staff_is_shown(next) || staff_glued(next))
                plain->flags |= kSymbolHidden;
            link_symbol_sorted(plain, next, lineEnd);
            return 1;
        }
        // A compound bar line at the break is shared between the two lines. Style 6 leaves 5 here
        // and puts an automatic, secondary 4 behind the next line's start group. The flag set here
        // tells rejoin_rule to look for that second part; a style that is not in the table stays
        // whole.
        if (next != nullptr && s->position == lineEnd) {
            const BarStyleParts parts = split_bar_style(bar->style);
            if (parts.startPart < 0)
                return 1;
            bar->style = uint8_t(parts.endPart);
            bar->flags |= kSymbolJoinedEnd;
            auto* start = static_cast<BarLineSymbol*>(new_symbol(kAutoBarLineKey));
            if (start == nullptr)
                return 0;
            start->style = uint8_t(parts.startPart);
            start->flags |= kSymbol8000;
            start->position = lineEnd;
            insert_symbol_after(after_start_group(next, lineEnd), start);
        }
        return 1;
    }
    case kSymTimeSignature: {
        // A time signature matters to the next line only when it stands exactly at the break; one
        // earlier in the line is not repeated.
        if (next == nullptr || s->position != lineEnd)
            return 1;
        auto* sig = static_cast<TimeSignatureSymbol*>(s);
        uint16_t key = kAutoSignatureKey;
        if ((s->key & kKeyLinked) != 0)
            key |= kKeyLinked;
        TimeSignatureSymbol* copy = copy_record(sig, key);
        if (copy == nullptr)
            return 0;
        copy->flags = uint16_t(sig->flags & ~(kTimeBoxKept | kSymbolSelected | kSymbolHidden));
        if ((key & kKeyLinked) == 0)
            copy->link = nullptr;
        ScoreSymbol* last = after_start_group(next, lineEnd);
        // If the start group ends with a bar line that is not its sole member, the signature goes
        // in front of it, which keeps the start part of a split bar line last. A bar line that
        // stands alone directly behind the record stays in front of the signature.
        if (last != next && symbol_type(last) == kSymBarLine && last->prev != next && (last->prev->key & kKeyLineStart) != 0 &&
            last->prev->position == lineEnd)
            insert_symbol_before(last, copy);
        else
            insert_symbol_after(last, copy);
        // The copy took its flags before this, so it stays visible while the signature at the
        // line's end is hidden.
        if (hide_line_end_changes())
            s->flags |= kSymbolHidden;
        return 1;
    }
    case kSymKey: {
        auto* key = static_cast<KeySymbol*>(s);
        // The record keeps the key its line begins with; keys further along the line change the
        // next line's record instead.
        if (s->position == staff->position)
            staff->keySignature = uint8_t(key->key);
        // The key at the start of the line is copied forward once. When the next line is
        // processed, that copy stands at its start and is copied on again, so the key reaches the
        // following lines without being looked up backwards.
        if (next != nullptr && breakPass.keyCopy == nullptr && s->position == staff->position) {
            breakPass.keyCopy = copy_record(key, kKeyCopyKey);
            if (breakPass.keyCopy == nullptr)
                return 0;
            breakPass.keyCopy->flags = uint16_t(breakPass.keyCopy->flags & ~(kSymbolHidden | kSymbol8000));
            if (staff_glued(staff))
                breakPass.keyCopy->flags |= kSymbolHidden;
            link_symbol_sorted(breakPass.keyCopy, next, lineEnd);
            next->keySignature = uint8_t(key->key);
            return 1;
        }
        if ((s->key & kKeyLinked) != 0 && s->position == lineEnd && hide_line_end_changes())
            s->flags |= kSymbolHidden;
        if (breakPass.keyCopy != nullptr) {
            // a later key of the line is what the next line starts with
            breakPass.keyCopy->key = int8_t(key->key);
            breakPass.keyCopy->previousKey = int8_t(key->key);
            breakPass.keyCopy->flags = uint16_t((breakPass.keyCopy->flags & ~kSymbolKeyState) | (key->flags & kSymbolKeyState));
            if (breakPass.clefCopy != nullptr)
                breakPass.keyCopy->clef = breakPass.clefCopy->clef;
            if (next != nullptr)
                next->keySignature = uint8_t(key->key);
        }
        return 1;
    }
    case kSymClef:
    case kSymClefVariant: {
        auto* clef = static_cast<ClefSymbol*>(s);
        if (s->position == staff->position)
            staff->clef = clef->clef;
        // Works like the key above: the clef opening the line is copied once, and later clefs
        // change the copy. The copy is hidden on a glued staff, or in page mode when the settings
        // hide later clefs and the next line's first symbol lies after the window's start tick.
        if (next != nullptr && breakPass.clefCopy == nullptr && s->position == staff->position) {
            breakPass.clefCopy = copy_record(clef, kClefCopyKey);
            if (breakPass.clefCopy == nullptr)
                return 0;
            breakPass.clefCopy->flags = uint16_t(breakPass.clefCopy->flags & ~(kSymbolHidden | kSymbol8000));
            ScoreSymbol* first = next->next;
            const auto* settings = w->layoutSettings;
            if (staff_glued(staff) || ((w->flags & kScorePageMode) != 0 && first != nullptr && first->position > w->startTick &&
                                       settings != nullptr && (settings->flags & kSettingsHideLaterClefs) != 0))
                breakPass.clefCopy->flags |= kSymbolHidden;
            breakPass.clefCopy->position = lineEnd;
            // The clef goes directly behind the opening bar line, or behind the record when there
            // is none.
            if (first != nullptr && symbol_type(first) == kSymBarLine && first->position == lineEnd)
                insert_symbol_after(first, breakPass.clefCopy);
            else
                insert_symbol_after(next, breakPass.clefCopy);
            next->clef = clef->clef;
            return 1;
        }
        if ((s->key & kKeyLinked) != 0 && s->position == lineEnd && hide_line_end_changes())
            s->flags |= kSymbolHidden;
        if (breakPass.clefCopy != nullptr) {
            // The key copy stores a clef as well, so both copies are updated together, whichever
            // of them was made first.
            breakPass.clefCopy->clef = clef->clef;
            if (breakPass.keyCopy != nullptr)
                breakPass.keyCopy->clef = clef->clef;
            if (next != nullptr)
                next->clef = clef->clef;
        }
        return 1;
    }
    case kSymOctaveShift: {
        auto* shift = static_cast<OctaveShiftSymbol*>(s);
        // The end is computed in 64 bits because position plus length can exceed 32. A shift that
        // ends exactly at the break needs no second piece.
        if (next == nullptr || int64_t(s->position) + shift->length <= lineEnd || s->position >= lineEnd)
            return 1;
        OctaveShiftSymbol* copy = copy_record(shift, uint16_t(s->key | kKeyAutomatic));
        if (copy == nullptr)
            return 0;
        // A shift at 1000 with length 2000 and a break at 1800 keeps 800 here and passes 1200 on.
        // If the second piece crosses its own line's end, it is split again when that line is
        // processed.
        copy->length = int32_t(int64_t(s->position) + shift->length - lineEnd);
        copy->flags = uint16_t(copy->flags & ~kSymbolContinued);
        shift->length = lineEnd - s->position;
        shift->flags |= kSymbolContinued;
        link_symbol_sorted(copy, next, lineEnd);
        return 1;
    }
    case kSymLayoutSpan: {
        auto* span = static_cast<LayoutSpanSymbol*>(s);
        if (next == nullptr || span->endPosition <= lineEnd || s->position >= lineEnd)
            return 1;
        LayoutSpanSymbol* copy = copy_record(span, uint16_t(s->key | kKeyAutomatic));
        if (copy == nullptr)
            return 0;
        copy->position = lineEnd;
        copy->extra = uint8_t(copy->extra & ~kCapStart);
        copy->flags = uint16_t(copy->flags & ~(kSymbolContinued | kSymbolJoinedEnd));
        span->endPosition = lineEnd;
        span->flags |= kSymbolContinued;
        // The end cap belongs to the last piece. The copy was made before this and keeps it, while
        // the first piece gives it up and records that in a flag, so that rejoining can restore
        // it.
        if ((span->extra & kCapEnd) != 0) {
            span->extra = uint8_t(span->extra & ~kCapEnd);
            span->flags |= kSymbolJoinedEnd;
        } else {
            copy->extra = uint8_t(copy->extra & ~kCapEnd);
        }
        link_symbol_sorted(copy, next, lineEnd);
        return 1;
    }
    case kSymPageText: {
        // Text on a staff that is not shown would vanish with it, so it moves to the first shown
        // staff of the system. break_lines has just hidden the symbol, which is why the hidden
        // flag is cleared. The position is raised to the target line's start if it lies before it.
        if ((s->flags & kSymbol8000) == 0 || staff_is_shown(staff))
            return 1;
        StaffRecord* shown = first_shown_of_system(staff);
        if (shown == nullptr || shown == staff)
            return 1;
        unlink_symbol(s);
        s->flags = uint16_t(s->flags & ~kSymbolHidden);
        link_symbol_sorted(s, shown, std::max(s->position, shown->position));
        return 1;
    }
    case kSymSpanEnd:
    case kSymSpanEndPlain: {
        auto* span = static_cast<SpanEndSymbol*>(s);
        if (next == nullptr || span->endPosition <= lineEnd || s->position >= lineEnd)
            return 1;
        SpanEndSymbol* copy = copy_record(span, uint16_t(s->key | kKeyAutomatic));
        if (copy == nullptr)
            return 0;
        // The copy was taken before the first piece changed: it keeps the end cap and loses the
        // start cap, and the first piece does the reverse.
        copy->extra = uint8_t(copy->extra & ~kCapStart);
        copy->flags = uint16_t(copy->flags & ~kSymbolContinued);
        span->extra = uint8_t(span->extra & ~kCapEnd);
        span->endPosition = lineEnd;
        span->flags |= kSymbolContinued;
        if (symbol_type(s) == kSymSpanEnd) {
            // The copy of this type takes the two heights in reverse order and the opposite bend;
            // the plain type continues unchanged.
            std::swap(copy->heights[0], copy->heights[1]);
            copy->bend = int16_t(-copy->bend);
        }
        link_symbol_sorted(copy, next, lineEnd);
        return 1;
    }
    default: return 1;
    }
}

// The rule for the symbols of the last line.
int16_t last_line_rule(StaffRecord* staff, ScoreSymbol* s)
{
    // Nothing follows the last line, so this makes no copies and splits nothing. It sets the staff
    // of notes and chords, numbers the bars except at the closing bar line, and notes the clef and
    // key the line starts with.
    switch (symbol_type(s)) {
    case kSymNote: note_to_line(staff, static_cast<NoteSymbol*>(s)); return 1;
    case kSymChord:
    case kSymGraceChord: static_cast<ChordSymbol*>(s)->staff = staff; return 1;
    case kSymBarLine:
        if (is_primary(s) && s->position != staff->endPosition && staff == first_shown_of_system(staff))
            return add_bar_number(staff, s, s->position == staff->position);
        return 1;
    case kSymKey:
        if (s->position == staff->position)
            staff->keySignature = uint8_t(static_cast<KeySymbol*>(s)->key);
        return 1;
    case kSymClef:
    case kSymClefVariant:
        if (s->position == staff->position)
            staff->clef = static_cast<ClefSymbol*>(s)->clef;
        return 1;
    default: return 1;
    }
}

// The last system ends at its end group: the right tick there, the symbols after it go.
void truncate_at(StaffRecord* system, int32_t position)
{
    ScoreWindow* w = win();
    w->rightTick = position;
    // The selection has to go before the symbols are deleted, or the window would keep a pointer
    // to a freed one. Its staff is looked up first, while the symbol is still in the list.
    if (w->selectedSymbol != nullptr && w->selectedSymbol->position >= position && w->selectedSymbol->position != kScoreEnd) {
        // forgotten; the editor bar shows its part's list instead
        const StaffRecord* owner = staff_of_symbol(w->selectedSymbol);
        w->selectedSymbol = nullptr;
        if (owner != nullptr && owner->track >= 0 && owner->track < kEditSlots && edit_slot_table.in_use[owner->track] != 0)
            w->editorBar.currentList = get_edit_list(owner->track);
    }
    // Each staff is cut behind its own end group. The closing symbols at kScoreEnd and whatever
    // lies from the end boundary on are kept.
    for (StaffRecord* s = system->systemFirst; s != nullptr; s = s->nextStaff) {
        ScoreSymbol* group = end_group(s);
        if (group != nullptr) {
            for (ScoreSymbol* t = group->next; !at_end(t) && t != s->endBoundary;) {
                ScoreSymbol* after = t->next;
                delete_symbol(t);
                t = after;
            }
            if (s == system->systemFirst) {
                // The column chain ends at the closing chord: after its last column before the
                // end group, which a lower staff's chord heads when the first staff has none
                // there (a later rest of the lower staff would otherwise leave the chain).
                ChordSymbol* before = prev_chord(group, false);
                while (before != nullptr && before->nextInTime != nullptr && before->nextInTime->position < group->position)
                    before = before->nextInTime;
                ScoreSymbol* closing = group->next;
                while (closing != nullptr && !(symbol_type(closing) == kSymChord && closing->position == kScoreEnd))
                    closing = closing->next;
                // Skips the columns just deleted; without this link the chain would still lead
                // into freed chords.
                if (before != nullptr && closing != nullptr)
                    before->nextInTime = static_cast<ChordSymbol*>(closing);
            }
        }
        if (s == s->systemLast)
            break;
    }
}

int16_t add_page_symbols(StaffRecord* staff)
{
    ScoreWindow* w = win();
    // Applies to one staff of the page, the first shown one of the first system; the other staves
    // return success at once. The header belongs to page 0, and the page symbol can be switched
    // off for that page alone.
    if ((w->flags & kScorePageMode) == 0 || staff != first_shown_of_system(w->firstStaff))
        return 1;
    if (w->pageIndex == 0) {
        ScoreSymbol* header = new_symbol_after(staff, uint16_t(kSymPageHeader | kKeyAutomatic));
        if (header == nullptr)
            return 0;
        header->position = staff->position;
    }
    if ((scorePrefs.pageOptions & kPageAutomaticSymbol) != 0 && (w->pageIndex != 0 || (scorePrefs.pageOptions & kPageNotOnFirst) == 0)) {
        ScoreSymbol* page = new_symbol_after(staff, uint16_t(kSymPageSymbol | kKeyAutomatic));
        if (page == nullptr)
            return 0;
        page->position = staff->position;
    }
    return 1;
}

// The rejoin rule of one symbol of a first-line staff; the symbol to go on from.
ScoreSymbol* rejoin_rule(StaffRecord* staff, ScoreSymbol* s)
{
    // Taken before anything is deleted, so the caller can go on even when the symbol itself is
    // gone.
    ScoreSymbol* after = s->next;
    const uint8_t type = symbol_type(s);
    auto remove = [&](bool piece) {
        // True for the later pieces of a split symbol, false for repeated or generated symbols,
        // whose removal does not count as undoing a split.
        if (piece)
            lineSplitFlag = true;
        if (type == kSymLayoutSpan) {
            unlink_symbol(s);
            free_layout_symbol(s);
        } else {
            delete_symbol(s);
        }
    };
    switch (type) {
    case kSymNote: note_to_line(staff, static_cast<NoteSymbol*>(s)); return after;
    case kSymChord:
    case kSymGraceChord:
        if (is_auto(s))
            remove(false);
        else
            static_cast<ChordSymbol*>(s)->staff = staff;
        return after;
    case kSymBarLine: {
        if (is_auto(s)) {
            remove(false);
            return after;
        }
        if ((s->flags & kSymbolJoinedEnd) != 0) {
            // The start part stands at the same tick, so the search ends with that tick. An end
            // part 5 here and a start part 4 there give style 6 again; a pair that is not in the
            // table leaves the style as it is.
            for (ScoreSymbol* t = s->next; t != nullptr && t->position == s->position; t = t->next)
                if (symbol_type(t) == kSymBarLine && (t->flags & kSymbol8000) != 0) {
                    const int16_t joined = join_bar_style(static_cast<BarLineSymbol*>(s)->style, static_cast<BarLineSymbol*>(t)->style);
                    if (joined >= 0)
                        static_cast<BarLineSymbol*>(s)->style = uint8_t(joined);
                    break;
                }
            s->flags = uint16_t(s->flags & ~kSymbolJoinedEnd);
        }
        return after;
    }
    case kSymOctaveShift: {
        if (is_auto(s)) {
            remove(true);
            return after;
        }
        auto* shift = static_cast<OctaveShiftSymbol*>(s);
        if ((s->flags & kSymbolContinued) != 0) {
            // Continuing the earlier numbers: the first piece covers 1000 to 1800, the later one
            // starts at 1800 with length 1200, the end becomes 3000 and the length 2000 again.
            int64_t end = int64_t(s->position) + shift->length;
            for (ScoreSymbol* t = s->next; !at_end(t); t = t->next)
                if (symbol_type(t) == kSymOctaveShift && is_auto(t) && static_cast<OctaveShiftSymbol*>(t)->kind == shift->kind)
                    end = int64_t(t->position) + static_cast<OctaveShiftSymbol*>(t)->length;
            shift->length = int32_t(end - s->position);
        }
        s->flags = uint16_t(s->flags & ~kSymbolContinued);
        return after;
    }
    case kSymLayoutSpan: {
        if (is_auto(s)) {
            remove(true);
            return after;
        }
        auto* span = static_cast<LayoutSpanSymbol*>(s);
        if ((s->flags & kSymbolJoinedEnd) != 0)
            span->extra |= kCapEnd;
        // Pieces are matched by their sequence number. The loop does not stop at the first match,
        // so with several later pieces the last one supplies the end.
        if ((s->flags & (kSymbolJoinedEnd | kSymbolContinued)) != 0)
            for (ScoreSymbol* t = s->next; !at_end(t); t = t->next)
                if (symbol_type(t) == kSymLayoutSpan && static_cast<LayoutSpanSymbol*>(t)->sequence == span->sequence)
                    span->endPosition = static_cast<LayoutSpanSymbol*>(t)->endPosition;
        s->flags = uint16_t(s->flags & ~(kSymbolJoinedEnd | kSymbolContinued));
        return after;
    }
    case kSymKey:
    case kSymClef:
    case kSymClefVariant:
        if (is_auto(s))
            remove(false);
        else
            s->flags = uint16_t(s->flags & ~kSymbol8000);
        return after;
    case kSymSpanEnd:
    case kSymSpanEndPlain: {
        if (is_auto(s)) {
            remove(true);
            return after;
        }
        auto* span = static_cast<SpanEndSymbol*>(s);
        if ((s->flags & kSymbolContinued) != 0) {
            // As with layout spans, the last matching piece decides, here by type and link. It
            // also returns the end cap that splitting took from the first piece.
            for (ScoreSymbol* t = s->next; !at_end(t); t = t->next)
                if ((t->key & 0xFF) == (s->key & 0xFF) && static_cast<SpanEndSymbol*>(t)->link == span->link) {
                    span->endPosition = static_cast<SpanEndSymbol*>(t)->endPosition;
                    span->extra = uint8_t((span->extra & ~kCapEnd) | (t->extra & kCapEnd));
                }
            s->flags = uint16_t(s->flags & ~kSymbolContinued);
        }
        return after;
    }
    default:
        if (is_auto(s))
            remove(false);
        return after;
    }
}

// The later pieces of a symbol are automatic: rejoining the first piece must read them
// before they go, so each first piece is rejoined before the pieces after it are deleted.
void rejoin_list(StaffRecord* staff, int32_t from, int32_t to)
{
    // first the first pieces take back their ends, then the automatic symbols go
    for (ScoreSymbol* s = staff->next; !at_end(s); s = s->next)
        if (!is_auto(s) && s->position >= from && s->position <= to)
            rejoin_rule(staff, s);
    // The rule returns the symbol to go on from, since the current one may just have been freed.
    for (ScoreSymbol* s = staff->next; !at_end(s);) {
        if (is_auto(s) && s->position >= from && s->position <= to)
            s = rejoin_rule(staff, s);
        else
            s = s->next;
    }
}

// Records of later lines carry the continuation flag. A staff's symbol list begins at its
// first-line record and runs on through the later lines.
bool first_line_record(const StaffRecord* s) { return (s->flags & kStaffContinuation) == 0; }

}  // namespace line_breaking_detail

using line_breaking_detail::StyleRow;

// Both parts are -1 for a style that has no row, and callers test for a negative part before
// storing it.
BarStyleParts split_bar_style(int16_t style)
{
    using namespace line_breaking_detail;
    for (const StyleRow& r : kStyleTable)
        if (r.style == style)
            return BarStyleParts{r.endPart, r.startPart};
    return BarStyleParts{-1, -1};
}

// The reverse of split_bar_style: 2 and 4 give 8. The result is -1 when no row has this pair.
int16_t join_bar_style(int16_t endPart, int16_t startPart)
{
    using namespace line_breaking_detail;
    for (const StyleRow& r : kStyleTable)
        if (r.endPart == endPart && r.startPart == startPart)
            return r.style;
    return -1;
}

// Expects the staff records of the lines to exist with their positions set, and the symbols to be
// joined in the first line's list. Returns 0 at the first failure, before the joined flag is
// cleared and before anything is placed.
int16_t break_lines()
{
    using namespace line_breaking_detail;
    ScoreWindow* w = win();
    if (w == nullptr)
        return 0;
    // The chain runs system by system, so a line is reached after the line above it has handed
    // over its part of the list. In another order a record would be processed before it has any
    // symbols.
    for (StaffRecord* staff = w->firstStaff; staff != nullptr; staff = staff->nextStaff) {
        ScoreSymbol* group = end_group(staff);
        if (group == nullptr) {
            layoutErrorCode = 1;
            return 0;
        }
        if (add_page_symbols(staff) == 0)
            return 0;
        StaffRecord* next = next_line_of(staff);
        if (next != nullptr) {
            // the next line's record goes in after the end group and takes the end boundary
            next->prev = group;
            next->next = group->next;
            if (group->next != nullptr)
                group->next->prev = next;
            group->next = next;
            // The next line inherits the old boundary and becomes the boundary of this one. With A
            // ending at X, splicing in B gives A ending at B and B ending at X; the same step
            // later puts C between B and X.
            next->endBoundary = staff->endBoundary;
            staff->endBoundary = next;
            next->extra = uint8_t(next->extra & ~kStaffExtraContinued);
            breakPass = BreakPassState{next, nullptr, nullptr};
            const int32_t lineEnd = next->position;
            const bool hidden = !staff_is_shown(staff);
            for (ScoreSymbol* s = staff->next; s != nullptr && s != next;) {
                // Saved first because the rule can move the symbol to another staff. Symbols
                // inserted directly behind the current one are not visited either.
                ScoreSymbol* after = s->next;
                if (hidden)
                    s->flags |= kSymbolHidden;
                if (line_end_rule(staff, s, lineEnd) == 0)
                    return 0;
                s = after;
            }
        } else {
            for (ScoreSymbol* s = staff->next; s != nullptr && s != staff->endBoundary && !at_end(s); s = s->next)
                if (last_line_rule(staff, s) == 0)
                    return 0;
            // The first bar line of the last line is split without a test of its position. One
            // that is already plain has no row in the style table and is left as it is.
            ScoreSymbol* bar = staff->next;
            while (bar != nullptr && !at_end(bar) && symbol_type(bar) != kSymBarLine)
                bar = bar->next;
            if (bar != nullptr && !at_end(bar) && split_first_bar_line(static_cast<BarLineSymbol*>(bar)) == 0)
                return 0;
            // The last bar line that is not automatic closes the music, so a compound style is
            // reduced to its end part, for example 7 to 2.
            ScoreSymbol* last = nullptr;
            for (ScoreSymbol* s = staff->next; s != nullptr && !at_end(s) && s != staff->endBoundary; s = s->next)
                if (symbol_type(s) == kSymBarLine && !is_auto(s))
                    last = s;
            if (last != nullptr) {
                const BarStyleParts parts = split_bar_style(static_cast<BarLineSymbol*>(last)->style);
                if (parts.endPart >= 0)
                    static_cast<BarLineSymbol*>(last)->style = uint8_t(parts.endPart);
            }
        }
        // Waits for the system's last staff, because cutting goes through the whole system and
        // needs its staves already broken. Once the end tick is reached the loop stops, even if
        // records of further systems follow.
        if (staff == staff->systemLast && (next == nullptr || group->position >= w->endTick)) {
            truncate_at(staff, group->position);
            break;
        }
    }
    w->flags = uint16_t(w->flags & ~kScoreJoined);
    StaffRecord* current = staff_chain_step(w->firstStaff, w->currentStaffIndex);
    // The stored index may no longer lead to a staff. The last shown staff of the chain is used
    // then.
    if (current == nullptr)
        for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
            if (staff_is_shown(s))
                current = s;
    w->currentStaff = current;
    currentStaff = current;
    int16_t systems = 0;
    // A record without a link to its system's first staff counts as a system of its own.
    for (const StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
        if (s == s->systemFirst || s->systemFirst == nullptr)
            ++systems;
    if (w->firstStaff != nullptr)
        space_systems(w->firstStaff, line_of_tick(w->firstStaff->position), systems, 1);
    place_all_symbols(w->firstStaff, w->leftTick, w->rightTick);
    stack_staves();
    // the nearest shown staff: the next one, else the one before
    if (current != nullptr && !staff_is_shown(current)) {
        StaffRecord* shown = nullptr;
        for (StaffRecord* s = current->nextStaff; s != nullptr && shown == nullptr; s = s->nextStaff)
            if (staff_is_shown(s))
                shown = s;
        StaffRecord* before = nullptr;
        for (StaffRecord* s = w->firstStaff; s != current && s != nullptr; s = s->nextStaff)
            if (staff_is_shown(s))
                before = s;
        if (shown == nullptr)
            shown = before;
        if (shown != nullptr) {
            w->currentStaff = shown;
            currentStaff = shown;
        }
    }
    return 1;
}

void join_all_lines(ScoreWindow* w)
{
    using namespace line_breaking_detail;
    if (w == nullptr)
        return;
    // The helpers work on the current window, so the given one is made current for the duration
    // and the former one is put back at the end.
    ScoreWindow* kept = currentScoreWindow;
    currentScoreWindow = w;
    w->flags |= kScoreJoined;
    lineSplitFlag = false;
    for (StaffRecord* staff = w->firstStaff; staff != nullptr; staff = staff->nextStaff) {
        if (!first_line_record(staff))
            continue;
        staff->position = w->leftTick;
        // Removes the later-line records of this staff from the chain. After a removal the
        // position stays on the record before it, so its new successor is examined next; records
        // of other staves are stepped over.
        for (StaffRecord* before = staff; before != nullptr && before->nextStaff != nullptr;) {
            StaffRecord* c = before->nextStaff;
            if (first_line_record(c) || c->index != staff->index) {
                before = c;
                continue;
            }
            // its symbols back into the first line's list; the record leaves the chain
            if (c->prev != nullptr && c->prev->next == c) {
                c->prev->next = c->next;
                if (c->next != nullptr)
                    c->next->prev = c->prev;
            }
            // With A ending at B, B at C and C at X, removing B makes A end at C, and removing C
            // makes it end at X, which undoes the splicing of break_lines.
            if (staff->endBoundary == c)
                staff->endBoundary = c->endBoundary;
            before->nextStaff = c->nextStaff;
            // The current staff must not keep pointing at a record that is about to be released.
            if (w->currentStaff == c) {
                w->currentStaff = w->firstStaff;
                currentStaff = w->firstStaff;
            }
            release_symbol_record(c);
        }
    }
    // The lists are rejoined after the later records are gone, so the search for later pieces runs
    // through one continuous list.
    rebuild_staff_chain();
    for (StaffRecord* staff = w->firstStaff; staff != nullptr; staff = staff->nextStaff)
        rejoin_list(staff, INT32_MIN, INT32_MAX);
    rejoin_layout_symbols(w);
    currentScoreWindow = kept;
}

// Undoes the splits of the chosen tracks between two ticks, both included, and leaves the line
// records in place. Track n is chosen by bit n, so tracks outside 0 to 31 are skipped. Returns 1
// when a later piece of a split symbol was deleted.
int16_t rejoin_range(uint32_t trackMask, int32_t from, int32_t to)
{
    using namespace line_breaking_detail;
    ScoreWindow* w = win();
    if (w == nullptr)
        return 0;
    lineSplitFlag = false;
    // Starting from the first-line records is enough, as their lists run on through the later
    // lines. Chords in the range are set to the first-line record here; resplit_range gives them
    // the record of their own line again.
    for (StaffRecord* staff = w->firstStaff; staff != nullptr; staff = staff->nextStaff)
        if (first_line_record(staff) && staff->track >= 0 && staff->track < 32 && (trackMask >> staff->track & 1u) != 0)
            rejoin_list(staff, from, to);
    return lineSplitFlag ? 1 : 0;
}

int16_t resplit_range(uint32_t trackMask, int32_t from, int32_t to)
{
    using namespace line_breaking_detail;
    ScoreWindow* w = win();
    if (w == nullptr)
        return 0;
    for (StaffRecord* staff = w->firstStaff; staff != nullptr; staff = staff->nextStaff) {
        if (staff->track < 0 || staff->track >= 32 || (trackMask >> staff->track & 1u) == 0)
            continue;
        StaffRecord* next = next_line_of(staff);
        // Starts afresh for each line. The clef and key copies are made again only if the symbols
        // at the line's start lie within the range.
        breakPass = BreakPassState{next, nullptr, nullptr};
        const int32_t lineEnd = next != nullptr ? next->position : staff->endPosition;
        for (ScoreSymbol* s = staff->next; s != nullptr && s != staff->endBoundary && !at_end(s);) {
            ScoreSymbol* after = s->next;
            // Symbols outside the range are passed over, since the rules would otherwise add their
            // copies and bar numbers a second time.
            if (s->position >= from && s->position <= to && line_end_rule(staff, s, lineEnd) == 0)
                return 0;
            s = after;
        }
    }
    return 1;
}

// A spanning layout symbol cut at line ends takes back the end of its last later piece of the
// same pairing number.
void rejoin_layout_symbols(ScoreWindow* w)
{
    using namespace line_breaking_detail;
    if (w == nullptr || w->layoutSymbols == nullptr)
        return;
    // Starts behind the list's first node, which is its head. Symbols that carry neither of the
    // two split flags were not cut and are skipped.
    for (ScoreSymbol* s = w->layoutSymbols->next; s != nullptr; s = s->next) {
        if (symbol_type(s) != kSymLayoutSpan || is_auto(s) || (s->flags & (kSymbol4000 | kSymbol8000)) == 0)
            continue;
        auto* span = static_cast<LayoutSpanSymbol*>(s);
        // Pieces ending at 3072, 6144 and 9000 with one sequence number leave 9000 in the first,
        // because each match overwrites the one before. The later pieces are only read here, not
        // deleted.
        for (ScoreSymbol* t = s->next; t != nullptr; t = t->next)
            if (symbol_type(t) == kSymLayoutSpan && static_cast<LayoutSpanSymbol*>(t)->sequence == span->sequence)
                span->endPosition = static_cast<LayoutSpanSymbol*>(t)->endPosition;
        s->flags = uint16_t(s->flags & ~(kSymbol4000 | kSymbol8000));
    }
}
