/*
 * Builds the drum machine's window and passes values both ways between its controls and the
 * plug-in. Control tags carry the meaning: 0 to 9 are parameter indexes, while pads, lamps and the
 * pan knob have tags of their own that valueChanged translates. The selected slot is the editor's
 * own state and decides which pan parameter the one pan knob shows and sets. The views exist
 * between open and close, so the refreshing methods return early when there is no frame.
 */
#include "plugins/instruments/kd4/drum_machine_editor.h"

#include "plugins/instruments/kd4/drum_machine.h"
#include "plugins/kit/toolkit/plug_bitmap.h"
#include "plugins/kit/toolkit/plug_button.h"
#include "plugins/kit/toolkit/plug_extensions.h"
#include "plugins/kit/toolkit/plug_frame.h"
#include "plugins/kit/toolkit/plug_knob.h"
#include "plugins/kit/toolkit/plug_slider.h"

namespace {
enum : int32_t {
    kFaderHandle = 129, kKnobHandle = 130, kLampStrip = 131, kFaderBackground = 135, kPadStrip = 136,
    kBackground = 228,
};
// Must agree with DrumMachine::firstPan.
constexpr int32_t kFirstPan = 10;  // parameters 10 to 18: the slots' pans
}  // namespace

DrumMachineEditor::DrumMachineEditor(DrumMachine* plugin)
    : PlugGuiEditor(plugin, PlugToolkitBuild::kd4), machine(plugin), background(new PlugBitmap(kBackground)),
      faderHandle(new PlugBitmap(kFaderHandle)), faderBackground(new PlugBitmap(kFaderBackground)),
      knobHandle(new PlugBitmap(kKnobHandle)), pads(new PlugBitmap(kPadStrip)), lampStrip(new PlugBitmap(kLampStrip)) {
    // The order is top, left, bottom, right, so the height comes before the width. Setting it here
    // makes the size known before the window opens.
    rect = {0, 0, int16_t(background->height()), int16_t(background->width())};
}

DrumMachineEditor::~DrumMachineEditor() {
    // The window goes first, because its views draw with the bitmaps released next.
    close();
    for (PlugBitmap* b : {background, faderHandle, faderBackground, knobHandle, pads, lampStrip}) b->release();
}

int32_t DrumMachineEditor::open(void* parentWindow) {
    close();  // a second open without a close builds anew
    PlugGuiEditor::open(parentWindow);
    frame = new PlugFrame({rect.left, rect.top, rect.right, rect.bottom}, parentWindow, this);
    frame->setBackground(background);
    // Takes the centre of a 22 by 22 square: (502, 57) gives a left edge of 491 and a top of 46.
    // The same corner is passed as the offset into the background, so the knob is drawn over the
    // part of the picture it covers.
    auto knob = [&](int32_t x, int32_t y, int32_t tag) {
        const PlugRect r(x - 11, y - 11, x + 11, y + 11);
        auto* k = new PlugKnob(r, this, tag, background, knobHandle, {r.left, r.top});
        frame->addView(k);
        return k;
    };
    controls[0] = knob(502, 57, 0);
    panKnob = knob(502, 150, kPanTag);
    // The tag is also the parameter index of the slot's volume. Faders stand 48 pixels apart, so
    // tag 3 has its left edge at 131. The handle's travel ends its own height above the bottom,
    // which keeps it inside the 60 pixels.
    for (int32_t tag = 1; tag <= kSlots; ++tag) {
        const int32_t x = 35 + 48 * (tag - 1), y = 22;
        auto* fader = new PlugVerticalSlider({x, y, x + 7, y + 60}, this, tag, y, y + 60 - faderHandle->height(),
                                             faderHandle, faderBackground, {0, 0}, kPlugSliderUp);
        fader->setHandleTransparent(false);
        frame->addView(fader);
        controls[tag] = fader;
    }
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        const int32_t x = 21 + 48 * slot, y = 129;
        // The strip holds two pictures one above the other, hence half its height for one.
        frame->addView(new PlugMomentaryButton({x, y, x + 35, y + 35}, this, kFirstPad + slot, pads->height() / 2,
                                               pads, {0, 0}));
    }
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        const int32_t x = 32 + 48 * slot, y = 113;
        auto* lamp = new PlugBackdropSwitch({x, y, x + 12, y + 11}, this, kFirstLamp + slot, 4, lampStrip->height() / 4,
                                            4, lampStrip, {0, 0}, background);
        // A lamp only displays, so clicks must not change it.
        lamp->setMouseEnabled(false);
        frame->addView(lamp);
        lamps[slot] = lamp;
    }
    // Must follow the creation of the views, since it uses the control pointers without checking
    // them.
    update();
    return 1;
}

void DrumMachineEditor::close() {
    // The views go with the frame, so the pointers to them are cleared too. Deleting a null frame
    // does nothing, which lets close run twice.
    delete frame;
    frame = nullptr;
    for (PlugControl*& c : controls) c = nullptr;
    for (PlugControl*& l : lamps) l = nullptr;
    panKnob = nullptr;
}

// Four values for the four pictures of the lamp strip. The middle ones lie just above one and two
// thirds, so times 3 they truncate to 1 and 2, where 0.33 and 0.66 would fall one short.
float DrumMachineEditor::lampValue(int32_t slot) const {
    const bool sounding = machine->isSlotActive(slot);
    if (slot == selectedSlot) return sounding ? 1.0f : 0.67f;
    return sounding ? 0.34f : 0.0f;
}

void DrumMachineEditor::update() {
    if (!frame) return;
    // Covers the velocity and the nine volumes; the pans share one knob and are read through the
    // selected slot.
    for (int32_t tag = 0; tag < 10; ++tag) controls[tag]->setValue(machine->getParameter(tag));
    panKnob->setValue(machine->getParameter(selectedSlot + kFirstPan));
    refreshLamps();
}

void DrumMachineEditor::refreshLamps() {
    if (!frame) return;
    for (int32_t slot = 0; slot < kSlots; ++slot) lamps[slot]->setValue(lampValue(slot));
    panKnob->setValue(machine->getParameter(selectedSlot + kFirstPan));
}

void DrumMachineEditor::idle() {
    // The update first, then the lamps, then one redraw of whatever changed.
    PlugEditor::idle();
    if (!frame) return;
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        const float value = lampValue(slot);
        // Setting a lamp only on a change avoids needless redraws. The exact comparison works
        // because lampValue returns fixed constants.
        if (lamps[slot]->getValue() != value) lamps[slot]->setValue(value);
    }
    frame->idleRedraw();
}

void DrumMachineEditor::valueChanged(PlugDrawContext*, PlugControl* control) {
    const int32_t tag = control->getTag();
    if (tag >= 0 && tag <= 18) {
        machine->setParameterAutomated(tag, control->getValue());
        update();
    } else if (tag == kPanTag) {
        // With slot 4 selected, the knob sets parameter 14.
        machine->setParameterAutomated(selectedSlot + kFirstPan, control->getValue());
        refreshLamps();
    } else if (tag >= kFirstPad && tag < kFirstPad + kSlots) {
        // The release reports 0 and does nothing.
        if (control->getValue() != 0.0f) {
            // Selected before the refresh below, which moves the highlight and turns the pan knob
            // to the new slot's value.
            selectedSlot = tag - kFirstPad;
            machine->playSlot(selectedSlot);
        }
        refreshLamps();
    } else {
        refreshLamps();
    }
}
