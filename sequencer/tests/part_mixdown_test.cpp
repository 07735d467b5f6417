// Mixdown of the arrangement between the locators into a new part on the selected track: the
// events arrive at their positions from the left locator, notes with their lengths and no
// note-off, and a track that cannot take the result is refused with a warning.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sequencer/part_mixdown.h"
#include "sequencer/playback.h"
#include "sequencer/players.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/transport.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/records.h"
#include "song/model/sequencer_link.h"

namespace part_mixdown_test {

using namespace seq_test;

// One event with its note length folded in, so that a test can compare a stream as a flat list.
struct Rec {
    int32_t position;
    uint8_t status, data1, data2;
    int32_t length;   // notes: the continuation's length; else -1
    bool operator==(const Rec&) const = default;
};
// Lets a failed comparison print readable records. The casts matter, as a uint8_t would be printed
// as a character.
std::ostream& operator<<(std::ostream& os, const Rec& r)
{
    return os << "{" << r.position << ", " << int(r.status) << ", " << int(r.data1) << ", " << int(r.data2) << ", "
              << r.length << "}";
}

std::vector<Rec> records_of(PackedEvent* data)
{
    std::vector<Rec> out;
    for (PackedEvent* r = data; r != nullptr && !is_end_record(*r); r = packed_next(r)) {
        if (is_continuation(*r)) {
            // A continuation counts only for a note-on that has no length yet; others are skipped.
            // The length is stored low byte first, so 0x80 and 1 make 384.
            if (!out.empty() && out.back().length == -1 && (out.back().status & 0xF0) == 0x90)
                out.back().length = r->position[1] | (r->position[2] << 8);
            continue;
        }
        out.push_back({packed_position(*r), r->status, r->data1, r->data2, -1});
    }
    return out;
}

// A list reachable from the warning hook, whose lambda cannot capture. It outlives the tests, so
// SetUp clears it.
std::vector<std::string>& warnings()
{
    static std::vector<std::string> list;
    return list;
}

// Fixture with an empty arrangement 0, fixed play options and its own message texts. Mixdown
// depends on all of these globals, so each one changed here is put back in TearDown.
class PartMixdownTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        saved_options_ = play_options;
        play_options = kDefaultPlayOptions;
        play_options.flags2 = static_cast<uint16_t>(play_options.flags2 & ~kPlayLateNonNotes);
        // Without shortening, the lengths in the result can be compared with the written ones.
        play_options.noteShortening = 0;
        saved_block_ = live_transport_block();
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
        warnings().clear();
        mixdown_links.show_warning = [](const char* text) { warnings().push_back(text); };
        saved_texts_ = song_link.load_text_block;
        // Texts are found by their number minus the start of the block, so the two that are needed
        // go to those places and the rest stay empty.
        song_link.load_text_block = [](int32_t, std::vector<std::string>& texts) {
            texts.assign(300, "");
            texts[kTextMixdownTracks - kSongMessageBlock] = "no mixdown here";
            texts[kTextMixdown - kSongMessageBlock] = "Mixed";
            return true;
        };
        // Drops texts loaded earlier, so that the next lookup goes through the loader just
        // installed. TearDown does the same after putting the old loader back.
        free_message_texts();
    }
    void TearDown() override
    {
        reset_mixdown_links();
        song_link.load_text_block = saved_texts_;
        free_message_texts();
        live_transport_block() = saved_block_;
        play_options = saved_options_;
        delete_arrangement(0);
        current_arrangement = -1;
        StartedTest::TearDown();
    }
    // Appends a track on channel 0 and port 1. The new number is the last one plus one, so
    // existing tracks keep theirs.
    TrackRecord* add_track(uint8_t cls)
    {
        TrackRecord source = track_template;
        source.track_class = cls;
        source.channel = 0;
        source.port = 1;
        clear_settings(source);
        return new_track(&source, 0, static_cast<int16_t>(count_tracks(0) + 1));
    }
    // Makes a part from a copy of its track's record, which gives it the track's class, channel
    // and port.
    TrackRecord* add_part(TrackRecord* t, int32_t start, int32_t length, PackedEvent* data)
    {
        TrackRecord* p = alloc_track();
        *p = *t;
        // The copy also carries the track's links and extensions. They are cleared before the part
        // is put in place, or it would point into the track's own chain and share its extensions.
        p->next = p->prev = p->part_back = p->part_next = nullptr;
        p->extensions = nullptr;
        p->start = start;
        p->length = length;
        p->data = data;
        // Takes the block of the first record as the last one, so the data passed in must fit into
        // a single block.
        p->last_block = block_of_payload(p->data);
        EXPECT_EQ(set_part_track(p, 0, t->track_number, start), 1);
        renumber_tracks(0);
        return p;
    }
    static std::vector<TrackRecord*> parts_of(TrackRecord* track)
    {
        std::vector<TrackRecord*> out;
        // Begins behind the track record itself, so an empty track gives an empty list.
        for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next) out.push_back(p);
        return out;
    }
    void locators(int32_t left, int32_t right)
    {
        live_transport_block().left = left;
        live_transport_block().right = right;
    }
    MidiPlayOptions saved_options_{};
    TransportBlock saved_block_{};
    bool (*saved_texts_)(int32_t, std::vector<std::string>&) = nullptr;
};

