// Drag and drop between desktop windows by scripted mouse input, drops from the host, the
// drop-files block readers and the text clipboard.

#include <cstring>

#include "platform/base/paths.h"
#include "platform/win/dnd/drag_drop.h"
#include "platform/win/dnd/text_clipboard.h"
#include "platform/win/input/dropfiles.h"
#include "platform/win/tests/fixture.h"

namespace wintest {
namespace {

using namespace plat::win;
namespace dnd = plat::dnd;
namespace com = plat::com;
namespace mem = plat::mem;

// Answers every drag call with a fixed effect and writes down what it heard.
class RecordingTarget final : public dnd::IDropTarget {
public:
    explicit RecordingTarget(uint32_t answer) : answer_(answer) {}
    com::HResult QueryInterface(const com::Guid&, void** out) override {
        *out = nullptr;
        return com::kNoInterface;
    }
    // Reference counting here is bookkeeping only: the count starts at 0, so a target held by one
    // registration reads 1. Release never deletes, because the object belongs to the fixture.
    uint32_t AddRef() override { return ++count; }
    uint32_t Release() override { return --count; }  // lives on the test's stack
    com::HResult DragEnter(dnd::IDataObject* data, uint32_t keys, Point, uint32_t* effect) override {
        calls += "enter ";
        enter_keys = keys;
        // The data is read on enter as well as on drop, so a target that refuses still ends up
        // with the text or names it was shown.
        read(data);
        *effect = answer_;
        return com::kOk;
    }
    com::HResult DragOver(uint32_t, Point, uint32_t* effect) override {
        // A run of DragOver calls is written down as a single "over ", so the expected strings do
        // not depend on how many times the loop calls while the mouse rests. The size test comes
        // first because size() - 5 would wrap below zero on a shorter string; after "enter " the
        // size is 6 and the comparison is valid.
        if (calls.size() < 6 || calls.compare(calls.size() - 5, 5, "over ") != 0) calls += "over ";
        *effect = answer_;
        return com::kOk;
    }
    com::HResult DragLeave() override {
        calls += "leave ";
        return com::kOk;
    }
    com::HResult Drop(dnd::IDataObject* data, uint32_t, Point, uint32_t* effect) override {
        calls += "drop ";
        read(data);
        *effect = answer_;
        return com::kOk;
    }

