/*
 * Builds composite boxes around one value: a number box with an edit field and arrows, a fraction
 * box with arrows for each part, and a box split into segments whose details are left to
 * subclasses. The first two make their subviews in initialize and forward font, alignment,
 * background and style to the field, so these setters do nothing before that. In the fraction box,
 * update carries changes both ways between the rational and the arrows. The segmented box keeps a
 * copy of the value's text and works through empty hooks; the segment field reports separator keys
 * and Return to it.
 */
#include "framework/ui/controls/value_box.h"

#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/key_stroke.h"
#include "framework/ui/controls/up_down_box.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/values/rational_value.h"
#include "framework/ui/windows/window_proc.h"

namespace {

// Sizing of the edit fields (stretch with the box) and of the arrows at the right and at the
// left end.
constexpr int16_t kFieldSizing = 0xF00;
constexpr int16_t kRightArrowsSizing = 0xB00;
constexpr int16_t kLeftArrowsSizing = 0xE00;

// A new integer value min..max at start, whose one reference the caller hands on.
UValue* newIntValue(int start, int min, int max)
{
    auto* value = new UIntValue(min, max);
    value->setValue(start);
    return value;
}

}  // namespace

// ---- UValueBox

CM_DEFINE_CLASS(UValueBox, 0);

UValueBox::UValueBox() = default;

UValueBox::UValueBox(const URect& frame, int style, UValue* value, const char* label,
                     int boxWidth)
    : UTextDisplay(frame, style, value != nullptr ? value : newIntValue(0, 0, 100), label, boxWidth)
{
    // The display holds its own reference, so the one from creating the default value is dropped
    // here; a value passed in keeps the caller's reference.
    if (value == nullptr)
        getValue()->release();
    // The base constructor could run only the display's initialize; this call makes the subviews.
    initialize();
}

UValueBox::UValueBox(const URect& frame, int style, int start, int min, int max,
                     const char* label, int boxWidth)
    : UTextDisplay(frame, style, newIntValue(start, min, max), label, boxWidth)
{
    getValue()->release();
    initialize();
}

// A copy is the display part on the same value; it makes its own subviews when initialised.
UValueBox::UValueBox(const UValueBox& other) : UTextDisplay(other) {}

UValueBox::~UValueBox() = default;

bool UValueBox::initialize()
{
    // The bounds come first, because the subviews are sized from them.
    boundsFromFrame();
    // A repeated initialize only recomputes the bounds; a second set of subviews would lie over
    // the first.
    if (editField_ != nullptr)
        return true;
    const int32_t w = getWidth();
    const int32_t h = getHeight();
    const bool arrows = (getStyle() & kNoArrows) == 0;
    editField_ = new UTextEdit(URect(0, 0, arrows ? w - kArrowsWidth : w, h), 0, getValue(),
                               getName().getText(), 0);
    editField_->setSizing(kFieldSizing);
    addSubview(editField_);
    if (arrows) {
        // In a box 60 wide and 16 high the arrows span 49 to 61 and -1 to 17, one pixel beyond the
        // right, top and bottom edges.
        arrows_ = new UUpDownBox(URect(w - 11, -1, w + 1, h + 1), UUpDownBox::kStacked, getValue());
        arrows_->setSizing(kRightArrowsSizing);
        addSubview(arrows_);
    }
    setWantsFocus(true);
    return true;
}

bool UValueBox::draw(const URect& rect)
{
    // The field shows the text, so the display's own text drawing is skipped; it would paint the
    // same text a second time.
    return UView::draw(rect);
}

bool UValueBox::refresh(const URect&)
{
    return true;
}

bool UValueBox::mouseDown(const UPoint&)
{
    UValue* value = getValue();
    if (value == nullptr)
        return false;
    if ((getStyle() & kKeepClickState) == 0)
        set_single_click();
    edit_control_value(this, value);
    return true;
}

