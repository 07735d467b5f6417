/*
 * Checks a GM device against the exact MIDI bytes it sends and the setup record it keeps. Two
 * recording functions replace the device's output, so a change made through a value runs through
 * the device and ends in a list the test compares. The global gm_setup_record feeds the values on
 * connecting and takes user changes, mutes and resets back, so it is put to its initial contents
 * before and after a test. The mode held there decides which messages a mute, a reset or an effect
 * change produces. The meter test also borrows the sequencer's global tables.
 */
#include "devices/gm_device.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "audio/tracks/channel_bit_set.h"
#include "devices/gm_values.h"
#include "framework/core/controller.h"
#include "framework/core/message.h"
#include "framework/core/string.h"
#include "framework/ui/tests/input_test_support.h"
#include "framework/ui/values/string_value.h"
#include "platform/win/tests/fixture.h"
#include "sequencer/playback.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "song/model/gm_setup.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the device sent, in order: channel messages as three bytes, blocks whole.
struct SentMessage {
    // True for a system exclusive block, false for a three-byte channel message.
    bool block;
    uint8_t port;
    Bytes bytes;
    // The channel of the track record a short message was sent with; blocks have none and are
    // recorded with 0.
    int8_t partChannel;
};
// The output functions are plain pointers with no context argument, so they find the running
// test's list here. Set from SetUp to TearDown and null otherwise; the recorders use it unchecked.
std::vector<SentMessage>* gSent = nullptr;

void recordShort(TrackRecord* part, uint8_t status, uint8_t data1, uint8_t data2)
{
    gSent->push_back({false, part->port, {status, data1, data2}, part->channel});
}

// Copies the bytes, so the record does not depend on how long the sender keeps its buffer.
void recordBlock(uint8_t port, const uint8_t* bytes, int32_t length)
{
    gSent->push_back({true, port, Bytes(bytes, bytes + length), 0});
}

class GMDeviceTest : public wintest::DesktopTest {
protected:
    void SetUp() override
    {
        wintest::DesktopTest::SetUp();
        plat::VirtualClock::instance().set_quantum_ns(1);
        // Reset before the device is made, since an earlier test may have left another mode or
        // other channel values in the global record.
        gm_setup_record = initial_gm_setup();
        gSent = &sent;
        GMDevice::setOutput({&recordShort, &recordBlock});
        device = new GMDevice();
    }
    void TearDown() override
    {
        // The device goes while the recorders are still in place, so anything it sends on the way
        // out lands in the list. The list pointer is cleared last, once no output function that
        // uses it is installed.
        device->release();
        GMDevice::setOutput(GMDevice::defaultOutput());
        gSent = nullptr;
        gm_setup_record = initial_gm_setup();
        wintest::DesktopTest::TearDown();
    }
    // Connected in the mode, with what was sent so far forgotten.
    void connectIn(int32_t mode)
    {
        // The mode has to be in the record before connecting, because that is where the device
        // takes its values from.
        gm_setup_record.mode = uint8_t(mode);
        ASSERT_TRUE(device->connect());
        sent.clear();
    }
    std::vector<Bytes> blocks() const
    {
        std::vector<Bytes> out;
        // Keeps the sending order within the blocks; how they were interleaved with the short
        // messages is lost here.
        for (const SentMessage& m : sent)
            if (m.block)
                out.push_back(m.bytes);
        return out;
    }
    std::vector<Bytes> shorts() const
    {
        std::vector<Bytes> out;
        for (const SentMessage& m : sent)
            if (!m.block)
                out.push_back(m.bytes);
        return out;
    }
    UValue& value(int32_t id) { return *device->getParameter(id); }

    std::vector<SentMessage> sent;
    GMDevice* device = nullptr;
};

const Bytes kGMOn = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
const Bytes kGMOff = {0xF0, 0x7E, 0x7F, 0x09, 0x02, 0xF7};
// The byte before F7 is a checksum over address and data: 40 + 00 + 7F + 00 is BF hex, 63 modulo
// 128, and 128 - 63 = 65 = 41 hex. The other GS messages below end the same way.
const Bytes kGSReset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0x00, 0xF7};
const Bytes kXGOn = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};

