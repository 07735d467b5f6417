/*
 * Describes a font by size, style, colour and face, and creates a system font from that only when
 * createFont() is called. A face is a packed code, character set in the high byte and pitch and
 * family in the low byte, plus a name pointer that is not copied. setFace() takes both from one of
 * two tables, chosen by the interface language. The list of installed fonts uses the same packing
 * and keeps its names in a store of its own, which must outlive the fonts pointing into it.
 */
#include "framework/ui/drawing/font.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include "framework/core/array.h"
#include "framework/core/class_registry.h"
#include "platform/base/system.h"
#include "platform/gfx/font.h"

CM_DEFINE_CLASS(UFont, 0);

namespace {

// Precision and quality codes of a logical font record.
constexpr uint8_t kOutStringPrecision = 1;
constexpr uint8_t kClipStrokePrecision = 2;
constexpr uint8_t kDefaultQuality = 0;
constexpr int32_t kNormalWeight = 400;
constexpr int32_t kBoldWeight = 700;
constexpr int32_t kListedFontSize = 9;
constexpr int32_t kFontListCapacity = 24;

// The Japanese faces in code page 932 (Shift-JIS).
constexpr char kGothic[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
constexpr char kMincho[] = "\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9";
constexpr int16_t kJapaneseFaceCode = 0x8031;  // Shift-JIS character set, fixed-pitch modern

struct Face {
    int16_t code;
    const char* name;
};

constexpr Face kFaces[UFont::kFaceCount] = {
    {0x0020, "System"},      {0x0022, "Arial"},           {0x0022, "Helv"},
    {0x0030, "Courier New"}, {0x0012, "Times New Roman"}, {0x0250, "Wingdings"},
};

// Indexed by the same face numbers as kFaces, so both tables must keep the same order and length.
constexpr Face kJapaneseFaces[UFont::kFaceCount] = {
    {kJapaneseFaceCode, kGothic}, {kJapaneseFaceCode, kGothic}, {kJapaneseFaceCode, kGothic},
    {kJapaneseFaceCode, kMincho}, {kJapaneseFaceCode, kGothic}, {0x0250, "Wingdings"},
};

int gInterfaceLanguage = -1;  // -1 until recorded

// The list's own copies of the face names; they live until the list is rebuilt.
std::deque<std::string>& listedNames()
{
    // A deque leaves existing strings where they are when one is appended, so the c_str() pointers
    // held by listed fonts stay valid while the list grows.
    static std::deque<std::string> names;
    return names;
}

void copyFaceName(plat::gfx::FontDesc& desc, const char* name)
{
    // A name that is too long is cut to leave room for the closing zero.
    const size_t length = std::min(std::strlen(name), sizeof(desc.face) - 1);
    std::memcpy(desc.face, name, length);
    desc.face[length] = '\0';
}

} // namespace

UFont::UFont()
    : size(kDefaultSize), style(0), backgroundMode(kTransparent), colour(USystemColorTable::kBlack),
      faceCode(0), faceName(nullptr)
{
}

UFont::UFont(int face, int size, int style, int backgroundMode)
    : size(size), style(int16_t(style)), backgroundMode(int16_t(backgroundMode)),
      colour(USystemColorTable::kBlack), faceCode(0), faceName(nullptr)
{
    setFace(face);
}

// Only the pointer is stored: the name must live as long as this font and any copy of it.
UFont::UFont(int faceCode, const char* faceName, int size, int style, int backgroundMode)
    : size(size), style(int16_t(style)), backgroundMode(int16_t(backgroundMode)),
      colour(USystemColorTable::kBlack), faceCode(int16_t(faceCode)), faceName(faceName)
{
}

UFont::UFont(const UFont& other)
    : CmObject(other), size(other.size), style(other.style), backgroundMode(other.backgroundMode),
      colour(other.colour), faceCode(other.faceCode), faceName(other.faceName)
{
}

UFont::~UFont() = default;

UFont& UFont::operator=(const UFont& other) { return assign(other); }

UFont& UFont::assign(const UFont& other)
{
    size = other.size;
    style = other.style;
    backgroundMode = other.backgroundMode;
    colour = other.colour;
    faceCode = other.faceCode;
    faceName = other.faceName;
    return *this;
}

void UFont::setFace(int face)
{
    // An unknown face number falls back to face 0 instead of reading past the table.
    if (face < 0 || face >= kFaceCount)
        face = 0;
    const Face& entry = interfaceLanguage() == kJapaneseLanguage ? kJapaneseFaces[face] : kFaces[face];
    faceCode = entry.code;
    faceName = entry.name;
}

void UFont::setFaceName(int faceCode, const char* faceName)
{
    this->faceCode = int16_t(faceCode);
    this->faceName = faceName;
}

void UFont::setSize(int32_t size) { this->size = size; }
void UFont::setStyle(int16_t style) { this->style = style; }
void UFont::setBackgroundMode(int16_t mode) { backgroundMode = mode; }
void UFont::setColor(const UColor& color) { colour = color; }

plat::gfx::GdiId UFont::createFont() const
{
    if (faceName == nullptr)
        return {};
    // With this code faceName does not point to text but to a complete FontDesc, which is used as
    // it stands; size and style are ignored.
    if (faceCode == kLogFontFace)
        return plat::gfx::font_create(*reinterpret_cast<const plat::gfx::FontDesc*>(faceName));

    plat::gfx::FontDesc desc;
    desc.height = -size;  // a character height, not a cell height
    desc.weight = (style & kBold) != 0 ? kBoldWeight : kNormalWeight;
    desc.italic = (style & kItalic) != 0 ? 1 : 0;
    desc.underline = (style & kUnderline) != 0 ? 1 : 0;
    desc.strike_out = (style & kStrikeOut) != 0 ? 1 : 0;
    // The cast to unsigned comes before the shift because codes from 0x8000 up are negative as
    // int16_t. Code 0x0250 gives character set 0x02 and pitch and family 0x50.
    desc.charset = uint8_t(uint16_t(faceCode) >> 8);
    desc.out_precision = kOutStringPrecision;
    desc.clip_precision = kClipStrokePrecision;
    desc.quality = kDefaultQuality;
    desc.pitch_and_family = uint8_t(faceCode & 0xFF);
    const char* name = faceName;
    // A Japanese thread locale takes the first Japanese face whatever the description says.
    if ((plat::sys::thread_locale() & 0xFF) == kJapaneseLanguage) {
        desc.charset = uint8_t(uint16_t(kJapaneseFaceCode) >> 8);
        desc.pitch_and_family = uint8_t(kJapaneseFaceCode & 0xFF);
        // Only the name, character set and pitch are replaced; height, weight and the style flags
        // above remain.
        name = kGothic;
    }
    copyFaceName(desc, name);
    return plat::gfx::font_create(desc);
}

bool UFont::read(FArchive&) { return true; }

bool UFont::write(FArchive&) { return true; }

uint8_t UFont::interfaceLanguage()
{
    // Asked once and then kept, so a later change of the thread's locale does not alter the table
    // setFace() uses. createFont() asks the locale anew each time.
    if (gInterfaceLanguage < 0)
        gInterfaceLanguage = int(plat::sys::thread_locale() & 0xFF);
    return uint8_t(gInterfaceLanguage);
}

// Affects later setFace() calls only; fonts that already have a face keep their code and name.
void UFont::recordInterfaceLanguage(uint8_t language) { gInterfaceLanguage = language; }

CmArray& UFont::fontList()
{
    static CmArray list(kFontListCapacity, kFontListCapacity);
    return list;
}

void UFont::rebuildFontList()
{
    CmArray& list = fontList();
    // The list is emptied before the names are cleared, because its fonts point into them. A copy
    // of a listed font taken earlier holds the same pointer and must not be used after a rebuild.
    list.removeAll();
    list.setOwnsObjects(true);
    listedNames().clear();
    plat::gfx::font_enum([&list](const plat::gfx::FontDesc& desc, uint32_t) {
        std::string& name = listedNames().emplace_back(desc.face);
        // Packs the code the way createFont() unpacks it: character set 0 with pitch and family
        // 0x22 gives 0x0022.
        const int code = int(desc.charset) << 8 | desc.pitch_and_family;
        UFont* font = new UFont(code, name.c_str(), kListedFontSize, 0, 0);
        // The list owns a font only once add() succeeds; a refused one must be deleted here or it
        // would leak.
        if (!list.add(font))
            delete font;
        return true;
    });
}

CmIterator* UFont::iterateFontList() { return fontList().makeIterator(); }
