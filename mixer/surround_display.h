#pragma once
// The surround panner's window ("Surround Panner") and its pad view: a picture with a
// two-dimensional pad whose x and y values (0..32767) move the panner's parameters 0 and 1.
// A compact view (a smaller picture) opens the panner's window on a double click.

#include <cstdint>

#include "framework/app/editor.h"
#include "framework/ui/views/image.h"

class AOperator;
class UBitmap;
class UBitmapJoyPad;
class UIntValue;

class AOpSurroundView : public UImage {
    CM_DECLARE_CLASS(AOpSurroundView, UImage)
public:
    static constexpr int32_t kFullBackground = 18200;
    static constexpr int32_t kCompactHandle = 18202;
    static constexpr int32_t kFullHandle = 18203;
    static constexpr int32_t kCompactBackground = 18204;
    static constexpr int32_t kValueRange = 32767;

    AOpSurroundView();
    // Values not given are made here; the view holds a reference to each.
    AOpSurroundView(const URect& frame, AOperator* op, bool compact, UIntValue* xValue, UIntValue* yValue);
    AOpSurroundView(const AOpSurroundView& other);
    ~AOpSurroundView() override;

    // A value changed: the panner takes the position.
    void update(CmObject* subject, int32_t code) override;
    bool mouseDown(const UPoint& point) override;

    UIntValue* xValue() const { return x_; }
    UIntValue* yValue() const { return y_; }
    UBitmapJoyPad* pad() const { return pad_; }
    bool compact() const { return compact_; }

    // The four pictures, made by the start-up hook and released by the shut-down hook.
    static UBitmap* picture(int32_t number);
    static bool makePictures();
    static bool releasePictures();

private:
    void pushPosition();

    AOperator* op_ = nullptr;
    UIntValue* x_ = nullptr;
    UIntValue* y_ = nullptr;
    bool compact_ = false;
    UBitmapJoyPad* pad_ = nullptr;   // a subview
};

class AOpSurroundDisplay : public GEditor {
    CM_DECLARE_CLASS(AOpSurroundDisplay, GEditor)
public:
    static constexpr int kWindowStyle = 242;
    static constexpr int32_t kViewWidth = 322;
    static constexpr int32_t kViewHeight = 282;

    AOpSurroundDisplay();
    AOpSurroundDisplay(const URect& frame, AOperator* op, UIntValue* xValue, UIntValue* yValue);
    AOpSurroundDisplay(const AOpSurroundDisplay& other);
    ~AOpSurroundDisplay() override;

    AOpSurroundView* view() const { return view_; }

private:
    AOpSurroundView* view_ = nullptr;   // a subview
};
