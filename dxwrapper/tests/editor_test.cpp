// The plug-in's editor: the filter's property page in a tab control inside the host's window.

#include <gtest/gtest.h>

#include "dxwrapper/dx_page_editor.h"
#include "dxwrapper/tests/plugin_fixture.h"
#include "dxwrapper/tests/scripted_filter.h"
#include "platform/base/clock.h"
#include "platform/media/filters/ladspa_filter.h"
#include "platform/win/controls/static_control.h"
#include "platform/win/controls/tab_control.h"
#include "platform/win/controls/trackbar.h"
#include "platform/win/win.h"

using namespace dxtest;
using namespace plat::com;
namespace w = plat::win;

namespace {

// The mono amplifier has its gain as control 0, which editor_gain reads back.
const Guid kEditorAmp = ladspa_class(1048, "amp_mono");

// Adds a headless desktop and a visible 500 x 300 host window to the plug-in fixture; the tests
// pass that window to the editor as its parent.
class EditorTest : public PluginTest {
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        ASSERT_TRUE(w::start_headless());
        w::CreateInfo ci;
        ci.class_name = w::kStaticClass;
        ci.title = "Host";
        ci.style = w::Style::OverlappedWindow | w::Style::Visible;
        ci.x = 10;
        ci.y = 10;
        ci.width = 500;
        ci.height = 300;
        parent = w::create_window(ci);
        ASSERT_TRUE(parent);
    }
    // The base closes the plug-ins still loaded, and any editor they have open, while the windows
    // exist. Only then is the desktop reset.
    void TearDown() override
    {
        PluginTest::TearDown();
        w::reset_desktop();
    }
    // Returns the first child with the given class name, or a null id if there is none. The
    // callback always returns true, so the enumeration runs on and the check on found keeps the
    // first match.
    static w::WinId child_of_class(w::WinId of, const char* cls)
    {
        w::WinId found;
        w::enum_child_windows(of, [&](w::WinId c) {
            if (w::class_name(c) == cls && !found) found = c;
            return true;
        });
        return found;
    }
    // As a member, it is constructed before SetUp and destroyed after TearDown, so the virtual
    // clock covers the plug-ins' whole life.
    plat::VirtualClockScope clock_;
    w::WinId parent;
};

// Reads the gain from the wrapped filter itself, not from the editor or the plug-in's parameters,
// so a test sees what really reached the filter. The filter must offer the controls interface, as
// the query's result is used unchecked. The reference gained is released before returning.
float editor_gain(OrbPluginRecord* r)
{
    void* c = nullptr;
    PluginTest::plugin(r)->wrappedFilter()->QueryInterface(plat::filters::kIidLadspaControls, &c);
    auto* p = static_cast<plat::filters::ILadspaControls*>(c);
    const float v = p->controlValue(0);
    p->Release();
    return v;
}

}  // namespace

