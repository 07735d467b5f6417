/*
 * Keeps a score window's layout as event records in a track of an arrangement, and reads those
 * records back into layout symbols. Saving loads the track into an edit slot, empties its list,
 * writes the whole layout again in a fixed order, checks that positions never fall, and commits
 * the slot. Reading goes through one entry with modes: an open takes in the records at the start,
 * later calls each fill one symbol from the current record, and a close applies the kept staff
 * settings. Both directions share one state with one slot, so a new open or a save drops a read
 * still under way, and reading answers 0 while a save runs. Bars are stored by number times a
 * fixed span instead of by tick.
 */
#include "score/layout_part.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include "score/bar_list.h"
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/staff_lists.h"
#include "score/staff_settings.h"
#include "services/memory.h"
#include "shell/start/texts.h"
#include "shell/windows/message_boxes.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"
#include "song/model/member_set.h"
#include "song/model/part_packing.h"

namespace {

constexpr int kMaxPageTextChars = 1024;   // of a page text written and read back
// Set in the settings' flags by an open when the window is not in page mode.
constexpr uint16_t kSettingsKeptWidths = 0x400;
// Set in the settings' flags once an open has met a header record.
constexpr uint16_t kSettingsRead = 0x4000;
// Written when the window has no settings, and read in place of a stored zoom of 0.
constexpr int16_t kDefaultZoom = 100;

// The read state lives from an open to its close; busy while the part is written.
struct LayoutState {
    EventNode* current = nullptr;       // the next record to read
    EventNode* staffRecords = nullptr;  // the first staff record kept by a mode-1 open
    // The format number from the header's length field. A close leaves it standing, because the
    // closing call still compares it afterwards.
    int16_t version = 0;
    // Restarts at 0 with each open; every span read takes the next number, so spans can be told
    // apart by their order in the track.
    int16_t sequence = 0;
    bool busy = false;
    bool endBarSymbols = false;         // the records after the end bar, before the first line
    // The edit slot that holds the records, -1 when nothing is open. Staff records and the current
    // record are nodes of this slot's list and must not be used after its release.
    int16_t slot = -1;
    TrackRecord* track = nullptr;
} state;

// Loops over the list stop at a node that lacks a neighbour, so its two ends do not count as
// records.
bool is_record(const EventNode* n) { return n != nullptr && n->next != nullptr && n->prev != nullptr; }

// Steps on from the last node of the event, so an event that takes several nodes still counts as
// one record.
EventNode* next_record(EventNode* n) { return last_node_of_event(n)->next; }

bool is_data_record(const EventNode* e, uint8_t kind) { return e->status == kLayoutDataStatus && e->data1 == kind; }

// The record's continuation data, at most capacity bytes, without its 0xFF end.
int32_t record_bytes(const EventNode* e, uint8_t* out, int32_t capacity)
{
    // The status is tested as well as the pointer: a record of a kind without long data reads as 0
    // bytes.
    if (e->long_data == nullptr || !is_long_data_kind(e->status))
        return 0;
    const int32_t n = get_sysex_data(reinterpret_cast<const PackedEvent*>(e->long_data), out, capacity);
    return n > 0 && out[n - 1] == kLongDataEnd ? n - 1 : n;
}

// A field of data read within its bytes: absent fields read 0.
uint16_t word_at(const uint8_t* data, int32_t length, int at)
{
    // A packed word takes three bytes and all three must be there. With 16 bytes of data the word
    // at 12 is read, since 15 <= 16, while the one at 17 gives 0.
    return at + 3 <= length ? unpack_layout_word(data + at) : 0;
}

ScoreWindow* window() { return currentScoreWindow; }

// The end bar hangs on the window's work table and not on a line, so walks over the lines do not
// meet it.
LayoutBar* end_bar(const ScoreWindow* w) { return w != nullptr ? static_cast<LayoutBar*>(w->layoutWork[kLayoutWorkEndBar]) : nullptr; }

LayoutSettingsSymbol* settings_of(const ScoreWindow* w)
{
    return w != nullptr ? static_cast<LayoutSettingsSymbol*>(w->layoutSettings) : nullptr;
}

// Picks one staff for each track. The writer stores one settings record for each staff that
// passes, and the close matches records to staves by their order under this same test, so both
// must keep using it.
bool first_of_track(const StaffRecord* s) { return (s->flags & kStaffFirstOfTrack) != 0 && (s->flags & kStaffContinuation) == 0; }

// The tick and number of a bar from its layout number (the bar list's queries).
void bar_from_number(int16_t number, int32_t* tick)
{
    *tick = window() != nullptr && window()->barList != nullptr ? position_of_bar(number) : int32_t(number) * kLayoutBarSpan;
}

// Gives an anchored symbol its bar number and the position that belongs to it. Which rule holds
// depends on where the reading stands and on the format of the layout, so the records have to be
// read in the order of the track.
void read_bar_anchor(const EventNode* e, BarLayoutSymbol* s, bool oldRule)
{
    if (state.endBarSymbols) {
        // the end bar's own symbols follow its record at the first line's position
        const LayoutBar* end = end_bar(window());
        const int32_t endTick = window() != nullptr ? window()->endTick : 0;
        // The end bar's own number is preferred. Without an end bar the number comes from the
        // window's end tick, by the bar list if there is one and by plain division by the span
        // otherwise.
        s->barNumber = end != nullptr ? end->number : (window() != nullptr && window()->barList != nullptr ? bar_number(endTick) : int16_t(endTick / kLayoutBarSpan));
        s->position = end != nullptr ? end->position : endTick;
        return;
    }
    if (oldRule) {
        // older layouts kept the symbol at a tick: it takes the bar that holds it
        s->barNumber = window() != nullptr && window()->barList != nullptr ? bar_number(e->position) : int16_t(e->position / kLayoutBarSpan);
    } else {
        // The record's position is the bar number times the span, so bar 7 stands at 7 *
        // kLayoutBarSpan and divides back to 7. The clamp keeps damaged positions within what the
        // number can hold.
        s->barNumber = int16_t(std::clamp<int32_t>(e->position / kLayoutBarSpan, 0, INT16_MAX));
    }
    // The symbol's position is taken from its bar, replacing the record's own, so under either
    // rule the symbol ends up at the start of the bar.
    bar_from_number(s->barNumber, &s->position);
}

// New record nodes of the layout track, behind after in the layout slot's list.
EventNode* put_record(EventNode* after, int32_t position, uint8_t status, uint8_t data1, uint8_t data2)
{
    EventNode* n = new_event_node();
    // Null is the sign of failure for all the writing functions; callers hand it on and stop
    // writing.
    if (n == nullptr || out_of_memory != 0)
        return nullptr;
    // Cleared before any field is set, so a record without long data, length or flags holds zeros
    // there and not remains of earlier use.
    std::memset(static_cast<void*>(n), 0, sizeof *n);
    n->position = position;
    n->status = status;
    // Data bytes keep seven bits: 130 would be stored as 2. Callers clamp or pack larger values
    // beforehand.
    n->data1 = uint8_t(data1 & 0x7F);
    n->data2 = uint8_t(data2 & 0x7F);
    // Nodes are marked with the track in the state, so that must be set before anything is
    // written.
    n->part = state.track;
    // Going in before the follower of after places the node directly behind after. Passing each
    // result as the next after therefore keeps the records in the order they were written.
    insert_node_before(after->next, n);
    return n;
}

// A record that carries its values in the node itself: three data bytes of seven bits, a word of
// ten bits and a length of sixteen. Larger values must be split or clamped by the caller, since
// the upper bits are cut off here.
EventNode* put_value_record(EventNode* after, int32_t position, uint8_t status, uint8_t data1, uint8_t data2, uint8_t extra,
                            uint16_t word, uint16_t length)
{
    EventNode* n = put_record(after, position, status, data1, data2);
    if (n == nullptr)
        return nullptr;
    n->flags = kNodeHasLength;
    n->data3 = uint8_t(extra & 0x7F);
    n->note_attribute = uint16_t(word & 0x3FF);
    n->length = length;
    return n;
}

// A record whose data are the bytes (ended by 0xFF there or added here).
EventNode* put_data_record(EventNode* after, int32_t position, uint8_t status, uint8_t data1, uint8_t data2,
                           const uint8_t* bytes, int32_t count)
{
    std::vector<uint8_t> data(bytes, bytes + count);
    data.push_back(kLongDataEnd);
    // The bytes are stored before the node is made, so a failure here leaves the list as it was,
    // with no record lacking its data.
    PackedEvent* stored = store_sysex_data(data.data(), state.slot, 0);
    if (stored == nullptr)
        return nullptr;
    EventNode* n = put_record(after, position, status, data1, data2);
    if (n != nullptr)
        n->long_data = reinterpret_cast<uint8_t*>(stored);
    return n;
}

// Answers the symbol type that a record describes, and 0 for those that are no symbol of their
// own, such as header, staff, line, row and bar records. Callers use the 0 as the test for that.
uint8_t type_of_record(const EventNode* e)
{
    switch (e->status) {
    case 149: return kSymBarStyle;
    case 150: return kSymLayoutPair;
    case 151: return kSymLayoutSpan;
    case 153: return kSymLayoutOffset;
    case 154: return kSymLayoutMarker;
    case 155: return kSymHiddenTypeMark;
    case 156: return kSymSpanSplit;
    case 157: return kSymBarValue;
    case kLayoutDataStatus:
        if (e->data1 == kLayoutWordsKind)
            return kSymLayoutWords;
        if (e->data1 == kLayoutPageTextKind || e->data1 == kLayoutOldPageTextKind)
            return kSymPageText;
        return 0;
    default: return 0;
    }
}

EventNode* read_page_text(EventNode* e, PageTextSymbol* s)
{
    // One shared buffer for all calls; its content is valid only until the next page text is read,
    // which is enough because set_page_text makes its own copy.
    static uint8_t data[kPageTextHeaderBytes + kMaxPageTextChars + 1];
    const int32_t n = record_bytes(e, data, int32_t(sizeof data));
    // The old kind holds nothing but text, so there are no fields to unpack and the symbol's words
    // and bytes stay as they were.
    if (e->data1 == kLayoutOldPageTextKind) {
        set_page_text(s, reinterpret_cast<const char*>(data), std::min<int32_t>(n, kOldPageTextChars));
        return next_record(e);
    }
    // The flag is only ever set here, not cleared, so the symbol should come in without it.
    if ((e->data2 & 1) != 0)
        s->flags |= kSymbol8000;
    // The fields lie close together: five words from byte 0, single bytes at 15 and 16, then four
    // words at 17, 20, 23 and 26. The writer uses the same offsets, so a change here needs the
    // same change there.
    for (int k = 0; k < 5; ++k)
        s->words[k] = int16_t(word_at(data, n, 3 * k));
    s->bytes[0] = n > 15 ? data[15] : 0;
    s->bytes[1] = n > 16 ? data[16] : 0;
    for (int k = 0; k < 4; ++k)
        s->moreWords[k] = int16_t(word_at(data, n, 17 + 3 * k));
    // A record that ends within the header gives a length of 0 and so an empty text.
    const int32_t text = std::max<int32_t>(0, n - kPageTextHeaderBytes);
    set_page_text(s, reinterpret_cast<const char*>(data + kPageTextHeaderBytes), text);
    return next_record(e);
}

EventNode* read_words(EventNode* e, LayoutWordsSymbol* s)
{
    uint8_t data[kLayoutWordsBytes + 1];
    const int32_t n = record_bytes(e, data, int32_t(sizeof data));
    for (int w = 0; w < 2; ++w) {
        uint32_t v = 0;
        // Each 32-bit value needs its four bytes complete, highest byte first; a record of 6 bytes
        // gives the first value and 0 for the second.
        if (n >= 4 * w + 4)
            for (int b = 0; b < 4; ++b)
                v = v << 8 | data[4 * w + b];
        s->words[w] = v;
    }
    for (int k = 0; k < 4; ++k)
        s->values[k] = word_at(data, n, 8 + 3 * k);
    // The count is stored less one, so a stored 0 means 1.
    s->count = int16_t(e->data2 + 1);
    return next_record(e);
}

EventNode* read_span(EventNode* e, LayoutSpanSymbol* s)
{
    // The end position is split over two fields: 200000 is stored as 3 in data1 and 3392 in the
    // length, and 3 * 65536 + 3392 gives it back.
    s->endPosition = int32_t(e->length) + int32_t(e->data1) * 65536;
    // Offsets are kept in steps of 32 with a sign, so they come back rounded towards zero: 100 is
    // stored as 3 and read as 96. The largest that can be kept is 63 * 32 = 2016 either way.
    s->offsets[0] = int16_t(unpack_signed7(e->data2) * 32);
    s->offsets[1] = int16_t(unpack_signed7(e->data3) * 32);
    // The low two bits of the word hold the sub-kind and the upper eight the count less one: 14
    // gives sub-kind 2 and count 4.
    s->subKind = uint8_t(e->note_attribute & 3);
    s->count = int16_t((e->note_attribute >> 2) + 1);
    s->sequence = state.sequence++;
    EventNode* after = next_record(e);
    // The text is a record of its own directly behind the span and is consumed with it. If it is
    // absent, font, size and text stay as the symbol had them.
    if (is_record(after) && after->status == kLayoutTextStatus) {
        s->font = after->data1;
        s->size = after->data2;
        uint8_t text[kSpanTextChars + 1];
        // The limit leaves room for the closing zero written below.
        const int32_t n = std::min<int32_t>(record_bytes(after, text, int32_t(sizeof text)), kSpanTextChars);
        std::memcpy(s->text, text, size_t(n));
        s->text[n] = 0;
        after = next_record(after);
    }
    return after;
}

// Writes one symbol's record(s); anchored types at barPosition (their bar's layout position).
EventNode* write_symbol(const ScoreSymbol* symbol, EventNode* after, int32_t barPosition)
{
    const int32_t p = symbol->position;
    switch (symbol_type(symbol)) {
    case kSymBarStyle: {
        auto* s = static_cast<const BarLayoutSymbol*>(symbol);
        return put_record(after, barPosition, 149, uint8_t(s->word), 0);
    }
    case kSymBarValue: {
        auto* s = static_cast<const BarLayoutSymbol*>(symbol);
        return put_value_record(after, barPosition, 157, 0, 0, 0, pack_signed10(s->word), 0);
    }
    case kSymLayoutPair: {
        auto* s = static_cast<const LayoutPairSymbol*>(symbol);
        // Stored less one, as the reader adds one again.
        return put_value_record(after, p, 150, s->bytes[0], s->bytes[1], 0, 0, uint16_t(s->count - 1));
    }
    case kSymLayoutSpan: {
        auto* s = static_cast<const LayoutSpanSymbol*>(symbol);
        // The upper part goes into a seven-bit data byte and the lower sixteen bits into the
        // length. It is clamped to 126, so no end beyond that range can wrap round to a small one.
        const uint8_t high = uint8_t(std::clamp<int32_t>(s->endPosition >> 16, 0, 126));
        // At most 3 + 4 * 255 = 1023, which just fits the ten bits of the word; counts above 256
        // are stored as 256.
        const uint16_t word = uint16_t((s->subKind & 3) + 4 * std::clamp<int32_t>(s->count - 1, 0, 255));
        EventNode* n = put_value_record(after, p, 151, high, pack_signed7(int16_t(s->offsets[0] / 32)),
                                        pack_signed7(int16_t(s->offsets[1] / 32)), word, uint16_t(s->endPosition));
        if (n == nullptr)
            return nullptr;
        // The text record is written even for an empty text, so font and size are kept as well.
        const size_t length = strnlen(s->text, kSpanTextChars);
        return put_data_record(n, p, kLayoutTextStatus, s->font, s->size, reinterpret_cast<const uint8_t*>(s->text),
                               int32_t(length));
    }
    case kSymPageText: {
        auto* s = static_cast<const PageTextSymbol*>(symbol);
        uint8_t data[kPageTextHeaderBytes + kMaxPageTextChars] = {};
        for (int k = 0; k < 5; ++k)
            pack_layout_word(uint16_t(s->words[k]), data + 3 * k);
        data[15] = s->bytes[0];
        data[16] = s->bytes[1];
        for (int k = 0; k < 4; ++k)
            pack_layout_word(uint16_t(s->moreWords[k]), data + 17 + 3 * k);
        // A symbol without text is written as the header alone; longer texts are cut at
        // kMaxPageTextChars.
        const size_t length = s->text != nullptr ? strnlen(s->text, kMaxPageTextChars) : 0;
        if (length > 0)
            std::memcpy(data + kPageTextHeaderBytes, s->text, length);
        return put_data_record(after, p, kLayoutDataStatus, kLayoutPageTextKind, (s->flags & kSymbol8000) != 0 ? 1 : 0,
                               data, int32_t(kPageTextHeaderBytes + length));
    }
    case kSymLayoutOffset: {
        auto* s = static_cast<const LayoutOffsetSymbol*>(symbol);
        // The offset is kept in steps of 16 with a sign in ten bits: 100 becomes 6 and reads back
        // as 96, and the limit is 511 * 16 = 8176.
        return put_value_record(after, p, 153, (s->flags & kSymbol8000) != 0 ? 1 : 0, s->bytes[0], s->bytes[1],
                                pack_signed10(int16_t(s->offset / 16)), 0);
    }
    case kSymLayoutWords: {
        auto* s = static_cast<const LayoutWordsSymbol*>(symbol);
        // One byte shorter than the record, since put_data_record adds the end byte itself.
        uint8_t data[kLayoutWordsBytes - 1];
        for (int w = 0; w < 2; ++w)
            for (int b = 0; b < 4; ++b)
                data[4 * w + b] = uint8_t(s->words[w] >> (24 - 8 * b));
        for (int k = 0; k < 4; ++k)
            pack_layout_word(s->values[k], data + 8 + 3 * k);
        return put_data_record(after, p, kLayoutDataStatus, kLayoutWordsKind, uint8_t(s->count - 1), data, int32_t(sizeof data));
    }
    case kSymLayoutMarker: {
        auto* s = static_cast<const LayoutMarkerSymbol*>(symbol);
        return put_value_record(after, p, 154, s->bytes[0], s->bytes[1], s->bytes[2], 0, uint16_t(s->count - 1));
    }
    case kSymHiddenTypeMark: {
        auto* s = static_cast<const HiddenTypeMark*>(symbol);
        return put_value_record(after, p, 155, 0, 0, s->hiddenType, 0, s->word);
    }
    case kSymSpanSplit: {
        auto* s = static_cast<const BarSplitSymbol*>(symbol);
        return put_value_record(after, p, 156, s->byte, 0, 0, pack_signed10(s->word), 0);
    }
    // Handing back after, and not null, lets the caller carry on, because null would mean that
    // writing failed.
    default: return after;   // no record of its own
    }
}

// These two types belong to a bar by its number; the others are placed by their position.
bool anchored(const ScoreSymbol* s) { return symbol_type(s) == kSymBarStyle || symbol_type(s) == kSymBarValue; }

// The layout symbols of a bar, behind after: first those anchored to its number, then those
// whose position lies in [from, to) (at from when from equals to).
EventNode* write_bar_symbols(const ScoreWindow* w, EventNode* after, int16_t number, int32_t recordPosition, int32_t from,
                             int32_t to, bool anchoredOnly)
{
    // The first entry of the list is only its head and is not written.
    const ScoreSymbol* head = w->layoutSymbols;
    for (const ScoreSymbol* s = head != nullptr ? head->next : nullptr; s != nullptr && after != nullptr; s = s->next)
        if (anchored(s) && static_cast<const BarLayoutSymbol*>(s)->barNumber == number)
            after = write_symbol(s, after, recordPosition);
    if (anchoredOnly)
        return after;
    for (const ScoreSymbol* s = head != nullptr ? head->next : nullptr; s != nullptr && after != nullptr; s = s->next) {
        // Anchored symbols were written by the loop above, so they are passed over here and not
        // stored twice.
        if (anchored(s) || symbol_type(s) == kSymLayoutUnsaved)
            continue;
        const bool inside = from == to ? s->position == from : s->position >= from && s->position < to;
        if (inside)
            after = write_symbol(s, after, recordPosition);
    }
    return after;
}

// Depends on the bar's number alone, so a stored layout still finds its bars when their length in
// ticks changes.
int32_t layout_position_of(const LayoutBar* bar) { return int32_t(bar->number) * kLayoutBarSpan; }

// Writes every record of the window's layout; the last node, null when the pool ran out.
EventNode* write_layout(ScoreWindow* w, EventNode* at)
{
    const LayoutSettingsSymbol* settings = settings_of(w);
    uint8_t flagBits = 0;
    // Bit k of the header's first data byte stands for entry k: flags 0x8000 and 0x2000 together
    // give 1 + 4 = 5.
    static const uint16_t kFlags[5] = {0x8000, 0x4000, 0x2000, 0x1000, 0x800};
    for (int k = 0; k < 5; ++k)
        if (settings != nullptr && (settings->flags & kFlags[k]) != 0)
            flagBits = uint8_t(flagBits | 1 << k);
    // The header comes first and carries the format in its length field; the reader chooses its
    // rules for older layouts from that number.
    at = put_value_record(at, 0, kLayoutHeaderStatus, flagBits, settings != nullptr ? settings->data[0] : 0,
                          settings != nullptr ? settings->data[1] : 0, uint16_t(settings != nullptr ? settings->zoom : kDefaultZoom),
                          uint16_t(kLayoutFormat));
    for (StaffRecord* s = w->firstStaff; s != nullptr && at != nullptr; s = s->nextStaff) {
        if (!first_of_track(s))
            continue;
        uint8_t buffer[kStaffTransferBytes] = {};
        pack_staff_settings(s, buffer);
        // An end byte at a fixed place makes sure that the search below finds one within the
        // buffer. The length found excludes it, as put_data_record appends its own.
        buffer[kStaffTransferEnd] = kLongDataEnd;
        const int32_t length = int32_t(std::find(buffer, buffer + kStaffTransferBytes, kLongDataEnd) - buffer);
        at = put_data_record(at, 0, kLayoutDataStatus, kLayoutStaffKind, 0, buffer, length);
    }
    const auto* first = static_cast<LayoutLine*>(w->lineTable);
    const int32_t firstPosition = first != nullptr && first->bars != nullptr ? layout_position_of(first->bars) : 0;
    const LayoutBar* end = end_bar(w);
    // The end bar's record stands before all lines, at the first line's position and not at its
    // own, because positions in the track must not fall.
    if (at != nullptr)
        at = put_value_record(at, firstPosition, kLayoutEndBarStatus, 0, 0, 0, 0, uint16_t(end != nullptr ? end->width : 0));
    // Only symbols anchored to the end bar follow it. The reader knows them by their place,
    // between this record and the first line, since their position does not tell the bar.
    if (at != nullptr && end != nullptr)
        at = write_bar_symbols(w, at, end->number, firstPosition, 0, 0, true);
    for (const LayoutLine* line = first; line != nullptr && at != nullptr; line = static_cast<const LayoutLine*>(line->next)) {
        // A line without bars has no bar number to go by and keeps its own position.
        const int32_t position = line->bars != nullptr ? layout_position_of(line->bars) : line->position;
        const uint8_t state2 = uint8_t(((line->flags & kLineFlag2000) != 0 ? 1 : 0) | ((line->flags & kLinePageStart) != 0 ? 2 : 0));
        // The bar count goes into a seven-bit data byte, hence the clamp to 127.
        at = put_value_record(at, position, kLayoutLineStatus, uint8_t(std::clamp<int16_t>(line->barCount, 0, 127)), state2, 0,
                              uint16_t(line->indent), uint16_t(line->topSpace));
        // Rows come before the bars of their line; the reader relies on this when it skips rows
        // that nobody asked for.
        for (const ScoreSymbol* r = line->rows; r != nullptr && at != nullptr; r = r->next)
            at = put_value_record(at, position, kLayoutRowStatus, 0, 0, 0, 0, uint16_t(static_cast<const LayoutRow*>(r)->spacing));
        for (const LayoutBar* bar = line->bars; bar != nullptr && at != nullptr; bar = static_cast<const LayoutBar*>(bar->next)) {
            const int32_t from = layout_position_of(bar);
            at = put_value_record(at, from, kLayoutBarStatus, 0, 0, 0, 0, uint16_t(bar->width));
            const LayoutLine* nextLine = static_cast<const LayoutLine*>(line->next);
            // The following bar bounds the symbols of this one: the next in the line, else the
            // first bar of the next line, else the end bar.
            const LayoutBar* after = bar->next != nullptr ? static_cast<const LayoutBar*>(bar->next)
                                     : nextLine != nullptr && nextLine->bars != nullptr ? nextLine->bars
                                                                                        : end;
            if (after == nullptr || after == end) {
                // the last bar keeps every symbol from its start on, so that none is lost
                // beyond the end of the score
                if (at != nullptr)
                    at = write_bar_symbols(w, at, bar->number, from, from, INT32_MAX, false);
                continue;
            }
            const int32_t to = layout_position_of(after);
            // A bar without length gets an empty range, which makes write_bar_symbols take just
            // the symbols exactly at its start. The max keeps the range from running backwards
            // when the next bar has a lower number.
            at = write_bar_symbols(w, at, bar->number, from, from, bar->length > 0 ? std::max(to, from) : from, false);
        }
    }
    return at;
}

// Ends a read, and does nothing harmful when none is open, so opens and saves call it first. With
// apply set, the k-th staff record goes to the k-th staff that is the first of its track.
void close_reading(bool apply)
{
    if (state.slot >= 0) {
        if (apply && state.staffRecords != nullptr) {
            // The forms first: applying one may build the window's staves again.
            std::vector<std::vector<uint8_t>> forms;
            // Starting at the first kept record, the walk ends at the first one of another kind,
            // so the staff records must stand in one unbroken run, as the writer puts them.
            for (EventNode* e = state.staffRecords; is_record(e) && is_data_record(e, kLayoutStaffKind); e = next_record(e)) {
                uint8_t stored[kStaffTransferBytes] = {};
                const int32_t n = record_bytes(e, stored, kStaffTransferBytes);
                forms.emplace_back(stored, stored + std::clamp<int32_t>(n, 0, kStaffSettingsFormUsed));
            }
            for (size_t k = 0; k < forms.size(); ++k) {
                StaffRecord* staff = window() != nullptr ? window()->firstStaff : nullptr;
                // The staves are walked from the start for each form, since pointers from the
                // round before may be stale. For k = 1 the first match only raises skip to 1 and
                // the second ends the loop.
                for (size_t skip = 0; staff != nullptr; staff = staff->nextStaff)
                    if (first_of_track(staff) && skip++ == k)
                        break;
                // With fewer staves than records, the remaining forms are dropped.
                if (staff == nullptr)
                    break;
                // A short record leaves the fields after its bytes as the staff has them.
                uint8_t buffer[kStaffTransferBytes] = {};
                pack_staff_settings(staff, buffer);
                std::copy(forms[k].begin(), forms[k].end(), buffer);
                unpack_staff_settings(staff, buffer);
            }
        }
        // Comes after the forms were copied out, because the records live in this slot.
        release_edit_slot(state.slot);
    }
    state.slot = -1;
    state.current = nullptr;
    state.staffRecords = nullptr;
    state.endBarSymbols = false;
    state.track = nullptr;
}

// Loads the layout track and takes in the records at its start: header, staff settings and end
// bar. It stops at the first record beyond them, which becomes the current one. Answers 0 if there
// is no track, no slot or no such record.
int16_t open_reading(TrackRecord* track, int16_t mode)
{
    close_reading(false);
    state.sequence = 0;
    ScoreWindow* w = window();
    // With no track given, the one that fits the current window and arrangement is searched for.
    if (track == nullptr)
        track = find_layout_track();
    if (track == nullptr)
        return 0;
    state.slot = load_part_for_edit(track);
    if (state.slot < 0)
        return 0;
    state.track = track;
    LayoutSettingsSymbol* settings = settings_of(w);
    // Settings are non-null only when there is a window, so w can be used without a test of its
    // own.
    if (settings != nullptr && (w->flags & kScorePageMode) == 0)
        settings->flags |= kSettingsKeptWidths;
    EventNode* e = get_edit_list(state.slot)->next;
    for (; is_record(e); e = next_record(e)) {
        if (e->status == kLayoutHeaderStatus) {
            if (settings != nullptr) {
                settings->flags |= kSettingsRead;
                settings->data[0] = settings->data[1] = 0;
                settings->zoom = int16_t(e->note_attribute != 0 ? e->note_attribute : kDefaultZoom);
            }
            state.version = int16_t(std::min<uint16_t>(e->length, INT16_MAX));
        } else if (e->status == kLayoutEndBarStatus) {
            if (LayoutBar* end = end_bar(w)) {
                // The length is unsigned and the width signed: a stored 40000 is read as 32767 and
                // not as a negative width.
                end->width = end->savedWidth = int16_t(std::min<uint16_t>(e->length, INT16_MAX));
            }
            state.endBarSymbols = true;
        } else if (is_data_record(e, kLayoutStaffKind)) {
            // Remembering the first record is enough, as close_reading walks on from it. In mode 0
            // none is kept and the staves stay untouched.
            if (mode == 1 && state.staffRecords == nullptr)
                state.staffRecords = e;
        } else if (e->status == kLayoutDataStatus && !is_data_record(e, kLayoutSkippedKind)) {
            break;   // another kind where the records of the start stand: damaged
        } else {
            state.current = e;
            return 1;
        }
    }
    // Reached by a wrong data kind and also when the list ends without anything behind the records
    // of the start.
    show_warning(score_text(kTextLayoutDamaged));
    close_reading(false);
    return 0;
}

// The type of the symbol passed in says which record is expected. On a mismatch the answer is 0
// and the current record stays, so the caller can try again with another type; on success it moves
// on.
int16_t fill_record(ScoreSymbol* fill)
{
    EventNode* e = state.current;
    if (fill == nullptr || !is_record(e))
        return 0;
    switch (symbol_type(fill)) {
    case kSymLayoutBar: {
        // Rows that were not asked for are passed over. Only the local pointer moves, so a failure
        // below still leaves the rows readable.
        while (is_record(e) && e->status == kLayoutRowStatus)
            e = next_record(e);
        if (!is_record(e) || e->status != kLayoutBarStatus)
            return 0;
        auto* bar = static_cast<LayoutBar*>(fill);
        bar->width = bar->savedWidth = int16_t(std::min<uint16_t>(e->length, INT16_MAX));
        // The x is summed up from the bar before, so a bar has to be linked into its line before
        // it is filled, and the bars filled in order. Widths of 100, 120 and 90 give x values of
        // 0, 100 and 220.
        const auto* before = bar->prev != nullptr && symbol_type(bar->prev) == kSymLayoutBar ? static_cast<const LayoutBar*>(bar->prev) : nullptr;
        bar->x = before != nullptr ? int16_t(before->x + before->width) : int16_t(0);
        break;
    }
    case kSymLayoutRow:
        if (e->status != kLayoutRowStatus)
            return 0;
        static_cast<LayoutRow*>(fill)->spacing = int16_t(std::min<uint16_t>(e->length, INT16_MAX));
        break;
    case kSymLayoutLine: {
        if (e->status != kLayoutLineStatus)
            return 0;
        auto* line = static_cast<LayoutLine*>(fill);
        line->position = e->position;
        line->barCount = line->savedBarCount = e->data1;
        line->topSpace = int16_t(std::min<uint16_t>(e->length, INT16_MAX));
        // Both flags are cleared first, so a line that is filled again does not keep flags the
        // record lacks.
        line->flags = uint16_t(line->flags & ~(kLineFlag2000 | kLinePageStart));
        if ((e->data2 & 1) != 0)
            line->flags |= kLineFlag2000;
        if ((e->data2 & 2) != 0)
            line->flags |= kLinePageStart;
        line->indent = int16_t(e->note_attribute & 0x3FF);
        // From the first line on, anchored symbols take their bar from their own records again.
        state.endBarSymbols = false;
        break;
    }
    default: {
        // The types must agree, because layout_symbol_from_record casts the symbol by the record's
        // status.
        if (type_of_record(e) == 0 || type_of_record(e) != symbol_type(fill))
            return 0;
        state.current = layout_symbol_from_record(e, fill);
        return 1;
    }
    }
    state.current = next_record(e);
    return 1;
}

}  // namespace

