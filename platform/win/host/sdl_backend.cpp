#include "platform/win/host/sdl_backend.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/base/sync.h"
#include "platform/base/thread.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/surface.h"
#include "platform/win/codes.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/dnd/drag_drop.h"
#include "platform/win/dnd/text_clipboard.h"
#include "platform/win/host/x11_sync.h"
#include "platform/win/input/focus.h"
#include "platform/win/input/input.h"
#include "platform/win/input/keyboard.h"
#include "platform/win/windows/message.h"

#if LUMISEL_HAVE_SDL2
#include <SDL.h>
#endif

namespace plat::win {

#if LUMISEL_HAVE_SDL2

namespace {

struct ScanOf {
    SDL_Scancode sdl;
    uint16_t scan;  // set 1
    bool extended;
};

// The keys of the US keyboard by position. The virtual key follows from the scan code, so the
// keypad gives digits or the navigation keys as Num Lock says.
constexpr ScanOf kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, false},       {SDL_SCANCODE_1, 0x02, false},
    {SDL_SCANCODE_2, 0x03, false},            {SDL_SCANCODE_3, 0x04, false},
    {SDL_SCANCODE_4, 0x05, false},            {SDL_SCANCODE_5, 0x06, false},
    {SDL_SCANCODE_6, 0x07, false},            {SDL_SCANCODE_7, 0x08, false},
    {SDL_SCANCODE_8, 0x09, false},            {SDL_SCANCODE_9, 0x0A, false},
    {SDL_SCANCODE_0, 0x0B, false},            {SDL_SCANCODE_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, 0x0D, false},       {SDL_SCANCODE_BACKSPACE, 0x0E, false},
    {SDL_SCANCODE_TAB, 0x0F, false},          {SDL_SCANCODE_Q, 0x10, false},
    {SDL_SCANCODE_W, 0x11, false},            {SDL_SCANCODE_E, 0x12, false},
    {SDL_SCANCODE_R, 0x13, false},            {SDL_SCANCODE_T, 0x14, false},
    {SDL_SCANCODE_Y, 0x15, false},            {SDL_SCANCODE_U, 0x16, false},
    {SDL_SCANCODE_I, 0x17, false},            {SDL_SCANCODE_O, 0x18, false},
    {SDL_SCANCODE_P, 0x19, false},            {SDL_SCANCODE_LEFTBRACKET, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, false}, {SDL_SCANCODE_RETURN, 0x1C, false},
    {SDL_SCANCODE_KP_ENTER, 0x1C, true},      {SDL_SCANCODE_LCTRL, 0x1D, false},
    {SDL_SCANCODE_RCTRL, 0x1D, true},         {SDL_SCANCODE_A, 0x1E, false},
    {SDL_SCANCODE_S, 0x1F, false},            {SDL_SCANCODE_D, 0x20, false},
    {SDL_SCANCODE_F, 0x21, false},            {SDL_SCANCODE_G, 0x22, false},
    {SDL_SCANCODE_H, 0x23, false},            {SDL_SCANCODE_J, 0x24, false},
    {SDL_SCANCODE_K, 0x25, false},            {SDL_SCANCODE_L, 0x26, false},
    {SDL_SCANCODE_SEMICOLON, 0x27, false},    {SDL_SCANCODE_APOSTROPHE, 0x28, false},
    {SDL_SCANCODE_GRAVE, 0x29, false},        {SDL_SCANCODE_LSHIFT, 0x2A, false},
    {SDL_SCANCODE_BACKSLASH, 0x2B, false},    {SDL_SCANCODE_NONUSHASH, 0x2B, false},
    {SDL_SCANCODE_Z, 0x2C, false},            {SDL_SCANCODE_X, 0x2D, false},
    {SDL_SCANCODE_C, 0x2E, false},            {SDL_SCANCODE_V, 0x2F, false},
    {SDL_SCANCODE_B, 0x30, false},            {SDL_SCANCODE_N, 0x31, false},
    {SDL_SCANCODE_M, 0x32, false},            {SDL_SCANCODE_COMMA, 0x33, false},
    {SDL_SCANCODE_PERIOD, 0x34, false},       {SDL_SCANCODE_SLASH, 0x35, false},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, true},     {SDL_SCANCODE_RSHIFT, 0x36, false},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, false},  {SDL_SCANCODE_PRINTSCREEN, 0x37, true},
    {SDL_SCANCODE_LALT, 0x38, false},         {SDL_SCANCODE_RALT, 0x38, true},
    {SDL_SCANCODE_SPACE, 0x39, false},        {SDL_SCANCODE_CAPSLOCK, 0x3A, false},
    {SDL_SCANCODE_F1, 0x3B, false},           {SDL_SCANCODE_F2, 0x3C, false},
    {SDL_SCANCODE_F3, 0x3D, false},           {SDL_SCANCODE_F4, 0x3E, false},
    {SDL_SCANCODE_F5, 0x3F, false},           {SDL_SCANCODE_F6, 0x40, false},
    {SDL_SCANCODE_F7, 0x41, false},           {SDL_SCANCODE_F8, 0x42, false},
    {SDL_SCANCODE_F9, 0x43, false},           {SDL_SCANCODE_F10, 0x44, false},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, true},  {SDL_SCANCODE_PAUSE, 0x45, false},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, false},   {SDL_SCANCODE_KP_7, 0x47, false},
    {SDL_SCANCODE_HOME, 0x47, true},          {SDL_SCANCODE_KP_8, 0x48, false},
    {SDL_SCANCODE_UP, 0x48, true},            {SDL_SCANCODE_KP_9, 0x49, false},
    {SDL_SCANCODE_PAGEUP, 0x49, true},        {SDL_SCANCODE_KP_MINUS, 0x4A, false},
    {SDL_SCANCODE_KP_4, 0x4B, false},         {SDL_SCANCODE_LEFT, 0x4B, true},
    {SDL_SCANCODE_KP_5, 0x4C, false},         {SDL_SCANCODE_KP_6, 0x4D, false},
    {SDL_SCANCODE_RIGHT, 0x4D, true},         {SDL_SCANCODE_KP_PLUS, 0x4E, false},
    {SDL_SCANCODE_KP_1, 0x4F, false},         {SDL_SCANCODE_END, 0x4F, true},
    {SDL_SCANCODE_KP_2, 0x50, false},         {SDL_SCANCODE_DOWN, 0x50, true},
    {SDL_SCANCODE_KP_3, 0x51, false},         {SDL_SCANCODE_PAGEDOWN, 0x51, true},
    {SDL_SCANCODE_KP_0, 0x52, false},         {SDL_SCANCODE_INSERT, 0x52, true},
    {SDL_SCANCODE_KP_PERIOD, 0x53, false},    {SDL_SCANCODE_DELETE, 0x53, true},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false}, {SDL_SCANCODE_F11, 0x57, false},
    {SDL_SCANCODE_F12, 0x58, false},          {SDL_SCANCODE_LGUI, 0x5B, true},
    {SDL_SCANCODE_RGUI, 0x5C, true},          {SDL_SCANCODE_APPLICATION, 0x5D, true},
};

