#pragma once
// UImage: a decoration that shows one bitmap of its list, unscaled at its frame's top-left corner,
// drawn in its mode (4 opaque, 3 transparent). The image holds one reference to each bitmap
// of its list.

#include <cstdint>
#include "framework/core/array.h"
#include "framework/ui/views/decor.h"

class UBitmap;
class UResLoader;

class UImage : public UDecor {
    CM_DECLARE_CLASS(UImage, UDecor)
public:
    static constexpr int32_t kDefaultMode = 4;  // opaque

    // Empty frame, no current bitmap, and a list of capacity 0 that accepts no bitmaps.
    UImage();
    // The frame and no name; a frame width or height that is not positive takes the
    // bitmap's. The bitmap (retained) becomes member 0 and current.
    UImage(const URect& frame, UBitmap* bitmap);
    // Bitmap resources numbered first, first + 1, ... (count as 16 bits); member 0 current.
    UImage(const URect& frame, int first, int count, UResLoader* loader);
    // A detached view with the same mode and its own references to the same bitmaps.
    UImage(const UImage& other);
    // Releases every bitmap of the list.
    ~UImage() override;

    // Retains and appends the bitmap; member 0 becomes current when nothing is; true.
    bool addBitmap(UBitmap* bitmap);
    // Appends a new bitmap resource (the list holds its only reference); true.
    bool addBitmapResource(int number, UResLoader* loader);
    // The member at the index (16 bits) becomes current (none beyond the list), and the whole
    // view is invalidated; true.
    bool select(int index);
    bool showBitmap(int index) { return select(index); }
    void setMode(int32_t mode);
    int32_t getMode() const { return mode; }
    UBitmap* getCurrent() const { return current; }
    int32_t getBitmapCount() const { return bitmaps.getCount(); }

    // The current bitmap unscaled at the frame corner, limited to rect; false without one.
    bool drawContent(const URect& rect) override;

private:
    // Member 0 becomes current when nothing is.
    void selectFirstWhenNone();

    UBitmap* current;  // one of the list; may be null
    int32_t mode;      // the drawing mode handed to drawBitmap
    CmArray bitmaps;   // one reference to each
};
