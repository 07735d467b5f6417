/*
 * Puts up a window with one background picture, three knobs and three displays, and carries values
 * between it and the plug-in. A knob move enters valueChanged, goes out as automation and returns
 * through update, which copies each parameter to its display and knob. Views exist only between
 * open and close, so idle and update check for a frame before they touch one.
 */
#include "plugins/effects/roomshine/reverb_editor.h"

#include "platform/win/win.h"
#include "plugins/kit/orb_plugin.h"

namespace win = plat::win;

namespace {
enum : int32_t { kBackground = 100, kHandle = 101, kDecayHandle = 102 };
// These tags are also parameter indices, so a control's tag can be handed straight to the plug-in.
enum : int32_t { kSize = 0, kDecay = 1, kDamp = 2 };
constexpr PlugColor kDisplayText{0, 255, 50, 0};
}  // namespace

ReverbEditor::ReverbEditor(OrbPlugin* plugin) : PlugEditor(plugin) { plugin->setEditor(this); }

ReverbEditor::~ReverbEditor() { close(); }

int32_t ReverbEditor::getRect(PlugEditorRect** out) {
    *out = &rect;
    return 1;
}

int32_t ReverbEditor::open(void* parentWindow) {
    close();  // a second open without a close builds anew
    systemWindow = parentWindow;
    background = std::make_unique<rev1::PlugBitmap>(kBackground);
    handle = std::make_unique<rev1::PlugBitmap>(kHandle);
    decayHandle = std::make_unique<rev1::PlugBitmap>(kDecayHandle);
    // The editor rectangle runs top, left, bottom, right, so height comes first: a 300 by 88
    // picture gives {0, 0, 88, 300}. The frame's rectangle below puts width first.
    rect = {0, 0, int16_t(background->height()), int16_t(background->width())};
    frame = new rev1::PlugFrame({0, 0, background->width(), background->height()}, parentWindow);
    frame->setBackground(background.get());
    auto display = [&](const PlugRect& r) {
        auto* d = new rev1::PlugValueDisplay(r);
        d->setFont(1);
        d->setFontColor(kDisplayText);
        d->setBackColor(kPlugBlack);
        frame->addView(d);
        return d;
    };
    auto knob = [&](const PlugRect& r, int32_t tag, rev1::PlugBitmap* knobHandle) {
        auto* k = new rev1::PlugKnob(r, &listener, tag, background.get(), knobHandle, {r.left, r.top});
        frame->addView(k);
        return k;
    };
    sizeDisplay = display({49, 18, 95, 32});
    dampDisplay = display({211, 18, 257, 32});
    decayDisplay = display({130, 18, 176, 32});
    sizeKnob = knob({82, 38, 106, 62}, kSize, handle.get());
    dampKnob = knob({190, 38, 214, 62}, kDamp, handle.get());
    decayKnob = knob({137, 50, 161, 74}, kDecay, decayHandle.get());
    // The new controls hold no parameter values yet; the update asked for here copies them in.
    postUpdate();
    return 1;
}

void ReverbEditor::close() {
    // The frame goes before the bitmaps, since its views point at them without owning them.
    delete frame;
    frame = nullptr;
    sizeKnob = dampKnob = decayKnob = nullptr;
    sizeDisplay = dampDisplay = decayDisplay = nullptr;
    background.reset();
    handle.reset();
    decayHandle.reset();
}

void ReverbEditor::idle() {
    PlugEditor::idle();
    if (!frame || !frame->systemWindow()) return;
    const win::WinId window = frame->systemWindow();
    const plat::gfx::DcId dc = win::get_dc(window);
    {
        // The inner scope ends the context before its device context is released.
        rev1::PlugDrawContext context(frame, dc, window);
        frame->redrawIfDirty(&context);
    }
    win::release_dc(window, dc);
}

void ReverbEditor::update() {
    if (!frame) return;
    const struct {
        rev1::PlugControl* display;
        rev1::PlugControl* knob;
        int32_t index;
    } pairs[] = {{sizeDisplay, sizeKnob, kSize}, {dampDisplay, dampKnob, kDamp}, {decayDisplay, decayKnob, kDecay}};
    for (const auto& p : pairs) {
        const float value = effect->getParameter(p.index);
        p.display->setValue(value);
        p.knob->setValue(value);
    }
}

void ReverbEditor::Listener::valueChanged(rev1::PlugControl* control) {
    const int32_t tag = control->getTag();
    if (tag < kSize || tag > kDamp) return;
    editor->effect->setParameterAutomated(tag, control->getValue());
    editor->update();
}