// System cursors by the host's shape of the same meaning.
struct CursorShape {
    uint16_t idc;
    SDL_SystemCursor shape;
};
constexpr CursorShape kCursorShapes[] = {
    {Idc::Arrow, SDL_SYSTEM_CURSOR_ARROW},      {Idc::IBeam, SDL_SYSTEM_CURSOR_IBEAM},
    {Idc::Wait, SDL_SYSTEM_CURSOR_WAIT},        {Idc::Cross, SDL_SYSTEM_CURSOR_CROSSHAIR},
    {Idc::SizeNwse, SDL_SYSTEM_CURSOR_SIZENWSE}, {Idc::SizeNesw, SDL_SYSTEM_CURSOR_SIZENESW},
    {Idc::SizeWe, SDL_SYSTEM_CURSOR_SIZEWE},    {Idc::SizeNs, SDL_SYSTEM_CURSOR_SIZENS},
    {Idc::SizeAll, SDL_SYSTEM_CURSOR_SIZEALL},  {Idc::No, SDL_SYSTEM_CURSOR_NO},
};

// A wait ends on a host event, and another thread that sets the wake event sends one
// (interrupt): the wake event is looked at this often only in case something set it otherwise.
constexpr uint32_t kWaitSliceMs = 250;
constexpr uint32_t kPollSliceMs = 20;  // the same where no event of our own can be had
constexpr size_t kMaxPending = 256;    // rectangles kept for the backend's thread
// The smallest host window: the emulated screen takes the host window's size, and the
// program's windows need room for a frame and a menu.
constexpr int kMinimumWidth = 640;
constexpr int kMinimumHeight = 480;
constexpr int kDisplayAttempts = 20;  // tries to open the display, kDisplayRetryMs apart
constexpr uint32_t kDisplayRetryMs = 100;

