#pragma once
// Menus over the platform's menus: UMenuItem (one entry) and UMenu (a popup menu of items,
// also a submenu and a title of a menu bar).
//
// A chosen entry runs no code itself: it sends the menu command (message 1001 with the
// attributes "MenuItem", the item, and "Tag", its tag) to the item's target, whose answer is
// ignored. The menu state (message 1002, the same attributes) asks the target whether the
// entry is enabled: only the answer 1 enables it. Key strokes of items are shown after a tab
// in the entry and matched against pressed keys. Every entry letter-mnemonic is assigned
// afresh, in item order, whenever items come or go.
//
// Ownership: a menu makes its items and holds their only references; an item owns its
// submenu (one reference, given up with the item) and holds a reference to its bitmap.
// Command ids come from the menu-item id set (10000 on) and are never reused.
// User-interface thread only.

#include <cstdint>
#include "framework/core/array.h"
#include "framework/core/key_stroke.h"
#include "framework/core/object.h"
#include "framework/core/string.h"
#include "framework/ui/windows/window_links.h"
#include "platform/win/menus/menu.h"

class UBitmap;
class UMenu;
class UMenuBar;
class UPoint;

class UMenuItem : public FShared, public UMenuItemLink {
    CM_DECLARE_CLASS(UMenuItem, FShared)
public:
    static constexpr int32_t kCommandMessage = 1001;
    static constexpr int32_t kStateMessage = 1002;
    // State bits.
    static constexpr uint32_t kEnabled = 0x1;
    static constexpr uint32_t kChecked = 0x2;
    static constexpr uint32_t kManual = 0x4;  // the menu update leaves the item alone

    // Empty text, no submenu, tag 0, no target.
    UMenuItem();
    // Takes a reference to the bitmap (may be null); enabled; the next menu id.
    UMenuItem(const char* text, int tag, CmObject* target, UBitmap* bitmap, int userData);
    // An entry that opens the submenu, taking over the caller's reference: its text is the
    // submenu's title, tag 0, no target; the submenu's parent becomes the item.
    explicit UMenuItem(UMenu* submenu);
    // A copy in no menu with a new id and a submenu of its own (a copy of the source's); it
    // takes its own reference to the bitmap.
    UMenuItem(const UMenuItem& other);
    UMenuItem& operator=(const UMenuItem&) = delete;
    // Releases the submenu and the bitmap.
    ~UMenuItem() override;

    const CmString& getText() const { return text_; }
    // A null text keeps the old one; the entry is rewritten.
    void setText(const char* text);
    int32_t getTag() const { return tag_; }
    void setTag(int32_t tag) { tag_ = tag; }
    int32_t getMenuId() const { return menuId_; }
    int16_t getIndex() const { return index_; }
    UMenu* getMenu() const { return menu_; }
    CmObject* getTarget() const { return target_; }
    void setTarget(CmObject* target) { target_ = target; }
    int32_t getUserData() const { return userData_; }
    UMenu* getSubmenu() const { return submenu_; }
    UBitmap* getBitmap() const { return bitmap_; }
    const UKeyStroke& getKey() const { return key_; }
    // Stores the key and rewrites the entry with the key's text after a tab.
    void setKey(const UKeyStroke& key);
    int16_t getMnemonic() const { return mnemonic_; }
    // Rewrites the entry only when the mnemonic changes.
    void setMnemonic(int16_t mnemonic);
    // Releases the old submenu and takes over the caller's reference to the new one (null:
    // none); the text becomes its title.
    void setSubmenu(UMenu* submenu);

    // Nothing when unchanged; otherwise the entry is enabled or greyed.
    void setEnabled(bool enabled);
    // Nothing when unchanged; otherwise the entry shows or loses its check mark.
    void setChecked(bool checked);
    // Unchecks every item of its menu, then checks this one.
    void checkExclusive();
    void setManual(bool manual);
    // Greys the entry while locked or disabled, else enables it; the state bits stay.
    void setLocked(bool locked);
    bool isEnabled() const { return (state_ & kEnabled) != 0; }
    bool isChecked() const { return (state_ & kChecked) != 0; }
    bool isManual() const { return (state_ & kManual) != 0; }

    // Message 1001 to the target (nothing without one); true.
    bool sendCommand();
    // With a target: whether it answers message 1002 with 1; without one, the update of the
    // submenu, or false when there is none.
    bool queryEnabled();
    // Writes the entry's text again: the mnemonic marker and the key's text.
    void refresh();

    // The "MenuItem" of a menu command as windows read it.
    int32_t menuTag() const override { return tag_; }
    CmObject* menuTarget() const override { return target_; }

private:
    friend class UMenu;

    // The command id that addresses the entry: the submenu's for an entry that opens one.
    uint32_t entryId() const;
    // The platform menu that holds the entry, null when the item is in none.
    plat::win::MenuId entryMenu() const;
    // Writes the entry found by the command id.
    void refreshEntry(uint32_t address);
    int32_t sendToTarget(int32_t messageId);

    UMenu* menu_ = nullptr;       // not owned
    UMenu* submenu_ = nullptr;    // one reference
    CmString text_;
    UBitmap* bitmap_ = nullptr;   // one reference
    CmObject* target_ = nullptr;  // not owned
    int32_t menuId_ = 0;
    int16_t index_ = 0;
    int32_t tag_ = 0;
    uint32_t state_ = kEnabled;
    UKeyStroke key_;
    int16_t mnemonic_ = 0;
    int32_t userData_ = 0;
};

