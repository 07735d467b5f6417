// The input callback on its own: filtering, record-slot routing, the record FIFO entries it
// writes, system exclusive capture into event blocks, the pending stack of callbacks that
// arrive while one runs, remote keys and the step-input queue.

#include <cstring>
#include <vector>

#include "sequencer/engine_steps.h"
#include "sequencer/midi_input.h"
#include "sequencer/punch.h"
#include "sequencer/midi_output.h"
#include "sequencer/record_lists.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/transport.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/midi_input_queue.h"

namespace {

using namespace seq_test;

struct Entry {
    int32_t time;
    uint8_t status, data1, data2, slot;
};

class InputTest : public SongMemoryTest {
protected:
    void SetUp() override
    {
        SongMemoryTest::SetUp();
        thru_input_client();   // the input state at its set-up values
        live_transport_block().recordFlags = kRecordingNow;
        for (int16_t& s : slot_record_state.record_slots) s = -1;
    }
    void TearDown() override
    {
        live_transport_block().recordFlags = 0;
        for (int16_t& s : slot_record_state.record_slots) s = -1;
        SongMemoryTest::TearDown();
    }
    // Takes every entry out of the record FIFO.
    static std::vector<Entry> fifo()
    {
        std::vector<Entry> out;
        RecordFifo& f = current_record_fifo();
        while (f.read.load() != f.write.load()) {
            RecordFifoEntry* at = f.read.load();
            out.push_back({at->time, at->message[0], at->message[1], at->message[2], at->message[3]});
            RecordFifoEntry* next = at + 1;
            f.read = next->time == -1 ? f.entries : next;
        }
        return out;
    }
    static void short_input(uint8_t status, uint8_t d1, uint8_t d2, uint8_t port, int32_t time)
    {
        midi_input_callback(status | d1 << 8 | d2 << 16 | static_cast<uint32_t>(port) << 24, static_cast<uint32_t>(time));
    }
    // A sysex chunk as the parser hands it: the port, then seven data bytes.
    static void chunk(uint8_t port, std::vector<uint8_t> data)
    {
        data.resize(7, 0);
        uint8_t c[8] = {port};
        std::memcpy(c + 1, data.data(), 7);
        uint32_t first, second;
        std::memcpy(&first, c, 4);
        std::memcpy(&second, c + 4, 4);
        midi_input_callback(first, second);
    }
};

TEST_F(InputTest, ChannelMessagesGoToTheFifoWithTheirSlotAndSystemMessagesNever)
{
    short_input(0x93, 60, 100, 0x12, 500);
    short_input(0x93, 60, 0, 0x12, 520);        // a note-off in note-on form passes as it is
    short_input(0xF8, 0, 0, 0x12, 530);         // real time
    short_input(0xF2, 1, 2, 0x12, 540);         // system common
    input_state.channelMask = 0xFFFF & ~(1u << 4);
    short_input(0xB4, 7, 1, 0x12, 550);         // a channel that is not taken
    input_state.recordTypeMask = 0x7F & ~(1u << 3);   // controllers not recorded
    short_input(0xB3, 7, 1, 0x12, 560);
    input_state.currentRecordSlot = 2;
    short_input(0xE3, 0, 64, 0x12, 570);
    const std::vector<Entry> got = fifo();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].time, 500);
    EXPECT_EQ(got[0].status, 0x93);
    EXPECT_EQ(got[0].data2, 100);
    EXPECT_EQ(got[0].slot, 0);
    EXPECT_EQ(got[1].data2, 0);
    EXPECT_EQ(got[2].status, 0xE3);
    EXPECT_EQ(got[2].slot, 2);
    EXPECT_NE(input_state_cells.activity->load() & kActivityArrived, 0);
}

