/*
 * Measures, places and paints the items of popup menus and menu bars, and keeps the table of menu
 * records and the selected bar item of each window. The layout functions store item rectangles and
 * the total size in the menu's record and the paint functions read them back, so a menu has to be
 * laid out before it is painted. Both work on a copy of the items taken under the menu lock,
 * because owner-drawn items send messages to the owner and the lock is not held across those
 * calls. After measuring, layout takes the lock again and stores its result only if the menu still
 * exists with the same number of items.
 */
#include "platform/win/menus/menu_layout.h"

#include <algorithm>
#include <map>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/blit.h"
#include "platform/gfx/constants.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/font.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/text.h"
#include "platform/win/controls/button.h"
#include "platform/win/codes.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/window.h"

namespace plat::win::menu_detail {

namespace {

using gfx::SysColor;

// Popup geometry, pixels: the frame around the items, the check-mark column on the left, the
// arrow column on the right, the gap between the text and its key text, and the padding of
// a bar item.
constexpr int kPopupFrame = 3;
// layout_popup adds this and kArrowColumn to the width of items that are not owner-drawn, and
// draw_popup_item insets the content by the same amounts, so both must use the same constants.
constexpr int kCheckColumn = 17;
constexpr int kArrowColumn = 14;
constexpr int kKeyGap = 16;
// Applied on both sides: a 40 pixel label makes a bar item of 52.
constexpr int kBarPad = 6;
constexpr int kSeparatorHeight = 8;
// The buttons of a maximised child on a bar: caption buttons, the close one set off by a gap.
constexpr int kButtonWidth = 16;
constexpr int kButtonHeight = 14;
// Counted twice in the width of a close button: 16 + 2 * 2 = 20 pixels, with the button drawn 2
// pixels in from the left.
constexpr int kButtonGap = 2;

// Covers the enabled and the disabled picture, so disabling the button does not change its width
// or position.
bool close_button(const Item& it) {
    return it.bitmap.v == HbmMenu::MbarClose || it.bitmap.v == HbmMenu::MbarCloseD;
}

gfx::ColorRef color(SysColor c) { return gfx::sys_color(static_cast<int>(c)); }
gfx::GdiId menu_brush(SysColor c) { return gfx::sys_color_brush(static_cast<int>(c)); }

// Keyed by window handle value; a window without an entry has no selection. Access it with
// menu_mutex held.
std::map<uint32_t, int>& bar_selections() {
    static std::map<uint32_t, int> m;
    return m;
}

// A memory DC with the menu font, for measuring.
struct MeasureDc {
    // Owned by this object and deleted with it, which is why copying is ruled out: two copies
    // would delete the same DC.
    gfx::DcId dc = gfx::dc_memory();
    MeasureDc() { gfx::select(dc, menu_font()); }
    ~MeasureDc() { gfx::dc_delete(dc); }
    MeasureDc(const MeasureDc&) = delete;
    MeasureDc& operator=(const MeasureDc&) = delete;
    int width(const std::string& text) const {
        if (text.empty()) return 0;
        Rect r{0, 0, 0, 0};
        gfx::draw_text(dc, text, &r, gfx::dt::CalcRect | gfx::dt::SingleLine);
        return r.width();
    }
    int height() const {
        gfx::TextMetrics tm;
        gfx::text_metrics(dc, &tm);
        return tm.height;
    }
};

// A tab, or a backspace (which right-aligns the rest as well), ends the label; the keys follow.
void split_text(const std::string& text, std::string* label, std::string* keys) {
    // "Open\tCtrl+O" gives the label "Open" and the keys "Ctrl+O". Without a separator tab is
    // npos, so the label is the whole text and the keys are empty. Only the first separator
    // splits; a later one stays in the keys.
    const size_t tab = text.find_first_of("\t\b");
    *label = text.substr(0, tab);
    *keys = tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

// The size of one item; owner-drawn ones ask the owner.
Size measure(const MeasureDc& m, const Item& it, WinId owner, bool bar, int* key_width) {
    *key_width = 0;
    // The height is preset to that of a normal item and the width to 0; these stand when there is
    // no owner or it leaves them alone. The answer is read from the local record as soon as the
    // message returns.
    if (it.type & Mft::OwnerDraw) {
        MeasureItemStruct mis;
        mis.ctl_type = Odt::Menu;
        mis.item_id = it.id;
        mis.item_data = it.data;
        mis.item_height = static_cast<uint32_t>(metric(Metric::CyMenu) - 2);
        if (owner) send_message(owner, Msg::MeasureItem, 0, reinterpret_cast<intptr_t>(&mis));
        return {static_cast<int>(mis.item_width), static_cast<int>(mis.item_height)};
    }
    const int text_h = std::max(m.height() + 4, metric(Metric::CyMenu) - 2);
    if (is_separator(it)) return {0, bar ? text_h : kSeparatorHeight};
    // Has to come before the plain bitmap case: these items also carry Mft::Bitmap, but their
    // bitmap value is a small constant and not a handle to ask a size of.
    if (is_drawn(it)) {
        if (it.bitmap.v == HbmMenu::System) return {metric(Metric::CxSmIcon) + 4, metric(Metric::CyMenu)};
        return {kButtonWidth + (close_button(it) ? kButtonGap * 2 : 0), kButtonHeight};
    }
    if (it.type & Mft::Bitmap) {
        const Size s = gfx::bitmap_size(it.bitmap);
        return {s.cx, s.cy};
    }
    std::string label, keys;
    split_text(it.text, &label, &keys);
    // Reported apart from the label width, so that layout_popup can reserve one common key column
    // for all items of a column.
    if (!keys.empty()) *key_width = m.width(keys);
    return {m.width(label), text_h};
}

void fill_menu_rect(gfx::DcId dc, Rect r, SysColor c) {
    if (!r.empty()) gfx::fill_rect(dc, r, menu_brush(c));
}

// The check mark (a tick of 7 by 7 pixels) or the radio bullet, centred in r.
void draw_check(gfx::DcId dc, Rect r, bool radio, gfx::ColorRef c) {
    const int cx = r.left + r.width() / 2, cy = r.top + r.height() / 2;
    if (radio) {
        // Pixels per row. The first row covers cx - 1 to cx at cy - 3, the widest ones cx - 3 to
        // cx + 2.
        static const int rows[] = {2, 4, 6, 6, 6, 4, 2};
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < rows[y]; ++x) gfx::set_pixel(dc, {cx - rows[y] / 2 + x, cy - 3 + y}, c);
        return;
    }
    // The stroke goes down for three columns and then up: its top is at cy - 1, cy, cy + 1, then
    // cy, cy - 1, cy - 2, cy - 3. With 3 pixels per column the tick spans cy - 3 to cy + 3.
    for (int i = 0; i < 7; ++i) {
        const int x = cx - 3 + i;
        const int y = i < 2 ? cy + i - 1 : cy + 1 - (i - 2);
        for (int k = 0; k < 3; ++k) gfx::set_pixel(dc, {x, y + k}, c);
    }
}

// The sub-menu arrow: a triangle of 4 columns pointing right, centred in r.
void draw_arrow(gfx::DcId dc, Rect r, gfx::ColorRef c) {
    const int cx = r.left + r.width() / 2 - 2, cy = r.top + r.height() / 2;
    // The columns are 7, 5, 3 and 1 pixels high, from left to right.
    for (int i = 0; i < 4; ++i)
        for (int y = cy - 3 + i; y <= cy + 3 - i; ++y) gfx::set_pixel(dc, {cx + i, y}, c);
}

void draw_bitmap(gfx::DcId dc, gfx::GdiId bmp, int x, int y) {
    if (!bmp) return;
    const Size s = gfx::bitmap_size(bmp);
    const gfx::DcId mem = gfx::dc_memory(dc);
    const gfx::GdiId old = gfx::select(mem, bmp);
    gfx::bit_blt(dc, x, y, s.cx, s.cy, mem, 0, 0, gfx::rop::SrcCopy);
    // Takes the caller's bitmap out of the memory DC before that DC goes away; the bitmap itself
    // is not owned here.
    gfx::select(mem, old);
    gfx::dc_delete(mem);
}

void owner_draw(gfx::DcId dc, MenuId menu, const Item& it, WinId owner, bool selected) {
    DrawItemStruct dis;
    dis.ctl_type = Odt::Menu;
    dis.item_id = it.id;
    dis.item_action = Oda::DrawEntire;
    dis.item_state = (selected ? Ods::Selected : 0) | ((it.state & Mf::Grayed) ? Ods::Grayed : 0) |
                     ((it.state & Mf::Disabled) ? Ods::Disabled : 0) | ((it.state & Mfs::Checked) ? Ods::Checked : 0);
    // For menus this field carries the menu's handle value, not a window.
    dis.item_win = WinId{menu.v};
    dis.dc = dc;
    // Must already be in the coordinates of dc; paint_bar therefore shifts its copy of the item
    // before calling.
    dis.item_rect = it.rect;
    dis.item_data = it.data;
    if (owner) send_message(owner, Msg::DrawItem, 0, reinterpret_cast<intptr_t>(&dis));
}

// Text with its mnemonic underlined; a disabled item shows engraved (or grey when selected).
void draw_label(gfx::DcId dc, const std::string& text, Rect r, uint32_t align, bool disabled, bool selected,
                SysColor normal) {
    constexpr uint32_t kFormat = gfx::dt::SingleLine | gfx::dt::VCenter;
    gfx::set_bk_mode(dc, gfx::BkMode::Transparent);
    // The light copy, one pixel down and to the right, has to be drawn first so that the dark text
    // at r lies over it. A selected disabled item skips this and gets plain grey text on the
    // highlight.
    if (disabled && !selected) {
        Rect e = gfx::offset(r, 1, 1);
        gfx::set_text_color(dc, color(SysColor::BtnHighlight));
        gfx::draw_text(dc, text, &e, kFormat | align);
        gfx::set_text_color(dc, color(SysColor::BtnShadow));
    } else {
        gfx::set_text_color(dc, color(disabled ? SysColor::GrayText : normal));
    }
    gfx::draw_text(dc, text, &r, kFormat | align);
}

// The picture of a drawn bitmap item in r: the window's icon, or a caption button (pressed
// while selected).
void draw_drawn(gfx::DcId dc, const Item& it, Rect r, bool selected) {
    const WinId win{static_cast<uint32_t>(it.data)};
    if (it.bitmap.v == HbmMenu::System) {
        const int s = metric(Metric::CxSmIcon);
        const int x = r.left + (r.width() - s) / 2, y = r.top + (r.height() - s) / 2;
        draw_window_icon(dc, {x, y, x + s, y + s}, win);
        return;
    }
    // Stays Close for both MbarClose and MbarCloseD.
    CaptionGlyph g = CaptionGlyph::Close;
    if (it.bitmap.v == HbmMenu::MbarRestore) g = CaptionGlyph::Restore;
    else if (it.bitmap.v == HbmMenu::MbarMinimize || it.bitmap.v == HbmMenu::MbarMinimizeD) g = CaptionGlyph::Minimize;
    // An item can be disabled by its state or by the choice of bitmap; either way it is never
    // drawn pressed.
    const bool disabled =
        is_disabled(it) || it.bitmap.v == HbmMenu::MbarCloseD || it.bitmap.v == HbmMenu::MbarMinimizeD;
    const int x = r.left + (close_button(it) ? kButtonGap : 0), y = r.top + (r.height() - kButtonHeight) / 2;
    draw_caption_button(dc, {x, y, x + kButtonWidth, y + kButtonHeight}, g, selected && !disabled, !disabled);
}

void draw_popup_item(gfx::DcId dc, MenuId menu, const Item& it, WinId owner, bool selected) {
    const Rect r = it.rect;
    // Returns before the background is filled, so showing the selection is up to the owner, told
    // through the item state.
    if (it.type & Mft::OwnerDraw) {
        owner_draw(dc, menu, it, owner, selected);
        return;
    }
    if (is_separator(it)) {
        // A separator at top 20 with height 8 gets its dark line at 23 and its light line at 24.
        // It shows no highlight even when selected.
        const int y = r.top + r.height() / 2 - 1;
        fill_menu_rect(dc, {r.left + 1, y, r.right - 1, y + 1}, SysColor::BtnShadow);
        fill_menu_rect(dc, {r.left + 1, y + 1, r.right - 1, y + 2}, SysColor::BtnHighlight);
        return;
    }
    const bool disabled = is_disabled(it);
    fill_menu_rect(dc, r, selected ? SysColor::Highlight : SysColor::Menu);
    const SysColor fg = selected ? SysColor::HighlightText : SysColor::MenuText;
    const gfx::ColorRef mark = color(disabled ? SysColor::GrayText : fg);
    const Rect check{r.left, r.top, r.left + kCheckColumn, r.bottom};
    // The item's own bitmap for its current state replaces the built-in mark, so an unchecked item
    // can show a picture too. Without one, only a checked item gets a tick or bullet.
    const gfx::GdiId own = (it.state & Mfs::Checked) ? it.checked_bitmap : it.unchecked_bitmap;
    if (own) {
        const Size s = gfx::bitmap_size(own);
        draw_bitmap(dc, own, check.left + (check.width() - s.cx) / 2, check.top + (check.height() - s.cy) / 2);
    } else if (it.state & Mfs::Checked) {
        draw_check(dc, check, (it.type & Mft::RadioCheck) != 0, mark);
    }
    if (is_drawn(it)) {
        draw_drawn(dc, it, {r.left + kCheckColumn, r.top, r.right - kArrowColumn, r.bottom}, selected);
    } else if (it.type & Mft::Bitmap) {
        draw_bitmap(dc, it.bitmap, r.left + kCheckColumn, r.top);
    } else {
        std::string label, keys;
        split_text(it.text, &label, &keys);
        // Label and keys share this rectangle, one aligned left and the other right; the column
        // width from layout_popup is what keeps them apart.
        Rect t{r.left + kCheckColumn, r.top, r.right - kArrowColumn, r.bottom};
        // The bold font is created on the first default item drawn and then kept for reuse.
        if (it.state & Mfs::Default) gfx::select(dc, [] {
            static const gfx::GdiId bold = gfx::font_create(gfx::font_desc("MS Sans Serif", -11, 700));
            return bold;
        }());
        draw_label(dc, label, t, gfx::dt::Left, disabled, selected, fg);
        // Puts the normal font back for the keys and for the items painted after this one, which
        // rely on it being selected.
        gfx::select(dc, menu_font());
        if (!keys.empty()) draw_label(dc, keys, t, gfx::dt::Right, disabled, selected, fg);
    }
    if (it.sub) draw_arrow(dc, {r.right - kArrowColumn, r.top, r.right, r.bottom}, mark);
}

}  // namespace

// Recursive, so a thread that already holds the lock can call functions here that take it again,
// such as add_menu or bar_selection.
std::recursive_mutex& menu_mutex() {
    static std::recursive_mutex m;
    return m;
}

namespace {
// Map nodes do not move, so a pointer to a record stays valid while other menus are added or
// dropped.
std::map<uint32_t, MenuRec>& table() {
    static std::map<uint32_t, MenuRec> t;
    return t;
}
}  // namespace

// Takes no lock itself: hold menu_mutex for the call and for as long as the pointer is used, since
// drop_menu frees the record. Null for an unknown handle.
MenuRec* find_menu(MenuId menu) {
    auto it = table().find(menu.v);
    return it == table().end() ? nullptr : &it->second;
}

MenuId add_menu(bool popup) {
    // Only counts up, under the lock, so a dropped menu's number is not handed out again; starting
    // above 0 leaves 0 for the null handle.
    static uint32_t next = 0x100;
    MenuLock lock(menu_mutex());
    const MenuId id{next++};
    table()[id.v].popup = popup;
    return id;
}

void drop_menu(MenuId menu) {
    MenuLock lock(menu_mutex());
    // Removes just this record. Popups named by its items keep theirs, so whoever destroys a whole
    // tree has to drop them separately. An unknown handle does nothing.
    table().erase(menu.v);
}

// Finds an item and the menu that directly holds it. The answer is a position in *owner, which may
// be a nested sub-menu and is written only on success; -1 means not found. Call it with menu_mutex
// held, as it reads the records without locking.
int locate(MenuId menu, uint32_t item, bool by_position, MenuId* owner) {
    MenuRec* m = find_menu(menu);
    if (!m) return -1;
    // A position refers to this menu alone and never descends. kNotFound is past any real item
    // count and so ends up as -1.
    if (by_position) {
        if (item >= m->items.size()) return -1;
        *owner = menu;
        return static_cast<int>(item);
    }
    // If item 0 is a popup holding command 5 and item 1 is command 5 itself, the nested one wins.
    // The recursion runs both passes, so even a popup's own id inside a sub-menu is found before a
    // later plain item out here. Separators never match.
    for (size_t i = 0; i < m->items.size(); ++i) {
        const Item& it = m->items[i];
        if (it.sub) {
            const int r = locate(it.sub, item, false, owner);
            if (r >= 0) return r;
        } else if (it.id == item && !is_separator(it)) {
            *owner = menu;
            return static_cast<int>(i);
        }
    }
    // A popup item can be addressed by command too when its id says so.
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].sub && m->items[i].id == item && item != 0) {
            *owner = menu;
            return static_cast<int>(i);
        }
    return -1;
}

