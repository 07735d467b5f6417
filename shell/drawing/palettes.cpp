
/*
 * Keeps logical palettes realised for the windows and the drawing device, and turns BMP files and
 * bitmap resources into device bitmaps with matching palettes. A file passes through
 * load_bmp_file, which reads a packed bitmap, builds a palette from its colour table and converts
 * the pixels with that palette realised on a screen context; a resource enters at the palette
 * step. The window functions borrow a window's own context and put back the palette they
 * displaced. Work on the drawing device instead shares gPalette, which stays set over several
 * calls until restore_palette undoes it.
 */
#include "platform/base/files.h"
#include "platform/gfx/gfx.h"
#include "platform/res/dib.h"
#include "platform/win/resources/module_res.h"
#include "platform/win/win.h"
#include "services/files.h"
#include "shell/windows/child_windows.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/message_boxes.h"
#include "shell/drawing/palettes.h"
#include "shell/start/pending_services.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"
#include <cstring>
#include <string>

namespace gfx = plat::gfx;
namespace pw = plat::win;
using gfx::GdiId;

namespace {

// Windows whose palettes are realised: the arrangement, editor and panel kinds.
constexpr int32_t kPaletteWindowTypes = 0x10207B;
// get16 puts the first byte low, so 'B' (0x42) followed by 'M' (0x4D) reads as 0x4D42.
constexpr uint32_t kBmpType = 0x4D42;        // "BM"
constexpr int kBmpFileHeaderSize = 14;
constexpr int kDibHeader = 40;
constexpr int32_t kReadPiece = 32767;         // bytes per read of the pixels
constexpr uint32_t kDitherBitmap = 1084;
constexpr int kDitherSize = 32;              // pixels of the dither brush's pattern

// The palette last selected into the device by this unit, and the device's own before it.
struct PaletteSelection {
    // Null while nothing is selected; asking again for this same palette is skipped without
    // touching the device.
    GdiId selected;
    // Filled by the first selection and kept until restore_palette. Later selections displace
    // palettes chosen here, which must not be mistaken for the device's own.
    GdiId before;
};
PaletteSelection gPalette;

// Assembles little-endian bytes one by one, so p needs no alignment. The casts come before the
// shifts because a byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Information header fields by their offset.
constexpr size_t kFieldWidth = 4, kFieldHeight = 8, kFieldBitCount = 14, kFieldCompression = 16,
                 kFieldImageSize = 20, kFieldColorsUsed = 32;

// Reads exactly n bytes; false on a short read.
bool read_exact(int descriptor, uint8_t* to, int32_t n)
{
    // A count of 70000 is read as 32767, 32767 and 4466 bytes. A count of 0 succeeds without
    // reading, which an image without a colour table relies on.
    while (n > 0) {
        const int32_t piece = n < kReadPiece ? n : kReadPiece;
        if (file_read(descriptor, piece, to) != piece)
            return false;
        to += piece;
        n -= piece;
    }
    return true;
}

// The palette of a colour table of count 4-byte entries (blue, green, red, reserved).
GdiId palette_of_table(const uint8_t* table, uint32_t count)
{
    std::vector<gfx::PalEntry> entries(count);
    // The file stores blue first and the palette entry red first, hence the crossed indices. The
    // caller must have checked that the table really holds 4 * count bytes.
    for (uint32_t i = 0; i < count; ++i)
        entries[i] = gfx::PalEntry{table[4 * i + 2], table[4 * i + 1], table[4 * i], 0};
    return gfx::palette_create(entries);
}

GdiId default_palette() { return gfx::stock(gfx::Stock::DefaultPalette); }

// Selects the palette into the device as a background palette and realises it, when it is
// not the one selected last; the device's own palette is kept the first time.
void select_drawing_palette(GdiId palette)
{
    const gfx::DcId device = draw_device();
    if (!device || !palette || palette == gPalette.selected)
        return;
    const GdiId displaced = gfx::select_palette(device, palette, true);
    // Only the first displaced palette is the device's own, so a later selection leaves the field
    // alone.
    if (!gPalette.before)
        gPalette.before = displaced;
    gfx::realize_palette(device);
    gPalette.selected = palette;
}

gfx::PalEntry palette_entry(GdiId palette, int index)
{
    gfx::PalEntry entry;
    gfx::palette_get_entries(palette, index, std::span<gfx::PalEntry>(&entry, 1));
    return entry;
}

uint32_t colour_of(const gfx::PalEntry& e) { return gfx::rgb(e.red, e.green, e.blue); }

// Every modeless dialog, then every document window.
template <class F>
bool for_palette_windows(F&& f)
{
    // Stops at the first window for which f answers true; a callback that must reach all windows
    // answers false. The next link is read after f returns, so f must not destroy the window it
    // was given.
    for (ChildWindow* list : {modeless_dialogs, document_windows})
        for (ChildWindow* w = list; w != nullptr; w = w->next)
            if (f(w))
                return true;
    return false;
}

// One shared type bit is enough. The pending value is not null, so it needs a test of its own
// besides the null check before the handle may be used.
bool takes_palettes(const ChildWindow* window)
{
    return (window->type & kPaletteWindowTypes) != 0 && window->kind != ChildWindow::kToolkitDocument &&
           window->window && window->window != ChildWindow::kPendingWindow;
}

GdiId slot_value(GdiId* slot) { return slot != nullptr ? *slot : GdiId{}; }

// The warning of a file that cannot be opened: the text's one string placeholder takes the
// path. The path is put in as text, never read as a format.
std::string with_path(const char* text, const char* path)
{
    std::string out = text != nullptr ? text : "";
    // Only the first placeholder is replaced. "Cannot open %s" with the path "a%d.bmp" gives
    // "Cannot open a%d.bmp", and a text without a placeholder comes back unchanged.
    const size_t at = out.find("%s");
    if (at == std::string::npos)
        return out;
    return out.replace(at, 2, path);
}

}  // namespace

