// The SDL2 backend on SDL's display-less video driver: what it presents of the screen, and
// how host events (pushed into SDL's queue as the host would send them) reach the windows.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/gfx/gfx.h"
#include "platform/win/input/dropfiles.h"
#include "platform/win/host/sdl_backend.h"
#include "platform/win/win.h"

#if LUMISEL_HAVE_SDL2
#include <SDL.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
// The session-bus library that SDL's video start loads keeps a buffer until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace {

using namespace plat::win;
namespace gfx = plat::gfx;

#if LUMISEL_HAVE_SDL2

// Runs the SDL2 backend on SDL's dummy video driver and checks both directions of its work: pixels
// going out to the host surface, and host events coming in as window messages. The fixture starts
// the backend, then creates one window whose procedure logs each message before handling it. A
// test pushes SDL events through host(), which pumps the backend and then retrieves and dispatches
// what results, and reads the log back with seen(). The drawing tests instead compare the host
// window's surface with the emulated screen, pixel by pixel. Each test runs at two screen depths.
struct Seen {
    WinId win;
    uint32_t msg;
    uintptr_t wp;
    intptr_t lp;
};

std::mutex g_mutex;
std::vector<Seen> g_seen;

intptr_t recording_proc(WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    {
        // The inner scope drops the lock before the default handling below. The mutex is not
        // recursive, so a message sent back to this procedure from there would otherwise deadlock.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_seen.push_back({w, msg, wp, lp});
    }
    // Stopping here leaves the drop handle for the test to query and finish, and leaves the window
    // in existence after a close request.
    if (msg == Msg::DropFiles || msg == Msg::Close) return 0;  // kept for the test to look at
    return default_window_proc(w, msg, wp, lp);
}

// Returns a copy in order of arrival, covering everything since SetUp and not just the last host()
// call.
std::vector<Seen> seen(uint32_t msg) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<Seen> out;
    for (const Seen& s : g_seen)
        if (s.msg == msg) out.push_back(s);
    return out;
}

class SdlBackendTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // Must come before start_sdl, because SDL reads the variable when its video part starts.
        // The final 1 replaces a value already set.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SdlConfig config;
        config.screen.bpp = GetParam();
        // Skipping returns from SetUp and the test body does not run, but TearDown still does, so
        // stop_sdl is also called after a failed start.
        if (!start_sdl(config)) GTEST_SKIP() << "SDL's dummy video driver does not start: " << SDL_GetError();
        // The log is global and outlives each fixture, so messages of the previous test would be
        // counted without this.
        g_seen.clear();
        ClassInfo c;
        c.name = "SdlTestWindow";
        c.proc = recording_proc;
        // A class background names a system colour as its index plus one, which keeps zero free to
        // mean no brush.
        c.background = gfx::GdiId{static_cast<uint32_t>(gfx::SysColor::Window) + 1};
        ASSERT_NE(register_class(c), 0);
        CreateInfo ci;
        ci.class_name = "SdlTestWindow";
        ci.title = "Test";
        ci.style = Style::OverlappedWindow | Style::Visible;
        ci.x = 100;
        ci.y = 100;
        ci.width = 400;
        ci.height = 300;
        win_ = create_window(ci);
        ASSERT_TRUE(win_);
        ASSERT_TRUE(pump_until_idle(10000));
        window_ = SDL_GetWindowFromID(sdl_window_id());
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        stop_sdl();
        reset_desktop();
    }

    // Events as the host queues them, then every message they cause.
    void host(std::initializer_list<SDL_Event> events) {
        // SDL_PushEvent returns 1 when the event was queued, 0 when it was filtered out and a
        // negative value on error. A failed ASSERT here leaves only host(), not the test that
        // called it.
        for (SDL_Event ev : events) ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
        ASSERT_TRUE(pump_until_idle(10000));
        Message m;
        while (peek_message(m, {}, 0, 0, Pm::Remove)) {
            // Quit is noted and not dispatched, and the loop goes on so that messages behind it
            // are still delivered.
            if (m.id == Msg::Quit) {
                quit_ = true;
                continue;
            }
            translate_message(m);
            dispatch_message(m);
        }
    }
    static SDL_Event motion(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        return e;
    }
    // Press and release differ in the type alone; the event's state field stays zero for both, so
    // the backend has to go by the type.
    static SDL_Event button(bool down, uint8_t which, int x, int y) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = which;
        e.button.x = x;
        e.button.y = y;
        return e;
    }
    // The key symbol stays zero, so the backend can identify the key only by its scancode.
    static SDL_Event key(bool down, SDL_Scancode sc, uint16_t mod = 0) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = mod;
        return e;
    }
    SDL_Event window_event(SDL_WindowEventID id) const {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = sdl_window_id();
        e.window.event = static_cast<uint8_t>(id);
        return e;
    }

    // Gives the pixel as 0xRRGGBB, the form screen.rgb() is compared in, whatever the host
    // surface's own format: red 200 alone reads as 0xC80000. The pitch is in bytes, and the copy
    // avoids an unaligned read.
    uint32_t host_pixel(SDL_Surface* s, int x, int y) const {
        uint32_t v = 0;
        const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
        SDL_memcpy(&v, p, s->format->BytesPerPixel);
        uint8_t r = 0, g = 0, b = 0;
        SDL_GetRGB(v, s->format, &r, &g, &b);
        return static_cast<uint32_t>(r) << 16 | g << 8 | b;
    }

    WinId win_;
    // The host window showing the whole emulated screen, while win_ is a window inside that
    // screen. Screen coordinates therefore serve directly as host coordinates.
    SDL_Window* window_ = nullptr;
    bool quit_ = false;
};

