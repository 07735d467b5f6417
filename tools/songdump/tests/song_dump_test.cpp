/*
 * Tests the dump from saved file to printed text. The first test builds a song in memory, saves it
 * as song, arrangement and part file, loads each again and compares the dumps in process. The
 * second makes good, damaged and missing files and runs the songdump program on them, checking
 * exit code and both output streams. The song is global, so write_file empties it after saving:
 * what a dump then shows can only have come from the file.
 */
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/files/midi_import.h"
#include "song/files/part_files.h"
#include "song/model/part_packing.h"
#include "song/files/record_converters.h"
#include "song/files/song_file.h"
#include "song/tests/arrangement_section_fixture.h"
#include "tools/songdump/song_dump.h"

using namespace std::string_literals;

namespace {

// One event of a part as the tests write it: a channel event, a note with its release
// velocity and length, or a long event (system exclusive, or a meta text of kind status).
struct DumpEvent {
    // Ticks from the start of the part, not of the song.
    int32_t position;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    // At -1 the event gets no continuation record; 0 is a real release velocity and does get one.
    int release = -1;   // notes: release velocity, length
    int length = 0;
    // The bytes stand without F0 and F7. Data with a zero byte inside needs a literal with the s
    // suffix, since a plain one would end at that zero.
    std::string bytes{};  // long events
};

// Song settings and the readers' links are global, so the fixture resets them before and after a
// test to keep one test's state out of the next.
class SongDumpTest : public ArrangementSectionTest {
protected:
    void SetUp() override
    {
        ArrangementSectionTest::SetUp();
        reset_song_settings();
        reset_song_file_link();
        // Installed after the resets, so that the dump's message functions are the ones in place
        // when the test body starts.
        install_dump_shell();
    }
    void TearDown() override
    {
        reset_song_file_link();
        reset_arrangement_link();
        reset_song_settings();
        free_program_names();
        ArrangementSectionTest::TearDown();
    }

