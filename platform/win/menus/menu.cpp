/*
 * Keeps the menus of the program as records of items reached through handles, and lets callers
 * build, query, change, locate on screen and destroy them. Items described by flags pass through
 * item_of and items described by a MenuItemInfo through apply_info; insertions then meet in
 * insert_at, while lookups and changes to one item go mostly through with_item. A lookup by
 * command can land in a nested popup, so code works on the owner that locate reports rather than
 * on the menu it was given. The records and the table of system menus are shared state under
 * menu_mutex, and a record pointer from find_menu is used only while that lock is held.
 */
#include "platform/win/menus/menu.h"

#include <map>

#include "platform/base/error.h"
#include "platform/win/codes.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/menus/menu_layout.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"

namespace plat::win {

using namespace menu_detail;

namespace {

// Returns false so that a failing function can set the error and leave in one statement, as in
// "return ok || bad_menu()", where the error is touched only on failure.
bool bad_menu() {
    set_last_error(Error::InvalidParameter);
    return false;
}

// Destroys a menu and the popups below it. The submenu handles are copied out under the lock,
// since the record holding them is gone after drop_menu. A handle that no longer names a menu ends
// the recursion quietly.
void destroy_tree(MenuId menu) {
    std::vector<MenuId> subs;
    {
        MenuLock lock(menu_mutex());
        MenuRec* m = find_menu(menu);
        if (!m) return;
        for (const Item& it : m->items)
            if (it.sub) subs.push_back(it.sub);
    }
    drop_menu(menu);
    for (MenuId s : subs) destroy_tree(s);
}

// The item of the classic flag form (AppendMenu and friends).
Item item_of(uint32_t flags, uintptr_t new_item, std::string_view text, gfx::GdiId bitmap, uintptr_t data) {
    Item it;
    it.type = flags & (Mft::Bitmap | Mft::MenuBarBreak | Mft::MenuBreak | Mft::OwnerDraw | Mft::Separator |
                       Mft::RightJustify);
    it.state = flags & (Mf::Grayed | Mf::Disabled | Mf::Checked | Mf::Hilite | Mf::Default);
    // The same argument carries either a submenu handle or a command id. A popup item therefore
    // keeps the default id, and searches by command elsewhere have to look at sub as well.
    if (flags & Mf::Popup) it.sub = MenuId{static_cast<uint32_t>(new_item)};
    else it.id = static_cast<uint32_t>(new_item);
    // Text passed along with a bitmap, separator or owner-drawn item is dropped.
    if (!(it.type & (Mft::Bitmap | Mft::Separator | Mft::OwnerDraw))) it.text = std::string(text);
    if (it.type & Mft::Bitmap) it.bitmap = bitmap;
    if (it.type & (Mft::OwnerDraw | Mft::Bitmap)) it.data = data;
    return it;
}

// A popup can sit in one place only, and never inside itself.
bool popup_acceptable(MenuId parent, MenuId sub) {
    if (!sub) return true;
    // The caller must hold the menu lock, as the walk below follows raw record pointers.
    if (!find_menu(sub) || sub == parent) return false;
    // Searches everything below sub for parent. If A holds B and B holds C, putting A into C
    // starts with A, pushes B, then finds C as an item of B and refuses; otherwise recursive walks
    // such as destroy_tree would meet a loop.
    std::vector<MenuId> stack{sub};
    while (!stack.empty()) {
        const MenuRec* m = find_menu(stack.back());
        stack.pop_back();
        if (!m) continue;
        for (const Item& it : m->items) {
            if (it.sub == parent) return false;
            if (it.sub) stack.push_back(it.sub);
        }
    }
    return true;
}

bool insert_at(MenuId menu, uint32_t item, bool by_position, Item it) {
    MenuLock lock(menu_mutex());
    MenuRec* m = find_menu(menu);
    if (!m || !popup_acceptable(menu, it.sub)) return bad_menu();
    MenuId owner = menu;
    // kNotFound as the item means "at the end" and skips the search altogether.
    int pos = item == kNotFound ? -1 : locate(menu, item, by_position, &owner);
    if (pos < 0) {
        // An unknown command is an error, but a position out of range appends: position 7 in a
        // menu of 3 items gives pos 3. The owner is set back to the given menu for that case.
        if (!by_position && item != kNotFound) return bad_menu();
        owner = menu;
        pos = static_cast<int>(m->items.size());
    }
    MenuRec* o = find_menu(owner);
    o->items.insert(o->items.begin() + pos, std::move(it));
    return true;
}

// Copies only the fields the mask selects, so the rest of the item keeps its values. State is
// replaced as a whole, not merged. A submenu replaced here is not destroyed, unlike in
// modify_menu.
void apply_info(Item& it, const MenuItemInfo& info) {
    if (info.mask & (Miim::Type | Miim::FType)) {
        it.type = info.type;
        // Miim::Type sets the type together with its content, a bitmap or a text; Miim::FType sets
        // the type alone. A separator or owner-drawn type leaves the old text in place.
        if (info.mask & Miim::Type) {
            if (info.type & Mft::Bitmap) it.bitmap = info.bitmap;
            else if (!(info.type & (Mft::Separator | Mft::OwnerDraw))) it.text = info.text;
        }
    }
    if (info.mask & Miim::String) it.text = info.text;
    if (info.mask & Miim::Bitmap) it.bitmap = info.bitmap;
    if (info.mask & Miim::State) it.state = info.state;
    if (info.mask & Miim::Id) it.id = info.id;
    if (info.mask & Miim::SubMenu) it.sub = info.sub_menu;
    if (info.mask & Miim::CheckMarks) {
        it.checked_bitmap = info.checked_bitmap;
        it.unchecked_bitmap = info.unchecked_bitmap;
    }
    if (info.mask & Miim::Data) it.data = info.data;
}

// Runs f on the item under the lock; false when there is none.
template <typename F>
bool with_item(MenuId menu, uint32_t item, bool by_position, F f) {
    MenuLock lock(menu_mutex());
    MenuId owner;
    const int pos = locate(menu, item, by_position, &owner);
    if (pos < 0) return false;
    // f runs with the lock held and gets a reference into the item vector, so it must copy out
    // what it needs and must not add or remove items of that menu.
    f(find_menu(owner)->items[static_cast<size_t>(pos)]);
    return true;
}

// Works depth first: a submenu is complete before its handle is appended to the parent. Only the
// outermost call can make a bar, since children are always built as popups.
MenuId build(const std::vector<res::MenuItem>& items, bool popup) {
    const MenuId m = popup ? create_popup_menu() : create_menu();
    for (const res::MenuItem& src : items) {
        // The template's own popup bit is cleared, and Mf::Popup is set only on the branch that
        // passes a handle.
        const uint32_t flags = src.flags & ~static_cast<uint32_t>(res::MenuFlag::Popup);
        if (src.is_popup()) append_menu(m, flags | Mf::Popup, build(src.children, true).v, src.text);
        else append_menu(m, flags, src.id, src.text);
    }
    return m;
}

// Maps window ids to their system menus; access it under menu_mutex. An entry can outlive its
// menu, which is why get_system_menu tests the handle before returning it.
std::map<uint32_t, MenuId>& system_menus() {
    static std::map<uint32_t, MenuId> m;
    return m;
}

// The ids are system command codes, and Close carries the default mark. The tab in its text
// separates the label from the shortcut.
MenuId default_system_menu() {
    const MenuId m = create_popup_menu();
    append_menu(m, Mf::String, Sc::Restore, "&Restore");
    append_menu(m, Mf::String, Sc::Move, "&Move");
    append_menu(m, Mf::String, Sc::Size, "&Size");
    append_menu(m, Mf::String, Sc::Minimize, "Mi&nimize");
    append_menu(m, Mf::String, Sc::Maximize, "Ma&ximize");
    append_menu(m, Mf::Separator, 0);
    append_menu(m, Mf::String | Mf::Default, Sc::Close, "&Close\tAlt+F4");
    return m;
}

}  // namespace

MenuId create_menu() {
    ensure_registered();
    return add_menu(false);
}

MenuId create_popup_menu() {
    ensure_registered();
    return add_menu(true);
}

bool destroy_menu(MenuId menu) {
    if (!is_menu(menu)) return bad_menu();
    destroy_tree(menu);
    return true;
}

bool is_menu(MenuId menu) {
    MenuLock lock(menu_mutex());
    return find_menu(menu) != nullptr;
}

MenuId load_menu(ModuleRef module, const res::ResName& name, uint16_t lang) {
    res::Container c;
    // A null module stands for the program itself. Failing to open the resources and failing to
    // find the menu both end in the same error and a null handle.
    const ModuleRef m = module ? module : program_module();
    std::optional<res::Menu> tpl;
    if (module_resources(m, &c) == ModuleStatus::Ok) tpl = res::load_menu(c, name, lang);
    if (!tpl) {
        set_last_error(Error::ResourceDataNotFound);
        return {};
    }
    return load_menu_indirect(*tpl);
}

MenuId load_menu_indirect(const res::Menu& tpl) { return build(tpl.items, false); }

bool set_menu(WinId win, MenuId menu) {
    // A null menu skips the check and is stored as 0, leaving the window without one. The menu is
    // tested before the window, so with both invalid the error is the one for the menu.
    if (menu && !is_menu(menu)) return bad_menu();
    if (!is_window(win)) {
        set_last_error(WinError::InvalidWindowHandle);
        return false;
    }
    return set_window_menu(win, menu.v);
}

MenuId get_menu(WinId win) { return MenuId{static_cast<uint32_t>(window_menu(win))}; }

bool draw_menu_bar(WinId win) {
    if (!get_menu(win)) return false;
    // The bar may need another height: recompute the frame, which repaints it.
    return set_window_pos(win, {}, 0, 0, 0, 0,
                          Swp::NoMove | Swp::NoSize | Swp::NoZOrder | Swp::NoActivate | Swp::FrameChanged);
}

MenuId get_sub_menu(MenuId menu, int pos) {
    MenuLock lock(menu_mutex());
    const MenuRec* m = find_menu(menu);
    if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size()) return {};
    return m->items[static_cast<size_t>(pos)].sub;
}