// Follows one editor session: the size before and after opening, a control moved on the page, a
// change of program, closing, and the state carried to a second plug-in by its chunk.
TEST_F(EditorTest, TheEditorShowsThePageInATabAndClosingStoresTheState)
{
    OrbPluginRecord* r = load(kEditorAmp);
    ASSERT_NE(r, nullptr);
    PlugEditorRect* rect = nullptr;
    r->dispatch(r, plugOpEditorGetRect, 0, 0, &rect, 0.0f);
    ASSERT_NE(rect, nullptr);
    // The sizes are copied now because the rectangle is fetched again after opening and compared
    // with these values.
    const int W = rect->right, H = rect->bottom;
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->top, 0);
    EXPECT_GT(W, 0);
    EXPECT_GT(H, 0);

    // The parent's window id travels as an integer inside the pointer argument.
    ASSERT_EQ(r->dispatch(r, plugOpEditorOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(parent.v)), 0.0f), 1);
    EXPECT_EQ(w::window_text(parent), "Filterhost PlugIn");
    const w::WinId tab = child_of_class(parent, w::kTabControlClass);
    ASSERT_TRUE(tab);
    EXPECT_EQ(w::send_message(tab, w::Tcm::GetItemCount, 0, 0), 1);
    char title[40] = {};
    w::TcItem item;
    // The mask asks for the text alone; the control writes it into the caller's buffer, up to
    // textMax characters.
    item.mask = w::Tcif::Text;
    item.text = title;
    item.textMax = sizeof title;
    w::send_message(tab, w::Tcm::GetItem, 0, reinterpret_cast<intptr_t>(&item));
    EXPECT_STREQ(title, plat::filters::kLadspaPageTitle);
    // The first open grows the rectangle by the tab control's frame and the dialog frame.
    r->dispatch(r, plugOpEditorGetRect, 0, 0, &rect, 0.0f);
    // With a dialog frame 3 wide, for example, left would be -1 and right W + 5. The tab strip's
    // height is added at both the top and the bottom edge.
    const int cx = w::metric(w::Metric::CxDlgFrame), cy = w::metric(w::Metric::CyDlgFrame);
    EXPECT_EQ(rect->left, -(-2 + cx));
    EXPECT_EQ(rect->top, -(-2 - w::kTabHeight + cy));
    EXPECT_EQ(rect->right, W + cx + 2);
    EXPECT_EQ(rect->bottom, H + cy + 2 + w::kTabHeight);
    ASSERT_TRUE(w::pump_until_idle());

    // Moving the page's trackbar sets the filter's control.
    const w::WinId page = child_of_class(tab, plat::filters::kLadspaPageClass);
    ASSERT_TRUE(page);
    const w::WinId track = child_of_class(page, w::kTrackbarClass);
    ASSERT_TRUE(track);
    // Sets the position first and then sends the page the scroll message that ends a drag. The
    // expected gain is the position divided by 1000, so 250 gives 0.25.
    w::send_message(track, w::Tbm::SetPos, 1, 250);
    w::send_message(page, w::Msg::HScroll, w::Tb::EndTrack, intptr_t(track.v));
    EXPECT_FLOAT_EQ(editor_gain(r), 0.25f);
    // Selecting the tab already shown changes nothing.
    w::NotifyHeader h{tab, 0, w::Tcn::SelChange};
    // The notification goes to the host's window, the tab control's parent, and names the tab
    // control as its sender.
    w::send_message(parent, w::Msg::Notify, 0, reinterpret_cast<intptr_t>(&h));
    EXPECT_TRUE(plugin(r)->pageEditor()->active());
    EXPECT_EQ(plugin(r)->pageEditor()->currentPage(), 0);

    // Another program shows its state on the open page.
    r->dispatch(r, plugOpSetProgram, 0, 3, nullptr, 0.0f);
    // Program 3 has not been edited, so the trackbar shows the default gain of 1 as 1000. Going
    // back to program 0 must bring back 250, which shows that the edit was stored when the program
    // changed.
    EXPECT_EQ(w::send_message(track, w::Tbm::GetPos, 0, 0), 1000);
    r->dispatch(r, plugOpSetProgram, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(w::send_message(track, w::Tbm::GetPos, 0, 0), 250);

    // Closing keeps the state in the current program: its chunk carries it to a new plug-in.
    w::send_message(track, w::Tbm::SetPos, 1, 500);
    w::send_message(page, w::Msg::HScroll, w::Tb::EndTrack, intptr_t(track.v));
    // The gain was moved to 0.5 just before, with no change of program since, so closing is the
    // step that has to store it.
    r->dispatch(r, plugOpEditorClose, 0, 0, nullptr, 0.0f);
    EXPECT_FALSE(w::is_window(tab));
    EXPECT_FALSE(plugin(r)->pageEditor()->active());
    void* data = nullptr;
    const intptr_t size = r->dispatch(r, plugOpGetChunk, 0, 0, &data, 0.0f);
    // The chunk is copied out, so the bytes handed to the second plug-in do not depend on the
    // first one's buffer.
    std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    OrbPluginRecord* again = load(kEditorAmp);
    ASSERT_NE(again, nullptr);
    again->dispatch(again, plugOpSetChunk, 0, int32_t(bank.size()), bank.data(), 0.0f);
    // 0.5 is the value from just before closing; 0.25 would mean the chunk held the older state.
    EXPECT_FLOAT_EQ(editor_gain(again), 0.5f);
    EXPECT_TRUE(boxes.empty());
}