// Field codecs.
void pack_layout_word(uint16_t value, uint8_t* out)
{
    // Seven, seven and two bits, lowest first: 50000 becomes 80, 6 and 3, and 80 + 6 * 128 + 3 *
    // 16384 gives it back. No byte reaches 0x80, so none can be taken for the end byte 0xFF.
    out[0] = uint8_t(value & 0x7F);
    out[1] = uint8_t(value >> 7 & 0x7F);
    out[2] = uint8_t(value >> 14 & 3);
}

uint16_t unpack_layout_word(const uint8_t* in) { return uint16_t((in[1] << 7 & 0x3FFF) | (in[0] & 0x7F) | (in[2] & 3) << 14); }

// Sign and magnitude, not two's complement: -5 becomes 0x45. Values beyond 63 are held at 63, so
// 100 is stored as 63.
uint8_t pack_signed7(int16_t value)
{
    const int16_t magnitude = int16_t(std::min<int>(std::abs(int(value)), 63));
    return uint8_t((value < 0 ? 0x40 : 0) | magnitude);
}

int16_t unpack_signed7(uint8_t byte) { return int16_t((byte & 0x40) != 0 ? -(byte & 0x3F) : (byte & 0x3F)); }

// The same scheme with the sign in bit 9: -20 becomes 0x214, and magnitudes stop at 511.
uint16_t pack_signed10(int16_t value)
{
    const int16_t magnitude = int16_t(std::min<int>(std::abs(int(value)), 511));
    return uint16_t((value < 0 ? 0x200 : 0) | magnitude);
}

