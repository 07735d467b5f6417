// The text panels of an effect slot: what they show of the plug-in, blanks for a plug-in that
// is off or a call that fails, no repaint for unchanged texts, and the parameter drag.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include "framework/ui/values/value.h"
#include "mixer/container_value.h"
#include "mixer/effect_host.h"
#include "mixer/loaded_plugin.h"
#include "mixer/windows/effect_displays.h"
#include "mixer/windows/tests/effect_fixture.h"
#include "framework/ui/controls/text_edit.h"

namespace mixerwindowtest {
namespace {

// Loads a real test plug-in into a send slot and compares the lines the two text panels hold with
// what the plug-in answers. Tests that change those answers do so through the control block, which
// can be reached only after loading, and the panels then pick the change up when they are built or
// refreshed. Host calls change mode, selection or activity, and the panel state shows the lines,
// the highlight and the paint count that follow. The drag arithmetic is checked without a host
// first, then through scripted mouse events. A blanked line is 29 spaces.
const std::string k29(29, ' ');
// A parameter cell ends in 13 spaces whatever the length of its text, so "25" becomes 15
// characters and a 200-character text becomes 213.
const std::string k13(13, ' ');

class EffectDisplayTest : public EffectWindowTest {
protected:
    // The parameter count has to be in the environment before install, because the host holds it
    // before it loads the library. The fixture's TearDown unsets it again. The checks here do not
    // stop the test, so callers assert the result before using it.
    ANEffect* loadPlain(int32_t parameters)
    {
        setenv("PANEL_TEST_PARAMETERS", std::to_string(parameters).c_str(), 1);
        EXPECT_EQ(install(kSendSlot, 0, "Plain"), 1);
        ANEffect* e = host->effectAt(kSendSlot, -1, 0);
        EXPECT_NE(e, nullptr);
        if (e != nullptr) host->setEffectActive(e, true);
        return e;
    }
    template <class P>
    P* panel(ANEffect* e, const URect& frame)
    {
        return add(new P(frame, e));
    }
    static std::string line(const EffectPanelState& s, int32_t n) { return s.line(n).getText(); }
};

TEST_F(EffectDisplayTest, APageShowsItsParametersAndFramesBlanksWhereThePageIsShort)
{
    ANEffect* e = loadPlain(4);
    ASSERT_NE(e, nullptr);
    auto* d = panel<ORBFXDisplay>(e, URect(36, 7, 219, 62));
    // Held by reference, so the checks after refreshTexts read the new lines and not a copy of the
    // old ones.
    const EffectPanelState& s = d->state();
    EXPECT_EQ(line(s, 0), "Prog A");
    EXPECT_EQ(textOf(*d->state().nameEdit->getValue()), "Prog A");
    EXPECT_EQ(line(s, 1), "PAGE 1    ");
    EXPECT_EQ(line(s, 2), "PROG 1    ");
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(line(s, 3 + 3 * k), "Par " + std::to_string(k + 1) + k13) << k;
        EXPECT_EQ(line(s, 4 + 3 * k), "25" + k13) << k;
        EXPECT_EQ(line(s, 5 + 3 * k), "dB" + k13) << k;
    }
    EXPECT_EQ(s.shownMode, 0);
    EXPECT_EQ(s.shownColumn, 0);

