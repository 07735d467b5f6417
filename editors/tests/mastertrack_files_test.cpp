/*
 * Checks how tempo-track settings and the tempo map survive being turned into bytes and back. One
 * test passes the settings through a chunk record in memory; the others go through a temporary
 * file that the fixture deletes afterwards. Each round trip overwrites the live data before
 * reading, so a match can only come from the bytes. The damaged-image test starts from a good
 * image and expects a refusal, one warning and an unchanged map for every variant.
 */
#include <gtest/gtest.h>

#include "editors/tempo/mastertrack_files.h"
#include "editors/tests/mastertrack_fixture.h"
#include "platform/base/files.h"

namespace {

class MastertrackFilesTest : public MastertrackTest {
protected:
    // Static because the warn hook is a lambda without captures and can reach only static storage.
    // It therefore outlives a test and is cleared in SetUp.
    static inline std::vector<std::string> warnings;
    void SetUp() override
    {
        MastertrackTest::SetUp();
        warnings.clear();
        // Set after the base SetUp, which resets mastertrack_link.
        mastertrack_link.warn = [](const char* text) { warnings.emplace_back(text); };
        path = plat::fs::temp_folder() + "mastertrack_files_test.mtk";
    }
    void TearDown() override
    {
        plat::fs::crt_unlink(path);
        reset_tempo_track_link();
        MastertrackTest::TearDown();
    }
    // A failed ASSERT_GE returns from this helper only; the calling test goes on.
    void write(const std::vector<uint8_t>& bytes)
    {
        // Truncation matters because the same path is rewritten with images of different lengths:
        // a 3-byte image must not keep the tail of an earlier one. Binary mode keeps the bytes
        // untranslated.
        const int fd = plat::fs::crt_open(path, plat::fs::CrtWriteOnly | plat::fs::CrtCreate | plat::fs::CrtTruncate | plat::fs::CrtBinary);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(plat::fs::crt_write(fd, bytes.data(), uint32_t(bytes.size())), int(bytes.size()));
        plat::fs::crt_close(fd);
    }
    std::string path;
};

TEST_F(MastertrackFilesTest, SettingsTravelBigEndianAndLoseTheirRunTimeWords)
{
    install_mastertrack_block();
    mastertrack_settings = mastertrack_default_settings();
    mastertrack_settings.start = 0x01020304;
    mastertrack_settings.grid = 0x0506;
    // Both run-time words are made non-zero so that their return as 0 shows they were dropped.
    mastertrack_settings.run_word = 7;
    mastertrack_settings.audio_event = 9;
    uint8_t record[kTempoChunkRecordBytes];
    ASSERT_EQ(tempo_chunk_write(0, record, sizeof record), 1);
    // The settings block starts 8 bytes into the record; the offsets below count from there. Grid
    // 0x0506 puts 05 at offset 8, and start 0x01020304 fills offsets 18 to 21.
    const uint8_t* block = record + 8;
    EXPECT_EQ(block[0], '*');
    EXPECT_EQ(block[8], 0x05);   // grid, high byte first
    EXPECT_EQ(block[18], 0x01);  // start, high byte first
    EXPECT_EQ(block[21], 0x04);
    MastertrackSettings kept = mastertrack_settings;
    mastertrack_settings = MastertrackSettings{};
    ASSERT_EQ(tempo_chunk_read(1, 0, record, sizeof record), 1);
    kept.run_word = 0;
    kept.audio_event = 0;
    EXPECT_EQ(std::memcmp(&kept, &mastertrack_settings, sizeof kept), 0);
    EXPECT_TRUE(mastertrack_settings_valid(mastertrack_settings));
    const MastertrackSettings d = mastertrack_default_settings();
    EXPECT_EQ(d.zoom, 8);
    EXPECT_EQ(d.value_zoom, 4);
    EXPECT_TRUE(d.info_line && d.time_ruler && d.signature_lane && d.marker_lanes);
}

TEST_F(MastertrackFilesTest, ATempoTrackFileGivesBackTheMapItWasWrittenFrom)
{
    map({{0, kMtTempo, 120000}, {0, kMtSignature, 0x0304}, {4608, kMtTempo, 60000}});
    const std::vector<MtEntry> written = map_entries();
    ASSERT_EQ(mastertrack_write_mtk(path), 1);
    // A different map goes in before reading, so a read that did nothing would fail the
    // comparison.
    map({{0, kMtTempo, 90000}, {0, kMtSignature, 1028}});
    ASSERT_EQ(mastertrack_read_mtk(path), 1);
    EXPECT_EQ(map_entries(), written);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(MastertrackFilesTest, ADamagedTempoTrackFileChangesNothing)
{
    map({{0, kMtTempo, 120000}, {0, kMtSignature, 1028}, {1536, kMtTempo, 60000}});
    const std::vector<uint8_t> good = mastertrack_mtk_image(current_tempo_map());
    ASSERT_FALSE(good.empty());
    const std::vector<MtEntry> before = map_entries();
    std::vector<std::vector<uint8_t>> damaged;
    damaged.push_back({'M', 'T', 'K'});                               // shorter than its header
    damaged.push_back(good);
    damaged.back()[3] = '2';                                          // another tag
    damaged.push_back(good);
    damaged.back()[7] = 2;                                            // more blocks than bytes
    damaged.push_back(good);
    damaged.back().resize(good.size() - 1);                           // a cut block
    damaged.push_back(good);
    // Records are 8 bytes each after an 8-byte header, so this is the last byte of the third
    // record, the tempo at 1536.
    damaged.back()[8 + 2 * 8 + 7] = 9;                                // a record of no kind
    damaged.push_back(good);
    // Three entries fill records 0 to 2; the 21 records from index 3 on, the end record among
    // them, become zeros.
    std::memset(damaged.back().data() + 8 + 3 * 8, 0, 8 * 21);        // no end record
    damaged.push_back(good);
    // Taken low byte first, 1536 is 0x0600, so clearing two bytes gives 0. The positions then run
    // 1, 0, 0, which is out of order.
    damaged.back()[8 + 2 * 8] = 0;                                    // the 1536 goes before...
    damaged.back()[8 + 2 * 8 + 1] = 0;
    damaged.back()[8 + 0] = 1;                                        // ...a tempo moved to 1
    for (size_t i = 0; i < damaged.size(); ++i) {
        // Cleared on each pass so that the count of one belongs to this image alone.
        warnings.clear();
        write(damaged[i]);
        EXPECT_EQ(mastertrack_read_mtk(path), 0) << i;
        EXPECT_EQ(map_entries(), before) << i;
        EXPECT_EQ(warnings.size(), 1u) << i;
    }
}

}  // namespace
