/*
 * Keeps the undo state of page layout edits, converts positions between ticks and layout
 * positions, and changes, cuts or stores the current window's layout. Layout symbols normally
 * stand at ticks. Taking or swapping a snapshot, and saving, first normalises them through the
 * line table and then maps them back, so each such step brackets its work with
 * normalise_layout_symbols and layout_symbols_to_ticks. The snapshot owns a deep copy of the line
 * table and of the symbols behind the list head, and a swap exchanges these with the live ones.
 * The flags taken, edited and normalised in snapshotValues tie the functions together and guard
 * against mapping twice or copying over an existing snapshot.
 */
#include "score/layout_edits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>
#include "score/bar_list.h"
#include "score/line_breaking.h"
#include "score/line_table.h"
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/staff_lists.h"
#include "shell/commands/main_menu.h"
#include "shell/start/texts.h"
#include "song/model/arrangements.h"

namespace {

constexpr uint16_t kSettingsStored = 0x8000;
constexpr int16_t kUndoItemBit = 1;

ScoreWindow* edit_window() { return currentScoreWindow; }

LayoutLine* first_line(const ScoreWindow* w) { return static_cast<LayoutLine*>(w->lineTable); }
LayoutLine* next_line(const LayoutLine* l) { return static_cast<LayoutLine*>(l->next); }
LayoutBar* next_bar(const LayoutBar* b) { return static_cast<LayoutBar*>(b->next); }
LayoutBar* layout_end_bar(const ScoreWindow* w) { return static_cast<LayoutBar*>(w->layoutWork[kLayoutWorkEndBar]); }

// a x b / c: in double precision in page mode with the stored layout, else in integers; the
// integer product is taken in 64 bits, so that no value wraps.
int32_t scale(int64_t a, int64_t b, int64_t c)
{
    // Both branches cut the fraction towards zero, so 7 x 3 / 2 gives 10 and -7 x 3 / 2 gives -10,
    // and both clamp to the 32-bit range. The divisor must not be 0: the two mapping functions
    // test the bar length or the span before they call.
    const ScoreWindow* w = edit_window();
    if (w != nullptr && (w->flags & kScorePageMode) != 0 && (w->flags & kScoreOwnBars) != 0)
        return int32_t(std::clamp(std::trunc(double(a) * double(b) / double(c)), double(INT32_MIN), double(INT32_MAX)));
    return int32_t(std::clamp<int64_t>(a * b / c, INT32_MIN, INT32_MAX));
}

// A bar with no follower answers its own number. Its layout span is then 0, and both mapping
// functions give the start of the bar for whatever they are asked.
int16_t next_number(const LayoutBar* bar)
{
    const LayoutBar* next = next_layout_bar(edit_window(), bar);
    return next != nullptr ? next->number : bar->number;
}

size_t symbol_bytes(const ScoreSymbol* s)
{
    // A type without a pool gives a negative index, which is raised to 0 so that the size table is
    // not read before its start.
    const int16_t pool = symbol_pool_index(symbol_type(s));
    return symbol_record_bytes(kSymbolPoolClassicSizes[std::max<int16_t>(pool, 0)]);
}

// A new record with the data of s (everything after the two links), unlinked.
ScoreSymbol* copy_symbol(const ScoreSymbol* s)
{
    ScoreSymbol* n = new_symbol(s->key);
    if (n == nullptr)
        return nullptr;
    // The copy is shallow: pointers behind the links, such as a line's bars and rows or a page
    // text's block, still belong to s afterwards. The caller must replace them before the copy can
    // be freed.
    constexpr size_t from = offsetof(ScoreSymbol, position);
    std::memcpy(reinterpret_cast<uint8_t*>(n) + from, reinterpret_cast<const uint8_t*>(s) + from, symbol_bytes(s) - from);
    n->next = n->prev = nullptr;
    return n;
}

// Links s behind last (the list's first when last is none).
template <typename Record>
void append(Record*& first, Record*& last, Record* s)
{
    // s->next is left as it is, so the record must come with a null next, as copy_symbol delivers
    // it; otherwise the list would run on into foreign records.
    s->prev = last;
    if (last != nullptr)
        last->next = s;
    else
        first = s;
    last = s;
}

// A copy of a plain list; false when a record could not be had (the part made is freed).
template <typename Record>
bool copy_chain(const Record* first, Record** out)
{
    *out = nullptr;
    Record* last = nullptr;
    for (const ScoreSymbol* s = first; s != nullptr; s = s->next) {
        auto* c = static_cast<Record*>(copy_symbol(s));
        if (c == nullptr) {
            release_symbol_chain(*out);
            *out = nullptr;
            return false;
        }
        append(*out, last, c);
    }
    return true;
}

ScoreSymbol* copy_lines(const LayoutLine* first, bool* ok)
{
    LayoutLine* out = nullptr;
    LayoutLine* last = nullptr;
    *ok = true;
    for (const LayoutLine* l = first; l != nullptr; l = next_line(l)) {
        auto* c = static_cast<LayoutLine*>(copy_symbol(l));
        if (c == nullptr) {
            *ok = false;
            break;
        }
        // The copied pointers still name the original line's bars and rows. They are cleared
        // before the copy joins the list, because the failure path frees the whole list and would
        // otherwise release the live records.
        c->bars = nullptr;
        c->rows = nullptr;
        append(out, last, c);
        // The line is already linked here, so when the rows fail after the bars succeeded,
        // free_line_list below finds and releases the copied bars too. copy_chain leaves a null
        // list behind on failure.
        if (!copy_chain(l->bars, &c->bars) || !copy_chain(l->rows, &c->rows)) {
            *ok = false;
            break;
        }
    }
    if (!*ok) {
        free_line_list(out);
        return nullptr;
    }
    return out;
}

// The layout symbols after the head, copied with their page texts; false when a record or a
// text block could not be had (the part made is freed).
bool copy_layout_symbols(const ScoreSymbol* head, ScoreSymbol** out)
{
    *out = nullptr;
    ScoreSymbol* last = nullptr;
    for (const ScoreSymbol* s = head->next; s != nullptr; s = s->next) {
        ScoreSymbol* c = copy_symbol(s);
        bool ok = c != nullptr;
        if (ok && symbol_type(s) == kSymPageText) {
            auto* text = static_cast<PageTextSymbol*>(c);
            const auto* from = static_cast<const PageTextSymbol*>(s);
            // Detaches the copy from the original's text block before set_page_text gives it its
            // own; without this both symbols would refer to one block.
            text->text = nullptr;
            text->ownText = 0;
            const char* source = from->text != nullptr ? from->text : "";
            ok = set_page_text(text, source, int32_t(std::strlen(source))) != 0;
        }
        // Linked even when its text could not be had, so that the chain freed below includes this
        // record.
        if (c != nullptr)
            append(*out, last, c);
        if (!ok) {
            free_layout_symbol_chain(*out);
            *out = nullptr;
            return false;
        }
    }
    return true;
}

// The end sentinel and the hidden type marks keep their position in both directions; the rest of
// the layout symbols are converted.
bool maps_position(const ScoreSymbol* s) { return s->position != kScoreEnd && symbol_type(s) != kSymHiddenTypeMark; }

int32_t to_layout(int32_t tick)
{
    const LayoutBar* bar = layout_bar_of_tick(tick);
    return bar != nullptr ? tick_to_layout(bar, tick) : tick;
}

int32_t to_tick(int32_t position)
{
    const LayoutBar* bar = layout_bar_of_position(position);
    return bar != nullptr ? layout_to_tick(bar, position) : position;
}

// The window's layout track when it still stands among the current arrangement's records.
TrackRecord* remembered_track(const ScoreWindow* w)
{
    TrackRecord* t = w->snapshotValues.layoutTrack;
    if (t == nullptr || current_arrangement < 0 || current_arrangement >= kSongArrangements)
        return nullptr;
    // The remembered pointer is only compared by address and not read, since its record may have
    // left the arrangement in the meantime.
    for (TrackRecord* r = arrangement_table.extra_records[current_arrangement]; r != nullptr; r = r->next)
        if (r == t)
            return t;
    return nullptr;
}

// The tick at which the bar of a number starts: from the line table, else from the bar list.
int32_t start_of_bar(int16_t number)
{
    // The window is used without a test, so the caller must have checked it. The end bar is
    // compared separately after the walk through the lines.
    const ScoreWindow* w = edit_window();
    for (const LayoutLine* l = first_line(w); l != nullptr; l = next_line(l))
        for (const LayoutBar* b = l->bars; b != nullptr; b = next_bar(b))
            if (b->number == number)
                return b->position;
    const LayoutBar* end = layout_end_bar(w);
    return end != nullptr && end->number == number ? end->position : position_of_bar(number);
}

}  // namespace

