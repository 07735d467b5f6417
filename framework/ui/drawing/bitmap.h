#pragma once
// Bitmaps of the toolkit. UBitmap is a reference-counted picture held as a platform bitmap,
// made on first use; UBitmapResource loads its picture lazily from a module's bitmap resource
// (through the colour space's palette on 256-colour displays); UBitmapCollection stands for
// one selected member of a list of bitmaps.
//
// A bitmap owns its picture, its mask (monochrome, for transparent drawing, made on the first
// transparent draw) and its scratch bitmap (the new picture while resize builds it). Sizes are
// pixels. A bitmap without picture has size 0,0 and draws as a black frame of its destination.

#include <cstdint>
#include "framework/core/array.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/geometry/rect.h"
#include "framework/ui/drawing/resources.h"
#include "platform/gfx/types.h"

class UDrawDevice;
class UPhysicalDrawDevice;

class UBitmap : public FShared {
    CM_DECLARE_CLASS(UBitmap, FShared)
public:
    static constexpr int16_t kModeTransparent = 3;
    static constexpr int16_t kModeOpaque = 4;

    // Size 0,0; transparent colour entry 1; no picture.
    UBitmap();
    // The given size; the picture is made by create on first use.
    explicit UBitmap(const UPoint& size);
    // Size and transparent colour, with pictures of its own (copies of the source's), so
    // that each copy deletes only what it owns.
    UBitmap(const UBitmap& other);
    UBitmap& operator=(const UBitmap&) = delete;
    // Deletes the mask, the picture and the scratch bitmap that exist.
    ~UBitmap() override;

    // The picture, made by create when there is none.
    virtual plat::gfx::GdiId getHandle();
    // 0, 0, width, height with a picture, else 0, 0, 0, 0.
    virtual void getBounds(URect& out);
    // The size, or 0 without picture.
    virtual int32_t getWidth();
    virtual int32_t getHeight();
    virtual void setTransparentColor(const UColor& color);
    // A picture of the bitmap's size compatible with the document area's device context.
    virtual bool create();
    // Copies the source part of what the device shows to the destination point of the
    // picture; while a window paints, only its update region is copied.
    virtual bool grabFrom(UPhysicalDrawDevice& device, const URect& source, const UPoint& destination);
    // The same from any draw device: false when it draws on no device context.
    virtual bool drawInto(UDrawDevice& device, const URect& source, const UPoint& destination);
    // Copies the source part of the other picture into the destination rectangle, stretched
    // when the sizes differ. Both pictures must exist.
    virtual bool copyFrom(UBitmap& other, const URect& source, const URect& destination);
    // Draws into the device (device pixels): mode 3 the whole picture transparently at the
    // destination's corner, any other mode the source part into the destination, stretched
    // when the sizes differ. Without picture, a black frame of the destination.
    virtual bool draw(UPhysicalDrawDevice& device, const URect& source, const URect& destination, int16_t mode);
    // Stretches the picture to the new size (x, y); the mask is made again on the next
    // transparent draw.
    virtual bool resize(const UPoint& size);

    const UColor& getTransparentColor() const { return transparentColor; }
    // The size field as it stands, without making a picture.
    const UPoint& getSize() const { return size; }
    // The mask, or null before the first transparent draw.
    plat::gfx::GdiId getMask() const { return mask; }

protected:
    // Takes over a picture (the old one, if any, and the mask are deleted) and its size.
    void adoptPicture(plat::gfx::GdiId picture);
    plat::gfx::GdiId picture() const { return handle; }

private:
    bool makeMask(plat::gfx::DcId deviceDc);
    bool drawTransparent(plat::gfx::DcId deviceDc, const URect& destination);

    UPoint size;               // pixels
    UColor transparentColor;   // left out by transparent drawing; entry 1 by default
    plat::gfx::GdiId handle;   // the picture
    plat::gfx::GdiId scratch;  // the new picture while resize builds it
    plat::gfx::GdiId mask;     // 1 where the picture has the transparent colour
};

class UBitmapResource : public UBitmap {
    CM_DECLARE_CLASS(UBitmapResource, UBitmap)
public:
    // Resource number 0, default loader.
    UBitmapResource();
    // A null loader means the default loader.
    UBitmapResource(int number, UResLoader* loader);
    UBitmapResource(const UBitmapResource& other);
    // Tells the colour space on 256-colour displays when there is a picture.
    ~UBitmapResource() override;

    // Loads the picture on first use; null when the resource is missing.
    plat::gfx::GdiId load();
    plat::gfx::GdiId getHandle() override;
    // Loads, then draws as UBitmap::draw.
    bool draw(UPhysicalDrawDevice& device, const URect& source, const URect& destination, int16_t mode) override;

    const UResource& getResource() const { return resource; }

    // A new bitmap resource appended to a list that retains its elements, which then holds
    // its only reference; null when it could not be made or added.
    static UBitmapResource* appendTo(CmArray& list, int number, UResLoader* loader);

private:
    UResource resource;  // kind 0, the bitmap's number and its loader
};

class UBitmapCollection : public UBitmap {
    CM_DECLARE_CLASS(UBitmapCollection, UBitmap)
public:
    // No members.
    UBitmapCollection();
    // count bitmap resources numbered first, first + 1, ... (count as 16 bits), member 0
    // selected.
    UBitmapCollection(int first, int count, UResLoader* loader);
    // The bitmap as only member, selected.
    explicit UBitmapCollection(UBitmap* bitmap);
    // The members and the selection of the other collection.
    UBitmapCollection(const UBitmapCollection& other);
    ~UBitmapCollection() override;

    // Append a new bitmap resource, or the bitmap (not counted); true.
    bool addResource(int number, UResLoader* loader);
    bool add(UBitmap* bitmap);
    // The member at the index (16 bits), or none; true.
    bool select(int index);
    UBitmap* getSelected() const { return selected; }
    int32_t getCount() const { return members.getCount(); }

    // The selected member's draw; false when none is selected.
    bool draw(UPhysicalDrawDevice& device, const URect& source, const URect& destination, int16_t mode) override;

private:
    CmArray members;    // the bitmaps, not counted by the collection
    UBitmap* selected;  // may be null
};
