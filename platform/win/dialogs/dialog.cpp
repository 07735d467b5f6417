/*
 * Creates dialogs from templates, runs the modal ones, and supplies their default window procedure
 * and helpers that reach controls by id. One table under a mutex holds a DialogState per dialog,
 * and a window counts as a dialog while it has a record there. Creation goes in a fixed order:
 * window, record, dialog procedure, controls, WM_INITDIALOG. A modal run then disables the owner
 * and pumps messages until end_dialog marks the record as ended. State is copied out or changed
 * briefly under the lock, and messages are sent outside it, because a window procedure may come
 * back to the table.
 */
#include "platform/win/dialogs/dialog.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/base/error.h"
#include "platform/gfx/gfx.h"
#include "platform/win/windows/beep.h"
#include "platform/win/controls/button.h"
#include "platform/win/codes.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/dialogs/dialog_keys.h"
#include "platform/win/dialogs/dialog_state.h"
#include "platform/win/controls/edit.h"
#include "platform/win/input/focus.h"
#include "platform/win/windows/hook.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"
#include "platform/win/windows/window_pos.h"

namespace plat::win {

namespace dlg_detail {

namespace {

// Both maps are keyed by the window id's value and guarded by the mutex. help_ids may hold windows
// that are not dialogs.
struct Table {
    std::mutex mutex;
    std::map<uint32_t, DialogState> records;
    std::map<uint32_t, uint32_t> help_ids;
};

// Allocated once and never freed, so the table stays usable while other static objects are
// destroyed at exit.
Table& table() {
    static Table* t = new Table;
    return *t;
}

// Records of windows that are gone (destroyed without messages by a desktop reset), with
// the fonts they made.
void prune_locked(Table& t) {
    // The caller must already hold the mutex. Such windows got no WM_NCDESTROY, where drop and the
    // font's deletion normally happen.
    std::erase_if(t.records, [](const auto& kv) {
        if (is_window(WinId{kv.first})) return false;
        if (kv.second.own_font) gfx::object_delete(kv.second.font);
        return true;
    });
    std::erase_if(t.help_ids, [](const auto& kv) { return !is_window(WinId{kv.first}); });
}

}  // namespace

// Returns a copy, which outlives the lock but goes stale: after sending a message or showing a
// window, call get again before relying on it.
std::optional<DialogState> get(WinId dlg) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.records.find(dlg.v);
    if (it == t.records.end()) return std::nullopt;
    return it->second;
}

// f runs with the mutex held, so it must not call get, update or is_dialog, or send messages; the
// mutex is not recursive and the thread would deadlock. False means there was no record.
bool update(WinId dlg, const std::function<void(DialogState&)>& f) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.records.find(dlg.v);
    if (it == t.records.end()) return false;
    f(it->second);
    return true;
}

void put(WinId dlg, const DialogState& s) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    prune_locked(t);
    t.records[dlg.v] = s;
}

// Leaves the dialog's font alone: a caller that has to delete it must take a copy of the record
// first.
void drop(WinId dlg) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.records.erase(dlg.v);
    t.help_ids.erase(dlg.v);
}

// Climbs from the window itself through its parents and stops at the first one without the child
// style, so a popup is not counted as part of the dialog behind it.
WinId owning_dialog(WinId win) {
    for (WinId w = win; w;) {
        if (is_dialog(w)) return w;
        if (!(window_style(w) & Style::Child)) break;
        w = parent(w);
    }
    return {};
}

// A null window or a nested dialog is not asked and counts as 0: no push button and no wish for
// keys.
intptr_t dlg_code(WinId ctl, uintptr_t vk, const Message* msg) {
    if (!ctl || is_dialog(ctl)) return 0;
    return send_message(ctl, Msg::GetDlgCode, vk, reinterpret_cast<intptr_t>(msg));
}

// A 200 pixel wide window on a 640 pixel wide area at 0 gets x = (640 - 200) / 2 = 220. The upper
// limit never falls below 0, which std::clamp needs and which keeps the top left corner of an
// oversized window on the screen.
Rect centred_on(Rect win, Rect on) {
    const int w = win.width(), h = win.height();
    int x = on.left + (on.width() - w) / 2;
    int y = on.top + (on.height() - h) / 2;
    x = std::clamp(x, 0, std::max(0, metric(Metric::CxScreen) - w));
    y = std::clamp(y, 0, std::max(0, metric(Metric::CyScreen) - h));
    return {x, y, x + w, y + h};
}

