/*
 * Drives DriverCore through its whole life, from making and opening ports to attaching channels,
 * starting, stopping and reading positions. Most tests give the core scripted ports that write
 * each logged call into one shared log, so the order of calls across ports can be compared with an
 * expected list. A port fails an operation only when the test has scripted a result for it, which
 * is how the error paths are reached. The last two tests use output ports found on in-process
 * devices instead, and compare the samples the devices played with what the host callback wrote.
 * In both kinds the order is the same: create, open, attach channels, start, stop.
 */
#include "drivers/dsound/driver_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "drivers/dsound/tests/dsound_fixture.h"
#include "platform/base/clock.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"
#include "platform/base/thread.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/win.h"

namespace dravdx::testing {
namespace {

namespace pw = plat::win;

// The ports' calls in order. The buffer-switch thread calls ports beside the test's thread,
// so the log takes a lock.
class CallLog {
public:
    // Takes the line by value and moves it in, so the lock covers only the append.
    void push(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    // Returns a copy, so a test can walk or compare the lines without holding the lock while the
    // switch thread goes on logging.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Compares through lines() and therefore under the lock; PrintTo does the same, so a failed
    // EXPECT_EQ shows the logged lines.
    bool operator==(const std::vector<std::string>& other) const { return lines() == other; }
    friend void PrintTo(const CallLog& log, std::ostream* out) { ::testing::internal::UniversalPrint(log.lines(), out); }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A port that logs each call as "<name> <operation>" and answers what the test scripted.
class ScriptedPort final : public DravPort {
public:
    // Names longer than the port's fields are cut by snprintf rather than overrunning them. The
    // log is kept by reference and has to outlive the port.
    ScriptedPort(const DravPortRecord* r, CallLog& log) : DravPort(r), log_(log) {
        kind = r->kind;
        std::snprintf(deviceName, sizeof deviceName, "%s", r->deviceName);
        std::snprintf(aliasName, sizeof aliasName, "%s", r->aliasName);
    }
    // The key is the exact text passed to call(), arguments included: "format 32000" fails that
    // one rate and leaves 48000 working.
    std::map<std::string, uint32_t> results;   // operation -> result (0 when not listed)
    uint32_t frames = 0;
    uint32_t position = 0;
    PortFormat lastSet{};
    plat::Event event{false, false};

    uint32_t open(uint16_t index, uintptr_t w, int32_t rate, uint16_t mode, plat::Event** e) override {
        openCommon(index, w, rate, mode);
        // A scripted refusal returns before the open flag is set and before *e is written, so the
        // caller sees no event from a port that failed.
        if (uint32_t r = call("open")) return r;
        set(kPortOpen);
        *e = &event;
        return 0;
    }
    uint32_t close() override { return call("close"); }
    uint32_t prepare() override { return step("prepare", kPortPrepared); }
    uint32_t unprepare() override {
        // The flags go before the scripted result is looked up, so the port counts as unprepared
        // and disarmed even when the operation reports an error. stop() and release() work the
        // same way.
        clear(kPortPrepared | kPortArmed);
        return call("unprepare");
    }
    uint32_t resetBlocks() override { return call("resetBlocks"); }
    // The argument becomes part of the logged name, so a test can see which variant the core used
    // and can fail "start0" without touching "start1".
    uint32_t arm(int32_t flag) override { return step(flag ? "arm1" : "arm0", kPortArmed); }
    uint32_t start(int32_t flag) override { return step(flag ? "start1" : "start0", kPortRunning); }
    uint32_t stop() override {
        clear(kPortRunning);
        return call("stop");
    }
    uint32_t allocate(uint16_t entry) override {
        // Stored whether or not the allocation is then refused; only the allocated flag depends on
        // the result.
        hostEntry = entry;
        return step("allocate " + std::to_string(entry), kPortAllocated);
    }
    uint32_t release() override {
        clear(kPortAllocated);
        return call("release");
    }
    int32_t lockBlock(LockRequest*) override { return 0; }
    int32_t unlockBlock(LockRequest*) override { return 0; }
    uint32_t format(uint16_t, PortFormat* f) override {
        // Remembers what was asked for even if it is refused. portFormat changes only on success,
        // so the two differ after a refusal.
        lastSet = *f;
        if (uint32_t r = call("format " + std::to_string(f->rate))) return r;
        portFormat = *f;
        return 0;
    }
    uint32_t detectBufferSize(void*, int32_t) override { return 0; }
    uint32_t bufferFrames(const PortFormat*) override { return frames; }
    uint32_t setBufferFrames(int32_t, int32_t n, uint16_t c) override {
        return call("setBufferFrames " + std::to_string(n) + " " + std::to_string(c));
    }
    uint32_t bufferReady(int32_t) override { return call("bufferReady"); }
    uint32_t blockDone(DravPort*, HeaderRing::Header*) override { return 0; }
    uint32_t readPosition(uint16_t, uint32_t* p, double* t) override {
        // On a scripted error the outputs stay untouched. Otherwise the time is a tenth of the
        // position, so 4410 gives 441.0.
        if (uint32_t r = call("readPosition")) return r;
        *p = position;
        *t = position / 10.0;
        return 0;
    }
    uint32_t resetState() override { return call("resetState"); }
    uint32_t transfer(uint16_t, HeaderRing::Header*) override { return 0; }

private:
    // Logs first and looks up the result afterwards, so refused calls appear in the log too. An
    // operation without an entry succeeds with 0.
    uint32_t call(const std::string& op) {
        log_.push(std::string(record.deviceName) + " " + op);
        const auto it = results.find(op);
        return it == results.end() ? 0 : it->second;
    }
    // Shared by the operations that raise a state flag: the flag is set only when the result is 0,
    // and an earlier flag is not cleared on failure.
    uint32_t step(const std::string& op, uint32_t flag) {
        const uint32_t r = call(op);
        if (r == 0) set(flag);
        return r;
    }
    CallLog& log_;
};

// Both names are the same text, and the maximum channel count equals the count in use. The format
// is stereo whatever the channel count, so a six-channel record still says 2 there.
DravPortRecord portRecord(const char* name, uint16_t kind, uint16_t channels, uint16_t active = 1) {
    DravPortRecord r{};
    std::snprintf(r.deviceName, sizeof r.deviceName, "%s", name);
    std::snprintf(r.aliasName, sizeof r.aliasName, "%s", name);
    r.kind = kind;
    r.channelsInUse = channels;
    r.maxChannels = channels;
    r.active = active;
    r.format = {2, 44100, 16};
    return r;
}

// Clears the list before giving it a new array. An empty vector leaves a count of 0 with a pointer
// that is not null, so the count alone tells that there are no records.
void fill(PortList& list, std::vector<DravPortRecord> records) {
    list.clear();
    list.records = new DravPortRecord[records.size()];
    list.count = static_cast<uint16_t>(records.size());
    for (size_t i = 0; i < records.size(); ++i) list.records[i] = records[i];
}

// Joins a DriverCore to scripted ports. Members are destroyed in reverse order, so the core,
// declared last, goes first, while the log, lists and block manager its ports use still exist. New
// members the core depends on belong above it.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(bm.init(32), 0);
        core.blockManager = &bm;
        core.inputList = &inputs;
        core.outputList = &outputs;
        // Stands in for the real port factory. The name "none" yields a null port; any other
        // record gets a ScriptedPort, whose raw pointer is kept for the test but never deleted
        // here. A second port of the same name replaces the first in the map.
        core.makePort = [this](const DravPortRecord* r) -> DravPort* {
            if (std::strcmp(r->deviceName, "none") == 0) return nullptr;
            auto* p = new ScriptedPort(r, log);
            ports[r->deviceName] = p;
            // The script is copied once, when the port is made. Entries in scripts must therefore
            // be set before createPorts, and later changes go through ports[name]->results.
            if (auto it = scripts.find(r->deviceName); it != scripts.end()) p->results = it->second;
            return p;
        };
    }
    // Makes and opens the ports of both lists; the log starts after the open.
    void openAll(std::vector<DravPortRecord> in, std::vector<DravPortRecord> out) {
        fill(inputs, std::move(in));
        fill(outputs, std::move(out));
        ASSERT_EQ(core.createPorts(), 0u);
        ASSERT_EQ(core.openPorts(0, 44100), 0u);
    }
    // Gives every port its buffers, as the driver's allocation does.
    void allocateAll() {
        // Direction 1 is the inputs and 0 the outputs. All the channels the core counts are asked
        // for, numbered from 0 across the ports of that direction.
        for (int direction : {1, 0}) {
            const uint16_t n = core.countCoreChannels(direction);
            std::vector<uint16_t> channels(n);
            for (uint16_t c = 0; c < n; ++c) channels[c] = c;
            uint8_t streams[32] = {};
            ASSERT_GE(core.attachChannels(direction, n, 0, streams, channels.data()), 0);
        }
        // Drops the open and allocate lines, so the tests compare only what start and stop add.
        log.clear();
    }
    // Returns whole lines, port name included, whose end matches the operation. Because it is a
    // suffix match, asking for "prepare" would also return the "unprepare" lines.
    std::vector<std::string> only(const std::string& op) const {
        std::vector<std::string> out;
        for (const std::string& l : log.lines())
            if (l.size() > op.size() && l.compare(l.size() - op.size(), op.size(), op) == 0) out.push_back(l);
        return out;
    }