int button_of(uint8_t sdl_button) {
    switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    default: return 0;
    }
}

// A host cursor drawn from a cursor's mask and image: where the mask is 0 the image shows,
// where it is 1 the screen shows through (pixels the image would invert show black).
SDL_Cursor* cursor_from_icon(gfx::IconId icon) {
    gfx::IconInfo info;
    if (!gfx::icon_info(icon, &info)) return nullptr;
    const gfx::Surface* mask = gfx::bitmap_surface(info.mask);
    const gfx::Surface* color = info.color ? gfx::bitmap_surface(info.color) : nullptr;
    SDL_Cursor* cursor = nullptr;
    if (mask) {
        const int w = mask->width();
        const int h = color ? std::min(mask->height(), color->height()) : mask->height() / 2;
        SDL_Surface* img = h > 0 ? SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888) : nullptr;
        if (img) {
            for (int y = 0; y < h; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(img->pixels) + y * img->pitch);
                for (int x = 0; x < w; ++x) {
                    const bool screen = mask->rgb(x, y) != 0;
                    const uint32_t image = color ? color->rgb(x, y) : mask->rgb(x, y + h);
                    row[x] = !screen ? 0xFF000000u | image : image != 0 ? 0xFF000000u : 0;
                }
            }
            cursor = SDL_CreateColorCursor(img, info.hotspot.x, info.hotspot.y);
            SDL_FreeSurface(img);
        }
    }
    gfx::object_delete(info.mask);
    if (info.color) gfx::object_delete(info.color);
    return cursor;
}

class SdlBackend final : public Presenter, public HostPump {
public:
    explicit SdlBackend(SDL_Window* window)
        : window_(window), thread_(Thread::current_id()), wake_event_(SDL_RegisterEvents(1)) {}

    ~SdlBackend() override {
        for (auto& [id, c] : cursors_) SDL_FreeCursor(c);
        SDL_DestroyWindow(window_);
    }

    SDL_Window* window() const { return window_; }