int get_menu_item_count(MenuId menu) {
    MenuLock lock(menu_mutex());
    const MenuRec* m = find_menu(menu);
    if (!m) {
        set_last_error(Error::InvalidParameter);
        return -1;
    }
    return static_cast<int>(m->items.size());
}

uint32_t get_menu_item_id(MenuId menu, int pos) {
    MenuLock lock(menu_mutex());
    const MenuRec* m = find_menu(menu);
    if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size()) return kNotFound;
    const Item& it = m->items[static_cast<size_t>(pos)];
    // Popup items have no command id to report, so they answer kNotFound just like a bad position.
    return it.sub ? kNotFound : it.id;
}

uint32_t get_menu_state(MenuId menu, uint32_t item, uint32_t flags) {
    uint32_t r = kNotFound;
    with_item(menu, item, flags & Mf::ByPosition, [&](const Item& it) {
        r = it.type | it.state;
        if (it.sub) {
            const MenuRec* s = find_menu(it.sub);
            // The item count of a popup goes into the second byte: 3 items add 0x300. Only the low
            // 8 bits of the count are kept, so 300 items read as 44.
            r |= Mf::Popup | static_cast<uint32_t>(s ? s->items.size() & 0xFF : 0) << 8;
        }
    });
    return r;
}

// Answers the length even when out is null. A missing item gives 0 and leaves out untouched,
// whereas an item without text gives 0 and clears it.
int get_menu_string(MenuId menu, uint32_t item, std::string* out, uint32_t flags) {
    std::string text;
    if (!with_item(menu, item, flags & Mf::ByPosition, [&](const Item& it) { text = it.text; })) return 0;
    if (out) *out = text;
    return static_cast<int>(text.size());
}

