// Window classes, creation and its failures, handles, data words, subclassing, text, the
// window tree and the questions about windows and points.

#include "platform/win/tests/fixture.h"

namespace wintest {
namespace {

using namespace plat::win;

// Checks the window layer through its public calls, from registering a class to finding a window
// by point. Most tests build small window trees with the fixture's helpers, then compare handles,
// rectangles and styles with literal values. Handlers put on a window record its messages and may
// answer them, which is how the tests observe message order or refuse a step. The expected pixels
// depend on the fixture's screen size and on the frame and caption metrics. Many refusals are
// checked twice, by the returned value and by the last error.
class WindowTest : public DesktopTest {};

TEST_F(WindowTest, ClassesRegisterOncePerInstanceAndKeepTheirData) {
    ClassInfo c;
    c.name = "AddedWindow";
    c.proc = test_proc;
    c.class_extra = 8;
    c.instance = 7;
    const uint16_t atom = register_class(c);
    EXPECT_GE(atom, Msg::RegisteredFirst);
    // A second registration is refused and changes nothing; another instance may have its own.
    c.style = ClassStyle::DblClks;
    // The style was changed before this second try, so the unchanged style read back below proves
    // that the refused record did not overwrite the first one.
    EXPECT_EQ(register_class(c), 0);
    EXPECT_EQ(plat::last_error(), WinError::ClassAlreadyExists);
    ClassInfo got;
    // The lookup ignores case, but the record keeps the spelling it was registered with.
    ASSERT_TRUE(class_info("addedwindow", 7, &got));
    EXPECT_EQ(got.style, 0u);
    EXPECT_EQ(got.name, "AddedWindow");
    c.instance = 8;
    EXPECT_EQ(register_class(c), atom);  // the atom belongs to the name
    EXPECT_FALSE(class_info("AddedWindow", 9, &got));
    // Bad records are refused.
    ClassInfo bad = c;
    // A fresh name makes sure that the refusals below come from the bad field and not from a class
    // that already exists.
    bad.name = "Bad";
    bad.window_extra = -1;
    EXPECT_EQ(register_class(bad), 0);
    bad.window_extra = 0;
    bad.proc = nullptr;
    EXPECT_EQ(register_class(bad), 0);
    EXPECT_EQ(plat::last_error(), plat::Error::InvalidParameter);
    // A class with windows stays registered.
    CreateInfo ci;
    ci.class_name = "ADDEDWINDOW";
    ci.instance = 7;
    ci.style = Style::Popup;
    const WinId w = create_window(ci);
    ASSERT_TRUE(w);
    EXPECT_EQ(class_name(w), "AddedWindow");
    EXPECT_FALSE(unregister_class("AddedWindow", 7));
    EXPECT_EQ(plat::last_error(), WinError::ClassHasWindows);
    // Class data words and extra bytes.
    EXPECT_EQ(class_long(w, Gcl::ClassExtra), 8);
    EXPECT_EQ(class_long(w, Gcl::Atom), atom);
    // The class has 8 extra bytes and a word takes 4, so offset 4 covers bytes 4 to 7 and is the
    // last valid one. Offset 5 would end past the extra bytes. A set returns the previous value,
    // here 0.
    EXPECT_EQ(set_class_long(w, 4, 0x11223344), 0);
    EXPECT_EQ(class_long(w, 4), 0x11223344);
    // A result of 0 is also a valid value, so the last error is what tells a bad index from a word
    // that holds 0.
    EXPECT_EQ(class_long(w, 5), 0);
    EXPECT_EQ(plat::last_error(), WinError::InvalidIndex);
    EXPECT_EQ(set_class_long(w, Gcl::Style, ClassStyle::DblClks), 0);
    EXPECT_EQ(class_long(w, Gcl::Style), static_cast<intptr_t>(ClassStyle::DblClks));
    // The window has to go first, because a class that still has windows refuses to be
    // unregistered. The second attempt then finds no record for instance 7.
    destroy_window(w);
    EXPECT_TRUE(unregister_class("AddedWindow", 7));
    EXPECT_FALSE(unregister_class("AddedWindow", 7));
    EXPECT_EQ(plat::last_error(), WinError::ClassDoesNotExist);
    // A global class serves every instance.
    ClassInfo g;
    g.name = "ValueClass";
    g.proc = test_proc;
    g.style = ClassStyle::GlobalClass;
    ASSERT_NE(register_class(g), 0);
    EXPECT_TRUE(class_info("valueclass", 1234, &got));
}

TEST_F(WindowTest, CreationFailsCleanlyAndHandlesAreNotReused) {
    CreateInfo ci;
    ci.class_name = "NoSuchClass";
    EXPECT_FALSE(create_window(ci));
    EXPECT_EQ(plat::last_error(), WinError::CannotFindClass);
    ci.class_name = kClass;
    ci.style = Style::Child;
    EXPECT_FALSE(create_window(ci));  // a child needs a parent
    // WM_NCCREATE refusing: only WM_NCDESTROY follows. WM_CREATE refusing: the window is destroyed.
    for (const uint32_t refuse : {Msg::NcCreate, Msg::Create}) {
        std::vector<uint32_t> seen;
        // The handler notes each message before it decides, so the refused message itself is part
        // of the recorded order.
        on_next([&, refuse](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
            seen.push_back(msg);
            // The two messages refuse with different answers: 0 stops WM_NCCREATE, while WM_CREATE
            // needs -1.
            if (msg == refuse) return refuse == Msg::NcCreate ? 0 : -1;
            return std::nullopt;
        });
        CreateInfo p;
        p.class_name = kClass;
        p.style = Style::Popup | Style::Visible;
        EXPECT_FALSE(create_window(p));
        // The client area is calculated between the two creation messages, so a window refused at
        // WM_NCCREATE has no WM_NCCALCSIZE. Neither list holds a message about showing, although
        // the style asks for a visible window.
        const std::vector<uint32_t> expect =
            refuse == Msg::NcCreate
                ? std::vector<uint32_t>{Msg::NcCreate, Msg::NcDestroy}
                : std::vector<uint32_t>{Msg::NcCreate, Msg::NcCalcSize, Msg::Create, Msg::Destroy, Msg::NcDestroy};
        EXPECT_EQ(seen, expect);
    }
    // Handles: never 0, 1 or the place-holders, and a destroyed one stays dead.
    std::vector<WinId> made;
    for (int i = 0; i < 50; ++i) {
        // Each window is destroyed before the next is made, which gives the system the chance to
        // hand out the same slot again. Comparing with the whole list catches a handle that
        // returns after several rounds.
        const WinId w = top("T", 0, 0, 10, 10, Style::Popup);
        EXPECT_GT(w.v, 1u);
        EXPECT_LT(w.v, 0xFFFFFF00u);
        for (WinId m : made) EXPECT_NE(m, w);
        made.push_back(w);
        destroy_window(w);
        EXPECT_FALSE(is_window(w));
    }
}

TEST_F(WindowTest, DefaultPlacesCascadeAndSizesAreThreeQuartersOfTheScreen) {
    const WinId a = top("A", kUseDefault, kUseDefault, kUseDefault, kUseDefault);
    const WinId b = top("B", kUseDefault, kUseDefault, kUseDefault, kUseDefault);
    // The size is three quarters of a 1024 by 768 screen: 768 by 576. The next default window is
    // placed 23 pixels further right and down.
    EXPECT_EQ(window_rect(a), (Rect{0, 0, 768, 576}));
    EXPECT_EQ(window_rect(b), (Rect{23, 23, 23 + 768, 23 + 576}));
    // Requests below the tracking minimum are raised to it.
    const WinId tiny = top("Tiny", 10, 10, 5, 5);
    EXPECT_EQ(window_rect(tiny), (Rect{10, 10, 10 + 112, 10 + 27}));
    // Default placement is not worked out for children: the width asked for as default becomes 0.
    const WinId kid = child(a, kUseDefault, 0, kUseDefault, 10);
    EXPECT_EQ(window_rect(kid).width(), 0);
}

// Expects the previous procedure in the window's extra bytes at offset 0, so that word has to be
// filled before the first message arrives here.
intptr_t filtering_proc(WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    // Upper-cases texts set through it, then lets the previous procedure store them.
    if (msg == Msg::SetText) {
        // The text is changed in a copy, as the caller's string is const. The copy lives until the
        // call below returns, which is long enough for a procedure that stores the text during the
        // call.
        std::string t = reinterpret_cast<const char*>(lp);
        for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const auto base = reinterpret_cast<WndProc>(window_long_ptr(w, 0));
        return call_window_proc(base, w, msg, wp, reinterpret_cast<intptr_t>(t.c_str()));
    }
    const auto base = reinterpret_cast<WndProc>(window_long_ptr(w, 0));
    return call_window_proc(base, w, msg, wp, lp);
}

TEST_F(WindowTest, DataWordsSubclassingAndText) {
    const WinId w = top("Title", 50, 50, 200, 100);
    EXPECT_EQ(window_text(w), "Title");
    EXPECT_EQ(window_text_length(w), 5);
    // The value needs more than 32 bits, so a word cut to 32 bits would fail the read below.
    EXPECT_EQ(set_window_long_ptr(w, Gwl::UserData, 0x1234567890), 0);
    EXPECT_EQ(window_long_ptr(w, Gwl::UserData), 0x1234567890);
    EXPECT_EQ(set_window_long(w, Gwl::Id, 77), 0);
    EXPECT_EQ(window_long(w, Gwl::Id), 77);
    // Extra bytes: 16 of them, 4 or 8 at a time.
    EXPECT_EQ(set_window_long(w, 12, -5), 0);
    EXPECT_EQ(window_long(w, 12), -5);
    EXPECT_EQ(window_long(w, 13), 0);
    EXPECT_EQ(plat::last_error(), WinError::InvalidIndex);
    EXPECT_EQ(window_long(w, -99), 0);
    EXPECT_EQ(plat::last_error(), WinError::InvalidIndex);
    // Style changes are told before and after, and the window may change the request.
    std::vector<std::pair<uint32_t, uint32_t>> told;
    on(w, [&](WinId, uint32_t msg, uintptr_t, intptr_t lp) -> std::optional<intptr_t> {
        if (msg == Msg::StyleChanging || msg == Msg::StyleChanged) {
            auto* ss = reinterpret_cast<StyleStruct*>(lp);
            // The style is recorded before the handler edits it, so the first entry holds the
            // request as made and the second the style that was really set.
            told.push_back({msg, ss->new_style});
            if (msg == Msg::StyleChanging) ss->new_style &= ~Style::MaximizeBox;
        }
        return std::nullopt;
    });
    const uint32_t old_style = window_style(w);
    EXPECT_EQ(set_window_long(w, Gwl::Style, static_cast<intptr_t>(old_style | Style::VScroll)),
              static_cast<intptr_t>(old_style));
    // Built from the style read earlier, so the check holds whatever style the helper gives: the
    // scroll bar bit is added and the bit cleared by the handler is gone.
    const uint32_t expect = (old_style | Style::VScroll) & ~Style::MaximizeBox;
    EXPECT_EQ(window_style(w), expect);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], (std::pair<uint32_t, uint32_t>{Msg::StyleChanged, expect}));
    // Subclassing: the new procedure gets the messages and passes them on.
    const WndProc base = set_window_proc(w, filtering_proc);
    EXPECT_EQ(base, &test_proc);
    // Must happen before the text is set, since filtering_proc reads this word to find where to
    // pass the message.
    set_window_long_ptr(w, 0, reinterpret_cast<intptr_t>(base));
    EXPECT_TRUE(set_window_text(w, "Mixed Case"));
    EXPECT_EQ(window_text(w), "MIXED CASE");
    // Both ways of reading agree because the filter changed the text before it was stored, not
    // while it was read.
    EXPECT_EQ(internal_window_text(w), "MIXED CASE");
    EXPECT_EQ(set_window_proc(w, base), &filtering_proc);
    EXPECT_EQ(reinterpret_cast<WndProc>(window_long_ptr(w, Gwl::WndProc)), base);
}

