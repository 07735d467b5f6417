/*
 * Checks how audio events are stored in packed part streams, gathered into one sorted list of
 * nodes, and edited. A test typically builds files, segments and parts with the fixture's helpers,
 * then rebuilds the list or recounts the uses where it needs them, and compares streams, nodes and
 * segments with expected values. Event positions are relative to the part in a stream and to the
 * song in the list. At the 120 bpm used here, 768 ticks are one second or 44100 frames, which
 * links the tick and sample numbers throughout.
 */
#include "audio/tests/audio_fixture.h"

namespace {

using AudioEvents = AudioTest;

TEST_F(AudioEvents, SegmentIdsAreReadAcrossBlockLinksAndTimeRecords)
{
    AudioSegment* s = file_with_segment(100000);
    // The tables are made large enough to register a segment under 16001. The lookup must then
    // fail because the id is out of range, not because nothing is stored there.
    ensure_segment_tables(16001);
    AudioSegment high{};
    high.id = 16001;
    register_segment(&high);
    struct Case {
        const char* what;
        bool locked;
        int filler;   // records before the main record
        int16_t id;
        bool found;
    };
    // The fillers push the event towards the end of a block. With 31 the main record is the 32nd
    // and its continuation has to be found in the next block; with 30 and a time lock, the time
    // record is the 32nd. Id 0 is expected to be found just when the fixture happened to give it
    // to its own segment.
    const Case cases[] = {
        {"plain", false, 0, s->id, true},
        {"main record last in its block", false, 31, s->id, true},
        {"locked: the id's low byte is in the third record", true, 0, s->id, true},
        {"locked across a block", true, 30, s->id, true},
        {"id 16001 is invalid", false, 0, 16001, false},
        {"id 0 is valid but unregistered here", false, 0, 0, s->id == 0},
    };
    for (const Case& c : cases) {
        PackedEvent* first = new_packed_stream(kPurposePartData);
        PackedEvent* at = first;
        for (int i = 0; i < c.filler; ++i) at = put_packed(at, PackedEvent{0, {0, 0, 0}, 0xB0, 0});
        PackedEvent* main_at = at;
        // The id is split over two records: the high byte goes into the last field of the main
        // record and the low byte into the first position byte of the continuation. For 16001,
        // which is 0x3E81, these are 0x3E and 0x81.
        at = put_packed(at, PackedEvent{3, {10, 0, 0}, kAudioStatus, static_cast<uint8_t>(c.id >> 8)});
        // A time-locked part has an extra record between the main record and the continuation. Its
        // 0xAA sits where the low byte would be, so a reader that doesn't skip it gets a wrong id.
        if (c.locked) at = put_packed(at, PackedEvent{0x80, {0xAA, 0xBB, 0}, 0, 0});
        at = put_packed(at, PackedEvent{0x80, {static_cast<uint8_t>(c.id), 0, 0}, 0, 0});
        PackedEvent end{};
        set_end_record(end);
        put_packed(at, end);
        TrackRecord part{};
        part.data = first;
        if (c.locked) part.flags88 = kRecordTimeLocked;
        PackedEvent* main = find_packed_event_by_status(first, kAudioStatus);
        EXPECT_EQ(main, main_at) << c.what;
        EXPECT_EQ(get_event_segment_id(main, &part), c.id) << c.what;
        EXPECT_EQ(find_event_segment(main, &part) != nullptr, c.found) << c.what;
        free_packed_data(block_of_payload(first));
    }
    EXPECT_EQ(is_valid_segment_id(16000), 1);
    EXPECT_EQ(is_valid_segment_id(-1), 0);
    // The segment is a local variable, so it must leave the table before the function ends, or the
    // table would keep a pointer to dead stack memory.
    release_segment_id(16001);
}

TEST_F(AudioEvents, TheListHoldsEveryAudioEventSortedWithTiesInOrderOfAdding)
{
    AudioSegment* a = file_with_segment(44100);
    AudioSegment* b = add_audio_segment(a->file);
    TrackRecord* t1 = audio_track(1);
    TrackRecord* t2 = audio_track(2);
    // Both parts start at 1000 and have an event at 0, which produces the tie. Id 9999 belongs to
    // no segment, so its event at 1600 must not appear in the list.
    TrackRecord* p1 = audio_part(t1, 1000, 3000, {{0, a->id}, {500, b->id}, {600, 9999}});
    TrackRecord* p2 = audio_part(t2, 1000, 3000, {{0, b->id}, {100, a->id}});
    rebuild_audio_event_list(0);
    const std::vector<ListEntry> expected = {
        {1000, a->id, p1}, {1000, b->id, p2}, {1100, a->id, p2}, {1500, b->id, p1}};
    EXPECT_EQ(audio_list(), expected) << "the event with no segment is left out";
    remove_part_audio_events(p1);
    EXPECT_EQ(audio_list().size(), 2u);
    EXPECT_EQ(audio_list_changed, 1);
    // Adding p1 again places its event at 1000 behind that of p2, the reverse of the first order.
    // Ties therefore depend on the order of adding and not on the track.
    add_part_audio_events(p1);
    const std::vector<ListEntry> re_added = {
        {1000, b->id, p2}, {1000, a->id, p1}, {1100, a->id, p2}, {1500, b->id, p1}};
    EXPECT_EQ(audio_list(), re_added) << "a node at a taken position goes after those there";

    recount_audio_uses();
    EXPECT_EQ(a->use_count, 2);
    EXPECT_EQ(b->use_count, 2);
    // Both segments belong to the same file, so its count is the sum of theirs, 2 + 2.
    EXPECT_EQ(a->file->use_count, 4);
}

TEST_F(AudioEvents, NodesCarryTheContinuationFields)
{
    AudioSegment* a = file_with_segment(44100);
    TrackRecord* t = audio_track(3);
    // The bytes are chosen so that each part of the result can be recognised. From 0x45, the 4
    // goes to bit 6 and up of the node's value, giving 0x05 | 0x100, and the 5 goes on top of 0x21
    // to make work 0x521.
    AudioRef e{10, a->id, 0x43, 0x80 | 0x05, 0x3450, 0x45, 0x21};
    audio_part(t, 0, 1536, {e});
    rebuild_audio_event_list(0);
    EventNode* n = first_audio_event();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->data1, 0x43);
    EXPECT_EQ(n->value, 0x05 | (0x4 << 6));
    EXPECT_EQ(n->length, 0x3450);
    EXPECT_EQ(n->work, 0x521);
    EXPECT_EQ(n->flags, kNodeHasLength | kNodeAudioChannelBit8);
    EXPECT_EQ(next_audio_event(n), nullptr);
}

