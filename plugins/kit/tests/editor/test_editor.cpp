// The test editor library: a plug-in of 40 parameters whose editor, on a 548 x 242 picture,
// places every control of the toolkit and its extensions, one per parameter, the last ones
// inside a view container. It serves the golden screenshots, the class-name tests (it is
// built under two file names) and the redraw benchmarks.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/base/export.h"
#include "plugins/kit/orb_plugin2.h"
#include "plugins/kit/tests/editor/test_art.h"
#include "plugins/kit/toolkit/plug_bitmap.h"
#include "plugins/kit/toolkit/plug_button.h"
#include "plugins/kit/toolkit/plug_display.h"
#include "plugins/kit/toolkit/plug_extensions.h"
#include "plugins/kit/toolkit/plug_frame.h"
#include "plugins/kit/toolkit/plug_gui_editor.h"
#include "plugins/kit/toolkit/plug_knob.h"
#include "plugins/kit/toolkit/plug_popup_menu.h"
#include "plugins/kit/toolkit/plug_slider.h"
#include "plugins/kit/toolkit/plug_switch.h"
#include "plugins/kit/toolkit/plug_text_edit.h"
#include "plugins/kit/toolkit/plug_value_display.h"
#include "plugins/kit/toolkit/plug_view_container.h"

namespace {

using namespace kit_test_art;

// Must match the number of add calls in open(), which gives 0 to 39. A control beyond that would
// read 0.0 from getParameter, and setParameter would ignore its index.
constexpr int32_t kParameters = 40;

class TestEditorPlugin;

// A control is tied to its parameter in two ways that must agree: update() goes by its position in
// `controls`, valueChanged() by the tag given to its constructor. The meters, value displays and
// bitmap view get no tag, so position alone links them to parameters 12, 13, 19 to 22, 30 and 36.
// A control inserted in the middle means new tags for those after it.
class TestEditor : public PlugGuiEditor, public PlugControlListener {
public:
    // This rectangle runs top, left, bottom, right, so the height 242 comes before the width 548;
    // the toolkit's rectangles in open() put the right edge before the bottom.
    explicit TestEditor(OrbPlugin2* plugin) : PlugGuiEditor(plugin) { rect = {0, 0, 242, 548}; }
    ~TestEditor() override { close(); }

    int32_t open(void* parentWindow) override;
    // The destructor calls this too, so a repeated call has to find nothing left: the pointers are
    // null after the first. The frame goes before the picture is released, because the bitmap view
    // still points to that picture.
    void close() override {
        delete frame;
        frame = nullptr;
        controls.clear();
        popup = nullptr;
        if (viewPicture) viewPicture->release();
        viewPicture = nullptr;
    }
    void update() override;
    void valueChanged(PlugDrawContext*, PlugControl* control) override;

private:
    // Takes the control as parameter `controls.size()`'s.
    template <class Control> Control* add(Control* control, PlugViewContainer* container = nullptr) {
        // The position taken here is the parameter number, so the calls must come in parameter
        // order. Returning the concrete type lets the caller go on to set colours or entries.
        controls.push_back(control);
        if (container) container->addView(control);
        else frame->addView(control);
        return control;
    }

