// Note attribute records of any stored bytes beside the notes of a slot, then records of any
// bytes applied to the notes and the list quantised: a stored record reads within its bytes;
// a record written reads back as it was (the cross-staff offset within -8..+7); a record that
// says nothing leaves its note without an event; every attribute event stands right after a
// note-on at its position, also after the quantise, and the list stays linked and sorted.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "editors/functions/edit_functions.h"
#include "platform/base/fuzz/host_memory_figures.h"
#include "score/fuzz/score_fuzz.h"
#include "score/note_attributes.h"
#include "score/staff_lists.h"
#include "sequencer/engine_startup.h"
#include "sequencer/players.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"

namespace {

constexpr int kNoteBytes = 4;       // position step, pitch, stored bytes to take, flags
constexpr size_t kMaxNotes = 64;

using scorefuzz::check;

// Also every attribute event stands right after a note-on at its position.
void check_list(int16_t slot)
{
    EventNode* head = get_edit_list(slot);
    scorefuzz::check_list(head, [head](const EventNode* n) {
        if (!is_note_attribute_event(n))
            return;
        const EventNode* owner = n->prev;
        while (owner != head && is_score_attribute_record(owner))
            owner = owner->prev;
        check(owner != head && (owner->status & 0xF0) == 0x90 && owner->position == n->position);
    });
}

NoteAttributes record_of(const uint8_t* b)
{
    NoteAttributes r{};
    std::memcpy(&r, b, sizeof r);
    r.crossStaffOffset = int8_t(std::clamp<int>(r.crossStaffOffset, -8, 7));
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    out_of_memory = 0;
    if (init_song_engine_memory() != 1)
        return 0;
    reset_player_lists();

    TrackRecord part{};
    part.length = 1536 * 64;
    int16_t slot = 0;
    if (alloc_edit_slot(&slot) == nullptr) {
        free_song_engine_memory();
        return 0;
    }
    part.edit_slot = uint8_t(slot);
    EventNode* head = get_edit_list(slot);
    head->part = &part;
    std::vector<EventNode*> notes;
    size_t at = 0;
    int32_t position = 0;
    while (at + kNoteBytes <= size && notes.size() < kMaxNotes) {
        const uint8_t* b = data + at;
        at += kNoteBytes;
        EventNode* n = new_event_node();
        if (out_of_memory != 0)
            break;
        *n = EventNode{};
        position += b[0] * 12;
        n->position = position;
        n->status = uint8_t(0x90 | (b[3] & 0x0F));
        n->data1 = b[1] & 0x7F;
        n->data2 = 100;
        n->flags = kNodeHasLength;
        n->length = 96;
        n->part = &part;
        insert_node_before(get_list_tail(slot), n);
        notes.push_back(n);
        // Stored bytes of any length and value, ended by the end byte.
        if ((b[3] & 0x10) != 0) {
            const size_t take = std::min<size_t>(b[2] % 24, size - at);
            std::vector<uint8_t> stored(data + at, data + at + take);
            at += take;
            stored.push_back(kLongDataEnd);
            EventNode* a = new_event_node();
            if (out_of_memory != 0)
                break;
            *a = EventNode{};
            a->position = n->position;
            a->status = kAttributeStatus;
            a->data1 = kNoteAttributeKind;
            a->flags = kNodeScoreAttribute;
            a->part = &part;
            a->long_data = reinterpret_cast<uint8_t*>(store_sysex_data(stored.data(), slot, 0));
            insert_node_before(get_list_tail(slot), a);
            NoteAttributes r{};
            check(read_attribute_record(a, &r) == (a->long_data != nullptr ? 1 : 0));
            check(r.crossStaffOffset >= -8 && r.crossStaffOffset <= 7);
        }
    }
    check_list(slot);

    // Records of the input's remaining bytes applied to the notes in turn.
    for (size_t i = 0; i < notes.size() && at + kNoteAttributeBytes <= size && out_of_memory == 0; ++i) {
        const NoteAttributes r = record_of(data + at);
        at += kNoteAttributeBytes;
        NoteSymbol note{};
        note.event = notes[i];
        note.position = notes[i]->position;
        note.pitch = notes[i]->data1;
        note.head = 2;
        uint32_t mask = 0;
        if (apply_note_attributes(nullptr, &note, &r, &mask) != 1)
            continue;
        EventNode* a = find_attribute_event(notes[i]);
        bool storable = true;
        for (int k = 0; k < kNoteAttributeBytes; ++k)
            storable = storable && (k == 8 || reinterpret_cast<const uint8_t*>(&r)[k] != kLongDataEnd);
        if (a == nullptr)
            continue;
        NoteAttributes back{};
        check(read_attribute_record(a, &back) == 1);
        if (storable)
            check(std::memcmp(&back, &r, sizeof r) == 0);
        check((notes[i]->note_attribute & kDisplayGrace) == (r.grace != 0 ? kDisplayGrace : 0));
    }
    check_list(slot);

    if (size > 0 && out_of_memory == 0) {
        EditFunctionParams params = initial_function_params();
        params.conditions = 0;
        params.grid = int16_t(24 << (data[0] % 5));
        apply_midi_function((data[0] & 0x80) != 0 ? 4 : 12, &params, slot);
        check_list(slot);
    }

    free_slot_long_data(slot);
    free_edit_slot(slot);
    free_song_engine_memory();
    return 0;
}
