// Dropped files: which window gets the drop, and what the drop handle answers.

#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "platform/base/paths.h"
#include "platform/win/input/dropfiles.h"
#include "platform/win/tests/fixture.h"

namespace wintest {
namespace {

using namespace plat::win;

// The top-level window collects the handles of the drops it receives, and the child has no
// handler, so a test can see where a drop over the child ends up.
class DropFilesTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        top_ = top("Top", 50, 50, 300, 200);
        kid_ = child(top_, 10, 10, 100, 80, 4);
        ASSERT_TRUE(pump_until_idle());
        on(top_, [this](WinId, uint32_t msg, uintptr_t wp, intptr_t) -> std::optional<intptr_t> {
            if (msg != Msg::DropFiles) return std::nullopt;
            // The handle is stored and not finished, so that tests can query it after the message
            // has been handled.
            drops_.push_back(wp);
            return 0;
        });
    }
    void TearDown() override {
        // Every collected handle is finished here, including one that a test has already finished,
        // so drop_finish has to accept a stale handle.
        for (uintptr_t d : drops_) drop_finish(d);
        plat::fs::reset_drive_map();
        DesktopTest::TearDown();
    }
    // Drops at a screen point and runs the messages; the handle the top window got, or 0.
    uintptr_t drop_at(Point at, const std::vector<std::string>& files) {
        // Comparing sizes keeps a drop that nobody took from returning the handle of an earlier
        // one.
        const size_t before = drops_.size();
        drop_host_files(at, files);
        EXPECT_TRUE(pump_until_idle());
        return drops_.size() > before ? drops_.back() : 0;
    }
    static std::string name(uintptr_t drop, uint32_t i) {
        char buf[300];
        // The buffer is read only when something was written to it; with a result of 0 it is still
        // uninitialized.
        return drop_query_file(drop, i, buf, sizeof buf) > 0 ? std::string(buf) : std::string();
    }
    WinId top_, kid_;
    std::vector<uintptr_t> drops_;
};

TEST_F(DropFilesTest, TheNearestWindowThatAcceptsFilesGetsTheDropWithTheNamesAndPoint) {
    // The point lies over the child, which never accepts files itself, so the search has to go on
    // to its parent.
    const Point over_kid = client_to_screen(kid_, {20, 30});
    EXPECT_FALSE(drop_host_files(over_kid, {"/tmp/a.all"})) << "nobody accepts files yet";

    drag_accept_files(top_, true);
    EXPECT_NE(window_ex_style(top_) & ExStyle::AcceptFiles, 0u);
    const uintptr_t d = drop_at(over_kid, {"/tmp/a.all", "/home/me/Songs/b c.all"});
    ASSERT_NE(d, 0u);
    EXPECT_EQ(drop_query_file(d, kDropQueryCount, nullptr, 0), 2u);
    EXPECT_EQ(name(d, 0), "C:\\tmp\\a.all");
    EXPECT_EQ(name(d, 1), "C:\\home\\me\\Songs\\b c.all");
    EXPECT_EQ(drop_query_file(d, 2, nullptr, 0), 0u);
    Point p;
    EXPECT_TRUE(drop_query_point(d, &p));
    EXPECT_EQ(p, screen_to_client(top_, over_kid));  // the point of the window that got it

    // On the caption: the point is outside the client area.
    const uintptr_t nc = drop_at({100, 60}, {"/tmp/a.all"});
    ASSERT_NE(nc, 0u);
    // The window's top edge is at y = 50, so y = 60 hits its caption. False means "outside the
    // client area" here, not "no answer": the point is still filled in.
    EXPECT_FALSE(drop_query_point(nc, &p));
    EXPECT_EQ(p, screen_to_client(top_, {100, 60}));

    // Off every window, or once the window stops accepting: nobody.
    EXPECT_FALSE(drop_host_files({900, 700}, {"/tmp/a.all"}));
    drag_accept_files(top_, false);
    EXPECT_FALSE(drop_host_files(over_kid, {"/tmp/a.all"}));
}

TEST_F(DropFilesTest, NamesAreCutToTheBufferAndAFinishedHandleAnswersNothing) {
    drag_accept_files(top_, true);
    const uintptr_t d = drop_at(client_to_screen(top_, {200, 100}), {"/tmp/long name.all"});
    ASSERT_NE(d, 0u);
    // Without a buffer the result is the length of the name, not counting the closing zero.
    EXPECT_EQ(drop_query_file(d, 0, nullptr, 0), 20u);  // C:\tmp\long name.all
    char small[5];
    // The filler makes a missing closing zero show up in the string comparison below.
    std::memset(small, 'x', sizeof small);
    // Five bytes hold four characters and the zero, and the result counts only the characters.
    EXPECT_EQ(drop_query_file(d, 0, small, sizeof small), 4u);
    EXPECT_STREQ(small, "C:\\t");
    drop_finish(d);
    EXPECT_EQ(drop_query_file(d, kDropQueryCount, nullptr, 0), 0u);
    // Starts away from zero, to show that a failed query overwrites the point with (0, 0).
    Point p{5, 5};
    EXPECT_FALSE(drop_query_point(d, &p));
    EXPECT_EQ(p, (Point{0, 0}));
    EXPECT_EQ(drop_query_file(0, kDropQueryCount, nullptr, 0), 0u);
    EXPECT_EQ(drop_query_file(uintptr_t{1} << 40 | d, kDropQueryCount, nullptr, 0), 0u);
}

TEST_F(DropFilesTest, FilesNoDriveMapsAreLeftOut) {
    drag_accept_files(top_, true);
    // The process id in the name keeps test runs going on at the same time out of each other's
    // directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("dropfiles-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(plat::fs::map_drive('D', dir.string()));
    // With C: gone only the directory behind D: has a drive, so /elsewhere has no name to give.
    ASSERT_TRUE(plat::fs::unmap_drive('C'));
    const Point at = client_to_screen(top_, {200, 100});
    const uintptr_t d = drop_at(at, {(dir / "x.all").string(), "/elsewhere/y.all"});
    ASSERT_NE(d, 0u);
    // The name that could not be mapped leaves no gap: x.all is index 0 of 1. The file is never
    // created, so mapping works on the path alone.
    EXPECT_EQ(drop_query_file(d, kDropQueryCount, nullptr, 0), 1u);
    EXPECT_EQ(name(d, 0), "D:\\x.all");
    // When no name is left the drop is turned down as a whole, even though the window accepts
    // files.
    EXPECT_FALSE(drop_host_files(at, {"/elsewhere/y.all"}));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace wintest
