/*
 * Drives single mixer channels the way a user, automation and a stored archive do, and checks both
 * the values left in the model and the text of the engine calls that result. The engine side is
 * recorded, and taken() hands over the calls made since it was last asked, so several tests call
 * it once just to drop what their preparation caused. User edits go through userSets or the ByUser
 * setters, which also reach the linked values: partner channel, presets, limits and recorded
 * automation. The archive tests write channel 0, sometimes alter the bytes, and read the result
 * into channel 1.
 */
#include "mixer/tests/mixer_fixture.h"

#include <functional>
#include "framework/core/message.h"
#include "framework/core/string.h"
#include "framework/core/tests/archive_bytes.h"
#include "mixer/mixer_values.h"

namespace {

using plat::win::Vk::Control;
using plat::win::Vk::Menu;
using Calls = std::vector<std::string>;

// Builds the expected text with the same AChannelLevels::gains that turns a volume into a gain
// pair, so the tests check that the right volume and mute get there and not the curve itself.
// Everything but volume and mute is fixed, so it fits a channel whose other level settings were
// left alone.
std::string gains(int32_t channel, int32_t volume, bool mute)
{
    int32_t left = 0, right = 0;
    AChannelLevels::gains(volume, 0x7FFF, 0x4000, mute, 0, &left, &right);
    return call_text("param", {channel, 1, left, right, 0});
}

// The last gains sent for a channel.
std::string lastGains(const Calls& calls, int32_t channel)
{
    const std::string head = call_text("param", {channel, 1});
    // Searched from the newest call backwards. The space after the head matters: without it "param
    // 0 1" would also match "param 0 10 1 0 0", a send switch. rfind with position 0 tests the
    // start of the text alone.
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->rfind(head + " ", 0) == 0) return *it;
    // No call text looks like this, so a gain that was not sent fails the comparison instead of
    // passing by accident.
    return "none";
}

// The cast cuts the fraction off: 0.5 gives 16383.5 and so 16383. An expected text built with
// rounding would be one too high.
int32_t pos(UValue& v) { return int32_t(v.getNormalized() * 32767.0f); }

class ChannelTest : public MixerTest {};

TEST_F(ChannelTest, AFaderChangeReachesTheEngineThroughTheLevelTable)
{
    userSets(0, kVolumeId, 0);
    EXPECT_EQ(taken().back(), gains(0, 0, false)) << "silent at 0";
    // The volume is moved away from 0 again, so there is a real change to send; 25856 is also what
    // a reset gives.
    userSets(0, kVolumeId, 25856);
    const Calls unity = taken();
    ASSERT_FALSE(unity.empty());
    EXPECT_EQ(unity.back(), gains(0, 25856, false));
    // Guards the check above it: if the level function gave the same gains for both volumes, that
    // check would prove nothing.
    EXPECT_NE(unity.back(), gains(0, 0, false));
    userSets(0, kMuteId, 1);
    // lastGains picks out the gain call wherever it stands, so other calls made by the mute do not
    // matter.
    EXPECT_EQ(lastGains(taken(), 0), gains(0, 25856, true)) << "mute silences";
    userSets(0, kMuteId, 0);
    EXPECT_EQ(lastGains(taken(), 0), gains(0, 25856, false)) << "and restores";
}

TEST_F(ChannelTest, AStereoPairMovesBothHalvesUnlessAltIsHeld)
{
    ch(4).setStereo(true);
    ch(5).setStereo(true);
    RecordingAutomation* a = recordInto();
    userSets(4, kVolumeId, 20000);
    EXPECT_EQ(value(5, kVolumeId).getValue(), 20000);
    // One record for channel 4 and one for its partner 5. A third would mean that the partner's
    // change had been passed back to the channel it came from.
    ASSERT_EQ(a->records.size(), 2u) << "each half set and recorded once";
    EXPECT_EQ(a->records[0].id, kVolumeId);
    EXPECT_EQ(a->records[1].id, kVolumeId);

    // With Alt held the pair comes apart: 4 goes to 10000 and 5 stays at the 20000 it got with the
    // first change.
    userSets(4, kVolumeId, 10000, {Menu});
    EXPECT_EQ(value(4, kVolumeId).getValue(), 10000);
    EXPECT_EQ(value(5, kVolumeId).getValue(), 20000);

    // Read beforehand instead of written as a number, so the check does not depend on where the
    // pan of a stereo half starts.
    const int32_t partnerPan = value(5, kPanId).getValue();
    userSets(4, kPanId, 100);
    EXPECT_EQ(value(5, kPanId).getValue(), partnerPan) << "pan never moves the partner";

    // Channels 6 and 7 were not made stereo, so here Alt works the other way round and links them
    // for this one change.
    userSets(6, kMuteId, 1, {Menu});
    EXPECT_EQ(value(6, kMuteId).getValue(), 1);
    EXPECT_EQ(value(7, kMuteId).getValue(), 1) << "Alt makes a mono channel move its neighbour";
    // The neighbour is the other half of the even and odd pair, 6 with 7; channel 8 starts the
    // next pair and must stay out.
    EXPECT_EQ(value(8, kMuteId).getValue(), 0);
}