TEST_F(AudioEvents, ChannelsFollowTheTrackUnlessThePartHasNone)
{
    AudioSegment* a = file_with_segment(44100);
    TrackRecord* t = audio_track(1);
    TrackRecord* p = audio_part(t, 0, 1536, {{0, a->id, 0x41}, {10, a->id, 0x02}});
    TrackRecord target{};
    target.channel = 7;
    set_part_event_channels(p, &target);
    // The low bits change from 1 to the target's 7 while 0x40 stays, so 0x41 becomes 0x47.
    EXPECT_EQ(p->data->data1, 0x47) << "bit 6 is kept";
    p->channel = -1;
    EXPECT_EQ(set_part_event_channels(p, &target), 0);
    target.channel = 9;
    EXPECT_EQ(p->data->data1, 0x47);
}

TEST_F(AudioEvents, OrphanEventsAreDroppedAndTheStreamCompacted)
{
    AudioSegment* a = file_with_segment(44100);
    TrackRecord* t = audio_track();
    std::vector<AudioRef> events;
    // Every fourth event refers to a real segment and the others to the unregistered id 777, so 10
    // of 40 remain, at 0, 40 and so on up to 360. They must keep their positions and order when
    // the stream is compacted.
    for (int i = 0; i < 40; ++i) events.push_back({i * 10, static_cast<int16_t>(i % 4 == 0 ? a->id : 777)});
    TrackRecord* p = audio_part(t, 0, 1536, events, true);
    TrackRecord* clean = audio_part(t, 2000, 1536, {{0, a->id}});
    // The answer tells whether the part was changed: 0 for a part without orphans, 1 after events
    // were dropped.
    EXPECT_EQ(remove_orphan_audio_events(clean), 0);
    EXPECT_EQ(remove_orphan_audio_events(p), 1);
    std::vector<std::pair<int32_t, int16_t>> expected;
    for (int i = 0; i < 40; i += 4) expected.emplace_back(i * 10, a->id);
    EXPECT_EQ(part_events(p), expected);
    EXPECT_EQ(block_of_payload(p->data)->forward, nullptr) << "the emptied blocks are freed";
}

