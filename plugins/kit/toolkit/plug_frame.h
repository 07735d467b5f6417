#pragma once
// The frame: the child window of the library's class "Plugin%08x" inside the host's window
// that holds every view of an editor and turns paint and button messages into draw and
// mouse calls. Views are kept in the order they were added: drawn first to last, tried for
// clicks last to first. A modal view takes every click and draws over everything; a focus
// view (text entry, popup menu) loses its focus on a click outside it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/types.h"
#include "platform/win/painting/paint.h"
#include "platform/win/types.h"
#include "plugins/kit/toolkit/plug_view.h"

class PlugBitmap;
class PlugGuiEditor;

// The window description handed to the host's window calls.
struct PlugWindowDescription {
    char title[128];
    int16_t left;
    int16_t top;
    int16_t width;
    int16_t height;
    int32_t style;
    int32_t reserved[3];  // 0
    uint8_t unset[104];
};
static_assert(sizeof(PlugWindowDescription) == 256);
static_assert(offsetof(PlugWindowDescription, left) == 128);
static_assert(offsetof(PlugWindowDescription, height) == 134);
static_assert(offsetof(PlugWindowDescription, style) == 136);
static_assert(offsetof(PlugWindowDescription, reserved) == 140);

// The library's frame window class, shared by the toolkit revisions: "Plugin%08x" of the
// library's module handle, registered with the first frame window of the library and
// unregistered with the last. Answers false when the class cannot be registered.
std::string plug_frame_class_name();
bool plug_acquire_frame_class(plat::win::WndProc proc, bool arrowCursor);
void plug_release_frame_class();

// The frame window messages both revisions handle alike, each over a context of its own for
// the one message: a paint (only with an update region) draws the frame, a button press
// hands the frame the point of the message.
template <class Context, class Frame> void plug_frame_paint(Frame* frame, plat::win::WinId window) {
    if (!plat::win::update_rect(window, nullptr, false)) return;
    plat::win::PaintInfo paint;
    const plat::gfx::DcId dc = plat::win::begin_paint(window, &paint);
    {
        Context context(frame, dc, window);
        frame->draw(&context);
    }
    plat::win::end_paint(window, paint);
}

template <class Context, class Frame> void plug_frame_press(Frame* frame, plat::win::WinId window, intptr_t lp) {
    const plat::gfx::DcId dc = plat::win::get_dc(window);
    {
        Context context(frame, dc, window);
        frame->mouse(&context, {int16_t(lp & 0xFFFF), int16_t((lp >> 16) & 0xFFFF)});
    }
    plat::win::release_dc(window, dc);
}

class PlugFrame : public PlugView {
public:
    // A child window inside parentWindow (none for a null parent).
    PlugFrame(const PlugRect& size, void* parentWindow, PlugGuiEditor* editor);
    // No child window: a description for the host's window calls instead.
    PlugFrame(const PlugRect& size, const char* title, PlugGuiEditor* editor, int32_t style);
    ~PlugFrame() override;

    void draw(PlugDrawContext* context) override;
    void mouse(PlugDrawContext* context, PlugPoint where) override;
    void redrawIfDirty(PlugDrawContext* context) override;
    virtual bool addView(PlugView* view);
    // Takes the view out without destroying it; true whether or not it was there.
    virtual bool removeView(PlugView* view);

    void setBackground(PlugBitmap* bitmap);
    // Refuses a view while another is modal; null clears.
    bool setModalView(PlugView* view);
    void setFocusView(PlugView* view) { focusView = view; }
    PlugView* getFocusView() const { return focusView; }
    PlugView* getModalView() const { return modalView; }
    PlugGuiEditor* getEditor() const { return editor; }
    // The frame's own child window.
    plat::win::WinId systemWindow() const { return childWindow; }
    // Draws the view if it is one of the frame's, else the whole frame, on the window.
    void redrawView(PlugView* view);
    // Redraws the dirty views once the frame is open and was painted.
    void idleRedraw();
    bool closeHostWindow();

    bool isOpen() const { return open; }
    bool wasDrawn() const { return !neverDrawn; }
    size_t viewCount() const { return views.size(); }
    PlugView* viewAt(size_t index) const { return views[index]; }
    const PlugWindowDescription* windowDescription() const { return description; }

private:
    static intptr_t windowProc(plat::win::WinId win, uint32_t msg, uintptr_t wp, intptr_t lp);
    bool holds(PlugView* view) const;

    PlugGuiEditor* editor;
    plat::win::WinId parentWindow;
    PlugBitmap* background = nullptr;
    std::vector<PlugView*> views;
    PlugView* modalView = nullptr;
    PlugView* focusView = nullptr;
    bool neverDrawn = true;
    bool open = false;
    plat::win::WinId childWindow;
    bool hostWindow = false;
    bool classHeld = false;
    PlugWindowDescription* description = nullptr;
};
