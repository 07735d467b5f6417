/*
 * Runs a modal colour chooser over the caller's record. choose_colour checks the record, registers
 * the two hook messages, picks a template and passes a ColourRun on its own stack to the dialog.
 * The dialog procedure keeps that pointer in the dialog's user slot from WM_INITDIALOG on and
 * looks it up for later messages. Typed values and set-colour requests both end in
 * show_chooser_colour, which keeps the current colour and the sample's brush in step. The chooser
 * writes the record's result on OK alone, while added custom colours go to the caller's array at
 * once.
 */
#include "platform/win/dialogs/colour_dialog.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/gfx/gfx.h"
#include "platform/win/controls/button.h"
#include "platform/win/controls/edit.h"
#include "platform/win/controls/static_control.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/file_dialog.h"
#include "platform/win/win.h"

namespace plat::win {

namespace {

// Cleared on entry to choose_colour, so a cancelled run leaves 0 and can be told from a failure.
thread_local uint32_t t_colour_error = 0;

// The state of one run. It lives on choose_colour's stack, so the pointer held by the dialog is
// good only while the modal call lasts.
struct ColourRun {
    ChooseColour* cc = nullptr;
    WinId dlg;
    uint32_t colour = 0;
    uint32_t set_rgb = 0, colour_ok = 0;
    // Owned by the run: replaced at each colour change and deleted once the dialog has returned.
    gfx::GdiId sample_brush;
    bool setting = false;   // the chooser is filling the edit fields itself
    // Starts at 0 in each run, so the first add overwrites the caller's first slot.
    int next_custom = 0;
};

ColourRun* colour_run_of(WinId dlg) { return reinterpret_cast<ColourRun*>(window_long_ptr(dlg, Dwl::User)); }

bool colour_hooked(const ChooseColour* cc) { return (cc->flags & Cc::EnableHook) != 0 && cc->hook != nullptr; }

// An empty or unreadable field counts as 0, and a readable one is clamped: "300" gives 255.
uint8_t colour_channel_of(WinId dlg, int id)
{
    bool ok = false;
    const int64_t v = dlg_item_int(dlg, id, &ok, false);
    return ok ? uint8_t(std::clamp<int64_t>(v, 0, 255)) : 0;
}

void show_chooser_colour(ColourRun& r, uint32_t colour, bool fields)
{
    // Red is the lowest byte: 0x336699 fills the fields with 153, 102 and 51. The top byte is
    // dropped.
    r.colour = colour & 0xFFFFFF;
    if (fields) {
        // Setting a field's text raises En::Change. Without this flag the first one would read the
        // other two fields while they still hold old values and overwrite r.colour halfway
        // through.
        r.setting = true;
        set_dlg_item_int(r.dlg, ColourDlgId::Red, r.colour & 0xFF, false);
        set_dlg_item_int(r.dlg, ColourDlgId::Green, r.colour >> 8 & 0xFF, false);
        set_dlg_item_int(r.dlg, ColourDlgId::Blue, r.colour >> 16 & 0xFF, false);
        r.setting = false;
    }
    if (r.sample_brush) gfx::object_delete(r.sample_brush);
    r.sample_brush = gfx::brush_solid(r.colour);
    if (const WinId sample = dlg_item(r.dlg, ColourDlgId::Sample)) invalidate_rect(sample, nullptr, true);
}

void chooser_fields_to_colour(ColourRun& r)
{
    const uint32_t red = colour_channel_of(r.dlg, ColourDlgId::Red), green = colour_channel_of(r.dlg, ColourDlgId::Green),
                   blue = colour_channel_of(r.dlg, ColourDlgId::Blue);
    // The fields are left alone, so the text being typed is not rewritten under the user.
    show_chooser_colour(r, red | green << 8 | blue << 16, false);
}

intptr_t colour_dialog_proc(WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == Msg::InitDialog) {
        ColourRun* r = reinterpret_cast<ColourRun*>(lp);
        set_window_long_ptr(dlg, Dwl::User, lp);
        r->dlg = dlg;
        for (int id : {ColourDlgId::Red, ColourDlgId::Green, ColourDlgId::Blue})
            send_dlg_item_message(dlg, id, Em::LimitText, 3, 0);
        show_chooser_colour(*r, (r->cc->flags & Cc::RgbInit) != 0 ? r->cc->result : 0, true);
        // The hook receives the caller's record in place of the run, and its answer becomes the
        // answer to WM_INITDIALOG, which decides who sets the focus.
        if (colour_hooked(r->cc)) return r->cc->hook(dlg, msg, wp, reinterpret_cast<intptr_t>(r->cc));
        return 1;
    }
    ColourRun* r = colour_run_of(dlg);
    // Messages sent before WM_INITDIALOG, such as WM_SETFONT during creation, find no run yet.
    if (r == nullptr) return 0;
    if (colour_hooked(r->cc) && r->cc->hook(dlg, msg, wp, lp) != 0) return 1;
    if (msg == r->set_rgb) {
        show_chooser_colour(*r, uint32_t(lp), true);
        return 1;
    }
    // The answer is the brush handle itself, which the default dialog procedure hands on
    // unchanged. The run still owns the brush.
    if (msg == Msg::CtlColorStatic && dlg_ctrl_id(WinId{static_cast<uint32_t>(lp)}) == ColourDlgId::Sample)
        return static_cast<intptr_t>(r->sample_brush.v);
    if (msg != Msg::Command) return 0;
    const int id = static_cast<int>(wp & 0xFFFF);
    const auto code = static_cast<uint16_t>(wp >> 16);
    switch (id) {
    case ColourDlgId::Red:
    case ColourDlgId::Green:
    case ColourDlgId::Blue:
        if (code == En::Change && !r->setting) chooser_fields_to_colour(*r);
        return 1;
    case ColourDlgId::AddCustom:
        if (r->cc->custom_colours != nullptr) {
            r->cc->custom_colours[r->next_custom] = r->colour;
            // Wraps round: after slot 15 the next add goes to slot 0 again.
            r->next_custom = (r->next_custom + 1) % kCustomColours;
        }
        return 1;
    case ColourDlgId::Ok:
        chooser_fields_to_colour(*r);
        if (colour_hooked(r->cc) && r->cc->hook(dlg, r->colour_ok, 0, reinterpret_cast<intptr_t>(r->cc)) != 0) return 1;
        r->cc->result = r->colour;
        end_dialog(dlg, 1);
        return 1;
    case ColourDlgId::Cancel: end_dialog(dlg, 0); return 1;
    default: return 0;
    }
}

res::DialogTemplate built_in_colour_template()
{
    res::DialogTemplate t;
    t.style = Style::Popup | Style::Caption | Style::SysMenu | Ds::ModalFrame | Ds::SetFont | Ds::Center;
    t.cx = 150;
    t.cy = 96;
    t.title = "Color";
    t.face = "MS Sans Serif";
    t.point_size = 8;
    const auto stat = res::ResName(kStaticClass);
    const auto button = res::ResName(kButtonClass);
    const auto edit = res::ResName(kEditClass);
    add_dialog_control(t, stat, "", ColourDlgId::Sample, Ss::Sunken, 7, 7, 60, 48);
    const char* labels[3] = {"&Red:", "&Green:", "Bl&ue:"};
    const int ids[3] = {ColourDlgId::Red, ColourDlgId::Green, ColourDlgId::Blue};
    for (int i = 0; i < 3; ++i) {
        // Rows are 16 units apart, so the third edit field sits at y = 7 + 32 = 39. Each label is
        // added just before its field, as a label's mnemonic leads to the control that follows it.
        add_dialog_control(t, stat, labels[i], uint16_t(730 + i), Ss::Left, 76, 9 + 16 * i, 30, 8);
        add_dialog_control(t, edit, "", uint16_t(ids[i]), Es::Number | Style::TabStop | Style::Group, 108, 7 + 16 * i,
                           35, 12, ExStyle::ClientEdge);
    }
    add_dialog_control(t, button, "&Add to Custom Colors", ColourDlgId::AddCustom, Bs::PushButton | Style::TabStop,
                       7, 60, 136, 14);
    add_dialog_control(t, button, "OK", ColourDlgId::Ok, Bs::DefPushButton | Style::TabStop | Style::Group, 7, 78, 64,
                       14);
    add_dialog_control(t, button, "Cancel", ColourDlgId::Cancel, Bs::PushButton | Style::TabStop, 79, 78, 64, 14);
    return t;
}

}  // namespace

