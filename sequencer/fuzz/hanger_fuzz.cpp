// Automation events and parameter messages from outside (a damaged song, a message for port
// 0xFE) through the mix automation hangers. Records of 24 bytes: a hanger byte (0-7 plain
// hangers, 8 the Audio Mix hanger with a small map, anything else no hanger), the parameter
// (2 bytes), the value (4 bytes), a flag byte, then 16 message bytes. Each record's event
// forms must read back what was written, hanger_output must answer by the parameter's
// validity, and the message goes into applyMessage and the port 0xFE route.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sequencer/hangers.h"
#include "sequencer/players.h"
#include "sequencer/port_services.h"
#include "song/model/event_block.h"
#include "song/model/records.h"

namespace {

constexpr int kMapEntries = 6;
std::array<std::array<uint8_t, 16>, kMapEntries> templates{};
std::array<HangerParam, kMapEntries> columns{};
int applied_count = 0;

void fail(int line)
{
    std::fprintf(stderr, "hanger_fuzz: check at line %d failed\n", line);
    std::abort();
}
#define check(ok) ((ok) ? void(0) : fail(__LINE__))

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kRecord = 24;
    if (size < kRecord || size > kRecord * 512) return 0;
    init_hangers();
    for (int i = 0; i < kMapEntries; ++i) {
        templates[static_cast<size_t>(i)] = {0xF0, 0x27, 0, 0, static_cast<uint8_t>(i), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF7};
        // The map's own bytes come from the input too: flags and a value offset that may be damaged.
        columns[static_cast<size_t>(i)] = HangerParam{2, static_cast<uint8_t>(data[i % size] & 0xD0),
                                                      i == 5 ? nullptr : templates[static_cast<size_t>(i)].data(),
                                                      static_cast<uint8_t>(data[(i + 7) % size] & 0x1F), 0};
    }
    createAudioMixHanger(columns.data(), kAudioMixHangerId, kMapEntries);
    hanger_links.apply_audio_mix = [](const uint8_t* m, int32_t length, bool) {
        check(m != nullptr && length == kHangerMessageBytes);
        ++applied_count;
    };
    for (size_t at = 0; at + kRecord <= size; at += kRecord) {
        const uint8_t* r = data + at;
        TrackRecord track{};
        track.track_class = kTrackClassDeviceMixer;
        track.pan = static_cast<int8_t>(r[0]);
        int16_t parameter16 = 0;
        int32_t value = 0;
        std::memcpy(&parameter16, r + 1, 2);
        std::memcpy(&value, r + 3, 4);
        const int32_t parameter = parameter16;
        Hanger* h = hanger_of(&track);

        PlayEvent ev{};
        ev.eventFlags = static_cast<uint8_t>(r[7] & kEventAbsolute);
        const int16_t answer = hanger_output(&ev, &track, parameter, value);
        if (h == nullptr) {
            check(answer == 0 && (ev.eventFlags & kEventSkip) != 0);
            continue;
        }
        const bool valid = h->isValidParameter(parameter);
        check(answer == (h->isTouched(parameter) ? -1 : (valid ? 1 : 0)));
        check((ev.object != nullptr) == valid);
        check(ev.status == kHangerMessageStatus);

        // Round trips of both event forms (the parameter's 14 bits).
        const int32_t p14 = parameter & 0x3FFF;
        PackedEvent packed[2] = {};
        h->writePackedId(p14, &packed[0]);
        h->writePackedValue(value, &packed[1]);
        check(h->idOfPacked(&packed[0]) == p14 && h->valueOfPacked(&packed[1]) == value);
        EventNode node{};
        h->writeNodeId(p14, &node);
        h->writeNodeValue(value, &node);
        check(h->idOfNode(&node) == p14 && h->valueOfNode(&node) == value);

        // The map-less message names the hanger, parameter and value.
        uint8_t m[kHangerMessageBytes];
        if (h->buildMessage(m, parameter, value) == 0) {
            int16_t id = 0;
            int32_t p = 0, v = 0;
            std::memcpy(&id, m + 2, 2);
            std::memcpy(&p, m + 4, 4);
            std::memcpy(&v, m + 8, 4);
            check(m[0] == 0xF0 && m[1] == kHangerMessageId && id == h->id && p == parameter && v == value && m[12] == 0xF7);
        } else {
            check(m[1] == kHangerMessageId && m[2] == h->id);
        }

        // Outside bytes as a parameter message.
        uint8_t message[kHangerMessageBytes];
        std::memcpy(message, r + 8, kHangerMessageBytes);
        h->applyMessage(r[7] & 1, parameter, value, message);
        send_sysex(kNoPort, message, 0, 0);
        h->applyMessage(1, parameter, value, nullptr);
    }
    destroyHangers();
    reset_hanger_links();
    return 0;
}
