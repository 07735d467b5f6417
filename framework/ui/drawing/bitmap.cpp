/*
 * Keeps pictures as GDI bitmaps that are made or loaded on first need, and draws them plainly,
 * stretched, or with one colour left transparent. A plain bitmap creates an empty picture of its
 * size, while a resource bitmap loads one from a module and takes over its size. Drawing selects
 * the picture into a short-lived memory context and copies from there. The transparency mask is
 * derived from the picture, so replacing the picture must drop the mask too. A collection holds
 * several bitmaps and passes drawing to the selected one.
 */
#include "framework/ui/drawing/bitmap.h"

#include <cstring>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/ui/drawing/color_space.h"
#include "framework/ui/drawing/palette.h"
#include "framework/ui/drawing/physical_draw_device.h"
#include "framework/ui/windows/window_paint.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/blit.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/palette.h"
#include "platform/win/resources/module_res.h"
#include "platform/win/painting/paint.h"

CM_DEFINE_CLASS(UBitmap, 0);
CM_DEFINE_CLASS(UBitmapResource, 0);
CM_DEFINE_CLASS(UBitmapCollection, 0);

namespace gfx = plat::gfx;

namespace {

constexpr int32_t kCollectionCapacity = 5;

// A memory context with one bitmap selected, ended (and the bitmap deselected) on scope exit.
class MemoryDc {
public:
    MemoryDc(gfx::DcId compatible, gfx::GdiId bitmap) : dc_(gfx::dc_memory(compatible))
    {
        // A failed selection ends the context at once, so testing the object covers both failures.
        // A null bitmap is not selected and leaves the context valid; callers that need a bitmap
        // test its handle themselves.
        if (dc_ && bitmap && !gfx::select(dc_, bitmap)) {
            gfx::dc_delete(dc_);
            dc_ = {};
        }
    }
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    ~MemoryDc()
    {
        if (dc_)
            gfx::dc_delete(dc_);
    }
    gfx::DcId get() const { return dc_; }
    explicit operator bool() const { return bool(dc_); }

private:
    gfx::DcId dc_;
};

// The context that bitmaps and their memory contexts are made compatible with: the document
// area's (the screen's before the controller has a document area), released on scope exit.
class ReferenceDc {
public:
    ReferenceDc()
        : window_(the_controller != nullptr ? the_controller->clientWindowHandle() : plat::win::WinId{}),
          dc_(plat::win::get_dc(window_))
    {
    }
    ReferenceDc(const ReferenceDc&) = delete;
    ReferenceDc& operator=(const ReferenceDc&) = delete;
    ~ReferenceDc() { plat::win::release_dc(window_, dc_); }
    gfx::DcId get() const { return dc_; }

private:
    // Must stay declared before dc_: members are initialised in declaration order, and dc_ is
    // obtained from this window.
    plat::win::WinId window_;
    gfx::DcId dc_;
};

gfx::GdiId compatibleBitmap(int32_t width, int32_t height)
{
    const ReferenceDc reference;
    // The context has to be a window's or the screen's. A fresh memory context holds a monochrome
    // bitmap, and a bitmap made compatible with it would be monochrome as well.
    return gfx::bitmap_compatible(reference.get(), width, height);
}

// The colour space's palette selected into a context and realised, on 256-colour displays.
void selectColorSpacePalette(gfx::DcId dc)
{
    UPalette* space = displayPalette();
    if (space == nullptr)
        return;
    const gfx::GdiId palette = space->getHandle();
    if (!palette)
        return;
    // The former palette is not put back, because the callers pass memory contexts that end soon
    // afterwards. Realising must follow selecting, as it maps the selected palette's entries to
    // the display.
    gfx::select_palette(dc, palette, false);
    gfx::realize_palette(dc);
}

// A copy of a picture in a bitmap of its own; null when the source is null.
gfx::GdiId duplicate(gfx::GdiId source)
{
    if (!source)
        return {};
    const gfx::Size size = gfx::bitmap_size(source);
    gfx::BitmapInfo info;
    if (!gfx::bitmap_info(source, &info))
        return {};
    // The copy has the source's depth, so the raw bits can be moved without conversion. The buffer
    // is the byte width of a row times the rows: 16 bytes by 4 rows gives 64.
    const gfx::GdiId copy = gfx::bitmap_create(size.cx, size.cy, info.bpp);
    std::vector<uint8_t> bits(size_t(info.width_bytes) * size_t(size.cy));
    if (copy && !bits.empty()) {
        gfx::bitmap_get_bits(source, bits);
        gfx::bitmap_set_bits(copy, bits);
    }
    return copy;
}

void deleteBitmap(gfx::GdiId& bitmap)
{
    if (bitmap)
        gfx::object_delete(bitmap);
    // Clearing the handle makes a second call harmless and lets the null tests elsewhere see that
    // the picture or mask has to be made again.
    bitmap = {};
}

// Copies a source rectangle of one context to a destination rectangle of another: a plain
// copy when the sizes agree, else stretched.
bool copyRect(gfx::DcId destination, const URect& to, gfx::DcId source, const URect& from)
{
    if (to.width() == from.width() && to.height() == from.height())
        return gfx::bit_blt(destination, to.left, to.top, to.width(), to.height(), source, from.left, from.top,
                            gfx::rop::SrcCopy);
    return gfx::stretch_blt(destination, to.left, to.top, to.width(), to.height(), source, from.left, from.top,
                            from.width(), from.height(), gfx::rop::SrcCopy);
}

} // namespace

