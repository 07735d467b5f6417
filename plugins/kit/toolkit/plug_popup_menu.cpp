/*
 * Lets the user pick one of a list of texts. A press makes this view the frame's focus view and
 * enters takeFocus, which builds a menu from the entries, blocks until it closes, and then stores
 * the choice, tells the listener and draws. The list methods keep current pointing at the same
 * text while entries come and go; -1 means no current entry.
 */
#include "plugins/kit/toolkit/plug_popup_menu.h"

#include <cstring>

#include "platform/win/win.h"
#include "plugins/kit/toolkit/plug_frame.h"

namespace gfx = plat::gfx;
namespace win = plat::win;

namespace {
// Command ids are the entry's index plus one: the menu reports no command for id 0, which
// would make the first entry impossible to choose.
constexpr uintptr_t kCommandBase = 1;

// Cuts the text so that it fits a buffer of kPlugTextSize with its terminating null. getCurrent
// and getEntry copy without a length, so their callers must pass a buffer of that size. A null
// text becomes an empty one.
std::string entryText(const char* text) {
    std::string s = text ? text : "";
    if (s.size() > size_t(kPlugTextSize - 1)) s.resize(kPlugTextSize - 1);
    return s;
}
}  // namespace

PlugPopupMenu::PlugPopupMenu(const PlugRect& size, PlugControlListener* listener, int32_t tag,
                             PlugBitmap* background, PlugBitmap* pressed, int32_t style)
    : PlugValueDisplay(size, background, style), pressed(pressed) {
    this->listener = listener;
    this->tag = tag;
}

PlugPopupMenu::~PlugPopupMenu() { removeAllEntries(); }

void PlugPopupMenu::draw(PlugDrawContext* context) {
    drawText(context, current >= 0 && current < entryCount() ? entries[size_t(current)].c_str() : "", nullptr);
}

void PlugPopupMenu::mouse(PlugDrawContext* context, PlugPoint) {
    if (!mouseEnabled || !(context->getMouseButtons() & (kPlugLeftButton | kPlugRightButton)) || !frame) return;
    // Drawn before the menu blocks, so the pressed picture stays visible until takeFocus draws the
    // normal one.
    if (pressed) drawText(context, current >= 0 && current < entryCount() ? entries[size_t(current)].c_str() : "", pressed);
    frame->setFocusView(this);
    takeFocus();
}

void PlugPopupMenu::takeFocus() {
    if (!frame) return;
    const win::WinId window = frame->systemWindow();
    // The menu is placed in screen coordinates while size is relative to the frame window, so the
    // window's origin is added.
    const win::Point origin = win::client_to_screen(window, {0, 0});
    menu = win::create_popup_menu();
    for (int32_t i = 0; i < entryCount(); ++i) {
        const std::string& e = entries[size_t(i)];
        if (e == "-") {
            // A separator still uses up its index, so the ids after it remain index plus one.
            win::append_menu(menu, win::Mf::Separator, 0);
        } else {
            const uint32_t check = (style & kPlugPopupCheckCurrent) && i == current ? win::Mf::Checked : 0;
            win::append_menu(menu, win::Mf::String | check, uintptr_t(i) + kCommandBase, e);
        }
    }
    int32_t chosen = -1;
    // loseFocus clears the member, so a copy is kept to destroy the menu whatever happens while it
    // is shown.
    const win::MenuId shown = menu;
    if (win::track_popup_menu(shown, win::Tpm::LeftButton, origin.x + size.left,
                              origin.y + ((style & kPlugPopupAtTop) ? size.top : size.bottom), window)) {
        win::Message msg;
        // Windows posts the choice as a command message; taking it from the queue here keeps it
        // from the frame's window procedure.
        if (win::peek_message(msg, window, win::Msg::Command, win::Msg::Command, win::Pm::Remove)) {
            const uintptr_t id = msg.wp & 0xFFFF;
            // A menu command has zero in the high word, which sets it apart from accelerators and
            // control notifications. Id 3 becomes index 2.
            if (msg.wp < 0x10000 && id >= kCommandBase && int32_t(id - kCommandBase) < entryCount())
                chosen = int32_t(id - kCommandBase);
        }
        // The click that closed the menu reaches no view.
        for (int i = 0; i < 2; ++i)
            win::peek_message(msg, window, win::Msg::LButtonDown, win::Msg::MButtonDblClk, win::Pm::Remove);
    }
    win::destroy_menu(shown);
    menu = {};
    frame->setFocusView(nullptr);
    // With nothing chosen, a redraw is needed only to replace the pressed picture.
    if (chosen < 0 && !pressed) return;
    const gfx::DcId dc = win::get_dc(window);
    {
        PlugDrawContext context(frame, dc, window);
        if (chosen >= 0) {
            current = chosen;
            value = float(chosen);
            tell(&context);
        }
        draw(&context);
    }
    win::release_dc(window, dc);
}

bool PlugPopupMenu::addEntry(const char* text, int32_t index) {
    if (entryCount() >= kMaxEntries) return false;
    if (index >= 0 && index < entryCount()) {
        entries.insert(entries.begin() + index, entryText(text));
        // Inserting at 1 while 2 is current moves current to 3, still the same text.
        if (current >= index) ++current;
    } else {
        entries.push_back(entryText(text));
    }
    if (current < 0) current = 0;
    return true;
}

int32_t PlugPopupMenu::getCurrent(char* buffer) {
    if (current < 0 || current >= entryCount()) return -1;
    if (buffer) std::strcpy(buffer, entries[size_t(current)].c_str());
    return current;
}

bool PlugPopupMenu::setCurrent(int32_t index) {
    if (index < 0 || index >= entryCount() || entries[size_t(index)] == "-") return false;
    // Only the current entry changes here: value is left as it is and the listener is not told.
    current = index;
    setDirty(true);
    return true;
}

bool PlugPopupMenu::getEntry(int32_t index, char* buffer) {
    if (index < 0 || index >= entryCount()) return false;
    if (buffer) std::strcpy(buffer, entries[size_t(index)].c_str());
    return true;
}

bool PlugPopupMenu::removeEntry(int32_t index) {
    if (index < 0 || index >= entryCount()) return false;
    entries.erase(entries.begin() + index);
    // Removing entry 1 while 3 is current gives 2, the same text. Removing the current entry
    // selects the one before it, or none if it was the first.
    if (current >= index) --current;
    if (entries.empty()) current = -1;
    return true;
}

bool PlugPopupMenu::removeAllEntries() {
    entries.clear();
    current = -1;
    return true;
}
