// The property page of the LADSPA filters: one row per control input, its name, a trackbar
// over its range and its value. Moving a trackbar sets the control at once.

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "platform/gfx/objects.h"
#include "platform/media/filters/ladspa_filter.h"
#include "platform/win/codes.h"
#include "platform/win/controls/static_control.h"
#include "platform/win/controls/trackbar.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"
#include "platform/win/windows/window_pos.h"
#include "platform/win/windows/default_proc.h"

namespace plat::filters {

using namespace com;
namespace w = plat::win;

namespace {

// Shows and edits a filter's control inputs through ILadspaControls, in a child window that exists
// only between Activate and Deactivate. SetObjects picks the filter and may come before or after
// Activate: build makes one row of windows per control, and refresh fills the rows from the
// filter's values. On the way back, a trackbar's scroll message reaches page_proc, which finds the
// page in the window's user data and calls scrolled to set the control. The page holds one counted
// reference to the filter, and a process-wide count of live pages backs live_ladspa_pages.
constexpr int kRowHeight = 28;
constexpr int kNameWidth = 120;
constexpr int kTrackWidth = 160;
constexpr int kValueWidth = 60;
constexpr int kMargin = 8;
// The three margins are the left edge, the gap before the value and the right edge: 8 + 120 + 160
// + 60 + 16 = 364. The value column starts at 296 and ends at 356.
constexpr int kPageWidth = kMargin + kNameWidth + kTrackWidth + kValueWidth + 2 * kMargin;
// Row i gets the ids 100 + i and 300 + i, so the two ranges stay apart for up to 200 rows.
// Scrolled finds its row by window handle, not by these ids.
constexpr uintptr_t kTrackId = 100;
constexpr uintptr_t kValueId = 300;

class LadspaPage;

intptr_t page_proc(w::WinId win, uint32_t msg, uintptr_t wp, intptr_t lp);

// Registered during static initialisation, so the class is known before Activate creates a window
// of it.
const bool kPageClassRegistered = [] {
    w::ClassInfo c;
    c.name = kLadspaPageClass;
    c.proc = page_proc;
    c.background = gfx::GdiId{uint32_t(16)};  // button face + 1
    w::register_system_class(c);
    return true;
}();

std::atomic<int> g_pages{0};

// tracks_ and values_ run in parallel, and their index is the control's index in controls_. Both
// are empty while there is no window.
class LadspaPage final : public ComObject<IPropertyPage> {
public:
    LadspaPage() { ++g_pages; }
    ~LadspaPage()
    {
        // The window goes first, while the page that its user data points to is still whole.
        Deactivate();
        setControls(nullptr);
        --g_pages;
    }
    void* interface_of(const Guid& iid) override
    {
        return iid == kIidUnknown || iid == kIidPropertyPage ? static_cast<IPropertyPage*>(this) : nullptr;
    }
    HResult SetPageSite(IUnknown*) override { return kOk; }
    HResult Activate(uint32_t parent, const PageRect* rect, int32_t) override
    {
        if (rect == nullptr) return kPointer;
        // A second Activate is refused until Deactivate, as it would overwrite the only handle to
        // the first window.
        if (window_) return kUnexpected;
        w::CreateInfo info;
        info.class_name = kLadspaPageClass;
        info.style = w::Style::Child | w::Style::ClipSiblings;
        info.x = rect->left;
        info.y = rect->top;
        info.width = rect->right - rect->left;
        info.height = rect->bottom - rect->top;
        info.parent = w::WinId{parent};
        info.param = this;
        window_ = w::create_window(info);
        if (!window_) return kFail;
        // Set before build makes the trackbars, since page_proc reaches the page through it. Until
        // then page_proc reads null and drops scroll messages.
        w::set_window_long_ptr(window_, w::Gwl::UserData, reinterpret_cast<intptr_t>(this));
        build();
        return kOk;
    }
    HResult Deactivate() override
    {
        // Destroying the window takes its child windows with it, so the row handles are cleared
        // too. The controls stay, and a later Activate builds the rows again. Calling this without
        // a window is harmless.
        if (window_) w::destroy_window(window_);
        window_ = w::WinId{};
        tracks_.clear();
        values_.clear();
        return kOk;
    }
    HResult GetPageInfo(PageInfo* info) override
    {
        if (info == nullptr) return kPointer;
        const int rows = controls_ != nullptr ? controls_->controlCount() : 1;
        info->size = sizeof *info;
        info->title = page_text_alloc(kLadspaPageTitle);
        info->width = kPageWidth;
        // Three controls give 16 + 3 * 28 = 100. With no filter or no controls the page keeps the
        // height of one row, 16 + 28 = 44.
        info->height = kMargin * 2 + std::max(rows, 1) * kRowHeight;
        info->docString = nullptr;
        info->helpFile = nullptr;
        info->helpContext = 0;
        return info->title != nullptr ? kOk : kOutOfMemory;
    }
    HResult SetObjects(uint32_t count, IUnknown** objects) override
    {
        ILadspaControls* found = nullptr;
        // The first object that offers the controls interface wins. A null array or null entries
        // are skipped, and if nothing matches the page lets go of its present filter.
        for (uint32_t i = 0; i < count && objects != nullptr && found == nullptr; ++i) {
            void* c = nullptr;
            if (objects[i] != nullptr && succeeded(objects[i]->QueryInterface(kIidLadspaControls, &c)))
                found = static_cast<ILadspaControls*>(c);
        }
        // The same filter keeps its rows and only has its values read again; another one may have
        // other controls and needs new rows.
        const bool rebuild = found != controls_;
        setControls(found);
        // Drops the reference QueryInterface gave; setControls has taken the page's own by now.
        if (found != nullptr) found->Release();
        if (window_) {
            if (rebuild)
                build();
            else
                refresh();
        }
        return kOk;
    }
    HResult Show(int32_t command) override
    {
        if (!window_) return kUnexpected;
        w::show_window(window_, command == kShowHide ? w::Show::Hide : w::Show::ShowNormal);
        return kOk;
    }
    HResult Move(const PageRect* rect) override
    {
        if (rect == nullptr) return kPointer;
        if (!window_) return kUnexpected;
        w::move_window(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, true);
        return kOk;
    }
    // Never dirty, and Apply has nothing to do, because scrolled has already passed each change to
    // the filter.
    HResult IsPageDirty() override { return kFalse; }
    HResult Apply() override { return kOk; }

