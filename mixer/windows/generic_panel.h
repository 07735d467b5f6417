#pragma once
// ORBFXMulti: the generic panel of a plug-in without an editor of its own, the content of its
// editor window. The full slot row's controls without the plug-in menu, on the send effects'
// background: on/off switch, text panel, the three-mode knob, the step buttons of each mode,
// the mode switches and the "File" menu. Every action goes to the plug-in host and the
// controls follow the host after each change. While shown it is the plug-in's view link, so
// that changes made elsewhere mark it and repaint its text panel on the next idle tick.
// User-interface thread only.

#include <cstdint>
#include <vector>
#include "framework/ui/views/image.h"
#include "mixer/loaded_plugin.h"

class ORBFXDisplay;
class UBitmapKnob;
class USwitch;

class ORBFXMulti : public UImage, public EffectChangeMark {
    CM_DECLARE_CLASS(ORBFXMulti, UImage)
public:
    enum Tag : int32_t {
        kNextProgram = 0, kPreviousProgram = 1, kPageUp = 2, kPageDown = 3, kNextParameter = 4,
        kPreviousParameter = 5, kProgramMode = 6, kPageMode = 7, kParameterMode = 8, kKnob = 9, kOnOff = 11,
    };

    ORBFXMulti();
    explicit ORBFXMulti(ANEffect* effect);
    ORBFXMulti(const ORBFXMulti& other);
    ORBFXMulti& operator=(const ORBFXMulti&) = delete;
    ~ORBFXMulti() override;

    void build();
    void update(CmObject* subject, int32_t code) override;
    // A refresh marked by the host since the last tick.
    bool idle() override;

    ANEffect* effect() const { return effect_; }
    UBitmapKnob* knob() const { return knob_; }
    ORBFXDisplay* display() const { return display_; }
    USwitch* programModeSwitch() const { return programModeSwitch_; }
    USwitch* pageModeSwitch() const { return pageModeSwitch_; }
    USwitch* parameterModeSwitch() const { return parameterModeSwitch_; }
    USwitch* onSwitch() const { return onSwitch_; }

private:
    void refreshControls(int32_t code);

    UBitmapKnob* knob_ = nullptr;
    ORBFXDisplay* display_ = nullptr;
    USwitch* pageModeSwitch_ = nullptr;
    USwitch* programModeSwitch_ = nullptr;
    USwitch* parameterModeSwitch_ = nullptr;
    USwitch* onSwitch_ = nullptr;
    ANEffect* effect_ = nullptr;   // not owned
};