// ---- Display and windows

uint32_t display_color_count()
{
    const gfx::DcId screen = gfx::dc_display();
    if (!screen)
        return 0;
    const int caps = gfx::dc_caps(screen, gfx::Cap::RasterCaps);
    const int count = (caps & gfx::rc::Palette) != 0 ? gfx::dc_caps(screen, gfx::Cap::SizePalette)
                                                     : gfx::dc_caps(screen, gfx::Cap::NumColors);
    gfx::dc_delete(screen);
    return uint32_t(count);
}

bool on_query_new_palette()
{
    if (display_color_count() > 256)
        return false;
    // The search ends with the first window whose realisation changed colours, so windows behind
    // it are not realised in this round.
    return for_palette_windows([](ChildWindow* w) { return realize_window_palettes(w) != 0; });
}

int16_t realize_window_palettes(ChildWindow* window)
{
    if (window == nullptr || !takes_palettes(window))
        return 0;
    GdiId first = slot_value(window->paletteSlot);
    GdiId second = slot_value(window->backgroundPaletteSlot);
    // A window that has only a background palette gets it promoted, so that it still takes part in
    // the foreground realisation.
    if (!first) {
        first = second;
        second = {};
    }
    if (!first)
        return 0;
    const gfx::DcId dc = pw::get_dc(window->window);
    if (!dc)
        return 0;
    // The first palette is selected in the foreground and may claim system palette entries. The
    // second follows as a background palette and has to map onto what is there.
    const GdiId displaced = gfx::select_palette(dc, first, false);
    // Only the first palette's result counts; the realisation of the second does not enter the
    // answer.
    const int16_t changed = int16_t(gfx::realize_palette(dc));
    if (second) {
        gfx::select_palette(dc, second, true);
        gfx::realize_palette(dc);
    }
    // The displaced palette returns as a background palette, so putting it back does not compete
    // for the system entries just claimed.
    gfx::select_palette(dc, displaced, true);
    gfx::realize_palette(dc);
    pw::release_dc(window->window, dc);
    // Changed colours call for a repaint. With no change the frame is sent the palette message
    // directly, naming this window as the changer, so that the other windows can still adjust in
    // the background.
    if (changed != 0)
        invalidate_palette_windows(window);
    else
        pw::send_message(frame_window, pw::Msg::PaletteChanged, window->window.v, 0);
    return changed;
}