TEST_F(AudioEvents, CutsLeaveAtLeastTheShortestSegment)
{
    AudioSegment* a = file_with_segment(441000);
    // A start other than 0 shows that the cut is measured from the segment's start and not from
    // the start of the file.
    a->start = 1000;
    AudioSegment* cut = segment_ending_at(a, 2, 0);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->end, 1000 + kShortestCutSegment) << "116 samples are raised to 4048";
    // The tick length stays at the requested 2 although the sample length was raised to the
    // minimum.
    EXPECT_EQ(cut->length_ticks, 2);
    AudioSegment* tail = segment_starting_at(a, 384, 0);
    ASSERT_NE(tail, nullptr);
    // 384 ticks are half a second, so the tail begins 22050 samples after the segment's start and
    // runs to the old end.
    EXPECT_EQ(tail->start, 1000 + 22050);
    EXPECT_EQ(tail->end, 441000);
    EXPECT_EQ(tail->time_offset, 0);
    EXPECT_GE(ticks_to_sample_count(0, tail->length_ticks, 44100), tail->end - tail->start) << "rounded up";
}

TEST_F(AudioEvents, CuttingAtAPositionOutsideEveryEventStillReAddsThePart)
{
    AudioSegment* a = file_with_segment(44100);   // 768 ticks
    TrackRecord* t = audio_track();
    TrackRecord* p = audio_part(t, 0, 3072, {{0, a->id}, {2000, a->id}});
    rebuild_audio_event_list(0);
    // The flag is cleared after the rebuild so that the check below sees what the cut itself does
    // to it.
    audio_list_changed = 0;
    // The first event ends at 768 and the second starts at 2000, so 1000 falls into the gap. No
    // event changes, yet the part is taken through the list again and the list is marked as
    // changed.
    EXPECT_EQ(cut_audio_events_at(p, 1000, 3072), 1);
    EXPECT_EQ(part_events(p), (std::vector<std::pair<int32_t, int16_t>>{{0, a->id}, {2000, a->id}}));
    EXPECT_EQ(audio_list_changed, 1);
    EXPECT_EQ(audio_list().size(), 2u);

    // 2384 is 384 ticks into the second event, so that event is shortened to 22050 samples. It
    // gets a new segment for this, because the first event still uses the old one at full length.
    EXPECT_EQ(cut_audio_events_at(p, 2384, 2384), 1);
    const auto events = part_events(p);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].second, a->id);
    AudioSegment* shortened = find_audio_segment(events[1].second);
    ASSERT_NE(shortened, a);
    EXPECT_EQ(shortened->end, 22050);
}

