/*
 * Keeps a tree of menus and items in step with the platform's popup menus. A menu's item list and
 * its platform entries share one order, so an index serves both; an item otherwise finds its entry
 * by command id, which is the submenu's id if it has one. Adding or removing an item renumbers the
 * list and deals out the mnemonic letters again, once the platform entry has been changed.
 * Commands come in as ids or keystrokes, are matched to an item through the submenus and go to the
 * item's target as a message; update asks the same targets whether their items are enabled.
 */
#include "framework/ui/menus/menu.h"

#include <new>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/id_generator.h"
#include "framework/core/message.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/menus/menu_bar.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/text.h"
#include "platform/win/codes.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/metrics.h"

namespace win = plat::win;

namespace {

constexpr uint8_t kJapaneseLanguage = 17;

bool isLetter(char c)
{
    // ASCII letters only, so digits, punctuation and accented letters never become mnemonics.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Systems that do not scroll long menus: the 9x kind below 4.10 and the NT kind below 5.
bool breaksLongMenus()
{
    if (the_controller == nullptr)
        return false;
    const int32_t id = the_controller->platformId();
    return (id == 1 && the_controller->minorVersion() < 10) ||
           (id == 2 && the_controller->majorVersion() < 5);
}

// The text of an item's entry: with the mnemonic marker, except in a Japanese interface.
void entryLabel(const CmString& text, int16_t mnemonic, CmString& out)
{
    if (UFont::interfaceLanguage() == kJapaneseLanguage)
        out.assign(text);
    else
        UMenu::markMnemonic(text, mnemonic, out);
}

bool isSeparatorText(const char* text)
{
    // Exactly one dash: "--" is an ordinary text. The pointer is read at once, so callers replace
    // null before they ask.
    return text[0] == '-' && text[1] == '\0';
}

}  // namespace

win::WinId menu_frame_window()
{
    return the_controller != nullptr ? the_controller->frameWindowHandle() : win::WinId{};
}

// ---- UMenuItem

CM_DEFINE_CLASS(UMenuItem, 0);

// The id is taken from a shared generator and handed back in the destructor, so each item must
// draw exactly one.
UMenuItem::UMenuItem() : text_(""), menuId_(menu_item_ids().nextId()) {}

UMenuItem::UMenuItem(const char* text, int tag, CmObject* target, UBitmap* bitmap, int userData)
    : text_(text != nullptr ? text : ""),
      bitmap_(bitmap),
      target_(target),
      menuId_(menu_item_ids().nextId()),
      tag_(tag),
      userData_(userData)
{
    if (bitmap_ != nullptr)
        bitmap_->addRef();
}

// Takes over the caller's reference to the submenu: none is added here, yet the destructor
// releases one.
UMenuItem::UMenuItem(UMenu* submenu) : submenu_(submenu), menuId_(menu_item_ids().nextId())
{
    if (submenu_ != nullptr) {
        text_.assign(submenu_->getTitle());
        submenu_->setParent(this);
    }
}

// The copy draws an id of its own, since the destructors of both items give theirs back. The
// bitmap is shared with a reference of its own and the submenu is cloned, because a submenu has a
// single parent. The owning menu is not taken over.
UMenuItem::UMenuItem(const UMenuItem& other)
    : FShared(other),
      text_(other.text_),
      bitmap_(other.bitmap_),
      target_(other.target_),
      menuId_(menu_item_ids().nextId()),
      tag_(other.tag_),
      state_(other.state_),
      key_(other.key_),
      userData_(other.userData_)
{
    if (bitmap_ != nullptr)
        bitmap_->addRef();
    if (other.submenu_ != nullptr) {
        submenu_ = static_cast<UMenu*>(other.submenu_->clone());
        if (submenu_ != nullptr)
            submenu_->setParent(this);
    }
}

UMenuItem::~UMenuItem()
{
    menu_item_ids().releaseId(menuId_);
    if (submenu_ != nullptr) {
        // Others may still hold the submenu, and its title refresh follows the parent pointer, so
        // the link is cut before the release.
        submenu_->setParent(nullptr);
        submenu_->release();
    }
    if (bitmap_ != nullptr)
        bitmap_->release();
}

uint32_t UMenuItem::entryId() const
{
    return uint32_t(submenu_ != nullptr ? submenu_->getMenuId() : menuId_);
}

win::MenuId UMenuItem::entryMenu() const
{
    return menu_ != nullptr ? menu_->getHandle() : win::MenuId{};
}

void UMenuItem::setText(const char* text)
{
    // Null keeps the present text, but the entry is still written again.
    if (text != nullptr)
        text_.assign(text);
    refresh();
}

void UMenuItem::setKey(const UKeyStroke& key)
{
    key_ = key;
    refresh();
}

void UMenuItem::setMnemonic(int16_t mnemonic)
{
    if (mnemonic == mnemonic_)
        return;
    mnemonic_ = mnemonic;
    refresh();
}

// Takes over the caller's reference to the new submenu and releases the old one. Null turns the
// entry back into a plain one that answers to the item's own id.
void UMenuItem::setSubmenu(UMenu* submenu)
{
    if (submenu == submenu_)
        return;
    // The entry still answers to the old submenu's id (or to the item's own).
    const uint32_t address = entryId();
    if (submenu_ != nullptr) {
        submenu_->setParent(nullptr);
        submenu_->release();
    }
    submenu_ = submenu;
    if (submenu_ != nullptr) {
        text_.assign(submenu_->getTitle());
        submenu_->setParent(this);
    }
    refreshEntry(address);
}

void UMenuItem::refresh()
{
    refreshEntry(entryId());
}

void UMenuItem::refreshEntry(uint32_t address)
{
    // An item outside a menu has no entry; its fields are simply kept until it gets one.
    const win::MenuId menu = entryMenu();
    if (!menu)
        return;
    CmString text;
    entryLabel(text_, mnemonic_, text);
    if (key_.character != 0) {
        CmString keyText;
        key_.getText(keyText);
        // The platform shows what follows a tab in a menu text as a separate column, used for the
        // shortcut.
        text.append("\t");
        text.append(keyText);
    }
    win::MenuItemInfo info;
    info.mask = win::Miim::Data | win::Miim::Type;
    // Reading first fetches the entry's present type and data, so that writing them back leaves
    // them unchanged. It also ends the refresh when the menu has no entry under this id.
    if (!win::get_menu_item_info(menu, address, false, &info))
        return;
    info.text = text.getText();
    // The id and the submenu too, so that an entry whose submenu changed opens the new one
    // (or none) and answers to its id.
    info.mask |= win::Miim::Id | win::Miim::SubMenu;
    info.id = entryId();
    info.sub_menu = submenu_ != nullptr ? submenu_->getHandle() : win::MenuId{};
    win::set_menu_item_info(menu, address, false, info);
}

void UMenuItem::setEnabled(bool enabled)
{
    if (enabled == isEnabled())
        return;
    state_ = enabled ? (state_ | kEnabled) : (state_ & ~kEnabled);
    // The flag is kept even without a menu; the platform entry follows only when there is one.
    if (const win::MenuId menu = entryMenu())
        win::enable_menu_item(menu, entryId(),
                              win::Mf::ByCommand | (enabled ? win::Mf::Enabled : win::Mf::Disabled | win::Mf::Grayed));
}

void UMenuItem::setChecked(bool checked)
{
    if (checked == isChecked())
        return;
    state_ = checked ? (state_ | kChecked) : (state_ & ~kChecked);
    if (const win::MenuId menu = entryMenu())
        win::check_menu_item(menu, uint32_t(menuId_),
                             win::Mf::ByCommand | (checked ? win::Mf::Checked : win::Mf::Unchecked));
}

void UMenuItem::checkExclusive()
{
    if (menu_ != nullptr) {
        // Clears the whole menu, this item included, and then sets this one: with item 1 checked,
        // a call on item 2 leaves only item 2 checked. Without a menu the item just checks itself.
        for (int32_t i = 0; i < menu_->getItemCount(); ++i)
            menu_->getItem(i)->setChecked(false);
    }
    setChecked(true);
}

void UMenuItem::setManual(bool manual)
{
    state_ = manual ? (state_ | kManual) : (state_ & ~kManual);
}

void UMenuItem::setLocked(bool locked)
{
    if (const win::MenuId menu = entryMenu()) {
        // Only the entry is greyed, never the item's own state, so unlocking can restore it from
        // isEnabled: an item that was disabled before the lock stays grey after it.
        const bool grey = locked || !isEnabled();
        win::enable_menu_item(menu, entryId(),
                              win::Mf::ByCommand | (grey ? win::Mf::Disabled | win::Mf::Grayed : win::Mf::Enabled));
    }
}

// Sends the item and its tag to the target and returns the answer, or 0 when no message could be
// made. The target is not checked for null here; both callers do that.
int32_t UMenuItem::sendToTarget(int32_t messageId)
{
    auto* message = new (std::nothrow) FMessage(messageId);
    if (message == nullptr)
        return 0;
    message->addObject("MenuItem", this);
    message->addInt("Tag", tag_);
    // The target may take the item out of its menu while it answers.
    addRef();
    const int32_t answer = target_->handleMessage(*message);
    // The message goes first, while the extra reference still keeps alive the item it names.
    message->release();
    release();
    return answer;
}

bool UMenuItem::sendCommand()
{
    if (target_ != nullptr)
        sendToTarget(kCommandMessage);
    return true;
}

bool UMenuItem::queryEnabled()
{
    // Only an answer of exactly 1 means enabled, so a message that could not be made counts as
    // disabled. With a target, the submenu is not updated from here; without one, the submenu's
    // own update decides, and an item with neither answers false.
    if (target_ != nullptr)
        return sendToTarget(kStateMessage) == 1;
    return submenu_ != nullptr && submenu_->update();
}

// ---- UMenu

CM_DEFINE_CLASS(UMenu, 0);

int32_t UMenu::gItemHeight = 0;
int32_t UMenu::gSeparatorHeight = 0;
int32_t UMenu::gScreenHeight = 0;

UMenu::UMenu() : UMenu("No title") {}

// The menu's id is the value of its platform handle, so handle_ has to be declared before menuId_
// in the class: members are initialised in the order of their declaration.
UMenu::UMenu(const char* title)
    : items_(10, 5), title_(title != nullptr ? title : ""), handle_(win::create_popup_menu()),
      menuId_(int32_t(handle_.v))
{
    measureHeights(false);
}

UMenu::UMenu(const char* title, const char** texts)
    : items_(10, 5), title_(title != nullptr ? title : ""), handle_(win::create_popup_menu()),
      menuId_(int32_t(handle_.v))
{
    // Has to come before the first item: it sets the row heights that addItem counts with and
    // starts the column at 0.
    measureHeights(true);
    // The list of texts ends with a null pointer; a null list gives an empty menu.
    for (const char** text = texts; text != nullptr && *text != nullptr; ++text)
        addItem(*text, 0, nullptr, nullptr, 0);
}

UMenu::UMenu(const UMenu& other)
    : FShared(other), items_(10, 5), title_(other.title_), handle_(win::create_popup_menu()),
      menuId_(int32_t(handle_.v)), state_(other.state_)
{
    measureHeights(false);
    for (int32_t i = 0; i < other.getItemCount(); ++i) {
        const UMenuItem* source = other.getItem(i);
        UMenuItem* item = nullptr;
        if (source->submenu_ != nullptr) {
            auto* submenu = static_cast<UMenu*>(source->submenu_->clone());
            // addSubmenu takes over the clone only when it succeeds; otherwise the clone is still
            // ours to release.
            if (submenu != nullptr && (item = addSubmenu(submenu)) == nullptr)
                submenu->release();
        } else {
            item = addItem(source->text_.getText(), source->tag_, source->target_, source->bitmap_,
                           source->userData_);
        }
        if (item != nullptr) {
            // The setters run after the item is in place, so that each also writes the new
            // platform entry and not just the item's field.
            item->setKey(source->key_);
            item->setManual(source->isManual());
            item->setEnabled(source->isEnabled());
            item->setChecked(source->isChecked());
        }
    }
}

UMenu::~UMenu()
{
    // The entries leave the platform menu first, so that destroying it does not take the
    // submenus' platform menus with it: each submenu destroys its own.
    for (int32_t pos = win::get_menu_item_count(handle_); pos-- > 0;)
        win::remove_menu(handle_, uint32_t(pos), win::Mf::ByPosition);
    win::destroy_menu(handle_);
    for (int32_t i = 0; i < items_.getCount(); ++i) {
        auto* item = static_cast<UMenuItem*>(items_.at(i));
        // An item that someone else still holds would otherwise reach for this menu's handle on
        // its next change.
        item->menu_ = nullptr;
        item->release();
    }
    items_.removeAll();
}

// Works out the row heights from the platform's menu font and restarts the column count. The
// heights are shared by all menus and measured again for each new one.
void UMenu::measureHeights(bool alwaysLeading)
{
    const win::MenuMetrics metrics = win::menu_metrics();
    const plat::gfx::GdiId font = plat::gfx::font_create(metrics.menu_font);
    const plat::gfx::DcId dc = plat::gfx::dc_memory();
    const plat::gfx::GdiId before = plat::gfx::select(dc, font);
    plat::gfx::TextMetrics tm;
    plat::gfx::text_metrics(dc, &tm);
    // The font must be out of the device context before it is deleted, so the earlier one is
    // selected back first.
    plat::gfx::select(dc, before);
    plat::gfx::dc_delete(dc);
    plat::gfx::object_delete(font);
    int32_t height;
    // A font of height 16 with an internal leading of 3 gives 16 + 3 + 0 + 1 = 20. With no leading
    // at all, height 13 gives 16, or 14 when alwaysLeading is set. The platform's own menu height
    // is the lower limit.
    if (alwaysLeading || tm.internal_leading != 0 || tm.external_leading != 0)
        height = tm.height + tm.internal_leading + tm.external_leading + 1;
    else
        height = tm.height + 3;
    gItemHeight = height > metrics.menu_height ? height : metrics.menu_height;
    gSeparatorHeight = metrics.menu_height / 2;
    gScreenHeight = win::metric(win::Metric::CyFullScreen);
    columnHeight_ = 0;
}

UMenuItem* UMenu::getItem(int32_t index) const
{
    return static_cast<UMenuItem*>(items_.at(index));
}

// Stored indices must match list positions, because title refreshes and track use them; every
// insertion and removal therefore ends up here.
void UMenu::renumber()
{
    for (int32_t i = 0; i < items_.getCount(); ++i)
        getItem(i)->index_ = int16_t(i);
}

// Adds one row to the current column and returns the flag that starts a new one when the screen is
// full. With rows of 20 and a screen of 1000, 50 items just fit and the 51st, at 1020, exceeds it.
// The count restarts even on systems that scroll and get no flag.
uint32_t UMenu::accountHeight(bool separator)
{
    columnHeight_ += separator ? gSeparatorHeight : gItemHeight;
    if (columnHeight_ <= gScreenHeight)
        return 0;
    columnHeight_ = 0;
    return breaksLongMenus() ? win::Mf::MenuBarBreak : 0;
}

// Puts the item into the list only; the caller adds the platform entry. The list takes over the
// caller's reference on success. On failure the item is left without a menu and the caller must
// release it.
bool UMenu::placeItem(UMenuItem* item, int32_t position)
{
    const bool placed = position >= items_.getCount() ? items_.add(item) : items_.insertAt(position, item);
    if (!placed)
        return false;
    item->menu_ = this;
    renumber();
    return true;
}

UMenuItem* UMenu::addItem(const char* text, int tag, CmObject* target, UBitmap* bitmap, int userData)
{
    // Replaced before the item is made, so that the item's text and the platform entry agree that
    // this is a separator.
    if (text == nullptr)
        text = "-";
    auto* item = new (std::nothrow) UMenuItem(text, tag, target, bitmap, userData);
    if (item == nullptr)
        return nullptr;
    if (!placeItem(item, items_.getCount())) {
        item->release();
        return nullptr;
    }
    const bool separator = isSeparatorText(text);
    const uint32_t breakFlag = accountHeight(separator);
    if (separator)
        win::append_menu(handle_, win::Mf::Separator, 0);
    else if (bitmap != nullptr)
        win::append_menu(handle_, win::Mf::Bitmap | breakFlag, uintptr_t(item->menuId_), {}, bitmap->getHandle());
    else
        win::append_menu(handle_, win::Mf::String | breakFlag, uintptr_t(item->menuId_), text);
    // Has to follow the append: a changed letter is written into the entry straight away, and a
    // letter that stays the same is not written again later.
    assignMnemonics();
    return item;
}

UMenuItem* UMenu::insertItem(int position, const char* text, int tag, CmObject* target, UBitmap* bitmap,
                             int userData)
{
    if (text == nullptr)
        text = "-";
    // Out-of-range positions are clamped: in a menu of 3 items, -2 becomes 0 and 9 becomes 3,
    // which appends. The same position is then used for the list and for the platform menu.
    if (position < 0)
        position = 0;
    if (position > items_.getCount())
        position = items_.getCount();
    auto* item = new (std::nothrow) UMenuItem(text, tag, target, bitmap, userData);
    if (item == nullptr)
        return nullptr;
    if (!placeItem(item, position)) {
        item->release();
        return nullptr;
    }
    win::MenuItemInfo info;
    if (isSeparatorText(text)) {
        info.mask = win::Miim::Type;
        info.type = win::Mft::Separator;
    } else {
        info.mask = win::Miim::Type | win::Miim::Id;
        info.type = win::Mft::String;
        info.text = text;
        info.id = uint32_t(item->menuId_);
    }
    win::insert_menu_item(handle_, uint32_t(position), true, info);
    assignMnemonics();
    return item;
}

// On success the menu owns the caller's reference to the submenu, through the new item. A null
// result leaves that reference with the caller.
UMenuItem* UMenu::addSubmenu(UMenu* submenu)
{
    if (submenu == nullptr)
        return nullptr;
    auto* item = new (std::nothrow) UMenuItem(submenu);
    if (item == nullptr)
        return nullptr;
    if (!placeItem(item, items_.getCount())) {
        item->submenu_ = nullptr;  // the caller keeps it
        submenu->setParent(nullptr);
        item->release();
        return nullptr;
    }
    const uint32_t breakFlag = accountHeight(false);
    CmString text;
    entryLabel(submenu->getTitle(), submenu->getMnemonic(), text);
    // The count before the append is the position of the new entry: with 3 entries present, it
    // lands at 3. The position is needed because the entry does not yet answer to the submenu's
    // id.
    const int32_t position = win::get_menu_item_count(handle_);
    win::append_menu(handle_, win::Mf::Popup | breakFlag, uintptr_t(submenu->getHandle().v), text.getText());
    // The entry answers to the submenu's id when addressed by command.
    win::MenuItemInfo id;
    id.mask = win::Miim::Id;
    id.id = uint32_t(submenu->getMenuId());
    win::set_menu_item_info(handle_, uint32_t(position), true, id);
    // Once the entry is there, so that it shows the item's letter.
    assignMnemonics();
    return item;
}

UMenuItem* UMenu::insertSubmenu(UMenu* submenu, int position)
{
    if (submenu == nullptr)
        return nullptr;
    if (position < 0)
        position = 0;
    if (position > items_.getCount())
        position = items_.getCount();
    auto* item = new (std::nothrow) UMenuItem(submenu);
    if (item == nullptr)
        return nullptr;
    if (!placeItem(item, position)) {
        // Detached before the release, since the item's destructor would otherwise release a
        // submenu that still belongs to the caller.
        item->submenu_ = nullptr;
        submenu->setParent(nullptr);
        item->release();
        return nullptr;
    }
    CmString text;
    entryLabel(submenu->getTitle(), submenu->getMnemonic(), text);
    win::MenuItemInfo info;
    info.mask = win::Miim::Type | win::Miim::SubMenu | win::Miim::Id | win::Miim::State;
    info.type = win::Mft::String;
    info.sub_menu = submenu->getHandle();
    info.id = uint32_t(submenu->getMenuId());
    // The entry starts out grey when the submenu is already disabled.
    info.state = submenu->isEnabled() ? win::Mfs::Enabled : win::Mfs::Grayed;
    info.text = text.getText();
    win::insert_menu_item(handle_, uint32_t(position), true, info);
    assignMnemonics();
    return item;
}

// Takes the item out without releasing it: the menu's reference passes to the caller. False when
// the item is not in this menu.
bool UMenu::removeItem(UMenuItem* item)
{
    const int32_t position = items_.indexOfPtr(item);
    if (position < 0)
        return false;
    // Removed, not deleted: an entry's submenu stays with the item.
    win::remove_menu(handle_, uint32_t(position), win::Mf::ByPosition);
    items_.removeAt(position);
    item->menu_ = nullptr;
    renumber();
    // A freed letter can move: with "Copy" on C and "Cut" on u, removing "Copy" gives C to "Cut".
    assignMnemonics();
    return true;
}

void UMenu::setTitle(const char* title)
{
    if (title != nullptr)
        title_.assign(title);
    refreshTitle();
}

void UMenu::setMnemonic(int16_t mnemonic)
{
    if (mnemonic == mnemonic_)
        return;
    mnemonic_ = mnemonic;
    refreshTitle();
}

void UMenu::markMnemonic(const CmString& text, int16_t mnemonic, CmString& out)
{
    out.assign(text);
    if (mnemonic == 0)
        return;
    // Marks the first occurrence, which is also the one takeFreeLetter picked: "Save as" with a
    // becomes "S&ave as". A letter the text does not contain leaves it unmarked.
    const int32_t at = text.findChar(char(mnemonic));
    if (at >= 0)
        out.insert(at, "&");
}

// Returns the first letter of the text not yet in used and adds it there, or 0 when none is left.
// "Save", "Save as" and "Save all" in this order get S, a and v.
int16_t UMenu::takeFreeLetter(const CmString& text, CmString& used)
{
    const char* p = text.getText();
    for (int32_t i = 0; i < text.length(); ++i) {
        if (isLetter(p[i]) && used.findChar(p[i]) < 0) {
            used.append(p + i, 1);
            return int16_t(p[i]);
        }
    }
    return 0;
}

// Deals the letters out afresh in item order, so earlier items choose first. Only items whose
// letter changes rewrite their entry.
void UMenu::assignMnemonics()
{
    CmString used("");
    for (int32_t i = 0; i < items_.getCount(); ++i) {
        UMenuItem* item = getItem(i);
        item->setMnemonic(takeFreeLetter(item->getText(), used));
    }
}

// The title is shown by the parent's entry, not by this menu's own handle. The parent is either a
// menu bar, where the position comes from its list of menus, or an item, which knows its index;
// without a parent there is nothing to redraw.
void UMenu::refreshTitle()
{
    if (!handle_ || parent_ == nullptr)
        return;
    win::MenuId menu;
    int32_t position = -1;
    if (auto* bar = dynamic_cast<UMenuBar*>(parent_)) {
        menu = bar->getHandle();
        position = bar->getMenus().indexOfPtr(this);
    } else if (auto* item = dynamic_cast<UMenuItem*>(parent_)) {
        menu = item->entryMenu();
        position = item->getIndex();
    }
    if (!menu || position < 0)
        return;
    CmString text;
    markMnemonic(title_, mnemonic_, text);
    win::MenuItemInfo info;
    info.mask = win::Miim::Data | win::Miim::Type;
    info.type = win::Mft::String;
    info.text = text.getText();
    win::set_menu_item_info(menu, uint32_t(position), true, info);
}

// Searches depth first, looking inside a submenu before comparing the id of the item that holds
// it. The ids compared are the items' own, not those of submenus.
UMenuItem* UMenu::findItemById(int32_t menuId) const
{
    for (int32_t i = 0; i < items_.getCount(); ++i) {
        UMenuItem* item = getItem(i);
        if (item->submenu_ != nullptr) {
            if (UMenuItem* found = item->submenu_->findItemById(menuId))
                return found;
        }
        if (item->menuId_ == menuId)
            return item;
    }
    return nullptr;
}

// Looks at this menu's own items only, not into submenus, and the first of several equal tags
// wins.
UMenuItem* UMenu::findItemByTag(int32_t tag) const
{
    for (int32_t i = 0; i < items_.getCount(); ++i) {
        if (getItem(i)->tag_ == tag)
            return getItem(i);
    }
    return nullptr;
}

UMenuItem* UMenu::findItemByText(const char* text) const
{
    if (text == nullptr)
        return nullptr;
    for (int32_t i = 0; i < items_.getCount(); ++i) {
        if (getItem(i)->text_.equalsText(text))
            return getItem(i);
    }
    return nullptr;
}

// False means refused, which happens only when an always-enabled menu is to be disabled; a call
// that changes nothing returns true. The entry to grey belongs to the parent: a bar's is addressed
// by this menu's id, an item handles its own.
bool UMenu::setEnabled(bool enabled)
{
    if (!enabled && isAlwaysEnabled())
        return false;
    if (enabled == isEnabled())
        return true;
    state_ = enabled ? (state_ | kEnabled) : (state_ & ~kEnabled);
    if (auto* bar = dynamic_cast<UMenuBar*>(parent_)) {
        win::enable_menu_item(bar->getHandle(), uint32_t(menuId_),
                              win::Mf::ByCommand | (enabled ? win::Mf::Enabled : win::Mf::Disabled | win::Mf::Grayed));
    } else if (auto* item = dynamic_cast<UMenuItem*>(parent_)) {
        item->setEnabled(enabled);
    }
    return true;
}

void UMenu::setNoAutoUpdate(bool on)
{
    state_ = on ? (state_ | kNoAutoUpdate) : (state_ & ~kNoAutoUpdate);
}

void UMenu::setAlwaysEnabled(bool on)
{
    state_ = on ? (state_ | kAlwaysEnabled) : (state_ & ~kAlwaysEnabled);
}

// Asks every item that is not manual for its state, going into submenus through queryEnabled. The
// result is this menu's own enabled flag, not a summary of its items.
bool UMenu::update()
{
    if (isNoAutoUpdate())
        return isEnabled();
    // Answers may change the menu: walk by index and hold each item while it is asked.
    for (int32_t i = 0; i < items_.getCount(); ++i) {
        UMenuItem* item = getItem(i);
        if (item->isManual())
            continue;
        item->addRef();
        if (item->queryEnabled())
            item->setEnabled(true);
        else if (item->submenu_ == nullptr)
            item->setEnabled(false);
        item->release();
    }
    return isEnabled();
}

void UMenu::setLocked(bool locked)
{
    for (int32_t i = 0; i < items_.getCount(); ++i)
        getItem(i)->setLocked(locked);
    if (const win::WinId frame = menu_frame_window())
        win::draw_menu_bar(frame);
}

// True means that an item with this id was found, even if it has no target to receive the command.
bool UMenu::dispatchCommand(int, int32_t menuId)
{
    UMenuItem* item = findItemById(menuId);
    if (item == nullptr)
        return false;
    item->sendCommand();
    return true;
}

bool UMenu::dispatchKey(const UKeyStroke& key)
{
    // Folds A to Z so that a key stored as 'S' also matches 's'; code and modifiers must be equal
    // as they stand. The first match in item order, submenus included, gets the command.
    auto lower = [](int8_t c) { return c >= 'A' && c <= 'Z' ? int8_t(c - 'A' + 'a') : c; };
    for (int32_t i = 0; i < items_.getCount(); ++i) {
        UMenuItem* item = getItem(i);
        if (item->submenu_ != nullptr) {
            if (item->submenu_->dispatchKey(key))
                return true;
            continue;
        }
        const UKeyStroke& own = item->key_;
        if (own.character != 0 && lower(own.character) == lower(key.character) && own.code == key.code &&
            own.modifiers == key.modifiers) {
            item->sendCommand();
            return true;
        }
    }
    return false;
}

int32_t UMenu::track(const UPoint& screen, int, int16_t returnIds)
{
    const win::WinId frame = menu_frame_window();
    // Stays -1 when the popup closes without a choice.
    int32_t result = -1;
    addRef();  // a command may let the menu go
    if (win::track_popup_menu(handle_, 0, screen.x, screen.y, frame) != 0) {
        win::Message command;
        // The platform posts the choice to the frame window as a command message. Taking it out of
        // the queue here keeps the frame from handling it a second time.
        if (win::peek_message(command, frame, win::Msg::Command, win::Msg::Command, win::Pm::Remove)) {
            const int32_t id = win::low_word(command.wp);
            const UMenuItem* item = findItemById(id);
            // Read before the dispatch, as the command may change the menu. The index counts
            // within the menu that holds the item, which can be a submenu.
            result = item != nullptr && returnIds == 0 ? item->getIndex() : id;
            if (win::high_word(command.wp) == 0)
                dispatchCommand(0, id);
        }
    }
    // The click that ended the popup reaches no window below it.
    win::Message press;
    // The message range runs from left button down to middle button up and so takes in the right
    // button's messages too.
    for (int pass = 0; pass < 2; ++pass) {
        while (win::peek_message(press, frame, win::Msg::LButtonDown, win::Msg::MButtonUp, win::Pm::Remove)) {
        }
    }
    release();
    return result;
}
