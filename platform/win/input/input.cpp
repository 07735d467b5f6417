/*
 * Carries hardware events from injection to window messages in two stages. inject_input_at updates
 * the desktop-wide key, button and cursor state, stamps the event with that state and appends it
 * to the shared raw queue. Later a thread retrieving messages calls convert_one, which takes the
 * front event if that thread owns the target and has process_mouse or process_keyboard append a
 * message to the thread's own queue. note_key_state applies a message to the per-thread key table
 * that key_state reads, while async_key_state reads the desktop-wide one. Shared state is guarded
 * by mutex(): functions ending in _locked expect it held, and window messages are sent with it
 * released because handlers may call back in.
 */
#include "platform/win/input/input.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "platform/base/clock.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/internal.h"
#include "platform/win/input/keyboard.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/window.h"

namespace plat::win {

namespace detail {

namespace {

constexpr uint32_t kDefaultDoubleClickMs = 500;

// Folds the left and right forms into the generic modifier. inject_input_at stores this form in
// the raw event, so key messages carry it too, and the side stays recoverable from the scan code
// and extended flag: RControl becomes Control with extended set.
uint16_t generic_vk(uint16_t vk) {
    switch (vk) {
    case Vk::LShift:
    case Vk::RShift: return Vk::Shift;
    case Vk::LControl:
    case Vk::RControl: return Vk::Control;
    case Vk::LMenu:
    case Vk::RMenu: return Vk::Menu;
    default: return vk;
    }
}

// The left or right form of a modifier key, 0 for other keys.
uint16_t sided_vk(uint16_t vk, uint16_t scan, bool extended) {
    switch (vk) {
    case Vk::LShift:
    case Vk::RShift:
    case Vk::LControl:
    case Vk::RControl:
    case Vk::LMenu:
    case Vk::RMenu: return vk;
    // The two Shift keys differ by scan code, neither being extended, while the two Ctrl keys and
    // the two Alt keys share a scan code and differ by the extended flag.
    case Vk::Shift: return scan == 0x36 ? Vk::RShift : Vk::LShift;
    case Vk::Control: return extended ? Vk::RControl : Vk::LControl;
    case Vk::Menu: return extended ? Vk::RMenu : Vk::LMenu;
    default: return 0;
    }
}

// Takes the physical button number. The 0 for an unknown button makes inject_input_at drop the
// event.
uint16_t button_vk(int button) {
    switch (button) {
    case 1: return Vk::LButton;
    case 2: return Vk::RButton;
    case 3: return Vk::MButton;
    default: return 0;
    }
}

// The button the messages speak of: with swapped buttons left and right exchange.
int logical_button(int physical, bool swap) {
    // With swap on, 1 becomes 2 and 2 becomes 1; the middle button keeps its number.
    if (!swap || physical == 3) return physical;
    return physical == 1 ? 2 : 1;
}

// Builds the button and modifier flags for mouse messages from the asynchronous table. That table
// holds physical buttons, so the swap is applied here: with swap on, holding the physical left
// button gives Mk::RButton.
uintptr_t mk_locked(const InputState& in) {
    const auto down = [&](uint16_t vk) { return (in.async[vk] & 0x80) != 0; };
    uintptr_t mk = 0;
    const bool left = down(Vk::LButton), right = down(Vk::RButton);
    if (in.swap ? right : left) mk |= Mk::LButton;
    if (in.swap ? left : right) mk |= Mk::RButton;
    if (down(Vk::MButton)) mk |= Mk::MButton;
    if (down(Vk::Shift)) mk |= Mk::Shift;
    if (down(Vk::Control)) mk |= Mk::Control;
    return mk;
}

bool is_mouse(InputKind k) { return k == InputKind::MouseMove || k == InputKind::ButtonDown || k == InputKind::ButtonUp; }

// The window that takes keys and characters: the focus, or the active window.
Window* key_target_locked(bool* system) {
    // The system flag is true whenever no focus window resolves, even if null is returned.
    // process_keyboard then turns the keys into system keys for the active window.
    State& s = state();
    if (Window* f = peek_locked(s.focus)) {
        *system = false;
        return f;
    }
    *system = true;
    return peek_locked(s.active);
}

// The thread whose window takes a raw event; 0 when no window takes it.
uint64_t owner_thread_locked(const RawInput& r) {
    // Decides which thread may convert the event, without sending any message, since the mutex is
    // held. It looks at the windows as they are now, so the answer can change between two calls
    // for the same event.
    State& s = state();
    if (is_mouse(r.ev.kind)) {
        if (Window* c = peek_locked(s.capture)) return c->thread;
        Window* w = window_at_locked(r.pos);
        // The bare desktop takes no mouse input: a click there gives 0, and convert_one discards
        // it.
        return w && w != s.desktop ? w->thread : 0;
    }
    // Unlike keys, the wheel does not fall back to the active window; without a focus window
    // nobody takes it.
    if (r.ev.kind == InputKind::Wheel) {
        Window* f = peek_locked(s.focus);
        return f ? f->thread : 0;
    }
    bool system = false;
    Window* t = key_target_locked(&system);
    return t ? t->thread : 0;
}

void enqueue_locked(ThreadQueue& q, const Message& m) {
    const bool move = m.id == Msg::MouseMove || m.id == Msg::NcMouseMove;
    // Only the last waiting message is compared, so a move never jumps over a press: move, press,
    // move stays three messages. The window must match as well, or the first window would lose its
    // move.
    if (move && !q.input.empty() && q.input.back().id == m.id && q.input.back().win == m.win) {
        q.input.back() = m;  // moves coalesce: the newest position replaces the waiting one
    } else {
        q.input.push_back(m);
    }
    q.changed = true;
}

// A press in a child window tells its ancestors, each in turn up the chain, before the press
// itself: the press message in the low word, the child's id in the high word and the point in
// the ancestor's client coordinates. The chain ends at a window that is not a child or that
// has ExStyle::NoParentNotify.
void notify_parents_of_press(WinId child, Point screen, uint32_t press_msg) {
    WinId w = child;
    for (;;) {
        WinId p;
        uintptr_t id = 0;
        {
            // The lock is taken anew on each round and the window looked up again, because the
            // handler run by send_message may destroy or reparent windows. Only the handle and the
            // id leave this block, not the pointer.
            Guard lock(mutex());
            const Window* cw = peek_locked(w.v);
            // The climb also ends where the parent has no parent of its own, so a window at the
            // root of the tree is not notified.
            if (!cw || !(cw->style & Style::Child) || (cw->ex_style & ExStyle::NoParentNotify) || !cw->parent ||
                !cw->parent->parent)
                return;
            p = id_of(cw->parent);
            id = cw->id;
        }
        send_message(p, Msg::ParentNotify, make_long(press_msg, static_cast<uint32_t>(id)),
                     pack_point(screen_to_client(p, screen)));
        w = p;
    }
}

// Finds the target, picks the message id, sends the notices that precede the event and finally
// queues the message. Handlers run at several points, so the target is kept as a handle and looked
// up again under the lock after each group of sends. It must run on the thread that owns q.
void process_mouse(ThreadQueue& q, const RawInput& r) {
    WinId target;
    int hit = Ht::Client;
    bool captured = false;
    {
        Guard lock(mutex());
        State& s = state();
        // A captured event skips the hit test: hit keeps Ht::Client, so the capture window gets
        // client messages even when the cursor is outside it.
        if (Window* c = peek_locked(s.capture)) {
            target = id_of(c);
            captured = true;
        }
    }
    if (!captured) {
        std::unordered_set<uint32_t> skip;
        for (;;) {
            {
                Guard lock(mutex());
                // Windows that answered Ht::Transparent step aside for the one below.
                Window* w = window_at_locked(r.pos, &skip);
                if (!w || w == state().desktop) return;
                if (w->thread != q.id) {
                    // The window below belongs to another thread: the event goes back to it.
                    state().input.raw.push_front(r);
                    wake_locked(w->thread);
                    return;
                }
                target = id_of(w);
            }
            // Sent without the lock, as the handler may call back into this layer. Each
            // transparent answer adds one window to skip, so the next search looks further down.
            hit = static_cast<int>(send_message(target, Msg::NcHitTest, 0, pack_point(r.pos)));
            if (hit != Ht::Transparent) break;
            skip.insert(target.v);
        }
    }
    const bool client = hit == Ht::Client || captured;
    uint32_t id = 0;
    int logical = 0;
    bool disabled = false, top_active = true, dblclks = false;
    WinId top;
    {
        Guard lock(mutex());
        State& s = state();
        Window* w = peek_locked(target.v);
        // The hit-test handler may have destroyed the window; the event then ends here.
        if (!w) return;
        Window* root = root_locked(w);
        top = id_of(root);
        // The window that holds the capture takes the mouse whether or not it is enabled, as
        // the owner of a popup menu opened from a modal dialog is disabled.
        disabled = !captured && ((w->style & Style::Disabled) || (root->style & Style::Disabled));
        // Activity is sampled before the notices below go out, so the decision to activate rests
        // on the state at the time of the press.
        top_active = s.active == root->self;
        dblclks = (w->cls->info.style & ClassStyle::DblClks) != 0;
        logical = logical_button(r.ev.button, s.input.swap);
        if (r.ev.kind == InputKind::MouseMove) {
            id = client ? Msg::MouseMove : Msg::NcMouseMove;
        } else {
            // Each button has three consecutive ids: down, up and double click, with left, right
            // and middle in that order. Releasing logical button 2 over the client area therefore
            // gives LButtonDown + 3 + 1.
            const uint32_t base = client ? Msg::LButtonDown + 3 * static_cast<uint32_t>(logical - 1)
                                         : Msg::NcLButtonDown + 3 * static_cast<uint32_t>(logical - 1);
            id = r.ev.kind == InputKind::ButtonDown ? base : base + 1;
            if (r.ev.kind == InputKind::ButtonDown) {
                LastPress& lp = s.input.last_press;
                const int half_x = metric(Metric::CxDoubleClk) / 2, half_y = metric(Metric::CyDoubleClk) / 2;
                // Both limits are inclusive. With a rectangle 4 wide half_x is 2, so a second
                // press 2 pixels away still counts and one 3 pixels away does not; at a setting of
                // 500 ms a gap of exactly 500 counts. A client press never pairs with a non-client
                // one.
                const bool dbl = lp.valid && lp.button == logical && lp.win == target.v && lp.nc == !client &&
                                 (client ? dblclks : true) && r.time - lp.time <= s.input.double_click_ms &&
                                 std::abs(r.pos.x - lp.pos.x) <= half_x && std::abs(r.pos.y - lp.pos.y) <= half_y;
                if (dbl) {
                    id = base + 2;
                    lp.valid = false;  // the next press starts afresh
                } else {
                    // A press that fails the test becomes the first press of a possible new pair.
                    lp = LastPress{true, logical, r.time, r.pos, target.v, !client};
                }
            }
        }
    }
    // Packs the hit code into the low word and the mouse message id into the high word, the form
    // that both SetCursor and MouseActivate get here.
    const auto setcursor_lp = [&](int code) {
        return static_cast<intptr_t>(make_long(static_cast<uint32_t>(static_cast<int16_t>(code)), id));
    };
    if (disabled) {
        if (!captured) send_message(target, Msg::SetCursor, target.v, setcursor_lp(Ht::Error));
        return;
    }
    const bool press = r.ev.kind == InputKind::ButtonDown;
    // The answer controls two separate things: whether to activate and whether the press goes on.
    // ActivateAndEat activates and stops, NoActivate leaves the activation alone but still
    // delivers the press, and NoActivateAndEat does neither.
    if (press && !captured && !top_active) {
        const intptr_t answer = send_message(target, Msg::MouseActivate, top.v, setcursor_lp(hit));
        send_message(target, Msg::SetCursor, target.v, setcursor_lp(hit));
        if (answer != Ma::NoActivate && answer != Ma::NoActivateAndEat) activate(top, Wa::ClickActive, true);
        if (answer == Ma::ActivateAndEat || answer == Ma::NoActivateAndEat) return;
    } else if (!captured) {
        send_message(target, Msg::SetCursor, target.v, setcursor_lp(hit));
    }
    // Ancestors get the plain client press id even if the window itself is about to receive a
    // double click or a non-client press.
    if (press)
        notify_parents_of_press(target, r.pos, Msg::LButtonDown + 3 * static_cast<uint32_t>(logical - 1));
    Message m;
    m.win = target;
    m.id = id;
    m.time = r.time;
    m.pt = r.pos;
    // Client messages carry the key flags and a point relative to the window; non-client ones
    // carry the hit code and the screen point.
    if (client) {
        m.wp = r.mk;
        m.lp = pack_point(screen_to_client(target, r.pos));
    } else {
        m.wp = static_cast<uintptr_t>(hit);
        m.lp = pack_point(r.pos);
    }
    Guard lock(mutex());
    // The notices above may have destroyed the target, and a message for a dead window must not
    // enter the queue.
    if (!peek_locked(target.v)) return;
    enqueue_locked(q, m);
}

// Handles keys, characters and the wheel. It sends nothing, so one lock covers it from start to
// end.
void process_keyboard(ThreadQueue& q, const RawInput& r) {
    Guard lock(mutex());
    bool system = false;
    Window* t = key_target_locked(&system);
    // The target is worked out again because convert_one released the lock in between. The event
    // ends here if the window is gone, disabled or owned by another thread.
    if (!t || t->thread != q.id || (t->style & Style::Disabled)) return;
    Message m;
    m.win = id_of(t);
    m.time = r.time;
    m.pt = r.pos;
    if (r.ev.kind == InputKind::Char) {
        m.id = Msg::Char;
        m.wp = r.ev.ch;
        m.lp = 1;
    } else if (r.ev.kind == InputKind::Wheel) {
        m.id = Msg::MouseWheel;
        // The narrowing to 16 bits keeps the sign of the delta in the high word: -120 becomes
        // 0xFF88 there.
        m.wp = make_long(static_cast<uint32_t>(r.mk), static_cast<uint32_t>(static_cast<int16_t>(r.ev.delta)));
        m.lp = pack_point(r.pos);
    } else {
        const bool up = r.ev.kind == InputKind::KeyUp;
        const uint16_t vk = r.ev.vk;
        // r.alt reflects the state after the event, so it is already false when Alt itself comes
        // up. The separate test for Vk::Menu keeps that release a system key.
        const bool sys = system || (r.alt && !r.ctrl) || vk == Vk::F10 || vk == Vk::Menu;
        m.id = up ? (sys ? Msg::SysKeyUp : Msg::KeyUp) : (sys ? Msg::SysKeyDown : Msg::KeyDown);
        m.wp = vk;
        // The leading 1 is the repeat count. In the Win32 layout a first press of A (scan 0x1E)
        // gives 0x001E0001, and its release, with Previous and Transition added, 0xC01E0001.
        uint32_t data = 1 | static_cast<uint32_t>(r.ev.scan & 0xFF) << KeyData::ScanShift;
        if (r.ev.extended) data |= KeyData::Extended;
        if (r.alt) data |= KeyData::Context;
        if (up || r.repeat) data |= KeyData::Previous;
        if (up) data |= KeyData::Transition;
        m.lp = static_cast<intptr_t>(data);
    }
    enqueue_locked(q, m);
}

// Runs at once on the injecting thread. On loss it saves the active window before activate clears
// it, and on return it restores that window. A repeated report of the same state changes nothing.
void host_focus(bool focused) {
    WinId back;
    {
        Guard lock(mutex());
        InputState& in = state().input;
        if (in.host_focus == focused) return;
        in.host_focus = focused;
        ++in.host_focus_changes;
        if (!focused) {
            in.active_before_host_left = state().active;
        } else {
            back = WinId{in.active_before_host_left};
            in.active_before_host_left = 0;
        }
    }
    if (!focused) activate({}, Wa::Inactive, false);
    else if (is_window(back)) activate(back, Wa::Active, false);
}

}  // namespace

// Lets the host and the input source inject what is due. Their pointers are copied under the lock
// but called without it, since injecting takes the mutex itself.
void pump_source() {
    InputSource* src = nullptr;
    HostPump* host = nullptr;
    {
        Guard lock(mutex());
        src = state().input.source;
        host = host_pump_locked();
    }
    if (host) host->pump();
    if (src) src->pump(clock_ms());
}

// Without a source this answers false and leaves at_ms untouched.
bool next_source_time(uint32_t* at_ms) {
    InputSource* src = nullptr;
    {
        Guard lock(mutex());
        src = state().input.source;
    }
    return src && src->next_time(at_ms);
}

// True means that an event left the raw queue, not that a message was made. Only the front is
// considered, so an event owned by another thread holds back those behind it until that thread
// takes it.
bool convert_one(ThreadQueue& q) {
    RawInput r;
    {
        Guard lock(mutex());
        auto& raw = state().input.raw;
        if (raw.empty()) return false;
        const uint64_t owner = owner_thread_locked(raw.front());
        if (owner != 0 && owner != q.id) {
            wake_locked(owner);
            return false;
        }
        r = raw.front();
        // Removed before processing, because handlers run by process_mouse may retrieve messages
        // and arrive here again.
        raw.pop_front();
        if (owner == 0) {   // nobody takes it
            if (r.ev.kind == InputKind::KeyDown) ++state().input.keys_dropped;
            return true;
        }
    }
    if (is_mouse(r.ev.kind)) process_mouse(q, r);
    else process_keyboard(q, r);
    return true;
}

// Tells whether convert_one could take the front event for this queue. An event nobody owns counts
// for any thread, so that one of them discards it; another thread's event wakes its owner.
bool input_for_locked(const ThreadQueue& q) {
    auto& raw = state().input.raw;
    if (raw.empty()) return false;
    const uint64_t owner = owner_thread_locked(raw.front());
    if (owner != 0 && owner != q.id) wake_locked(owner);
    return owner == 0 || owner == q.id;
}

void note_key_state(ThreadQueue& q, const Message& m) {
    auto& k = q.keys;
    const auto press = [&](uint16_t vk) {
        // The toggle bit flips only when the key was up, so auto-repeat leaves it alone. From 0x00
        // a press gives 0x81, a repeat keeps 0x81, the release leaves 0x01, and the next press
        // gives 0x80.
        if (!(k[vk] & 0x80)) k[vk] ^= 0x01;
        k[vk] |= 0x80;
    };
    const auto release = [&](uint16_t vk) { k[vk] &= static_cast<uint8_t>(~0x80); };
    const auto data = static_cast<uint32_t>(m.lp);
    switch (m.id) {
    case Msg::KeyDown:
    case Msg::SysKeyDown:
    case Msg::KeyUp:
    case Msg::SysKeyUp: {
        const auto vk = static_cast<uint16_t>(m.wp & 0xFF);
        // Messages carry the generic modifier, so the side is recovered from the scan code and
        // extended flag in lParam. Extended Control marks both Control and RControl; ordinary keys
        // have side 0, which the loop skips.
        const uint16_t side = sided_vk(vk, static_cast<uint16_t>((data >> KeyData::ScanShift) & 0xFF),
                                       (data & KeyData::Extended) != 0);
        const bool down = m.id == Msg::KeyDown || m.id == Msg::SysKeyDown;
        for (uint16_t v : {vk, side})
            if (v) down ? press(v) : release(v);
        break;
    }
    default:
        // Other message ids match nothing here and leave the table unchanged. The ids name logical
        // buttons, so swapped buttons appear swapped in this table. A double click counts as a
        // press because it stands in place of one.
        for (int b = 0; b < 3; ++b) {
            const uint16_t vk = button_vk(b + 1);
            const uint32_t c = Msg::LButtonDown + 3 * static_cast<uint32_t>(b);
            const uint32_t n = Msg::NcLButtonDown + 3 * static_cast<uint32_t>(b);
            if (m.id == c || m.id == c + 2 || m.id == n || m.id == n + 2) press(vk);
            if (m.id == c + 1 || m.id == n + 1) release(vk);
        }
    }
}

bool raw_pending_locked() { return !state().input.raw.empty(); }

// Returns the input state to its defaults, including waiting raw events, held keys and profile
// settings. The input source and the system cursors survive.
void reset_input_locked() {
    InputState& in = state().input;
    InputSource* src = in.source;
    // Moved out first, as the assignment below would otherwise destroy the map.
    auto cursors = std::move(in.system_cursors);
    in = InputState{};
    in.source = src;
    in.system_cursors = std::move(cursors);
}

}  // namespace detail

using namespace detail;

void inject_input(const InputEvent& ev) { inject_input_at(ev, clock_ms()); }

void inject_input_at(const InputEvent& ev, uint32_t time_ms) {
    // Focus changes bypass the raw queue, so they take effect ahead of events still waiting. This
    // comes before the lock because host_focus locks for itself and then activates windows
    // unlocked.
    if (ev.kind == InputKind::HostFocus) {
        host_focus(ev.focused);
        return;
    }
    Guard lock(mutex());
    InputState& in = state().input;
    RawInput r;
    r.ev = ev;
    r.time = time_ms;
    if (ev.kind == InputKind::KeyDown) ++in.keys_in;
    switch (ev.kind) {
    case InputKind::MouseMove:
        // The last valid coordinate is the size less one: on a screen 800 wide, x = 900 becomes
        // 799.
        in.cursor = {std::clamp(ev.pos.x, 0, metric(Metric::CxScreen) - 1),
                     std::clamp(ev.pos.y, 0, metric(Metric::CyScreen) - 1)};
        break;
    case InputKind::ButtonDown:
    case InputKind::ButtonUp: {
        const uint16_t vk = button_vk(ev.button);
        if (!vk) return;
        if (ev.kind == InputKind::ButtonDown) {
            // 0x80 marks the button as held and 0x01 as pressed since the last query;
            // async_key_state clears the latter. The entry is for the physical button, whatever
            // the swap setting.
            in.async[vk] |= 0x81;
        } else {
            in.async[vk] &= static_cast<uint8_t>(~0x80);
            in.release_cursor = in.cursor;
        }
        break;
    }
    case InputKind::KeyDown:
    case InputKind::KeyUp: {
        // Keeps the index into the key tables within a byte and drops the event otherwise.
        if (ev.vk == 0 || ev.vk > 0xFF) return;
        // With scan 0 the extended flag is also taken from the table, replacing the caller's.
        if (ev.scan == 0) {
            const KeyCode kc = key_code(ev.vk);
            r.ev.scan = kc.scan;
            r.ev.extended = kc.extended;
        }
        const uint16_t vk = generic_vk(ev.vk);
        // Uses the caller's key together with the completed scan code. RControl without a scan
        // code gets 0x1D and extended, so the event carries Control while both Control and
        // RControl are marked in the table.
        const uint16_t side = sided_vk(ev.vk, r.ev.scan, r.ev.extended);
        r.ev.vk = vk;
        if (ev.kind == InputKind::KeyDown) {
            // Must be read before the held bit is set below, or every press would look like a
            // repeat.
            r.repeat = (in.async[vk] & 0x80) != 0;
            if (!r.repeat) in.toggles[vk] ^= 0x01;
            for (uint16_t v : {vk, side})
                if (v) in.async[v] |= 0x81;
        } else {
            for (uint16_t v : {vk, side})
                if (v) in.async[v] &= static_cast<uint8_t>(~0x80);
        }
        break;
    }
    case InputKind::Wheel:
    case InputKind::Char:
    case InputKind::HostFocus: break;
    }
    // Stamped after the state change, so the event includes its own effect: a left press has its
    // button flag in mk and the matching release does not. Every kind of event gets the clamped
    // cursor position.
    r.pos = in.cursor;
    r.mk = mk_locked(in);
    r.alt = (in.async[Vk::Menu] & 0x80) != 0;
    r.ctrl = (in.async[Vk::Control] & 0x80) != 0;
    if (ev.kind == InputKind::MouseMove && !in.raw.empty() && in.raw.back().ev.kind == InputKind::MouseMove) {
        in.raw.back() = r;  // moves nobody has taken yet coalesce
    } else {
        in.raw.push_back(r);
    }
    // The owner is not worked out here, so all threads are woken and the ownership test is left to
    // retrieval.
    wake_all_locked();
}

// Stores a plain pointer without taking ownership. The source must stay alive until it is
// replaced, and reset_input_locked does not drop it.
void set_input_source(InputSource* source) {
    Guard lock(mutex());
    state().input.source = source;
}

int16_t async_key_state(int vk) {
    if (vk < 0 || vk > 0xFF) return 0;
    // Events that are due are injected first, so that the answer includes them.
    pump_source();
    Guard lock(mutex());
    uint8_t& v = state().input.async[static_cast<size_t>(vk)];
    const int r = ((v & 0x80) ? 0x8000 : 0) | (v & 0x01);
    // The table is shared by the desktop, so one caller's query clears the bit for all. A value of
    // 0x81 answers 0x8001 first and 0x8000 next time.
    v &= static_cast<uint8_t>(~0x01);
    return static_cast<int16_t>(r);
}

int16_t key_state(int vk) {
    if (vk < 0 || vk > 0xFF) return 0;
    ThreadQueue& q = current_queue();
    Guard lock(mutex());
    const uint8_t v = q.keys[static_cast<size_t>(vk)];
    // A held and toggled key gives 0xFF81, negative as int16_t. There is no pump here, as this
    // table follows messages rather than the hardware.
    return static_cast<int16_t>(((v & 0x80) ? 0xFF80 : 0) | (v & 0x01));
}

void keyboard_state(uint8_t out[256]) {
    ThreadQueue& q = current_queue();
    Guard lock(mutex());
    std::copy(q.keys.begin(), q.keys.end(), out);
}

void set_keyboard_state(const uint8_t in[256]) {
    ThreadQueue& q = current_queue();
    Guard lock(mutex());
    std::copy(in, in + 256, q.keys.begin());
    // Only bit 0 of the three lock keys reaches the desktop; the rest of the array affects the
    // calling thread's table alone.
    for (uint16_t vk : {Vk::Capital, Vk::NumLock, Vk::Scroll}) state().input.toggles[vk] = in[vk] & 0x01;
}

Point cursor_pos() {
    pump_source();
    Guard lock(mutex());
    return state().input.cursor;
}

Point release_pos() {
    pump_source();
    Guard lock(mutex());
    return state().input.release_cursor;
}

// Goes through injection, so the position is clamped and a move is queued for the window below,
// coalescing with a waiting one.
bool set_cursor_pos(Point screen) {
    InputEvent ev;
    ev.kind = InputKind::MouseMove;
    ev.pos = screen;
    inject_input(ev);
    return true;
}

gfx::IconId set_cursor(gfx::IconId cursor) {
    Presenter* presenter = nullptr;
    gfx::IconId old;
    {
        Guard lock(mutex());
        State& s = state();
        old = s.input.cursor_icon;
        s.input.cursor_icon = cursor;
        presenter = s.presenter;
    }
    // Called after the lock is released, so a presenter may call back into this layer, and only
    // when the cursor differs.
    if (presenter && old != cursor) presenter->cursor_changed(cursor);
    return old;
}

gfx::IconId current_cursor() {
    Guard lock(mutex());
    return state().input.cursor_icon;
}

void set_system_cursor(uint16_t id, gfx::IconId cursor) {
    Guard lock(mutex());
    state().input.system_cursors[id] = cursor;
}

gfx::IconId system_cursor(uint16_t id) {
    Guard lock(mutex());
    const auto& m = state().input.system_cursors;
    // A lookup with find adds no empty entry for an unknown number.
    const auto it = m.find(id);
    return it == m.end() ? gfx::IconId{} : it->second;
}

uint32_t double_click_time() {
    Guard lock(mutex());
    return state().input.double_click_ms;
}

void set_double_click_time(uint32_t ms) {
    Guard lock(mutex());
    state().input.double_click_ms = ms ? ms : kDefaultDoubleClickMs;
}

bool swap_buttons() {
    Guard lock(mutex());
    return state().input.swap;
}

void set_swap_buttons(bool swap) {
    Guard lock(mutex());
    // The asynchronous table is left as it is; the swap is applied where mk_locked and
    // process_mouse read the buttons.
    state().input.swap = swap;
}

bool drag_full_windows() {
    Guard lock(mutex());
    return state().input.full_drag;
}

void set_drag_full_windows(bool full) {
    Guard lock(mutex());
    state().input.full_drag = full;
}

}  // namespace plat::win