void send_command(WinId dlg, int id, WinId ctl) {
    send_message(dlg, Msg::Command, make_long(static_cast<uint32_t>(id), Bn::Clicked), static_cast<intptr_t>(ctl.v));
}

// A disabled Cancel button blocks the command with a beep. Without such a button the command is
// still sent, with a null control, so the dialog procedure can close the dialog all the same.
void press_cancel(WinId dlg) {
    const WinId cancel = dlg_item(dlg, Id::Cancel);
    if (cancel && !is_enabled(cancel)) {
        message_beep(BeepType::Ok);
        return;
    }
    send_command(dlg, Id::Cancel, cancel);
}

// The dialog itself does not count as inside.
bool inside(WinId dlg, WinId w) { return w && w != dlg && is_child(dlg, w); }

// Tests both bits at once: visible must be set and disabled clear. Only the window's own style is
// looked at, not its parents'.
bool can_focus(WinId ctl) { return (window_style(ctl) & (Style::Visible | Style::Disabled)) == Style::Visible; }

// Lists the controls in z-order, which is the tab order. A usable container is replaced by its own
// controls, found recursively; a hidden or disabled one is listed as a single entry, so its
// children stay out.
std::vector<WinId> controls(WinId dlg) {
    std::vector<WinId> out;
    for (WinId c : z_order(dlg)) {
        const bool container = (window_ex_style(c) & ExStyle::ControlParent) != 0;
        if (container && can_focus(c)) {
            const std::vector<WinId> inner = controls(c);
            out.insert(out.end(), inner.begin(), inner.end());
        } else {
            out.push_back(c);
        }
    }
    return out;
}

namespace {

void set_button_type(WinId button, uint32_t type) {
    // Only the type bits are exchanged; the rest of the low style word is sent back unchanged.
    const auto style = static_cast<uint32_t>(window_style(button)) & 0xFFFFu;
    send_message(button, Bm::SetStyle, (style & ~Bs::TypeMask) | type, 1);
}

}  // namespace

// Keeps a single push button drawn as default. With default id OK, moving the focus to Cancel
// draws Cancel as default and OK as plain; moving on to an edit field gives the look back to OK.
// def_id itself does not change here.
void follow_focus(WinId dlg, WinId focus) {
    const std::optional<DialogState> st = get(dlg);
    if (!st) return;
    const intptr_t focus_code = dlg_code(focus);
    const bool on_push = (focus_code & (Dlgc::DefPushButton | Dlgc::UndefPushButton)) != 0;
    // The button that shows as default: the focused push button, else the default id's.
    WinId want = on_push ? focus : (st->def_id ? dlg_item(dlg, st->def_id) : WinId{});
    // The default id may name a control that is no push button; then none is drawn as default.
    if (want && !(dlg_code(want) & (Dlgc::DefPushButton | Dlgc::UndefPushButton))) want = {};
    for (WinId c : controls(dlg)) {
        if (c == want) continue;
        if (dlg_code(c) & Dlgc::DefPushButton) set_button_type(c, Bs::PushButton);
    }
    if (want && (dlg_code(want) & Dlgc::UndefPushButton)) set_button_type(want, Bs::DefPushButton);
    update(dlg, [&](DialogState& s) { s.last_focus = focus; });
}

namespace {

// The list is swapped out under the lock and the windows are enabled after it. A second call finds
// an empty list, so both end_dialog and modal_loop can call this.
void enable_disabled(WinId dlg) {
    std::vector<WinId> list;
    update(dlg, [&](DialogState& s) { list.swap(s.disabled); });
    for (WinId w : list)
        if (is_window(w)) enable_window(w, true);
}

}  // namespace

}  // namespace dlg_detail

using namespace dlg_detail;

