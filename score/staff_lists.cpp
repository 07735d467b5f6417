#include "score/staff_lists.h"

#include <algorithm>
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/staff_record.h"

namespace {

bool is_boundary(const ScoreSymbol* s) { return (s->flags & kSymbolBoundary) != 0; }
bool is_staff(const ScoreSymbol* s) { return symbol_type(s) == kSymStaff; }

// The list walks start from a symbol of the list; a staff record stands for its first symbol.
ScoreSymbol* start_of(ScoreSymbol* from) { return is_staff(from) && from->next != nullptr ? from->next : from; }

void link_before(ScoreSymbol* before, ScoreSymbol* symbol)
{
    symbol->next = before;
    symbol->prev = before->prev;
    if (before->prev != nullptr)
        before->prev->next = symbol;
    before->prev = symbol;
}


}  // namespace

bool key_matches(uint16_t key, const ScoreSymbol* symbol)
{
    if ((key & 0xFF) != 0)
        return symbol_type(symbol) == (key & 0xFF);
    return (symbol->key & key & 0xFF00) != 0;
}

bool is_chord(const ScoreSymbol* symbol)
{
    const uint8_t type = symbol_type(symbol);
    return type == kSymChord || type == kSymGraceChord;
}

ScoreSymbol* next_symbol_of(uint16_t key, const ScoreSymbol* from)
{
    for (ScoreSymbol* s = from->next; s != nullptr && !is_boundary(s); s = s->next)
        if (key_matches(key, s))
            return s;
    return nullptr;
}

ScoreSymbol* prev_symbol_of(uint16_t key, const ScoreSymbol* from)
{
    for (ScoreSymbol* s = from->prev; s != nullptr && !is_boundary(s); s = s->prev)
        if (key_matches(key, s))
            return s;
    return nullptr;
}

ChordSymbol* next_chord(const ScoreSymbol* from, bool passBoundaries)
{
    for (ScoreSymbol* s = from->next; s != nullptr; s = s->next) {
        if (is_boundary(s) && !passBoundaries)
            return nullptr;
        if (is_chord(s))
            return static_cast<ChordSymbol*>(s);
    }
    return nullptr;
}

ChordSymbol* prev_chord(const ScoreSymbol* from, bool passBoundaries)
{
    for (ScoreSymbol* s = from->prev; s != nullptr; s = s->prev) {
        if (is_boundary(s) && !passBoundaries)
            return nullptr;
        if (is_chord(s))
            return static_cast<ChordSymbol*>(s);
    }
    return nullptr;
}

ScoreSymbol* seek_before(int32_t position, ScoreSymbol* from)
{
    ScoreSymbol* s = start_of(from);
    while (s->prev != nullptr && !is_staff(s->prev) && s->position >= position)
        s = s->prev;
    while (!is_boundary(s) && s->position < position && s->next != nullptr)
        s = s->next;
    return s->prev != nullptr ? s->prev : s;
}

ScoreSymbol* find_symbol_at(uint16_t key, ScoreSymbol* from, int32_t position)
{
    for (ScoreSymbol* s = seek_before(position, from)->next; s != nullptr && !is_boundary(s); s = s->next) {
        if (s->position > position)
            return nullptr;
        if (s->position == position && key_matches(key, s))
            return s;
    }
    return nullptr;
}

ScoreSymbol* find_symbol_at_of_types(uint8_t a, uint8_t b, StaffRecord* staff, int32_t position)
{
    for (ScoreSymbol* s = seek_before(position, staff)->next; s != nullptr && !is_boundary(s); s = s->next) {
        if (s->position > position)
            return nullptr;
        if (s->position == position && (symbol_type(s) == a || symbol_type(s) == b))
            return s;
    }
    return nullptr;
}

