/*
 * Turns PNG bytes into a packed DIB in two stages: libpng first delivers top-down rows in one of
 * five layouts, then header, colour table and padded bottom-up rows are written from them. One
 * Source carries the read position and the error text through libpng's callbacks. A libpng error
 * jumps back into decode(), which frees the libpng structs and returns false, and the caller takes
 * the text from Source.
 */
#include "platform/res/png_dib.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/res/dib.h"

namespace plat::res {

namespace {

struct Source {
    std::span<const uint8_t> data;
    size_t pos = 0;
    char message[200] = "";
};

// `pos` never passes the size, so the subtraction cannot wrap. png_error does not return, so the
// copy runs only when all n bytes are there.
void read_bytes(png_structp png, png_bytep out, size_t n) {
    auto* src = static_cast<Source*>(png_get_io_ptr(png));
    if (src->data.size() - src->pos < n) png_error(png, "the image data ends early");
    std::memcpy(out, src->data.data() + src->pos, n);
    src->pos += n;
}

// libpng requires that this handler does not return. The jump lands at the setjmp in decode(), so
// the text must be stored first.
void on_error(png_structp png, png_const_charp msg) {
    auto* src = static_cast<Source*>(png_get_error_ptr(png));
    std::snprintf(src->message, sizeof src->message, "%s", msg);
    png_longjmp(png, 1);
}

// Being empty, it keeps libpng from printing warnings to stderr; decoding goes on after one.
void on_warning(png_structp, png_const_charp) {}

// 2^26 = 67,108,864 pixels, or 256 MiB of rows at 4 bytes each. The side limit alone would admit
// 32767 x 32767, over a thousand million pixels.
constexpr uint64_t kMaxPixels = uint64_t(1) << 26;

enum class Layout { Bgra32, Bgr24, Index8, Index1, Gray8 };

// Owned by the caller of decode(), so its vectors are still destroyed normally after an error
// jump.
struct Decoded {
    uint32_t width = 0, height = 0;
    Layout layout = Layout::Bgra32;
    std::vector<uint8_t> rows;          // top-down, `row_bytes` each, as libpng delivered them
    size_t row_bytes = 0;
    std::vector<uint8_t> palette;       // red, green, blue per entry
    std::vector<png_bytep> row_pointers;
};

// Runs libpng; no C++ object is created or destroyed between setjmp and the last libpng call,
// so the jump back on an error skips no destructor.
bool decode(Source& src, bool force_32bpp, Decoded* d) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, on_error, on_warning);
    if (!png) return std::snprintf(src.message, sizeof src.message, "out of memory"), false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::snprintf(src.message, sizeof src.message, "out of memory"), false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &src, read_bytes);
    png_read_info(png, info);
    uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
    if (w > uint32_t(kMaxDibSide) || h > uint32_t(kMaxDibSide)) png_error(png, "the image is larger than 32767 pixels");
    if (uint64_t(w) * h > kMaxPixels) png_error(png, "the image has more than 64 million pixels");
    bool trns = png_get_valid(png, info, PNG_INFO_tRNS);
    if (depth == 16) png_set_strip_16(png);
    // A palette image with transparent entries stays indexed, and loses that transparency, unless
    // 32 bpp is forced.
    bool alpha = (type & PNG_COLOR_MASK_ALPHA) || (trns && type != PNG_COLOR_TYPE_PALETTE) ||
                 (force_32bpp);
    if (alpha) {
        d->layout = Layout::Bgra32;
        if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
        if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (trns) png_set_tRNS_to_alpha(png);
        else if (!(type & PNG_COLOR_MASK_ALPHA)) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_bgr(png);
    } else if (type == PNG_COLOR_TYPE_RGB) {
        d->layout = Layout::Bgr24;
        png_set_bgr(png);
    } else if (type == PNG_COLOR_TYPE_PALETTE) {
        d->layout = depth == 1 ? Layout::Index1 : Layout::Index8;
        // Packing spreads 2- and 4-bit indices to one byte each without changing their values.
        // 1-bit rows stay packed, since PNG and DIB both put the leftmost pixel in the top bit.
        if (depth > 1 && depth < 8) png_set_packing(png);
        png_colorp colors = nullptr;
        int n = 0;
        png_get_PLTE(png, info, &colors, &n);
        for (int i = 0; i < n; ++i) {
            d->palette.push_back(colors[i].red);
            d->palette.push_back(colors[i].green);
            d->palette.push_back(colors[i].blue);
        }
    } else {
        d->layout = depth == 1 ? Layout::Index1 : Layout::Gray8;
        if (depth == 1) {
            d->palette = {0, 0, 0, 255, 255, 255};
        } else if (depth < 8) {
            // Unlike packing, this scales the samples: a 2-bit 3 becomes 255, which suits the
            // 256-step grey table.
            png_set_expand_gray_1_2_4_to_8(png);
        }
    }
    png_set_interlace_handling(png);
    // Must follow every transformation request, because the row size read below has to be that of
    // the converted rows.
    png_read_update_info(png, info);
    d->width = w;
    d->height = h;
    d->row_bytes = png_get_rowbytes(png, info);
    d->rows.resize(d->row_bytes * h);
    d->row_pointers.resize(h);
    for (uint32_t y = 0; y < h; ++y) d->row_pointers[y] = d->rows.data() + d->row_bytes * y;
    png_read_image(png, d->row_pointers.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

bool png_to_dib(std::span<const uint8_t> data, bool force_32bpp, std::vector<uint8_t>* dib, std::string* error) {
    // The size test comes first because the signature check reads 8 bytes.
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) {
        *error = "not a PNG image";
        return false;
    }
    Source src{data};
    Decoded d;
    if (!decode(src, force_32bpp, &d)) {
        *error = src.message;
        return false;
    }
    uint16_t bits = 32;
    uint32_t colors = 0;
    switch (d.layout) {
    case Layout::Bgra32: bits = 32; break;
    case Layout::Bgr24: bits = 24; break;
    case Layout::Index8: bits = 8; colors = static_cast<uint32_t>(d.palette.size() / 3); break;
    case Layout::Index1: bits = 1; colors = static_cast<uint32_t>(d.palette.size() / 3); break;
    case Layout::Gray8: bits = 8; colors = 256; break;
    }
    uint32_t stride = dib_stride(static_cast<int32_t>(d.width), bits);
    std::vector<uint8_t> out;
    write_dib_header(out, static_cast<int32_t>(d.width), static_cast<int32_t>(d.height), bits, colors,
                     stride * d.height);
    for (uint32_t i = 0; i < colors; ++i) {
        if (d.layout == Layout::Gray8) {
            out.insert(out.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
        } else {
            // The palette was kept red first; a DIB colour entry is blue, green, red and a zero
            // byte.
            out.insert(out.end(), {d.palette[3 * i + 2], d.palette[3 * i + 1], d.palette[3 * i], 0});
        }
    }
    // A 24 bpp row of 3 pixels has 9 bytes and a stride of 12, so 3 zero bytes follow it.
    size_t copy = std::min<size_t>(d.row_bytes, stride);
    // The test runs before the decrement, so the unsigned `y` goes from height - 1 down to 0 and
    // the loop ends without wrapping into the body.
    for (uint32_t y = d.height; y-- > 0;) {
        const uint8_t* row = d.rows.data() + d.row_bytes * y;
        out.insert(out.end(), row, row + copy);
        out.insert(out.end(), stride - copy, 0);
    }
    *dib = std::move(out);
    return true;
}

}  // namespace plat::res
