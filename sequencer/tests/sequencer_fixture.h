#pragma once
// The song model's memory on the virtual clock, and helpers that build packed part data with
// the song model's own writers and arrangements of hand-made records.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/media/midi/midi.h"
#include "platform/registry/registry.h"
#include "realtime/keld32/devices.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keldm32/keldm32.h"
#include "sequencer/engine_startup.h"
#include "sequencer/players.h"
#include "sequencer/record_lists.h"
#include "sequencer/sequencer_state.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/record_pool.h"
#include "song/time/tempo_map.h"

namespace seq_test {

inline constexpr uint32_t kStartMs = 0x10000;

class SongMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        out_of_memory = 0;
        ASSERT_EQ(init_song_engine_memory(), 1);
        reset_player_lists();
        // Recording's cycle modes as the program starts, whatever a test before chose.
        for (int32_t& m : cycle_record_modes) m = 0;
        for (int32_t& p : lap_pending) p = 0;
    }
    void TearDown() override
    {
        free_song_engine_memory();
        out_of_memory = 0;
    }
};

// The sequencer started against the real-time extension on the virtual clock (the timer
// sleeps 1 ms, so time moves only when the test advances it).
class StartedTest : public SongMemoryTest {
protected:
    void SetUp() override
    {
        SongMemoryTest::SetUp();
        // The timer's sleep is set before its thread starts: a thread already asleep for the
        // default 19 ms would start the first test's clock late.
        TM(51, 1);
        ASSERT_EQ(start_sequencer(), 1);
    }
    void TearDown() override
    {
        TM(1);
        if (devices_open_) keld::forget_midi_devices();
        devices_open_ = false;
        stop_sequencer();
        keldm::shutdown();
        SongMemoryTest::TearDown();
    }
    void run_ms(uint32_t ms)
    {
        clock_->advance(ms);
        clock_->settle();
    }
    // KELDM32's in-process output devices "Out 0".."Out n-1" as the extension's first device
    // driver: what the sequencer sends to port_of_device(i) leaves through the extension's
    // rings and KELDM32 and is captured at device i.
    void open_devices(int count)
    {
        static const bool memory_registry = plat::reg::use_memory_store();
        ASSERT_TRUE(memory_registry);
        keld::forget_midi_devices();
        std::vector<plat::midi::OutCaps> outs(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) outs[static_cast<size_t>(i)].name = "Out " + std::to_string(i);
        plat::midi::test::set_devices(std::move(outs), {});
        keld::list_midi_devices();
        devices_open_ = true;
        ASSERT_GE(keld::device_driver_count(), 1);
        for (int i = 0; i < count; ++i) plat::midi::test::reserve_capture(static_cast<uint32_t>(i), 8192, 65536);
    }
    static uint8_t port_of_device(int device)
    {
        return static_cast<uint8_t>(keld::device_driver(0)->slot * 16 + device);
    }
    bool devices_open_ = false;
    plat::VirtualClockScope clock_{kStartMs, 1};
};

// Block sends the sequencer asks for, caught instead of sent while a BlockCatcher lives.
struct CaughtBlock {
    uint8_t port;
    SendGeneratorFn generator;
    const void* data;
    int16_t mode;
};
inline std::vector<CaughtBlock>& caught_blocks()
{
    static std::vector<CaughtBlock> list;
    return list;
}
inline intptr_t catch_block(int16_t slot, int16_t port, SendGeneratorFn generator, const void* data, int32_t, int16_t mode)
{
    caught_blocks().push_back({static_cast<uint8_t>(slot << 4 | port), generator, data, mode});
    return 0;
}
class BlockCatcher {
public:
    BlockCatcher() : kept_(block_send_function.load())
    {
        caught_blocks().clear();
        block_send_function.store(catch_block);
    }
    ~BlockCatcher() { block_send_function.store(kept_); }
    BlockCatcher(const BlockCatcher&) = delete;
    BlockCatcher& operator=(const BlockCatcher&) = delete;

private:
    SendGeneratedFn kept_;
};

// A message the test expects at a device, and the virtual clock's ms it is due at.
struct HeardMessage {
    std::vector<uint8_t> bytes;
    double ms;
};

// What arrived at a device, from `since` (virtual ms) on, before `until`.
inline std::vector<HeardMessage> arrived(uint32_t device, uint32_t since, uint32_t until = 0xFFFFFFFFu)
{
    std::vector<HeardMessage> out;
    for (const auto& s : plat::midi::test::captured(device))
        if (s.time_ms - since < until - since) out.push_back({s.bytes, double(s.time_ms - since)});
    return out;
}