// The change is made on the odd half on purpose: channel 3 has to find 2 as its partner, and the
// even half goes to the low end of the pan range, the odd one to the high end.
TEST_F(ChannelTest, SettingStereoOnPansTheMonoPairApart)
{
    userSets(3, kStereoId, 1);
    // Only the first call is compared, as the pan changes may send calls of their own after it.
    EXPECT_EQ(taken().front(), "stereo 3 1");
    EXPECT_TRUE(ch(2).isStereo());
    EXPECT_TRUE(ch(3).isStereo());
    EXPECT_EQ(value(2, kPanId).getValue(), 0);
    EXPECT_EQ(value(3, kPanId).getValue(), 32767);
}

// Each row: what the user does on channel 0 and the engine calls that follow, in order.
struct EngineCase {
    const char* what;
    // The fixture comes in as an argument because the lambdas of the table capture nothing.
    std::function<void(MixerTest&)> act;
    // A function and not a finished list, since the preset rows can work out their numbers only
    // after the act has moved the limits, the frequency or the Q.
    std::function<Calls(MixerTest&)> expected;
};

TEST_F(ChannelTest, EqAndSendChangesMakeTheirEngineCalls)
{
    // In the texts the first number is the channel, the second the engine parameter and the last
    // the band or send. Band gain tops out at 32766 in the model, which is normalized 1.0 and goes
    // out as 32767. A change of one send switch sends both switches, and Effect Dry sends its own
    // call first and then both sends as off.
    const EngineCase cases[] = {
        {"band 1 on", [](MixerTest& t) { t.value(0, kBandOnId + 1).setValueByUser(1); },
         [](MixerTest&) { return Calls{"param 0 3 1 0 1"}; }},
        {"band 0 gain", [](MixerTest& t) { t.value(0, kBandGainId).setValueByUser(32766); },
         [](MixerTest&) { return Calls{"param 0 5 32767 0 0"}; }},
        {"send 0 on", [](MixerTest& t) { t.value(0, kSendOnId).setValueByUser(1); },
         [](MixerTest&) { return Calls{"param 0 10 1 0 0", "param 0 10 0 0 1"}; }},
        {"send 1 level", [](MixerTest& t) { t.value(0, kSendLevelId + 1).setValueByUser(1234); },
         [](MixerTest&) { return Calls{"param 0 9 1234 0 1"}; }},
        {"send 0 pre", [](MixerTest& t) { t.value(0, kSendPreId).setValueByUser(1); },
         [](MixerTest&) { return Calls{"param 0 11 32767 0 0"}; }},
        {"Effect Dry", [](MixerTest& t) { t.value(0, kEffectDryId).setValueByUser(1); },
         [](MixerTest&) { return Calls{"param 0 12 1 0 0", "param 0 10 0 0 0", "param 0 10 0 0 1"}; }},
        {"EQ type", [](MixerTest& t) { t.value(0, kEqTypeId).setValueByUser(0); },
         [](MixerTest&) { return Calls{"param 0 20 0 0 0"}; }},
        {"Lo preset of band 2", [](MixerTest& t) { t.value(0, kLoPresetId + 2).setValueByUser(1); },
         [](MixerTest& t) {
             // The limits go out before the frequency, both read back from the model after the
             // preset has set them. The frequency is sent too because it moves with the range.
             return Calls{call_text("param", {0, 8, pos(t.value(0, kBandLowId + 2)), pos(t.value(0, kBandHighId + 2)), 2}),
                          call_text("param", {0, 6, pos(t.value(0, kBandFreqId + 2)), 0, 2})};
         }},
        {"Q2 preset of band 1", [](MixerTest& t) { t.value(0, kQ1PresetId + 4 + 1).setValueByUser(1); },
         [](MixerTest& t) { return Calls{call_text("param", {0, 7, pos(t.value(0, kBandQId + 1)), 0, 1})}; }},
    };
    for (const EngineCase& c : cases) {
        // Each row starts from a reset device, so no row depends on the one before it; the Effect
        // Dry row, for one, expects both sends off. The calls the reset makes are dropped before
        // the act.
        device->reset();
        taken();
        c.act(*this);
        EXPECT_EQ(taken(), c.expected(*this)) << c.what;
    }
}

