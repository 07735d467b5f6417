// Standard MIDI File import: scaling, notes, captured play parameters, long events, the
// tempo map, the window over long chunks, and damaged files that must change nothing.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "platform/base/files.h"
#include "song/time/bar_position.h"
#include "song/files/file_stream.h"
#include "song/files/midi_import.h"
#include "song/model/part_packing.h"
#include "song/time/tempo_map.h"
#include "song/time/tempo_map_building.h"
#include "arrangement_fixture.h"
#include "midi_file_writer.h"

namespace {

// One imported event in a form that compares whole with ==, so a test can hold a full expected
// list. Note lengths are not in it; note_tail reads those.
struct ImportedEvent {
    int16_t track;
    int32_t position;  // from the song's start
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    bool operator==(const ImportedEvent&) const = default;
};

// One tempo map entry. The value's meaning depends on kind: a tempo is in thousandths of a beat
// per minute (120000 is 120), a signature is numerator * 256 + denominator (0x0404 is 4/4).
struct ImportedMapEntry {
    int32_t position;
    uint8_t kind;
    int32_t value;
    bool operator==(const ImportedMapEntry&) const = default;
};

// What the stubbed link callbacks saw and what they answer. The members are static so that a
// lambda without captures can reach them; they therefore outlive a test, and SetUp must reset
// them.
struct ImportCalls {
    static inline std::vector<std::string> calls;
    static inline std::vector<std::pair<int32_t, int32_t>> locators;
    static inline int16_t split_answer = 1;
    static inline int32_t left = 0;
    static inline int32_t right = 0;
};

// Fixture that sends a byte vector through a real file on disk: import() writes it and calls
// read_midi_file, then events(), tempo_map() and note_tail() read the arrangement back for
// comparison.
class MidiImport : public ArrangementTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before anything here and torn down after everything here, so
        // the song data exists for as long as this class uses it.
        ArrangementTest::SetUp();
        init_record_pools();
        // Links are reset at both ends of a test, so a callback that one test installs is not
        // called by the next.
        reset_midi_import_link();
        reset_tempo_install_link();
        ImportCalls::calls.clear();
        ImportCalls::locators.clear();
        ImportCalls::split_answer = 1;
        ImportCalls::left = ImportCalls::right = 0;
        const char* tmp = std::getenv("TMPDIR");
        // The process id keeps test processes that run side by side from overwriting each other's
        // file. A TMPDIR that is unset or not an absolute path is passed over for /tmp.
        host_ = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/lumisel-smf-" +
                std::to_string(getpid()) + ".mid";
        // The same file name under the platform layer's temp folder. host_ is the path the test
        // writes and windows_ the one the importer opens, so both must lead to the same file.
        windows_ = plat::fs::temp_folder() + std::filesystem::path(host_).filename().string();
        set_song_file_shell(quiet_song_file_shell());
    }
    void TearDown() override
    {
        // Tests that never write a file pass through here too; remove() just returns false when
        // nothing is there.
        std::filesystem::remove(host_);
        set_song_file_shell({});
        reset_midi_import_link();
        for (int16_t s = 0; s < kEditSlots; ++s) free_edit_slot(s);
        ArrangementTest::TearDown();
    }
    int16_t import(const std::vector<uint8_t>& bytes, int16_t arrangement = 0)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the importer opens the file. Truncation matters where a test imports several
        // times: a shorter file must not keep the tail of a longer one.
        std::ofstream(host_, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::strcpy(song_file_path, windows_.c_str());
        return read_midi_file(arrangement);
    }
    // Flattens the arrangement part by part in chain order. Positions in a part count from its
    // start, so the part's start is added to get song positions.
    static std::vector<ImportedEvent> events(int16_t arrangement = 0)
    {
        std::vector<ImportedEvent> out;
        for (TrackRecord* p : chain_parts(arrangement))
            for (const TestEvent& e : events_of(p->data))
                out.push_back({p->track_number, p->start + e.position, e.status, e.data1, e.data2});
        return out;
    }
    static std::vector<ImportedMapEntry> tempo_map(int16_t arrangement = 0)
    {
        // An arrangement without a map gives an empty list, since the loop stops on a null pointer
        // as well as on the end record.
        std::vector<ImportedMapEntry> out;
        const auto* map = reinterpret_cast<const TempoMapRecord*>(arrangement_table.tempo_maps[arrangement]);
        for (const TempoMapRecord* r = map; r != nullptr && !is_end_record(r); r = next_record(r))
            out.push_back({r->position, r->kind, r->kind == kMapTempo ? tempo_value(r) : signature_value(r)});
        return out;
    }
    // The note's continuation record after its event record.
    static const PackedEvent* note_tail(TrackRecord* part, int index)
    {
        // Counts note-on records from 0 and returns the record that follows the wanted one, or
        // null when there are fewer notes. Continuations are skipped first because their status
        // byte must not be taken for a note. In the returned record position[0] is the release
        // velocity and position[1] and [2] are the length, low byte first.
        int n = 0;
        for (PackedEvent* r = part->data; r != nullptr && !is_end_record(*r); r = packed_next(r))
            if (!is_continuation(*r) && (r->status & 0xF0) == 0x90 && n++ == index) return packed_next(r);
        return nullptr;
    }
    // A format 1 file of a meta-only first track and one track with the events written by f.
    template <class F>
    static std::vector<uint8_t> one_track(F f, int division = 96, int format = 1)
    {
        MidiFileWriter w(format, division);
        // In format 1 the events go into the second chunk. The empty first chunk yields no part,
        // so the events still come back as track 0.
        if (format == 1) {
            w.begin_track();
            w.end_track();
        }
        w.begin_track();
        f(w);
        w.end_track();
        return w.bytes();
    }

    std::string host_;
    std::string windows_;
};

