// The channel strip: its labels, its controls for audio, group and instrument channels, and
// the layout of a linked pair.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "audio/system/channel_levels.h"
#include "framework/ui/controls/control.h"
#include "platform/win/host/headless.h"
#include "mixer/mixer_channel.h"
#include "mixer/windows/channel_strip.h"
#include "mixer/windows/mixer_controls.h"
#include "mixer/windows/mixer_pictures.h"
#include "mixer/windows/tests/windows_fixture.h"

namespace mixerwindowtest {
namespace {

// Builds strips on channels of the fixture's device and compares their frames, pictures and labels
// with fixed values, finding controls by the channel parameter they are bound to and not by their
// order. Parameter changes are queued, so a test flushes before it reads what the strip or the
// engine made of them. A new layout may replace the controls, which is why they are looked up
// again after a change. The last test runs the other way, from a scripted mouse drag to the calls
// the engine receives.
class StripTest : public MixerWindowTest {
protected:
    ORBLumChannelView* strip(int32_t n) { return add(new ORBLumChannelView(device->channel(n))); }
    // The strip's control bound to the channel's parameter, or null.
    UView* bound(ORBLumChannelView* s, int32_t id)
    {
        // Controls are matched by the address of the shared value object, so a control of another
        // parameter that happens to hold an equal value is not taken for this one.
        UValue* v = s->channel()->getParameter(id);
        for (UView* sub = s->getFirstSubview(); sub != nullptr; sub = s->subviewAfter(sub)) {
            auto* c = dynamic_cast<UControl*>(sub);
            if (c != nullptr && c->getValue() == v) return sub;
        }
        return nullptr;
    }
    static int32_t count(ORBLumChannelView* s, const char* kind)
    {
        int32_t n = 0;
        for (UView* sub = s->getFirstSubview(); sub != nullptr; sub = s->subviewAfter(sub))
            if (sub->isKindOf(kind)) ++n;
        return n;
    }
};

TEST(StripLabel, AudioChannelsCountFromOneAndSubMixerChannelsByTheirKind)
{
    struct Case {
        int32_t number;
        const char* want;
    };
    // Four group channels (two stereo groups), one Tapline and one instrument channel.
    const Case cases[] = {{0, "1"},    {31, "32"},  {32, "G 1"}, {33, "G 1"}, {34, "G 2"},
                          {35, "G 2"}, {36, "T 1"}, {37, "O 1"}, {38, ""}};
    for (const Case& c : cases) {
        char text[16];
        // The counts 4, 1 and 1 place the groups at 32 to 35, the Tapline at 36 and the instrument
        // at 37. Two group channels share a label, so 35 gives (35 - 32) / 2 + 1 = 2. Number 38
        // lies past the last channel and gives an empty text.
        ORBLumChannelView::labelText(c.number, 4, 1, 1, text, sizeof text);
        EXPECT_STREQ(text, c.want) << c.number;
    }
}

TEST_F(StripTest, AMonoAudioStripHasEveryControlAtItsPlace)
{
    ORBLumChannelView* s = strip(0);
    EXPECT_EQ(s->getFrame(), URect(0, 0, 40, 330));
    EXPECT_FALSE(s->isStereoLayout());
    EXPECT_EQ(s->getCurrent(), mixer_picture(18000));
    struct Place {
        int32_t id;
        URect frame;
    };
    const Place places[] = {
        {kVolumeId, URect(5, 112, 20, 272)},  {kPanId, URect(5, 87, 35, 94)},
        {kClipId, URect(26, 98, 36, 108)},    {kMeterId, URect(24, 121, 35, 271)},
        {kMeterInputId, URect(24, 112, 33, 123)}, {kPeakId, URect(5, 99, 23, 108)},
        {kInsertId, URect(5, 24, 38, 38)},    {kMonitorId, URect(5, 4, 38, 18)},
        {kEffectActiveId, URect(5, 38, 20, 52)}, {kEqActiveId, URect(20, 38, 36, 52)},
        {kMuteId, URect(5, 52, 38, 66)},      {kSoloId, URect(5, 66, 38, 80)},
        {kPanVolumeId, URect(4, 277, 36, 286)}, {kNameId, URect(2, 301, 38, 313)},
        {kSelectedId, URect(2, 292, 42, 314)},
    };
    for (const Place& p : places) {
        UView* v = bound(s, p.id);
        // Ends the test at a missing control, since its frame is read through the pointer next.
        ASSERT_NE(v, nullptr) << p.id;
        EXPECT_EQ(v->getFrame(), p.frame) << p.id;
    }
    EXPECT_EQ(count(s, "ORBInputControl"), 1);
    EXPECT_EQ(count(s, "ORBChannelNameEdit"), 1);
    EXPECT_EQ(bound(s, kEditorId), nullptr);
    // The label lies in front of the name field.
    EXPECT_EQ(s->getLastSubview(), bound(s, kSelectedId));
    auto* label = static_cast<UTextSwitch*>(bound(s, kSelectedId));
    EXPECT_STREQ(label->getText().getText(), "1");
}

TEST_F(StripTest, LinkingAPairLaysBothStripsOutAgain)
{
    ORBLumChannelView* left = strip(0);
    ORBLumChannelView* right = strip(1);
    ASSERT_NE(bound(right, kInsertId), nullptr);
    // The link is set on the right channel alone, and both strips have to follow.
    value(1, kStereoId).setValueByUser(1);
    flush();
    ASSERT_TRUE(left->isStereoLayout());
    ASSERT_TRUE(right->isStereoLayout());
    EXPECT_EQ(left->getCurrent(), mixer_picture(18017));
    EXPECT_EQ(right->getCurrent(), mixer_picture(18018));
    EXPECT_EQ(bound(left, kVolumeId)->getFrame(), URect(9, 112, 24, 272));
    EXPECT_EQ(bound(left, kMeterId)->getFrame(), URect(27, 121, 38, 271));
    // Compared with a single strip, the left fader moves from 5 to 9 and the right one from 5 to
    // 18, while the right meter changes sides from 24 to 1. The two meters so come to lie at the
    // inner edges of the pair.
    EXPECT_EQ(bound(right, kVolumeId)->getFrame(), URect(18, 112, 33, 272));
    EXPECT_EQ(bound(right, kMeterId)->getFrame(), URect(1, 121, 12, 271));
    EXPECT_EQ(bound(right, kClipId)->getFrame(), URect(4, 98, 14, 108));
    EXPECT_EQ(bound(right, kPeakId)->getFrame(), URect(16, 99, 34, 108));
    EXPECT_EQ(bound(right, kMeterInputId)->getFrame(), URect(1, 112, 10, 123));
    EXPECT_NE(bound(left, kInsertId), nullptr);
    // A pair has one insert control, shown by its left strip.
    EXPECT_EQ(bound(right, kInsertId), nullptr);

    // A notice that leaves the truth as it is keeps the controls.
    UView* fader = bound(left, kVolumeId);
    // The notice is sent by a direct call with the stereo value unchanged. The same address
    // afterwards shows that the fader was not built anew.
    left->update(&value(0, kStereoId), 1);
    EXPECT_EQ(bound(left, kVolumeId), fader);

    value(1, kStereoId).setValueByUser(0);
    flush();
    EXPECT_FALSE(left->isStereoLayout());
    EXPECT_EQ(bound(right, kVolumeId)->getFrame(), URect(5, 112, 20, 272));
    EXPECT_NE(bound(right, kInsertId), nullptr);
}

TEST_F(StripTest, OnlyAudioChannelsHaveInputsAndOnlyInstrumentChannelsTheEditorButton)
{
    // Thirty-two audio channels come first, so these three become channels 32, 33 and 34. They
    // have to exist before strips are made on them.
    ASSERT_NE(host_busses->addSubMixerChannel(0, "Grp", false, false, false), nullptr);
    ASSERT_NE(host_busses->addSubMixerChannel(1, "Tap", false, true, false), nullptr);
    ASSERT_NE(host_busses->addSubMixerChannel(2, "Inst", false, false, true), nullptr);
    struct Case {
        int32_t number;
        bool inputs, editor;
        int32_t picture;
        const char* label;
    };
    for (const Case& c : {Case{5, true, false, 18000, "6"}, Case{32, false, false, 18027, "G 1"},
                          Case{33, false, false, 18210, "T 1"}, Case{34, false, true, 18260, "O 1"}}) {
        SCOPED_TRACE(c.number);
        ORBLumChannelView* s = strip(c.number);
        EXPECT_EQ(count(s, "ORBInputControl"), c.inputs ? 1 : 0);
        EXPECT_EQ(bound(s, kMeterInputId) != nullptr, c.inputs);
        EXPECT_EQ(bound(s, kEditorId) != nullptr, c.editor);
        // The editor button stands where an audio strip has its monitor switch.
        if (c.editor) EXPECT_EQ(bound(s, kEditorId)->getFrame(), URect(5, 4, 38, 18));
        EXPECT_EQ(s->getBitmapCount(), 2);
        EXPECT_EQ(s->getCurrent(), mixer_picture(c.picture));
        EXPECT_STREQ(static_cast<UTextSwitch*>(bound(s, kSelectedId))->getText().getText(), c.label);
    }
}

TEST_F(StripTest, TheChannelViewIsNamedAfterTheChannelAndHoldsItsStrip)
{
    value(4, kNameId).setText("Kick");
    auto* view = add(new ORBLumPChannelView(device->channel(4)));
    EXPECT_STREQ(view->getName().getText(), "Kick");
    EXPECT_EQ(view->getChannel(), device->channel(4));
    EXPECT_EQ(view->getFrame(), URect(0, 0, 40, 330));
    ASSERT_NE(view->strip(), nullptr);
    EXPECT_EQ(view->subviewCount(), 1);
    EXPECT_EQ(view->strip()->channel(), device->channel(4));
}

TEST_F(StripTest, DraggingTheFaderMovesTheChannelsGainInTheEngine)
{
    ORBLumChannelView* s = strip(0);
    UView* fader = bound(s, kVolumeId);
    ASSERT_NE(fader, nullptr);
    UValue& volume = value(0, kVolumeId);
    volume.setValueByUser(25856);
    flush();
    // Drops the calls made by setting the start value, so that those found at the end come from
    // the drag.
    engine_calls.clear();
    // The handle sits where the value puts it; a press on it and a drag down lowers the value.
    const int32_t handleY = int32_t((1.0f - volume.getNormalized()) * float(fader->getHeight() - 16)) + 8;
    const plat::win::Point at = screenOf(fader, 7, handleY);
    const uint32_t t = soon(5);
    // The mouse events are queued with rising times and played by the pump. The button goes down
    // on the handle before the two moves, which take it down by 40 in all.
    plat::win::script_move(t, at);
    plat::win::script_button(t + 5, 1, true);
    plat::win::script_move(t + 30, {at.x, at.y + 20});
    plat::win::script_move(t + 60, {at.x, at.y + 40});
    plat::win::script_button(t + 90, 1, false);
    ASSERT_TRUE(plat::win::pump_until_idle());
    flush();
    EXPECT_LT(volume.getValue(), 25856);
    EXPECT_EQ(channel_levels.volume(0), volume.getValue());
    ASSERT_FALSE(engine_calls.empty()) << "the engine hears the new gain";
    // rfind from position 0 can match only at the start, so just the prefix of the last call is
    // fixed and the gain itself is left open.
    EXPECT_EQ(engine_calls.back().rfind("param 0 ", 0), 0u) << engine_calls.back();
}

}  // namespace
}  // namespace mixerwindowtest
