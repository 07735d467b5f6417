/*
 * Lets the user type a display's text in a native edit window laid over the control. A click
 * claims the frame's focus view and opens the window, whose procedure is replaced by editProc; the
 * window's user data carries the control's pointer. Enter or a lost keyboard focus leads to
 * loseFocus, which takes the text back, destroys the window, reports a change and redraws. The
 * `edit` handle marks an entry in progress, so it decides whether a window may be opened or has to
 * be closed.
 */
#include "plugins/kit/toolkit/plug_text_edit.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gfx/gfx.h"
#include "platform/win/controls/edit.h"
#include "platform/win/win.h"
#include "plugins/kit/orb_plugin.h"
#include "plugins/kit/toolkit/plug_frame.h"

namespace gfx = plat::gfx;
namespace win = plat::win;

namespace {
// The edit windows' own procedure, one for the library: the frame's single focus view keeps
// two entries of one library from running at once.
win::WndProc g_previousEditProc = nullptr;

// Longer text is cut to 255 characters, and the copy is null-terminated either way.
void copyText(char* to, const char* from) { std::snprintf(to, kPlugTextSize, "%s", from); }
}  // namespace

PlugTextEdit::PlugTextEdit(const PlugRect& size, PlugControlListener* listener, int32_t tag, const char* initial,
                           PlugBitmap* background, int32_t style)
    : PlugValueDisplay(size, background, style) {
    this->listener = listener;
    this->tag = tag;
    copyText(text, initial ? initial : "");
}

PlugTextEdit::~PlugTextEdit() {
    if (edit) {
        // Cleared first so that messages sent during the destruction find no pointer to a control
        // that is itself being destroyed.
        win::set_window_long_ptr(edit, win::Gwl::UserData, 0);
        win::destroy_window(edit);
    }
    if (editFont) gfx::object_delete(editFont);
}

void PlugTextEdit::draw(PlugDrawContext* context) {
    char display[kPlugTextSize] = {};
    if (textToDisplay) textToDisplay(text, display);
    else std::snprintf(display, sizeof display, "%s", text);
    // Ends the text even when the callback has filled the whole buffer.
    display[kPlugTextSize - 1] = 0;
    drawText(context, display, nullptr);
}

void PlugTextEdit::setText(const char* newText) {
    // An unchanged text causes no redraw. An open edit window keeps its own text, which replaces
    // this one when the entry ends.
    if (!newText || std::strcmp(newText, text) == 0) return;
    copyText(text, newText);
    setDirty(true);
}

void PlugTextEdit::getText(char* buffer) {
    // The buffer must have room for kPlugTextSize bytes, since the copy takes no length.
    if (buffer) std::strcpy(buffer, text);
}

void PlugTextEdit::mouse(PlugDrawContext* context, PlugPoint) {
    if (!leftPressed(context) || !frame || frame->getFocusView() == this) return;
    frame->setFocusView(this);
    takeFocus();
}

void PlugTextEdit::takeFocus() {
    // An open window makes a repeated call do nothing, so one entry never has two windows.
    if (!frame || edit) return;
    win::CreateInfo info;
    info.class_name = win::kEditClass;
    info.title = text;
    info.style = win::Style::Child | win::Style::Visible | win::Es::AutoHScroll | win::Es::Center;
    info.x = size.left;
    info.y = size.top;
    info.width = size.width() + 1;
    info.height = size.height() + 1;
    info.parent = frame->systemWindow();
    info.instance = orb_library_module().v;
    edit = win::create_window(info);
    if (!edit) return;
    // A font id outside the table uses entry 0, which keeps both lookups below in bounds.
    int32_t id = fontId >= 0 && fontId < kPlugFontCount ? fontId : 0;
    editFont = gfx::font_create(plug_font_desc({fontTable[id].face, fontTable[id].size, 400, 0x22}, fontTable[id].size));
    // Stored before editProc is installed, so the procedure can find its control from the first
    // message it gets.
    win::set_window_long_ptr(edit, win::Gwl::UserData, reinterpret_cast<intptr_t>(this));
    win::send_message(edit, win::Msg::SetFont, editFont.v, 1);
    win::send_message(edit, win::Em::SetMargins, win::Ec::LeftMargin | win::Ec::RightMargin, 0);
    win::set_focus(edit);
    g_previousEditProc = win::set_window_proc(edit, editProc);
}

intptr_t PlugTextEdit::editProc(win::WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    const win::WndProc previous = g_previousEditProc;
    if ((msg == win::Msg::KeyDown && wp == win::Vk::Return) || msg == win::Msg::KillFocus) {
        if (auto* control = reinterpret_cast<PlugTextEdit*>(win::window_long_ptr(w, win::Gwl::UserData))) {
            control->loseFocus();
            if (control->frame) control->frame->setFocusView(nullptr);
        }
    }
    // loseFocus destroys the window, so the message is passed on only if the window still exists.
    return previous && win::is_window(w) ? win::call_window_proc(previous, w, msg, wp, lp) : 0;
}

void PlugTextEdit::loseFocus() {
    char old[kPlugTextSize];
    copyText(old, text);
    if (edit) {
        // The window lets go of the control before it goes, so the focus loss its
        // destruction sends reaches no control and cannot redraw over the typed text.
        const win::WinId window = edit;
        const gfx::GdiId font = editFont;
        edit = {};
        editFont = {};
        copyText(text, win::window_text(window).substr(0, kPlugTextSize - 1).c_str());
        win::set_window_long_ptr(window, win::Gwl::UserData, 0);
        win::destroy_window(window);
        // The font goes after the window that was using it.
        gfx::object_delete(font);
        if (frame) frame->setFocusView(nullptr);
    }
    if (!frame || !frame->systemWindow()) return;
    const win::WinId window = frame->systemWindow();
    const gfx::DcId dc = win::get_dc(window);
    {
        // The inner block ends this context before release_dc gives back the device context it was
        // built on.
        PlugDrawContext context(frame, dc, window);
        if (std::strcmp(old, text) != 0) {
            textEntered();
            tell(&context);
        }
        draw(&context);
    }
    win::release_dc(window, dc);
}
