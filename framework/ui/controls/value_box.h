#pragma once
// Value boxes: numeric fields assembled from a text display frame, an edit field and up/down
// arrows, all bound to one value.
//
// UValueBox: the edit field fills the box, less 10 pixels at the right for the arrows (style
// bit 0x2: no arrows, the field takes the whole width). A click on the box opens the shell's
// in-place value entry over it, marked as a single click first unless style bit 0x8000 keeps
// the shell's click state (after a single click the entry changes the number with the mouse,
// after a double click it opens typed entry).
//
// URationalValueBox: an edit field between numerator arrows at the left and denominator
// arrows at the right. The arrows have values of their own (numerator 0..10000, denominator
// 1..10000) whose owner is the box; their steps become user changes of the rational.
//
// USegmentedValueBox and UTextEditSegment: the frame of a field made of several segments
// (a position, a time); the segment operations are empty hooks for subclasses to fill.
// User-interface thread only.

#include <cstdint>
#include "framework/core/string.h"
#include "framework/ui/controls/text_display.h"
#include "framework/ui/controls/text_edit.h"

class UUpDownBox;

class UValueBox : public UTextDisplay {
    CM_DECLARE_CLASS(UValueBox, UTextDisplay)
public:
    static constexpr int32_t kNoArrows = 0x2;
    static constexpr int32_t kKeepClickState = 0x8000;
    static constexpr int32_t kArrowsWidth = 10;

    UValueBox();
    // On the value, or on a new UIntValue 0..100 that the box alone holds.
    UValueBox(const URect& frame, int style, UValue* value, const char* label, int boxWidth);
    // On a new UIntValue (min, max) set to start.
    UValueBox(const URect& frame, int style, int start, int min, int max, const char* label,
              int boxWidth);
    UValueBox(const UValueBox& other);
    ~UValueBox() override;

    // Makes the edit field and the arrows (once); true.
    bool initialize() override;
    // Only the subviews draw.
    bool draw(const URect& rect) override;
    // Nothing: the subviews follow the value themselves; true.
    bool refresh(const URect& rect) override;
    // The shell's value entry over the box; false without a value.
    bool mouseDown(const UPoint& point) override;
    // Binds the box, then the edit field and the arrows, to the same value.
    void setValue(UValue* value) override;
    // Forwarded to the edit field.
    void setFont(const UFont& font) override;
    void setAlignment(int alignment) override;
    void setBackground(const UBrush& brush) override;
    void setStyle(int style) override;
    void setUnit(const char* unit) override;

    UTextEdit* getEditField() const { return editField_; }
    UUpDownBox* getArrows() const { return arrows_; }

private:
    UTextEdit* editField_ = nullptr;  // a subview
    UUpDownBox* arrows_ = nullptr;    // a subview, or null
};

class URationalValueBox : public UTextDisplay {
    CM_DECLARE_CLASS(URationalValueBox, UTextDisplay)
public:
    static constexpr int32_t kNumeratorTag = 6;
    static constexpr int32_t kDenominatorTag = 7;
    static constexpr int32_t kLargestPart = 10000;

    URationalValueBox();
    // On the value, or on a new URationalValue 1/1 that the box alone holds; the box width is
    // automatic.
    URationalValueBox(const URect& frame, int style, const char* label, UValue* value);
    URationalValueBox(const URationalValueBox& other);
    // The arrows' values forget the box as their owner.
    ~URationalValueBox() override;

    // The rational's numerator and denominator go to the arrows; a step of an arrow box (its
    // value telling this box as owner) changes the rational by user.
    void update(CmObject* subject, int32_t code) override;
    // Makes the edit field and both arrow boxes (once), showing the rational's parts; true.
    bool initialize() override;
    bool draw(const URect& rect) override;
    bool refresh(const URect& rect) override;
    // Forwarded to the edit field.
    void setFont(const UFont& font) override;
    void setAlignment(int alignment) override;
    void setBackground(const UBrush& brush) override;
    void setStyle(int style) override;

    // The values of the arrow boxes (null before initialisation).
    UValue* getNumeratorValue() const;
    void setNumeratorValue(UValue* value);
    UValue* getDenominatorValue() const;
    void setDenominatorValue(UValue* value);

    UTextEdit* getEditField() const { return editField_; }
    UUpDownBox* getNumeratorArrows() const { return numerator_; }
    UUpDownBox* getDenominatorArrows() const { return denominator_; }

private:
    // The rational's parts shown by the arrows, unless the value is disabled.
    void showParts();

    UTextEdit* editField_ = nullptr;
    UUpDownBox* numerator_ = nullptr;
    UUpDownBox* denominator_ = nullptr;
};

class USegmentedValueBox : public UTextDisplay {
    CM_DECLARE_CLASS(USegmentedValueBox, UTextDisplay)
public:
    USegmentedValueBox();
    // On the value (null: a new empty UStringValue); the box width is automatic.
    USegmentedValueBox(const URect& frame, int style, const char* label, UValue* value);
    USegmentedValueBox(const USegmentedValueBox& other);
    ~USegmentedValueBox() override;

    // From the value: its text is copied and split into segments; then the control's update.
    void update(CmObject* subject, int32_t code) override;
    // The scheme's background, a box of 100 pixels with a label, the focus on click, and the
    // value's text read; true.
    bool initialize() override;
    // Fills the box with the background and draws the segments.
    bool draw(const URect& rect) override;
    bool refresh(const URect& rect) override;
    // Selects the segment under the pointer, then offers the press to the subviews.
    bool mouseDown(const UPoint& point) override;
    // True: the box takes every key.
    bool keyDown(const UKeyStroke& key) override;
    // The segment under the pointer (when it lies in the box) becomes current and is selected.
    void focusGained() override;
    // Invalidates the box.
    void focusLost() override;

    // The controller clears the key focus.
    void endSegmentEdit();
    // The segment hooks: empty here.
    virtual void drawSegments();
    virtual void splitSegments(int segment, CmString& segmentText);
    virtual void selectSegment(int segment);
    virtual void nextSegment();
    // The segment at a local x: 0 here.
    virtual int segmentAt(int x);

    const CmString& getText() const { return text_; }
    const CmString& getSegmentText() const { return segmentText_; }
    int16_t getCurrentSegment() const { return currentSegment_; }

private:
    CmString text_;
    CmString segmentText_;
    int16_t currentSegment_ = 0;
};

class UTextEditSegment : public UTextEdit {
    CM_DECLARE_CLASS(UTextEditSegment, UTextEdit)
public:
    UTextEditSegment();
    // An edit field with box width 0 that takes the key focus.
    UTextEditSegment(const URect& frame, int style, const char* label, UValue* value);
    UTextEditSegment(const UTextEditSegment& other);
    ~UTextEditSegment() override;

    // '.', ',' and ':' move the parent segmented box to its next segment and Return ends its
    // edit; every other key is the edit field's.
    bool keyDown(const UKeyStroke& key) override;
    void focusGained() override;
    void focusLost() override;

private:
    USegmentedValueBox* segmentedParent() const;
};