TEST_F(InputTest, MultiRecordRoutesByChannelByPortOrToEverySlot)
{
    input_state.multiRecord = 1;
    slot_record_state.record_slots[0] = 3;
    slot_record_state.record_slots[2] = 5;
    struct Case {
        int16_t mode;
        uint8_t status, port;
        std::vector<uint8_t> slots;
    };
    const Case cases[] = {
        {1, 0x96, 0x10, {2}},      // channel 6: slot 6 & 3
        {2, 0x90, 0x13, {3}},      // port 3
        {3, 0x90, 0x10, {0, 2}},   // every slot that has an edit slot
        {0, 0x96, 0x13, {0}},      // the current slot
    };
    for (const Case& c : cases) {
        input_state.recordSlotMode = c.mode;
        short_input(c.status, 60, 90, c.port, 10);
        std::vector<uint8_t> slots;
        for (const Entry& e : fifo()) {
            slots.push_back(e.slot);
            EXPECT_EQ(e.status, c.status);
            EXPECT_EQ(e.data2, 90);
        }
        EXPECT_EQ(slots, c.slots) << c.mode;
    }
    EXPECT_EQ(input_state.currentRecordSlot, 0);
}

TEST_F(InputTest, SysexIsCapturedInRecordsOfSixAcrossBlocksAndOtherPortsAreIgnored)
{
    input_state.recordTypeMask = 0xFF;
    // 200 data bytes: more than one block's 192 bytes of records.
    std::vector<uint8_t> data;
    for (int i = 0; i < 200; ++i) data.push_back(static_cast<uint8_t>(i & 0x7F));
    data.push_back(0xF7);
    for (size_t at = 0; at < data.size(); at += 7) {
        chunk(0x11, std::vector<uint8_t>(data.begin() + at, data.begin() + std::min(data.size(), at + 7)));
        if (at == 14) chunk(0x12, {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55});   // another port meanwhile
    }
    const std::vector<Entry> got = fifo();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, 0xF0);
    EXPECT_EQ(got[0].slot, 0);
    // Read the records back: 0xF0 and five bytes each, a link at every payload end.
    const uint8_t* r = get_sysex_start(got[0].data1);
    ASSERT_NE(r, nullptr);
    EventBlock* block = block_of_payload(const_cast<uint8_t*>(r));
    std::vector<uint8_t> back;
    int blocks = 1;
    for (;;) {
        if (r == block->payload + kPayloadBytes) {
            ASSERT_EQ(*r, kForwardLinkMark);
            block = block->forward;
            ASSERT_NE(block, nullptr);
            r = block->payload;
            ++blocks;
        }
        ASSERT_EQ(r[0], 0xF0);
        bool end = false;
        for (int i = 1; i < 6 && !end; ++i) {
            back.push_back(r[i]);
            end = r[i] == 0xF7;
        }
        r += 6;
        if (end) break;
    }
    EXPECT_EQ(back, data);
    EXPECT_EQ(blocks, 2);
    if (r == block->payload + kPayloadBytes) r = block->forward->payload;
    EXPECT_EQ(std::vector<uint8_t>(r, r + 6), std::vector<uint8_t>(6, 0));   // the zero record
    EXPECT_EQ(input_state.sysexPort, -1);
    // A second sysex of the take continues in the same chain, under the next start index.
    chunk(0x12, {0x41, 0x10, 0xF7});
    const std::vector<Entry> second = fifo();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].data1, got[0].data1 + 1);
    const uint8_t* s = get_sysex_start(second[0].data1);
    EXPECT_EQ(std::vector<uint8_t>(s, s + 4), (std::vector<uint8_t>{0xF0, 0x41, 0x10, 0xF7}));
}

TEST_F(InputTest, SysexIsNotCapturedWithoutTheSystemBitOrARunningTake)
{
    chunk(0x11, {0x41, 0xF7});
    input_state.recordTypeMask = 0xFF;
    live_transport_block().recordFlags = 0;
    chunk(0x11, {0x41, 0xF7});
    EXPECT_TRUE(fifo().empty());
    EXPECT_EQ(input_state.sysexPort, -1);
}

// The sysex monitor hook runs inside a callback: what it feeds back in is stacked.
int g_reentered = 0;
void feed_sixteen(uint32_t, uint32_t)
{
    if (g_reentered++ != 0) return;
    for (uint8_t i = 0; i < 16; ++i) midi_input_callback(0x90 | (60u + i) << 8 | 100u << 16, i);
}

