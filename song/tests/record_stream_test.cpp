// The record converters over the song files' stream: what lands on disk, and what a reader
// gets back, also from a short or damaged file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "platform/base/files.h"
#include "song/files/file_stream.h"
#include "song/files/record_converters.h"
#include "song_fixture.h"

namespace {


// Gives each test a folder of its own with one file, known by two names: the host path, used by
// the test to look at raw bytes, and a Windows-style path for the song file functions. The name
// table is created and freed here too.
class RecordStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/lumisel-records-XXXXXX";
        // mkdtemp replaces the six X characters inside the string itself, so the path may be
        // copied to host only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        host = pattern;
        // Only the last folder name is taken over; the front part comes from the platform layer's
        // own temporary folder.
        windows = plat::fs::temp_folder() + std::filesystem::path(host).filename().string();
        set_song_file_shell(quiet_song_file_shell());
        std::strcpy(song_file_path, (windows + "\\records.all").c_str());
        ASSERT_EQ(init_program_names(), 1);
    }
    void TearDown() override
    {
        // The stream goes before the file it runs over. This also cleans up after a test that
        // stopped before finish.
        close_file_stream();
        close_song_file();
        set_song_file_shell({});
        free_program_names();
        std::filesystem::remove_all(host);
    }
    // The file must be open before the stream is opened on it, in the same direction.
    void open_for(bool writing)
    {
        ASSERT_EQ(open_song_file(writing, 0), 1);
        ASSERT_EQ(open_file_stream(writing ? 1 : 0), 1);
    }
    void finish()
    {
        close_file_stream();
        close_song_file();
    }
    std::string contents() const
    {
        std::ifstream in(host + "/records.all", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void put(const std::string& bytes) const { std::ofstream(host + "/records.all", std::ios::binary) << bytes; }
    std::string host, windows;
};

TEST_F(RecordStream, RecordsGoToDiskBigEndianAndComeBack)
{
    // The header is a long, a word and a long, and each is reversed by itself: 04 03 02 01 is
    // stored as 01 02 03 04, and 22 11 as 11 22.
    const uint8_t chunk[10] = {0x04, 0x03, 0x02, 0x01, 0x22, 0x11, 0x08, 0x07, 0x06, 0x05}; // machine order
    TrackRecord track{};
    track.start = 0x0A0B0C0D;
    track.track_number = 3;
    std::strcpy(track.name, "Lead");
    open_for(true);
    write_record(StoredRecord::ChunkHeader, chunk, 10);
    PackedEventState state;
    write_track_record(track, state);
    finish();
    const std::string disk = contents();
    // 10 bytes of chunk header and 96 of track record. The offsets below therefore add 10 to those
    // inside the record.
    ASSERT_EQ(disk.size(), 106u);
    EXPECT_EQ(disk.substr(0, 10), std::string("\x01\x02\x03\x04\x11\x22\x05\x06\x07\x08", 10));
    EXPECT_EQ(disk.substr(10 + 20, 4), "\x0A\x0B\x0C\x0D");
    EXPECT_EQ(disk.substr(10 + 38, 2), std::string("\x03\x00", 2)) << "the track number stays little-endian";

    open_for(false);
    uint8_t back[10];
    read_record(StoredRecord::ChunkHeader, back, 10);
    EXPECT_EQ(0, std::memcmp(back, chunk, 10));
    TrackRecord read{};
    read_track_record(read, 96, state);
    EXPECT_EQ(read.start, track.start);
    EXPECT_EQ(read.track_number, 3);
    EXPECT_STREQ(read.name, "Lead");
    EXPECT_EQ(file_stream_ok(), 1);
    finish();
}

TEST_F(RecordStream, AShortReadConvertsOnlyWhatArrivedAndKeepsTheRest)
{
    put(std::string("\x00\x01\x00\x02\x00", 5)); // a group record cut after 5 bytes
    open_for(false);
    uint8_t record[16];
    // A fill that does not occur in the file, so bytes the read never reached can be recognised.
    std::memset(record, 0xEE, sizeof record);
    read_record(StoredRecord::GroupRecord, record, 16);
    EXPECT_EQ(file_stream_ok(), 0);
    EXPECT_EQ(record[0], 0x00);
    EXPECT_EQ(record[4], 0x00);
    // Only five bytes arrived, so 5 to 15 must be neither overwritten nor swapped.
    for (int i = 5; i < 16; ++i) EXPECT_EQ(record[i], 0xEE) << i;
    finish();
}

TEST_F(RecordStream, ProgramNamesRoundTripWithTheirEndRecord)
{
    set_program_name(1, 2, "Strings");
    set_program_name(3, 4, "Brass");
    open_for(true);
    write_program_names();
    finish();
    const std::string disk = contents();
    // Three records of 12 bytes: two names and the end record, which starts at 24.
    ASSERT_EQ(disk.size(), 36u);
    EXPECT_EQ(disk.substr(24, 10), std::string("Instr End\0", 10));

    clear_program_names();
    // A name that is not in the file. It must be gone afterwards, which shows that reading
    // replaces the table rather than adding to it.
    set_program_name(9, 9, "Gone");
    open_for(false);
    EXPECT_EQ(read_program_names(), 1);
    finish();
    char name[9];
    EXPECT_EQ(get_program_name(9, 9, name), 0);
    EXPECT_EQ(get_program_name(1, 2, name), 1);
    EXPECT_STREQ(name, "Strings");
    EXPECT_EQ(get_program_name(3, 4, name), 1);
}

TEST_F(RecordStream, AFullNameListFillsTheTableAndSurplusRecordsAreReadOver)
{
    std::string bytes;
    // Three more records than the table has room for.
    for (int i = 0; i < kProgramNames + 3; ++i) {
        ProgramNameEntry e{static_cast<uint8_t>(i / 100), static_cast<uint8_t>(i % 100), {'n'}, {0, 0}};
        // The entry's bytes in memory are used directly as a file record.
        bytes.append(reinterpret_cast<const char*>(&e), sizeof e);
    }
    bytes.append(std::string("Instr End\0\0\0", 12));
    bytes.append("after");
    put(bytes);
    open_for(false);
    EXPECT_EQ(read_program_names(), 1);
    char after[6] = {};
    // Exactly these five bytes can follow only if the surplus names and the end record were all
    // consumed, and nothing beyond them.
    EXPECT_EQ(read_file_stream(after, 5), 5) << "the end record was found past the surplus";
    EXPECT_STREQ(after, "after");
    finish();
    for (const ProgramNameEntry& e : program_names->entries) EXPECT_NE(e.key1, kFreeProgramKey);
}

TEST_F(RecordStream, ANameListWithoutItsEndRecordStopsAtTheEndOfTheFile)
{
    // One whole record of 2 + 5 + 5 = 12 bytes, then a single byte of a second one.
    put(std::string("\x01\x02Piano\0\0\0\0\0", 12) + "\x03");
    open_for(false);
    EXPECT_EQ(read_program_names(), 0);
    finish();
    char name[9];
    // The complete record is kept even though the list as a whole is reported as failed.
    EXPECT_EQ(get_program_name(1, 2, name), 1);
    EXPECT_STREQ(name, "Piano");
}

} // namespace