void realize_window_palettes_background(ChildWindow* window)
{
    if (window == nullptr || !takes_palettes(window))
        return;
    const gfx::DcId dc = pw::get_dc(window->window);
    if (!dc)
        return;
    GdiId displaced;
    for (GdiId palette : {slot_value(window->paletteSlot), slot_value(window->backgroundPaletteSlot)}) {
        if (!palette)
            continue;
        const GdiId previous = gfx::select_palette(dc, palette, true);
        // Kept from the first selection only: the second one displaces the window's own first
        // palette, not the context's original.
        if (!displaced)
            displaced = previous;
        if (gfx::realize_palette(dc) != 0)
            invalidate_palette_windows(window);
    }
    if (displaced) {
        gfx::select_palette(dc, displaced, true);
        gfx::realize_palette(dc);
    }
    pw::release_dc(window->window, dc);
}

void on_palette_changed(uintptr_t changer)
{
    if (display_color_count() > 256)
        return;
    for_palette_windows([changer](ChildWindow* w) {
        // The changer is left out, since realising its palette again in answer to its own change
        // could set off another round of messages.
        if (w->window.v != changer)
            realize_window_palettes_background(w);
        return false;
    });
}

void invalidate_palette_windows(ChildWindow* window)
{
    if (window != nullptr && window->window)
        pw::invalidate_rect(window->window, nullptr, false);
    // takes_palettes turns these documents away, so they are not realised here and get a repaint
    // instead.
    for (ChildWindow* w = document_windows; w != nullptr; w = w->next)
        if (w->kind == ChildWindow::kToolkitDocument && w->window && w->window != ChildWindow::kPendingWindow)
            pw::invalidate_rect(w->window, nullptr, false);
}

// ---- Palette colours on the drawing state

void select_palette_entry_brush(GdiId palette, uint32_t colour)
{
    select_drawing_palette(palette);
    // The low 16 bits of a palette-index reference are the index: 0x01000005 picks entry 5.
    const gfx::PalEntry entry = palette_entry(palette, int(colour & 0xFFFF));
    set_current_color(colour_of(entry));
    // The brush keeps the palette-index reference, so it draws with the palette's entry.
    select_made_brush(gfx::brush_solid(colour), true);
}

uint32_t nearest_palette_color(GdiId palette, int16_t index)
{
    // The nearest colour depends on the palette selected in the device, so the selection comes
    // first. Without a device the entry's own colour is the answer.
    select_drawing_palette(palette);
    const uint32_t colour = colour_of(palette_entry(palette, uint16_t(index)));
    const gfx::DcId device = draw_device();
    return device ? gfx::nearest_color(device, colour) : colour;
}

// Text takes the entry's plain RGB value, not an index reference as the brush does. The index is
// widened as unsigned, so a negative one becomes a large index rather than a negative position.
void set_palette_text_color(GdiId palette, int16_t index)
{
    select_drawing_palette(palette);
    const uint32_t colour = colour_of(palette_entry(palette, uint16_t(index)));
    set_textcolor(colour, 0xFFFFFF);
    set_current_color(colour);
}

int16_t realize_palette(GdiId palette)
{
    const uint32_t colours = display_color_count();
    const gfx::DcId device = draw_device();
    // Narrowed to 16 bits, a count of 0xFFFFFFFF is answered as -1, while 16 stays 16.
    if (colours != 256 || !palette || !device)
        return int16_t(colours);
    if (palette == gPalette.selected)
        return 0;
    // Keeps the same record as select_drawing_palette, so one restore_palette undoes selections
    // made by either.
    const GdiId displaced = gfx::select_palette(device, palette, true);
    if (!gPalette.before)
        gPalette.before = displaced;
    gPalette.selected = palette;
    return int16_t(gfx::realize_palette(device));
}

