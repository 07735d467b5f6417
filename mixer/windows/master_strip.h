#pragma once
// The channel mixer's master strip: the automation write and read switches, the solo
// indicator, the message button and the master flag switch of the mixer device, the two master
// faders of the first output bus pair with their readouts, peak texts, clip lamps and meters,
// and the menu that routes the master pair to a driver output. Every control is bound to a
// value of the mixer device or of its automation; the strip holds no state.

#include "framework/ui/views/image.h"

class ORBMixerDevice;

class ORBLumiselAutomationStrip : public UImage {
    CM_DECLARE_CLASS(ORBLumiselAutomationStrip, UImage)
public:
    static constexpr int32_t kWidth = 80;

    ORBLumiselAutomationStrip();
    ORBLumiselAutomationStrip(const URect& frame, ORBMixerDevice* device);
    ORBLumiselAutomationStrip(const ORBLumiselAutomationStrip& other);

    // Nothing: the controls follow their values themselves.
    void update(CmObject* subject, int32_t code) override;
};
