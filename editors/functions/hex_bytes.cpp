/*
 * Converts typed system exclusive text into a byte list closed by kHexEndMark, and back. Parsing
 * cuts the text into digit pairs or comma fields, stores each as a byte or a placeholder, checks
 * the MIDI framing while bytes arrive, and checks the placeholder count and the closing byte after
 * the loop. kHexQuiet turns those checks off along with their messages, but unreadable digits fail
 * either way. Formatting takes the same comma flag and the placeholder index that parsing answers.
 */
#include "editors/functions/hex_bytes.h"

#include <cstring>
#include "shell/windows/message_boxes.h"
#include "shell/start/texts.h"
#include "song/model/part_packing.h"

void (*hex_bytes_warning)(int32_t text) = [](int32_t text) { show_warning(midi_editor_text(text)); };

namespace {

constexpr int32_t kTextSeveralPlaceholders = 2093;
constexpr int32_t kTextNoPlaceholder = 2094;
constexpr int32_t kTextNotHex = 2095;
constexpr int32_t kTextPlaceholderFirst = 2096;
constexpr int32_t kTextAfterEnd = 2097;
constexpr int32_t kTextNoEnd = 2098;
constexpr int32_t kTextStatusInside = 2100;
constexpr int32_t kTextNoStatus = 2101;
constexpr uint8_t kSysex = 0xF0;

int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // A space counts as zero, so " 5" reads as 5.
    return c == ' ' ? 0 : -1;
}

}  // namespace

int16_t parse_hex_bytes(uint8_t* out, const char* text, int16_t flags, int16_t capacity)
{
    if (capacity <= 0)
        return -1;
    std::memset(out, 0, size_t(capacity));
    const bool quiet = (flags & kHexQuiet) != 0;
    const bool plain = (flags & kHexPlain) != 0;
    const bool commas = (flags & kHexCommas) != 0;
    auto warn = [quiet](int32_t number) {
        if (!quiet)
            hex_bytes_warning(number);
    };
    int16_t count = 0, placeholders = 0, first_placeholder = -1;
    bool failed = false;
    const char* at = text;
    // Stops one short of capacity, so the end mark below has room even when the text is longer.
    while (*at != '\0' && count < capacity - 1) {
        // Commas are skipped singly, so an empty field adds no byte: "F0,,43" gives two.
        if (commas && *at == ',') {
            ++at;
            continue;
        }
        const char* start = at;
        size_t length;
        if (commas) {
            const char* comma = std::strchr(at, ',');
            length = comma != nullptr ? size_t(comma - at) : std::strlen(at);
        } else {
            // An odd last digit stands alone: "F04" gives F0 04.
            length = at[1] != '\0' ? 2 : 1;
        }
        at += length;
        const bool marked = std::memchr(start, 'X', length) != nullptr || std::memchr(start, 'x', length) != nullptr;
        if (plain || !marked) {
            int value = 0;
            bool readable = length <= 2;
            for (size_t i = 0; readable && i < length; ++i) {
                const int d = digit_value(start[i]);
                readable = d >= 0;
                value = value * 16 + d;
            }
            // 0xFF would read as the end of the list.
            if (!readable || value == kHexEndMark) {
                warn(kTextNotHex);
                failed = true;
                break;
            }
            const auto byte = uint8_t(value);
            if (!quiet) {
                if (count == 0 && (byte & 0x80) == 0) {
                    warn(kTextNoStatus);
                    failed = true;
                    break;
                }
                if (count > 0 && out[0] == kSysex) {
                    // Leaving here without setting failed keeps the bytes already read: "F0 43 F7
                    // 10", typed without spaces, warns and still gives F0 43 F7.
                    if (out[count - 1] == kSysexEnd) {
                        warn(kTextAfterEnd);
                        break;
                    }
                    if ((byte & 0x80) != 0 && byte != kSysexEnd) {
                        warn(kTextStatusInside);
                        break;
                    }
                }
            }
            out[count++] = byte;
        } else {
            if (first_placeholder < 0)
                first_placeholder = count;
            ++placeholders;
            // The zero only holds the place; the answered index tells it from a real zero byte.
            out[count++] = 0;
        }
    }
    out[count] = kHexEndMark;
    if (!quiet && !failed) {
        if (!plain) {
            if (placeholders > 1) {
                warn(kTextSeveralPlaceholders);
                failed = true;
            }
            if (placeholders == 0) {
                warn(kTextNoPlaceholder);
                failed = true;
            }
            if (placeholders == 1 && first_placeholder == 0) {
                warn(kTextPlaceholderFirst);
                failed = true;
            }
        }
        if (count > 0 && out[0] >= kSysex && std::memchr(out, kSysexEnd, size_t(count)) == nullptr) {
            warn(kTextNoEnd);
            failed = true;
        }
    }
    // On failure out still holds the bytes read so far and the end mark. Without kHexPlain, a
    // quiet parse that met no placeholder also answers -1.
    if (failed || count == 0)
        return -1;
    return plain ? 0 : first_placeholder;
}

void format_hex_bytes(char* out, const uint8_t* bytes, int16_t placeholder, int16_t flags, int16_t budget)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const bool commas = (flags & kHexCommas) != 0;
    const int16_t cost = commas ? 3 : 2;
    char* w = out;
    // The first byte is charged for a comma it does not write, so a budget of 8 with commas gives
    // two bytes, "F0,43", and the text stays within budget.
    for (int16_t i = 0; bytes[i] != kHexEndMark && budget >= cost; ++i, budget = int16_t(budget - cost)) {
        if (commas && i > 0)
            *w++ = ',';
        if (i == placeholder) {
            *w++ = 'X';
            *w++ = 'X';
        } else {
            *w++ = kDigits[bytes[i] >> 4];
            *w++ = kDigits[bytes[i] & 0xF];
        }
    }
    *w = '\0';
}