// Deletes the page's class key before loading, in the fixture's memory registry. The editor must
// still report a size, open with success and close, although it has no page to activate.
TEST_F(EditorTest, APageThatCannotBeMadeGetsAnEmptyTab)
{
    // Without the page's class the tab is "Empty", 240 x 60.
    ASSERT_EQ(dx_delete_key_tree(plat::reg::classes_root, "CLSID\\" + format_guid(plat::filters::kClsidLadspaPage)),
              plat::Error::Success);
    OrbPluginRecord* r = load(kEditorAmp);
    ASSERT_NE(r, nullptr);
    PlugEditorRect* rect = nullptr;
    r->dispatch(r, plugOpEditorGetRect, 0, 0, &rect, 0.0f);
    EXPECT_EQ(rect->right, 240);
    EXPECT_EQ(rect->bottom, 60);
    const PropertyPageEditor* e = plugin(r)->pageEditor();
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->slot(0).title, "Empty");
    // No page information was obtained, so the slot has only its fallback title.
    EXPECT_FALSE(e->slot(0).info);
    EXPECT_EQ(r->dispatch(r, plugOpEditorOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(parent.v)), 0.0f), 1);
    ASSERT_TRUE(w::pump_until_idle());
    EXPECT_FALSE(e->active());  // nothing to activate
    r->dispatch(r, plugOpEditorClose, 0, 0, nullptr, 0.0f);
}