UBitmap::UBitmap() : UBitmap(UPoint(0, 0)) {}

// Only the size is noted here; the GDI bitmap is made when getHandle first needs it.
UBitmap::UBitmap(const UPoint& size)
    : size(size), transparentColor(USystemColorTable::kWhite), handle{}, scratch{}, mask{}
{
}

// The pixels are duplicated because each object deletes its own handles. A picture not yet made
// stays null in the copy and is made there on demand.
UBitmap::UBitmap(const UBitmap& other)
    : FShared(other), size(other.size), transparentColor(other.transparentColor), handle(duplicate(other.handle)),
      scratch{}, mask(duplicate(other.mask))
{
}

UBitmap::~UBitmap()
{
    deleteBitmap(mask);
    deleteBitmap(handle);
    deleteBitmap(scratch);
}

gfx::GdiId UBitmap::getHandle()
{
    // If creation fails the handle stays null, so the next call tries again.
    if (!handle)
        create();
    return handle;
}

void UBitmap::getBounds(URect& out)
{
    // The handle is requested before the size is read, so a picture that cannot be made reports an
    // empty rectangle instead of the size asked for.
    if (getHandle())
        out.set(0, 0, size.getX(), size.getY());
    else
        out.set(0, 0, 0, 0);
}

int32_t UBitmap::getWidth() { return getHandle() ? size.getX() : 0; }

int32_t UBitmap::getHeight() { return getHandle() ? size.getY() : 0; }

void UBitmap::setTransparentColor(const UColor& color) { transparentColor = color; }

bool UBitmap::create()
{
    handle = compatibleBitmap(size.getX(), size.getY());
    return true;
}

