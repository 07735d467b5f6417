#pragma once
// Internals of the window system shared by its sources: the records behind window handles,
// the classes, the thread queues, the input state, the device contexts handed out, and the
// one lock that guards all of them.
//
// Every public entry takes the lock for its bookkeeping and lets go of it before it calls a
// window procedure, a hook or a timer procedure, or waits; so procedures may call anything
// from any thread, and nothing waits while holding the lock. A record may be gone after such
// a call, so callers find it again by its handle. Helpers named *_locked expect the lock
// held; the others take it themselves. Lock order: this lock, then the drawing layer's, then
// the clock's.

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/sync.h"
#include "platform/gfx/region.h"
#include "platform/win/codes.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/windows/hook.h"
#include "platform/win/input/input.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/trace.h"
#include "platform/win/types.h"
#include "platform/win/windows/window_class.h"

namespace plat::win::detail {

using gfx::Region;

// Handles index:24 | generation:8. Index 0 is never used, so no handle is 0 or 1; a freed
// index waits behind thousands of others before it is used again.
template <class T> class HandleTable {
public:
    uint32_t add(std::unique_ptr<T> item) {
        uint32_t index;
        if (free_.size() > kReuseAfter) {
            index = free_.front();
            free_.pop_front();
        } else {
            if (slots_.size() >= kMaxIndex) return 0;
            index = static_cast<uint32_t>(slots_.size());
            slots_.push_back({});
        }
        Slot& s = slots_[index];
        s.item = std::move(item);
        return index << 8 | s.gen;
    }
    T* get(uint32_t v) const {
        const uint32_t index = v >> 8;
        if (index == 0 || index >= slots_.size()) return nullptr;
        const Slot& s = slots_[index];
        return s.gen == (v & 0xFF) && s.item ? s.item.get() : nullptr;
    }
    std::unique_ptr<T> remove(uint32_t v) {
        if (!get(v)) return nullptr;
        Slot& s = slots_[v >> 8];
        s.gen = static_cast<uint8_t>(s.gen == 255 ? 1 : s.gen + 1);
        free_.push_back(v >> 8);
        return std::move(s.item);
    }
    template <class F> void for_each(F&& f) const {
        for (const Slot& s : slots_)
            if (s.item) f(s.item.get());
    }

private:
    static constexpr size_t kReuseAfter = 4096;
    static constexpr size_t kMaxIndex = 0xFFFFFF;  // keeps 0xFFFFFFxx free for the place-holders
    struct Slot {
        std::unique_ptr<T> item;
        uint8_t gen = 1;
    };
    std::vector<Slot> slots_ = std::vector<Slot>(1);  // index 0 stays empty
    std::deque<uint32_t> free_;
};

struct ClassRec {
    ClassInfo info;
    uint16_t atom = 0;
    std::vector<uint8_t> extra;
    int windows = 0;      // live windows of the class
    bool system = false;  // registered by the layer; survives reset_desktop
};

struct Window {
    uint32_t self = 0;
    ClassRec* cls = nullptr;
    WndProc proc = nullptr;
    uint64_t thread = 0;         // owning thread; 0 for the desktop
    uint32_t style = 0;
    uint32_t ex_style = 0;
    Window* parent = nullptr;    // the desktop for top-level windows; null for the desktop
    Window* owner = nullptr;
    std::vector<Window*> children;  // z-order, topmost first
    Rect rect;                   // window rectangle, parent client coordinates
    Rect client;                 // client rectangle, parent client coordinates
    std::string text;
    uintptr_t instance = 0;
    uintptr_t id = 0;            // child id, or the menu of a top-level window
    intptr_t user_data = 0;
    std::vector<uint8_t> extra;
    gfx::IconId icon_big, icon_small;

    bool minimized = false;
    bool maximized = false;
    Rect normal;                 // restored rectangle while minimised or maximised
    Point min_pos{-1, -1};
    Point max_pos{-1, -1};
    bool restore_to_max = false; // a minimised window that was maximised before

    Region update;               // client coordinates
    bool erase = false;          // the background of the update region needs erasing
    bool nc_dirty = false;       // the frame needs painting
    bool internal_paint = false;