bool is_separator(const Item& it) { return (it.type & Mft::Separator) != 0; }
// The type bit has to be tested as well, since the bitmap value means nothing for items of other
// types.
bool is_drawn(const Item& it) {
    return (it.type & Mft::Bitmap) && HbmMenu::is_drawn(it.bitmap);
}
bool is_disabled(const Item& it) { return (it.state & (Mf::Grayed | Mf::Disabled)) != 0; }

// The upper-case key after the first single '&', or 0 if there is none. "Save && E&xit" gives 'X':
// the doubled '&' is a literal character and is skipped. Only a to z are converted; other
// characters come back as they are.
char mnemonic(const std::string& text) {
    // Stopping one short of the end means a trailing '&' names no key and text[i + 1] is always in
    // range.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            // Steps over the second '&' too; otherwise "A&&B" would take 'B' as its key.
            ++i;
            continue;
        }
        const char c = text[i + 1];
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return 0;
}

gfx::GdiId menu_font() {
    // Created once and shared by all measuring and painting, so callers must not delete it.
    static const gfx::GdiId font = gfx::font_create(menu_metrics().menu_font);
    return font;
}

// Lays the items out in columns relative to the popup's top left corner, frame included, and
// returns the popup's full size. An unknown menu gives an empty size; a menu without items still
// gets its frame, 6 by 6 pixels.
Size layout_popup(MenuId menu, WinId owner) {
    std::vector<Item> items;
    {
        MenuLock lock(menu_mutex());
        const MenuRec* m = find_menu(menu);
        if (!m) return {};
        items = m->items;
    }
    const MeasureDc dc;
    const int max_h = metric(Metric::CyScreen) - 2 * kPopupFrame;
    struct Column {
        size_t first = 0, last = 0;
        int width = 0, key = 0;
    };
    std::vector<Column> cols;
    std::vector<Size> sizes(items.size());
    int y = 0, height = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        int key = 0;
        const Size s = measure(dc, items[i], owner, false, &key);
        sizes[i] = s;
        const bool brk = (items[i].type & (Mft::MenuBreak | Mft::MenuBarBreak)) != 0;
        // Opens a column for the first item, at a break, or when the item would not fit the screen
        // height. On a 600 pixel screen max_h is 594: 29 items of 20 pixels end at 580, and the
        // thirtieth would reach 600, so it starts a new column. An item taller than max_h still
        // gets placed.
        if (cols.empty() || (i > cols.back().first && (brk || y + s.cy > max_h))) {
            cols.push_back({i, i, 0, 0});
            y = 0;
        }
        Column& c = cols.back();
        c.last = i + 1;
        const bool od = (items[i].type & Mft::OwnerDraw) != 0;
        // An owner-drawn width is taken as the whole item, without room added for the check and
        // arrow columns.
        c.width = std::max(c.width, od ? s.cx : kCheckColumn + s.cx + kArrowColumn);
        c.key = std::max(c.key, key);
        // Left and right stay open until the whole column has been measured, because its items all
        // get the width of the widest one.
        items[i].rect = {0, y, 0, y + s.cy};
        y += s.cy;
        height = std::max(height, y);
    }
    int x = kPopupFrame;
    for (const Column& c : cols) {
        // Labels up to 60 and keys up to 40 pixels wide give 17 + 60 + 14 = 91, then 91 + 40 + 16
        // = 147. The widest label and the widest keys need not belong to the same item.
        const int w = c.width + (c.key ? c.key + kKeyGap : 0);
        for (size_t i = c.first; i < c.last; ++i) {
            items[i].rect.left = x;
            items[i].rect.right = x + w;
            items[i].rect = gfx::offset(items[i].rect, 0, kPopupFrame);
        }
        // The 4 pixels between columns hold the two-pixel line that paint_popup draws for
        // MenuBarBreak.
        x += w + (c.last < items.size() ? 4 : 0);
    }
    const Size size{x + kPopupFrame, std::max(height, 0) + 2 * kPopupFrame};
    MenuLock lock(menu_mutex());
    MenuRec* m = find_menu(menu);
    // The owner may have changed the menu while it was measuring. Only rectangles are written
    // back, so other changes to the items survive; with a different item count nothing is stored,
    // though the computed size is still returned.
    if (!m || m->items.size() != items.size()) return size;
    for (size_t i = 0; i < items.size(); ++i) m->items[i].rect = items[i].rect;
    m->size = size;
    return size;
}