namespace {

bool register_dialog_class() {
    ClassInfo c;
    c.name = kDialogClass;
    c.proc = default_dialog_proc;
    c.style = ClassStyle::SaveBits | ClassStyle::DblClks;
    c.window_extra = kDialogWindowExtra;
    return register_system_class(c) != 0;
}

// The static initialiser runs once, even with several threads; a failed registration is not tried
// again.
void ensure_dialog_class() {
    static const bool registered = register_dialog_class();
    (void)registered;
}

// An unknown number gives an empty name, which the creation loop treats as a control that failed.
std::string predefined_class(uint16_t number) {
    switch (number) {
    case res::ControlClass::Button: return "BUTTON";
    case res::ControlClass::Edit: return "EDIT";
    case res::ControlClass::Static: return "STATIC";
    case res::ControlClass::ListBox: return "LISTBOX";
    case res::ControlClass::ScrollBar: return "SCROLLBAR";
    case res::ControlClass::ComboBox: return "COMBOBOX";
    default: return {};
    }
}

std::string name_text(const res::ResName& n) {
    return n.is_number() ? "#" + std::to_string(n.number()) : n.text();
}

// Shared by modal and modeless creation. A null result means failure, or that the dialog was
// destroyed by its own handlers on the way, so each step that sends messages is followed by an
// is_window check before the dialog is relied on.
WinId create_from_template(ModuleRef module, const res::DialogTemplate& t, WinId owner, DlgProc proc,
                           intptr_t param, bool modal) {
    ensure_dialog_class();
    if (owner && !is_window(owner)) {
        set_last_error(WinError::InvalidWindowHandle);
        return {};
    }
    const auto instance = static_cast<uintptr_t>(module.v);
    const bool own_font = (t.style & Ds::SetFont) && t.point_size > 0;
    const res::BaseUnits units = own_font ? res::dialog_base_units(t) : res::dialog_base_units("", 0);
    const bool child = (t.style & Style::Child) != 0;

    // The window is created hidden whatever the template says, so it is not seen before
    // WM_INITDIALOG has filled it.
    uint32_t style = t.style & ~Style::Visible;
    uint32_t ex = t.ex_style;
    if (t.style & Ds::ModalFrame) ex |= ExStyle::DlgModalFrame;
    if (t.style & Ds::ContextHelp) ex |= ExStyle::ContextHelp;
    if (t.style & Ds::Control) ex |= ExStyle::ControlParent;

    const res::DialogRect dr = res::dialog_rect_pixels(t, units);
    // The template gives the client area; this grows it by the frame and caption.
    Rect wr = adjust_window_rect({dr.left, dr.top, dr.right, dr.bottom}, style, ex, false);
    // Without Ds::AbsAlign, a template position is relative to the owner's client area: 10,10 with
    // a client origin at 100,50 becomes 110,60.
    if (!child && !(t.style & Ds::AbsAlign) && owner) {
        const Point o = client_to_screen(owner, {0, 0});
        wr = gfx::offset(wr, o.x, o.y);
    }
    if (!child && (t.style & Ds::Center)) wr = centred_on(wr, {0, 0, metric(Metric::CxScreen), metric(Metric::CyScreen)});

    CreateInfo ci;
    ci.ex_style = ex;
    ci.class_name = t.window_class.empty() ? std::string(kDialogClass) : name_text(t.window_class);
    ci.title = t.title;
    ci.style = style;
    ci.x = wr.left;
    ci.y = wr.top;
    ci.width = wr.width();
    ci.height = wr.height();
    ci.parent = owner;
    ci.instance = instance;
    const WinId dlg = create_window(ci);
    if (!dlg) return {};

    DialogState st;
    st.units = units;
    st.modal = modal;
    if (own_font) {
        // Points to pixels at 96 per inch, rounded: 8 points give (768 + 36) / 72 = 11. The minus
        // sign asks for character height, not cell height. A weight of 0 counts as 400.
        gfx::FontDesc fd = gfx::font_desc(t.face, -((t.point_size * 96 + 36) / 72), t.weight ? t.weight : 400);
        fd.italic = t.italic ? 1 : 0;
        fd.charset = t.charset;
        st.font = gfx::font_create(fd);
        st.own_font = static_cast<bool>(st.font);
    }
    // From here on is_dialog holds for the window. The record must exist before the controls do,
    // as code that runs during their creation may look for the dialog.
    put(dlg, st);
    set_window_long_ptr(dlg, Dwl::DlgProc, reinterpret_cast<intptr_t>(proc));
    if (st.font) send_message(dlg, Msg::SetFont, st.font.v, 0);

    const bool three_d = (t.style & Ds::ThreeDLook) != 0;
    int def_id = 0;
    for (const res::DialogControl& c : t.controls) {
        CreateInfo cc;
        cc.class_name = c.window_class.is_number() ? predefined_class(c.window_class.number()) : c.window_class.text();
        cc.title = name_text(c.text);
        cc.style = c.style | Style::Child;
        cc.ex_style = c.ex_style | ExStyle::NoParentNotify;
        // The 3D look swaps a control's flat border for a sunken edge.
        if (three_d && (cc.style & Style::Border)) {
            cc.style &= ~Style::Border;
            cc.ex_style |= ExStyle::ClientEdge;
        }
        const res::DialogRect r = res::control_rect_pixels(c, units);
        cc.x = r.left;
        cc.y = r.top;
        cc.width = r.right - r.left;
        cc.height = r.bottom - r.top;
        cc.parent = dlg;
        cc.id_or_menu = c.id;
        cc.instance = instance;
        // This copy lasts for one pass of the loop, so a control must take what it needs from it
        // during creation.
        std::vector<uint8_t> data = c.creation_data;
        cc.param = data.empty() ? nullptr : data.data();
        const WinId w = cc.class_name.empty() ? WinId{} : create_window(cc);
        if (!w) {
            if (t.style & Ds::NoFailCreate) continue;
            // The error is taken before destroy_window, which may change it, and set again
            // afterwards.
            const Error e = cc.class_name.empty() || last_error() == Error::Success ? WinError::CannotFindClass
                                                                                    : last_error();
            destroy_window(dlg);
            set_last_error(e);
            return {};
        }
        // New children come on top; each control goes below the ones before it, so that the
        // z-order (the tab order) is the template order.
        set_window_pos(w, kBottom, 0, 0, 0, 0, Swp::NoMove | Swp::NoSize | Swp::NoActivate | Swp::NoRedraw);
        if (st.font) send_message(w, Msg::SetFont, st.font.v, 0);
        // The first control that reports itself as a default push button gives the default id.
        if (!def_id && (dlg_code(w) & Dlgc::DefPushButton)) def_id = c.id;
        if (!is_window(dlg)) return {};
    }
    update(dlg, [&](DialogState& s) { s.def_id = def_id; });

    const WinId first = next_dlg_tab_item(dlg, {}, false);
    // A non-zero answer asks for the focus on the first tab stop, which is only noted here; it is
    // set once the dialog is shown. Zero means the dialog procedure has seen to the focus itself.
    const intptr_t init = send_message(dlg, Msg::InitDialog, first.v, param);
    if (!is_window(dlg)) return {};
    if (init) {
        const WinId target{static_cast<uint32_t>(first.v)};
        update(dlg, [&](DialogState& s) { s.saved_focus = target; });
    }
    // A modal dialog is shown by run_modal instead, after its owner has been disabled.
    if ((t.style & Style::Visible) && !modal) {
        show_window(dlg, Show::Show);
        const std::optional<DialogState> s = get(dlg);
        if (s && s->saved_focus && is_window(s->saved_focus) && focus_window() != s->saved_focus &&
            active_window() == dlg)
            dlg_set_focus(dlg, s->saved_focus);
    }
    return dlg;
}

std::optional<res::DialogTemplate> find_template(ModuleRef module, const res::ResName& name, uint16_t lang) {
    res::Container c;
    // A null module stands for the program itself.
    const ModuleRef m = module ? module : program_module();
    if (module_resources(m, &c) != ModuleStatus::Ok) {
        set_last_error(Error::ResourceDataNotFound);
        return std::nullopt;
    }
    std::optional<res::DialogTemplate> t = res::load_dialog(c, name, lang);
    if (!t) set_last_error(Error::ResourceDataNotFound);
    return t;
}

void disable_for(WinId dlg, WinId win) {
    // Windows that were already disabled are not recorded, so they stay disabled when the dialog
    // ends.
    if (!win || !is_window(win) || !is_enabled(win)) return;
    enable_window(win, false);
    update(dlg, [&](DialogState& s) { s.disabled.push_back(win); });
}

// Pumps messages until the record is marked as ended or is gone, then enables the owner, destroys
// the window and returns the result. A dialog destroyed without end_dialog gives 0.
intptr_t modal_loop(WinId dlg, WinId idle_owner, int filter_code) {
    const bool idle_msg = !(window_style(dlg) & Ds::NoIdleMsg);
    const auto ended = [&] {
        const std::optional<DialogState> s = get(dlg);
        return !s || s->ended;
    };
    bool quit = false;
    intptr_t quit_code = 0;
    while (!ended()) {
        Message m;
        // Looks without removing: an empty queue means idle, and the owner is told before
        // get_message blocks. Its handler may end the dialog, hence the second check.
        if (!peek_message(m, {}, 0, 0, Pm::NoRemove)) {
            if (idle_msg && idle_owner && is_window(idle_owner))
                send_message(idle_owner, Msg::EnterIdle, static_cast<uintptr_t>(filter_code),
                             static_cast<intptr_t>(dlg.v));
            if (ended()) break;
        }
        const int r = get_message(m);
        if (r == 0) {
            // The quit message has been consumed here, so it is posted again after the cleanup;
            // otherwise the loop outside would never see it.
            quit = true;
            quit_code = static_cast<intptr_t>(m.wp);
            break;
        }
        if (r < 0) break;
        // Message filters come first and may swallow the message; then the dialog's keyboard
        // handling gets it, and only what is left is dispatched.
        if (call_msg_filter(m, filter_code)) continue;
        if (!is_dialog_message(dlg, m)) {
            translate_message(m);
            dispatch_message(m);
        }
    }
    const std::optional<DialogState> s = get(dlg);
    const intptr_t result = s && s->ended ? s->result : 0;
    // Enabled before the dialog is destroyed, so that activation can return to the owner.
    enable_disabled(dlg);
    if (is_window(dlg)) destroy_window(dlg);
    if (quit) post_quit_message(static_cast<int>(quit_code));
    return result;
}

}  // namespace