    void present(const gfx::Surface& screen, std::span<const Rect> dirty) override {
        (void)screen;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_.insert(pending_.end(), dirty.begin(), dirty.end());
            if (pending_.size() > kMaxPending) {
                // Flushes pile up while the backend's thread is busy: their bounds are presented.
                Rect all;
                for (const Rect& r : pending_) all = gfx::unite(all, r);
                pending_.assign(1, all);
            }
        }
        if (Thread::current_id() == thread_) draw_pending();
    }

    void cursor_changed(gfx::IconId cursor) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cursor_ = cursor;
            cursor_dirty_ = true;
        }
        if (Thread::current_id() == thread_) apply_cursor();
    }

    void pump() override {
        if (pumping_) return;  // a window procedure called from here looked at input again
        pumping_ = true;
        apply_cursor();
        draw_pending();
        // The host is asked at most once a millisecond; what it already queued is taken always.
        if (const uint32_t tick = SDL_GetTicks(); tick != last_pump_) {
            last_pump_ = tick;
            SDL_PumpEvents();
        }
        SDL_Event ev;
        while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(ev);
        pumping_ = false;
    }

    void sync() override {
        sync_x11_display(window_);
        SDL_PumpEvents();
        last_pump_ = SDL_GetTicks();
        pump();
    }

    void wait(Event& wake, uint32_t timeout_ms) override {
        const Deadline deadline(timeout_ms);
        // Set before the wake event is looked at: a thread that sets it after the look sees
        // that it must send an event.
        interrupted_ = false;
        waiting_ = true;
        bool ran_out = false;
        for (;;) {
            if (wake.wait(0) == Wait::Signalled) break;
            const uint32_t left = deadline.remaining_ms();
            if (left == 0) break;
            // A host event ends the wait; the next look into the queue takes it.
            const uint32_t slice = wake_event_ != static_cast<uint32_t>(-1) ? kWaitSliceMs : kPollSliceMs;
            if (SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min(left, slice)))) {
                ran_out = false;
                break;
            }
            ran_out = true;
        }
        // A slice that ran out found the host with nothing to give as it ended: the pump that
        // follows within the same millisecond (the look after every wait) need not ask again.
        if (ran_out) last_pump_ = SDL_GetTicks();
        waiting_ = false;
        interrupted_ = false;
    }

    // An event of our own in the host's queue: the wait in progress ends, or the next one does
    // at once; the pump takes it and does nothing with it. Sent only while the thread waits and
    // once a wait, so that a flood of posts never fills the host's queue.
    void interrupt() override {
        if (wake_event_ == static_cast<uint32_t>(-1) || !waiting_ || interrupted_.exchange(true)) return;
        SDL_Event ev{};
        ev.type = wake_event_;
        SDL_PushEvent(&ev);
    }

    void present_all() {
        const gfx::Surface& s = gfx::screen_surface();
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back({0, 0, s.width(), s.height()});
    }