void restore_palette()
{
    // The device only when a palette was chosen: reading it makes a window's context.
    if (gPalette.before) {
        if (const gfx::DcId device = draw_device()) {
            gfx::select_palette(device, gPalette.before, true);
            gfx::realize_palette(device);
        }
    }
    // Cleared even if no device was at hand, so the next selection records a fresh original
    // palette.
    gPalette = {};
}

// ---- Bitmaps and files

void draw_palette_bitmap(ChildWindow* window, GdiId bitmap, GdiId palette)
{
    const gfx::DcId device = draw_device();
    if (window == nullptr || !device || !bitmap)
        return;
    const pw::Rect client = pw::client_rect(window->window);
    // Realised in the foreground first, then selected again as a background palette for the copy.
    // gPalette is not involved, because this function restores the device itself.
    const GdiId first = gfx::select_palette(device, palette, false);
    gfx::realize_palette(device);
    const gfx::DcId memory = gfx::dc_memory(device);
    if (memory) {
        const GdiId old_bitmap = gfx::select(memory, bitmap);
        const GdiId old_memory_palette = gfx::select_palette(memory, palette, true);
        gfx::select_palette(device, palette, true);
        gfx::realize_palette(device);
        // Copies one to one from the top left corner, as large as the client area; the picture is
        // not stretched.
        gfx::bit_blt(device, 0, 0, client.right - client.left, client.bottom - client.top, memory, 0, 0,
                     gfx::rop::SrcCopy);
        gfx::select_palette(memory, old_memory_palette, true);
        // A bitmap can be selected into only one context at a time, so the caller's bitmap is
        // released before the memory context goes.
        if (old_bitmap)
            gfx::select(memory, old_bitmap);
        gfx::dc_delete(memory);
    }
    // Stands outside the block above because the device's palette was changed before the memory
    // context was requested.
    gfx::select_palette(device, first, true);
    gfx::realize_palette(device);
}

std::vector<uint8_t> read_dib_file(int descriptor)
{
    uint8_t file_header[kBmpFileHeaderSize];
    if (!read_exact(descriptor, file_header, kBmpFileHeaderSize) || get16(file_header) != kBmpType)
        return {};
    const uint32_t pixel_offset = get32(file_header + 10);
    // Header and a full colour table, as the block starts.
    std::vector<uint8_t> packed(kDibHeader + 256 * 4);
    if (!read_exact(descriptor, packed.data(), kDibHeader))
        return {};
    // Valid only until the block is resized below; the header fields are therefore read and
    // patched before that.
    uint8_t* h = packed.data();
    // Only the 40-byte header is read here; core headers and longer ones are refused.
    if (get32(h) != kDibHeader)
        return {};
    const int32_t width = int32_t(get32(h + kFieldWidth));
    const int32_t height = int32_t(get32(h + kFieldHeight));
    const uint16_t bits = get16(h + kFieldBitCount);
    const uint32_t compression = get32(h + kFieldCompression);
    // A negative height means rows stored top down. INT32_MIN is refused because its positive
    // counterpart does not fit 32 bits.
    if (width <= 0 || height == 0 || height == INT32_MIN || bits == 0 || bits > 32)
        return {};
    uint32_t colours = get32(h + kFieldColorsUsed);
    // Zero stands for a full table at 8 bits or fewer: 4 bits give 16 colours, 8 bits give 256.
    // The number is written back because palette_from_packed_dib goes by this field.
    if (colours == 0 && bits <= 8) {
        colours = 1u << bits;
        put32(h + kFieldColorsUsed, colours);
    }
    // The table holds at most 256 colours; the check comes before the block grows.
    if (colours > 256)
        return {};
    // Bit-field images keep their three masks where the table would start.
    const uint32_t table_entries = compression == plat::res::kDibBitFields && colours == 0 ? 3 : colours;
    uint64_t image = get32(h + kFieldImageSize);
    if (image == 0) {
        const uint64_t rows = uint64_t(height < 0 ? -int64_t(height) : int64_t(height));
        // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 words
        // or 32 bytes, and a height of -5 makes 160 bytes. With the limits checked above the
        // product fits 64 bits.
        image = (uint64_t(bits) * uint64_t(width) + 31) / 32 * 4 * rows;
        if (image > UINT32_MAX)
            return {};
        put32(h + kFieldImageSize, uint32_t(image));
    }
    // A file cannot hold more pixels than its size: a damaged size field is refused before
    // anything is allocated for it.
    const int64_t here = plat::fs::crt_lseek(descriptor, 0, 1);
    const int64_t end = plat::fs::crt_lseek(descriptor, 0, 2);
    // Goes back to the end of the header, where the colour table is read next.
    if (here < 0 || end < 0 || plat::fs::crt_lseek(descriptor, here, 0) != here)
        return {};
    // The file size includes the headers, so this is a coarse limit; pixels that are still missing
    // show up as a short read below.
    if (image > uint64_t(end))
        return {};
    const size_t table = size_t(table_entries) * 4;
    packed.resize(kDibHeader + table + size_t(image));
    if (!read_exact(descriptor, packed.data() + kDibHeader, int32_t(table)))
        return {};
    // An offset of 0 means the pixels follow the table at once. Any gap in the file is skipped, so
    // in the block the pixels stand directly behind the table.
    if (pixel_offset != 0 && plat::fs::crt_lseek(descriptor, pixel_offset, 0) != int64_t(pixel_offset))
        return {};
    if (!read_exact(descriptor, packed.data() + kDibHeader + table, int32_t(image)))
        return {};
    return packed;
}