    std::string calls;
    uint32_t count = 0;
    uint32_t enter_keys = 0;
    std::string text;
    std::vector<std::string> files;
    // Taken from the drop-files block, not from the Point argument of the calls, so it stays at
    // its initial value when only text is dragged.
    Point drop_point;

private:
    // Asks for both formats in turn. A format the object does not offer leaves its fields as they
    // were, and each medium that was handed out is released before m is used again.
    void read(dnd::IDataObject* data) {
        dnd::StgMedium m;
        if (data->GetData(dnd::format_of(dnd::kCfText), &m) == com::kOk) {
            dnd::read_text_block(m.hglobal, &text);
            dnd::release_medium(m);
        }
        if (data->GetData(dnd::format_of(dnd::kCfHDrop), &m) == com::kOk) {
            // read() runs once on enter and once on drop, so without this the names would be
            // listed twice.
            files.clear();
            for (uint32_t i = 0; i < dnd::dropped_count(m.hglobal); ++i) files.push_back(dnd::dropped_file(m.hglobal, i));
            // The point has to be read before release_medium gives the block up.
            drop_point = dnd::dropped_point(m.hglobal);
            dnd::release_medium(m);
        }
    }
    const uint32_t answer_;
};

// Goes on while a button is held, cancels on Esc, and keeps the feedback it was asked for.
class ScriptedSource final : public dnd::IDropSource {
public:
    com::HResult QueryInterface(const com::Guid&, void** out) override {
        *out = nullptr;
        return com::kNoInterface;
    }
    // Fixed answers are enough, since the source is a fixture member and its lifetime does not
    // hang on references.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    com::HResult QueryContinueDrag(int escape, uint32_t keys) override {
        // Esc is looked at before the buttons: drag() presses it while the left button is still
        // down, and the button test alone would answer "go on".
        if (escape) return dnd::kDropSCancel;
        return keys & (dnd::kMkLButton | dnd::kMkRButton) ? com::kOk : dnd::kDropSDrop;
    }
    com::HResult GiveFeedback(uint32_t effect) override {
        // Only changes of effect are kept, so a drag with many moves over a refusing and then a
        // copying window gives just two entries.
        if (feedback.empty() || feedback.back() != effect) feedback.push_back(effect);
        return dnd::kDropSUseDefaultCursors;
    }
    std::vector<uint32_t> feedback;
};

// Three top-level windows that do not overlap, one of them with a child, plus a source and targets
// with fixed answers. Tests register the targets they need and then call drag() or the host drop
// functions.
class DragDropTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        left_ = top("Left", 20, 20, 300, 200);
        right_ = top("Right", 400, 20, 300, 200);
        plain_ = top("Plain", 20, 400, 300, 200);
        // No test registers a target for this child, so drops over it show whether the search goes
        // up to right_.
        inner_ = child(right_, 10, 10, 100, 80);
        ASSERT_TRUE(pump_until_idle());
    }
    void TearDown() override {
        // Windows that a test never registered are revoked too; the error that gives is ignored.
        for (WinId w : {left_, right_, plain_}) dnd::revoke_drag_drop(w);
        plat::fs::reset_drive_map();
        DesktopTest::TearDown();
    }
    // Presses the left button at the point and scripts the moves that follow, 10 ms apart;
    // then, 10 ms after the last move, the release (or Esc with the button still held).
    com::HResult drag(Point from, const std::vector<Point>& path, uint32_t* effect, bool escape = false) {
        // The press is pumped through before the drag starts. Otherwise the source's first look at
        // the keys could find no button held and end the drag at once.
        script_move(soon(1), from);
        script_button(soon(2), 1, true);
        EXPECT_TRUE(pump_until_idle());
        uint32_t at = 10;
        // The offset grows before it is used: with three points the moves come at 20, 30 and 40,
        // and the release at 50. Everything is scripted ahead because do_drag_drop returns only
        // when the drag is over.
        for (const Point& p : path) script_move(soon(at += 10), p);
        if (escape) {
            script_key(soon(at + 10), Vk::Escape, true);
            script_key(soon(at + 11), Vk::Escape, false);
            // The button still has to come up after an Esc, or the next drag in the same test
            // would begin with it already down.
            script_button(soon(at + 20), 1, false);
        } else {
            script_button(soon(at + 10), 1, false);
        }
        dnd::IDataObject* data = dnd::make_text_data("moved text");
        const com::HResult r = dnd::do_drag_drop(data, &source_, dnd::kEffectCopy | dnd::kEffectMove, effect);
        // Gives back the reference that came from make_text_data, which was held for the whole
        // drag.
        data->Release();
        EXPECT_TRUE(pump_until_idle());
        return r;
    }
    // Turns a client point into a screen point, which is what the input script and the host drop
    // calls take.
    static Point in(WinId w, int x, int y) { return client_to_screen(w, {x, y}); }

    WinId left_, right_, plain_, inner_;
    ScriptedSource source_;
    // Members, so that they outlive the revokes of TearDown.
    RecordingTarget refusing_{dnd::kEffectNone}, copying_{dnd::kEffectCopy}, moving_{dnd::kEffectMove};
};

TEST_F(DragDropTest, ADragFromOneWindowToAnotherEntersLeavesAndDropsWithTheTargetsEffect) {
    RecordingTarget &refusing = refusing_, &taking = copying_;
    ASSERT_EQ(dnd::register_drag_drop(left_, &refusing), com::kOk);
    ASSERT_EQ(dnd::register_drag_drop(right_, &taking), com::kOk);
    EXPECT_EQ(refusing.count, 1u);

    // 99 is not an effect the targets answer with, so a result that was never written would show.
    uint32_t effect = 99;
    // Over the child of the right window the right window's target answers.
    EXPECT_EQ(drag(in(left_, 50, 50), {in(left_, 60, 60), in(inner_, 20, 20), in(inner_, 30, 30)}, &effect),
              dnd::kDropSDrop);
    EXPECT_EQ(effect, dnd::kEffectCopy);
    // The move to (60, 60) gives the "over"; crossing into the right window gives the "leave". The
    // drop itself goes only to the window under the mouse at the release.
    EXPECT_EQ(refusing.calls, "enter over leave ");
    EXPECT_EQ(taking.calls, "enter over drop ");
    EXPECT_EQ(taking.enter_keys & dnd::kMkLButton, dnd::kMkLButton);
    EXPECT_EQ(taking.text, "moved text");
    EXPECT_EQ(source_.feedback, (std::vector<uint32_t>{dnd::kEffectNone, dnd::kEffectCopy}));
    EXPECT_FALSE(dnd::drag_running());
    // The loop's own references are all given back.
    EXPECT_EQ(refusing.count, 1u);
    // The one reference left is the registration's, which TearDown revokes.
    EXPECT_EQ(taking.count, 1u);
}

