#pragma once
// Zeph's editor: one background picture with twelve knobs for the continuous parameters and
// two rows of three buttons that act as three-way switches for the oscillator range and the
// waveform. The editor is its controls' listener and hands their moves to the plug-in as
// automation; the host's changes reach the controls at the next idle.

#include <cstdint>
#include <vector>

#include "plugins/kit/toolkit/plug_control.h"
#include "plugins/kit/toolkit/plug_gui_editor.h"

class PlugKnob;
class PlugToggleButton;

class PolySynthEditor : public PlugGuiEditor, public PlugControlListener {
public:
    // Tags of the switch buttons: OscRang low, middle, high, then OscWave's three.
    static constexpr int32_t kFirstSwitch = 14, kSwitchCount = 6;

    explicit PolySynthEditor(OrbPlugin2* plugin);
    ~PolySynthEditor() override;

    int32_t open(void* parentWindow) override;
    void close() override;
    void update() override;
    void valueChanged(PlugDrawContext* context, PlugControl* control) override;
    // Lights one button of each row for the parameter's value.
    void updateSwitches();

private:
    PlugBitmap* background;
    PlugBitmap* handle;
    PlugBitmap* switchButton;
    std::vector<PlugKnob*> knobs;
    std::vector<PlugToggleButton*> switches;
};
