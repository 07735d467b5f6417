/*
 * Builds the plug-in's window from a table of control positions and keeps the controls in step
 * with the parameters. open creates the views and files the parameter controls by tag, which
 * doubles as the parameter index; close drops them all. Values flow two ways: update copies the
 * plug-in's parameters into the controls, and valueChanged passes a user's move back to the
 * plug-in. The bitmaps outlive any single opening: they are loaded with the editor and released
 * with it.
 */
#include "plugins/instruments/kb3/bass_synth_editor.h"

#include "plugins/kit/orb_plugin2.h"
#include "plugins/kit/toolkit/plug_bitmap.h"
#include "plugins/kit/toolkit/plug_button.h"
#include "plugins/kit/toolkit/plug_extensions.h"
#include "plugins/kit/toolkit/plug_frame.h"
#include "plugins/kit/toolkit/plug_knob.h"
#include "plugins/kit/toolkit/plug_view_container.h"

namespace {

enum : int32_t {
    kDecayStrip = 128, kBackground = 129, kPickHandle = 130, kPickupHandle = 131, kKnobHandle = 132,
    kInformation = 133,
};
enum Kind : int32_t { kKnob, kPickupSlider, kValueText, kDecay, kPickSlider, kInformationArea };

struct LayoutRow {
    int32_t tag;
    Kind kind;
    int32_t x, y;
};
// The position is the centre for a knob and the top left corner for the other kinds. Tags 4 and 5
// occur twice, once for a knob and once for its value text. The row with tag -1 ends the loop in
// open and must stay last.
constexpr LayoutRow kLayout[] = {
    {4, kKnob, 79, 203},         {5, kKnob, 133, 179},      {0, kDecay, 37, 27},
    {1, kPickupSlider, 98, 52},  {2, kPickSlider, 84, 40},  {4, kValueText, 100, 201},
    {5, kValueText, 159, 174},   {BassSynthEditor::kInformationTag, kInformationArea, 206, 194},
    {-1, kKnob, 0, 0},
};
constexpr int32_t kVolume = 5;
constexpr int32_t kStripImages = 10;

}  // namespace

BassSynthEditor::BassSynthEditor(OrbPlugin2* plugin)
    : PlugGuiEditor(plugin), background(new PlugBitmap(kBackground)), knobHandle(new PlugBitmap(kKnobHandle)),
      pickupHandle(new PlugBitmap(kPickupHandle)), decayStrip(new PlugBitmap(kDecayStrip)),
      pickHandle(new PlugBitmap(kPickHandle)), information(new PlugBitmap(kInformation)) {
    // Height comes before width here, the reverse of the PlugRect order used below. The background
    // has to be loaded by now, as the size is taken from it.
    rect = {0, 0, int16_t(background->height()), int16_t(background->width())};
}

BassSynthEditor::~BassSynthEditor() {
    // The views go first, because they were built on the bitmaps released next.
    close();
    for (PlugBitmap* b : {background, knobHandle, pickupHandle, decayStrip, pickHandle, information}) b->release();
}

int32_t BassSynthEditor::open(void* parentWindow) {
    close();  // a second open without a close builds anew
    PlugGuiEditor::open(parentWindow);
    frame = new PlugFrame({0, 0, background->width(), background->height()}, parentWindow, this);
    frame->setBackground(background);
    // The upper part: the sliders and the strip over their own copy of the picture, a tenth of
    // the strip's height plus 27 high.
    const PlugRect upper(0, 0, background->width(), decayStrip->height() / 10 + 27);
    container = new PlugViewContainer(upper, frame, nullptr, false);
    container->addView(new PlugBitmapView(upper, background, {0, 0}));
    for (const LayoutRow* row = kLayout; row->tag != -1; ++row) {
        const int32_t x = row->x, y = row->y, tag = row->tag;
        switch (row->kind) {
        case kKnob: {
            // A square of 30 around the centre: the knob at (79, 203) covers (64, 188) to (94,
            // 218). The same corner is passed as the offset into the background, so the picture
            // behind the knob lines up with the window's.
            const PlugRect r(x - 15, y - 15, x + 15, y + 15);
            auto* knob = new PlugKnob(r, this, tag, background, knobHandle, {r.left, r.top});
            // Matches the volume of 0.8 in the factory programs.
            if (tag == kVolume) knob->setDefault(0.8f);
            controls[tag] = knob;
            frame->addView(knob);
            break;
        }
        case kPickupSlider:
        case kPickSlider: {
            PlugBitmap* handle = row->kind == kPickupSlider ? pickupHandle : pickHandle;
            // The two areas overlap between (98, 52) and (214, 84), and the decay strip reaches
            // into both. The handle's width is taken off the right limit so that the handle stops
            // inside its area.
            const PlugRect r = row->kind == kPickupSlider ? PlugRect(x, y, x + 116, y + 100) : PlugRect(x, y, x + 254, y + 44);
            auto* slider = new PlugHandleSlider(r, this, tag, r.left, r.right - handle->width(), handle, {0, 0},
                                                kPlugSliderRight);
            slider->setHandleTransparent(row->kind == kPickupSlider);
            container->addViewWithArea(slider, r, true);
            slider->setCompanionView(container);
            controls[tag] = slider;
            break;
        }
        case kValueText: {
            auto* text = new PlugParamTextEdit({x, y, x + 34, y + 8}, this, tag, background, {x, y}, getPlugin(), 6);
            // Shows a value only: with the mouse off it cannot be edited, and its number comes
            // from update.
            text->setMouseEnabled(false);
            text->setFont(4);
            text->setFontColor({0, 0, 32, 0});
            valueTexts[tag] = text;
            frame->addView(text);
            break;
        }
        case kDecay: {
            const PlugRect r(x, y, x + 88, y + 131);
            auto* strip = new PlugStripSlider(r, this, tag, 131, kStripImages, decayStrip, {0, 0}, 1, true, false);
            container->addViewWithArea(strip, r, true);
            controls[tag] = strip;
            break;
        }
        case kInformationArea:
            frame->addView(new PlugSplash({x, y, x + 104, y + 34}, this, tag, information, {0, 0, 340, 250}, {0, 0}));
            break;
        }
    }
    frame->addView(container);
    return 1;
}

void BassSynthEditor::close() {
    // The pointers below are only cleared, not deleted one by one, so that update finds nothing to
    // write to. Deleting a null frame does nothing, which lets open and the destructor call this
    // at any time.
    delete frame;
    frame = nullptr;
    container = nullptr;
    for (int32_t i = 0; i < kParameters; ++i) {
        controls[i] = nullptr;
        valueTexts[i] = nullptr;
    }
}

void BassSynthEditor::update() {
    OrbPlugin2* plugin = getPlugin();
    if (!plugin) return;
    for (int32_t i = 0; i < kParameters; ++i) {
        const float value = plugin->getParameter(i);
        // Both checks matter even while the window is open: the layout has no control for
        // parameter 3, and only 4 and 5 have a value text.
        if (controls[i]) controls[i]->setValue(value);
        if (valueTexts[i]) valueTexts[i]->setValue(value);
    }
}

// Uses the automated setter, so the move goes through the plug-in rather than straight into a
// stored value. The value texts are not touched here.
void BassSynthEditor::valueChanged(PlugDrawContext*, PlugControl* control) {
    // The information area reports too; it stands for no parameter.
    if (control->getTag() < kParameters && getPlugin()) getPlugin()->setParameterAutomated(control->getTag(), control->getValue());
}
