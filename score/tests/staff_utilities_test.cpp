// The staff, part and key utilities: shown slots and their range, staves and rows of a part,
// voice descriptors, staff navigation, key codes and their transposition, and the older
// stored key event form.
#include <gtest/gtest.h>
#include <vector>
#include "score/score_least.h"
#include "score/staff_utilities.h"
#include "score/tests/symbol_fixture.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/record_pool.h"

namespace {

using scoretest::SymbolTest;

// Adds three track records with edit slots to the symbol fixture. A test calls show() first to tie
// a slot, its event list, its part and the window's part mask together; settings() and event()
// then work on what show() set up.
class StaffUtilities : public SymbolTest {
protected:
    // The settings go first, while the track records they belong to still exist, then the slots,
    // then the song memory. The base fixture comes last because it is what the additions were
    // built on.
    void TearDown() override
    {
        for (TrackRecord& t : tracks_)
            forget_track_settings(&t);
        for (int16_t s = 0; s < kEditSlots; ++s)
            if (edit_slot_table.in_use[s] != 0)
                free_edit_slot(s);
        free_song_memory();
        SymbolTest::TearDown();
    }
    // A shown slot whose list holds the track's part over the range.
    int16_t show(int n, int32_t from, int32_t to)
    {
        int16_t slot = 0;
        EventNode* head = alloc_edit_slot(&slot);
        EXPECT_NE(head, nullptr);
        // The record is cleared before its slot number is stored, since clearing it afterwards
        // would wipe the number.
        tracks_[n] = TrackRecord{};
        tracks_[n].edit_slot = uint8_t(slot);
        head->part = &tracks_[n];
        set_slot_range_start(*head, from);
        set_slot_range_end(*head, to);
        // Bit n of the part mask stands for slot n, and the functions under test find their slots
        // through this mask.
        window_.partMask |= 1u << slot;
        reset_track_settings(&tracks_[n]);
        return slot;
    }
    TrackSettings* settings(int n) { return track_settings_node(&tracks_[n], 1); }
    // Appends before the list's tail without sorting, so a test has to add its events in time
    // order. The part is taken from the list head, which show() must have filled.
    EventNode* event(int16_t slot, int32_t at, uint8_t status, uint8_t d1, uint8_t d2)
    {
        EventNode* e = new_event_node();
        *e = EventNode{};
        e->position = at;
        e->status = status;
        e->data1 = d1;
        e->data2 = d2;
        e->part = get_edit_list(slot)->part;
        insert_node_before(get_list_tail(slot), e);
        return e;
    }

    TrackRecord tracks_[3]{};
};

TEST_F(StaffUtilities, KeyCodesTheirMenuOrderAndTheirTransposition)
{
    // D up a minor third: 3 semitones are 9 fifths, 2 + 9 - 12 = -1 (F)
    EXPECT_EQ(transpose_key(2, 3, 0, true), -1);
    // The same answer as a key code: one flat is 8 + 1 = 9.
    EXPECT_EQ(transpose_key(2, 3, 0, false), 9);
    struct Case {
        int16_t key, to, from, answer;
    };
    // The key moves by (to - from) * 7 fifths, modulo 12, and is then brought back into range.
    // From 1 to 0 is -1 semitone, or 5 fifths, so 0 becomes 5; 6 up one semitone is 6 + 7 - 12 =
    // 1. A whole octave, 2 to 14, changes nothing, so 7 stays 7.
    for (const Case c : {Case{0, 0, 1, 5}, Case{6, 1, 0, 1}, Case{-7, 5, 5, -7}, Case{0, 7, 0, 1},
                         Case{0, 0, 7, -1}, Case{7, 14, 2, 7}}) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.to << " " << c.from);
        EXPECT_EQ(transpose_key(c.key, c.to, c.from, true), c.answer);
    }
    // codes: 1..7 sharps, 9..15 flats, 0 and 8 none
    EXPECT_EQ(key_index(0), 7);
    EXPECT_EQ(key_index(8), 7);
    // The index runs from seven flats at 0 over no signs at 7 to seven sharps at 14. A sharp code
    // adds 7, and a flat code is subtracted from 15.
    EXPECT_EQ(key_index(7), 14);
    EXPECT_EQ(key_index(15), 0);
    EXPECT_EQ(key_index(9), 6);
    // The round trip starts from the index because codes 0 and 8 share index 7; starting from the
    // codes, 8 would come back as 0.
    for (int16_t i = 0; i < 15; ++i)
        EXPECT_EQ(key_index(key_code_of_index(i)), i);
    EXPECT_EQ(key_code_of_index(7), 0);
    const std::vector<int16_t> order = {0, 8, 7, 10, 1, 2, 3, 12, 14, 6, 13, 4, 5, 9, 11};
    for (int16_t p = 0; p < 15; ++p) {
        EXPECT_EQ(key_at_menu_position(p), order[size_t(p)]);
        EXPECT_EQ(key_menu_position(order[size_t(p)]), p);
    }
    // Code 15 has a key index but no place in the menu, so it gets 15, one past the last position,
    // just like the invalid -1.
    EXPECT_EQ(key_menu_position(15), 15);
    EXPECT_EQ(key_menu_position(-1), 15);
}

