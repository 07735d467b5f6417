#pragma once
// A value display whose text the user types: a click makes it the frame's focus view and
// opens a single-line edit window over it; Enter, a lost keyboard focus or a click elsewhere
// in the frame ends the entry, takes the typed text (at most 255 characters) and tells the
// listener when it changed.

#include "platform/gfx/types.h"
#include "platform/win/types.h"
#include "plugins/kit/toolkit/plug_value_display.h"

// Writes the text to show for the typed text into a buffer of kPlugTextSize bytes.
using PlugTextToText = void (*)(const char* text, char* display);

class PlugTextEdit : public PlugValueDisplay {
public:
    PlugTextEdit(const PlugRect& size, PlugControlListener* listener, int32_t tag, const char* text,
                 PlugBitmap* background, int32_t style);
    ~PlugTextEdit() override;

    void draw(PlugDrawContext* context) override;
    void mouse(PlugDrawContext* context, PlugPoint where) override;
    void takeFocus() override;
    void loseFocus() override;
    // A new text, different from the current one, marks the control dirty.
    virtual void setText(const char* newText);
    virtual void getText(char* buffer);
    virtual void setTextToText(PlugTextToText callback) { textToDisplay = callback; }

    plat::win::WinId editWindow() const { return edit; }

protected:
    const char* currentText() const { return text; }
    // An entry ended with a text different from the one before, before the listener hears
    // of it; the base does nothing.
    virtual void textEntered() {}

private:
    static intptr_t editProc(plat::win::WinId win, uint32_t msg, uintptr_t wp, intptr_t lp);

    plat::win::WinId edit;
    plat::gfx::GdiId editFont;
    char text[kPlugTextSize] = {};
    PlugTextToText textToDisplay = nullptr;
};
