/*
 * Groups child views in a doubly linked list that orders both drawing and clicks. Drawing runs
 * from first to last, so later children cover earlier ones, and clicks run backwards, so the child
 * on top is asked first. The container owns its children and deletes them on removal or on its own
 * destruction, so a listed view must not be deleted elsewhere.
 */
#include "plugins/kit/toolkit/plug_view_container.h"

#include <new>

#include "plugins/kit/toolkit/plug_bitmap.h"
#include "plugins/kit/toolkit/plug_draw_context.h"

PlugViewContainer::PlugViewContainer(const PlugRect& size, PlugFrame* frame, PlugBitmap* background, bool useOffscreen)
    : PlugView(size), background(background), useOffscreen(useOffscreen) {
    setFrame(frame);
}

PlugViewContainer::~PlugViewContainer() { removeAllViews(); }

void PlugViewContainer::draw(PlugDrawContext* context) {
    // If the surface object cannot be allocated, the children draw straight into the given
    // context.
    PlugOffscreen* surface = useOffscreen ? new (std::nothrow) PlugOffscreen(frame, size.width(), size.height(), kPlugBlack) : nullptr;
    PlugDrawContext* target = surface ? surface : context;
    if (background) background->draw(target, size, {size.left, size.top});
    for (Entry* e = first; e; e = e->next) e->view->draw(target);
    if (surface) {
        surface->copyTo(context, size);
        delete surface;
    }
}

void PlugViewContainer::mouse(PlugDrawContext* context, PlugPoint where) {
    for (Entry* e = last; e; e = e->previous) {
        PlugRect area;
        e->view->getMouseArea(area);
        // A disabled child is passed over, and the click can still reach one beneath it.
        if (e->view->isMouseEnabled() && area.pointInside(where)) {
            e->view->mouse(context, where);
            return;
        }
    }
}

void PlugViewContainer::redrawIfDirty(PlugDrawContext* context) {
    for (Entry* e = first; e; e = e->next)
        if (e->view->isDirty()) {
            // One full draw covers every child, so the search stops at the first dirty one.
            draw(context);
            return;
        }
}

void PlugViewContainer::loseFocus() {
    for (Entry* e = first; e; e = e->next) e->view->loseFocus();
}

void PlugViewContainer::takeFocus() {
    for (Entry* e = first; e; e = e->next) e->view->takeFocus();
}

bool PlugViewContainer::addViewWithArea(PlugView* view, const PlugRect& area, bool mouseEnabled) {
    if (!view) return false;
    view->setMouseEnabled(mouseEnabled);
    view->setMouseArea(area);
    return addView(view);
}

bool PlugViewContainer::addView(PlugView* view) {
    if (!view) return false;
    // The new entry takes the old `last` as its predecessor before `last` moves. If allocation
    // fails, the view still belongs to the caller.
    Entry* entry = new (std::nothrow) Entry{view, nullptr, last};
    if (!entry) return false;
    if (last) last->next = entry;
    else first = entry;
    last = entry;
    view->setFrame(frame);
    return true;
}

void PlugViewContainer::removeView(PlugView* view) {
    bool found = false;
    for (Entry* e = first; e;) {
        // Read before the entry is deleted.
        Entry* next = e->next;
        if (e->view == view) {
            (e->previous ? e->previous->next : first) = e->next;
            (e->next ? e->next->previous : last) = e->previous;
            delete e;
            found = true;
        }
        e = next;
    }
    // A view added twice has two entries, so it is deleted once, after all of them are unlinked.
    if (found) delete view;
}

void PlugViewContainer::removeAllViews() {
    while (first) {
        Entry* e = first;
        first = e->next;
        delete e->view;
        delete e;
    }
    last = nullptr;
}

int PlugViewContainer::childCount() const {
    int count = 0;
    for (Entry* e = first; e; e = e->next) ++count;
    return count;
}