bool append_menu(MenuId menu, uint32_t flags, uintptr_t new_item, std::string_view text, gfx::GdiId bitmap,
                 uintptr_t data) {
    return insert_at(menu, kNotFound, true, item_of(flags, new_item, text, bitmap, data));
}

bool insert_menu(MenuId menu, uint32_t item, uint32_t flags, uintptr_t new_item, std::string_view text,
                 gfx::GdiId bitmap, uintptr_t data) {
    return insert_at(menu, item, flags & Mf::ByPosition, item_of(flags, new_item, text, bitmap, data));
}

bool modify_menu(MenuId menu, uint32_t item, uint32_t flags, uintptr_t new_item, std::string_view text,
                 gfx::GdiId bitmap, uintptr_t data) {
    Item next = item_of(flags, new_item, text, bitmap, data);
    MenuId dropped;
    bool ok = false;
    {
        MenuLock lock(menu_mutex());
        // The lock spans this check and the change, so the menu tree cannot shift between them.
        // with_item locks again, which requires a re-entrant mutex.
        if (!popup_acceptable(menu, next.sub)) return bad_menu();
        ok = with_item(menu, item, flags & Mf::ByPosition, [&](Item& it) {
            // Noted before the item is overwritten. Passing the submenu the item already has
            // leaves dropped null, so that popup survives the change.
            if (it.sub != next.sub) dropped = it.sub;
            // The flag form cannot express check mark bitmaps or the laid-out rectangle, so they
            // are carried over from the old item.
            next.checked_bitmap = it.checked_bitmap;
            next.unchecked_bitmap = it.unchecked_bitmap;
            next.rect = it.rect;
            it = next;
        });
    }
    if (!ok) return bad_menu();
    // A popup replaced by something else goes, as the classic call destroys it.
    if (dropped) destroy_tree(dropped);
    return true;
}