// For these messages the dialog procedure's return value is the answer itself. For others it only
// says whether the message was handled, and the answer lies in Dwl::MsgResult.
bool answers_directly(uint32_t msg) {
    return msg == Msg::InitDialog || (msg >= Msg::CtlColorMsgBox && msg <= Msg::CtlColorStatic) ||
           msg == 0x002E /* WM_VKEYTOITEM */ || msg == 0x002F /* WM_CHARTOITEM */ ||
           msg == 0x0037 /* WM_QUERYDRAGICON */ || msg == 0x0039 /* WM_COMPAREITEM */;
}

namespace {

void save_focus(WinId dlg) {
    const WinId f = focus_window();
    // When the focus lies outside the dialog, the control saved earlier is kept.
    if (inside(dlg, f)) update(dlg, [&](DialogState& s) { s.saved_focus = f; });
}

// Goes back to the saved control if it still exists inside the dialog. Failing that, the dialog
// takes the focus itself, unless one of its controls already has it.
void restore_focus(WinId dlg) {
    const std::optional<DialogState> s = get(dlg);
    if (!s) return;
    const WinId f = s->saved_focus;
    if (inside(dlg, f) && is_window(f)) {
        if (focus_window() != f) dlg_set_focus(dlg, f);
    } else if (!inside(dlg, focus_window())) {
        set_focus(dlg);
    }
}

void reposition(WinId dlg) {
    const Rect r = window_rect(dlg);
    const int cx = metric(Metric::CxScreen), cy = metric(Metric::CyScreen);
    // On a 1024 pixel wide screen, a window 200 wide at 900 moves to 824. A window that already
    // fits is not touched.
    const int x = std::clamp(r.left, 0, std::max(0, cx - r.width()));
    const int y = std::clamp(r.top, 0, std::max(0, cy - r.height()));
    if (x != r.left || y != r.top)
        set_window_pos(dlg, {}, x, y, 0, 0, Swp::NoSize | Swp::NoZOrder | Swp::NoActivate);
}

}  // namespace