    // Declared first and so destroyed last: virtual time outlives the core and its thread.
    plat::VirtualClockScope clock_{1000};
    CallLog log;
    std::map<std::string, ScriptedPort*> ports;
    // Device name, then operation, then result; read by makePort when a port of that name is
    // created.
    std::map<std::string, std::map<std::string, uint32_t>> scripts;
    BlockManager bm;
    PortList inputs, outputs;
    DriverCore core;
};

// Runs the same two ports with and without kOptOutputsFirst. The option turns round the order of
// opening and starting, while stopping goes outputs first in both passes.
TEST_F(CoreTest, TheOrderOfTheTablesAndStopAlwaysStopsTheOutputsFirst) {
    struct Case {
        uint32_t options;
        std::vector<std::string> opens, starts;
    } cases[] = {
        {0, {"in open", "out open"}, {"in prepare", "in arm0", "in start0", "out prepare", "out arm0", "out start0"}},
        {kOptOutputsFirst,
         {"out open", "in open"},
         {"out prepare", "out arm0", "out start0", "in prepare", "in arm0", "in start0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // Also runs before the first pass, when there are no ports yet. In the second it drops the
        // earlier ports before the option changes.
        core.closePorts();
        log.clear();
        core.options = c.options;
        openAll({portRecord("in", kKindDsCapture, 2)}, {portRecord("out", kKindDsOutput, 2)});
        EXPECT_EQ(log, c.opens);
        EXPECT_EQ(core.waitCount, 2);
        // The low 16 bits of a wait entry hold the port's kind, so the first entry shows which
        // table was opened first.
        EXPECT_EQ(core.waitEntries[0] & 0xFFFF, c.options ? kKindDsOutput : kKindDsCapture);
        allocateAll();
        ASSERT_EQ(core.startCore(true), 0u);
        // Keeps only the prepare, arm and start lines, so other calls made during the start do not
        // disturb the comparison of the order.
        std::vector<std::string> started;
        for (const std::string& l : log.lines())
            if (l.find("prepare") != std::string::npos || l.find("arm") != std::string::npos ||
                l.find("start") != std::string::npos)
                started.push_back(l);
        EXPECT_EQ(started, c.starts);
        const uint32_t on = kCoreInputsStarted | kCoreOutputsStarted | kCoreInputsPrepared | kCoreOutputsPrepared |
                            kCoreRunning;
        EXPECT_EQ(core.state & on, on);
        EXPECT_EQ(bm.running, 1);
        log.clear();
        ASSERT_EQ(core.stopCore(true), 0u);
        EXPECT_EQ(log, (std::vector<std::string>{"out stop", "out unprepare", "in stop", "in unprepare"}));
        // The same five bits are compared after the stop: started and running are gone, but both
        // prepared bits remain, although each port was unprepared.
        EXPECT_EQ(core.state & on, kCoreInputsPrepared | kCoreOutputsPrepared);
        EXPECT_EQ(bm.running, 0);
        EXPECT_EQ(core.thread, nullptr);
    }
}

// With kOptOpenAllBeforeStart the start goes in phases over all ports: reset each, prepare each,
// arm each, then start each, with 1 as the argument. Without it, as in the test above, each port
// goes through prepare, arm and start on its own, with 0.
TEST_F(CoreTest, PortsOpenedBeforeStartArePreparedAndArmedFirstAndUnpreparedAtStop) {
    core.options = kOptOpenAllBeforeStart | kOptOutputsFirst;
    openAll({}, {portRecord("a", kKindDsOutput, 2), portRecord("b", kKindDsOutput, 2)});
    allocateAll();
    ASSERT_EQ(core.startCore(true), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"a resetBlocks", "a resetState", "b resetBlocks", "b resetState",
                                             "a prepare", "b prepare", "a arm1", "b arm1", "a start1", "b start1"}));
    EXPECT_TRUE(core.has(kCorePreparedBeforeStart | kCoreArmedBeforeStart | kCoreOutputsArmed));
    log.clear();
    ASSERT_EQ(core.stopCore(true), 0u);
    // Each port is unprepared twice: once right after its own stop, and once more in a second pass
    // over the ports when all have stopped. The scripted port logs both, as it does not check its
    // flag.
    EXPECT_EQ(log, (std::vector<std::string>{"a stop", "a unprepare", "b stop", "b unprepare", "a unprepare",
                                             "b unprepare"}));
    EXPECT_FALSE(core.has(kCorePreparedBeforeStart));
    EXPECT_FALSE(core.has(kCoreArmedBeforeStart));
    EXPECT_FALSE(core.has(kCoreOutputsPrepared));
}

TEST_F(CoreTest, EventsThatFireTogetherAreServedInTheOrderThePortsOpened) {
    openAll({}, {portRecord("first", kKindDsOutput, 2), portRecord("second", kKindDsOutput, 2)});
    allocateAll();
    // Set in the reverse of the opening order and before the thread exists, so both are pending at
    // its first wait and the order of service cannot come from the order of signalling.
    ports["second"]->event.set();
    ports["first"]->event.set();
    ASSERT_EQ(core.startCore(true), 0u);
    clock_->settle();
    EXPECT_EQ(only("bufferReady"), (std::vector<std::string>{"first bufferReady", "second bufferReady"}));
    ASSERT_NE(core.thread, nullptr);
    EXPECT_EQ(core.thread->priority(), plat::Priority::TimeCritical);
    ports["second"]->event.set();
    clock_->settle();
    // The log was not cleared, so the two earlier calls count too; the third has to be the second
    // port's alone.
    EXPECT_EQ(only("bufferReady").size(), 3u);
    EXPECT_EQ(only("bufferReady").back(), "second bufferReady");
    ASSERT_EQ(core.stopCore(true), 0u);
    EXPECT_EQ(core.thread, nullptr) << "the thread was joined";
}

// Walks three stages at which no port is left: none made, none opened, none started. Each has its
// own error code.
TEST_F(CoreTest, NoPortMadeOpenedOrStartedIsAnError) {
    fill(outputs, {portRecord("off", kKindDsOutput, 2, 0), portRecord("none", kKindDsOutput, 2)});
    EXPECT_EQ(core.createPorts(), kErrNoPortMade) << "an inactive record and one no port is made of";
    EXPECT_EQ(core.outputPorts, nullptr);
    scripts["out"] = {{"open", 0xFE010C}};
    fill(outputs, {portRecord("off", kKindDsOutput, 2, 0), portRecord("out", kKindDsOutput, 2)});
    ASSERT_EQ(core.createPorts(), 0u);
    EXPECT_EQ(core.outputCount, 1);
    EXPECT_EQ(core.openPorts(0, 44100), kErrNoPortOpened);
    // The first index is the direction, 0 for outputs, and codes is indexed by port, not by
    // record. "off" made no port, so "out", the second record, is port 0.
    EXPECT_EQ(core.errors.records[0][kStageOpen].codes[0], 0xFE010C);
    EXPECT_EQ(core.waitCount, 0);

    core.closePorts();
    // Replaces the earlier script, so the open now succeeds. With no options set the core calls
    // start0, which is therefore the operation to fail.
    scripts["out"] = {{"start0", 0xFE0D0D}};
    openAll({}, {portRecord("out", kKindDsOutput, 2)});
    allocateAll();
    EXPECT_EQ(core.startCore(true), kErrNoPortStarted);
    EXPECT_EQ(core.lastError, static_cast<int32_t>(kErrNoPortStarted));
    EXPECT_EQ(core.thread, nullptr) << "the thread was ended";
    EXPECT_FALSE(core.has(kCoreRunning));
    EXPECT_EQ(only("unprepare").size(), 1u) << "the port that did not start was unprepared";
}

TEST_F(CoreTest, ThePortsQuestionsAreAnsweredFromThePorts) {
    openAll({}, {portRecord("a", kKindDsOutput, 2), portRecord("b", kKindDsOutput, 4)});
    // Channel names: output channel 5 is the second port's fourth.
    char name[32];
    // Channels are numbered across the ports: 5 less the two of "a" is index 3 in "b", shown from
    // one as "b - 4". Channel 6 is past the total of 2 + 4 and is refused.
    EXPECT_EQ(core.channelName(0, name, 5), 0);
    EXPECT_STREQ(name, "b - 4");
    EXPECT_EQ(core.channelName(0, name, 1), 0);
    EXPECT_STREQ(name, "a - 2");
    EXPECT_EQ(core.channelName(0, name, 6), -1);
    EXPECT_EQ(core.channelName(1, name, 2), 0) << "no input table";
    EXPECT_STREQ(name, "Channel - 3");

    // Buffer size: a reference that reports 0 frames and count 0 gives 3000 and count 2.
    ports["a"]->syncReference = 1;
    ports["a"]->frames = 0;
    ports["a"]->bufferCount = 0;
    ports["a"]->latencyFrames = 700;
    ports["b"]->latencyFrames = 900;
    EXPECT_EQ(core.preferredFrames(), 3000);
    // Only "b" is told the size, since "a" is the reference the size came from.
    EXPECT_EQ(only("setBufferFrames 3000 2"), (std::vector<std::string>{"b setBufferFrames 3000 2"}));
    ports["a"]->frames = 1024;
    ports["a"]->bufferCount = 3;
    EXPECT_EQ(core.preferredFrames(), 1024);
    EXPECT_EQ(only("setBufferFrames 1024 3").size(), 1u);
    EXPECT_EQ(core.portLatency(0), 700);
    // Without a reference the core falls back to the first active port. That is "a" again, so 700
    // rather than the 900 of "b" shows which one was chosen.
    ports["a"]->syncReference = 0;
    EXPECT_EQ(core.portLatency(0), 700) << "the first active port";
    EXPECT_EQ(core.portLatency(1), 0);

    // Position: the reference first, else the first running port, else none.
    uint32_t position = 9;
    // Both outputs start at 9, so the zeros expected below prove that a failed read writes them.
    double ms = 9;
    EXPECT_EQ(core.readCorePosition(&position, &ms), -1);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(ms, 0.0);
    ports["b"]->position = 4410;
    // Sets the flag directly instead of starting the core, as the flag is what makes the port a
    // candidate. "a" is never marked running, yet it answers further down once it is the
    // reference.
    ports["b"]->set(kPortRunning);
    EXPECT_EQ(core.readCorePosition(&position, &ms), 0);
    EXPECT_EQ(position, 4410u);
    EXPECT_EQ(ms, 441.0);
    ports["a"]->syncReference = 1;
    ports["a"]->position = 100;
    EXPECT_EQ(core.readCorePosition(&position, &ms), 0);
    EXPECT_EQ(position, 100u);
    // Changes the live port's script, not scripts, which was read when the port was made.
    ports["a"]->results["readPosition"] = 0xFE2A0004;
    EXPECT_EQ(core.readCorePosition(&position, &ms), 0);
    EXPECT_EQ(position, 4410u) << "the running port answers when the reference does not";
}

TEST_F(CoreTest, ChannelsCountAndAttachPerPort) {
    openAll({}, {portRecord("mono", kKindDsOutput, 1)});
    EXPECT_EQ(core.countCoreChannels(0), 0) << "a single mono port";
    core.closePorts();
    openAll({}, {portRecord("a", kKindDsOutput, 2), portRecord("six", kKindDsOutput, 6)});
    // The sum of the ports' channels, 2 + 6. The single mono port above counted as 0 instead.
    EXPECT_EQ(core.countCoreChannels(0), 8);
    uint8_t streams[8] = {};
    // Core channels 2 to 7 are exactly the six of the second port, so the first port gets no
    // stream.
    const uint16_t wanted[] = {2, 3, 4, 5, 6, 7};
    // Returns the number of streams made. The third argument is the first free slot, so the one
    // stream lands in streams[3], and 3 is also the entry passed to allocate. The mask keeps all
    // six channels, 0x3F, although the stream carries four.
    EXPECT_EQ(core.attachChannels(0, 6, 3, streams, wanted), 1);
    EXPECT_EQ(streams[3], 4) << "four channels carried of the six";
    EXPECT_EQ(ports["six"]->channelMask, 0x3Fu);
    EXPECT_EQ(ports["six"]->firstChannel, 2);
    EXPECT_EQ(ports["six"]->lastChannel, 7);
    EXPECT_EQ(only("allocate 3"), (std::vector<std::string>{"six allocate 3"}));
    EXPECT_FALSE(ports["a"]->has(kPortChannelsInUse));
    // Channel 0 belongs to "a" and channel 3 is the second of "six", so each port gets a stream of
    // one channel, at entries 0 and 1.
    const uint16_t both[] = {0, 3};
    EXPECT_EQ(core.attachChannels(0, 2, 0, streams, both), 2);
    EXPECT_EQ(streams[0], 1);
    EXPECT_EQ(streams[1], 1);
    // Channel 7 is index 5 within "six". The port still gets its stream, but with no channels
    // carried in it.
    const uint16_t beyondFour[] = {7};
    EXPECT_EQ(core.attachChannels(0, 1, 0, streams, beyondFour), 1);
    EXPECT_EQ(streams[0], 0) << "the port's fifth and later channels are not carried";
    // In the two-channel request "six" takes entry 1, so this refuses the second allocation after
    // the first has succeeded.
    ports["six"]->results["allocate 1"] = 0xFE090001;
    EXPECT_EQ(core.attachChannels(0, 2, 0, streams, both), static_cast<int32_t>(kErrBuffersRefused));
    // Without input ports the channels asked for are still reported as one stream, here 3 channels
    // in streams[2]. A request for no channels makes none.
    EXPECT_EQ(core.attachChannels(1, 3, 2, streams, wanted), 1) << "no input ports: one stream";
    EXPECT_EQ(streams[2], 3);
    EXPECT_EQ(core.attachChannels(0, 0, 0, streams, wanted), 0);
    log.clear();
    EXPECT_EQ(core.detachPorts(0), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"a release", "six release"}));
}

