/*
 * Wraps the platform's menu calls for the shell and runs its popup menus, including entries drawn
 * by the program. The small operations change one entry, found by command id, by position or by
 * the submenu it opens. For a popup, the caller sets popup_settings, popup_menu turns its text or
 * bitmap entries into menu items and tracks them, and reset_popup_settings then restores the
 * defaults. While a popup is tracked, owner_drawn_menu answers the measure and draw messages from
 * the records popup_menu attached to the entries and from the font it shares with them. Those
 * records, their images and the font must therefore outlive the tracking and go after the menu.
 */
#include "shell/commands/menus.h"

#include <cstring>
#include <string>
#include <vector>
#include "platform/gfx/gfx.h"
#include "platform/win/menus/mdi.h"
#include "platform/win/win.h"
#include "services/memory.h"
#include "shell/drawing/bitmaps.h"
#include "shell/windows/child_windows.h"
#include "shell/drawing/colour_palettes.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/palettes.h"
#include "shell/start/pending_services.h"
#include "shell/start/shell_state.h"
#include "shell/windows/window_procs.h"

namespace pg = plat::gfx;
namespace pw = plat::win;
using pw::MenuId;

// Filled in before popup_menu is called and put back to defaults once the popup has been tracked,
// so a setting lasts for one popup.
PopupSettings popup_settings;

static_assert(sizeof(MenuId) == sizeof(uint32_t), "modules take the exported submenu as one word");

