// Drivers, ports and MIDI output.

#include <atomic>

#include "platform/media/midi/midi.h"
#include "realtime/keld32/lower_midi.h"
#include "realtime/keld32/tests/keld_fixture.h"
#include "realtime/keldm32/keldm32.h"

namespace {

using namespace keld_test;

// A driver of the test with its own ports and rings.
struct TestDriver {
    IomDriver driver{};
    IomPort ports[2]{};
    uint8_t in[2][64]{};
    uint8_t out[2][64]{};
    explicit TestDriver(int16_t id, int16_t inputs = 2, const char* name = "Test driver")
    {
        driver.ports = ports;
        driver.id = id;
        driver.hasPorts = 1;
        driver.inputs = inputs;
        driver.outputs = 2;
        std::strcpy(driver.name, name);
        for (int i = 0; i < 2; ++i) {
            ports[i].inStart = in[i];
            ports[i].inEnd = in[i] + sizeof in[i];
            ports[i].outStart = out[i];
            ports[i].outEnd = out[i] + sizeof out[i];
        }
    }
};

class PortsTest : public KeldTest {
protected:
    void TearDown() override
    {
        for (IomDriver* d : registered_) IOM(27, d);
        KeldTest::TearDown();
    }
    int16_t add(TestDriver& d)
    {
        if (IOM(20, &d.driver) != 0) return -1;
        registered_.push_back(&d.driver);
        return d.driver.slot;
    }
    static std::vector<uint8_t> take_all(IomPort* port)
    {
        std::vector<uint8_t> bytes;
        for (int32_t b; (b = keld::next_output_byte(port)) >= 0;) bytes.push_back(static_cast<uint8_t>(b));
        return bytes;
    }
    std::vector<IomDriver*> registered_;
};

// The slot a driver without a fixed slot takes: the first given back from slot 8 on, else
// the next one.
int16_t next_free_slot()
{
    const IomTable& table = keld::iom_table();
    for (int16_t i = 8; i < table.slotCount; ++i)
        if (std::strcmp(table.drivers[i]->name, "No Device") == 0) return i;
    return table.slotCount;
}

TEST_F(PortsTest, DriversTakeTheirFixedSlotOrTheNextOne)
{
    // Two drivers without a fixed slot; the first gives its slot back.
    TestDriver first(0), second(0);
    const int16_t free = next_free_slot();
    EXPECT_EQ(add(first), free);
    const int16_t after = next_free_slot();
    EXPECT_GT(after, free);
    EXPECT_EQ(add(second), after);
    ASSERT_EQ(IOM(27, &first.driver), 0);
    // A fixed id claims its own slot, not the one given back, and the count stays.
    const int16_t count = keld::iom_table().slotCount;
    TestDriver fixed(9);
    EXPECT_EQ(add(fixed), 1);
    EXPECT_EQ(keld::iom_table().slotCount, count);
    // The slot given back is taken again by the next driver without a fixed slot.
    TestDriver third(0);
    EXPECT_EQ(add(third), free);
    EXPECT_EQ(IOM(27, &first.driver), -2);
    EXPECT_EQ(reinterpret_cast<IomDriver*>(IOM(23, -1, "Test driver")), &fixed.driver);
    EXPECT_EQ(reinterpret_cast<IomDriver*>(IOM(23, 7, nullptr))->id, 15);
    EXPECT_EQ(IOM(23, 40, nullptr), -2);
    // Listing by kind: time-code and clock sources are built in.
    EXPECT_EQ(std::string(reinterpret_cast<IomDriver*>(IOM(22, 2, 1))->name), "MIDI Timecode");
    EXPECT_EQ(std::string(reinterpret_cast<IomDriver*>(IOM(22, 2, 0))->name), "MMC");
    EXPECT_EQ(IOM(22, 2, 0), -2);
    EXPECT_EQ(std::string(reinterpret_cast<IomDriver*>(IOM(22, 1, 1))->name), "MIDI Clock");
}

TEST_F(PortsTest, RunningStatusLeavesOutARepeatedStatusUnlessTheModeSaysOtherwise)
{
    TestDriver d(0);
    const int16_t slot = add(d);
    ASSERT_GE(slot, 8);
    for (int mode : {0, 1}) {
        ASSERT_EQ(IOM(11, slot, 0, mode), 0);
        EXPECT_EQ(IOM(11, slot, 0, 2), mode);
        IOM(2, slot, 0, 0x90, 0x40, 0x7F);
        IOM(2, slot, 0, 0x90, 0x41, 0x7F);
        const auto bytes = take_all(&d.ports[0]);
        EXPECT_EQ(bytes.size(), mode == 0 ? 5u : 6u) << "mode " << mode;
        EXPECT_EQ(IOM(4, slot, 0), 0);   // idle again once everything was taken
    }
    // A real-time status neither uses nor keeps a running status.
    IOM(11, slot, 0, 0);
    IOM(2, slot, 0, 0x90, 0x40, 0x7F);
    IOM(2, slot, 0, 0xF8, 0xFF, 0xFF);
    IOM(2, slot, 0, 0x90, 0x41, 0x7F);
    EXPECT_EQ(take_all(&d.ports[0]), (std::vector<uint8_t>{0x90, 0x40, 0x7F, 0xF8, 0x90, 0x41, 0x7F}));
    // A program change has one data byte.
    IOM(2, slot, 1, 0xC3, 0x05, 0xFF);
    EXPECT_EQ(take_all(&d.ports[1]), (std::vector<uint8_t>{0xC3, 0x05}));
}

TEST_F(PortsTest, InputPortBitsDoubleAndARemovedDriversBitsGoToTheNextOne)
{
    const uint32_t next = keld::iom_table().nextInputBit;
    TestDriver d(0, 2);
    const int16_t slot = add(d);
    EXPECT_EQ(IOM(21, slot, 0), static_cast<intptr_t>(next));
    EXPECT_EQ(IOM(21, slot, 1), static_cast<intptr_t>(next << 1));
    EXPECT_EQ(IOM(21, slot, 2), -2);
    EXPECT_EQ(keld::iom_table().nextInputBit, next << 2);
    EXPECT_EQ(IOM(21, 7, 0), 0x10000);   // the built-in loopback inputs
    EXPECT_EQ(IOM(21, 7, 1), 0x20000);
    // Drivers that come and go, more of them than there are bits: every one gets bits no other
    // input holds, never the loopback inputs' and never none.
    TestDriver kept(0, 2);
    add(kept);
    const uint32_t keptBits = kept.ports[0].inputBit | kept.ports[1].inputBit;
    const uint32_t held = keptBits | 0x30000u | d.ports[0].inputBit | d.ports[1].inputBit;
    uint32_t first = 0;
    for (int round = 0; round < 40; ++round) {
        TestDriver passing(0, 2);
        ASSERT_EQ(IOM(20, &passing.driver), 0);
        const uint32_t a = passing.ports[0].inputBit, b = passing.ports[1].inputBit;
        EXPECT_NE(a, 0u) << round;
        EXPECT_NE(b, 0u) << round;
        EXPECT_NE(a, b) << round;
        EXPECT_EQ((a | b) & held, 0u) << round;
        if (round == 0) first = a | b;
        EXPECT_EQ(a | b, first) << round;   // the bits the driver before gave back
        ASSERT_EQ(IOM(27, &passing.driver), 0);
    }
    // A removed driver's bits are the next driver's.
    ASSERT_EQ(IOM(27, &d.driver), 0);
    registered_.erase(registered_.begin());
    EXPECT_EQ(keld::iom_table().nextInputBit, next);
    TestDriver again(0, 1);
    add(again);
    EXPECT_EQ(again.ports[0].inputBit, next);
}

TEST_F(PortsTest, ALongBlockReservesThePortUntilItIsClosed)
{
    TestDriver d(0);
    const int16_t slot = add(d);
    static const uint8_t data[10] = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(IOM(3, slot, 0, data, 0, 10), 0);
    EXPECT_EQ(IOM(1, slot, 0, 0xF8), -3);
    EXPECT_EQ(IOM(2, slot, 0, 0x90, 1, 1), -3);
    EXPECT_EQ(IOM(3, slot, 0, data, 3, 0), -3);
    EXPECT_EQ(IOM(7, slot, 0, 1), 11);   // the queued send's count + 1
    EXPECT_EQ(take_all(&d.ports[0]).size(), 10u);
    EXPECT_EQ(IOM(4, slot, 0), -3);
    ASSERT_EQ(IOM(3, slot, 0, data, 0, 0), 0);
    EXPECT_EQ(IOM(1, slot, 0, 0xF8), 0);
    EXPECT_EQ(IOM(4, slot, 0), -1);      // sending
}

int16_t endless(SendNode*) { return 0x7F; }

TEST_F(PortsTest, ARefusedBlockLeavesThePortAsItWas)
{
    TestDriver d(0);
    const int16_t slot = add(d);
    static const uint8_t data[4] = {0xF0, 1, 2, 0xF7};
    // No data: neither a long block nor a short one is opened or sent.
    EXPECT_EQ(IOM(3, slot, 0, nullptr, 0, 4), -1);
    EXPECT_EQ(IOM(3, slot, 0, nullptr, 4, 0), -1);
    EXPECT_EQ(IOM(4, slot, 0), 0);
    // Within an open block, a piece without data is refused and the block stays open.
    ASSERT_EQ(IOM(3, slot, 0, data, 0, 4), 0);
    EXPECT_EQ(take_all(&d.ports[0]).size(), 4u);
    EXPECT_EQ(IOM(3, slot, 0, nullptr, 0, 4), -1);
    EXPECT_EQ(IOM(4, slot, 0), -3);
    ASSERT_EQ(IOM(3, slot, 0, data, 0, 0), 0);
    // No free send node: the block is not opened.
    for (int i = 0; i < 63; ++i) ASSERT_EQ(IOM(18, slot, 1, reinterpret_cast<void*>(endless), nullptr, 1, 1), 0) << i;
    EXPECT_EQ(IOM(3, slot, 0, data, 0, 4), -1);
    EXPECT_EQ(IOM(4, slot, 0), 0);
    EXPECT_EQ(IOM(1, slot, 0, 0xF8), 0);
}

TEST_F(PortsTest, SixtyThreeQueuedSendsUseUpTheNodes)
{
    TestDriver d(0);
    const int16_t slot = add(d);
    for (int i = 0; i < 63; ++i) ASSERT_EQ(IOM(18, slot, 0, reinterpret_cast<void*>(endless), nullptr, 1, 1), 0) << i;
    EXPECT_EQ(IOM(18, slot, 0, reinterpret_cast<void*>(endless), nullptr, 1, 1), -1);
    EXPECT_EQ(IOM(18, slot, 5, reinterpret_cast<void*>(endless), nullptr, 1, 1), -2);
    IOM(10, slot);   // closing gives every node back
    IOM(0, slot);
    EXPECT_EQ(IOM(18, slot, 0, reinterpret_cast<void*>(endless), nullptr, 1, 1), 0);
}

TEST_F(PortsTest, AFullRingDropsTheNewByteAndKeepsTheUnreadOnes)
{
    TestDriver d(0);
    const int16_t slot = add(d);
    for (int i = 0; i < 100; ++i) IOM(2, slot, 0, 0xF8, 0xFF, 0xFF);
    const auto bytes = take_all(&d.ports[0]);
    EXPECT_EQ(bytes.size(), 63u);   // one byte of the ring stays free
    EXPECT_EQ(d.ports[0].outDropped.load(), 37u);
}

// An output-ready function that answers every note with a second message to its own port.
std::atomic<int> g_ready_calls{0};
void echo_ready(IomPort* port)
{
    if (g_ready_calls.fetch_add(1) == 0) keld::send_packed(0x00007FB0u | static_cast<uint32_t>(port->outputId) << 24, 0);
}

TEST_F(PortsTest, ASendFromInsideASendToTheSamePortIsDeliveredAfterIt)
{
    g_ready_calls = 0;
    TestDriver d(0);
    const int16_t slot = add(d);
    d.ports[0].outputReady = echo_ready;
    IOM(2, slot, 0, 0x90, 0x40, 0x7F);
    EXPECT_EQ(take_all(&d.ports[0]), (std::vector<uint8_t>{0x90, 0x40, 0x7F, 0xB0, 0x7F, 0x00}));
}

std::vector<std::pair<int32_t, int32_t>> g_inputs;
void record_input(int32_t message, int32_t stamp, IomPort*) { g_inputs.push_back({message, stamp}); }

TEST_F(PortsTest, AMessageToTheLoopbackOutputArrivesParsedAtItsInput)
{
    g_inputs.clear();
    IomClient client{};
    client.portMask = 0x10000;
    client.callback = record_input;
    client.stampKind = 0;
    const auto key = static_cast<int16_t>(IOM(16, &client, 3));
    ASSERT_GT(key, 0);
    TM(3, 777);
    IOM(2, 7, 0, 0x91, 0x3C, 0x64);
    IOM(2, 7, 1, 0x92, 0x3C, 0x64);   // the other loopback port: another bit
    ASSERT_EQ(g_inputs.size(), 1u);
    EXPECT_EQ(g_inputs[0].first, 0x70643C91);
    EXPECT_EQ(g_inputs[0].second, 777);
    EXPECT_EQ(IOM(5, 7, 0), 0x91);   // the raw bytes wait in the input ring
    EXPECT_EQ(IOM(7, 7, 0, 0), 2);
    EXPECT_EQ(IOM(17, key), 0);
    EXPECT_EQ(IOM(17, key), -1);
}

TEST_F(PortsTest, MessagesLeaveThroughTheLowerLibraryWithRunningStatusExpanded)
{
    namespace mt = plat::midi::test;
    plat::midi::OutCaps caps;
    caps.name = "Out";
    mt::set_devices({caps}, {});
    static keld::LowerOutput out;
    out = {};
    TestDriver d(0);
    d.ports[0].outputReady = [](IomPort* port) { keld::lower_transfer_output(port, out, keld::clock_now() + 2); };
    const int16_t slot = add(d);
    out.normal = static_cast<keldm::RingHeader*>(OpenOut16(0, static_cast<uint32_t>(slot * 16), 0));
    out.priority = static_cast<keldm::RingHeader*>(GetPriorityBuffer16(0));
    ASSERT_NE(out.normal, nullptr);
    ASSERT_NE(out.priority, nullptr);
    auto send = reinterpret_cast<intptr_t (*)(uint32_t, int16_t)>(reinterpret_cast<keld::TableFn*>(IOM(25))[0]);
    const uint32_t port = static_cast<uint32_t>(slot * 16) << 24;
    send(port | 0x7F3C90, 0);       // scheduled
    send(port | 0x7F4090, 0);
    IOM(2, slot, 0, 0x80, 0x3C, 0x00);   // at once
    for (int i = 0; i < 50 && mt::captured_count(0) < 3; ++i) run_ms(1);
    CloseOut16(0);
    keldm::shutdown();
    const auto sent = mt::captured(0);
    ASSERT_EQ(sent.size(), 3u);
    // The message sent at once goes before the two that wait for their due time.
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0x80, 0x3C, 0x00}));
    EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x7F}));
    EXPECT_EQ(sent[2].bytes, (std::vector<uint8_t>{0x90, 0x40, 0x7F}));
}

}  // namespace