TEST_F(StaffUtilities, ShownSlotsPartsAndTheirRange)
{
    int32_t start = 0, end = 0;
    // With nothing shown the range comes back inverted, start at the largest and end at the
    // smallest 32-bit value, so a caller must not take it for a real range.
    shown_range(&start, &end);
    EXPECT_EQ(start, 2147483647);
    EXPECT_EQ(end, -2147483647 - 1);
    uint32_t mask = 0;
    EXPECT_EQ(first_shown_slot(&mask), -1);
    EXPECT_EQ(next_shown_part(&mask), nullptr);

    const int16_t a = show(0, 1536, 6144);
    const int16_t b = show(1, 768, 3072);
    shown_range(&start, &end);
    // The range is the union of both slots: the smaller start, 768, and the larger end, 6144.
    EXPECT_EQ(start, 768);
    EXPECT_EQ(end, 6144);
    // Slots come in ascending order and each call takes its bit out of the mask. The allocator
    // chooses the numbers, so the test compares by min and max.
    EXPECT_EQ(first_shown_slot(&mask), std::min(a, b));
    EXPECT_EQ(next_shown_slot(&mask), std::max(a, b));
    EXPECT_EQ(next_shown_slot(&mask), -1);
    EXPECT_EQ(mask, 0u);
    mask = window_.partMask | 1u << 30;   // a bit without a list gives no part
    EXPECT_EQ(next_shown_part(&mask), &tracks_[a < b ? 0 : 1]);
    EXPECT_EQ(next_shown_part(&mask), &tracks_[a < b ? 1 : 0]);
    EXPECT_EQ(next_shown_part(&mask), nullptr);
    EXPECT_EQ(slot_track(a), &tracks_[0]);
    EXPECT_EQ(slot_track(29), nullptr);
}