TEST_F(GMDeviceTest, ConnectingWithTheInitialRecordSendsSystemOffToPortZeroAndBuildsTheChannels)
{
    ASSERT_TRUE(device->connect());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].block);
    EXPECT_EQ(sent[0].port, 0);
    EXPECT_EQ(sent[0].bytes, kGMOff);

    EXPECT_STREQ(device->getName().getText(), "GM Editor");
    ASSERT_EQ(device->getChannelCount(), 16);
    for (int32_t i = 0; i < 16; ++i) {
        GMChannel* c = device->channel(i);
        EXPECT_EQ(c->getNumber(), i);
        CmString name;
        c->name().getText(name);
        EXPECT_STREQ(name.getText(), std::to_string(i + 1).c_str());
        // Channels count from 0, so index 9 is the channel named "10", the drum channel. It is
        // also the one that starts with program 1.
        EXPECT_EQ(c->isDrumChannel(), i == 9);
        EXPECT_EQ(c->program().getValue(), i == 9 ? 1 : 0);
        EXPECT_EQ(c->volume().getValue(), 100);
        EXPECT_EQ(c->reverb().getValue(), 40);
    }
    EXPECT_EQ(value(GMDevice::kMasterVolume).getValue(), 100);
    EXPECT_EQ(value(GMDevice::kReverbType).getValue(), 4);
    EXPECT_EQ(value(GMDevice::kReverbTime).getValue(), 64);
    // An id the device does not know gives null rather than some default value; the same goes for
    // a channel below.
    EXPECT_EQ(device->getParameter(4105), nullptr);
    EXPECT_EQ(device->channel(0)->getParameter(GMChannel::kPan)->getValue(), 64);
    EXPECT_EQ(device->channel(0)->getParameter(1029), nullptr);

    // Disconnecting drops the channels and the parameters, so pointers to them must be fetched
    // again after the next connect.
    EXPECT_TRUE(device->disconnect());
    EXPECT_EQ(device->getChannelCount(), 0);
    EXPECT_EQ(device->getParameter(GMDevice::kMode), nullptr);
}

