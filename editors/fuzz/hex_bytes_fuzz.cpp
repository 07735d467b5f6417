// SysEx texts as a user types them: the first input byte picks the reading's flags, the rest
// is the text. Whatever reads must write back to a text that reads to the same bytes, and
// any bytes written as text must read back unchanged.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include "editors/functions/hex_bytes.h"

namespace {

constexpr int16_t kCapacity = 64;
constexpr int16_t kBudget = 3 * kCapacity;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    hex_bytes_warning = [](int32_t) {};
    const int16_t flags = int16_t(data[0] & (kHexPlain | kHexCommas));
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    uint8_t bytes[kCapacity];
    const int16_t placeholder = parse_hex_bytes(bytes, text.c_str(), int16_t(flags | kHexQuiet), kCapacity);
    int16_t n = 0;
    while (n < kCapacity && bytes[n] != kHexEndMark)
        ++n;
    check(n < kCapacity);
    if (placeholder >= 0) {
        char written[kBudget + 1];
        format_hex_bytes(written, bytes, (flags & kHexPlain) != 0 ? int16_t(-1) : placeholder, kHexCommas, kBudget);
        uint8_t again[kCapacity];
        check(parse_hex_bytes(again, written, int16_t(flags | kHexCommas | kHexQuiet), kCapacity) == placeholder);
        check(std::memcmp(again, bytes, size_t(n) + 1) == 0);
    }

    // The input's own bytes as data, without the end mark.
    uint8_t raw[kCapacity];
    int16_t m = 0;
    for (size_t i = 1; i < size && m < kCapacity - 1; ++i)
        if (data[i] != kHexEndMark)
            raw[m++] = data[i];
    raw[m] = kHexEndMark;
    char written[kBudget + 1];
    format_hex_bytes(written, raw, -1, int16_t(flags & kHexCommas), kBudget);
    uint8_t back[kCapacity];
    const int16_t read = parse_hex_bytes(back, written, int16_t((flags & kHexCommas) | kHexPlain | kHexQuiet), kCapacity);
    check(read == (m > 0 ? 0 : -1));
    check(std::memcmp(back, raw, size_t(m) + 1) == 0);
    return 0;
}