ScoreSymbol* find_symbol_at_naming(ScoreSymbol* from, uint16_t key, uint8_t namedType, int32_t position)
{
    for (ScoreSymbol* s = seek_before(position, from)->next; s != nullptr && !is_boundary(s); s = s->next) {
        if (s->position > position)
            return nullptr;
        if (s->position == position && key_matches(key, s) &&
            static_cast<ColumnShiftSymbol*>(s)->namedType == namedType)
            return s;
    }
    return nullptr;
}

ScoreSymbol* find_insert_point(const ScoreSymbol* symbol, ScoreSymbol* from, int32_t position)
{
    ScoreSymbol* s = start_of(from);
    while (s->prev != nullptr && !is_staff(s->prev) && s->position >= position)
        s = s->prev;
    while (!is_boundary(s) && s->position < position && s->next != nullptr)
        s = s->next;
    // Staff records do not stop this step: the symbol lands in the line that holds it.
    while (s->next != nullptr && s->position <= position && s->order <= symbol->order)
        s = s->next;
    return s;
}

ScoreSymbol* next_in_list(uint16_t key, const ScoreSymbol* from)
{
    for (ScoreSymbol* s = from->next; s != nullptr; s = s->next)
        if (key_matches(key, s))
            return s;
    return nullptr;
}

ScoreSymbol* prev_in_list(uint16_t key, const ScoreSymbol* from)
{
    for (ScoreSymbol* s = from->prev; s != nullptr; s = s->prev)
        if (key_matches(key, s))
            return s;
    return nullptr;
}

ScoreSymbol* seek_before_plain(int32_t position, ScoreSymbol* from)
{
    ScoreSymbol* s = from;
    while (s->prev != nullptr && s->position >= position)
        s = s->prev;
    while (s->position < position && s->next != nullptr)
        s = s->next;
    return s->prev != nullptr ? s->prev : s;
}

ScoreSymbol* find_symbol_at_plain(uint16_t key, ScoreSymbol* from, int32_t position)
{
    ScoreSymbol* s = seek_before_plain(position, from);
    if (s->position < position)
        s = s->next;
    for (; s != nullptr && s->position <= position; s = s->next)
        if (s->position == position && key_matches(key, s))
            return s;
    return nullptr;
}

ScoreSymbol* find_insert_point_plain(const ScoreSymbol* symbol, ScoreSymbol* from, int32_t position)
{
    ScoreSymbol* s = from;
    while (s->prev != nullptr && s->position >= position)
        s = s->prev;
    while (s->position < position && s->next != nullptr)
        s = s->next;
    while (s->next != nullptr && s->position <= position && s->order <= symbol->order)
        s = s->next;
    return s;
}

ScoreSymbol* new_symbol_after(ScoreSymbol* after, uint16_t key)
{
    ScoreSymbol* s = new_symbol(key);
    if (s != nullptr && after != nullptr)
        insert_symbol_after(after, s);
    return s;
}

void insert_symbol_after(ScoreSymbol* after, ScoreSymbol* symbol)
{
    symbol->prev = after;
    symbol->next = after->next;
    if (after->next != nullptr)
        after->next->prev = symbol;
    after->next = symbol;
}

void insert_symbol_before(ScoreSymbol* before, ScoreSymbol* symbol) { link_before(before, symbol); }

ScoreSymbol* insert_new_symbol(uint16_t key, int32_t position, ScoreSymbol* from, bool ordered)
{
    ScoreSymbol* s = new_symbol(key);
    if (s == nullptr)
        return nullptr;
    s->position = position;
    link_before(ordered ? find_insert_point(s, from, position) : find_insert_point_plain(s, from, position), s);
    return s;
}

ScoreSymbol* link_symbol_sorted(ScoreSymbol* symbol, ScoreSymbol* from, int32_t position)
{
    symbol->position = position;
    link_before(find_insert_point(symbol, from, position), symbol);
    ChordSymbol* chord = prev_chord(symbol, false);
    if (chord == nullptr)
        return nullptr;
    ScoreSymbol* end = chord->groupEnd != nullptr ? chord->groupEnd : chord;
    if (end == symbol->prev && chord->position == position)
        chord->groupEnd = end = symbol;
    return end;
}

