/*
 * Shows a filter's property pages as tabs in a host window and keeps the visible page in step with
 * the plug-in's programs. create() builds one slot per page, open() makes the tab control and
 * activates the current page, and close() undoes that while the page objects live on until the
 * destructor. Slot index and tab index are the same number, which lets a tab selection address
 * slots_ directly. Window messages come in through one hook shared by the open editors, which
 * finds the right editor in the GraphHost's list.
 */
#include "dxwrapper/dx_page_editor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "dxwrapper/dx_plugin.h"
#include "platform/com/loader.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/text.h"
#include "platform/win/codes.h"
#include "platform/win/controls/tab_control.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/hook.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"

using namespace plat::com;
namespace w = plat::win;

namespace {

constexpr uint32_t kEraseBackground = 20, kNotify = 78, kCommand = 273;

// Looks the target window up among the registered editors and hands the message to the first
// match. As long as a GraphHost exists the call goes on down the hook chain, matched or not, so
// the hook does not swallow messages.
intptr_t call_window_hook(int code, uintptr_t wp, intptr_t lp)
{
    GraphHost* h = dx_graph_host();
    const auto* info = reinterpret_cast<const w::CallWndProcInfo*>(lp);
    if (h != nullptr && info != nullptr &&
        (info->msg == kEraseBackground || info->msg == kNotify || info->msg == kCommand)) {
        for (GraphHost::EditorRecord* r = h->editors; r != nullptr; r = r->next) {
            if (info->win.v == r->tab || info->win.v == r->parent) {
                r->editor->hookMessage(info->win.v, info->msg, info->wp, info->lp);
                break;
            }
        }
    }
    return h != nullptr ? w::call_next_hook(w::HookId{h->hook}, code, wp, lp) : 0;
}

void ansi_of(char* to, const char16_t* from)
{
    pf::wide_to_ansi(to, 32, from);
}

}  // namespace

PropertyPageEditor* PropertyPageEditor::create(DxFilterPlugin* plugin, pf::IBaseFilter* filter)
{
    const HResult c = initialize();
    // Both results count as a successful COM initialization and must be balanced by one
    // uninitialize(), which the early returns below do themselves.
    const bool com = c == kOk || c == kFalse;
    void* s = nullptr;
    if (filter == nullptr || failed(filter->QueryInterface(pf::kIidSpecifyPropertyPages, &s))) {
        if (com) uninitialize();
        return nullptr;
    }
    auto* spec = static_cast<pf::ISpecifyPropertyPages*>(s);
    pf::GuidArray pages{0, nullptr};
    const HResult r = spec->GetPages(&pages);
    spec->Release();
    // count_ has 16 bits, so more than 65535 pages are refused rather than cut.
    if (failed(r) || pages.count == 0 || pages.count > 0xFFFF) {
        pf::guid_array_free(pages.ids);
        if (com) uninitialize();
        return nullptr;
    }
    auto* e = new (std::nothrow) PropertyPageEditor(plugin, filter);
    if (e != nullptr) e->slots_ = new (std::nothrow) PropertyPageSlot[pages.count];
    if (e == nullptr || e->slots_ == nullptr) {
        // comInitialized_ is still false here, so the destructor does not uninitialize COM a
        // second time.
        delete e;
        pf::guid_array_free(pages.ids);
        if (com) uninitialize();
        return nullptr;
    }
    e->comInitialized_ = com;
    e->count_ = uint16_t(pages.count);
    int width = 0, height = 0;
    for (uint32_t i = 0; i < pages.count; ++i) {
        PropertyPageSlot& slot = e->slots_[i];
        slot.clsid = pages.ids[i];
        void* p = nullptr;
        IUnknown* objects[1] = {filter};
        bool ok = succeeded(create_instance(slot.clsid, nullptr, pf::kIidPropertyPage, &p)) && p != nullptr;
        if (ok) {
            slot.page = static_cast<pf::IPropertyPage*>(p);
            slot.created = true;
            ok = succeeded(slot.page->SetObjects(1, objects)) && succeeded(slot.page->GetPageInfo(&slot.pageInfo));
        }
        if (ok) {
            slot.info = true;
            if (slot.pageInfo.title != nullptr && slot.pageInfo.title[0] != 0)
                ansi_of(slot.title, slot.pageInfo.title);
            else
                std::snprintf(slot.title, sizeof slot.title, "Page %u", i + 1);
            ansi_of(slot.doc, slot.pageInfo.docString);
        } else {
            // A page that cannot be made or queried keeps its slot and its tab, with a default
            // size of 240 by 60, so that the later indices do not shift.
            slot.info = false;
            slot.pageInfo.width = 240;
            slot.pageInfo.height = 60;
            std::snprintf(slot.title, sizeof slot.title, "%s", kDxEmptyPage);
        }
        width = std::max(width, slot.pageInfo.width);
        height = std::max(height, slot.pageInfo.height);
    }
    pf::guid_array_free(pages.ids);
    // The area fits the widest and the tallest page: 300 by 100 and 200 by 150 give 300 by 150.
    // open() later adds the tab control's frame.
    e->rect_ = pf::PageRect{0, 0, width, height};
    e->updateHostRect();
    return e;
}

