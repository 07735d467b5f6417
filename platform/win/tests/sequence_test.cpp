// The reference message sequences of tests/data/sequences.txt, checked under message traces.

#include <fstream>
#include <sstream>

#include "platform/win/menus/mdi.h"
#include "platform/win/tests/fixture.h"

namespace wintest {
namespace {

using namespace plat::win;

// Replays window actions such as creation, clicks, sizing, closing and dragging, and compares the
// messages they cause with sequences kept in a text file. The file is parsed into named lists of
// expected lines. Each test opens a trace just before the action, performs it, then hands over the
// trace with a map from the labels used in the file to the real window ids. The trace is cut down
// to those windows and matched to its end, so an extra message to a labelled window fails as
// surely as a missing one.
struct Line {
    std::string win;
    std::string msg;
    std::string wp, lp, result;  // empty: not checked
    char repeat = 0;             // '+', '*' or 0
};

// Splits the file into sections headed "[name]". A line reads as window label, message name, then
// optional wp=, lp=, "-> result" and a lone + or *, in any order. If the file cannot be opened the
// map stays empty, and each lookup then fails by name.
std::map<std::string, std::vector<Line>> load_sequences() {
    std::ifstream in(std::string(LUMISEL_TEST_DATA) + "/sequences.txt");
    std::map<std::string, std::vector<Line>> out;
    std::string text, section;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#') continue;
        if (text[0] == '[') {
            section = text.substr(1, text.find(']') - 1);
            // Creates the entry even if no lines follow, so an empty section means "no messages
            // expected" and not "no such sequence".
            out[section];
            continue;
        }
        std::istringstream words(text);
        Line l;
        words >> l.win >> l.msg;
        // Words are split at white space, so a pair must be written without blanks, as xy(10,20).
        // A word that fits none of the forms is skipped silently, which leaves that field
        // unchecked.
        for (std::string w; words >> w;) {
            if (w == "->") words >> l.result;
            else if (w == "+" || w == "*") l.repeat = w[0];
            else if (w.rfind("wp=", 0) == 0) l.wp = w.substr(3);
            else if (w.rfind("lp=", 0) == 0) l.lp = w.substr(3);
        }
        out[section].push_back(l);
    }
    return out;
}

// Constants the sequence file may use by name. A name missing here falls through to the number
// parser in value(), which throws on it.
const std::map<std::string, int64_t>& symbols() {
    static const std::map<std::string, int64_t> s = {
        {"HTCLIENT", Ht::Client},          {"HTCAPTION", Ht::Caption},
        {"SC_CLOSE", Sc::Close},           {"SIZE_RESTORED", SizeType::Restored},
        {"SIZE_MAXIMIZED", SizeType::Maximized}, {"SIZE_MINIMIZED", SizeType::Minimized},
        {"WA_INACTIVE", Wa::Inactive},     {"WA_ACTIVE", Wa::Active},
        {"WA_CLICKACTIVE", Wa::ClickActive}, {"MA_ACTIVATE", Ma::Activate},
    };
    return s;
}

using Names = std::map<std::string, WinId>;

// Turns a token into a number by trying, in order, a pair, a window label, a constant, a message
// name and a literal. A label therefore hides a constant or message of the same name.
int64_t value(const std::string& tok, const Names& names) {
    if (tok.rfind("xy(", 0) == 0) {
        // For xy(10,20) the comma is at 5 and the size is 9, so the halves are substr(3, 2) = "10"
        // and substr(6, 2) = "20". Each goes through value() again and may itself be a name.
        const size_t comma = tok.find(',');
        return make_long(static_cast<uint32_t>(value(tok.substr(3, comma - 3), names)),
                         static_cast<uint32_t>(value(tok.substr(comma + 1, tok.size() - comma - 2), names)));
    }
    if (auto it = names.find(tok); it != names.end()) return it->second.v;
    if (auto it = symbols().find(tok); it != symbols().end()) return it->second;
    if (const uint32_t m = message_number(tok)) return m;
    // Base 0 takes the base from the prefix: 0x10 is 16, 10 is ten and 010 is 8. Text that is no
    // number throws.
    return std::stoll(tok, nullptr, 0);
}

// Compares the low 32 bits, so that an expected -1 equals a traced 0xFFFFFFFF whatever the sign
// extension.
bool field_ok(const std::string& expect, int64_t got, const Names& names) {
    return expect.empty() || static_cast<uint32_t>(value(expect, names)) == static_cast<uint32_t>(got);
}

// A label absent from names makes the line match nothing, so a test must pass every label its
// sequence mentions, except on lines that may repeat zero times.
bool line_ok(const TraceEntry& e, const Line& l, const Names& names) {
    auto it = names.find(l.win);
    return it != names.end() && it->second == e.win && message_number(l.msg) == e.msg &&
           field_ok(l.wp, static_cast<int64_t>(e.wp), names) && field_ok(l.lp, e.lp, names) &&
           field_ok(l.result, e.result, names);
}

// Matches entries[i..] against lines[j..], with + and * repeats.
bool match(const std::vector<TraceEntry>& es, size_t i, const std::vector<Line>& ls, size_t j, const Names& names) {
    // Success needs both lists used up together; entries left over after the last line are a
    // failure.
    if (j == ls.size()) return i == es.size();
    const Line& l = ls[j];
    if (l.repeat == 0) return i < es.size() && line_ok(es[i], l, names) && match(es, i + 1, ls, j + 1, names);
    // Tries the shortest run first and lengthens it whenever the rest fails. For entries A A B
    // against "A +" and "B", one A leaves A B, which fails on B; two leave B, which matches. A *
    // line also tries a run of none beforehand.
    size_t k = i;
    if (l.repeat == '*' && match(es, i, ls, j + 1, names)) return true;
    while (k < es.size() && line_ok(es[k], l, names)) {
        ++k;
        if (match(es, k, ls, j + 1, names)) return true;
    }
    return false;
}

class SequenceTest : public DesktopTest {
protected:
    // Matches the trace against the named section. Windows not in names are filtered out first, so
    // their messages neither help nor fail the match. The assertion leaves just this helper, and
    // the calling test runs on.
    void expect_sequence(const std::string& name, const MessageTrace& trace, const Names& names) {
        // Parsed once and shared by all tests of the process.
        static const auto all = load_sequences();
        const auto it = all.find(name);
        ASSERT_NE(it, all.end()) << "no sequence " << name;
        std::set<uint32_t> wins;
        std::map<uint32_t, std::string> labels;
        for (const auto& [n, w] : names) {
            wins.insert(w.v);
            labels[w.v] = n;
        }
        const std::vector<TraceEntry> got = of_windows(trace.entries(), wins);
        EXPECT_TRUE(match(got, 0, it->second, 0, names)) << name << ", got:\n" << describe(got, labels);
    }

