/*
 * Checks how the audio system's busses are numbered, named, routed, saved and restored, against a
 * fake engine that notes the routes it is sent. SetUp gives each test a fresh engine state, and
 * busses() opens the audio system before host_busses is used. Bus numbers count the active outputs
 * first and the groups behind them, so switching an output pair renumbers the groups and the
 * routes to them. The switching tests therefore call applyPorts before they look at routes. Later
 * tests save one routed set with routed_record and bring it back through restoreBusSetup or the
 * chunk handler.
 */
#include "audio/tests/audio_system_fixture.h"

#include <array>
#include <map>
#include <tuple>

#include "audio/system/host_busses.h"
#include "audio/system/audio_setup.h"
#include "audio/recording/recording.h"
#include "audio/tracks/song_chunks.h"
#include "audio/tests/accepting_engine.h"
#include "shell/dialogs/question_boxes.h"

namespace {

// A driver of 8 input and 8 output ports whose engine takes every route and notes it.
struct BusEngine {
    // Read at each SM_getNumPorts call, so a test can shrink the driver while it is open and then
    // call updatePortCounts.
    int32_t inputs = 8, outputs = 8;
    std::vector<int16_t> ports;
    // The last bus sent for a channel. Groups are kept at 32 plus their index, the same numbers
    // setChannelBus takes for them.
    std::map<int32_t, int32_t> channelBus;
    // One name on several pairs and one on a single pair, to get both numbered and plain pair
    // names.
    std::vector<std::string> names{"Out", "Out", "Out", "Out", "Spdif", "Spdif", "Out", "Out"};
    // Four names for eight inputs: ports 4 to 7 are reported as "Port".
    std::vector<std::string> inputNames{"Line", "Line", "Mic", "Line"};
    // The channel whose route SM_setChannelBus refuses; -1 refuses none. Group routes take the
    // other call and ignore it.
    int32_t refuseBusOf = -1;
};
// Global because the engine callbacks capture nothing and so cannot reach the fixture.
BusEngine be;

class Busses : public AudioSystemTest {
protected:
    void SetUp() override
    {
        AudioSystemTest::SetUp();
        // The global outlives a test, so routes, port counts and refusals of the test before are
        // dropped here.
        be = BusEngine{};
        AudioEngineCalls& e = audio_engine;
        // Must stay above the assignments below, which replace single calls with versions that use
        // be.
        take_every_route(e);
        e.SM_getNumPorts = [](int32_t* in, int32_t* out) -> int32_t {
            *in = be.inputs;
            *out = be.outputs;
            return 1;
        };
        e.SM_setPorts = [](const int16_t* list, int32_t in, int32_t out) -> int32_t {
            be.ports.assign(list, list + in + out);
            return 1;
        };
        e.SM_setChannelBus = [](int32_t m, int32_t bus) -> int32_t {
            if (m == be.refuseBusOf) return 0;
            be.channelBus[m] = bus;
            return 1;
        };
        e.SM_setSubmixerChannelBus = [](int32_t g, int32_t bus) -> int32_t {
            be.channelBus[32 + g] = bus;
            return 1;
        };
        e.SM_getPortInfo = [](int16_t output, int32_t port, char* name, int16_t*) -> int32_t {
            const auto& list = output != 0 ? be.names : be.inputNames;
            std::strcpy(name, port < static_cast<int32_t>(list.size()) ? list[static_cast<size_t>(port)].c_str() : "Port");
            return 1;
        };
        e.SM_monitor = [](int32_t, int32_t) -> int32_t { return 1; };
    }
    // Opening sends the first port list, which is why be.ports is already filled when the default
    // set is checked.
    AHostBusses& busses()
    {
        openAudio();
        EXPECT_NE(host_busses, nullptr);
        return *host_busses;
    }
    // A refused bus becomes "none" so that it compares like a name; "?" would mean busName
    // accepted the bus but wrote nothing.
    static std::string bus_name(const AHostBusses& b, int32_t bus, bool noEnding = false)
    {
        char out[80] = "?";
        return b.busName(bus, out, noEnding) ? out : "none";
    }
};

TEST_F(Busses, TheDefaultSetNamesItsPortsAndGroups)
{
    AHostBusses& b = busses();
    EXPECT_EQ(b.outputPortCount(), 8);
    EXPECT_TRUE(b.isDefault());
    EXPECT_EQ(be.ports, (std::vector<int16_t>{0, 1, 0, 1})) << "inputs, then outputs, when the engine opened";
    EXPECT_EQ(b.busCount(), 2);
    EXPECT_EQ(bus_name(b, 0), "Master L");
    EXPECT_EQ(bus_name(b, 1, true), "Master");
    char out[80];
    // Pairs count from 1 and odd ports are the right half: port 5 gives 5 / 2 + 1 = 3, even while
    // that pair is off.
    b.outputBusName(5, out, false);
    EXPECT_STREQ(out, "BUS 3 R");
    b.inputName(3, out);
    EXPECT_STREQ(out, "IN 2 R");

    ASSERT_NE(b.addSubMixerChannel(-1, nullptr, false, false, false), nullptr);
    ASSERT_NE(b.addSubMixerChannel(-1, nullptr, false, false, false), nullptr);
    ASSERT_NE(b.addSubMixerChannel(-1, "Keys", false, false, true), nullptr);   // an instrument channel
    EXPECT_EQ(b.groupChannelCount(), 2);
    EXPECT_EQ(b.instrumentChannelCount(), 1);
    // The two active outputs are busses 0 and 1, so the groups start at 2. Two neighbouring groups
    // share one number.
    EXPECT_EQ(bus_name(b, 2), "Grp 1");
    EXPECT_EQ(bus_name(b, 3), "Grp 1R");
    EXPECT_EQ(bus_name(b, 4), "none") << "instrument channels are no busses";
    // With the third argument true, an existing channel of that name is returned instead of a new
    // one.
    EXPECT_EQ(b.addSubMixerChannel(-1, "Keys", true, false, false), b.subMixerChannel(2)) << "found by name";
    EXPECT_FALSE(b.isStereoSubMixerChannel(2));
    // Set through the odd number 3, the pair must show on its even partner 2.
    b.setStereoPair(3, true);
    EXPECT_TRUE(b.isStereoSubMixerChannel(2));

    // Driver names: equal output pairs are numbered, equal inputs counted.
    b.outputPortName(2, out, true);
    // Ports 2 and 3 are the third and fourth outputs called Out.
    EXPECT_STREQ(out, "Out 3+4");
    b.outputPortName(0, out, true);
    EXPECT_STREQ(out, "Out 1+2");
    // Only one pair has this name, so it gets no number.
    b.outputPortName(4, out, true);
    EXPECT_STREQ(out, "Spdif");
    // Inputs 0, 1 and 3 are called Line, which makes port 1 the second; the flag leaves the number
    // out.
    b.inputPortName(1, out, false);
    EXPECT_STREQ(out, "Line 2");
    b.inputPortName(1, out, true);
    EXPECT_STREQ(out, "Line");
}

TEST_F(Busses, AtMost24SubMixerChannels)
{
    AHostBusses& b = busses();
    for (int i = 0; i < 24; ++i) ASSERT_NE(b.addSubMixerChannel(-1, nullptr, false, false, false), nullptr) << i;
    EXPECT_EQ(b.addSubMixerChannel(-1, nullptr, false, false, false), nullptr);
    EXPECT_EQ(b.subMixerCount(), 24);
    EXPECT_TRUE(b.removeSubMixerChannel(0));
    // The channels behind the removed one move down but keep their names, so the new first one is
    // still "Grp 1R".
    EXPECT_EQ(b.subMixerChannel(0)->position, 0);
    EXPECT_STREQ(b.subMixerName(0), "Grp 1R");
    // Only 23 channels are left, so the position refuses this one, not the limit.
    EXPECT_EQ(b.addSubMixerChannel(30, nullptr, false, false, false), nullptr) << "beyond the end";
}

TEST_F(Busses, SwitchingOutputPairsMovesTheRoutesBehindThem)
{
    AHostBusses& b = busses();
    b.addSubMixerChannel(-1, nullptr, false, false, false);
    b.addSubMixerChannel(-1, nullptr, false, false, false);
    // With pair 2-3 on, busses 0-1 are the master, 2-3 those outputs, 4 and 5 the groups; 6 is the
    // first that does not exist.
    ASSERT_TRUE(b.switchOutputOn(2));
    ASSERT_TRUE(b.applyPorts(false));
    EXPECT_EQ(be.ports, (std::vector<int16_t>{0, 1, 0, 1, 2, 3}));
    ASSERT_TRUE(b.setChannelBus(0, 4));   // the first group
    ASSERT_TRUE(b.setChannelBus(1, 2));   // outputs 2-3
    // Groups count as channels from 32 on. Allowing just one direction between two groups rules
    // out a loop.
    EXPECT_TRUE(b.canRouteTo(32, 5)) << "group 0 may feed group 1";
    EXPECT_FALSE(b.canRouteTo(33, 4)) << "group 1 may not feed group 0";
    EXPECT_FALSE(b.canRouteTo(0, 6)) << "no such bus";

    // Pair 4-5 on: the group moves up by a pair.
    ASSERT_TRUE(b.switchOutputOn(4));
    b.applyPorts(false);
    // Six outputs are active now, so group 0 is bus 6 and bus 4 means output 4. Without sending
    // the route again, the engine would play channel 0 there.
    EXPECT_EQ(b.channelBus(0), 6);
    EXPECT_EQ(be.channelBus[0], 6) << "sent again";
    EXPECT_EQ(bus_name(b, 4), "BUS 3 L");

    // Pair 2-3 off, quietly: its channel goes to the master and the busses above move down.
    ASSERT_TRUE(b.switchOutputOff(2, true));
    b.applyPorts(false);
    // Outputs 0, 1, 4 and 5 remain, so bus 2 now means output 4. Channel 1 must not keep that
    // number, or it would move to an output nobody chose.
    EXPECT_EQ(b.channelBus(1), 0);
    EXPECT_EQ(b.channelBus(0), 4);
    EXPECT_FALSE(b.switchOutputOff(0, true)) << "the master pair stays";

    // A refused route keeps the stored one.
    be.refuseBusOf = 3;
    // Bus 2 exists, so the refusal comes from the engine alone. The stored bus has to match what
    // the engine plays.
    EXPECT_FALSE(b.setChannelBus(3, 2));
    EXPECT_EQ(b.channelBus(3), 0);
}

TEST_F(Busses, ADriverWithFewerOutputsShiftsTheGroupsAndDropsVanishedRoutes)
{
    AHostBusses& b = busses();
    b.addSubMixerChannel(-1, nullptr, false, false, false);
    // Outputs 0, 1, 4 and 5 become busses 0 to 3, which puts the group on bus 4.
    b.switchOutputOn(4);
    b.applyPorts(false);
    ASSERT_TRUE(b.setChannelBus(0, 4));   // the first group
    ASSERT_TRUE(b.setChannelBus(1, 2));   // outputs 4-5
    be.outputs = 2;
    b.updatePortCounts();
    // Four active outputs became two, hence -2. The group's route follows to 4 - 2 = 2, while
    // channel 1 pointed at a lost output and falls back to the master.
    EXPECT_EQ(b.outputShift(), -2);
    EXPECT_EQ(b.channelBus(0), 2);
    EXPECT_EQ(b.channelBus(1), 0);
    EXPECT_EQ(b.activeOutputCount(), 2);
}

TEST_F(Busses, InputPairsAndChannelInputsFollowTheActiveInputs)
{
    AHostBusses& b = busses();
    ASSERT_TRUE(b.switchInputOn(4));
    b.applyPorts(false);
    EXPECT_EQ(b.activeInputCount(), 4);
    // A channel input is an index into the active inputs, not a port: with 0, 1, 4 and 5 active,
    // index 2 is port 4.
    ASSERT_TRUE(b.setChannelInput(0, 2));
    EXPECT_EQ(b.channelInputPort(0), 4);
    EXPECT_FALSE(b.setChannelInput(0, 4)) << "only 4 active inputs";
    ASSERT_TRUE(b.switchInputOff(4, true));
    b.applyPorts(false);
    EXPECT_EQ(b.channelInput(0), 0) << "its input went away: the first pair again";
    // While a channel records, inputs stay as they are.
    record_state.recording.set(5);
    // Channel 5 alone is enough to refuse the switch, whichever inputs are concerned.
    EXPECT_FALSE(b.switchInputOn(2));
    EXPECT_EQ(texts.back(), 24580);
    record_state.recording.clearAll();
}

TEST_F(Busses, UserNamesOfInputsKeepOnlyWhatFits)
{
    AHostBusses& b = busses();
    char out[80] = {};
    ASSERT_TRUE(b.inputUserName(3, out));
    EXPECT_STREQ(out, "IN 2 R");
    EXPECT_TRUE(b.setInputUserName(3, "A much longer name than fits"));
    b.inputUserName(3, out);
    EXPECT_STREQ(out, "A much longer n") << "cut to 15 characters";
    // Empty texts and inputs out of range change nothing.
    struct Refused {
        int32_t port;
        const char* text;
    };
    for (const Refused& r : {Refused{3, ""}, Refused{3, nullptr}, Refused{-1, "X"}, Refused{AHostBusses::kPorts, "X"}}) {
        EXPECT_FALSE(b.setInputUserName(r.port, r.text)) << r.port;
    }
    // Two of the refused calls named this very port, so the earlier name must still be there.
    b.inputUserName(3, out);
    EXPECT_STREQ(out, "A much longer n");
    EXPECT_FALSE(b.inputUserName(AHostBusses::kPorts, out));
    // The buffer is written even on failure, so the old name does not survive in it.
    EXPECT_STREQ(out, "24694");
}

TEST_F(Busses, InputPairsSwitchAsAWholeAndRefuseWhileRecording)
{
    AHostBusses& b = busses();
    // Either port stands for its pair: 5 turns on 4 as well.
    ASSERT_TRUE(b.activateInputPair(5));
    EXPECT_TRUE(b.isInputPortActive(4));
    EXPECT_TRUE(b.isInputPortActive(5));
    EXPECT_TRUE(b.activateInputPair(4)) << "both on already";
    EXPECT_FALSE(b.activateInputPair(be.inputs)) << "beyond the driver's inputs";
    b.applyPorts(false);
    ASSERT_TRUE(b.setChannelInput(3, 2));
    // Channel 0 records while channel 3 uses the pair, so the refusal does not depend on who uses
    // the input.
    record_state.recording.set(0);
    EXPECT_FALSE(b.deactivateInputPair(4, true));
    EXPECT_EQ(texts.back(), 24580);
    EXPECT_TRUE(b.isInputPortActive(4));
    record_state.recording.clearAll();
    ASSERT_TRUE(b.deactivateInputPair(4, true));
    b.applyPorts(false);
    EXPECT_FALSE(b.isInputPortActive(4));
    EXPECT_FALSE(b.isInputPortActive(5));
    // An odd channel returns to the right half of the first pair, 1; an even one returns to 0.
    EXPECT_EQ(b.channelInput(3), 1) << "its input left: the first pair again";
}

// A set that uses more than the master pair: outputs 4-5, inputs 2-3 and a group, with routes
// to all of them, a renamed bus and input and a lowered level.
std::vector<uint8_t> routed_record(AHostBusses& b)
{
    // The group and the ports must exist before anything is routed to them. After applyPorts,
    // busses 0-1 are the master, 2-3 outputs 4-5, and 4 the group.
    b.addSubMixerChannel(-1, "Drums", false, false, false);
    b.switchOutputOn(4);
    b.switchInputOn(2);
    b.applyPorts(false);
    // Names and levels go by port number, so 4 is output 4 here, while setChannelBus below takes
    // bus numbers.
    b.setOutputBusName(4, "Monitors");
    b.setInputName(3, "Guitar");
    b.setOutputLevel(5, 0x4000);
    EXPECT_TRUE(b.setChannelBus(0, 4));                 // the group
    EXPECT_TRUE(b.setChannelBus(1, 2));                 // outputs 4-5
    EXPECT_TRUE(b.setChannelInput(1, 2));               // inputs 2-3
    // Send destinations lie two above the bus numbers: the group's bus 4 is destination 6.
    EXPECT_TRUE(b.setChannelSendDestination(2, 1, 6));  // send 1 to the group
    EXPECT_TRUE(b.setChannelBus(32, 2));                // the group to outputs 4-5
    EXPECT_TRUE(b.setSendEffectBus(1, 2));
    // Asked for only now, because the group adds 16 bytes to the record.
    std::vector<uint8_t> record(static_cast<size_t>(b.busSetupSize()));
    b.writeBusSetup(record.data());
    return record;
}

// Reads a word in the machine's byte order; memcpy allows an offset of any alignment.
int16_t at16(const std::vector<uint8_t>& r, size_t offset)
{
    int16_t v;
    std::memcpy(&v, r.data() + offset, 2);
    return v;
}

TEST_F(Busses, TheStoredSetRestoresOnTheSameDriver)
{
    AHostBusses& b = busses();
    const std::vector<uint8_t> record = routed_record(b);
    // 8 inputs, 8 outputs, the engine's channels and one group.
    ASSERT_EQ(record.size(), size_t(152 + 32 * 16 + 16 * (engine_channel_count() + 1)));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 56)), "Wave Driver");
    // Outputs follow the 8 inputs, so output 4 is port record 12, at 152 + 384 = 536.
    const size_t out4 = 152 + 32 * (8 + 4);
    EXPECT_EQ(at16(record, out4), 1) << "kind";
    EXPECT_EQ(at16(record, out4 + 2), 1) << "on";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + out4 + 8)), "Monitors") << "bare name";
    EXPECT_EQ(at16(record, 152 + 32 * (8 + 5) + 6), 0x4000) << "level word";

    // Without this reset the checks below would pass on what routed_record left behind.
    b.reset();
    b.applyPorts(true);
    ASSERT_TRUE(b.isDefault());
    EXPECT_TRUE(b.restoreBusSetup(record.data(), static_cast<int32_t>(record.size())));
    EXPECT_EQ(b.channelBus(0), 4);
    EXPECT_EQ(b.channelBus(1), 2);
    EXPECT_EQ(b.channelInputPort(1), 2);
    EXPECT_EQ(b.channelSendDestination(2, 1), 6);
    EXPECT_EQ(b.channelBus(32), 2);
    EXPECT_EQ(b.sendEffectBus(1), 2);
    EXPECT_EQ(bus_name(b, 2), "Monitors L");
    EXPECT_EQ(be.channelBus[0], 4) << "sent to the engine";
    std::vector<uint8_t> again(record.size());
    b.writeBusSetup(again.data());
    // Comparing whole records also covers what is not checked singly, such as the input name and
    // the level.
    EXPECT_EQ(again, record);
}

