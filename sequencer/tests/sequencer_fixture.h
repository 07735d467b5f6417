#pragma once
// The song model's memory on the virtual clock, and helpers that build packed part data with
// the song model's own writers and arrangements of hand-made records.

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keldm32/keldm32.h"
#include "sequencer/engine_startup.h"
#include "sequencer/players.h"
#include "song/event_block.h"
#include "song/part_packing.h"
#include "song/record_pool.h"
#include "song/tempo_map.h"

namespace seq_test {

inline constexpr uint32_t kStartMs = 0x10000;

class SongMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        out_of_memory = 0;
        ASSERT_EQ(init_song_engine_memory(), 1);
        reset_player_lists();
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
        ASSERT_EQ(start_sequencer(), 1);
        TM(51, 1);
    }
    void TearDown() override
    {
        TM(1);
        stop_sequencer();
        keldm::shutdown();
        SongMemoryTest::TearDown();
    }
    void run_ms(uint32_t ms)
    {
        clock_->advance(ms);
        clock_->settle();
    }
    plat::VirtualClockScope clock_{kStartMs, 1};
};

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
        }
        prev->next = &tail;
        tail.prev = prev;
        tail.next = nullptr;
    }
};

inline TrackRecord make_track(int16_t number, uint8_t cls = kTrackClassMidi)
{
    TrackRecord t{};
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
