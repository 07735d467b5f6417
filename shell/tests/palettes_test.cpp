/*
 * Loads BMP files and bitmap resources, draws the result on a screen and reads single pixels back,
 * so a test checks colour, row order and palette together. The loader hands out a bitmap, a colour
 * count and a palette; a created palette is deleted by the test, the stock palette is not. Tests
 * that expect silence or a warning read the recorded message boxes. The later tests use an 8-bit
 * screen, where palettes compete for system entries: two linked window records point to the
 * palettes, and realising returns how many entries changed. Since the screen, the window list and
 * the system palette are shared state, the order of realising decides the expected numbers.
 */
#include "shell/tests/picture_fixture.h"

#include "services/files.h"
#include "shell/start/texts.h"

namespace picturetest {
namespace {

using gfx::GdiId;

TEST_F(PictureTest, EightBitImageWithoutColourCountGetsAFullPaletteAndItsPixels)
{
    uint32_t count = 0;
    GdiId palette;
    const GdiId bitmap = load_bmp_file(file("eight.bmp", bmp_file(eight_bit_image())).c_str(), &count, &palette);
    ASSERT_TRUE(bitmap);
    // The header names no colour count, so it follows from the depth: 2 to the power of 8 is 256.
    EXPECT_EQ(count, 256u);
    ASSERT_TRUE(palette);
    EXPECT_EQ(gfx::palette_size(palette), 256);
    gfx::PalEntry entry;
    gfx::palette_get_entries(palette, 1, std::span<gfx::PalEntry>(&entry, 1));
    // A palette entry holds red, green, blue and flags in that order, while a pixel value has red
    // in its lowest byte. The same red is therefore {0xFF, 0, 0, 0} here and 0x0000FF below.
    EXPECT_EQ(entry, (gfx::PalEntry{0xFF, 0, 0, 0}));
    // BMP rows are stored bottom-up. Drawn at y = 20, the first stored row appears at y = 21 and
    // the second at y = 20.
    draw_bitmap(bitmap, 10, 20);
    EXPECT_EQ(pixel(10, 21), 0x0000FFu) << "bottom left: red";
    EXPECT_EQ(pixel(11, 21), 0x00FF00u);
    EXPECT_EQ(pixel(10, 20), 0xFF0000u) << "top left: blue";
    delete_gdi_object(bitmap);
    delete_gdi_object(palette);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(PictureTest, TrueColourImageGetsTheDefaultPaletteAndAllColours)
{
    BmpSpec s;
    s.bits = 24;
    // Pixels are stored as blue, green, red, and rows are padded to a multiple of four bytes: two
    // pixels take 6 bytes, so two zero bytes follow. The first triple 10 20 30 is thus the bottom
    // left pixel with red 0x30.
    s.pixels = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0};
    uint32_t count = 0;
    GdiId palette;
    const GdiId bitmap = load_bmp_file(file("true.bmp", bmp_file(s)).c_str(), &count, &palette);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(count, 16777216u);
    // Without a colour table the answer is the stock palette. It is shared and not the caller's to
    // delete, so only the bitmap is released below.
    EXPECT_EQ(palette, gfx::stock(gfx::Stock::DefaultPalette));
    draw_bitmap(bitmap, 0, 0);
    EXPECT_EQ(pixel(0, 1), gfx::rgb(0x30, 0x20, 0x10));
    EXPECT_EQ(pixel(1, 0), gfx::rgb(6, 5, 4));
    delete_gdi_object(bitmap);
}

TEST_F(PictureTest, AFileThatCannotBeOpenedIsNamedInTheWarning)
{
    // The warning's text comes from the language module beside the program.
    fs::copy_file(fs::path(LUMISEL_BIN_DIR) / "lumiseleng", folder_ / "lumiseleng");
    // The name has to be set before the language module is loaded, because the module is looked
    // for beside the program.
    set_program_file_name((*plat::fs::host_to_windows((folder_ / "lumisel").string())).c_str());
    ASSERT_EQ(load_language_module(), 1);
    uint32_t count = 7;
    GdiId palette;
    const std::string path = *plat::fs::host_to_windows((folder_ / "missing.bmp").string());
    EXPECT_FALSE(load_bmp_file(path.c_str(), &count, &palette));
    EXPECT_FALSE(palette);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find(path), std::string::npos) << boxes_[0];
    EXPECT_EQ(boxes_[0], "Could not open\n" + path);
    // The pointer must be the arrow again on the failure path too, not just after a successful
    // load.
    EXPECT_EQ(pw::get_cursor(), pw::system_cursor(pw::Idc::Arrow));
    // The texts and the program name are global; both are reset so that later tests do not depend
    // on this test's folder.
    release_language_texts();
    set_program_file_name(nullptr);
}

// Every damage gives a null answer without a message, and the reader takes nothing from
// behind the file's data (the bytes of each case end where its damage says).
TEST_F(PictureTest, DamagedFilesAreRefusedWithoutAMessage)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Changes a field before the file is built, whereas cut shortens the finished bytes and leaves
    // the headers claiming the full size.
    auto with = [](auto change) {
        BmpSpec s = eight_bit_image();
        change(s);
        return bmp_file(s);
    };
    auto cut = [](std::vector<uint8_t> bytes, size_t n) {
        bytes.resize(n);
        return bytes;
    };
    const std::vector<uint8_t> good = bmp_file(eight_bit_image());
    std::vector<uint8_t> not_bm = good;
    not_bm[0] = 'X';
    // The file header takes 14 bytes and the information header 40, so lengths 10 and 30 end
    // inside the first and the second. 14 + 40 + 100 leaves 100 bytes of the colour table, which
    // is 25 entries of four bytes.
    std::vector<Case> cases = {
        {"empty", {}},
        {"not BM", not_bm},
        {"file header cut", cut(good, 10)},
        {"information header cut", cut(good, 30)},
        {"colour table cut", cut(good, 14 + 40 + 100)},
        {"pixels cut", cut(good, good.size() - 3)},
        {"core header", with([](BmpSpec& s) { s.header_size = 12; })},
        {"longer header", with([](BmpSpec& s) { s.header_size = 108; })},
        {"width 0", with([](BmpSpec& s) { s.width = 0; })},
        {"negative width", with([](BmpSpec& s) { s.width = -2; })},
        {"height 0", with([](BmpSpec& s) { s.height = 0; })},
        {"bit count 0", with([](BmpSpec& s) { s.bits = 0; })},
        {"bit count 7", with([](BmpSpec& s) { s.bits = 7; })},
        {"too many colours", with([](BmpSpec& s) { s.colours_used = 300; })},
        {"more colours than bits", with([](BmpSpec& s) {
             // One bit per pixel can address two colours, so a table of 16 contradicts the depth.
             s.bits = 1;
             s.colours_used = 16;
         })},
        {"image size beyond the file", with([](BmpSpec& s) { s.image_size = 0x7FFFFFF0; })},
        {"huge picture", with([](BmpSpec& s) {
             // At 8 bits per pixel the rows would need 30000 x 30000 = 900,000,000 bytes, far more
             // than the file holds.
             s.width = 30000;
             s.height = 30000;
         })},
        {"image size short of the rows", with([](BmpSpec& s) { s.image_size = 4; })},
        {"pixel offset past the end", with([](BmpSpec& s) { s.pixel_offset = 5000; })},
        {"run-length compression", with([](BmpSpec& s) { s.compression = 1; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t count = 1;
        // Both outputs start with values other than null, so the checks below prove that a refusal
        // clears them instead of leaving them untouched.
        GdiId palette{123};
        EXPECT_FALSE(load_bmp_file(file("damaged.bmp", c.bytes).c_str(), &count, &palette));
        EXPECT_FALSE(palette);
        EXPECT_EQ(count, 0u);
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(PictureTest, SixteenBitImagesReadNoColourTableAndBitFieldsKeepTheirMasks)
{
    BmpSpec s;
    s.bits = 16;
    // The pixels are little-endian words: 00 7C is 0x7C00, all five red bits; E0 03 is 0x03E0,
    // green; 1F 00 is 0x001F, blue. Two of them fill a four-byte row without padding.
    s.pixels = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x00, 0x00};  // 5-5-5: red, green; blue
    s.height = 2;
    s.width = 2;
    s.pixels.resize(8);
    uint32_t count = 0;
    GdiId palette;
    GdiId bitmap = load_bmp_file(file("sixteen.bmp", bmp_file(s)).c_str(), &count, &palette);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(count, 65536u);
    draw_bitmap(bitmap, 0, 0);
    EXPECT_EQ(pixel(0, 1), gfx::rgb(0xFF, 0, 0));
    EXPECT_EQ(pixel(1, 1), gfx::rgb(0, 0xFF, 0));
    EXPECT_EQ(pixel(0, 0), gfx::rgb(0, 0, 0xFF));
    delete_gdi_object(bitmap);

    BmpSpec fields = s;
    fields.compression = 3;  // 5-6-5 masks behind the header
    // With bit fields, three 32-bit masks for red, green and blue stand where the colour table
    // would be.
    fields.table = {0xF800, 0x07E0, 0x001F};
    // These words tell the two layouts apart. Read as 5-5-5, 0xF800 would give red 30 of 31 and
    // 0x07E0 would carry one step of red, so the full colours below appear only if the masks are
    // used.
    fields.pixels = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x00, 0x00};
    bitmap = load_bmp_file(file("fields.bmp", bmp_file(fields)).c_str(), &count, &palette);
    ASSERT_TRUE(bitmap);
    draw_bitmap(bitmap, 0, 0);
    EXPECT_EQ(pixel(0, 1), gfx::rgb(0xFF, 0, 0));
    EXPECT_EQ(pixel(1, 1), gfx::rgb(0, 0xFF, 0));
    delete_gdi_object(bitmap);
}

TEST_F(PictureTest, BitmapResourcesComeWithThePaletteOfTheirTable)
{
    GdiId palette;
    const GdiId marker = load_dib_resource({}, plat::res::ResName(uint16_t(1071)), &palette);
    ASSERT_TRUE(marker);
    ASSERT_TRUE(palette);
    EXPECT_EQ(gfx::palette_size(palette), 2) << "the marker's table of black and white";
    EXPECT_EQ(gfx::bitmap_size(marker).cx, 9);
    delete_gdi_object(marker);
    delete_gdi_object(palette);
    // A leftover handle is put in on purpose: a resource that is not found must set the palette to
    // null.
    palette = GdiId{55};
    EXPECT_FALSE(load_dib_resource({}, plat::res::ResName(uint16_t(4321)), &palette));
    EXPECT_FALSE(palette);
}

TEST_F(PictureTest, DitherBrushIsAOnePixelCheckerOfFaceAndHighlight)
{
    const GdiId brush = make_dither_brush();
    ASSERT_TRUE(brush);
    gfx::fill_rect(screen_, gfx::Rect{0, 0, 40, 40}, brush);
    delete_gdi_object(brush);
    const uint32_t face = gfx::sys_color(int(gfx::SysColor::BtnFace));
    const uint32_t highlight = gfx::sys_color(int(gfx::SysColor::BtnHighlight));
    // Even coordinate sums show the face colour, odd ones the highlight, starting with face at (0,
    // 0). The assertion stops at the first wrong pixel instead of reporting up to 1600.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(pixel(x, y), (x + y) % 2 == 0 ? face : highlight) << x << "," << y;
}

TEST_F(PictureTest, TrueColourDisplayLeavesPalettesAlone)
{
    EXPECT_GT(display_color_count(), 256u);
    const std::vector<gfx::PalEntry> entries(16, gfx::PalEntry{10, 20, 30, 0});
    const GdiId palette = gfx::palette_create(entries);
    // With more than 256 colours the answer is the display's colour count cut to 16 bits, not a
    // number of changed entries. A count of 16777216 would come out as 0.
    EXPECT_EQ(realize_palette(palette), int16_t(display_color_count()));
    EXPECT_EQ(gfx::current_object(screen_, gfx::ObjKind::Palette), gfx::stock(gfx::Stock::DefaultPalette))
        << "nothing was selected";
    EXPECT_FALSE(on_query_new_palette());
    delete_gdi_object(palette);
}

// Windows of the palette kinds on the 8-bit screen, with their palette references.
class PaletteWindows : public PictureTest {
protected:
    // The 8-bit screen must be up before the window class and the windows are made. The records
    // are then linked into the global document list, which the palette handlers work from.
    void SetUp() override
    {
        start(8);
        pw::ClassInfo cls;
        cls.name = "PaletteTestWindow";
        cls.proc = pw::default_window_proc;
        pw::register_class(cls);
        (void)cls;
        for (int i = 0; i < 2; ++i) {
            pw::CreateInfo info;
            info.class_name = cls.name;
            info.style = pw::Style::Popup | pw::Style::Visible;
            // The windows lie at x = 0 and x = 100 and are 80 wide, so they do not overlap and
            // neither covers the other's client area.
            info.x = 100 * i;
            info.width = 80;
            info.height = 60;
            records_[i].window = pw::create_window(info);
            records_[i].type = kTypeArrangement;
            records_[i].kind = ChildWindow::kDocument;
        }
        records_[0].next = &records_[1];
        document_windows = &records_[0];
        frame_window = {};
        // The system palette outlives the desktop: every test takes colours of its own.
        static uint8_t run = 10;
        // The number becomes the green part of both palettes, so the first test uses 11, the next
        // 12, and entries left by an earlier test do not match.
        ++run;
        std::vector<gfx::PalEntry> reds, blues;
        for (int i = 0; i < 100; ++i) {
            reds.push_back(gfx::PalEntry{uint8_t(100 + i), run, 2, 0});
            blues.push_back(gfx::PalEntry{3, run, uint8_t(100 + i), 0});
        }
        reds_ = gfx::palette_create(reds);
        blues_ = gfx::palette_create(blues);
    }

    void TearDown() override
    {
        // The global list points into this fixture's records, so it is emptied before the windows
        // go.
        document_windows = nullptr;
        for (ChildWindow& r : records_) pw::destroy_window(r.window);
        delete_gdi_object(reds_);
        delete_gdi_object(blues_);
        PictureTest::TearDown();
    }

    ChildWindow records_[2];
    // The records' slots hold the addresses of these handles, not copies, so a handle must stay in
    // place while a slot refers to it.
    GdiId reds_, blues_;
};

TEST_F(PaletteWindows, EightBitDisplayRealisesAWindowsOnlyPaletteInTheForeground)
{
    EXPECT_EQ(display_color_count(), 256u);
    // The slot for the foreground palette stays empty, which makes the background palette the one
    // to realise.
    records_[0].backgroundPaletteSlot = &blues_;  // no foreground palette
    EXPECT_EQ(realize_window_palettes(&records_[0]), 100) << "the background one came to the front";
    // Realising counts changed entries. The 100 blues were mapped by the call before, so repeating
    // it changes nothing.
    EXPECT_EQ(realize_window_palettes(&records_[0]), 0) << "its colours are there already";

    records_[1].paletteSlot = &reds_;
    EXPECT_TRUE(on_query_new_palette()) << "the second window's reds took the entries";
    // The framework's own windows and the windows of other kinds take no part.
    records_[1].kind = ChildWindow::kToolkitDocument;
    EXPECT_EQ(realize_window_palettes(&records_[1]), 0);
    records_[1].kind = ChildWindow::kDocument;
    records_[1].type = 0x100;
    EXPECT_EQ(realize_window_palettes(&records_[1]), 0);
}

TEST_F(PaletteWindows, AChangedSystemPaletteIsRealisedInTheBackgroundByTheOtherWindows)
{
    records_[0].paletteSlot = &reds_;
    records_[1].paletteSlot = &blues_;
    EXPECT_GT(realize_window_palettes(&records_[0]), 0);
    // Clears what creation and the first realisation left to repaint; an update area found later
    // can then only stem from the palette change.
    for (ChildWindow& r : records_) pw::validate_rect(r.window, nullptr);
    on_palette_changed(records_[0].window.v);
    pw::Rect update{};
    EXPECT_TRUE(pw::update_rect(records_[1].window, &update, false)) << "the blues took free entries";
    EXPECT_FALSE(pw::update_rect(records_[0].window, &update, false)) << "the changing window is left out";
}

TEST_F(PaletteWindows, PaletteBitmapsFillTheClientArea)
{
    const GdiId bitmap = gfx::bitmap_create(100, 100, 8);
    {
        const gfx::DcId memory = gfx::dc_memory(screen_);
        // The previous bitmap is kept and selected back before the memory device is deleted, so
        // the bitmap is free to be selected again for drawing.
        const GdiId old = gfx::select(memory, bitmap);
        const GdiId brush = gfx::brush_solid(gfx::rgb(0xFF, 0, 0));
        gfx::fill_rect(memory, gfx::Rect{0, 0, 100, 100}, brush);
        gfx::object_delete(brush);
        gfx::select(memory, old);
        gfx::dc_delete(memory);
    }
    // Black ground around the window shows where drawing ends: (79, 59) is the last pixel inside,
    // (80, 10) and (10, 60) lie just outside.
    fill(gfx::Rect{0, 0, 120, 120}, 0);
    draw_palette_bitmap(&records_[0], bitmap, reds_);
    EXPECT_EQ(pixel(79, 59), gfx::rgb(0xFF, 0, 0)) << "the client area is 80 x 60";
    EXPECT_EQ(pixel(80, 10), 0u);
    EXPECT_EQ(pixel(10, 60), 0u);
    EXPECT_EQ(gfx::current_object(screen_, gfx::ObjKind::Palette), gfx::stock(gfx::Stock::DefaultPalette))
        << "the device's palette is back";
    delete_gdi_object(bitmap);
}

TEST_F(PaletteWindows, AnImagesOwnColoursSurviveOnTheEightBitScreen)
{
    // A foreground palette of one colour frees the other entries first.
    const gfx::PalEntry one{1, 2, 3, 0};
    GdiId single = gfx::palette_create(std::span<const gfx::PalEntry>(&one, 1));
    records_[0].paletteSlot = &single;
    realize_window_palettes(&records_[0]);
    BmpSpec s = eight_bit_image();
    // Table words hold red, green, blue from the high byte down: 0x0A is 10, 0xC8 is 200, 0x1E is
    // 30. Entry 1 is the colour of the bottom left pixel.
    s.table[1] = 0x0AC81E;  // (10, 200, 30): no static colour
    // The declared count and the table length must agree, since the pixels follow the table
    // directly.
    s.colours_used = 4;
    s.table.resize(4);
    uint32_t count = 0;
    GdiId palette;
    const GdiId bitmap = load_bmp_file(file("own.bmp", bmp_file(s)).c_str(), &count, &palette);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(gfx::palette_size(palette), 4);
    draw_bitmap(bitmap, 0, 0);
    EXPECT_EQ(pixel(0, 1), gfx::rgb(10, 200, 30)) << "the palette was realised for the conversion";
    delete_gdi_object(bitmap);
    delete_gdi_object(palette);
    delete_gdi_object(single);
}

TEST_F(PaletteWindows, PaletteColoursOnTheDrawingStateComeFromTheEntries)
{
    std::vector<gfx::PalEntry> greens;
    // Entry i has green 100 + i, so an index can be read off the colour: 40 gives 140, 7 gives 107
    // and 99 gives 199.
    for (int i = 0; i < 100; ++i) greens.push_back(gfx::PalEntry{5, uint8_t(100 + i), 6, 0});
    const GdiId palette = gfx::palette_create(greens);
    // A window's palette in the foreground leaves 136 entries free for the background.
    records_[0].paletteSlot = &reds_;
    realize_window_palettes(&records_[0]);
    // The 100 greens fit into the 136 free entries, so all of them are counted as changed.
    EXPECT_EQ(realize_palette(palette), 100) << "256 colours: selected and realised";
    EXPECT_EQ(gfx::current_object(screen_, gfx::ObjKind::Palette), palette);
    // The brush takes a colour reference made from the index, while the text colour and the
    // nearest colour below take the bare index.
    select_palette_entry_brush(palette, gfx::palette_index(40));
    EXPECT_EQ(draw_state().current_color, gfx::rgb(5, 140, 6));
    gfx::pat_blt(screen_, 0, 0, 4, 4, gfx::rop::PatCopy);
    EXPECT_EQ(pixel(1, 1), gfx::rgb(5, 140, 6));
    set_palette_text_color(palette, 7);
    EXPECT_EQ(gfx::text_color(screen_), gfx::rgb(5, 107, 6));
    EXPECT_EQ(gfx::bk_color(screen_), 0xFFFFFFu);
    EXPECT_EQ(nearest_palette_color(palette, 99), gfx::rgb(5, 199, 6));
    // The palette is still selected into the screen; it has to be replaced by the default before
    // it can be deleted.
    restore_palette();
    EXPECT_EQ(gfx::current_object(screen_, gfx::ObjKind::Palette), gfx::stock(gfx::Stock::DefaultPalette));
    release_drawing_objects();
    delete_gdi_object(palette);
}

}  // namespace
}  // namespace picturetest