    // A trackbar moved.
    void scrolled(w::WinId track)
    {
        for (size_t i = 0; i < tracks_.size(); ++i) {
            if (tracks_[i] != track || controls_ == nullptr) continue;
            ControlInfo c;
            if (!controls_->controlInfo(int(i), &c)) return;
            const int pos = int(w::send_message(track, w::Tbm::GetPos, 0, 0));
            controls_->setControlValue(int(i), track_to_control(c, pos));
            // The value is read back from the filter, not taken from the trackbar, so the text
            // shows what the filter kept after bringing it into range.
            w::set_window_text(values_[i], control_text(c, controls_->controlValue(int(i))));
        }
    }

private:
    void setControls(ILadspaControls* c)
    {
        // AddRef comes before Release so that passing the object already held cannot drop its last
        // reference in between.
        if (c != nullptr) c->AddRef();
        if (controls_ != nullptr) controls_->Release();
        controls_ = c;
    }
    void build()
    {
        // Rows are made anew for another filter.
        std::vector<w::WinId> children;
        // The handles are collected first and destroyed afterwards, so the child list does not
        // change while it is being walked.
        w::enum_child_windows(window_, [&](w::WinId child) {
            children.push_back(child);
            return true;
        });
        for (w::WinId child : children)
            if (w::is_window(child)) w::destroy_window(child);
        tracks_.clear();
        values_.clear();
        const int count = controls_ != nullptr ? controls_->controlCount() : 0;
        const gfx::GdiId font = gfx::stock(gfx::Stock::DefaultGuiFont);
        for (int i = 0; i < count; ++i) {
            ControlInfo c;
            controls_->controlInfo(i, &c);
            const int y = kMargin + i * kRowHeight;
            w::WinId name = make(w::kStaticClass, c.name, w::Style::Child | w::Style::Visible, kMargin, y + 4, kNameWidth, 16, 0);
            w::WinId track = make(w::kTrackbarClass, "", w::Style::Child | w::Style::Visible | w::Style::TabStop | w::Tbs::NoTicks,
                                  kMargin + kNameWidth, y, kTrackWidth, 24, kTrackId + uintptr_t(i));
            w::send_message(track, w::Tbm::SetRangeMin, 0, 0);
            // Every trackbar runs from 0 to 1000 whatever the control's own range;
            // control_to_track and track_to_control convert. A page step is a tenth of that, 100.
            w::send_message(track, w::Tbm::SetRangeMax, 0, kLadspaTrackSteps);
            w::send_message(track, w::Tbm::SetPageSize, 0, kLadspaTrackSteps / 10);
            w::WinId value = make(w::kStaticClass, "", w::Style::Child | w::Style::Visible,
                                  kMargin + kNameWidth + kTrackWidth + kMargin, y + 4, kValueWidth, 16, kValueId + uintptr_t(i));
            for (w::WinId x : {name, track, value}) w::send_message(x, w::Msg::SetFont, font.v, 0);
            tracks_.push_back(track);
            values_.push_back(value);
        }
        // The rows are made with empty values and unset positions, which this fills in.
        refresh();
    }
    void refresh()
    {
        for (size_t i = 0; i < tracks_.size() && controls_ != nullptr; ++i) {
            ControlInfo c;
            if (!controls_->controlInfo(int(i), &c)) continue;
            const float v = controls_->controlValue(int(i));
            // The 1 asks the trackbar to redraw at its new position.
            w::send_message(tracks_[i], w::Tbm::SetPos, 1, control_to_track(c, v));
            w::set_window_text(values_[i], control_text(c, v));
        }
    }
    w::WinId make(const char* cls, const std::string& text, uint32_t style, int x, int y, int cx, int cy, uintptr_t id)
    {
        w::CreateInfo info;
        info.class_name = cls;
        info.title = text;
        info.style = style;
        info.x = x;
        info.y = y;
        info.width = cx;
        info.height = cy;
        info.parent = window_;
        info.id_or_menu = id;
        return w::create_window(info);
    }