namespace dlg_detail {

// Returns -1 when no dialog could be created, otherwise the result given to end_dialog.
intptr_t run_modal(ModuleRef module, const res::DialogTemplate& tpl, WinId owner, DlgProc proc, intptr_t param,
                   int filter_code, const std::vector<WinId>& disable) {
    const WinId dlg = create_from_template(module, tpl, owner, proc, param, true);
    if (!dlg) return -1;
    const std::optional<DialogState> s = get(dlg);
    // The dialog procedure may call end_dialog during WM_INITDIALOG. The dialog is then not shown
    // and no window is disabled, but modal_loop still runs to fetch the result and destroy it.
    if (s && !s->ended) {
        for (WinId w : disable) disable_for(dlg, w);
        show_window(dlg, Show::Show);
        const std::optional<DialogState> now = get(dlg);
        if (now && !now->ended) restore_focus(dlg);
    }
    return modal_loop(dlg, owner, filter_code);
}

}  // namespace dlg_detail

// The window procedure of the dialog class. The dialog procedure is asked first, and what it
// leaves unhandled gets the default treatment below.
intptr_t default_dialog_proc(WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp) {
    const auto proc = reinterpret_cast<DlgProc>(window_long_ptr(dlg, Dwl::DlgProc));
    if (proc) {
        // Cleared before each call, so that a message handled without setting a result answers 0
        // and not the value of an earlier message.
        set_window_long_ptr(dlg, Dwl::MsgResult, 0);
        const intptr_t r = proc(dlg, msg, wp, lp);
        if (msg == Msg::InitDialog) return r;
        if (answers_directly(msg) && r) return r;
        if (!answers_directly(msg) && r) return is_window(dlg) ? window_long_ptr(dlg, Dwl::MsgResult) : 0;
        // The dialog procedure may have destroyed the window; the defaults below must not touch it
        // then.
        if (!is_window(dlg)) return 0;
    }
    switch (msg) {
    case Msg::InitDialog: return 1;  // no dialog procedure: the focus goes to the first tab stop
    case Msg::EraseBkgnd: {
        // The brush is asked for with a message to the dialog itself, so its procedure can choose
        // the background. Without a brush the answer 0 says that nothing was erased.
        const auto brush = gfx::GdiId{static_cast<uint32_t>(send_message(dlg, Msg::CtlColorDlg, wp, dlg.v))};
        if (!brush) return 0;
        gfx::fill_rect(gfx::DcId{static_cast<uint32_t>(wp)}, client_rect(dlg), brush);
        return 1;
    }
    case Msg::Activate:
        if (low_word(wp) == Wa::Inactive) save_focus(dlg);
        else if (!is_iconic(dlg)) restore_focus(dlg);
        return 0;
    case Msg::SetFocus: {
        const std::optional<DialogState> s = get(dlg);
        if (s && inside(dlg, s->saved_focus) && is_window(s->saved_focus)) dlg_set_focus(dlg, s->saved_focus);
        return 0;
    }
    case Msg::ShowWindow:
        if (!wp) save_focus(dlg);
        return default_window_proc(dlg, msg, wp, lp);
    case Msg::Close: press_cancel(dlg); return 0;
    case Msg::NcDestroy: {
        // The record is copied before drop removes it, because the font to delete is named in it.
        const std::optional<DialogState> s = get(dlg);
        drop(dlg);
        if (s && s->own_font) gfx::object_delete(s->font);
        return default_window_proc(dlg, msg, wp, lp);
    }
    case Msg::GetFont: {
        const std::optional<DialogState> s = get(dlg);
        return s ? static_cast<intptr_t>(s->font.v) : 0;
    }
    case Dm::GetDefId: {
        const std::optional<DialogState> s = get(dlg);
        if (!s || !s->def_id) return 0;
        // The high word marks a valid answer; a plain 0 means there is no default id.
        return static_cast<intptr_t>(make_long(static_cast<uint32_t>(s->def_id), kDcHasDefId));
    }
    case Dm::SetDefId:
        update(dlg, [&](DialogState& s) { s.def_id = static_cast<int>(wp & 0xFFFF); });
        // Redraws the buttons at once for the new default; a focus outside the dialog counts as
        // none.
        follow_focus(dlg, inside(dlg, focus_window()) ? focus_window() : WinId{});
        return 1;
    case Dm::Reposition: reposition(dlg); return 0;
    case Dm::NextDlgCtl: {
        WinId target;
        // With a non-zero lp, wp is the control's handle. Otherwise wp picks the direction: 0 for
        // the next tab stop, anything else for the previous one.
        if (low_word(static_cast<uintptr_t>(lp))) {
            target = WinId{static_cast<uint32_t>(wp)};
        } else {
            const WinId f = focus_window();
            target = next_dlg_tab_item(dlg, inside(dlg, f) ? f : WinId{}, wp != 0);
        }
        if (target && is_child(dlg, target)) dlg_set_focus(dlg, target);
        return 0;
    }
    case Msg::SysCommand:
        // The low four bits of wp are used by the system and are masked off before comparing.
        if ((wp & 0xFFF0) == Sc::ContextHelp) {
            context_help_mode(dlg);
            return 0;
        }
        return default_window_proc(dlg, msg, wp, lp);
    default: return default_window_proc(dlg, msg, wp, lp);
    }
}

