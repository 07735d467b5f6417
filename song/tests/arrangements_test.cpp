/*
 * Exercises the arrangement model with GoogleTest: creating, deleting and selecting arrangements,
 * editing the tracks and parts inside them, and the repairs made to loaded songs. The model lives
 * in globals such as arrangement_table, current_arrangement and the record pools, so a test
 * creates an arrangement in a numbered slot, adds tracks, then parts, and reads the results back
 * from the same records. Calls that leave the model go through function members of
 * arrangement_link, which tests replace with lambdas to see what was sent. Argument order differs
 * between helpers: get_track takes the track before the arrangement, while is_track_muted and
 * add_part take the arrangement first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include "arrangement_fixture.h"
#include "song/time/bar_position.h"
#include "song/model/edit_slots.h"
#include "song/model/track_display.h"

TEST_F(ArrangementTest, CreatingASongArrangementMakesSentinelsMapCompanionAndAudioObject)
{
    ASSERT_EQ(create_arrangement(2), 1);
    TrackRecord* head = arrangement_table.heads[2];
    ASSERT_NE(head, nullptr);
    // An empty arrangement is two linked records, a head and a tail sentinel, and everything added
    // later is chained between them.
    EXPECT_EQ(head->start, kHeadSentinelStart);
    ASSERT_NE(head->next, nullptr);
    EXPECT_EQ(head->next->start, kTailSentinelStart);
    EXPECT_EQ(head->next->track_number, -1);
    EXPECT_EQ(head->next->prev, head);
    EXPECT_EQ(head->next->arrangement, 2);
    EXPECT_NE(arrangement_table.tempo_maps[2], nullptr);
    ASSERT_NE(arrangement_table.companions[2], nullptr);
    EXPECT_EQ(std::memcmp(arrangement_table.companions[2], arrangement_companion_template.data(), 192), 0);
    ASSERT_NE(audio_arrangement, nullptr);
    // The audio object is read as raw bytes whose first 16 bits hold the arrangement number;
    // memcpy avoids any assumption about its alignment.
    int16_t number;
    std::memcpy(&number, audio_arrangement, sizeof number);
    EXPECT_EQ(number, 2);
    // count_tracks gives the index of the last track, not a quantity: -1 means no tracks, 0 means
    // one and 3 means four.
    EXPECT_EQ(count_tracks(2), -1);
    EXPECT_EQ(get_track(0, 2), nullptr);
    // Without parts, first_part returns the tail sentinel; null is the answer for an invalid
    // arrangement such as -1. A null check alone therefore does not detect an empty arrangement.
    EXPECT_EQ(first_part(2), head->next);
    // an existing arrangement is not replaced; a style slot gets sentinels only
    EXPECT_EQ(create_arrangement(2), 0);
    ASSERT_EQ(create_arrangement(20), 1);
    EXPECT_EQ(arrangement_table.tempo_maps[20], nullptr);
    EXPECT_EQ(create_arrangement(32), 0);
    EXPECT_EQ(first_part(-1), nullptr);
    EXPECT_EQ(get_track(0, -1), nullptr);
}

TEST_F(ArrangementTest, CreatingFailsWhenTheBlocksRunOut)
{
    FailingAllocator::budget = 0;
    // With the allocation budget at zero, blocks are taken until the allocator answers with
    // dummy_block, its sign that nothing is left.
    while (alloc_event_blocks(kPurposeFixed) != &dummy_block) {
    }
    // Draining may already have raised the flag, so it is cleared to prove that create_arrangement
    // raises it itself.
    out_of_memory = 0;
    EXPECT_EQ(create_arrangement(0), 0);
    EXPECT_NE(out_of_memory.load(), 0);
    EXPECT_EQ(alloc_track(), nullptr);
}

TEST_F(ArrangementTest, DeletingTheLastArrangementResetsThePoolsAndTheCurrentArrangement)
{
    ASSERT_EQ(create_arrangement(0), 1);
    ASSERT_EQ(create_arrangement(1), 1);
    add_track(0, kTrackClassMidi);
    add_part(0, 0, 0, 1536);
    // The group belongs to arrangement 0, so deleting that arrangement must also release the
    // group; an owner_or_count of -1 marks it as free.
    const int16_t group = alloc_group(0);
    ASSERT_GE(group, 0);
    ASSERT_EQ(select_arrangement(0), 1);
    EXPECT_EQ(delete_arrangement(0), 1);
    EXPECT_EQ(arrangement_table.heads[0], nullptr);
    EXPECT_EQ(arrangement_table.tempo_maps[0], nullptr);
    EXPECT_EQ(arrangement_table.companions[0], nullptr);
    EXPECT_EQ(group_heads[group].owner_or_count, -1);
    EXPECT_EQ(current_arrangement, 0) << "another arrangement is left";
    EXPECT_EQ(delete_arrangement(0), 0);
    bool emptied = false;
    arrangement_link.empty_clipboards = [] { LinkRecorder::calls.push_back("clipboards"); };
    EXPECT_EQ(delete_arrangement(1), 1);
    // Other link calls may be recorded during the deletion, so the list is searched for the entry
    // instead of being compared as a whole.
    for (const std::string& c : LinkRecorder::calls) emptied = emptied || c == "clipboards";
    EXPECT_TRUE(emptied);
    EXPECT_EQ(current_arrangement, -1);
    // After the last deletion the track pool is back to the spare records of exactly one block:
    // the payload size divided by the record size.
    EXPECT_EQ(pool_spare_records(track_pool), kPayloadBytes / int32_t(sizeof(TrackRecord)));
}

TEST_F(ArrangementTest, AnArrangementWithAPartHeldInAnEditSlotIsKept)
{
    ASSERT_EQ(create_arrangement(0), 1);
    add_track(0, kTrackClassMidi);
    TrackRecord* part = add_part(0, 0, 0, 1536);
    // The flag on a single part is enough to make delete_arrangement refuse, and the refusal must
    // come before anything is released: both the head and the part are still in place afterwards.
    part->flags |= kRecordInEditSlot;
    EXPECT_EQ(delete_arrangement(0), 0);
    EXPECT_NE(arrangement_table.heads[0], nullptr);
    EXPECT_EQ(chain_parts(0).size(), 1u);
}

TEST_F(ArrangementTest, NewTracksAreCopiesOfTheSourceNumberedInChainOrder)
{
    ASSERT_EQ(create_arrangement(0), 1);
    TrackRecord source = track_template;
    source.track_class = kTrackClassAudio;
    // The muted and selected bits belong to the source track and must not reach the copies; only
    // the group bit is expected to survive.
    source.flags = kRecordGroupPart | kRecordMuted | kRecordSelected;
    source.flags94 = 0xFF;
    std::strcpy(source.name, "Src");
    // Asking for index 3 in an empty arrangement fills the gap: tracks 0 to 3 are all created from
    // the source, and the last one is returned.
    TrackRecord* last = new_track(&source, 0, 3);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(count_tracks(0), 3);
    EXPECT_EQ(last->track_number, 3);
    EXPECT_EQ(last->flags, kRecordGroupPart);
    // The source has every bit set, so a result of 0x4C shows that the bits in 0xB3 are cleared in
    // the copy.
    EXPECT_EQ(last->flags94, 0x4C);
    EXPECT_TRUE(audio_settings_unset(*last));
    for (int16_t i = 0; i <= 3; ++i) {
        ASSERT_NE(get_track(i, 0), nullptr);
        EXPECT_EQ(get_track(i, 0)->track_number, i);
    }
    // index 0 puts one new track at the top, selected
    source.track_class = kTrackClassMidi;
    std::strcpy(source.name, "Top");
    // Unlike index 3 above, index 0 inserts a single track and pushes the four existing ones down
    // to 1 to 4.
    TrackRecord* top = new_track(&source, 0, 0);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(get_track(0, 0), top);
    EXPECT_NE(top->flags & kRecordSelected, 0);
    EXPECT_EQ(count_tracks(0), 4);
    EXPECT_EQ(get_track(5, 0), nullptr);
    EXPECT_EQ(count_empty_tracks(0), 5);
    // The chain is now the head, Top as track 0 and four audio tracks. The result is a position,
    // not a tally: the last audio track is the fifth track, plus the head gives 6. The only MIDI
    // track is the first, so that class gives 2.
    EXPECT_EQ(count_tracks_of_class(0, kTrackClassAudio), 6) << "up to the last audio track, the head included";
    EXPECT_EQ(count_tracks_of_class(0, kTrackClassMidi), 2);
    EXPECT_EQ(count_tracks_of_class(0, kTrackClassNone), 1) << "the head sentinel";
    // hidden undo records count in get_track but not in count_tracks
    get_track(1, 0)->undo_flags = kUndoRemoved;
    EXPECT_EQ(count_tracks(0), 3);
    EXPECT_NE(get_track(4, 0), nullptr);
}

TEST_F(ArrangementTest, MovingATrackCarriesItsPartsMuteStateAndExtensionNumbers)
{
    ASSERT_EQ(create_arrangement(0), 1);
    TrackRecord* a = add_track(0, kTrackClassStylePlayer, "A");
    add_track(0, kTrackClassMidi, "B");
    add_track(0, kTrackClassMidi, "C");
    TrackExtension* e = add_track_extension(a);
    ASSERT_NE(e, nullptr);
    set_track_mute(true, 0, 0);
    // Moving a track to the place it already has changes nothing and returns 0.
    EXPECT_EQ(move_track(a, 0), 0);
    // Record slot 2 is recording track 0. record_track_index searches the slots for a track and
    // returns the slot number, or -1 when none records it.
    slot_record_state.record_tracks[2] = 0;
    int16_t made_slot = -1, stopped = -1;
    // The lambdas capture nothing, so they can only reach the local results through pointers with
    // static storage.
    static int16_t* made_p;
    static int16_t* stopped_p;
    made_p = &made_slot;
    stopped_p = &stopped;
    arrangement_link.make_record_slot = [](int16_t n) { *made_p = n; };
    arrangement_link.stop_track_recording = [](int16_t n) { *stopped_p = n; };
    EXPECT_EQ(record_track_index(0), 2);
    EXPECT_EQ(record_track_index(1), -1);
    // The target is counted while the track is still in its old place: A goes in front of C at
    // index 2, and once its old place closes up the order is B, A, C, with A at index 1.
    ASSERT_EQ(move_track(a, 2), 1);
    EXPECT_EQ(get_track(1, 0), a);
    EXPECT_EQ(a->track_number, 1);
    EXPECT_STREQ(get_track(0, 0)->name, "B");
    EXPECT_EQ(is_track_muted(0, 1), 1);
    // track_mute_state answers -1 for a muted track and 1 for an audible one, so its result must
    // not be used as a truth value.
    EXPECT_EQ(track_mute_state(0, 1), -1);
    EXPECT_EQ(track_mute_state(0, 0), 1);
    int16_t stored;
    // The style player extension keeps its own copy of the track number at byte 30 of its body,
    // which has to follow the move from 0 to 1.
    std::memcpy(&stored, &e->body[30], sizeof stored);
    EXPECT_EQ(stored, 1);
    // Recording is stopped under the old number 0 and a slot is made under the new number 1, so
    // recording follows the track.
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(made_slot, 1);
    // past the last track it goes to the end
    ASSERT_EQ(move_track(get_track(0, 0), 40), 1);
    EXPECT_STREQ(get_track(2, 0)->name, "B");
}

TEST_F(ArrangementTest, MuteMarksTheTrackPartsAndIsRecordedWhileRecording)
{
    ASSERT_EQ(create_arrangement(0), 1);
    add_track(0, kTrackClassMidi);
    add_track(0, kTrackClassAudio);
    TrackRecord* p = add_part(0, 0, 0, 1536);
    TrackRecord* q = add_part(0, 0, 1536, 1536);
    arrangement_link.midi_recording = [] { return true; };
    arrangement_link.records_mute_changes = [] { return true; };
    // The four event bytes are copied at once because the callback is only handed a pointer to
    // them.
    arrangement_link.send_record_event = [](const uint8_t e[4], int32_t) {
        LinkRecorder::recorded.emplace_back(e, e + 4);
    };
    EXPECT_EQ(set_track_mute(true, 0, 0), 1);
    EXPECT_NE(p->flags & kRecordTrackMuted, 0);
    EXPECT_NE(q->flags & kRecordTrackMuted, 0);
    // Two parts were marked, but only one event is recorded: the mute is an event of the track,
    // not of its parts.
    ASSERT_EQ(LinkRecorder::recorded.size(), 1u);
    EXPECT_EQ(LinkRecorder::recorded[0], (std::vector<uint8_t>{0x10, 0, 1, 0}));
    // a part placed on a muted track is muted too
    TrackRecord* r = add_part(0, 0, 4000, 100);
    EXPECT_NE(r->flags & kRecordTrackMuted, 0);
    // Arrangement 16 was not created, so setting a mute there yields null and reading one yields
    // unmuted.
    EXPECT_EQ(set_track_mute_bit(true, 16, 0), nullptr);
    EXPECT_EQ(is_track_muted(16, 0), 0);
}

TEST_F(ArrangementTest, MuteAllSavesAndRestoresEachTracksOwnState)
{
    ASSERT_EQ(create_arrangement(0), 1);
    add_track(0, kTrackClassMidi);
    add_track(0, kTrackClassMidi);
    add_track(0, kTrackClassAudio);
    TrackRecord* p = add_part(0, 1, 0, 100);
    // Track 0 is muted by hand before the global mute, so restoring must leave it muted while
    // track 1 becomes audible again.
    set_track_mute(true, 0, 0);
    // The result counts the tracks handled, including track 0, which was muted already.
    EXPECT_EQ(mute_all_tracks(0, true), 2) << "audio tracks are left alone";
    EXPECT_EQ(is_track_muted(0, 1), 1);
    EXPECT_NE(p->flags & kRecordTrackMuted, 0);
    EXPECT_EQ(is_track_muted(0, 2), 0);
    EXPECT_EQ(mute_all_tracks(0, false), 2);
    EXPECT_EQ(is_track_muted(0, 0), 1);
    EXPECT_EQ(is_track_muted(0, 1), 0);
    EXPECT_EQ(p->flags & kRecordTrackMuted, 0);
    // The saved-mute bit exists only between the two calls; left set, it would carry an outdated
    // state into the next global mute.
    EXPECT_EQ(get_track(0, 0)->state & kTrackStateSavedMute, 0);
}

TEST_F(ArrangementTest, TrackStatesComeFromTheCompanionMasks)
{
    ASSERT_EQ(create_arrangement(0), 1);
    // With 34 tracks, numbers 32 and 33 fall into the second word of each mask, which covers
    // tracks 32 to 63.
    for (int i = 0; i < 34; ++i) add_track(0, kTrackClassMidi);
    uint8_t* c = arrangement_table.companions[0];
    // Writes a 32-bit mask with the low byte first, independent of the byte order of the machine
    // running the test.
    auto put32 = [c](int at, uint32_t v) {
        for (int b = 0; b < 4; ++b) c[at + b] = uint8_t(v >> (8 * b));
    };
    put32(178, 1u << 3);            // track 3 muted
    put32(182, 1u << 1);            // track 33 muted
    // Ten state masks start at offset 4 for tracks 0 to 31, followed by ten more for tracks 32 to
    // 63. The mask at index k sets state bit k + 1, since bit 0 holds the mute: index 2 gives 0x8,
    // and index 9 gives 0x400.
    put32(4 + 4 * 2, 1u << 3);      // third mask, tracks 0-31: state bit 3 of track 3
    put32(4 + 4 * (10 + 9), 1u << 1); // tenth mask, tracks 32-63: bit 10 of track 33
    // Stale bits are planted to prove that the state is rebuilt from the masks and not merged with
    // its old value.
    get_track(5, 0)->state = 0x7FFF;
    ASSERT_EQ(apply_track_states(0), 1);
    EXPECT_EQ(get_track(3, 0)->state, 0x1 | 0x8);
    EXPECT_EQ(get_track(33, 0)->state, 0x1 | 0x400);
    EXPECT_EQ(get_track(5, 0)->state, 0);
    // The top state bit, 0x8000, comes from this callback and not from the companion.
    arrangement_link.window_first_flag = [](int16_t) { return true; };
    apply_track_states(0);
    EXPECT_EQ(get_track(5, 0)->state, 0x8000);
    EXPECT_EQ(apply_track_states(16), 0);
}

TEST_F(ArrangementTest, APartIsSentToTheNearestTrackOfItsClass)
{
    ASSERT_EQ(create_arrangement(0), 1);
    add_track(0, kTrackClassAudio, "A0");
    add_track(0, kTrackClassMidi, "M1");
    add_track(0, kTrackClassMidi, "M2");
    add_track(0, kTrackClassAudio, "A3");
    TrackRecord audio = track_template;
    audio.track_class = kTrackClassAudio;
    // The wanted track 2 is MIDI. The next track down, 3, is audio and is taken; for track 1 the
    // next one down is MIDI as well, so the search turns up to 0.
    EXPECT_EQ(choose_part_track(&audio, 0, 2), 3) << "one step down first";
    EXPECT_EQ(choose_part_track(&audio, 0, 1), 0) << "then one step up";
    EXPECT_EQ(choose_part_track(&audio, 0, 0), 0);
    EXPECT_EQ(choose_part_track(&audio, 0, 9), 9) << "a missing track is kept";
    TrackRecord mixer = track_template;
    mixer.track_class = kTrackClassDeviceMixer;
    EXPECT_EQ(choose_part_track(&mixer, 0, 1), 4) << "none of its class: a new track at the end";
    add_track(0, kTrackClassNone, "E5");
    EXPECT_EQ(choose_part_track(&mixer, 0, 4), 4) << "an empty track without class takes any part";
}

TEST_F(ArrangementTest, AMidiPartGoesToAFreeTrackOfItsChannelAndPort)
{
    ASSERT_EQ(create_arrangement(0), 1);
    add_track(0, kTrackClassAudio, "A", 0);
    add_track(0, kTrackClassMidi, "ch1", 1);
    add_track(0, kTrackClassMidi, "ch2", 2);
    add_track(0, kTrackClassMidi, "ch1b", 1);
    add_track(0, kTrackClassMidi, "ch5", 5);
    // Track 3 now holds a part from 0 to 1536, which covers the start position 100 of the part to
    // be placed.
    add_part(0, 3, 0, 1536);
    TrackRecord part = track_template;
    part.track_class = kTrackClassMidi;
    part.channel = 1;
    part.start = 100;
    EXPECT_EQ(find_matching_track(&part, 0), get_track(1, 0)) << "track 3 is covered at the start";
    // The wanted track 0 is audio, so the choice falls on the track matching the part's channel.
    EXPECT_EQ(choose_part_track(&part, 0, 0), 1);
    add_part(0, 1, 0, 1536);
    EXPECT_EQ(find_matching_track(&part, 0), get_track(1, 0)) << "every match covered: the lowest";
    part.channel = 9;
    EXPECT_EQ(find_matching_track(&part, 0), get_track(4, 0)) << "no match: the last track of the class";
}

struct SettingsCase {
    const char* what;
    // An end program of -1 means that no program change happens inside the part, so its starting
    // program is still in effect at its end.
    int8_t first_program, first_end_program, second_program;
    int8_t first_pan, second_pan;
    int8_t want_program, want_pan;
};

TEST_F(ArrangementTest, RepeatedSettingsOfTheNextPartOnTheSameOutputAreDropped)
{
    // The second part's program is compared with what is in effect when the first one ends: 5 to 5
    // repeats and is dropped, while an end at 7 makes the following 5 necessary again. The pan is
    // judged separately, so one can be dropped while the other is kept.
    const SettingsCase cases[] = {
        {"same program", 5, 5, 5, 64, 64, -1, -1},
        {"no change inside", 5, -1, 5, 64, 30, -1, 30},
        {"program changed inside", 5, 7, 5, 64, 64, 5, -1},
        {"other program", 5, 5, 6, -1, 64, 6, 64},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(create_arrangement(0), 1);
        add_track(0, kTrackClassMidi);
        TrackRecord* a = add_part(0, 0, 0, 1536);
        TrackRecord* b = add_part(0, 0, 1536, 1536);
        a->program = c.first_program;
        a->end_program = c.first_end_program;
        a->pan = c.first_pan;
        b->program = b->end_program = c.second_program;
        b->bank_lsb = a->bank_lsb = 3;
        b->pan = c.second_pan;
        drop_redundant_settings(0);
        EXPECT_EQ(b->program, c.want_program);
        EXPECT_EQ(b->pan, c.want_pan);
        // The bank and the end program go together with a dropped program; a bank left behind
        // would no longer have a program to belong to.
        if (c.want_program == -1) {
            EXPECT_EQ(b->bank_lsb, -1);
            EXPECT_EQ(b->end_program, -1);
        }
        EXPECT_EQ(a->program, c.first_program);
        // create_arrangement refuses a slot in use, so each case must free slot 0 for the next
        // one.
        ASSERT_EQ(delete_arrangement(0), 1);
    }
}

TEST_F(ArrangementTest, AProgramChangeInsideADroppedPartKeepsTheNextPartsProgram)
{
    ASSERT_EQ(create_arrangement(0), 1);
    add_track(0, kTrackClassMidi);
    TrackRecord* a = add_part(0, 0, 0, 100);
    TrackRecord* b = add_part(0, 0, 100, 100);
    TrackRecord* c = add_part(0, 0, 200, 100);
    a->program = a->end_program = 5;
    b->program = 5;
    // b starts with the 5 already in effect but ends on 7. Its start program can be dropped, yet
    // its end program must stay, or c would look redundant as well.
    b->end_program = 7;
    c->program = c->end_program = 5;
    a->volume = a->end_volume = 100;
    b->volume = 100;
    b->end_volume = 90;
    c->volume = c->end_volume = 100;
    // every renumbering runs it again, and so does every load of the saved song
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        drop_redundant_settings(0);
        EXPECT_EQ(b->program, -1);
        EXPECT_EQ(b->end_program, 7);
        EXPECT_EQ(c->program, 5) << "program 7 is in effect when c starts";
        EXPECT_EQ(b->volume, -1);
        EXPECT_EQ(b->end_volume, 90);
        EXPECT_EQ(c->volume, 100) << "volume 90 is in effect when c starts";
    }
}

TEST_F(ArrangementTest, PartsOfAnotherClassMoveToNewTracksAfterLoading)
{
    ASSERT_EQ(create_arrangement(0), 1);
    add_track(0, kTrackClassAudio, "Audio");
    TrackRecord* midi = add_part(0, 0, 0, 100);
    TrackRecord* mixer = add_part(0, 0, 200, 100);
    TrackRecord* odd = add_part(0, 0, 300, 100);
    TrackRecord* audio = add_part(0, 0, 400, 100);
    // All four parts were placed on the audio track; changing their classes afterwards imitates a
    // mixed track as loading can leave it. Class 9 matches no known kind.
    midi->track_class = kTrackClassMidi;
    mixer->track_class = kTrackClassDeviceMixer;
    mixer->pan = 5;
    odd->track_class = 9;
    int16_t finished = -1;
    static int16_t* finished_p;
    finished_p = &finished;
    arrangement_link.finish_arrangement = [](int16_t a) { *finished_p = a; };
    // The block is looked up beforehand because the part record itself is removed by the split.
    EventBlock* odd_data = block_of_payload(odd->data);
    split_mixed_tracks(0);
    // A last index of 2 means three tracks: the audio track plus one new track each for the MIDI
    // and mixer parts.
    EXPECT_EQ(count_tracks(0), 2);
    TrackRecord* t1 = get_track(1, 0);
    TrackRecord* t2 = get_track(2, 0);
    EXPECT_EQ(std::string(t1->name), text(kTextSplitMidiTrack));
    EXPECT_EQ(t1->track_class, kTrackClassMidi);
    EXPECT_EQ(std::string(t2->name), text(kTextSplitMixerTrack));
    EXPECT_EQ(t2->pan, 0);
    // The mixer part's pan of 5 is reset to 0 on both the part and its new track.
    EXPECT_EQ(mixer->pan, 0);
    EXPECT_EQ(track_parts(t1), std::vector<TrackRecord*>{midi});
    EXPECT_EQ(track_parts(t2), std::vector<TrackRecord*>{mixer});
    EXPECT_EQ(track_parts(get_track(0, 0)), std::vector<TrackRecord*>{audio});
    EXPECT_EQ(midi->track_number, 1);
    // The chain across all tracks keeps its order by start position; only the track assignment
    // changes.
    EXPECT_EQ(chain_parts(0), (std::vector<TrackRecord*>{midi, mixer, audio}));
    EXPECT_EQ(odd_data->purpose & kBlockInUse, 0) << "the dropped part's data is freed";
    // One warning covers the whole arrangement, however many parts were moved.
    ASSERT_EQ(LinkRecorder::warnings.size(), 1u);
    EXPECT_EQ(LinkRecorder::warnings[0], text(kTextPartsMovedToTracks));
    EXPECT_EQ(finished, 0);
}

TEST_F(ArrangementTest, OldMixerEventsBecomeValueEventsOfTheMixerDevice)
{
    ASSERT_EQ(create_arrangement(0), 1);
    add_track(0, kTrackClassDeviceMixer);
    TrackRecord* p = add_part(0, 0, 1000, 1536, {{0, 0x90, 60, 100}, {10, 0x23, 7, 0x55}, {20, 0x2F, 1, 2}});
    TrackRecord* far = add_part(0, 0, 5000, 1536, {{0, 0x23, 7, 0x55}});
    // For mixer parts the pan field holds the device number, which is why the calls recorded below
    // carry 8 as their first value.
    p->pan = 8;
    far->pan = 9;
    far->program = 4;
    static std::vector<std::vector<int>> sent;
    sent.clear();
    arrangement_link.mixer_set_parameter = [](int16_t device, uint8_t kind, uint8_t parameter, uint8_t value) {
        sent.push_back({device, kind, parameter, value});
    };
    PackedEvent* old = p->data;
    convert_mixer_parts(0);
    EXPECT_EQ(far->program, -1);
    // The converted events are written to new data, so a pointer to the part's old events must not
    // be used after this call.
    EXPECT_NE(p->data, old);
    const std::vector<TestEvent> events = events_of(p->data);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].status, 0x90);
    // Events with status 0x23 and 0x2F become 0x60 at the same position, while the 0x90 event
    // stays as it was.
    EXPECT_EQ(events[1].status, 0x60);
    EXPECT_EQ(events[1].position, 10);
    EXPECT_EQ(events[2].status, 0x60);
    // The old status travels as the kind, followed by the two data bytes. Nothing is sent for
    // device 9, although the later part holds an old event too.
    EXPECT_EQ(sent, (std::vector<std::vector<int>>{{8, 0x23, 7, 0x55}, {8, 0x2F, 1, 2}}));
    // converted data is not converted again
    sent.clear();
    // The rewritten status 0x60 is no longer recognised as old, so a repeated run does not send
    // the parameters twice.
    convert_mixer_parts(0);
    EXPECT_TRUE(sent.empty());
}

// A track's display transposition lives in one marked extension record beside any others;
// parts and style player tracks (whose extensions are their voices) keep none.
TEST_F(ArrangementTest, ATrackKeepsItsDisplayTranspositionInOneMarkedExtension)
{
    ASSERT_EQ(create_arrangement(0), 1);
    TrackRecord* t = add_track(0, kTrackClassMidi);
    TrackRecord* style = add_track(0, kTrackClassStylePlayer);
    TrackRecord* p = add_part(0, 0, 0, 100);
    EXPECT_EQ(track_display_transposition(t), 0);
    // Zero is also the answer when no record exists, so storing it needs no extension and still
    // counts as success.
    EXPECT_EQ(set_track_display_transposition(t, 0), 1);
    EXPECT_EQ(t->extensions, nullptr) << "nothing to keep";
    TrackExtension* other = add_track_extension(t);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(set_track_display_transposition(t, 12), 1);
    // The second value overwrites the first in the same record, leaving exactly one behind the
    // unrelated extension.
    EXPECT_EQ(set_track_display_transposition(t, -12), 1);
    EXPECT_EQ(track_display_transposition(t), -12);
    ASSERT_NE(display_extension(t), nullptr);
    EXPECT_NE(display_extension(t), other);
    EXPECT_EQ(other->next, display_extension(t)) << "one record, after the others";
    EXPECT_EQ(display_extension(t)->next, nullptr);
    EXPECT_EQ(set_track_display_transposition(style, 12), 0);
    EXPECT_EQ(style->extensions, nullptr);
    EXPECT_EQ(set_track_display_transposition(p, 12), 0);
    EXPECT_EQ(track_display_transposition(p), 0);
    EXPECT_TRUE(LinkRecorder::warnings.empty()) << "a part is refused without a warning";
}

TEST_F(ArrangementTest, ExtensionRecordsChainFromTracksOnlyAndGoBackWithTheirTrack)
{
    ASSERT_EQ(create_arrangement(0), 1);
    TrackRecord* t = add_track(0, kTrackClassStylePlayer);
    TrackRecord* p = add_part(0, 0, 0, 100);
    // Unlike the display transposition, a direct request for an extension on a part is refused
    // with a warning.
    EXPECT_EQ(add_track_extension(p), nullptr);
    ASSERT_EQ(LinkRecorder::warnings.size(), 1u);
    EXPECT_EQ(LinkRecorder::warnings[0], text(kTextExtensionOnPart));
    TrackExtension* a = add_track_extension(t);
    TrackExtension* b = add_track_extension(t);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(t->extensions, a);
    EXPECT_EQ(a->next, b);
    // The first extension's prev points to the track record itself, cast to the extension type.
    // Code walking backwards must stop there and not read it as an extension.
    EXPECT_EQ(a->prev, reinterpret_cast<TrackExtension*>(t));
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(b->next, nullptr);
    const int32_t spare = pool_spare_records(track_extension_pool);
    ASSERT_EQ(delete_part(t, 0), 1);
    // Deleting the track returns both of its extensions to the pool; without that they would stay
    // allocated with nothing pointing to them.
    EXPECT_EQ(pool_spare_records(track_extension_pool), spare + 2);
    EXPECT_EQ(count_tracks(0), -1);
}

TEST_F(ArrangementTest, SelectingStopsTheClockAroundTheSwitch)
{
    ASSERT_EQ(create_arrangement(0), 1);
    ASSERT_EQ(create_arrangement(3), 1);
    static const uint8_t* handed;
    handed = nullptr;
    arrangement_link.set_tempo_mode = [](const uint8_t* map, int16_t) { handed = map; };
    arrangement_link.stop_clock = [] { LinkRecorder::calls.push_back("stop"); };
    arrangement_link.continue_clock = [] { LinkRecorder::calls.push_back("continue"); };
    arrangement_link.locate = [](int32_t) { LinkRecorder::calls.push_back("locate"); };
    LinkRecorder::running = true;
    ASSERT_EQ(select_arrangement(3), 1);
    EXPECT_EQ(current_arrangement, 3);
    EXPECT_EQ(last_selected_arrangement, 3);
    EXPECT_EQ(handed, arrangement_table.tempo_maps[3]);
    // A running clock is stopped before the switch and continued after it, with no locate; a
    // stopped clock gets only a locate.
    EXPECT_EQ(LinkRecorder::calls, (std::vector<std::string>{"stop", "continue"}));
    LinkRecorder::calls.clear();
    LinkRecorder::running = false;
    ASSERT_EQ(select_arrangement(0), 1);
    EXPECT_EQ(LinkRecorder::calls, std::vector<std::string>{"locate"});
    int16_t number;
    std::memcpy(&number, audio_arrangement, sizeof number);
    EXPECT_EQ(number, 0);
    // Slot 7 is empty, so the selection fails and the current arrangement stays as it was.
    EXPECT_EQ(select_arrangement(7), 0);
    EXPECT_EQ(current_arrangement, 0);
}

TEST_F(ArrangementTest, APartADamagedFileLeftWithoutItsTrackIsNoTrack)
{
    ASSERT_EQ(create_arrangement(0), 1);
    add_track(0, kTrackClassMidi);
    TrackRecord* p = add_part(0, 0, 0, 100);
    // what the section reader leaves for a part whose track number has no track
    get_track(0, 0)->part_next = nullptr;
    p->part_back = nullptr;
    EXPECT_EQ(count_tracks(0), 0);
    EXPECT_EQ(first_part(0), p);
    EXPECT_EQ(get_track(1, 0), nullptr);
    EXPECT_EQ(renumber_tracks(0), 1);
    EventBlock* data = block_of_payload(p->data);
    // Deletion has to free the part's data through the main chain, since the part can no longer be
    // reached from its track.
    ASSERT_EQ(delete_arrangement(0), 1);
    EXPECT_EQ(data->purpose & kBlockInUse, 0);
}