private:
    void move_to(int x, int y) {
        if (last_pos_ == Point{x, y} && moved_) return;
        last_pos_ = {x, y};
        moved_ = true;
        InputEvent ev;
        ev.kind = InputKind::MouseMove;
        ev.pos = last_pos_;
        inject_input(ev);
    }

    void button(const SDL_MouseButtonEvent& b) {
        const int n = button_of(b.button);
        if (n == 0) return;
        move_to(b.x, b.y);
        const bool down = b.type == SDL_MOUSEBUTTONDOWN;
        if (down) buttons_held_ |= 1u << n;
        else buttons_held_ &= ~(1u << n);
        InputEvent ev;
        ev.kind = down ? InputKind::ButtonDown : InputKind::ButtonUp;
        ev.button = n;
        inject_input(ev);
    }

    void key(const SDL_KeyboardEvent& k) {
        const bool down = k.type == SDL_KEYDOWN;
        HostKey hk;
        if (down) {
            hk = key_of_sdl_scancode(k.keysym.scancode, (k.keysym.mod & KMOD_NUM) != 0);
            if (hk.vk == 0) return;
            keys_held_[k.keysym.scancode] = hk;
        } else {
            // The release is the key that was pressed, whatever Num Lock says now.
            const auto it = keys_held_.find(k.keysym.scancode);
            if (it == keys_held_.end()) return;
            hk = it->second;
            keys_held_.erase(it);
        }
        send_key(hk, down);
    }

    void send_key(const HostKey& hk, bool down) {
        InputEvent ev;
        ev.kind = down ? InputKind::KeyDown : InputKind::KeyUp;
        ev.vk = hk.vk;
        ev.scan = hk.scan;
        ev.extended = hk.extended;
        inject_input(ev);
    }

    // Characters the keys of the US keyboard type come with their key strokes; the others
    // (composed, from another layout) come as characters.
    void text(const char* utf8) {
        for (const char c : fs::utf8_to_ansi(utf8)) {
            if (key_for_char(c) >= 0) continue;
            InputEvent ev;
            ev.kind = InputKind::Char;
            ev.ch = static_cast<uint8_t>(c);
            inject_input(ev);
        }
    }

    void focus(bool gained) {
        if (!gained) {
            // The host keeps what happens to the keys and buttons from now on to itself.
            for (const auto& [scancode, hk] : keys_held_) send_key(hk, false);
            keys_held_.clear();
            for (int n = 1; n <= 3; ++n) {
                if (!(buttons_held_ & (1u << n))) continue;
                InputEvent ev;
                ev.kind = InputKind::ButtonUp;
                ev.button = n;
                inject_input(ev);
            }
            buttons_held_ = 0;
        }
        InputEvent ev;
        ev.kind = InputKind::HostFocus;
        ev.focused = gained;
        inject_input(ev);
    }

    // Where the pointer is over the host window: the host's own answer while it lies on the
    // window, else the last position the host reported.
    Point pointer() const {
        int gx = 0, gy = 0, wx = 0, wy = 0, w = 0, h = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(window_, &wx, &wy);
        SDL_GetWindowSize(window_, &w, &h);
        const Point p{gx - wx, gy - wy};
        return Rect{0, 0, w, h}.contains(p) ? p : last_pos_;
    }

    void drop_done() {
        if (!drop_files_.empty()) dnd::host_drop_files(pointer(), drop_files_);
        drop_files_.clear();
        in_drop_ = false;
    }

    void close_requested() {
        const WinId active = active_window();
        if (!active || !post_message(active, Msg::Close, 0, 0)) post_quit_message(0);
    }

    void handle(const SDL_Event& ev) {
        switch (ev.type) {
        case SDL_MOUSEMOTION: move_to(ev.motion.x, ev.motion.y); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: button(ev.button); break;
        case SDL_MOUSEWHEEL: {
            const int notches = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y;
            if (notches == 0) break;
            InputEvent w;
            w.kind = InputKind::Wheel;
            w.delta = notches * kWheelDelta;
            inject_input(w);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: key(ev.key); break;
        case SDL_TEXTINPUT: text(ev.text.text); break;
        case SDL_DROPBEGIN:
            drop_files_.clear();
            in_drop_ = true;
            break;
        case SDL_DROPFILE:
            if (ev.drop.file) {
                drop_files_.emplace_back(ev.drop.file);
                SDL_free(ev.drop.file);
            }
            if (!in_drop_) drop_done();  // a host that sends no begin and end: one file per drop
            break;
        case SDL_DROPTEXT:
            if (ev.drop.file) {
                dnd::host_drop_text(pointer(), ev.drop.file);
                SDL_free(ev.drop.file);
            }
            break;
        case SDL_CLIPBOARDUPDATE: clipboard_host_changed(); break;
        case SDL_DROPCOMPLETE: drop_done(); break;
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
            case SDL_WINDOWEVENT_CLOSE: close_requested(); break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                if (ev.window.data1 != gfx::screen_surface().width() || ev.window.data2 != gfx::screen_surface().height())
                    change_display_size(ev.window.data1, ev.window.data2);
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: focus(true); break;
            case SDL_WINDOWEVENT_FOCUS_LOST: focus(false); break;
            case SDL_WINDOWEVENT_EXPOSED: present_all(); draw_pending(); break;
            default: break;
            }
            break;
        default: break;
        }
    }

    void apply_cursor() {
        gfx::IconId icon;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!cursor_dirty_) return;
            cursor_dirty_ = false;
            icon = cursor_;
        }
        if (!icon) {
            SDL_ShowCursor(SDL_DISABLE);
            return;
        }
        auto it = cursors_.find(icon.v);
        if (it == cursors_.end()) {
            SDL_Cursor* c = nullptr;
            for (const CursorShape& s : kCursorShapes)
                if (system_cursor(s.idc) == icon) c = SDL_CreateSystemCursor(s.shape);
            if (!c) c = cursor_from_icon(icon);
            if (!c) return;
            it = cursors_.emplace(icon.v, c).first;
        }
        SDL_SetCursor(it->second);
        SDL_ShowCursor(SDL_ENABLE);
    }

    // Copies the dirty rectangles from the screen to the host window and shows those alone.
    void draw_pending() {
        std::vector<Rect> rects;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            rects.swap(pending_);
        }
        if (rects.empty()) return;
        const gfx::Surface& screen = gfx::screen_surface();
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        if (ww != screen.width() || wh != screen.height()) {
            SDL_SetWindowSize(window_, screen.width(), screen.height());
            rects.assign(1, Rect{0, 0, screen.width(), screen.height()});
        }
        SDL_Surface* out = SDL_GetWindowSurface(window_);
        if (!out) return;
        const Rect bounds = gfx::intersect({0, 0, screen.width(), screen.height()}, {0, 0, out->w, out->h});
        std::vector<SDL_Rect> shown;
        if (SDL_MUSTLOCK(out)) SDL_LockSurface(out);
        const bool same_format = screen.bpp() == 32 && (out->format->format == SDL_PIXELFORMAT_RGB888 ||
                                                        out->format->format == SDL_PIXELFORMAT_ARGB8888);
        const int bytes = out->format->BytesPerPixel;
        for (const Rect& dirty : rects) {
            const Rect r = gfx::intersect(dirty, bounds);
            if (r.empty()) continue;
            for (int y = r.top; y < r.bottom; ++y) {
                uint8_t* row = static_cast<uint8_t*>(out->pixels) + static_cast<ptrdiff_t>(y) * out->pitch;
                if (same_format) {
                    auto* dst = reinterpret_cast<uint32_t*>(row) + r.left;
                    const uint32_t* src = screen.row32(y) + r.left;
                    for (int x = 0; x < r.width(); ++x) dst[x] = 0xFF000000u | src[x];
                    continue;
                }
                for (int x = r.left; x < r.right; ++x) {
                    const uint32_t c = screen.rgb(x, y);
                    const uint32_t v = SDL_MapRGB(out->format, static_cast<uint8_t>(c >> 16),
                                                  static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c));
                    uint8_t* p = row + static_cast<ptrdiff_t>(x) * bytes;
                    if (bytes == 4) *reinterpret_cast<uint32_t*>(p) = v;
                    else if (bytes == 2) *reinterpret_cast<uint16_t*>(p) = static_cast<uint16_t>(v);
                    else SDL_memcpy(p, &v, static_cast<size_t>(bytes));  // little-endian host
                }
            }
            shown.push_back({r.left, r.top, r.width(), r.height()});
        }
        if (SDL_MUSTLOCK(out)) SDL_UnlockSurface(out);
        if (!shown.empty()) SDL_UpdateWindowSurfaceRects(window_, shown.data(), static_cast<int>(shown.size()));
    }

    SDL_Window* const window_;
    const uint64_t thread_;
    const uint32_t wake_event_;      // the type of interrupt()'s events ((uint32_t)-1: none to be had)
    std::atomic<bool> waiting_{false};      // the backend's thread is in wait()
    std::atomic<bool> interrupted_{false};  // an event was sent during this wait
    std::mutex mutex_;               // guards what other threads hand over: rectangles, cursor
    std::vector<Rect> pending_;
    gfx::IconId cursor_;
    bool cursor_dirty_ = true;
    std::map<uint32_t, SDL_Cursor*> cursors_;  // by cursor handle
    std::map<int, HostKey> keys_held_;         // by SDL scancode
    unsigned buttons_held_ = 0;                // bit n: button n
    Point last_pos_;
    bool moved_ = false;
    std::vector<std::string> drop_files_;
    bool in_drop_ = false;
    bool pumping_ = false;
    uint32_t last_pump_ = 0;  // SDL ticks, ms
};

