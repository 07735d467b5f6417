#pragma once
// A value display that offers its entries (up to 1024 texts; "-" is a separator) in a popup
// menu under it and takes the chosen entry's index as its value and current entry.

#include <string>
#include <vector>

#include "platform/win/menus/menu.h"
#include "plugins/kit/toolkit/plug_value_display.h"

class PlugPopupMenu : public PlugValueDisplay {
public:
    static constexpr int32_t kMaxEntries = 1024;

    PlugPopupMenu(const PlugRect& size, PlugControlListener* listener, int32_t tag, PlugBitmap* background,
                  PlugBitmap* pressed, int32_t style);
    ~PlugPopupMenu() override;

    // The current entry's text.
    void draw(PlugDrawContext* context) override;
    void mouse(PlugDrawContext* context, PlugPoint where) override;
    // Shows the menu and takes the choice.
    void takeFocus() override;
    void loseFocus() override { menu = {}; }
    // At index (0..count-1) the entries from there move down; otherwise at the end.
    virtual bool addEntry(const char* text, int32_t index = -1);
    virtual int32_t getCurrent(char* buffer = nullptr);
    // Refuses an index out of range and separators; the value stays.
    virtual bool setCurrent(int32_t index);
    virtual bool getEntry(int32_t index, char* buffer);
    virtual bool removeEntry(int32_t index);
    virtual bool removeAllEntries();
    virtual int32_t entryCount() { return int32_t(entries.size()); }

private:
    plat::win::MenuId menu;
    std::vector<std::string> entries;
    int32_t current = -1;
    PlugBitmapRef pressed;
};