int16_t unpack_signed10(uint16_t word) { return int16_t((word & 0x200) != 0 ? -(word & 0x1FF) : (word & 0x1FF)); }

// Builds the set of tracks that a window shows, one bit for each track number. This set is what
// ties a layout track to a window. A null window gives the empty set.
void window_staff_mask(const ScoreWindow* w, uint8_t mask[16])
{
    std::memset(mask, 0, kMemberSetBytes);
    for (const StaffRecord* s = w != nullptr ? w->firstStaff : nullptr; s != nullptr; s = s->nextStaff) {
        if (!first_of_track(s))
            continue;
        const TrackRecord* track = track_of_slot(s->track);
        // Track 10 sets bit 2 of byte 1. Numbers outside the set are left out, which keeps the
        // index within the mask.
        if (track != nullptr && track->track_number >= 0 && track->track_number < kMemberSetTracks)
            mask[track->track_number / 8] = uint8_t(mask[track->track_number / 8] | 1 << (track->track_number % 8));
    }
    // Before its staves are made (the opening builds its lines first) a window's first staves
    // are those of its shown slots.
    for (int16_t slot = 0; w != nullptr && w->firstStaff == nullptr && slot < 32; ++slot) {
        const TrackRecord* track = (w->partMask >> slot & 1u) != 0 ? track_of_slot(slot) : nullptr;
        if (track != nullptr && track->track_number >= 0 && track->track_number < kMemberSetTracks)
            mask[track->track_number / 8] = uint8_t(mask[track->track_number / 8] | 1 << (track->track_number % 8));
    }
}