bool insert_menu_item(MenuId menu, uint32_t item, bool by_position, const MenuItemInfo& info) {
    Item it;
    apply_info(it, info);
    return insert_at(menu, item, by_position, std::move(it));
}

// The mask is input and decides which fields are written; the others keep what the caller had in
// them.
bool get_menu_item_info(MenuId menu, uint32_t item, bool by_position, MenuItemInfo* info) {
    if (!info) return bad_menu();
    const bool ok = with_item(menu, item, by_position, [&](const Item& it) {
        if (info->mask & (Miim::Type | Miim::FType)) info->type = it.type;
        if (info->mask & (Miim::Type | Miim::String)) info->text = it.text;
        if (info->mask & (Miim::Type | Miim::Bitmap)) info->bitmap = it.bitmap;
        if (info->mask & Miim::State) info->state = it.state;
        if (info->mask & Miim::Id) info->id = it.id;
        if (info->mask & Miim::SubMenu) info->sub_menu = it.sub;
        if (info->mask & Miim::CheckMarks) {
            info->checked_bitmap = it.checked_bitmap;
            info->unchecked_bitmap = it.unchecked_bitmap;
        }
        if (info->mask & Miim::Data) info->data = it.data;
    });
    return ok || bad_menu();
}

bool set_menu_item_info(MenuId menu, uint32_t item, bool by_position, const MenuItemInfo& info) {
    {
        MenuLock lock(menu_mutex());
        if ((info.mask & Miim::SubMenu) && !popup_acceptable(menu, info.sub_menu)) return bad_menu();
        if (!with_item(menu, item, by_position, [&](Item& it) { apply_info(it, info); })) return bad_menu();
    }
    return true;
}

// Replaces both bits at once and answers the earlier ones. Flags with neither bit set enable the
// item: a grayed one then answers Mf::Grayed. kNotFound means there is no such item, as distinct
// from 0 for one that was enabled.
uint32_t enable_menu_item(MenuId menu, uint32_t item, uint32_t flags) {
    uint32_t before = kNotFound;
    with_item(menu, item, flags & Mf::ByPosition, [&](Item& it) {
        before = it.state & (Mf::Grayed | Mf::Disabled);
        it.state = (it.state & ~(Mf::Grayed | Mf::Disabled)) | (flags & (Mf::Grayed | Mf::Disabled));
    });
    return before;
}

uint32_t check_menu_item(MenuId menu, uint32_t item, uint32_t flags) {
    uint32_t before = kNotFound;
    with_item(menu, item, flags & Mf::ByPosition, [&](Item& it) {
        before = it.state & Mf::Checked;
        it.state = (it.state & ~Mf::Checked) | (flags & Mf::Checked);
    });
    return before;
}

// Checks one item of a group and unchecks the rest. With ids 10 to 12 and check 11, items 10 and
// 12 lose their mark and 11 gains the mark and the radio type. The range is applied only in the
// menu that directly holds the checked item.
bool check_menu_radio_item(MenuId menu, uint32_t first, uint32_t last, uint32_t check, uint32_t flags) {
    MenuLock lock(menu_mutex());
    const bool by_pos = flags & Mf::ByPosition;
    MenuId owner;
    const int at = locate(menu, check, by_pos, &owner);
    if (at < 0) return bad_menu();
    MenuRec* m = find_menu(owner);
    bool found = false;
    for (size_t i = 0; i < m->items.size(); ++i) {
        Item& it = m->items[i];
        const uint32_t key = by_pos ? static_cast<uint32_t>(i) : it.id;
        // The range is compared with positions or ids, matching how check was given. Submenus and
        // separators inside it are left alone.
        if (key < first || key > last || it.sub || is_separator(it)) continue;
        if (static_cast<int>(i) == at) {
            it.state |= Mfs::Checked;
            it.type |= Mft::RadioCheck;
            found = true;
        } else {
            it.state &= ~Mfs::Checked;
        }
    }
    return found || bad_menu();
}

bool set_menu_default_item(MenuId menu, uint32_t item, bool by_position) {
    MenuLock lock(menu_mutex());
    MenuRec* m = find_menu(menu);
    if (!m) return bad_menu();
    int pos = -1;
    // kNotFound leaves pos at -1, which matches no index below, so the default mark is removed
    // from every item. Nested popups are not searched here, and with duplicate ids the last match
    // wins.
    if (item != kNotFound) {
        for (size_t i = 0; i < m->items.size(); ++i)
            if (by_position ? i == item : (m->items[i].id == item && !m->items[i].sub)) pos = static_cast<int>(i);
        // Leaves before anything is changed, so a failed call keeps the previous default.
        if (pos < 0) return bad_menu();
    }
    for (size_t i = 0; i < m->items.size(); ++i) {
        if (static_cast<int>(i) == pos) m->items[i].state |= Mfs::Default;
        else m->items[i].state &= ~Mfs::Default;
    }
    return true;
}