TEST_F(GMDeviceTest, MutingSendsThePartReceiveChannelOfTheMode)
{
    struct Case {
        int32_t mode;
        int32_t channel;
        std::vector<Bytes> muted;
        std::vector<Bytes> unmuted;
    };
    // Off and GM have no message for this, so a mute there is just state. GS turns a part off with
    // receive channel 10 hex and back on with its own number; channel 9 sits in block 10 and
    // channel 0 in block 11. For channel 9 muted the checksum is 40 + 10 + 02 + 10 = 62 hex = 98,
    // and 128 - 98 = 30 = 1E hex. XG uses 7F for off and the channel number, here 02, for on.
    const Case cases[] = {
        {gm::kModeOff, 3, {}, {}},
        {gm::kModeGM, 3, {}, {}},
        {gm::kModeGS, 9, {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x02, 0x10, 0x1E, 0xF7}},
         {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x02, 0x09, 0x25, 0xF7}}},
        {gm::kModeGS, 0, {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x02, 0x10, 0x1D, 0xF7}},
         {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x02, 0x00, 0x2D, 0xF7}}},
        {gm::kModeXG, 2, {{0xF0, 0x43, 0x10, 0x4C, 0x08, 0x02, 0x04, 0x7F, 0xF7}},
         {{0xF0, 0x43, 0x10, 0x4C, 0x08, 0x02, 0x04, 0x02, 0xF7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        connectIn(c.mode);
        GMChannel* channel = device->channel(c.channel);
        channel->mute().setValueByUser(1);
        EXPECT_EQ(blocks(), c.muted);
        EXPECT_TRUE(shorts().empty());
        // One user change has to show in three places: the mute set, the channel's value and the
        // flag in the record.
        EXPECT_TRUE(device->muteSolo()->mutes()->test(c.channel));
        EXPECT_EQ(channel->mute().getValue(), 1);
        EXPECT_EQ(gm_setup_record.channels[c.channel].channel_flags & kGMMutedFlag, kGMMutedFlag);
        sent.clear();
        channel->mute().setValueByUser(0);
        EXPECT_EQ(blocks(), c.unmuted);
        EXPECT_EQ(gm_setup_record.channels[c.channel].channel_flags & kGMMutedFlag, 0);
        device->disconnect();
    }
}

TEST_F(GMDeviceTest, CtrlOrNoChannelUnmutesTheOthersAndSoloMutesTheRest)
{
    connectIn(gm::kModeGM);
    device->setChannelMute(1, true);
    device->setChannelMute(2, true);
    gm_setup_record.channels[2].channel_flags |= 0x40;  // other flag bits stay
    // The key is held for this one call. Muting 5 with it down clears the mutes of 1 and 2, so 5
    // is left as the single muted channel.
    windowtest::press_key(plat::win::Vk::Control, true);
    device->setChannelMute(5, true);
    windowtest::press_key(plat::win::Vk::Control, false);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(device->channel(i)->mute().getValue(), i == 5 ? 1 : 0) << i;
    // An exact compare: the muted flag of channel 2 is gone while the 0x40 set above has survived.
    EXPECT_EQ(gm_setup_record.channels[2].channel_flags, 0x40);

    // Channel -1 stands for no channel and clears the remaining mute without the key.
    device->setChannelMute(-1, false);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(device->channel(i)->mute().getValue(), 0) << i;

    // Solo works through the mutes: the other channels' values turn to 1 and their flags are
    // stored, while the soloed channel stays open.
    device->setChannelSolo(4, true);
    EXPECT_EQ(device->channel(4)->solo().getValue(), 1);
    EXPECT_EQ(device->channel(4)->mute().getValue(), 0);
    EXPECT_EQ(device->channel(3)->mute().getValue(), 1);
    EXPECT_EQ(gm_setup_record.channels[3].channel_flags & kGMMutedFlag, kGMMutedFlag);
}

TEST_F(GMDeviceTest, ResetsSendTheModesSequence)
{
    // GM: system on and the GS reset, no value changes.
    connectIn(gm::kModeGM);
    // Set away from the initial 100, so a reset that touched the values would show.
    device->channel(3)->volume().setValue(20);
    value(GMDevice::kReset).setValueByUser(1);
    EXPECT_EQ(blocks(), (std::vector<Bytes>{kGMOn, kGSReset}));
    EXPECT_TRUE(shorts().empty());
    EXPECT_EQ(device->channel(3)->volume().getValue(), 20);
    device->disconnect();

    // XG: the module resets itself; chorus sends and banks stay.
    connectIn(gm::kModeXG);
    device->channel(3)->chorus().setValue(70);
    device->channel(3)->bank().setValue(8);
    device->channel(3)->program().setValue(50);
    // Muted so that the reset has something to clear; the message this sends is dropped again
    // before the reset.
    device->setChannelMute(4, true);
    sent.clear();
    device->resetDevice();
    EXPECT_EQ(blocks(), (std::vector<Bytes>{kGMOn, kGSReset, kXGOn}));
    // No channel messages follow the XG sequence, yet the device's own values still change to
    // match: the program goes from 50 to 0 and the mute is lifted.
    EXPECT_TRUE(shorts().empty());
    EXPECT_EQ(device->channel(3)->chorus().getValue(), 70);
    EXPECT_EQ(device->channel(3)->bank().getValue(), 8);
    EXPECT_EQ(device->channel(3)->program().getValue(), 0);
    EXPECT_EQ(device->channel(4)->mute().getValue(), 0);
    EXPECT_EQ(value(GMDevice::kReverbTime).getValue(), 21);
    EXPECT_EQ(gm_setup_record.reverb_time, 21);
    EXPECT_EQ(gm_setup_record.chorus_type, 1);
    device->disconnect();

    // GS: the default setup, sent whole, and stored.
    connectIn(gm::kModeGS);
    // The bank is not part of the default setup: the 3 is still there after the reset and is sent
    // as the first message.
    device->channel(0)->bank().setValue(3);
    device->resetDevice();
    const std::vector<int32_t> programs = {0, 35, 4, 88, 49, 73, 18, 28, 61, 0, 12, 0, 0, 0, 0, 0};
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(device->channel(i)->program().getValue(), programs[size_t(i)]) << i;
        EXPECT_EQ(gm_setup_record.channels[i].program, programs[size_t(i)]) << i;
    }
    const std::vector<Bytes> messages = shorts();
    // Six messages for each of the 16 channels, in channel order, so message k of channel c is at
    // 6 * c + k. Bank select comes first, then the program, and controller 93, the chorus send, is
    // last.
    ASSERT_EQ(messages.size(), 16u * 6u);
    EXPECT_EQ(messages[0], (Bytes{0xB0, 0, 3}));
    // A program change has one data byte; 0xFF fills the unused third place.
    EXPECT_EQ(messages[6 + 1], (Bytes{0xC1, 35, 0xFF}));
    EXPECT_EQ(messages[6 * 15 + 5], (Bytes{0xBF, 93, 0}));
    const std::vector<Bytes> sysex = blocks();
    // Two blocks come first, then one receive channel message per part, then four for the device
    // itself. So index 2 belongs to channel 0 and 2 + 16 = 18 is the first of the last four.
    ASSERT_EQ(sysex.size(), 2u + 16u + 4u);
    EXPECT_EQ(sysex[2], (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x02, 0x00, 0x2D, 0xF7}));
    EXPECT_EQ(sysex[18], (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x00, 0x04, 0x0B, 0xF7}));
    EXPECT_EQ(sysex[19], (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x38, 0x02, 0x05, 0xF7}));
    EXPECT_EQ(sysex[20], (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x34, 0x40, 0x4B, 0xF7}));
    // The universal master volume message, low byte before high byte: 0 and 100.
    EXPECT_EQ(sysex[21], (Bytes{0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 100, 0xF7}));
}