TEST_F(PartMixdownTest, TheRangeBecomesOnePartWithNotesCarryingTheirLengths)
{
    TrackRecord* keys = add_track(kTrackClassMidi);
    // Only what lies from 384 up to 2304 may arrive: the controller at 100 and the note at 2400
    // are there to be left out.
    add_part(keys, 0, 3072, pack({{100, 0xB0, 7, 90}, {500, 0xC0, 5, 0}, {768, 0x90, 60, 100, 96},
                                  {800, 0xB0, 10, 64}, {1000, 0xD0, 40, 0}, {2400, 0x90, 62, 90, 48}}));
    TrackRecord* bass = add_track(kTrackClassMidi);
    add_part(bass, 1536, 768, pack({{0, 0x91, 36, 80, 384}}));
    TrackRecord* target = add_track(kTrackClassMidi);
    locators(384, 2304);

    ASSERT_EQ(mixdown_to_part(target), 1);
    const std::vector<TrackRecord*> made = parts_of(target);
    ASSERT_EQ(made.size(), 1u);
    TrackRecord* p = made[0];
    EXPECT_EQ(p->start, 384);
    EXPECT_EQ(p->length, 1920);
    EXPECT_EQ(p->track_class, kTrackClassMidi);
    // The part has no channel of its own, so the events keep theirs.
    EXPECT_EQ(static_cast<uint8_t>(p->channel), 0xFF);
    EXPECT_EQ(p->port, target->port);
    EXPECT_STREQ(p->name, "Mixed");
    EXPECT_NE(p->undo_flags & kUndoAdded, 0);
    const std::vector<Rec> got = records_of(p->data);
    // Playback ends a note with a note-off, but in the part the length in the continuation takes
    // that role.
    for (const Rec& r : got) EXPECT_NE(r.status & 0xF0, 0x80) << "a note-off in the part: " << r;
    // Events before the left locator and from the right one on stay out.
    const std::vector<Rec> want{{116, 0xC0, 5, 0xFF, -1}, {384, 0x90, 60, 100, 96}, {416, 0xB0, 10, 64, -1},
                                {616, 0xD0, 40, 0xFF, -1}, {1152, 0x90, 36, 80, 384}};   // on its track's channel
    EXPECT_EQ(got, want);
    EXPECT_TRUE(warnings().empty());
    EXPECT_EQ(parts_of(keys).size(), 1u) << "the played parts stay";
}

