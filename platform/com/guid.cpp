/*
 * Converts between a Guid and its 38-character text. parse_guid() checks length and punctuation
 * before a digit is read, because read_hex() does not check bounds, and then decodes each field at
 * its fixed offset. format_guid() writes the same layout back, with leading zeros.
 */
#include "platform/com/guid.h"

#include <cstdio>

namespace plat::com {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `digits` hex digits at `at`; false when one is not a hex digit.
bool read_hex(std::string_view text, size_t at, size_t digits, uint32_t* out) {
    uint32_t v = 0;
    for (size_t k = 0; k < digits; ++k) {
        const int d = hex_digit(text[at + k]);
        // Leaves `*out` untouched on a bad digit.
        if (d < 0) return false;
        // Each digit moves the value up by 4 bits: "1A" gives 1, then 1 * 16 + 10 = 26. Eight
        // digits fill the 32 bits.
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *out = v;
    return true;
}

}  // namespace

std::optional<Guid> parse_guid(std::string_view text) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    // 0        9    14   19   24           37
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        return std::nullopt;
    Guid g;
    uint32_t v = 0;
    if (!read_hex(text, 1, 8, &g.data1)) return std::nullopt;
    if (!read_hex(text, 10, 4, &v)) return std::nullopt;
    g.data2 = static_cast<uint16_t>(v);
    if (!read_hex(text, 15, 4, &v)) return std::nullopt;
    g.data3 = static_cast<uint16_t>(v);
    // Offsets of the digit pairs; the step from 22 to 25 skips the dash at 24.
    static constexpr size_t kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (size_t k = 0; k < 8; ++k) {
        if (!read_hex(text, kByteAt[k], 2, &v)) return std::nullopt;
        g.data4[k] = static_cast<uint8_t>(v);
    }
    return g;
}

std::string format_guid(const Guid& id, bool upper) {
    // The 38 characters and the terminating null take 39 bytes.
    char buf[40];
    std::snprintf(buf, sizeof buf,
                  upper ? "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}"
                        : "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  id.data1, id.data2, id.data3, id.data4[0], id.data4[1], id.data4[2], id.data4[3], id.data4[4],
                  id.data4[5], id.data4[6], id.data4[7]);
    return buf;
}

}  // namespace plat::com