void free_line_list(ScoreSymbol* first)
{
    while (first != nullptr) {
        auto* line = static_cast<LayoutLine*>(first);
        // The next link and the two sub-lists are taken before the line's record is released, as
        // none of them may be read afterwards.
        ScoreSymbol* next = first->next;
        release_symbol_chain(line->bars);
        release_symbol_chain(line->rows);
        line->bars = nullptr;
        line->rows = nullptr;
        first->next = first->prev = nullptr;
        release_symbol_record(first);
        first = next;
    }
}

int32_t tick_to_layout(const LayoutBar* bar, int32_t tick)
{
    // For example, bar 5 starts at tick 6144 with length 1152 and is followed by bar 6: tick 6720
    // is 576 ticks in, 576 x 1536 / 1152 = 768, and 768 + 5 x 1536 gives 8448.
    const int32_t n = bar->number;
    const int32_t m = next_number(bar);
    // a bar without length maps every tick to its start
    if (bar->length == 0)
        return n * kLayoutBarSpan;
    return scale(int64_t(tick) - bar->position, int64_t(m - n) * kLayoutBarSpan, bar->length) + n * kLayoutBarSpan;
}

int32_t layout_to_tick(const LayoutBar* bar, int32_t position)
{
    // The inverse of the example above: 8448 - 7680 = 768, 768 x 1152 / 1536 = 576, and 576 + 6144
    // gives tick 6720 again. A span of 0 would be the divisor, so it answers the start of the bar.
    const int32_t n = bar->number;
    const int64_t span = int64_t(next_number(bar) - n) * kLayoutBarSpan;
    if (span == 0)
        return bar->position;
    return scale(int64_t(position) - int64_t(n) * kLayoutBarSpan, bar->length, span) + bar->position;
}