    ILadspaControls* controls_ = nullptr;
    w::WinId window_;
    std::vector<w::WinId> tracks_, values_;
};

intptr_t page_proc(w::WinId win, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    // For a trackbar's message lp carries its window handle; it is zero when the scroll comes from
    // a window's own scroll bar, which goes to the default procedure.
    if (msg == w::Msg::HScroll && lp != 0) {
        auto* page = reinterpret_cast<LadspaPage*>(w::window_long_ptr(win, w::Gwl::UserData));
        if (page != nullptr) page->scrolled(w::WinId{uint32_t(lp)});
        return 0;
    }
    return w::default_window_proc(win, msg, wp, lp);
}

}  // namespace

HResult create_ladspa_page(const Guid& iid, void** out)
{
    if (out == nullptr) return kPointer;
    (void)kPageClassRegistered;
    auto* p = new (std::nothrow) LadspaPage;
    if (p == nullptr) {
        *out = nullptr;
        return kOutOfMemory;
    }
    // This reference keeps the page alive across QueryInterface. After the Release only the
    // caller's reference is left, or none if iid was refused.
    p->AddRef();
    const HResult r = p->QueryInterface(iid, out);
    p->Release();
    return r;
}

int live_ladspa_pages() { return g_pages.load(); }

}  // namespace plat::filters