ScoreSymbol* link_symbol_to_staff(ScoreSymbol* symbol, ScoreSymbol* list, StaffRecord* staff, int32_t position)
{
    const ScoreWindow* w = currentScoreWindow;
    if (w != nullptr && staff != nullptr && (w->flags & kScoreJoined) == 0 && !staff_line_covers(staff, position))
        for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
            if (s->track == staff->track && s->index == staff->index && staff_line_covers(s, position)) {
                list = s;
                break;
            }
    return link_symbol_sorted(symbol, list, position);
}

ScoreSymbol* new_linked_symbol(uint16_t key, bool variant, EventNode* event, ScoreSymbol* list, StaffRecord* staff)
{
    if (variant)
        key = uint16_t(key | 0x8400);
    ScoreSymbol* s = new_symbol(uint16_t(key | kKeyLinked));
    if (s == nullptr)
        return nullptr;
    static_cast<LinkedSymbol*>(s)->event = event;
    int32_t position = event->position;
    if (const ScoreWindow* w = currentScoreWindow)
        position = std::clamp(position, w->leftTick, std::max(w->leftTick, w->rightTick - 1));
    link_symbol_to_staff(s, list, staff, position);
    return s;
}

ScoreSymbol* unlink_symbol(ScoreSymbol* symbol)
{
    ScoreSymbol* prev = symbol->prev;
    ScoreSymbol* next = symbol->next;
    if (prev != nullptr)
        prev->next = next;
    if (next != nullptr)
        next->prev = prev;
    symbol->next = symbol->prev = nullptr;
    return next == nullptr ? symbol : prev;
}

void move_chain_after(ScoreSymbol* first, ScoreSymbol* last, ScoreSymbol* after)
{
    if (first->prev == after)
        return;
    if (first->prev != nullptr)
        first->prev->next = last->next;
    if (last->next != nullptr)
        last->next->prev = first->prev;
    first->prev = after;
    last->next = after->next;
    if (after->next != nullptr)
        after->next->prev = last;
    after->next = first;
}

void cut_chain(ScoreSymbol* first, ScoreSymbol* end)
{
    ScoreSymbol* last = first;
    while (last->next != nullptr && last->next != end)
        last = last->next;
    if (first->prev != nullptr)
        first->prev->next = end;
    if (end != nullptr)
        end->prev = first->prev;
    first->prev = nullptr;
    last->next = nullptr;
}

void free_symbol(ScoreSymbol* symbol)
{
    unlink_symbol(symbol);
    release_symbol_record(symbol);
}

void delete_symbol(ScoreSymbol* symbol)
{
    if ((symbol->key & kKeyLayoutPart) != 0)
        delete_layout_symbol(symbol);
    else
        free_symbol(symbol);
}

void delete_symbols_from(ScoreSymbol* first)
{
    while (first != nullptr) {
        ScoreSymbol* next = first->next;
        delete_symbol(first);
        first = next;
    }
}

void free_symbols_from(ScoreSymbol* first)
{
    while (first != nullptr) {
        ScoreSymbol* next = first->next;
        free_symbol(first);
        first = next;
    }
}

void resort_symbol(ScoreSymbol* symbol)
{
    if (is_boundary(symbol) || (symbol->key & kKeyLineStart) != 0)
        return;
    const auto before = [](const ScoreSymbol* a, const ScoreSymbol* b) {
        return a->position < b->position || (a->position == b->position && a->order <= b->order);
    };
    const ScoreSymbol* prev = symbol->prev;
    const ScoreSymbol* next = symbol->next;
    const bool fits = (prev == nullptr || is_boundary(prev) || before(prev, symbol)) &&
                      (next == nullptr || is_boundary(next) || before(symbol, next));
    if (fits || prev == nullptr)
        return;
    ScoreSymbol* from = symbol->prev;
    unlink_symbol(symbol);
    link_before(find_insert_point(symbol, from, symbol->position), symbol);
}