TEST_F(CoreTest, ARateOnePortRefusesLeavesTheOldRateOnEveryPort) {
    openAll({}, {portRecord("a", kKindDsOutput, 2), portRecord("b", kKindDsOutput, 2)});
    // Gives both ports a known starting format; the scripted port does not fill portFormat when it
    // opens.
    ports["a"]->portFormat = {2, 44100, 16};
    ports["b"]->portFormat = {2, 44100, 16};
    EXPECT_EQ(core.applySampleRate(48000), 0);
    EXPECT_EQ(ports["b"]->portFormat.rate, 48000u);
    ports["b"]->results["format 32000"] = 0xFE0F0011;
    log.clear();
    EXPECT_EQ(core.applySampleRate(32000), -1);
    // "a" had already taken 32000 when "b" refused, so only "a" is set back to 48000. "b" never
    // changed and gets no second call.
    EXPECT_EQ(log, (std::vector<std::string>{"a format 32000", "b format 32000", "a format 48000"}));
    EXPECT_EQ(ports["a"]->portFormat.rate, 48000u);
    EXPECT_EQ(ports["b"]->portFormat.rate, 48000u);
}

// Adds what the error box needs: the language texts from the driver's module, a headless desktop,
// and a responder that records each box and closes it, so a test can check which port was
// reported.
class CoreBoxTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        data = plat::load_module(plat::fs::host_to_windows(DRAVDX_MODULE).value_or("?"), plat::LoadAs::Data);
        ASSERT_TRUE(data);
        // Pins the locale so the texts do not depend on the machine's setting; TearDown lifts it
        // again.
        plat::sys::set_locale_override(0x409);
        ASSERT_EQ(createDriverTexts(texts, data), 0u);
        core.texts = &texts;
        ASSERT_TRUE(pw::start_headless());
        setPortErrorResponder([this](pw::WinId dlg) {
            boxes.push_back(pw::dlg_item_text(dlg, kItemDeviceName) + ": " + pw::dlg_item_text(dlg, kItemErrorCode));
            // Posted rather than sent, so OK is handled from the message queue after the responder
            // has returned and the box's texts have been read.
            pw::post_message(dlg, pw::Msg::Command, uintptr_t(pw::Id::Ok), 0);
        });
    }
    void TearDown() override {
        // The ports close while the responder and texts still exist. The responder goes next
        // because it captures this fixture, and the texts are destroyed before the module they
        // were created from.
        core.closePorts();
        setPortErrorResponder({});
        pw::reset_desktop();
        texts.destroy();
        plat::free_module(data);
        plat::sys::set_locale_override(std::nullopt);
    }
    plat::ModuleRef data;
    LanguageTexts texts;
    std::vector<std::string> boxes;
};