TEST_F(ChannelTest, RangeAndQPresetsSetTheBandAndLightTheirIndicator)
{
    // Preset ids come in groups of four, one id for each band, so adding 2 to the first id of a
    // group gives band 2.
    userSets(0, kLoPresetId + 2, 1);
    auto& low = static_cast<UFloatValue&>(value(0, kBandLowId + 2));
    auto& high = static_cast<UFloatValue&>(value(0, kBandHighId + 2));
    EXPECT_EQ(low.getFloat(), 20.0f);
    EXPECT_EQ(high.getFloat(), 2000.0f);
    // Goes through the four range presets of band 2: choosing one has to leave its own lamp lit
    // and the other three dark.
    for (int32_t first : {kHighPresetId, kHighMidPresetId, kLoMidPresetId, kLoPresetId})
        EXPECT_EQ(value(0, first + 2).getValue(), first == kLoPresetId ? 1 : 0) << first;
    auto& freq = static_cast<UFloatValue&>(value(0, kBandFreqId + 2));
    EXPECT_GE(freq.getFloat(), 20.0f);
    EXPECT_LE(freq.getFloat(), 2000.0f) << "the frequency keeps its place inside the new range";

    userSets(0, kQ4PresetId + 1, 1);
    EXPECT_EQ(value(0, kBandQId + 1).getValue(), 0x7000);
    // g counts the Q presets and 4 * g steps from group to group. For g = 3 the id is kQ1PresetId
    // + 13, the same as kQ4PresetId + 1 set above.
    for (int32_t g = 0; g < 4; ++g) EXPECT_EQ(value(0, kQ1PresetId + 4 * g + 1).getValue(), g == 3 ? 1 : 0) << g;
}

TEST_F(ChannelTest, ALimitDraggedPastTheOtherStopsAtIt)
{
    RecordingAutomation* a = recordInto();
    auto& low = static_cast<UFloatValue&>(value(0, kBandLowId));
    auto& high = static_cast<UFloatValue&>(value(0, kBandHighId));
    // The high limit of band 0 stands at 4000, so a low limit dragged to 9000 ends there, and the
    // high limit is not pushed up.
    low.setFloatByUser(9000.0f);
    EXPECT_EQ(low.getFloat(), 4000.0f);
    EXPECT_EQ(high.getFloat(), 4000.0f);
    ASSERT_FALSE(a->records.empty());
    EXPECT_EQ(a->records.back().id, kBandLowId);
    // What is recorded must be the place where the limit stopped, not the 9000 asked for;
    // otherwise playback would ask for a different value than the user saw.
    EXPECT_FLOAT_EQ(a->records.back().normalized, high.getNormalized()) << "the equal value is recorded";

    // Low still stands at 4000, so by the same rule both drags of the high limit end at 4000.
    // After low has gone down to 250 the high limit has room, and the drag to 100 stops at 250.
    high.setFloatByUser(100.0f);
    high.setFloatByUser(3000.0f);
    low.setFloatByUser(250.0f);
    high.setFloatByUser(100.0f);
    EXPECT_EQ(high.getFloat(), 250.0f);
    EXPECT_EQ(low.getFloat(), 250.0f);
}

