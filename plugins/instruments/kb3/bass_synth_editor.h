#pragma once
// KB-3's editor: over one picture two knobs with their value texts (harmon, Volume), the Decay
// strip, the pick and pickup sliders, and an area that shows the information picture when
// clicked. The release parameter has no control. Moves reach the host as automation; the
// host's changes show at the next idle.

#include <cstdint>

#include "plugins/kit/toolkit/plug_control.h"
#include "plugins/kit/toolkit/plug_gui_editor.h"

class PlugParamTextEdit;
class PlugViewContainer;

class BassSynthEditor : public PlugGuiEditor, public PlugControlListener {
public:
    static constexpr int32_t kInformationTag = 10000;

    explicit BassSynthEditor(OrbPlugin2* plugin);
    ~BassSynthEditor() override;

    int32_t open(void* parentWindow) override;
    void close() override;
    void update() override;
    void valueChanged(PlugDrawContext* context, PlugControl* control) override;

private:
    static constexpr int32_t kParameters = 6;

    PlugBitmap* background;
    PlugBitmap* knobHandle;
    PlugBitmap* pickupHandle;
    PlugBitmap* decayStrip;
    PlugBitmap* pickHandle;
    PlugBitmap* information;
    PlugViewContainer* container = nullptr;
    PlugControl* controls[kParameters] = {};
    PlugParamTextEdit* valueTexts[kParameters] = {};
};