PropertyPageEditor::PropertyPageEditor(DxFilterPlugin* plugin, pf::IBaseFilter* filter)
    : PlugEditor(plugin), filter_(filter), plugin_(plugin)
{
}

PropertyPageEditor::~PropertyPageEditor()
{
    // The window part goes first, since close() still uses the current slot and its page.
    close();
    for (uint16_t i = 0; i < count_ && slots_ != nullptr; ++i) {
        PropertyPageSlot& s = slots_[i];
        pf::page_text_free(s.pageInfo.title);
        pf::page_text_free(s.pageInfo.docString);
        pf::page_text_free(s.pageInfo.helpFile);
        if (s.page != nullptr) {
            // The page is told to let go of the filter before the editor drops its reference to
            // the page.
            s.page->SetObjects(0, nullptr);
            s.page->Release();
        }
    }
    delete[] slots_;
    if (comInitialized_) uninitialize();
}

void PropertyPageEditor::updateHostRect()
{
    host_.top = int16_t(rect_.top);
    host_.left = int16_t(rect_.left);
    host_.bottom = int16_t(rect_.bottom);
    host_.right = int16_t(rect_.right);
}

int32_t PropertyPageEditor::getRect(PlugEditorRect** rect)
{
    if (rect != nullptr) *rect = &host_;
    return 0;
}

int32_t PropertyPageEditor::open(void* parentWindow)
{
    const auto parent = uint32_t(reinterpret_cast<uintptr_t>(parentWindow));
    // A null window keeps the parent of an earlier call.
    if (parent != 0) parent_ = parent;
    systemWindow = parentWindow;
    if (count_ == 0 || parent_ == 0) {
        active_ = false;
        return 0;
    }
    const w::WinId parentId{parent_};
    w::set_window_text(parentId, kDxEditorTitle);
    w::CreateInfo info;
    info.class_name = w::kTabControlClass;
    info.style = w::Style::Child | w::Style::Visible | w::Style::ClipSiblings | w::Style::ClipChildren;
    info.x = rect_.left;
    info.y = rect_.top;
    info.width = rect_.right;
    info.height = rect_.bottom;
    info.parent = parentId;
    const w::WinId tab = w::create_window(info);
    if (!tab) return 0;
    tab_ = tab.v;
    w::send_message(tab, w::Msg::SetFont, plat::gfx::stock(plat::gfx::Stock::DefaultGuiFont).v, 0);
    for (uint16_t i = 0; i < count_; ++i) {
        w::TcItem item;
        item.mask = w::Tcif::Text;
        item.text = slots_[i].title;
        w::send_message(tab, w::Tcm::InsertItem, i, reinterpret_cast<intptr_t>(&item));
    }
    // AdjustRect turns the page area into the window area around it. With W = 300, H = 200, a
    // result of (-4, -24, 304, 204) and dialog frames of 3, rect_ becomes (1, 21, 307, 227), its
    // right and bottom serving as the tab control's width and height. A current page of 300 by 200
    // gets the pageRect_ (4, 24, 304, 224). This runs once, because rect_ is both input and result
    // and would grow at each opening.
    if (firstOpen_) {
        const int W = rect_.right, H = rect_.bottom;
        plat::gfx::Rect a{rect_.left, rect_.top, rect_.right, rect_.bottom};
        w::send_message(tab, w::Tcm::AdjustRect, 1, reinterpret_cast<intptr_t>(&a));
        const int cx = w::metric(w::Metric::CxDlgFrame), cy = w::metric(w::Metric::CyDlgFrame);
        rect_ = pf::PageRect{-(a.left + cx), -(a.top + cy), W + cx - a.left, H + cy - a.top};
        const PropertyPageSlot& s = slots_[current_];
        pageRect_ = pf::PageRect{W - a.left - s.pageInfo.width, H - a.top - s.pageInfo.height, W - a.left, H - a.top};
        updateHostRect();
        firstOpen_ = false;
    }
    w::move_window(tab, 0, 0, rect_.right, rect_.bottom, true);
    w::send_message(tab, w::Tcm::SetCurSel, current_, 0);
    // The hook's registration.
    GraphHost* h = dx_graph_host();
    if (h != nullptr) {
        // The record goes to the head of the list and is owned through registration_. The first
        // one installs the shared hook, and close() removes the hook with the last.
        auto* r = new (std::nothrow) GraphHost::EditorRecord{nullptr, h->editors, tab_, parent_, this};
        if (r != nullptr) {
            if (h->editors != nullptr) h->editors->prev = r;
            h->editors = r;
            registration_ = r;
            if (h->editorCount++ == 0) h->hook = w::set_hook(w::HookKind::CallWndProc, call_window_hook, w::kAllThreads).v;
        }
    }
    applyProgram(plugin_->bank() != nullptr ? plugin_->currentProgram() : -1, true);
    return 1;
}