// Looks the bar up by its address in the lines. Behind the last bar of a line it passes over lines
// without bars, and behind the last of all it answers the end bar. A bar that is in no line, such
// as the end bar itself, gives null.
LayoutBar* next_layout_bar(const ScoreWindow* w, const LayoutBar* bar)
{
    if (w == nullptr || bar == nullptr)
        return nullptr;
    for (const auto* line = static_cast<const LayoutLine*>(w->lineTable); line != nullptr;
         line = static_cast<const LayoutLine*>(line->next))
        for (const LayoutBar* b = line->bars; b != nullptr; b = static_cast<const LayoutBar*>(b->next)) {
            if (b != bar)
                continue;
            if (b->next != nullptr)
                return static_cast<LayoutBar*>(b->next);
            for (auto* l = static_cast<const LayoutLine*>(line->next); l != nullptr; l = static_cast<const LayoutLine*>(l->next))
                if (l->bars != nullptr)
                    return l->bars;
            return end_bar(w);
        }
    return nullptr;
}

namespace {

// Finds the arrangement's first style track whose member set equals the window's staves exactly. A
// window that shows one track more or less therefore has a different layout.
TrackRecord* matching_track(const ScoreWindow* w, int16_t arrangement)
{
    if (arrangement < 0 || arrangement >= kSongArrangements)
        return nullptr;
    uint8_t mine[kMemberSetBytes], theirs[kMemberSetBytes];
    window_staff_mask(w, mine);
    for (TrackRecord* r = arrangement_table.extra_records[arrangement]; r != nullptr; r = r->next) {
        if (r->track_class != kTrackClassStyle)
            continue;
        read_member_set(r, theirs);
        if (std::memcmp(mine, theirs, kMemberSetBytes) == 0)
            return r;
    }
    return nullptr;
}

// Builds an empty layout track and appends it to the arrangement's list. It is linked in last, so
// a failure before that leaves the list unchanged.
TrackRecord* make_layout_track(const ScoreWindow* w, int16_t arrangement)
{
    TrackRecord* r = alloc_track();
    if (r == nullptr)
        return nullptr;
    r->next = r->prev = r->part_back = r->part_next = nullptr;
    r->extensions = nullptr;
    r->data = nullptr;
    r->track_class = kTrackClassStyle;
    r->start = 0;
    r->length = 1;   // a part loads the events before its end: the header at 0 at least
    r->arrangement = uint8_t(arrangement);
    r->flags88 = 0;
    r->time_span = 0;
    std::memset(r->name, 0, sizeof r->name);
    const StaffRecord* first = w != nullptr ? w->firstStaff : nullptr;
    // The track takes its name from the track of the window's first staff; without one the name
    // stays empty.
    if (const TrackRecord* named = first != nullptr ? track_of_slot(first->track) : nullptr)
        std::memcpy(r->name, named->name, strnlen(named->name, kTrackNameBytes - 1));
    // The set starts empty; save_layout_part enters the window's tracks once the records are
    // written.
    const uint8_t none[kMemberSetBytes] = {};
    write_member_set(r, none);
    if (new_part_data(*r) == 0) {
        free_track_record(r);
        return nullptr;
    }
    // Walking by the address of the link makes the empty list no special case: the new track then
    // goes straight into the table's entry.
    TrackRecord** link = &arrangement_table.extra_records[arrangement];
    TrackRecord* prev = nullptr;
    while (*link != nullptr) {
        prev = *link;
        link = &(*link)->next;
    }
    r->prev = prev;
    *link = r;
    return r;
}

}  // namespace