    // The fourth parameter selected: page 2 holds it alone.
    host->selectParameter(e, 3);
    host->setEffectMode(e, 2);
    EXPECT_TRUE(d->refreshTexts());
    EXPECT_EQ(line(s, 1), "PAGE 2    ");
    EXPECT_EQ(line(s, 3), "Par 4" + k13);
    for (int32_t n = 6; n < 12; ++n) EXPECT_EQ(line(s, n), k29) << n;
    EXPECT_EQ(s.shownMode, 2);
    EXPECT_EQ(s.shownColumn, 0);
}

TEST_F(EffectDisplayTest, AFailedNameCallLeavesTheFullPanelEmptyAndTheSmallOneBlank)
{
    ANEffect* e = loadPlain(3);
    ASSERT_NE(e, nullptr);
    // Set after loading, since control() is null before that, and before the panels are built,
    // since their lines are read without a further refresh.
    control()->failName = 1;
    auto* full = panel<ORBFXDisplay>(e, URect(36, 7, 219, 62));
    auto* small = panel<ORBFXSmallDisplay>(e, URect(36, 70, 219, 105));
    // Only the name suffers from the failed call: the full panel holds an empty string, the small
    // one 29 spaces, and the page and program lines are filled as usual.
    EXPECT_EQ(line(full->state(), 0), "");
    EXPECT_EQ(line(full->state(), 1), "PAGE 1    ");
    EXPECT_EQ(line(small->state(), 0), k29);
    EXPECT_EQ(line(small->state(), 1), "PROG 1  ");
    EXPECT_EQ(textOf(*small->state().nameEdit->getValue()), k29);
}

TEST_F(EffectDisplayTest, OffBlanksEverythingAndAnUnchangedRefreshPaintsNothing)
{
    ANEffect* e = loadPlain(3);
    ASSERT_NE(e, nullptr);
    host->setEffectMode(e, 1);
    auto* d = panel<ORBFXDisplay>(e, URect(36, 7, 219, 62));
    auto* small = panel<ORBFXSmallDisplay>(e, URect(36, 70, 219, 105));
    ASSERT_EQ(d->state().shownMode, 1);

    // Nothing changed: no paint however often the panels are asked.
    const int32_t paints = d->state().paints, smallPaints = small->state().paints;
    for (int i = 0; i < 3; ++i) {
        d->update(d, 1);
        small->update(small, 1);
    }
    EXPECT_EQ(d->state().paints, paints);
    EXPECT_EQ(small->state().paints, smallPaints);

    host->setEffectActive(e, false);
    d->update(d, 1);
    small->update(small, 1);
    // Twelve lines change at once, yet the count goes up by one.
    EXPECT_EQ(d->state().paints, paints + 1);
    EXPECT_EQ(small->state().paints, smallPaints + 1);
    for (int32_t n = 0; n < 12; ++n) EXPECT_EQ(line(d->state(), n), k29) << n;
    // -1 stands for no highlight. The mode itself stays with the host, which is why mode 1 is
    // shown again once the effect is back on.
    EXPECT_EQ(d->state().shownMode, -1);
    EXPECT_EQ(d->state().shownColumn, -1);
    EXPECT_EQ(line(small->state(), 0), k29);
    EXPECT_EQ(line(small->state(), 1), k29);

    // On again: the page comes back, highlight and all.
    host->setEffectActive(e, true);
    EXPECT_TRUE(d->refreshTexts());
    EXPECT_EQ(line(d->state(), 1), "PAGE 1    ");
    EXPECT_EQ(d->state().shownMode, 1);
}

TEST_F(EffectDisplayTest, OverlongPlugInTextsAreCutAndATagZeroValueIsIgnored)
{
    ANEffect* e = loadPlain(3);
    ASSERT_NE(e, nullptr);
    // Far past the protocol's lengths: the panel shows it whole, a smaller room cuts it.
    control()->textLength = 200;
    auto* d = panel<ORBFXDisplay>(e, URect(36, 7, 219, 62));
    EXPECT_EQ(line(d->state(), 3), std::string(200, 'W') + k13);
    EXPECT_EQ(line(d->state(), 0), std::string(200, 'W'));
    char out[10];
    // The size counts the terminator: 10 bytes take nine 'W's and a zero.
    EXPECT_EQ(effect_text(host->effectSerial(e), plugOpGetParamName, 0, out, sizeof out), 0);
    EXPECT_STREQ(out, "WWWWWWWWW");
    // With serial 0 the call answers -1 and empties the buffer, so the nine characters of the call
    // before do not linger.
    EXPECT_EQ(effect_text(0, plugOpGetParamName, 0, out, sizeof out), -1);
    EXPECT_STREQ(out, "");

    control()->textLength = 0;
    // The next-program value (tag 0) tells the panel nothing; the name value does.
    d->update(e->valueContainer->valueForTag(ORBContainerValue::kUpTag), 1);
    // The plug-in already answers short texts here, so the old 'W's prove that the panel did not
    // ask again.
    EXPECT_EQ(line(d->state(), 3), std::string(200, 'W') + k13);
    d->update(e->valueContainer->valueForTag(ORBContainerValue::kNameTag), 1);
    EXPECT_EQ(line(d->state(), 3), "Par 1" + k13);
}

TEST_F(EffectDisplayTest, AnOverlongProgramNameReachesTheNameValueCut)
{
    ANEffect* e = loadPlain(3);
    ASSERT_NE(e, nullptr);
    UValue* name = e->valueContainer->valueForTag(ORBContainerValue::kNameTag);
    ASSERT_NE(name, nullptr);
    // Longer than the container's own room for a name: the plug-in writes into zeroes.
    control()->textLength = 600;
    e->valueContainer->refreshProgramName();
    // Of the 600 characters the name value keeps 255; the 8-byte buffer below gets seven and a
    // terminator.
    EXPECT_EQ(textOf(*name), std::string(255, 'W'));
    char small[8];
    e->valueContainer->programName(small, sizeof small);
    EXPECT_STREQ(small, "WWWWWWW");
    control()->textLength = 0;
    e->valueContainer->refreshProgramName();
    EXPECT_EQ(textOf(*name).rfind("Prog", 0), 0u) << textOf(*name);
}

TEST(EffectDrag, FinenessFallsAcrossTheColumnAndAFlatDragKeepsTheValue)
{
    const struct {
        int32_t offset, width;
        float fineness;
    } cases[] = {{0, 61, 1.0f}, {-30, 60, 0.5f}, {30, 60, 0.5f}, {60, 60, 0.001f}, {200, 60, 0.001f}, {59, 60, 1.0f / 60}};
    for (const auto& c : cases) EXPECT_NEAR(drag_fineness(c.offset, c.width), c.fineness, 1e-6) << c.offset;
    EXPECT_FLOAT_EQ(drag_value(0.3f, 1.0f, 40, 40), 0.3f);
    // A full-speed drag covers the whole range in 120 pixels, and up is positive: 40 to 28 is 12
    // pixels, so 0.3 + 12/120 = 0.4. Results are held within 0 and 1.
    EXPECT_FLOAT_EQ(drag_value(0.3f, 1.0f, 40, 28), 0.4f);
    EXPECT_FLOAT_EQ(drag_value(0.3f, 0.5f, 40, 64), 0.2f);
    EXPECT_FLOAT_EQ(drag_value(0.9f, 1.0f, 40, -100), 1.0f);
    EXPECT_FLOAT_EQ(drag_value(0.1f, 1.0f, 40, 400), 0.0f);
    // At the far right edge the value still moves, at a thousandth of the speed.
    EXPECT_FLOAT_EQ(drag_value(0.5f, drag_fineness(60, 60), 40, -80), 0.501f);
}

TEST_F(EffectDisplayTest, DraggingUpInAColumnRaisesItsParameter)
{
    ANEffect* e = loadPlain(3);
    ASSERT_NE(e, nullptr);
    auto* d = panel<ORBFXDisplay>(e, URect(36, 7, 219, 62));
    // The panel is 183 wide, so a column is 61 and the press lands at x = 62.
    const int32_t columnWidth = d->getWidth() / 3;
    const uint32_t at = soon(5);
    const auto press = screenOf(d, columnWidth + 1, 40);   // column 1, one pixel from its left edge
    plat::win::script_move(at, press);
    plat::win::script_button(at + 5, 1, true);
    plat::win::script_move(at + 30, decltype(press){press.x, press.y - 12});
    plat::win::script_move(at + 60, decltype(press){press.x, press.y - 24});
    plat::win::script_button(at + 90, 1, false);
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(host->selectedParameter(e), 1);
    EXPECT_EQ(host->effectMode(e), 2);
    const float fineness = 1.0f - 1.0f / float(columnWidth);
    // Fineness is 1 - 1/61, about 0.984, and the drag goes up 24 pixels: 0.25 + 0.984 * 0.2 is
    // about 0.447, which the panel shows rounded as 45.
    EXPECT_NEAR(host->getParameter(e, 1), 0.25f + fineness * 24.0f / 120.0f, 1e-5);
    EXPECT_FLOAT_EQ(host->getParameter(e, 0), 0.25f);
    EXPECT_EQ(d->state().shownColumn, 1);
    EXPECT_EQ(line(d->state(), 7), std::to_string(int(host->getParameter(e, 1) * 100.0f + 0.5f)) + k13);
}

}  // namespace
}  // namespace mixerwindowtest
