#pragma once
// A fresh headless desktop under the virtual clock for each test, a window class whose
// procedure tests can steer window by window, and helpers to read message traces.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/gfx/gfx.h"
#include "platform/win/win.h"

namespace wintest {

using plat::win::CreateInfo;
using plat::win::Message;
using plat::win::Point;
using plat::win::Rect;
using plat::win::TraceEntry;
using plat::win::WinId;

// A window's own handling of a message; nullopt passes it to the default procedure.
using Handler = std::function<std::optional<intptr_t>(WinId, uint32_t, uintptr_t, intptr_t)>;

inline std::map<uint32_t, Handler>& handlers() {
    static std::map<uint32_t, Handler> h;
    return h;
}
// Guards handlers() and next_handler(): worker threads look them up too.
inline std::mutex& handlers_mutex() {
    static std::mutex m;
    return m;
}
// Taken by the next window that gets a message without a handler of its own (for the
// messages of its creation).
inline Handler& next_handler() {
    static Handler h;
    return h;
}

inline intptr_t test_proc(WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    Handler h;
    {
        std::lock_guard<std::mutex> lock(handlers_mutex());
        auto& hs = handlers();
        auto it = hs.find(w.v);
        if (it == hs.end() && next_handler()) {
            it = hs.emplace(w.v, std::move(next_handler())).first;
            next_handler() = nullptr;
        }
        if (it != hs.end()) h = it->second;
    }
    if (h)
        if (const std::optional<intptr_t> r = h(w, msg, wp, lp)) return *r;
    return plat::win::default_window_proc(w, msg, wp, lp);
}

inline constexpr const char* kClass = "TestWindow";
inline constexpr const char* kDblClass = "TestWindowDbl";

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::win::start_headless());
        handlers().clear();
        next_handler() = nullptr;
        for (const char* name : {kClass, kDblClass}) {
            plat::win::ClassInfo c;
            c.name = name;
            c.proc = test_proc;
            c.style = name == kDblClass ? plat::win::ClassStyle::DblClks : 0;
            c.background = plat::gfx::GdiId{static_cast<uint32_t>(plat::gfx::SysColor::Window) + 1};
            c.window_extra = 16;
            ASSERT_NE(plat::win::register_class(c), 0);
        }
    }
    void TearDown() override {
        plat::win::reset_desktop();
        handlers().clear();
        next_handler() = nullptr;
    }

    static WinId top(const char* title, int x, int y, int w, int h,
                     uint32_t style = plat::win::Style::OverlappedWindow | plat::win::Style::Visible,
                     const char* cls = kClass) {
        CreateInfo ci;
        ci.class_name = cls;
        ci.title = title;
        ci.style = style;
        ci.x = x;
        ci.y = y;
        ci.width = w;
        ci.height = h;
        return plat::win::create_window(ci);
    }
    static WinId child(WinId parent, int x, int y, int w, int h, uintptr_t id = 1,
                       uint32_t style = plat::win::Style::Child | plat::win::Style::Visible, const char* cls = kClass) {
        CreateInfo ci;
        ci.class_name = cls;
        ci.style = style;
        ci.x = x;
        ci.y = y;
        ci.width = w;
        ci.height = h;
        ci.parent = parent;
        ci.id_or_menu = id;
        return plat::win::create_window(ci);
    }
    static void on(WinId w, Handler h) {
        std::lock_guard<std::mutex> lock(handlers_mutex());
        handlers()[w.v] = std::move(h);
    }
    static void on_next(Handler h) {
        std::lock_guard<std::mutex> lock(handlers_mutex());
        next_handler() = std::move(h);
    }

    // The scripted clock position: a point in virtual time ahead of now.
    static uint32_t soon(uint32_t ms = 10) { return plat::clock_ms() + ms; }

    // Moves the cursor and lets every message of the move run.
    static void rest_cursor(Point p) {
        plat::win::script_move(soon(1), p);
        ASSERT_TRUE(plat::win::pump_until_idle());
    }

    plat::VirtualClockScope clock_;
};

// The entries of a trace for a set of windows, and a readable form for failures.
inline std::vector<TraceEntry> of_windows(const std::vector<TraceEntry>& all, const std::set<uint32_t>& wins) {
    std::vector<TraceEntry> out;
    for (const TraceEntry& e : all)
        if (wins.count(e.win.v)) out.push_back(e);
    return out;
}

inline std::vector<uint32_t> ids(const std::vector<TraceEntry>& entries) {
    std::vector<uint32_t> out;
    for (const TraceEntry& e : entries) out.push_back(e.msg);
    return out;
}

inline std::string describe(const std::vector<TraceEntry>& entries, const std::map<uint32_t, std::string>& names = {}) {
    std::string s;
    for (const TraceEntry& e : entries) {
        auto it = names.find(e.win.v);
        s += (it != names.end() ? it->second : std::to_string(e.win.v)) + " " + plat::win::message_name(e.msg) +
             " wp=" + std::to_string(e.wp) + " lp=" + std::to_string(e.lp) + " -> " + std::to_string(e.result) + "\n";
    }
    return s;
}

// A drawn surface against tests/data/<name>, exact pixels; LUMISEL_WRITE_GOLDEN=1 writes the
// image anew.
inline void expect_golden_surface(const plat::gfx::Surface& got, const std::string& name) {
    const std::string golden = std::string(LUMISEL_TEST_DATA) + "/" + name;
    if (std::getenv("LUMISEL_WRITE_GOLDEN") && !plat::gfx::png_save(got, golden)) ADD_FAILURE() << "cannot write " << golden;
    const auto want = plat::gfx::png_load(golden);
    if (!want) {
        ADD_FAILURE() << "missing " << golden;
    } else if (want->width() != got.width() || want->height() != got.height()) {
        ADD_FAILURE() << golden << " is " << want->width() << "x" << want->height() << ", the screen part "
                      << got.width() << "x" << got.height();
    } else {
        int differ = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x)
                if (want->rgb(x, y) != got.rgb(x, y) && differ++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got.rgb(x, y)
                                  << " instead of " << want->rgb(x, y);
        EXPECT_EQ(differ, 0) << golden;
    }
}

// A grabbed screen bitmap against tests/data/<name>, as above. Deletes the bitmap.
inline void expect_golden_bitmap(plat::gfx::GdiId shot, const std::string& name) {
    ASSERT_TRUE(shot);
    expect_golden_surface(*plat::gfx::bitmap_surface(shot), name);
    plat::gfx::object_delete(shot);
}

// The screen rectangle against tests/data/<name>.
inline void expect_golden(plat::win::Rect area, const std::string& name) {
    expect_golden_bitmap(plat::win::grab_screen(area), name);
}

}  // namespace wintest
