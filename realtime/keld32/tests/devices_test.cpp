#include <atomic>
#include <string>
#include <vector>

#include "platform/media/midi/midi.h"
#include "platform/registry/registry.h"
#include "realtime/keld32/devices.h"
#include "realtime/keld32/settings.h"
#include "realtime/keld32/tests/keld_fixture.h"
#include "realtime/keldm32/keldm32.h"

namespace {

using keld_test::KeldTest;
namespace mt = plat::midi::test;

// The tests' registry is in memory (settings tests choose a file of their own).
const bool g_memory_registry = plat::reg::use_memory_store();

plat::midi::OutCaps out(const char* name, uint16_t mid = 0, uint16_t pid = 0, uint32_t support = 0,
                        uint16_t technology = plat::midi::kTechMidiPort)
{
    plat::midi::OutCaps c;
    c.name = name;
    c.mid = mid;
    c.pid = pid;
    c.support = support;
    c.technology = technology;
    return c;
}

plat::midi::InCaps in(const char* name, uint16_t mid = 0, uint16_t pid = 0)
{
    plat::midi::InCaps c;
    c.name = name;
    c.mid = mid;
    c.pid = pid;
    return c;
}

class DevicesTest : public KeldTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g_memory_registry);
        plat::reg::use_memory_store();
        KeldTest::SetUp();
    }
    void TearDown() override
    {
        keld::forget_midi_devices();
        KeldTest::TearDown();
    }
    // Lists the devices given, as the first start-up does.
    void list(std::vector<plat::midi::OutCaps> outs, std::vector<plat::midi::InCaps> ins)
    {
        keld::forget_midi_devices();
        mt::set_devices(std::move(outs), std::move(ins));
        keld::list_midi_devices();
    }
    static std::vector<std::string> port_names(const IomDriver* d)
    {
        std::vector<std::string> names;
        const int n = d->outputs > 0 ? d->outputs : d->inputs;
        for (int i = 0; i < n; ++i) names.push_back(d->ports[i].name);
        return names;
    }
    static const keld::DeviceRecord& record(const IomPort& p) { return *static_cast<keld::DeviceRecord*>(p.lowerDevice); }
    // Runs until `count` messages went out of output device `dev` (at most `ms`).
    void run_until_sent(uint32_t dev, size_t count, int ms)
    {
        for (int i = 0; i < ms && mt::captured_count(dev) < count; ++i) run_ms(1);
    }
};

TEST_F(DevicesTest, TheSettingsOrderNameAndHideDevicesAndTheKindRulesApply)
{
    keld::write_setting_text("Output Order", "Total", "2");
    keld::write_setting_text("Output Order", "0", "Second");
    keld::write_setting_text("Output Order", "1", "Off");
    keld::write_setting_text("Inactive Outputs", "Off", "1");
    keld::write_setting_text("Output Names", "Second", "My Synth");
    keld::write_setting_text("Input Names", "Pads", "Drum Pads");
    list({out("Cache", 0, 0, plat::midi::kSupportCache, plat::midi::kTechSynth), out("Second"), out("Dup"),
          out("Dup"), out("Never", 21, 0), out("Off"), out("NoTech", 0, 0, plat::midi::kSupportCache, 4)},
         {in("Special", 24, 39), in("Pads"), in("Other", 24, 40)});
    ASSERT_EQ(keld::device_driver_count(), 2);
    const IomDriver* outs = keld::device_driver(0);
    const IomDriver* ins = keld::device_driver(1);
    EXPECT_EQ(port_names(outs), (std::vector<std::string>{"My Synth", "Cache", "Dup", "NoTech"}));
    EXPECT_EQ(outs->inputs, 0);
    EXPECT_EQ(outs->id, 8);
    EXPECT_STREQ(outs->name, "8");
    EXPECT_EQ(outs->slot, 0);
    const int numbers[] = {1, 0, 2, 6};
    const int kinds[] = {0, 1, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(outs->ports[i].lowerDeviceNumber, numbers[i]) << i;
        EXPECT_EQ(record(outs->ports[i]).kind, kinds[i]) << i;
        EXPECT_EQ(outs->ports[i].outputMode, 1);
    }
    EXPECT_EQ(port_names(ins), (std::vector<std::string>{"Special", "Drum Pads", "Other"}));
    EXPECT_EQ(ins->id, 9);
    EXPECT_EQ(ins->outputs, 0);
    EXPECT_EQ(record(ins->ports[0]).kind, 2);
    EXPECT_EQ(record(ins->ports[2]).kind, 0);
    // Opened with the extension: the rings are the library's.
    EXPECT_NE(record(outs->ports[0]).ring, nullptr);
    EXPECT_NE(record(outs->ports[0]).priority, nullptr);
    EXPECT_NE(record(ins->ports[1]).ring, nullptr);
    EXPECT_EQ(keld::open_device_output(6), &outs->ports[3]);
    EXPECT_EQ(keld::open_device_input(1), &ins->ports[1]);
    EXPECT_EQ(keld::open_device_input(200), nullptr);
}

