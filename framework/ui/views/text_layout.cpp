/*
 * Wraps text greedily and draws each line only once it is complete. nextRun cuts the text into
 * runs, placeRun splits those wider than a whole line, addRun decides whether a run still fits,
 * and append collects it in line_. finishLine aligns and draws the collected runs, then resets
 * line_ and remaining_ and moves y_ down. While a line is being filled, remaining_ is width_ less
 * the widths of the runs in line_, so runs have to enter through append.
 */
#include "framework/ui/views/text_layout.h"

#include <cctype>
#include <string>
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/draw_device.h"
#include "framework/ui/drawing/offscreen.h"

namespace {

constexpr int32_t kLayoutMeasureSize = 100;  // pixels; the text is laid out outside it
constexpr int32_t kLayoutMeasureOrigin = 30000;    // pixels; far from anything visible

bool isLayoutLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

bool isLayoutWhite(char c)
{
    // The cast matters because std::isspace is undefined for negative values, which a signed char
    // above 127 would give.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

// text_ is declared ahead of lastIndex_, which reads its length. Null becomes an empty text with
// lastIndex_ -1, so layOut's loop does not run.
UTextLayout::UTextLayout(UDrawDevice& port, const char* text, const URect& rect,
                         int32_t alignment, const UFont& font, int32_t leading)
    : port_(port),
      text_(text != nullptr ? text : ""),
      font_(font),
      leading_(leading),
      rect_(rect),
      alignment_(alignment),
      width_(rect.width()),
      height_(rect.height()),
      remaining_(rect.width()),
      position_(0),
      lastIndex_(text_.length() - 1),
      y_(0),
      lineHeight_(0),
      fontHeight_(0),
      room_(true)
{
}

int32_t UTextLayout::drawText(UDrawDevice& port, const char* text, const URect& rect,
                              int32_t alignment, const UFont& font, int32_t leading)
{
    UTextLayout layout(port, text, rect, alignment, font, leading);
    return layout.layOut();
}

// Runs the real layout in a rectangle starting at x 30000, outside the 100 pixel bitmap. The
// rectangle is also 30000 high, so a text taller than that stops being laid out.
int32_t UTextLayout::measureHeight(const char* text, int32_t width, const UFont& font,
                                   int32_t leading)
{
    auto* bitmap = new UBitmap(UPoint(kLayoutMeasureSize, kLayoutMeasureSize));
    bitmap->create();
    auto* device = new UOffscreen(bitmap);
    device->initialize();
    const int32_t height = drawText(*device, text,
                                    URect(kLayoutMeasureOrigin, 0, kLayoutMeasureOrigin + width, kLayoutMeasureOrigin),
                                    kAlignLeft, font, leading);
    device->release();
    bitmap->release();
    return height;
}

int32_t UTextLayout::layOut()
{
    port_.getClipRect(savedClip_);
    port_.setClipRect(rect_);
    port_.setFont(font_);
    if (leading_ == 0)
        leading_ = static_cast<int32_t>(font_.getSize() * 0.25);
    lineHeight_ = font_.getSize() + leading_;
    // Starting one leading higher makes y_ the bottom of the last line without its leading. With
    // size 12 and leading 3, y_ goes from -3 to 12 after one line, and 12 + 3 returns 15.
    y_ = -leading_;
    UFontMetrics metrics;
    port_.getFontMetrics(metrics);
    fontHeight_ = metrics.height;

    while (position_ <= lastIndex_ && room_)
        placeRun(nextRun());
    // Draws the last line, which no later run has pushed out; for an empty text this is what
    // counts the one line.
    finishLine();
    port_.setClipRect(savedClip_);
    return y_ + leading_;
}

UTextRun UTextLayout::nextRun()
{
    const char* text = text_.getText();
    const int32_t start = position_;
    UTextRun run;
    if (isLayoutLineBreak(text[start])) {
        run.kind = UTextRun::kLineBreak;
        position_ = start + 1;
    } else {
        const bool white = isLayoutWhite(text[start]);
        run.kind = white ? UTextRun::kWhiteSpace : UTextRun::kWord;
        int32_t end = start + 1;
        while (end <= lastIndex_ && isLayoutWhite(text[end]) == white)
            ++end;
        position_ = end;
    }
    run.text.assign(text + start, position_ - start);
    measure(run);
    run.point = UPoint(0, fontHeight_);
    return run;
}

void UTextLayout::placeRun(UTextRun run)
{
    // Each pass starts on a fresh line, so splitRun measures against the full width_.
    while (run.width > width_) {
        finishLine();
        UTextRun piece;
        if (splitRun(run, piece)) {
            addRun(piece);
            continue;
        }
        // Not one character fits: it takes a line of its own, so the layout always moves on.
        if (run.text.length() <= 1) {
            // Appended without a fit test, so remaining_ can turn negative; the next word then
            // wraps in addRun.
            append(run);
            return;
        }
        piece = run;
        piece.text.assign(run.text.getText(), 1);
        measure(piece);
        run.text = CmString(run.text.getText() + 1);
        measure(run);
        append(piece);
    }
    addRun(run);
}

// Guesses the cut by halving steps, then corrects it. With 8 characters of 10 pixels and 45
// remaining, pos goes 0, 8, 4, 6, then 8 after the final 2, and the walk down ends at 4.
bool UTextLayout::splitRun(UTextRun& run, UTextRun& piece)
{
    const char* text = run.text.getText();
    const int32_t n = run.text.length();
    int32_t pos = 0;
    int32_t step = n;
    for (;;) {
        const int32_t w = widthOf(text, pos < n ? pos : n);
        if (w < remaining_)
            pos += step;
        else if (w > remaining_)
            pos -= step;
        if (step <= 2) {
            pos += 2;
            break;
        }
        step /= 2;
    }
    if (pos > n)
        pos = n;
    // The guess may be too long, so the prefix is measured again until it fits.
    while (pos > 0 && widthOf(text, pos) > remaining_)
        --pos;
    if (pos <= 0)
        return false;
    piece = run;
    piece.text.assign(text, pos);
    measure(piece);
    run.text = CmString(text + pos);
    measure(run);
    return true;
}

void UTextLayout::addRun(UTextRun run)
{
    if (run.kind == UTextRun::kLineBreak) {
        finishLine();
        return;
    }
    // White space that does not fit ends the line and is dropped, so it does not indent the next
    // one.
    if (run.width > remaining_) {
        finishLine();
        if (run.kind == UTextRun::kWhiteSpace)
            return;
    }
    append(run);
}

void UTextLayout::append(UTextRun run)
{
    remaining_ -= run.width;
    line_.push_back(run);
}

void UTextLayout::finishLine()
{
    // Trailing white space goes before the widths are added up; otherwise right-aligned and
    // centred lines would sit too far left.
    while (!line_.empty() && line_.back().kind == UTextRun::kWhiteSpace)
        line_.pop_back();
    int32_t x = 0;
    for (UTextRun& run : line_) {
        run.point.x += rect_.left + x;
        run.point.y += rect_.top + y_;
        x += run.width;
    }
    const int32_t w = x;
    // With width_ 100 and a line of 60 the offset is 20 centred, 40 right and 0 left. The right
    // bit wins when both are set.
    int32_t offset = (width_ - w) / 2;
    if ((alignment_ & kAlignRight) != 0)
        offset = width_ - w;
    else if ((alignment_ & kAlignLeft) != 0)
        offset = 0;
    for (UTextRun& run : line_) {
        run.point.x += offset;
        if (run.kind != UTextRun::kWhiteSpace)
            port_.drawString(run.text.getText(), run.point);
    }
    line_.clear();
    remaining_ = width_;
    y_ += lineHeight_;
    // y_ is now the bottom of the finished line. A line that crosses the lower edge is still
    // drawn, cut by the clip rectangle, and is the last one taken from the loop.
    if (height_ < y_)
        room_ = false;
}

int32_t UTextLayout::widthOf(const char* text, int32_t count)
{
    if (count <= 0)
        return 0;
    return port_.stringWidth(std::string(text, static_cast<size_t>(count)).c_str());
}

void UTextLayout::measure(UTextRun& run)
{
    run.width = port_.stringWidth(run.text.getText());
}
