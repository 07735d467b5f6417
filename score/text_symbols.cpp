#include "score/text_symbols.h"

#include <algorithm>
#include <cstring>
#include "score/bar_symbols.h"
#include "score/score_areas.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/score_texts.h"
#include "score/score_window.h"
#include "score/staff_lists.h"
#include "score/staff_record.h"
#include "score/stems_beams.h"
#include "score/symbol_operations.h"
#include "score/symbol_placement.h"
#include "score/text_style_dialog.h"
#include "shell/dialogs/text_popup.h"
#include "shell/start/texts.h"
#include "shell/windows/keys.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/rt_lock.h"

namespace {

constexpr int16_t kTxModifierAltAlone = 2;
constexpr int16_t kTxModifierMask = 0x7;
constexpr uint16_t kTxTextKey = uint16_t(kSymText | kKeyLinked);

// The template of Alt alone: the text and style a new text takes without the editor.
struct tx_TextTemplate {
    ScoreSymbol* symbol;
    TextStyle style;
    char text[kTextBufferBytes];
};
tx_TextTemplate tx_textTemplate{};

// The staff's metrics selected for a command, and what they replaced given back at its end,
// the step values of both records too.
class TxMetricsScope {
public:
    explicit TxMetricsScope(StaffRecord* staff)
        : kept_(current_staff_metrics()), keptStep_(kept_->stepValue),
          used_(staff->metrics != nullptr ? staff->metrics : &defaultStaffMetrics), usedStep_(used_->stepValue)
    {
        use_staff_metrics(staff);
    }
    ~TxMetricsScope()
    {
        used_->stepValue = usedStep_;
        select_staff_metrics(kept_);
        kept_->stepValue = keptStep_;
    }
    TxMetricsScope(const TxMetricsScope&) = delete;
    TxMetricsScope& operator=(const TxMetricsScope&) = delete;

private:
    StaffMetrics* kept_;
    int16_t keptStep_;
    StaffMetrics* used_;
    int16_t usedStep_;
};

bool tx_alt_alone(int16_t modifiers) { return (modifiers & kTxModifierMask) == kTxModifierAltAlone; }

int16_t tx_clamp16(int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN + 1, INT16_MAX)); }

void tx_shift_box(ClassicRect* r, int32_t dx, int32_t dy)
{
    r->left = tx_clamp16(r->left + dx);
    r->right = tx_clamp16(r->right + dx);
    r->top = tx_clamp16(r->top + dy);
    r->bottom = tx_clamp16(r->bottom + dy);
}

EventNode* tx_event_of(const ScoreSymbol* symbol)
{
    return symbol != nullptr && (symbol->key & kKeyLinked) != 0 ? static_cast<const LinkedSymbol*>(symbol)->event : nullptr;
}

bool tx_is_lyric(const ScoreSymbol* symbol) { return symbol != nullptr && (symbol->key & kKeyVariant) != 0; }

StaffRecord* tx_staff_of_text(const ScoreSymbol* symbol)
{
    StaffRecord* staff = symbol != nullptr ? staff_of_symbol(symbol) : nullptr;
    return staff != nullptr ? staff : currentStaff;
}

// The edit list of the staff's slot, none when no slot holds it.
EventNode* tx_list_of(const StaffRecord* staff)
{
    return staff != nullptr && staff->track >= 0 && staff->track < kEditSlots && edit_slot_table.in_use[staff->track] != 0
               ? get_edit_list(staff->track)
               : nullptr;
}

// The first event of the list at or after the position (the end sentinel at the last).
EventNode* tx_event_at_or_after(EventNode* list, int32_t position)
{
    EventNode* e = list->next;
    while (e != nullptr && e->next != nullptr && (e->position < position || is_continuation_node(e)))
        e = e->next;
    return e != nullptr ? e : list;
}

