/*
 * Answers questions about the shown slots and the staves of the current score window, and does
 * arithmetic on key codes. Slot walks take bits from a mask copied out of the window, so a caller
 * passes the same mask variable from call to call. Staff walks follow the forward staff chain
 * between a system's first and last staff through four templates, which the named navigation
 * functions call with different tests. The last functions change stored key events in a slot's
 * event list. The window is looked up anew on a call, and a missing window gives an empty answer.
 */
#include "score/staff_utilities.h"

#include <algorithm>
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_record.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/records.h"

namespace {

constexpr int16_t kShownSlots = 32;
// Position to code; key_menu_position searches it backwards. The codes 0 to 14 each stand here
// once, so the two directions undo each other for them, while code 15 is not found and gets
// position 15.
constexpr int16_t kMenuKeys[15] = {0, 8, 7, 10, 1, 2, 3, 12, 14, 6, 13, 4, 5, 9, 11};

// The range test comes first, so a slot such as -1 never indexes the table.
bool slot_in_use(int16_t slot) { return slot >= 0 && slot < kEditSlots && edit_slot_table.in_use[slot] != 0; }

bool is_primary(const StaffRecord* s) { return (s->layoutFlags & kStaffLayoutGlued) == 0; }
bool is_visible(const StaffRecord* s) { return (s->flags & kSymbolHidden) == 0; }
bool visible_primary(const StaffRecord* s) { return is_visible(s) && is_primary(s); }
// Voice indices 0-3 and 4-7 form the two groups: of one track, indices 3 and 4 are in different
// groups, 4 and 7 in the same one.
bool same_group(const StaffRecord* a, const StaffRecord* b)
{
    return a->track == b->track && a->voiceIndex / 4 == b->voiceIndex / 4;
}

// A staff without system links counts as the start, and in system_last as the end, of its system.
const StaffRecord* system_first(const StaffRecord* s) { return s->systemFirst != nullptr ? s->systemFirst : s; }
const StaffRecord* system_last(const StaffRecord* s) { return s->systemLast != nullptr ? s->systemLast : s; }

// The first and last staff of the system that pass the test.
template <typename Test>
StaffRecord* first_in_system(const StaffRecord* any, Test test)
{
    const StaffRecord* last = system_last(any);
    for (StaffRecord* s = const_cast<StaffRecord*>(system_first(any)); s != nullptr; s = s->nextStaff) {
        if (test(s))
            return s;
        // Compared after the test, so the last staff itself can still be the answer and the walk
        // does not run on into the next system.
        if (s == last)
            break;
    }
    return nullptr;
}
template <typename Test>
StaffRecord* last_in_system(const StaffRecord* any, Test test)
{
    // The chain is followed forwards only, so the walk cannot stop at a match: a later match
    // replaces an earlier one.
    StaffRecord* found = nullptr;
    const StaffRecord* last = system_last(any);
    for (StaffRecord* s = const_cast<StaffRecord*>(system_first(any)); s != nullptr; s = s->nextStaff) {
        if (test(s))
            found = s;
        if (s == last)
            break;
    }
    return found;
}
// The next staff after the given one within its system that passes the test.
template <typename Test>
StaffRecord* next_in_system(const StaffRecord* staff, Test test)
{
    const StaffRecord* last = system_last(staff);
    // Without this exit the walk would start behind the system's end, never meet last, and answer
    // a staff of a later system.
    if (staff == last)
        return nullptr;
    for (StaffRecord* s = staff->nextStaff; s != nullptr; s = s->nextStaff) {
        if (test(s))
            return s;
        if (s == last)
            break;
    }
    return nullptr;
}
template <typename Test>
StaffRecord* previous_in_system(const StaffRecord* staff, Test test)
{
    StaffRecord* found = nullptr;
    // Walks from the system's start up to the staff, which is left out; the match that remains is
    // the nearest one before it. For the first staff of a system the answer is none.
    for (StaffRecord* s = const_cast<StaffRecord*>(system_first(staff)); s != nullptr && s != staff; s = s->nextStaff)
        if (test(s))
            found = s;
    return found;
}

// Codes 0-7 are the key itself and above that the key is 8 minus the code: 9 gives -1, 15 gives
// -7. Both 0 and 8 give 0, so a code 8 comes back from code_of_key as 0. Higher bits are masked
// off first.
int16_t key_of_code(int16_t code)
{
    code = int16_t(code & 0x0F);
    return code <= 7 ? code : int16_t(8 - code);
}
int16_t code_of_key(int16_t key) { return key >= 0 ? key : int16_t(8 - key); }

}  // namespace

