/*
 * Tests how the mixer's values turn numbers into text and typed text into numbers: pan, gain, Q,
 * frequency, levels, bus choices and channel names. Most values stand alone; the gain value is
 * taken from a mixer channel, because its scale depends on that channel's EQ type.
 */
#include "mixer/tests/mixer_fixture.h"

#include <string>
#include "audio/audio_system_links.h"
#include "framework/core/string.h"
#include "mixer/mixer_values.h"

namespace {

std::string text(const UValue& v)
{
    CmString out;
    v.getText(out);
    return out.text();
}

class ValuesTest : public MixerTest {
protected:
    void TearDown() override
    {
        // One test replaces a global text function, so the links are put back after each test.
        reset_audio_system_links();
        MixerTest::TearDown();
    }
};

TEST_F(ValuesTest, PanShowsLeftAndRightStepsAroundTheCentre)
{
    ORBPanValue pan;
    // One step is 256: 256 / 256 = 1 shows L 63, 15872 / 256 = 62 shows L 2 and 16640 / 256 = 65
    // shows R 2. Steps 63 and 64 both show the centre, so there is no L 1 or R 1.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "L 64"}, {256, "L 63"}, {15872, "L 2"}, {16128, "<C>"}, {16384, "<C>"}, {16640, "R 2"}, {32767, "R 64"}};
    for (const auto& [v, shown] : cases) {
        pan.setValue(v);
        EXPECT_EQ(text(pan), shown) << v;
    }
}

TEST_F(ValuesTest, GainShowsDecibelsOnTheScaleOfTheChannelsEqType)
{
    ORBGainValue& gain = static_cast<ORBGainValue&>(value(3, kBandGainId + 1));
    // Type 1 spans -24 to 24 and type 0 spans -12 to 12 over 0 to 32766. For type 1, 16000 gives
    // -24 + 48 x 16000 / 32766 = -0.56, shown as -0.6.
    const struct {
        int32_t type, v;
        const char* shown;
    } cases[] = {{1, 0, "-24.0"}, {0, 0, "-12.0"}, {1, 32766, "24.0"}, {0, 32766, "12.0"}, {1, 16383, "0.0"},
                 {0, 16383, "0.0"}, {1, 16000, "-0.6"}};
    for (const auto& c : cases) {
        value(3, kEqTypeId).setValue(c.type);
        gain.setValue(c.v);
        EXPECT_EQ(text(gain), c.shown) << c.type << " " << c.v;
    }
    value(3, kEqTypeId).setValue(0);
    // On the narrow scale 6 lies at (6 + 12) / 24 = 0.75, and 0.75 x 32766 = 24574.5 is cut to
    // 24574.
    gain.setText("6");
    EXPECT_EQ(gain.getValue(), 24574);
    EXPECT_EQ(text(gain), "6.0");
    gain.increment();
    EXPECT_EQ(gain.getValue(), 24574 + 68);
    ORBGainValue loose;
    loose.setChannel(99);
    EXPECT_EQ(text(loose), "-24.0") << "no such channel: the wide scale";
}

TEST_F(ValuesTest, QAndFrequencyParseWhatTheUserTypes)
{
    ORBQValue q;
    q.setValue(0);
    EXPECT_EQ(text(q), "+0.50");
    q.setValue(32767);
    EXPECT_EQ(text(q), "+0.99");
    // The range is 0.50 to 0.99, so 0.75 lies at 0.25 / 0.49 of it; times 32767 that is 16717.86,
    // cut to 16717.
    q.setText("0.75");
    EXPECT_EQ(q.getValue(), 16717);

    ORBFrequencyValue f;
    f.setFrequency(1000.0f);
    EXPECT_EQ(text(f), "1000 Hz");
    // An operator after the number works on the current frequency: 1000 x 2 here, and 16000 - 100
    // further down. Each step builds on the result of the one before.
    f.setText("2*");
    EXPECT_EQ(f.displayFrequency(), 2000.0f);
    f.setText("20000");
    EXPECT_EQ(f.displayFrequency(), 16000.0f) << "clamped to the range";
    f.setText("0/");
    EXPECT_EQ(f.displayFrequency(), 16000.0f) << "a division by 0 keeps the frequency";
    f.setText("100-");
    EXPECT_EQ(f.displayFrequency(), 15900.0f);
    f.decrement();
    EXPECT_EQ(f.displayFrequency(), 15899.0f);
    EXPECT_STREQ(f.className(), "UFloatValue");
    CmObject* copy = f.clone();
    CmString shown;
    static_cast<UValue*>(copy)->getText(shown);
    EXPECT_STREQ(shown.text(), "15899 Hz") << "a copy is still a frequency";
    copy->release();
}

TEST_F(ValuesTest, AProxyWithoutTargetShowsNothingAndIgnoresSteps)
{
    ORBPanVolumeValue proxy;
    EXPECT_EQ(text(proxy), "");
    proxy.increment();
    EXPECT_EQ(proxy.getValue(), 0);
    EXPECT_FALSE(proxy.isLocked());
    ORBVolumeValue volume;
    volume.setValue(1000);
    proxy.setTarget(&volume);
    // The step goes through to the target, 1000 + 256 = 1256.
    proxy.increment();
    EXPECT_EQ(volume.getValue(), 1256);
    EXPECT_EQ(text(proxy), text(volume));
}

TEST_F(ValuesTest, LevelsShowTheLevelTablesTexts)
{
    ORBVolumeValue volume;
    volume.setValue(25856);
    char expected[16] = {};
    // 25856 / 256 = 101 is the fader step to look up.
    level_table.fader_text(101, expected);
    EXPECT_EQ(text(volume), expected);
    ORBMeterValue meter;
    meter.setValue(8000);
    level_table.meter_text(8000, expected);
    std::string whole = expected;
    // The meter shows the table's text without its decimals, so everything from the last dot on is
    // cut off.
    whole = whole.substr(0, whole.rfind('.'));
    EXPECT_EQ(text(meter), whole);
}

TEST_F(ValuesTest, ChoicesShowBusPlugInAndChannelNames)
{
    audio_system_links.audio_text = [](int32_t n) { return n == kTextEmptySendSlot ? "empty" : n == kTextNoInput ? "no input" : "?"; };
    ORBSendBusValue send;
    send.setMax(9);
    send.setValue(1);
    EXPECT_EQ(text(send), "empty");
    ORBInputBusValue input;
    input.setMax(5);
    input.setValue(5);
    EXPECT_EQ(text(input), "no input");
    ORBEffectTypeValue effect;
    EXPECT_EQ(text(effect), "No Effect");

    ORBChannelValue channel;
    // The channels run from 0 to 55, so 300 is limited to 55.
    channel.setValue(300);
    EXPECT_EQ(channel.getValue(), 55) << "the device's last channel, whatever the construction range";
    channel.setValue(33);
    EXPECT_EQ(text(channel), "Gr 1R");
}

}  // namespace