TEST_F(CoreBoxTest, OneOfTwoOutputsFailingToStartShowsItsBoxAndTheOtherStreams) {
    scripts["bad"] = {{"start0", 0xFE0D000D}};
    openAll({}, {portRecord("good", kKindDsOutput, 2), portRecord("bad", kKindDsOutput, 2)});
    allocateAll();
    // One port that starts is enough for the result 0; kErrNoPortStarted is for when none does.
    ASSERT_EQ(core.startCore(true), 0u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].substr(0, 5), "bad: ");
    // One bit and one code per port: "bad" is the second output, so bit 1 and codes[1].
    EXPECT_EQ(core.errors.records[0][kStageStart].mask, 1u << 1);
    EXPECT_EQ(core.errors.records[0][kStageStart].codes[1], static_cast<int32_t>(0xFE0D000D));
    EXPECT_TRUE(ports["good"]->has(kPortRunning));
    EXPECT_FALSE(ports["bad"]->has(kPortPrepared)) << "the port that failed was unprepared";
    EXPECT_TRUE(core.has(kCoreRunning));
    ASSERT_EQ(core.stopCore(true), 0u);
}

TEST_F(CoreBoxTest, APortThatDoesNotOpenShowsItsBoxAtOnceAndTheRestOpen) {
    scripts["bad"] = {{"open", 0xFE010C0C}};
    openAll({}, {portRecord("bad", kKindDsOutput, 2), portRecord("good", kKindDsOutput, 2)});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].substr(0, 5), "bad: ");
    EXPECT_EQ(log, (std::vector<std::string>{"bad open", "good open"}));
    ASSERT_EQ(core.waitCount, 1);
    // The high half is the port's index in its table, not its place in the wait list: "good" is
    // port 1 although it is the only entry.
    EXPECT_EQ(core.waitEntries[0], (1u << 16) | kKindDsOutput);
}