TEST_F(DragDropTest, ARefusedDropAndEscapeCancelWithNoEffect) {
    RecordingTarget &refusing = refusing_, &taking = moving_;
    ASSERT_EQ(dnd::register_drag_drop(left_, &refusing), com::kOk);
    ASSERT_EQ(dnd::register_drag_drop(right_, &taking), com::kOk);

    uint32_t effect = 99;
    // The source answers the release with "drop", but the target under the mouse allows no effect,
    // so that target gets a leave in place of a drop and the caller sees a cancel. The right
    // window has no "over" because the single move already lands in the left one.
    EXPECT_EQ(drag(in(right_, 150, 150), {in(left_, 40, 40)}, &effect), dnd::kDropSCancel);
    EXPECT_EQ(effect, dnd::kEffectNone);
    EXPECT_EQ(taking.calls, "enter leave ");
    EXPECT_EQ(refusing.calls, "enter leave ");

    // The record adds up over the whole test, so it is emptied before each further drag.
    taking.calls.clear();
    EXPECT_EQ(drag(in(right_, 150, 150), {in(right_, 160, 150)}, &effect, true), dnd::kDropSCancel);
    EXPECT_EQ(effect, dnd::kEffectNone);
    EXPECT_EQ(taking.calls, "enter over leave ");

    // Released over a window without a target: nothing to drop on.
    taking.calls.clear();
    EXPECT_EQ(drag(in(right_, 150, 150), {in(plain_, 40, 40)}, &effect), dnd::kDropSCancel);
    EXPECT_EQ(taking.calls, "enter leave ");
}

TEST_F(DragDropTest, RegistrationIsOnePerWindowAndRevokingGivesTheReferenceBack) {
    RecordingTarget& target = copying_;
    EXPECT_EQ(dnd::register_drag_drop(WinId{}, &target), dnd::kDropEInvalidHwnd);
    EXPECT_EQ(dnd::register_drag_drop(left_, nullptr), com::kInvalidArg);
    ASSERT_EQ(dnd::register_drag_drop(left_, &target), com::kOk);
    EXPECT_EQ(dnd::register_drag_drop(left_, &target), dnd::kDropEAlreadyRegistered);
    EXPECT_EQ(dnd::drop_target_of(left_), &target);
    EXPECT_EQ(dnd::drop_window_at(in(left_, 5, 5)), left_);
    EXPECT_EQ(dnd::drop_window_at(in(plain_, 5, 5)), WinId{});
    // Still one: the second registration was turned down and took no reference, so a single revoke
    // brings the count to 0.
    EXPECT_EQ(target.count, 1u);
    EXPECT_EQ(dnd::revoke_drag_drop(left_), com::kOk);
    EXPECT_EQ(target.count, 0u);
    EXPECT_EQ(dnd::revoke_drag_drop(left_), dnd::kDropENotRegistered);
    uint32_t effect = 0;
    // No input is scripted here, so the call has to return on the bad argument without waiting for
    // a button or key.
    EXPECT_EQ(dnd::do_drag_drop(nullptr, &source_, dnd::kEffectCopy, &effect), com::kInvalidArg);
}

