// Labels in a dialog over the shell's classic layer: the scheme's font, drawing by the
// alignment, and the mouse wheel over a control.

#include <vector>
#include "framework/ui/controls/control.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/tests/controls_test_support.h"
#include "framework/ui/views/label.h"
#include "platform/win/input/focus.h"
#include "shell/tests/toolkit/toolkit_fixture.h"

namespace controltest {
namespace {

// Checks labels and wheel input through the control window fixture: fonts and alignment are read
// back from the objects, while drawing is judged by which pixel columns carry ink. Scripted input
// and repaints are pumped until idle before their results are checked.
class LabelTest : public ControlWindowTestOn<toolkittest::ToolkitTest> {};

TEST_F(LabelTest, TakesTheSchemesTitleFontInTextColour)
{
    ULabel label(URect(0, 0, 80, 20), "Name", 1);
    EXPECT_EQ(label.getFont().getSize(), the_scheme->font(1).getSize());
    EXPECT_EQ(label.getFont().getColor().toColorRef(), the_scheme->colour(13).toColorRef());
    EXPECT_EQ(label.getAlignment(), 1);
    UFont other(2, 30, UFont::kBold, 0);
    label.setFont(other);
    EXPECT_EQ(label.getFont().getSize(), 30);
    EXPECT_EQ(label.getFont().getStyle(), UFont::kBold);

    // Without constructor arguments the label gets the font class's default size and alignment 0
    // instead of a scheme font.
    ULabel factory;
    EXPECT_EQ(factory.getAlignment(), 0);
    EXPECT_EQ(factory.getFont().getSize(), UFont::kDefaultSize);
}

TEST_F(LabelTest, DrawsItsTextByTheAlignmentAndRepaintsANewText)
{
    auto* left = add(new ULabel(URect(10, 10, 210, 40), "Text", 1));
    auto* right = add(new ULabel(URect(10, 50, 210, 80), "Text", 2));
    auto* blank = add(new ULabel(URect(10, 90, 210, 120), "", 1));
    int first = 0, last = 0;
    ASSERT_TRUE(inkedColumns(left, URect(0, 0, 200, 30), first, last));
    EXPECT_LT(first, 5);
    // Saved now because the next call overwrites first and last; the same text must span equally
    // many columns at either edge.
    const int width = last - first;
    ASSERT_TRUE(inkedColumns(right, URect(0, 0, 200, 30), first, last));
    EXPECT_GT(last, 194);
    EXPECT_EQ(last - first, width);

    // No ink beforehand proves that what is found later comes from setName.
    EXPECT_FALSE(inkedColumns(blank, URect(0, 0, 200, 30), first, last));
    blank->setName("Now");
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_TRUE(inkedColumns(blank, URect(0, 0, 200, 30), first, last));
    EXPECT_STREQ(blank->getName().getText(), "Now");
}

TEST_F(LabelTest, AWheelTurnOverAControlMovesItsValue)
{
    auto* control = add(new UControl(URect(40, 40, 140, 90), "wheel", 50, 0, 100));
    RecordingOwner owner;
    control->setOwner(&owner, 5);
    plat::win::set_focus(host_->getHWND());
    // The pointer must rest on the control before the wheel event, hence the earlier time.
    plat::win::script_move(soon(2), screenOf(control, 10, 10));
    plat::win::script_wheel(soon(5), 120);
    ASSERT_TRUE(plat::win::pump_until_idle());
    // One notch of 120 moves 50 to 52 in the range 0..100, reported to the owner once.
    EXPECT_EQ(control->getCurrent(), 52);
    EXPECT_EQ(owner.calls, (std::vector<OwnerCall>{{5, 52, 1}}));
    // The owner is a local that dies with this scope, so the control must drop its pointer first.
    control->setOwner(nullptr, 0);
}

}  // namespace
}  // namespace controltest