// Also loads the track found or made into an edit slot and leaves that slot in the state, where
// layout_slot and save_layout_part pick it up. Answers null when the loading fails.
TrackRecord* find_or_create_layout_track(ScoreWindow* w, int16_t arrangement, int16_t create)
{
    TrackRecord* track = matching_track(w, arrangement);
    // The range is tested again, since matching_track answers null for a bad arrangement number as
    // well as for no match.
    if (track == nullptr && create != 0 && arrangement >= 0 && arrangement < kSongArrangements)
        track = make_layout_track(w, arrangement);
    if (track == nullptr)
        return nullptr;
    state.slot = load_part_for_edit(track);
    return state.slot >= 0 ? track : nullptr;
}

TrackRecord* find_layout_track() { return matching_track(window(), current_arrangement); }

int16_t layout_slot() { return state.slot; }

// Still answers after a close, with the format of the last header read.
int16_t layout_format() { return state.version; }

// Replaces the records of a track with the window's present layout and answers the track, or null
// if nothing was committed. Without a track given, the matching one is used or a new one made.
TrackRecord* save_layout_part(ScoreWindow* w, TrackRecord* track, int16_t arrangement)
{
    if (w == nullptr || state.busy)
        return nullptr;
    // An open read uses the same slot variable, so it is closed before that is overwritten; its
    // staff settings are not applied.
    close_reading(false);
    // Helpers read the window and arrangement from these globals, so both are switched for the
    // save. There is no return between here and the restoring at the end, and none should be
    // added.
    const int16_t keptArrangement = current_arrangement;
    ScoreWindow* keptWindow = currentScoreWindow;
    current_arrangement = arrangement;
    currentScoreWindow = w;
    // While this is set, a second save answers null and next_layout_record answers 0, so neither
    // can disturb the slot.
    state.busy = true;
    TrackRecord* answer = nullptr;
    if (track != nullptr)
        state.slot = load_part_for_edit(track);
    else
        track = find_or_create_layout_track(w, arrangement, 1);
    if (track != nullptr && state.slot >= 0) {
        state.track = track;
        EventNode* head = get_edit_list(state.slot);
        EventNode* tail = get_list_tail(state.slot);
        // The old records go first, the two ends of the list stay, and the new records are chained
        // in behind the head.
        free_nodes_between(head, tail);
        EventNode* last = write_layout(w, head);
        bool ordered = last != nullptr;
        int32_t end = 0;
        // Checks that no record stands before the one ahead of it, and leaves the last position in
        // end for the track's length.
        for (EventNode* e = head->next; ordered && is_record(e); e = next_record(e)) {
            ordered = e->position >= end;
            end = e->position;
        }
        if (!ordered) {
            if (last != nullptr)
                show_warning(score_text(kTextLayoutOutOfOrder));
            // Running out of nodes ends here without a message of its own; the flag is cleared so
            // that the failed save does not block later work. The slot is released without a
            // commit.
            out_of_memory = 0;
            release_edit_slot(state.slot);
        } else {
            track->start = 0;
            // One more than the last position, because a part loads only events before its end.
            track->length = end + 1;
            uint8_t mask[kMemberSetBytes];
            window_staff_mask(w, mask);
            // Written on each save, so matching_track finds this track for the staves the window
            // shows now.
            write_member_set(track, mask);
            if (commit_edit_slot(state.slot) != 0)
                answer = track;
        }
        // Cleared after success and failure alike, as the slot is given up in both cases.
        track->flags = uint8_t(track->flags & ~kRecordInEditSlot);
    }
    state.slot = -1;
    state.track = nullptr;
    state.busy = false;
    currentScoreWindow = keptWindow;
    current_arrangement = keptArrangement;
    return answer;
}