uint32_t get_menu_default_item(MenuId menu, bool by_position) {
    MenuLock lock(menu_mutex());
    const MenuRec* m = find_menu(menu);
    if (!m) return kNotFound;
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].state & Mfs::Default) return by_position ? static_cast<uint32_t>(i) : m->items[i].id;
    return kNotFound;
}

namespace {
// Shared by delete_menu and remove_menu, which differ only in whether the item's submenu is
// destroyed. After remove_menu the submenu stays valid and can be attached again.
bool take_out(MenuId menu, uint32_t item, uint32_t flags, bool destroy) {
    MenuId sub;
    {
        MenuLock lock(menu_mutex());
        MenuId owner;
        const int pos = locate(menu, item, flags & Mf::ByPosition, &owner);
        if (pos < 0) return bad_menu();
        MenuRec* m = find_menu(owner);
        sub = m->items[static_cast<size_t>(pos)].sub;
        m->items.erase(m->items.begin() + pos);
    }
    if (destroy && sub) destroy_tree(sub);
    return true;
}
}  // namespace

bool delete_menu(MenuId menu, uint32_t item, uint32_t flags) { return take_out(menu, item, flags, true); }
bool remove_menu(MenuId menu, uint32_t item, uint32_t flags) { return take_out(menu, item, flags, false); }

bool get_menu_item_rect(WinId win, MenuId menu, int pos, Rect* out) {
    if (!out) return bad_menu();
    Rect r;
    {
        MenuLock lock(menu_mutex());
        const MenuRec* m = find_menu(menu);
        if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size()) return bad_menu();
        // Item rectangles are relative to the bar or popup that shows them, so an origin is added
        // at the end: left 40 in a bar starting at 100 gives 140.
        r = m->items[static_cast<size_t>(pos)].rect;
    }
    Point origin;
    if (win && get_menu(win) == menu) {
        const Rect bar = bar_screen_rect(win);
        origin = {bar.left, bar.top};
    } else {
        const WinId popup = find_window(kMenuClass, "");
        // The open popup of this menu, when the menu is shown.
        WinId found;
        // Window long 0 of a popup window holds the handle of the menu it shows. The loop visits
        // all such windows and keeps the last match.
        for (WinId w = popup; w; w = find_window_ex({}, w, kMenuClass, ""))
            if (static_cast<uint32_t>(window_long(w, 0)) == menu.v) found = w;
        if (!found) return bad_menu();
        const Rect wr = window_rect(found);
        origin = {wr.left, wr.top};
    }
    *out = gfx::offset(r, origin.x, origin.y);
    return true;
}

int menu_item_from_point(WinId win, MenuId menu, Point screen) {
    int n = 0;
    {
        MenuLock lock(menu_mutex());
        const MenuRec* m = find_menu(menu);
        if (!m) return -1;
        n = static_cast<int>(m->items.size());
    }
    // The count is only a snapshot taken under the lock. get_menu_item_rect checks each position
    // again, so a menu that shrinks meanwhile merely yields no hit.
    for (int i = 0; i < n; ++i) {
        Rect r;
        if (get_menu_item_rect(win, menu, i, &r) && r.contains(screen)) return i;
    }
    return -1;
}

// Creates a window's system menu on first request and answers the same handle afterwards, so a
// caller's changes to it last. With revert the menu is destroyed and a null handle returned; the
// next plain call builds a fresh default.
MenuId get_system_menu(WinId win, bool revert) {
    if (!is_window(win) || !(window_style(win) & Style::SysMenu)) return {};
    MenuId old;
    {
        MenuLock lock(menu_mutex());
        auto it = system_menus().find(win.v);
        if (it != system_menus().end()) {
            old = it->second;
            if (revert) system_menus().erase(it);
        }
    }
    if (revert) {
        if (old) destroy_tree(old);
        return {};
    }
    // A remembered menu may have been destroyed through its handle; it is then replaced by a new
    // default one under the same window id.
    if (old && is_menu(old)) return old;
    const MenuId m = default_system_menu();
    MenuLock lock(menu_mutex());
    system_menus()[win.v] = m;
    return m;
}

}  // namespace plat::win
