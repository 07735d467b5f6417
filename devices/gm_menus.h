#pragma once
// Option menus of the MIDI mixer drawn over a strip's bitmap: UBitmapOptionMenu shows its
// value's text over a piece of a background bitmap and offers the value's settings in a popup
// menu (in titled submenus for a grouped value); GMDeviceMenu picks a MIDI output port from
// the program's port menu instead.

#include <cstdint>
#include "framework/ui/controls/control.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/geometry/point.h"

class UBitmap;
class UMenu;

class UBitmapOptionMenu : public UControl {
    CM_DECLARE_CLASS(UBitmapOptionMenu, UControl)
public:
    // No value, bitmap or alignment (the class factory).
    UBitmapOptionMenu();
    // The bitmap is counted (may be null); the control's own rectangle starts at the point of
    // the bitmap.
    UBitmapOptionMenu(const URect& frame, UValue* value, UBitmap* background, const UPoint& backgroundPoint,
                      int32_t alignment);
    UBitmapOptionMenu(const UBitmapOptionMenu& other);
    ~UBitmapOptionMenu() override;

    // The value's text in the control's font and alignment over the whole rectangle.
    bool draw(const URect& rect) override;
    // The background piece, then the text; only an invalidation while drawing is deferred.
    bool refresh(const URect& rect) override;
    // The settings with a text in a popup at the control's corner; the chosen one becomes the
    // value as a user change, a dismissed popup leaves the value as it was.
    bool mouseDown(const UPoint& point) override;
    virtual void setFont(const UFont& font);
    // The popup of the value's settings that have a text (item tags: the settings); a grouped
    // value's runs of one group go into submenus titled with the group's name. The value is
    // as it was afterwards and heard of nothing. Null without a value; the caller's.
    UMenu* makePopup();

    const UFont& font() const { return font_; }

protected:
    UPoint screenCorner();

private:
    UBitmap* background_ = nullptr;
    UFont font_;
    UPoint backgroundPoint_;
    int32_t alignment_ = 0;
};

class GMDeviceMenu : public UBitmapOptionMenu {
    CM_DECLARE_CLASS(GMDeviceMenu, UBitmapOptionMenu)
public:
    GMDeviceMenu() = default;
    // Text alignment 1.
    GMDeviceMenu(const URect& frame, UValue* value, UBitmap* background, const UPoint& backgroundPoint);
    GMDeviceMenu(const GMDeviceMenu& other) = default;

    // The program's menu of MIDI output ports; a chosen port byte becomes the value.
    bool mouseDown(const UPoint& point) override;
};
