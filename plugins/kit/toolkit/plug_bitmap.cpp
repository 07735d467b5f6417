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
    mask.clear();
    if (bitmap) gfx::object_delete(bitmap);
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

void PlugMaskCache::clear() {
    if (maskDc) {
        gfx::select(maskDc, maskDcOld);
        gfx::dc_delete(maskDc);
    }
    if (cutDc) {
        gfx::select(cutDc, cutDcOld);
        gfx::dc_delete(cutDc);
    }
    if (mask) gfx::object_delete(mask);
    if (cut) gfx::object_delete(cut);
    mask = cut = maskDcOld = cutDcOld = {};
    maskDc = cutDc = {};
}

namespace {

// Bits a pixel of what the device draws into: its selected bitmap's, or the screen's.
int device_bpp(gfx::DcId dc) {
    gfx::BitmapInfo info;
    const gfx::GdiId selected = gfx::current_object(dc, gfx::ObjKind::Bitmap);
    if (selected && gfx::bitmap_info(selected, &info)) return info.bpp;
    return gfx::dc_caps(dc, gfx::Cap::BitsPixel);
}

struct Surface {
    gfx::DcId dc;
    gfx::GdiId old;
};
Surface open_surface(gfx::DcId dest, gfx::GdiId bitmap) {
    Surface s{gfx::dc_memory(dest), {}};
    s.old = gfx::select(s.dc, bitmap);
    return s;
}
void close_surface(Surface& s) {
    gfx::select(s.dc, s.old);
    gfx::dc_delete(s.dc);
}

// The mask method whole, for formats other than 32 bits: the destination's pixels into a work
// bitmap, the mask ANDed in there, the image ANDed with the inverted mask and ORed over it, the
// work copied back and the image restored from a copy in its own format (one in the device's
// could lose colours of the image for good).
void blit_through_work(gfx::DcId dest, gfx::GdiId bitmap, gfx::GdiId mask, int32_t width, int32_t height,
                       const PlugRect& rect, PlugPoint offset) {
    Surface image = open_surface(dest, bitmap);
    const gfx::GdiId savedBitmap = gfx::bitmap_compatible(image.dc, width, height);
    const gfx::GdiId invertedBitmap = gfx::bitmap_create(width, height, 1);
    const gfx::GdiId workBitmap = gfx::bitmap_compatible(dest, width, height);
    Surface saved = open_surface(dest, savedBitmap), inverted = open_surface(dest, invertedBitmap),
            maskDc = open_surface(dest, mask), work = open_surface(dest, workBitmap);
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
    for (Surface* s : {&image, &saved, &inverted, &maskDc, &work}) close_surface(*s);
    for (gfx::GdiId b : {savedBitmap, invertedBitmap, workBitmap}) gfx::object_delete(b);
}

// The cut-out beside the mask: the image ANDed with the inverted mask on a fresh device (black
// text, white background), black where the key colour is and the image elsewhere.
bool make_cache(gfx::DcId dest, gfx::GdiId bitmap, int32_t width, int32_t height, PlugMaskCache& cache) {
    if (!cache.mask) cache.mask = plug_make_mask(dest, bitmap, width, height);
    if (!cache.mask) return false;
    Surface image = open_surface(dest, bitmap);
    cache.cut = gfx::bitmap_compatible(image.dc, width, height);   // the image's own format
    const gfx::GdiId invertedBitmap = gfx::bitmap_create(width, height, 1);
    if (!cache.cut || !invertedBitmap) {
        close_surface(image);
        if (invertedBitmap) gfx::object_delete(invertedBitmap);
        if (cache.cut) gfx::object_delete(cache.cut);
        cache.cut = {};
        return false;
    }
    Surface inverted = open_surface(dest, invertedBitmap);
    cache.maskDc = gfx::dc_memory(dest);
    cache.maskDcOld = gfx::select(cache.maskDc, cache.mask);
    cache.cutDc = gfx::dc_memory(dest);
    cache.cutDcOld = gfx::select(cache.cutDc, cache.cut);
    gfx::bit_blt(inverted.dc, 0, 0, width, height, cache.maskDc, 0, 0, gfx::rop::NotSrcCopy);
    gfx::bit_blt(cache.cutDc, 0, 0, width, height, image.dc, 0, 0, gfx::rop::SrcCopy);
    gfx::bit_blt(cache.cutDc, 0, 0, width, height, inverted.dc, 0, 0, gfx::rop::SrcAnd);
    close_surface(inverted);
    close_surface(image);
    gfx::object_delete(invertedBitmap);
    return true;
}

}  // namespace

// Between 32-bit image and destination the mask method's seven transfers come to this: the
// destination keeps its pixel where the mask is 1 and takes the image's elsewhere. So the mask
// (through black text and a white background, as on the method's fresh work device) is ANDed
// into the destination and the cached cut-out ORed over it, in place: the same pixels, with
// nothing made for the draw and the image never written.
void plug_blit_transparent(gfx::DcId dest, gfx::GdiId bitmap, PlugMaskCache* cache, int32_t width, int32_t height,
                           const PlugRect& rect, PlugPoint offset) {
    gfx::BitmapInfo image;
    if (!gfx::bitmap_info(bitmap, &image)) return;
    if (image.bpp != 32 || device_bpp(dest) != 32) {
        if (!cache->mask) cache->mask = plug_make_mask(dest, bitmap, width, height);
        if (cache->mask) blit_through_work(dest, bitmap, cache->mask, width, height, rect, offset);
        return;
    }
    if (!cache->ready() && !make_cache(dest, bitmap, width, height, *cache)) return;
    const gfx::ColorRef text = gfx::set_text_color(dest, gfx::rgb(0, 0, 0));
    const gfx::ColorRef back = gfx::set_bk_color(dest, gfx::rgb(255, 255, 255));
    gfx::bit_blt(dest, rect.left, rect.top, rect.width(), rect.height(), cache->maskDc, offset.x, offset.y,
                 gfx::rop::SrcAnd);
    gfx::bit_blt(dest, rect.left, rect.top, rect.width(), rect.height(), cache->cutDc, offset.x, offset.y,
                 gfx::rop::SrcPaint);
    gfx::set_text_color(dest, text);
    gfx::set_bk_color(dest, back);
}