TEST_F(InputTest, CallbacksDuringACallbackAreStackedFifteenDeepAndRunNewestFirst)
{
    g_reentered = 0;
    input_state.monitorHook = feed_sixteen;
    input_state.monitorPort = 1;
    chunk(0x01, {0x41, 0xF7});
    const std::vector<Entry> got = fifo();
    ASSERT_EQ(got.size(), 15u);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].data1, 60 + 14 - static_cast<int>(i)) << i;
    EXPECT_EQ(input_state.pendingDropped, 1u);
    EXPECT_EQ(input_state.busy, 0);
    EXPECT_EQ(input_state.reentry.load(), 0);
    input_state.monitorHook = nullptr;
}

TEST_F(InputTest, TheRemoteKeyHoldsRecordingAndRemoteMessagesGoToTheTransport)
{
    uint16_t word = 0;
    bind_request_cells(&word, input_state.remoteMessage);
    // Remote off: nothing is remote, finishing clears the whole key table.
    input_key_table[60] = 90;
    const uint8_t program[4] = {0xC0, 5, 0, 0};
    EXPECT_EQ(remote_check(program), 0);
    EXPECT_EQ(any_input_active(), 1);
    EXPECT_EQ(finish_record_input(), 0);
    EXPECT_EQ(any_input_active(), 0);
    // Remote on: program change 5 is a remote command; the held remote key holds recording.
    input_state.remoteEnabled = 1;
    input_state.remoteMap[5] = 1u << 4;   // status class 0xC0
    EXPECT_EQ(remote_check(program), 1);
    EXPECT_EQ(word & kRequestRemote, kRequestRemote);
    EXPECT_EQ(input_state.remoteMessage[1], 5);
    input_key_table[96] = 100;
    program_context.typeMessage = 0x90 | 60u << 8 | 80u << 16;
    const uint8_t note[4] = {0x90, 60, 80, 0};
    EXPECT_EQ(update_remote_key_state(note), 100);
    EXPECT_EQ(remote_key_entry(), 100);
    // The remote key's own note-off leaves the state as it is; latched mode lets go.
    program_context.typeMessage = 0x80 | 96u << 8;
    input_key_table[96] = 0;
    update_remote_key_state(note);
    EXPECT_EQ(input_state.remoteKeyHeld, 100);
    input_state.remoteLatched = 1;
    update_remote_key_state(note);
    EXPECT_EQ(input_state.remoteKeyHeld, 0);
    input_key_table[96] = 70;
    input_key_table[61] = 50;
    EXPECT_EQ(finish_record_input(), 96);
    EXPECT_EQ(input_key_table[96], 70);
    EXPECT_EQ(input_key_table[61], 0);
    bind_request_cells(nullptr, nullptr);
}

TEST(MidiInputQueue, KeepsSixtyThreeMessagesInOrderAndDropsTheNewestBeyond)
{
    reset_midi_input_queue();
    EXPECT_EQ(pop_midi_input(), 0u);
    for (uint32_t i = 0; i < 64; ++i) push_midi_input(0x90 | i << 8 | 0x03000000u, static_cast<int32_t>(100 + i), static_cast<int32_t>(90 + i));
    EXPECT_EQ(midi_input_dropped(), 1u);
    for (uint32_t i = 0; i < 63; ++i) {
        EXPECT_EQ(pop_midi_input(), 0x90 | i << 8) << i;   // the port byte is not handed out
        EXPECT_EQ(last_midi_input_time(), static_cast<int32_t>(90 + i));
    }
    EXPECT_EQ(pop_midi_input(), 0u);
    push_midi_input(0x80, 0, 0);
    flush_midi_input();
    EXPECT_EQ(pop_midi_input(), 0u);
}

}  // namespace

