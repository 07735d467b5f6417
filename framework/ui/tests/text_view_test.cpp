#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/physical_draw_device.h"
#include "framework/ui/tests/draw_test_support.h"
#include "framework/ui/tests/view_test_support.h"
#include "framework/ui/views/text_layout.h"
#include "framework/ui/views/text_view.h"

namespace {

// A device with a fixed-pitch font: every character 6 pixels wide, 14 high. It notes the
// strings drawn with their base points and the clips set.
class PitchDevice : public UPhysicalDrawDevice {
public:
    struct Drawn {
        std::string text;
        UPoint point;
    };
    static constexpr int32_t kCharWidth = 6;
    static constexpr int32_t kFontHeight = 14;

    void drawString(const char* text, const UPoint& point) override { drawn.push_back({text, point}); }
    int32_t stringWidth(const char* text) override
    {
        return static_cast<int32_t>(std::string(text).size()) * kCharWidth;
    }
    void getFontMetrics(UFontMetrics& out) override
    {
        out = UFontMetrics{};
        out.height = kFontHeight;
    }
    void setClipRect(const URect& rect) override
    {
        clips.push_back(rect);
        clip_ = rect;
    }
    void getClipRect(URect& out) override { out = clip_; }

    std::vector<Drawn> drawn;
    std::vector<URect> clips;

private:
    URect clip_{-5, -5, 500, 500};
};

struct LayoutCase {
    const char* text;
    int32_t width;
    int32_t alignment;
    std::vector<std::string> lines;  // what each drawn run says, by line ("" none drawn)
    int32_t height;
};

// The runs drawn, grouped by base line from the rectangle's top, one text per line with the
// runs joined by '|'.
std::vector<std::string> drawnLinesOf(const PitchDevice& device, int32_t top, int32_t count)
{
    std::vector<std::string> lines(static_cast<size_t>(count));
    for (const auto& d : device.drawn) {
        const int32_t index = (d.point.y - top - (PitchDevice::kFontHeight - 3)) / 15;
        EXPECT_EQ((d.point.y - top - (PitchDevice::kFontHeight - 3)) % 15, 0) << d.text;
        if (index < 0 || index >= count) {
            ADD_FAILURE() << "line " << index << " " << d.text;
            continue;
        }
        std::string& line = lines[static_cast<size_t>(index)];
        line += (line.empty() ? "" : "|") + d.text;
    }
    return lines;
}

TEST(TextLayout, BreaksTextIntoLinesAsTheRunsFall)
{
    const std::vector<LayoutCase> cases = {
        {"one\ntwo", 200, 1, {"one", "two"}, 30},
        // The line feed belongs to the white space after the space.
        {"one \ntwo", 200, 1, {"one|two"}, 15},
        // The second of two line breaks leaves an empty line.
        {"a\r\nb", 200, 1, {"a", "", "b"}, 45},
        // A word wider than the line: an empty line, then pieces that each fill a line.
        {"abcdefghij", 25, 1, {"", "abcd", "efgh", "ij"}, 60},
        // A text ending in a line break measures one line more.
        {"end\n", 200, 1, {"end", ""}, 30},
        {"", 200, 1, {""}, 15},
        // The white space at which a line breaks starts no line.
        {"aa bb cc", 30, 1, {"aa|bb", "cc"}, 30},
        // Narrower than one character: one character per line, and the layout ends.
        {"abc", 3, 1, {"", "a", "b", "c"}, 60},
    };
    for (const auto& c : cases) {
        PitchDevice& device = *new PitchDevice;  // released at the end
        const URect rect(10, 20, 10 + c.width, 400);
        const int32_t height = UTextLayout::drawText(device, c.text, rect, c.alignment, UFont(), 0);
        EXPECT_EQ(height, c.height) << c.text;
        EXPECT_EQ(drawnLinesOf(device, 20, height / 15), c.lines) << c.text;
        device.release();
    }
}

TEST(TextLayout, AlignsEachLineWithoutItsTrailingWhiteSpace)
{
    struct Case {
        int32_t alignment;
        int32_t x;
    };
    // "ab" is 12 wide in a 100 wide rectangle at x = 10; bit 2 wins over bit 1.
    for (const Case& c : {Case{1, 10}, Case{2, 98}, Case{3, 98}, Case{0, 54}}) {
        PitchDevice& device = *new PitchDevice;  // released at the end
        UTextLayout::drawText(device, "ab   ", URect(10, 0, 110, 50), c.alignment, UFont(), 0);
        ASSERT_EQ(device.drawn.size(), 1u);
        EXPECT_EQ(device.drawn[0].point.x, c.x) << c.alignment;
        // Leading 3 for size 12: the first base line at font height - 3.
        EXPECT_EQ(device.drawn[0].point.y, PitchDevice::kFontHeight - 3);
        device.release();
    }
}

TEST(TextLayout, StopsBelowTheRectangleAndRestoresTheClip)
{
    PitchDevice& device = *new PitchDevice;  // released at the end
    const URect rect(0, 0, 100, 20);
    const int32_t height = UTextLayout::drawText(device, "a\nb\nc\nd", rect, 1, UFont(), 0);
    // The second line ends below the rectangle: nothing more is laid out.
    EXPECT_EQ(height, 45);
    ASSERT_EQ(device.drawn.size(), 2u);
    EXPECT_EQ(device.drawn[1].text, "b");
    ASSERT_EQ(device.clips.size(), 2u);
    EXPECT_EQ(device.clips[0], rect);
    EXPECT_EQ(device.clips[1], URect(-5, -5, 500, 500));
    // An explicit leading replaces the quarter of the font size.
    device.drawn.clear();
    EXPECT_EQ(UTextLayout::drawText(device, "a\nb", URect(0, 0, 100, 100), 1, UFont(), 5), 34);
    EXPECT_EQ(device.drawn[0].point.y, PitchDevice::kFontHeight - 5);
    device.release();
}

TEST(TextLayout, MeasuresWhatItWouldDraw)
{
    const UFont font(1, 12, 0, 0);
    EXPECT_EQ(UTextLayout::measureHeight("", 100, font, 0), 15);
    EXPECT_EQ(UTextLayout::measureHeight("one\ntwo\n", 100, font, 0), 45);
    // The width of one word gives it a line; half of it breaks the word.
    const int32_t word = UDrawDevice::textWidth(font, "Lumisel");
    ASSERT_GT(word, 10);
    EXPECT_EQ(UTextLayout::measureHeight("Lumisel Lumisel", word, font, 0), 30);
    EXPECT_GE(UTextLayout::measureHeight("Lumisel", word / 2, font, 0), 45);
}

class TextViewCanvas : public drawtest::DeviceCanvas {
protected:
    TextViewCanvas() : DeviceCanvas(120, 60) {}
};

TEST_F(TextViewCanvas, DrawsItsLinesAsTheLayoutPlacesThem)
{
    auto* view = new UTextView(URect(10, 5, 110, 55), "right", 2);
    window.addSubview(view);
    window.invalidated.clear();
    view->drawContent(view->getLocalBounds());
    const auto byView = inked();
    ASSERT_FALSE(byView.empty());

    // The same text drawn by hand at the right end of the first line.
    canvas.clear(drawtest::kWhite);
    {
        UDrawPort port(view);
        const UFont font(1, 12, 0, 0);
        port.setFont(font);
        UFontMetrics metrics;
        port.getFontMetrics(metrics);
        port.drawString("right", UPoint(100 - port.stringWidth("right"), metrics.height - 3));
    }
    EXPECT_EQ(inked(), byView);

    // A new text waits for the window's paint.
    canvas.clear(drawtest::kWhite);
    view->setName("changed");
    EXPECT_TRUE(inked().empty());
    ASSERT_FALSE(window.invalidated.empty());
    EXPECT_EQ(window.invalidated.back(), URect(10, 5, 110, 55));
}

TEST(TextView, IsMadeByNameAndClonesItsFontAndAlignment)
{
    CmObject* made = gClassRegistry->newInstance("UTextView");
    ASSERT_NE(dynamic_cast<UTextView*>(made), nullptr);
    EXPECT_STREQ(made->classRecord()->baseName(), "UDecor");
    made->release();

    UTextView view(URect(0, 0, 50, 20), "t", 1);
    UFont font(2, 18, 1, 0);
    view.setFont(font);
    auto* copy = static_cast<UTextView*>(view.clone());
    EXPECT_EQ(copy->getFont().getSize(), 18);
    EXPECT_EQ(copy->getAlignment(), 1);
    copy->release();
}

}  // namespace