TrackRecord* slot_track(int16_t slot)
{
    if (!slot_in_use(slot))
        return nullptr;
    TrackRecord* part = get_edit_list(slot)->part;
    return part != nullptr ? track_of_part(part) : nullptr;
}

int16_t next_shown_slot(uint32_t* mask)
{
    // The zero test is required: __builtin_ctz is undefined for 0. A mask of binary 10100 gives
    // slot 2, then 4, then -1.
    if (*mask == 0)
        return -1;
    const int16_t slot = int16_t(__builtin_ctz(*mask));
    *mask &= *mask - 1;
    return slot;
}

int16_t first_shown_slot(uint32_t* mask)
{
    *mask = currentScoreWindow != nullptr ? currentScoreWindow->partMask : 0;
    return next_shown_slot(mask);
}

// Bits of slots not in use are consumed on the way, so the next call goes on behind the part
// answered here.
TrackRecord* next_shown_part(uint32_t* mask)
{
    for (int16_t slot = next_shown_slot(mask); slot >= 0; slot = next_shown_slot(mask))
        if (slot_in_use(slot))
            return get_edit_list(slot)->part;
    return nullptr;
}

// The limits start reversed so that the first slot replaces both. When no slot contributes, start
// stays greater than end, which a caller can test for.
void shown_range(int32_t* start, int32_t* end)
{
    *start = 2147483647;
    *end = -2147483647 - 1;
    uint32_t mask = 0;
    for (int16_t slot = first_shown_slot(&mask); slot >= 0; slot = next_shown_slot(&mask)) {
        if (!slot_in_use(slot))
            continue;
        const EventNode& head = *get_edit_list(slot);
        *start = std::min(*start, slot_range_start(head));
        *end = std::max(*end, slot_range_end(head));
    }
}

// The bounds are clipped to the eight entries. With entries 1 and 3 used, 0..3 gives first 1 and
// true; with entry 3 alone it gives first 3 and false, so a caller that only asks whether a group
// is used must look at first.
bool voices_in(const int8_t (*voices)[2], int16_t from, int16_t to, int16_t* first)
{
    int16_t used = 0;
    *first = -1;
    for (int16_t i = std::max<int16_t>(from, 0); i <= to && i < 8; ++i) {
        if (voices[i][0] < 0)
            continue;
        if (used++ == 0)
            *first = i;
    }
    return used > 1;
}

// In voice mode the used entries are counted one by one, unlike in rows_of_settings: entries 0, 1
// and 5 need three staves but two rows. With no entry used the count is 0.
int16_t staves_of_slot(int16_t slot)
{
    const TrackSettings* settings = slot_staff_settings(slot);
    const TrackRecord* track = slot_track(slot);
    // Only the low seven bits hold the split point; a slot without a track counts as not split.
    const uint8_t split = track != nullptr ? uint8_t(track->setting_48 & 0x7F) : 0;
    if (settings->polyphonyMode == 0)
        return split != 0 ? 2 : 1;
    int16_t used = 0;
    for (const auto& voice : settings->voices)
        if (voice[0] >= 0)
            ++used;
    return used;
}

int16_t rows_of_settings(const TrackSettings* settings, uint8_t splitPoint)
{
    if (settings->polyphonyMode == 0)
        return splitPoint != 0 ? 2 : 1;
    // A group adds at most one row however many of its voices are used, and one row remains even
    // when no voice is used.
    int16_t first = -1, second = -1;
    voices_in(settings->voices, 0, 3, &first);
    voices_in(settings->voices, 4, 7, &second);
    return first >= 0 && second >= 0 ? 2 : 1;
}

int16_t count_rows()
{
    int16_t rows = 0;
    uint32_t mask = 0;
    for (int16_t slot = first_shown_slot(&mask); slot >= 0; slot = next_shown_slot(&mask)) {
        const TrackRecord* track = slot_track(slot);
        rows = int16_t(rows + rows_of_settings(slot_staff_settings(slot), track != nullptr ? uint8_t(track->setting_48 & 0x7F) : 0));
    }
    return rows;
}

int16_t count_staves()
{
    int16_t staves = 0;
    uint32_t mask = 0;
    for (int16_t slot = first_shown_slot(&mask); slot >= 0; slot = next_shown_slot(&mask))
        staves = int16_t(staves + staves_of_slot(slot));
    return staves;
}