GdiId palette_from_dib(std::span<const uint8_t> packed, uint32_t* count)
{
    if (packed.size() < size_t(kDibHeader)) {
        if (count != nullptr)
            *count = 0;
        return default_palette();
    }
    const uint32_t used = get32(packed.data() + kFieldColorsUsed);
    const uint16_t bits = get16(packed.data() + kFieldBitCount);
    // A stated count wins; otherwise 8 bits give 256 and 24 bits give 16777216. Shifting by 32
    // would be undefined, so 32 bits answer the largest value.
    if (count != nullptr)
        *count = used != 0 ? used : bits >= 32 ? UINT32_MAX : 1u << bits;
    return palette_from_packed_dib(packed);
}

GdiId palette_from_packed_dib(std::span<const uint8_t> packed)
{
    const std::optional<plat::res::DibView> view =
        plat::res::parse_dib(packed, plat::res::DibReading{.core_header = true});
    // Core headers pass the parser but end here, as their table entries have 3 bytes while
    // palette_of_table steps by 4.
    if (!view || view->header_size < uint32_t(kDibHeader) || view->entry_bytes != 4)
        return default_palette();
    const uint32_t used = get32(packed.data() + kFieldColorsUsed);
    // Zero is not read as a full table here; for files read_dib_file has already filled the field
    // in. A count beyond the table found by the parser would read past it.
    if (used == 0 || used > view->colors_used)
        return default_palette();
    return palette_of_table(view->palette.data(), used);
}

GdiId dib_to_bitmap(std::span<const uint8_t> packed, GdiId palette)
{
    const gfx::DcId screen = gfx::dc_display();
    if (!screen)
        return {};
    GdiId displaced;
    // The conversion matches colours against the palette realised in the context, so this must
    // precede it.
    if (palette) {
        displaced = gfx::select_palette(screen, palette, true);
        gfx::realize_palette(screen);
    }
    const GdiId bitmap = gfx::bitmap_from_packed_dib(screen, packed);
    if (displaced) {
        gfx::select_palette(screen, displaced, true);
        gfx::realize_palette(screen);
    }
    gfx::dc_delete(screen);
    return bitmap;
}

