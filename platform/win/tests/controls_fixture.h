/*
 * Gives control tests a visible parent window that writes down what its child controls send it.
 * Setup creates the parent, installs a message handler, activates the window and pumps until idle;
 * a test then makes controls, scripts input, pumps again and compares the records or the screen
 * pixels. The records grow in order of arrival until a test clears them. Owner-draw requests are
 * also answered with a plain fill, and colour questions can be passed to a hook that the test
 * supplies.
 */
#pragma once
// A parent window for the standard controls that records what they tell it (WM_COMMAND,
// WM_DRAWITEM, the colour questions) and a maker of controls by class name.

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/win/controls/button.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/controls/edit.h"
#include "platform/win/controls/static_control.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/controls/tooltip.h"

namespace wintest {

// One recorded notification. Equality covers all three fields, so comparing whole lists checks the
// sender and the order as well as the code.
struct Command {
    uint16_t id = 0;
    uint16_t code = 0;
    uint32_t from = 0;
    friend bool operator==(const Command&, const Command&) = default;
};

struct DrawRequest {
    uint32_t type = 0, id = 0, action = 0, state = 0;
    plat::win::Rect rect;
    friend bool operator==(const DrawRequest&, const DrawRequest&) = default;
};

// A 16 x 16 icon: `colour` over the rectangle `shape`, transparent around it.
inline plat::gfx::IconId test_icon(plat::gfx::ColorRef colour, plat::win::Rect shape = {0, 0, 16, 16}) {
    namespace gfx = plat::gfx;
    const gfx::GdiId mask = gfx::bitmap_create(16, 16, 1);
    const gfx::GdiId image = gfx::bitmap_create(16, 16, 32);
    const gfx::GdiId brush = gfx::brush_solid(colour);
    const gfx::DcId mem = gfx::dc_memory({});
    const gfx::GdiId old = gfx::select(mem, mask);
    // In the mask, white means transparent and black means opaque, so the whole mask is made white
    // first and the shape is then cut out in black.
    gfx::pat_blt(mem, 0, 0, 16, 16, gfx::rop::Whiteness);
    gfx::pat_blt(mem, shape.left, shape.top, shape.width(), shape.height(), gfx::rop::Blackness);
    gfx::select(mem, image);
    // The colour image must be black where the mask is white; another colour there would be
    // combined with the background and not leave it untouched.
    gfx::pat_blt(mem, 0, 0, 16, 16, gfx::rop::Blackness);
    gfx::fill_rect(mem, shape, brush);
    // Puts back the object from before the first select, so neither bitmap is still selected when
    // the icon is made and they are deleted.
    gfx::select(mem, old);
    gfx::dc_delete(mem);
    gfx::IconInfo info;
    info.mask = mask;
    info.color = image;
    const gfx::IconId icon = gfx::icon_create(info);
    gfx::object_delete(brush);
    gfx::object_delete(mask);
    gfx::object_delete(image);
    return icon;
}

class ControlTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        parent_ = top("Parent", 100, 100, 360, 240);
        ASSERT_TRUE(parent_);
        on(parent_, [this](WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) -> std::optional<intptr_t> {
            using namespace plat::win;
            if (msg == Msg::Command)
                commands_.push_back({low_word(wp), high_word(wp), static_cast<uint32_t>(lp)});
            if (msg == Msg::DrawItem) {
                const auto* d = reinterpret_cast<const DrawItemStruct*>(lp);
                // The fields are copied because the structure belongs to the sender and is used
                // here just while the message is handled.
                draws_.push_back({d->ctl_type, d->ctl_id, d->item_action, d->item_state, d->item_rect});
                plat::gfx::fill_rect(d->dc, d->item_rect,
                                     plat::gfx::stock((d->item_state & Ods::Selected) ? plat::gfx::Stock::BlackBrush
                                                                                       : plat::gfx::Stock::WhiteBrush));
                return 1;
            }
            // Without a hook these questions are neither recorded nor answered. A hook that
            // returns no value leaves the default colours in force.
            if (color_hook_ && (msg == Msg::CtlColorEdit || msg == Msg::CtlColorStatic || msg == Msg::CtlColorBtn)) {
                colour_asks_.push_back(msg);
                if (const std::optional<intptr_t> r = color_hook_(w, msg, wp, lp)) return r;
            }
            return std::nullopt;
        });
        plat::win::set_active_window(parent_);
        // Finishes the parent's own activation and painting, so they do not mix with the messages
        // a test causes.
        ASSERT_TRUE(plat::win::pump_until_idle());
    }

    WinId make(const char* cls, const char* text, uint32_t style, int x, int y, int w, int h, uintptr_t id) {
        CreateInfo ci;
        ci.class_name = cls;
        ci.title = text;
        // Child and Visible are added for every control, so callers pass just the class's own
        // style bits and extras such as Group.
        ci.style = plat::win::Style::Child | plat::win::Style::Visible | style;
        ci.x = x;
        ci.y = y;
        ci.width = w;
        ci.height = h;
        ci.parent = parent_;
        // For a child window this field carries the control id, which comes back in the parent's
        // command and draw records.
        ci.id_or_menu = id;
        const WinId made = plat::win::create_window(ci);
        // Below the earlier controls, as the dialog manager places them: z-order is tab order.
        plat::win::set_window_pos(made, plat::win::kBottom, 0, 0, 0, 0,
                                  plat::win::Swp::NoMove | plat::win::Swp::NoSize | plat::win::Swp::NoActivate);
        return made;
    }

    // The screen point at a control's client point.
    static Point at(WinId w, int x, int y) { return plat::win::client_to_screen(w, {x, y}); }
    static Point centre(WinId w) {
        const Rect r = plat::win::client_rect(w);
        // For an 80 x 24 button this is client point (40, 12), converted to the screen coordinates
        // that scripted input uses.
        return at(w, r.width() / 2, r.height() / 2);
    }

    // Reads what is on the screen now, so a control must have been painted first, by pumping or by
    // a direct update.
    static uint32_t pixel(Point screen) {
        return plat::gfx::screen_surface().rgb(screen.x, screen.y);
    }


    WinId parent_;
    std::vector<Command> commands_;
    std::vector<DrawRequest> draws_;
    std::vector<uint32_t> colour_asks_;
    Handler color_hook_;
};

}  // namespace wintest
