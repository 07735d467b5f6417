/*
 * Packs and unpacks buckets of 16 texts and answers lookups by number, with find_text as the one
 * path by which load_string and read_text_block reach a text.
 */
#include "platform/res/text_table.h"

#include <algorithm>
#include <cstring>

#include "platform/res/byte_codec.h"

namespace plat::res {

std::optional<std::vector<uint8_t>> encode_text_bucket(const std::array<std::string, kTextsPerBucket>& texts) {
    ByteWriter w;
    for (const std::string& t : texts)
        if (!w.text(t)) return std::nullopt;
    return w.take();
}

std::optional<std::array<std::string_view, kTextsPerBucket>> decode_text_bucket(std::span<const uint8_t> data) {
    ByteReader r(data);
    std::array<std::string_view, kTextsPerBucket> texts;
    for (std::string_view& t : texts) t = r.text();
    if (!r.ok() || !r.at_end()) return std::nullopt;
    return texts;
}

std::string_view find_text(const Container& c, uint32_t id, uint16_t lang) {
    // Without this check the 16-bit bucket name would wrap: 0x100000 / 16 + 1 = 65537 becomes 1,
    // and the lookup would answer from bucket 1.
    if (id > kMaxTextId) return {};
    auto bucket = decode_text_bucket(c.data(ResType::String, text_bucket_name(id), lang));
    return bucket ? (*bucket)[id % kTextsPerBucket] : std::string_view();
}

int load_string(const Container& c, uint32_t id, char* buffer, int capacity, uint16_t lang) {
    if (!buffer || capacity <= 0) return 0;
    std::string_view t = find_text(c, id, lang);
    // One byte is kept for the terminator: "Cancel" with capacity 6 copies min(6, 5) = 5 bytes and
    // puts the zero at index 5.
    size_t n = std::min(t.size(), static_cast<size_t>(capacity - 1));
    if (n > 0) std::memcpy(buffer, t.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

std::vector<std::string> read_text_block(const Container& c, uint32_t first, uint16_t lang) {
    std::vector<std::string> texts;
    for (uint32_t id = first; id <= kMaxTextId; ++id) {
        std::string_view t = find_text(c, id, lang);
        if (t.empty()) break;
        texts.emplace_back(t);
    }
    return texts;
}

}  // namespace plat::res