    // A part on the track with the events packed as the song keeps them.
    static TrackRecord* part_with(int16_t slot, int16_t track, int32_t start, std::initializer_list<DumpEvent> events)
    {
        TrackRecord* part = add_record(slot, true, track, start, "Part");
        part->arrangement = uint8_t(slot);
        // put_packed and store_string_event return the place for the next record, so at moves
        // along while first keeps the start of the stream for part->data.
        PackedEvent* first = new_packed_stream(kPurposePartData);
        PackedEvent* at = first;
        for (const DumpEvent& e : events) {
            // Both long kinds go through store_string_event but are counted differently: n - 1 for
            // system exclusive, n for a meta text. The expected lines show all given bytes for
            // both.
            if (e.status == 0xF0 || e.status < 0x80) {
                const auto* b = reinterpret_cast<const uint8_t*>(e.bytes.c_str());
                const int32_t n = int32_t(e.bytes.size());
                at = e.status == 0xF0 ? store_string_event(b, at, e.position, n - 1, 0xF0, kSysexEnd)
                                      : store_string_event(b, at, e.position, n, e.status, kLongDataEnd);
                continue;
            }
            PackedEvent r{};
            r.data1 = e.data1;
            set_packed_position(r, e.position);
            r.status = e.status;
            r.data2 = e.data2;
            at = put_packed(at, r);
            // The record dump_part reads back: release velocity, then the length with its low byte
            // first. 192 is stored as 0xC0, 0x00 and the largest length, 65535, as 0xFF, 0xFF.
            if (e.release >= 0) {
                PackedEvent c{};
                c.data1 = kContinuationMark;
                c.position[0] = uint8_t(e.release);
                c.position[1] = uint8_t(e.length);
                c.position[2] = uint8_t(e.length >> 8);
                at = put_packed(at, c);
            }
        }
        // The end record has to be written before the stream is attached and scanned, because
        // walks over a part's events stop at it.
        PackedEvent end{};
        set_end_record(end);
        put_packed(at, end);
        part->data = first;
        scan_part_end(part, false);
        return part;
    }
    // Writes the song in memory with our writer of the file's kind (a part file: the parts of
    // arrangement 0, taken from the song's start), then empties the song.
    std::string write_file(const std::string& file_name)
    {
        // The path is set in its Windows form for the writers, while the host path of the same
        // file is returned, which is what load_dump_file takes.
        std::strcpy(song_file_path, (windows_ + "\\" + file_name).c_str());
        std::vector<TrackRecord*> parts;
        // The checks here are EXPECT because the fatal ASSERT forms work only in functions that
        // return void.
        switch (dump_source_of(file_name)) {
        case DumpSource::Song: EXPECT_EQ(save_song(), 1); break;
        case DumpSource::Arrangement: EXPECT_EQ(write_arrangement_file(0), 1); break;
        case DumpSource::Part:
            for_each_arrangement_part(0, [&](TrackRecord* p) { parts.push_back(p); });
            EXPECT_EQ(write_part_file(parts, 0), 1);
            break;
        case DumpSource::Midi: ADD_FAILURE() << "no MIDI writer here"; break;
        }
        empty_song();
        return host_ + "/" + file_name;
    }
    static void empty_song()
    {
        for (int16_t s = 0; s < kArrangements; ++s) release_arrangement(s);
        // The groups lie outside the arrangements and are cleared separately.
        for (ArrangementGroup& g : arrangement_groups) g = ArrangementGroup{};
    }
    static std::string lines(std::initializer_list<const char*> rows)
    {
        std::string out;
        for (const char* r : rows) out += std::string(r) + "\n";
        return out;
    }
    // Arrangement 0 with two tracks and three parts holding every kind of event, arrangement 3
    // with one note, and a tempo map in arrangement 0.
    void build_every_kind()
    {
        ASSERT_EQ(new_arrangement(0), 1);
        add_record(0, false, 0, 0, "Keys");
        add_record(0, false, 1, 0, "Bass");
        // The part starts at 768, so a dump that forgot to add the start would show: the pitch
        // bend at 50 has to print at 818.
        part_with(0, 0, 768,
                  {{0, 0x91, 60, 100, 64, 192},
                   {10, 0xA2, 60, 33},
                   {20, 0xB3, 7, 99},
                   {30, 0xC4, 5, 0},
                   {40, 0xD5, 77, 0},
                   {50, 0xE6, 0x01, 0x40},
                   {60, 0xF0, 0, 0, -1, 0, "\x43\x10\x4C\x7F"},
                   {70, 0x01, 0, 0, -1, 0, "Hi"}});
        // a second part of the track; long data over several records, the extremes of each field
        part_with(0, 0, 3072,
                  {{0, 0x9F, 127, 1, 0, 0xFFFF},
                   {5, 0xF0, 0, 0, -1, 0, "\x7E\x7F\x09\x01\x00\x11\x22\x33\x44\x55\x66"s},
                   {6, 0x05, 0, 0, -1, 0, "la la la"}});
        // Both ends of the pitch bend range, 0 and 127 + 127 * 128 = 16383, at one position, so
        // their order is checked as well. The note has the lowest pitch and a length of 1.
        part_with(0, 1, 0, {{0, 0xE0, 0, 0}, {0, 0xE0, 0x7F, 0x7F}, {1536, 0xB0, 0, 0}, {1537, 0x90, 0, 127, 0, 1}});
        link_parts_to_tracks(0, kSectionFormat);
        ASSERT_EQ(new_arrangement(3), 1);
        add_record(3, false, 0, 0, "Solo")->arrangement = 3;
        // The part starts at 96 and its note lies at 4, so it prints at 100; status 0x9A is
        // channel 11.
        part_with(3, 0, 96, {{4, 0x9A, 36, 90, 10, 48}});
        link_parts_to_tracks(3, kSectionFormat);
        // Tempo and signature share position 0 and have to come out in this order. The signature
        // 0x0304 prints as 3/4.
        buildMap(0, {{0, kMapTempo, 120000}, {0, kMapSignature, 0x0304}, {1536, kMapTempo, 98765}});
    }
};

// Arrangement 0 as all three file kinds must give it back, in order of track, then part, then
// event. In the first line status 0x91 becomes channel 2, and 192 is the length from the note's
// continuation record.
const char* const kEveryKindLines[] = {
    "0\t0\t0\t768\tnote\t2\t60\t100\t64\t192",
    "0\t0\t0\t778\tpoly-pressure\t3\t60\t33",
    "0\t0\t0\t788\tcontroller\t4\t7\t99",
    "0\t0\t0\t798\tprogram\t5\t5",
    "0\t0\t0\t808\tchannel-pressure\t6\t77",
    "0\t0\t0\t818\tpitch-bend\t7\t8193",
    "0\t0\t0\t828\tsysex\t0\tF0 43 10 4C 7F F7",
    "0\t0\t0\t838\tmeta\t0\t1\t72\t105",
    "0\t0\t1\t3072\tnote\t16\t127\t1\t0\t65535",
    "0\t0\t1\t3077\tsysex\t0\tF0 7E 7F 09 01 00 11 22 33 44 55 66 F7",
    "0\t0\t1\t3078\tmeta\t0\t5\t108\t97\t32\t108\t97\t32\t108\t97",
    "0\t1\t0\t0\tpitch-bend\t1\t0",
    "0\t1\t0\t0\tpitch-bend\t1\t16383",
    "0\t1\t0\t1536\tcontroller\t1\t0\t0",
    "0\t1\t0\t1537\tnote\t1\t0\t127\t0\t1",
};

TEST_F(SongDumpTest, EveryKindOfEventOfASavedFileIsDumpedAtItsSongPosition)
{
    std::string arrangement0;
    for (const char* l : kEveryKindLines) arrangement0 += std::string(l) + "\n";
    const std::string map0 = lines({"# arrangement 0", "0\t120.000", "0\t3/4", "1536\t98.765"});
    struct Case {
        const char* file;
        std::string events;
        std::string tempo;  // the start of the tempo dump; empty: not checked
    };
    // Only the song file holds more than one arrangement, so the note of arrangement 3 is expected
    // from it alone.
    const Case cases[] = {
        {"every.all", arrangement0 + "3\t0\t0\t100\tnote\t11\t36\t90\t10\t48\n", map0},
        {"every.arr", arrangement0, map0},
        {"every.prt", arrangement0, ""},  // a part file carries no tempo map
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A fatal failure inside the helper only leaves the helper; this wrapper ends the test
        // too, instead of saving a half-built song.
        ASSERT_NO_FATAL_FAILURE(build_every_kind());
        const std::string path = write_file(c.file);
        // Shows that the song is empty before the load, so the comparison below cannot pass on
        // leftovers.
        ASSERT_EQ(arrangement_table.heads[0], nullptr);
        std::string error;
        ASSERT_TRUE(load_dump_file(path, error)) << error;
        EXPECT_EQ(dump_song_events(), c.events);
        if (!c.tempo.empty()) {
            const std::string tempo = dump_song_tempo(dump_source_of(c.file));
            // Only as many characters as expected are compared, since maps of further arrangements
            // may follow in a song's dump.
            EXPECT_EQ(tempo.substr(0, c.tempo.size()), c.tempo);
        }
        empty_song();
    }
}

// The program itself: a file it cannot read gives the reader's error and exit code 1, and
// nothing on standard output.
TEST_F(SongDumpTest, AnUnreadableFileGivesTheReadersErrorAndExitCode1)
{
    std::map<std::string, std::string> good;
    for (const char* name : {"good.all", "good.arr", "good.prt"}) {
        ASSERT_EQ(new_arrangement(0), 1);
        add_record(0, false, 0, 0, "Keys");
        part_with(0, 0, 0, {{0, 0x90, 60, 100, 0, 96}});
        link_parts_to_tracks(0, kSectionFormat);
        // write_file also empties the song, so the next round can make arrangement 0 anew.
        std::ifstream in(write_file(name), std::ios::binary);
        good[name] = {std::istreambuf_iterator<char>(in), {}};
    }
    // Keeps the first half of the good file's bytes, so the beginning is intact and the data
    // breaks off.
    auto cut = [&](const char* name) { return good[name].substr(0, good[name].size() / 2); };
    std::string refused = good["good.all"];
    // A single byte differs from the good song, so the refusal comes from the header check and not
    // from missing data.
    refused[8 + kSongHeaderCheckByte] = 15;
    std::string unknown = good["good.prt"];
    // Byte 5 is the low byte of the version: 4713 is 18 * 256 + 105, and with that byte at 0 only
    // 18 * 256 = 4608 is left.
    unknown[5] = 0;  // version 4713 becomes 4608
    const std::string damaged = "the file is damaged or cut short (song message 15504)";

    struct Case {
        const char* what;
        const char* file;
        // The single byte 1 stands for "write no file". An empty string is different: it makes a
        // file of length 0.
        std::string bytes;  // absent for the file that is missing
        // Empty together with exit code 1 means that the message about a path that cannot be
        // opened is expected.
        std::string error;  // what follows "songdump: PATH: "
        int exit_code;
    };
    const Case cases[] = {
        {"a song cut short", "bad.all", cut("good.all"), damaged, 1},
        {"an empty song", "bad.all", "", damaged, 1},
        {"a song its header refuses", "bad.all", refused, "the song header is refused (song message 15591)", 1},
        {"an arrangement cut short", "bad.arr", cut("good.arr"), "the arrangement cannot be read (song message 15502)", 1},
        {"a part file cut short", "bad.prt", cut("good.prt"), damaged, 1},
        {"a part file of an unknown version", "bad.prt", unknown, "nothing was imported: not a part file of a known version", 1},
        {"a missing file", "missing.all", "\x01", "", 1},
        {"a good song", "ok.all", good["good.all"], "", 0},
        {"a good arrangement", "ok.arr", good["good.arr"], "", 0},
        {"a good part file", "ok.prt", good["good.prt"], "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = host_ + "/" + c.file;
        // Several cases share a name such as bad.all, so the earlier file goes first; the missing
        // file must really not be there.
        std::filesystem::remove(file);
        if (c.bytes != "\x01") std::ofstream(file, std::ios::binary) << c.bytes;
        const std::string out = host_ + "/out.txt", err = host_ + "/err.txt";
        // The single quotes keep a path with spaces in one piece for the shell. The two streams go
        // to separate files so that each can be checked alone.
        const std::string command = std::string(SONGDUMP_PROGRAM) + " --events '" + file + "' >'" + out + "' 2>'" + err + "'";
        const int status = std::system(command.c_str());
        // std::system returns a wait status, not the exit code; WEXITSTATUS has a meaning only
        // after a normal exit.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
        std::ifstream e(err), o(out);
        const std::string error{std::istreambuf_iterator<char>(e), {}};
        const std::string output{std::istreambuf_iterator<char>(o), {}};
        if (c.exit_code == 0) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(output, "0\t0\t0\t0\tnote\t1\t60\t100\t0\t96\n");
        } else if (c.error.empty()) {
            // Two forms of the path appear: the program's prefix repeats the host path it was
            // given, while the reader's message names the Windows path.
            EXPECT_EQ(error, "songdump: " + file + ": " + windows_ + "\\" + c.file + " cannot be opened\n");
            EXPECT_EQ(output, "");
        } else {
            EXPECT_EQ(error, "songdump: " + file + ": " + c.error + "\n");
            EXPECT_EQ(output, "");
        }
    }
}

}  // namespace
