/*
 * Moves pixels between surfaces and PNG files. Saving packs the surface into tight RGB rows and
 * hands them to libpng's simplified writer; loading reads the whole file into memory, has it
 * decoded to a bottom-up DIB and copies that into a new top-down surface. The bitmap functions
 * wrap these two for handles and take the shared mutex, which png_save and png_load do not take
 * themselves.
 */
#include "platform/gfx/png.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <png.h>

#include "platform/gfx/internal.h"
#include "platform/res/dib.h"
#include "platform/res/png_dib.h"

namespace plat::gfx {

using namespace detail;

namespace {

// The whole file; false with the last error set when it cannot be read.
bool read_file(std::string_view path, std::vector<uint8_t>* out) {
    const std::string p(path);
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) {
        set_last_error(error_from_errno(errno));
        return false;
    }
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) out->insert(out->end(), block, block + n);
    // Taken before fclose, which may change errno; a read error that left errno at zero is
    // reported as EIO.
    const int err = !std::ferror(f) ? 0 : errno ? errno : EIO;
    std::fclose(f);
    if (err) set_last_error(error_from_errno(err));
    return !err;
}

} // namespace

bool png_save(const Surface& s, std::string_view path) {
    std::vector<uint8_t> rgb(size_t(s.width()) * size_t(s.height()) * 3);
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            const uint32_t c = s.rgb(x, y);
            uint8_t* p = rgb.data() + (size_t(y) * size_t(s.width()) + size_t(x)) * 3;
            p[0] = uint8_t(c >> 16);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c);
        }
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(s.width());
    img.height = png_uint_32(s.height());
    img.format = PNG_FORMAT_RGB;
    const std::string p(path);
    // Cleared so that a failure below can be told apart: a value set by the system names the
    // error, and zero means libpng gave up for another reason.
    errno = 0;
    if (!png_image_write_to_file(&img, p.c_str(), 0, rgb.data(), 0, nullptr)) {
        set_last_error(errno ? error_from_errno(errno) : Error::InvalidData);
        png_image_free(&img);
        return false;
    }
    return true;
}

bool png_save_bitmap(GdiId bmp, std::string_view path) {
    // Held until the file is written, so the surface stays in place under the lock while its
    // pixels are read.
    Lock lock(mutex());
    const BitmapObj* b = find_bitmap(bmp);
    return b && png_save(*b->surface, path);
}

std::unique_ptr<Surface> png_load(std::string_view path, std::vector<uint8_t>* alpha) {
    std::vector<uint8_t> data;
    if (!read_file(path, &data)) return nullptr;
    // one decoder for every PNG: the image as a 32-bit DIB, bottom up, blue green red alpha
    std::vector<uint8_t> dib;
    std::string why;
    std::optional<res::DibView> v;
    if (!res::png_to_dib(data, true, &dib, &why) || !(v = res::parse_dib(dib))) {
        set_last_error(Error::InvalidData);
        return nullptr;
    }
    std::unique_ptr<Surface> s = Surface::create(v->width, v->rows(), 32);
    if (!s) {
        set_last_error(Error::InvalidData);
        return nullptr;
    }
    // Reached only once decoding has succeeded, so a failed load leaves the caller's vector
    // untouched.
    if (alpha) alpha->assign(size_t(s->width()) * size_t(s->height()), 0);
    for (int y = 0; y < s->height(); ++y) {
        // Flips the rows: with height 3, surface row 0 comes from DIB row 2.
        const uint8_t* row = v->pixels.data() + size_t(v->stride) * size_t(s->height() - 1 - y);
        for (int x = 0; x < s->width(); ++x) {
            const uint8_t* q = row + size_t(x) * 4;
            // The colour is stored as decoded, not multiplied by alpha, and the top byte stays
            // zero.
            s->row32(y)[x] = uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
            if (alpha) (*alpha)[size_t(y) * size_t(s->width()) + size_t(x)] = q[3];
        }
    }
    return s;
}

GdiId bitmap_from_png(std::string_view path) {
    // Reading and decoding finish before the lock is taken, so slow file access does not hold up
    // other drawing calls.
    std::unique_ptr<Surface> s = png_load(path);
    if (!s) return {};
    Lock lock(mutex());
    BitmapObj b;
    b.surface = std::move(s);
    return add_object(ObjKind::Bitmap, std::move(b));
}

} // namespace plat::gfx