bool UBitmap::grabFrom(UPhysicalDrawDevice& device, const URect& source, const UPoint& destination)
{
    // getHandle makes the picture here if it does not exist yet, so a grab can be the first use of
    // a bitmap.
    MemoryDc memory(device.getHDC(), getHandle());
    if (!memory)
        return true;
    // While a window paints, only its update region is fresh: the copy keeps to it, moved to
    // where the source lands in the picture.
    if (const gfx::GdiId update = paint_update_region()) {
        // The update region is copied into a region of our own, since the paint code still needs
        // the original unmoved. Combining needs an existing destination region, hence the empty
        // one.
        const gfx::GdiId clip = gfx::rgn_rect({});
        gfx::rgn_combine(clip, update, {}, gfx::RgnOp::Copy);
        // With a source corner at (40,30) and destination (0,0) the region moves by (-40,-30), so
        // the window pixel (45,32) is clipped as picture pixel (5,2).
        gfx::rgn_offset(clip, destination.getX() - source.left, destination.getY() - source.top);
        gfx::select_clip_rgn(memory.get(), clip);
        // GDI clips with its own copy of the region, which is why ours can be deleted right after.
        gfx::object_delete(clip);
    }
    gfx::bit_blt(memory.get(), destination.getX(), destination.getY(), source.width(), source.height(),
                 device.getHDC(), source.left, source.top, gfx::rop::SrcCopy);
    return true;
}

// The pixels travel from the device into this bitmap, not the other way. A device that is not
// physical, or has no context, gives false.
bool UBitmap::drawInto(UDrawDevice& device, const URect& source, const UPoint& destination)
{
    auto* physical = dynamic_cast<UPhysicalDrawDevice*>(&device);
    return physical != nullptr && physical->getHDC() && grabFrom(*physical, source, destination);
}

bool UBitmap::copyFrom(UBitmap& other, const URect& source, const URect& destination)
{
    // Both pictures must exist already; without one there is nothing to copy.
    if (!handle || !other.handle)
        return false;
    const ReferenceDc reference;
    // GDI lets a bitmap be selected into only one context at a time, so the two bitmaps must be
    // different ones.
    MemoryDc to(reference.get(), handle);
    MemoryDc from(reference.get(), other.handle);
    return to && from && copyRect(to.get(), destination, from.get(), source);
}

bool UBitmap::draw(UPhysicalDrawDevice& device, const URect& source, const URect& destination, int16_t mode)
{
    if (!handle)
        getHandle();
    if (!handle) {
        // A missing picture shows as a black frame of its destination.
        device.setPenColor(USystemColorTable::kBlack);
        device.frameRect(destination);
        return true;
    }
    if (!device.selectClip())
        return true;
    // This mode uses only the top left corner of the destination: the whole picture is drawn at
    // its own size, and the source rectangle and any stretching are ignored.
    if (mode == kModeTransparent) {
        drawTransparent(device.getHDC(), destination);
        return true;
    }
    MemoryDc memory(device.getHDC(), handle);
    if (memory)
        copyRect(device.getHDC(), destination, memory.get(), source);
    return true;
}

bool UBitmap::makeMask(gfx::DcId deviceDc)
{
    const int32_t w = size.getX();
    const int32_t h = size.getY();
    // One bit per pixel is what makes the later copy reduce colours to a yes or no for each pixel.
    mask = gfx::bitmap_create(w, h, 1);
    if (!mask)
        return false;
    MemoryDc maskDc(deviceDc, mask);
    MemoryDc pictureDc(deviceDc, handle);
    if (!maskDc || !pictureDc) {
        deleteBitmap(mask);
        return false;
    }
    selectColorSpacePalette(pictureDc.get());
    // Colour into monochrome: pixels of the source's background colour become 1.
    gfx::set_bk_color(pictureDc.get(), transparentColor.toColorRef());
    // With white as the transparent colour, a white pixel gives 1 and a red one gives 0; 1
    // therefore marks the places where the background shows through.
    gfx::bit_blt(maskDc.get(), 0, 0, w, h, pictureDc.get(), 0, 0, gfx::rop::SrcCopy);
    return true;
}

