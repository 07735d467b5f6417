/*
 * Translates a text style to and from the bytes of a text event. Writing puts the escapes in front
 * of the characters and stores clamped values in the two data bytes; reading starts from those
 * data bytes and lets the escapes adjust them. Both directions share one escape table, so a
 * letter's value count and style bit have to agree with what the writer emits.
 */
#include "score/score_texts.h"

#include <algorithm>
#include <cstring>
#include <string>
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/records.h"
#include "song/model/rt_lock.h"

namespace {

constexpr char kEscape = '\\';
constexpr int16_t kMaxDataFont = 125;
constexpr int16_t kMaxDataSize = 126;

// The escapes: a backslash, the letter, then its value bytes. The style letters set their
// bit; F, R, X and S change the font and the size.
struct TextEscape {
    char letter;
    uint8_t valueBytes;
    uint16_t styleBit;
};
// value_bytes, the style branch of parse and the writer's style loop all use this table. F, R, X
// and S also need their own case in parse.
constexpr TextEscape scoreTextEscapes[] = {
    {'F', 1, 0},      {'R', 2, 0},      {'X', 0, 0},      {'S', 1, 0},       {'b', 0, 0x1},     {'i', 0, 0x4},
    {'u', 0, 0x8},    {'o', 0, 0x10},   {'s', 0, 0x20},   {'x', 0, 0x40},    {'r', 0, 0x4000},  {'q', 0, 0x8000},
};

// The value bytes an escape letter takes (an unknown letter none).
int value_bytes(char letter)
{
    for (const TextEscape& e : scoreTextEscapes)
        if (e.letter == letter)
            return e.valueBytes;
    return 0;
}

// The reader over [p, end): a value byte missing at the end ends the escapes there.
const char* parse(const char* p, const char* end, TextStyle* style)
{
    // A single backslash at the very end has no letter and stays part of the text. An unknown
    // letter is passed over as two bytes.
    while (p + 1 < end && p[0] == kEscape) {
        const char letter = p[1];
        const int values = value_bytes(letter);
        if (p + 2 + values > end)
            return end;
        const auto byte = [&](int i) { return static_cast<uint8_t>(p[2 + i]); };
        switch (letter) {
        case 'F': style->font = int16_t(style->font + int8_t(byte(0))); break;
        // R replaces the font while F and X add to it, so the writer puts R before X.
        case 'R': style->font = int16_t(int8_t(byte(0)) + byte(1) * 128); break;
        case 'X': style->font = int16_t(style->font + 0x4000); break;
        case 'S': style->size = int16_t(style->size + int8_t(byte(0))); break;
        default:
            for (const TextEscape& e : scoreTextEscapes)
                if (e.letter == letter)
                    style->style = uint16_t(style->style | e.styleBit);
            break;
        }
        p += 2 + values;
    }
    return p;
}

const char* skip(const char* p, const char* end)
{
    while (p + 1 < end && p[0] == kEscape) {
        const int values = value_bytes(p[1]);
        if (p + 2 + values > end)
            return end;
        p += 2 + values;
    }
    return p;
}

}  // namespace

const char* parse_text_escapes(const char* text, TextStyle* style)
{
    return parse(text, text + std::strlen(text), style);
}

const char* parse_text_escapes(const char* text, size_t length, TextStyle* style)
{
    // The length is passed on because strlen would stop early: font 256 is written with the value
    // bytes 0 and 2.
    return parse(text, text + length, style);
}

const char* skip_text_escapes(const char* text) { return skip(text, text + std::strlen(text)); }

size_t write_text_escapes(const char* text, const TextStyle& style, char* out, size_t capacity)
{
    std::string bytes;
    // Seven bits a byte keep both values below 128, so the reader's signed cast leaves them
    // positive. Font 300 gives 44 and 2, read back as 44 + 2 * 128.
    if (style.font > kMaxDataFont) {
        bytes += kEscape;
        bytes += 'R';
        bytes += char(style.font & 0x7F);
        bytes += char((style.font >> 7) & 0x7F);
    }
    // Bit 14 does not fit in the two value bytes of R, so X adds it back as 0x4000.
    if (style.font > 0x3FFF) {
        bytes += kEscape;
        bytes += 'X';
    }
    // Only the excess over the data byte's limit is written: size 150 is stored as 126 with S 24,
    // and the reader adds them. The largest size kept is 252.
    if (style.size > kMaxDataSize) {
        bytes += kEscape;
        bytes += 'S';
        bytes += char(std::clamp<int>(style.size - kMaxDataSize, 0, kMaxDataSize));
    }
    for (const TextEscape& e : scoreTextEscapes)
        if (e.styleBit != 0 && (style.style & e.styleBit) != 0) {
            bytes += kEscape;
            bytes += e.letter;
        }
    // The text's own leading escapes are dropped, so storing a text again does not pile up old
    // styles.
    bytes += skip_text_escapes(text);
    if (capacity == 0)
        return 0;
    const size_t n = std::min(bytes.size(), capacity - 1);
    std::memcpy(out, bytes.data(), n);
    out[n] = 0;
    return n;
}

const char* read_text_style(const EventNode* event, TextStyle* style, char* buffer)
{
    *style = TextStyle{int16_t(event->data1), int16_t(event->data2), 0, 0};
    int32_t n = 0;
    if (event->long_data != nullptr) {
        auto* bytes = reinterpret_cast<uint8_t*>(buffer);
        n = get_sysex_data(reinterpret_cast<const PackedEvent*>(event->long_data), bytes, kStoredTextBytes);
        if (n > 0 && bytes[n - 1] == kLongDataEnd)
            --n;
    }
    buffer[n] = 0;
    return parse(buffer, buffer + n, style);
}

int16_t store_text_style(EventNode* event, const TextStyle& style, const char* text)
{
    const TrackRecord* part = event->part;
    if (part == nullptr || part->edit_slot == kNoEditSlot)
        return 0;
    // What is read back holds the end byte too.
    char bytes[kTextBufferBytes];
    // At most 254 bytes come back, so the end byte still fits within the 255 that read_text_style
    // fetches.
    const size_t n = write_text_escapes(text, style, bytes, kStoredTextBytes);
    bytes[n] = char(kLongDataEnd);
    // The new data is stored before the event is touched, so a refusal leaves the old style and
    // text in place.
    PackedEvent* stored = store_sysex_data(reinterpret_cast<const uint8_t*>(bytes), part->edit_slot, 0);
    if (stored == nullptr)
        return 0;
    // The part may be playing.
    const int16_t lock = enter_rt_lock();
    // Under the lock the data bytes and the text change together. A font of 300 is stored as 125
    // here, and its R escape overrides that on reading.
    event->data1 = uint8_t(std::clamp<int>(style.font, 0, kMaxDataFont));
    event->data2 = uint8_t(std::clamp<int>(style.size, 0, kMaxDataSize));
    event->long_data = reinterpret_cast<uint8_t*>(stored);
    leave_rt_lock(lock);
    return 1;
}
