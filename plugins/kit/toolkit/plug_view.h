#pragma once
// The base of every element of a plug-in editor: where it draws (its size rectangle), where
// it takes clicks (its mouse area), the frame that holds it, and the dirty, mouse-enabled and
// transparent flags. A view lives until the frame or container holding it destroys it.

#include "plugins/kit/toolkit/plug_geometry.h"

class PlugDrawContext;
class PlugFrame;

class PlugView {
public:
    explicit PlugView(const PlugRect& size) : size(size), mouseArea(size) {}
    virtual ~PlugView() = default;
    PlugView(const PlugView&) = delete;
    PlugView& operator=(const PlugView&) = delete;

    virtual void draw(PlugDrawContext*) {}
    // A button went down at `where` (frame coordinates).
    virtual void mouse(PlugDrawContext*, PlugPoint) {}
    virtual void redrawIfDirty(PlugDrawContext* context);
    // Ends or starts a focus the view holds (text entry, popup menu).
    virtual void loseFocus() {}
    virtual void takeFocus() {}
    virtual bool isDirty() { return dirty; }
    virtual void setDirty(bool flag) { dirty = flag; }
    virtual void setMouseEnabled(bool enabled) { mouseEnabled = enabled; }
    virtual bool isMouseEnabled() { return mouseEnabled; }
    virtual void setMouseArea(const PlugRect& area) { mouseArea = area; }
    virtual void getMouseArea(PlugRect& area) { area = mouseArea; }
    virtual void setTransparent(bool flag) { transparent = flag; }
    virtual bool isTransparent() { return transparent; }

    const PlugRect& getViewSize() const { return size; }
    PlugFrame* getFrame() const { return frame; }
    // The build of the editor whose frame holds the view (the current one without an editor).
    PlugToolkitBuild toolkitBuild() const;
    bool earlyBuild() const { return toolkitBuild() != PlugToolkitBuild::kb3; }
    // Set by the frame or container that takes the view.
    void setFrame(PlugFrame* newFrame) { frame = newFrame; }

protected:
    PlugRect size;
    PlugRect mouseArea;
    PlugFrame* frame = nullptr;
    bool dirty = true;
    bool mouseEnabled = true;
    bool transparent = false;
};