// The bus set travels in the song as the 'Buss' chunk, in file byte order.
TEST_F(Busses, TheBusChunkCarriesTheSetInFileOrderAndBringsItBack)
{
    AHostBusses& b = busses();
    ChunkHandler* handler = nullptr;
    for (ChunkHandler* h : chunk_handler_table)
        if (h != nullptr && h->tag == chunk_tag("Buss")) handler = h;
    ASSERT_EQ(handler, &bus_chunk_handler) << "the audio system registers it when it opens";
    const std::vector<uint8_t> record = routed_record(b);
    int16_t mode = 0, count = 0;
    int32_t size = 0;
    handler->size_callback(&mode, &count, &size);
    EXPECT_EQ(std::make_tuple(mode, count, size), std::make_tuple(int16_t{1}, int16_t{1}, int32_t(record.size())));
    // Eight spare bytes reveal a write past the record, although the callback is told the larger
    // size.
    std::vector<uint8_t> block(record.size() + 8, 0xAB);
    EXPECT_EQ(handler->write_callback(0, block.data(), static_cast<int32_t>(block.size())), 0);
    const auto bytes = [&](size_t at, std::vector<uint8_t> want) {
        return std::vector<uint8_t>(block.begin() + static_cast<ptrdiff_t>(at),
                                    block.begin() + static_cast<ptrdiff_t>(at + want.size())) == want;
    };
    const size_t out4 = 152 + 32 * (8 + 4);
    const size_t group = 152 + 32 * 16 + 16 * static_cast<size_t>(engine_channel_count());
    // The tag, then 1, 8 inputs and 8 outputs, each number with its high byte first.
    EXPECT_TRUE(bytes(0, {'v', 'B', 'u', 's', 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 8}));
    EXPECT_TRUE(bytes(88, {1, 0, 0, 0})) << "the sub-mixer count stays little-endian";
    EXPECT_TRUE(bytes(out4, {0, 1, 0, 1})) << "an output port: kind 1, on";
    EXPECT_TRUE(bytes(152 + 32 * 16, {0, 0, 0, 4})) << "channel 0: input 0, bus 4";
    // The group's bus 2 is stored as 2, 0, whereas channel 0's bus 4 above is stored as 0, 4.
    EXPECT_TRUE(bytes(group, {0, 0, static_cast<uint8_t>(b.channelBus(32)), 0})) << "the group's record little-endian";
    EXPECT_EQ(block[record.size()], 0xAB) << "nothing written past the record";

    const std::vector<uint8_t> stored(block.begin(), block.begin() + static_cast<ptrdiff_t>(record.size()));
    // The record is passed by value, so a callback that swaps bytes in place cannot spoil it for
    // the next read.
    const auto read = [&](int16_t version, int16_t index, std::vector<uint8_t> r, int32_t n) {
        return handler->read_callback(version, index, r.data(), n);
    };
    const auto size_of = static_cast<int32_t>(stored.size());
    b.reset();
    b.applyPorts(true);
    // Records the descriptor does not take leave the set as it is.
    for (const auto& [version, index, n] : std::vector<std::array<int32_t, 3>>{{0, 0, size_of}, {1, 1, size_of}, {1, 0, 215}}) {
        // Each case breaks one condition: the version, the index or the size. The record has
        // outputs 4-5 on, so taking it would make isDefault false.
        read(static_cast<int16_t>(version), static_cast<int16_t>(index), stored, n);
        EXPECT_TRUE(b.isDefault()) << version << " " << index << " " << n;
    }
    EXPECT_EQ(read(1, 0, stored, size_of), 0);
    EXPECT_EQ(b.channelBus(0), 4);
    EXPECT_EQ(b.channelBus(1), 2);
    EXPECT_EQ(b.channelInputPort(1), 2);
    EXPECT_EQ(b.channelSendDestination(2, 1), 6);
    std::vector<uint8_t> again(record.size());
    b.writeBusSetup(again.data());
    EXPECT_EQ(again, record);

    // Without its tag, or with counts past its end, the record resets the set.
    std::vector<uint8_t> untagged = stored;
    // The set was just restored, so a default set afterwards proves a reset and not merely an
    // ignored record.
    untagged[0] = 'x';
    read(1, 0, untagged, size_of);
    EXPECT_TRUE(b.isDefault());
    // Routes the set again, so that the next check cannot pass on the reset before it.
    read(1, 0, stored, size_of);
    std::vector<uint8_t> damaged = stored;
    // This is the high byte of the input count: 8 becomes 0x7f000008, over two billion port
    // records.
    damaged[8] = 0x7f;   // inputs
    read(1, 0, damaged, size_of);
    EXPECT_TRUE(b.isDefault());
}

