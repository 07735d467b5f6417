// Recording: MIDI injected at the lower library's in-process input devices while the song
// plays on the virtual clock travels through the extension's input poll and parser, the input
// callback and the record FIFO into the record list of the record slot's edit slot.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/media/midi/midi.h"
#include "platform/registry/registry.h"
#include "realtime/keld32/devices.h"
#include "shell/start/shell_state.h"
#include "sequencer/engine_steps.h"
#include "sequencer/midi_input.h"
#include "sequencer/midi_output.h"
#include "sequencer/punch.h"
#include "sequencer/record_lists.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/transport.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"
#include "song/model/midi_input_queue.h"

namespace {

using namespace seq_test;
namespace mt = plat::midi::test;

const bool g_memory_registry = plat::reg::use_memory_store();

intptr_t swallow_send(uint32_t, int16_t) { return 0; }

// A recorded event as the list holds it.
struct Got {
    int32_t position;
    uint8_t status, data1, data2, data3;
    uint16_t flags, length;
    int16_t take;
};

class RecordTest : public StartedTest {
protected:
    static constexpr int kInputs = 10;
    void SetUp() override
    {
        ASSERT_TRUE(g_memory_registry);
        StartedTest::SetUp();
        keld::forget_midi_devices();
        std::vector<plat::midi::InCaps> ins;
        for (int i = 0; i < kInputs; ++i) {
            plat::midi::InCaps c;
            c.name = "Keys " + std::to_string(i);
            ins.push_back(c);
        }
        mt::set_devices({}, ins);
        keld::list_midi_devices();
        midi_send_function.store(swallow_send);   // the slot player's echo goes nowhere
        glbtm->prerollMs = 0;                     // input is stamped at its arrival
        reset_midi_input_queue();
        clear_held_record_notes();
        track_ = make_track(0);
        arrangement_.link({&track_});
        arrangement_table.heads[0] = &arrangement_.head;
        current_arrangement = 0;
        slot_ = 0;
        ASSERT_NE(alloc_edit_slot(&slot_), nullptr);
        slot_record_state.record_slots[0] = slot_;
    }
    void TearDown() override
    {
        TM(1);
        run_ms(5);
        live_transport_block().recordFlags = 0;
        live_transport_block().modeFlags = 0;
        TM(7, 0);
        slot_record_state.record_slots[0] = -1;
        free_edit_slot(slot_);
        current_arrangement = -1;
        arrangement_table.heads[0] = nullptr;
        keld::forget_midi_devices();
        StartedTest::TearDown();
    }
    // Locates to `position`, starts the clock (at `tempo`, bpm x 1000, when given) and records.
    void record_from(int32_t position, int32_t tempo = 0)
    {
        TM(3, position);
        run_ms(2);
        if (tempo != 0) TM(26, tempo);
        live_transport_block().recordFlags = kRecordingNow | kRecordTakeStarted;
        live_transport_block().takeNumber = 7;
        take_counter = 7;
        start_ms_ = plat::clock_ms();
        TM(2);
    }
    void inject(int device, uint32_t afterStart, std::vector<uint8_t> bytes)
    {
        mt::inject(static_cast<uint32_t>(device), start_ms_ + afterStart, std::move(bytes));
    }
    std::vector<Got> recorded() const
    {
        std::vector<Got> out;
        const EventNode* head = get_edit_list(slot_);
        for (const EventNode* n = head->next; n != nullptr && n->next != nullptr; n = n->next)
            out.push_back({n->position, n->status, n->data1, n->data2, n->data3, n->flags, n->length, n->aux});
        return out;
    }
    // Every node links back to its predecessor and the positions never fall.
    void expect_list_sound() const
    {
        const EventNode* head = get_edit_list(slot_);
        int count = 0;
        for (const EventNode* n = head; n->next != nullptr; n = n->next) {
            ASSERT_EQ(n->next->prev, n);
            if (n != head) { EXPECT_LE(n->position, n->next->position); }
            ASSERT_LT(++count, 1 << 20);
        }
    }
    Arrangement arrangement_;
    TrackRecord track_{};
    int16_t slot_ = 0;
    uint32_t start_ms_ = 0;
};

// Ticks reached `ms` after a start at 0: 120 bpm (0.768 ticks a ms), 60 bpm from `change` on.
double ticks_at(double ms, int32_t change = 1 << 30)
{
    const double atChange = change / 0.768;
    return ms <= atChange ? ms * 0.768 : change + (ms - atChange) * 0.384;
}

TEST_F(RecordTest, APerformanceLandsAtItsPositionsThroughATempoChangeWithItsNotesPaired)
{
    TempoChange tempo(960);
    struct Note {
        uint32_t on, off;   // ms after the start; off 0: still held at stop
        uint8_t key, velocity, release;
    };
    const Note notes[] = {
        {100, 300, 60, 90, 40},
        {500, 600, 62, 91, 0},      // released by a note-on with velocity 0
        {1200, 1400, 64, 92, 41},   // across the tempo change at 1250 ms
        {1800, 2100, 65, 93, 42},   // after it, at 60 bpm
        {1900, 0, 67, 94, 0},       // held when the song stops
    };
    record_from(0);
    for (const Note& n : notes) {
        inject(0, n.on, {0x92, n.key, n.velocity});
        if (n.off != 0) {
            if (n.release != 0) inject(0, n.off, {0x82, n.key, n.release});
            else inject(0, n.off, {0x92, n.key, 0});
        }
    }
    inject(1, 700, {0xB2, 7, 100});        // a controller from a second device
    inject(1, 800, {0xF8});                // clock: never recorded
    inject(1, 1000, {0x82, 70, 10});       // a note-off without its note-on is ignored
    run_ms(2500);
    const double stopTicks = ticks_at(plat::clock_ms() - start_ms_, 960);
    TM(1);
    run_ms(5);

    const std::vector<Got> got = recorded();
    expect_list_sound();
    ASSERT_EQ(got.size(), 6u);
    const Got* byKey[128] = {};
    for (const Got& g : got)
        if ((g.status & 0xF0) == 0x90) byKey[g.data1] = &g;
    for (const Note& n : notes) {
        const Got* g = byKey[n.key];
        ASSERT_NE(g, nullptr) << int(n.key);
        EXPECT_NEAR(g->position, ticks_at(n.on, 960), 3.0) << int(n.key);
        EXPECT_EQ(g->status, 0x92);
        EXPECT_EQ(g->data2, n.velocity);
        EXPECT_EQ(g->take, 7);
        EXPECT_EQ(g->flags & (kRecordedEvent | kRecordedNoteOn | kRecordedLengthOpen), kRecordedEvent | kRecordedNoteOn)
            << int(n.key);
        const double end = n.off != 0 ? ticks_at(n.off, 960) : stopTicks;
        EXPECT_NEAR(g->length, end - ticks_at(n.on, 960), 4.0) << int(n.key);
        if (n.release != 0) { EXPECT_EQ(g->data3, n.release) << int(n.key); }
    }
    const auto controller = std::find_if(got.begin(), got.end(), [](const Got& g) { return g.status == 0xB2; });
    ASSERT_NE(controller, got.end());
    EXPECT_EQ(controller->flags, kRecordedEvent);
    EXPECT_EQ(controller->length, kOpenLength);
    EXPECT_NEAR(controller->position, ticks_at(700), 3.0);
    EXPECT_EQ(held_record_note_count(), 0);
    EXPECT_NE(recorded_slot_mask.load() & (1u << slot_), 0u);
    // Every drained message also went to the step-input queue, the clock byte not.
    int queued = 0;
    while (pop_midi_input() != 0) ++queued;
    EXPECT_EQ(queued, 11);
}

TEST_F(RecordTest, NothingIsRecordedWhenTheTakeIsNotRunningOrTheSlotIsUnassigned)
{
    TM(3, 0);
    run_ms(2);
    start_ms_ = plat::clock_ms();
    TM(2);
    inject(0, 50, {0x90, 60, 100});
    run_ms(100);
    slot_record_state.record_slots[0] = -1;
    live_transport_block().recordFlags = kRecordingNow;
    inject(0, 150, {0x90, 61, 100});
    run_ms(100);
    EXPECT_TRUE(recorded().empty());
    EXPECT_EQ(pop_midi_input() & 0xFFFF, 0x3C90u);   // the step-input queue still sees both
    EXPECT_EQ(pop_midi_input() & 0xFFFF, 0x3D90u);
}

// One lap lasts 1536 ticks (2 s at 120 bpm); the cycle runs from 0.
class CycleRecordTest : public RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        live_transport_block().left = 0;
        live_transport_block().right = 1536;
        TM(5, 0, 1536);
        live_transport_block().modeFlags = kModeCycle;
        TM(7, 1);
    }
    static uint32_t lap_ms(int lap, int32_t ticks) { return static_cast<uint32_t>(lap * 2000 + ticks / 0.768); }
};

