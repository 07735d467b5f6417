// Dissolve: a track's events between the locators spread over tracks by MIDI channel or drum
// instrument, the rest on a track of its own; the packed event filter and a record gap
// opened inside part data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "../../song/tests/midi_file_writer.h"
#include "../../song/tests/time_lock_fixture.h"
#include "platform/base/files.h"
#include "sequencer/editor_playback.h"
#include "sequencer/part_data_ops.h"
#include "sequencer/part_dissolve.h"
#include "sequencer/part_edits.h"
#include "sequencer/transport.h"
#include "shell/dialogs/snap_grid.h"
#include "song/files/drum_map.h"
#include "song/files/file_stream.h"
#include "song/files/midi_import.h"
#include "song/model/edit_slots.h"
#include "song/model/record_pool.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"

namespace {

// Fixture for the dissolve tests. The locators and the drum map hook live in globals that outlast
// a test, so both are saved before and put back after, and each test starts with the range 0 to
// 1536.
class DissolveTest : public TimeLockTest {
protected:
    void SetUp() override
    {
        TimeLockTest::SetUp();
        reset_part_edit_undo();
        reset_dissolve_links();
        saved_left_ = live_transport_block().left;
        saved_right_ = live_transport_block().right;
        saved_drum_map_ = editor_playback_link.drum_map_entry;
        live_transport_block().left = 0;
        live_transport_block().right = 1536;
    }
    void TearDown() override
    {
        live_transport_block().left = saved_left_;
        live_transport_block().right = saved_right_;
        editor_playback_link.drum_map_entry = saved_drum_map_;
        reset_dissolve_links();
        TimeLockTest::TearDown();
    }
    // The visible tracks after the first two: name, class, channel, port, colour and the
    // events of their parts.
    struct Made {
        // Filled by position in made_tracks and in the expected lists, so the field order here
        // must match both.
        std::string name;
        uint8_t track_class;
        int8_t channel;
        uint8_t port;
        uint8_t colour;
        std::vector<TestEvent> events;
        bool operator==(const Made&) const = default;
    };
    // Part events count from the start of their part. Adding that start gives song positions, so
    // an event at 10 in a part from 768 comes out as 778. The loop variable is a copy, which
    // leaves the part's data untouched.
    static std::vector<TestEvent> track_events(TrackRecord* t)
    {
        std::vector<TestEvent> out;
        for (TrackRecord* p : track_parts(t))
            for (TestEvent e : events_of(p->data)) {
                e.position += p->start;
                out.push_back(e);
            }
        return out;
    }
    static std::vector<Made> made_tracks(int16_t from)
    {
        std::vector<Made> out;
        // Tracks number from 0 and the bound is inclusive: count_tracks gives the number of the
        // last track, so a strict comparison would miss it.
        for (int16_t n = from; n <= count_tracks(0); ++n) {
            TrackRecord* t = get_track(n, 0);
            out.push_back({t->name, t->track_class, t->channel, t->port, t->colour, track_events(t)});
        }
        return out;
    }
    // Every note-on of the part gets a continuation record with the length.
    static void give_lengths(TrackRecord* p, uint16_t length)
    {
        PackedEvent* data = new_packed_stream(kPurposePartData);
        PackedEvent* at = data;
        for (PackedEvent* r = p->data; r != nullptr && !is_end_record(*r); r = packed_next(r)) {
            at = put_packed(at, *r);
            // The mask drops the channel, so 0x92 counts as a note-on just as 0x90 does.
            if ((r->status & 0xF0) != 0x90) continue;
            PackedEvent c{};
            c.data1 = kContinuationMark;
            // The length is stored low byte first: 500 is 0x1F4, giving 0xF4 here and 0x01 in the
            // next byte.
            c.position[1] = static_cast<uint8_t>(length);
            c.position[2] = static_cast<uint8_t>(length >> 8);
            at = put_packed(at, c);
        }
        PackedEvent end{};
        // Readers walk the stream until they meet the end record, so the copy needs one of its
        // own.
        set_end_record(end);
        put_packed(at, end);
        // The old stream can go only now, since the loop above was still reading from it. The part
        // is scanned last, when it already points at the new data.
        free_packed_data(block_of_payload(p->data));
        p->data = data;
        scan_part_end(p, false);
    }
    int32_t saved_left_ = 0, saved_right_ = 0;
    const DrumMapEntry* (*saved_drum_map_)(int16_t) = nullptr;
};

// Covers the three destinations: channel 0 goes to the existing track 1, channel 2 gets a new
// track, and the events with status 0xF0 and 5, which have no channel, share the rest track.
TEST_F(DissolveTest, MidiEventsGoByChannelOntoAMatchingTrackOrANewOne)
{
    // Track 1 plays channel 0 on the same port: channel 0's events go there.
    TrackRecord* p = add_part(0, 0, 0, 1536,
                              {{0, 0x90, 60, 100}, {100, 0x92, 62, 90}, {200, 0xB2, 7, 80}, {300, 0xF0, 0, 12},
                               {400, 5, 0, 12}, {1600, 0x92, 64, 70}});
    EXPECT_EQ(dissolve_part(p), 1);
    const TrackRecord* t1 = get_track(1, 0);
    EXPECT_EQ(track_events(const_cast<TrackRecord*>(t1)), (std::vector<TestEvent>{{0, 0x90, 60, 100}}));
    const uint8_t port = p->port;
    // The rest track comes first, as track 2, and keeps the channel and colour of the source part.
    // The channel track follows as track 3, with its channel number 2 as its colour too.
    EXPECT_EQ(made_tracks(2),
              (std::vector<Made>{{text(kTextDissolveRest), kTrackClassMidi, p->channel, port, p->colour,
                                  {{300, 0xF0, 0, 12}, {400, 5, 0, 12}}},
                                 {text(kTextDissolveChannel), kTrackClassMidi, 2, port, 2,
                                  {{100, 0x92, 62, 90}, {200, 0xB2, 7, 80}}}}))
        << "the event after the right locator stays where it was";
    for (TrackRecord* q : track_parts(get_track(3, 0))) EXPECT_NE(q->undo_flags & kUndoAdded, 0);
    EXPECT_EQ(track_parts(get_track(0, 0)).size(), 1u) << "the source part stays";
}

TEST_F(DissolveTest, RefusedWithoutARangeEventsOrForATimeLockedPart)
{
    TrackRecord* p = add_part(0, 0, 0, 1536, {{0, 0x90, 60, 100}});
    // With left also 0 this is an empty range.
    live_transport_block().right = 0;
    EXPECT_EQ(dissolve_part(p), 0);
    // A valid range, but it begins after the part's end at 1536, so there is nothing to spread.
    live_transport_block().left = 2000;
    live_transport_block().right = 3000;
    EXPECT_EQ(dissolve_part(p), 0);
    live_transport_block().left = 0;
    live_transport_block().right = 1536;
    // The range is good again by now, so the lock alone must cause this refusal.
    p->flags88 |= kRecordTimeLocked;
    EXPECT_EQ(dissolve_part(p), 0);
    // Still only the tracks the fixture made: a refusal must not leave an empty track behind.
    EXPECT_EQ(count_tracks(0), 1);
}

// Stands in for the drum map. As the tests below show, an entry begins with port, channel and the
// note to play: instrument 3 becomes note 38 on channel 9, port 2. The array is static because
// callers keep a pointer into it after the return.
const DrumMapEntry* test_drum_entry(int16_t instrument)
{
    static DrumMapEntry entries[2] = {};
    entries[0] = {2, 9, 38, 3, 0, {}, 0, 0, 0, "Snare"};
    entries[1] = {1, 10, 42, 5, 0, {}, 0, 0, 0, "HiHat"};
    return instrument == 3 ? &entries[0] : instrument == 5 ? &entries[1] : nullptr;
}

TEST_F(DissolveTest, ADrumTrackGivesEachInstrumentItsOwnMidiTrack)
{
    editor_playback_link.drum_map_entry = test_drum_entry;
    add_track(0, kTrackClassDrum, "Drums");
    TrackRecord* p = add_part(0, 2, 0, 1536, {{0, 0x90, 3, 100}, {10, 0xB0, 4, 1}, {20, 0x90, 5, 80}, {40, 0x90, 3, 90}});
    // The length 500 is there to be replaced, so that the check at the end can tell a fixed length
    // from a copied one.
    give_lengths(p, 500);
    EXPECT_EQ(dissolve_part(p), 1);
    const std::vector<Made> made = made_tracks(3);
    // Three tracks from number 3 on: the rest, then one for each instrument in order of first use.
    // The checks below index into the list, so a wrong count must stop the test.
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].events, (std::vector<TestEvent>{{10, 0xB0, 4, 1}})) << "the non-notes";
    EXPECT_EQ(made[1], (Made{"Snare", kTrackClassMidi, 9, 2, kDrumTrackColour, {{0, 0x90, 38, 100}, {40, 0x90, 38, 90}}}));
    EXPECT_EQ(made[2], (Made{"HiHat", kTrackClassMidi, 10, 1, kDrumTrackColour, {{20, 0x90, 42, 80}}}));
    TrackRecord* snare = track_parts(get_track(4, 0))[0];
    EXPECT_EQ(static_cast<uint8_t>(snare->pan), kNoDrumMap);
    const PackedEvent* length = packed_next(snare->data);
    ASSERT_TRUE(is_continuation(*length));
    // The shift binds tighter than the bitwise or, so this joins the low byte and the high byte.
    // The 500 given to the notes above must be gone.
    EXPECT_EQ(length->position[1] | length->position[2] << 8, get_snap_ticks(3)) << "the instrument's fixed length";
}

