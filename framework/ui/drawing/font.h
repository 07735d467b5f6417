#pragma once
// UFont: the description of a text font (size, style bits, background mode, colour, face),
// not a platform font. The drawing device makes the platform font with createFont when it
// selects the description, and keeps it.
//
// The face is a face code (character set in the high byte, pitch and family in the low byte)
// and a face name that the description does not own: static text of the face table, or text
// that the caller keeps alive. Face code -1 means the face name points to a complete logical
// font record (plat::gfx::FontDesc) to be used as it is.
//
// The installed-font list is a global array of descriptions, one per face the display
// reports; the list owns each description and its copy of the face name.

#include <cstdint>
#include "framework/ui/drawing/color.h"
#include "platform/gfx/types.h"

class CmArray;
class CmIterator;

class UFont : public CmObject {
    CM_DECLARE_CLASS(UFont, CmObject)
public:
    // Style bits.
    static constexpr int16_t kBold = 1;
    static constexpr int16_t kItalic = 2;
    static constexpr int16_t kUnderline = 4;
    static constexpr int16_t kStrikeOut = 8;
    // Background modes: 1 paints the text background in the brush colour.
    static constexpr int16_t kOpaque = 1;
    static constexpr int16_t kTransparent = 0;
    static constexpr int32_t kDefaultSize = 12;      // pixels of character height
    static constexpr int16_t kLogFontFace = -1;      // face code: faceName is a FontDesc
    static constexpr int32_t kFaceCount = 6;         // indices of the face table
    static constexpr uint8_t kJapaneseLanguage = 17; // low byte of the locale id

    // Size 12, style 0, background mode 0, colour entry 0, face code 0, no face name.
    UFont();
    // Colour entry 0, then setFace with the face index.
    UFont(int face, int size, int style, int backgroundMode);
    // Colour entry 0 with the face code and name as given.
    UFont(int faceCode, const char* faceName, int size, int style, int backgroundMode);
    // Copies all fields (the face name pointer, not the text).
    UFont(const UFont& other);
    ~UFont() override;

    UFont& operator=(const UFont& other);
    UFont& assign(const UFont& other);

    // Face code and name from the face table (its Japanese column when the interface
    // language is Japanese); an index outside 0..5 counts as 0.
    void setFace(int face);
    void setFaceName(int faceCode, const char* faceName);
    void setSize(int32_t size);
    void setStyle(int16_t style);
    void setBackgroundMode(int16_t mode);
    int16_t getBackgroundMode() const { return backgroundMode; }
    // Copies the colour.
    void setColor(const UColor& color);
    UColor& getColor() { return colour; }
    const UColor& getColor() const { return colour; }
    int32_t getSize() const { return size; }
    int16_t getStyle() const { return style; }
    int16_t getFaceCode() const { return faceCode; }
    const char* getFaceName() const { return faceName; }

    // A platform font from the description, owned by the caller (see font.cpp for the
    // record); null without face name. A face code of -1 makes the font from the logical font
    // record that faceName points to.
    plat::gfx::GdiId createFont() const;

    // Store nothing; true.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

    // The interface language recorded at start (the low byte of the thread locale); recorded
    // on first use when nobody recorded it before.
    static uint8_t interfaceLanguage();
    static void recordInterfaceLanguage(uint8_t language);

    // Empties the installed-font list and fills it with one description per face that the
    // display reports: size 9, style 0, background mode 0, face code charset << 8 | pitch and
    // family, and the list's own copy of the name.
    static void rebuildFontList();
    // A new iterator over the installed-font list; the caller deletes it.
    static CmIterator* iterateFontList();
    // The installed-font list (capacity 24, growth 24; it owns its elements).
    static CmArray& fontList();

private:
    int32_t size;            // character height, pixels
    int16_t style;           // bits 1 bold, 2 italic, 4 underline, 8 strike-out
    int16_t backgroundMode;  // 1 opaque, otherwise transparent
    UColor colour;
    int16_t faceCode;        // charset << 8 | pitch and family; -1: faceName is a FontDesc
    const char* faceName;    // not owned; null: no face
};