constexpr uint32_t kMark = 0x123456;  // a colour the desktop never draws here

bool in_any(const std::vector<Rect>& rects, int x, int y) {
    for (const Rect& r : rects)
        if (r.contains({x, y})) return true;
    return false;
}

TEST_P(SdlBackendTest, PresentsExactlyTheDirtyRectangles) {
    // Presents what creating the window left pending, so that the fill below accounts for the new
    // dirty area.
    flush_screen();
    SDL_Surface* out = SDL_GetWindowSurface(window_);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->w, 1024);
    // Paints the host surface behind the backend's back; a pixel still holding this colour later
    // was not presented.
    ASSERT_EQ(SDL_FillRect(out, nullptr, SDL_MapRGB(out->format, 0x12, 0x34, 0x56)), 0);

    const gfx::DcId dc = get_dc(win_);
    const gfx::GdiId brush = gfx::brush_solid(gfx::rgb(200, 0, 0));
    gfx::fill_rect(dc, {10, 10, 60, 40}, brush);
    gfx::object_delete(brush);
    release_dc(win_, dc);
    // Read before the flush, since these are the areas it is about to present.
    const std::vector<Rect> dirty = pending_dirty();
    ASSERT_FALSE(dirty.empty());
    flush_screen();

    const gfx::Surface& screen = gfx::screen_surface();
    long inside = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const bool shown = in_any(dirty, x, y);
            inside += shown;
            // Fails both ways: on a dirty pixel that was not copied and on a clean pixel that was.
            ASSERT_EQ(host_pixel(out, x, y), shown ? screen.rgb(x, y) : kMark) << "at " << x << ", " << y;
        }
    EXPECT_GT(inside, 0);
    // If the whole screen were dirty, the loop above would pass without showing that anything is
    // left out.
    EXPECT_LT(inside, static_cast<long>(screen.width()) * screen.height());
    const Point at = client_to_screen(win_, {20, 20});
    // The exact colour is expected only at 32 bits; at 8 bits a pixel can only hold one of the
    // palette's colours.
    if (GetParam() == 32) {
        EXPECT_EQ(host_pixel(out, at.x, at.y), 0xC80000u);
    }
}

TEST_P(SdlBackendTest, AFlushOnAnotherThreadIsPresentedAtTheNextPumpOfTheBackendsThread) {
    flush_screen();
    SDL_Surface* out = SDL_GetWindowSurface(window_);
    ASSERT_EQ(SDL_FillRect(out, nullptr, SDL_MapRGB(out->format, 0x12, 0x34, 0x56)), 0);
    const gfx::DcId dc = get_dc(win_);
    const gfx::GdiId brush = gfx::brush_solid(gfx::rgb(0, 0, 255));
    gfx::fill_rect(dc, {5, 5, 30, 30}, brush);
    gfx::object_delete(brush);
    release_dc(win_, dc);
    // The join makes the flush complete before the next check, so the mark found there means
    // presenting was deferred, not merely late.
    std::thread([] { flush_screen(); }).join();
    const Point at = client_to_screen(win_, {10, 10});
    EXPECT_EQ(host_pixel(out, at.x, at.y), kMark);
    Message m;
    // Called for its side effect: looking for a message runs the backend's pump on this thread,
    // and NoRemove leaves the queue as it is.
    peek_message(m, {}, 0, 0, Pm::NoRemove);
    EXPECT_EQ(host_pixel(out, at.x, at.y), gfx::screen_surface().rgb(at.x, at.y));
    EXPECT_NE(host_pixel(out, at.x, at.y), kMark);
}