namespace {

using namespace seq_test;

// add_record_event against a slot player of its own, at record positions the test sets.
class RecordListTest : public SongMemoryTest {
protected:
    void SetUp() override
    {
        SongMemoryTest::SetUp();
        thru_input_client();
        clear_held_record_notes();
        live_transport_block().recordFlags = kRecordingNow;
        live_transport_block().modeFlags = 0;
        live_transport_block().left = 0;
        live_transport_block().right = 1536;
        live_transport_block().takeNumber = 3;
        take_counter = 3;
        slot_ = 0;
        ASSERT_NE(alloc_edit_slot(&slot_), nullptr);
        slot_record_state.record_slots[0] = slot_;
        start_slot_player(slot_);
        player_ = find_slot_player(slot_);
        ASSERT_NE(player_, nullptr);
    }
    void TearDown() override
    {
        live_transport_block().recordFlags = 0;
        live_transport_block().modeFlags = 0;
        slot_record_state.record_slots[0] = -1;
        clear_held_record_notes();
        free_edit_slot(slot_);
        SongMemoryTest::TearDown();
    }
    void record(int32_t position, uint8_t status, uint8_t d1, uint8_t d2, uint8_t slot = 0)
    {
        input_state.recordPosition = position;
        const uint8_t m[4] = {status, d1, d2, slot};
        add_record_event(m);
    }
    std::vector<const EventNode*> nodes() const
    {
        std::vector<const EventNode*> out;
        const EventNode* head = get_edit_list(slot_);
        for (const EventNode* n = head->next; n->next != nullptr; n = n->next) out.push_back(n);
        return out;
    }
    int16_t slot_ = 0;
    TrackPlayer* player_ = nullptr;
};

TEST_F(RecordListTest, EqualPositionsKeepTheirOrderAndASecondNoteOnClosesAHeldKey)
{
    record(100, 0xB0, 1, 1);
    record(100, 0xB0, 1, 2);
    record(50, 0xB0, 1, 0);
    input_key_table[60] = 100;   // the thru library reports the key held
    record(200, 0x90, 60, 80);
    record(260, 0x90, 60, 81);   // closes the first at its own position
    record(300, 0x90, 60, 0);    // closes the second
    input_state.markerSlot = 0;
    record(400, kMarkerEntry, 0x20, 0xBF, 0x02);   // a tempo entry: 24 bits of bpm x 1000
    const auto n = nodes();
    ASSERT_EQ(n.size(), 6u);
    EXPECT_EQ(n[0]->data2, 0);
    EXPECT_EQ(n[1]->data2, 1);
    EXPECT_EQ(n[2]->data2, 2);
    EXPECT_EQ(n[3]->length, 60);
    EXPECT_EQ(n[4]->length, 40);
    EXPECT_EQ(n[4]->flags & kRecordedLengthOpen, 0);
    EXPECT_EQ(n[5]->flags, kRecordedEvent | kRecordedMarker);
    EXPECT_EQ(n[5]->data1 | n[5]->data2 << 8 | n[5]->data3 << 16, 180000);
    for (const EventNode* e : n) EXPECT_EQ(e->aux, 3);
    EXPECT_EQ(held_record_note_count(), 0);
}

TEST_F(RecordListTest, NotesHeldAtStopAreClosedThereAndLongNotesAreCutToTheLongestLength)
{
    record(100, 0x90, 60, 80);
    record(200, 0x91, 60, 80);   // another channel: its own note
    record(300, 0x90, 62, 80);
    close_held_record_notes(100000);
    const auto n = nodes();
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(n[0]->length, kLongestLength);
    EXPECT_EQ(n[2]->length, kLongestLength);
    record(400, 0x90, 64, 80);
    close_held_record_notes(450);
    EXPECT_EQ(nodes()[3]->length, 50);
    EXPECT_EQ(held_record_note_count(), 0);
    // Ending the take closes at the clock's position (0 here, whatever a test before left
    // there), before the note: without a cycle that is no wrap, the note gets the shortest length.
    time_record_now().position = 0;
    live_transport_block().recordFlags = kRecordingNow | kRecordTakeStarted | kRecordEarlyTake;
    record(500, 0x90, 65, 80);
    end_take_flags();
    EXPECT_EQ(live_transport_block().recordFlags, kRecordEarlyTake);
    EXPECT_EQ(nodes()[4]->length, 1);
    EXPECT_EQ(nodes()[4]->flags & kRecordedLengthOpen, 0);
}

TEST_F(RecordListTest, AReplacedLapForgetsTheNotesItHeld)
{
    live_transport_block().modeFlags = kModeCycle;
    cycle_record_modes[0] = 2;
    record(1200, 0x90, 60, 80);     // held when the lap ends
    EXPECT_EQ(held_record_note_count(), 1);
    player_->readPos = const_cast<EventNode*>(nodes()[0]);  // the player's next node: where the new lap stands
    lap_pending[0] = 1;
    record(100, 0xB0, 7, 1);        // the new lap's first event removes the old lap from there
    EXPECT_EQ(held_record_note_count(), 0);
    record(300, 0x80, 60, 0);       // its note-off finds nothing to close
    const auto n = nodes();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0]->status, 0xB0);
    EXPECT_EQ(player_->readPos, get_list_tail(slot_));
}

