// Old pool data passed over in a song file's stream: where the stream stands afterwards.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/pool/old_pool_chunks.h"
#include "song/files/file_stream.h"
#include "song/files/song_chunks.h"

namespace {

// Builds a stream image piece by piece. Each method appends and returns the object itself, so
// calls chain in stream order.
struct Bytes : std::vector<uint8_t> {
    // Stores the lowest byte first, so tag, which packs its first character into the lowest byte,
    // comes out in reading order.
    Bytes& word(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& tag(const char* t) { return word(uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 | uint32_t(uint8_t(t[3])) << 24); }
    Bytes& header(const char* t, const char* subtype, uint32_t count, uint32_t size) { return tag(t).tag(subtype).word(count).word(size); }
    Bytes& fill(size_t n, uint8_t v = 0xEE) { insert(end(), n, v); return *this; }
    // A file entry: its header, a body of `body` bytes (its own header first), `outer`
    // outer records of 8 bytes, each with `inner` inner records of 6 bytes.
    Bytes& file_entry(const char* subtype, int16_t outer, uint32_t inner, uint32_t body = 16)
    {
        // The body starts with 16 bytes of its own: two zero bytes, the outer count in two bytes,
        // then three words, of which the first and last are the record sizes 8 and 6. body must be
        // at least 16, as the unsigned body - 16 below would wrap round.
        header("NOIS", subtype, 1, body);
        push_back(0);
        push_back(0);
        push_back(static_cast<uint8_t>(outer));
        push_back(static_cast<uint8_t>(outer >> 8));
        word(8).word(0).word(6);
        fill(body - 16);
        for (int i = 0; i < outer; ++i) {
            word(inner).fill(4);
            fill(6 * inner);
        }
        return *this;
    }
};

// What follows the skipped data in the stream.
std::string rest_after_skip(const Bytes& data, int32_t limit, int32_t* used)
{
    EXPECT_EQ(open_file_stream_on_bytes(data.data(), static_cast<int32_t>(data.size())), 1);
    *used = skip_old_pool_chunk(limit);
    // A buffer as large as the whole input holds whatever is left; the count that read_file_stream
    // returns cuts it down to that, so the length of the result tells where the stream stood.
    std::string rest(data.size(), '\0');
    rest.resize(static_cast<size_t>(read_file_stream(rest.data(), static_cast<int32_t>(rest.size()))));
    close_file_stream();
    return rest;
}

TEST(OldPoolChunks, TheStreamStandsAfterTheOldData)
{
    struct Case {
        const char* what;
        Bytes data;
        size_t skipped;
    };
    const Bytes tail = Bytes().header("X100", "0000", 0, 0);
    // Sizes are count times record size after each 16-byte header: the settings take 16 + 2 * 10 =
    // 36 bytes, the first entry 16 + 20 + 2 * (8 + 3 * 6) = 88, its records 16 + 3 * 36 = 124.
    Bytes full;
    full.header("ASET", "A100", 2, 10).fill(20);
    full.file_entry("A100", 2, 3, 20).header("AREC", "A100", 3, 36).fill(108);
    full.file_entry("A100", 1, 0).header("AREC", "A100", 1, 36).fill(36);
    full.header("AEND", "A100", 0, 0);
    const size_t full_size = full.size();
    const Case cases[] = {
        {"settings, two entries, the end", full, full_size},
        {"no settings: the first entry is read by the loop",
         Bytes().file_entry("A100", 1, 2).header("AREC", "A100", 1, 36).fill(36).header("AEND", "A100", 0, 0),
         16 + 16 + 8 + 12 + 16 + 36 + 16},
        {"the end right after the settings", Bytes().header("ASET", "A100", 1, 4).fill(4).header("AEND", "A100", 0, 0),
         16 + 4 + 16},
        {"an entry without records: the loop reads what follows",
         Bytes().file_entry("A100", 0, 0).file_entry("A100", 0, 0).header("AEND", "A100", 0, 0), 32 + 32 + 16},
        {"another subtype's entry header alone is passed", Bytes().header("NOIS", "A999", 0, 0).header("AEND", "A100", 0, 0), 32},
        {"something else ends the skip before it", Bytes().header("ASET", "A100", 0, 0).header("ZZZZ", "A100", 0, 0), 16},
    };
    for (const Case& c : cases) {
        Bytes data = c.data;
        data.insert(data.end(), tail.begin(), tail.end());
        int32_t used = 0;
        // The limit takes in the tail, so the skip has to stop by the data and not by the limit.
        const std::string rest = rest_after_skip(data, static_cast<int32_t>(data.size()), &used);
        EXPECT_EQ(used, static_cast<int32_t>(c.skipped)) << c.what;
        EXPECT_EQ(rest.size(), data.size() - c.skipped) << c.what;
    }
}

TEST(OldPoolChunks, DamagedCountsStopAtTheChunksEnd)
{
    // Settings records stated far larger than the chunk: the skip stops at its body's end.
    Bytes data;
    data.header("ASET", "A100", 0x7FFFFFFF, 0x7FFFFFFF).fill(40);
    data.header("X100", "0000", 0, 0);
    int32_t used = 0;
    // 56 is the 16-byte header plus 40 bytes of body, so the X100 header behind them stays unread.
    // The two stated values multiplied would not fit in 32 bits.
    const std::string rest = rest_after_skip(data, 56, &used);
    EXPECT_EQ(used, 56);
    EXPECT_EQ(rest.size(), 16u);

    // The song reader's owner leaves the stream at the next chunk whatever the data said.
    Bytes chunk;
    chunk.header("NOIS", "A100", 1, 16).fill(16).fill(30, 0x11);
    chunk.push_back(0x5A);
    ASSERT_EQ(open_file_stream_on_bytes(chunk.data(), static_cast<int32_t>(chunk.size())), 1);
    // The size leaves out the last byte, 0x5A, which must be the next one read even though the
    // entry's counts are filler.
    SongChunkHeader h{0, 1, static_cast<int32_t>(chunk.size() - 1)};
    EXPECT_TRUE(read_old_pool_chunk(h, 1));
    uint8_t after = 0;
    EXPECT_EQ(read_file_stream(&after, 1), 1);
    EXPECT_EQ(after, 0x5A);
    close_file_stream();
}

} // namespace
