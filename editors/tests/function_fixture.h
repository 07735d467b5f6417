/*
 * Supplies the state that the edit functions take from globals, so that a test only fills params,
 * adds events and calls a function. SetUp points current_function_params at the fixture's own
 * block and redirects warnings into a vector. Tests reach the list through head and slot, and the
 * read-back helpers walk from head->next to the tail sentinel. TearDown must undo the global
 * pointers and links, because the fixture they refer to ends with the test.
 */
#pragma once
// The MIDI edit functions' fixture: one MIDI track with a two-bar part at 0 (4/4), a player
// slot whose list covers the part, and helpers that add events and read them back.

#include <string>
#include <vector>
#include "editors/functions/edit_functions.h"
#include "editors/functions/event_edits.h"
#include "editors/functions/event_filter.h"
#include "shell/commands/clipboards.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"
#include "song/tests/arrangement_fixture.h"

struct ListEvent {
    int32_t position;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    bool operator==(const ListEvent&) const = default;
};
// Lets a failed list comparison print its events readably. The stream is set back to decimal after
// the status, or the data bytes would come out in hex too.
inline std::ostream& operator<<(std::ostream& out, const ListEvent& e)
{
    return out << "{" << e.position << ", 0x" << std::hex << int(e.status) << std::dec << ", " << int(e.data1) << ", "
               << int(e.data2) << "}";
}

class FunctionTest : public ArrangementTest {
protected:
    void SetUp() override
    {
        ArrangementTest::SetUp();
        // The reset comes first, since it would otherwise replace the warning handler installed
        // next.
        reset_edit_function_links();
        edit_function_links.show_warning = [](int32_t text) { warnings.push_back(text); };
        warnings.clear();
        ASSERT_EQ(create_arrangement(0), 1);
        select_arrangement(0);
        add_track(0, kTrackClassMidi, "Keys");
        part = add_part(0, 0, 0, 3072, {});
        head = alloc_edit_slot(&slot);
        ASSERT_NE(head, nullptr);
        head->part = part;
        set_slot_range_start(*head, 0);
        set_slot_range_end(*head, 3072);
        params = initial_function_params();
        // The defaults are a separate global block; it is renewed too, so that changes made by an
        // earlier test don't carry over.
        default_function_params = initial_function_params();
        current_function_params = &params;
    }
    void TearDown() override
    {
        clip_register(0, 0, nullptr, nullptr, nullptr);
        for (int16_t s = 0; s < kEditSlots; ++s)
            if (edit_slot_table.in_use[s] != 0) {
                // Long data belongs to a slot, so it is freed while the slot is still in use.
                free_slot_long_data(s);
                free_edit_slot(s);
            }
        // params is a member, and the global pointer must not outlive it.
        current_function_params = &default_function_params;
        reset_edit_function_links();
        out_of_memory = 0;
        ArrangementTest::TearDown();
    }
    EventNode* add(int32_t position, uint8_t status, uint8_t d1 = 60, uint8_t d2 = 100, uint16_t length = 0)
    {
        EventNode* n = new_cleared_node();
        n->position = position;
        n->status = status;
        n->data1 = d1;
        n->data2 = d2;
        n->part = part;
        if ((status & 0xF0) == 0x90) {
            // A note needs a length, so 0 is replaced by 48 ticks.
            n->length = length != 0 ? length : 48;
            n->flags |= kNodeHasLength;
        }
        // Searching for position + 1 puts the new node behind those already at its position, so
        // equal positions keep the order of the calls.
        insert_event_before(find_event_at(head->next, position + 1), n);
        return n;
    }
    EventNode* note(int32_t position, uint8_t pitch = 60, uint8_t velocity = 100, uint16_t length = 48)
    {
        return add(position, 0x90, pitch, velocity, length);
    }
    std::vector<ListEvent> events() const
    {
        std::vector<ListEvent> out;
        for (EventNode* n = head->next; n->next != nullptr; n = n->next)
            out.push_back({n->position, n->status, n->data1, n->data2});
        return out;
    }
    std::vector<int32_t> positions() const
    {
        std::vector<int32_t> out;
        for (EventNode* n = head->next; n->next != nullptr; n = n->next) out.push_back(n->position);
        return out;
    }
    std::vector<int32_t> velocities() const
    {
        std::vector<int32_t> out;
        for (EventNode* n = head->next; n->next != nullptr; n = n->next) out.push_back(n->data2);
        return out;
    }
    // The list is sorted by position and its sentinels are intact.
    void expect_sorted() const
    {
        EXPECT_EQ(head->prev, nullptr);
        int32_t last = INT32_MIN;
        for (EventNode* n = head->next; n != nullptr; n = n->next) {
            EXPECT_EQ(n->prev->next, n);
            // The tail's position is left out of the order check; only its back link is tested.
            if (n->next != nullptr) {
                EXPECT_GE(n->position, last);
                last = n->position;
            }
        }
    }
    // Static because the warning handler is a lambda without captures and has no fixture object to
    // write to.
    static inline std::vector<int32_t> warnings;
    EditFunctionParams params{};
    TrackRecord* part = nullptr;
    int16_t slot = 0;
    EventNode* head = nullptr;
};