TEST_F(GMDeviceTest, UserChangesReachTheModuleAndTheRecord)
{
    connectIn(gm::kModeXG);
    GMChannel* c = device->channel(2);
    c->program().setValueByUser(40);
    c->bank().setValueByUser(8);
    c->pan().setValueByUser(20);
    // Program, bank and pan make four messages, because a bank select takes effect with the next
    // program change and the program 40 is therefore sent again behind it.
    EXPECT_EQ(shorts(), (std::vector<Bytes>{{0xC2, 40, 0xFF}, {0xB2, 0, 8}, {0xC2, 40, 0xFF}, {0xB2, 10, 20}}));
    for (const SentMessage& m : sent)
        EXPECT_EQ(m.partChannel, -1);  // each event keeps its channel
    EXPECT_EQ(gm_setup_record.channels[2].program, 40);
    EXPECT_EQ(gm_setup_record.channels[2].pan, 20);
    // Values the program sets send nothing.
    sent.clear();
    c->volume().setValue(10);
    EXPECT_TRUE(sent.empty());

    value(GMDevice::kPort).setValueByUser(0x21);
    EXPECT_EQ(gm_setup_record.output, 16);  // the value clamps
    value(GMDevice::kReverbTime).setValueByUser(75);
    value(GMDevice::kChorusType).setValueByUser(8);
    // Reverb time 75 goes out as 52 by the mapping tested further down. The chorus type takes two
    // data bytes.
    EXPECT_EQ(blocks(), (std::vector<Bytes>{{0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x02, 52, 0xF7},
                                            {0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x20, 0x43, 0x01, 0xF7}}));
    // The blocks follow the port chosen just before, after its clamp.
    EXPECT_EQ(sent.back().port, 16);

    // A mode change applies the ranges and names and sends system on; nothing resets.
    sent.clear();
    value(GMDevice::kMode).setValueByUser(gm::kModeGS);
    EXPECT_EQ(blocks(), std::vector<Bytes>{kGMOn});
    // The chorus type was 8, which XG allows, and GS ends at 7, so the new range pulls the value
    // down.
    EXPECT_EQ(value(GMDevice::kChorusType).getValue(), 7);
    EXPECT_EQ(device->channel(9)->program().getMode(), gm::kModeGS);
    EXPECT_EQ(gm_setup_record.mode, gm::kModeGS);
}

TEST_F(GMDeviceTest, ARecordsBytesReachTheDeviceThroughTheirValuesRanges)
{
    connectIn(gm::kModeGM);
    GMSetupRecord damaged = gm_setup_record;
    damaged.mode = 7;
    damaged.output = 0xFF;
    // All of these bytes lie above 127, the top of a MIDI value.
    damaged.channels[0] = {200, 255, 128, 130, 250, 0xFF};
    gm_setup_record = damaged;
    // Loading puts the bytes into the values, which clamp them, and storing writes the clamped
    // settings back: mode 7 becomes 3, output 255 becomes 16.
    device->loadSetup();
    device->storeSetup();
    EXPECT_EQ(value(GMDevice::kMode).getValue(), gm::kModeXG);
    EXPECT_EQ(gm_setup_record.mode, 3);
    EXPECT_EQ(gm_setup_record.output, 16);
    const GMChannelSetup& c = gm_setup_record.channels[0];
    EXPECT_EQ((std::vector<int>{c.program, c.volume, c.pan, c.reverb, c.chorus}), (std::vector<int>{127, 127, 127, 127, 127}));
    EXPECT_EQ(c.channel_flags, 0xFF) << "the flags' other bits are kept";
}

