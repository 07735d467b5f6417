/*
 * Keeps the host running and the picture current around a frame that the concrete editor creates.
 * Opening records the parent window and asks for an update, idling redraws the frame's dirty
 * views, and a control's mouse loop comes back here through wait.
 */
#include "plugins/kit/toolkit/plug_gui_editor.h"

#include "platform/base/clock.h"
#include "plugins/kit/orb_plugin2.h"
#include "plugins/kit/toolkit/plug_frame.h"

PlugGuiEditor::PlugGuiEditor(OrbPlugin2* plugin, PlugToolkitBuild build)
    : PlugEditor(plugin), lastIdleTime(plat::clock_ms()), plugin(plugin), build(build) {
    if (build == PlugToolkitBuild::kd4) waitEvent = std::make_unique<plat::Event>(false, false, "wait event plugs");
    if (plugin) plugin->setEditor(this);
}

// The frame belongs to the editor; a derived class that destroys it earlier must set the pointer
// to null.
PlugGuiEditor::~PlugGuiEditor() { delete frame; }

int32_t PlugGuiEditor::getRect(PlugEditorRect** out) {
    *out = &rect;
    return 1;
}

int32_t PlugGuiEditor::open(void* parentWindow) {
    postUpdate();
    systemWindow = parentWindow;
    return 0;
}

void PlugGuiEditor::idle() {
    PlugEditor::idle();
    if (frame) frame->idleRedraw();
}

void PlugGuiEditor::setParameter(int32_t, float) { postUpdate(); }

void PlugGuiEditor::redraw(const PlugRect*) {
    if (frame) frame->redrawView(nullptr);
}

void PlugGuiEditor::wait() {
    // Differences of unsigned ticks, so that the 32-bit wrap does not stop the pacing.
    uint32_t now = plat::clock_ms();
    switch (build) {
    case PlugToolkitBuild::kb3:
        if (now - lastIdleTime < 100) {
            plat::sleep_ms(10);
            // The pause is added by hand: 45 ms since the last idle counts as 55 and goes on to
            // the host, 30 counts as 40 and returns.
            now += 10;
            if (now - lastIdleTime < 50) return;
        }
        break;
    case PlugToolkitBuild::kd4:
        if (now - lastIdleTime < 100) {
            waitEvent->wait(10);
            now += 10;
        }
        break;
    case PlugToolkitBuild::zeph:
        if (now - lastIdleTime < 50) return;
        lastIdleTime = now;
        idle();
        if (plugin) plugin->hostIdle();
        return;
    }
    lastIdleTime = now;
    if (plugin) plugin->hostIdle();
}