namespace {

// A page of a given size that counts what is done to it.
struct PageLog {
    // Lives in the test, outside the page, so the counts can still be read after the editor has
    // released the page.
    int activated = 0, deactivated = 0, shown = 0;
};

// A page that does nothing but report its size and log calls. Its count starts at 0, so it belongs
// to nobody until the factory's QueryInterface call takes the first reference.
class SizedPage final : public pf::IPropertyPage {
public:
    SizedPage(int w, int h, PageLog* log) : w_(w), h_(h), log_(log) {}
    HResult QueryInterface(const Guid& iid, void** out) override
    {
        *out = this;
        ++refs_;
        return iid == pf::kIidPropertyPage || iid == kIidUnknown ? kOk : kNoInterface;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override
    {
        // The new count is kept in a local because refs_ is gone once the object has deleted
        // itself.
        const uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HResult SetPageSite(IUnknown*) override { return kOk; }
    HResult Activate(uint32_t, const pf::PageRect*, int32_t) override
    {
        ++log_->activated;
        return kOk;
    }
    HResult Deactivate() override
    {
        ++log_->deactivated;
        return kOk;
    }
    // Supplies the width and height from which the editor works out its rectangle.
    HResult GetPageInfo(pf::PageInfo* info) override
    {
        *info = pf::PageInfo{};
        info->width = w_;
        info->height = h_;
        info->title = nullptr;  // untitled: "Page n"
        return kOk;
    }
    HResult SetObjects(uint32_t, IUnknown**) override { return kOk; }
    HResult Show(int32_t c) override
    {
        // Hiding also comes through Show, so it is left out of the count.
        if (c != pf::kShowHide) ++log_->shown;
        return kOk;
    }
    HResult Move(const pf::PageRect*) override { return kOk; }
    HResult IsPageDirty() override { return kFalse; }
    HResult Apply() override { return kOk; }

private:
    int w_, h_;
    PageLog* log_;
    uint32_t refs_ = 0;
};

// Stands on the test's stack, so AddRef and Release return a fixed 1 and never delete it. The
// class must be revoked before the factory goes out of scope.
class PageFactory final : public IClassFactory {
public:
    PageFactory(int w, int h, PageLog* log) : w_(w), h_(h), log_(log) {}
    HResult QueryInterface(const Guid&, void** out) override
    {
        *out = this;
        return kOk;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HResult CreateInstance(IUnknown*, const Guid& iid, void** out) override
    {
        // The new page has a count of 0; QueryInterface raises it to 1, which is the caller's
        // reference.
        return (new SizedPage(w_, h_, log_))->QueryInterface(iid, out);
    }
    HResult LockServer(int) override { return kOk; }

private:
    int w_, h_;
    PageLog* log_;
};

const Guid kPageA{0x5C417F10, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
const Guid kPageB{0x5C417F10, 2, 2, {2, 2, 2, 2, 2, 2, 2, 2}};

}  // namespace

// Serves a scripted filter with two untitled pages of different sizes, then checks the common
// rectangle, the numbered titles and the calls each page gets on opening, on a tab click and on
// closing.
TEST_F(EditorTest, TwoPagesShareTheLargestSizeAndATabClickSwitchesThem)
{
    PageLog logA, logB;
    PageFactory a(200, 100, &logA), b(300, 50, &logB);
    register_class(kPageA, &a);
    register_class(kPageB, &b);
    // The script is shared by the tests, so it is reset here and again at the end.
    script() = Script{};
    script().formats = {{3, 2}};
    script().pages = {kPageA, kPageB};
    serve_scripted_filter();
    OrbPluginRecord* r = load(kClsidScripted);
    ASSERT_NE(r, nullptr);
    PlugEditorRect* rect = nullptr;
    r->dispatch(r, plugOpEditorGetRect, 0, 0, &rect, 0.0f);
    // Each dimension is the larger of the two pages': the width of 300 comes from the second and
    // the height of 100 from the first.
    EXPECT_EQ(rect->right, 300);
    EXPECT_EQ(rect->bottom, 100);
    const PropertyPageEditor* e = plugin(r)->pageEditor();
    EXPECT_STREQ(e->slot(0).title, "Page 1");
    EXPECT_STREQ(e->slot(1).title, "Page 2");
    ASSERT_EQ(r->dispatch(r, plugOpEditorOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(parent.v)), 0.0f), 1);
    // Opening activates the first page; the second one waits for its tab.
    EXPECT_EQ(logA.activated, 1);
    const w::WinId tab{e->tabWindow()};
    plat::gfx::Rect second{};
    // Asks the control where the second tab lies, so the click 3 pixels inside its corner does not
    // depend on the titles' widths.
    w::send_message(tab, w::Tcm::GetItemRect, 1, reinterpret_cast<intptr_t>(&second));
    // The click's notification reaches the editor through the window hook.
    w::send_message(tab, w::Msg::LButtonDown, 0, w::pack_point({second.left + 3, second.top + 3}));
    EXPECT_EQ(e->currentPage(), 1);
    // A switch must take the old page down as well as bring the new one up.
    EXPECT_EQ(logA.deactivated, 1);
    EXPECT_EQ(logB.activated, 1);
    EXPECT_EQ(logB.shown, 1);
    ASSERT_TRUE(w::pump_until_idle());
    r->dispatch(r, plugOpEditorClose, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(logB.deactivated, 1);
    // Has to be checked before unload, while the plug-in still keeps the graph host alive; the
    // fixture expects a null host once the plug-ins are closed.
    EXPECT_EQ(dx_graph_host()->hook, 0u);  // the last registration took the hook with it
    // Unloaded here and not in TearDown, because the filter and the page classes are withdrawn
    // next and the page factories are locals of this test.
    unload(r);
    withdraw_scripted_filter();
    revoke_class(kPageA);
    revoke_class(kPageB);
    script() = Script{};
}