    bool nc_active = false;      // the caption shows the active look
    bool flashed = false;        // the caption shows the other look
    bool destroying = false;
    gfx::DcId own_dc;            // ClassStyle::OwnDc
    int menu_height = 0;         // pixels of the menu bar; 0: the standard height
};

// A message sent from one thread to another. Owned by the sender while `sender` is set (it
// frees the record once `done`), otherwise by the target thread, which frees it after running.
class ThreadQueue;
struct SentMessage {
    WinId win;
    uint32_t msg = 0;
    uintptr_t wp = 0;
    intptr_t lp = 0;
    ThreadQueue* sender = nullptr;
    intptr_t result = 0;
    bool done = false;
};

// A sent message being run by its target thread (on that thread's stack).
struct Processing {
    SentMessage* sm = nullptr;
    bool replied = false;
};

struct TimerRec {
    uint32_t win = 0;   // 0: a thread timer
    uintptr_t id = 0;
    uint32_t period = 0;  // ms
    uint32_t due = 0;     // ms of the platform clock
    TimerProc proc = nullptr;
    uint32_t fired = 0;   // messages taken, for the test control's idle check
};

struct HookRec {
    uint32_t id = 0;
    HookKind kind = HookKind::Keyboard;
    HookProc proc = nullptr;
};

class ThreadQueue {
public:
    explicit ThreadQueue(uint64_t thread_id) : id(thread_id) {}
    const uint64_t id;
    Event wake{false, false, "message queue"};
    std::deque<Message> posted;
    std::deque<Message> input;        // input messages made for this thread
    std::deque<SentMessage*> sent;    // from other threads, oldest first
    bool quit = false;
    int quit_code = 0;
    std::vector<TimerRec> timers;
    std::vector<HookRec> hooks;       // newest first
    std::array<uint8_t, 256> keys{};  // key state as of the last input message taken
    uint32_t msg_time = 0;
    Point msg_pos;
    bool changed = false;             // something arrived since the last look
    std::vector<Processing*> processing;
    uintptr_t next_timer_id = 1;
    int depth = 0;                    // nesting of window-procedure calls
};

struct RawInput {
    InputEvent ev;
    uint32_t time = 0;
    Point pos;          // cursor position at the event
    uintptr_t mk = 0;   // Mk:: flags (logical buttons, Shift, Ctrl) after the event
    bool alt = false;   // Alt held at the event
    bool ctrl = false;
    bool repeat = false;  // key down of a key already down
};

struct LastPress {
    bool valid = false;
    int button = 0;     // logical
    uint32_t time = 0;
    Point pos;          // screen
    uint32_t win = 0;
    bool nc = false;
};

struct InputState {
    std::array<uint8_t, 256> async{};    // 0x80 held, 0x01 pressed since the last query
    std::array<uint8_t, 256> toggles{};  // 0x01 toggled
    Point cursor{0, 0};
    Point release_cursor{0, 0};   // where a mouse button last came up
    std::deque<RawInput> raw;
    LastPress last_press;
    gfx::IconId cursor_icon;
    std::map<uint16_t, gfx::IconId> system_cursors;
    uint32_t double_click_ms = 500;
    bool swap = false;
    bool full_drag = true;
    bool host_focus = true;
    uint32_t active_before_host_left = 0;
    uint32_t keys_in = 0;         // key-downs the host gave
    uint32_t keys_dropped = 0;    // keys no window took (no focus and no active window)
    uint32_t keys_taken[4]{};     // the last key-downs taken from a queue: vk | window << 8 | hooked << 31
    uint32_t keys_taken_count = 0;
    char keys_taken_where[4][120]{};   // the class of the window that took it, and its top window's text
    uint32_t host_focus_changes = 0;
    InputSource* source = nullptr;
};

enum class DcUse { Client, Window, Screen };

struct DcRecord {
    gfx::DcId dc;
    uint32_t win = 0;        // 0: the screen
    DcUse use = DcUse::Client;
    uint32_t flags = 0;      // Dcx::
    std::optional<Region> paint;  // begin_paint: the update region, client coordinates
    std::optional<Region> clip;   // get_dc_ex: the region to keep or exclude, screen coordinates
    bool own = false;        // the window's own context, kept when released
};

struct State {
    std::mutex mutex;
    HandleTable<Window> windows;
    Window* desktop = nullptr;
    std::vector<std::unique_ptr<ClassRec>> classes;
    std::map<std::string, uint16_t> atoms;  // lower-case name -> atom
    uint32_t next_atom = Msg::RegisteredFirst;
    std::unordered_map<uint64_t, ThreadQueue*> queues;
    uint32_t active = 0;
    uint32_t focus = 0;
    uint32_t capture = 0;
    InputState input;
    std::vector<DcRecord> dcs;
    std::vector<Rect> dirty;
    // Some window may have its frame due (nc_dirty): set wherever a frame is marked, cleared by
    // the frame pass once no window's frame waits, so that a look with none due walks nothing.
    bool frames_due = false;
    // The screen's pixels as they were last presented (32 bits per pixel, the screen's width
    // per row; empty until the first look), what a released context is compared with.
    std::vector<uint32_t> presented;
    Presenter* presenter = nullptr;
    HostPump* host_pump = nullptr;
    uint64_t host_pump_thread = 0;  // the thread whose retrieval runs host_pump
    MessageTrace* trace = nullptr;
    uint64_t trace_serial = 0;  // counts traces, so a call that outlives its trace is not recorded
    NonClientPainters painters;
    uint32_t next_hook = 1;
    std::vector<HookRec> global_hooks;  // call-window-procedure hooks of every thread
    int cascade = 0;  // default positions handed out
    uint32_t pressed_win = 0;  // a caption button held down: its window and hit code
    int pressed_hit = 0;
};

// Made on first use, with the desktop window, and never destroyed.
State& state();
inline std::mutex& mutex() { return state().mutex; }
using Guard = std::unique_lock<std::mutex>;

// --- windows (window.cpp) ---------------------------------------------------------------

Window* find_locked(uint32_t v);   // null for a stale handle (and sets InvalidWindowHandle)
inline Window* find_locked(WinId w) { return find_locked(w.v); }
Window* peek_locked(uint32_t v);   // as find_locked, without touching the last error
inline WinId id_of(const Window* w) { return WinId{w ? w->self : 0}; }
inline bool is_top_level(const Window* w) { return w->parent != nullptr && w->parent->parent == nullptr; }
Window* root_locked(Window* w);    // the top-level ancestor (itself when top-level)
bool descends_locked(const Window* ancestor, const Window* w);  // w is ancestor or below it
bool visible_chain_locked(const Window* w);
Point client_origin_locked(const Window* w);  // screen position of client (0, 0)
Rect screen_rect_locked(const Window* w);
Rect screen_client_locked(const Window* w);
// A window's procedure, owner thread and existence, read under the lock.
struct Target {
    WndProc proc = nullptr;
    uint64_t thread = 0;
    bool exists = false;
};
Target target_of(WinId w);
// The deepest visible window under a screen point (no hit test): disabled children give
// their parent; windows in `skip` count as hidden. Null over the bare desktop.
Window* window_at_locked(Point screen, const std::unordered_set<uint32_t>* skip = nullptr);
// Frees a window and its descendants without messages (reset, thread end).
void destroy_silently_locked(Window* w);
// Frees every window of a thread without messages (the thread ended).
void destroy_thread_windows_locked(uint64_t thread);
bool has_menu_locked(const Window* w);
// The non-client layout of a window in its own window coordinates.
NcLayout layout_locked(const Window* w);

// --- classes and atoms (window_class.cpp) --------------------------------------------------

// The atom of a name (made when new); 0 when empty or the atoms are used up.
uint16_t atom_locked(std::string_view name);
// The class windows of `instance` get under a name: its own, then global, then system ones.
ClassRec* find_class_locked(std::string_view name, uintptr_t instance);
void reset_classes_locked();
// The brush of a class background (a system colour index plus one stands for its brush).
gfx::GdiId background_brush(gfx::GdiId background);

// --- positions and activation (window_pos.cpp, focus.cpp) --------------------------------

// Changes a window into the minimised (Show::Minimize), maximised (Show::Maximize) or
// restored (Show::Restore) state by a position change, without showing or activating it.
// Answers false when the window refused (WM_QUERYOPEN) or is gone.
bool min_maximize(WinId win, int cmd);
bool zorder_no_change_locked(const Window* w, WinId after);
// how: Wa::Active or Wa::ClickActive; null: no active window.
void activate(WinId win, uint32_t how, bool bring_to_top);
// The window is leaving (hidden, minimised, destroyed): activation goes to its owner or the
// next visible top-level window.
void activate_other(WinId leaving);

// --- calls of procedures (message.cpp) ----------------------------------------------------

// Calls a window procedure on the calling thread, recording it in the trace.
intptr_t call_window(WinId w, WndProc proc, uint32_t msg, uintptr_t wp, intptr_t lp, bool posted);
ThreadQueue& current_queue();
ThreadQueue* queue_locked(uint64_t thread);
void wake_locked(uint64_t thread);
void wake_all_locked();
// Runs the messages other threads sent to this one.
void run_sent_messages(ThreadQueue& q);
// Removes what waits for a window that is gone from every queue.
void purge_window_locked(uint32_t win);
void reset_queues_locked();

// --- timers (timer.cpp) -------------------------------------------------------------------

// The first due timer of the queue that matches the filter; taken when remove.
bool take_timer_locked(ThreadQueue& q, uint32_t now, WinId filter, bool remove, Message* out);
// ms until the next timer that matches the filter is due (0 when one is due), kInfinite
// without one.
uint32_t next_timer_locked(const ThreadQueue& q, uint32_t now, WinId filter = {});
void kill_window_timers_locked(uint32_t win);
bool is_timer_proc_locked(const ThreadQueue& q, uintptr_t id, TimerProc proc);

// --- the test control channel (host/test_control.cpp) -----------------------------------

// Serves the channel on its thread before that thread waits (the wait is shortened to keep
// the channel answering); true when the thread should look into its queue again first.
bool serve_test_control(ThreadQueue& q, uint32_t* timeout_ms);

// --- hooks (hook.cpp) ---------------------------------------------------------------------

// True when a keyboard hook swallowed the message.
bool run_keyboard_hooks(ThreadQueue& q, const Message& m, bool remove);
void run_call_window_hooks(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp, bool from_this_thread);
void run_get_message_hooks(ThreadQueue& q, Message& m, bool remove);

// --- input (input.cpp) --------------------------------------------------------------------

// Due events of the input source into the system queue (host events first, on the thread
// of the host pump).
void pump_source();
// The host pump of the calling thread, null when it has none.
HostPump* host_pump_locked();
bool next_source_time(uint32_t* at_ms);
// Turns the next event of the system queue into messages of this thread: false when there
// is none, or when it belongs to another thread (which is woken). Events are turned into
// messages one at a time, when the thread looks for input, so that each is routed as the
// windows are then (a press that takes the capture gets its release).
bool convert_one(ThreadQueue& q);
// Whether the next event of the system queue is for this thread.
bool input_for_locked(const ThreadQueue& q);
// The key state of the thread after it takes an input message.
void note_key_state(ThreadQueue& q, const Message& m);
bool raw_pending_locked();
void reset_input_locked();

// --- painting (paint.cpp) -----------------------------------------------------------------

// A window of the thread that needs WM_PAINT and matches the filter.
bool paint_candidate_locked(const ThreadQueue& q, WinId filter, Message* out);
// Sends WM_NCPAINT to the thread's windows (matching the filter) whose frame waits.
void paint_frames(ThreadQueue& q, WinId filter);
// Adds to the update region (client coordinates) with Rdw:: flags; children follow as the
// flags and Style::ClipChildren say.
void invalidate_locked(Window* w, const Region* client_rgn, uint32_t flags);
// Screen regions: where each visible window shows (by handle) and where the desktop shows.
struct Ownership {
    std::unordered_map<uint32_t, Region> windows;
    Region desktop;
};
Ownership ownership_locked();
// Invalidates what each window shows now and did not show before (all of it for the windows
// in `moved`), and fills the newly shown desktop.
void expose_locked(const Ownership& before, const std::vector<uint32_t>& moved);
Region visible_region_locked(const Window* w, bool client, uint32_t dcx_flags);
// Follows the windows' geometry in every device context handed out.
void refresh_dcs_locked();
void release_window_dcs_locked(uint32_t win);
void mark_dirty_locked(const Rect& screen);
// Every context still held counts as dirty where it can draw (before a flush).
void mark_held_dcs_dirty_locked();
// The pixels of the rectangles about to be presented become what the contexts compare with.
// Answers whether a pixel differs from what was presented before.
// Takes the rectangles into what was presented; true when a pixel changed. With
// changed_bounds, also the bounds of the rows that changed (the test channel tells them).
bool note_presented_locked(const std::vector<Rect>& rects, Rect* changed_bounds = nullptr);
void reset_dcs_locked();
void fill_desktop_locked(const Region& screen_rgn);

// --- the desktop (desktop.cpp) ------------------------------------------------------------

// A unit's share of every fresh desktop: reset_desktop runs each after its reset, without
// the lock, in the order they were added. Units add theirs when the library loads.
void add_desktop_setup(void (*setup)());

}  // namespace plat::win::detail
