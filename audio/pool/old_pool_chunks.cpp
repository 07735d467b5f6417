#include "audio/pool/old_pool_chunks.h"

#include <algorithm>
#include <cstring>

#include "song/files/file_stream.h"
#include "song/files/song_chunks.h"

namespace {

constexpr uint32_t tag(const char (&t)[5])
{
    // Compared as the 32-bit number the four bytes make in the machine's (little-endian) order.
    return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}
constexpr uint32_t kSettings = tag("ASET");
constexpr uint32_t kFileEntry = tag("NOIS");
constexpr uint32_t kRecords = tag("AREC");
constexpr uint32_t kEnd = tag("AEND");
constexpr uint32_t kSubtype = tag("A100");

struct Header {
    uint32_t tag, subtype;
    int32_t count, size;
};

// The stream within the chunk's body: reads and steps back never leave it.
class BoundedStream {
public:
    explicit BoundedStream(int32_t limit) : left_(std::max(0, limit)) {}

    bool read(void* into, int32_t count)
    {
        if (count < 0 || count > left_) {
            if (left_ > 0) pass(left_);
            ended_ = true;
            return false;
        }
        const int32_t got = read_file_stream(into, count);
        left_ -= got;
        used_ += got;
        if (got != count) ended_ = true;
        return got == count;
    }
    // Passes over count bytes (all that is left when fewer are).
    bool pass(int64_t count)
    {
        uint8_t scrap[1024];
        while (count > 0 && !ended_) {
            const auto n = static_cast<int32_t>(std::min<int64_t>({count, int64_t{sizeof scrap}, int64_t{left_}}));
            if (n == 0) {
                ended_ = true;
                return false;
            }
            if (!read(scrap, n)) return false;
            count -= n;
        }
        return count == 0;
    }
    bool header(Header* h)
    {
        uint8_t b[16];
        if (!read(b, 16)) return false;
        std::memcpy(&h->tag, b, 4);
        std::memcpy(&h->subtype, b + 4, 4);
        std::memcpy(&h->count, b + 8, 4);
        std::memcpy(&h->size, b + 12, 4);
        return true;
    }
    void step_back(int32_t count)
    {
        const int32_t back = unread_file_stream(std::min(count, used_));
        left_ += back;
        used_ -= back;
    }
    bool ended() const { return ended_; }
    int32_t used() const { return used_; }

private:
    int32_t left_;
    int32_t used_ = 0;
    bool ended_ = false;
};

// count records of size bytes; a negative count or size passes nothing.
bool pass_records(BoundedStream& s, int32_t count, int32_t size)
{
    return count <= 0 || size <= 0 || s.pass(int64_t{count} * size);
}

// A file entry's body (its own 16-byte header and the rest of the stated size), then its outer
// records, each followed by as many inner records as its first word says.
bool pass_file_entry(BoundedStream& s, int32_t body_size)
{
    uint8_t b[16] = {};
    if (!s.read(b, std::min(body_size, int32_t{16})) || (body_size > 16 && !s.pass(body_size - 16))) return false;
    if (body_size < 16) return true;
    int16_t outer;
    int32_t outer_size, inner_size;
    std::memcpy(&outer, b + 2, 2);
    std::memcpy(&outer_size, b + 4, 4);
    std::memcpy(&inner_size, b + 12, 4);
    for (int16_t i = 0; i < outer && outer_size > 0; ++i) {
        uint8_t first[4];
        if (!s.read(first, std::min(outer_size, int32_t{4})) || (outer_size > 4 && !s.pass(outer_size - 4))) return false;
        if (outer_size < 4) continue;
        int32_t inner;
        std::memcpy(&inner, first, 4);
        if (!pass_records(s, inner, inner_size)) return false;
    }
    return true;
}

} // namespace

int32_t skip_old_pool_chunk(int32_t limit)
{
    BoundedStream s(limit);
    Header h{};
    if (!s.header(&h)) return s.used();
    if (h.tag == kSettings && h.subtype == kSubtype) {
        if (!pass_records(s, h.count, h.size)) return s.used();
    } else {
        s.step_back(16);
    }
    while (s.header(&h)) {
        if (h.tag == kEnd) break;
        if (h.tag != kFileEntry) {
            s.step_back(16);
            break;
        }
        if (h.subtype != kSubtype) continue;
        if (!pass_file_entry(s, h.size)) break;
        if (!s.header(&h)) break;
        if (h.tag == kRecords) {
            if (h.subtype == kSubtype && !pass_records(s, h.count, h.size)) break;
        } else {
            s.step_back(16);
        }
    }
    return s.used();
}

bool read_old_pool_chunk(const SongChunkHeader& header, int16_t)
{
    const int64_t body = int64_t{std::max<int16_t>(header.count, 0)} * header.size;
    const auto limit = static_cast<int32_t>(std::clamp<int64_t>(body, 0, 0x7FFFFFFF));
    const int32_t used = skip_old_pool_chunk(limit);
    // Whatever the body holds beyond the old data is passed over too.
    uint8_t scrap[1024];
    for (int32_t left = limit - used; left > 0;) {
        const int32_t n = std::min<int32_t>(left, sizeof scrap);
        if (read_file_stream(scrap, n) != n) break;
        left -= n;
    }
    return true;
}
