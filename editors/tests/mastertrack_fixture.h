/*
 * Gives tempo-track tests a known starting state and two ways to look at the result. A test
 * describes its map as MtEntry values with map(), then calls open() if it needs the editor's
 * working list. Afterwards events() reads that working list while map_entries() reads the
 * arrangement's installed map, so a test can tell an edit in the editor from one that reached the
 * song. The editor's state and hooks are globals, so both SetUp and TearDown reset them.
 */
#pragma once
// The tempo-track editor's fixture: arrangement 0 current with a tempo map built from a list
// of entries, the time record at its defaults (24 frames per second, K 300000), the song's
// tempo-track object made, and the editor's broadcasts recorded instead of sent.

#include <initializer_list>
#include <string>
#include <vector>
#include "editors/tempo/mastertrack_state.h"
#include "sequencer/sequencer_state.h"
#include "song/model/master_track.h"
#include "song/tests/arrangement_fixture.h"
#include "song/time/bar_position.h"
#include "song/time/tempo_map.h"
#include "song/time/tempo_map_building.h"

struct MtEntry {
    int32_t position;  // ticks
    uint8_t type;      // kMtTempo or kMtSignature
    // A tempo is in thousandths of a beat per minute, so 120000 is 120 bpm. A signature has its
    // upper number in the high byte and its lower in the low byte: 0x0304 is 3/4, and 1028, or
    // 0x0404, is 4/4.
    int32_t value;
    bool operator==(const MtEntry&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const MtEntry& e)
{
    // The cast makes the type print as a number; a uint8_t would go out as a character.
    return out << "{" << e.position << ", " << int(e.type) << ", " << e.value << "}";
}

class MastertrackTest : public ArrangementTest {
protected:
    static inline std::vector<std::pair<int32_t, int16_t>> broadcasts; // (mask, command)
    static inline int callbacks = 0;

    void SetUp() override
    {
        ArrangementTest::SetUp();
        reset_song_time();
        master_track_switch = 1;
        ASSERT_EQ(create_arrangement(0), 1);
        select_arrangement(0);
        current_arrangement = 0;
        create_tempo_track_edit();
        reset_mastertrack_link();
        broadcasts.clear();
        callbacks = 0;
        // Installed after reset_mastertrack_link so that the reset cannot take it away again.
        mastertrack_link.broadcast = [](int32_t mask, int16_t command, int16_t) { broadcasts.emplace_back(mask, command); };
        mastertrack_link.set_undo_text = [](const char*, int16_t) {};
        // Assigning a fresh state replaces the whole struct, so the callback has to be set after
        // it.
        mastertrack_state = MastertrackState{};
        mastertrack_state.change_callback = [](void*) { ++callbacks; };
        mastertrack_set_lock_hooks(nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        // The working copy must be closed before the state is overwritten, because the state holds
        // the pointer to its list.
        if (mastertrack_state.copy.list != nullptr) mastertrack_close_working_copy(&mastertrack_state, 255);
        mastertrack_state = MastertrackState{};
        destroy_tempo_track_edit();
        // Frees every edit slot still in use, including one left by a map() call that stopped at a
        // failed assertion. A slot's long data goes before the slot itself.
        for (int16_t s = 0; s < kEditSlots; ++s)
            if (edit_slot_table.in_use[s] != 0) {
                free_slot_long_data(s);
                free_edit_slot(s);
            }
        reset_mastertrack_link();
        reset_song_time();
        ArrangementTest::TearDown();
    }
    MastertrackState* st() { return &mastertrack_state; }
    EventNode* list() { return mastertrack_state.copy.list; }

    // Arrangement 0's map becomes the entries (the end record added).
    static void map(std::initializer_list<MtEntry> entries)
    {
        int16_t slot = 1;
        EventNode* head = alloc_edit_slot(&slot);
        ASSERT_NE(head, nullptr);
        for (const MtEntry& e : entries) {
            EventNode* n = new_event_node();
            // Zeroed so that the fields not set below have a known value.
            std::memset(static_cast<void*>(n), 0, sizeof *n);
            n->position = e.position;
            n->status = e.type;
            if (e.type == kMtTempo)
                set_node_tempo(*n, e.value);
            else
                n->value = int16_t(e.value);
            // Each node goes in just before the tail, so the list keeps the caller's order.
            // Nothing sorts here: entries must be given by ascending position.
            insert_node_before(get_list_tail(slot), n);
        }
        ASSERT_EQ(install_tempo_map(slot, 0), 1);
        free_edit_slot(slot);
    }
    // The arrangement's map as entries.
    static std::vector<MtEntry> map_entries()
    {
        std::vector<MtEntry> out;
        const auto* m = current_tempo_map();
        // The walk ends at the end record or a null pointer. The type column carries the map's own
        // kind, so comparisons with literals use kMapTempo.
        for (const TempoMapRecord* r = m; r != nullptr && !is_end_record(r); r = next_record(r))
            out.push_back({r->position, r->kind, r->kind == kMapTempo ? tempo_value(r) : int32_t(signature_value(r))});
        return out;
    }
    // The visible tempo and signature events of the working list.
    std::vector<MtEntry> events(uint8_t type = 0)
    {
        std::vector<MtEntry> out;
        for (EventNode* n = mastertrack_first(list(), type); n != nullptr; n = mastertrack_next(n, type))
            out.push_back({n->position, n->status, mastertrack_event_value(n)});
        return out;
    }
    void open() { mastertrack_open_working_copy(st()); }
};