namespace {

// The bar whose range (from, to) holds at; before the first bar the first, after the last the
// end bar.
template <typename Range>
LayoutBar* bar_holding(int32_t at, Range range)
{
    const ScoreWindow* w = edit_window();
    if (w == nullptr)
        return nullptr;
    LayoutBar* last = nullptr;
    for (LayoutLine* l = first_line(w); l != nullptr; l = next_line(l))
        for (LayoutBar* b = l->bars; b != nullptr; b = next_bar(b)) {
            const auto [from, to] = range(b);
            // Only the first bar also takes what lies before it, which is why last must still be
            // none. Ranges are half open: a value equal to the end of one bar belongs to the next,
            // and a bar with an empty range is passed over.
            if ((at < from && last == nullptr) || (at >= from && at < to))
                return b;
            last = b;
        }
    return layout_end_bar(w) != nullptr ? layout_end_bar(w) : last;
}

}  // namespace

LayoutBar* layout_bar_of_tick(int32_t tick)
{
    return bar_holding(tick, [](const LayoutBar* b) { return std::pair{b->position, b->position + b->length}; });
}

LayoutBar* layout_bar_of_position(int32_t position)
{
    return bar_holding(position, [](const LayoutBar* b) {
        // A record can stand for several bars, so its range ends at the next record's number and
        // not at its own number plus one: numbers 4 and 7 give 6144 up to but not including 10752.
        return std::pair{int32_t(b->number) * kLayoutBarSpan, int32_t(next_number(b)) * kLayoutBarSpan};
    });
}

void insert_layout_symbol(ScoreSymbol* symbol)
{
    const ScoreWindow* w = edit_window();
    if (w == nullptr || w->layoutSymbols == nullptr || symbol == nullptr)
        return;
    ScoreSymbol* after = w->layoutSymbols;
    // Symbols at the same position keep their order of insertion, because the walk passes equal
    // positions. normalise_layout_symbols relies on this when it puts the symbols back one by one.
    while (after->next != nullptr && after->next->position <= symbol->position)
        after = after->next;
    insert_symbol_after(after, symbol);
}

