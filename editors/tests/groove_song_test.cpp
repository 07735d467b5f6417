// A song that carries groove templates: saved, loaded and saved again it gives the same
// bytes, and the loaded templates are the saved ones.

#include <array>
#include <filesystem>
#include "editors/functions/edit_functions.h"
#include "editors/functions/grooves.h"
#include "song/files/song_chunks.h"
#include "song/files/song_file.h"
#include "song/model/part_packing.h"
#include "song/tests/arrangement_section_fixture.h"

namespace {

// Round-trips groove parts through song files on disk. SetUp resets the global chunk owners,
// settings and file link, then installs the groove reader and writer as chunk owners, and TearDown
// resets them before the base fixture goes. The test fills a raw record block, saves, releases the
// arrangements, loads, then saves under a second name to compare.
class GrooveSongTest : public ArrangementSectionTest {
protected:
    void SetUp() override
    {
        ArrangementSectionTest::SetUp();
        reset_song_chunk_owners();
        reset_song_settings();
        reset_song_file_link();
        song_chunk_owners.read_groove_parts = load_grooves_from_chunk;
        song_chunk_owners.write_groove_parts = groove_chunk_bytes;
    }
    void TearDown() override
    {
        reset_song_chunk_owners();
        reset_song_file_link();
        reset_song_settings();
        ArrangementSectionTest::TearDown();
    }
    // A missing file reads as an empty vector, so the caller has to check for that.
    std::vector<uint8_t> save(const std::string& name)
    {
        std::strcpy(song_file_path, (windows_ + "\\" + name).c_str());
        EXPECT_EQ(save_song(), 1);
        std::ifstream in(host_ + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The groove must exist, as its part is not checked for null. Continuation records are skipped
    // because they carry no onset of their own.
    static std::vector<int32_t> onsets_of(int16_t n)
    {
        std::vector<int32_t> out;
        for (PackedEvent* r = groove_part(n)->data; r != nullptr && !::is_end_record(*r); r = packed_next(r))
            if (!is_continuation(*r)) out.push_back(::packed_position(*r));
        return out;
    }
};

TEST_F(GrooveSongTest, ASongWithGroovesSavesLoadsAndSavesToTheSameBytes)
{
    ASSERT_NO_FATAL_FAILURE(build_full(0));
    std::array<uint8_t, kGrooveBlockBytes> block{};
    block[0] = 3;
    block[1] = 4;
    std::memcpy(block.data() + 2, "Waltz", 5);
    block[10] = 192;
    block[11] = 96;
    // Intervals of 256, 128 and 256 ticks put the onsets at 0, 256, 384 and 640; the zero byte
    // after them ends the list.
    uint8_t* swing = block.data() + 7 * kGrooveRecordBytes;
    swing[0] = swing[1] = 4;
    swing[10] = 128;
    swing[11] = 64;
    swing[12] = 128;
    ASSERT_EQ(load_groove_records(block.data()), 1);
    const std::vector<uint8_t> first = save("grooves.all");
    ASSERT_FALSE(first.empty());

    for (int16_t s = 0; s < kArrangements; ++s) release_arrangement(s);
    // With the templates gone, whatever is found after the load came from the file.
    EXPECT_EQ(groove_part(0), nullptr);
    std::strcpy(song_file_path, (windows_ + "\\grooves.all").c_str());
    ASSERT_EQ(load_song(true), 1);
    ASSERT_NE(groove_part(15), nullptr);
    EXPECT_EQ(onsets_of(0), (std::vector<int32_t>{0, 384, 576}));
    EXPECT_EQ(groove_part(0)->length, 1152);
    EXPECT_EQ(onsets_of(7), (std::vector<int32_t>{0, 256, 384, 640}));
    EXPECT_STREQ(groove_part(0)->name, "Waltz");

    const std::vector<uint8_t> again = save("again.all");
    // Sizes come first: a second file that is merely a prefix of the first would also reach its
    // end without a mismatch.
    ASSERT_EQ(again.size(), first.size());
    const auto differ = std::mismatch(again.begin(), again.end(), first.begin(), first.end());
    EXPECT_EQ(differ.first, again.end()) << "first difference at " << (differ.first - again.begin());
}

}  // namespace
