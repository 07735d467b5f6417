#pragma once
// USprite: a small picture that follows the mouse over a window while a button is held (a
// column-width marker, an insertion line, a dragged row). It draws without exclusive-or:
// before it draws itself it saves the pixels under it into a bitmap of its size, and hiding or
// moving it puts them back. The picture is drawn by the creator's draw function.
//
// A sprite lives for one drag: the caller opens a drawing port on the view, makes the sprite,
// shows it, moves it while the button is down, hides it and destroys sprite and port.
// Drawing with the port where the sprite lies must happen while it is hidden, or the next
// hide paints the old background over it. Without a background bitmap (making it failed)
// show and hide only toggle the shown flag.

#include <cstdint>
#include "framework/core/object.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/geometry/rect.h"

class UBitmap;
class UDrawPort;
class USprite;

using USpriteDrawFunction = void (*)(UDrawPort& port, USprite& sprite);

class USprite : public FShared {
    CM_DECLARE_CLASS(USprite, FShared)
public:
    // Empty rectangle, no draw function, no background, no user data (the class factory).
    USprite();
    // rect in the port's coordinates; the grab point is where the pointer holds the sprite,
    // so that moveTo places the rectangle's corner at point - (grab - corner).
    USprite(const URect& rect, USpriteDrawFunction draw, const UPoint& grab, int32_t userData);
    // The fields and a background bitmap of its own.
    USprite(const USprite& other);
    USprite& operator=(const USprite&) = delete;
    // Destroys the background bitmap; a shown sprite is not hidden.
    ~USprite() override;

    // Nothing for the last point; otherwise hidden, moved and shown again when it was shown.
    virtual void moveTo(UDrawPort& port, const UPoint& point);
    // Saves what lies under the sprite (within the clip and the port's clip) and draws it
    // there; the sprite counts as shown even when nothing of it is visible.
    virtual void show(UDrawPort& port, const URect& clip);
    // Puts back what the last show saved.
    virtual void hide(UDrawPort& port);

    // A new size (the corner kept) with a new background bitmap; nothing when it is the same.
    void setSize(const UPoint& size);
    void setDrawFunction(USpriteDrawFunction draw) { draw_ = draw; }
    void setUserData(int32_t data) { userData_ = data; }
    const URect& getRect() const { return rect_; }
    int32_t getUserData() const { return userData_; }
    bool isShown() const { return shown_ != 0; }
    bool hasBackground() const { return background_ != nullptr; }

private:
    void makeBackground();

    USpriteDrawFunction draw_;  // may be null
    URect rect_;                // port coordinates; its size is the picture's
    UPoint grabOffset_;         // grab point - rectangle corner
    UPoint lastPoint_;          // of the last move
    uint8_t shown_;
    UBitmap* background_;       // owned; null when making it failed
    int32_t userData_;          // for the draw function
    URect saved_;               // part of the background bitmap that the last show filled
};