namespace {

// The window whose active state bit the last popup cleared, given back by reset_popup_settings.
ChildWindow* g_popup_deactivated = nullptr;

// The menu font of the popup being tracked, for its owner-drawn entries.
pg::GdiId& g_menu_font_for_drawing()
{
    // popup_menu sets this just before tracking and empties it before deleting the font, so a draw
    // request does not select a deleted handle.
    static pg::GdiId font;
    return font;
}

// The top bit of each byte marks an id that holds two positions instead of a command; dis_menuitem
// unpacks it.
constexpr int16_t kByPositionBits = int16_t(0x8080);
constexpr int16_t kBrushMenu = 275;  // the menu colour
constexpr int kTrueTypeSize = 12;   // the "TT" marker bitmap, square
constexpr int kOwnerTextLeft = 20, kOwnerTextTop = 3;
constexpr int kSwatchInset = 4;

// A changed menu bar is not shown until it is redrawn; before the frame exists there is nothing to
// redraw.
void redraw_menu_bar()
{
    if (frame_window)
        pw::draw_menu_bar(frame_window);
}

// The position of the entry that opens the submenu, or -1.
int position_of_submenu(MenuId menu, MenuId submenu)
{
    const int count = pw::get_menu_item_count(menu);
    for (int i = 0; i < count; ++i)
        if (pw::get_sub_menu(menu, i) == submenu)
            return i;
    return -1;
}

// Either sign is enough: the state bit kept by the shell or the platform's own answer for the
// window.
bool any_document_maximised()
{
    for (const ChildWindow* w = document_windows; w != nullptr; w = w->next)
        if ((w->state & ChildWindow::kMaximised) != 0 || (w->window && pw::is_zoomed(w->window)))
            return true;
    return false;
}

uint32_t grey_flags(int16_t grey) { return grey != 0 ? pw::Mf::Grayed | pw::Mf::Disabled : pw::Mf::Enabled; }

// Only the first four characters are compared, so a longer text that starts with the mark is a
// separator too.
bool is_separator_text(const char* text)
{
    return text == nullptr || std::strncmp(text, kMarkSeparator, 4) == 0;
}

const char* skip_blanks(const char* text)
{
    while (*text == ' ')
        ++text;
    return text;
}

// The menu item height corrected by the menu font's character height.
int corrected_entry_height(int item_height, int font_height)
{
    // Font heights are negative here, so a smaller number is a larger font, and the tests must run
    // from the largest down. With an item height of 19, a font height of -12 fails the first test,
    // passes the second and gives 20; -9 gives 18; -8 gives 15.
    if (font_height <= -13)
        return item_height + 2;
    if (font_height <= -11)
        return item_height + 1;
    if (font_height <= -9)
        return item_height - 1;
    if (font_height >= -8)
        return item_height - 4;
    return item_height;
}

// The 12 x 12 "TT" of the TrueType faces: two letters, the second one lower, on the
// light grey that the entry images leave transparent.
pg::GdiId make_truetype_bitmap()
{
    const ClassicRect area{0, 0, kTrueTypeSize, kTrueTypeSize};
    const pg::GdiId bitmap = create_bitmap_for_rect(area, false);
    if (!bitmap || !begin_bitmap_drawing(bitmap)) {
        delete_gdi_object(bitmap);
        return {};
    }
    select_brush(kBrushLightGrey);
    // The corners are the first and last pixel, 0 and 11 for a size of 12.
    fill_rect(ClassicRect{0, 0, kTrueTypeSize - 1, kTrueTypeSize - 1});
    struct Letter {
        int16_t x, y;
        uint32_t colour;
    };
    // Each letter is a bar two pixels thick with a stem from its middle. The grey one starts at
    // (0, 0); the black one starts at (4, 3), and its stem runs down to y 11, the last row of the
    // bitmap.
    for (const Letter& t : {Letter{0, 0, 0x808080}, Letter{4, 3, 0x000000}}) {
        select_solid_pen(t.colour, 1);
        draw_hline(t.x, t.y, int16_t(t.x + 6));
        draw_hline(t.x, int16_t(t.y + 1), int16_t(t.x + 6));
        draw_vline(int16_t(t.x + 3), t.y, int16_t(t.y + 8));
    }
    // The pen and brush are let go while the bitmap is still the drawing target.
    release_drawing_objects();
    end_bitmap_drawing();
    return bitmap;
}

// A colour swatch: (height + 1) pixels square, light grey with the colour inset.
pg::GdiId make_swatch_bitmap(int item_height, int16_t colour_index)
{
    // An item height of 18 gives a side of 19: the grey covers pixels 0 to 18 and the inset of 4
    // leaves the colour on 4 to 14.
    const int16_t side = int16_t(item_height + 1);
    const pg::GdiId bitmap = create_bitmap_for_rect(ClassicRect{0, 0, side, side}, false);
    if (!bitmap || !begin_bitmap_drawing(bitmap)) {
        delete_gdi_object(bitmap);
        return {};
    }
    ClassicRect r{0, 0, int16_t(side - 1), int16_t(side - 1)};
    select_brush(kBrushLightGrey);
    fill_rect(r);
    inset_rect(r, kSwatchInset);
    // The colour is looked up through the first document window, the same one whose palette
    // popup_menu stores in the entry's record.
    select_swatch_brush(document_windows, colour_index);
    fill_rect(r);
    release_drawing_objects();
    end_bitmap_drawing();
    return bitmap;
}

// The image of an owner-drawn entry: size at least the marker's, light grey, the marker at its
// left edge, vertically centred.
pg::GdiId make_entry_image(int width, int height, pg::GdiId marker)
{
    const pg::GdiId image = create_bitmap_for_rect(ClassicRect{0, 0, int16_t(width), int16_t(height)}, false);
    if (!image || !begin_bitmap_drawing(image)) {
        delete_gdi_object(image);
        return {};
    }
    select_brush(kBrushLightGrey);
    fill_rect(ClassicRect{0, 0, int16_t(width - 1), int16_t(height - 1)});
    // Without a marker the image stays plain grey. With one, a height of 18 and a marker 12 high
    // put it at y 3.
    if (marker) {
        int16_t size[2];
        bitmap_size(marker, size);
        draw_bitmap(marker, 0, int16_t((height - size[1]) / 2));
    }
    release_drawing_objects();
    end_bitmap_drawing();
    return image;
}

// What a popup keeps aside and puts back.
struct PopupContext {
    // Chooses between two ways of saving: when true, draw_window and draw_dc hold the drawing
    // globals; when false, the target stack holds them, provided the push succeeded.
    bool kept_aside = false;
    bool pushed = false;        // the drawing target was pushed (a full stack refuses)
    pw::WinId draw_window;
    uintptr_t draw_dc = 0;
    // Null when no active bit was cleared, so nothing is given back.
    ChildWindow* deactivated = nullptr;
    int16_t modal_state = 0;
};

// Only the first modeless dialog is looked at; focus on one of its child controls counts as focus
// in the dialog.
bool focus_in_front_modeless()
{
    if (modeless_dialogs == nullptr || !modeless_dialogs->window)
        return false;
    const pw::WinId focus = pw::focus_window();
    return focus && (focus == modeless_dialogs->window || pw::is_child(modeless_dialogs->window, focus));
}

void keep_drawing_context(PopupContext& c)
{
    c.kept_aside = modal_dialogs != nullptr || focus_in_front_modeless();
    if (c.kept_aside) {
        c.draw_window = current_draw_window;
        c.draw_dc = current_draw_dc;
    } else {
        // Comparing the depth before and after tells whether the push took place. If a full stack
        // stays at the same depth, pushed remains false and restore_drawing_context does not pop
        // somebody else's target.
        const int depth = draw_target_depth();
        push_draw_target();
        c.pushed = draw_target_depth() > depth;
    }
}

void restore_drawing_context(const PopupContext& c)
{
    if (c.kept_aside) {
        current_draw_window = c.draw_window;
        current_draw_dc = c.draw_dc;
    } else if (c.pushed) {
        pop_draw_target();
    }
}

// Capture on the frame, the window that loses its active state bit for the tracking, and the
// modal-state flag.
void begin_tracking(PopupContext& c, bool modeless_first)
{
    pw::set_capture(frame_window);
    // A modal dialog comes first, then the front modeless dialog if the caller asks for it, then
    // the first document window.
    c.deactivated = modal_dialogs != nullptr                ? modal_dialogs
                    : modeless_first && modeless_dialogs    ? modeless_dialogs
                                                            : document_windows;
    // Only a bit that was set is cleared and remembered. A window that was already inactive is
    // forgotten, otherwise the caller would make it active after the popup.
    if (c.deactivated != nullptr && (c.deactivated->state & ChildWindow::kActive) != 0)
        c.deactivated->state = int16_t(c.deactivated->state & ~ChildWindow::kActive);
    else
        c.deactivated = nullptr;
    // Nothing here is undone automatically: the caller must release the capture, give the active
    // bit back and restore modal_state from the context.
    c.modal_state = modal_state;
    modal_state = 1;
}

// A point of the current drawing window on the screen (a window still being made, the
// printer or none: taken as it is).
pg::Point client_point_on_screen(int16_t x, int16_t y)
{
    const pw::WinId w = current_draw_window;
    if (!w || w == kPrinterTarget || w == ChildWindow::kPendingWindow)
        return pg::Point{x, y};
    return pw::client_to_screen(w, pg::Point{x, y});
}

// With ReturnCmd the chosen entry's id comes back as the result instead of being sent to the frame
// as a command; 0 means nothing was chosen.
intptr_t track(MenuId menu, int x, int y)
{
    return pw::track_popup_menu(menu, pw::Tpm::ReturnCmd | pw::Tpm::LeftAlign, x, y, frame_window);
}

}  // namespace