TEST_F(ChannelTest, EffectDryAndTheEqMasterGiveBackWhatWasOn)
{
    // Only send 1 is on before Effect Dry, so that giving back what was on can be told apart from
    // switching both sends on.
    userSets(0, kSendOnId + 1, 1);
    userSets(0, kEffectDryId, 1);
    EXPECT_EQ(value(0, kSendOnId + 1).getValue(), 0);
    EXPECT_FALSE(value(0, kSendOnId + 1).isEnabled());
    EXPECT_FALSE(value(0, kSendOnId).isEnabled());
    userSets(0, kEffectDryId, 0);
    EXPECT_EQ(value(0, kSendOnId + 1).getValue(), 1);
    EXPECT_EQ(value(0, kSendOnId).getValue(), 0);
    EXPECT_TRUE(value(0, kSendOnId).isEnabled());
    EXPECT_EQ(value(0, kEffectActiveId).getValue(), 1);

    userSets(0, kBandOnId + 1, 1);
    userSets(0, kBandOnId + 3, 1);
    // The master was not touched, yet it has to read 1 while bands are on. If it stayed at 0,
    // switching it off below would be no change and the bands would not be remembered.
    EXPECT_EQ(value(0, kEqMasterId).getValue(), 1);
    EXPECT_EQ(value(0, kEqActiveId).getValue(), 1);
    userSets(0, kEqMasterId, 0);
    for (int32_t b = 0; b < 4; ++b) EXPECT_EQ(value(0, kBandOnId + b).getValue(), 0) << b;
    // Drops the calls of the switch-off, so the list below holds just what the master sends when
    // it comes back.
    taken();
    userSets(0, kEqMasterId, 1);
    for (int32_t b = 0; b < 4; ++b) EXPECT_EQ(value(0, kBandOnId + b).getValue(), b == 1 || b == 3 ? 1 : 0) << b;
    // One call for each band in order, including bands 0 and 2, which stay off.
    EXPECT_EQ(taken(), (Calls{"param 0 3 0 0 0", "param 0 3 1 0 1", "param 0 3 0 0 2", "param 0 3 1 0 3"}));
}

TEST_F(ChannelTest, AutomationPlaysAtOnceOrWhenTheEnginePassesItsTime)
{
    // A negative time means at once. The value 0.5 becomes 16383 both in the engine call and in
    // the model.
    auto* now = new PParamEvent(-5, kSendLevelId, 0.5f);
    ch(0).receiveEvent(now);
    now->release();
    // The parameter call stands between the event's own stamp and a stamp of -1, which ends the
    // timed part; without the second stamp later calls would still carry the event's time.
    EXPECT_EQ(taken(), (Calls{"stamp -5", "param 0 9 16383 0 0", "stamp -1"}));
    EXPECT_EQ(value(0, kSendLevelId).getValue(), 16383) << "the model follows at once";

    auto* later = new PParamEvent(100, kBandGainId, 1.0f);
    ch(0).receiveEvent(later);
    // The change is still pending here, so it has to outlive the test's release of the event.
    later->release();
    EXPECT_EQ(taken(), (Calls{"stamp 100", "param 0 5 32767 0 0", "stamp -1"})) << "the engine has it at its time";
    FMessage idle(1000);
    // The engine stands exactly at the event's time, which does not count as passed; the model
    // follows at 101. Until then the engine already has the change while the model shows the old
    // value.
    engine_position = 100;
    device->handleMessage(idle);
    EXPECT_EQ(value(0, kBandGainId).getValue(), 16383) << "not yet passed";
    EXPECT_EQ(ch(0).pendingEventCount(), 1);
    engine_position = 101;
    device->handleMessage(idle);
    EXPECT_EQ(value(0, kBandGainId).getValue(), 32766);
    EXPECT_EQ(ch(0).pendingEventCount(), 0);

    auto* low = new PParamEvent(-1, kBandLowId + 1, 0.25f);
    ch(0).receiveEvent(low);
    low->release();
    // Index 1 skips the stamp in front. 0.25 gives 8191, and the -1 stands where the high limit
    // would be.
    EXPECT_EQ(taken()[1], "param 0 8 8191 -1 1") << "a low-limit event moves only the low bound";
}

TEST_F(ChannelTest, ResetNamesAndPansByNumberAndStereoState)
{
    EXPECT_STREQ(ch(0).getName().text(), "Ch 1");
    EXPECT_STREQ(ch(31).getName().text(), "Ch 32");
    // The group channels are reset without host busses, so their names come from the number alone:
    // 32 and 33 are the left and right of group 1. The busses are made again before the checks go
    // on.
    free_host_busses();
    ch(32).reset();
    ch(33).reset();
    EXPECT_STREQ(ch(32).getName().text(), "Gr 1L");
    EXPECT_STREQ(ch(33).getName().text(), "Gr 1R");
    make_host_busses();
    EXPECT_EQ(value(0, kPanId).getValue(), 16384);
    EXPECT_EQ(value(0, kVolumeId).getValue(), 25856);
    EXPECT_EQ(value(0, kBandGainId).getValue(), 16383);
    EXPECT_EQ(value(0, kBandQId).getValue(), 20480);
    EXPECT_EQ(static_cast<UFloatValue&>(value(0, kBandFreqId)).getFloat(), 2125.0f);
    EXPECT_EQ(value(0, kEqTypeId).getValue(), 1);
    EXPECT_EQ(value(1, kInputId).getValue(), 1) << "input bus = number & 1";
    // Send 1 starts on bus 1, its own index.
    EXPECT_EQ(value(0, kSendBusId + 1).getValue(), 1);
}