TEST_F(Busses, AStoredSetOfAnotherDriverAsksBeforeItsPortsAreTaken)
{
    AHostBusses& b = busses();
    const std::vector<uint8_t> record = routed_record(b);
    int32_t asked = 0;
    int16_t answer = 1;
    // Both locals are captured by reference, so answer can change between calls and the responder
    // must be cleared before the test returns.
    set_question_responder([&](int16_t, const std::string&, const std::string(&)[3]) {
        ++asked;
        return answer;
    });
    // Changed after the record was made, which still holds "Wave Driver", so the names differ.
    fake.driverName = "Other Driver";

    // The second answer: the set is reset, only the route into the group stays.
    answer = 2;
    EXPECT_FALSE(b.restoreBusSetup(record.data(), static_cast<int32_t>(record.size())));
    EXPECT_EQ(asked, 1);
    // With two outputs active the group moves from bus 4 to 2, and as a send destination from 6 to
    // 4.
    EXPECT_EQ(b.activeOutputCount(), 2);
    EXPECT_EQ(b.channelBus(0), 2) << "the group, behind the master pair";
    EXPECT_EQ(b.channelBus(1), 0);
    EXPECT_EQ(b.channelInput(1), 1);
    EXPECT_EQ(b.channelSendDestination(2, 1), 4) << "the group as send destination";

    // The first answer: the stored port set as it was.
    answer = 1;
    // Starts from the reduced set of the second answer, so outputs 4-5 and their routes can only
    // come from the record.
    EXPECT_TRUE(b.restoreBusSetup(record.data(), static_cast<int32_t>(record.size())));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(b.isOutputPortActive(4));
    EXPECT_EQ(b.channelBus(0), 4);
    EXPECT_EQ(b.channelBus(1), 2);
    EXPECT_EQ(b.channelInputPort(1), 2);
    set_question_responder({});
}

