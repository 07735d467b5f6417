// The about box and the start-up splash.

#include "shell/dialogs/about_box.h"

#include <cstdio>
#include <string>
#include "framework/ui/windows/classic_window.h"
#include "platform/gfx/objects.h"
#include "platform/win/controls/button.h"
#include "platform/win/win.h"
#include "shell/commands/clipboards.h"
#include "shell/commands/main_menu.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/drawing/palettes.h"
#include "shell/start/edition_link.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/pointer.h"
#include "shell/windows/window_geometry.h"
#include "shell/windows/window_procs.h"

namespace pw = plat::win;
namespace gfx = plat::gfx;

namespace {

constexpr int16_t kSplashStyle = 0x1000;
constexpr int16_t kSplashKind = int16_t(0x8000);
constexpr int16_t kUndoEmpty = 3;
constexpr uint32_t kRevisionColour = 0x00C0C0C0;
constexpr uint32_t kRevisionBackground = 0;

// Picture and palette are shared by the about box and the splash. open_about_picture frees the old
// pair before it loads a new one.
gfx::GdiId g_about_picture;
gfx::GdiId g_about_palette;
ChildWindow* g_splash_window = nullptr;
FontRecord g_revision_font{kFontTimes, 19, 0};
FontRecord g_about_control_font{kFontDialog, 13, 5};

// Clearing both handles after the deletion makes a second call harmless and lets
// about_palette_exists answer 0.
void free_about_picture()
{
    if (g_about_picture)
        gfx::object_delete(g_about_picture);
    if (g_about_palette)
        gfx::object_delete(g_about_palette);
    g_about_picture = {};
    g_about_palette = {};
}

void draw_about_picture(ChildWindow* window, pw::DrawItemStruct* request)
{
    // Focus and selection requests change nothing in the picture, so they skip the drawing and
    // just set the pointer.
    if ((request->item_action & kDrawEntire) != 0) {
        draw_palette_bitmap(window, g_about_picture, g_about_palette);
        select_font(&g_revision_font);
        set_textcolor(kRevisionColour, kRevisionBackground);
        uint32_t version[2] = {};
        char text[16] = {};
        // The low 16 bits of the second word are the fourth version number: 0x00020017 gives 23
        // and the text " R23". Without version information the text stays empty and nothing is
        // drawn over the picture.
        if (program_file_version(version))
            about_revision_text(version[1] & 0xFFFF, text, sizeof text);
        if (text[0] != 0)
            draw_text_aligned(ClassicRect{0, 0, 470, 65}, text, 5);
        select_font(&g_about_control_font);
        set_draw_mode(1);
        set_draw_mode(0);
    }
    set_arrow_cursor();
}

DialogItem g_about_items[1] = {
    {kAboutPictureItem, kItemOwnerDrawn, nullptr, kItemUp, reinterpret_cast<intptr_t>(&draw_about_picture)}};

// Picture, palette slot, the window sized to the picture and centred; the clipboards emptied.
int16_t open_about_picture(ChildWindow* window)
{
    free_about_picture();
    g_about_picture = load_dib_resource(edition_instance, plat::res::ResName(uint16_t(1061)), &g_about_palette);
    // The window gets a pointer to the global slot, not a copy of the handle. It must therefore be
    // set to null before the palette is freed, as about_filter and splash_handler do.
    window->paletteSlot = &g_about_palette;
    // The size stays 0 by 0 when the picture could not be loaded.
    int16_t size[2] = {};
    if (g_about_picture)
        bitmap_size(g_about_picture, size);
    const int16_t w = size[0], h = size[1];
    // The outer size for a client of the picture's size, less one pixel each way, in place.
    const pw::Rect outer = pw::window_rect(window->window);
    const pw::Rect client = pw::client_rect(window->window);
    const pw::Rect area = pw::window_rect(mdi_client);
    // For a picture 470 wide, an outer width of 476 and a client width of 470, the new width is
    // 470 + 6 - 1 = 475. The origin is made relative to the document window by subtracting that
    // window's corner.
    pw::move_window(window->window, outer.left - area.left, outer.top - area.top,
                    w + (outer.width() - client.width()) - 1, h + (outer.height() - client.height()) - 1, true);
    center_window_handle(window->window, false);
    const int16_t place[4] = {0, 0, w, h};
    move_item(window, kAboutPictureItem, place);
    clip_clear(0);
    clip_clear(1);
    set_undo_menu_text(nullptr, kUndoEmpty);
    return 1;
}

int16_t about_answers_nothing(ChildWindow*, int16_t) { return 0; }

int16_t about_filter(ChildWindow* window, int16_t event)
{
    // Event 1 ends the box. The window's palette pointer goes first, then the picture and palette
    // themselves.
    if (event == 1) {
        window->paletteSlot = nullptr;
        free_about_picture();
        // On a 256-colour display the picture's palette may have displaced other colours, so the
        // windows of type 1 are drawn again once it is gone.
        if (display_color_count() == 256)
            redraw_windows_of_type(1, 0, nullptr);
    }
    return event;
}

// The modeless counterpart of show_about_box: event 0 loads the picture and sizes the window, 1
// releases everything, and 4 draws the item whose request waits in current_draw_item.
int16_t splash_handler(ChildWindow* window, int16_t event)
{
    switch (event) {
    case 0:
        g_splash_window = window;
        open_about_picture(window);
        break;
    case 1:
        window->paletteSlot = nullptr;
        free_about_picture();
        g_splash_window = nullptr;
        break;
    case 4:
        if (current_draw_item != nullptr)
            draw_dialog_item(window->window, current_draw_item);
        break;
    default: break;
    }
    return 1;
}

}  // namespace

// The buffer is emptied first, so revision 0 leaves an empty string. A longer text is cut to size
// with its terminator.
void about_revision_text(uint32_t revision, char* out, int size)
{
    if (size > 0)
        out[0] = 0;
    if (revision > 0)
        std::snprintf(out, size_t(size), " R%u", unsigned(revision));
}

void show_about_box()
{
    set_wait_cursor();
    run_dialog(kAboutDialog, g_about_items, 1, open_about_picture, nullptr, about_answers_nothing, about_answers_nothing,
               about_filter);
}

ChildWindow* open_splash_window()
{
    // "#1000" is the Win32 text form of the numeric template id 1000.
    const std::string name = "#" + std::to_string(kAboutDialog);
    return open_shell_dialog(splash_handler, kSplashStyle, 0, nullptr, kSplashKind, name.c_str(), g_about_items, 1);
}

void close_splash_window()
{
    // The pointer is null when the splash has already ended by itself, as event 1 clears it; a
    // second call then does nothing.
    if (g_splash_window != nullptr)
        destroy_dialog_window(g_splash_window);
    g_splash_window = nullptr;
}

int16_t about_palette_exists() { return g_about_palette ? 1 : 0; }
