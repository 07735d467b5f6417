/*
 * Hosts the editor's views in a child window of the given parent, or describes a window for the
 * host to provide. windowProc finds the frame through the window's user data and passes paints and
 * presses on. Views are drawn in the order they were added and tried for clicks in reverse, so the
 * one on top is asked first; a modal view takes clicks and dirty redraws for itself. Redraws
 * outside a paint message get the device themselves and wrap it in a short-lived context. Frames
 * with a child window share one window class, counted by use.
 */
#include "plugins/kit/toolkit/plug_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/gfx/gfx.h"
#include "platform/win/win.h"
#include "plugins/kit/orb_plugin2.h"
#include "plugins/kit/toolkit/plug_bitmap.h"
#include "plugins/kit/toolkit/plug_draw_context.h"
#include "plugins/kit/toolkit/plug_gui_editor.h"

namespace gfx = plat::gfx;
namespace win = plat::win;

namespace {
int g_frameClassUses = 0;  // frame windows of this library
}  // namespace

std::string plug_frame_class_name() {
    // The module handle is part of the name, so libraries loaded into the same process do not
    // share a class: handle 0x10000000 gives "Plugin10000000".
    char name[32];
    std::snprintf(name, sizeof name, "Plugin%08x", orb_library_module().v);
    return name;
}

bool plug_acquire_frame_class(win::WndProc proc, bool arrowCursor) {
    // Only the first use registers; later calls just add to the count, and their procedure and
    // cursor are ignored. A failed registration is not counted, so it must not be released.
    if (g_frameClassUses == 0) {
        win::ClassInfo info;
        info.name = plug_frame_class_name();
        info.proc = proc;
        info.instance = orb_library_module().v;
        if (arrowCursor) info.cursor = win::system_cursor(win::Idc::Arrow);
        // Windows takes a system colour plus one as a class background, which keeps colour 0 apart
        // from no background.
        info.background = gfx::GdiId{uint32_t(gfx::SysColor::BtnFace) + 1};
        if (!win::register_class(info)) return false;
    }
    ++g_frameClassUses;
    return true;
}

void plug_release_frame_class() {
    // The last release unregisters the class. Windows refuses that while a window of the class
    // exists, so the window has to be destroyed first.
    if (g_frameClassUses > 0 && --g_frameClassUses == 0)
        win::unregister_class(plug_frame_class_name(), orb_library_module().v);
}

PlugFrame::PlugFrame(const PlugRect& size, void* parent, PlugGuiEditor* editor)
    : PlugView(size), editor(editor), parentWindow(plug_window_of(parent)), open(true) {
    if (!parentWindow) return;
    classHeld = plug_acquire_frame_class(windowProc, true);
    if (!classHeld) return;
    win::CreateInfo info;
    info.class_name = plug_frame_class_name();
    info.title = "Window";
    info.style = win::Style::Child | win::Style::Visible;
    info.x = 0;
    info.y = 0;
    info.width = size.width();
    info.height = size.height();
    info.parent = parentWindow;
    info.instance = orb_library_module().v;
    childWindow = win::create_window(info);
    // Set only once the window exists, so messages sent during its creation find no frame and get
    // just the default handling.
    if (childWindow) win::set_window_long_ptr(childWindow, win::Gwl::UserData, reinterpret_cast<intptr_t>(this));
}

PlugFrame::PlugFrame(const PlugRect& size, const char* title, PlugGuiEditor* editor, int32_t style)
    : PlugView(size), editor(editor), hostWindow(true), description(new PlugWindowDescription{}) {
    // Copies at most one character less than the field holds; the zeroed description supplies the
    // terminator for a longer title.
    std::strncpy(description->title, title ? title : "", sizeof description->title - 1);
    description->left = int16_t(size.left);
    description->top = int16_t(size.top);
    description->width = int16_t(size.width());
    description->height = int16_t(size.height());
    description->style = style;
}

PlugFrame::~PlugFrame() {
    // Comes first because the focused view may be among the views deleted below. The modal view is
    // only forgotten: the frame deletes just what is in its list.
    if (focusView) focusView->loseFocus();
    focusView = nullptr;
    modalView = nullptr;
    for (PlugView* view : views) delete view;
    views.clear();
    if (background) background->release();
    if (childWindow) {
        // Cleared before the window is destroyed, so the destroy message no longer reaches this
        // half-dismantled frame.
        win::set_window_long_ptr(childWindow, win::Gwl::UserData, 0);
        win::destroy_window(childWindow);
    }
    if (classHeld) plug_release_frame_class();
    // Needs the description, which is therefore deleted last.
    if (hostWindow) closeHostWindow();
    delete description;
}

