#include "platform/gfx/png.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <png.h>

#include "platform/gfx/internal.h"

namespace plat::gfx {

using namespace detail;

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
    errno = 0;
    if (!png_image_write_to_file(&img, p.c_str(), 0, rgb.data(), 0, nullptr)) {
        set_last_error(errno ? error_from_errno(errno) : Error::InvalidData);
        png_image_free(&img);
        return false;
    }
    return true;
}

bool png_save_bitmap(GdiId bmp, std::string_view path) {
    Lock lock(mutex());
    const BitmapObj* b = find_bitmap(bmp);
    return b && png_save(*b->surface, path);
}

std::unique_ptr<Surface> png_load(std::string_view path, std::vector<uint8_t>* alpha) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    const std::string p(path);
    errno = 0;
    if (!png_image_begin_read_from_file(&img, p.c_str())) {
        set_last_error(errno == ENOENT ? Error::FileNotFound : errno ? error_from_errno(errno) : Error::InvalidData);
        png_image_free(&img);
        return nullptr;
    }
    img.format = PNG_FORMAT_RGBA;
    std::unique_ptr<Surface> s = Surface::create(int(img.width), int(img.height), 32);
    if (!s) {
        set_last_error(Error::InvalidData);
        png_image_free(&img);
        return nullptr;
    }
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) {
        set_last_error(Error::InvalidData);
        png_image_free(&img);
        return nullptr;
    }
    if (alpha) alpha->assign(size_t(s->width()) * size_t(s->height()), 0);
    for (int y = 0; y < s->height(); ++y)
        for (int x = 0; x < s->width(); ++x) {
            const size_t i = size_t(y) * size_t(s->width()) + size_t(x);
            const uint8_t* q = rgba.data() + i * 4;
            s->row32(y)[x] = uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
            if (alpha) (*alpha)[i] = q[3];
        }
    return s;
}

GdiId bitmap_from_png(std::string_view path) {
    std::unique_ptr<Surface> s = png_load(path);
    if (!s) return {};
    Lock lock(mutex());
    BitmapObj b;
    b.surface = std::move(s);
    return add_object(ObjKind::Bitmap, std::move(b));
}

} // namespace plat::gfx