TEST_F(WindowTest, TheTreeOfParentsOwnersAndSiblings) {
    const WinId a = top("Alpha", 0, 0, 300, 300);
    const WinId k1 = child(a, 0, 0, 50, 50, 1);
    const WinId k2 = child(a, 60, 0, 50, 50, 2);
    const WinId g = child(k1, 0, 0, 10, 10, 3);
    CreateInfo ci;
    ci.class_name = kClass;
    ci.title = "Owned";
    ci.style = Style::Popup | Style::Visible;
    ci.parent = k1;  // the owner is the top-level window of the one given
    ci.x = ci.y = 10;
    ci.width = ci.height = 20;
    const WinId owned = create_window(ci);
    EXPECT_EQ(parent(k1), a);
    // For an owned popup the parent call gives the owner. For a plain top-level window it gives
    // nothing, although the ancestor call names the desktop.
    EXPECT_EQ(parent(owned), a);
    EXPECT_FALSE(parent(a));
    EXPECT_EQ(ancestor(g, Ga::Parent), k1);
    EXPECT_EQ(ancestor(g, Ga::Root), a);
    EXPECT_EQ(ancestor(a, Ga::Parent), desktop_window());
    EXPECT_EQ(ancestor(owned, Ga::RootOwner), a);
    EXPECT_EQ(get_window(a, Gw::Child), k2);  // the newest child is on top
    EXPECT_EQ(get_window(k2, Gw::Next), k1);
    EXPECT_EQ(get_window(k1, Gw::Prev), k2);
    EXPECT_EQ(get_window(k2, Gw::Last), k1);
    EXPECT_EQ(get_window(owned, Gw::Owner), a);
    EXPECT_EQ(get_window(a, Gw::EnabledPopup), owned);
    EXPECT_TRUE(is_child(a, g));
    // Owned windows are not descendants: the tree test follows parents and ignores owners.
    EXPECT_FALSE(is_child(a, owned));
    EXPECT_FALSE(is_child(g, a));
    EXPECT_EQ(find_window("testwindow", "alpha"), a);
    EXPECT_EQ(find_window("", "OWNED"), owned);
    EXPECT_FALSE(find_window("Other", ""));
    EXPECT_EQ(find_window_ex(a, {}, kClass, ""), k2);
    // The search goes on behind the window given, so passing the last hit walks through the
    // matches in z-order.
    EXPECT_EQ(find_window_ex(a, k2, kClass, ""), k1);
    std::vector<WinId> all;
    enum_child_windows(a, [&](WinId w) {
        all.push_back(w);
        return true;
    });
    EXPECT_EQ(all, (std::vector<WinId>{k2, k1, g}));
    // Unlike the enumeration above, this lists direct children, so the grandchild g is absent.
    EXPECT_EQ(z_order(a), (std::vector<WinId>{k2, k1}));
    // Owned windows stay above their owner, topmost windows above both.
    const WinId other = top("Other", 400, 0, 100, 100);
    ci.title = "Topmost";
    ci.parent = {};
    ci.style = Style::Popup | Style::Visible;
    const WinId topmost = create_window(ci);
    // The zeros for place and size are ignored because of the flags, so only the z-order changes.
    set_window_pos(topmost, kTopmost, 0, 0, 0, 0, Swp::NoMove | Swp::NoSize | Swp::NoActivate);
    // Raising the owner brings its owned popup along and keeps it in front, yet both stay behind
    // the topmost window.
    bring_to_top(a);
    EXPECT_EQ(z_order(), (std::vector<WinId>{topmost, owned, a, other}));
    bring_to_top(other);
    EXPECT_EQ(z_order(), (std::vector<WinId>{topmost, other, owned, a}));
    // Destroying the owner takes the owned window along.
    destroy_window(a);
    EXPECT_FALSE(is_window(owned));
    EXPECT_FALSE(is_window(g));
    // A new parent.
    const WinId b = top("B", 0, 0, 200, 200);
    const WinId loose = top("Loose", 10, 10, 50, 50, Style::Popup | Style::Visible);
    // The result is the previous parent, so a null here means that the window was top-level, not
    // that the call failed. The next line shows that the move took place.
    EXPECT_FALSE(set_parent(loose, b));
    EXPECT_EQ(ancestor(loose, Ga::Parent), b);
    EXPECT_EQ(set_parent(loose, {}), b);
    EXPECT_FALSE(set_parent(b, b));
}