namespace {

std::vector<std::pair<uint32_t, uint32_t>> g_lower_inputs;
void record_lower_input(int32_t first, int32_t second, IomPort*)
{
    g_lower_inputs.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(second)});
}

TEST_F(PortsTest, InputFromTheLowerLibraryIsParsedAcrossItsPieces)
{
    namespace mt = plat::midi::test;
    plat::midi::InCaps caps;
    caps.name = "In";
    mt::set_devices({}, {caps});
    TestDriver d(0, 1);
    const int16_t slot = add(d);
    auto* in = static_cast<keldm::RingHeader*>(OpenIn16(0, static_cast<uint32_t>(slot * 16), 0, d.ports[0].inputBit));
    ASSERT_NE(in, nullptr);
    g_lower_inputs.clear();
    IomClient client{};
    client.portMask = d.ports[0].inputBit;
    client.callback = record_lower_input;
    const auto key = IOM(16, &client, 0);
    // 300 bytes of system exclusive come in two pieces (256 + 44), then a note.
    std::vector<uint8_t> sysex(300, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    mt::inject(0, plat::clock_ms(), sysex);
    mt::inject(0, plat::clock_ms(), {0x90, 0x3C, 0x40});
    int taken = 0;
    for (int i = 0; i < 20 && taken < 3; ++i) {
        run_ms(1);
        taken += keld::lower_poll_input(&d.ports[0], in);
    }
    CloseIn16(0);
    keldm::shutdown();
    IOM(17, static_cast<int>(key));
    EXPECT_EQ(taken, 3);
    // 298 data bytes: 42 full chunks of 7, then one with the last four and 0xF7.
    ASSERT_EQ(g_lower_inputs.size(), 44u);
    const uint32_t id = static_cast<uint32_t>(slot * 16) & 0x7F;
    EXPECT_EQ(g_lower_inputs[0].first, 0x11111100u | id);
    EXPECT_EQ(g_lower_inputs[42].second, 0x1111F711u);   // data, 0xF7, then bytes left from before
    EXPECT_EQ(g_lower_inputs[43].first, 0x00403C90u | static_cast<uint32_t>(slot * 16) << 24);
}

TEST_F(PortsTest, TheTimerRunsOnTheLowerLibrarysClockOnceBound)
{
    ASSERT_TRUE(keld::use_lower_clock());
    const auto* word = static_cast<const uint32_t*>(GetTime16());
    TM(2);   // running: the timer holds the library's clock, which moves every millisecond
    run_ms(5);
    EXPECT_EQ(keld::clock_now(), keldm::load(*word));
    EXPECT_LE(plat::clock_ms() - keld::clock_now(), 2u);
    TM(1);
    keld::set_clock_word(nullptr);
    keldm::shutdown();
}

std::vector<uint32_t> g_clicks;
void record_click(int32_t message, int32_t, IomPort*) { g_clicks.push_back(static_cast<uint32_t>(message)); }

TEST_F(PortsTest, TheMidiClickSoundsOnEveryBeatAndLetsTheNoteGo)
{
    g_clicks.clear();
    IomClient client{};
    client.portMask = 0x10000;   // the loopback input 0
    client.callback = record_click;
    const auto key = IOM(16, &client, 0);
    EXPECT_EQ(TM(30, 0x50402A99, 0x50402A99), -2);   // slot 5 has no outputs
    ASSERT_EQ(TM(30, 0x70402A90, 0x70402A91), 0);
    TM(3, 0);
    TM(2);
    run_ms(1100);   // beats at 384 and 768 (and the downbeat at the start)
    TM(1);
    TM(30, 0, 0);
    IOM(17, static_cast<int>(key));
    ASSERT_EQ(g_clicks.size(), 6u);
    EXPECT_EQ(g_clicks[0], 0x70402A91u);   // the bar start
    EXPECT_EQ(g_clicks[1], 0x70002A91u);   // and its release
    EXPECT_EQ(g_clicks[2], 0x70402A90u);
    EXPECT_EQ(g_clicks[3], 0x70002A90u);
}

}  // namespace

