/*
 * Shows the surround panner as a pad on a picture and carries the pad's position to the operator.
 * The pad works on two integer values, the view hears of their changes as a dependent, and
 * pushPosition writes both into parameters 0 and 1. The operator's parameters are read only once,
 * in the constructor. The pictures are shared by the views, so the start-up hook has to run before
 * a view is made.
 */
#include "mixer/surround_display.h"

#include <new>

#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/controls/joy_pad.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/values/int_value.h"
#include "mixer/operator.h"

CM_DEFINE_CLASS(AOpSurroundView, 0);
CM_DEFINE_CLASS(AOpSurroundDisplay, 0);

namespace {

UBitmap* gSurroundPictures[4] = {};
constexpr int32_t kSurroundPictureNumbers[4] = {AOpSurroundView::kFullBackground, AOpSurroundView::kFullHandle,
                                                AOpSurroundView::kCompactBackground, AOpSurroundView::kCompactHandle};

FInitializer gSurroundPicturesMade(&AOpSurroundView::makePictures, "AOpSurroundView", nullptr);
FTerminator gSurroundPicturesReleased(&AOpSurroundView::releasePictures, "AOpSurroundView");

// Either way the view ends up with one reference of its own, which the destructor releases; null
// comes back when memory runs out.
UIntValue* own_or_new(UIntValue* given)
{
    if (given != nullptr) {
        given->addRef();
        return given;
    }
    return new (std::nothrow) UIntValue(0, AOpSurroundView::kValueRange);
}

// A picture's size, or the fallback when it has none.
UPoint picture_size(UBitmap* b, const UPoint& fallback)
{
    if (b == nullptr) return fallback;
    const int32_t width = b->getWidth();
    const int32_t height = b->getHeight();
    return width > 0 && height > 0 ? UPoint(width, height) : fallback;
}

}  // namespace

bool AOpSurroundView::makePictures()
{
    // Slots already filled are skipped, so a repeated call makes no second copy. One that could
    // not be made stays null, and picture then answers null for it.
    for (int i = 0; i < 4; ++i)
        if (gSurroundPictures[i] == nullptr)
            gSurroundPictures[i] = new (std::nothrow) UBitmapResource(kSurroundPictureNumbers[i], nullptr);
    return true;
}

bool AOpSurroundView::releasePictures()
{
    for (UBitmap*& b : gSurroundPictures) {
        if (b != nullptr) b->release();
        b = nullptr;
    }
    return true;
}

UBitmap* AOpSurroundView::picture(int32_t number)
{
    for (int i = 0; i < 4; ++i)
        if (kSurroundPictureNumbers[i] == number) return gSurroundPictures[i];
    return nullptr;
}

AOpSurroundView::AOpSurroundView() = default;

AOpSurroundView::AOpSurroundView(const URect& frame, AOperator* op, bool compact, UIntValue* xValue, UIntValue* yValue)
    : UImage(frame, picture(compact ? kCompactBackground : kFullBackground)), op_(op), compact_(compact)
{
    x_ = own_or_new(xValue);
    y_ = own_or_new(yValue);
    if (op_ != nullptr) {
        setName(op_->name());
        // Done before addDependent below: were the view already listening, setting x would push
        // the still unset y into parameter 1 before that had been read.
        if (x_ != nullptr) x_->setNormalized(op_->getParameter(0));
        if (y_ != nullptr) y_->setNormalized(op_->getParameter(1));
    }
    UBitmap* background = picture(compact ? kCompactBackground : kFullBackground);
    const UPoint size = picture_size(background, UPoint(getFrame().width(), getFrame().height()));
    const int32_t inset = compact ? 4 : 40;
    // The pad leaves a margin all round: a full picture of 322 by 282 gives a pad from (40, 40) to
    // (282, 242).
    pad_ = new (std::nothrow) UBitmapJoyPad(URect(inset, inset, size.x - inset, size.y - inset), x_, y_,
                                            picture(compact ? kCompactHandle : kFullHandle), background,
                                            UPoint(inset, inset));
    if (pad_ != nullptr) addSubview(pad_);
    if (x_ != nullptr) x_->addDependent(this);
    if (y_ != nullptr) y_->addDependent(this);
    pushPosition();
}

// The copy gets no operator, values or pad pointer, so it pushes nothing and its destructor has no
// value to release.
AOpSurroundView::AOpSurroundView(const AOpSurroundView& other) : UImage(other), compact_(other.compact_) {}

AOpSurroundView::~AOpSurroundView()
{
    for (UIntValue* v : {x_, y_})
        if (v != nullptr) {
            // A value given by the caller can outlive the view and must not go on notifying it.
            v->removeDependent(this);
            v->release();
        }
}

void AOpSurroundView::pushPosition()
{
    if (op_ == nullptr || x_ == nullptr || y_ == nullptr) return;
    op_->setParameter(0, float(x_->getNormalized()));
    op_->setParameter(1, float(y_->getNormalized()));
}

void AOpSurroundView::update(CmObject* subject, int32_t code)
{
    // Both coordinates are sent whichever value changed.
    if (subject != nullptr && subject->isKindOf("UValue")) pushPosition();
    UImage::update(subject, code);
}

bool AOpSurroundView::mouseDown(const UPoint& point)
{
    if (compact_ && op_ != nullptr && the_controller != nullptr && the_controller->isDoubleClick()) {
        op_->openEditor();
        return true;
    }
    return UImage::mouseDown(point);
}

AOpSurroundDisplay::AOpSurroundDisplay() = default;

AOpSurroundDisplay::AOpSurroundDisplay(const URect& frame, AOperator* op, UIntValue* xValue, UIntValue* yValue)
    : GEditor(frame, kWindowStyle)
{
    setName("Surround Panner");
    view_ = new (std::nothrow) AOpSurroundView(URect(0, 0, kViewWidth, kViewHeight), op, false, xValue, yValue);
    if (view_ == nullptr) return;
    addSubview(view_);
    // The window takes its client size from the view it holds, not from frame.
    setClientSize(UPoint(view_->getFrame().width(), view_->getFrame().height()));
}

AOpSurroundDisplay::AOpSurroundDisplay(const AOpSurroundDisplay& other) : GEditor(other) {}

AOpSurroundDisplay::~AOpSurroundDisplay() = default;