// The x of the next text symbol at a later position on the staff line, or none.
bool tx_next_text_x(const ScoreSymbol* symbol, int16_t* x)
{
    for (const ScoreSymbol* s = symbol->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
        if (symbol_type(s) == kSymText && s->position > symbol->position) {
            *x = static_cast<const PlacedEventSymbol*>(s)->x;
            return true;
        }
    return false;
}

int16_t tx_text_measure(ClassicRect* box, ScoreSymbol* symbol, int16_t mode)
{
    char buffer[kTextBufferBytes];
    TextStyle style{};
    bool hyphenated = false;
    const char* text = symbol != nullptr ? text_symbol_text(symbol, &style, buffer, &hyphenated) : nullptr;
    if (symbol == nullptr) {
        style = default_text_style();
        text = score_text(kTextPaletteSample);
    } else if (hyphenated) {
        symbol->extra |= kTextHyphenated;
    } else {
        symbol->extra = uint8_t(symbol->extra & ~kTextHyphenated);
    }
    ClassicRect r{};
    measure_styled_text(style, text != nullptr ? text : "", &r);
    int16_t x = 0;
    if (symbol != nullptr) {
        x = static_cast<const PlacedEventSymbol*>(symbol)->x;
        if (mode == kBoxPlaced || mode == 2)
            tx_shift_box(&r, x, static_cast<const PlacedEventSymbol*>(symbol)->y);
    }
    if (hyphenated) {
        // The right edge becomes the hyphen's place, in the box's own coordinates.
        int16_t next = 0;
        const int32_t shift = mode == kBoxOwn ? x : 0;
        if (tx_next_text_x(symbol, &next) && next - shift > r.right)
            r.right = tx_clamp16((r.right + next - shift) / 2);
        else
            r.right = tx_clamp16(r.right + kHyphenReach);
    }
    *box = r;
    return r.right > r.left ? 1 : 0;
}

void tx_text_draw(const ClassicRect* box, ScoreSymbol* symbol)
{
    char buffer[kTextBufferBytes];
    TextStyle style{};
    bool hyphenated = false;
    const char* text = text_symbol_text(symbol, &style, buffer, &hyphenated);
    if (box == nullptr || text == nullptr)
        return;
    if (!hyphenated) {
        draw_styled_text(style, text, *box);
        return;
    }
    // A hyphenated syllable is clipped to its own width; the hyphen stands before the box's end.
    ClassicRect own{};
    measure_styled_text(style, text, &own);
    ClassicRect word = *box;
    word.right = tx_clamp16(std::min<int32_t>(box->right, box->left + own.right - own.left));
    draw_styled_text(style, text, word);
    ClassicRect hyphen{};
    measure_styled_text(style, "-", &hyphen);
    const int16_t left = tx_clamp16(box->right - kHyphenReach);
    draw_styled_text(style, "-", ClassicRect{left, box->top, tx_clamp16(left + hyphen.right - hyphen.left), box->bottom});
}

int16_t tx_text_query(int16_t code, ScoreSymbol* symbol)
{
    switch (code) {
    case 0:
    case 6: return 1;
    case 1:
    case 7: return tx_is_lyric(symbol) ? 1 : 0;
    default: return 0;
    }
}

// The edit box of a text at a staff point: as high as "Test" in the default style, reaching to
// the staff's right edge; window pixels (left, top, right, bottom).
void tx_edit_box_at(const StaffRecord* staff, int16_t x, int16_t y, int16_t rect[4])
{
    ClassicRect test{};
    measure_styled_text(default_text_style(), "Test", &test);
    const ClassicRect box{x, y, std::max<int16_t>(x, staff->width), tx_clamp16(y + (test.bottom - test.top))};
    const ClassicRect at = score_box_to_window(staff, box);
    rect[0] = at.left;
    rect[1] = at.top;
    rect[2] = at.right;
    rect[3] = at.bottom;
}

// Asks for a text over the box: 0 when cancelled or left empty.
bool tx_ask_text(char* buffer, const int16_t rect[4])
{
    char typed[kTextEditCharacters + 1];
    std::strncpy(typed, buffer, kTextEditCharacters);
    typed[kTextEditCharacters] = 0;
    edit_text_popup(typed, rect, kTextEditCharacters);
    typed[kTextEditCharacters] = 0;
    std::memcpy(buffer, typed, sizeof typed);
    return typed[0] != 0;
}

void tx_redraw_text(StaffRecord* staff, ScoreSymbol* symbol)
{
    ClassicRect box{};
    if (symbol_draw_box(&box, symbol) == 0)
        return;
    const ClassicRect r = score_box_to_window(staff, box);
    invalidate_score_rect(&r);
}

// Sets the x offset from a staff x relative to the x of the symbol's position: the attribute
// at no offset, placed, then the difference stored and placed again.
void tx_set_x_offset(StaffRecord* staff, PlacedEventSymbol* symbol, EventNode* attribute, int16_t x)
{
    if (attribute == nullptr)
        return;
    const int16_t unit = current_staff_metrics() != nullptr && current_staff_metrics()->unit > 0 ? current_staff_metrics()->unit : 1;
    const int32_t y = read_offset_attribute(attribute, unit).y;
    int16_t lock = enter_rt_lock();
    store_offset_attribute(attribute, 0, y, unit);
    leave_rt_lock(lock);
    place_in_staff(staff, symbol);
    lock = enter_rt_lock();
    store_offset_attribute(attribute, x - symbol->x, y, unit);
    leave_rt_lock(lock);
    place_in_staff(staff, symbol);
}

// The text event and its attribute at the position of the staff's part, put into the part
// and shown by a new symbol: none when no node or no stored text can be had.
PlacedEventSymbol* tx_make_text(StaffRecord* staff, int32_t position, const TextStyle& style, const char* text, int16_t y,
                                 bool lyric = false)
{
    EventNode* list = tx_list_of(staff);
    if (list == nullptr)
        return nullptr;
    EventNode* e = new_event_node();
    if (e == nullptr || out_of_memory != 0)
        return nullptr;
    *e = EventNode{};
    e->position = position;
    e->status = kTextEventStatus;
    e->part = list->part;
    e->flags = kNodeScoreAttribute | kNodeSelected;
    if (store_text_style(e, style, text) == 0) {
        free_event_node(e);
        return nullptr;
    }
    EventNode* attribute = new_offset_attribute(e, kOffsetXY, 0, y);
    if (attribute == nullptr) {
        free_event_node(e);
        return nullptr;
    }
    e->prev = attribute;
    EventNode* before = tx_event_at_or_after(list, position);
    const int16_t lock = enter_rt_lock();
    insert_event_before(before, attribute);
    leave_rt_lock(lock);
    mark_event_changed(e);
    auto* symbol = static_cast<PlacedEventSymbol*>(new_linked_symbol(kTxTextKey, lyric, e, staff, staff));
    if (symbol == nullptr) {
        delete_event_node(attribute);
        return nullptr;
    }
    place_in_staff(staff, symbol);
    return symbol;
}

// Remembers the symbol's text as the template when Alt alone is held and none is remembered.
void tx_remember_template(ScoreSymbol* symbol, int16_t modifiers)
{
    if (!tx_alt_alone(modifiers) || tx_textTemplate.symbol != nullptr)
        return;
    bool hyphenated = false;
    const char* text = text_symbol_text(symbol, &tx_textTemplate.style, tx_textTemplate.text, &hyphenated);
    std::memmove(tx_textTemplate.text, text, std::strlen(text) + 1);
    tx_textTemplate.symbol = symbol;
}

// Moves the text event and its attribute to the position, in order.
void tx_move_text_event(EventNode* e, EventNode* attribute, const StaffRecord* staff, int32_t position)
{
    EventNode* list = tx_list_of(staff);
    EventNode* first = attribute != nullptr ? attribute : e;
    if (list == nullptr || first->position == position)
        return;
    EventNode* before = tx_event_at_or_after(list, position);
    while (before == first || before == e)
        before = e->next;
    const int16_t lock = enter_rt_lock();
    first->position = position;
    move_event_before(first, before);
    e->position = position;
    leave_rt_lock(lock);
}

ScoreSymbol* tx_text_move(ScoreSymbol* symbol, const ScoreHit* hit)
{
    auto* text = static_cast<PlacedEventSymbol*>(symbol);
    EventNode* e = tx_event_of(symbol);
    StaffRecord* staff = tx_staff_of_text(symbol);
    if (e == nullptr || staff == nullptr || hit == nullptr)
        return nullptr;
    EventNode* attribute = offset_attribute_before(e);
    const TxMetricsScope metrics(staff);
    const int16_t unit = current_staff_metrics()->unit > 0 ? current_staff_metrics()->unit : 1;
    if (hit->layoutX != 0) {
        const int16_t x = tx_clamp16(text->x + hit->layoutX);
        // A text in a tied chain stays with the chain; any other takes the position at its x.
        if (attribute == nullptr || !is_continuation_node(attribute)) {
            const int32_t position = position_at_x(x, staff, tx_is_lyric(symbol));
            if (position != kScoreEnd && position != e->position) {
                tx_move_text_event(e, attribute, staff, position);
                unlink_symbol(symbol);
                link_symbol_to_staff(symbol, staff, staff, position);
            }
        }
        tx_set_x_offset(staff, text, attribute, x);
    }
    if (hit->layoutY != 0 && attribute != nullptr &&
        (attribute->status == kOffsetXY || attribute->status == kOffsetY)) {
        const SymbolOffset offset = read_offset_attribute(attribute, unit);
        const int16_t lock = enter_rt_lock();
        store_offset_attribute(attribute, offset.x, offset.y + hit->layoutY, unit);
        leave_rt_lock(lock);
        place_in_staff(staff, symbol);
    }
    mark_event_changed(e);
    note_change(kChangeTextMoved, 0);
    return symbol;
}

ScoreSymbol* tx_text_copy(ScoreSymbol* symbol, const ScoreHit* hit)
{
    StaffRecord* staff = tx_staff_of_text(symbol);
    if (tx_event_of(symbol) == nullptr || staff == nullptr || hit == nullptr)
        return nullptr;
    const TxMetricsScope metrics(staff);
    char buffer[kTextBufferBytes];
    TextStyle style{};
    bool hyphenated = false;
    const char* text = text_symbol_text(symbol, &style, buffer, &hyphenated);
    // The copy's point: the measured box moved by the offset, less the plain box's left and top.
    ClassicRect placed{}, own{};
    symbol_draw_box(&placed, symbol);
    symbol_box(&own, symbol);
    const int16_t x = tx_clamp16(placed.left + hit->layoutX - own.left);
    const int16_t y = tx_clamp16(placed.top + hit->layoutY - own.top);
    const int32_t position = position_at_x(x, staff, tx_is_lyric(symbol));
    if (position == kScoreEnd)
        return nullptr;
    PlacedEventSymbol* copy = tx_make_text(staff, position, style, text, y);
    if (copy == nullptr)
        return nullptr;
    tx_set_x_offset(staff, copy, offset_attribute_before(copy->event), x);
    tx_redraw_text(staff, copy);
    note_change(kChangeTextMoved, 0);
    return copy;
}

ChordSymbol* tx_next_lyric_chord(StaffRecord** staff, const ChordSymbol* chord);
ScoreSymbol* tx_type_lyrics(StaffRecord* staff, ChordSymbol* chord, int16_t y);

ScoreSymbol* tx_text_edit(ScoreSymbol* symbol, const ScoreHit* hit)
{
    EventNode* e = tx_event_of(symbol);
    StaffRecord* staff = tx_staff_of_text(symbol);
    if (e == nullptr || staff == nullptr)
        return nullptr;
    const TxMetricsScope metrics(staff);
    char buffer[kTextBufferBytes];
    TextStyle style{};
    bool hyphenated = false;
    const char* read = text_symbol_text(symbol, &style, buffer, &hyphenated);
    // The editor shows a lyric's hyphen too: what is stored.
    char text[kTextEditCharacters + 1]{};
    std::strncpy(text, read, kTextEditCharacters);
    if (hyphenated && std::strlen(text) < size_t(kTextEditCharacters))
        std::strcat(text, "-");
    char kept[kTextEditCharacters + 1];
    std::memcpy(kept, text, sizeof kept);
    ClassicRect box{};
    symbol_draw_box(&box, symbol);
    int16_t rect[4];
    tx_edit_box_at(staff, box.left, box.top, rect);
    // A lyric's editor also ends with the key that moves on to the next chord.
    const bool lyric = tx_is_lyric(symbol);
    const int16_t answer = lyric ? edit_text_popup_ex(text, kTextEditCharacters, rect, true)
                                 : (edit_text_popup(text, rect, kTextEditCharacters), int16_t(1));
    text[kTextEditCharacters] = 0;
    const bool changed = std::strcmp(text, kept) != 0;
    if (lyric && answer == -1) {
        const auto* placed = static_cast<const PlacedEventSymbol*>(symbol);
        StaffRecord* line = staff;
        const ScoreSymbol* at = find_symbol_at(kSymChord, staff, symbol->position);
        if (ChordSymbol* next = at != nullptr ? tx_next_lyric_chord(&line, static_cast<const ChordSymbol*>(at)) : nullptr) {
            if (changed && store_text_style(e, style, text) != 0) {
                mark_event_changed(e);
                const ClassicRect old = score_box_to_window(staff, box);
                place_in_staff(staff, symbol);
                invalidate_score_rect(&old);
                tx_redraw_text(staff, symbol);
            }
            if (line != staff)
                use_staff_metrics(line);
            tx_type_lyrics(line, next, placed->y);
            return symbol;
        }
    }
    if (!changed)
        return nullptr;
    ClassicRect before{};
    symbol_draw_box(&before, symbol);
    const ClassicRect old = score_box_to_window(staff, before);
    if (store_text_style(e, style, text) == 0)
        return nullptr;
    mark_event_changed(e);
    tx_remember_template(symbol, hit != nullptr ? hit->modifiers : key_modifiers);
    place_in_staff(staff, symbol);
    invalidate_score_rect(&old);
    tx_redraw_text(staff, symbol);
    return symbol;
}

ScoreSymbol* tx_text_command(int16_t code, ScoreSymbol* symbol, void* argument)
{
    auto* hit = static_cast<const ScoreHit*>(argument);
    switch (code) {
    case 1:
    case 11:
        return tx_is_lyric(symbol) ? create_lyric_at(hit) : create_text_at(hit);
    case 2: {
        EventNode* e = tx_event_of(symbol);
        if (e == nullptr)
            return nullptr;
        symbol->flags |= kSymbolChanged;
        if (EventNode* attribute = offset_attribute_before(e))
            mark_event_changed(attribute);
        mark_event_changed(e);
        note_change(kChangeTextMarked, 0);
        return symbol;
    }
    case 3:
    case 10: return tx_text_move(symbol, hit);
    case 4: return tx_text_copy(symbol, hit);
    case 9: return tx_text_edit(symbol, hit);
    default: return nullptr;
    }
}

// Applies the change to a style: whether anything changed.
bool tx_apply_change(TextStyle* style, const TextStyleChange& change)
{
    const TextStyle was = *style;
    if (change.font != kStyleUnchanged)
        style->font = change.font;
    if (change.size != kStyleUnchanged)
        style->size = change.size;
    if (change.style != kStyleUnchanged)
        style->style = uint16_t(change.style);
    return style->font != was.font || style->size != was.size || style->style != was.style;
}

void tx_add_area(ClassicRect* area, const ClassicRect& r)
{
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    if (area->right <= area->left || area->bottom <= area->top) {
        *area = r;
        return;
    }
    area->left = std::min(area->left, r.left);
    area->top = std::min(area->top, r.top);
    area->right = std::max(area->right, r.right);
    area->bottom = std::max(area->bottom, r.bottom);
}

// ---- Lyrics

// The chord with notes under a staff x: the one whose head column lies nearest it, within two
// head widths; none when no chord is that near.
ChordSymbol* tx_chord_under(StaffRecord* staff, int16_t x)
{
    const StaffMetrics* m = current_staff_metrics();
    const int32_t reach = 2 * (m != nullptr && m->headWidth > 0 ? m->headWidth : 112);
    ChordSymbol* best = nullptr;
    int32_t bestDistance = reach + 1;
    for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next) {
        if (!is_chord(s) || (s->flags & kSymbol8000) != 0)
            continue;
        auto* c = static_cast<ChordSymbol*>(s);
        if ((c->chordFlags & kChordNotes) == 0)
            continue;
        const int32_t d = std::abs(int32_t(c->x) - x);
        if (d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

// The highest and lowest note steps of a chord's group.
bool tx_note_span(const ChordSymbol* chord, int16_t* top, int16_t* bottom)
{
    bool any = false;
    for (const ScoreSymbol* s = chord->next; s != nullptr; s = s->next) {
        if (symbol_type(s) == kSymNote) {
            const int16_t step = static_cast<const NoteSymbol*>(s)->step;
            *top = any ? std::min(*top, step) : step;
            *bottom = any ? std::max(*bottom, step) : step;
            any = true;
        }
        if (s == chord->groupEnd)
            break;
    }
    return any;
}

// The distance of two lyric lines: the height of "Test" in the default style.
int16_t tx_lyric_line_distance()
{
    ClassicRect test{};
    measure_styled_text(default_text_style(), "Test", &test);
    return std::max<int16_t>(1, int16_t(test.bottom - test.top));
}

// The y of a new lyric at the chord: for a click within the chord's note span a new line one
// line distance below its lowest note (above its highest with stems down), in whole steps,
// each lyric already at the chord moving it one line distance further; else the click's y.
int16_t tx_lyric_y(StaffRecord* staff, const ChordSymbol* chord, int16_t y)
{
    int16_t top = 0, bottom = 0;
    if (!tx_note_span(chord, &top, &bottom))
        return y;
    const int16_t high = note_y(staff, top), low = note_y(staff, bottom);
    if (y < std::min(high, low) || y > std::max(high, low))
        return y;
    const int32_t distance = tx_lyric_line_distance();
    const bool below = (chord->chordFlags & kChordStemsUp) != 0;
    int32_t lines = 1;
    for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
        if (symbol_type(s) == kSymText && tx_is_lyric(s) && s->position == chord->position)
            ++lines;
    const int32_t step = std::max<int16_t>(1, staff->lineSpacing > 0 ? int16_t(staff->lineSpacing / 2) : int16_t(24));
    int32_t at = below ? std::max(high, low) + lines * distance : std::min(high, low) - lines * distance;
    at = (at + (at >= 0 ? step / 2 : -step / 2)) / step * step;
    return tx_clamp16(at);
}

// The next chord with notes of the same staff after the chord, across its lines (the next
// line of the staff is the staff record its track has in the next system).
ChordSymbol* tx_next_lyric_chord(StaffRecord** staff, const ChordSymbol* chord)
{
    for (ScoreSymbol* s = chord->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
        if (is_chord(s) && (s->flags & kSymbol8000) == 0 && (static_cast<ChordSymbol*>(s)->chordFlags & kChordNotes) != 0)
            return static_cast<ChordSymbol*>(s);
    for (StaffRecord* next = (*staff)->nextStaff; next != nullptr; next = next->nextStaff) {
        if (next->track != (*staff)->track || next->index != (*staff)->index || next->position < (*staff)->endPosition)
            continue;
        *staff = next;
        for (ScoreSymbol* s = next->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
            if (is_chord(s) && (s->flags & kSymbol8000) == 0 && (static_cast<ChordSymbol*>(s)->chordFlags & kChordNotes) != 0)
                return static_cast<ChordSymbol*>(s);
    }
    return nullptr;
}

// Lyrics typed from the chord on, at the height y: each entry makes a syllable at its chord;
// the key that moves on goes on at the next chord with notes. The first syllable, or none.
ScoreSymbol* tx_type_lyrics(StaffRecord* staff, ChordSymbol* chord, int16_t y)
{
    ScoreSymbol* first = nullptr;
    while (chord != nullptr) {
        char text[kTextEditCharacters + 1]{};
        int16_t rect[4];
        tx_edit_box_at(staff, chord->x, y, rect);
        const int16_t answer = edit_text_popup_ex(text, kTextEditCharacters, rect, true);
        if (answer == 0 || text[0] == 0)
            break;
        PlacedEventSymbol* lyric = tx_make_text(staff, chord->position, default_text_style(), text, y, true);
        if (lyric == nullptr)
            break;
        tx_redraw_text(staff, lyric);
        if (first == nullptr)
            first = lyric;
        if (answer != -1)
            break;
        StaffRecord* was = staff;
        chord = tx_next_lyric_chord(&staff, chord);
        if (staff != was)
            use_staff_metrics(staff);
    }
    if (first != nullptr)
        note_change(kChangeTextMoved, 0);
    return first;
}

}  // namespace

TextStyle default_text_style()
{
    const ScoreTextStyle& s = scorePrefs.tenthStyle;
    return TextStyle{s.font, s.size, s.style, 0};
}

void set_default_text_style(const TextStyle& style)
{
    scorePrefs.tenthStyle.font = style.font;
    scorePrefs.tenthStyle.size = style.size;
    scorePrefs.tenthStyle.style = style.style;
}

const char* text_symbol_text(const ScoreSymbol* symbol, TextStyle* style, char* buffer, bool* hyphenated)
{
    *hyphenated = false;
    const EventNode* e = tx_event_of(symbol);
    if (e == nullptr) {
        *style = default_text_style();
        buffer[0] = 0;
        return buffer;
    }
    char* text = const_cast<char*>(read_text_style(e, style, buffer));
    if (!tx_is_lyric(symbol))
        return text;
    // A lyric ending in "-" or "~" loses it and the spaces before it, keeping one character.
    size_t n = std::strlen(text);
    if (n > 1 && (text[n - 1] == '-' || text[n - 1] == '~')) {
        --n;
        while (n > 1 && text[n - 1] == ' ')
            --n;
        text[n] = 0;
        *hyphenated = true;
    }
    return text;
}

ScoreSymbol* create_text_at(const ScoreHit* hit)
{
    StaffRecord* staff = hit != nullptr && hit->staff != nullptr ? hit->staff : nullptr;
    if (staff == nullptr || tx_list_of(staff) == nullptr)
        return nullptr;
    const TxMetricsScope metrics(staff);
    const ClassicPoint p = window_to_staff(ClassicPoint{hit->x, hit->y}, staff);
    char text[kTextBufferBytes]{};
    TextStyle style = default_text_style();
    if (tx_textTemplate.symbol != nullptr) {
        std::memcpy(text, tx_textTemplate.text, sizeof text);
        style = tx_textTemplate.style;
    } else {
        int16_t rect[4];
        tx_edit_box_at(staff, p.x, p.y, rect);
        if (!tx_ask_text(text, rect))
            return nullptr;
    }
    if (text[0] == 0)
        return nullptr;
    const int32_t position = position_at_x(std::min<int16_t>(p.x, tx_clamp16(staff->width - 1)), staff);
    if (position == kScoreEnd)
        return nullptr;
    PlacedEventSymbol* symbol = tx_make_text(staff, position, style, text, p.y);
    if (symbol == nullptr)
        return nullptr;
    tx_set_x_offset(staff, symbol, offset_attribute_before(symbol->event), p.x);
    tx_remember_template(symbol, hit->modifiers);
    tx_redraw_text(staff, symbol);
    note_change(kChangeTextMoved, 0);
    return symbol;
}

ScoreSymbol* create_lyric_at(const ScoreHit* hit)
{
    StaffRecord* staff = hit != nullptr ? hit->staff : nullptr;
    if (staff == nullptr || tx_list_of(staff) == nullptr)
        return nullptr;
    const TxMetricsScope metrics(staff);
    const ClassicPoint p = window_to_staff(ClassicPoint{hit->x, hit->y}, staff);
    ChordSymbol* chord = tx_chord_under(staff, p.x);
    if (chord == nullptr)
        return nullptr;
    return tx_type_lyrics(staff, chord, tx_lyric_y(staff, chord, p.y));
}

void forget_text_template() { tx_textTemplate = tx_TextTemplate{}; }

ScoreSymbol* text_template() { return tx_textTemplate.symbol; }

int16_t restyle_selected_texts(const TextStyleChange& change)
{
    ScoreWindow* w = currentScoreWindow;
    int16_t changed = 0;
    ClassicRect area{};
    for (StaffRecord* staff = w != nullptr ? w->firstStaff : nullptr; staff != nullptr; staff = staff->nextStaff) {
        for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next) {
            if (symbol_type(s) != kSymText)
                continue;
            EventNode* e = tx_event_of(s);
            if (e == nullptr || e->status != kTextEventStatus ||
                ((s->flags & kSymbolSelected) == 0 && (e->flags & kNodeSelected) == 0))
                continue;
            char buffer[kTextBufferBytes];
            TextStyle style{};
            const char* text = read_text_style(e, &style, buffer);
            if (!tx_apply_change(&style, change))
                continue;
            if (changed++ == 0)
                begin_score_undo();
            const TxMetricsScope metrics(staff);
            ClassicRect box{};
            symbol_draw_box(&box, s);
            tx_add_area(&area, score_box_to_window(staff, box));
            if (store_text_style(e, style, text) == 0)
                continue;
            mark_event_changed(e);
            place_in_staff(staff, s);
            symbol_draw_box(&box, s);
            tx_add_area(&area, score_box_to_window(staff, box));
        }
    }
    if (changed != 0) {
        invalidate_score_rect(&area);
        return changed;
    }
    TextStyle style = default_text_style();
    tx_apply_change(&style, change);
    set_default_text_style(style);
    return 0;
}

int16_t text_style_command()
{
    TextStyle opened = default_text_style();
    const ScoreWindow* w = currentScoreWindow;
    if (w != nullptr && w->selectedTextSymbol != nullptr && symbol_type(w->selectedTextSymbol) == kSymText) {
        char buffer[kTextBufferBytes];
        bool hyphenated = false;
        text_symbol_text(w->selectedTextSymbol, &opened, buffer, &hyphenated);
    }
    TextStyleWords record{opened.font, opened.size, int16_t(opened.style)};
    if (edit_text_style(&record) == 0)
        return 0;
    // What the user left as it was stays each text's own.
    const TextStyleChange change{record.font != opened.font ? record.font : kStyleUnchanged,
                                 record.size != opened.size ? record.size : kStyleUnchanged,
                                 record.style != int16_t(opened.style) ? record.style : kStyleUnchanged};
    if (restyle_selected_texts(change) == 0) {
        // No text took it: the dialog's whole style is the default for new texts.
        set_default_text_style(TextStyle{record.font, record.size, uint16_t(record.style), 0});
    }
    return 1;
}

const SymbolDescriptor textDescriptor{kTxTextKey, tx_text_measure, tx_text_draw, tx_text_command, nullptr, tx_text_query};
