#pragma once
// UOptionMenu: a text display that shows its value's text in a box and, on a press on the box
// or its arrow button, pops up a menu of every text the value can take (from its minimum to
// its maximum, as a string-list value lists its entries) and sets the value to the chosen one
// as a user change. A framed box (style bit 0x1) is drawn with a drop-down arrow button at its
// right end; the popup opens below a framed box and over an unframed one. Building the list
// notifies nobody and leaves the value as it was; cancelling the popup changes nothing.

#include <cstdint>
#include "framework/ui/controls/text_display.h"

class UOptionMenu : public UTextDisplay {
    CM_DECLARE_CLASS(UOptionMenu, UTextDisplay)
public:
    static constexpr int32_t kTitleText = 0x2;     // style bit: the box shows the menu's title
    static constexpr int32_t kArrowWidth = 13;     // pixels kept right of a framed box

    UOptionMenu();
    // A null value gets the text display's default value.
    UOptionMenu(const URect& frame, int style, UValue* value, const char* title, int boxWidth);
    UOptionMenu(const UOptionMenu& other);
    ~UOptionMenu() override;

    // The bevel with the arrow button and the caption, only for a framed box; true.
    bool drawContent(const URect& rect) override;
    // Pops the menu up (nothing while the value is disabled); true.
    bool mouseDown(const UPoint& point) override;
    // A press on the arrow button pops the menu up and is taken (false ends the search for
    // a view below); any other press in the margin goes on (true).
    bool frameClicked(const UPoint& framePoint) override;
    // The text display's box, for a framed box narrowed by the arrow button's width.
    void boundsFromFrame() override;
    // With style bit 0x2 the menu's title, which a value-based menu does not have: empty.
    void getDisplayText(CmString& out) const override;

private:
    // Draws the whole view at once (frame, arrow and text).
    void drawNow();
};

// UOptionToggle: a text display whose value steps on to the next one at every press, from
// the maximum back to the minimum, as a user change; the value's enabled state is not asked.
class UOptionToggle : public UTextDisplay {
    CM_DECLARE_CLASS(UOptionToggle, UTextDisplay)
public:
    UOptionToggle();
    // A null value binds a new two-state value that the toggle alone holds.
    UOptionToggle(const URect& frame, int style, UValue* value, const char* title, int boxWidth);
    UOptionToggle(const UOptionToggle& other);
    ~UOptionToggle() override;

    // The next value, or the minimum after the maximum; true.
    bool mouseDown(const UPoint& point) override;
};
