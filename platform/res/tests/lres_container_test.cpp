/*
 * Tests the resource container from writing to reading: a Builder collects typed, named and
 * language-tagged payloads, and Container opens the resulting bytes and looks entries up. The
 * first tests cover lookup and the language fallback. The next ones cut, patch and flip the bytes
 * of a valid container, so that either opening it refuses the damage or the payload decoders have
 * to cope with it. rich_container() supplies the payloads for this and exercise() runs the
 * decoders over them. The last test narrows down which icon images are decoded.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/res/accelerators.h"
#include "platform/res/dialog_template.h"
#include "platform/res/dib.h"
#include "platform/res/icon_cursor.h"
#include "platform/res/lres.h"
#include "platform/res/menu.h"
#include "platform/res/ordinal_table.h"
#include "platform/res/text_table.h"
#include "platform/res/version_info.h"

namespace res = plat::res;

namespace {

// The view ends before the terminating zero, so the payload is just the characters.
std::vector<uint8_t> bytes_of(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> build(const res::Builder& b) {
    std::vector<uint8_t> out;
    // EXPECT and not ASSERT, because a fatal assertion can be used just in functions returning
    // void. A failed build marks the test as failed and the caller carries on with whatever is in
    // `out`.
    EXPECT_TRUE(b.build(&out));
    return out;
}

// A 2 x 2, 32-bpp DIB: opaque red, transparent, opaque green, opaque blue (bottom row first).
std::vector<uint8_t> small_dib32() {
    std::vector<uint8_t> dib;
    res::write_dib_header(dib, 2, 2, 32, 0, 16);
    // Each pixel is blue, green, red, alpha, so opaque red is 0, 0, 255, 255.
    for (uint8_t b : {0, 0, 255, 255, 0, 0, 0, 0, 0, 255, 0, 255, 255, 0, 0, 255}) dib.push_back(b);
    return dib;
}

// One container with a payload of every kind, valid as the codecs write them.
std::vector<uint8_t> rich_container() {
    res::Builder b;
    std::array<std::string, 16> texts;
    texts[1] = "one";
    texts[2] = "two";
    // A bucket holds 16 texts. Slot 1 of bucket 1 is text 1, the number exercise() later asks
    // load_string() for. The encoders' results are dereferenced unchecked here and below, so the
    // sample values have to stay ones they accept.
    b.add(res::ResType::String, 1, 0, *res::encode_text_bucket(texts));
    res::Menu menu;
    // The popup gives the decoder a nested level to walk, with an ordinary item and a separator
    // that has neither number nor text.
    res::MenuItem popup{res::MenuFlag::Popup, 0, "&File", {{0, 101, "&New\tCtrl+N", {}}, {res::MenuFlag::Separator, 0, "", {}}}};
    menu.items.push_back(popup);
    b.add(res::ResType::Menu, "MAIN", 0, *res::encode_menu(menu));
    b.add(res::ResType::Accelerator, "MAIN", 0,
          *res::encode_accelerators({{res::AccelFlag::VirtKey | res::AccelFlag::Control, 'Y', 217}}));
    res::DialogTemplate d;
    d.cx = 100;
    d.cy = 50;
    d.title = "Title";
    d.point_size = 8;
    d.face = "Helv";
    // The two controls mix the forms a ResName can take: the first has a number followed by a
    // text, the second a text followed by a number. Just the first carries extra bytes at its end.
    d.controls.push_back({0x50010000, 0, 1, 2, 30, 12, 1, res::ResName(res::ControlClass::Button), "OK", {1, 2}});
    d.controls.push_back({0x50000000, 0, 1, 20, 30, 12, 0xFFFF, "ValueClass", res::ResName(uint16_t(7)), {}});
    b.add(res::ResType::Dialog, 1010, 0, *res::encode_dialog(d));
    b.add(res::ResType::Bitmap, 1028, 0, small_dib32());
    // Images and groups are stored as separate entries. exercise() starts from the groups, "ICON"
    // and 114, so changing either name here means changing it there too.
    b.add(res::ResType::Icon, 1, 0, *res::encode_icon_image(small_dib32(), false));
    b.add(res::ResType::GroupIcon, "ICON", 0, res::encode_group(false, {{2, 2, 32, 1, 0}}));
    b.add(res::ResType::Cursor, 1, 0, *res::encode_icon_image(small_dib32(), true, 1, 0));
    b.add(res::ResType::GroupCursor, 114, 0, res::encode_group(true, {{2, 2, 32, 1, 0}}));
    res::VersionInfo v;
    v.product_ms = 0x00010002;
    v.tables.push_back({0x000004E4, {{"FileDescription", "Korvanell Module: X"}}});
    v.translations.push_back(0x000004E4);
    b.add(res::ResType::Version, 1, 0, *res::encode_version(v));
    b.add(res::ResType::Ordinals, 1, 0, *res::encode_ordinals({{3, "open"}, {4, "close"}}));
    b.add(res::ResType::RawData, 100, 0, bytes_of("raw"));
    return build(b);
}

// Runs every decoder over every payload, whatever its type: none may read out of bounds.
int exercise(const res::Container& c) {
    int decoded = 0;
    for (const res::Entry& e : c.entries()) {
        decoded += res::decode_text_bucket(e.data).has_value();
        decoded += res::decode_menu(e.data).has_value();
        decoded += res::decode_accelerators(e.data).has_value();
        decoded += res::decode_dialog(e.data).has_value();
        decoded += res::parse_dib(e.data).has_value();
        decoded += res::decode_icon_image(e.data, false).has_value();
        decoded += res::decode_icon_image(e.data, true).has_value();
        decoded += res::decode_group(e.data, false).has_value();
        decoded += res::decode_version(e.data).has_value();
        decoded += res::decode_ordinals(e.data).has_value();
    }
    // The small buffer makes load_string() respect a limit when a damaged text claims to be long.
    char buf[8];
    decoded += res::load_string(c, 1, buf, sizeof buf) > 0;
    decoded += static_cast<int>(res::read_text_block(c, 1).size());
    decoded += res::load_icon(c, "ICON").has_value();
    decoded += res::load_cursor(c, 114).has_value();
    return decoded;
}

}  // namespace

TEST(LresContainer, FindsEntriesByNumberOrByNameWithoutRegardToCase) {
    res::Builder b;
    ASSERT_TRUE(b.add(res::ResType::Menu, "MAIN", 0, bytes_of("menu")));
    ASSERT_TRUE(b.add(res::ResType::Menu, 5, 0, bytes_of("five")));
    ASSERT_TRUE(b.add("PICTURE", "Caf\xE9", 0, bytes_of("named type")));
    ASSERT_TRUE(b.add(res::ResType::Dialog, 5, 0, bytes_of("dialog")));
    // A refused entry leaves the builder usable: the container built afterwards opens and holds
    // exactly the four accepted entries.
    EXPECT_FALSE(b.add(res::ResType::Menu, "main", 0, bytes_of("again"))) << "same name in another case";
    EXPECT_FALSE(b.add(res::ResType::Menu, "", 0, bytes_of("empty name")));
    EXPECT_FALSE(b.add(res::ResType::Menu, uint16_t(0), 0, bytes_of("number 0")));
    res::Container c;
    ASSERT_EQ(res::Container::from_bytes(build(b), &c), res::Status::Ok);
    ASSERT_EQ(c.entries().size(), 4u);

    auto text = [&](const res::ResName& type, const res::ResName& name) {
        std::span<const uint8_t> d = c.data(type, name);
        return std::string(d.begin(), d.end());
    };
    EXPECT_EQ(text(res::ResType::Menu, "main"), "menu");
    EXPECT_EQ(text(res::ResType::Menu, "Main"), "menu");
    EXPECT_EQ(text(res::ResType::Menu, uint16_t(5)), "five");
    EXPECT_EQ(text(res::ResType::Dialog, uint16_t(5)), "dialog");
    // E9 and C9 are the small and capital e with acute accent in CP1252, so folding ASCII letters
    // alone would miss this entry. The type name is matched without regard to case as well.
    EXPECT_EQ(text("picture", "CAF\xC9"), "named type") << "CP1252 letters fold too";
    EXPECT_EQ(c.find(res::ResType::Menu, "5"), nullptr) << "the text \"5\" is not the number 5";
    EXPECT_EQ(c.find(res::ResType::Menu, "MAIN2"), nullptr);
}

TEST(LresContainer, FallsBackThroughTheLanguageOrder) {
    struct Case {
        std::vector<uint16_t> stored;
        uint16_t asked;
        uint16_t found;
    };
    // The low 10 bits of a language are its primary part and the rest its sublanguage. 0x0807 is
    // primary 0x07 with sublanguage 2, so the search tries 0x0807, then 0x0007, then 0x0407,
    // before it turns to neutral, en-US and the lowest language stored. Each row leaves out the
    // earlier candidates, so just one step can give its answer.
    const Case cases[] = {
        {{0x0407, 0x0409}, 0x0407, 0x0407},          // exact
        {{0x0007, 0x0407, 0x0409}, 0x0807, 0x0007},  // primary language, neutral sublanguage
        {{0x0407, 0x0409}, 0x0807, 0x0407},          // primary language, default sublanguage
        {{0x0000, 0x0409}, 0x040C, 0x0000},          // neutral before en-US
        {{0x0409, 0x0411}, 0x040C, 0x0409},          // en-US
        {{0x0411, 0x0419}, 0x040C, 0x0411},          // lowest language present
        {{0x0000, 0x0409}, 0x0000, 0x0000},          // no language asked: neutral first
        {{0x0407, 0x0409}, 0x0000, 0x0409},          // ... then en-US
    };
    for (const Case& k : cases) {
        res::Builder b;
        for (uint16_t l : k.stored) b.add(res::ResType::Dialog, 1607, l, bytes_of("x"));
        res::Container c;
        ASSERT_EQ(res::Container::from_bytes(build(b), &c), res::Status::Ok);
        const res::Entry* e = c.find(res::ResType::Dialog, 1607, k.asked);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->language, k.found) << "asked 0x" << std::hex << k.asked;
        // None of the rows stores 0x0C0C. find() would fall back to another language here, while
        // find_exact() has to answer with nothing.
        EXPECT_EQ(c.find_exact(res::ResType::Dialog, 1607, 0x0C0C), nullptr);
    }
}

TEST(LresContainer, RefusesEveryTruncation) {
    std::vector<uint8_t> full = rich_container();
    res::Container c;
    ASSERT_EQ(res::Container::from_view(full, &c), res::Status::Ok);
    // Even the loss of one final byte shows, because the header stores the total size and a total
    // beyond the data is refused.
    for (size_t n = 0; n < full.size(); ++n)
        ASSERT_EQ(res::Container::from_view(std::span(full).first(n), &c), res::Status::Damaged) << n << " bytes";
}

TEST(LresContainer, RefusesInconsistentHeadersAndDirectories) {
    res::Builder b;
    b.add(res::ResType::RawData, 1, 0, bytes_of("a"));
    b.add(res::ResType::RawData, "B", 0, bytes_of("b"));
    const std::vector<uint8_t> good = build(b);
    auto put32 = [](std::vector<uint8_t>& v, size_t at, uint32_t x) { std::memcpy(&v[at], &x, 4); };
    auto get32 = [&](size_t at) { uint32_t x; std::memcpy(&x, &good[at], 4); return x; };
    // Word 16 of the header holds the directory's offset and an entry takes 24 bytes, so the
    // second entry begins at dir + 24.
    const uint32_t dir = get32(16), entry2 = dir + 24;
    struct Patch {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // Offsets 0 to 28 are header words. Within an entry the type is at +0, the name at +4 and the
    // data offset at +12; a name with its top bit set is an offset into the name pool. The data
    // offset beyond the end works out as total - 8 + 16 = total + 8, a step of 8 so that alignment
    // is not what fails.
    const Patch patches[] = {
        {"magic", 0, 0x5345524D},
        {"format version", 4, 0x00200002},
        {"total beyond the data", 8, static_cast<uint32_t>(good.size() + 8)},
        {"entry count beyond the data", 12, 0x10000000},
        {"directory not aligned", 16, dir + 4},
        {"name pool beyond the data", 24, 0xFFFFFF00},
        {"reserved header word", 28, 1},
        {"type number 0", dir, 0},
        {"type number above 16 bits", dir, 0x10000},
        {"name offset outside the pool", entry2 + 4, 0x80000000u | 0x7FFF},
        {"data beyond the end", dir + 12, get32(8) - 8 + 16},
        {"data offset not aligned", dir + 12, get32(dir + 12) + 1},
        {"entries out of order", entry2, 9},
    };
    for (const Patch& p : patches) {
        // A fresh copy for each patch, so a refusal can be put down to that one word.
        std::vector<uint8_t> bad = good;
        put32(bad, p.at, p.value);
        res::Container c;
        EXPECT_EQ(res::Container::from_bytes(bad, &c), res::Status::Damaged) << p.what;
    }
}

TEST(LresContainer, SurvivesBitFlipsInEveryPart) {
    const std::vector<uint8_t> full = rich_container();
    res::Container intact;
    ASSERT_EQ(res::Container::from_view(full, &intact), res::Status::Ok);
    // Without this the flips would prove little: decoders that turned down the intact payloads
    // would pass the loop below unexercised.
    ASSERT_GT(exercise(intact), 14) << "the intact container decodes";
    // The fixed seed repeats the same flips in each run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    int opened = 0;
    for (size_t at = 0; at < full.size(); ++at) {
        for (int round = 0; round < 3; ++round) {
            // The container views these bytes, so `bad` is declared before `c` and outlives it.
            // Rounds 0 and 1 flip one bit at `at`; round 2 also overwrites a byte anywhere, which
            // can damage two places at once.
            std::vector<uint8_t> bad = full;
            bad[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            if (round == 2) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
            res::Container c;
            if (res::Container::from_view(bad, &c) != res::Status::Ok) continue;
            ++opened;
            // The count is ignored, since a flipped payload may decode or not. What matters is
            // that the decoders return.
            exercise(c);
        }
    }
    EXPECT_GT(opened, 0) << "flips inside payloads leave the directory intact and reach the decoders";
}

TEST(IconImages, OnlyPlainThirtyTwoBitImagesAreDecoded) {
    // 32 x 1 pixels: colour rows of each depth, then the 4-byte mask row, under a doubled height
    auto image = [](uint16_t bits, uint32_t compression) {
        std::vector<uint8_t> dib;
        res::write_dib_header(dib, 32, 2, bits, 0, 0);
        // The compression field starts at byte 16 of the header, and its low byte is enough for
        // the small values used here.
        dib[16] = uint8_t(compression);
        // One bit needs 2 colours of 4 bytes, so 8; eight bits need 1024; bit fields need three
        // masks, so 12. Each image is thus complete for its depth, and a refusal comes from the
        // format and not from missing bytes. At 32 bits the whole is 40 + 128 + 4 = 172 bytes.
        const size_t table = bits <= 8 ? (size_t(1) << bits) * 4 : compression == res::kDibBitFields ? 12 : 0;
        dib.resize(dib.size() + table + res::dib_stride(32, bits) + 4, 0x55);
        return dib;
    };
    EXPECT_TRUE(res::decode_icon_image(image(32, res::kDibRgb), false));
    for (uint16_t bits : {1, 4, 8, 16, 24})
        EXPECT_FALSE(res::decode_icon_image(image(bits, res::kDibRgb), false)) << bits << " bits";
    EXPECT_FALSE(res::decode_icon_image(image(32, res::kDibBitFields), false)) << "bit fields";
}