// The single entry for reading. Modes 0 and 1 open, and 1 also keeps the staff settings for the
// close; 3 fills one symbol from the current record; 2 closes. A close answers 1 if a layout was
// open whose format is older than the new staff records.
int16_t next_layout_record(ScoreSymbol* fill, TrackRecord* track, int16_t mode)
{
    if (state.busy || mode < 0 || mode > 3)
        return 0;
    switch (mode) {
    case 0:
    case 1: return open_reading(track, mode);
    case 2: {
        // Noted first, because close_reading sets the slot to -1.
        const bool opened = state.slot >= 0;
        close_reading(true);
        return opened && state.version < kLayoutFormatNewStaffRecords ? 1 : 0;
    }
    default: return state.slot >= 0 ? fill_record(fill) : 0;
    }
}

// Fills a symbol from its record and answers the record that follows. For the numbered statuses
// the caller must pass a symbol of the matching type, as the casts there are not checked.
EventNode* layout_symbol_from_record(EventNode* e, ScoreSymbol* symbol)
{
    if (!is_record(e) || symbol == nullptr)
        return e;
    symbol->position = e->position;
    switch (e->status) {
    case 149: {
        auto* s = static_cast<BarLayoutSymbol*>(symbol);
        s->word = e->data1;
        // Layouts with a known format older than bar numbers stored a tick here; a version of 0 is
        // treated like a new one.
        read_bar_anchor(e, s, state.version != 0 && state.version < kLayoutFormatBarNumbers);
        break;
    }
    case 157: {
        auto* s = static_cast<BarLayoutSymbol*>(symbol);
        s->word = unpack_signed10(e->note_attribute);
        // This type is read by bar number whatever the format.
        read_bar_anchor(e, s, false);
        break;
    }
    case 150: {
        auto* s = static_cast<LayoutPairSymbol*>(symbol);
        s->bytes[0] = e->data1;
        s->bytes[1] = e->data2;
        s->count = int16_t(int32_t(e->length) + 1);
        break;
    }
    // A span may take two records, so read_span itself answers what follows.
    case 151: return read_span(e, static_cast<LayoutSpanSymbol*>(symbol));
    case 153: {
        auto* s = static_cast<LayoutOffsetSymbol*>(symbol);
        if ((e->data1 & 1) != 0)
            s->flags |= kSymbol8000;
        s->bytes[0] = e->data2;
        s->bytes[1] = e->data3;
        s->offset = int16_t(unpack_signed10(e->note_attribute) * 16);
        break;
    }
    case 154: {
        auto* s = static_cast<LayoutMarkerSymbol*>(symbol);
        s->bytes[0] = e->data1;
        s->bytes[1] = e->data2;
        s->bytes[2] = e->data3;
        s->count = int16_t(int32_t(e->length) + 1);
        break;
    }
    case 155: {
        auto* s = static_cast<HiddenTypeMark*>(symbol);
        s->hiddenType = e->data3;
        s->word = e->length;
        break;
    }
    case 156: {
        auto* s = static_cast<BarSplitSymbol*>(symbol);
        s->byte = e->data1;
        s->word = unpack_signed10(e->note_attribute);
        break;
    }
    case kLayoutDataStatus:
        // Several kinds share this status, so the kind and the symbol's type are both tested
        // before the cast. If they disagree, only the position is set and the record is passed
        // over.
        if (e->data1 == kLayoutWordsKind && symbol_type(symbol) == kSymLayoutWords)
            return read_words(e, static_cast<LayoutWordsSymbol*>(symbol));
        if ((e->data1 == kLayoutPageTextKind || e->data1 == kLayoutOldPageTextKind) && symbol_type(symbol) == kSymPageText)
            return read_page_text(e, static_cast<PageTextSymbol*>(symbol));
        break;
    default: break;
    }
    return next_record(e);
}

