#pragma once
// UPen: the description of how lines are drawn (drawing mode, dotted or solid, width, colour),
// a value that drawing code builds, hands to a device or port and drops; the device keeps its
// own copy and makes the platform pen from it when it draws.

#include <cstdint>
#include "framework/ui/drawing/color.h"

class UPen : public CmObject {
    CM_DECLARE_CLASS(UPen, CmObject)
public:
    // Drawing modes of pens and brushes.
    static constexpr int16_t kModeCopy = 0;
    static constexpr int16_t kModeMerge = 1;   // the colour is or-ed into the picture
    static constexpr int16_t kModeNotXor = 2;  // drawing twice restores the picture

    // Entry 0, mode 0, pattern 0 (solid), width 1.
    UPen();
    // The same with table entry index.
    explicit UPen(int index);
    // The same with the colour.
    explicit UPen(const UColor& color);
    UPen(const UPen& other);
    ~UPen() override;

    UPen& operator=(const UPen& other);
    UPen& assign(const UPen& other);

    void setColor(const UColor& color);
    void setMode(int16_t mode);
    // 0 solid; any other value is dotted, all alike (callers use 2 and 10).
    void setPattern(int16_t pattern);
    void setWidth(int32_t width);
    const UColor& getColor() const { return colour; }
    int16_t getMode() const { return mode; }
    int16_t getPattern() const { return pattern; }
    int32_t getWidth() const { return width; }
    // The view toolkit's names for the pattern.
    void setDotted(int16_t dotted) { setPattern(dotted); }
    int16_t getDotted() const { return pattern; }

    // Colour, mode (16 bits), pattern (16 bits), width (32 bits); true when the stream
    // reports no error.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

private:
    int16_t mode;    // 0 copy, 1 merge, 2 not-xor
    int16_t pattern; // 0 solid, otherwise dotted
    int32_t width;   // pixels
    UColor colour;
};
