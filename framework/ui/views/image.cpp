/*
 * Shows one bitmap out of a list of reference-counted bitmaps. The constructors and the add
 * methods fill the list, and as long as nothing is current they end by making member 0 current.
 * select() moves the current pointer, which drawContent reads at the next paint. That pointer
 * carries no reference of its own, so it depends on the list to keep its bitmap alive.
 */
#include "framework/ui/views/image.h"

#include "framework/core/class_registry.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/draw_port.h"

CM_DEFINE_CLASS(UImage, 0);

namespace {
constexpr int32_t kListCapacity = 5;
}

UImage::UImage() : UDecor(URect(), nullptr), current(nullptr), mode(kDefaultMode), bitmaps(0, 0)
{
    bitmaps.setOwnership(true);
}

UImage::UImage(const URect& frame, UBitmap* bitmap)
    : UDecor(frame, nullptr), current(nullptr), mode(kDefaultMode), bitmaps(kListCapacity, kListCapacity)
{
    bitmaps.setOwnership(true);
    if (bitmap != nullptr) {
        // Each dimension is decided separately: a frame 0 wide and 30 high with a bitmap of 32 by
        // 16 becomes 32 by 30. The bounds are derived from the frame, so they are recomputed after
        // it is stored.
        URect sized(frame);
        if (sized.width() <= 0)
            sized.setWidth(bitmap->getWidth());
        if (sized.height() <= 0)
            sized.setHeight(bitmap->getHeight());
        setFrameField(sized);
        boundsFromFrame();
        bitmaps.add(bitmap);
    }
    selectFirstWhenNone();
}

UImage::UImage(const URect& frame, int first, int count, UResLoader* loader)
    : UDecor(frame, nullptr), current(nullptr), mode(kDefaultMode), bitmaps(kListCapacity, kListCapacity)
{
    bitmaps.setOwnership(true);
    const int16_t n = int16_t(count);
    for (int16_t i = 0; i < n; ++i)
        addBitmapResource(first + i, loader);
    selectFirstWhenNone();
}

UImage::UImage(const UImage& other)
    : UDecor(other), current(other.current), mode(other.mode), bitmaps(other.bitmaps)
{
}

UImage::~UImage() = default;

bool UImage::addBitmap(UBitmap* bitmap)
{
    if (bitmap != nullptr && bitmaps.add(bitmap))
        selectFirstWhenNone();
    return true;
}

bool UImage::addBitmapResource(int number, UResLoader* loader)
{
    if (UBitmapResource::appendTo(bitmaps, number, loader) != nullptr)
        selectFirstWhenNone();
    return true;
}

bool UImage::select(int index)
{
    current = static_cast<UBitmap*>(bitmaps.at(int16_t(index)));
    invalidateAll();
    return true;
}

void UImage::setMode(int32_t mode) { this->mode = mode; }

bool UImage::drawContent(const URect& rect)
{
    if (current == nullptr)
        return false;
    UDrawPort port(this);
    port.setOriginToFrame();
    const URect picture(0, 0, current->getWidth(), current->getHeight());
    URect visible(picture);
    // The rectangle only decides whether to draw at all; the picture is then drawn whole. A miss
    // still returns true.
    if (visible.intersectWith(rect))
        port.drawBitmap(*current, picture, picture, mode);
    return true;
}

void UImage::selectFirstWhenNone()
{
    if (current == nullptr)
        current = static_cast<UBitmap*>(bitmaps.at(0));
}