void PropertyPageEditor::loadProgram(int p)
{
    if (p >= 0 && plugin_->bank() != nullptr) plugin_->bank()->apply(p);
}

void PropertyPageEditor::applyProgram(int p, bool activate)
{
    if (count_ == 0 || !slots_[current_].created) return;
    PropertyPageSlot& s = slots_[current_];
    IUnknown* objects[1] = {filter_};
    // With no window or a minimized one, the filter gets the program and the page is left alone.
    if (parent_ == 0 || w::is_iconic(w::WinId{parent_})) {
        loadProgram(p);
        return;
    }
    if (active_) {
        loadProgram(p);
        // SetObjects comes after the load, so that the page is handed the filter in its new state.
        s.page->SetObjects(1, objects);
        return;
    }
    if (activate && tab_ != 0) {
        s.page->Activate(tab_, &pageRect_, 0);
        loadProgram(p);
        s.page->SetObjects(1, objects);
        s.page->Show(pf::kShowNormal);
        active_ = true;
        return;
    }
    loadProgram(p);
}

void PropertyPageEditor::close()
{
    // A tab control without an active page (a page that could not be made) goes too, with
    // its registration: the hook must not reach a closed editor.
    if (!active_ && tab_ == 0) return;
    if (active_) {
        // Edits made through the page are saved in the current program while the filter still
        // holds them.
        if (plugin_->bank() != nullptr) plugin_->bank()->capture(plugin_->currentProgram());
        PropertyPageSlot& s = slots_[current_];
        if (s.page != nullptr) {
            s.page->Show(pf::kShowHide);
            s.page->Deactivate();
        }
    }
    const w::WinId tab{tab_};
    w::send_message(tab, w::Tcm::DeleteAllItems, 0, 0);
    GraphHost* h = dx_graph_host();
    auto* r = static_cast<GraphHost::EditorRecord*>(registration_);
    if (h != nullptr && r != nullptr) {
        (r->prev != nullptr ? r->prev->next : h->editors) = r->next;
        if (r->next != nullptr) r->next->prev = r->prev;
        delete r;
        if (--h->editorCount == 0 && h->hook != 0) {
            w::unhook(w::HookId{h->hook});
            h->hook = 0;
        }
    }
    registration_ = nullptr;
    // The record is gone before the window, so messages sent during the window's destruction no
    // longer reach this editor.
    w::destroy_window(tab);
    tab_ = 0;
    active_ = false;
}

void PropertyPageEditor::selectPage(int index)
{
    if (index < 0 || index >= count_ || index == current_) return;
    PropertyPageSlot& old = slots_[current_];
    if (old.page != nullptr && active_) {
        old.page->Show(pf::kShowHide);
        old.page->Deactivate();
    }
    current_ = uint16_t(index);
    PropertyPageSlot& now = slots_[current_];
    if (now.page != nullptr) {
        now.page->Activate(tab_, &pageRect_, 0);
        now.page->Show(pf::kShowNormal);
    }
    // Only the strip above the page is repainted: with a pageRect_ top of 24, the 24 rows that
    // hold the tabs.
    const plat::gfx::Rect strip{0, 0, pageRect_.right, pageRect_.top};
    w::invalidate_rect(w::WinId{tab_}, &strip, true);
    w::update_window(w::WinId{tab_});
}

void PropertyPageEditor::hookMessage(uint32_t win, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == kEraseBackground) {
        const int sel = int(w::send_message(w::WinId{tab_}, w::Tcm::GetCurSel, 0, 0));
        const auto dc = plat::gfx::DcId{uint32_t(wp)};
        const plat::gfx::Rect client = w::client_rect(w::WinId{win});
        plat::gfx::fill_rect(dc, client, plat::gfx::stock(plat::gfx::Stock::LtGrayBrush));
        // A slot without page info shows a text instead. Centre alignment makes x = 100 its
        // middle, and a text height of 16 puts its top at 20 - 8 = 12.
        if (win == tab_ && sel >= 0 && sel < count_ && !slots_[sel].info) {
            plat::gfx::set_bk_mode(dc, plat::gfx::BkMode::Opaque);
            plat::gfx::set_bk_color(dc, 0xC0C0C0);
            const uint32_t old = plat::gfx::set_text_align(dc, plat::gfx::ta::Center);
            plat::gfx::Size size{};
            plat::gfx::text_extent(dc, kDxNoInterface, &size);
            plat::gfx::text_out(dc, 100, 20 - size.cy / 2, kDxNoInterface);
            plat::gfx::set_text_align(dc, old);
        }
        return;
    }
    if (msg == kNotify && lp != 0) {
        const auto* h = reinterpret_cast<const w::NotifyHeader*>(lp);
        // The notification goes to the parent, so the sender is compared with tab_ to pass over
        // other controls. The tab control has made the new selection by then, and GetCurSel
        // returns it.
        if (h->code == w::Tcn::SelChange && h->from.v == tab_) {
            const int sel = int(w::send_message(w::WinId{tab_}, w::Tcm::GetCurSel, 0, 0));
            selectPage(sel);
        }
    }
}
