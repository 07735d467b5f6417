// What the score's fuzz targets share: a failed check aborts; the song engine started and an
// edit slot taken for a part; the owner through which a score window opens on a slot that
// another editor already shows; and the walk that finds an edit list still linked and sorted.

#pragma once

#include <cstdint>
#include <cstdlib>
#include "editors/parteditor/editor_neighbours.h"
#include "score/score_symbols.h"
#include "sequencer/engine_startup.h"
#include "sequencer/players.h"
#include "shell/windows/child_windows.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/record_pool.h"
#include "song/model/records.h"

namespace scorefuzz {

inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The song engine's memory with empty player lists and the score's pools not yet made; false
// when the memory cannot be had.
inline bool start_engine()
{
    out_of_memory = 0;
    if (init_song_engine_memory() != 1)
        return false;
    reset_player_lists();
    init_symbol_pools();
    return true;
}

// A part of a track whose score fields (quantise, split, clef and key, flags, program, channel
// with the drum flag in its top bit) are the first six bytes.
inline TrackRecord score_fields_track(const uint8_t* data)
{
    TrackRecord part{};
    part.setting_46 = data[0];
    part.setting_48 = data[1];
    part.setting_76 = data[2];
    part.setting_77 = data[3];
    part.program = int8_t(data[4]);
    part.channel = int8_t(data[5] & 0x0F);
    part.track_class = (data[5] & 0x80) != 0 ? kTrackClassDrum : kTrackClassMidi;
    part.length = 1536 * 64;
    return part;
}

// An edit slot whose list belongs to the part: the list's head, or null with the engine freed
// when no slot is free.
inline EventNode* take_slot(TrackRecord& part, int16_t& slot)
{
    EventNode* head = alloc_edit_slot(&slot);
    if (head == nullptr) {
        free_song_engine_memory();
        return nullptr;
    }
    head = get_edit_list(slot);
    head->part = &part;
    return head;
}

// Another editor shows the slot; the owner opens a score window on it, so that closing the
// window lowers the slot's open count back to one.
inline ChildWindow slot_owner(int16_t slot)
{
    slot_editor_count[slot] = 1;
    ChildWindow owner{};
    owner.args[0] = slot;
    owner.args[1] = -1;
    owner.args[12] = int16_t(1u << slot);
    return owner;
}

// The list from its head: linked both ways, of bounded length, and in position order between
// the head and the closing node; `each` sees every node but those two.
template <typename Each>
void check_list(EventNode* head, Each each)
{
    int count = 0;
    for (EventNode* n = head; n->next != nullptr; n = n->next, ++count) {
        check(n->next->prev == n);
        check(count < 100000);
        if (n != head && n->next->next != nullptr)
            check(n->next->position >= n->position);
        if (n != head)
            each(n);
    }
}

inline void check_list(EventNode* head)
{
    check_list(head, [](EventNode*) {});
}

}  // namespace scorefuzz
