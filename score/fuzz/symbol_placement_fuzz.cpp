// Any event list of a part under the symbols of a score line: offset attributes of any bytes
// (in front of, after or away from the events they may belong to), texts, lyrics, marks,
// chord names, chord labels and bar numbers linked to the events, columns of any positions,
// x and bar line styles. The
// placement reads every attribute within its record, the position mapping answers within the
// line, the nudges keep the list linked both ways, and a nudge adds at most one node.
//
// Input: byte 0 the window's mode (bit 0 page mode) and the count of columns (bits 1..4);
// then four bytes per column (kind: chord, bar line or secondary chord, and above it a bar
// line's style; position step; x low, x high); then six bytes per event: position step,
// status, data 1, data 2, data 3, and a control byte (bit 0 the continuation flag; bits 1..3
// the symbol made for it: none, text, lyric, mark, chord name, a nudge by data 3, a bar
// number, a chord label).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "score/fuzz/score_fuzz.h"
#include "score/layout_edits.h"
#include "score/score_symbols.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"
#include "score/staff_metrics.h"
#include "score/symbol_placement.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"
#include "song/model/record_pool.h"

namespace {

constexpr int kColumnBytes = 4;
constexpr int kEventBytes = 6;

using scorefuzz::check;

// Measures the placed types by their placed x and y.
int16_t measure_placed(ClassicRect* box, ScoreSymbol* symbol, int16_t mode)
{
    if (symbol == nullptr)
        return 0;
    const auto* p = static_cast<const PlacedEventSymbol*>(symbol);
    *box = ClassicRect{p->x, int16_t(p->y - 64), int16_t(p->x + 64), int16_t(p->y + 64)};
    return mode == 2 ? 2 : 1;
}
const SymbolDescriptor placedDescriptor{0x80A, measure_placed, nullptr, nullptr, nullptr, nullptr};

int count_nodes(EventNode* head)
{
    int count = 0;
    for (EventNode* n = head; n->next != nullptr; n = n->next, ++count) {
        check(n->next->prev == n);
        check(count < 100000);
    }
    return count;
}

// The symbol types' own descriptors back, and the slot (when one was taken), the staves, the
// pools and the memory given back.
void release(const SymbolDescriptor* const (&kept)[3], EventNode* head, int16_t slot)
{
    SymbolTypeTable[kSymText].descriptor = kept[0];
    SymbolTypeTable[kSymEventMark].descriptor = kept[1];
    SymbolTypeTable[kSymChordName].descriptor = kept[2];
    if (head != nullptr)
        free_edit_slot(slot);
    free_staff_chain();
    currentScoreWindow = nullptr;
    free_symbol_pools();
    free_song_memory();
    free_block_manager();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 + 15 * kColumnBytes + 300 * kEventBytes)
        return 0;
    out_of_memory = 0;
    init_block_manager();
    init_symbol_pools();
    if (create_symbol_pools() != 1) {
        free_block_manager();
        return 0;
    }
    const SymbolDescriptor* kept[3] = {SymbolTypeTable[kSymText].descriptor, SymbolTypeTable[kSymEventMark].descriptor,
                                       SymbolTypeTable[kSymChordName].descriptor};
    SymbolTypeTable[kSymText].descriptor = SymbolTypeTable[kSymEventMark].descriptor =
        SymbolTypeTable[kSymChordName].descriptor = &placedDescriptor;
    ScoreWindow window{};
    window.zoomPercent = 100;
    window.flags = (data[0] & 1) != 0 ? kScorePageMode : 0;
    currentScoreWindow = &window;
    select_staff_metrics(&defaultStaffMetrics);
    TrackSettings settings{};
    TrackRecord part{};
    int16_t slot = 0;
    EventNode* head = alloc_edit_slot(&slot);
    StaffRecord* staff = new_staff(nullptr);
    StaffRecord* second = staff != nullptr ? new_staff(staff) : nullptr;
    if (head == nullptr || second == nullptr) {
        release(kept, head, slot);
        return 0;
    }
    part.edit_slot = uint8_t(slot);
    head->part = &part;
    for (StaffRecord* s : {staff, second}) {
        s->settings = &settings;
        s->lineSpacing = 64;
        s->width = 3000;
        s->systemFirst = staff;
        s->systemLast = second;
    }

