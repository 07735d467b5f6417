#pragma once
// UOptionMenu: a text display that shows its value's text in a box and, on a press on the box
// or its arrow button, pops up a menu of the choices at the box and sets the value to the
// chosen one as a user change. The choices are the entries of a menu the option menu owns
// (its value is then a UOptionMenuValue, the index of the entry), or else every text the
// value can take from its minimum to its maximum. A framed box (style bit 0x1) is drawn with
// a drop-down arrow button at its right end; the popup opens below a framed box and over an
// unframed one. Building the list of texts notifies nobody and leaves the value as it was;
// cancelling the popup changes nothing.

#include <cstdint>
#include "framework/ui/controls/text_display.h"
#include "framework/ui/values/int_value.h"

class UMenu;

// The index of an entry of a menu (not owned): 0 up to the item count - 1. Its text is the
// entry's text, " - " for an entry "~", empty when there is no entry at the index.
class UOptionMenuValue : public UIntValue {
public:
    explicit UOptionMenuValue(UMenu* menu);
    UOptionMenuValue(const UOptionMenuValue& other);
    ~UOptionMenuValue() override;
    CmObject* clone() const override;

    void getText(CmString& out) const override;
    // The maximum becomes the menu's item count - 1.
    void syncRange();
    UMenu* getMenu() const { return menu_; }
    void setMenu(UMenu* menu) { menu_ = menu; }

private:
    UMenu* menu_;  // not owned
};

class UOptionMenu : public UTextDisplay {
    CM_DECLARE_CLASS(UOptionMenu, UTextDisplay)
public:
    static constexpr int32_t kTitleText = 0x2;     // style bit: the box shows the menu's title
    static constexpr int32_t kArrowWidth = 13;     // pixels kept right of a framed box

    UOptionMenu();
    // Over the entries of the menu, which the option menu owns from now on.
    UOptionMenu(const URect& frame, int style, UMenu* menu, const char* title, int boxWidth);
    // A null value gets the text display's default value.
    UOptionMenu(const URect& frame, int style, UValue* value, const char* title, int boxWidth);
    // Refers to the same menu without owning it.
    UOptionMenu(const UOptionMenu& other);
    // Releases the menu it owns.
    ~UOptionMenu() override;

    UMenu* getMenu() const { return menu_; }
    // Binds a new UOptionMenuValue over the menu in place of the value and owns the menu;
    // the old menu goes when it is another one.
    virtual void setMenu(UMenu* menu);

    // The bevel with the arrow button and the caption, only for a framed box; true.
    bool drawContent(const URect& rect) override;
    // Pops the menu up (nothing while the value is disabled); true.
    bool mouseDown(const UPoint& point) override;
    // A press in the margin (frame coordinates): on the arrow button it pops the menu up;
    // true.
    bool mouseDownInMargin(const UPoint& framePoint);
    // A press on the arrow button pops the menu up and is taken (false ends the search for
    // a view below); any other press in the margin goes on (true).
    bool frameClicked(const UPoint& framePoint) override;
    // The text display's box, for a framed box narrowed by the arrow button's width.
    void boundsFromFrame() override;
    // With style bit 0x2 the menu's title (empty without a menu); otherwise the value's
    // text while it is enabled.
    void getDisplayText(CmString& out) const override;

private:
    // Draws the whole view at once (frame, arrow and text).
    void drawNow();
    // Whether a frame point lies on the box or its arrow button.
    bool onArrowButton(const UPoint& framePoint) const;
    // The popup of a value without menu: its texts from minimum to maximum; the chosen
    // position, or -1.
    int32_t trackValueTexts(UValue& value, const UPoint& at);

    UMenu* menu_ = nullptr;  // owned unless this is a copy
    bool ownsMenu_ = false;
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