void UValueBox::setValue(UValue* value)
{
    // The box is bound first and the subviews then get getValue() instead of the argument, so the
    // three share whatever value the box ended up with. Without the rebinding, the field and the
    // arrows would go on changing the old value.
    UTextDisplay::setValue(value);
    if (editField_ != nullptr)
        editField_->setValue(getValue());
    if (arrows_ != nullptr)
        arrows_->setValue(getValue());
}

void UValueBox::setFont(const UFont& font)
{
    // The font of the box itself stays as it was; only the field draws text.
    if (editField_ != nullptr)
        editField_->setFont(font);
}

void UValueBox::setAlignment(int alignment)
{
    if (editField_ != nullptr)
        editField_->setAlignment(alignment);
}

void UValueBox::setBackground(const UBrush& brush)
{
    if (editField_ != nullptr)
        editField_->setBackground(brush);
}

void UValueBox::setStyle(int style)
{
    // The box keeps its own style_, so this call neither adds nor removes the arrows made in
    // initialize.
    if (editField_ != nullptr)
        editField_->setStyle(style);
}

void UValueBox::setUnit(const char* unit)
{
    if (editField_ != nullptr)
        editField_->setUnit(unit);
}

// ---- URationalValueBox

CM_DEFINE_CLASS(URationalValueBox, 0);

URationalValueBox::URationalValueBox() = default;

URationalValueBox::URationalValueBox(const URect& frame, int style, const char* label,
                                     UValue* value)
    : UTextDisplay(frame, style, value != nullptr ? value : new URationalValue, label, -1)
{
    if (value == nullptr)
        getValue()->release();
    initialize();
}

URationalValueBox::URationalValueBox(const URationalValueBox& other) : UTextDisplay(other) {}

URationalValueBox::~URationalValueBox()
{
    // The owner pointer is not counted: the arrows' values must not tell a box that is gone.
    for (UUpDownBox* arrows : {numerator_, denominator_}) {
        // Values that have since been given another owner are left alone, and the tag is handed
        // back unchanged. A box from the default or copy constructor has no arrows until it is
        // initialised, hence the null test.
        if (arrows != nullptr && arrows->getValue()->getOwner() == this)
            arrows->setOwner(nullptr, arrows->getTag());
    }
}

bool URationalValueBox::initialize()
{
    boundsFromFrame();
    if (editField_ != nullptr)
        return true;
    const int32_t w = getWidth();
    const int32_t h = getHeight();
    // The field leaves room for arrows at both ends: in a box 80 wide it spans 10 to 70, with the
    // numerator's arrows at -1 to 9 and the denominator's at 69 to 80.
    editField_ = new UTextEdit(URect(10, 0, w - 10, h), 0, getValue(), getName().getText(), 0);
    editField_->setFont(control_scheme().font(4));
    editField_->setSizing(kFieldSizing);
    editField_->setAlignment(0);
    // A change of the value then only invalidates the field, and the text is painted with the next
    // draw.
    editField_->setDeferredDraw(true);
    addSubview(editField_);

    // With a null value the arrows get an integer value of their own, not the rational. This box
    // becomes its owner, so steps arrive in update, where the tag tells the two parts apart.
    denominator_ = new UUpDownBox(URect(w - 11, -1, w, h + 1), UUpDownBox::kStacked, nullptr);
    denominator_->setSizing(kRightArrowsSizing);
    denominator_->setOwner(this, kDenominatorTag);
    denominator_->setMax(kLargestPart);
    // A minimum of 1 keeps the arrows from stepping to a zero denominator.
    denominator_->setMin(1);
    addSubview(denominator_);

    numerator_ = new UUpDownBox(URect(-1, -1, 9, h + 1), UUpDownBox::kStacked, nullptr);
    numerator_->setSizing(kLeftArrowsSizing);
    numerator_->setOwner(this, kNumeratorTag);
    numerator_->setMin(0);
    numerator_->setMax(kLargestPart);
    addSubview(numerator_);

    setWantsFocus(true);
    // The arrows start from the rational's parts, so that a first step moves from them.
    showParts();
    return true;
}