// The core with a real output port on an in-process device: the buffer-switch thread serves
// the port's notifications and the device plays the host's halves in order.
class CoreOnDevice : public DsoundTest {};

// DravCallbacks takes plain function pointers, which cannot carry a test's locals, so a
// captureless lambda forwards to this. It must be set before the start and cleared only after the
// stop, when the switch thread no longer calls it.
std::function<void(int32_t)> g_onHalf;

TEST_F(CoreOnDevice, TheSwitchThreadStreamsTheHostsHalvesToTheDevice) {
    std::vector<int16_t> played;
    std::mutex playedMutex;
    auto device = realDevice("Speakers");
    // Collects interleaved 16-bit samples, n / 2 of them for n bytes, under a lock because the
    // device may deliver them on another thread.
    device.sink = [&](const uint8_t* bytes, uint32_t n) {
        std::lock_guard<std::mutex> lock(playedMutex);
        const auto* s = reinterpret_cast<const int16_t*>(bytes);
        played.insert(played.end(), s, s + n / 2);
    };
    ds::test::set_devices({device});
    PortList outputs;
    ASSERT_EQ(DsEnumerator{}.enumeratePorts(kKindDsOutput, outputs, false), 1);
    DravPortRecord& r = outputs.records[0];
    r.active = 1;
    r.channelsInUse = 2;
    r.bufferCount = 2;
    r.bufferFrames = 441;
    r.syncReference = 1;
    std::strcpy(r.aliasName, r.deviceName);
    BlockManager bm;
    ASSERT_EQ(bm.init(32), 0);
    {
        // The inner scope ends the core before the block manager and port list it points to.
        DriverCore core;
        core.blockManager = &bm;
        core.outputList = &outputs;
        ASSERT_EQ(core.createPorts(), 0u);
        ASSERT_EQ(core.openPorts(0, 44100), 0u);
        ASSERT_EQ(core.waitCount, 1);
        EXPECT_EQ(core.countCoreChannels(0), 2);
        const int32_t frames = core.preferredFrames();
        ASSERT_GT(frames, 0);
        uint8_t streams[4] = {};
        const uint16_t channels[] = {0, 1};
        ASSERT_EQ(core.attachChannels(0, 2, 0, streams, channels), 1);
        EXPECT_EQ(streams[0], 2);
        // Runs on across the halves, so a lost, repeated or swapped half breaks the sequence. It
        // starts at 1 so that the host's first sample differs from silence, and the right channel
        // is its negative, which shows swapped channels.
        int16_t next = 1;
        auto fill = [&](uint16_t half) {
            for (int32_t i = 0; i < frames; ++i, ++next) {
                bm.hostChannelBuffer(half, 0)[i] = next;
                bm.hostChannelBuffer(half, 1)[i] = static_cast<int16_t>(-next);
            }
        };
        std::atomic<int> halves{0};
        g_onHalf = [&](int32_t half) {
            ++halves;
            fill(static_cast<uint16_t>(half));
        };
        static const DravCallbacks callbacks{[](int32_t half, int32_t) { g_onHalf(half); }, nullptr, nullptr, nullptr};
        ASSERT_NE(core.makeBuffers(frames, 0, 1, streams, &callbacks), nullptr);
        ASSERT_EQ(core.startCore(true), 0u);
        EXPECT_TRUE(core.has(kCoreRunning | kCoreOutputsStarted));
        // Ends after ten halves, or after 1000 steps of 5 ms if the callback never comes, so a
        // failure cannot hang the test.
        for (int step = 0; halves < 10 && step < 1000; ++step) clock_->advance(5);
        clock_->settle();
        EXPECT_GE(halves.load(), 10);
        uint32_t position = 0;
        double ms = 0;
        EXPECT_EQ(core.readCorePosition(&position, &ms), 0);
        // Half of the ten halves is asked for, as what has been played trails what the host has
        // filled.
        EXPECT_GE(position, static_cast<uint32_t>(frames) * 5);
        // Stopping comes first, since it ends the thread that uses the ports and buffers; then the
        // ports are detached, the buffers freed and the ports closed.
        ASSERT_EQ(core.stopCore(true), 0u);
        EXPECT_EQ(core.detachPorts(0), 0);
        EXPECT_EQ(core.freeBuffers(), 0);
        core.closePorts();
        g_onHalf = nullptr;
        std::lock_guard<std::mutex> lock(playedMutex);
        // The start clears the host's halves: whole halves of silence, then the host's frames
        // from its first call on, in order.
        const uint32_t n = static_cast<uint32_t>(frames);
        size_t lead = 0;
        while (lead < played.size() && played[lead] == 0) ++lead;
        // lead counts samples, two per frame, so a half is 2 * n of them; at 441 frames that would
        // be 882. Any other remainder means the host's data began in the middle of a half.
        ASSERT_EQ(lead % (2 * n), 0u) << "the host's frames begin on a half";
        EXPECT_LE(lead, 2u * 4 * n);
        ASSERT_GE(played.size(), lead + 2u * n * 3);
        for (uint32_t f = 0; f < n * 3; ++f) {
            ASSERT_EQ(played[lead + 2 * f], int16_t(f + 1)) << f;
            ASSERT_EQ(played[lead + 2 * f + 1], int16_t(-(f + 1))) << f;
        }
    }
}

