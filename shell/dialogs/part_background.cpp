// The part background picture.

#include "shell/dialogs/part_background.h"

#include <cstdio>
#include <cstring>
#include "framework/ui/drawing/color_space.h"
#include "framework/ui/drawing/palette.h"
#include "framework/ui/windows/classic_window.h"
#include "platform/gfx/constants.h"
#include "platform/gfx/objects.h"
#include "platform/win/codes.h"
#include "platform/win/win.h"
#include "shell/dialogs/dialogs.h"
#include "shell/dialogs/file_selector.h"
#include "shell/dialogs/question_boxes.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/palettes.h"
#include "shell/start/settings_store.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/message_boxes.h"

namespace pw = plat::win;
namespace gfx = plat::gfx;

namespace {

// Keeps one picture and its palette for the whole program, swaps them when a new file is accepted,
// and tiles the picture over a rectangle on request. A choice runs from the file selector through
// the loader, and the path is stored as a setting after the loader has taken it. Loading, removal
// and drawing share the two handles below; an empty bitmap handle makes drawing fall back to a
// plain fill.
constexpr int kPathBuffer = 257;
constexpr int32_t kPanelRemoveButton = 3;
constexpr uint32_t kWhiteColour = 0x00FFFFFF;
constexpr uint32_t kPaletteDisplay = 256;
constexpr int32_t kSpareColours = 32;

gfx::GdiId g_background;
gfx::GdiId g_background_palette;

// Clears the handle after the deletion, so a second call does nothing and the tests for a present
// picture stay right.
void delete_object(gfx::GdiId& object)
{
    if (object)
        gfx::object_delete(object);
    object = {};
}

// "Could not open" with the file's name: the picture and the setting stay.
void warn_unreadable(const char* file)
{
    char text[600];
    std::snprintf(text, sizeof text, common_text(85), file);
    show_warning(text);
}

int32_t palette_colours_in_use()
{
    const UPalette* palette = displayPalette();
    return palette != nullptr ? palette->getUsedCount() : 0;
}

void repaint_all_windows()
{
    // The frame window is asked for its palette before the windows are redrawn, so they paint with
    // the colours that now apply.
    pw::send_message(frame_window, pw::Msg::QueryNewPalette, 0, 0);
    redraw_windows_of_type(-1, 0, nullptr);
}

// The selector panel's button 3 removes the picture and ends the selector without a choice.
intptr_t panel_hook(pw::WinId dialog, uint32_t message, uintptr_t wp, intptr_t lp)
{
    if (message == pw::Msg::Command && (wp & 0xFFFF) == kPanelRemoveButton) {
        free_part_background();
        char empty[1] = {};
        // An empty path replaces the stored one, so the removed picture is not named by the
        // setting any more.
        settings_io(kSettingsPartBackground, 1, 0, empty);
        repaint_all_windows();
        // Posted, not sent: the selector closes after this hook has returned, and the command
        // still reaches the default hook below.
        pw::post_message(pw::parent(dialog), pw::Msg::SysCommand, pw::Sc::Close, 0);
    }
    return default_selector_hook(dialog, message, wp, lp);
}

}  // namespace

PartBackgroundLinks& part_background_links()
{
    static PartBackgroundLinks links;
    return links;
}

void request_arrange_redraw()
{
    if (part_background_links().request_arrange_redraw != nullptr)
        part_background_links().request_arrange_redraw();
}

gfx::GdiId part_background_bitmap() { return g_background; }

// The new picture is loaded and the colour question answered before the old one is touched, so a
// refusal at any step leaves the current background in place.
int16_t load_part_background(const char* file, int16_t quiet)
{
    if (file == nullptr || file_readable(file) == 0) {
        warn_unreadable(file != nullptr ? file : "");
        return 0;
    }
    const uint32_t colours = display_color_count();
    uint32_t picture_colours = 0;
    gfx::GdiId palette;
    gfx::GdiId bitmap = load_bmp_file(file, &picture_colours, &palette);
    if (!bitmap) {
        // The loader may have filled in the palette although it gave no bitmap; an empty handle is
        // ignored.
        delete_object(palette);
        warn_unreadable(file);
        return 0;
    }
    if (quiet == 0 && colours <= kPaletteDisplay) {
        // Colours in use, the picture's colours and a reserve of 32 must fit the display. With 200
        // in use and a picture of 64 the sum is 296; on a display of 256 the question then names
        // 256 and the missing 40.
        const int64_t needed = int64_t(palette_colours_in_use()) + picture_colours + kSpareColours;
        if (needed > int64_t(colours)) {
            char text[600];
            std::snprintf(text, sizeof text, common_text(86), int(colours), int(needed - colours));
            if (decide_box(text, setup_text(4471), setup_text(4249)) == 0) {
                delete_object(palette);
                delete_object(bitmap);
                return 0;
            }
        }
    }
    // From here the two globals own the new objects, and the previous ones are freed first.
    delete_object(g_background_palette);
    delete_object(g_background);
    g_background = bitmap;
    g_background_palette = palette;
    // A quiet load skips both the colour question and this repaint.
    if (quiet == 0 && g_background) {
        pw::send_message(frame_window, pw::Msg::QueryNewPalette, 0, 0);
        request_arrange_redraw();
        redraw_windows_of_type(-1, 0, document_windows);
    }
    return 1;
}

void free_part_background()
{
    delete_object(g_background_palette);
    delete_object(g_background);
}

void choose_part_background()
{
    char path[kPathBuffer] = {};
    // A cancelled selector and an empty path end here. The panel's remove button has already done
    // its work inside the hook by then.
    if (file_dialog_with_items(path, shell_text(10285), common_text(76), panel_hook, kPartBackgroundPanel, nullptr, 0,
                               nullptr, nullptr, nullptr, nullptr, nullptr) <= 0 ||
        path[0] == 0)
        return;
    if (load_part_background(path, 0) == 1)
        settings_io(kSettingsPartBackground, 1, 0, path);
}

void draw_part_background(const PartArea* area, const ClassicRect& rect)
{
    if (!g_background) {
        // On a white window colour the plain area is light grey; on another colour it takes the
        // window brush.
        select_brush(sys_color(int16_t(gfx::SysColor::Window)) == kWhiteColour ? kBrushLightGrey : kBrushWindow);
        fill_rect(rect);
        return;
    }
    int16_t size[2] = {};
    bitmap_size(g_background, size);
    const int16_t w = size[0], h = size[1];
    int32_t x0 = rect.left, y0 = rect.top;
    if (area != nullptr) {
        // Steps back to the tile edge at or before the rectangle, so partial repaints join up.
        // With the origin at 10, a width of 100 and a left edge of 250, the first tile starts at
        // 10 + 240 / 100 * 100 = 210. A rectangle starting at or before the origin begins tiling
        // at its own edge.
        if (x0 > area->origin.x && w != 0)
            x0 = area->origin.x + (x0 - area->origin.x) / w * w;
        if (y0 > area->origin.y && h != 0)
            y0 = area->origin.y + (y0 - area->origin.y) / h * h;
        if (area->window != nullptr && area->window->paletteSlot != nullptr && *area->window->paletteSlot)
            realize_palette(*area->window->paletteSlot);
    }
    // A picture without size would never step on.
    if (w > 0 && h > 0)
        for (int32_t x = x0; x <= rect.right; x += w)
            for (int32_t y = y0; y <= rect.bottom; y += h)
                draw_bitmap(g_background, int16_t(x), int16_t(y));
    restore_palette();
}