TEST_F(DevicesTest, TwentyOutputsGiveDriversOfSixteenAndFourInTheSettingsOrder)
{
    std::vector<plat::midi::OutCaps> outs;
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) names.push_back("Out " + std::to_string(i));
    for (const std::string& n : names) outs.push_back(out(n.c_str()));
    keld::write_setting_text("Output Order", "Total", "3");
    keld::write_setting_text("Output Order", "0", "Out 19");
    keld::write_setting_text("Output Order", "1", "Missing");   // no such device: skipped
    keld::write_setting_text("Output Order", "2", "Out 19");    // twice: listed once
    list(outs, {});
    ASSERT_EQ(keld::device_driver_count(), 2);
    const IomDriver* a = keld::device_driver(0);
    const IomDriver* b = keld::device_driver(1);
    EXPECT_EQ(a->outputs, 16);
    EXPECT_EQ(b->outputs, 4);
    EXPECT_EQ(a->id, 8);
    EXPECT_EQ(b->id, 9);
    EXPECT_EQ(IOM(23, 1, nullptr), reinterpret_cast<intptr_t>(b));
    EXPECT_EQ(a->ports[0].lowerDeviceNumber, 19);
    EXPECT_EQ(a->ports[1].lowerDeviceNumber, 0);
    EXPECT_EQ(b->ports[3].lowerDeviceNumber, 18);
}

TEST_F(DevicesTest, AMessageGoesWholeAtItsDueTimeOrAtOnceThroughThePriorityRing)
{
    list({out("Synth")}, {});
    const IomDriver* d = keld::device_driver(0);
    const uint32_t start = plat::clock_ms();
    IOM(2, d->slot, 0, 0x80, 0x3C, 0x00);   // IOM 2 sends at once
    auto send = reinterpret_cast<intptr_t (*)(uint32_t, int16_t)>(reinterpret_cast<keld::TableFn*>(IOM(25))[0]);
    send(static_cast<uint32_t>(d->slot * 16) << 24 | 0x403C90, 0);   // scheduled, preroll later
    run_until_sent(0, 1, 50);
    auto sent = mt::captured(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0x80, 0x3C, 0x00}));
    EXPECT_LE(sent[0].time_ms - start, 2u);
    run_until_sent(0, 2, 700);
    sent = mt::captured(0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x40}));
    // Due at the next millisecond to process plus the preroll; the timer thread processes every
    // millisecond once it has passed, so that one may lie one before the test's own reading.
    EXPECT_GE(sent[1].time_ms - start, 499u);
    EXPECT_LE(sent[1].time_ms - start, 503u);
    EXPECT_EQ(d->ports[0].lastSent, 0u);
    EXPECT_EQ(d->ports[0].outputActive.load(), 0);
}

TEST_F(DevicesTest, SystemExclusiveGoesShortOrInChunksThroughTheOutStructure)
{
    list({out("Synth")}, {});
    const IomDriver* d = keld::device_driver(0);
    std::vector<uint8_t> small(10, 0x21), big(100, 0x33);
    small.front() = big.front() = 0xF0;
    small.back() = big.back() = 0xF7;
    for (int i = 1; i < 99; ++i) big[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(IOM(3, d->slot, 0, small.data(), 10, 0), 0);
    EXPECT_EQ(IOM(3, d->slot, 0, big.data(), 100, 0), 0);
    run_until_sent(0, 3, 100);
    const auto sent = mt::captured(0);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].bytes, small);
    EXPECT_EQ(sent[1].bytes, std::vector<uint8_t>(big.begin(), big.begin() + 64));
    EXPECT_EQ(sent[2].bytes, std::vector<uint8_t>(big.begin() + 64, big.end()));
    // Every node came back to the free list.
    int free = 0;
    for (SendNode* n = reinterpret_cast<IomTable*>(IOM(26))->freeNodes; n != nullptr; n = n->next) ++free;
    EXPECT_EQ(free, kSendNodes);
}