intptr_t PlugFrame::windowProc(win::WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    auto* frame = reinterpret_cast<PlugFrame*>(win::window_long_ptr(win, win::Gwl::UserData));
    if (frame) {
        switch (msg) {
        case win::Msg::Destroy:
            // The window went away from outside; from here on redrawIfDirty and idleRedraw do
            // nothing.
            frame->open = false;
            frame->parentWindow = {};
            break;
        case win::Msg::Paint: plug_frame_paint<PlugDrawContext>(frame, win); break;
        case win::Msg::LButtonDown:
        case win::Msg::RButtonDown: plug_frame_press<PlugDrawContext>(frame, win, lp); break;
        default: break;
        }
    }
    return win::default_window_proc(win, msg, wp, lp);
}

void PlugFrame::draw(PlugDrawContext* context) {
    // Lets idleRedraw start: until the first full draw it holds back.
    neverDrawn = false;
    if (background) background->draw(context, {0, 0, background->width(), background->height()});
    for (PlugView* view : views) view->draw(context);
    if (modalView) modalView->draw(context);
}

void PlugFrame::mouse(PlugDrawContext* context, PlugPoint where) {
    // Done before the modal check, so a press outside the focused view ends its focus even when
    // the modal view then swallows the press.
    if (focusView && !focusView->getViewSize().pointInside(where)) {
        focusView->loseFocus();
        focusView = nullptr;
    }
    if (modalView) {
        if (modalView->getViewSize().pointInside(where)) modalView->mouse(context, where);
        return;
    }
    // The earlier build hands the click to the topmost view under it, which ignores it when
    // its mouse is off; the views below get nothing.
    const bool early = editor && editor->getBuild() != PlugToolkitBuild::kb3;
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        PlugView* view = *it;
        if (!view->getViewSize().pointInside(where)) continue;
        if (view->isMouseEnabled()) {
            // Returns at once, without touching the iterator again, since the view may add or
            // remove views while it handles the press.
            view->mouse(context, where);
            return;
        }
        if (early) return;
    }
}

void PlugFrame::redrawIfDirty(PlugDrawContext* context) {
    if (!open) return;
    if (modalView) {
        // The views underneath are not asked while a modal view is set, so their changes wait
        // until it is gone.
        modalView->redrawIfDirty(context);
        return;
    }
    for (PlugView* view : views) view->redrawIfDirty(context);
}

bool PlugFrame::addView(PlugView* view) {
    try {
        if (views.size() == views.capacity()) views.reserve(views.size() + 10);
        views.push_back(view);
    } catch (const std::bad_alloc&) {
        // The view was not added and its frame not set, so it still belongs to the caller.
        return false;
    }
    view->setFrame(this);
    return true;
}

bool PlugFrame::removeView(PlugView* view) {
    const auto it = std::find(views.begin(), views.end(), view);
    // Takes the view out without deleting it, so the caller owns it from then on. The answer is
    // true even for a view that was not held.
    if (it != views.end()) views.erase(it);
    return true;
}

bool PlugFrame::holds(PlugView* view) const { return std::find(views.begin(), views.end(), view) != views.end(); }

void PlugFrame::setBackground(PlugBitmap* bitmap) {
    if (background) background->release();
    background = bitmap;
    if (background) background->retain();
}

bool PlugFrame::setModalView(PlugView* view) {
    // Only one modal view at a time: a second is refused until null has cleared the first.
    if (view && modalView) return false;
    modalView = view;
    return true;
}

void PlugFrame::redrawView(PlugView* view) {
    // Without a window of its own the frame has nothing to draw on (a null window's device
    // would be the whole screen).
    if (!childWindow) return;
    const gfx::DcId dc = win::get_dc(childWindow);
    {
        // The inner block ends the context before the device is released, because its destructor
        // still selects the old objects into that device.
        PlugDrawContext context(this, dc, childWindow);
        // Null or a view that is not directly in the list redraws the whole frame.
        if (view && holds(view)) view->draw(&context);
        else draw(&context);
    }
    win::release_dc(childWindow, dc);
}

void PlugFrame::idleRedraw() {
    if (!open || neverDrawn || !childWindow) return;
    const gfx::DcId dc = win::get_dc(childWindow);
    {
        PlugDrawContext context(this, dc, childWindow);
        redrawIfDirty(&context);
    }
    win::release_dc(childWindow, dc);
}

bool PlugFrame::closeHostWindow() {
    // Clearing parentWindow below makes a second call answer false, so the plug-in is asked to
    // close the window only once.
    if (!hostWindow || !open || !parentWindow) return false;
    if (editor && editor->getPlugin()) editor->getPlugin()->closeWindow(description);
    parentWindow = {};
    return true;
}