class UMenu : public FShared {
    CM_DECLARE_CLASS(UMenu, FShared)
public:
    // State bits.
    static constexpr uint32_t kNoAutoUpdate = 0x2;
    static constexpr uint32_t kAlwaysEnabled = 0x4;  // may not be disabled
    static constexpr uint32_t kEnabled = 0x8;

    // An empty menu titled "No title".
    UMenu();
    // An empty menu; measures the heights of entries for column breaks.
    explicit UMenu(const char* title);
    // The same, then one item for each text of the null-terminated list (tag 0, no target).
    UMenu(const char* title, const char** texts);
    // A copy with a platform menu of its own and copies of the source's items; no parent.
    UMenu(const UMenu& other);
    UMenu& operator=(const UMenu&) = delete;
    // Releases every item and destroys the platform menu.
    ~UMenu() override;

    // Appends an item; a null text (or "-") is a separator. The item, or null when it cannot
    // be made (nothing changes then).
    UMenuItem* addItem(const char* text, int tag = 0, CmObject* target = nullptr,
                       UBitmap* bitmap = nullptr, int userData = 0);
    // Inserts an item before a position (past the end: at the end).
    UMenuItem* insertItem(int position, const char* text, int tag = 0, CmObject* target = nullptr,
                          UBitmap* bitmap = nullptr, int userData = 0);
    // An entry that opens the submenu, taking over the caller's reference; null (and the
    // caller keeps the submenu) when none can be made.
    UMenuItem* addSubmenu(UMenu* submenu);
    UMenuItem* insertSubmenu(UMenu* submenu, int position);
    // Takes the item out without releasing it (the caller does); false when it is not here.
    bool removeItem(UMenuItem* item);

    int32_t getItemCount() const { return items_.getCount(); }
    UMenuItem* getItem(int32_t index) const;
    const CmArray& getItems() const { return items_; }
    plat::win::MenuId getHandle() const { return handle_; }
    int32_t getMenuId() const { return menuId_; }
    const CmString& getTitle() const { return title_; }
    int16_t getMnemonic() const { return mnemonic_; }
    // A null title keeps the old one; the title's entry is rewritten.
    void setTitle(const char* title);
    // Rewrites the title's entry only when the mnemonic changes.
    void setMnemonic(int16_t mnemonic);

    // Searches the submenus too (a submenu before its own entry).
    UMenuItem* findItemById(int32_t menuId) const;
    // The first item of this menu (not of the submenus); null when none.
    UMenuItem* findItemByTag(int32_t tag) const;
    UMenuItem* findItemByText(const char* text) const;

    // Disabling an always-enabled menu is refused (false); otherwise true. The caller
    // redraws the bar.
    bool setEnabled(bool enabled);
    void setNoAutoUpdate(bool on);
    void setAlwaysEnabled(bool on);
    bool isEnabled() const { return (state_ & kEnabled) != 0; }
    bool isNoAutoUpdate() const { return (state_ & kNoAutoUpdate) != 0; }
    bool isAlwaysEnabled() const { return (state_ & kAlwaysEnabled) != 0; }

    // Asks every item that is not manual whether it is enabled (message 1002); an item that
    // opens a submenu is never disabled by the answer. Nothing with the no-update bit.
    // Answers the menu's own enabled bit.
    bool update();
    // Every entry greyed while locked; unlocked, each shows its own enabled bit.
    void setLocked(bool locked);
    // The item with the id sends its command: true; false when there is none.
    bool dispatchCommand(int ignored, int32_t menuId);
    // The first item (submenus searched where they stand) whose key matches sends its
    // command: true.
    bool dispatchKey(const UKeyStroke& key);
    // Pops the menu up at a screen point, owned by the frame window, until the user chooses
    // or dismisses it. -1 when dismissed; otherwise the chosen item's index (returnIds 0) or
    // its command id, and the item's command is sent.
    int32_t track(const UPoint& screen, int ignored, int16_t returnIds);

    // The entry letters, first free letter of each entry in item order.
    void assignMnemonics();
    // Writes the title (with its mnemonic marker) into the parent's entry.
    void refreshTitle();

    // The UMenuBar or the UMenuItem that shows the menu, or null.
    CmObject* getParent() const { return parent_; }
    void setParent(CmObject* parent) { parent_ = parent; }

    // Measured again by every constructor.
    static int32_t itemHeight() { return gItemHeight; }
    static int32_t separatorHeight() { return gSeparatorHeight; }
    static int32_t screenHeight() { return gScreenHeight; }
    int32_t getColumnHeight() const { return columnHeight_; }

    // The text with "&" before the first occurrence of the mnemonic (none for 0).
    static void markMnemonic(const CmString& text, int16_t mnemonic, CmString& out);
    // The first letter (A-Z, a-z) of the text that is not in used, which then gets it; 0
    // when none is left.
    static int16_t takeFreeLetter(const CmString& text, CmString& used);

private:
    void measureHeights(bool alwaysLeading);
    void renumber();
    // Adds an entry's height to the column; the column-break flag when it starts a new one.
    uint32_t accountHeight(bool separator);
    // Puts an item made for the position into the list; false when it cannot.
    bool placeItem(UMenuItem* item, int32_t position);

    CmArray items_;
    CmString title_;
    int16_t mnemonic_ = 0;
    plat::win::MenuId handle_;
    int32_t menuId_ = 0;
    CmObject* parent_ = nullptr;  // not owned
    uint32_t state_ = kEnabled;
    int32_t columnHeight_ = 0;

    static int32_t gItemHeight;
    static int32_t gSeparatorHeight;
    static int32_t gScreenHeight;
};

// The platform window that owns popup menus and the default menu bar: the controller's frame
// window (null without a controller).
plat::win::WinId menu_frame_window();