TEST_F(CycleRecordTest, EveryLapIsKeptAndNotesAcrossTheJumpAreCompleted)
{
    record_from(0);
    inject(0, lap_ms(0, 384), {0x90, 60, 100});
    inject(0, lap_ms(0, 480), {0x80, 60, 0});
    inject(0, lap_ms(0, 1300), {0x90, 62, 100});   // held across the jump
    inject(0, lap_ms(1, 200), {0x80, 62, 0});
    inject(0, lap_ms(1, 1500), {0x90, 64, 100});   // in the last 68 ticks: the next lap's
    inject(0, lap_ms(2, 100), {0x80, 64, 0});
    inject(0, lap_ms(1, 768), {0x90, 65, 100});
    inject(0, lap_ms(1, 868), {0x80, 65, 0});
    run_ms(lap_ms(2, 400));
    TM(1);
    run_ms(5);
    const std::vector<Got> got = recorded();
    expect_list_sound();
    ASSERT_EQ(got.size(), 4u);
    struct Want {
        uint8_t key;
        double position, length;
        int16_t take;
        bool movedToLeft;
    };
    const Want want[] = {
        // Every fill wrap counts a take, so each lap carries its own number; the counter
        // runs ahead of the position by the fill's look-ahead, and an event moved to the next
        // lap adds one more.
        {64, 0, 100 + 68, 10, false},
        {60, 384, 96, 7, false},
        {65, 768, 100, 8, false},
        {62, 1300, 1536 - 1300 + 200, 7, false},
    };
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].data1, want[i].key) << i;
        EXPECT_NEAR(got[i].position, want[i].position, 3.0) << i;
        EXPECT_NEAR(got[i].length, want[i].length, 4.0) << i;
        EXPECT_EQ(got[i].take, want[i].take) << i;
        EXPECT_EQ(got[i].flags & (kRecordedLengthOpen | kRecordedMovedToLeft), 0) << i;
    }
}

