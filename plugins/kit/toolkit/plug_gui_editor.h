#pragma once
// The editor base of the bitmap toolkit: the rectangle the host asks for, the frame window
// that the concrete editor builds in its open, redraws of dirty views at idle, and `wait`,
// which a control calls while it tracks the mouse so that the host keeps running.
//
// `wait` is paced per library build: KB-3 sleeps 10 ms and idles the host from 50 ms after
// the last idle on; KD-4 waits up to 10 ms on an event nobody signals and idles the host
// every time; Zeph idles (itself, then the host) only from 50 ms on, without a pause.

#include <cstdint>
#include <memory>

#include "platform/base/sync.h"
#include "plugins/kit/plug_editor.h"
#include "plugins/kit/toolkit/plug_geometry.h"

class OrbPlugin2;
class PlugFrame;

class PlugGuiEditor : public PlugEditor {
public:
    // Registers itself as the plug-in's editor.
    explicit PlugGuiEditor(OrbPlugin2* plugin, PlugToolkitBuild build = PlugToolkitBuild::kb3);
    ~PlugGuiEditor() override;

    int32_t getRect(PlugEditorRect** rect) override;
    // Asks for an update and keeps the window; the concrete editor then builds its frame.
    int32_t open(void* parentWindow) override;
    void idle() override;
    // Called by the plug-in whenever a parameter changed, so that the next idle updates.
    virtual void setParameter(int32_t index, float value);
    // Redraws the whole frame (the area is not used).
    virtual void redraw(const PlugRect* area);

    void wait();

    OrbPlugin2* getPlugin() const { return plugin; }
    PlugFrame* getFrame() const { return frame; }
    PlugToolkitBuild getBuild() const { return build; }
    void* getSystemWindow() const { return systemWindow; }

protected:
    PlugEditorRect rect{0, 0, 0, 0};
    PlugFrame* frame = nullptr;
    uint32_t lastIdleTime;  // platform clock, ms

private:
    OrbPlugin2* plugin;
    PlugToolkitBuild build;
    std::unique_ptr<plat::Event> waitEvent;  // KD-4 only
};
