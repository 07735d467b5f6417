/*
 * Builds the controls from one layout table and keeps them in step with the plug-in's parameters.
 * open() makes the frame and its controls, and close() takes them down. A user's move comes in
 * through valueChanged() and goes out as an automated parameter change, after which controls are
 * set again from what the plug-in reports. Knob tags are parameter indexes, while the six buttons
 * share two parameters by rows of three.
 */
#include "plugins/instruments/zeph/poly_synth_editor.h"

#include "plugins/kit/orb_plugin2.h"
#include "plugins/kit/toolkit/plug_bitmap.h"
#include "plugins/kit/toolkit/plug_frame.h"
#include "plugins/kit/toolkit/plug_knob.h"
#include "plugins/kit/toolkit/plug_switch.h"

namespace {

enum : int32_t { kBackground = 128, kHandle = 129, kSwitch = 130 };
constexpr int32_t kOscRange = 0, kOscWave = 1;

struct LayoutRow {
    int32_t tag, kind, x, y;  // kind 0 a knob centred on (x, y), 1 a switch button from (x, y)
};
// The tag of -1 ends the table, so new rows go before it.
constexpr LayoutRow kLayout[] = {
    {14, 1, 61, 44},   {15, 1, 80, 44},   {16, 1, 99, 44},   {17, 1, 123, 44},  {18, 1, 142, 44},
    {19, 1, 161, 44},  {2, 0, 149, 109},  {3, 0, 86, 109},   {4, 0, 215, 58},   {5, 0, 215, 109},
    {6, 0, 272, 58},   {7, 0, 330, 58},   {8, 0, 385, 58},   {9, 0, 443, 58},   {10, 0, 272, 109},
    {11, 0, 330, 109}, {12, 0, 385, 109}, {13, 0, 443, 109}, {-1, 0, 0, 0},
};

// The value a switch button sends: the low, middle or high third of its row.
float switchValue(int32_t tag) { return float((tag - PolySynthEditor::kFirstSwitch) % 3) * 0.5f; }

}  // namespace

PolySynthEditor::PolySynthEditor(OrbPlugin2* plugin)
    : PlugGuiEditor(plugin, PlugToolkitBuild::zeph), background(new PlugBitmap(kBackground)),
      handle(new PlugBitmap(kHandle)), switchButton(new PlugBitmap(kSwitch)) {
    // The editor's rect takes height before width, the reverse of the frame's rect in open().
    rect = {0, 0, int16_t(background->height()), int16_t(background->width())};
}

PolySynthEditor::~PolySynthEditor() {
    // The frame was given the background, so it goes before the bitmap references are released.
    close();
    background->release();
    handle->release();
    switchButton->release();
}

int32_t PolySynthEditor::open(void* parentWindow) {
    close();  // a second open without a close builds anew
    PlugGuiEditor::open(parentWindow);
    frame = new PlugFrame({0, 0, background->width(), background->height()}, parentWindow, this);
    frame->setBackground(background);
    for (const LayoutRow* row = kLayout; row->tag != -1; ++row) {
        if (row->kind == 0) {
            // A knob is a 30 by 30 square around its centre: tag 4 at (215, 58) gets (200, 43) to
            // (230, 73).
            const PlugRect r(row->x - 15, row->y - 15, row->x + 15, row->y + 15);
            knobs.push_back(new PlugKnob(r, this, row->tag, background, handle, {r.left, r.top}));
            frame->addView(knobs.back());
        } else {
            switches.push_back(new PlugToggleButton({row->x, row->y, row->x + 15, row->y + 28}, this, row->tag,
                                                    switchButton));
            frame->addView(switches.back());
        }
    }
    updateSwitches();
    return 1;
}

void PolySynthEditor::close() {
    // Deleting a null frame does nothing, so close() may run twice; clearing the vectors drops
    // pointers and deletes no control.
    delete frame;
    frame = nullptr;
    knobs.clear();
    switches.clear();
}

void PolySynthEditor::update() {
    OrbPlugin2* plugin = getPlugin();
    if (!plugin) return;
    for (PlugKnob* knob : knobs) knob->setValue(plugin->getParameter(knob->getTag()));
    const float range = plugin->getParameter(kOscRange), wave = plugin->getParameter(kOscWave);
    for (PlugToggleButton* button : switches) {
        const float of = button->getTag() < kFirstSwitch + 3 ? range : wave;
        const int32_t third = (button->getTag() - kFirstSwitch) % 3;
        // Middle and high need an exact match, so 0.8 lights no button, while 0.45 still counts as
        // low.
        const bool on = third == 0 ? of < 0.5f : third == 1 ? of == 0.5f : of == 1.0f;
        button->setValue(on ? 1.0f : 0.0f);
    }
}

void PolySynthEditor::updateSwitches() {
    OrbPlugin2* plugin = getPlugin();
    if (!plugin) return;
    const float range = plugin->getParameter(kOscRange), wave = plugin->getParameter(kOscWave);
    // Splits by ranges, so one button of the row is always lit: 0.45 gives the middle one here but
    // the low one in update().
    auto lit = [](float v) { return v < 0.3f ? 0 : v >= 0.6f ? 2 : 1; };
    for (PlugToggleButton* button : switches) {
        const int32_t index = button->getTag() - kFirstSwitch;
        const int32_t on = index < 3 ? lit(range) : lit(wave);
        button->setValue(index % 3 == on ? 1.0f : 0.0f);
    }
}

void PolySynthEditor::valueChanged(PlugDrawContext*, PlugControl* control) {
    OrbPlugin2* plugin = getPlugin();
    if (!plugin) return;
    const int32_t tag = control->getTag();
    if (tag < kFirstSwitch) {
        plugin->setParameterAutomated(tag, control->getValue());
        update();
        return;
    }
    // The button's own state does not count: the row's parameter takes the button's third.
    plugin->setParameterAutomated(tag < kFirstSwitch + 3 ? kOscRange : kOscWave, switchValue(tag));
    // Sets the whole row again, so clicking a lit button leaves it lit and its neighbours go out.
    updateSwitches();
}