namespace {

TEST_F(PortsTest, APortTakesAnotherRingAndGetsItsDefaultBack)
{
    TestDriver d(0);
    const int16_t slot = add(d);
    EXPECT_EQ(reinterpret_cast<IomPort*>(IOM(15, slot, 1, 1)), &d.ports[1]);
    EXPECT_EQ(IOM(15, slot, 2, 1), -2);
    EXPECT_EQ(IOM(15, slot, 2, 0), -2);
    uint8_t other[8];
    ASSERT_EQ(IOM(8, slot, 0, 1, other, 8), 0);
    for (int i = 0; i < 10; ++i) IOM(1, slot, 0, 0xF8);
    EXPECT_EQ(IOM(7, slot, 0, 1), 7);   // a ring of 8 holds 7
    EXPECT_EQ(IOM(8, slot, 0, 1, d.out[0], 64), -1);   // not while the output is active
    EXPECT_EQ(take_all(&d.ports[0]).size(), 7u);
    ASSERT_EQ(IOM(9, slot, 0, 1), 0);
    EXPECT_EQ(d.ports[0].outStart, d.out[0]);
    // Input rings likewise; IOM 5 and 6 read them.
    ASSERT_EQ(IOM(8, slot, 0, 0, other, 8), 0);
    EXPECT_EQ(IOM(6, slot, 0), -1);
    keld::feed_input_byte(&d.ports[0], 0xC1);
    keld::feed_input_byte(&d.ports[0], 0x05);
    EXPECT_EQ(IOM(6, slot, 0), 0);
    EXPECT_EQ(IOM(7, slot, 0, 0), 2);
    EXPECT_EQ(IOM(5, slot, 0), 0xC1);
    EXPECT_EQ(IOM(5, slot, 0), 0x05);
    EXPECT_EQ(IOM(5, slot, 0), -1);
    EXPECT_EQ(IOM(5, slot, 7), -2);
    ASSERT_EQ(IOM(9, slot, 0, 0), 0);
    EXPECT_EQ(d.ports[0].inStart, d.in[0]);
}

}  // namespace