TEST_F(CycleRecordTest, ReplacingLapsAndSettingLapsAsideKeepTheLastLap)
{
    struct Case {
        int32_t mode;
        size_t inList, setAside;
    };
    for (const Case c : {Case{2, 2, 0}, Case{3, 1, 2}}) {
        cycle_record_modes[0] = c.mode;
        for (int32_t& p : lap_pending) p = 0;
        record_from(0);
        inject(0, lap_ms(0, 300), {0xB0, 1, 10});
        inject(0, lap_ms(0, 900), {0xB0, 1, 11});
        inject(0, lap_ms(1, 600), {0xB0, 1, 20});
        run_ms(lap_ms(1, 1000));
        TM(1);
        run_ms(5);
        expect_list_sound();
        const std::vector<Got> got = recorded();
        EXPECT_EQ(got.size(), c.inList) << c.mode;
        EXPECT_EQ(got.back().data2, 20) << c.mode;
        SlotRecordExtra& extra = slot_record_extras[slot_];
        size_t aside = 0;
        for (EventNode* n = extra.lapFirst; n != nullptr; n = n->next) {
            ++aside;
            if (n == extra.lapLast) break;
        }
        EXPECT_EQ(aside, c.setAside) << c.mode;
        // Mode 2 kept the first lap up to where the second one began.
        if (c.mode == 2) { EXPECT_EQ(got.front().data2, 10); }
        free_nodes_between(get_edit_list(slot_), get_list_tail(slot_));
        extra = SlotRecordExtra{};
    }
}

TEST_F(RecordTest, AFloodOfTenThousandMessagesLosesNoneOrDropsTheNewestAndCountsThem)
{
    for (int i = 0; i < 16; ++i) add_spare_chunk();
    struct Case {
        int32_t tempo;     // bpm x 1000: the FIFO drains every 4 ticks
        bool overflows;
    };
    for (const Case c : {Case{120000, false}, Case{20000, true}}) {
        record_from(0, c.tempo);
        for (int d = 0; d < kInputs; ++d)
            // Pitch bend: every value is recorded (some controller numbers are swallowed).
            for (int i = 0; i < 1000; ++i) inject(d, static_cast<uint32_t>(i), {uint8_t(0xE0 | d), uint8_t(i & 0x7F), uint8_t(i >> 7)});
        run_ms(1100);
        TM(1);
        run_ms(5);
        const std::vector<Got> got = recorded();
        expect_list_sound();
        const uint32_t dropped = record_fifo_dropped();
        EXPECT_EQ(got.size() + dropped, 10000u) << c.tempo;
        if (c.overflows) EXPECT_GT(dropped, 0u);
        else EXPECT_EQ(dropped, 0u);
        EXPECT_EQ(out_of_memory, 0);
        for (uint32_t d = 0; d < kInputs; ++d) EXPECT_EQ(keldm::counters(false, d).input_dropped, 0u);
        // What was kept of each device came in order.
        for (int d = 0; d < kInputs; ++d) {
            int last = -1;
            for (const Got& g : got) {
                if (g.status != (0xE0 | d)) continue;
                const int value = g.data1 | g.data2 << 7;
                EXPECT_GT(value, last);
                last = value;
            }
        }
        free_nodes_between(get_edit_list(slot_), get_list_tail(slot_));
        reset_record_fifo(current_record_fifo());
    }
    TM(26, 120000);
}

}  // namespace