// Places the items in rows of equal height within width, relative to the bar's top left corner,
// and returns the height of all rows. An unknown menu gives 0, an empty one still a single row.
int layout_bar(MenuId menu, WinId owner, int width) {
    std::vector<Item> items;
    {
        MenuLock lock(menu_mutex());
        const MenuRec* m = find_menu(menu);
        if (!m) return 0;
        items = m->items;
    }
    const MeasureDc dc;
    const int row_h = metric(Metric::CyMenu);
    int x = 0, row = 0;
    size_t row_first = 0;
    int help_from = -1;  // first right-justified item of the row
    // Moves the items from the first right-justified one to the end of the row against the right
    // edge. With width 400 and items of 50, 60 and 40, the last one right-justified, x is 150 and
    // the shift 250, so it goes from 110..150 to 360..400. A row that is already full stays as it
    // is.
    const auto close_row = [&](size_t end) {
        if (help_from < 0) return;
        const int shift = width - x;
        if (shift > 0)
            for (size_t k = static_cast<size_t>(help_from); k < end; ++k) items[k].rect = gfx::offset(items[k].rect, shift, 0);
        help_from = -1;
    };
    for (size_t i = 0; i < items.size(); ++i) {
        int key = 0;
        Size s = measure(dc, items[i], owner, true, &key);
        // The other items, separators included, get padding on both sides, so a separator becomes
        // a 12 pixel gap.
        const bool own_width = (items[i].type & Mft::OwnerDraw) || is_drawn(items[i]);
        const int w = own_width ? s.cx : s.cx + 2 * kBarPad;
        const bool brk = (items[i].type & (Mft::MenuBreak | Mft::MenuBarBreak)) != 0;
        // The test against row_first keeps an item wider than the bar in a row of its own instead
        // of leaving an empty row before it.
        if (i > row_first && (brk || x + w > width)) {
            // Must run before x is reset, as the shift is computed from the finished row's width.
            close_row(i);
            ++row;
            x = 0;
            row_first = i;
        }
        // Later items of the same row move along even without the flag. After a wrap the next row
        // needs a flagged item of its own.
        if ((items[i].type & Mft::RightJustify) && help_from < 0) help_from = static_cast<int>(i);
        items[i].rect = {x, row * row_h, x + w, row * row_h + row_h};
        x += w;
    }
    close_row(items.size());
    const int height = (row + 1) * row_h;
    MenuLock lock(menu_mutex());
    MenuRec* m = find_menu(menu);
    if (!m || m->items.size() != items.size()) return height;
    for (size_t i = 0; i < items.size(); ++i) m->items[i].rect = items[i].rect;
    m->size = {width, height};
    return height;
}

