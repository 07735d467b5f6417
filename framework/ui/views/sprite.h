#pragma once
// USprite: a movable picture drawn over a window with the background under it saved, so that
// moving or hiding it puts the background back pixel for pixel. The sprite follows a mouse
// point: moving to a new point shifts its rectangle by the distance moved.
//
// The background is saved from the device context of the port's device into a bitmap of the
// sprite's size; drawing is left to the sprite's draw function, called with the port and the
// sprite. While shown, the sprite holds its saved background; hide and the destructor restore
// it.

#include <cstdint>
#include "framework/ui/geometry/point.h"
#include "framework/ui/geometry/rect.h"
#include "platform/gfx/types.h"

class UDrawPort;
class USprite;

using USpriteDrawFunction = void (*)(UDrawPort& port, USprite& sprite);

class USprite {
public:
    // rect in the port's coordinates; mouse is the point the sprite follows.
    USprite(const URect& rect, USpriteDrawFunction draw, const UPoint& mouse, intptr_t userValue);
    USprite(const USprite&) = delete;
    USprite& operator=(const USprite&) = delete;
    // Restores the background when still shown.
    ~USprite();

    // Saves the background under the sprite and draws it, within clip (port coordinates).
    // False when the port has no device context to draw on or the background cannot be saved.
    bool show(UDrawPort& port, const URect& clip);
    // Nothing when the point is unchanged; otherwise the old place is restored and the
    // picture drawn at the new one.
    bool moveTo(const UPoint& mouse);
    // Puts the background back.
    void hide();

    const URect& getRect() const { return rect_; }
    intptr_t getUserValue() const { return userValue_; }
    bool isShown() const { return port_ != nullptr; }

private:
    bool saveAndDraw();
    void restore();

    URect rect_;                 // port coordinates
    USpriteDrawFunction draw_;
    UPoint mouse_;
    intptr_t userValue_;
    UDrawPort* port_;            // while shown; not owned
    URect clip_;                 // port coordinates
    plat::gfx::DcId saveDc_;     // holds the saved background while shown
    plat::gfx::GdiId saveBitmap_;
    plat::gfx::GdiId oldBitmap_;
    URect saved_;                // device coordinates of the saved area
};