void normalise_layout_symbols()
{
    ScoreWindow* w = edit_window();
    if (w == nullptr || w->layoutSymbols == nullptr)
        return;
    rejoin_layout_symbols(w);
    // When the symbols are already normalised they are only cleaned and sorted again; mapping them
    // a second time would treat layout positions as ticks.
    const bool map = w->snapshotValues.normalised == 0;
    std::vector<ScoreSymbol*> symbols;
    // The pointers are collected first because putting a symbol back rewrites its links, which a
    // walk along the list could not survive.
    for (ScoreSymbol* s = w->layoutSymbols->next; s != nullptr; s = s->next)
        symbols.push_back(s);
    w->layoutSymbols->next = nullptr;
    for (ScoreSymbol* s : symbols) {
        s->next = s->prev = nullptr;
        if ((s->key & kKeyAutomatic) != 0 && symbol_type(s) != kSymPageText) {
            free_layout_symbol(s);
            continue;
        }
        if (map && maps_position(s)) {
            if (symbol_type(s) == kSymLayoutSpan) {
                // A span has two positions, and both must be in the same unit, so its end is
                // converted along with its start.
                auto* span = static_cast<LayoutSpanSymbol*>(s);
                span->endPosition = to_layout(span->endPosition);
            }
            s->position = to_layout(s->position);
        }
        insert_layout_symbol(s);
    }
    w->snapshotValues.normalised = 1;
}

void layout_symbols_to_ticks()
{
    ScoreWindow* w = edit_window();
    // Symbols that already stand at ticks are left alone, so a second call changes nothing.
    if (w == nullptr || w->layoutSymbols == nullptr || w->snapshotValues.normalised == 0)
        return;
    // the mapping keeps the order: no symbol moves past another
    for (ScoreSymbol* s = w->layoutSymbols->next; s != nullptr; s = s->next) {
        if (!maps_position(s))
            continue;
        if (symbol_type(s) == kSymLayoutSpan) {
            auto* span = static_cast<LayoutSpanSymbol*>(s);
            span->endPosition = to_tick(span->endPosition);
        }
        s->position = to_tick(s->position);
    }
    w->snapshotValues.normalised = 0;
}

int16_t take_layout_snapshot()
{
    ScoreWindow* w = edit_window();
    if (w == nullptr)
        return 0;
    LayoutSnapshotValues& v = w->snapshotValues;
    // An existing snapshot is kept, so undo goes back to the state before the first edit since it
    // was taken. A caller that wants a fresh starting point must drop it first, as set_bar_style
    // does.
    if (v.taken != 0)
        return 1;
    v.edited = 1;
    bool ok = true;
    ScoreSymbol* lines = copy_lines(first_line(w), &ok);
    if (!ok)
        return 0;
    // The symbols are copied while they stand at layout positions, so the snapshot does not depend
    // on tick positions. Success and failure both lead back through layout_symbols_to_ticks, as
    // the live list must not stay normalised.
    normalise_layout_symbols();
    ScoreSymbol* symbols = nullptr;
    if (w->layoutSymbols != nullptr && !copy_layout_symbols(w->layoutSymbols, &symbols)) {
        free_line_list(lines);
        layout_symbols_to_ticks();
        return 0;
    }
    layout_symbols_to_ticks();
    // The window takes ownership only when both copies are complete; a failure before this point
    // leaves no partial snapshot.
    v.lines = lines;
    v.symbols = symbols;
    v.taken = 1;
    return 1;
}

void drop_layout_snapshot()
{
    ScoreWindow* w = edit_window();
    if (w == nullptr || w->snapshotValues.taken == 0)
        return;
    LayoutSnapshotValues& v = w->snapshotValues;
    free_line_list(v.lines);
    free_layout_symbol_chain(v.symbols);
    v.lines = nullptr;
    v.symbols = nullptr;
    v.taken = 0;
    set_undo_menu_text(score_text(kTextScoreUndo), 1);
    // Clears just the undo item's bit and passes the other edit menu bits on unchanged.
    set_edit_menu_state(int16_t(edit_menu_bits() & ~kUndoItemBit), nullptr);
}