TEST_F(MidiImport, ScalesFileTicksTo384PerQuarterByEvenAndOddDivisions)
{
    // The position is tick * 384 / division with the fraction dropped: 1 tick at 25 gives 15.36,
    // so 15; 1 tick at 480 gives 0.8, so 0; 10 ticks at 7 give 548.57, so 548.
    struct Case {
        int division;
        uint32_t tick;
        int32_t position;
    } cases[] = {{96, 96, 384}, {25, 25, 384}, {25, 1, 15}, {480, 1, 0}, {1, 3, 1152}, {7, 10, 548}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.division);
        const auto file = one_track([&](MidiFileWriter& w) { w.channel(c.tick, 0xB0, 1, 5); }, c.division);
        ASSERT_EQ(import(file), 1);
        const auto got = events();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].position, c.position);
        // Clears the slot so that the next case again starts without an arrangement.
        delete_arrangement(0);
    }
}

TEST_F(MidiImport, NotesGetTheirLengthAndReleaseVelocityAndTheFirstNoteOffEndsTheEarlierNote)
{
    const auto file = one_track([](MidiFileWriter& w) {
        w.channel(0, 0x92, 60, 100);
        w.channel(96, 0x92, 60, 90);   // the same note again before its note-off
        w.channel(96, 0x82, 60, 33);   // ends the first: 192 file ticks = 768
        // Running status is asked for, but the writer still emits 0x92 here because the last
        // status was 0x82.
        w.channel(192, 0x92, 60, 0, true); // note-on of velocity 0 ends the second
        w.channel(0, 0x82, 61, 20);    // no pending note: dropped
    });
    ASSERT_EQ(import(file), 1);
    ASSERT_EQ(events(), (std::vector<ImportedEvent>{{0, 0, 0x92, 60, 100}, {0, 384, 0x92, 60, 90}}));
    TrackRecord* part = chain_parts(0)[0];
    const PackedEvent* first = note_tail(part, 0);
    const PackedEvent* second = note_tail(part, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The tail of a finished note carries 0x80 and the velocity of its note-off, here 33.
    EXPECT_EQ(first->data1, 0x80);
    EXPECT_EQ(first->position[0], 33);
    EXPECT_EQ(first->position[1] | first->position[2] << 8, 768);
    // A note-on of velocity 0 carries no release velocity. This note starts at 384 and ends at
    // file tick 96 + 96 + 192 = 384, which is 1536 song ticks, so its length is 1152.
    EXPECT_EQ(second->position[0], 0);
    EXPECT_EQ(second->position[1] | second->position[2] << 8, 1152);
    EXPECT_EQ(part->channel, 2);
}

TEST_F(MidiImport, NotesTheFileNeverEndsLastToTheEndOfTheirTrackAtMost0xFFFFTicks)
{
    struct Case {
        uint32_t end_delta;        // file ticks from the controller to the end-of-track event
        int32_t first, second;     // the lengths of the two unended notes
    } cases[] = {{96, 1536, 1152}, {96 * 200, 0xFFFF, 0xFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end_delta);
        MidiFileWriter w(1, 96);
        w.begin_track();
        w.end_track();
        w.begin_track();
        w.channel(0, 0x90, 60, 100);
        w.channel(96, 0x90, 64, 90);
        w.channel(192, 0xB0, 1, 5);
        w.end_track(c.end_delta);
        ASSERT_EQ(import(w.bytes()), 1);
        TrackRecord* part = chain_parts(0)[0];
        for (const auto& [index, length] : {std::pair{0, c.first}, std::pair{1, c.second}}) {
            const PackedEvent* tail = note_tail(part, index);
            ASSERT_NE(tail, nullptr);
            EXPECT_EQ(tail->data1, 0x80);
            EXPECT_EQ(tail->position[0], 0) << "no release velocity";
            EXPECT_EQ(tail->position[1] | tail->position[2] << 8, length) << "note " << index;
        }
        delete_arrangement(0);
    }
}

TEST_F(MidiImport, TempoEventsBecomeMapValuesWithinTheAcceptedRange)
{
    struct Case {
        uint32_t us;
        // The map value is 60000000000 / us, rounded down: 450000 gives 133333. 240000 would give
        // 250000 and 2000001 just under 30000, and both are dropped, while 2000000 lands exactly
        // on 30000 and is kept.
        int32_t tempo;  // 0: ignored
    } cases[] = {{500000, 120000}, {450000, 133333}, {428571, 140000}, {240000, 0}, {2000001, 0}, {2000000, 30000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.us);
        MidiFileWriter w(1, 96);
        w.begin_track();
        w.tempo(96, c.us);
        w.end_track();
        w.begin_track();
        w.channel(0, 0x90, 60, 1);
        w.end_track();
        ASSERT_EQ(import(w.bytes()), 1);
        // An ignored tempo leaves the map with its two starting entries, 4/4 and 120. An accepted
        // one adds an entry at file tick 96, which is 384.
        std::vector<ImportedMapEntry> want{{0, kMapSignature, 0x0404}, {0, kMapTempo, 120000}};
        if (c.tempo != 0) want.push_back({384, kMapTempo, c.tempo});
        EXPECT_EQ(tempo_map(), want);
        delete_arrangement(0);
    }
}

TEST_F(MidiImport, OfTwoTempoEventsAtOnePositionTheLaterStaysAcrossTracks)
{
    MidiFileWriter w(1, 96);
    w.begin_track();
    w.tempo(96, 500000);
    w.tempo(96, 400000);
    w.end_track();
    w.begin_track();
    w.tempo(96, 600000);  // at 384 again, from the next track: the last one read wins
    w.channel(0, 0x90, 60, 1);
    w.end_track();
    ASSERT_EQ(import(w.bytes()), 1);
    // Delta times start again from zero in the second track, so its 600000 meets the first track's
    // 500000 at 384 and replaces it: 100000, not 120000. The 400000 at file tick 192 keeps its own
    // place at 768 as 150000.
    EXPECT_EQ(tempo_map(), (std::vector<ImportedMapEntry>{{0, kMapSignature, 0x0404},
                                                  {0, kMapTempo, 120000},
                                                  {384, kMapTempo, 100000},
                                                  {768, kMapTempo, 150000}}));
}

TEST_F(MidiImport, AMetaOnlyFirstTrackGivesNoPartButItsTempoAndSignaturesReachTheMap)
{
    MidiFileWriter w(1, 96);
    w.begin_track();
    w.signature(0, 3, 2);
    w.tempo(0, 600000);
    w.signature(288, 6, 3);  // on the second 3/4 bar line
    w.end_track();
    w.begin_track();
    w.channel(10, 0x90, 60, 1);
    w.end_track();
    ASSERT_EQ(import(w.bytes()), 1);
    EXPECT_EQ(chain_parts(0).size(), 1u);
    // The file's own signature and tempo at 0 take the place of the starting 4/4 and 120 rather
    // than standing beside them. The writer takes the denominator as a power of two, so 2 becomes
    // 4 and 3 becomes 8; file tick 288 is 1152.
    EXPECT_EQ(tempo_map(), (std::vector<ImportedMapEntry>{{0, kMapSignature, 3 * 256 + 4},
                                                  {0, kMapTempo, 100000},
                                                  {1152, kMapSignature, 6 * 256 + 8}}));
    EXPECT_EQ(master_track_switch, 1);
}

TEST_F(MidiImport, APartIsNamedAndEndsOnABarLine)
{
    const auto file = one_track([](MidiFileWriter& w) {
        w.text(0, 0x03, "Twenty characters!!!");
        w.channel(10, 0x90, 60, 1);
    });
    ASSERT_EQ(import(file), 1);
    TrackRecord* part = chain_parts(0)[0];
    // The part name holds nine characters, so the longer track name is cut there.
    EXPECT_STREQ(part->name, "Twenty ch");
    // A 4/4 bar is 4 * 384 = 1536 ticks; the 40 ticks of content are rounded up to one whole bar.
    EXPECT_EQ(part->length, 1536);  // 10 file ticks of content
    EXPECT_EQ(part->track_class, kTrackClassMidi);
    delete_arrangement(0);

    // a name that comes with no track name event, and an end past the first bar
    const auto unnamed = one_track([](MidiFileWriter& w) { w.channel(500, 0x90, 60, 1); });
    ASSERT_EQ(import(unnamed), 1);
    part = chain_parts(0)[0];
    EXPECT_STREQ(part->name, text(kTextUntitledTrack).substr(0, 9).c_str());
    EXPECT_EQ(part->length, 3072);  // 500 file ticks = 2000 ticks, into the second bar
}

TEST_F(MidiImport, AnEmptyTextOrTrackNameNamesThePartWithNothing)
{
    // The first text or track name event settles the name even when it is empty. That differs from
    // a track with no such event, which gets the untitled name, and the later text must not fill
    // the gap.
    for (uint8_t type : {uint8_t{0x01}, uint8_t{0x03}}) {
        SCOPED_TRACE(int(type));
        const auto file = one_track([type](MidiFileWriter& w) {
            w.meta(0, type, {});  // the first event of the track, before any other text
            w.text(0, 0x01, "later text");
            w.channel(10, 0x90, 60, 1);
        });
        ASSERT_EQ(import(file), 1);
        TrackRecord* part = chain_parts(0)[0];
        EXPECT_STREQ(part->name, "");
        delete_arrangement(0);
    }
}

TEST_F(MidiImport, AFormat1TrackKeepsItsFirstProgramBankVolumeAndPanAsPlayParameters)
{
    const auto file = one_track([](MidiFileWriter& w) {
        w.channel(0, 0xB3, 0, 2);
        w.channel(0, 0xB3, 32, 5);
        w.channel(0, 0xC3, 40);
        w.channel(0, 0xB3, 7, 90);
        w.channel(0, 0xB3, 10, 30);
        w.channel(96, 0xC3, 41);     // the second program stays an event
        w.channel(0, 0xB3, 7, 80);   // so does the second volume
        w.channel(0, 0x93, 60, 1);
    });
    ASSERT_EQ(import(file), 1);
    TrackRecord* part = chain_parts(0)[0];
    // The settings at position 0 move from the event list into the part, and the end values start
    // out equal to them. Controller 0 supplies bank_msb and controller 32 bank_lsb.
    EXPECT_EQ(part->program, 40);
    EXPECT_EQ(part->end_program, 40);
    EXPECT_EQ(part->volume, 90);
    EXPECT_EQ(part->end_volume, 90);
    EXPECT_EQ(part->pan, 30);
    EXPECT_EQ(part->bank_lsb, 5);
    EXPECT_EQ(part->bank_msb, 2);
    EXPECT_EQ(part->colour, 40 / 16 % 8);
    // The captured events are gone from the list, or they would be played twice. What came second
    // stays at file tick 96, which is 384.
    EXPECT_EQ(events(), (std::vector<ImportedEvent>{{0, 384, 0xC3, 41, 0}, {0, 384, 0xB3, 7, 80}, {0, 384, 0x93, 60, 1}}));
}

TEST_F(MidiImport, AFormat0FileKeepsEveryProgramAndControllerAsAnEvent)
{
    const auto file = one_track(
        [](MidiFileWriter& w) {
            w.channel(0, 0xC9, 40);
            w.channel(0, 0xB9, 7, 90);
        },
        96, 0);
    ASSERT_EQ(import(file), 1);
    TrackRecord* part = chain_parts(0)[0];
    // One format 0 track may mix channels, so a single program cannot stand for the part; it keeps
    // the template's value and both messages stay events.
    EXPECT_EQ(part->program, track_template.program);
    EXPECT_EQ(events().size(), 2u);
    EXPECT_EQ(part->colour, 7);  // channel 10
}

TEST_F(MidiImport, PartColoursFollowTheProgramOrTheChannel)
{
    // With a program the colour is program / 16, so 100 gives 6; without one it follows the
    // channel. Program 112 and channel 7 would both come to 7 but give 0, while channel 9 gives 7
    // whatever its program.
    struct Case {
        int program;  // -1 none
        uint8_t channel;
        uint8_t colour;
    } cases[] = {{-1, 3, 3}, {-1, 7, 0}, {-1, 9, 7}, {112, 0, 0}, {100, 1, 6}, {127, 9, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program * 100 + c.channel);
        const auto file = one_track([&](MidiFileWriter& w) {
            if (c.program >= 0) w.channel(0, uint8_t(0xC0 | c.channel), uint8_t(c.program));
            w.channel(0, uint8_t(0x90 | c.channel), 60, 1);
        });
        ASSERT_EQ(import(file), 1);
        EXPECT_EQ(chain_parts(0)[0]->colour, c.colour);
        delete_arrangement(0);
    }
}

TEST_F(MidiImport, SystemExclusiveAndTextsAreStoredAsLongEvents)
{
    const auto file = one_track([](MidiFileWriter& w) {
        w.sysex(0, 0xF0, {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7});
        w.sysex(0, 0xF0, {0x41, 0x10});  // a message without its own end byte
        w.text(1, 0x05, "la");
        w.sysex(1, 0xF7, {0x01, 0x02, 0xF7, 0x03, 0x04});  // escape: cut after 0xF7
    });
    ASSERT_EQ(import(file), 1);
    TrackRecord* part = chain_parts(0)[0];
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> sysex;
    std::vector<uint8_t> lyric;
    for (PackedEvent* r = part->data; r != nullptr && !is_end_record(*r); r = packed_next(r)) {
        // Continuation records hold message bytes, so their fields must not be read as the status
        // of an event.
        if (is_continuation(*r)) continue;
        uint8_t buffer[64];
        if (r->status == 0xF0) {
            EXPECT_EQ(r->data2, 12);
            // The length includes the end byte, so n - 1 leaves it out of the comparison. The
            // second message was written without one and still compares right, which shows that
            // the import adds it.
            const int32_t n = sysex_length(packed_next(r));
            get_sysex_data(packed_next(r), buffer, n - 1);
            sysex.push_back({packed_position(*r), {buffer, buffer + n - 1}});
        } else if (r->status == 5) {
            // A text event is stored with its meta type as status, here 5 for the lyric, and its
            // bytes end with 0 and 0xFF.
            const int32_t n = get_sysex_data(packed_next(r), buffer, sizeof buffer);
            lyric.assign(buffer, buffer + n);
        }
    }
    using Bytes = std::vector<uint8_t>;
    ASSERT_EQ(sysex.size(), 4u);
    EXPECT_EQ(sysex[0], (std::pair<int32_t, Bytes>{0, {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00}}));
    EXPECT_EQ(sysex[1], (std::pair<int32_t, Bytes>{0, {0x41, 0x10}}));
    // The escape event sits at file tick 2, which is 8. Its data is split after the inner 0xF7
    // into two messages, the second set kEscapePieceSpacing later so that their order holds.
    EXPECT_EQ(sysex[2], (std::pair<int32_t, Bytes>{8, {0x01, 0x02}}));
    EXPECT_EQ(sysex[3], (std::pair<int32_t, Bytes>{8 + kEscapePieceSpacing, {0x03, 0x04}}));
    EXPECT_EQ(lyric, (Bytes{'l', 'a', 0, 0xFF}));
}

TEST_F(MidiImport, ChunksAndMessagesLongerThanTheWindowAreReadWhole)
{
    std::vector<uint8_t> big(40000);
    // The values stay at 126 or below, so the only 0xF7 in the message is the closing one set
    // next.
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i % 127);
    big.back() = 0xF7;
    const auto file = one_track([&](MidiFileWriter& w) {
        // Controllers 20 to 29 keep clear of bank, volume and pan, whose first values would be
        // taken out of the event list and upset the count.
        for (int i = 0; i < 6000; ++i) w.channel(1, 0xB0, uint8_t(20 + i % 10), uint8_t(i % 128));
        w.sysex(0, 0xF0, big);
        for (int i = 0; i < 6000; ++i) w.channel(1, 0xE1, uint8_t(i % 128), uint8_t(i / 128 % 128));
    });
    // Guards the test itself: if the window grew, the file might fit and no refill would happen in
    // the middle of an event.
    ASSERT_GT(file.size(), size_t(3 * kMidiWindowBytes));
    ASSERT_EQ(import(file), 1);
    const auto got = events();
    ASSERT_EQ(got.size(), 12001u);
    for (int i = 0; i < 6000; ++i) {
        ASSERT_EQ(got[size_t(i)], (ImportedEvent{0, (i + 1) * 4, 0xB0, uint8_t(20 + i % 10), uint8_t(i % 128)}));
        // The exclusive message is entry 6000 and has delta 0, so the second run starts at entry
        // 6001 and file tick 6001, four song ticks for each file tick.
        ASSERT_EQ(got[size_t(6001 + i)], (ImportedEvent{0, (6001 + i) * 4, 0xE1, uint8_t(i % 128), uint8_t(i / 128 % 128)}));
    }
    PackedEvent* r = chain_parts(0)[0]->data;
    while (r->status != 0xF0) r = packed_next(r);
    // The message brought its own 0xF7, which is counted in the 40000; no second one is added.
    EXPECT_EQ(sysex_length(packed_next(r)), 40000);
}