    std::vector<PlugControl*> controls;
    PlugPopupMenu* popup = nullptr;
    PlugBitmap* viewPicture = nullptr;  // the bitmap view keeps it without retaining it
};

class TestEditorPlugin : public OrbPlugin2 {
public:
    explicit TestEditorPlugin(OrbHostCallback host) : OrbPlugin2(host, 1, kParameters) {
        setUniqueId(0x4B744564);  // 'KtEd'
        setInputCount(2);
        setOutputCount(2);
        new TestEditor(this);  // registers itself as the editor
    }
    void processAdd(float**, float**, int32_t) noexcept override {}
    // Stores the value before telling the editor, so that getParameter already answers the new
    // one. An index outside 0 to 39 is ignored, which keeps the write inside `values`.
    void setParameter(int32_t index, float value) override {
        if (index < 0 || index >= kParameters) return;
        values[index] = value;
        if (editor) static_cast<PlugGuiEditor*>(editor)->setParameter(index, value);
    }
    float getParameter(int32_t index) override { return index >= 0 && index < kParameters ? values[index] : 0.0f; }
    void getParamDisplay(int32_t index, char* text) override { floatToText(getParameter(index), text); }
    float values[kParameters] = {};
};

// Holds the creator's reference to each bitmap until open() returns. Every call makes a new
// object, even for a number asked for before; controls that share one take it from a local such as
// knobBack.
class Bitmaps {
public:
    PlugBitmap* operator()(int32_t number) {
        held.push_back(new PlugBitmap(number));
        return held.back();
    }
    // The controls keep what they need; the editor's own references go.
    ~Bitmaps() {
        for (PlugBitmap* b : held) b->release();
    }

private:
    std::vector<PlugBitmap*> held;
};

int32_t TestEditor::open(void* parentWindow) {
    PlugGuiEditor::open(parentWindow);
    Bitmaps bmp;
    PlugBitmap* background = bmp(kBackground);
    PlugBitmap* knobBack = bmp(kKnobBack);
    PlugBitmap* knobHandle = bmp(kKnobHandle);
    PlugBitmap* digitsDown = bmp(kDigitsDown);
    PlugBitmap* digitsAcross = bmp(kDigitsAcross);
    // Has to exist before the first add, which hands the control to the frame unless a container
    // is given.
    frame = new PlugFrame({0, 0, 548, 242}, parentWindow, this);
    frame->setBackground(background);
    controls.clear();
    PlugControlListener* l = this;
    // Three digits 8 pixels wide, starting at the display's left edge 440: the last begins at 456
    // and ends at the right edge 464.
    const int32_t digitX[] = {440, 448, 456}, digitY[] = {24, 24, 24};
    // 0 to 14: knobs, switches, buttons and displays along the top
    add(new PlugKnob({10, 10, 50, 50}, l, 0, knobBack, knobHandle, {0, 0}));
    add(new PlugFilmstripKnob({60, 14, 92, 46}, l, 1, kFilmKnobImages, kFilmKnobSize, bmp(kFilmKnob), {0, 0}));
    add(new PlugLineKnob({100, 10, 140, 50}, l, 2, knobBack, knobHandle, {0, 0}));
    add(new PlugVerticalSwitch({150, 20, 170, 40}, l, 3, kSwitchImages, kSwitchSize, 3, bmp(kSwitch), {0, 0}));
    add(new PlugHorizontalSwitch({180, 20, 200, 40}, l, 4, kSwitchImages, kSwitchSize, 3, bmp(kSwitch), {0, 0}));
    add(new PlugRockerSwitch({210, 22, 240, 37}, l, 5, kRockerHeight, bmp(kRocker), {0, 0}));
    add(new PlugToggleButton({250, 20, 270, 40}, l, 6, bmp(kToggle)));
    add(new PlugFilmstripButton({280, 22, 304, 38}, l, 7, kButtonHeight, bmp(kButton), {0, 0}));
    add(new PlugMomentaryButton({310, 22, 334, 38}, l, 8, kButtonHeight, bmp(kButton), {0, 0}));
    add(new PlugAnimation({340, 18, 364, 42}, l, 9, kAnimationImages, kAnimationSize, bmp(kAnimation), {0, 0}))->open();
    add(new PlugFilmstripView({370, 25, 430, 35}, l, 10, kStripImages, kStripHeight, bmp(kStrip), {0, 0}));
    add(new PlugDigitDisplay({440, 24, 464, 36}, l, 11, 0, 3, digitX, digitY, kDigitWidth, kDigitHeight, digitsDown));
    add(new PlugMeter({480, 10, 490, 90}, bmp(kMeterOn), bmp(kMeterOff), 20, kPlugMeterVertical));
    add(new PlugMeter({495, 10, 505, 90}, bmp(kMeterOn), nullptr, 10, kPlugMeterVertical));
    add(new PlugSplash({515, 10, 535, 30}, l, 14, bmp(kSplash), {200, 90, 320, 150}, {0, 0}));
    // 15 to 30: sliders, text controls and extensions
    add(new PlugVerticalSlider({10, 60, 26, 160}, l, 15, 60, 152, bmp(kVSliderHandle), bmp(kVSliderBack), {0, 0}));
    add(new PlugVerticalSlider({30, 60, 46, 160}, l, 16, 60, 152, bmp(kVSliderHandle), bmp(kVSliderBack), {0, 0},
                               kPlugSliderDown));
    add(new PlugHorizontalSlider({60, 70, 160, 86}, l, 17, 60, 152, bmp(kHSliderHandle), bmp(kHSliderBack), {0, 0}));
    add(new PlugHorizontalSlider({60, 95, 160, 111}, l, 18, 60, 152, bmp(kHSliderHandle), bmp(kHSliderBack), {0, 0},
                                 kPlugSliderLeft));
    add(new PlugValueDisplay({170, 60, 230, 76}, bmp(kDisplayBack), 0));
    auto* shadowed = add(new PlugValueDisplay({170, 80, 230, 96}, nullptr, kPlugShadowText));
    shadowed->setBackColor(kPlugBlue);
    auto* bordered = add(new PlugValueDisplay({240, 60, 300, 76}, nullptr, kPlugBorder));
    bordered->setBackColor(kPlugGrey);
    bordered->setFrameColor(kPlugBlack);
    bordered->setFontColor(kPlugYellow);
    auto* inverted = add(new PlugValueDisplay({240, 80, 300, 96}, nullptr, kPlugBorderInverted));
    inverted->setBackColor(kPlugWhite);
    inverted->setFrameColor(kPlugBlack);
    inverted->setFontColor(kPlugBlack);
    inverted->setTextAlign(2);
    add(new PlugTextEdit({310, 60, 370, 76}, l, 23, "Text", bmp(kDisplayBack), 0));
    popup = add(new PlugPopupMenu({310, 80, 370, 96}, l, 24, bmp(kDisplayBack), bmp(kPopupPressed),
                                        kPlugPopupCheckCurrent));
    for (const char* entry : {"Saw", "-", "Square", "Sine"}) popup->addEntry(entry);
    add(new PlugParamTextEdit({380, 60, 440, 76}, l, 25, bmp(kDisplayBack), {0, 0}, getPlugin(), 8));
    add(new PlugBackdropSwitch({380, 80, 396, 96}, l, 26, kLampImages, kLampSize, kLampImages, bmp(kLamp), {0, 0},
                               background));
    add(new PlugStripSlider({60, 120, 120, 130}, l, 27, kStripHeight, kStripImages, bmp(kStrip), {0, 0}, 1, false, true));
    add(new PlugStripSlider({130, 120, 190, 130}, l, 28, kStripHeight, kStripImages, bmp(kStrip), {0, 0}, 1, true, false));
    add(new PlugDigitDial({200, 120, 224, 132}, l, 29, 0, 100, 3, kDigitWidth, kDigitWidth, kDigitHeight, digitsAcross));
    // Not made through bmp, whose reference ends with open() while the view still needs the
    // picture; close() releases this one.
    viewPicture = new PlugBitmap(kDisplayBack);
    add(new PlugBitmapView({230, 115, 290, 131}, viewPicture, {0, 0}));
    // 31 to 39: inside a container along the bottom
    auto* container = new PlugViewContainer({0, 170, 548, 242}, frame, background, false);
    frame->addView(container);
    auto* handleSlider = add(new PlugHandleSlider({20, 180, 120, 194}, l, 31, 20, 110, bmp(kHandle), {0, 0},
                                                  kPlugSliderRight), container);
    handleSlider->setCompanionView(container);
    add(new PlugKnob({140, 175, 180, 215}, l, 32, knobBack, knobHandle, {0, 0}), container);
    add(new PlugFilmstripKnob({190, 180, 222, 212}, l, 33, kFilmKnobImages, kFilmKnobSize, bmp(kFilmKnob), {0, 0}),
        container);
    add(new PlugVerticalSwitch({240, 185, 260, 205}, l, 34, kSwitchImages, kSwitchSize, 3, bmp(kSwitch), {0, 0}), container);
    add(new PlugToggleButton({270, 185, 290, 205}, l, 35, bmp(kToggle)), container);
    add(new PlugValueDisplay({300, 185, 360, 201}, bmp(kDisplayBack), 0), container);
    add(new PlugLineKnob({370, 175, 410, 215}, l, 37, knobBack, nullptr, {0, 0}), container);
    add(new PlugMomentaryButton({420, 187, 444, 203}, l, 38, kButtonHeight, bmp(kButton), {0, 0}), container);
    add(new PlugDigitDial({460, 185, 484, 197}, l, 39, 0, 100, 3, kDigitWidth, kDigitWidth, kDigitHeight, digitsAcross),
        container);
    // Comes last, when `controls` and popup are complete, so that a newly opened editor starts
    // from the plug-in's present values.
    update();
    return 1;
}

// After close() the list is empty and popup null, so a call then does nothing.
void TestEditor::update() {
    auto* plugin = getPlugin();
    for (size_t i = 0; i < controls.size(); ++i) controls[i]->setValue(plugin->getParameter(int32_t(i)));
    // The cast cuts off the fraction: a value of 0.75 selects 0, and only 1.0 reaches 1.
    if (popup) popup->setCurrent(int32_t(popup->getValue()));
}

void TestEditor::valueChanged(PlugDrawContext*, PlugControl* control) {
    getPlugin()->setParameterAutomated(control->getTag(), control->getValue());
}

}  // namespace

LUMISEL_PLUGIN_ENTRY(OrbPluginRecord*, test_editor_main, (OrbHostCallback host)) {
    return orb_plugin_main<TestEditorPlugin>(host);
}