TEST_F(AudioEvents, SplittingAPartCutsTheEventsThatCrossTheSplit)
{
    AudioSegment* a = file_with_segment(88200);   // 1536 ticks
    TrackRecord* t = audio_track();
    // The event runs to 1536 but its part ends at 768, so the split goes through its middle. The
    // tail has to become a new event at the start of the right part, ahead of the one already
    // there at 300.
    TrackRecord* left = audio_part(t, 0, 768, {{0, a->id, 2, 0x84, 0x3450}}, true);
    TrackRecord* right = audio_part(t, 768, 768, {{300, a->id}}, true);
    // The undo flags mark the two halves as a split leaves them. The call receives the left part
    // alone, and afterwards its flag and the delay of the right part must be 0.
    left->undo_flags = kUndoLeftOfSplit;
    right->undo_flags = kUndoAdded;
    right->delay = 12;
    ASSERT_EQ(split_audio_part(left, 768), 1);
    EXPECT_EQ(left->undo_flags, 0);
    EXPECT_EQ(right->delay, 0);
    const auto l = part_events(left);
    const auto r = part_events(right);
    ASSERT_EQ(l.size(), 1u);
    ASSERT_EQ(r.size(), 2u);
    AudioSegment* head = find_audio_segment(l[0].second);
    AudioSegment* tail = find_audio_segment(r[0].second);
    EXPECT_EQ(head->end, 44100);
    EXPECT_EQ(tail->start, 44100);
    EXPECT_EQ(r[0].first, 0);
    EXPECT_EQ(r[1], std::make_pair(300, a->id));
    PackedEvent* cont = audio_continuation(right->data, right);
    EXPECT_EQ(cont->data1, 0x84);
    // The length field is stored low byte first in position bytes 1 and 2, here 0x50 and 0x34.
    EXPECT_EQ(cont->position[1] | cont->position[2] << 8, 0x3450) << "the length field is carried";
    rebuild_audio_event_list(0);
    const std::vector<ListEntry> expected = {{0, head->id, left}, {768, tail->id, right}, {1068, a->id, right}};
    EXPECT_EQ(audio_list(), expected);
}

TEST_F(AudioEvents, CuttingARangeOutCutsTheEventAtBothEnds)
{
    AudioSegment* a = file_with_segment(88200);   // 1536 ticks
    TrackRecord* t = audio_track();
    TrackRecord* p = audio_part(t, 0, 1536, {{0, a->id}});
    // Writing starts right after the event's continuation, so the event that spans the range keeps
    // its records and the second piece is added behind them.
    PackedEvent* write = packed_next(audio_continuation(p->data, p));
    PackedEvent* end = cut_audio_event_range(p->data, write, p, 384, 768);
    ASSERT_NE(end, nullptr);
    EXPECT_TRUE(is_end_record(*end));
    const auto events = part_events(p);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(find_audio_segment(events[0].second)->end, 22050);
    // Taking out 384 to 768 closes the gap. The rest of the event moves up to 384, but its segment
    // starts at 44100, the sample that was at tick 768 before.
    EXPECT_EQ(events[1].first, 384);
    EXPECT_EQ(find_audio_segment(events[1].second)->start, 44100);
}

TEST_F(AudioEvents, CopiedPartsGetTheirOwnSegmentsOncePerId)
{
    AudioSegment* a = file_with_segment(44100);
    AudioSegment* b = add_audio_segment(a->file);
    TrackRecord* t = audio_track();
    TrackRecord* p = audio_part(t, 0, 3072, {{0, a->id}, {800, b->id}, {1600, a->id}});
    ASSERT_EQ(unshare_part_segments(p), 1);
    const auto events = part_events(p);
    EXPECT_NE(events[0].second, a->id);
    EXPECT_NE(events[1].second, b->id);
    // The first and third event shared a segment before, so they must share the copy too. Two ids
    // in the part lead to two new segments, not three.
    EXPECT_EQ(events[2].second, events[0].second) << "one copy per id";
    EXPECT_EQ(find_audio_segment(events[0].second)->use_count, 1);
    EXPECT_EQ(audio_list().size(), 3u);
}

