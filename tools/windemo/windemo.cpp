// windemo: a frame window with a child window on the desktop, on either backend, driven by
// a script of input events.
//
//   windemo [--headless] [--script <file>] [--screenshot <png>] [--hold]
//
// The child draws text, lines, a filled rectangle and a focus rectangle; a press on it changes
// its colour and gives it the focus, and the characters typed then show in it. The frame
// counts the presses its children tell it of. With a script, the demo runs it, waits until
// every event is handled and the desktop is idle, saves the screenshot and ends; with --hold
// it then prints "ready sdl" or "ready headless" and keeps the window up until its standard input closes. Without a
// script it runs until the frame is closed.
//
// The script: one event a line, "<ms> <command> <arguments>", ms counted from the start; '#'
// starts a comment.
//   move <x> <y>            the cursor to a screen point
//   down <button>, up <button>   1 left, 2 right, 3 middle
//   click <x> <y> [<button>]     move, press, and release 10 ms later
//   wheel <delta>           120 per notch, positive away from the user
//   key <vk> down|up        a virtual key (decimal or 0x hex)
//   text <characters...>    the rest of the line, typed key by key

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/gfx/gfx.h"
#include "platform/win/host/backend.h"
#include "platform/win/win.h"

namespace {

using namespace plat::win;
namespace gfx = plat::gfx;

constexpr const char* kFrameClass = "WinDemoFrame";
constexpr const char* kChildClass = "WinDemoChild";
constexpr uintptr_t kChildId = 100;
constexpr uint32_t kScriptMaxMs = 120000;  // the longest a script may take to run
constexpr uint32_t kHoldMaxMs = 60000;     // how long --hold keeps the window without being told

struct Demo {
    bool highlighted = false;
    int presses = 0;        // presses the frame heard of from its child
    std::string typed;
};
Demo g_demo;

intptr_t child_proc(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
    case Msg::Paint: {
        PaintInfo pi;
        const gfx::DcId dc = begin_paint(win, &pi);
        const Rect r = client_rect(win);
        const gfx::GdiId back = gfx::brush_solid(g_demo.highlighted ? gfx::rgb(255, 255, 160) : gfx::rgb(255, 255, 255));
        gfx::fill_rect(dc, r, back);
        gfx::object_delete(back);
        gfx::set_bk_mode(dc, gfx::BkMode::Transparent);
        gfx::set_text_color(dc, gfx::rgb(0, 0, 128));
        gfx::text_out(dc, 10, 8, "Lumisel window demo");
        gfx::text_out(dc, 10, 28, g_demo.highlighted ? "Clicked" : "Click me");
        const gfx::GdiId pen = gfx::pen_create(gfx::PenStyle::Solid, 1, gfx::rgb(200, 0, 0));
        const gfx::GdiId old_pen = gfx::select(dc, pen);
        for (int i = 0; i < 5; ++i) {
            gfx::move_to(dc, {10, 60 + i * 6});
            gfx::line_to(dc, {150, 60 + i * 12});
        }
        gfx::select(dc, old_pen);
        gfx::object_delete(pen);
        const gfx::GdiId fill = gfx::brush_solid(gfx::rgb(0, 128, 0));
        gfx::fill_rect(dc, {170, 60, 260, 120}, fill);
        gfx::object_delete(fill);
        gfx::focus_rect(dc, {6, 130, r.right - 6, r.bottom - 6});
        gfx::set_text_color(dc, gfx::rgb(0, 0, 0));
        gfx::text_out(dc, 12, 136, g_demo.typed);
        end_paint(win, pi);
        return 0;
    }
    case Msg::LButtonDown:
        g_demo.highlighted = !g_demo.highlighted;
        set_focus(win);
        invalidate_rect(win, nullptr, true);
        return 0;
    case Msg::Char:
        if (wp >= 0x20 && wp < 0x7F) {
            g_demo.typed += static_cast<char>(wp);
            invalidate_rect(win, nullptr, true);
        }
        return 0;
    default: return default_window_proc(win, msg, wp, lp);
    }
}

intptr_t frame_proc(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
    case Msg::ParentNotify:
        if (low_word(wp) == Msg::LButtonDown || low_word(wp) == Msg::RButtonDown || low_word(wp) == Msg::MButtonDown) {
            ++g_demo.presses;
            const Rect r{0, client_rect(win).bottom - 24, client_rect(win).right, client_rect(win).bottom};
            invalidate_rect(win, &r, true);
        }
        return 0;
    case Msg::Paint: {
        PaintInfo pi;
        const gfx::DcId dc = begin_paint(win, &pi);
        gfx::set_bk_mode(dc, gfx::BkMode::Transparent);
        gfx::text_out(dc, 16, client_rect(win).bottom - 22, "Presses: " + std::to_string(g_demo.presses));
        end_paint(win, pi);
        return 0;
    }
    case Msg::Destroy: post_quit_message(0); return 0;
    default: return default_window_proc(win, msg, wp, lp);
    }
}

bool register_classes() {
    ClassInfo frame;
    frame.name = kFrameClass;
    frame.proc = frame_proc;
    frame.style = ClassStyle::HRedraw | ClassStyle::VRedraw;
    frame.background = gfx::GdiId{static_cast<uint32_t>(gfx::SysColor::BtnFace) + 1};
    ClassInfo child;
    child.name = kChildClass;
    child.proc = child_proc;
    return register_class(frame) != 0 && register_class(child) != 0;
}

