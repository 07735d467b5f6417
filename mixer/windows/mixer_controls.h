#pragma once
// The remaining controls of the mixer strips: ORBTextEdit, a text field drawn over the strip's
// picture; ORBChannelNameEdit, the name field that names both channels of a stereo pair;
// ORBInputControl, the input switch that carries the input bus menu; ORBMeterControl, a level
// meter whose press resets the peak marks of every meter; OrbMixerSetValue, the choice of a
// mixer set. User-interface thread only.

#include <cstdint>
#include "framework/ui/controls/level_meter.h"
#include "framework/ui/controls/switch.h"
#include "framework/ui/controls/text_edit.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/values/int_value.h"

class ORBChannel;
class ORBMenuControl;
class UBitmap;

class ORBTextEdit : public UTextEdit {
    CM_DECLARE_CLASS(ORBTextEdit, UTextEdit)
public:
    ORBTextEdit();
    // Holds a reference to the background (may be null).
    ORBTextEdit(const URect& frame, UValue* value, UBitmap* background, const UPoint& bitmapOffset);
    ORBTextEdit(const ORBTextEdit& other);
    ORBTextEdit& operator=(const ORBTextEdit&) = delete;
    ~ORBTextEdit() override;

    // While an edit runs, the text edit's own drawing; otherwise the value's text centred.
    bool draw(const URect& rect) override;
    // The field's part of the background, then the text; an invalidation while the window
    // defers drawing.
    bool refresh(const URect& rect) override;
    // Nothing: the picture under the field is the background's.
    bool drawContent(const URect& rect) override;
    // The edit, marked as running while it lasts.
    void focusGained() override;

    UBitmap* background() const { return background_; }
    const UPoint& bitmapOffset() const { return bitmapOffset_; }
    bool isEditing() const { return editing_; }

private:
    UBitmap* background_ = nullptr;   // one reference
    UPoint bitmapOffset_;
    bool editing_ = false;
};

class ORBChannelNameEdit : public ORBTextEdit {
    CM_DECLARE_CLASS(ORBChannelNameEdit, ORBTextEdit)
public:
    ORBChannelNameEdit();
    ORBChannelNameEdit(const URect& frame, UValue* value, UBitmap* background, const UPoint& bitmapOffset,
                       ORBChannel* channel);
    ORBChannelNameEdit(const ORBChannelNameEdit& other);

    // The edit; a changed name of a stereo channel names the pair "<text> L" and "<text> R".
    void focusGained() override;
    void commitText();
    ORBChannel* channel() const { return channel_; }

private:
    ORBChannel* channel_ = nullptr;   // not owned
};

class ORBInputControl : public USwitch {
    CM_DECLARE_CLASS(ORBInputControl, USwitch)
public:
    ORBInputControl();
    // A switch (toggling at the press) over switchValue with the bus menu over busValue inside.
    ORBInputControl(const URect& frame, UBitmap* bitmap, UValue* switchValue, UValue* busValue);
    ORBInputControl(const ORBInputControl& other);

    // The switch picture, then the bus name.
    bool draw(const URect& rect) override;
    // Without Ctrl the switch toggles; with Ctrl the bus menu opens and the control is drawn
    // again afterwards.
    bool mouseDown(const UPoint& point) override;

    ORBMenuControl* busMenu() const;
};

class ORBMeterControl : public UBitmapScale {
    CM_DECLARE_CLASS(ORBMeterControl, UBitmapScale)
public:
    ORBMeterControl();
    ORBMeterControl(const URect& frame, UValue* levelValue, UValue* peakValue, int32_t orientation,
                    UBitmap* meterBitmap, UBitmap* background, const UPoint& offset);
    ORBMeterControl(const ORBMeterControl& other);

    // Flips the mixer device's peak-reset parameter as a user change. Handled.
    bool mouseDown(const UPoint& point) override;
};

class OrbMixerSetValue : public UIntValue {
    CM_DECLARE_CLASS(OrbMixerSetValue, UIntValue)
public:
    // The range 0 .. number of the mixer device's sets - 1.
    OrbMixerSetValue();
    OrbMixerSetValue(const OrbMixerSetValue& other);

    // The name of the set at the value's index, "???" when there is none.
    void getText(CmString& out) const override;
};
