/*
 * Tests the resource compiler from source text to the results it leaves, by compiling small
 * sources in temporary folders. A shared fixture compiles one large source once, and its tests
 * read the resulting container back through the plat::res loaders. The other tests set up their
 * own folder and call the compile function, the version check or the command-line entry point,
 * then look at error texts, exit codes and files on disk. The expected values are worked out by
 * hand from the source texts, so a change to a source needs the matching change in the checks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/res/accelerators.h"
#include "platform/res/dialog_template.h"
#include "platform/res/dib.h"
#include "platform/res/icon_cursor.h"
#include "platform/res/menu.h"
#include "platform/res/module_resources.h"
#include "platform/res/ordinal_table.h"
#include "platform/res/tests/res_test_support.h"
#include "platform/res/text_table.h"
#include "platform/res/version_info.h"
#include "tools/lrescc/command_line.h"
#include "tools/lrescc/lrs_compiler.h"

namespace res = plat::res;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The pixel at (x, y) has red x, green y and blue 9, so a check can tell from the bytes which
// pixel it reads. Only the top-left pixel's alpha varies; the rest are opaque.
res_test::PngSpec rgba(int side, uint8_t alpha_of_first) {
    res_test::PngSpec s;
    s.width = s.height = side;
    for (int y = 0; y < side; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < side; ++x) row.insert(row.end(), {uint8_t(x), uint8_t(y), 9, 255});
        s.rows.push_back(row);
    }
    s.rows[0][3] = alpha_of_first;
    return s;
}

// Every kind of resource, with an included source and a header shared with C++.
class CompiledEverything : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The inputs are written before the compile at
    // the end, which reads them from the folder.
    static void SetUpTestSuite() {
        dir_ = new res_test::TempDir;
        // The constants come in several C++ spellings, one with a hex value and a suffix: 0x7u has
        // to arrive as 7 in the product version. The text macro is not a number and must not make
        // the compile fail.
        dir_->write("ids.h",
                    "#pragma once\n"
                    "// Ids shared with the code.\n"
                    "#define ID_FILE_NEW 101  // File > New\n"
                    "inline constexpr int IDS_OPEN = 5;\n"
                    "constexpr uint16_t VERSION_MAJOR = 3;\n"
                    "static constexpr unsigned VERSION_MINOR = 0x7u;\n"
                    "#define NOT_A_NUMBER \"text\"\n");
        // Block 1 gives texts 1, 5 and 17 and is filled up to 20, so 17 of its texts come from the
        // pattern, with %d replaced by the text's number. The second block has no fill and ends
        // with its last text.
        dir_->write("texts.lrs",
                    "texts 1 fill \"[common %d]\" upto 20\n"
                    "  1 \"Cancel\"\n"
                    "  IDS_OPEN \"&Open\"   # a constant from the header\n"
                    "  17 \"100%\"\n"
                    "end\n"
                    "texts 1025\n"
                    "  1025 \"MIDI\"\n"
                    "  1026 \"Audio\"\n"
                    "end\n");
        // A `language` line holds for the resources after it, so the last block is a second text
        // block 1, stored under 0x0407 beside the one from the included file. The ordinals are
        // listed 5 before 3, although the stored table must ascend.
        dir_->write("main.lrs",
                    "constants \"ids.h\"\n"
                    "include \"texts.lrs\"\n"
                    "define IDC_VALUE 1000 + 1\n"
                    "language 0x0409\n"
                    "menu \"MAIN\"\n"
                    "  popup \"&File\"\n"
                    "    item ID_FILE_NEW \"&New\\tCtrl+N\"\n"
                    "    separator\n"
                    "    popup \"&Recent\" grayed\n"
                    "      item 180 \"1 song.all\" checked\n"
                    "    end\n"
                    "    item 199 \"E&xit\" menubreak\n"
                    "  end\n"
                    "  item 999 \"&Help\" help\n"
                    "end\n"
                    "accelerators \"MAIN\"\n"
                    "  \"Y\" 217 ctrl virtkey\n"
                    "  F1 901\n"
                    "  \"a\" 300\n"
                    "  \"^C\" 301\n"
                    "  DELETE 302 shift\n"
                    "  \"q\" 303 alt virtkey\n"
                    "end\n"
                    "dialog 1010 at 10 20 size 220 80 caption \"Question\" \\\n"
                    "    style popup|caption|sysmenu|modalframe|3dlook font \"Helv\" 8 exstyle contexthelp\n"
                    "  control button 1 \"&Yes\" at 5 60 size 50 14 style ownerdraw|tabstop\n"
                    "  control \"ValueClass\" IDC_VALUE at 60 10 size 100 12 data \"0102ff\"\n"
                    "  control static -1 \"Label:\" at 5 10 size 50 8\n"
                    "  control static -1 textid 1 at 5 30 size 20 20 style icon hidden\n"
                    "  control edit 5555 at 0 0 size 80 12 style autohscroll exstyle clientedge\n"
                    "end\n"
                    "bitmap 1028 \"check.png\"\n"
                    "icon \"MX_KNOBPOINT_L\" \"knob32.png\" \"knob16.png\"\n"
                    "cursor 114 \"move.png\" hotspot 7 3\n"
                    "version\n"
                    "  file 3.7.0.2\n"
                    "  product VERSION_MAJOR VERSION_MINOR 0 0\n"
                    "  type 2\n"
                    "  strings \"000004E4\"\n"
                    "    FileDescription \"Korvanell Module: Clip View Monitor\"\n"
                    "    ProductName \"Lumisel\"\n"
                    "  end\n"
                    "  strings \"040904E4\"\n"
                    "    FileDescription \"Dash – and €\"\n"
                    "  end\n"
                    "end\n"
                    "ordinals\n"
                    "  5 stop_video\n"
                    "  3 \"open_video\"\n"
                    "end\n"
                    "rcdata 100 hex \"00 01 fe\"\n"
                    "rcdata \"GLYPHS\" text \"abc\"\n"
                    "resource \"CUSTOM\" 7 file \"blob.bin\"\n"
                    "language 0x0407\n"
                    "texts 1\n"
                    "  1 \"Abbrechen\"\n"
                    "end\n");
        res_test::PngSpec check;
        check.width = check.height = 2;
        check.color_type = PNG_COLOR_TYPE_PALETTE;
        check.palette = {{0, 0, 0}, {255, 255, 255}, {1, 2, 3}};
        // The bottom row starts with index 2 and the top row with index 0, so the first stored
        // pixel shows which row was written first.
        check.rows = {{0, 1}, {2, 0}};
        res_test::write_png(dir_->file("check.png"), check);
        res_test::write_png(dir_->file("knob32.png"), rgba(32, 255));
        res_test::write_png(dir_->file("knob16.png"), rgba(16, 255));
        // The alpha 0 of the top-left pixel is what the cursor check later expects to find in the
        // mask.
        res_test::write_png(dir_->file("move.png"), rgba(8, 0));
        dir_->write("blob.bin", std::string("\x01\x02\x03", 3));
        result_ = new lrescc::Compilation(lrescc::compile_file(dir_->file("main.lrs")));
        // After a failed compile `c_` stays empty, and SetUp then stops the tests with the
        // compiler's messages.
        if (result_->ok) res::Container::from_bytes(result_->lres, &c_);
    }
    // The container is static and would otherwise keep its data until the program ends.
    static void TearDownTestSuite() {
        delete result_;
        delete dir_;
        c_ = res::Container();
    }
    // A fatal failure here keeps the test body from running, so no test reads from a compile that
    // failed.
    void SetUp() override {
        ASSERT_TRUE(result_->ok) << ::testing::PrintToString(result_->errors);
        ASSERT_FALSE(c_.empty());
    }

    static res_test::TempDir* dir_;
    static lrescc::Compilation* result_;
    static res::Container c_;
};

res_test::TempDir* CompiledEverything::dir_ = nullptr;
lrescc::Compilation* CompiledEverything::result_ = nullptr;
res::Container CompiledEverything::c_;

}  // namespace

// Text n of block 1 sits at index n - 1: IDS_OPEN is 5 and is read at index 4, text 17 at index
// 16.
TEST_F(CompiledEverything, TextsFillTheirBlocksAndKeepTheirLanguage) {
    std::vector<std::string> common = res::read_text_block(c_, 1);
    ASSERT_EQ(common.size(), 20u) << "filled up to 20";
    EXPECT_EQ(common[0], "Cancel");
    EXPECT_EQ(common[1], "[common 2]");
    EXPECT_EQ(common[4], "&Open");
    EXPECT_EQ(common[16], "100%");
    EXPECT_EQ(common[19], "[common 20]");
    EXPECT_EQ(res::read_text_block(c_, 1025), (std::vector<std::string>{"MIDI", "Audio"}));
    // The same block number under the other language has its own length: the fill of the first
    // block does not reach it.
    EXPECT_EQ(res::read_text_block(c_, 1, 0x0407), (std::vector<std::string>{"Abbrechen"}));
    // The inputs must include files reached indirectly: by `constants`, by `include` and by a
    // resource's `file`.
    EXPECT_THAT(result_->inputs, Contains(HasSubstr("ids.h")));
    EXPECT_THAT(result_->inputs, Contains(HasSubstr("texts.lrs")));
    EXPECT_THAT(result_->inputs, Contains(HasSubstr("blob.bin")));
}

// The menu is stored as "MAIN" and asked for as "main", so this also checks that names match
// without regard to case. The flags are compared for equality, so an extra flag fails too.
TEST_F(CompiledEverything, MenusAndAcceleratorsReadBack) {
    auto menu = res::load_menu(c_, "main");
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items.size(), 2u);
    const res::MenuItem& file = menu->items[0];
    EXPECT_EQ(file.flags, res::MenuFlag::Popup);
    EXPECT_EQ(file.text, "&File");
    // The separator counts as a child: New, separator, Recent, Exit.
    ASSERT_EQ(file.children.size(), 4u);
    EXPECT_EQ(file.children[0].id, 101u);
    EXPECT_EQ(file.children[0].text, "&New\tCtrl+N");
    EXPECT_TRUE(file.children[1].is_separator());
    EXPECT_EQ(file.children[2].flags, res::MenuFlag::Popup | res::MenuFlag::Grayed);
    ASSERT_EQ(file.children[2].children.size(), 1u);
    EXPECT_EQ(file.children[2].children[0].flags, res::MenuFlag::Checked);
    EXPECT_EQ(file.children[3].flags, res::MenuFlag::MenuBreak);
    EXPECT_EQ(menu->items[1].flags, res::MenuFlag::Help);
    EXPECT_EQ(menu->items[1].id, 999u);

    auto accels = res::load_accelerators(c_, "MAIN");
    ASSERT_TRUE(accels);
    using F = uint16_t;
    // The order is that of the source. F1 and DELETE become virtual keys without the word
    // `virtkey`, with codes 0x70 and 0x2E. "a" stays a plain character, "^C" becomes the control
    // character 3 ('C' is 0x43, less 0x40), and "q" with `virtkey` is stored as the capital 'Q',
    // as virtual-key codes for letters are.
    EXPECT_THAT(*accels, ElementsAre(res::Accelerator{F(res::AccelFlag::VirtKey | res::AccelFlag::Control), 'Y', 217},
                                     res::Accelerator{res::AccelFlag::VirtKey, 0x70, 901},
                                     res::Accelerator{0, 'a', 300}, res::Accelerator{0, 3, 301},
                                     res::Accelerator{F(res::AccelFlag::VirtKey | res::AccelFlag::Shift), 0x2E, 302},
                                     res::Accelerator{F(res::AccelFlag::VirtKey | res::AccelFlag::Alt), 'Q', 303}));
}

TEST_F(CompiledEverything, DialogTemplatesKeepEveryField) {
    auto d = res::load_dialog(c_, 1010);
    ASSERT_TRUE(d);
    // The sum is 0x80000000 popup, 0x00C00000 caption, 0x00080000 system menu, 0x80 modal frame,
    // 0x40 font and 0x4 3D look. The font flag is not written in the source's style list; it comes
    // with the `font` clause.
    EXPECT_EQ(d->style, 0x80C800C4u) << "popup, caption, sysmenu, modal frame, 3D look and the font flag";
    EXPECT_EQ(d->ex_style, 0x400u);
    EXPECT_EQ((std::array<int, 4>{d->x, d->y, d->cx, d->cy}), (std::array<int, 4>{10, 20, 220, 80}));
    EXPECT_EQ(d->title, "Question");
    EXPECT_EQ(d->face, "Helv");
    EXPECT_EQ(d->point_size, 8);
    EXPECT_EQ(res::dialog_base_units(*d), (res::BaseUnits{6, 13}));
    ASSERT_EQ(d->controls.size(), 5u);
    const auto& c = d->controls;
    EXPECT_EQ(c[0].window_class, res::ResName(res::ControlClass::Button));
    EXPECT_EQ(c[0].id, 1);
    // 0x40000000 child and 0x10000000 visible are added without being named in the source. The
    // source names 0x10000 tab stop and 0xB owner draw.
    EXPECT_EQ(c[0].style, 0x5001000Bu) << "child, visible, tab stop, owner draw";
    EXPECT_EQ(c[0].text, res::ResName("&Yes"));
    // The source writes "ValueClass"; class names compare without regard to case as well.
    EXPECT_EQ(c[1].window_class, res::ResName("valueclass"));
    EXPECT_EQ(c[1].id, 1001);
    EXPECT_EQ(c[1].creation_data, (std::vector<uint8_t>{1, 2, 0xFF}));
    // The source writes -1 for both static controls, and both must read back as the shared
    // constant.
    EXPECT_EQ(c[2].id, res::kStaticControlId);
    EXPECT_EQ(c[3].id, res::kStaticControlId);
    // `textid 1` keeps the text as a number, which for an icon control names a resource instead of
    // words to show.
    EXPECT_TRUE(c[3].text.is_number());
    EXPECT_EQ(c[3].text.number(), 1);
    EXPECT_EQ(c[3].style, 0x40000003u) << "hidden: no visible bit";
    EXPECT_EQ(c[4].window_class, res::ResName(res::ControlClass::Edit));
    // Child and visible as above, plus 0x80 for `autohscroll`; `clientedge` goes into the extended
    // style, not here.
    EXPECT_EQ(c[4].style, 0x50000080u);
    EXPECT_EQ(c[4].ex_style, 0x200u);
    // With base units 6 and 13, left is 5 * 6 / 4 = 7.5, rounded to 8, and top is 60 * 13 / 8 =
    // 97.5, rounded to 98. The far edges fit the same rule: 55 gives 82.5, so 83, and 74 gives
    // 120.25, so 120. Rounding the height by itself (22.75 to 23) would put the bottom at 121.
    EXPECT_EQ(res::control_rect_pixels(c[0], res::dialog_base_units(*d)), (res::DialogRect{8, 98, 83, 120}));
}

TEST_F(CompiledEverything, BitmapsIconsAndCursorsReadBack) {
    auto bmp = res::load_bitmap(c_, 1028);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->bit_count, 8);
    // The colour count is that of the PNG's palette, not the 256 that 8 bits could hold.
    EXPECT_EQ(bmp->colors_used, 3u);
    EXPECT_EQ(bmp->pixels[0], 2) << "bottom row first";

    auto big = res::load_icon(c_, "mx_knobpoint_l", 32);
    auto small = res::load_icon(c_, "MX_KNOBPOINT_L", 16);
    auto between = res::load_icon(c_, "MX_KNOBPOINT_L", 20);
    auto huge = res::load_icon(c_, "MX_KNOBPOINT_L", 64);
    // Checked together before use, because the lines below dereference all four.
    ASSERT_TRUE(big && small && between && huge);
    EXPECT_EQ(big->width, 32);
    EXPECT_EQ(small->width, 16);
    EXPECT_EQ(between->width, 32) << "the smallest at least as large";
    EXPECT_EQ(huge->width, 32) << "else the largest";
    EXPECT_FALSE(big->transparent(0, 0));

    auto cur = res::load_cursor(c_, 114);
    ASSERT_TRUE(cur);
    // The hotspot comes from the source line, as the PNG is written without one.
    EXPECT_EQ(cur->hot_x, 7);
    EXPECT_EQ(cur->hot_y, 3);
    EXPECT_EQ(cur->height, 8);
    EXPECT_TRUE(cur->transparent(0, 0)) << "alpha 0 in the source";
    EXPECT_FALSE(cur->transparent(1, 0));
    // The colour of the top-left pixel is zeroed where the mask is set; the next keeps x, y.
    const uint8_t* top = cur->colour.pixels.data() + size_t(7) * cur->colour.stride;
    // Rows are stored bottom up, so the top row of 8 starts 7 strides in. The pixel at (1, 0) is
    // red 1, green 0, blue 9, opaque, which is 9, 0, 1, 255 in stored order.
    EXPECT_EQ((std::vector<uint8_t>(top, top + 8)), (std::vector<uint8_t>{0, 0, 0, 0, 9, 0, 1, 255}));
}

TEST_F(CompiledEverything, VersionOrdinalsAndRawDataReadBack) {
    res::VersionInfo v;
    ASSERT_EQ(res::load_version(c_, &v), res::Status::Ok);
    EXPECT_EQ(v.file_ms, 0x00030007u);
    EXPECT_EQ(v.file_ls, 0x00000002u);
    // The product's 3 and 7 come from the constants of ids.h.
    EXPECT_EQ(v.product_ms, 0x00030007u);
    EXPECT_EQ(v.type, 2u);
    // One entry per `strings` block, in source order, with the same number as the block's name.
    EXPECT_EQ(v.translations, (std::vector<uint32_t>{0x000004E4, 0x040904E4}));
    ASSERT_NE(v.query("\\StringFileInfo\\000004E4\\FileDescription"), nullptr);
    // The path is matched without regard to case, both in the hex digits and in the key.
    EXPECT_EQ(*v.query("\\StringFileInfo\\000004e4\\filedescription"), "Korvanell Module: Clip View Monitor");
    // The source holds the dash and the euro sign as UTF-8; their CP1252 codes are the single
    // bytes 0x96 and 0x80.
    EXPECT_EQ(*v.find(0x040904E4, "FileDescription"), "Dash \x96 and \x80") << "written in CP1252";
    // ProductName is given only in the 000004E4 block, and a query for one block does not fall
    // back to another.
    EXPECT_EQ(v.query("\\StringFileInfo\\040904E4\\ProductName"), nullptr);
    // This path gives no string; the language list is read from `translations` instead.
    EXPECT_EQ(v.query("\\VarFileInfo\\Translation"), nullptr);

    auto ord = res::load_ordinals(c_);
    ASSERT_TRUE(ord);
    // The table comes back ascending although the source lists 5 first; encode_ordinals refuses a
    // table that is out of order. Quoted and bare symbol names give the same kind of entry.
    EXPECT_EQ(*ord, (std::vector<res::OrdinalEntry>{{3, "open_video"}, {5, "stop_video"}}));
    EXPECT_EQ(*res::symbol_of_ordinal(*ord, 5), "stop_video");
    EXPECT_EQ(res::symbol_of_ordinal(*ord, 4), nullptr);

    // Copies the bytes into a vector because std::span has no comparison operator.
    auto bytes = [&](const res::ResName& type, const res::ResName& name) {
        std::span<const uint8_t> d = c_.data(type, name);
        return std::vector<uint8_t>(d.begin(), d.end());
    };
    EXPECT_EQ(bytes(res::ResType::RawData, 100), (std::vector<uint8_t>{0, 1, 0xFE}));
    // The text is stored without a closing zero byte: three characters, three bytes.
    EXPECT_EQ(bytes(res::ResType::RawData, "glyphs"), (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(bytes("custom", 7), (std::vector<uint8_t>{1, 2, 3}));
}

// Each case is one faulty source. The message must appear among the errors as a substring; further
// errors do not fail the case.
TEST(LresCompiler, ReportsErrorsAtTheirFileAndLine) {
    struct Case {
        const char* what;
        std::string source;
        std::string other;  // other.lrs, when the case needs it
        std::string message;
    };
    // The line in a message is where the fault shows: a hole is reported at the text after it, a
    // duplicate at its second definition, and a missing `end` at the line that opened the block.
    // Messages that end in "at " are cut there because a location follows, which depends on the
    // temporary folder.
    const Case cases[] = {
        {"hole in a text block", "texts 1\n  1 \"a\"\n  2 \"b\"\n  4 \"d\"\nend\n", "",
         "main.lrs:4: text block 1 has a hole: text 3 is missing before text 4"},
        {"hole at the block's start", "texts 10\n  11 \"b\"\nend\n", "",
         "main.lrs:2: text block 10 has a hole: text 10 is missing before text 11"},
        {"empty text", "texts 1\n  1 \"\"\nend\n", "", "main.lrs:2: text 1 is empty"},
        {"text given twice", "texts 1\n  1 \"a\"\nend\ntexts 1\n  1 \"b\"\nend\n", "",
         "main.lrs:5: text 1 is already defined at "},
        {"duplicate control id",
         "dialog 1 size 10 10\n"
         "  control static -1 \"a\" at 0 0 size 1 1\n"
         "  control static -1 \"b\" at 0 0 size 1 1\n"
         "  control button 7 \"x\" at 0 0 size 1 1\n"
         "  control edit 7 at 0 0 size 1 1\n"
         "end\n",
         "", "main.lrs:5: control id 7 is already used in this dialog at "},
        {"undefined constant", "menu \"M\"\n  item NOPE \"x\"\nend\n", "", "main.lrs:2: \"NOPE\" is not defined"},
        {"resource defined twice", "rcdata 1 text \"a\"\ninclude \"other.lrs\"\n", "rcdata 1 text \"b\"\n",
         "other.lrs:1: rcdata 1 is already defined at "},
        {"missing include", "\n\ninclude \"none.lrs\"\n", "", "main.lrs:3: cannot read"},
        {"include cycle", "include \"other.lrs\"\n", "include \"main.lrs\"\n", "other.lrs:1: \""},
        {"not a picture", "bitmap 1 \"other.lrs\"\n", "x", "main.lrs:1: \"other.lrs\": not a PNG image"},
        {"character without CP1252", "texts 1\n  1 \"\xE6\x97\xA5\"\nend\n", "", "main.lrs:2: the text: \""},
        {"block without end", "menu \"M\"\n  item 1 \"x\"\n", "", "main.lrs:1: the menu has no end"},
        {"same key twice", "accelerators 1\n  F2 1\n  F2 2\nend\n", "", "main.lrs:3: this key already sends 1 at "},
        {"ctrl without a virtual key", "accelerators 1\n  \"x\" 1 ctrl\nend\n", "", "main.lrs:2: shift and ctrl need"},
        {"unknown version key", "version\n  strings \"000004E4\"\n    Descr \"x\"\n  end\nend\n", "",
         "main.lrs:3: \"Descr\" is not a version key"},
        {"value out of range", "language 70000\n", "", "main.lrs:1: the language 70000 is outside 0..65535"},
        {"unknown statement", "bitmaps 1 \"a.png\"\n", "", "main.lrs:1: unknown statement \"bitmaps\""},
    };
    for (const Case& k : cases) {
        // A new folder for each case, so that an other.lrs from an earlier case cannot be picked
        // up.
        res_test::TempDir dir;
        dir.write("main.lrs", k.source);
        if (!k.other.empty()) dir.write("other.lrs", k.other);
        lrescc::Compilation c = lrescc::compile_file(dir.file("main.lrs"));
        EXPECT_FALSE(c.ok) << k.what;
        // A failed compile must hand out no bytes, not even those of resources that were correct.
        EXPECT_TRUE(c.lres.empty()) << k.what;
        EXPECT_THAT(c.errors, Contains(HasSubstr(k.message))) << k.what;
    }
}

// The duplicate-id case above also has two static controls with -1, but it would pass even if they
// were reported too. Here the compile has to succeed.
TEST(LresCompiler, StaticControlsMayShareTheirId) {
    res_test::TempDir dir;
    dir.write("main.lrs",
              "dialog 1 size 10 10\n"
              "  control static -1 \"a\" at 0 0 size 1 1\n"
              "  control static -1 \"b\" at 0 0 size 1 1\n"
              "end\n");
    lrescc::Compilation c = lrescc::compile_file(dir.file("main.lrs"));
    EXPECT_TRUE(c.ok) << ::testing::PrintToString(c.errors);
}

// Only the first two numbers of the product version are compared. Each file is held against the
// first one given, and ElementsAre demands exactly one complaint.
TEST(LresCompiler, ChecksThatProductVersionsAgree) {
    res_test::TempDir dir;
    auto record = [](const char* product) {
        return std::string("# module\nversion\n  file 1.0.0.0\n  product ") + product + "\nend\n";
    };
    std::string a = dir.write("a.lrs", record("0.1.0.0"));
    std::string b = dir.write("b.lrs", record("0.1.4.2"));
    std::string c = dir.write("c.lrs", record("0.2.0.0"));
    std::string none = dir.write("none.lrs", "rcdata 1 text \"x\"\n");
    EXPECT_THAT(lrescc::check_versions({a, b}), ::testing::IsEmpty()) << "build numbers may differ";
    EXPECT_THAT(lrescc::check_versions({a, b, c}),
                ElementsAre(HasSubstr("c.lrs:2: product version 0.2 does not agree with 0.1 of " + a + ":2")));
    // A file without a version record is an error of its own, reported without a line number.
    EXPECT_THAT(lrescc::check_versions({a, none}), ElementsAre(HasSubstr("none.lrs: no version record")));

    std::ostringstream err;
    // From the command line, versions that do not agree give exit code 1.
    EXPECT_EQ(lrescc::run({"--check-versions", a, c}, err), 1);
    EXPECT_THAT(err.str(), HasSubstr("c.lrs:2: product version 0.2"));
}

// The first run succeeds so that all three outputs exist; the second run fails and must remove
// them, or a build could go on with files that no longer match their source.
TEST(LresCompiler, LeavesNoOutputBehindOnErrors) {
    res_test::TempDir dir;
    std::string src = dir.write("main.lrs", "texts 1\n  1 \"a\"\nend\n");
    std::string out = dir.file("out.lres"), embed = dir.file("out.c"), dep = dir.file("out.d");
    std::ostringstream err;
    ASSERT_EQ(lrescc::run({src, "-o", out, "--embed", embed, "--depfile", dep}, err), 0) << err.str();
    res::Container c;
    ASSERT_EQ(res::open_resource_file(out, &c), res::Status::Ok);
    EXPECT_EQ(res::find_text(c, 1), "a");
    std::vector<uint8_t> e = res_test::read_bytes(embed);
    std::string c_source(e.begin(), e.end());
    // The embed file is C source with the assembler text inside a string literal, so its quotes
    // are stored with a backslash before them; the expected text carries that backslash too.
    EXPECT_THAT(c_source, HasSubstr(".incbin \\\"" + out + "\\\""));
    // The section name is the one the module reader looks for. The "a" flag makes the section part
    // of the loaded image, so a mapped module can have its resources used in place.
    EXPECT_THAT(c_source, HasSubstr(".pushsection .lres,\\\"a\\\",@progbits"));
    std::vector<uint8_t> d = res_test::read_bytes(dep);
    // The depfile is a make rule: the output, a colon, then one input on each continued line.
    EXPECT_THAT(std::string(d.begin(), d.end()), HasSubstr(out + ": \\\n  " + src));

    // Block 1 now starts with text 2, so text 1 is missing and the compile fails.
    dir.write("main.lrs", "texts 1\n  2 \"b\"\nend\n");
    EXPECT_EQ(lrescc::run({src, "-o", out, "--embed", embed, "--depfile", dep}, err), 1);
    EXPECT_THAT(err.str(), HasSubstr("main.lrs:2: text block 1 has a hole"));
    EXPECT_FALSE(std::filesystem::exists(out)) << "the older output is gone";
    EXPECT_FALSE(std::filesystem::exists(embed));
    EXPECT_FALSE(std::filesystem::exists(dep));
    // The one entry left is main.lrs.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary left either";

    // Exit code 2 stands for a faulty command line, 1 for errors in the sources.
    EXPECT_EQ(lrescc::run({src}, err), 2) << "no output named";
    EXPECT_EQ(lrescc::run({src, "-o"}, err), 2);
}

TEST(LresCompiler, FindsFilesNotBesideTheSourceInTheSearchFolders) {
    res_test::TempDir dir;
    for (const char* sub : {"src", "first", "second"}) std::filesystem::create_directory(dir.file(sub));
    std::string src = dir.write("src/main.lrs",
                                "include \"part.lrs\"\n"
                                "constants \"ids.h\"\n"
                                "rcdata ID_DRAWN file \"drawn.bin\"\n"
                                "rcdata 2 file \"both.bin\"\n");
    dir.write("src/both.bin", "beside");
    dir.write("first/part.lrs", "rcdata 3 text \"first\"\n");
    dir.write("second/part.lrs", "rcdata 3 text \"second\"\n");
    dir.write("second/ids.h", "#define ID_DRAWN 1\n");
    dir.write("second/drawn.bin", "drawn");
    dir.write("first/both.bin", "searched");

    // One folder ends in a slash and the other does not. The input path checked below has a single
    // slash, so the two must be joined without doubling it.
    lrescc::Compilation c = lrescc::compile_file(src, {dir.file("first"), dir.file("second") + "/"});
    ASSERT_TRUE(c.ok) << ::testing::PrintToString(c.errors);
    res::Container container;
    ASSERT_EQ(res::Container::from_bytes(c.lres, &container), res::Status::Ok);
    auto text = [&](uint16_t id) {
        const res::Entry* e = container.find(res::ResType::RawData, id);
        // A missing entry becomes a text of its own, so the comparison fails readably instead of
        // dereferencing null.
        return e ? std::string(e->data.begin(), e->data.end()) : std::string("(none)");
    };
    EXPECT_EQ(text(1), "drawn");
    EXPECT_EQ(text(2), "beside") << "a file beside the source wins";
    EXPECT_EQ(text(3), "first") << "the folders are searched in order";
    EXPECT_THAT(c.inputs, Contains(dir.file("second/drawn.bin")));

    // Without search folders the include fails, and the message names the path beside the source.
    lrescc::Compilation without = lrescc::compile_file(src);
    EXPECT_FALSE(without.ok);
    EXPECT_THAT(without.errors, Contains(HasSubstr("main.lrs:1: cannot read \"" + dir.file("src/part.lrs"))));

    std::ostringstream err;
    std::string out = dir.file("out.lres"), dep = dir.file("out.d");
    // `-I` may be repeated and may stand between other options. The depfile must list the file as
    // found in the second folder, so that a change there triggers a rebuild.
    ASSERT_EQ(lrescc::run({src, "-o", out, "-I", dir.file("first"), "--depfile", dep, "-I", dir.file("second")}, err),
              0)
        << err.str();
    std::vector<uint8_t> d = res_test::read_bytes(dep);
    EXPECT_THAT(std::string(d.begin(), d.end()), HasSubstr(dir.file("second/drawn.bin")));
    // `-I` as the last word has no folder after it, which is a faulty command line.
    EXPECT_EQ(lrescc::run({src, "-o", out, "-I"}, err), 2);
}