TEST_F(Busses, StoredSetsThatCannotBeTakenResetTheSet)
{
    AHostBusses& b = busses();
    b.setChannelBus(3, 0);
    // Saved before routed_record runs, while the master pair is the only one in use.
    std::vector<uint8_t> masterOnly(static_cast<size_t>(b.busSetupSize()));
    b.writeBusSetup(masterOnly.data());
    std::vector<uint8_t> routed = routed_record(b);
    int32_t asked = 0;
    set_question_responder([&](int16_t, const std::string&, const std::string(&)[3]) -> int16_t {
        ++asked;
        return 1;
    });
    const auto restored = [&](std::vector<uint8_t> r, int32_t size) {
        // Turning on another pair first makes the set differ from the default, so isDefault
        // afterwards shows that the restore reset it.
        b.switchOutputOn(4);
        b.applyPorts(false);
        const bool taken = b.restoreBusSetup(r.data(), size);
        return std::make_pair(taken, b.isDefault());
    };
    const auto whole = [](const std::vector<uint8_t>& r) { return static_cast<int32_t>(r.size()); };
    std::vector<uint8_t> noTag = routed, version0 = routed, tooShort = routed, manyPorts = routed;
    noTag[0] = 'x';
    std::memset(version0.data() + 4, 0, 4);
    const int32_t ports = 129;
    // The output count, in machine byte order because restoreBusSetup is called directly and not
    // through the chunk handler.
    std::memcpy(manyPorts.data() + 12, &ports, 4);
    EXPECT_EQ(restored(noTag, whole(noTag)), std::make_pair(false, true));
    EXPECT_EQ(restored(version0, whole(version0)), std::make_pair(false, true));
    EXPECT_EQ(restored(tooShort, whole(tooShort) - 1), std::make_pair(false, true)) << "the counts need more bytes";
    EXPECT_EQ(restored(manyPorts, whole(manyPorts)), std::make_pair(false, true));
    EXPECT_EQ(asked, 0);

    // Another driver, the master pair only: no question, the set reset.
    fake.driverName = "Other Driver";
    EXPECT_EQ(restored(masterOnly, whole(masterOnly)), std::make_pair(false, true));
    EXPECT_EQ(asked, 0);

    // An output record of the wrong kind stops the stored port set before the counts change.
    std::vector<uint8_t> wrongKind = routed;
    // Port record 9 is output 1, behind the 8 inputs, at 152 + 288 = 440. Output records have kind
    // 1.
    wrongKind[152 + 32 * 9] = 7;
    EXPECT_FALSE(b.restoreBusSetup(wrongKind.data(), whole(wrongKind)));
    // The question is asked and answered with 1 first; the wrong kind stops the restore only after
    // that.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(b.outputPortCount(), 8);
    set_question_responder({});
}

} // namespace
