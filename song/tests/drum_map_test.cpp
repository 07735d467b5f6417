// The drum map's default, its note-to-drum table for the default map and a map without input
// notes, the output tables, and drum entries turned back into notes.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include "song/files/drum_map.h"
#include "song/model/records.h"

namespace {

TEST(DrumMap, TheDefaultMapPlaysNotes99Down)
{
    DrumMapEntry map[kDrumMapRoom] = {};
    reset_drum_map(map, true, "Drum");
    // Entry i plays note 99 - i, so the 64 entries run from 99 down to 36. The number in the name
    // is 64 - i.
    EXPECT_EQ(map[0].outputNote, 99);
    EXPECT_EQ(map[0].inputNote, 99);
    EXPECT_EQ(map[63].outputNote, 36);
    EXPECT_EQ(map[10].lengthIndex, 7);
    EXPECT_EQ(map[10].quantiseIndex, 10);
    EXPECT_EQ(map[10].velocity[0], 120);
    EXPECT_EQ(map[10].velocity[3], 110);
    EXPECT_EQ(map[10].thirdNote, 25);
    EXPECT_STREQ(map[0].name, "Drum   64");
    EXPECT_STREQ(map[63].name, "Drum   1");
    reset_drum_map(map, false, "Drum");
    EXPECT_EQ(map[5].inputNote, 127) << "without input notes no key plays an entry";
}

TEST(DrumMap, NotesFindTheirEntriesAndTheOthersCountOnFrom64)
{
    DrumMapEntry map[kDrumMapRoom] = {};
    uint8_t table[128];
    reset_drum_map(map, true, "Drum");
    // A keyed note gets its entry, and the other notes are numbered in order from 64. Here notes 0
    // to 35 get 64 to 99, and notes 100 to 127 carry on with 100 to 127.
    build_note_to_drum(map, table);
    // note, entry
    const std::pair<int, int> by_default[] = {{36, 63}, {99, 0}, {0, 64}, {35, 99}, {100, 100}, {127, 127}};
    for (auto [note, entry] : by_default)
        EXPECT_EQ(table[note], entry) << note;

    reset_drum_map(map, false, "Drum");
    build_note_to_drum(map, table);
    EXPECT_EQ(table[127], 63) << "all entries share input note 127: the last wins";
    // Only note 127 is keyed now, so the count runs through notes 0 to 126: note 63 gets 127 and
    // note 64 starts again at 0.
    for (int note = 0; note < 64; ++note)
        EXPECT_EQ(table[note], note + 64) << note;
    for (int note = 64; note < 127; ++note)
        EXPECT_EQ(table[note], note - 64) << "wrapped past 127: " << note;

    // input notes outside 0..127 key nothing
    for (int i = 0; i < kDrumInstruments; ++i)
        map[i].inputNote = uint8_t(128 + i);
    // The input notes are now 128 to 191, so the count serves all 128 notes.
    build_note_to_drum(map, table);
    for (int note = 0; note < 128; ++note)
        EXPECT_EQ(table[note], (note + 64) % 128);
}

TEST(DrumMap, TheOutputTablesHoldTheMapItselfAndMuted)
{
    DrumMapEntry map[kDrumMapRoom] = {};
    reset_drum_map(map, true, "Drum");
    map[10].port = 3;
    map[10].channel = 9;
    DrumOutputEntry out[kDrumOutputEntries];
    // The second argument chooses the table. Entry 10 plays 99 - 10 = 89 from the map; entry 70
    // lies past it and plays as itself on port 0 with argument 1, but goes to port 32 with
    // argument 2.
    build_drum_output(map, 0, out);
    EXPECT_EQ(out[10].note, 89);
    EXPECT_EQ(out[10].port, 3);
    EXPECT_EQ(out[10].channel, 9);
    EXPECT_EQ(out[64].note, 127) << "past the map: muted";
    EXPECT_EQ(out[64].port, 32);
    build_drum_output(map, 1, out);
    EXPECT_EQ(out[70].note, 70);
    EXPECT_EQ(out[70].port, 0);
    build_drum_output(map, 2, out);
    EXPECT_EQ(out[70].note, 1);
    EXPECT_EQ(out[70].port, 32);
}

TEST(DrumMap, DrumIndicesBecomeNotesAgain)
{
    DrumMapEntry map[kDrumMapRoom] = {};
    uint8_t table[128];
    reset_drum_map(map, true, "Drum");
    map[10].channel = 9;
    map[10].outputNote = 42;
    // Indices from 64 up have no map entry and are turned back through this table: 64 stands for
    // note 0 and 99 for note 35, whichever direction is asked for.
    build_note_to_drum(map, table);
    // data1 in, data1 and status out with to_output, data1 without
    const struct { uint8_t index; uint8_t to_output; uint8_t status; uint8_t input; } cases[] = {
        {10, 42, 0x99, 89}, {0, 99, 0x90, 99}, {64, 0, 0x90, 0}, {99, 35, 0x90, 35}, {100, 100, 0x90, 100}};
    for (bool to_output : {true, false}) {
        // A fresh list for each direction, as the nodes are rewritten in place. The first and last
        // nodes are the ends of the list and carry no event.
        std::vector<EventNode> nodes(std::size(cases) + 2);
        for (size_t i = 0; i < nodes.size(); ++i) {
            nodes[i].prev = i > 0 ? &nodes[i - 1] : nullptr;
            nodes[i].next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
        }
        for (size_t i = 0; i < std::size(cases); ++i) {
            nodes[i + 1].status = 0x90;
            nodes[i + 1].data1 = cases[i].index;
            nodes[i + 1].flags = kNodeHasLength;
        }
        // With to_output, index 10 takes the entry's output note 42 and its channel, giving status
        // 0x90 | 9 = 0x99. Without it the input note 89 comes back and the status is kept.
        drum_indices_to_notes(&nodes[0], map, table, to_output);
        for (size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(nodes[i + 1].data1, to_output ? cases[i].to_output : cases[i].input) << int(cases[i].index);
            EXPECT_EQ(nodes[i + 1].status, to_output ? cases[i].status : 0x90);
        }
    }
}

}  // namespace