void URationalValueBox::showParts()
{
    auto* rational = dynamic_cast<URationalValue*>(getValue());
    // Testing numerator_ covers both arrow boxes, since initialize makes the numerator's last;
    // keep that order. A disabled value or one of another class leaves the arrows as they are.
    if (rational == nullptr || !rational->isEnabled() || numerator_ == nullptr)
        return;
    numerator_->setCurrent(rational->getNumerator());
    denominator_->setCurrent(rational->getDenominator());
}

void URationalValueBox::update(CmObject* subject, int32_t code)
{
    if (subject == getValue()) {
        showParts();
    } else if (auto* part = dynamic_cast<UValue*>(subject)) {
        auto* rational = dynamic_cast<URationalValue*>(getValue());
        if (rational != nullptr) {
            // The part that did not change is read from the rational and not from the other
            // arrows. Stepping the numerator of 3/4 up gives number 4 with n 3 and d 4, so (4, 4)
            // is set.
            const int32_t number = part->getValue();
            const int32_t n = rational->getNumerator();
            const int32_t d = rational->getDenominator();
            // The comparison with the present part ends the exchange: a number that showParts has
            // just copied from the rational equals it, so nothing is set again.
            if (part->getTag() == kNumeratorTag && number != n)
                rational->setRationalByUser(number, d);
            else if (part->getTag() == kDenominatorTag && number != d)
                rational->setRationalByUser(n, number);
        }
    }
    UTextDisplay::update(subject, code);
}

bool URationalValueBox::draw(const URect& rect)
{
    return UView::draw(rect);
}

bool URationalValueBox::refresh(const URect&)
{
    return true;
}

void URationalValueBox::setFont(const UFont& font)
{
    if (editField_ != nullptr)
        editField_->setFont(font);
}

void URationalValueBox::setAlignment(int alignment)
{
    if (editField_ != nullptr)
        editField_->setAlignment(alignment);
}

void URationalValueBox::setBackground(const UBrush& brush)
{
    if (editField_ != nullptr)
        editField_->setBackground(brush);
}

void URationalValueBox::setStyle(int style)
{
    if (editField_ != nullptr)
        editField_->setStyle(style);
}

UValue* URationalValueBox::getNumeratorValue() const
{
    // Null until initialize has made the arrows; callers have to test for it.
    return numerator_ != nullptr ? numerator_->getValue() : nullptr;
}

void URationalValueBox::setNumeratorValue(UValue* value)
{
    if (numerator_ != nullptr)
        numerator_->setValue(value);
}

UValue* URationalValueBox::getDenominatorValue() const
{
    return denominator_ != nullptr ? denominator_->getValue() : nullptr;
}

void URationalValueBox::setDenominatorValue(UValue* value)
{
    if (denominator_ != nullptr)
        denominator_->setValue(value);
}

// ---- USegmentedValueBox

CM_DEFINE_CLASS(USegmentedValueBox, 0);

USegmentedValueBox::USegmentedValueBox() = default;

USegmentedValueBox::USegmentedValueBox(const URect& frame, int style, const char* label,
                                       UValue* value)
    : UTextDisplay(frame, style, value, label, -1)
{
    initialize();
}

USegmentedValueBox::USegmentedValueBox(const USegmentedValueBox& other) = default;

USegmentedValueBox::~USegmentedValueBox() = default;

bool USegmentedValueBox::initialize()
{
    // The qualified call sets this box's own brush even where a subclass overrides setBackground;
    // draw reads that brush.
    UTextDisplay::setBackground(control_scheme().brush(8));
    boundsFromFrame();
    if (getName().length() > 0)
        setBoxWidth(100);
    setWantsFocus(true);
    // Fills text_ and the current segment before the first draw. While the constructor runs,
    // splitSegments is the empty version of this class, so a subclass needs another update of its
    // own to get its first split.
    update(getValue(), UValue::kChanged);
    return true;
}