// One event, at position 100 with status 0x93, is held against filters that mostly set a single
// flag, so a failing index points at one field.
TEST_F(DissolveTest, FilterTestsEachFieldAndTheRange)
{
    PackedEvent e{};
    e.data1 = 60;
    set_packed_position(e, 100);
    e.status = 0x93;
    e.data2 = 90;
    struct Case {
        PackedEventFilter filter;
        int16_t passes;
    };
    // An empty filter passes everything. The range includes its start and excludes its end: 100 to
    // 101 takes the event, 0 to 100 does not. Comparisons 5 and 6 give opposite answers for the
    // same operands, and the upper operand 60 counts as inside. In the last case the range fits
    // but channel 3 is not 4, so every flagged test has to pass.
    const std::vector<Case> cases{
        {{}, 1},
        {{kPackedFilterRange, 100, 101, {}, {}, {}, {}}, 1},
        {{kPackedFilterRange, 0, 100, {}, {}, {}, {}}, 0},
        {{kPackedFilterData1, 0, 0, {5, 50, 60}, {}, {}, {}}, 1},
        {{kPackedFilterData1, 0, 0, {6, 50, 60}, {}, {}, {}}, 0},
        {{kPackedFilterData2, 0, 0, {}, {1, 89, 0}, {}, {}}, 1},
        {{kPackedFilterData2, 0, 0, {}, {2, 89, 0}, {}, {}}, 0},
        {{kPackedFilterStatus, 0, 0, {}, {}, {3, 0x90, 0}, {}}, 1},
        {{kPackedFilterStatus, 0, 0, {}, {}, {4, 0x90, 0}, {}}, 0},
        {{kPackedFilterChannel, 0, 0, {}, {}, {}, {3, 3, 0}}, 1},
        {{uint16_t(kPackedFilterRange | kPackedFilterChannel), 0, 200, {}, {}, {}, {3, 4, 0}}, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(event_passes_filter(&e, &cases[i].filter), cases[i].passes) << i;
}

TEST_F(DissolveTest, ARecordGapOpensInsideThePartsDataAcrossABlockEnd)
{
    // 31 events and the end record fill the first block exactly.
    std::vector<TestEvent> events;
    for (int i = 0; i < 31; ++i) events.push_back({i, 0xB0, uint8_t(i), 0});
    TrackRecord* p = add_part(0, 0, 0, 1536, events);
    PackedEvent* at = p->data;
    for (int i = 0; i < 10; ++i) at = packed_next(at);
    // After the call the same pointer addresses the free slot, and the record that was there has
    // moved one place on. The caller must fill the slot; position 10 equals that of the record
    // behind it, so the positions stay in order.
    EXPECT_EQ(open_record_gap(p, at), 1);
    at->data1 = 99;
    at->status = 0xB1;
    set_packed_position(*at, 10);
    std::vector<uint8_t> order;
    for (const TestEvent& e : events_of(p->data)) order.push_back(e.data1);
    ASSERT_EQ(order.size(), 32u);
    EXPECT_EQ(order[9], 9);
    EXPECT_EQ(order[10], 99);
    EXPECT_EQ(order[11], 10);
    EXPECT_EQ(order[31], 30);
    EXPECT_NE(p->last_block, block_of_payload(p->data)) << "the end record moved into a new block";
    // A record that is not in the part's data is refused.
    PackedEvent stray{};
    EXPECT_EQ(open_record_gap(p, &stray), 0);
}

TEST_F(DissolveTest, AType0FileImportsAsOneTrackPerChannel)
{
    init_record_pools();
    reset_midi_import_link();
    install_import_splits();
    // Installed after the link is reset, so the reset cannot remove it. It writes the locators to
    // the live transport block, where dissolve_part finds its range.
    midi_import_link.set_locators = [](int32_t left, int32_t right) {
        live_transport_block().left = left;
        live_transport_block().right = right;
    };
    // The first argument of each channel call is the time since the previous event, so the second
    // note starts at tick 48 and both notes end at tick 96.
    MidiFileWriter w(0, 96);
    w.begin_track();
    w.channel(0, 0x90, 60, 100);
    w.channel(48, 0x91, 64, 90);
    w.channel(48, 0x80, 60, 0);
    w.channel(0, 0x81, 64, 0);
    w.end_track();
    // The process id keeps test runs side by side from sharing one file.
    const std::string host = std::string(std::getenv("TMPDIR") != nullptr && std::getenv("TMPDIR")[0] == '/'
                                             ? std::getenv("TMPDIR")
                                             : "/tmp") +
                             "/lumisel-dissolve-" + std::to_string(getpid()) + ".mid";
    {
        // The inner scope closes the stream, so all bytes are in the file before the import opens
        // it.
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(w.bytes().data()), std::streamsize(w.bytes().size()));
    }
    std::strcpy(song_file_path, (plat::fs::temp_folder() + std::filesystem::path(host).filename().string()).c_str());
    set_song_file_shell(quiet_song_file_shell());
    const int16_t read = read_midi_file(1);
    // Shell, file and link are put back before the assertion, which would otherwise leave them
    // behind when it fails.
    set_song_file_shell({});
    std::filesystem::remove(host);
    reset_midi_import_link();
    ASSERT_EQ(read, 1) << midi_import_error();
    std::vector<std::pair<int8_t, std::vector<TestEvent>>> got;
    for (TrackRecord* p : chain_parts(1)) got.emplace_back(p->channel, events_of(p->data));
    // Sorted by channel, so the test does not depend on the order of the parts in the chain.
    std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Tick 48 at 96 ticks per quarter is half a quarter, which is 192 at the song's 384. The
    // note-offs do not show up as events.
    EXPECT_EQ(got, (std::vector<std::pair<int8_t, std::vector<TestEvent>>>{
                       {0, {{0, 0x90, 60, 100}}}, {1, {{192, 0x91, 64, 90}}}}))
        << "the imported part gave way to the channels' parts";
    for (int16_t s = 0; s < kEditSlots; ++s) free_edit_slot(s);
}

}  // namespace