// Paints with the rectangles of the last layout_popup, with dc's origin at the popup's corner. A
// sel of -1 selects nothing.
void paint_popup(gfx::DcId dc, MenuId menu, WinId owner, int sel) {
    std::vector<Item> items;
    Size size;
    {
        MenuLock lock(menu_mutex());
        const MenuRec* m = find_menu(menu);
        if (!m) return;
        items = m->items;
        size = m->size;
    }
    Rect r{0, 0, size.cx, size.cy};
    fill_menu_rect(dc, r, SysColor::Menu);
    gfx::draw_edge(dc, &r, gfx::bdr::Raised, gfx::bf::Rect);
    gfx::select(dc, menu_font());
    for (size_t i = 0; i < items.size(); ++i) {
        // Only MenuBarBreak draws a line; MenuBreak starts a column without one. The line lies in
        // the gap left of the new column, and the first item has no such gap.
        if ((items[i].type & Mft::MenuBarBreak) && i > 0) {
            const int x = items[i].rect.left - 3;
            fill_menu_rect(dc, {x, kPopupFrame, x + 1, size.cy - kPopupFrame}, SysColor::BtnShadow);
            fill_menu_rect(dc, {x + 1, kPopupFrame, x + 2, size.cy - kPopupFrame}, SysColor::BtnHighlight);
        }
        draw_popup_item(dc, menu, items[i], owner, static_cast<int>(i) == sel);
    }
}