    size_t i = 1;
    int32_t position = 0;
    const int columns = (data[0] >> 1) & 15;
    for (int c = 0; c < columns && i + kColumnBytes <= size; ++c, i += kColumnBytes) {
        position += data[i + 1] * 8;
        const int16_t x = int16_t(data[i + 2] | data[i + 3] << 8);
        const uint8_t kind = data[i] % 3;
        ScoreSymbol* s = insert_new_symbol(kind == 1 ? uint16_t(kKeyLineStart | kSymBarLine) : kClosingChordKey, position, staff, true);
        if (s == nullptr)
            break;
        if (kind == 1) {
            static_cast<BarLineSymbol*>(s)->x = x;
            static_cast<BarLineSymbol*>(s)->style = uint8_t(data[i] / 3);
        } else {
            static_cast<ChordSymbol*>(s)->x = x;
            static_cast<ChordSymbol*>(s)->staff = staff;
            if (kind == 2)
                s->flags |= kSymbol8000;
        }
    }
    staff->position = 0;
    staff->endPosition = position + 1 + (size & 0xFF) * 4;
    second->position = 0;
    second->endPosition = staff->endPosition;

    std::vector<EventNode*> nudges;
    position = 0;
    for (; i + kEventBytes <= size; i += kEventBytes) {
        EventNode* n = new_event_node();
        if (n == nullptr || out_of_memory != 0)
            break;
        *n = EventNode{};
        position += data[i] * 4;
        n->position = position;
        n->status = data[i + 1];
        n->data1 = data[i + 2] & 0x7F;
        n->data2 = data[i + 3] & 0x7F;
        n->data3 = data[i + 4] & 0x7F;
        n->flags = (data[i + 5] & 1) != 0 ? kNodeContinues : 0;
        n->part = &part;
        insert_node_before(get_list_tail(slot), n);
        static constexpr uint16_t kKeys[] = {0, 0x80A, 0x8C0A, 0x823, 0x811, 0, 0x234, 0x835};
        const int kind = data[i + 5] >> 1 & 7;
        if (kind == 5)
            nudges.push_back(n);
        if (kKeys[kind] == 0)
            continue;
        ScoreSymbol* s = insert_new_symbol(kKeys[kind], position, staff, true);
        if (s == nullptr)
            break;
        if ((kKeys[kind] & kKeyLinked) != 0)
            static_cast<LinkedSymbol*>(s)->event = n;
    }

    place_all_symbols(staff, 0, staff->endPosition);
    stack_staves();
    for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next) {
        int16_t x = 0;
        check(x_at_position(s->position, &x, staff) == 1);
        const int32_t back = position_at_x(x, staff);
        check(back >= staff->position && back < staff->endPosition);
    }
    for (int16_t x : {int16_t(-32768), int16_t(-1), int16_t(0), int16_t(1500), int16_t(32767)}) {
        const int32_t p = position_at_x(x, staff);
        check(p >= staff->position && p < staff->endPosition);
    }
    for (EventNode* n : nudges) {
        const int before = count_nodes(head);
        if (nudge_symbol(n, int32_t(int8_t(n->data3 << 1)) * 16) == 1)
            check(count_nodes(head) - before <= 1);
    }
    for (EventNode* n = head->next; n->next != nullptr; n = n->next)
        if (is_offset_attribute(n)) {
            const SymbolOffset o = read_offset_attribute(n, defaultStaffMetrics.unit);
            check(o.x >= -(kOffsetMaxMagnitude + 63) * 16 && o.x <= (kOffsetMaxMagnitude + 63) * 32);
            check(o.y >= -(kOffsetMaxMagnitude + 63) * 2 * defaultStaffMetrics.unit &&
                  o.y <= (kOffsetMaxMagnitude + 63) * 2 * defaultStaffMetrics.unit);
        }

    release(kept, head, slot);
    return 0;
}