TEST_F(MidiImport, ImportingIntoTheCurrentArrangementStartsAtTheLeftLocatorAndKeepsItsMap)
{
    ASSERT_EQ(create_arrangement(2), 1);
    current_arrangement = 2;
    add_track(2, kTrackClassMidi, "Old", 5);
    add_part(2, 0, 0, 1536);
    arrangement_link.left_locator = [] { return int32_t{3072}; };
    MidiFileWriter w(1, 96);
    w.begin_track();
    w.tempo(96, 1000000);
    w.end_track();
    w.begin_track();
    w.channel(96, 0x95, 60, 1);
    w.end_track();
    ASSERT_EQ(import(w.bytes(), 2), 1);
    // The file holds one note, so the first of the two events belongs to the part that was there
    // before.
    const auto got = events(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].position, 3072 + 384);
    // The old map's opening entries stay as they were, tempo before signature, unlike the order an
    // import into an empty slot gives. The file's tempo is moved by the left locator just as its
    // note is.
    EXPECT_EQ(tempo_map(2), (std::vector<ImportedMapEntry>{{0, kMapTempo, 120000}, {0, kMapSignature, 0x0404},
                                                   {3072 + 384, kMapTempo, 60000}}));
}

TEST_F(MidiImport, TheFormat0ChannelSplitGetsThePartsSpanAndReplacesThePart)
{
    // These stubs only record and answer; the split creates no parts. An empty chain after an
    // answer of 1 therefore means that the import removed its own part.
    midi_import_link.set_locators = [](int32_t l, int32_t r) { ImportCalls::locators.emplace_back(l, r); };
    midi_import_link.split_track_by_channel = [](TrackRecord* track) {
        ImportCalls::calls.push_back("split channel " + std::to_string(track->channel));
        return ImportCalls::split_answer;
    };
    const auto file = one_track(
        [](MidiFileWriter& w) {
            w.channel(0, 0x90, 60, 1);
            w.channel(0, 0x91, 60, 1);
        },
        96, 0);
    ASSERT_EQ(import(file), 1);
    EXPECT_EQ(ImportCalls::calls, std::vector<std::string>{"split channel 0"});
    // The locators are set to the part's span, one bar here, for the split, and then set once more
    // to 0 and 0.
    EXPECT_EQ(ImportCalls::locators, (std::vector<std::pair<int32_t, int32_t>>{{0, 1536}, {0, 0}}));
    EXPECT_TRUE(chain_parts(0).empty());
    delete_arrangement(0);

    // a split that did nothing keeps the imported part
    ImportCalls::split_answer = 0;
    ASSERT_EQ(import(file), 1);
    ASSERT_EQ(chain_parts(0).size(), 1u);
    // A part that may hold several channels has channel -1.
    EXPECT_EQ(chain_parts(0)[0]->channel, -1);
}