TEST_F(DevicesTest, APortResetAbortsALongSendWaitingForItsDevice)
{
    list({out("Synth")}, {});
    IomDriver* d = keld::device_driver(0);
    std::vector<uint8_t> big(100, 0x10);
    big.front() = 0xF0;
    big.back() = 0xF7;
    IOM(3, d->slot, 0, big.data(), 100, 0);   // pending until the next poll: no time passes
    EXPECT_EQ(IOM(10, d->slot), 0);
    const auto* os = static_cast<keldm::OutStruct*>(record(d->ports[0]).outStruct);
    EXPECT_EQ(os->status, keldm::kAborted);
    int free = 0;
    for (SendNode* n = reinterpret_cast<IomTable*>(IOM(26))->freeNodes; n != nullptr; n = n->next) ++free;
    EXPECT_EQ(free, kSendNodes);
    EXPECT_EQ(IOM(0, d->slot), 0);
    run_ms(20);
    EXPECT_EQ(mt::captured_count(0), 0u);
}

TEST_F(DevicesTest, ADeviceThatFailsToOpenKeepsANullRingAndTheOthersWork)
{
    keld::forget_midi_devices();
    mt::set_devices({out("Broken"), out("Good")}, {in("BrokenIn"), in("GoodIn")});
    mt::refuse_open(true, 0, true);
    mt::refuse_open(false, 0, true);
    keld::list_midi_devices();
    const IomDriver* outs = keld::device_driver(0);
    const IomDriver* ins = keld::device_driver(1);
    EXPECT_EQ(record(outs->ports[0]).ring, nullptr);
    EXPECT_NE(record(outs->ports[1]).ring, nullptr);
    EXPECT_EQ(record(ins->ports[0]).ring, nullptr);
    EXPECT_NE(record(ins->ports[1]).ring, nullptr);
    IOM(2, outs->slot, 0, 0x90, 0x40, 0x40);   // goes nowhere, harms nothing
    IOM(2, outs->slot, 1, 0x90, 0x41, 0x40);
    std::vector<uint8_t> big(40, 0x05);
    big.front() = 0xF0;
    big.back() = 0xF7;
    IOM(3, outs->slot, 0, big.data(), 40, 0);
    mt::inject(1, plat::clock_ms(), {0x90, 0x30, 0x31});
    run_until_sent(1, 1, 50);
    run_ms(3);
    EXPECT_EQ(mt::captured(0).size(), 0u);
    ASSERT_EQ(mt::captured(1).size(), 1u);
    EXPECT_EQ(mt::captured(1)[0].bytes, (std::vector<uint8_t>{0x90, 0x41, 0x40}));
    EXPECT_EQ(IOM(7, ins->slot, 1, 0), 3);   // the working input's bytes wait in its port
    EXPECT_EQ(IOM(7, ins->slot, 0, 0), 0);
    mt::refuse_open(true, 0, false);
    mt::refuse_open(false, 0, false);
}

// Writes an input record into a device's input ring (the library writes nothing meanwhile).
void put_input(keldm::RingHeader* ring, uint32_t ms, std::vector<uint8_t> bytes)
{
    uint32_t message = bytes[0];
    const bool sysex = bytes[0] == 0xF0;
    if (sysex)
        message |= static_cast<uint32_t>(bytes.size()) << 16;
    else
        for (size_t i = 1; i < bytes.size(); ++i) message |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    keldm::ring_write(ring, 8 + (sysex ? static_cast<uint32_t>(bytes.size()) : 0), [&](keldm::RingWriter& w) {
        w.u32(ms);
        w.u32(message);
        if (sysex) w.bytes(bytes.data(), bytes.size());
    });
}