TEST_P(SdlBackendTest, HostButtonsAndTheWheelBecomeMouseMessages) {
    const Point c = client_to_screen(win_, {30, 40});
    // The events carry screen coordinates, while the button messages are expected to hold client
    // ones, here 30, 40.
    host({motion(c.x, c.y), button(true, SDL_BUTTON_RIGHT, c.x, c.y), button(false, SDL_BUTTON_RIGHT, c.x, c.y),
          button(true, SDL_BUTTON_MIDDLE, c.x, c.y), button(false, SDL_BUTTON_MIDDLE, c.x, c.y)});
    ASSERT_EQ(seen(Msg::RButtonDown).size(), 1u);
    EXPECT_EQ(point_of(seen(Msg::RButtonDown)[0].lp), (Point{30, 40}));
    EXPECT_EQ(seen(Msg::MButtonDown).size(), 1u);
    EXPECT_EQ(seen(Msg::LButtonDown).size(), 0u);

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -2;
    SDL_Event flipped = wheel;
    flipped.wheel.y = 1;
    // A flipped wheel reports its values reversed, so 1 here counts as -1, a turn the same way as
    // the first event.
    flipped.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    host({wheel, flipped});
    const std::vector<Seen> w = seen(Msg::MouseWheel);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(static_cast<int16_t>(high_word(w[0].wp)), -2 * kWheelDelta);
    EXPECT_EQ(static_cast<int16_t>(high_word(w[1].wp)), -kWheelDelta);
    // The wheel events hold no position; this is where the motion in the first host() call left
    // the pointer.
    EXPECT_EQ(point_of(w[0].lp), c);  // screen coordinates
}

TEST_P(SdlBackendTest, HostKeysCarryTheVirtualKeyScanCodeAndExtendedFlag) {
    ASSERT_EQ(focus_window(), win_);
    // Both Enter keys share one virtual key and scan code 0x1C, so the extended flag alone tells
    // them apart. The main one is never released, which is why three presses give two releases.
    host({key(true, SDL_SCANCODE_KP_ENTER), key(false, SDL_SCANCODE_KP_ENTER), key(true, SDL_SCANCODE_RETURN),
          key(true, SDL_SCANCODE_KP_7, KMOD_NUM), key(false, SDL_SCANCODE_KP_7)});
    const std::vector<Seen> downs = seen(Msg::KeyDown);
    ASSERT_EQ(downs.size(), 3u);
    const auto data = [](const Seen& s) { return static_cast<uint32_t>(s.lp); };
    EXPECT_EQ(downs[0].wp, Vk::Return);
    EXPECT_EQ((data(downs[0]) >> KeyData::ScanShift) & 0xFF, 0x1Cu);
    EXPECT_NE(data(downs[0]) & KeyData::Extended, 0u);
    EXPECT_EQ(downs[1].wp, Vk::Return);
    EXPECT_EQ(data(downs[1]) & KeyData::Extended, 0u);
    EXPECT_EQ(downs[2].wp, Vk::Numpad0 + 7u);
    // The release is the key that was pressed, though Num Lock is off in its event.
    const std::vector<Seen> ups = seen(Msg::KeyUp);
    ASSERT_EQ(ups.size(), 2u);
    EXPECT_EQ(ups[1].wp, Vk::Numpad0 + 7u);
    EXPECT_NE(data(ups[1]) & KeyData::Transition, 0u);
}

TEST_P(SdlBackendTest, HostTextComesAsCharactersOnlyWhenNoKeyTypesIt) {
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    SDL_strlcpy(typed.text.text, "a\xC3\xA9", sizeof typed.text.text);  // "a" then e acute in UTF-8
    host({typed});
    const std::vector<Seen> chars = seen(Msg::Char);
    ASSERT_EQ(chars.size(), 1u);
    // The "a" is dropped, as a key press types it. The bytes C3 A9 decode to 3 * 64 + 0x29 = 0xE9.
    EXPECT_EQ(chars[0].wp, 0xE9u);
}

TEST_P(SdlBackendTest, LosingTheHostFocusLetsGoOfHeldKeysAndDeactivates) {
    host({key(true, SDL_SCANCODE_LSHIFT), button(true, SDL_BUTTON_LEFT, 150, 150)});
    EXPECT_NE(async_key_state(Vk::Shift) & 0x8000, 0);
    // No release events are pushed for Shift or the button, so the backend must let go of them
    // itself. Bit 0x8000 is the "down" state.
    host({window_event(SDL_WINDOWEVENT_FOCUS_LOST)});
    EXPECT_EQ(async_key_state(Vk::Shift) & 0x8000, 0);
    EXPECT_EQ(async_key_state(Vk::LButton) & 0x8000, 0);
    EXPECT_FALSE(active_window());
    host({window_event(SDL_WINDOWEVENT_FOCUS_GAINED)});
    EXPECT_EQ(active_window(), win_);
}

