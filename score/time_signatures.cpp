#include "score/time_signatures.h"

#include <algorithm>
#include <cstdio>
#include "score/bar_list.h"
#include "score/beat_grid.h"
#include "score/glyph_table.h"
#include "score/score_window.h"
#include "score/staff_lists.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "shell/windows/child_windows.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"
#include "song/model/record_pool.h"
#include "song/model/records.h"
#include "song/model/rt_lock.h"
#include "song/model/arrangements.h"
#include "song/time/tempo_map.h"
#include "song/time/tempo_map_building.h"

namespace {

constexpr int32_t kTypeTempoTrackEditor = 256;   // window type bit of the tempo track editor
constexpr int kMaxDigits = 10;
constexpr int kEventBytes = 10;
constexpr uint16_t kEventChanged = 0x40;    // a layout event the layout must look at again

int16_t half_line()
{
    if (currentStaff != nullptr && currentStaff->lineSpacing > 0)
        return currentStaff->lineSpacing;
    const StaffMetrics* m = current_staff_metrics();
    return m != nullptr ? m->stepHeight : defaultStaffMetrics.stepHeight;
}

int16_t glyph_width(int16_t glyph)
{
    ClassicRect r{};
    return get_glyph_box(glyph, &r) != 0 ? int16_t(r.right - r.left) : int16_t(0);
}

void join(ClassicRect* box, const ClassicRect& other)
{
    box->left = std::min(box->left, other.left);
    box->top = std::min(box->top, other.top);
    box->right = std::max(box->right, other.right);
    box->bottom = std::max(box->bottom, other.bottom);
}

int numerator_count(const uint8_t* numerators)
{
    int n = 0;
    while (n < 4 && numerators[n] != 0)
        ++n;
    return std::max(n, 1);
}

// Width of numerators joined by plus signs.
int16_t numerators_width(const uint8_t* numerators)
{
    int16_t glyphs[kMaxDigits];
    ClassicRect r{};
    int32_t width = 0;
    const int n = numerator_count(numerators);
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            width += glyph_width(kGlyphPlus);
        measure_number(&r, numerators[i], glyphs);
        width += r.right - r.left;
    }
    return int16_t(width);
}

bool is_preview_or_plain(const ScoreSymbol* symbol)
{
    return symbol == nullptr || (symbol->key & kKeyLinked) == 0 || (symbol->key & kKeyLayoutPart) != 0;
}

// The box before it is placed in its staff.
void measure_plain(ClassicRect* box, const TimeSignatureSymbol* s)
{
    if (is_preview_or_plain(s)) {
        const uint8_t numerator[4] = {uint8_t(s != nullptr ? s->numerator : 3), 0, 0, 0};
        measure_numbers(box, numerator, s != nullptr ? s->denominator : 4);
    } else if ((s->flags & (kTimeCommon | kTimeCut)) != 0) {
        ClassicRect r{};
        get_glyph_box((s->flags & kTimeCommon) != 0 ? kGlyphCommonTime : kGlyphCutTime, &r);
        *box = ClassicRect{r.left, 0, r.right, int16_t(8 * half_line())};
    } else {
        measure_numbers(box, s->composite, s->compositeDenominator);
    }
}

int16_t time_measure(ClassicRect* box, ScoreSymbol* symbol, int16_t mode)
{
    auto* s = static_cast<TimeSignatureSymbol*>(symbol);
    ClassicRect r{};
    if (s != nullptr && (s->flags & kTimeBoxKept) != 0) {
        r = s->box;
    } else {
        measure_plain(&r, s);
        if (s != nullptr) {
            s->box = r;
            s->flags |= kTimeBoxKept;
        }
    }
    // the kept box is the plain one: each mode places it anew
    if (mode > 0 && s != nullptr) {
        int16_t bottom = int16_t(8 * half_line());
        int16_t top = 0;
        if (currentStaff != nullptr)
            top = line_offsets(currentStaff, &bottom);
        const int16_t dy = int16_t(top + (bottom + r.top - top - r.bottom + 2) / 2 - r.top);
        r.left = int16_t(r.left + s->x);
        r.right = int16_t(r.right + s->x);
        r.top = int16_t(r.top + dy);
        r.bottom = int16_t(r.bottom + dy);
    }
    *box = r;
    return r.right > r.left ? 1 : 0;
}