TEST_F(DevicesTest, InputIsStampedAtItsArrivalLessThePrerollAtMostTwoSecondsBack)
{
    list({}, {in("Keys")});
    IomDriver* d = keld::device_driver(0);
    IomPort& port = d->ports[0];
    keldm::RingHeader* ring = record(port).ring;
    ASSERT_NE(ring, nullptr);
    TM(0);
    run_ms(4000);
    const int32_t preroll = rec().prerollMs;
    const uint32_t next = keld::next_ms_to_process();
    struct Case {
        uint32_t back;          // arrival, ms before the next millisecond
        uint32_t stampedBack;   // the millisecond whose history stamps it
    };
    for (const Case c : {Case{100, 100}, Case{3000, 2046}, Case{0, 1}}) {
        rec().largestLateness = 0;
        put_input(ring, next - c.back + static_cast<uint32_t>(preroll), {0x90, 0x3C, 0x40});
        keld::poll_device_inputs();
        const keld::HistoryPoint expected = keld::history_at(next - c.stampedBack);
        EXPECT_EQ(port.positionStamp, expected.position) << c.back;
        EXPECT_EQ(port.timeStamp, expected.time) << c.back;
        EXPECT_EQ(rec().largestLateness, static_cast<int32_t>(c.back)) << c.back;
    }
    TM(1);
    // One record a poll; clock and piece-0 quarter frames mark the input stamp; the statuses
    // that are never passed on are dropped; system exclusive arrives whole.
    while (IOM(5, d->slot, 0) >= 0) {
    }
    put_input(ring, 1234, {0xF8});
    put_input(ring, 1300, {0xF1, 0x10});
    put_input(ring, 1400, {0xF1, 0x05});
    put_input(ring, 1500, {0xF4});
    put_input(ring, 1600, {0xF0, 0x43, 0x12, 0xF7});
    keld::poll_device_inputs();
    EXPECT_EQ(rec().inputStamp, 1234);
    keld::poll_device_inputs();
    EXPECT_EQ(rec().inputStamp, 1234);
    for (int i = 0; i < 3; ++i) keld::poll_device_inputs();
    EXPECT_EQ(rec().inputStamp, 1400);
    std::vector<int> bytes;
    for (intptr_t b; (b = IOM(5, d->slot, 0)) >= 0;) bytes.push_back(static_cast<int>(b));
    EXPECT_EQ(bytes, (std::vector<int>{0xF0, 0x43, 0x12, 0xF7}));   // sync bytes go to the sync, not the ring
}

}  // namespace

namespace {

std::atomic<uint32_t> g_passes{0};
void count_pass() { g_passes.fetch_add(1); }
std::vector<uint32_t> g_call_ms;   // virtual ms of each task call, on the timer thread
void note_call(TmTask*) { g_call_ms.push_back(plat::VirtualClock::instance().now_ms()); }
size_t instants(size_t from)
{
    size_t n = 0;
    for (size_t i = from; i < g_call_ms.size(); ++i) n += i == from || g_call_ms[i] != g_call_ms[i - 1];
    return n;
}

// Stopped and quiet, at the usual sleep time: the timer and the library's service wake a few
// times a second, not every millisecond; arriving input, and a start, are served at once and
// bring the millisecond steps back, and the stopped time not yet processed at a start does not
// play as the song's first milliseconds.
TEST_F(DevicesTest, AQuietExtensionSleepsAndWakesForInputAndAStart)
{
    list({out("Synth")}, {in("Keys")});
    const IomDriver* ins = keld::device_driver(1);
    TmTask task{};
    task.clock = note_call;
    task.tick = note_call;
    task.divider = 1;
    task.timeBase = 1;   // real time: a clock call every subframe, stepped in 400 ms of 1000
    const auto id = static_cast<int16_t>(TM(32, &task, 7));
    ASSERT_GT(id, 0);
    TM(51, 19);
    run_ms(2100);   // past the hold of the listing's output
    g_call_ms.clear();
    keldm::set_pass_hook(count_pass);
    g_passes = 0;
    run_ms(1000);
    EXPECT_LE(instants(0), 1000u / 19 + 2);
    EXPECT_LE(g_passes.load(), 2 * (1000 / keldm::kIdleLookMs + 2));
    EXPECT_GE(g_call_ms.size(), 1990u);   // every subframe was still counted, in bursts

    const uint32_t at = plat::clock_ms() + 30;
    mt::inject(0, at, {0x90, 0x30, 0x31});
    run_ms(32);
    EXPECT_EQ(IOM(7, ins->slot, 0, 0), 3);   // parsed into the port within its millisecond
    size_t from = g_call_ms.size();
    run_ms(500);
    EXPECT_GE(instants(from), 195u);   // input keeps the millisecond steps for a while

    run_ms(2010);
    TM(2);   // the song starts at once, and its first millisecond is the one it started in
    run_ms(3);
    EXPECT_GE(rec().time, 4);
    EXPECT_LE(rec().time, 6);
    TM(1);
    keldm::set_pass_hook(nullptr);
    TM(33, static_cast<int>(id));
}

}  // namespace