TEST_F(AudioEvents, PackingARangeOfTheListMakesAPartStream)
{
    AudioSegment* a = file_with_segment(44100);
    TrackRecord* t = audio_track(4);
    audio_part(t, 0, 3072, {{0, a->id, 4, 0x80 | 0x3F, 7, 0x50, 0x11}, {400, a->id}, {900, a->id}});
    rebuild_audio_event_list(0);
    PackedEvent* stream = new_packed_stream(kPurposePartData);
    // The range includes its start and excludes its end, so the event at exactly 900 is left out.
    ASSERT_NE(pack_audio_event_range(stream, 0, 900), nullptr);
    // The stream belongs to no track, so it is put into a local record that the helpers can read
    // like a part. The stream is freed separately at the end.
    TrackRecord copy{};
    copy.data = stream;
    EXPECT_EQ(part_events(&copy), (std::vector<std::pair<int32_t, int16_t>>{{0, a->id}, {400, a->id}}));
    PackedEvent* c = audio_continuation(stream, &copy);
    EXPECT_EQ(c->data1, 0x80 | 0x3F);
    EXPECT_EQ(c->status, 0x50);
    EXPECT_EQ(c->data2, 0x11);
    EXPECT_EQ(stream->data1, 4) << "the channel of the node's part";
    free_packed_data(block_of_payload(stream));
}

TEST_F(AudioEvents, QuantisingMovesTheOffsetPointToTheNearestGridLine)
{
    AudioSegment* a = file_with_segment(44100);
    int16_t slot = 1;
    alloc_edit_slot(&slot);
    EventNode* tail = get_list_tail(slot);
    std::vector<EventNode*> nodes;
    // With a grid of 384 the midpoint is 192: 191 goes down to 0, 192 itself goes up to 384, and
    // 380 goes to 384 as well.
    for (int32_t position : {191, 192, 380}) {
        EventNode* n = new_event_node();
        *n = EventNode{};
        n->position = position;
        n->status = kAudioStatus;
        n->data2 = static_cast<uint8_t>(a->id >> 8);
        n->data3 = static_cast<uint8_t>(a->id);
        insert_node_before(tail, n);
        nodes.push_back(n);
    }
    QuantizeSettings grid{384};
    quantize_audio_events(&grid, slot, 1);
    EXPECT_EQ(nodes[0]->position, 0);
    EXPECT_EQ(nodes[1]->position, 384);
    EXPECT_EQ(nodes[2]->position, 384);
    int32_t last = -1;
    // The events have moved, so the list is walked once more to check that its positions still
    // don't decrease. Equal positions are allowed.
    for (EventNode* n = get_edit_list(slot)->next; n != tail; n = n->next) {
        EXPECT_GE(n->position, last);
        last = n->position;
    }
    free_edit_slot(slot);
}

TEST_F(AudioEvents, AnEventEndsWhereItsSamplesEndOrAtThePartEnd)
{
    AudioSegment* a = file_with_segment(22050);
    TrackRecord* t = audio_track();
    TrackRecord* p = audio_part(t, 0, 5000, {{100, a->id}, {200, 4321}});
    PackedEvent* first = find_packed_event_by_status(p->data, kAudioStatus);
    // 22050 samples last 384 ticks, so an event at 100 ends at 484. The second event's id has no
    // segment to give a length, so the part's end at 5000 is used.
    EXPECT_EQ(audio_event_end(p, first), 484);
    EXPECT_EQ(audio_event_end(p, find_packed_event_by_status(packed_next(first), kAudioStatus)), 5000);
}

TEST_F(AudioEvents, SegmentsNoPartUsesGoWhenTheirPartIsDeleted)
{
    AudioSegment* a = file_with_segment(22050);
    AudioSegment* b = add_audio_segment(a->file);
    TrackRecord* t = audio_track();
    TrackRecord* p = audio_part(t, 0, 5000, {{0, b->id}});
    recount_audio_uses();
    EXPECT_EQ(release_unused_part_segments(p), 0);
    // The count is set to 0 by hand, as if the event using the segment were gone, because a
    // recount would find it in the part again.
    b->use_count = 0;
    // The id is copied first, since the segment must not be read any more once it has been
    // released.
    const int16_t gone = b->id;
    EXPECT_EQ(release_unused_part_segments(p), 1);
    EXPECT_EQ(find_audio_segment(gone), nullptr);
    // Segment a has no event either, but it isn't referred to by this part and therefore stays,
    // now as the file's sole segment.
    EXPECT_EQ(a->file->first_segment, a);
    EXPECT_EQ(a->next, nullptr);
}

} // namespace