bool create_windows() {
    CreateInfo f;
    f.class_name = kFrameClass;
    f.title = "Window demo";
    f.style = Style::OverlappedWindow | Style::Visible | Style::ClipChildren;
    f.x = 60;
    f.y = 50;
    f.width = 480;
    f.height = 340;
    const WinId frame = create_window(f);
    if (!frame) return false;
    CreateInfo c;
    c.class_name = kChildClass;
    c.style = Style::Child | Style::Visible | Style::Border;
    c.x = 16;
    c.y = 16;
    c.width = 320;
    c.height = 200;
    c.parent = frame;
    c.id_or_menu = kChildId;
    return static_cast<bool>(create_window(c));
}

// A whole number in decimal or 0x hex within [low, high].
std::optional<long> number(const std::string& s, long low, long high) {
    try {
        size_t used = 0;
        const long v = std::stol(s, &used, 0);
        if (used != s.size() || v < low || v > high) return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

// One line of the script as events at time t; false when the line is not understood.
bool schedule(uint32_t t, const std::string& cmd, const std::vector<std::string>& args, const std::string& rest) {
    const auto coord = [&](size_t i) { return number(args[i], -32768, 32767); };
    const auto button = [&](size_t i) { return number(args[i], 1, 3); };
    if (cmd == "move" && args.size() == 2 && coord(0) && coord(1)) {
        script_move(t, {static_cast<int>(*coord(0)), static_cast<int>(*coord(1))});
    } else if ((cmd == "down" || cmd == "up") && args.size() == 1 && button(0)) {
        script_button(t, static_cast<int>(*button(0)), cmd == "down");
    } else if (cmd == "click" && (args.size() == 2 || args.size() == 3) && coord(0) && coord(1) &&
               (args.size() == 2 || button(2))) {
        script_click(t, {static_cast<int>(*coord(0)), static_cast<int>(*coord(1))},
                     args.size() == 3 ? static_cast<int>(*button(2)) : 1);
    } else if (cmd == "wheel" && args.size() == 1 && coord(0)) {
        script_wheel(t, static_cast<int>(*coord(0)));
    } else if (cmd == "key" && args.size() == 2 && number(args[0], 1, 0xFF) && (args[1] == "down" || args[1] == "up")) {
        script_key(t, static_cast<uint16_t>(*number(args[0], 1, 0xFF)), args[1] == "down");
    } else if (cmd == "text" && !rest.empty()) {
        script_text(t, rest);
    } else {
        return false;
    }
    return true;
}

// Schedules the script's events from `start` on; false with a message naming the bad line.
bool load_script(const std::string& path, uint32_t start) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "windemo: cannot read the script %s\n", path.c_str());
        return false;
    }
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        line = line.substr(0, line.find('#'));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
        std::istringstream words(line);
        std::string at, cmd;
        if (!(words >> at)) continue;
        words >> cmd;
        std::string rest;  // the arguments as they stand, for the text command
        std::getline(words >> std::ws, rest);
        std::vector<std::string> args;
        std::istringstream arg_words(rest);
        for (std::string a; arg_words >> a;) args.push_back(a);
        const std::optional<long> ms = number(at, 0, kScriptMaxMs);
        if (!ms || !schedule(start + static_cast<uint32_t>(*ms), cmd, args, rest)) {
            std::fprintf(stderr, "windemo: %s:%d: cannot read \"%s\"\n", path.c_str(), n, line.c_str());
            return false;
        }
    }
    return true;
}

// Keeps the window up, dispatching, until standard input closes or the limit passes.
void hold(BackendKind kind) {
    std::printf("ready %s\n", kind == BackendKind::Sdl ? "sdl" : "headless");
    std::fflush(stdout);
    const plat::Deadline deadline(kHoldMaxMs);
    while (!deadline.expired()) {
        pump_for(20);
        pollfd p{STDIN_FILENO, POLLIN, 0};
        char buf[64];
        if (poll(&p, 1, 0) > 0 && read(STDIN_FILENO, buf, sizeof buf) <= 0) return;
    }
}

int run(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    std::string script, screenshot;
    bool hold_window = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--script" && i + 1 < args.size()) script = args[++i];
        else if (args[i] == "--screenshot" && i + 1 < args.size()) screenshot = args[++i];
        else if (args[i] == "--hold") hold_window = true;
        else if (args[i] != "--headless") {
            std::fprintf(stderr, "usage: windemo [--headless] [--script <file>] [--screenshot <png>] [--hold]\n");
            return 2;
        }
    }
    SdlConfig config;
    config.title = "Window demo";
    const BackendKind kind = start_backend(args, config);
    if (kind == BackendKind::None) {
        std::fprintf(stderr, "windemo: no backend could start\n");
        return 1;
    }
    if (!register_classes() || !create_windows()) {
        std::fprintf(stderr, "windemo: the windows could not be made\n");
        return 1;
    }
    if (script.empty()) {
        Message m;
        while (get_message(m) > 0) {
            translate_message(m);
            dispatch_message(m);
        }
        stop_backend();
        return 0;
    }
    if (!pump_until_idle(kScriptMaxMs)) return 1;
    if (!load_script(script, plat::clock_ms())) return 2;
    if (!pump_until_idle(kScriptMaxMs)) {
        std::fprintf(stderr, "windemo: the script did not finish in time\n");
        return 1;
    }
    pump_for(50);  // what the last events set off (paints) runs out
    flush_screen();
    if (!screenshot.empty() && !save_screen_png(screenshot)) {
        std::fprintf(stderr, "windemo: cannot write %s\n", screenshot.c_str());
        return 1;
    }
    if (hold_window) hold(kind);
    stop_backend();
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