TEST_F(StaffUtilities, StavesAndRowsOfAPart)
{
    const int16_t a = show(0, 0, 1536);
    const int16_t b = show(1, 0, 1536);
    // voices 0 and 5: two rows and two staves
    settings(0)->polyphonyMode = 1;
    // The first value of a voice entry is -1 when unused, and anything else puts the voice in use.
    // Entries 0 to 3 and 4 to 7 form the two groups that make the rows.
    settings(0)->voices[0][0] = 0;
    settings(0)->voices[5][0] = 3;
    EXPECT_EQ(staves_of_slot(a), 2);
    EXPECT_EQ(rows_of_settings(settings(0), 0), 2);
    // voices 0 and 1 of one group: two staves on one row
    settings(0)->voices[5][0] = -1;
    settings(0)->voices[1][0] = 2;
    EXPECT_EQ(staves_of_slot(a), 2);
    EXPECT_EQ(rows_of_settings(settings(0), 0), 1);
    // split mode: two with a split point
    EXPECT_EQ(staves_of_slot(b), 1);
    // The low seven bits hold the split point, here 60; the top bit is a separate flag that must
    // not be counted into it.
    tracks_[1].setting_48 = 0x80 | 60;
    EXPECT_EQ(staves_of_slot(b), 2);
    EXPECT_EQ(rows_of_settings(settings(1), 60), 2);
    EXPECT_EQ(rows_of_settings(settings(1), 0), 1);
    // Two staves from each part make 4, while the rows are 1 for the grouped voices and 2 for the
    // split part.
    EXPECT_EQ(count_staves(), 4);
    EXPECT_EQ(count_rows(), 3);
    // no voice in use: no staff
    for (auto& v : settings(0)->voices)
        v[0] = -1;
    EXPECT_EQ(staves_of_slot(a), 0);
    int16_t first = 0;
    // The result is true only when more than one voice of the range is in use; the index of the
    // first one is reported either way, or -1 if there is none.
    EXPECT_FALSE(voices_in(settings(0)->voices, 0, 7, &first));
    EXPECT_EQ(first, -1);
    settings(0)->voices[6][0] = 1;
    EXPECT_FALSE(voices_in(settings(0)->voices, 0, 7, &first));
    EXPECT_EQ(first, 6);
    settings(0)->voices[7][0] = 1;
    EXPECT_TRUE(voices_in(settings(0)->voices, 4, 7, &first));
    EXPECT_FALSE(voices_in(settings(0)->voices, 0, 3, &first));
}

TEST_F(StaffUtilities, VoiceDescriptors)
{
    StaffRecord* upper = add_staff();
    StaffRecord* lower = add_staff();
    // Only this flag tells the two staves of the split track apart: the other one is described as
    // voice 4, the start of the second group.
    upper->flags |= kStaffFirstOfTrack;
    upper->splitPoint = lower->splitPoint = 60;
    upper->staffPosition = 3;
    uint8_t d[4];
    voice_descriptor(upper, 0, d);
    EXPECT_EQ((std::vector<int>{d[0], d[1], d[2], d[3]}), (std::vector<int>{255, 0, 3, 0x21}));
    voice_descriptor(lower, 0, d);
    EXPECT_EQ(d[1], 4);
    // voice mode: entries 1 (attributes 0x80 | 0x20), 2 (0x40 | 0x02 | 0x01) and 4 (0x04)
    TrackSettings* s = upper->settings;
    s->polyphonyMode = 1;
    // The descriptor's second argument counts the voices in use, not the table entries, so 0, 1
    // and 2 find entries 1, 2 and 4.
    s->voices[1][0] = 5;
    s->voices[1][1] = int8_t(0x80 | 0x20);
    s->voices[2][0] = 6;
    s->voices[2][1] = 0x40 | 0x02 | 0x01;
    s->voices[4][0] = 7;
    s->voices[4][1] = 0x04;
    voice_descriptor(upper, 0, d);
    EXPECT_EQ((std::vector<int>{d[0], d[1], d[3]}), (std::vector<int>{5, 1, 0x20 | 0x01 | 0x08}));
    voice_descriptor(upper, 1, d);
    EXPECT_EQ((std::vector<int>{d[0], d[1], d[3]}), (std::vector<int>{6, 2, 0x10 | 0x02 | 0x40 | 0x04}));
    voice_descriptor(upper, 2, d);
    EXPECT_EQ((std::vector<int>{d[0], d[1], d[3]}), (std::vector<int>{7, 4, 0x80}));   // alone in its group
}

