#pragma once
// A bitmap from the plug-in library's own resources, shared by the views that show it
// through a reference count, drawn plainly or with every pixel of the key colour (white)
// left out. The mask of key-coloured pixels and the cut-out image are made on the first
// transparent draw and kept.

#include <cstdint>

#include "platform/gfx/types.h"
#include "plugins/kit/toolkit/plug_geometry.h"
#include "plugins/kit/toolkit/plug_mask.h"

class PlugDrawContext;

class PlugBitmap {
public:
    // Loads bitmap resource `resourceNumber` (its low 16 bits) of the library; a resource
    // that cannot be loaded leaves the bitmap empty (0 x 0), and drawing it does nothing.
    explicit PlugBitmap(int32_t resourceNumber);
    PlugBitmap(const PlugBitmap&) = delete;
    PlugBitmap& operator=(const PlugBitmap&) = delete;

    // Copies the rectangle's size from `offset` of the bitmap to the rectangle.
    void draw(PlugDrawContext* context, const PlugRect& rect, PlugPoint offset = {});
    // The same, leaving out the key colour.
    void drawTransparent(PlugDrawContext* context, const PlugRect& rect, PlugPoint offset = {});

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t resourceNumber() const { return resourceNumber_; }
    plat::gfx::GdiId handle() const { return bitmap; }

    void retain() { ++referenceCount; }
    // At the last release the bitmap deletes its image, its mask and itself.
    void release();
    int32_t retainCount() const { return referenceCount; }

private:
    ~PlugBitmap();

    int32_t resourceNumber_;
    plat::gfx::GdiId bitmap;
    PlugMaskCache mask;
    int32_t referenceCount = 1;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// Blits of a bitmap handle onto a device, shared with the older toolkit revision.
// Plain copy of rect's size from `offset` of the bitmap.
void plug_blit_bitmap(plat::gfx::DcId dest, plat::gfx::GdiId bitmap, const PlugRect& rect, PlugPoint offset);
// The key-colour mask of a bitmap: a one-bit bitmap of its size, 1 where the image is white.
plat::gfx::GdiId plug_make_mask(plat::gfx::DcId dest, plat::gfx::GdiId bitmap, int32_t width, int32_t height);
// The masked draw: the rectangle's size from `offset` of the bitmap, the key colour left out.
// The cache is made on first use and kept by the caller while the bitmap is unchanged; the
// image itself is never written, so drawing twice gives the same picture.
void plug_blit_transparent(plat::gfx::DcId dest, plat::gfx::GdiId bitmap, PlugMaskCache* cache, int32_t width,
                           int32_t height, const PlugRect& rect, PlugPoint offset);