// Combines picture and background off screen and copies the result out once, so no half-finished
// stage is visible. For a transparent pixel the mask is 1: the background copy keeps its colour,
// the picture turns black, and "or" gives the background. For a red pixel over blue the mask is 0:
// the background turns black, the picture stays red, and "or" gives red.
bool UBitmap::drawTransparent(gfx::DcId deviceDc, const URect& destination)
{
    if (!mask && !makeMask(deviceDc))
        return false;
    const int32_t w = size.getX();
    const int32_t h = size.getY();
    const int32_t x = destination.left;
    const int32_t y = destination.top;
    namespace rop = gfx::rop;

    gfx::GdiId saved = gfx::bitmap_compatible(deviceDc, w, h);
    gfx::GdiId inverted = gfx::bitmap_create(w, h, 1);
    gfx::GdiId back = gfx::bitmap_compatible(deviceDc, w, h);
    bool done = false;
    {
        MemoryDc pictureDc(deviceDc, handle);
        MemoryDc maskDc(deviceDc, mask);
        MemoryDc savedDc(deviceDc, saved);
        MemoryDc invertedDc(deviceDc, inverted);
        MemoryDc backDc(deviceDc, back);
        if (saved && inverted && back && pictureDc && maskDc && savedDc && invertedDc && backDc) {
            selectColorSpacePalette(pictureDc.get());
            // Monochrome into colour gives black for 0 and white for 1, so "and" with a mask
            // keeps the pixels where it is 1 and blackens the others.
            for (gfx::DcId dc : {pictureDc.get(), backDc.get()}) {
                gfx::set_text_color(dc, gfx::rgb(0, 0, 0));
                gfx::set_bk_color(dc, gfx::rgb(255, 255, 255));
            }
            // The picture is blackened in its own bitmap further down, so its pixels are put aside
            // first.
            gfx::bit_blt(savedDc.get(), 0, 0, w, h, pictureDc.get(), 0, 0, rop::SrcCopy);
            gfx::bit_blt(invertedDc.get(), 0, 0, w, h, maskDc.get(), 0, 0, rop::NotSrcCopy);
            gfx::bit_blt(backDc.get(), 0, 0, w, h, deviceDc, x, y, rop::SrcCopy);
            gfx::bit_blt(backDc.get(), 0, 0, w, h, maskDc.get(), 0, 0, rop::SrcAnd);
            gfx::bit_blt(pictureDc.get(), 0, 0, w, h, invertedDc.get(), 0, 0, rop::SrcAnd);
            gfx::bit_blt(backDc.get(), 0, 0, w, h, pictureDc.get(), 0, 0, rop::SrcPaint);
            gfx::bit_blt(deviceDc, x, y, w, h, backDc.get(), 0, 0, rop::SrcCopy);
            // Without this the stored picture would keep black where it was transparent, and a
            // later plain draw or copy would show it.
            gfx::bit_blt(pictureDc.get(), 0, 0, w, h, savedDc.get(), 0, 0, rop::SrcCopy);
            done = true;
        }
    }
    // The inner scope has ended the memory contexts by now; GDI does not delete a bitmap that is
    // still selected into one.
    deleteBitmap(saved);
    deleteBitmap(inverted);
    deleteBitmap(back);
    return done;
}

bool UBitmap::resize(const UPoint& newSize)
{
    // Makes the picture if needed, so there is something to stretch.
    getHandle();
    scratch = compatibleBitmap(newSize.getX(), newSize.getY());
    if (handle && scratch) {
        const ReferenceDc reference;
        MemoryDc to(reference.get(), scratch);
        MemoryDc from(reference.get(), handle);
        if (to && from)
            gfx::stretch_blt(to.get(), 0, 0, newSize.getX(), newSize.getY(), from.get(), 0, 0, size.getX(),
                             size.getY(), gfx::rop::SrcCopy);
    }
    // Set only after the stretch, which reads the old extent: going from 16x16 to 32x32, the
    // source rectangle must still be 16x16.
    size = newSize;
    deleteBitmap(handle);
    handle = scratch;
    // The bitmap now belongs to handle; leaving it here too would make the destructor delete it
    // twice.
    scratch = {};
    // The next transparent draw makes the mask from the new picture.
    deleteBitmap(mask);
    return true;
}