TEST_F(RecordListTest, SlotsThatRecordNothingOrOnlyMarkersKeepTheirLists)
{
    slot_record_extras[slot_].flags = kSlotRecordsNothing;
    record(100, 0x90, 60, 80);
    slot_record_extras[slot_].flags = kSlotOnlyMarkers;
    record(110, 0x90, 61, 80);
    record(120, kMarkerEntry, 1, 2, 3);
    slot_record_extras[slot_].flags = 0;
    live_transport_block().modeFlags = kModeCycle;
    live_transport_block().right = -1;   // a cycle whose right locator lies before the left
    record(130, 0xB0, 1, 1);
    const auto n = nodes();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0]->status, kMarkerEntry);
    EXPECT_EQ(held_record_note_count(), 0);
}

TEST_F(RecordListTest, SlotListsAndSlotPlayersComeAndGo)
{
    EditSlotRecord* list = alloc_slot_list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->head.next, &list->tail);
    EXPECT_EQ(list->tail.prev, &list->head);
    EXPECT_EQ(list->player, nullptr);
    edit_slot_table.slots[40] = list;   // held, not in use
    free_slot_list(40);
    EXPECT_EQ(edit_slot_table.slots[40], nullptr);
    EXPECT_EQ(alloc_slot_list(), list);   // back on the pool's free list
    free_slot_list(41);                   // no list: nothing happens

    // While the clock stands the player reads on from the output clock.
    record(100, 0xB0, 1, 1);
    record(500, 0xB0, 1, 2);
    output_clock = 2 * 300;
    resync_slot_player(slot_);
    EXPECT_EQ(get_slot_read_node(slot_), nodes()[1]);
    EXPECT_EQ(player_->flags & kPlayerMuted, 0);
    EXPECT_EQ(get_slot_play_range(slot_), &slot_play_ranges[slot_]);

    finish_slot_player(player_);
    EXPECT_EQ(find_slot_player(slot_), nullptr);
    remove_finished_players();
    EXPECT_EQ(slot_list.head.next, &slot_list.tail);
}

TEST_F(RecordListTest, TheDrainTakesItsRecordPositionFromTheTakesWindow)
{
    time_record_now().prerollMs = 0;   // no MIDI delay
    TransportBlock& b = live_transport_block();
    b.left = 1000;
    b.lastTickPosition = 900;
    struct Case {
        int16_t flags;
        int32_t entryTime;
        int32_t position;   // where the event lands
    };
    const Case cases[] = {
        {kRecordingNow, 1200, 1200},
        {kRecordPrePunch, 950, 950},                   // the entry's own time
        {kRecordingNow | kRecordEarlyTake, 1300, 900}, // the last tick, 100 before the left
    };
    uint8_t d = 0;
    for (const Case& c : cases) {
        b.recordFlags = c.flags;
        const uint8_t m[4] = {0xB0, 1, d++, 0};
        write_record_fifo(c.entryTime, m);
        drain_record_fifo();
        const EventNode* got = nullptr;
        for (const EventNode* n : nodes())
            if (n->data2 == m[2]) got = n;
        ASSERT_NE(got, nullptr) << c.flags;
        EXPECT_EQ(got->position, c.position) << c.flags;
    }
    EXPECT_TRUE(record_fifo_empty());
    // The early event lies more than 68 ticks before the left locator: it is the anchor of
    // what is recorded before the left locator now, and the list reads in position order.
    const auto n = nodes();
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(player_->cycleReadPos, n[0]);
    EXPECT_EQ(n[0]->position, 900);
    EXPECT_EQ(n[1]->position, 950);
    EXPECT_EQ(n[2]->position, 1200);
}

}  // namespace