TEST_F(WindowTest, PointsAndCoordinates) {
    const WinId a = top("A", 100, 100, 300, 200);  // client origin (104, 123)
    const WinId k = child(a, 20, 10, 100, 80, 1, Style::Child | Style::Visible | Style::Border);
    const WinId hidden = child(a, 200, 10, 50, 50, 2, Style::Child);
    const WinId off = child(a, 140, 10, 50, 50, 3, Style::Child | Style::Visible | Style::Disabled);
    // The client origin of k is that of a, plus its position, plus its border of 1: 104 + 20 + 1 =
    // 125 and 123 + 10 + 1 = 134.
    EXPECT_EQ(client_to_screen(k, {0, 0}), (Point{125, 134}));
    EXPECT_EQ(screen_to_client(a, {104, 123}), (Point{0, 0}));
    Point pts[] = {{0, 0}, {5, -5}};
    // Mapping adds the offset between the two client origins, (21, 11), so (5, -5) becomes (26,
    // 6).
    ASSERT_TRUE(map_window_points(k, a, pts));
    EXPECT_EQ(pts[0], (Point{21, 11}));
    EXPECT_EQ(pts[1], (Point{26, 6}));
    EXPECT_EQ(client_rect(k), (Rect{0, 0, 98, 78}));
    EXPECT_EQ(window_rect(k), (Rect{124, 133, 224, 213}));
    EXPECT_EQ(window_from_point({130, 140}), k);
    EXPECT_EQ(window_from_point({110, 126}), a);
    EXPECT_EQ(window_from_point({250, 140}), a);  // a disabled child gives its parent
    EXPECT_FALSE(window_from_point({50, 50}));
    // This search takes client coordinates and, unless flags say otherwise, also finds hidden and
    // disabled children, which the search by screen point passes over.
    EXPECT_EQ(child_window_from_point(a, {210, 20}), hidden);
    EXPECT_EQ(child_window_from_point(a, {210, 20}, Cwp::SkipInvisible), a);
    EXPECT_EQ(child_window_from_point(a, {150, 20}), off);
    EXPECT_EQ(child_window_from_point(a, {150, 20}, Cwp::SkipDisabled), a);
    EXPECT_FALSE(child_window_from_point(a, {-1, 0}));
    // A window that answers Ht::Transparent lets the point through to the one below.
    on(k, [](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (msg == Msg::NcHitTest) return Ht::Transparent;
        return std::nullopt;
    });
    EXPECT_EQ(window_from_point({130, 140}), a);
    EXPECT_TRUE(is_visible(k));
    EXPECT_FALSE(is_visible(hidden));
    EXPECT_FALSE(is_enabled(off));
    // The child keeps its own visible style, but counts as visible only while its parent is shown
    // too.
    show_window(a, Show::Hide);
    EXPECT_FALSE(is_visible(k));
}

TEST_F(WindowTest, EnablingSendsEnableAndDisablingTakesTheFocus) {
    const WinId a = top("A", 0, 0, 200, 200);
    const WinId k = child(a, 0, 0, 50, 50);
    // The focus has to be on the child first, or its loss on disabling could not be seen.
    set_focus(k);
    std::vector<uintptr_t> enable;
    on(k, [&](WinId, uint32_t msg, uintptr_t wp, intptr_t) -> std::optional<intptr_t> {
        if (msg == Msg::Enable) enable.push_back(wp);
        return std::nullopt;
    });
    // The result tells whether the window was disabled before the call. The second call changes
    // nothing and sends no message, so three calls leave two entries.
    EXPECT_FALSE(enable_window(k, false));
    EXPECT_TRUE(enable_window(k, false));
    EXPECT_FALSE(focus_window());
    EXPECT_TRUE(enable_window(k, true));
    EXPECT_EQ(enable, (std::vector<uintptr_t>{0, 1}));
}

}  // namespace
}  // namespace wintest