void paint_bar(gfx::DcId dc, MenuId menu, WinId owner, Rect bar, int sel) {
    std::vector<Item> items;
    {
        MenuLock lock(menu_mutex());
        const MenuRec* m = find_menu(menu);
        if (!m) return;
        items = m->items;
    }
    fill_menu_rect(dc, bar, SysColor::Menu);
    gfx::select(dc, menu_font());
    for (size_t i = 0; i < items.size(); ++i) {
        // A copy, so that the shift to the bar's place in dc does not touch the stored rectangles.
        Item it = items[i];
        it.rect = gfx::offset(it.rect, bar.left, bar.top);
        const bool selected = static_cast<int>(i) == sel;
        if (it.type & Mft::OwnerDraw) {
            owner_draw(dc, menu, it, owner, selected);
            continue;
        }
        if (is_separator(it)) continue;
        if (is_drawn(it)) {
            draw_drawn(dc, it, it.rect, selected);
            // The system icon goes on to get the sunken edge below, like text and bitmap items.
            if (it.bitmap.v != HbmMenu::System) continue;  // a button shows its selection pressed
        } else if (it.type & Mft::Bitmap) {
            draw_bitmap(dc, it.bitmap, it.rect.left + kBarPad, it.rect.top + 1);
        } else {
            Rect t = it.rect;
            if (selected) t = gfx::offset(t, 1, 1);
            // Passes false for selected because a bar shows its selection by the sunken edge and
            // the one pixel shift, not by highlight colours; a disabled item thus stays engraved.
            draw_label(dc, it.text, t, gfx::dt::Center, is_disabled(it), false, SysColor::MenuText);
        }
        if (selected) {
            Rect e = it.rect;
            gfx::draw_edge(dc, &e, gfx::bdr::SunkenOuter, gfx::bf::Rect);
        }
    }
}

