#pragma once
// A view that groups other views inside a frame: drawn together over an optional
// background (taken from the container's own position in it, so a picture of the whole
// frame can serve), optionally through an offscreen surface, and redrawn whole when any
// child is dirty. Clicks go to the last added child whose mouse area holds the point.
// Children draw in frame coordinates, so the offscreen matches the screen only for a
// container at the frame's origin.

#include "plugins/kit/toolkit/plug_view.h"

class PlugBitmap;

class PlugViewContainer : public PlugView {
public:
    // The background is kept as given: neither retained nor released.
    PlugViewContainer(const PlugRect& size, PlugFrame* frame, PlugBitmap* background, bool useOffscreen);
    ~PlugViewContainer() override;

    void draw(PlugDrawContext* context) override;
    void mouse(PlugDrawContext* context, PlugPoint where) override;
    void redrawIfDirty(PlugDrawContext* context) override;
    void loseFocus() override;
    void takeFocus() override;
    // Sets the view's mouse flag and area, then adds it; a null view is refused.
    virtual bool addViewWithArea(PlugView* view, const PlugRect& area, bool mouseEnabled);
    // The child's frame becomes the container's frame.
    virtual bool addView(PlugView* view);
    // Takes out every entry of the view and destroys it.
    virtual void removeView(PlugView* view);
    virtual void removeAllViews();

    int childCount() const;

private:
    struct Entry {
        PlugView* view;
        Entry* next;
        Entry* previous;
    };

    Entry* first = nullptr;
    Entry* last = nullptr;
    PlugBitmap* background;
    bool useOffscreen;
};