bool choose_colour(ChooseColour* cc)
{
    t_colour_error = 0;
    if (cc == nullptr) {
        t_colour_error = CdErr::Initialization;
        return false;
    }
    if (cc->struct_size != sizeof(ChooseColour)) {
        t_colour_error = CdErr::StructSize;
        return false;
    }
    if ((cc->flags & Cc::EnableHook) != 0 && cc->hook == nullptr) {
        t_colour_error = CdErr::NoHook;
        return false;
    }
    // When both template flags are set the handle wins, so a missing name is then no error.
    if (((cc->flags & Cc::EnableTemplateHandle) != 0 && cc->template_handle == nullptr) ||
        ((cc->flags & Cc::EnableTemplate) != 0 && (cc->flags & Cc::EnableTemplateHandle) == 0 &&
         cc->template_name == nullptr)) {
        t_colour_error = CdErr::NoTemplate;
        return false;
    }
    ColourRun r;
    r.cc = cc;
    r.set_rgb = register_message(kSetRgbColourMessage);
    r.colour_ok = register_message(kColourOkMessage);
    const ModuleRef module{static_cast<uint32_t>(cc->instance)};
    const intptr_t param = reinterpret_cast<intptr_t>(&r);
    intptr_t result = -1;
    if ((cc->flags & Cc::EnableTemplateHandle) != 0)
        result = dialog_box_indirect(module, *cc->template_handle, cc->owner, colour_dialog_proc, param);
    else if ((cc->flags & Cc::EnableTemplate) != 0)
        result = dialog_box(module, res::ResName(cc->template_name), cc->owner, colour_dialog_proc, param);
    else
        result = dialog_box_indirect({}, built_in_colour_template(), cc->owner, colour_dialog_proc, param);
    if (r.sample_brush) gfx::object_delete(r.sample_brush);
    // -1 means that no dialog came up; the code tells a caller's template from the built-in one.
    if (result == -1) {
        t_colour_error = (cc->flags & (Cc::EnableTemplate | Cc::EnableTemplateHandle)) != 0 ? CdErr::FindResFailure
                                                                                    : CdErr::DialogFailure;
        return false;
    }
    // OK ends the dialog with 1; other end values count as no choice.
    return result == 1;
}

uint32_t colour_dialog_error() { return t_colour_error; }

}  // namespace plat::win
