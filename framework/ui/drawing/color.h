#pragma once
// Colours: the system colour table from which the toolkit takes its colours by number, and
// UColor, one colour held either as 16-bit red, green and blue channels or as a palette index.
//
// A table entry has the layout of a colour reference: red in bits 0-7, green in 8-15, blue in
// 16-23. Flag 0x2000000 marks a palette-relative RGB value (matched against the selected
// palette), flag 0x1000000 without 0x2000000 a palette index in the low 24 bits; an entry with
// neither flag is a plain RGB value. Only UColor::mapTableToPalette changes the table.

#include <cstdint>
#include "framework/core/object.h"

class USystemColorTable {
public:
    static constexpr int32_t kCount = 30;
    static constexpr uint32_t kPaletteIndexFlag = 0x1000000u;
    static constexpr uint32_t kPaletteRelativeFlag = 0x2000000u;
    // Entries used by name.
    static constexpr int32_t kBlack = 0;
    static constexpr int32_t kWhite = 1;

    // The entry at index 0..29; an index outside the table answers entry 0 (black), so a
    // wrong number never reads past the table.
    static uint32_t entry(int32_t index);
    // Replaces an entry; false for an index outside the table.
    static bool setEntry(int32_t index, uint32_t value);
    // Puts every entry back to its value at start.
    static void reset();
    // The value of an entry at start (0 for an index outside the table).
    static uint32_t initialEntry(int32_t index);
};

class UColor : public CmObject {
    CM_DECLARE_CLASS(UColor, CmObject)
public:
    static constexpr int32_t kPlainRgb = -1;        // index of a plain RGB colour
    static constexpr int32_t kPaletteRelative = -2; // index of a palette-relative RGB colour

    // The colour of table entry 0.
    UColor();
    // The colour of table entry index.
    explicit UColor(int index);
    // A plain RGB colour from three 16-bit channel values.
    UColor(int red, int green, int blue);
    UColor(const UColor& other);
    ~UColor() override;

    UColor& operator=(const UColor& other);
    // Copies all four fields.
    UColor& assign(const UColor& other);

    // From a 32-bit table entry (see above): channels from the RGB bytes times 256 with index
    // -2 or -1, or the palette index of the low 24 bits with zero channels.
    void setFromEntry(uint32_t entry);
    // setFromEntry with the table's entry index.
    void setIndex(int index);
    // The colour reference handed to the drawing layer: 0x02000000 | BGR for index -2, the
    // BGR bytes for -1 (each byte the channel's high byte), 0x01000000 | the index's low 16
    // bits for a palette index.
    uint32_t toColorRef() const;

    // The same palette index; or, when neither names a palette index, the same channels (a
    // plain and a palette-relative colour of the same channels are equal).
    bool operator==(const UColor& other) const;
    // Any of index, red, green or blue differs.
    bool operator!=(const UColor& other) const;

    int32_t getIndex() const { return index; }
    uint16_t getRed() const { return red; }
    uint16_t getGreen() const { return green; }
    uint16_t getBlue() const { return blue; }
    bool isPaletteIndex() const { return index >= 0; }

    // Red, blue, green as 16-bit values; the index is not stored. Read fields stay as far as
    // they were read when the archive fails; the result is false then.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

    // Replaces every table entry by the palette index form of the colour space's allocation
    // for the entry's colour.
    static void mapTableToPalette();

private:
    int32_t index;   // -1 plain RGB, -2 palette-relative RGB, 0 or more a palette index
    uint16_t red;    // the 8-bit value times 256; 0 for a palette index
    uint16_t green;
    uint16_t blue;
};
