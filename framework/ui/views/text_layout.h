#pragma once
// UTextLayout: breaks a text into lines at white space to fit a rectangle's width and draws
// the lines aligned left, right or centred, one line height (font size plus leading) apart.
// A layout lives for one call: drawText lays out and draws, measureHeight lays out far
// outside a small offscreen so that only the height used comes back.
//
// The text is cut into runs: a carriage return or line feed alone (a line break), or the
// longest stretch of white space or of other characters. A run that does not fit the rest of
// the line starts a new one (white space at a break is dropped); a run wider than the whole
// line is cut into pieces that each fill a line. A line stops being laid out once it would
// start below the rectangle.

#include <cstdint>
#include <vector>
#include "framework/core/string.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/geometry/rect.h"

class UDrawDevice;

// One piece of the text.
struct UTextRun {
    static constexpr int32_t kWhiteSpace = 1;
    static constexpr int32_t kWord = 2;
    static constexpr int32_t kLineBreak = 3;

    CmString text;
    int32_t kind = kWord;
    int32_t width = 0;   // pixels in the port's font
    UPoint point;        // left end of the base line
};

class UTextLayout {
public:
    // Alignment bits: 2 right, else 1 left, else centred.
    static constexpr int32_t kAlignLeft = 1;
    static constexpr int32_t kAlignRight = 2;

    // Lays the text out in the rectangle and draws it on the port (clipped to the rectangle
    // for the time of the call); the height used: lines x (font size + leading), an empty
    // text being one line. Leading 0 means a quarter of the font size.
    static int32_t drawText(UDrawDevice& port, const char* text, const URect& rect,
                            int32_t alignment, const UFont& font, int32_t leading);
    // The height drawText would use for the text at the width, left aligned.
    static int32_t measureHeight(const char* text, int32_t width, const UFont& font,
                                 int32_t leading);

private:
    UTextLayout(UDrawDevice& port, const char* text, const URect& rect, int32_t alignment,
                const UFont& font, int32_t leading);
    int32_t layOut();
    UTextRun nextRun();
    void placeRun(UTextRun run);
    // Moves the first characters that fit the remaining width into piece; false when none fit.
    bool splitRun(UTextRun& run, UTextRun& piece);
    void addRun(UTextRun run);
    void append(UTextRun run);
    void finishLine();
    int32_t widthOf(const char* text, int32_t count);
    void measure(UTextRun& run);

    UDrawDevice& port_;
    CmString text_;
    UFont font_;
    int32_t leading_;          // pixels between lines
    URect rect_;
    int32_t alignment_;
    int32_t width_;
    int32_t height_;
    int32_t remaining_;        // pixels left on the current line
    int32_t position_;         // next character of the text
    int32_t lastIndex_;        // text length - 1
    std::vector<UTextRun> line_;
    int32_t y_;                // top of the current line relative to the rectangle's top
    int32_t lineHeight_;       // font size + leading
    int32_t fontHeight_;       // full character height on the device
    bool room_;                // cleared once a line ends below the rectangle
    URect savedClip_;
};