// Takes ownership of the picture, which the destructor will delete. It must not be the current
// one, since that is deleted first. The size follows the new picture, whatever was set before.
void UBitmap::adoptPicture(gfx::GdiId picture)
{
    deleteBitmap(mask);
    deleteBitmap(handle);
    handle = picture;
    const gfx::Size s = gfx::bitmap_size(picture);
    size.set(s.cx, s.cy);
}

UBitmapResource::UBitmapResource() : UBitmapResource(0, nullptr) {}

UBitmapResource::UBitmapResource(int number, UResLoader* loader) : resource(0, number, loader) {}

// A loaded picture is duplicated with the base; if nothing was loaded yet, the copy loads from the
// same resource when it is first needed.
UBitmapResource::UBitmapResource(const UBitmapResource& other) : UBitmap(other), resource(other.resource) {}

UBitmapResource::~UBitmapResource()
{
    // Runs before the base destructor deletes the handle, so the colour space is told while the
    // bitmap still exists.
    if (picture() && the_color_space != nullptr && the_color_space->usesPalette())
        the_color_space->releaseBitmap(picture());
}

namespace {

// A packed 8-bit DIB mapped onto the colour space's palette, as a DIB section with palette
// colours; null when it cannot be mapped.
gfx::GdiId loadThroughPalette(std::span<const uint8_t> packed)
{
    // The colour space is used without a null test: load comes here only after displayPalette has
    // returned a palette.
    const std::vector<uint8_t> mapped = the_color_space->mapBitmap(packed);
    if (mapped.empty())
        return {};
    gfx::DibInfo info;
    size_t indicesEnd = 0;
    if (!gfx::dib_parse(mapped, &info, &indicesEnd, gfx::DibUsage::PalColors))
        return {};
    // The mapped pixels follow a table of four-byte slots, not the two-byte indices in it.
    const size_t bitsOffset = info.header.size + 4 * size_t(gfx::dib_color_count(info.header));
    // Taking a subspan that starts beyond the end would be undefined behaviour.
    if (bitsOffset > mapped.size())
        return {};
    const gfx::DcId screen = plat::win::get_dc({});
    const gfx::GdiId palette = the_color_space->getPalette()->getHandle();
    // The colour table holds palette indices, not colours, so they mean something only while this
    // palette is selected in the context given to the calls below.
    const gfx::GdiId previous = gfx::select_palette(screen, palette, true);
    gfx::realize_palette(screen);
    void* bits = nullptr;
    const gfx::GdiId section = gfx::dib_section(screen, info, gfx::DibUsage::PalColors, &bits);
    if (section) {
        // A negative height marks a picture stored top row first; -64 still means 64 rows.
        const int32_t rows = info.header.height < 0 ? -info.header.height : info.header.height;
        gfx::dib_set_bits(screen, section, 0, uint32_t(rows), std::span(mapped).subspan(bitsOffset), info,
                          gfx::DibUsage::PalColors);
    }
    // The screen context gets its former palette back before it is released, then realises it
    // again.
    if (previous)
        gfx::select_palette(screen, previous, true);
    gfx::realize_palette(screen);
    plat::win::release_dc({}, screen);
    return section;
}

} // namespace