TEST_P(SdlBackendTest, ClosingTheHostWindowClosesTheActiveWindowOrQuits) {
    host({window_event(SDL_WINDOWEVENT_CLOSE)});
    ASSERT_EQ(seen(Msg::Close).size(), 1u);
    EXPECT_EQ(seen(Msg::Close)[0].win, win_);
    EXPECT_FALSE(quit_);
    // With no window left to take the request, the same host event has to end in a Quit message,
    // which host() records in quit_.
    destroy_window(win_);
    host({window_event(SDL_WINDOWEVENT_CLOSE)});
    EXPECT_TRUE(quit_);
}

TEST_P(SdlBackendTest, DroppedHostFilesGoToTheWindowThatAcceptsThemAtThePointer) {
    drag_accept_files(win_, true);
    const Point c = client_to_screen(win_, {50, 60});
    // SDL2's drop events carry no coordinates, so the pointer has to be in place before they are
    // handled.
    SDL_WarpMouseInWindow(window_, c.x, c.y);
    SDL_Event begin{}, file{}, done{};
    begin.type = SDL_DROPBEGIN;
    file.type = SDL_DROPFILE;
    // The receiver of a drop event frees this string with SDL_free, so it must come from SDL's
    // allocator and not be a literal.
    file.drop.file = SDL_strdup("/tmp/some song.all");
    done.type = SDL_DROPCOMPLETE;
    host({begin, file, done});
    const std::vector<Seen> drops = seen(Msg::DropFiles);
    ASSERT_EQ(drops.size(), 1u);
    const uintptr_t drop = drops[0].wp;
    EXPECT_EQ(drop_query_file(drop, kDropQueryCount, nullptr, 0), 1u);
    char name[64];
    // The length excludes the terminator: "C:\" is 3, "tmp\" is 4 and the file name 13, together
    // 20.
    ASSERT_EQ(drop_query_file(drop, 0, name, sizeof name), 20u);
    EXPECT_STREQ(name, "C:\\tmp\\some song.all");
    Point p;
    EXPECT_TRUE(drop_query_point(drop, &p));
    EXPECT_EQ(p, (Point{50, 60}));
    drop_finish(drop);
}

TEST_P(SdlBackendTest, AWaitingRetrievalWakesForAHostEvent) {
    ASSERT_EQ(focus_window(), win_);
    // Another thread queues a host key while this one waits with nothing else to wake it.
    std::thread host_side([] {
        // Gives the main thread time to enter its wait, so the event has to wake it.
        plat::sleep_ms(50);
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = SDL_SCANCODE_B;
        SDL_PushEvent(&e);
    });
    const uint32_t start = plat::clock_ms();
    const bool woke = wait_message_for(5000);
    // Joined before any check that can return early, because destroying a joinable thread ends the
    // process.
    host_side.join();
    EXPECT_TRUE(woke);
    // Well below the 5000 passed to the wait, so a wait that merely ran out cannot pass.
    EXPECT_LT(plat::clock_ms() - start, 2000u);
    Message m;
    ASSERT_TRUE(peek_message(m, {}, Msg::KeyDown, Msg::KeyDown, Pm::Remove));
    EXPECT_EQ(m.wp, uint32_t{'B'});
}

TEST_P(SdlBackendTest, NoCursorHidesTheHostPointer) {
    set_cursor(gfx::IconId{0x4343});  // a cursor the host cannot show leaves the pointer as it was
    // Makes the pointer visible first, so the hidden state found at the end comes from the empty
    // cursor.
    SDL_ShowCursor(SDL_ENABLE);
    set_cursor(gfx::IconId{});
    Message m;
    peek_message(m, {}, 0, 0, Pm::NoRemove);
    // SDL_QUERY reports the state without changing it.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

// The value becomes the screen's bits per pixel in SetUp, and the lambda ends the test names in
// "32bpp" or "8bpp".
INSTANTIATE_TEST_SUITE_P(Depths, SdlBackendTest, ::testing::Values(32, 8),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "bpp"; });

#else

// Keeps the suite's name in a build without SDL2 and reports it as skipped.
TEST(SdlBackendTest, NeedsSdl2) { GTEST_SKIP() << "built without SDL2"; }

#endif

}  // namespace