TEST_F(GMDeviceTest, XGReverbTimeMapping)
{
    connectIn(gm::kModeXG);
    // The points sit on both sides of each bend. Up to 49 the byte is the time less 3, not below
    // 0: 49 gives 46. From 50 to 100 it rises by one for five: 75 gives 47 + 25 / 5 = 52. From 110
    // on it is the time less 52: 127 gives 75.
    const std::pair<int32_t, uint8_t> cases[] = {{0, 0},   {2, 0},   {3, 0},   {49, 46}, {50, 47},
                                                 {100, 57}, {101, 58}, {110, 58}, {111, 59}, {127, 75}};
    for (const auto& [time, sentByte] : cases) {
        sent.clear();
        value(GMDevice::kReverbTime).setValueByUser(time);
        ASSERT_EQ(blocks().size(), 1u);
        // Byte 7 is the data byte of the XG message, just before the closing F7.
        EXPECT_EQ(blocks()[0][7], sentByte) << time;
    }
}

TEST_F(GMDeviceTest, MetersRiseWithPlayingTracksDecayAndStayDownWhenMuted)
{
    connectIn(gm::kModeGM);
    seq_test::Arrangement arrangement;
    TrackRecord tracks[3] = {seq_test::make_track(0), seq_test::make_track(1), seq_test::make_track(2)};
    tracks[0].channel = 0;
    tracks[1].channel = 1;
    tracks[2].channel = 2;
    tracks[2].port = 5;  // another port: not shown
    arrangement.link({&tracks[0], &tracks[1], &tracks[2]});
    // The arrangement and its tracks are locals, so the global table must get its old head back
    // before the test ends.
    TrackRecord* kept = arrangement_table.heads[0];
    arrangement_table.heads[0] = &arrangement.head;
    const int16_t keptArrangement = current_arrangement;
    current_arrangement = 0;
    activity_meter[0] = 0x0F;
    activity_meter[1] = 0x0F;
    activity_meter[2] = 0x0F;
    // Hard left: the whole level goes to the left meter and none to the right.
    device->channel(0)->pan().setValue(0);
    device->setChannelMute(1, true);

    auto& clock = plat::VirtualClock::instance();
    device->updateMeters();
    EXPECT_EQ(device->level(0), 120);
    EXPECT_EQ(device->channel(0)->meter().getValue(), 120);
    EXPECT_EQ(device->level(1), 0);  // muted
    EXPECT_EQ(device->level(2), 0);  // another port
    EXPECT_EQ(value(GMDevice::kLeftMeter).getValue(), 120);  // 120 x 128 / 127, clamped
    EXPECT_EQ(value(GMDevice::kRightMeter).getValue(), 0);

    // A quarter of the elapsed milliseconds per idle tick; a track that plays on lifts its
    // channel back to the full height.
    clock.advance(40);
    FMessage idle(UController::kIdleMessage);
    // The idle message does the same work as updateMeters. 40 ms take off 40 / 4 = 10, from 120 to
    // 110.
    EXPECT_EQ(device->handleMessage(idle), 1);
    EXPECT_EQ(device->level(0), 110);
    clock.advance(20);
    device->updateMeters();
    // The fall alone would have left 110 - 20 / 4 = 105.
    EXPECT_EQ(device->level(0), 120);

    activity_meter[0] = 0x80;  // nothing plays
    clock.advance(100);
    device->updateMeters();
    // 120 - 100 / 4 = 95, with nothing to lift it again.
    EXPECT_EQ(device->level(0), 95);
    value(GMDevice::kMasterVolume).setValue(50);
    clock.advance(8);
    device->updateMeters();
    EXPECT_EQ(device->level(0), 93);
    // The device meter is scaled by the master volume, the channel level is not. In whole numbers
    // 93 * 128 * 50 / 100 is 5952, and divided by 127 that gives 46.
    EXPECT_EQ(value(GMDevice::kLeftMeter).getValue(), 93 * 128 * 50 / 100 / 127);
    // A fall of 250 from 93 has to stop at 0.
    clock.advance(1000);
    device->updateMeters();
    EXPECT_EQ(device->level(0), 0);

    current_arrangement = keptArrangement;
    arrangement_table.heads[0] = kept;
    for (int i = 0; i < 3; ++i)
        activity_meter[i] = 0;
}

}  // namespace