// ---- Menu operations

MenuId get_sub_menu(MenuId menu, int16_t position)
{
    return pw::get_sub_menu(menu, position);
}

int16_t set_menu_item_text(MenuId menu, int16_t id, const char* text)
{
    if (!menu)
        return 0;
    pw::MenuItemInfo info;
    info.mask = pw::Miim::String;
    info.text = text != nullptr ? text : "";
    // Going through uint16_t stops sign extension: command 40000 is held as -25536 in an int16_t
    // and becomes 40000 again here.
    return int16_t(pw::set_menu_item_info(menu, uint32_t(uint16_t(id)), false, info));
}

// The buffer needs room for kMenuTextMax characters plus the terminator; longer text is cut. The
// string starts empty, so a lookup that writes nothing leaves an empty buffer.
void get_menu_item_text(MenuId menu, int16_t id, char* buffer)
{
    if (buffer == nullptr)
        return;
    std::string text;
    pw::get_menu_string(menu, uint32_t(uint16_t(id)), &text, pw::Mf::ByCommand);
    const size_t n = std::min(text.size(), size_t(kMenuTextMax));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

void check_menu_item(MenuId menu, int16_t id, bool checked)
{
    pw::check_menu_item(menu, uint32_t(uint16_t(id)),
                        pw::Mf::ByCommand | (checked ? pw::Mf::Checked : pw::Mf::Unchecked));
}

// Takes two kinds of id: one without the top bit is a command, searched for by id; one with the
// top bit of both bytes set names a place on the bar and an entry in that place's submenu.
int16_t dis_menuitem(MenuId menu, int16_t id, int16_t grey)
{
    if ((id & 0x8000) == 0)
        return int16_t(pw::enable_menu_item(menu, uint32_t(uint16_t(id)), pw::Mf::ByCommand | grey_flags(grey)));
    // The top bit alone, without bit 7, fits neither form and changes nothing.
    if ((id & kByPositionBits) != kByPositionBits)
        return 0;
    // 0x8183, for example, gives bar position 1 and entry 3, both counted from 0. With a maximised
    // document the bar position then becomes 2.
    int bar_position = ((uint16_t(id) >> 8) & 0xFF) - 0x80;
    const int entry = (uint16_t(id) & 0xFF) - 0x80;
    // The maximised window's system menu takes the first place of the bar.
    if (any_document_maximised())
        ++bar_position;
    const MenuId sub = pw::get_sub_menu(menu, bar_position);
    if (!sub)
        return 0;
    return int16_t(pw::enable_menu_item(sub, uint32_t(entry), pw::Mf::ByPosition | grey_flags(grey)));
}

// An entry that opens a submenu is found by the submenu's handle. Returns -1 when the menu has no
// such entry, otherwise the platform's answer.
int16_t dis_popupmenuitem(MenuId menu, MenuId submenu, int16_t grey)
{
    const int position = position_of_submenu(menu, submenu);
    if (position < 0)
        return -1;
    const uint32_t answer = pw::enable_menu_item(menu, uint32_t(position), pw::Mf::ByPosition | grey_flags(grey));
    redraw_menu_bar();
    return int16_t(answer);
}

// The new entry goes before the one that where names, either a command id or a position. Once
// inserted, the submenu belongs to the menu and is destroyed with it.
void insert_submenu(MenuId menu, int16_t where, MenuId submenu, const char* text, bool where_is_command)
{
    pw::insert_menu(menu, uint32_t(uint16_t(where)),
                    (where_is_command ? pw::Mf::ByCommand : pw::Mf::ByPosition) | pw::Mf::Popup, submenu.v,
                    text != nullptr ? text : "");
    redraw_menu_bar();
}

void insert_menu_separator(MenuId menu, int16_t id)
{
    pw::insert_menu(menu, uint32_t(uint16_t(id)), pw::Mf::ByCommand | pw::Mf::Separator, 0);
}

// Deleting an entry also destroys the submenu it opens, so a handle kept to that submenu is no
// longer valid.
void delete_menu_position(MenuId menu, int16_t position)
{
    pw::delete_menu(menu, uint32_t(uint16_t(position)), pw::Mf::ByPosition);
    redraw_menu_bar();
}

int16_t remove_submenu(MenuId menu, MenuId submenu)
{
    const int position = position_of_submenu(menu, submenu);
    if (position < 0)
        return 0;
    // Removing only detaches the submenu, so it has to be destroyed separately. The caller's
    // handle is dead after a result of 1; after 0 nothing has changed.
    pw::remove_menu(menu, uint32_t(position), pw::Mf::ByPosition);
    pw::destroy_menu(submenu);
    return 1;
}

void delete_menu_command(MenuId menu, int16_t id)
{
    pw::delete_menu(menu, uint32_t(uint16_t(id)), pw::Mf::ByCommand);
    redraw_menu_bar();
}

void destroy_menu(MenuId menu)
{
    pw::destroy_menu(menu);
}

// An id of 0 makes a separator. A new column starts at this entry, with a dividing line before it.
void append_menu_entry(MenuId menu, int16_t id, bool new_column, const char* text)
{
    const uint32_t column = new_column ? pw::Mf::MenuBarBreak : 0;
    if (id == 0)
        pw::append_menu(menu, pw::Mf::Separator | column, 0);
    else
        pw::append_menu(menu, pw::Mf::String | column, uintptr_t(uint16_t(id)), text != nullptr ? text : "");
}

// ---- Popup menus

const char* parse_menu_mark(const char* text, bool* greyed, bool* checked)
{
    // At most one leading character is taken off: the greyed mark, the checked mark or a single
    // blank. Greyed and checked are therefore never both reported, and a null text comes back as
    // null with both false.
    bool g = false, c = false;
    if (text != nullptr) {
        if (*text == kMarkGreyed) {
            g = true;
            ++text;
        } else if (*text == kMarkChecked) {
            c = true;
            ++text;
        } else if (*text == ' ') {
            ++text;
        }
    }
    if (greyed != nullptr)
        *greyed = g;
    if (checked != nullptr)
        *checked = c;
    return text;
}

void reset_popup_settings()
{
    popup_settings = PopupSettings{};
    // The pointer is cleared once the bit is given back, so a second call cannot reactivate the
    // window.
    if (g_popup_deactivated != nullptr) {
        g_popup_deactivated->state = int16_t(g_popup_deactivated->state | ChildWindow::kActive);
        g_popup_deactivated = nullptr;
    }
}

int16_t popup_menu_from_request(const PopupRequest& request)
{
    popup_settings.columns = request.columns;
    popup_settings.current_entry = request.current_entry;
    popup_settings.options = request.options;
    return popup_menu(request.entries, request.count, request.x, request.y);
}

int16_t picture_menu(int16_t x, int16_t y, int16_t count, const plat::gfx::GdiId* pictures, int16_t preselection,
                     int16_t cell)
{
    (void)cell;
    if (count <= 0 || pictures == nullptr)
        return -1;
    // Bitmap entries travel as the handle's value in the entry pointer.
    std::vector<const char*> entries(static_cast<size_t>(count));
    // The handle is carried as a number and must not be dereferenced; a handle of 0 becomes a null
    // entry, which popup_menu shows as a separator.
    for (int16_t i = 0; i < count; ++i)
        entries[size_t(i)] = reinterpret_cast<const char*>(uintptr_t(pictures[i].v));
    // This option tells popup_menu that the entries are handles; options set earlier by the caller
    // are kept.
    popup_settings.options = int16_t(popup_settings.options | kPopupBitmapEntries);
    popup_settings.current_entry = preselection;
    return popup_menu(entries.data(), count, x, y);
}

// Returns the chosen entry's number counted from 1, -1 when the menu is dismissed, or 0 when the
// records cannot be allocated. It counts the owner-drawn entries, builds the menu while measuring
// texts, tracks it, then frees everything in an order that keeps the menu's references valid.
int16_t popup_menu(const char* const* entries, int16_t count, int16_t x, int16_t y)
{
    PopupSettings& s = popup_settings;
    const bool bitmaps = (s.options & kPopupBitmapEntries) != 0;
    const bool old_windows = windows_version == 95 || windows_version == 98;
    if (count < 0)
        count = 0;
    // A preselection outside 1 to count is dropped, as is any preselection for bitmap entries on
    // Windows 95 and 98.
    if (s.current_entry > count || s.current_entry < 0 || (bitmaps && old_windows))
        s.current_entry = 0;
    const int columns = std::max<int>(1, s.columns);
    // Rounded up so that the grid holds every entry: 10 entries in 3 columns need 4 rows, or 12
    // slots, and the last 2 become separators.
    const int rows = (count + columns - 1) / columns;
    // Slots past the count are separators; the caller's array is not read beyond it.
    auto slot_entry = [&](int slot) -> const char* { return slot < count && entries != nullptr ? entries[slot] : nullptr; };
    auto owner_drawn = [&](const char* e) {
        return e != nullptr && (bitmaps || *e == kMarkSwatch || *e == kMarkTrueType);
    };

    // Counted beforehand because the menu keeps the address of each record: the array is allocated
    // once at its full size and must not move.
    int owner_count = 0;
    for (int slot = 0; slot < rows * columns; ++slot)
        if (owner_drawn(slot_entry(slot)))
            ++owner_count;

    const pw::MenuMetrics metrics = pw::menu_metrics();
    const int item_height = pw::metric(pw::Metric::CyMenuSize);
    const int check_width = pw::metric(pw::Metric::CxMenuCheck);
    int entry_width = pw::metric(pw::Metric::CxMenuSize) + check_width;
    const int entry_height = corrected_entry_height(item_height, metrics.menu_font.height);

    OwnerMenuEntry* records = nullptr;
    pg::GdiId menu_font;
    if (owner_count > 0) {
        records = static_cast<OwnerMenuEntry*>(Malloc(int32_t(owner_count * int32_t(sizeof(OwnerMenuEntry)))));
        if (records == nullptr)
            return 0;
        menu_font = pg::font_create(metrics.menu_font);
    }

    // Converted before the drawing target is pushed, while current_draw_window is still the window
    // the point refers to.
    pg::Point at = client_point_on_screen(x, y);
    at.y += 1;

    PopupContext context;
    keep_drawing_context(context);
    const pg::DcId measure = pg::dc_display();
    // With owner-drawn entries the drawing font also serves for measuring; otherwise a font is
    // made for measuring alone and deleted after the build.
    const pg::GdiId measure_font = menu_font ? menu_font : pg::font_create(metrics.menu_font);
    const pg::GdiId displaced_font = measure && measure_font ? pg::select(measure, measure_font) : pg::GdiId{};
    auto text_width = [&](const char* text) {
        pg::Size size{};
        if (measure && text != nullptr)
            pg::text_extent(measure, text, &size);
        return int(size.cx);
    };

    const int screen_w = screen_metrics.width > 0 ? screen_metrics.width : pw::metric(pw::Metric::CxScreen);
    const int screen_h = screen_metrics.height > 0 ? screen_metrics.height : pw::metric(pw::Metric::CyScreen);
    // The number of entries that would cover a quarter of the screen, using the starting width
    // before any text is measured. On 1024 x 768 with entries of 100 x 20, that is 786432 / 8000,
    // or 98.
    const int fits = screen_w * screen_h / std::max(1, entry_width * entry_height * 4);

    const MenuId menu = pw::create_popup_menu();
    pg::GdiId truetype;
    int swatch_number = 0, used_records = 0, column_height = 0;
    // Swatches are numbered in array order, whatever the column layout.
    std::vector<int> swatch_of(size_t(rows * columns), 0);
    // The menu is built down the columns, so four swatches in two columns are appended as slots 0,
    // 2, 1, 3; numbering them here keeps each colour with its place in the array.
    for (int slot = 0; slot < rows * columns; ++slot)
        if (const char* e = slot_entry(slot); e != nullptr && !bitmaps && *e == kMarkSwatch)
            swatch_of[size_t(slot)] = swatch_number++;

    for (int c = 0; c < columns && menu; ++c) {
        for (int r = 0; r < rows; ++r) {
            // Entries are laid out across the rows, while the platform menu fills downwards until
            // a column break.
            const int slot = r * columns + c;
            const char* e = slot_entry(slot);
            uint32_t flags = 0;
            column_height += entry_height;
            if (r == 0 && c > 0) {
                flags |= pw::Mf::MenuBarBreak;
                column_height = entry_height;
            } else if (column_height > screen_h && count <= fits) {
                // A column taller than the screen is broken as well, if the count is small enough.
                // With a height of 768 and entries of 20, 38 entries reach 760 and the 39th starts
                // a new column. The preselection is dropped because the placing below relies on
                // the regular grid.
                flags |= pw::Mf::MenuBarBreak;
                column_height = entry_height;
                s.current_entry = 0;
            }
            // Counted from 1, since 0 is the answer for nothing chosen. The id follows the array,
            // not the order of appending.
            const uintptr_t id = uintptr_t(slot + 1);
            // A bitmap entry is a handle, never read as text.
            if (e == nullptr || (!bitmaps && is_separator_text(e))) {
                // The separator takes the flags too, so a column that begins with one still gets
                // its break.
                pw::append_menu(menu, pw::Mf::Separator | flags, id);
                continue;
            }
            if (!owner_drawn(e)) {
                const char* shown = e;
                if (*shown == kMarkGreyed) {
                    flags |= pw::Mf::Grayed | pw::Mf::Disabled;
                    ++shown;
                } else if (*shown == kMarkChecked) {
                    flags |= pw::Mf::Checked;
                    ++shown;
                }
                shown = skip_blanks(shown);
                // The widest entry so far sets the column width used to place the popup over the
                // preselected entry.
                entry_width = std::max(entry_width, text_width(shown) + check_width);
                pw::append_menu(menu, pw::Mf::String | flags, id, shown);
                continue;
            }
            // Owner-drawn: the marker bitmap and the text behind the mark.
            OwnerMenuEntry& record = records[used_records++];
            // The allocator need not clear: a bitmap entry has neither text nor palette.
            record = OwnerMenuEntry{};
            pg::GdiId marker;
            // A swatch is made for one entry and deleted once copied into its image. The TrueType
            // marker is shared and deleted after the loop, and a bitmap entry's handle stays with
            // the caller.
            bool own_marker = false;
            if (bitmaps) {
                marker = pg::GdiId{uint32_t(reinterpret_cast<uintptr_t>(e))};
            } else if (*e == kMarkTrueType) {
                if (old_windows)
                    s.current_entry = 0;
                if (!truetype)
                    truetype = make_truetype_bitmap();
                marker = truetype;
                record.text = skip_blanks(e + 1);
            } else {
                marker = make_swatch_bitmap(item_height, int16_t(swatch_of[size_t(slot)]));
                own_marker = true;
                record.palette = document_windows != nullptr ? document_windows->palette : pg::GdiId{};
                record.text = skip_blanks(e + 1);
            }
            int w = 0, h = item_height;
            // Leaves room for the marker beside the text: a text of 60 with an item height of 18
            // gives 83. An entry without text takes exactly its marker's size.
            if (record.text != nullptr)
                w = text_width(record.text) + item_height + 5;
            int16_t marker_size[2] = {0, 0};
            if (marker)
                bitmap_size(marker, marker_size);
            if (record.text == nullptr) {
                w = marker_size[0];
                h = marker_size[1];
            } else {
                w = std::max<int>(w, marker_size[0]);
                h = std::max<int>(h, marker_size[1]);
            }
            // The image covers the whole entry because measure_owner_menu_item takes the entry's
            // size from it. The text is not drawn into it but at draw time, when the selection
            // colours are known.
            if (w > 0 && h > 0)
                record.image = make_entry_image(w, h, marker);
            if (own_marker)
                delete_gdi_object(marker);
            entry_width = std::max(entry_width, w);
            // The record's address travels as the entry's item data and comes back in the measure
            // and draw messages.
            pw::append_menu(menu, pw::Mf::OwnerDraw | flags, id, {}, {}, reinterpret_cast<uintptr_t>(&record));
        }
    }
    if (truetype)
        delete_gdi_object(truetype);
    // The font must be out of the device before it can be deleted, so the old one goes back first.
    if (measure) {
        if (displaced_font)
            pg::select(measure, displaced_font);
        pg::dc_delete(measure);
    }
    if (measure_font && measure_font != menu_font)
        pg::object_delete(measure_font);
    // The owner-draw requests of the tracking draw with this font.
    g_menu_font_for_drawing() = menu_font;

    // kept_aside lets the modeless dialog be chosen here; without a modal dialog it is true only
    // when the focus lies in that dialog.
    begin_tracking(context, context.kept_aside);
    g_popup_deactivated = context.deactivated;

    // Moves the popup so that the preselected entry lies under the point. Entry 5 of 3 columns has
    // k 4, so column 1 and row 1; with entries of 50 x 20, x moves left by 50 and, outside the
    // first column, by another 50, and y moves up by 20 + 10.
    if (s.current_entry > 0) {
        const int k = s.current_entry - 1;
        at.x -= (k % columns) * entry_width;
        if (columns > 1 && k % columns != 0)
            at.x -= entry_width;
        at.y -= (k / columns) * entry_height + entry_height / 2;
    }
    const intptr_t chosen = menu ? track(menu, at.x, at.y) : 0;

    // The menu goes first, since its entries still point at the records; the font, the images and
    // the records follow.
    pw::destroy_menu(menu);
    g_menu_font_for_drawing() = {};
    if (menu_font)
        pg::object_delete(menu_font);
    for (int i = 0; i < used_records; ++i)
        if (records[i].image)
            delete_gdi_object(records[i].image);
    Mfree(records);
    pw::release_capture();
    // Also gives the active bit back to the window that begin_tracking took it from.
    reset_popup_settings();
    if (chosen <= 0) {
        // The click that dismissed the menu must not reach a child window.
        activation_clicks = 1;
    }
    modal_state = context.modal_state;
    restore_drawing_context(context);
    return chosen > 0 ? int16_t(chosen) : int16_t(-1);
}

// Shows a two-level popup: a group with entries becomes a submenu, an empty one a separator if its
// title starts with '-', otherwise a command of its own. Returns the chosen id, or 0 when
// dismissed or when a menu cannot be made, unlike the -1 of popup_menu.
int16_t grouped_popup_menu(int16_t x, int16_t y, int16_t* selection, const GroupedPopup& popup)
{
    if (!popup.group_size || !popup.group_title || !popup.entry_text)
        return 0;
    if (selection != nullptr && (*selection < 0 || *selection >= popup.total))
        *selection = 0;
    const MenuId top = pw::create_popup_menu();
    if (!top)
        return 0;
    // running indexes the texts of submenu entries, while id also counts separators and groups
    // without entries. With group sizes 2, 0 and 3, the ids are 1 and 2, then 3, then 4 to 6, yet
    // the third group's first text has index 2.
    int16_t running = 0, id = 0;
    for (int16_t g = 0; g < popup.group_count; ++g) {
        const int16_t size = popup.group_size(g);
        bool greyed = false;
        const char* title = popup.group_title(g);
        if (size > 0) {
            const MenuId sub = pw::create_popup_menu();
            if (!sub) {
                // Submenus already attached are destroyed together with the top menu.
                pw::destroy_menu(top);
                return 0;
            }
            for (int16_t i = 0; i < size; ++i) {
                // A checked mark is taken off the text, but the entry is not shown as checked.
                const char* text = parse_menu_mark(popup.entry_text(running++), &greyed, nullptr);
                ++id;
                pw::append_menu(sub, pw::Mf::String | (greyed ? pw::Mf::Grayed | pw::Mf::Disabled : 0), uintptr_t(id),
                                text != nullptr ? text : "");
            }
            const char* shown = parse_menu_mark(title, &greyed, nullptr);
            pw::append_menu(top, pw::Mf::Popup | (greyed ? pw::Mf::Grayed | pw::Mf::Disabled : 0), sub.v,
                            shown != nullptr ? shown : "");
        } else if (title != nullptr && title[0] == '-') {
            ++id;
            pw::append_menu(top, pw::Mf::Separator, uintptr_t(id));
        } else {
            const char* shown = parse_menu_mark(title, &greyed, nullptr);
            ++id;
            pw::append_menu(top, pw::Mf::String | (greyed ? pw::Mf::Grayed | pw::Mf::Disabled : 0), uintptr_t(id),
                            shown != nullptr ? shown : "");
        }
    }
    const pg::Point at = client_point_on_screen(x, y);
    // Used here only for the active bit and modal_state: the drawing target is not saved, and the
    // bit is given back below directly, leaving popup_settings untouched.
    PopupContext context;
    begin_tracking(context, false);
    const intptr_t chosen = track(top, at.x, at.y);
    pw::destroy_menu(top);
    pw::release_capture();
    modal_state = context.modal_state;
    if (context.deactivated != nullptr)
        context.deactivated->state = int16_t(context.deactivated->state | ChildWindow::kActive);
    if (chosen <= 0)
        return 0;
    if (selection != nullptr)
        *selection = int16_t(chosen);
    return int16_t(chosen);
}

void measure_owner_menu_item(pw::MeasureItemStruct& request)
{
    const auto* record = reinterpret_cast<const OwnerMenuEntry*>(request.item_data);
    // The size starts at zero, so an entry without a record or image takes no room of its own.
    request.item_width = 0;
    request.item_height = 0;
    if (record == nullptr || !record->image)
        return;
    int16_t size[2];
    bitmap_size(record->image, size);
    request.item_width = uint32_t(size[0]);
    request.item_height = uint32_t(size[1]);
}

void draw_owner_menu_item(const pw::DrawItemStruct& request)
{
    const auto* record = reinterpret_cast<const OwnerMenuEntry*>(request.item_data);
    if (record == nullptr || !request.dc)
        return;
    // The request's device is the drawing device for the entry, then the previous one again.
    const uintptr_t previous = current_draw_dc;
    // Pens and brushes are let go before the device changes, and again before the previous device
    // returns, so none are carried from one to the other.
    release_drawing_objects();
    current_draw_dc = request.dc.v;
    const bool selected = (request.item_state & pw::Ods::Selected) != 0;
    const ClassicRect area{int16_t(request.item_rect.left), int16_t(request.item_rect.top),
                           int16_t(request.item_rect.right - 1), int16_t(request.item_rect.bottom - 1)};
    select_brush(selected ? kBrushHighlight : kBrushMenu);
    fill_rect(area);
    set_list_text_colors(selected);
    if (record->text != nullptr) {
        const pg::GdiId font = g_menu_font_for_drawing();
        // The menu's device gets its own font back afterwards, because popup_menu deletes this one
        // when the tracking ends.
        const pg::GdiId displaced = font ? pg::select(request.dc, font) : pg::GdiId{};
        const pg::BkMode mode = pg::set_bk_mode(request.dc, pg::BkMode::Transparent);
        pg::set_text_align(request.dc, pg::ta::Left | pg::ta::Top);
        pg::text_out(request.dc, area.left + kOwnerTextLeft, area.top + kOwnerTextTop, record->text);
        pg::set_bk_mode(request.dc, mode);
        if (displaced)
            pg::select(request.dc, displaced);
    }
    if (record->image) {
        set_draw_mode(1);
        pg::GdiId displaced_palette;
        if (record->palette) {
            // The palette has to be selected and realized before the image is drawn for its
            // colours to come out on a palette display; the previous palette goes back afterwards.
            displaced_palette = pg::select_palette(request.dc, record->palette, false);
            pg::realize_palette(request.dc);
        }
        draw_bitmap(record->image, area.left, area.top);
        if (displaced_palette)
            pg::select_palette(request.dc, displaced_palette, false);
    }
    release_drawing_objects();
    current_draw_dc = previous;
}

// Answers measure and draw requests for menus with 1, meaning handled. Requests for other control
// types, and all other messages, go to the default frame procedure with the MDI client.
intptr_t owner_drawn_menu(uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == pw::Msg::MeasureItem && lp != 0) {
        auto* request = reinterpret_cast<pw::MeasureItemStruct*>(lp);
        if (request->ctl_type == pw::Odt::Menu) {
            measure_owner_menu_item(*request);
            return 1;
        }
    }
    if (msg == pw::Msg::DrawItem && lp != 0) {
        const auto* request = reinterpret_cast<const pw::DrawItemStruct*>(lp);
        if (request->ctl_type == pw::Odt::Menu) {
            draw_owner_menu_item(*request);
            return 1;
        }
    }
    return pw::def_frame_proc(frame_window, mdi_client, msg, wp, lp);
}
