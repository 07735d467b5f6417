#include "plugins/kit/toolkit/plug_bitmap.h"

#include "platform/gfx/gfx.h"
#include "platform/win/resources/module_res.h"
#include "plugins/kit/orb_plugin.h"
#include "plugins/kit/toolkit/plug_draw_context.h"

namespace gfx = plat::gfx;

PlugBitmap::PlugBitmap(int32_t resourceNumber) : resourceNumber_(resourceNumber) {
    bitmap = plat::win::load_bitmap(orb_library_module(), plat::res::ResName(uint16_t(resourceNumber & 0xFFFF)));
    if (bitmap) {
        const gfx::Size size = gfx::bitmap_size(bitmap);
        width_ = size.cx;
        height_ = size.cy;
    }
}

PlugBitmap::~PlugBitmap() {
    if (bitmap) gfx::object_delete(bitmap);
    if (mask) gfx::object_delete(mask);
}

void PlugBitmap::release() {
    if (--referenceCount <= 0) delete this;
}

void PlugBitmap::draw(PlugDrawContext* context, const PlugRect& rect, PlugPoint offset) {
    if (bitmap && context) plug_blit_bitmap(context->device(), bitmap, rect, offset);
}

void PlugBitmap::drawTransparent(PlugDrawContext* context, const PlugRect& rect, PlugPoint offset) {
    if (bitmap && context) plug_blit_transparent(context->device(), bitmap, &mask, width_, height_, rect, offset);
}

void plug_blit_bitmap(gfx::DcId dest, gfx::GdiId bitmap, const PlugRect& rect, PlugPoint offset) {
    const gfx::DcId source = gfx::dc_memory(dest);
    const gfx::GdiId old = gfx::select(source, bitmap);
    gfx::bit_blt(dest, rect.left, rect.top, rect.width(), rect.height(), source, offset.x, offset.y, gfx::rop::SrcCopy);
    gfx::select(source, old);
    gfx::dc_delete(source);
}

gfx::GdiId plug_make_mask(gfx::DcId dest, gfx::GdiId bitmap, int32_t width, int32_t height) {
    const gfx::DcId source = gfx::dc_memory(dest);
    const gfx::DcId target = gfx::dc_memory(dest);
    const gfx::GdiId mask = gfx::bitmap_create(width, height, 1);
    const gfx::GdiId oldSource = gfx::select(source, bitmap);
    const gfx::GdiId oldTarget = gfx::select(target, mask);
    // Colour to one bit: pixels of the source's background colour become 1.
    gfx::set_bk_color(source, kPlugKeyColor.colorRef());
    gfx::bit_blt(target, 0, 0, width, height, source, 0, 0, gfx::rop::SrcCopy);
    gfx::select(source, oldSource);
    gfx::select(target, oldTarget);
    gfx::dc_delete(source);
    gfx::dc_delete(target);
    return mask;
}

void plug_blit_transparent(gfx::DcId dest, gfx::GdiId bitmap, gfx::GdiId* mask, int32_t width, int32_t height,
                           const PlugRect& rect, PlugPoint offset) {
    if (!*mask) *mask = plug_make_mask(dest, bitmap, width, height);
    if (!*mask) return;
    struct Surface {
        gfx::DcId dc;
        gfx::GdiId old;
    };
    auto open = [&](gfx::GdiId bmp) { Surface s{gfx::dc_memory(dest), {}}; s.old = gfx::select(s.dc, bmp); return s; };
    const gfx::GdiId savedBitmap = gfx::bitmap_compatible(dest, width, height);
    const gfx::GdiId invertedBitmap = gfx::bitmap_create(width, height, 1);
    const gfx::GdiId workBitmap = gfx::bitmap_compatible(dest, width, height);
    Surface image = open(bitmap), saved = open(savedBitmap), inverted = open(invertedBitmap), maskDc = open(*mask),
            work = open(workBitmap);
    using gfx::bit_blt;
    bit_blt(saved.dc, 0, 0, width, height, image.dc, 0, 0, gfx::rop::SrcCopy);
    bit_blt(inverted.dc, 0, 0, width, height, maskDc.dc, 0, 0, gfx::rop::NotSrcCopy);
    bit_blt(work.dc, 0, 0, width, height, dest, rect.left - offset.x, rect.top - offset.y, gfx::rop::SrcCopy);
    // One bit to colour takes the new memory devices' black text and white background, so
    // the AND keeps the background where the key colour was and the image elsewhere.
    bit_blt(work.dc, 0, 0, width, height, maskDc.dc, 0, 0, gfx::rop::SrcAnd);
    bit_blt(image.dc, 0, 0, width, height, inverted.dc, 0, 0, gfx::rop::SrcAnd);
    bit_blt(work.dc, 0, 0, width, height, image.dc, 0, 0, gfx::rop::SrcPaint);
    bit_blt(dest, rect.left, rect.top, rect.width(), rect.height(), work.dc, offset.x, offset.y, gfx::rop::SrcCopy);
    bit_blt(image.dc, 0, 0, width, height, saved.dc, 0, 0, gfx::rop::SrcCopy);
    for (Surface* s : {&image, &saved, &inverted, &maskDc, &work}) {
        gfx::select(s->dc, s->old);
        gfx::dc_delete(s->dc);
    }
    for (gfx::GdiId b : {savedBitmap, invertedBitmap, workBitmap}) gfx::object_delete(b);
}