// Numerators joined by plus signs, centred in the box, at y.
void draw_numerators(const uint8_t* numerators, const ClassicRect* box, int16_t y)
{
    int16_t x = int16_t(box->left + (box->right - box->left - numerators_width(numerators)) / 2);
    const int n = numerator_count(numerators);
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            x = int16_t(x + draw_glyph(kGlyphPlus, x, y));
        x = draw_number(numerators[i], box, x, y);
    }
}

void time_draw(const ClassicRect* box, ScoreSymbol* symbol)
{
    const auto* s = static_cast<const TimeSignatureSymbol*>(symbol);
    const int16_t h = half_line();
    if (box == nullptr)
        return;
    if (!is_preview_or_plain(s) && (s->flags & (kTimeCommon | kTimeCut)) != 0) {
        const int16_t glyph = (s->flags & kTimeCommon) != 0 ? kGlyphCommonTime : kGlyphCutTime;
        ClassicRect g{};
        if (get_glyph_box(glyph, &g) != 0)
            draw_glyph(glyph, int16_t(box->left - g.left), int16_t(box->top + 4 * h));
        return;
    }
    if (!is_preview_or_plain(s)) {
        draw_numerators(s->composite, box, int16_t(box->top + 2 * h));
        draw_number(s->compositeDenominator, box, kScoreUnset, int16_t(box->top + 6 * h));
        return;
    }
    draw_number(s != nullptr ? s->numerator : 3, box, kScoreUnset, int16_t(box->top + 2 * h));
    draw_number(s != nullptr ? s->denominator : 4, box, kScoreUnset, int16_t(box->top + 6 * h));
}

ScoreSymbol* time_command(int16_t, ScoreSymbol*, void*) { return nullptr; }

int16_t time_query(int16_t code, ScoreSymbol*)
{
    switch (code) {
    case 0:
        return find_window_of_type(kTypeTempoTrackEditor) == nullptr ? 1 : 0;
    case 2:
    case 3:
    case 5:
        return 1;
    default:
        return 0;
    }
}

int32_t word_bar_length(uint16_t word)
{
    const int32_t numerator = word >> 8 & 0xFF;
    const int32_t denominator = word & 0x7F;
    return numerator == 0 || denominator == 0 ? kTicksPerWhole : numerator * kTicksPerWhole / denominator;
}

bool is_signature_node(const EventNode* n)
{
    return n->next != nullptr && n->status == kMapSignature && !is_continuation_node(n);
}

// A position the map can hold: never past its end record, never one that reads as a link.
int32_t map_position(int64_t position)
{
    int32_t p = int32_t(std::clamp<int64_t>(position, 0, kMapEndPosition - 1));
    if ((p & 0xFFFF) == 0xFFFF)
        --p;
    return p;
}

// Moves the events after the signature at p by whole bars of the new length.
void move_later_events(EventNode* changed, int32_t p, uint16_t oldWord)
{
    EventNode* later = changed->next;
    uint16_t newWord = uint16_t(changed->value);
    while (later != nullptr && later->next != nullptr && !(is_signature_node(later) && later->position > p))
        later = later->next;
    if (later == nullptr || later->next == nullptr)
        return;
    const int32_t d = word_bar_length(oldWord);
    const int32_t e = word_bar_length(newWord);
    const int64_t shift = int64_t(e - d) * ((int64_t(later->position) - p) / d);
    if (shift == 0)
        return;
    for (EventNode* n = later; n != nullptr && n->next != nullptr; n = n->next)
        n->position = map_position(n->position + shift);
    // back into order: a successor that now lies before its event moves to its place
    for (EventNode* n = changed->prev != nullptr ? changed->prev : changed; n != nullptr && n->next != nullptr;) {
        EventNode* next = n->next;
        if (next->next != nullptr && next->position < n->position) {
            EventNode* place = n;
            while (place->prev != nullptr && place->prev->prev != nullptr && place->prev->position > next->position)
                place = place->prev;
            unlink_node(next);
            insert_node_before(place, next);
            continue;
        }
        n = next;
    }
}

