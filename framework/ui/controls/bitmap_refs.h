#pragma once
// Counted references of controls on shared pictures that may be absent.

#include "framework/ui/drawing/bitmap.h"

inline void retain_bitmap(UBitmap* bitmap)
{
    if (bitmap != nullptr)
        bitmap->addRef();
}

inline void release_bitmap(UBitmap* bitmap)
{
    if (bitmap != nullptr)
        bitmap->release();
}