// Writes a single symbol behind a given node. It needs an open slot, because long data are stored
// there. Symbols without a record of their own give back after unchanged.
EventNode* layout_record_from_symbol(const ScoreSymbol* symbol, EventNode* after)
{
    if (symbol == nullptr || after == nullptr || state.slot < 0)
        return nullptr;
    const int32_t barPosition = anchored(symbol) ? int32_t(static_cast<const BarLayoutSymbol*>(symbol)->barNumber) * kLayoutBarSpan : 0;
    return write_symbol(symbol, after, barPosition);
}

// Makes a new symbol of the type the record describes, without reading the record into it; that is
// left to layout_symbol_from_record. The caller owns the result.
ScoreSymbol* layout_kind_of_record(const EventNode* e)
{
    if (!is_record(e))
        return nullptr;
    const uint8_t type = type_of_record(e);
    return type != 0 ? new_symbol(layout_key(type)) : nullptr;
}

// Passing null asks about the current record, which is not moved on.
EventNode* record_is_layout_symbol(EventNode* check)
{
    EventNode* e = check != nullptr ? check : state.current;
    return is_record(e) && type_of_record(e) != 0 ? e : nullptr;
}

// Replaces the text with a copy of the given bytes. The old text is freed first, so the new one
// must not point into it.
int16_t set_page_text(PageTextSymbol* s, const char* text, int32_t bytes)
{
    // The placeholder is not the symbol's own memory, so ownText decides whether anything may be
    // freed.
    if (s->ownText != 0)
        Mfree(s->text);
    s->text = nullptr;
    s->ownText = 0;
    bytes = std::max<int32_t>(0, bytes);
    // One byte more for the closing zero, so that an empty text also gets a block of its own.
    auto* block = static_cast<char*>(Malloc(bytes + 1));
    if (block == nullptr) {
        // no block for the copy: the symbol shows the placeholder text
        s->text = const_cast<char*>(score_text(kTextPageTextMissing));
        return 0;
    }
    if (bytes > 0)
        std::memcpy(block, text, size_t(bytes));
    block[bytes] = 0;
    s->text = block;
    s->ownText = 1;
    return 1;
}

// A page text's own block has to go before the symbol, since the pointer to it is lost with the
// symbol.
void free_layout_symbol(ScoreSymbol* symbol)
{
    if (symbol == nullptr)
        return;
    if (symbol_type(symbol) == kSymPageText) {
        auto* s = static_cast<PageTextSymbol*>(symbol);
        if (s->ownText != 0)
            Mfree(s->text);
        s->text = nullptr;
        s->ownText = 0;
    }
    free_symbol(symbol);
}

void free_layout_symbol_chain(ScoreSymbol* first)
{
    while (first != nullptr) {
        // Read before the symbol is freed, as its link cannot be used afterwards.
        ScoreSymbol* next = first->next;
        first->next = first->prev = nullptr;
        free_layout_symbol(first);
        first = next;
    }
}

// Walks like free_layout_symbol_chain, but hands each record to release_symbol_record and does not
// free page texts itself.
void release_symbol_chain(ScoreSymbol* first)
{
    while (first != nullptr) {
        ScoreSymbol* next = first->next;
        first->next = first->prev = nullptr;
        release_symbol_record(first);
        first = next;
    }
}