WinId create_dialog(ModuleRef module, const res::ResName& tpl, WinId owner, DlgProc proc, intptr_t param,
                    uint16_t lang) {
    const std::optional<res::DialogTemplate> t = find_template(module, tpl, lang);
    return t ? create_from_template(module, *t, owner, proc, param, false) : WinId{};
}

WinId create_dialog_indirect(ModuleRef module, const res::DialogTemplate& tpl, WinId owner, DlgProc proc,
                             intptr_t param) {
    return create_from_template(module, tpl, owner, proc, param, false);
}

intptr_t dialog_box(ModuleRef module, const res::ResName& tpl, WinId owner, DlgProc proc, intptr_t param,
                    uint16_t lang) {
    const std::optional<res::DialogTemplate> t = find_template(module, tpl, lang);
    return t ? dialog_box_indirect(module, *t, owner, proc, param) : -1;
}

intptr_t dialog_box_indirect(ModuleRef module, const res::DialogTemplate& tpl, WinId owner, DlgProc proc,
                             intptr_t param) {
    if (owner && !is_window(owner)) {
        set_last_error(WinError::InvalidWindowHandle);
        return -1;
    }
    // A child owner (an MDI client) stands for its top-level window.
    const WinId top = owner ? ancestor(owner, Ga::Root) : WinId{};
    std::vector<WinId> disable;
    // Without an owner the list stays empty and no window is disabled.
    if (top) disable.push_back(top);
    return run_modal(module, tpl, top, proc, param, Msgf::DialogBox, disable);
}