TEST_F(ChannelTest, ParametersAreFoundByIdAndNamedForAutomation)
{
    EXPECT_EQ(ch(0).getParameterCount(), 37);
    EXPECT_EQ(ch(0).getParameterId(2), kPanYId);
    EXPECT_EQ(ch(0).getParameterId(36), kSendPreId + 1);
    // The indices run from 0 to 36, so 37 is the first one outside.
    EXPECT_EQ(ch(0).getParameterId(37), -1);
    const std::pair<int32_t, const char*> names[] = {
        {kVolumeId, "Volume"}, {kSendPreId + 1, "FX Send 2 Pre / Post"}, {kSendBusId, "FX Send 1 Bus"},
        {kLoMidPresetId + 3, "EQ 4 Lo Mid Preset"}, {kBandHighId, "EQ 1 High Limit"}, {kEqMasterId, "EQ Master Enable"},
    };
    for (const auto& [id, name] : names) {
        CmString text("old");
        EXPECT_TRUE(ch(0).getParameterName(id, text));
        EXPECT_STREQ(text.text(), name) << id;
    }
    CmString kept("kept");
    // An unknown id leaves the caller's text as it was, so a caller must not take the text as a
    // sign that a name was found.
    ch(0).getParameterName(12345, kept);
    EXPECT_STREQ(kept.text(), "kept");
    EXPECT_EQ(ch(0).getParameter(12345), nullptr);

    auto* proxy = static_cast<ORBPanVolumeValue*>(ch(0).getParameter(kPanVolumeId));
    userSets(0, kPanId, 300);
    // Has to be checked before the proxy is asked for again: the pan change has turned it to the
    // pan, and the next getParameter(kPanVolumeId) returns the same object but turns it back to
    // the volume.
    EXPECT_EQ(proxy->target(), ch(0).getParameter(kPanId));
    EXPECT_EQ(ch(0).getParameter(kPanVolumeId), proxy);
    EXPECT_EQ(proxy->target(), ch(0).getParameter(kVolumeId)) << "asked for, the proxy stands for the volume";

    // The automation switches exist only while the device has an automation object; recordInto()
    // gives it one again.
    device->setAutomation(nullptr);
    EXPECT_EQ(ch(0).getParameter(kAutomationWriteId), nullptr);
    recordInto();
    EXPECT_NE(ch(0).getParameter(kAutomationReadId), nullptr);
}

TEST_F(ChannelTest, PresenceFollowsTheAudioChannelsInUse)
{
    // Leaves audio channels 0 to 15 present. Channel 40 lies beyond the 32 audio channels, so the
    // count does not touch it.
    device->setAudioChannelCount(16);
    EXPECT_FALSE(ch(20).isPresent());
    EXPECT_TRUE(ch(15).isPresent());
    EXPECT_TRUE(ch(40).isPresent());
    UPoint at(0, 0);
    int32_t bands = 0;
    ch(0).setEqWindowGeometry(UPoint(30, 40), 4);
    ch(0).eqWindowGeometry(at, bands);
    EXPECT_EQ(at.getX(), 30);
    EXPECT_EQ(bands, 2);
}

// The archive of channel 0 after the setting, read into channel 1.
class ChannelArchive : public MixerTest {
protected:
    // Overwrites four bytes in place, so at + 4 must lie within the vector. memcpy is needed
    // because the offsets are not aligned: the send count lies at byte 29.
    static void putInt(std::vector<uint8_t>& b, std::size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }
    static std::vector<uint8_t> ints(std::initializer_list<int32_t> values)
    {
        std::vector<uint8_t> out;
        for (int32_t v : values) {
            const auto* p = reinterpret_cast<const uint8_t*>(&v);
            out.insert(out.end(), p, p + 4);
        }
        return out;
    }
};