void set_bar_selection(WinId win, int sel) {
    MenuLock lock(menu_mutex());
    // Any negative value clears the entry, which bar_selection then reports as -1.
    if (sel < 0) bar_selections().erase(win.v);
    else bar_selections()[win.v] = sel;
}

int bar_selection(WinId win) {
    MenuLock lock(menu_mutex());
    auto it = bar_selections().find(win.v);
    return it == bar_selections().end() ? -1 : it->second;
}

// The bar's rectangle in screen coordinates, empty for a window without a menu.
Rect bar_screen_rect(WinId win) {
    if (!get_menu(win)) return {};
    const Rect wr = window_rect(win);
    // Computed for a window placed at the origin; the final offset moves the result to the real
    // position.
    const NcLayout l = nc_layout({0, 0, wr.width(), wr.height()}, window_style(win), window_ex_style(win), true,
                                 is_iconic(win), 0);
    int h = 0;
    {
        MenuLock lock(menu_mutex());
        if (const MenuRec* m = find_menu(get_menu(win))) h = m->size.cy;
    }
    Rect bar = l.menu;
    // A bar wrapped onto several rows is as tall as the last layout_bar found. Before any layout h
    // is 0 and the height from nc_layout stands.
    if (h > 0) bar.bottom = bar.top + h;
    return gfx::offset(bar, wr.left, wr.top);
}

}  // namespace plat::win::menu_detail

namespace plat::win {

MenuMetrics menu_metrics() {
    MenuMetrics m;
    m.menu_height = metric(Metric::CyMenu);
    // The bold font of default items in draw_popup_item repeats this face and size, so change both
    // together. menu_font reads this only once; later changes would not reach it.
    m.menu_font = gfx::font_desc("MS Sans Serif", -11, 400);
    return m;
}

}  // namespace plat::win