// The number n counts used entries, not table indices: with entries 0, 2 and 5 used, n = 1
// describes entry 2. When n is too large, the staff position is filled in and the other three
// bytes stay 0.
void voice_descriptor(const StaffRecord* staff, int16_t n, uint8_t out[4])
{
    out[0] = out[1] = out[3] = 0;
    out[2] = staff->staffPosition;
    const TrackSettings* settings = staff->settings != nullptr ? staff->settings : &defaultTrackSettings;
    if (settings->polyphonyMode == 0) {
        out[0] = 255;
        // In split mode the second staff of a track gets index 4, the start of the second voice
        // group.
        out[1] = staff->splitPoint != 0 && (staff->flags & kStaffFirstOfTrack) == 0 ? 4 : 0;
        out[3] = kVoiceShowRests | kVoiceDisplayFree;
        return;
    }
    int16_t index = -1;
    for (int16_t i = 0, used = 0; i < 8; ++i)
        if (settings->voices[i][0] >= 0 && used++ == n) {
            index = i;
            break;
        }
    if (index < 0)
        return;
    out[0] = uint8_t(settings->voices[index][0]);
    out[1] = uint8_t(index);
    // The top two bits choose the display mode: 2 free, 1 set, 0 and 3 neither. The attribute byte
    // 0xA1 gives free (0x20), rests shown (0x01) and 0x40, together 0x61; as the first of several
    // voices in its group the entry becomes 0x69.
    const uint8_t attributes = uint8_t(settings->voices[index][1]);
    uint8_t mode = 0;
    if ((attributes >> 6 & 3) == 2)
        mode |= kVoiceDisplayFree;
    else if ((attributes >> 6 & 3) == 1)
        mode |= kVoiceDisplaySet;
    if ((attributes & 0x20) != 0)
        mode |= kVoiceShowRests;
    if ((attributes & 0x02) != 0)
        mode |= kVoiceMode02;
    if ((attributes & 0x01) != 0)
        mode |= kVoiceMode40;
    if ((attributes & 0x04) != 0)
        mode |= kVoiceAutoRestsHidden;
    // Index 5 gives group start 4 and the range 4..7. A voice alone in its group gets neither the
    // first nor the further bit.
    const int16_t groupStart = int16_t(index / 4 * 4);
    int16_t first = -1;
    if (voices_in(settings->voices, groupStart, int16_t(groupStart + 3), &first))
        mode |= first == index ? kVoiceFirst : kVoiceFurther;
    out[3] = mode;
}

StaffRecord* first_visible_primary()
{
    const ScoreWindow* w = currentScoreWindow;
    return w != nullptr && w->firstStaff != nullptr ? first_in_system(w->firstStaff, visible_primary) : nullptr;
}

StaffRecord* last_visible_primary()
{
    const ScoreWindow* w = currentScoreWindow;
    return w != nullptr && w->firstStaff != nullptr ? last_in_system(w->firstStaff, visible_primary) : nullptr;
}

StaffRecord* group_first_visible_primary(const StaffRecord* staff)
{
    return first_in_system(staff, [staff](const StaffRecord* s) { return same_group(s, staff) && visible_primary(s); });
}

StaffRecord* group_last_visible_primary(const StaffRecord* staff)
{
    return last_in_system(staff, [staff](const StaffRecord* s) { return same_group(s, staff) && visible_primary(s); });
}

StaffRecord* next_visible_primary(const StaffRecord* staff) { return next_in_system(staff, visible_primary); }
StaffRecord* previous_visible_primary(const StaffRecord* staff) { return previous_in_system(staff, visible_primary); }

StaffRecord* primary_above(const StaffRecord* staff)
{
    if (is_primary(staff))
        return const_cast<StaffRecord*>(staff);
    // Hidden staves are not skipped here, so the answer may be a staff that is not visible.
    return previous_in_system(staff, is_primary);
}

StaffRecord* second_staff_of_part(const StaffRecord* staff)
{
    // The search starts at the system's first staff, so the answer can be the given staff or one
    // before it.
    return first_in_system(staff, [staff](const StaffRecord* s) { return s->track == staff->track && s->voiceIndex > 3; });
}

StaffRecord* next_staff_of_part(const StaffRecord* staff)
{
    return next_in_system(staff, [staff](const StaffRecord* s) { return s->track == staff->track; });
}

StaffRecord* previous_staff_of_part(const StaffRecord* staff)
{
    return previous_in_system(staff, [staff](const StaffRecord* s) { return s->track == staff->track; });
}