gfx::GdiId UBitmapResource::load()
{
    // Later calls end here, so calling load before every use costs little. After a failure there
    // is no picture and the next call tries again.
    if (picture())
        return picture();
    const plat::ModuleRef module = resource.getLoader()->getInstance();
    // Without module there is nothing to load from: the bitmap stays without picture.
    if (!module)
        return {};
    const plat::res::ResName name(uint16_t(resource.getId()));
    gfx::GdiId loaded;
    // Without a display palette no colours need mapping and the system's loader is enough. With
    // one, only 8-bit pictures are mapped; other depths are loaded normally, and data that cannot
    // be parsed gives no picture.
    if (displayPalette() == nullptr) {
        loaded = plat::win::load_bitmap(module, name);
    } else {
        const std::span<const uint8_t> packed = plat::win::find_resource(module, name, plat::res::ResType::Bitmap);
        if (packed.empty())
            return {};
        gfx::DibInfo info;
        size_t bitsOffset = 0;
        const bool parsed = gfx::dib_parse(packed, &info, &bitsOffset);
        if (parsed && info.header.bit_count == 8)
            loaded = loadThroughPalette(packed);
        else if (parsed)
            loaded = plat::win::load_bitmap(module, name);
    }
    if (loaded)
        adoptPicture(loaded);
    return picture();
}

gfx::GdiId UBitmapResource::getHandle() { return load(); }

UBitmapResource* UBitmapResource::appendTo(CmArray& list, int number, UResLoader* loader)
{
    UBitmapResource* bitmap = new (std::nothrow) UBitmapResource(number, loader);
    if (bitmap == nullptr)
        return nullptr;
    // The list takes a reference of its own, so the creator's can be dropped. If adding fails,
    // that release destroys the bitmap and null is returned. The returned pointer is borrowed from
    // the list.
    const bool added = list.add(bitmap);
    bitmap->release();  // the list's reference is the only one
    return added ? bitmap : nullptr;
}

bool UBitmapResource::draw(UPhysicalDrawDevice& device, const URect& source, const URect& destination, int16_t mode)
{
    // Loads before the base draw looks at the handle, so the resource's picture is the one drawn.
    load();
    return UBitmap::draw(device, source, destination, mode);
}

UBitmapCollection::UBitmapCollection() : members(kCollectionCapacity, kCollectionCapacity), selected(nullptr)
{
    // The collection keeps one reference to each member, so members it makes go with it.
    members.setOwnership(true);
}

UBitmapCollection::UBitmapCollection(int first, int count, UResLoader* loader) : UBitmapCollection()
{
    const int16_t n = int16_t(count);
    // With first 100 and count 3, the resources 100, 101 and 102 get the indices 0, 1 and 2.
    // Nothing is loaded yet, so a resource that turns out to be missing still keeps its index.
    for (int16_t i = 0; i < n; ++i)
        addResource(first + i, loader);
    select(0);
}

UBitmapCollection::UBitmapCollection(UBitmap* bitmap) : UBitmapCollection()
{
    add(bitmap);
    select(0);
}

// Members are shared with the other collection by reference, not duplicated. selected holds no
// reference; it stays valid because the member it points to is also kept by this list.
UBitmapCollection::UBitmapCollection(const UBitmapCollection& other)
    : UBitmap(other), members(kCollectionCapacity, kCollectionCapacity), selected(other.selected)
{
    members.setOwnership(true);
    for (int32_t i = 0; i < other.members.getCount(); ++i)
        members.add(other.members.at(i));
}

UBitmapCollection::~UBitmapCollection() = default;

bool UBitmapCollection::addResource(int number, UResLoader* loader)
{
    UBitmapResource::appendTo(members, number, loader);
    return true;
}

bool UBitmapCollection::add(UBitmap* bitmap)
{
    // A null bitmap is skipped and takes no index, yet the result is still true.
    if (bitmap != nullptr)
        members.add(bitmap);
    return true;
}

bool UBitmapCollection::select(int index)
{
    // Only a borrowed pointer is stored, so the member has to stay in the list while it is
    // selected.
    selected = static_cast<UBitmap*>(members.at(int16_t(index)));
    return true;
}

bool UBitmapCollection::draw(UPhysicalDrawDevice& device, const URect& source, const URect& destination, int16_t mode)
{
    // The collection's own picture plays no part in drawing; with nothing selected the result is
    // false and nothing is drawn.
    return selected != nullptr && selected->draw(device, source, destination, mode);
}
