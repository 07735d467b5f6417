/*
 * Checks the drawing value classes for colours, pens, brushes and fonts together with the table of
 * system colours that they draw from. Colours come first, because pens, brushes and fonts each
 * hold one and the pen and brush archive forms begin with its six bytes. Two helpers carry the
 * archive checks: one turns an object into bytes, the other feeds whole or shortened bytes to a
 * second object. The font tests depend on process-wide state, the recorded interface language and
 * the locale override, so their fixture restores both after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "framework/core/archive.h"
#include "framework/core/array.h"
#include "framework/core/container.h"
#include "framework/core/memory_stream.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/pen.h"
#include "platform/base/system.h"
#include "platform/gfx/font.h"
#include "platform/gfx/objects.h"

namespace {

// One expected table entry beside the 8-bit channels it stands for, so that the packed form and
// the channel getters are checked independently of each other.
struct TableRow {
    int index;
    uint32_t entry;
    int red, green, blue;  // 8-bit values
};

// Entries are packed with red in the low byte, then green, then blue. Row 26 shows it: 0x00009AEE
// is red 0xEE (238), green 0x9A (154) and blue 0. Reading the words as RRGGBB would swap red and
// blue.
const TableRow kTable[] = {
    {0, 0x00000000, 0, 0, 0},       {1, 0x00FFFFFF, 255, 255, 255}, {2, 0x00EBEBEB, 235, 235, 235},
    {3, 0x00DEDEDE, 222, 222, 222}, {4, 0x00C8C8C8, 200, 200, 200}, {5, 0x00B4B4B4, 180, 180, 180},
    {6, 0x00A0A0A0, 160, 160, 160}, {7, 0x008C8C8C, 140, 140, 140}, {8, 0x00787878, 120, 120, 120},
    {9, 0x006E6E6E, 110, 110, 110}, {10, 0x00505050, 80, 80, 80},   {11, 0x000000FF, 255, 0, 0},
    {12, 0x009999FF, 255, 153, 153}, {13, 0x00000046, 70, 0, 0},    {14, 0x0000FF00, 0, 255, 0},
    {15, 0x0099CC00, 0, 204, 153},  {16, 0x00004600, 0, 70, 0},     {17, 0x00FF0000, 0, 0, 255},
    {18, 0x00FFFF99, 153, 255, 255}, {19, 0x00460000, 0, 0, 70},    {20, 0x00FF00FF, 255, 0, 255},
    {21, 0x00FF5CFF, 255, 92, 255}, {22, 0x00CD00CD, 205, 0, 205},  {23, 0x0000FFFF, 255, 255, 0},
    {24, 0x0099FFFF, 255, 255, 153}, {25, 0x00008B8B, 139, 139, 0}, {26, 0x00009AEE, 238, 154, 0},
    {27, 0x0000A5FF, 255, 165, 0},  {28, 0x00005A8B, 139, 90, 0},   {29, 0x0066CCFF, 255, 204, 102},
};

// The bytes that the object writes to an archive.
template <class T>
std::vector<unsigned char> written(T& object)
{
    FMemoryStream stream;
    FArchive out(stream, false);
    EXPECT_TRUE(object.write(out));
    // The stream position after the write is the number of bytes written, so it marks the end of
    // the copy. The copy is made before the stream goes out of scope.
    return std::vector<unsigned char>(stream.data(), stream.data() + stream.tell());
}

// Reads the bytes into the object; the read's answer.
template <class T>
bool readFrom(std::vector<unsigned char> bytes, T& object)
{
    // The stream works on the buffer of the by-value parameter, which lives until the function
    // returns. The type of that parameter does not depend on T, so a caller can also pass a braced
    // list of bytes.
    FMemoryStream stream(bytes.data(), int32_t(bytes.size()));
    FArchive in(stream, false);
    return object.read(in);
}

TEST(SystemColorTable, HoldsThirtyPlainColoursThatColoursTakeByIndex)
{
    for (const TableRow& row : kTable) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(USystemColorTable::entry(row.index), row.entry);
        const UColor color(row.index);
        EXPECT_EQ(color.getIndex(), UColor::kPlainRgb);
        // A channel is 16 bits wide with the 8-bit value in its high byte and zero below: 235
        // becomes 235 * 256 = 60160, or 0xEB00.
        EXPECT_EQ(color.getRed(), row.red * 256);
        EXPECT_EQ(color.getGreen(), row.green * 256);
        EXPECT_EQ(color.getBlue(), row.blue * 256);
        EXPECT_EQ(color.toColorRef(), row.entry);
    }
    // A number outside the table reads entry 0 instead of memory beyond it.
    EXPECT_EQ(USystemColorTable::entry(30), 0u);
    EXPECT_EQ(USystemColorTable::entry(-1), 0u);
    // Index 30 is the first one past the end. Writing there is refused with false, while reading
    // there falls back to entry 0.
    EXPECT_FALSE(USystemColorTable::setEntry(30, 0x123456));
}

// An entry, the state a colour must have after taking it, and the reference it gives back. The
// index doubles as the kind of colour: -1 for plain RGB, -2 for palette-relative, and zero or more
// for a palette index.
struct EntryCase {
    uint32_t entry;
    int32_t index;
    uint16_t red, green, blue;
    uint32_t colorRef;
};

TEST(Color, TakesEntriesInTheirThreeFormsAndConvertsThemBack)
{
    // The top byte picks the form. Flag 0x02 wins over 0x01, so 0x03123456 is taken as RGB and
    // comes back as 0x02123456, without the 0x01 flag. With 0x01 alone the low 24 bits are an
    // index and the channels are zero.
    const EntryCase cases[] = {
        {0x0066CCFF, -1, 0xFF00, 0xCC00, 0x6600, 0x0066CCFF},   // plain RGB
        {0x0266CCFF, -2, 0xFF00, 0xCC00, 0x6600, 0x0266CCFF},   // palette-relative
        {0x03123456, -2, 0x5600, 0x3400, 0x1200, 0x02123456},   // both flags: palette-relative
        {0x01000005, 5, 0, 0, 0, 0x01000005},                   // palette index
        {0x01123456, 0x123456, 0, 0, 0, 0x01003456},            // index kept in 24 bits, sent in 16
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.entry);
        // The colour starts with nonzero channels so that the two palette index cases prove that
        // taking such an entry clears them.
        UColor color(7, 7, 7);
        color.setFromEntry(c.entry);
        EXPECT_EQ(color.getIndex(), c.index);
        EXPECT_EQ(color.getRed(), c.red);
        EXPECT_EQ(color.getGreen(), c.green);
        EXPECT_EQ(color.getBlue(), c.blue);
        EXPECT_EQ(color.toColorRef(), c.colorRef);
    }
    // Channels are 16 bits; the colour reference takes their high bytes.
    const UColor rgb(0x12FF, 0x3480, 0x5601);
    EXPECT_EQ(rgb.getIndex(), -1);
    // The low bytes are cut off, not rounded: 0x12FF gives 0x12, 0x3480 gives 0x34 and 0x5601
    // gives 0x56, packed with red lowest.
    EXPECT_EQ(rgb.toColorRef(), 0x00563412u);
}

TEST(Color, ComparesPaletteIndicesByIndexAndRgbColoursByChannels)
{
    UColor index5;
    index5.setFromEntry(0x01000005);
    UColor index6;
    index6.setFromEntry(0x01000006);
    UColor plain;
    plain.setFromEntry(0x00102030);
    UColor relative;
    relative.setFromEntry(0x02102030);
    UColor black;  // entry 0, plain black
    UColor index0;
    index0.setFromEntry(0x01000000);

    // Both colours have zero channels, so only the index can tell them apart.
    EXPECT_FALSE(index5 == index6);
    EXPECT_TRUE(index5 == UColor(index5));
    // The two operators are not opposites for RGB colours: equality looks at the channels alone,
    // inequality at the index as well. Plain (-1) and palette-relative (-2) colours with the same
    // channels therefore satisfy both, and replacing one operator by the negation of the other
    // would change results.
    EXPECT_TRUE(plain == relative);
    EXPECT_TRUE(plain != relative);  // the index differs
    EXPECT_FALSE(plain != UColor(plain));
    // A palette index never equals an RGB colour, even black with zero channels.
    EXPECT_FALSE(index0 == black);
    EXPECT_FALSE(black == index0);
    EXPECT_FALSE(plain == UColor(0x1000, 0x2000, 0x3100));
}

TEST(Color, ArchivesRedBlueGreenAndReadsBackAPlainColour)
{
    UColor relative;
    relative.setFromEntry(0x02302010);
    std::vector<unsigned char> bytes = written(relative);
    // Three 16-bit channels and nothing else. The index is not stored, which is why a
    // palette-relative colour comes back as a plain one.
    ASSERT_EQ(bytes.size(), 6u);
    FMemoryStream raw(bytes.data(), int32_t(bytes.size()));
    uint16_t values[3] = {};
    for (uint16_t& v : values)
        ASSERT_TRUE(raw.getUShort(v));
    // The order is red, blue, green, unlike the constructor's red, green, blue. Entry 0x02302010
    // has red 0x10, green 0x20 and blue 0x30, three different values, so a swapped pair would
    // show.
    EXPECT_EQ(values[0], 0x1000);  // red
    EXPECT_EQ(values[1], 0x3000);  // blue
    EXPECT_EQ(values[2], 0x2000);  // green

    // Starts from another colour, so that the result can only come from the archive.
    UColor back(5);
    ASSERT_TRUE(readFrom(bytes, back));
    EXPECT_EQ(back.getIndex(), -1);
    EXPECT_EQ(back.toColorRef(), 0x00302010u);

    // A palette index has no channels: it reads back as black.
    UColor index;
    index.setFromEntry(0x01000009);
    UColor fromIndex(1);
    ASSERT_TRUE(readFrom(written(index), fromIndex));
    EXPECT_EQ(fromIndex.getIndex(), -1);
    EXPECT_EQ(fromIndex.toColorRef(), 0u);

    // A short archive stops after the red channel and says so.
    UColor partial(1);
    // The first two bytes, low byte first, make red 0x4400. The third is only half of blue, so
    // blue keeps the 0xFF00 of the white start colour: a failed read can leave an object partly
    // changed.
    EXPECT_FALSE(readFrom({0x00, 0x44, 0x00}, partial));
    EXPECT_EQ(partial.getRed(), 0x4400);
    EXPECT_EQ(partial.getBlue(), 0xFF00);
}

TEST(Pen, DefaultsAndArchiveForm)
{
    const UPen pen;
    EXPECT_EQ(pen.getColor().toColorRef(), 0u);
    EXPECT_EQ(pen.getMode(), 0);
    EXPECT_EQ(pen.getPattern(), 0);
    EXPECT_EQ(pen.getWidth(), 1);
    EXPECT_EQ(UPen(11).getColor().toColorRef(), 0x000000FFu);
    EXPECT_EQ(UPen(UColor(29)).getColor(), UColor(29));

    // Mode, pattern and width get different values, none of them the default, so that a field that
    // is skipped or exchanged shows up in the copy and in the archive.
    UPen drawn(17);
    drawn.setMode(UPen::kModeNotXor);
    drawn.setPattern(1);
    drawn.setWidth(3);
    UPen copy(drawn);
    EXPECT_EQ(copy.getMode(), 2);
    EXPECT_EQ(copy.getPattern(), 1);
    EXPECT_EQ(copy.getWidth(), 3);
    EXPECT_EQ(copy.getColor(), UColor(17));

    const std::vector<unsigned char> bytes = written(drawn);
    // Colour 6, mode 2, pattern 2 and width 4 bytes, 14 in all. The cut at 8 bytes further down
    // relies on this layout.
    EXPECT_EQ(bytes.size(), 6u + 2 + 2 + 4);
    UPen back;
    ASSERT_TRUE(readFrom(bytes, back));
    EXPECT_EQ(back.getColor().toColorRef(), 0x00FF0000u);
    EXPECT_EQ(back.getMode(), 2);
    EXPECT_EQ(back.getPattern(), 1);
    EXPECT_EQ(back.getWidth(), 3);

    // Cut after the mode: colour and mode are read, the rest stays.
    UPen partial;
    partial.setWidth(9);
    EXPECT_FALSE(readFrom(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 8), partial));
    EXPECT_EQ(partial.getMode(), 2);
    EXPECT_EQ(partial.getPattern(), 0);
    EXPECT_EQ(partial.getWidth(), 9);
}

TEST(Brush, DefaultsPatternReferencesAndArchiveForm)
{
    const UBrush white;
    EXPECT_EQ(white.getColor().toColorRef(), 0x00FFFFFFu);
    EXPECT_EQ(white.getMode(), 0);
    EXPECT_EQ(white.getStyle(), 1);
    EXPECT_EQ(white.getPattern(), nullptr);
    EXPECT_EQ(UBrush(14).getColor().toColorRef(), 0x0000FF00u);

    // The test owns the first reference. The counts below follow from that: 2 with the first
    // brush, 3 with its copy, 4 once another brush is assigned from it, and 3 again when that
    // brush drops the pattern.
    UBitmap* pattern = new UBitmap(UPoint(8, 8));
    {
        UBrush patterned(pattern);
        // A brush made from a pattern has black as its colour, not the white of the default brush.
        EXPECT_EQ(patterned.getColor().toColorRef(), 0u);
        EXPECT_EQ(patterned.getPattern(), pattern);
        EXPECT_EQ(pattern->refCount(), 2);
        UBrush copy(patterned);
        EXPECT_EQ(pattern->refCount(), 3);
        // Assigning to itself keeps the pattern alive and counted once.
        copy.assign(copy);
        EXPECT_EQ(pattern->refCount(), 3);
        UBrush other(5);
        other.assign(copy);
        EXPECT_EQ(pattern->refCount(), 4);
        other.setPattern(nullptr);
        EXPECT_EQ(pattern->refCount(), 3);
    }
    // The brushes have given back their references on leaving the block, so only the test's own is
    // left to release.
    EXPECT_EQ(pattern->refCount(), 1);
    pattern->release();

    UBrush drawn(20);
    drawn.setMode(1);
    drawn.setStyle(7);
    const std::vector<unsigned char> bytes = written(drawn);
    // Colour 6, mode 2 and style 2 bytes. This brush has no pattern, and nothing is written in its
    // place.
    EXPECT_EQ(bytes.size(), 6u + 2 + 2);
    UBrush back;
    ASSERT_TRUE(readFrom(bytes, back));
    EXPECT_EQ(back.getColor().toColorRef(), 0x00FF00FFu);
    EXPECT_EQ(back.getMode(), 1);
    EXPECT_EQ(back.getStyle(), 7);
}

// Restores the interface language and the locale after a test that changes them.
class FontTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The override is cleared before the language is recorded, since the language is taken
        // from the low byte of the thread locale. In the other order a test's locale could leak
        // into the recorded language.
        plat::sys::set_locale_override(std::nullopt);
        UFont::recordInterfaceLanguage(uint8_t(plat::sys::thread_locale() & 0xFF));
    }

    // Builds the font, reads its description back and deletes the graphics object, so callers have
    // nothing to free. It uses EXPECT because the ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    static plat::gfx::FontDesc made(const UFont& font)
    {
        plat::gfx::FontDesc desc;
        const plat::gfx::GdiId id = font.createFont();
        EXPECT_TRUE(id);
        EXPECT_TRUE(plat::gfx::font_info(id, &desc));
        plat::gfx::object_delete(id);
        return desc;
    }
};

// A hex escape takes in as many hex digits as follow it, so each byte here is written as an
// escape, the space as \x20 too. A plain letter such as A to F straight after an escape would
// become part of it.
const char kGothic[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
const char kMincho[] = "\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9";

TEST_F(FontTest, DefaultDescriptionAndConstructors)
{
    const UFont font;
    EXPECT_EQ(font.getSize(), 12);
    EXPECT_EQ(font.getStyle(), 0);
    EXPECT_EQ(font.getBackgroundMode(), 0);
    EXPECT_EQ(font.getColor().toColorRef(), 0u);
    EXPECT_EQ(font.getFaceCode(), 0);
    EXPECT_EQ(font.getFaceName(), nullptr);
    // Without a face name no font is created, so a default description must be given a face before
    // use.
    EXPECT_FALSE(font.createFont());

    const UFont arial(1, 14, UFont::kBold, UFont::kOpaque);
    EXPECT_EQ(arial.getFaceCode(), 0x22);
    EXPECT_STREQ(arial.getFaceName(), "Arial");
    EXPECT_EQ(arial.getSize(), 14);
    EXPECT_EQ(arial.getStyle(), 1);
    EXPECT_EQ(arial.getBackgroundMode(), 1);

    // The font keeps only the pointer, so the text must outlive the font and its copies. A static
    // array does.
    static const char face[] = "Mine";
    const UFont named(0x0131, face, 10, 2, 0);
    const UFont copy(named);
    EXPECT_EQ(copy.getFaceName(), face);  // the pointer, not a copy of the text
    EXPECT_EQ(copy.getFaceCode(), 0x131);
    EXPECT_EQ(copy.getStyle(), 2);
}

// A face index with the code and name expected for it under each of the two language settings. A
// code packs the character set in its high byte and pitch and family in its low byte: 0x0250 is
// character set 2 with 0x50.
struct FaceCase {
    int index;
    int16_t code;
    const char* name;
    int16_t japaneseCode;
    const char* japaneseName;
};

TEST_F(FontTest, FaceTableWithItsJapaneseColumn)
{
    // 0x8031 does not fit a signed 16-bit integer and would be a narrowing error inside braces,
    // hence the casts. The value is negative when stored. Indices 9 and -1 lie outside the table
    // and get the face of row 0.
    const FaceCase cases[] = {
        {0, 0x0020, "System", int16_t(0x8031), kGothic},
        {1, 0x0022, "Arial", int16_t(0x8031), kGothic},
        {2, 0x0022, "Helv", int16_t(0x8031), kGothic},
        {3, 0x0030, "Courier New", int16_t(0x8031), kMincho},
        {4, 0x0012, "Times New Roman", int16_t(0x8031), kGothic},
        {5, 0x0250, "Wingdings", 0x0250, "Wingdings"},
        {9, 0x0020, "System", int16_t(0x8031), kGothic},
        {-1, 0x0020, "System", int16_t(0x8031), kGothic},
    };
    for (const FaceCase& c : cases) {
        SCOPED_TRACE(c.index);
        UFont font;
        UFont::recordInterfaceLanguage(9);
        font.setFace(c.index);
        EXPECT_EQ(font.getFaceCode(), c.code);
        EXPECT_STREQ(font.getFaceName(), c.name);
        // The recorded language is looked up when the face is set, so the face has to be set again
        // after the change.
        UFont::recordInterfaceLanguage(UFont::kJapaneseLanguage);
        font.setFace(c.index);
        EXPECT_EQ(font.getFaceCode(), c.japaneseCode);
        EXPECT_STREQ(font.getFaceName(), c.japaneseName);
    }
}

TEST_F(FontTest, CreatesTheLogicalFontOfTheDescription)
{
    UFont font(3, 12, 5, 0);  // Courier New, bold and underlined
    plat::gfx::FontDesc desc = made(font);
    // Size 12 becomes height -12. In a Windows logical font a negative height asks for a character
    // height, a positive one for a cell height.
    EXPECT_EQ(desc.height, -12);
    EXPECT_EQ(desc.width, 0);
    EXPECT_EQ(desc.weight, 700);
    EXPECT_EQ(desc.italic, 0);
    EXPECT_EQ(desc.underline, 1);
    EXPECT_EQ(desc.strike_out, 0);
    EXPECT_EQ(desc.charset, 0);
    EXPECT_EQ(desc.out_precision, 1);
    EXPECT_EQ(desc.clip_precision, 2);
    EXPECT_EQ(desc.quality, 0);
    EXPECT_EQ(desc.pitch_and_family, 0x30);
    EXPECT_STREQ(desc.face, "Courier New");

    font.setStyle(UFont::kItalic | UFont::kStrikeOut);
    // The code is split when the font is made: 0x0212 gives character set 2 and pitch and family
    // 0x12, as checked below.
    font.setFaceName(0x0212, "Times New Roman");
    desc = made(font);
    EXPECT_EQ(desc.weight, 400);
    EXPECT_EQ(desc.italic, 1);
    EXPECT_EQ(desc.underline, 0);
    EXPECT_EQ(desc.strike_out, 1);
    EXPECT_EQ(desc.charset, 2);
    EXPECT_EQ(desc.pitch_and_family, 0x12);

    // A Japanese thread locale takes the first Japanese face whatever the description says.
    plat::sys::set_locale_override(0x0411);
    desc = made(font);
    EXPECT_EQ(desc.charset, 0x80);
    EXPECT_EQ(desc.pitch_and_family, 0x31);
    EXPECT_STREQ(desc.face, kGothic);
    // Only the face, character set and pitch are replaced; the size still comes from the
    // description.
    EXPECT_EQ(desc.height, -12);

    // Face code -1: the face name is a whole logical font record, used as it is.
    plat::sys::set_locale_override(std::nullopt);
    plat::gfx::FontDesc record = plat::gfx::font_desc("Arial", 20, 550);
    record.italic = 1;
    // The name pointer really points to the record, which must stay alive until the font has been
    // created. Size 9 and style 0 have no effect: the height stays 20, with its sign, and the
    // weight 550.
    const UFont indirect(UFont::kLogFontFace, reinterpret_cast<const char*>(&record), 9, 0, 0);
    desc = made(indirect);
    EXPECT_EQ(desc.height, 20);
    EXPECT_EQ(desc.weight, 550);
    EXPECT_EQ(desc.italic, 1);
    EXPECT_STREQ(desc.face, "Arial");
}

TEST_F(FontTest, InstalledFontListHoldsOneDescriptionPerReportedFace)
{
    std::vector<std::string> faces;
    std::vector<int> codes;
    plat::gfx::font_enum([&](const plat::gfx::FontDesc& desc, uint32_t) {
        faces.emplace_back(desc.face);
        // Packed like a face code but kept as int. It is cut to 16 signed bits at the comparison,
        // as character sets from 0x80 up give negative face codes.
        codes.push_back(desc.charset << 8 | desc.pitch_and_family);
        return true;
    });
    ASSERT_FALSE(faces.empty());
    for (int pass = 0; pass < 2; ++pass) {  // rebuilding empties the list first
        UFont::rebuildFontList();
        ASSERT_EQ(UFont::fontList().getCount(), int32_t(faces.size()));
        EXPECT_TRUE(UFont::fontList().ownsObjects());
        CmIteratorRef it(UFont::iterateFontList());
        size_t i = 0;
        for (; !it->isDone(); ++i) {
            const UFont* font = static_cast<const UFont*>(it->next());
            // Stops before the lookup below could run past the collected faces if the list had
            // more entries than expected. The comparison also requires the list to keep the order
            // of the enumeration.
            ASSERT_LT(i, faces.size());
            EXPECT_STREQ(font->getFaceName(), faces[i].c_str());
            EXPECT_EQ(font->getFaceCode(), int16_t(codes[i]));
            EXPECT_EQ(font->getSize(), 9);
            EXPECT_EQ(font->getStyle(), 0);
        }
        EXPECT_EQ(i, faces.size());
    }
}

TEST(Font, ArchiveOperationsStoreNothing)
{
    UFont font(1, 30, 1, 1);
    FMemoryStream stream;
    FArchive out(stream, false);
    EXPECT_TRUE(font.write(out));
    EXPECT_EQ(stream.tell(), 0);
    // Reads from the stream that was just left empty. Success with the size still 30 shows that
    // reading neither needs bytes nor resets the font.
    FArchive in(stream, false);
    EXPECT_TRUE(font.read(in));
    EXPECT_EQ(font.getSize(), 30);
}

TEST(ColorClasses, RecordsNamesAndClones)
{
    const char* names[] = {"UColor", "UPen", "UBrush", "UFont"};
    CmObject* objects[] = {new UColor(29), new UPen(3), new UBrush(4), new UFont(2, 9, 0, 0)};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(objects[i]->className(), names[i]);
        EXPECT_TRUE(objects[i]->isKindOf("CmObject"));
        // The clone carries a reference of its own, so it is released separately from the object
        // it came from.
        CmObject* copy = objects[i]->clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(copy->isA(names[i]));
        copy->release();
        objects[i]->release();
    }
    // The source is a temporary that is gone after this statement, so the colour checked next must
    // live in the clone itself.
    UColor* cloned = static_cast<UColor*>(UColor(29).clone());
    EXPECT_EQ(cloned->toColorRef(), 0x0066CCFFu);
    cloned->release();
}

} // namespace