TEST_F(ChannelArchive, TwoSendsAndFourBandsReadBackWhole)
{
    userSets(0, kNameId, 0);
    ch(0).setName("Lead");
    userSets(0, kVolumeId, 12000);
    userSets(0, kPanId, 3000);
    userSets(0, kSendOnId + 1, 1);
    userSets(0, kSendLevelId + 1, 777);
    userSets(0, kBandOnId + 2, 1);
    userSets(0, kHighPresetId + 3, 1);
    userSets(0, kBandGainId + 3, 100);
    // Set after the preset, because choosing a range moves the frequency along with it.
    static_cast<UFloatValue&>(value(0, kBandFreqId + 3)).setFloatByUser(5000.0f);
    userSets(0, kOutputId, 1);
    ASSERT_TRUE(readFrom(ch(1), written(ch(0))));
    EXPECT_STREQ(ch(1).getName().text(), "Lead");
    // The casts give the whole list one type; a mix of enum values and int sums would not form an
    // initializer list.
    for (int32_t id : {int32_t(kVolumeId), int32_t(kPanId), kSendOnId + 1, kSendLevelId + 1, kBandOnId + 2, kEqMasterId,
                       kBandGainId + 3, kBandLowId + 3, kBandHighId + 3, kBandFreqId + 3, int32_t(kOutputId)})
        EXPECT_EQ(value(1, id).getValue(), value(0, id).getValue()) << id;
    // Only send 1 was on, which is bit 1 and so 2.
    EXPECT_EQ(ch(1).savedSendMask(), 2);
    EXPECT_EQ(value(1, kHighPresetId + 3).getValue(), 1) << "the read limits light their preset";
}

TEST_F(ChannelArchive, AThirdSendIsSkippedAndAnUnknownInsertBySize)
{
    std::vector<uint8_t> b = written(ch(0));
    // name: length 5 and "Ch 1\0", then volume, pan, pan Y, solo, mute.
    const std::size_t sendCount = 4 + 5 + 5 * 4;
    // The count says 3 while the archive was written with 2 records; the third one is put in
    // below.
    putInt(b, sendCount, 3);
    const std::vector<uint8_t> third = ints({1, 999, 1, 0});
    // 8 bytes from the count to the first record and 16 for each of the two, so the new record
    // goes in at 29 + 8 + 32 = 69.
    const std::size_t afterSends = sendCount + 8 + 2 * 16;
    b.insert(b.begin() + std::ptrdiff_t(afterSends), third.begin(), third.end());
    // The insert record count at the end, then one record of a plug-in nobody has.
    b.resize(b.size() - 4);
    const std::vector<uint8_t> record = ints({1, 0, 5});
    b.insert(b.end(), record.begin(), record.end());
    // The explicit length 5 takes the closing zero along, matching the name length of 5 written
    // just before.
    for (char c : std::string("Nope", 5)) b.push_back(uint8_t(c));
    const std::vector<uint8_t> tail = ints({0x00000007, 0});   // program 7, parameter 0
    b.insert(b.end(), tail.begin(), tail.begin() + 4);
    b.push_back(1), b.push_back(0);                           // on
    // The size of the plug-in's own data, equal to the three bytes after it. With it a reader can
    // step over data it cannot interpret.
    const std::vector<uint8_t> size = ints({3});
    b.insert(b.end(), size.begin(), size.end());
    b.insert(b.end(), {0xAA, 0xBB, 0xCC});
    // Moved off its reset value first, so that 25856 afterwards can only have come from the
    // archive.
    userSets(1, kVolumeId, 100);
    ASSERT_TRUE(readFrom(ch(1), b));
    EXPECT_EQ(value(1, kVolumeId).getValue(), 25856);
    EXPECT_EQ(value(1, kSendLevelId).getValue(), 0) << "the third send touched nothing";
    EXPECT_EQ(value(1, kInsertTypeId).getValue(), 0) << "the insert stays empty";
}

TEST_F(ChannelArchive, ADamagedArchiveChangesNoChannel)
{
    userSets(0, kVolumeId, 4000);
    std::vector<uint8_t> b = written(ch(0));
    userSets(1, kVolumeId, 100);
    // The cuts fall inside the name length, inside the pan Y, halfway and one byte before the end.
    // At 20 bytes the volume of 4000 is already complete, so a reader that applied values as it
    // went would leave channel 1 at 4000 and not at 100.
    for (std::size_t cut : {std::size_t(3), std::size_t(20), b.size() / 2, b.size() - 1}) {
        EXPECT_FALSE(readFrom(ch(1), b.data(), cut)) << cut;
        EXPECT_EQ(value(1, kVolumeId).getValue(), 100) << cut;
    }
    std::vector<uint8_t> huge = b;
    // Byte 29 is the send count. The number has to be held against the bytes left before it is
    // used to step through records.
    putInt(huge, 4 + 5 + 5 * 4, 0x7FFFFFFF);
    EXPECT_FALSE(readFrom(ch(1), huge)) << "a send count the bytes cannot hold";
}

}  // namespace
