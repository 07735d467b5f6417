#pragma once
// UBrush: the description of how areas are filled: drawing mode, style word, colour, and an
// optional pattern bitmap (counted) that fillRect tiles instead of the colour.

#include <cstdint>
#include "framework/ui/drawing/color.h"

class UBitmap;

class UBrush : public CmObject {
    CM_DECLARE_CLASS(UBrush, CmObject)
public:
    // Entry 1, mode 0, style 1, no pattern.
    UBrush();
    // Table entry index, otherwise the same.
    explicit UBrush(int index);
    explicit UBrush(const UColor& color);
    // Entry 0 with the bitmap as pattern (retained; null gives no pattern).
    explicit UBrush(UBitmap* pattern);
    // Copies colour, mode and style and retains the pattern.
    UBrush(const UBrush& other);
    // Releases the pattern.
    ~UBrush() override;

    UBrush& operator=(const UBrush& other);
    // Copies colour, mode and style; the new pattern is retained before the old one is
    // released, so assigning a brush to itself keeps its pattern.
    UBrush& assign(const UBrush& other);

    void setColor(const UColor& color);
    UColor& getColor() { return colour; }
    const UColor& getColor() const { return colour; }
    // The new pattern (or null) is retained, the old one released.
    void setPattern(UBitmap* pattern);
    UBitmap* getPattern() const { return pattern; }
    void setMode(int16_t mode);
    int16_t getMode() const { return mode; }
    void setStyle(int16_t style);
    int16_t getStyle() const { return style; }

    // Colour, mode (16 bits), style (16 bits); the pattern is not stored.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

private:
    int16_t mode;       // the pen's codes: 0 copy, 1 merge, 2 not-xor
    int16_t style;      // 1 when made by a constructor; archived, not used for drawing
    UColor colour;
    UBitmap* pattern;   // one reference; may be null
};
