/*
 * Encodes RGBA pixels as a PNG in memory through libpng, and puts finished bytes on disk. png_of
 * turns a cursor's inks into pixel rows and passes them to png_of_rgba, where libpng's callbacks
 * append the output to a Sink on the stack. An error inside libpng leaves its text in that Sink
 * and jumps back to png_of_rgba, which then returns an empty vector.
 */
#include "tools/artgen/png_image.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>

namespace artgen {

namespace {

struct Sink {
    std::vector<uint8_t> bytes;
    char message[200] = "";
};

void write_bytes(png_structp png, png_bytep data, size_t n)
{
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    sink->bytes.insert(sink->bytes.end(), data, data + n);
}

void flush_nothing(png_structp) {}

// libpng requires that an error handler does not return, hence the long jump. The text is copied
// out first, cut to 199 characters.
void on_error(png_structp png, png_const_charp msg)
{
    auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", msg);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

std::vector<uint8_t> rgba_rows(const CursorArt& art)
{
    std::vector<uint8_t> rows;
    rows.reserve(size_t(kCursorSize) * kCursorSize * 4);
    for (Ink ink : art.pixels) {
        const uint8_t level = ink == Ink::White ? 255 : 0;
        const uint8_t alpha = ink == Ink::Clear ? 0 : 255;
        rows.insert(rows.end(), {level, level, level, alpha});
    }
    return rows;
}

}  // namespace

std::vector<uint8_t> png_of_rgba(int width, int height, std::vector<uint8_t> pixels, std::string* error)
{
    Sink sink;
    std::vector<png_bytep> rows;
    // The row pointers reach into pixels, this function's own copy, which must not be resized
    // until writing ends.
    for (int y = 0; y < height; ++y) rows.push_back(pixels.data() + size_t(y) * size_t(width) * 4);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *error = "out of memory";
        return {};
    }
    // The sink and the row table are built before this point, so the jump back skips no destructor
    // of theirs.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        *error = sink.message;
        return {};
    }
    png_set_write_fn(png, &sink, write_bytes, flush_nothing);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::move(sink.bytes);
}

std::vector<uint8_t> png_of(const CursorArt& art, std::string* error)
{
    return png_of_rgba(kCursorSize, kCursorSize, rgba_rows(art), error);
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    const std::string temporary = path + ".tmp";
    bool ok;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // A failed open or write leaves the stream in a failed state, so this one test covers both
        // as well as the flush.
        ok = bool(out.flush());
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    std::remove(temporary.c_str());
    *error = "cannot be written";
    return false;
}

}  // namespace artgen