// The messages arrived in the order expected, each within `slack` ms of its time; messages due
// at the same ms may come in any order among themselves.
inline void expect_arrivals(const std::vector<HeardMessage>& got, std::vector<HeardMessage> want, double slack,
                            const std::string& name)
{
    std::stable_sort(want.begin(), want.end(), [](const HeardMessage& a, const HeardMessage& b) { return a.ms < b.ms; });
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < want.size();) {
        size_t j = i;
        while (j < want.size() && std::abs(want[j].ms - want[i].ms) < 0.5) ++j;
        std::vector<std::vector<uint8_t>> a, b;
        for (size_t k = i; k < j; ++k) {
            a.push_back(got[k].bytes);
            b.push_back(want[k].bytes);
            EXPECT_NEAR(got[k].ms, want[k].ms, slack) << name << ": message " << k;
        }
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << name << ": messages " << i << " to " << j - 1;
        i = j;
    }
}

// One packed event: a note with its length record, or a plain message.
struct Ev {
    int32_t position;
    uint8_t status, data1, data2;
    uint16_t length = 0;      // notes
    uint8_t release = 0;
};

// Packs the events into a new stream; the end record follows them.
inline PackedEvent* pack(const std::vector<Ev>& events)
{
    PackedEvent* first = new_packed_stream(kPurposePartData);
    PackedEvent* at = first;
    for (const Ev& e : events) {
        PackedEvent r{};
        r.data1 = e.data1;
        set_packed_position(r, e.position);
        r.status = e.status;
        r.data2 = e.data2;
        at = put_packed(at, r);
        if (e.status >= 0x80 && e.status <= 0x9F) {
            PackedEvent c{};
            c.data1 = kContinuationMark;
            c.position[0] = e.release;
            c.position[1] = static_cast<uint8_t>(e.length);
            c.position[2] = static_cast<uint8_t>(e.length >> 8);
            at = put_packed(at, c);
        }
    }
    PackedEvent end{};
    set_end_record(end);
    put_packed(at, end);
    return first;
}

// An arrangement chain built from records the test keeps: head, tracks, parts, tail.
struct Arrangement {
    TrackRecord head{}, tail{};
    std::vector<TrackRecord*> chain;
    Arrangement()
    {
        head.start = kHeadSentinelStart;
        tail.start = kTailSentinelStart;
        tail.track_number = -1;
    }
    void link(const std::vector<TrackRecord*>& records)
    {
        chain = records;
        TrackRecord* prev = &head;
        for (TrackRecord* r : records) {
            prev->next = r;
            r->prev = prev;
            prev = r;
            // A track's first part (the parts come in the order of their start).
            if (r->part_back != nullptr && r->part_back->part_next == nullptr) r->part_back->part_next = r;
        }
        prev->next = &tail;
        tail.prev = prev;
        tail.next = nullptr;
    }
};

// No initial settings, as the song model makes new records.
inline void clear_settings(TrackRecord& r)
{
    r.program = r.volume = r.end_program = r.end_volume = -1;
    r.bank_lsb = r.bank_msb = -1;
    r.pan = r.track_class == kTrackClassDeviceMixer ? 0 : -1;
}

inline TrackRecord make_track(int16_t number, uint8_t cls = kTrackClassMidi)
{
    TrackRecord t{};
    t.track_class = cls;
    clear_settings(t);
    t.track_number = number;
    t.track_class = cls;
    t.edit_slot = kNoEditSlot;
    return t;
}

inline TrackRecord make_part(TrackRecord& track, int32_t start, int32_t length, PackedEvent* data)
{
    TrackRecord p{};
    p.part_back = &track;
    p.start = start;
    p.length = length;
    p.data = data;
    p.track_number = track.track_number;
    p.track_class = track.track_class;
    p.edit_slot = kNoEditSlot;
    clear_settings(p);
    return p;
}

// The extension's tempo map for a test's lifetime: 120 bpm, 4/4, and 60 bpm from `change` on
// (mid-bar); the clock's own 120 bpm again afterwards.
struct TempoChange {
    TempoMapRecord map[4]{};
    explicit TempoChange(int32_t change)
    {
        map[0] = {0, {uint8_t(120000 & 0xFF), uint8_t((120000 >> 8) & 0xFF), uint8_t(120000 >> 16)}, kMapTempo};
        map[1] = {0, {4, 4, 0}, kMapSignature};
        map[2] = {change, {uint8_t(60000 & 0xFF), uint8_t((60000 >> 8) & 0xFF), uint8_t(60000 >> 16)}, kMapTempo};
        map[3] = {kMapEndPosition, {0, 0, 0}, 0};
        TM(27, reinterpret_cast<intptr_t>(map));
    }
    ~TempoChange()
    {
        TM(27, 0);
        TM(26, 120000);
    }
    TempoChange(const TempoChange&) = delete;
    TempoChange& operator=(const TempoChange&) = delete;
};

}  // namespace seq_test