TEST_F(PartMixdownTest, TracksThatCannotTakeAMixdownAreRefusedWithAWarning)
{
    TrackRecord* keys = add_track(kTrackClassMidi);
    add_part(keys, 0, 3072, pack({{768, 0x90, 60, 100, 96}}));
    locators(0, 1536);
    for (const uint8_t cls : {kTrackClassDrum, kTrackClassGroup, kTrackClassDeviceMixer}) {
        warnings().clear();
        TrackRecord* t = add_track(cls);
        EXPECT_EQ(mixdown_to_part(t), 0) << int(cls);
        EXPECT_TRUE(parts_of(t).empty()) << int(cls);
        ASSERT_EQ(warnings().size(), 1u) << int(cls);
        EXPECT_EQ(warnings()[0], "no mixdown here");
    }
    warnings().clear();
    TrackRecord* t = add_track(kTrackClassMidi);
    // Neither an empty range nor a locked track gives a warning; the text is for track classes
    // that cannot take a mixdown.
    locators(1536, 1536);
    EXPECT_EQ(mixdown_to_part(t), 0) << "an empty range";
    t->flags88 |= kRecordTimeLocked;
    // The range is valid again, so only the lock is left as a reason to refuse.
    locators(0, 1536);
    EXPECT_EQ(mixdown_to_part(t), 0) << "a time-locked track";
    EXPECT_TRUE(parts_of(t).empty());
    EXPECT_TRUE(warnings().empty());
}

// On an audio track the audio side renders the locators' range into a file; the part made
// plays it from the left locator on the track's device and channel. When the audio side makes
// nothing, no part is made and nothing is said.
TEST_F(PartMixdownTest, AnAudioTrackTakesAPartOfTheRenderedFile)
{
    static int rendered_from, rendered_to;
    // Only its address is used, to check that the segment handed out by the render hook reaches
    // the hook that makes the events.
    static int segment_stand_in;
    static const void* events_of;
    static uint8_t redraw;
    rendered_from = rendered_to = -1;
    events_of = nullptr;
    redraw = 0;
    mixdown_links.set_redraw = [](uint8_t bits) { redraw |= bits; };
    // Writes one event and the end record straight into the part's data, so the part must already
    // have a stream when this is called. It reports success only if both writes worked.
    mixdown_links.make_part_audio_events = [](TrackRecord* part, const void* segment) -> int16_t {
        events_of = segment;
        PackedEvent e{3, {0, 0, 0}, 0x90, 0};
        PackedEvent end{};
        set_end_record(end);
        PackedEvent* at = put_packed(part->data, e);
        return at != nullptr && put_packed(at, end) != nullptr ? 1 : 0;
    };
    TrackRecord* vox = add_track(kTrackClassAudio);
    vox->channel = 3;
    vox->device = 6;
    locators(768, 2304);
    // The failing round comes first. In the other order the part made by the good round would
    // still be on the track when none is expected.
    for (const bool made : {false, true}) {
        SCOPED_TRACE(made);
        mixdown_links.mixdown_audio_range = made ? [](int32_t from, int32_t to, const TrackRecord*, const void** out) -> int16_t {
            rendered_from = from;
            rendered_to = to;
            *out = &segment_stand_in;
            return 1;
        }
                                                 : [](int32_t, int32_t, const TrackRecord*, const void**) -> int16_t { return 0; };
        EXPECT_EQ(mixdown_to_part(vox), made ? 1 : 0);
        EXPECT_TRUE(warnings().empty());
        EXPECT_EQ(parts_of(vox).size(), made ? 1u : 0u);
    }
    // Only the successful round's hook stores these, so they show that the locators were passed on
    // unchanged.
    EXPECT_EQ(rendered_from, 768);
    EXPECT_EQ(rendered_to, 2304);
    ASSERT_EQ(parts_of(vox).size(), 1u);
    TrackRecord* p = parts_of(vox)[0];
    EXPECT_EQ(events_of, &segment_stand_in);
    EXPECT_EQ(p->track_class, kTrackClassAudio);
    EXPECT_EQ(p->channel, 3);
    EXPECT_EQ(p->device, 6);
    EXPECT_EQ(p->start, 768);
    EXPECT_EQ(p->length, 1536);
    EXPECT_STREQ(p->name, "Mixed");
    EXPECT_EQ(records_of(p->data).size(), 1u);
    EXPECT_NE(redraw & 0x20, 0);
}

// Adds nothing to the memory fixture and only gives these tests a suite name of their own.
class OutputNodeToPackedTest : public SongMemoryTest {};

