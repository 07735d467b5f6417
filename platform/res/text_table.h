#pragma once
// Texts by number. The container keeps them in buckets of 16 (resource type String, named
// id / 16 + 1), each bucket 16 texts in id order, each as u16 length + CP1252 bytes; length 0
// is a missing text. An empty text and a missing one are the same thing to every reader:
// load_string answers 0 for both, and a text block ends at the first of either.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/res/lres.h"

namespace plat::res {

inline constexpr uint32_t kTextsPerBucket = 16;
inline constexpr uint32_t kMaxTextId = 0xFFFF;

inline uint16_t text_bucket_name(uint32_t id) { return static_cast<uint16_t>(id / kTextsPerBucket + 1); }

// One bucket's payload; nullopt when a text is 0xFFFF bytes or longer.
std::optional<std::vector<uint8_t>> encode_text_bucket(const std::array<std::string, kTextsPerBucket>& texts);
// The 16 texts of a payload; nullopt when it is not exactly 16 well-formed texts.
std::optional<std::array<std::string_view, kTextsPerBucket>> decode_text_bucket(std::span<const uint8_t> data);

// Text `id`, empty when it is missing (or the bucket is damaged).
std::string_view find_text(const Container& c, uint32_t id, uint16_t lang = kLanguageNeutral);

// Copies text `id` into buffer, cut to capacity - 1 characters and terminated; answers the
// count of characters copied, 0 when the text is missing or empty (buffer then holds "").
// Nothing is written when buffer is null or capacity is not positive.
int load_string(const Container& c, uint32_t id, char* buffer, int capacity, uint16_t lang = kLanguageNeutral);

// The texts first, first + 1, ... up to (not including) the first missing or empty one.
std::vector<std::string> read_text_block(const Container& c, uint32_t first, uint16_t lang = kLanguageNeutral);

}  // namespace plat::res