bool read_event_bytes(const EventNode* event, uint8_t* bytes)
{
    std::fill(bytes, bytes + kEventBytes, uint8_t(0));
    if (event->long_data == nullptr)
        return false;
    const int32_t n = get_sysex_data(reinterpret_cast<const PackedEvent*>(event->long_data), bytes, kEventBytes);
    for (int32_t i = 0; i < n; ++i)
        if (bytes[i] == kLongDataEnd)
            std::fill(bytes + i, bytes + kEventBytes, uint8_t(0));
    return n > 0;
}

}  // namespace

const SymbolDescriptor timeSignatureDescriptor{kSymTimeSignature, time_measure, time_draw, time_command, nullptr,
                                               time_query};

int16_t measure_number(ClassicRect* box, int32_t number, int16_t* glyphs)
{
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%d", int(std::max<int32_t>(0, number)));
    int32_t width = 0;
    int16_t count = 0;
    for (int i = 0; i < length && count < kMaxDigits; ++i) {
        const int16_t glyph = int16_t(kGlyphFirstDigit + (text[i] - '0'));
        glyphs[count++] = glyph;
        width += glyph_width(glyph);
    }
    *box = ClassicRect{0, 0, int16_t(width), int16_t(4 * half_line())};
    return count;
}

void measure_numbers(ClassicRect* box, const uint8_t* numerators, int32_t denominator)
{
    int16_t glyphs[kMaxDigits];
    measure_number(box, numerators[0], glyphs);
    for (int i = 1; i < 4 && numerators[i] != 0; ++i) {
        ClassicRect r{};
        measure_number(&r, numerators[i], glyphs);
        box->right = int16_t(box->right + glyph_width(kGlyphPlus) + (r.right - r.left));
    }
    ClassicRect below{};
    measure_number(&below, denominator, glyphs);
    const int16_t down = int16_t(4 * half_line());
    below.top = int16_t(below.top + down);
    below.bottom = int16_t(below.bottom + down);
    join(box, below);
}

int16_t draw_number(int32_t number, const ClassicRect* box, int16_t x, int16_t y)
{
    int16_t glyphs[kMaxDigits];
    ClassicRect own{};
    const int16_t n = measure_number(&own, number, glyphs);
    if (x == kScoreUnset)
        x = int16_t(box->left + (box->right - box->left - (own.right - own.left)) / 2);
    for (int16_t i = 0; i < n; ++i)
        x = int16_t(x + draw_glyph(glyphs[i], x, y));
    return x;
}