TEST_F(DragDropTest, HostDropsReachTheTargetAsDataObjectsOrTheWindowAsDropFiles) {
    RecordingTarget &taking = copying_, &refusing = refusing_;
    ASSERT_EQ(dnd::register_drag_drop(right_, &taking), com::kOk);
    ASSERT_EQ(dnd::register_drag_drop(left_, &refusing), com::kOk);

    ASSERT_TRUE(dnd::host_drop_files(in(inner_, 5, 6), {"/tmp/a song.all", "/home/me/b.txt"}));
    EXPECT_EQ(taking.calls, "") << "delivered as the thread dispatches, not at once";
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(taking.calls, "enter drop ");
    EXPECT_EQ(taking.files, (std::vector<std::string>{"C:\\tmp\\a song.all", "C:\\home\\me\\b.txt"}));
    // The point is relative to the window that owns the target, not to the child under the mouse.
    EXPECT_EQ(taking.drop_point, screen_to_client(right_, in(inner_, 5, 6)));

    ASSERT_TRUE(dnd::host_drop_text(in(left_, 5, 5), "caf\xC3\xA9"));
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(refusing.calls, "enter leave ");
    // The two UTF-8 bytes C3 A9 arrive as the single CP1252 byte E9. The text was read on enter,
    // as the refused drop never reaches Drop.
    EXPECT_EQ(refusing.text, "caf\xE9");

    // No target there: the window that accepts files gets WM_DROPFILES.
    drag_accept_files(plain_, true);
    uintptr_t drop = 0;
    // Only the handle is kept here. It stays usable after the handler returns, until the
    // drop_finish below.
    on(plain_, [&](WinId, uint32_t msg, uintptr_t wp, intptr_t) -> std::optional<intptr_t> {
        if (msg != Msg::DropFiles) return std::nullopt;
        drop = wp;
        return 0;
    });
    ASSERT_TRUE(dnd::host_drop_files(in(plain_, 5, 5), {"/tmp/c.all"}));
    ASSERT_TRUE(pump_until_idle());
    ASSERT_NE(drop, 0u);
    EXPECT_EQ(drop_query_file(drop, kDropQueryCount, nullptr, 0), 1u);
    drop_finish(drop);
    EXPECT_FALSE(dnd::host_drop_files(in(plain_, 5, 5), {}));
}

// A block of raw bytes, as another program's data object might hand one over.
mem::MemRef raw_block(const std::string& bytes) {
    // The size comes from the string, so zeros inside it are copied too. The caller owns the block
    // and must free it.
    const mem::MemRef b = mem::alloc(mem::Movable, bytes.size());
    std::memcpy(mem::lock(b), bytes.data(), bytes.size());
    mem::unlock(b);
    return b;
}

// A 20-byte drop-files header: the offset of the names sits in bytes 0 to 3, the wide flag in
// bytes 16 to 19, and the rest is zero. An offset of 20 puts the names right behind it.
std::string header(uint32_t offset, int32_t wide = 0) {
    std::string h(20, '\0');
    std::memcpy(&h[0], &offset, 4);
    std::memcpy(&h[16], &wide, 4);
    return h;
}