    // The frame with a child of the first two sequences.
    Names make_frame_with_child() {
        const WinId t = top("Top", 100, 100, 300, 200);
        const WinId k = child(t, 10, 10, 100, 50, 7, Style::Child | Style::Visible | Style::Border);
        return {{"top", t}, {"kid", k}};
    }
};

// The ids exist only after creation, yet the trace must be open before it; this works because
// filtering by window happens at the end.
TEST_F(SequenceTest, CreatingAnOverlappedWindowWithAChild) {
    MessageTrace trace;
    const WinId t = top("Top", 100, 100, 300, 200);
    const WinId k = child(t, 10, 10, 100, 50, 7, Style::Child | Style::Visible | Style::Border);
    expect_sequence("create-overlapped-with-child", trace, {{"top", t}, {"kid", k}});
}

TEST_F(SequenceTest, FirstPaintGoesToFramesThenParentsThenChildren) {
    const Names n = make_frame_with_child();
    MessageTrace trace;
    ASSERT_TRUE(pump_until_idle());
    expect_sequence("first-paint", trace, n);
}

// Two windows side by side with the cursor resting on the inactive one. A spans 50 to 250 across
// and 50 to 200 down, so (150, 120) lies in it, while B starts at 400 and is active because it was
// made last.
class ClickTest : public SequenceTest {
protected:
    void SetUp() override {
        SequenceTest::SetUp();
        a_ = top("A", 50, 50, 200, 150);
        b_ = top("B", 400, 100, 200, 150);
        ASSERT_EQ(active_window(), b_);
        rest_cursor({150, 120});
    }
    void press_and_release() {
        // Read once, so that the release comes exactly 10 ms after the press.
        const uint32_t t = soon();
        script_button(t, 1, true);
        script_button(t + 10, 1, false);
        ASSERT_TRUE(pump_until_idle());
    }
    WinId a_, b_;
};

TEST_F(ClickTest, ClickOnAnInactiveWindowActivatesBeforeTheButtonMessage) {
    MessageTrace trace;
    press_and_release();
    expect_sequence("click-activate", trace, {{"a", a_}, {"b", b_}});
}

TEST_F(ClickTest, ClickOnAChildGoesThroughItsParentFirst) {
    const WinId kid = child(a_, 10, 10, 100, 80);
    ASSERT_TRUE(pump_until_idle());
    MessageTrace trace;
    const uint32_t t = soon();
    script_button(t, 1, true);
    ASSERT_TRUE(pump_until_idle());
    expect_sequence("click-child-of-inactive", trace, {{"a", a_}, {"b", b_}, {"kid", kid}});

    // The release is pumped and then cleared from the trace, so the second sequence holds just a
    // press, this time with A already active.
    script_button(soon(), 1, false);
    ASSERT_TRUE(pump_until_idle());
    trace.clear();
    script_button(soon(), 1, true);
    ASSERT_TRUE(pump_until_idle());
    expect_sequence("click-child-of-active", trace, {{"a", a_}, {"b", b_}, {"kid", kid}});
}

TEST_F(ClickTest, APressInAGrandchildTellsEachAncestorInTurnBeforeThePress) {
    const WinId mid = child(a_, 5, 5, 150, 120, 5);
    const WinId leaf = child(mid, 20, 10, 100, 80, 9);
    // Activated and pumped before the trace opens, which keeps activation messages out of the
    // chain of notifications.
    set_active_window(a_);
    ASSERT_TRUE(pump_until_idle());
    MessageTrace trace;
    script_button(soon(), 2, true);
    ASSERT_TRUE(pump_until_idle());
    expect_sequence("parent-notify-chain", trace, {{"a", a_}, {"mid", mid}, {"leaf", leaf}});
}

// A window procedure is a plain function and cannot capture, so the frame finds its client here.
// It is still null while the frame itself is being created.
WinId g_mdi_client;
intptr_t mdi_frame_proc(WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    return def_frame_proc(w, g_mdi_client, msg, wp, lp);
}

TEST_F(SequenceTest, PressOnAnInactiveMdiChildActivatesItBeforeThePress) {
    ClassInfo fc;
    fc.name = "SeqMdiFrame";
    fc.proc = mdi_frame_proc;
    ASSERT_NE(register_class(fc), 0);
    const WinId frame = top("Frame", 50, 50, 500, 400, Style::OverlappedWindow | Style::Visible, "SeqMdiFrame");
    ClientCreateStruct ccs{{}, 100};
    CreateInfo c;
    c.class_name = kMdiClientClass;
    c.style = Style::Child | Style::Visible;
    c.parent = frame;
    c.width = 480;
    c.height = 350;
    c.x = c.y = 0;
    c.param = &ccs;
    const WinId client = create_window(c);
    ASSERT_TRUE(client);
    g_mdi_client = client;
    on_next([](WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) -> std::optional<intptr_t> {
        return def_mdi_child_proc(w, msg, wp, lp);
    });
    MdiCreateStruct m;
    m.class_name = kClass;
    m.title = "Lose";
    m.x = 200;
    m.y = 10;
    m.cx = m.cy = 150;
    const auto make = [&](const char* title, int x) {
        // Installed before the create message is sent, since the new child already receives
        // messages during its creation.
        on_next([](WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) -> std::optional<intptr_t> {
            return def_mdi_child_proc(w, msg, wp, lp);
        });
        m.title = title;
        m.x = x;
        return WinId{static_cast<uint32_t>(send_message(client, Msg::MdiCreate, 0, reinterpret_cast<intptr_t>(&m)))};
    };
    const WinId gain = make("Gain", 10);
    const WinId lose = make("Lose", 200);
    ASSERT_TRUE(gain && lose);
    ASSERT_TRUE(pump_until_idle());
    ASSERT_EQ(send_message(client, Msg::MdiGetActive, 0, 0), static_cast<intptr_t>(lose.v));
    // Gain spans 10 to 160 in the client and Lose starts at 200, so this point is not covered by
    // the active child.
    const Point at = client_to_screen(gain, {20, 20});
    rest_cursor(at);
    MessageTrace trace;
    script_button(soon(), 1, true);
    ASSERT_TRUE(pump_until_idle());
    expect_sequence("mdi-child-click-activate", trace, {{"frame", frame}, {"gain", gain}, {"lose", lose}});
    EXPECT_EQ(send_message(client, Msg::MdiGetActive, 0, 0), static_cast<intptr_t>(gain.v));
    script_button(soon(), 1, false);
    ASSERT_TRUE(pump_until_idle());
    g_mdi_client = {};
}

TEST_F(SequenceTest, MaximiseAndRestore) {
    const Names n = make_frame_with_child();
    const WinId t = n.at("top");
    ASSERT_TRUE(pump_until_idle());
    {
        // The scope gives each action a trace of its own, without the other's messages.
        MessageTrace trace;
        show_window(t, Show::Maximize);
        expect_sequence("maximise", trace, n);
    }
    EXPECT_TRUE(is_zoomed(t));
    // Four pixels past each edge of a 1024 x 768 area: 0 - 4, 1024 + 4 and 768 + 4.
    EXPECT_EQ(window_rect(t), (Rect{-4, -4, 1028, 772}));
    {
        MessageTrace trace;
        show_window(t, Show::Restore);
        expect_sequence("restore", trace, n);
    }
    EXPECT_EQ(window_rect(t), (Rect{100, 100, 400, 300}));
}

TEST_F(SequenceTest, CloseDestroysParentsBeforeChildrenAndActivatesTheNext) {
    // Made first, so that the frame created next takes the focus and this window is the one left
    // to activate when it closes.
    const WinId other = top("Other", 500, 400, 200, 150);
    const Names n = make_frame_with_child();
    ASSERT_EQ(focus_window(), n.at("top"));
    MessageTrace trace;
    send_message(n.at("top"), Msg::SysCommand, Sc::Close, 0);
    Names all = n;
    all["other"] = other;
    expect_sequence("close-destroy", trace, all);
    EXPECT_FALSE(is_window(n.at("top")));
    EXPECT_FALSE(is_window(n.at("kid")));
    EXPECT_EQ(active_window(), other);
}

TEST_F(SequenceTest, CaptionDragRunsAModalLoopThatKeepsDispatching) {
    const WinId t = top("Top", 100, 100, 300, 200);
    rest_cursor({200, 110});
    // The 50 ms timer can fire between the press and the release 100 ms later, which shows that
    // the drag loop still dispatches other messages.
    ASSERT_NE(set_timer(t, 5, 50), 0u);
    MessageTrace trace;
    const uint32_t t0 = soon();
    script_button(t0, 1, true);
    script_move(t0 + 20, {250, 140});
    script_button(t0 + 100, 1, false);
    ASSERT_TRUE(pump_until_idle());
    kill_timer(t, 5);
    expect_sequence("caption-drag", trace, {{"top", t}});
    // The cursor went from (200, 110) to (250, 140), so the window moves by 50 and 30 and keeps
    // its size.
    EXPECT_EQ(window_rect(t), (Rect{150, 130, 450, 330}));
}

}  // namespace
}  // namespace wintest
