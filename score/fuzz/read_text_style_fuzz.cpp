// A text event of any stored bytes (the first two its data bytes, the rest its long data up to
// the first 0xFF): reading its style fills no more than the buffer, answers its characters
// inside it, and parses the escapes as the stored bytes hold them, an escape cut at the end
// reading nothing beyond; a style the escapes can hold is stored and read back the same.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "score/fuzz/score_fuzz.h"
#include "score/score_texts.h"
#include "sequencer/engine_startup.h"
#include "song/model/edit_slots.h"
#include "song/model/part_packing.h"

namespace {

using scorefuzz::check;

constexpr size_t kCanary = 16;
constexpr uint8_t kCanaryByte = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 1024)
        return 0;
    if (!scorefuzz::start_engine())
        return 0;
    TrackRecord part{};
    part.length = 1536 * 64;
    int16_t slot = 0;
    EventNode* head = scorefuzz::take_slot(part, slot);
    if (head == nullptr)
        return 0;
    part.edit_slot = uint8_t(slot);

    // The stored bytes end at the first 0xFF, which the store puts back.
    std::vector<uint8_t> stored(data + 2, data + size);
    for (size_t i = 0; i < stored.size(); ++i)
        if (stored[i] == kLongDataEnd) {
            stored.resize(i);
            break;
        }
    const size_t characters = stored.size();
    stored.push_back(kLongDataEnd);
    EventNode event{};
    event.status = kTextEventStatus;
    event.data1 = data[0];
    event.data2 = data[1];
    event.part = &part;
    event.long_data = reinterpret_cast<uint8_t*>(store_sysex_data(stored.data(), slot, 0));
    if (event.long_data == nullptr) {
        free_edit_slot(slot);
        free_song_engine_memory();
        return 0;
    }

    char buffer[kTextBufferBytes + kCanary];
    std::memset(buffer, kCanaryByte, sizeof buffer);
    TextStyle style{};
    const char* rest = read_text_style(&event, &style, buffer);
    for (size_t i = kTextBufferBytes; i < sizeof buffer; ++i)
        check(uint8_t(buffer[i]) == kCanaryByte);
    // What was read is what was stored, up to 255 bytes, ended by a NUL; a value byte of an
    // escape may itself be 0, so the characters may start past an earlier NUL.
    const size_t kept = std::min<size_t>(characters, kStoredTextBytes);
    check(buffer[kept] == 0);
    check(std::memcmp(buffer, stored.data(), kept) == 0);
    check(rest >= buffer && rest <= buffer + kept);
    check(style.flags == 0);

    // The escapes over exactly the bytes read: nothing beyond them is touched.
    std::unique_ptr<char[]> exact(new char[kept != 0 ? kept : 1]);
    std::memcpy(exact.get(), stored.data(), kept);
    TextStyle again{int16_t(data[0]), int16_t(data[1]), 0, 0};
    const char* end = parse_text_escapes(exact.get(), kept, &again);
    check(end >= exact.get() && end <= exact.get() + kept);
    check(again.font == style.font && again.size == style.size && again.style == style.style);
    check(end - exact.get() == rest - buffer);

    // Written back, a style the escapes hold reads the same with the same characters.
    if (style.font >= 0 && style.size >= 0 && style.size <= 252) {
        const std::string text(rest);
        if (store_text_style(&event, style, text.c_str()) == 1) {
            char back[kTextBufferBytes];
            TextStyle read{};
            const char* characters = read_text_style(&event, &read, back);
            check(read.font == style.font && read.size == style.size &&
                  read.style == (style.style & kTextEscapeStyleBits));
            // Escapes in front of a text may push its end past what is read back.
            const size_t shown = std::strlen(characters);
            check(shown <= text.size() && std::memcmp(characters, text.data(), shown) == 0);
        }
    }
    free_edit_slot(slot);
    free_song_engine_memory();
    return 0;
}