TEST(DropBlockTest, DamagedBlocksGiveOnlyTheWholeNamesTheyHold) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> names;
    };
    // The s suffix keeps the zeros inside the literals; a plain literal would end at the first
    // one. In "one\0tw" the name "one" has its zero and counts, while "tw" runs into the end of
    // the block and is left out.
    const Case cases[] = {
        {"too small for the header", "\x14\0\0\0"s, {}},
        {"offset inside the header", header(4) + "a\0\0"s, {}},
        {"offset past the end", header(400) + "a\0\0"s, {}},
        {"wide names", header(20, 1) + "a\0\0"s, {}},
        {"last name without its end", header(20) + "one\0tw"s, {"one"}},
        {"no closing empty name", header(20) + "one\0two\0"s, {"one", "two"}},
        {"well formed", header(20) + "C:\\a\0C:\\b c\0\0"s, {"C:\\a", "C:\\b c"}},
    };
    for (const Case& c : cases) {
        const mem::MemRef b = raw_block(c.bytes);
        ASSERT_EQ(dnd::dropped_count(b), c.names.size()) << c.what;
        for (uint32_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(dnd::dropped_file(b, i), c.names[i]) << c.what;
        // One past the last name gives an empty string, not a failure.
        EXPECT_EQ(dnd::dropped_file(b, static_cast<uint32_t>(c.names.size())), "") << c.what;
        mem::free(b);
    }
    EXPECT_EQ(dnd::dropped_count(mem::MemRef{}), 0u);

    const mem::MemRef made = dnd::make_drop_block({"C:\\x.all", "C:\\y"}, {7, 9});
    EXPECT_EQ(dnd::dropped_count(made), 2u);
    EXPECT_EQ(dnd::dropped_point(made), (Point{7, 9}));
    mem::free(made);

    // Past the most names a block may give, the rest are left out, asked by index or all at once.
    std::string many = header(20);
    // The loop includes its bound, so it writes one name more than the limit. Each name is its own
    // index, which makes the last one easy to check.
    for (size_t i = 0; i <= dnd::kMaxDroppedFiles; ++i) many += std::to_string(i) + '\0';
    const mem::MemRef lots = raw_block(many);
    const auto last = static_cast<uint32_t>(dnd::kMaxDroppedFiles - 1);
    EXPECT_EQ(dnd::dropped_count(lots), dnd::kMaxDroppedFiles);
    EXPECT_EQ(dnd::dropped_file(lots, last), std::to_string(last));
    EXPECT_EQ(dnd::dropped_file(lots, last + 1), "");
    EXPECT_EQ(dnd::dropped_files(lots).size(), dnd::kMaxDroppedFiles);
    mem::free(lots);

    // Text without its terminating zero ends with the block; a limit cuts it.
    std::string text;
    const mem::MemRef t = raw_block("abcdef");
    EXPECT_TRUE(dnd::read_text_block(t, &text));
    EXPECT_EQ(text, "abcdef");
    EXPECT_TRUE(dnd::read_text_block(t, &text, 3));
    EXPECT_EQ(text, "abc");
    mem::free(t);
    // The handle of a freed block makes the read fail.
    EXPECT_FALSE(dnd::read_text_block(t, &text));
}

// Stands in for the host's clipboard.
class FakeHostClipboard final : public ClipboardHost {
public:
    bool set_text(const std::string& utf8) override {
        held = utf8;
        return true;
    }
    std::optional<std::string> text() override { return held; }
    // Empty means that the host holds no text, which differs from holding an empty string.
    std::optional<std::string> held;
};

TEST(TextClipboardTest, TheHostServesTheTextAndWhatComesFromItIsCheckedAndConverted) {
    // The host pointer and the text are shared by the whole process, so the test begins by setting
    // both to a known state.
    set_clipboard_host(nullptr);
    set_clipboard_text("own text");
    EXPECT_EQ(clipboard_text(), "own text");

    FakeHostClipboard host;
    set_clipboard_host(&host);
    // Once a host is set it alone decides: "own text" from before no longer counts.
    EXPECT_FALSE(clipboard_has_text());
    const uint32_t before = clipboard_sequence();
    set_clipboard_text("caf\xE9");
    EXPECT_EQ(host.held, "caf\xC3\xA9") << "the host gets UTF-8";
    EXPECT_NE(clipboard_sequence(), before);

    // The explicit length carries the string past the zero, which is its tenth byte. The nine
    // bytes before it are the euro sign (3), " 5 " (3) and one Chinese character (3), and they
    // come out as five characters.
    host.held = std::string("\xE2\x82\xAC 5 \xE4\xB8\xAD\0hidden", 14);
    const uint32_t mine = clipboard_sequence();
    // The held text was changed directly, so the clipboard has to be told before its sequence
    // number moves.
    clipboard_host_changed();
    EXPECT_NE(clipboard_sequence(), mine);
    EXPECT_EQ(clipboard_text(), "\x80 5 ?") << "CP1252 where it can, '?' elsewhere, cut at the zero";

    host.held = std::string(kMaxClipboardText + 10, 'x');
    EXPECT_EQ(clipboard_text().size(), kMaxClipboardText);
    // Must come before host goes out of scope, as the clipboard keeps a pointer to it.
    set_clipboard_host(nullptr);
    EXPECT_EQ(clipboard_text(), "");
}

}  // namespace
}  // namespace wintest
