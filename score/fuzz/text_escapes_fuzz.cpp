// A stored score text of any bytes: the escape reader and skipper stay inside the text and
// agree on where the characters begin; a style they read that the escapes can hold is
// written back and read again to the same style and characters.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include "score/score_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > kStoredTextBytes)
        return 0;
    // The first two bytes stand for the event's data bytes.
    const int16_t font = data[0] & 0x7F, textSize = data[1] & 0x7F;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const char* begin = text.c_str();
    const char* end = begin + std::strlen(begin);
    TextStyle style{font, textSize, 0, 0};
    const char* rest = parse_text_escapes(begin, &style);
    if (rest < begin || rest > end || skip_text_escapes(begin) != rest)
        std::abort();
    if (rest + 1 < end && rest[0] == '\\')
        std::abort();    // the escapes end at the first byte that is not a backslash (or the last)
    if (style.font < 0 || style.font > 0x7FFF || style.size < 0 || style.size > 252)
        return 0;
    char written[1024];
    const size_t n = write_text_escapes(begin, style, written, sizeof written);
    if (n >= sizeof written)
        std::abort();
    TextStyle again{int16_t(style.font > 125 ? 125 : style.font), int16_t(style.size > 126 ? 126 : style.size), 0, 0};
    const char* back = parse_text_escapes(written, n, &again);
    if (again.font != style.font || again.size != style.size ||
        again.style != (style.style & kTextEscapeStyleBits) || std::strcmp(back, rest) != 0)
        std::abort();
    return 0;
}