TEST_F(OutputNodeToPackedTest, EachNodeFormWritesItsRecords)
{
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* name;
        uint8_t status, data1, data2;
        Bytes bytes;                            // the node's data (multi-message events)
        std::vector<Bytes> want;                // the six bytes of each record
    };
    // The six bytes of a record in order: data1, three position bytes with the lowest first,
    // status, data2. The position is 20, the one passed to the conversion below.
    auto rec = [](uint8_t d1, uint8_t status, uint8_t d2) { return Bytes{d1, 20, 0, 0, status, d2}; };
    // A note-off writes nothing. Status 0xF2 with data takes one of two forms. If the first byte
    // is a controller status, pairs follow until 0xF7 or until no full pair is left, so the last 7
    // of the third set is dropped. Otherwise the bytes are a message: a head record, then records
    // of 0xF0 and five bytes each. The closing 0x80 is written as 0xF7, and zeros fill the rest.
    const std::vector<Case> cases = {
        {"note-off", 0x80, 60, 0, {}, {}},
        {"program", 0xC3, 5, 9, {}, {rec(5, 0xC3, 0xFF)}},
        {"controller", 0xB1, 7, 90, {}, {rec(7, 0xB1, 90)}},
        {"two controllers", 0xF2, 0, 0, {0xB0, 7, 100, 10, 64, 0xF7}, {rec(7, 0xB0, 100), rec(10, 0xB0, 64)}},
        {"three controllers", 0xF2, 0, 0, {0xB2, 1, 2, 3, 4, 5, 6, 7}, {rec(1, 0xB2, 2), rec(3, 0xB2, 4), rec(5, 0xB2, 6)}},
        {"message bytes", 0xF2, 0, 0, {0x43, 0x10, 0x4C, 0, 0, 0x7E, 0, 0x80},
         {rec(0, 0xF0, 0xFF), {0xF0, 0x43, 0x10, 0x4C, 0, 0}, {0xF0, 0x7E, 0, 0xF7, 0, 0}}},
    };
    for (const Case& c : cases) {
        PackedEvent* first = new_packed_stream(kPurposePartData);
        ASSERT_NE(first, nullptr);
        OutputNode node{};
        node.word = midi_word(c.status, c.data1, c.data2, 0);
        // The case is const and the node takes a writable pointer, so the bytes are copied. The
        // copy has to live until the conversion is done.
        Bytes data = c.bytes;
        node.data = data.empty() ? nullptr : data.data();
        PackedEvent* end = output_node_to_packed(&node, first, 20);
        ASSERT_NE(end, nullptr) << c.name;
        std::vector<Bytes> got;
        // Plain stepping is enough, as the few records of a case stay in the first block. For the
        // note-off the end equals the start and the list stays empty.
        for (PackedEvent* r = first; r != end; ++r) {
            const auto* b = reinterpret_cast<const uint8_t*>(r);
            got.emplace_back(b, b + 6);
        }
        EXPECT_EQ(got, c.want) << c.name;
        free_packed_data(block_of_record(first));
    }
    // A note-on keeps its velocity and its length in the continuation.
    PackedEvent* first = new_packed_stream(kPurposePartData);
    OutputNode note{};
    note.word = midi_word(0x92, 64, 101, 0);
    // For a note-on the data pointer is the length itself and not an address: 300 is 0x12C, stored
    // as 0x2C and 1.
    note.data = reinterpret_cast<void*>(uintptr_t{300});
    PackedEvent* end = output_node_to_packed(&note, first, 7);
    // Exactly two records, the note and its continuation; the checks below read both.
    ASSERT_EQ(end, first + 2);
    EXPECT_EQ(first[0].status, 0x92);
    EXPECT_EQ(first[0].data1, 64);
    EXPECT_EQ(first[0].data2, 101);
    EXPECT_EQ(packed_position(first[0]), 7);
    EXPECT_TRUE(is_continuation(first[1]));
    EXPECT_EQ(first[1].position[1] | (first[1].position[2] << 8), 300);
    free_packed_data(block_of_record(first));
}

}  // namespace part_mixdown_test
