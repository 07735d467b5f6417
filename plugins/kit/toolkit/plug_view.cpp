/*
 * Finds the toolkit build through the frame's editor, with kb3 when there is none, and redraws a
 * view only while it is dirty.
 */
#include "plugins/kit/toolkit/plug_view.h"

#include "plugins/kit/toolkit/plug_frame.h"
#include "plugins/kit/toolkit/plug_gui_editor.h"

PlugToolkitBuild PlugView::toolkitBuild() const {
    const PlugGuiEditor* editor = frame ? frame->getEditor() : nullptr;
    return editor ? editor->getBuild() : PlugToolkitBuild::kb3;
}

void PlugView::redrawIfDirty(PlugDrawContext* context) {
    if (isDirty()) {
        draw(context);
        setDirty(false);
    }
}
