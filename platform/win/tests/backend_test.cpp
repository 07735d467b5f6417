// The choice of the host backend: SDL2 only with a display, a working video start and no
// "--headless" among the options.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/host/backend.h"
#include "platform/win/windows/desktop.h"

namespace {

using namespace plat::win;

// Sets environment variables for one test and puts the old values back.
class Env {
public:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~Env() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
            else unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class BackendTest : public ::testing::Test {
protected:
    void TearDown() override {
        stop_backend();
        reset_desktop();
    }
    Env env_;
};

TEST_F(BackendTest, WithoutADisplayTheDesktopRunsHeadless) {
    env_.set("DISPLAY", nullptr);
    env_.set("WAYLAND_DISPLAY", nullptr);
    env_.set("SDL_VIDEODRIVER", "dummy");  // would start, but there is no display to show on
    EXPECT_EQ(start_backend({}), BackendKind::Headless);
    EXPECT_EQ(current_backend(), BackendKind::Headless);
    EXPECT_FALSE(sdl_running());
}

TEST_F(BackendTest, AskingForHeadlessWinsOverADisplay) {
    env_.set("DISPLAY", ":0");
    env_.set("SDL_VIDEODRIVER", "dummy");
    const std::vector<std::string_view> options = {"--song", "a.all", "--headless"};
    EXPECT_EQ(start_backend(options), BackendKind::Headless);
    EXPECT_FALSE(sdl_running());
}

TEST_F(BackendTest, ADisplayThatCannotBeReachedFallsBackToHeadless) {
    env_.set("DISPLAY", ":65000");  // no server there
    env_.set("WAYLAND_DISPLAY", nullptr);
    // With no driver named, SDL's own choice would fall to its off-screen driver: an SDL
    // window that no one sees.
    env_.set("SDL_VIDEODRIVER", nullptr);
    EXPECT_EQ(start_backend({}), BackendKind::Headless);
    EXPECT_FALSE(sdl_running());
}

TEST_F(BackendTest, ADisplayAndAWorkingVideoStartGiveTheSdlWindow) {
#if !LUMISEL_HAVE_SDL2
    GTEST_SKIP() << "built without SDL2";
#endif
    env_.set("WAYLAND_DISPLAY", "wayland-test");
    env_.set("SDL_VIDEODRIVER", "dummy");
    ASSERT_EQ(start_backend({}), BackendKind::Sdl);
    EXPECT_TRUE(sdl_running());
    EXPECT_NE(sdl_window_id(), 0u);
    stop_backend();
    EXPECT_EQ(current_backend(), BackendKind::Headless);
    EXPECT_FALSE(sdl_running());
}

}  // namespace