StaffRecord* staff_of_symbol_slot(const ScoreSymbol* symbol)
{
    int16_t slot = -1;
    // The linked bit must be tested before the cast, because only then does the record have an
    // event. Slot 0xFF means the part has no edit slot; then the track of the staff holding the
    // symbol is used.
    if ((symbol->key & kKeyLinked) != 0) {
        const EventNode* event = static_cast<const LinkedSymbol*>(symbol)->event;
        if (event != nullptr && event->part != nullptr && event->part->edit_slot != 0xFF)
            slot = event->part->edit_slot;
    }
    if (slot < 0) {
        const StaffRecord* holder = staff_of_symbol(symbol);
        if (holder == nullptr)
            return nullptr;
        slot = holder->track;
    }
    return staff_showing_tick(symbol->position, slot);
}

StaffRecord* staff_showing_tick(int32_t tick, int16_t slot)
{
    const ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return nullptr;
    const bool whole = (w->flags & kScoreJoined) != 0;
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff) {
        if (slot >= 0 && s->track != slot)
            continue;
        // In range mode the staff's own line is not consulted, and the right tick is outside the
        // range. This walk covers the window's whole chain, not one system.
        if (whole ? tick >= w->leftTick && tick < w->rightTick : staff_line_covers(s, tick))
            return s;
    }
    return nullptr;
}

void score_margins(int16_t* x, int16_t* y)
{
    const ScoreWindow* w = currentScoreWindow;
    const bool page = w != nullptr && (w->flags & kScorePageMode) != 0;
    *x = page ? 192 : 128;
    *y = page ? 32 : 128;
}

void set_range_mode()
{
    if (currentScoreWindow != nullptr)
        currentScoreWindow->flags |= kScoreJoined;
}

void clear_range_mode()
{
    if (currentScoreWindow != nullptr)
        currentScoreWindow->flags = uint16_t(currentScoreWindow->flags & ~kScoreJoined);
}

int32_t drag_tick_delta() { return scoreDrag.tickDelta; }

int16_t key_menu_position(int16_t code)
{
    for (int16_t i = 0; i < 15; ++i)
        if (kMenuKeys[i] == code)
            return i;
    return 15;
}

int16_t key_at_menu_position(int16_t position) { return position >= 0 && position < 15 ? kMenuKeys[position] : 0; }

int16_t key_index(int16_t code) { return int16_t(key_of_code(code) + 7); }

// An index outside 0..14 is taken to the nearest end. Index 6 is key -1 and so code 9.
int16_t key_code_of_index(int16_t index) { return code_of_key(int16_t(std::clamp<int16_t>(index, 0, 14) - 7)); }

int16_t transpose_key(int16_t key, int16_t to, int16_t from, bool isKey)
{
    // The second remainder makes a downward interval positive: -2 becomes 10.
    const int d = ((to - from) % 12 + 12) % 12;
    int fifths = 0;
    // Ends after at most 11 steps, because multiples of 7 reach all twelve remainders. Five
    // semitones up need 11 fifths, so key 0 becomes 11 and then, 12 lower, -1. A result of 6 or 7
    // is left as it is.
    while (fifths * 7 % 12 != d)
        ++fifths;
    int k = (isKey ? key : key_of_code(key)) + fifths;
    while (k > 7)
        k -= 12;
    return isKey ? int16_t(k) : code_of_key(int16_t(k));
}

void transpose_stored_keys(int16_t slot, int16_t to, int16_t from)
{
    if (!slot_in_use(slot))
        return;
    // The list's head and its last node are left out. The upper four bits of data1 survive, and
    // the new code fits the lower four.
    for (EventNode* e = get_edit_list(slot)->next; e != nullptr && e->next != nullptr; e = e->next)
        if (e->status == kKeyEventStatus)
            e->data1 = uint8_t((e->data1 & 0xF0) | transpose_key(int16_t(e->data1 & 0x0F), to, from, false));
}

int16_t convert_value_event(EventNode* event)
{
    EventNode* companion = new_event_node();
    // Fails before the event is touched, so a 0 leaves the list and the event as they were.
    if (companion == nullptr || out_of_memory != 0)
        return 0;
    *companion = EventNode{};
    companion->position = event->position;
    companion->status = kClefEventStatus;
    companion->data1 = event->data2;
    companion->part = event->part;
    // The old data2 is copied and the companion linked in before data2 is cleared. Call it once
    // per event: a second call would insert another companion with the value 0.
    insert_event_before(event, companion);
    event->data2 = 0;
    return 1;
}