GdiId load_bmp_file(const char* path, uint32_t* count, GdiId* palette)
{
    // The outputs are cleared first, so every early return leaves them empty.
    if (palette != nullptr)
        *palette = {};
    if (count != nullptr)
        *count = 0;
    if (path == nullptr)
        return {};
    pw::set_cursor(pw::system_cursor(pw::Idc::Wait));
    const int descriptor = file_open(path, 0);
    if (descriptor < 0) {
        pw::set_cursor(pw::system_cursor(pw::Idc::Arrow));
        show_warning(with_path(common_text(36), path).c_str());
        return {};
    }
    const std::vector<uint8_t> packed = read_dib_file(descriptor);
    file_close(descriptor);
    GdiId bitmap;
    // A file that opens but cannot be read gives a null bitmap without a message; the warning is
    // for a failed open.
    if (!packed.empty()) {
        const GdiId made = palette_from_dib(packed, count);
        bitmap = dib_to_bitmap(packed, made);
        // A palette without its picture would belong to nobody.
        if (!bitmap)
            gfx::object_delete(made);
        else if (palette != nullptr)
            *palette = made;
    }
    // palette_from_dib may already have stored a count, which must not outlive a failed
    // conversion.
    if (!bitmap && count != nullptr)
        *count = 0;
    pw::set_cursor(pw::system_cursor(pw::Idc::Arrow));
    return bitmap;
}

GdiId load_dib_resource(plat::ModuleRef module, const plat::res::ResName& name, GdiId* palette)
{
    if (palette != nullptr)
        *palette = {};
    const std::span<const uint8_t> packed = pw::find_resource(module, name, plat::res::ResType::Bitmap);
    if (packed.empty())
        return {};
    const GdiId made = palette_from_packed_dib(packed);
    const GdiId bitmap = dib_to_bitmap(packed, made);
    if (!bitmap) {
        gfx::object_delete(made);
        return {};
    }
    // A caller that passes no slot could not delete the palette, so it is released here.
    if (palette != nullptr)
        *palette = made;
    else
        gfx::object_delete(made);
    return bitmap;
}

GdiId make_dither_brush()
{
    const std::optional<plat::res::DibView> view = plat::res::parse_dib(
        pw::find_resource(plat::ModuleRef{uint32_t(program_instance)}, kDitherBitmap, plat::res::ResType::Bitmap));
    if (!view || view->bit_count != 1)
        return {};
    // The colours are copied into the pattern, so a brush made earlier does not follow a later
    // change of the system colours.
    const uint32_t face = gfx::sys_color(int(gfx::SysColor::BtnFace));
    const uint32_t highlight = gfx::sys_color(int(gfx::SysColor::BtnHighlight));
    // A 32-bit top-down packed bitmap of the pattern, which the brush copies.
    std::vector<uint8_t> pattern;
    // The negative height makes the rows top down, so they can be appended in drawing order: 32 *
    // 32 pixels of 4 bytes, 4096 in all.
    plat::res::write_dib_header(pattern, kDitherSize, -kDitherSize, 32, 0, kDitherSize * kDitherSize * 4);
    const int32_t rows = view->rows();
    for (int y = 0; y < kDitherSize; ++y) {
        // A smaller source repeats: with 8 rows, row 9 of the pattern takes source row 1.
        const int32_t source_row = y % rows;
        // A positive height stores the bottom row first, so of 8 rows the top one is stored row 7.
        const int32_t stored = view->height > 0 ? rows - 1 - source_row : source_row;
        const uint8_t* row = view->pixels.data() + size_t(stored) * view->stride;
        for (int x = 0; x < kDitherSize; ++x) {
            const int32_t sx = x % view->width;
            // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted right by 5.
            const bool one = ((row[sx / 8] >> (7 - sx % 8)) & 1) != 0;
            const uint32_t c = one ? face : highlight;
            pattern.push_back(gfx::blue_of(c));
            pattern.push_back(gfx::green_of(c));
            pattern.push_back(gfx::red_of(c));
            pattern.push_back(0);
        }
    }
    return gfx::brush_dib_pattern(pattern, gfx::DibUsage::RgbColors);
}