SdlBackend* g_backend = nullptr;  // used on the backend's thread only

// The host's clipboard, for text.
class SdlClipboard final : public ClipboardHost {
public:
    bool set_text(const std::string& utf8) override { return SDL_SetClipboardText(utf8.c_str()) == 0; }
    std::optional<std::string> text() override {
        if (!SDL_HasClipboardText()) return std::nullopt;
        char* t = SDL_GetClipboardText();
        if (!t) return std::nullopt;
        std::string out(t);
        SDL_free(t);
        return out;
    }
};
SdlClipboard g_sdl_clipboard;

void sync_lock_keys() {
    uint8_t keys[256];
    keyboard_state(keys);
    const SDL_Keymod mod = SDL_GetModState();
    keys[Vk::NumLock] = static_cast<uint8_t>((keys[Vk::NumLock] & ~1) | ((mod & KMOD_NUM) ? 1 : 0));
    keys[Vk::Capital] = static_cast<uint8_t>((keys[Vk::Capital] & ~1) | ((mod & KMOD_CAPS) ? 1 : 0));
    set_keyboard_state(keys);
}

}  // namespace

HostKey key_of_sdl_scancode(int scancode, bool num_lock) {
    for (const ScanOf& k : kKeys)
        if (k.sdl == scancode) return {vk_from_scan(k.scan, k.extended, num_lock), k.scan, k.extended};
    return {};
}