void gather_composite_signatures()
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return;
    for (int16_t slot = 0; slot < 32; ++slot) {
        if ((w->partMask >> slot & 1u) == 0 || edit_slot_table.in_use[slot] == 0)
            continue;
        for (EventNode* e = get_edit_list(slot)->next; e != nullptr && e->next != nullptr; e = e->next) {
            if (e->status != kCompositeEventStatus || e->data1 != kCompositeEventKind)
                continue;
            if (bar_start(e->position, nullptr) != e->position) {
                e->flags |= kEventChanged;
                continue;
            }
            bool shown = false;
            for (ScoreSymbol* s = w->compositeSignatures; s != nullptr && !shown; s = s->next)
                shown = s->position == e->position;
            if (shown)
                continue;
            uint8_t bytes[kEventBytes];
            read_event_bytes(e, bytes);
            auto* s = static_cast<TimeSignatureSymbol*>(new_symbol(kCompositeSignatureKey));
            if (s == nullptr)
                return;
            s->position = e->position;
            s->link = e;
            std::copy(bytes, bytes + 4, s->composite);
            s->compositeDenominator = bytes[4];
            s->flags |= kTimeFromEvent;
            if (bytes[5] != 0)
                s->flags |= kTimeCommon;
            if (bytes[6] != 0)
                s->flags |= kTimeCut;
            if (bytes[7] != 0)
                s->flags |= kTimeComposite;
            // the list is kept in position order
            ScoreSymbol* after = nullptr;
            for (ScoreSymbol* t = w->compositeSignatures; t != nullptr && t->position < s->position; t = t->next)
                after = t;
            if (after != nullptr) {
                insert_symbol_after(after, s);
            } else if (w->compositeSignatures != nullptr) {
                insert_symbol_before(w->compositeSignatures, s);
                w->compositeSignatures = s;
            } else {
                w->compositeSignatures = s;
            }
        }
    }
}

void free_composite_signatures()
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return;
    free_symbols_from(w->compositeSignatures);
    w->compositeSignatures = nullptr;
}

TimeSignatureSymbol* composite_signature_at(int32_t position)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return nullptr;
    for (ScoreSymbol* s = w->compositeSignatures; s != nullptr; s = s->next) {
        const int32_t end = s->next != nullptr ? s->next->position : kMapEndPosition;
        if (position >= s->position && position < end)
            return next_signature_change(position - 1) < s->position ? nullptr : static_cast<TimeSignatureSymbol*>(s);
    }
    return nullptr;
}

bool composite_matches(const TimeSignatureSymbol* symbol, int32_t numerator, int32_t denominator)
{
    if (symbol == nullptr || denominator <= 0 || symbol->compositeDenominator != denominator)
        return false;
    int32_t sum = 0;
    for (int i = 0; i < 4 && symbol->composite[i] != 0; ++i)
        sum += symbol->composite[i];
    return sum * kTicksPerWhole / denominator == numerator * kTicksPerWhole / denominator;
}

int16_t set_signature(int32_t position, int32_t numerator, int32_t denominator)
{
    if (numerator < 1 || numerator > 255 || denominator < 1 || denominator > 127 || position < 0 ||
        position >= kMapEndPosition)
        return 0;
    const int16_t slot = tempo_map_to_slot(current_arrangement);
    if (slot < 0)
        return slot;
    const uint16_t word = uint16_t(denominator + numerator * 256);
    EventNode* head = get_edit_list(slot);
    uint16_t oldWord = uint16_t(kDefaultSignature);
    EventNode* changed = nullptr;
    EventNode* before = head->next;
    for (; before != nullptr && before->next != nullptr && before->position <= position; before = before->next) {
        if (!is_signature_node(before))
            continue;
        oldWord = uint16_t(before->value);
        if (before->position == position)
            changed = before;
    }
    if (changed != nullptr) {
        changed->value = int16_t(word);
    } else {
        changed = new_event_node();
        if (changed == nullptr || is_dummy(changed)) {
            free_edit_slot(slot);
            return -1;
        }
        *changed = EventNode{};
        changed->position = position;
        changed->status = kMapSignature;
        changed->value = int16_t(word);
        insert_node_before(before != nullptr ? before : get_list_tail(slot), changed);
    }
    move_later_events(changed, position, oldWord);
    {
        const int16_t lock = enter_rt_lock();
        install_tempo_map(slot, current_arrangement);
        leave_rt_lock(lock);
    }
    reset_grid_caches();   // its meter cursor stood in the old map
    return int16_t(free_edit_slot(slot));
}

void set_signature_from_command(int32_t word)
{
    // the command stands back while an editor of the signatures is open
    if (find_window_of_type(kTypeTempoTrackEditor | kTypeScore) != nullptr)
        return;
    set_signature(0, word >> 8 & 0xFF, word & 0xFF);
}
