#pragma once
// KD-4's editor: over one picture nine faders for the slot volumes, the velocity knob, a pan
// knob for the selected slot, nine pads that play and select their slot, and nine lamps
// showing which slots sound and which one is selected. The lamps follow the processing
// thread's slot flags at every idle; parameter changes show at the next idle.

#include <cstdint>

#include "plugins/instruments/kd4/drum_machine.h"
#include "plugins/kit/toolkit/plug_control.h"
#include "plugins/kit/toolkit/plug_gui_editor.h"

class PlugKnob;

class DrumMachineEditor : public PlugGuiEditor, public PlugControlListener {
public:
    static constexpr int32_t kPanTag = 37, kFirstPad = 19, kFirstLamp = 28;

    explicit DrumMachineEditor(DrumMachine* plugin);
    ~DrumMachineEditor() override;

    int32_t open(void* parentWindow) override;
    void close() override;
    void update() override;
    void idle() override;
    void valueChanged(PlugDrawContext* context, PlugControl* control) override;
    // Every lamp from its slot's state, and the pan knob from the selected slot.
    void refreshLamps();

    int32_t getSelectedSlot() const { return selectedSlot; }

private:
    static constexpr int32_t kSlots = 9;
    float lampValue(int32_t slot) const;

    DrumMachine* machine;
    PlugBitmap* background;
    PlugBitmap* faderHandle;
    PlugBitmap* faderBackground;
    PlugBitmap* knobHandle;
    PlugBitmap* pads;
    PlugBitmap* lampStrip;
    PlugControl* controls[10] = {};  // the velocity knob and the faders, by tag
    PlugControl* lamps[kSlots] = {};
    PlugKnob* panKnob = nullptr;
    int32_t selectedSlot = 0;
};

// The drum machine as its library makes it. The editor is made last and goes first, while the
// machine it reads is still whole.
class DrumMachineWithEditor : public DrumMachine {
public:
    explicit DrumMachineWithEditor(OrbHostCallback host) : DrumMachine(host) { new DrumMachineEditor(this); }
    ~DrumMachineWithEditor() override { setEditor(nullptr); }
};
