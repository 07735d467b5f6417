#pragma once
// Mix automation test helpers: a small parameter map, the audio mixer's side caught, packed
// automation events written and read.

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "sequencer/hangers.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/records.h"

namespace hanger_test {

// A map of n parameters whose templates are 16-byte messages F0 27 00 00 <n> .. F7, value at 12.
struct TestMap {
    explicit TestMap(int n, uint8_t owner = 2) : templates(static_cast<size_t>(n)), columns(static_cast<size_t>(n))
    {
        for (int i = 0; i < n; ++i) {
            auto& t = templates[static_cast<size_t>(i)];
            t = {0xF0, 0x27, 0x00, 0x00, static_cast<uint8_t>(i), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF7};
            columns[static_cast<size_t>(i)] = HangerParam{owner, 0, t.data(), 12, 0};
        }
    }
    std::vector<std::array<uint8_t, 16>> templates;
    std::vector<HangerParam> columns;
};

// The value a message built from a TestMap template carries.
inline int32_t message_value(const uint8_t* m) { return m[12] | m[13] << 7 | m[14] << 14; }

// Messages the audio mixer was given: the parameter (byte 4), value, chase form.
struct Applied {
    int32_t parameter, value;
    bool chase;
    uint32_t ms;
};
inline std::vector<Applied>& applied()
{
    static std::vector<Applied> list;
    return list;
}
inline void capture_apply(const uint8_t* m, int32_t length, bool chase)
{
    EXPECT_EQ(length, kHangerMessageBytes);
    EXPECT_EQ(m[1], kHangerMessageId);
    EXPECT_EQ(m[2], kAudioMixHangerId);
    applied().push_back({m[4], message_value(m), chase, plat::clock_ms()});
}

struct MenuCall {
    std::string text;
    int16_t kind;
    bool operator==(const MenuCall&) const = default;
};
inline std::vector<MenuCall>& menu_calls()
{
    static std::vector<MenuCall> list;
    return list;
}
inline bool& undo_enabled()
{
    static bool on = false;
    return on;
}

inline void install_test_links()
{
    reset_hanger_links();
    applied().clear();
    menu_calls().clear();
    undo_enabled() = false;
    hanger_links.apply_audio_mix = capture_apply;
    hanger_links.set_undo_menu_text = [](const char* text, int16_t kind) {
        menu_calls().push_back({text != nullptr ? text : "", kind});
    };
    hanger_links.set_undo_enabled = [](bool on) { undo_enabled() = on; };
}

struct AutoEv {
    int32_t position, parameter, value;
};

// Packed automation events: the event record and the value record behind it.
inline PackedEvent* pack_automation(const std::vector<AutoEv>& events)
{
    PackedEvent* first = new_packed_stream(kPurposePartData);
    PackedEvent* at = first;
    for (const AutoEv& e : events) {
        PackedEvent r{};
        set_packed_position(r, e.position);
        r.data1 = static_cast<uint8_t>(e.parameter & 0x7F);
        r.status = kKindValueFirst;
        r.data2 = static_cast<uint8_t>((e.parameter >> 7) & 0x7F);
        at = put_packed(at, r);
        PackedEvent v{};
        v.data1 = kContinuationMark;
        std::memcpy(reinterpret_cast<uint8_t*>(&v) + 2, &e.value, 4);
        at = put_packed(at, v);
    }
    PackedEvent end{};
    set_end_record(end);
    put_packed(at, end);
    return first;
}

// The automation events of a packed stream, read through a hanger.
inline std::vector<AutoEv> read_automation(Hanger* h, PackedEvent* data, int32_t base = 0)
{
    std::vector<AutoEv> out;
    for (PackedEvent* r = data; r != nullptr && !is_end_record(*r); r = next_packed_event(r))
        if (!is_continuation(*r) && r->status >= kKindValueFirst && r->status <= kKindValueLast)
            out.push_back({packed_position(*r) + base, h->idOfPacked(r), h->valueOfPacked(packed_next(r))});
    return out;
}

inline bool operator==(const AutoEv& a, const AutoEv& b)
{
    return a.position == b.position && a.parameter == b.parameter && a.value == b.value;
}
inline std::ostream& operator<<(std::ostream& os, const AutoEv& e)
{
    return os << "{" << e.position << ", " << e.parameter << ", " << e.value << "}";
}

}  // namespace hanger_test