void swap_layout_snapshot()
{
    ScoreWindow* w = edit_window();
    if (w == nullptr || w->snapshotValues.taken == 0)
        return;
    LayoutSnapshotValues& v = w->snapshotValues;
    void* lines = w->lineTable;
    // The line tables change places first, so both symbol mappings below go through the table that
    // is now live. Calling the function again exchanges the same two states back, which is how
    // redo works.
    w->lineTable = v.lines;
    v.lines = static_cast<ScoreSymbol*>(lines);
    normalise_layout_symbols();
    if (ScoreSymbol* head = w->layoutSymbols) {
        // Only the chain behind the head moves; the head stays with the window. The incoming
        // chain's first symbol is linked back to the head, and the outgoing one loses that link
        // because it now stands alone in the snapshot.
        ScoreSymbol* current = head->next;
        head->next = v.symbols;
        if (v.symbols != nullptr)
            v.symbols->prev = head;
        if (current != nullptr)
            current->prev = nullptr;
        v.symbols = current;
    }
    // both lists now hold layout positions; the live one goes back to ticks
    layout_symbols_to_ticks();
    update_selection_state();
}

bool layout_edited()
{
    const ScoreWindow* w = edit_window();
    return w != nullptr && w->snapshotValues.edited != 0;
}

int16_t set_bar_style(int32_t tick, int16_t style)
{
    ScoreWindow* w = edit_window();
    if (w == nullptr || w->layoutSymbols == nullptr)
        return 0;
    const LayoutBar* holder = layout_bar_of_tick(tick);
    // The style belongs to the line at the end of the bar holding the tick and is stored under the
    // number of the bar that follows: a tick in bar 3 gives number 4.
    const int16_t number = int16_t((holder != nullptr ? holder->number : bar_number(tick)) + 1);
    // Drops any earlier snapshot so that undo takes back this edit alone. If the new one cannot be
    // made, no style is changed.
    drop_layout_snapshot();
    if (take_layout_snapshot() == 0)
        return 0;
    w->snapshotValues.edited = 1;
    const int32_t start = start_of_bar(number);
    // Style 0 normally needs no symbol, so an existing one is removed. At endTick it is stored
    // explicitly, since set_final_bar_style gives the line there the closing style.
    const bool plain = style == 0 && start != w->endTick;
    for (ScoreSymbol* s = w->layoutSymbols->next; s != nullptr; s = s->next) {
        if (symbol_type(s) != kSymBarStyle || static_cast<BarLayoutSymbol*>(s)->barNumber != number)
            continue;
        if (plain) {
            unlink_symbol(s);
            free_layout_symbol(s);
        } else {
            static_cast<BarLayoutSymbol*>(s)->word = style;
        }
        return 1;
    }
    if (plain)
        return 1;
    auto* s = static_cast<BarLayoutSymbol*>(new_symbol(layout_key(kSymBarStyle)));
    if (s == nullptr)
        return 0;
    s->word = style;
    s->position = start;
    s->barNumber = number;
    insert_layout_symbol(s);
    return 1;
}

void set_final_bar_style(ScoreSymbol* barLine)
{
    const ScoreWindow* w = edit_window();
    if (w == nullptr || barLine == nullptr)
        return;
    // The cast is unchecked: the caller must pass a bar line symbol.
    static_cast<BarLineSymbol*>(barLine)->style = barLine->position == w->endTick ? kClosingBarLine : 0;
}

namespace {

int16_t free_layout_symbols_where(bool selectedOnly)
{
    ScoreWindow* w = edit_window();
    if (w == nullptr || w->layoutSymbols == nullptr)
        return 0;
    int16_t freed = 0;
    for (ScoreSymbol* s = w->layoutSymbols->next; s != nullptr;) {
        // Read before the symbol is freed. The walk starts behind the list head, which therefore
        // survives even when everything is deleted.
        ScoreSymbol* next = s->next;
        if (!selectedOnly || (s->flags & kSymbolSelected) != 0) {
            unlink_symbol(s);
            free_layout_symbol(s);
            ++freed;
        }
        s = next;
    }
    return freed;
}

}  // namespace