TEST_F(MidiImport, SettingsGoToTheTrackWhenTheGapSplitRemovedThePart)
{
    midi_import_link.split_part_at_gaps = [](TrackRecord* part) {
        // The part is gone once this callback returns, so the import must not write the captured
        // program through its old pointer; the track receives it instead.
        delete_part(part, part->arrangement);
        return int16_t{0};
    };
    const auto file = one_track([](MidiFileWriter& w) { w.channel(0, 0xC0, 9); });
    ASSERT_EQ(import(file), 1);
    EXPECT_TRUE(chain_parts(0).empty());
    EXPECT_EQ(get_track(0, 0)->program, 9);
}

TEST_F(MidiImport, TheFilesTrackLimitEndsTheImportAt63Tracks)
{
    MidiFileWriter w(1, 96);
    // 65535 is the largest count the header's 16-bit field holds; one more end_track would wrap it
    // to 0. Without end events the chunks are empty, at 8 bytes apiece.
    for (int i = 0; i < 65535; ++i) {
        w.begin_track();
        w.end_track(0, false);
    }
    ASSERT_EQ(import(w.bytes()), 1);
    EXPECT_EQ(count_tracks(0) + 1, 63);
}

TEST_F(MidiImport, TheImportsOwnRefusalsAndAShortChunk)
{
    // Builds a lone 14-byte header that announces one track at division 96, with the format and
    // the first letter of the tag open to change.
    auto header = [](uint8_t format, uint8_t tag0) {
        std::vector<uint8_t> b{tag0, 'T', 'h', 'd', 0, 0, 0, 6, 0, format, 0, 1, 0, 96};
        return b;
    };
    EXPECT_EQ(import(header(2, 'M')), 0);
    EXPECT_EQ(import(header(1, 'X')), 0);
    EXPECT_EQ(import({'M', 'T', 'h'}), 0);
    // None of the three refusals may leave an arrangement behind.
    EXPECT_EQ(head_of_arrangement(0), nullptr);

    // a chunk past the end of the file: the tracks before it stay
    auto file = one_track([](MidiFileWriter& w) { w.channel(0, 0x90, 60, 1); });
    auto truncated = file;
    // Raises the low byte of the track count from 2 to 3 so that the importer goes on to look for
    // the chunk added below.
    truncated[11] = 3;
    // The chunk claims 0x100 = 256 bytes but 4 follow. Its note must not appear, while the note of
    // the complete track does and the import still reports success.
    const uint8_t chunk[] = {'M', 'T', 'r', 'k', 0, 0, 1, 0, 0, 0x90, 60, 1};
    truncated.insert(truncated.end(), chunk, chunk + sizeof chunk);
    ASSERT_EQ(import(truncated), 1);
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(MidiImport, ADamagedFileIsRefusedWithItsReasonAndChangesNothing)
{
    ASSERT_EQ(create_arrangement(0), 1);
    current_arrangement = 0;
    add_track(0, kTrackClassMidi, "Old", 5);
    add_part(0, 0, 0, 1536);
    const auto map_before = tempo_map();
    const auto events_before = events();
    // The first case has a data byte with no status to repeat. The next three announce more bytes
    // than follow: 32 against 1, 384 against 2 and 5 against 1. The fifth has a delta of 33554431
    // at division 1, which times 384 is far beyond 32 bits. The last would divide by zero when
    // scaling.
    struct Case {
        const char* reason;
        std::vector<uint8_t> track;  // bytes of the second chunk
        uint16_t division;
    } cases[] = {
        {"running status", {0x00, 0x40, 0x40}, 96},
        {"meta event", {0x00, 0xFF, 0x01, 0x20, 'a'}, 96},
        {"system exclusive", {0x00, 0xF0, 0x83, 0x00, 1, 2}, 96},
        {"escape", {0x00, 0xF7, 0x05, 1}, 96},
        {"last position", {0x8F, 0xFF, 0xFF, 0x7F, 0x90, 60, 1}, 1},
        {"division", {0x00, 0x90, 60, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        MidiFileWriter w(1, c.division);
        w.begin_track();
        // A good tempo and a good text event come before the damage. If the import applied things
        // as it read them, the map or the events would differ below, so this checks that nothing
        // is changed before the whole file has been accepted.
        w.tempo(0, 1000000);
        w.end_track();
        w.begin_track();
        w.raw({0x00, 0xFF, 0x01, 0x01, 'x'});  // an event before the damage
        w.raw(c.track);
        // The chunk length is patched to fit the bytes written, so the chunk itself is in order
        // and the fault lies in its events or in the division.
        w.end_track(0, false);
        EXPECT_EQ(import(w.bytes()), 0);
        EXPECT_NE(std::string(midi_import_error()).find(c.reason), std::string::npos) << midi_import_error();
        EXPECT_EQ(events(), events_before);
        EXPECT_EQ(tempo_map(), map_before);
        EXPECT_EQ(head_of_arrangement(1), nullptr);
    }
}

TEST_F(MidiImport, NoMemoryForTheBufferShowsTheWarning)
{
    const auto file = one_track([](MidiFileWriter& w) { w.channel(0, 0x90, 60, 1); });
    // import() is not used here because the allocator must start failing between the writing of
    // the file and the reading of it.
    std::ofstream(host_, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    std::strcpy(song_file_path, windows_.c_str());
    FailingAllocator::budget = 0;
    EXPECT_EQ(read_midi_file(0), 0);
    // Lifts the limit before the checks, which allocate memory themselves.
    FailingAllocator::budget = -1;
    EXPECT_EQ(LinkRecorder::warnings, std::vector<std::string>{text(kTextNoImportBuffer)});
    EXPECT_EQ(head_of_arrangement(0), nullptr);
}

TEST_F(MidiImport, VariableLengthNumbersAndSignatureDenominators)
{
    // The first three bytes hold 7 bits each, high group first: 1, 0, 0 gives 1 << 14 = 0x4000.
    // The returned pointer is just past the number. 0xFF says that another byte follows, but the
    // range ends there.
    const uint8_t bytes[] = {0x81, 0x80, 0x00, 0x7F, 0xFF};
    uint32_t v = 0;
    EXPECT_EQ(read_varlen(bytes, bytes + 5, &v), bytes + 3);
    EXPECT_EQ(v, 0x4000u);
    EXPECT_EQ(read_varlen(bytes + 3, bytes + 5, &v), bytes + 4);
    EXPECT_EQ(v, 0x7Fu);
    EXPECT_EQ(read_varlen(bytes + 4, bytes + 5, &v), nullptr);  // runs into the end
    EXPECT_EQ(signature_denominator(0), 1);
    // The power is held between 0 and 15, so damaged values cannot cause a shift by a negative or
    // too large amount.
    EXPECT_EQ(signature_denominator(-3), 1);
    EXPECT_EQ(signature_denominator(3), 8);
    EXPECT_EQ(signature_denominator(200), 1 << 15);
}

TEST_F(MidiImport, GeneratedFilesImportWholeInBothFormats)
{
    for (int format : {0, 1}) {
        SCOPED_TRACE(format);
        MidiFileRecipe recipe;
        recipe.format = format;
        recipe.events_per_track = 500;
        ASSERT_EQ(import(generate_midi_file(recipe, 7)), 1);
        // A loose lower bound that the single track of format 0 must meet too: about a quarter of
        // its 500 events are note-offs, which become note lengths instead of events. The fixed
        // seed gives the same file on each run of one build.
        EXPECT_GT(events().size(), 300u);
        EXPECT_GT(tempo_map().size(), 3u);
        delete_arrangement(0);
    }
}

TEST_F(MidiImport, LongEventsPackFromTheFileAndFromMemoryAlike)
{
    // Bytes across the read buffer's refill, at record boundaries, none, and a file that ends
    // before the count: the message then ends early with its end byte.
    struct Case {
        int32_t count;
        int32_t in_file;
    };
    // A continuation record carries five bytes, the end byte included: 4 bytes fill one record
    // exactly, 5 spill into a second and 9 fill two. The window size plus 7 forces a refill, and
    // the last case asks for 20 bytes where the file has 12.
    for (const Case c : {Case{0, 0}, Case{4, 4}, Case{5, 5}, Case{9, 9}, Case{kMidiWindowBytes + 7, kMidiWindowBytes + 7},
                         Case{20, 12}}) {
        SCOPED_TRACE(c.count);
        std::vector<uint8_t> bytes(static_cast<size_t>(c.in_file));
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 7 + 1) & 0x7F);
        auto read_back = [](PackedEvent* data) {
            std::vector<uint8_t> out;
            for (PackedEvent* r = packed_next(data); r != nullptr && is_continuation(*r); r = packed_next(r)) {
                EXPECT_EQ(r->data1, 0xF0);
                const auto* b = reinterpret_cast<const uint8_t*>(r);
                // The five payload bytes are bytes 1 to 5 of the record.
                out.insert(out.end(), b + 1, b + 6);
            }
            return out;
        };
        PackedEvent* from_file = new_packed_stream(kPurposePartData);
        // Starts at -1 so that the case without bytes proves that the 0 was really written.
        int32_t total = -1;
        // data() of an empty vector may be null, so the empty case passes the address of a real
        // byte with a length of 0.
        const uint8_t empty = 0;
        const bool opened = open_file_stream_on_bytes(bytes.empty() ? &empty : bytes.data(), c.in_file) == 1;
        ASSERT_NE(pack_file_sysex(from_file, 300, c.count, nullptr, &total, 0xF0, kSysexEnd), nullptr);
        if (opened) close_file_stream();
        EXPECT_EQ(total, c.in_file);
        EXPECT_EQ(packed_position(*from_file), 300);
        EXPECT_EQ(from_file->status, 0xF0);
        EXPECT_EQ(from_file->data2, 12);
        EXPECT_EQ(from_file->data1, 0);
        std::vector<uint8_t> want = bytes;
        // The expected payload is the data, the end byte and zeros up to a multiple of five,
        // because the last record is always whole.
        want.push_back(kSysexEnd);
        while (want.size() % 5 != 0) want.push_back(0);
        EXPECT_EQ(read_back(from_file), want);
        PackedEvent* from_memory = new_packed_stream(kPurposePartData);
        // The memory path is given the count that the file really held, so a file that ends early
        // must pack exactly like a complete message of that shorter length.
        ASSERT_NE(pack_file_sysex(from_memory, 300, c.in_file, bytes.data(), nullptr, 0xF0, kSysexEnd), nullptr);
        EXPECT_EQ(read_back(from_memory), want);
        free_packed_data(block_of_payload(from_file));
        free_packed_data(block_of_payload(from_memory));
    }
}

}  // namespace