void add_dialog_control(res::DialogTemplate& t, res::ResName cls, std::string_view text, uint16_t id, uint32_t style,
                        int16_t x, int16_t y, int16_t cx, int16_t cy, uint32_t ex_style) {
    res::DialogControl c;
    // Child and visible are added for every control, so callers pass only the styles that differ.
    c.style = style | Style::Child | Style::Visible;
    c.ex_style = ex_style;
    c.id = id;
    c.window_class = std::move(cls);
    c.text = res::ResName(text);
    c.x = x;
    c.y = y;
    c.cx = cx;
    c.cy = cy;
    t.controls.push_back(std::move(c));
}

// Marks the dialog as ended and hides it, but does not destroy it. For a modal dialog modal_loop
// does that; a modeless one stays hidden until its creator destroys it.
bool end_dialog(WinId dlg, intptr_t result) {
    const std::optional<DialogState> s = get(dlg);
    if (!s) {
        set_last_error(WinError::InvalidWindowHandle);
        return false;
    }
    update(dlg, [&](DialogState& st) {
        st.ended = true;
        st.result = result;
    });
    if (s->modal) {
        // The owner comes back first, so that activation returns to it when the dialog hides.
        enable_disabled(dlg);
        // An empty message wakes a loop blocked in get_message, so that it notices the end.
        post_message(dlg, Msg::Null, 0, 0);
    }
    show_window(dlg, Show::Hide);
    return true;
}

bool is_dialog(WinId win) { return win && get(win).has_value(); }

// Searches direct children only and compares 16 bits, so -1 finds a control with id 0xFFFF. With
// duplicate ids the topmost in z-order wins.
WinId dlg_item(WinId dlg, int id) {
    if (!is_window(dlg)) return {};
    for (WinId c : z_order(dlg))
        if (static_cast<int>(window_long(c, Gwl::Id) & 0xFFFF) == (id & 0xFFFF)) return c;
    set_last_error(Error::InvalidParameter);
    return {};
}

int dlg_ctrl_id(WinId win) {
    if (!is_window(win)) return 0;
    return static_cast<int>(window_long(win, Gwl::Id));
}

intptr_t send_dlg_item_message(WinId dlg, int id, uint32_t msg, uintptr_t wp, intptr_t lp) {
    const WinId c = dlg_item(dlg, id);
    return c ? send_message(c, msg, wp, lp) : 0;
}

bool set_dlg_item_text(WinId dlg, int id, std::string_view text) {
    const WinId c = dlg_item(dlg, id);
    return c && set_window_text(c, text);
}

std::string dlg_item_text(WinId dlg, int id) {
    const WinId c = dlg_item(dlg, id);
    return c ? window_text(c) : std::string();
}

