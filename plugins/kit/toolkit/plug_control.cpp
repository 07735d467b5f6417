/*
 * Implements what the value controls share: dirty tracking, telling the listener, click tests and
 * bitmap drawing. Dirtiness is only a difference between value and drawnValue, so a draw must end
 * by making them equal; until then tellIfDirty tells again on each tracking pass.
 */
#include "plugins/kit/toolkit/plug_control.h"

#include "plugins/kit/toolkit/plug_bitmap.h"
#include "plugins/kit/toolkit/plug_frame.h"
#include "plugins/kit/toolkit/plug_gui_editor.h"

PlugControl::PlugControl(const PlugRect& size, PlugControlListener* listener, int32_t tag)
    : PlugView(size), listener(listener), tag(tag) {
    transparent = false;
    mouseEnabled = true;
}

void PlugControl::setDirty(bool flag) {
    if (flag) drawnValue = value == -1.0f ? 0.0f : -1.0f;
    else drawnValue = value;
}

void PlugControl::waitIdle() {
    if (frame && frame->getEditor()) frame->getEditor()->wait();
}

void PlugControl::tellIfDirty(PlugDrawContext* context) {
    if (isDirty()) tell(context);
}

void PlugControl::tell(PlugDrawContext* context) {
    if (listener) listener->valueChanged(context, this);
}

bool PlugControl::leftPressed(PlugDrawContext* context) {
    return mouseEnabled && (context->getMouseButtons() & kPlugLeftButton);
}

bool PlugControl::takeAltDefault(PlugDrawContext* context, int32_t buttons) {
    // Compares the whole mask, so another button or modifier held as well makes this fail.
    if (buttons != kAltClick) return false;
    value = defaultValue;
    tellIfDirty(context);
    return true;
}

void PlugControl::drawBitmap(PlugBitmap* bitmap, PlugDrawContext* context, const PlugRect& rect, PlugPoint offset) {
    if (!bitmap) return;
    if (transparent && !earlyBuild()) bitmap->drawTransparent(context, rect, offset);
    else bitmap->draw(context, rect, offset);
}

PlugBitmapRef::PlugBitmapRef(PlugBitmap* bitmap) : bitmap(bitmap) {
    if (bitmap) bitmap->retain();
}

PlugBitmapRef::~PlugBitmapRef() {
    if (bitmap) bitmap->release();
}

void PlugBitmapRef::reset(PlugBitmap* newBitmap) {
    // Retaining first matters when both are the same bitmap with one reference: the count goes 1,
    // 2, 1 instead of reaching 0 and deleting it.
    if (newBitmap) newBitmap->retain();
    if (bitmap) bitmap->release();
    bitmap = newBitmap;
}