TEST_F(StaffUtilities, NavigationOverPrimaryAndVisibleStaves)
{
    // part 0: a staff, a glued further voice, a second-group staff; part 1: a hidden staff and one more
    StaffRecord* a = add_staff(0);
    StaffRecord* glued = add_staff(0);
    StaffRecord* second = add_staff(0);
    StaffRecord* hidden = add_staff(1);
    StaffRecord* last = add_staff(1);
    one_system();
    // A glued staff shares the row of the one above it, so it is not primary and the walk from a
    // goes straight to the second-group staff.
    glued->layoutFlags |= kStaffLayoutGlued;
    glued->voiceIndex = 1;
    second->voiceIndex = 4;
    hidden->flags |= kSymbolHidden;
    EXPECT_EQ(first_visible_primary(), a);
    EXPECT_EQ(last_visible_primary(), last);
    EXPECT_EQ(next_visible_primary(a), second);
    EXPECT_EQ(next_visible_primary(second), last);
    EXPECT_EQ(next_visible_primary(last), nullptr);
    EXPECT_EQ(previous_visible_primary(last), second);
    EXPECT_EQ(previous_visible_primary(a), nullptr);
    EXPECT_EQ(primary_above(glued), a);
    EXPECT_EQ(primary_above(second), second);
    EXPECT_EQ(second_staff_of_part(a), second);
    EXPECT_EQ(second_staff_of_part(last), nullptr);
    EXPECT_EQ(group_first_visible_primary(glued), a);
    EXPECT_EQ(group_last_visible_primary(glued), a);
    EXPECT_EQ(group_first_visible_primary(last), last);
    // The walks within a part, unlike the visible primary ones, also stop at glued and hidden
    // staves, and they end at the part's border.
    EXPECT_EQ(next_staff_of_part(a), glued);
    EXPECT_EQ(next_staff_of_part(second), nullptr);
    EXPECT_EQ(previous_staff_of_part(last), hidden);
    // the staff that shows a tick, of a part
    a->endPosition = glued->endPosition = second->endPosition = 1536;
    EXPECT_EQ(staff_showing_tick(100), a);
    EXPECT_EQ(staff_showing_tick(100, 1), hidden);
    EXPECT_EQ(staff_showing_tick(2000, 0), nullptr);
    // Tick 2000 lies past the staves' end at 1536 but inside 0 to 4000, so only the joined range
    // mode finds a staff for it.
    window_.leftTick = 0;
    window_.rightTick = 4000;
    set_range_mode();
    EXPECT_NE(window_.flags & kScoreJoined, 0);
    EXPECT_EQ(staff_showing_tick(2000, 0), a);
    clear_range_mode();
    EXPECT_EQ(window_.flags & kScoreJoined, 0);
    // The symbol sits on the part's last staff, yet the answer is the part's first one, even
    // though that is hidden.
    ScoreSymbol* s = add(last, kSymBarLine, 200);
    EXPECT_EQ(staff_of_symbol_slot(s), hidden);
    // margins
    int16_t x = 0, y = 0;
    score_margins(&x, &y);
    EXPECT_EQ(x, 128);
    EXPECT_EQ(y, 128);
    window_.flags |= kScorePageMode;
    score_margins(&x, &y);
    EXPECT_EQ(x, 192);
    EXPECT_EQ(y, 32);
}

TEST_F(StaffUtilities, StoredKeysTransposeAndTheOlderFormSplits)
{
    const int16_t slot = show(0, 0, 3072);
    // The low four bits of data1 are the key code and the upper ones must survive transposition.
    EventNode* d = event(slot, 0, kKeyEventStatus, 0x30 | 2, 1);   // D major, a bass clef in data2
    EventNode* note = event(slot, 0, 0x90, 60, 100);
    EventNode* flat = event(slot, 1536, kKeyEventStatus, 11, 0);  // 3 flats
    transpose_stored_keys(slot, 3, 0);
    EXPECT_EQ(d->data1, 0x30 | 9);      // F: one flat, the high bits kept
    EXPECT_EQ(flat->data1, 6);          // 3 flats and 9 fifths: 6 sharps
    EXPECT_EQ(note->data1, 60);
    ASSERT_EQ(convert_value_event(d), 1);
    EXPECT_EQ(d->data2, 0);
    // The clef from the old data2 becomes an event of its own directly before the key, at the same
    // tick and in the same part. The key was first in the list, so its predecessor must be the new
    // node.
    EventNode* clef = d->prev;
    ASSERT_NE(clef, nullptr);
    EXPECT_EQ(clef->status, kClefEventStatus);
    EXPECT_EQ(clef->data1, 1);
    EXPECT_EQ(clef->position, 0);
    EXPECT_EQ(clef->part, &tracks_[0]);
}

}  // namespace