bool set_dlg_item_int(WinId dlg, int id, int64_t value, bool is_signed) {
    // The value is cut to 32 bits: -1 is written as "-1" when signed, as "4294967295" when not.
    const std::string text = is_signed ? std::to_string(static_cast<int32_t>(value))
                                       : std::to_string(static_cast<uint32_t>(value));
    return set_dlg_item_text(dlg, id, text);
}

// Accepts blanks, digits and blanks, with a minus sign in front only when signed. " 42 " gives 42;
// "42a", "-" and an empty text give 0 with translated false, which is how a failure is told from a
// real 0.
int64_t dlg_item_int(WinId dlg, int id, bool* translated, bool is_signed) {
    if (translated) *translated = false;
    if (!dlg_item(dlg, id)) return 0;
    const std::string text = dlg_item_text(dlg, id);
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && text[i] == '-' && is_signed) {
        negative = true;
        ++i;
    }
    const size_t digits = i;
    uint64_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + static_cast<uint64_t>(text[i] - '0');
        // Checked after each digit, so v stays far below the 64-bit limit however long the text
        // is.
        if (v > 0xFFFFFFFFull) return 0;
        ++i;
    }
    if (i == digits) return 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i != text.size()) return 0;
    int64_t out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    if (is_signed && (out > INT32_MAX || out < INT32_MIN)) return 0;
    if (translated) *translated = true;
    return out;
}

bool check_dlg_button(WinId dlg, int id, int check) {
    const WinId c = dlg_item(dlg, id);
    if (!c) return false;
    send_message(c, Bm::SetCheck, static_cast<uintptr_t>(check), 0);
    return true;
}

int is_dlg_button_checked(WinId dlg, int id) {
    const WinId c = dlg_item(dlg, id);
    return c ? static_cast<int>(send_message(c, Bm::GetCheck, 0, 0)) : 0;
}

// Every control with an id in first..last is set or cleared, so an id outside that range clears
// them all and gives false.
bool check_radio_button(WinId dlg, int first, int last, int check) {
    if (!is_window(dlg)) return false;
    bool found = false;
    for (WinId c : z_order(dlg)) {
        const int id = static_cast<int>(window_long(c, Gwl::Id));
        if (id < first || id > last) continue;
        send_message(c, Bm::SetCheck, id == check ? 1 : 0, 0);
        found = found || id == check;
    }
    return found;
}

// Uses the base units stored at creation, so the result matches the font this dialog was laid out
// with.
bool map_dialog_rect(WinId dlg, Rect* r) {
    const std::optional<DialogState> s = get(dlg);
    if (!s || !r) {
        set_last_error(WinError::InvalidWindowHandle);
        return false;
    }
    const res::DialogRect p = res::map_dialog_rect({r->left, r->top, r->right, r->bottom}, s->units);
    *r = {p.left, p.top, p.right, p.bottom};
    return true;
}

uint32_t dialog_base_units() {
    // These are the default font's units, x in the low word and y in the high word; a dialog with
    // its own font may differ.
    const res::BaseUnits u = res::dialog_base_units("", 0);
    return make_long(static_cast<uint32_t>(u.x), static_cast<uint32_t>(u.y));
}

res::BaseUnits dialog_units_of(WinId dlg) {
    const std::optional<DialogState> s = get(dlg);
    return s ? s->units : res::dialog_base_units("", 0);
}

void dlg_set_focus(WinId dlg, WinId ctl) {
    if (!ctl || !is_window(ctl)) return;
    // Asked before the focus moves, since focus handlers may change or destroy the control.
    const intptr_t code = dlg_code(ctl);
    set_focus(ctl);
    // Selects the whole text, so that typing replaces it.
    if (code & Dlgc::HasSetSel) send_message(ctl, Em::SetSel, 0, -1);
    follow_focus(dlg, ctl);
}

bool set_window_context_help_id(WinId win, uint32_t id) {
    if (!is_window(win)) {
        set_last_error(WinError::InvalidWindowHandle);
        return false;
    }
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    prune_locked(t);
    // An id of 0 removes the entry, which is also what a lookup returns for a window without one.
    if (id) t.help_ids[win.v] = id;
    else t.help_ids.erase(win.v);
    return true;
}

uint32_t window_context_help_id(WinId win) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.help_ids.find(win.v);
    return it == t.help_ids.end() ? 0 : it->second;
}

}  // namespace plat::win