// Two ports share each host half: a port whose block is longer than the half stops part-way
// until the other port has taken its share and the host has been called, and then goes on
// into the new half at once, not a notification later.
TEST_F(CoreOnDevice, TwoPortsPlayEveryHostHalfWholeAndInOrderWhateverItsLength) {
    PlayedFrames speakers, headphones;
    auto first = realDevice("Speakers");
    auto second = realDevice("Headphones");
    first.sink = speakers.sink();
    second.sink = headphones.sink();
    ds::test::set_devices({first, second});
    PortList outputs;
    ASSERT_EQ(DsEnumerator{}.enumeratePorts(kKindDsOutput, outputs, false), 2);
    for (int i = 0; i < 2; ++i) {
        DravPortRecord& r = outputs.records[i];
        r.active = 1;
        r.channelsInUse = 2;
        r.bufferCount = 2;
        r.bufferFrames = 3000;
        r.syncReference = i == 0;
        std::strcpy(r.aliasName, r.deviceName);
    }
    constexpr uint32_t kPort = 3000;
    // A host half equal to the port's block, shorter and longer. At 1024 one block of 3000 takes
    // two halves and 952 frames of a third; at 4096 a half fills one block and 1096 frames of the
    // next.
    for (const int32_t frames : {3000, 1024, 4096}) {
        SCOPED_TRACE(frames);
        speakers.clear();
        headphones.clear();
        BlockManager bm;
        ASSERT_EQ(bm.init(32), 0);
        DriverCore core;
        core.blockManager = &bm;
        core.outputList = &outputs;
        ASSERT_EQ(core.createPorts(), 0u);
        ASSERT_EQ(core.openPorts(0, 44100), 0u);
        ASSERT_EQ(core.waitCount, 2);
        uint8_t streams[4] = {};
        const uint16_t channels[] = {0, 1, 2, 3};
        ASSERT_EQ(core.attachChannels(0, 4, 0, streams, channels), 2);
        std::atomic<int> calls{0};
        g_onHalf = [&](int32_t half) {
            // Each half holds its call number throughout: the third call writes 3 and -3 for
            // Speakers, 1003 and -1003 for Headphones. A sample thus tells its half, its side and
            // its device.
            const int v = ++calls;
            for (int32_t i = 0; i < frames; ++i) {
                bm.hostChannelBuffer(static_cast<uint16_t>(half), 0)[i] = static_cast<int16_t>(v);
                bm.hostChannelBuffer(static_cast<uint16_t>(half), 1)[i] = static_cast<int16_t>(-v);
                bm.hostChannelBuffer(static_cast<uint16_t>(half), 2)[i] = static_cast<int16_t>(1000 + v);
                bm.hostChannelBuffer(static_cast<uint16_t>(half), 3)[i] = static_cast<int16_t>(-(1000 + v));
            }
        };
        static const DravCallbacks callbacks{[](int32_t half, int32_t) { g_onHalf(half); }, nullptr, nullptr, nullptr};
        ASSERT_NE(core.makeBuffers(frames, 0, 2, streams, &callbacks), nullptr);
        ASSERT_EQ(core.startCore(true), 0u);
        // The silence allowed before the host's data: two port blocks and two host halves, which
        // is 8048 frames at 1024.
        const size_t silence = 2u * kPort + 2u * frames;
        // Waits for the slower of the two devices to play eight port blocks beyond the silence,
        // with a limit on the steps.
        for (int step = 0; step < 2000 && std::min(speakers.frames(), headphones.frames()) < silence + 8u * kPort; ++step) {
            clock_->advance(5);
            clock_->settle();
        }
        ASSERT_EQ(core.stopCore(true), 0u);
        EXPECT_EQ(core.detachPorts(0), 0);
        EXPECT_EQ(core.freeBuffers(), 0);
        core.closePorts();
        g_onHalf = nullptr;
        // The whole halves contained in eight port blocks: 8 at 3000 frames, 23 at 1024 and 5 at
        // 4096.
        const int atLeast = static_cast<int>(8 * kPort / frames);
        EXPECT_TRUE(playedHalfAfterHalf(speakers.samples(), frames, 0, silence, atLeast)) << "Speakers";
        EXPECT_TRUE(playedHalfAfterHalf(headphones.samples(), frames, 1000, silence, atLeast)) << "Headphones";
    }
}

}  // namespace
}  // namespace dravdx::testing