bool start_sdl(const SdlConfig& config) {
    stop_sdl();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");   // termination signals keep their own meaning
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");  // the click that focuses the window counts
    // The window's own framebuffer, not a texture of a renderer: without GL acceleration (a
    // virtual display, many virtual machines) a texture framebuffer is drawn whole by software
    // GL for every update, where the display's framebuffer takes only the changed rectangles.
    // SDL_FRAMEBUFFER_ACCELERATION in the environment still decides.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Only a desktop's own display: a display that does not answer otherwise makes SDL fall back
    // to its off-screen driver, and the program would run with a window no one sees. A driver
    // named in the environment (the tests' dummy one) is kept.
    if (!std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    // An X server refuses connections for a moment while it resets after its last client left:
    // a display that does not answer is asked again for up to two seconds.
    for (int attempt = 1; SDL_InitSubSystem(SDL_INIT_VIDEO) != 0; ++attempt) {
        if (attempt == kDisplayAttempts) {
            std::fprintf(stderr, "the display cannot be opened: %s\n", SDL_GetError());
            return false;
        }
        SDL_Delay(kDisplayRetryMs);
    }
    SDL_Window* window = nullptr;
    if (start_headless(config.screen))
        window = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  config.screen.width, config.screen.height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (window) SDL_SetWindowMinimumSize(window, kMinimumWidth, kMinimumHeight);
    if (!window || !SDL_GetWindowSurface(window)) {
        std::fprintf(stderr, "the window cannot be opened: %s\n", SDL_GetError());
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
        return false;
    }
    g_backend = new SdlBackend(window);
    set_clipboard_host(&g_sdl_clipboard);
    g_backend->present_all();
    sync_lock_keys();
    set_presenter(g_backend);
    set_host_pump(g_backend);
    g_backend->cursor_changed(current_cursor());
    return true;
}

void stop_sdl() {
    if (!g_backend) return;
    set_clipboard_host(nullptr);
    set_host_pump(nullptr);
    set_presenter(nullptr);
    delete g_backend;
    g_backend = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

bool sdl_running() { return g_backend != nullptr; }

uint32_t sdl_window_id() { return g_backend ? SDL_GetWindowID(g_backend->window()) : 0; }

#else  // built without SDL2: only the headless desktop

HostKey key_of_sdl_scancode(int, bool) { return {}; }
bool start_sdl(const SdlConfig&) { return false; }
void stop_sdl() {}
bool sdl_running() { return false; }
uint32_t sdl_window_id() { return 0; }

#endif

}  // namespace plat::win
