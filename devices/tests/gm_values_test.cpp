/*
 * Checks the texts, ranges and groups of the values the GM device is built from, with no device or
 * window involved. A value's text depends on its setting and on the mode it was given, and an
 * empty text marks a setting without a name, which the kit lists rely on. Setting a value outside
 * its range clamps it, and a mode change can narrow that range.
 */
#include "devices/gm_values.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "framework/core/string.h"

namespace {

// Copies the text out of the temporary string, so the result can be kept and compared.
std::string textOf(const UValue& value)
{
    CmString text;
    value.getText(text);
    return text.getText();
}

// The settings that have a text, as a menu lists them.
std::vector<int32_t> namedSettings(UValue& value)
{
    std::vector<int32_t> named;
    // The walk sets the value to each setting in turn, so the caller's setting is kept and put
    // back at the end.
    const int32_t kept = value.getValue();
    for (int32_t v = value.getMin(); v <= value.getMax(); ++v) {
        value.setValue(v);
        if (!textOf(value).empty())
            named.push_back(v);
    }
    value.setValue(kept);
    return named;
}

TEST(GMValuesTest, DrumProgramsNameTheKitsOfTheModeAndGroupNothing)
{
    struct Case {
        int32_t mode;
        std::vector<int32_t> kits;
    };
    // Off, GM and GS share one list of kits; XG has neither 56 nor 127.
    const Case cases[] = {{gm::kModeOff, {0, 8, 16, 24, 25, 32, 40, 48, 56, 127}},
                          {gm::kModeGM, {0, 8, 16, 24, 25, 32, 40, 48, 56, 127}},
                          {gm::kModeGS, {0, 8, 16, 24, 25, 32, 40, 48, 56, 127}},
                          {gm::kModeXG, {0, 8, 16, 24, 25, 32, 40, 48}}};
    for (const Case& c : cases) {
        GMProgramValue drums(true);
        drums.setMode(c.mode);
        EXPECT_EQ(namedSettings(drums), c.kits) << c.mode;
        // 25 is a kit in every mode but under another name in XG, so this shows that the mode
        // picks the table as well as the settings. Drums belong to no group, hence -1.
        drums.setValue(25);
        EXPECT_EQ(drums.group(), -1);
        EXPECT_EQ(textOf(drums), c.mode == gm::kModeXG ? "Analog" : "TR-808");
        drums.setValue(3);  // no kit
        EXPECT_EQ(textOf(drums), "");
    }
    GMProgramValue drums(true);
    drums.setValue(127);
    EXPECT_EQ(textOf(drums), "CM-64/32L");
}

TEST(GMValuesTest, MelodicProgramsFallIntoSixteenFamiliesOfEight)
{
    GMProgramValue program;
    EXPECT_EQ(program.getMin(), 0);
    EXPECT_EQ(program.getMax(), 127);
    EXPECT_EQ(namedSettings(program).size(), 128u);
    const std::pair<int32_t, const char*> names[] = {{0, "Grand Piano"}, {45, "Pizzicto Str."}, {87, "Bass & Lead"}, {127, "Gunshot"}};
    for (const auto& [value, name] : names) {
        program.setValue(value);
        EXPECT_EQ(textOf(program), name);
    }
    std::vector<int32_t> runs;  // the settings where a new group starts
    // Neither a group nor the -1 that means no group, so setting 0 is counted as a start.
    int32_t last = -2;
    for (int32_t v = 0; v < 128; ++v) {
        program.setValue(v);
        if (program.group() != last)
            runs.push_back(v);
        last = program.group();
    }
    ASSERT_EQ(runs.size(), 16u);
    // Families of eight: the sixteenth starts at 15 * 8 = 120.
    EXPECT_EQ(runs[15], 120);
    program.setValue(120);
    CmString family;
    ASSERT_TRUE(program.groupName(family));
    EXPECT_STREQ(family.getText(), "Special FX");
    // 13 / 8 = 1, the second family; a setting in the middle of a family finds its name too.
    program.setValue(13);
    ASSERT_TRUE(program.groupName(family));
    EXPECT_STREQ(family.getText(), "Chromatic Perc");

    // The plain grouped value has no groups of its own, and asking for a name reports failure.
    UGroupedIntValue plain;
    EXPECT_EQ(plain.group(), -1);
    EXPECT_FALSE(plain.groupName(family));
}

TEST(GMValuesTest, EffectTypesFollowTheMode)
{
    GMReverbTypeValue reverb;
    EXPECT_EQ(reverb.getMax(), 7);  // made in mode GS
    reverb.setMode(gm::kModeXG);
    // 8 exists in XG but not in GS, so going back to GS must clamp the setting to 7 and then name
    // it from the GS table.
    reverb.setValue(8);
    EXPECT_EQ(textOf(reverb), "Plate");
    reverb.setMode(gm::kModeGS);
    EXPECT_EQ(reverb.getValue(), 7);
    EXPECT_EQ(textOf(reverb), "Panning Delay");

    struct Case {
        int32_t mode;
        int32_t max;
        const char* reverb1;
        const char* chorus4;
    };
    // GS alone has eight types and its own names; Off and GM behave like XG with nine, 0 to 8.
    const Case cases[] = {{gm::kModeOff, 8, "Hall 1", "Celeste 1"},
                          {gm::kModeGM, 8, "Hall 1", "Celeste 1"},
                          {gm::kModeGS, 7, "Room 2", "Feedback Chorus"},
                          {gm::kModeXG, 8, "Hall 1", "Celeste 1"}};
    for (const Case& c : cases) {
        GMReverbTypeValue r;
        GMChorusTypeValue ch;
        r.setMode(c.mode);
        ch.setMode(c.mode);
        EXPECT_EQ(r.getMax(), c.max) << c.mode;
        EXPECT_EQ(ch.getMax(), c.max) << c.mode;
        r.setValue(1);
        ch.setValue(4);
        EXPECT_EQ(textOf(r), c.reverb1) << c.mode;
        EXPECT_EQ(textOf(ch), c.chorus4) << c.mode;
    }
}

TEST(GMValuesTest, ModeNamesAndRanges)
{
    GMModeValue mode;
    std::vector<std::string> names;
    // Runs up to the value's own maximum, so a mode added or dropped changes the list and fails
    // the compare.
    for (int32_t v = 0; v <= mode.getMax(); ++v) {
        mode.setValue(v);
        names.push_back(textOf(mode));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"OFF", "GM", "GS", "XG"}));
    GMMidiValue midi;
    // Above the range the value takes its maximum: 200 becomes 127 here, and port 40 becomes 16
    // below.
    midi.setValue(200);
    EXPECT_EQ(midi.getValue(), 127);
    GMDeviceValue port;
    port.setValue(40);
    EXPECT_EQ(port.getValue(), 16);
    EXPECT_EQ(textOf(port), "");  // no MIDI driver is open here
}

}  // namespace
