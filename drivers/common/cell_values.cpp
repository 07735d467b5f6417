/*
 * Turns what a user types into a port's setup fields into accepted numbers, and trims cell text to
 * a column width. The two readers parse raw field text; the two accept functions then bring buffer
 * values into range, more loosely while typing is in progress.
 */
#include "drivers/common/cell_values.h"

#include <cctype>

namespace {
constexpr int kFieldChars = 15;
}  // namespace

int32_t acceptedBufferCount(int64_t value, bool typing) {
    // While typing, 0 to 2 pass so that a longer number can be started; once typing ends, 2
    // becomes 3.
    const int64_t low = typing ? 0 : 3;
    if (value >= low && value <= 16) return int32_t(value);
    return value > 2 ? 16 : 3;
}

int32_t acceptedBufferSize(int64_t value, bool typing) {
    const int64_t low = typing ? 0 : 512;
    if (value >= low && value <= 16384) return int32_t(value);
    return value >= 512 ? 16384 : 512;
}

int64_t readFieldNumber(const char* text) {
    if (!text) return 0;
    int i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') negative = text[i++] == '-';
    int64_t v = 0;
    for (; i < kFieldChars && std::isdigit(static_cast<unsigned char>(text[i])); ++i) v = v * 10 + (text[i] - '0');
    return negative ? -v : v;
}

int64_t readOffsetField(const char* text) {
    if (!text) return 0;
    int i = 0;
    while (i < kFieldChars && text[i] && text[i] != '-' && !std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    // Skipped characters count toward the 15 as well, so digits beyond that point are not found
    // and give 0.
    if (i >= kFieldChars || !text[i]) return 0;
    const bool negative = text[i] == '-';
    if (negative) ++i;
    int64_t v = 0;
    for (; i < kFieldChars && std::isdigit(static_cast<unsigned char>(text[i])); ++i) v = v * 10 + (text[i] - '0');
    return negative ? -v : v;
}

std::string fitText(const std::string& text, int width, const std::function<int(const std::string&)>& measure) {
    if (text.empty() || measure(text) <= width) return text;
    for (size_t n = text.size() - 1; n > 1; --n) {
        std::string cut = text.substr(0, n) + "...";
        if (measure(cut) <= width - 5) return cut;
    }
    // Last resort, returned without measuring, so it may be wider than the cell.
    return text.substr(0, 1) + "...";
}