int16_t delete_layout_symbols(int16_t selectedOnly)
{
    const int16_t freed = free_layout_symbols_where(selectedOnly != 0);
    // The window needs no test here, since a count above 0 means that the helper found one.
    if (freed > 0)
        edit_window()->snapshotValues.edited = 1;
    return freed > 0 ? 1 : 0;
}

// Reports whether anything was freed but leaves the edited mark as it stands, unlike
// delete_layout_symbols.
int16_t delete_selected_layout_symbols() { return free_layout_symbols_where(true) > 0 ? 1 : 0; }

void free_layout_from(int32_t position)
{
    ScoreWindow* w = edit_window();
    if (w == nullptr)
        return;
    LayoutLine* previous = nullptr;
    for (LayoutLine* l = first_line(w); l != nullptr; previous = l, l = next_line(l)) {
        const int32_t from = l->bars != nullptr ? int32_t(l->bars->number) * kLayoutBarSpan : l->position;
        const LayoutLine* following = next_line(l);
        // The last line holds everything from its start on, and so does a line whose follower has
        // no bars to give a limit.
        const bool holds = following == nullptr || following->bars == nullptr ||
                           position < int32_t(following->bars->number) * kLayoutBarSpan;
        // A position at or before the line's start leaves nothing of it, so the line is cut from
        // its predecessor, or the table becomes empty when it was the first.
        if (position <= from) {
            // this line and every later one go
            if (previous != nullptr)
                previous->next = nullptr;
            else
                w->lineTable = nullptr;
            l->prev = nullptr;
            free_line_list(l);
            return;
        }
        if (!holds)
            continue;
        LayoutBar* keep = nullptr;
        // Keeps the bars that start before the position. With bars 4, 5 and 6, position 7680 is
        // the start of bar 5 and keeps only bar 4, while 7681 keeps bars 4 and 5.
        for (LayoutBar* b = l->bars; b != nullptr && int32_t(b->number) * kLayoutBarSpan < position; b = next_bar(b))
            keep = b;
        if (keep != nullptr && keep->next != nullptr) {
            release_symbol_chain(keep->next);
            keep->next = nullptr;
        }
        // The line's bar count and tick length are summed again from the bars that remain, so that
        // they agree with the shortened list.
        int16_t count = 0;
        int32_t length = 0;
        for (const LayoutBar* b = l->bars; b != nullptr; b = next_bar(b)) {
            ++count;
            length += b->length;
        }
        l->barCount = count;
        l->length = length;
        if (LayoutLine* rest = next_line(l)) {
            l->next = nullptr;
            rest->prev = nullptr;
            free_line_list(rest);
        }
        return;
    }
}

int16_t store_layout(int16_t closing, int16_t keep)
{
    ScoreWindow* w = edit_window();
    if (w == nullptr)
        return 1;
    int16_t answer = 1;
    // Without closing, the edited mark stays set after a write, so a later call under the same
    // conditions writes again.
    if (w->snapshotValues.edited != 0 && w->commitMode == kCommitKeep && keep == 0) {
        TrackRecord* track = save_layout(remembered_track(w), 0);
        if (track != nullptr)
            w->snapshotValues.layoutTrack = track;
        else
            answer = 0;
    }
    if (closing != 0) {
        w->snapshotValues.layoutTrack = nullptr;
        drop_layout_snapshot();
        w->snapshotValues.edited = 0;
        if (keep == 0)
            free_lines(2);
    }
    return answer;
}

TrackRecord* save_layout(TrackRecord* track, int16_t withWidth)
{
    ScoreWindow* w = edit_window();
    if (w == nullptr)
        return nullptr;
    // Has to come before the symbols are normalised, because their layout positions are worked out
    // from the line table.
    if (withWidth != 0 && (w->flags & kScorePageMode) == 0)
        rebuild_lines(w->layoutWidth);
    if (w->layoutSettings != nullptr)
        w->layoutSettings->flags |= kSettingsStored;
    normalise_layout_symbols();
    TrackRecord* answer = save_layout_part(w, track, current_arrangement);
    // Runs whether or not the write succeeded, so the live symbols are back at ticks in either
    // case.
    layout_symbols_to_ticks();
    return answer;
}