bool begin_symbol_range_walk(SymbolRangeWalk* walk, int32_t from, int32_t to, uint32_t staffMask)
{
    const ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return false;
    from = std::max(from, w->leftTick);
    to = std::min(to, w->rightTick);
    bool covered = false;
    for (const StaffRecord* s = w->firstStaff; s != nullptr && !covered; s = s->nextStaff)
        covered = staff_line_covers(s, from);
    if (!covered)
        return false;
    *walk = SymbolRangeWalk{w->firstStaff, nullptr, from, to, staffMask};
    return true;
}

ScoreSymbol* next_symbol_range_line(SymbolRangeWalk* walk)
{
    for (StaffRecord* staff = walk->line == nullptr ? walk->first : walk->line->nextStaff; staff != nullptr;
         staff = staff->nextStaff) {
        walk->line = staff;
        if (staff->track < 0 || staff->track > 31 || (walk->staffMask >> staff->track & 1u) == 0)
            continue;
        if (staff->endPosition <= walk->from || staff->position > walk->to)
            continue;
        if (ScoreSymbol* s = seek_before(std::max(walk->from, staff->position), staff)->next; s != nullptr)
            return s;
    }
    return nullptr;
}

int16_t for_each_symbol_in_range(SymbolVisitor visit, int32_t from, int32_t to, uint32_t staffMask, void* user)
{
    return for_each_symbol_in_range<SymbolVisitor>(visit, from, to, staffMask, user);
}

ChordSymbol* for_each_column(ColumnVisitor visit, ChordSymbol* chord, int32_t limit, void* user)
{
    for (ChordSymbol* c = chord; c != nullptr && c->position < limit && c->position != kScoreEnd; c = c->nextInTime)
        for (ChordSymbol* column = c; column != nullptr; column = column->nextStaffColumn)
            if (visit(column, user) == 0)
                return column;
    return nullptr;
}

ScoreSymbol* search_across_staves(ScoreSymbol* symbol, bool backwards, SymbolTest test, void* user)
{
    for (ScoreSymbol* s = backwards ? symbol->prev : symbol->next; s != nullptr; s = backwards ? s->prev : s->next)
        if (!is_boundary(s) && test(s, user))
            return s;
    return nullptr;
}

StaffRecord* staff_of_symbol(const ScoreSymbol* symbol)
{
    for (const ScoreSymbol* s = symbol; s != nullptr; s = s->prev) {
        if (is_staff(s))
            return const_cast<StaffRecord*>(static_cast<const StaffRecord*>(s));
        if (symbol_type(s) == kSymChord && (s->flags & kSymbol8000) == 0)
            return static_cast<const ChordSymbol*>(s)->staff;
    }
    return nullptr;
}

ScoreSymbol* symbol_of_event(const EventNode* event)
{
    const ScoreWindow* w = currentScoreWindow;
    if (w == nullptr || event == nullptr)
        return nullptr;
    struct Search {
        const EventNode* event;
        ScoreSymbol* found;
    } search{event, nullptr};
    const bool wide = (event->status >= 0x90 && event->status <= 0x9F && (event->note_attribute & 0x100) != 0) ||
                      (event->status == 14 && event->data1 == 5);
    const int32_t from = wide ? w->startTick : event->position - 1536;
    const int32_t to = wide ? w->endTick : event->position + 1536;
    for_each_symbol_in_range(
        [](ScoreSymbol* s, void* user) -> ScoreSymbol* {
            auto* find = static_cast<Search*>(user);
            if ((s->key & kKeyLinked) != 0 && static_cast<LinkedSymbol*>(s)->event == find->event) {
                find->found = s;
                return nullptr;
            }
            return s;
        },
        from, to, 0xFFFFFFFFu, &search);
    return search.found;
}