void USegmentedValueBox::update(CmObject* subject, int32_t code)
{
    if (subject == getValue()) {
        // The whole text is fetched before the split, so an overriding splitSegments finds text_
        // up to date.
        getValue()->getText(text_);
        splitSegments(currentSegment_, segmentText_);
    }
    UTextDisplay::update(subject, code);
}

bool USegmentedValueBox::draw(const URect&)
{
    UDrawPort port(this);
    port.setBrush(getBackground());
    port.fillRect(getLocalBounds());
    drawSegments();
    return true;
}

bool USegmentedValueBox::refresh(const URect& rect)
{
    // The view's refresh is used because the display's would paint the undivided text over the
    // segments.
    return UView::refresh(rect);
}

bool USegmentedValueBox::mouseDown(const UPoint& point)
{
    // The qualified call runs this class's version whatever a subclass overrides, so the segment
    // under the pointer is selected before the view handles the press.
    USegmentedValueBox::focusGained();
    return UView::mouseDown(point);
}

bool USegmentedValueBox::keyDown(const UKeyStroke&)
{
    // Keys that reach the box itself are consumed and do not travel on.
    return true;
}

void USegmentedValueBox::focusGained()
{
    const UPoint pointer = getMouseLocal();
    // When the focus arrives with the pointer elsewhere, for example from the keyboard, the
    // segment used last is selected again.
    if (getLocalBounds().contains(pointer))
        currentSegment_ = int16_t(segmentAt(pointer.x));
    selectSegment(currentSegment_);
}

void USegmentedValueBox::focusLost()
{
    invalidateAll();
}

void USegmentedValueBox::endSegmentEdit()
{
    if (the_controller != nullptr)
        the_controller->clearFocus();
}

void USegmentedValueBox::drawSegments() {}

void USegmentedValueBox::splitSegments(int, CmString&) {}

void USegmentedValueBox::selectSegment(int) {}

void USegmentedValueBox::nextSegment() {}

int USegmentedValueBox::segmentAt(int)
{
    // Unless a subclass overrides this, a press anywhere in the box selects segment 0.
    return 0;
}

// ---- UTextEditSegment

CM_DEFINE_CLASS(UTextEditSegment, 0);

UTextEditSegment::UTextEditSegment() = default;

UTextEditSegment::UTextEditSegment(const URect& frame, int style, const char* label,
                                   UValue* value)
    : UTextEdit(frame, style, value, label, 0)
{
    setWantsFocus(true);
}

UTextEditSegment::UTextEditSegment(const UTextEditSegment& other) = default;

UTextEditSegment::~UTextEditSegment() = default;

USegmentedValueBox* UTextEditSegment::segmentedParent() const
{
    // Null without a parent or inside another kind of view; keyDown then consumes separators and
    // Return without further effect.
    return dynamic_cast<USegmentedValueBox*>(getParent());
}

bool UTextEditSegment::keyDown(const UKeyStroke& key)
{
    // A code of 0 marks an ordinary character, so special keys cannot be taken for separators.
    // Typing ':' moves on to the next segment and the character goes no further.
    if (key.code == 0 && (key.character == '.' || key.character == ',' || key.character == ':')) {
        if (USegmentedValueBox* box = segmentedParent())
            box->nextSegment();
        return true;
    }
    // Return ends the edit of the whole box instead of passing the focus on as a plain field does;
    // Enter and Esc still take the plain field's path below.
    if (key.code == kReturnKey) {
        if (USegmentedValueBox* box = segmentedParent())
            box->endSegmentEdit();
        return true;
    }
    return UTextEdit::keyDown(key);
}

void UTextEditSegment::focusGained()
{
    UTextEdit::focusGained();
}

void UTextEditSegment::focusLost()
{
    UTextEdit::focusLost();
}
