#pragma once
// The reverb's editor on the older toolkit revision: three knobs and three value displays for
// Size, Decay and Damp over one picture; the other parameters are left to the host's generic
// view. Knob moves reach the host as automation; the host's changes show at the next idle or
// the frame's own 50 ms redraw.

#include <cstdint>
#include <memory>

#include "plugins/kit/plug_editor.h"
#include "plugins/kit/revision1/plug_rev1.h"

class OrbPlugin;

class ReverbEditor : public PlugEditor {
public:
    // Becomes the plug-in's editor.
    explicit ReverbEditor(OrbPlugin* plugin);
    ~ReverbEditor() override;

    // All zero until the first open.
    int32_t getRect(PlugEditorRect** rect) override;
    int32_t open(void* parentWindow) override;
    void close() override;
    void idle() override;
    void update() override;

private:
    class Listener : public rev1::PlugControlListener {
    public:
        explicit Listener(ReverbEditor* editor) : editor(editor) {}
        void valueChanged(rev1::PlugControl* control) override;

    private:
        ReverbEditor* editor;
    };

    Listener listener{this};
    PlugEditorRect rect{0, 0, 0, 0};
    rev1::PlugFrame* frame = nullptr;
    rev1::PlugKnob* sizeKnob = nullptr;
    rev1::PlugKnob* dampKnob = nullptr;
    rev1::PlugKnob* decayKnob = nullptr;
    rev1::PlugValueDisplay* sizeDisplay = nullptr;
    rev1::PlugValueDisplay* dampDisplay = nullptr;
    rev1::PlugValueDisplay* decayDisplay = nullptr;
    // Loaded by open and kept while the frame lives: the revision's views do not own them.
    std::unique_ptr<rev1::PlugBitmap> background, handle, decayHandle;
};
