/*
 * Serves one client at a time on a Unix socket, so that a test can wait until the desktop settles
 * and then fetch its pixels. start_test_control makes its caller the control thread;
 * serve_test_control reads and answers requests there, while a watcher thread wakes it when the
 * socket has input. An idle request stays in front over several calls: the host is synced, a quiet
 * moment is marked, and the answer goes out once screen and short timers have stayed calm since.
 * Client, requests and mark have no lock and belong to the control thread; the watcher's flags,
 * the probe lists and the last change have mutexes.
 */
#include "platform/win/host/test_control.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/thread.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/surface.h"
#include "platform/win/host/headless.h"
#include "platform/win/internal.h"

namespace plat::win {

namespace {

constexpr uint32_t kControlPollMs = 10;       // how often a thread with an idle request looks again
constexpr int kWatchSliceMs = 100;            // the watcher looks at which socket to watch this often
constexpr uint32_t kWatchedPeriodMs = 1000;   // timers up to this period may draw before idle
constexpr uint32_t kQuietFires = 2;           // fires of each such timer without a change
// Bytes of a request kept; the rest of a longer line is dropped up to its newline. A line of 80
// bytes is thus cut to 64, matches no command and is answered as unknown.
constexpr size_t kMaxLine = 64;

// A timer's fire count at the moment of the mark. Window and id together find the timer again
// later, since the queue's list may have changed by then.
struct TimerMark {
    uint32_t win = 0;
    uintptr_t id = 0;
    uint32_t fired = 0;
};

struct Control {
    int listener = -1;
    int client = -1;
    std::string path;
    uint64_t thread = 0;
    std::string partial;              // bytes of a line not yet ended
    std::deque<std::string> requests;
    bool synced = false;              // the host was asked since the front request came
    bool marked = false;              // quiet since mark_changes, with the timers as then
    uint64_t mark_changes = 0;
    std::vector<TimerMark> mark_timers;
    // The watcher: a thread that waits until the socket has something to read and then wakes
    // the control thread, which therefore sleeps until then instead of looking every few ms.
    std::atomic<int> watched{-1};     // the client, or the listener while there is none
    std::thread watcher;
    std::mutex watch_mutex;
    std::condition_variable watch_read;
    bool watching = false;            // under watch_mutex
    bool read = true;                 // the control thread read since the watcher's last wake
};

std::atomic<bool> g_control_on{false};
std::mutex g_probes_mutex;
std::vector<BusyProbe> g_busy_probes;
std::vector<StateNote> g_state_notes;

// The list is copied so that the probes run without g_probes_mutex: a probe may add or remove
// probes itself without a deadlock. A probe removed on another thread meanwhile can still be
// called from the copy.
bool probes_busy() {
    std::vector<BusyProbe> probes;
    {
        std::lock_guard<std::mutex> lock(g_probes_mutex);
        probes = g_busy_probes;
    }
    return std::any_of(probes.begin(), probes.end(), [](BusyProbe p) { return p(); });
}
// Counts flushes that changed pixels. It is compared for equality with the value kept in a mark,
// so a change is noticed even if the pixels have since gone back to what they were.
std::atomic<uint64_t> g_screen_changes{0};

// Where and when (ms of the platform clock) a flush last changed a pixel.
struct LastChange {
    int left = 0, top = 0, right = 0, bottom = 0;
    uint32_t at = 0;
};
std::mutex g_last_change_mutex;
LastChange g_last_change;

// Never deleted: destroying a Control whose watcher thread is still joinable would end the program
// through std::terminate.
Control& control() {
    static Control* const c = new Control();
    return *c;
}

bool make_address(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // Equal size is refused too, because the zero that ends the path must fit; the memset above
    // has already put it there. With Linux's 108 bytes, a path of 107 characters fits and one of
    // 108 does not.
    if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size());
    return true;
}

// Whether a live program answers at the address.
bool someone_listens(const sockaddr_un& addr) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    // A socket file left behind by a program that has ended still exists, but a connect to it is
    // refused; that is what tells it from a served one.
    const bool live = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(probe);
    return live;
}

void drop_client(Control& c) {
    // The watcher is pointed back at the listener before the client is closed, so that its next
    // look does not pick up a closed descriptor, whose number the system may give to another file.
    c.watched = c.listener;
    if (c.client >= 0) ::close(c.client);
    c.client = -1;
    c.partial.clear();
    // Unanswered requests go with their client, so the next one does not get replies it never
    // asked for. Callers that loop over the requests also end here after a failed send.
    c.requests.clear();
    c.synced = c.marked = false;
}

// A send may take only part of the data, so it goes on from where the last one stopped.
// MSG_NOSIGNAL turns a client that has gone away into a false result instead of a SIGPIPE that
// would end the program.
bool send_all(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Takes a new client and the lines it sent.
void read_requests(Control& c) {
    // A new client is accepted only when there is none; a second one waits in the listener's
    // backlog until the first is dropped. The listener is non-blocking, so with nobody waiting
    // this returns at once.
    if (c.client < 0) {
        c.client = ::accept4(c.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c.client < 0) return;
        c.watched = c.client;
    }
    char buffer[256];
    for (;;) {
        const ssize_t n = ::recv(c.client, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;  // nothing more for now
        // End of stream drops the requests too, even those read in this same call. A client must
        // therefore keep its sending side open until it has its answers.
        if (n == 0) {
            drop_client(c);
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            // A line may arrive in pieces: "id" in one read and "le\n" in the next give one
            // request "idle", because partial outlives the call.
            if (buffer[i] == '\n') {
                c.requests.push_back(c.partial);
                c.partial.clear();
            } else if (c.partial.size() < kMaxLine) {
                c.partial += buffer[i];
            }
        }
    }
}

// Runs on the watcher thread and wakes the control thread once per read: after a wake it waits for
// note_read, since poll would report the same unread bytes again and again.
void watch(Control& c) {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(c.watch_mutex);
            // What woke the control thread last is read before the socket is looked at again.
            c.watch_read.wait_for(lock, std::chrono::milliseconds(kWatchSliceMs), [&] { return c.read || !c.watching; });
            if (!c.watching) return;
            if (!c.read) continue;
        }
        // The descriptor is loaded anew each turn, so a client accepted or dropped meanwhile is
        // watched after one slice at the latest.
        pollfd p{c.watched.load(), POLLIN, 0};
        if (p.fd < 0 || ::poll(&p, 1, kWatchSliceMs) <= 0) continue;
        {
            std::lock_guard<std::mutex> lock(c.watch_mutex);
            // Cleared before the wake. If the control thread has just read the bytes anyway, the
            // wake makes it read once more and set the flag again, so the watcher is not left
            // waiting.
            c.read = false;
        }
        // watch_mutex is already released here, so the watcher never holds both mutexes and
        // imposes no order between them.
        detail::Guard lock(detail::mutex());
        detail::wake_locked(c.thread);
    }
}

void note_read(Control& c) {
    {
        std::lock_guard<std::mutex> lock(c.watch_mutex);
        c.read = true;
    }
    c.watch_read.notify_one();
}

// Nothing waits for the thread: no message, input or paint, and nothing drawn unpresented.
bool quiet_locked(const detail::ThreadQueue& q) {
    detail::State& s = detail::state();
    if (q.changed || q.quit || !q.posted.empty() || !q.input.empty() || !q.sent.empty()) return false;
    if (detail::raw_pending_locked() || !s.dirty.empty()) return false;
    Message m;
    if (detail::paint_candidate_locked(q, {}, &m)) return false;
    bool frames = false;
    // A frame still to be drawn counts only for this thread's windows that are visible through
    // their whole chain of parents; a hidden window may keep nc_dirty set and must not hold up an
    // idle answer.
    s.windows.for_each([&](const detail::Window* w) {
        if (w->thread == q.id && w->nc_dirty && detail::visible_chain_locked(w)) frames = true;
    });
    return !frames;
}

// What keeps the thread from being idle now, in words, for a test that waited in vain.
std::string busy_reasons_locked(const Control& c, const detail::ThreadQueue& q) {
    detail::State& s = detail::state();
    std::string why;
    char line[160];
    auto add = [&](const char* text) {
        if (!why.empty()) why += "; ";
        why += text;
    };
    if (q.changed) add("the queue changed");
    if (q.quit) add("a quit is pending");
    if (!q.posted.empty()) {
        std::snprintf(line, sizeof line, "%zu posted (first 0x%X to window %u)", q.posted.size(),
                      q.posted.front().id, q.posted.front().win.v);
        add(line);
    }
    if (!q.input.empty()) {
        std::snprintf(line, sizeof line, "%zu input (first 0x%X)", q.input.size(), q.input.front().id);
        add(line);
    }
    if (!q.sent.empty()) {
        std::snprintf(line, sizeof line, "%zu sent (first 0x%X)", q.sent.size(), q.sent.front()->msg);
        add(line);
    }
    if (detail::raw_pending_locked()) add("raw input pending");
    if (!s.dirty.empty()) add("drawn but not presented");
    Message m;
    if (detail::paint_candidate_locked(q, {}, &m)) {
        std::snprintf(line, sizeof line, "window %u waits for painting", m.win.v);
        add(line);
    }
    s.windows.for_each([&](const detail::Window* w) {
        if (w->thread == q.id && w->nc_dirty && detail::visible_chain_locked(w)) {
            std::snprintf(line, sizeof line, "window %u waits for its frame", w->self);
            add(line);
        }
    });
    if (c.marked && c.mark_changes != screen_changes()) add("the screen changed since the last quiet look");
    // Owned top-level windows shown (boxes and dialogs), by their captions.
    std::string shown;
    s.windows.for_each([&](const detail::Window* w) {
        if (w->owner != nullptr && w->parent == s.desktop && detail::visible_chain_locked(w))
            shown += (shown.empty() ? "boxes shown: \"" : ", \"") + w->text + "\"";
    });
    if (!shown.empty()) add(shown.c_str());
    std::snprintf(line, sizeof line,
                  "keyboard focus %u, active %u, host focus %s (changed %u times), %u key-downs in, %u dropped, %u taken:",
                  s.focus, s.active, s.input.host_focus ? "in" : "out", s.input.host_focus_changes, s.input.keys_in,
                  s.input.keys_dropped, s.input.keys_taken_count);
    std::string keys = line;
    // keys_taken is a ring of four, printed oldest first. With 6 keys taken, i runs from 2 to 5
    // and reads slots 2, 3, 0 and 1.
    for (uint32_t i = s.input.keys_taken_count > 4 ? s.input.keys_taken_count - 4 : 0; i < s.input.keys_taken_count; ++i) {
        const uint32_t k = s.input.keys_taken[i % 4];
        // Each entry is packed: the key in the low 8 bits, a 23-bit number above it and the hook
        // flag in the top bit. 0x80000141 prints as 65@1 with "(hook)" after the place.
        std::snprintf(line, sizeof line, " %u@%u(%s)%s", k & 0xFF, (k >> 8) & 0x7FFFFF, s.input.keys_taken_where[i % 4],
                      (k >> 31) != 0 ? "(hook)" : "");
        keys += line;
    }
    add(keys.c_str());
    {
        LastChange last;
        {
            std::lock_guard<std::mutex> lock(g_last_change_mutex);
            last = g_last_change;
        }
        std::snprintf(line, sizeof line, "the screen last changed %u ms ago, in (%d, %d)-(%d, %d)", clock_ms() - last.at,
                      last.left, last.top, last.right, last.bottom);
        add(line);
    }
    for (const TimerMark& t : c.mark_timers) {
        const auto it = std::find_if(q.timers.begin(), q.timers.end(),
                                     [&](const detail::TimerRec& r) { return r.win == t.win && r.id == t.id; });
        if (it != q.timers.end() && it->fired < t.fired + kQuietFires) {
            std::snprintf(line, sizeof line, "timer %zu of window %u (%u ms) fired %u of %u times since",
                          static_cast<size_t>(t.id), t.win, it->period, it->fired - t.fired, kQuietFires);
            add(line);
        }
    }
    return why;
}

// Starts the calm period afresh: from here on the screen must not change and each short timer must
// fire kQuietFires times. Timers with longer periods are left out, so one of 5000 ms does not
// delay the answer.
void mark_locked(Control& c, const detail::ThreadQueue& q) {
    c.marked = true;
    c.mark_changes = screen_changes();
    c.mark_timers.clear();
    for (const detail::TimerRec& t : q.timers)
        if (t.period <= kWatchedPeriodMs) c.mark_timers.push_back({t.win, t.id, t.fired});
}

// Every watched timer that still runs fired often enough since the mark.
bool timers_quiet_locked(const Control& c, const detail::ThreadQueue& q) {
    for (const TimerMark& m : c.mark_timers) {
        const auto it = std::find_if(q.timers.begin(), q.timers.end(),
                                     [&](const detail::TimerRec& t) { return t.win == m.win && t.id == m.id; });
        // A timer marked at 7 fires must reach 9. One that has been removed since is not found and
        // no longer counts, or it would block the answer for good.
        if (it != q.timers.end() && it->fired < m.fired + kQuietFires) return false;
    }
    return true;
}

void answer(Control& c, const std::string& request) {
    bool ok = true;
    if (request == "idle") {
        ok = send_all(c.client, "idle\n", 5);
    } else if (request == "screen") {
        const gfx::Surface& screen = gfx::screen_surface();
        const int w = screen.width(), h = screen.height();
        char head[64];
        // The reply is a text line with the size, then width times height 32-bit values in the
        // machine's byte order, without row padding. For 800 by 600 that is 1920000 bytes after
        // the newline, so the client reads by count.
        const int n = std::snprintf(head, sizeof head, "screen %d %d\n", w, h);
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) {
            uint32_t* row = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
            if (screen.bpp() == 32) std::memcpy(row, screen.row32(y), static_cast<size_t>(w) * sizeof(uint32_t));
            else
                for (int x = 0; x < w; ++x) row[x] = screen.rgb(x, y) & 0xFFFFFFu;
        }
        // Clears the top byte, which rows copied straight from a 32-bit surface may carry, so that
        // equal colours compare equal.
        for (uint32_t& p : pixels) p &= 0xFFFFFFu;
        ok = send_all(c.client, head, static_cast<size_t>(n)) &&
             send_all(c.client, pixels.data(), pixels.size() * sizeof(uint32_t));
    } else {
        ok = send_all(c.client, "unknown command\n", 16);
    }
    if (!ok) drop_client(c);
}

}  // namespace

namespace detail {

// True is returned after the host sync and after an idle answer, false otherwise. No lock is held
// while probes, notes, the host sync or the sends run.
bool serve_test_control(ThreadQueue& q, uint32_t* timeout_ms) {
    if (!g_control_on.load(std::memory_order_relaxed)) return false;
    Control& c = control();
    if (Thread::current_id() != c.thread) return false;
    read_requests(c);
    // Comes after the read: told earlier, the watcher could find the same bytes still unread and
    // wake this thread for nothing.
    note_read(c);
    // An idle request is looked at again soon; new requests wake the thread through the watcher.
    if (!c.requests.empty()) *timeout_ms = std::min(*timeout_ms, kControlPollMs);
    // "why" is answered at once wherever it stands: it asks what an unanswered idle waits for.
    if (std::find(c.requests.begin(), c.requests.end(), "why") != c.requests.end()) {
        // Several waiting "why" lines are removed together and get a single reply.
        std::erase(c.requests, std::string("why"));
        std::string why;
        if (script_pending() != 0) why = "scripted input pending";
        if (probes_busy()) why += why.empty() ? "a busy probe says yes" : "; a busy probe says yes";
        {
            Guard lock(mutex());
            const std::string more = busy_reasons_locked(c, q);
            if (!more.empty()) why += why.empty() ? more : "; " + more;
        }
        std::vector<StateNote> notes;
        {
            std::lock_guard<std::mutex> lock(g_probes_mutex);
            notes = g_state_notes;
        }
        for (StateNote note : notes) {
            char text[200] = {};
            note(text, sizeof text);
            if (text[0] != 0) why += why.empty() ? std::string(text) : "; " + std::string(text);
        }
        if (why.empty()) why = "nothing now";
        // The client takes the reply as one line, so a newline from a window caption or a note
        // must not end it early.
        for (char& ch : why)
            if (ch == '\n') ch = ' ';
        why = "why " + why + "\n";
        if (!send_all(c.client, why.data(), why.size())) drop_client(c);
    }
    // Requests other than idle are answered at once, in order.
    while (!c.requests.empty() && c.requests.front() != "idle") {
        const std::string request = c.requests.front();
        c.requests.pop_front();
        answer(c, request);
    }
    if (c.requests.empty()) return false;
    if (!c.synced) {
        // What the host sent before the request came is taken in first.
        c.synced = true;
        c.marked = false;
        HostPump* host = nullptr;
        {
            Guard lock(mutex());
            host = host_pump_locked();
        }
        if (host) host->sync();
        return true;
    }
    // The probes are asked before the desktop mutex is taken, so a probe may take it itself.
    bool quiet = script_pending() == 0 && !probes_busy();
    {
        Guard lock(mutex());
        quiet = quiet && quiet_locked(q);
        if (!quiet) {
            // Any busy moment voids the mark, so calm before and after it is not added together.
            c.marked = false;
            return false;
        }
        // The first quiet look only sets the mark, and a screen change since then sets a new one.
        // With no short timers, the next quiet look with an unchanged screen answers; a timer that
        // changes pixels at every fire keeps moving the mark.
        if (!c.marked || c.mark_changes != screen_changes()) {
            mark_locked(c, q);
            return false;
        }
        if (!timers_quiet_locked(c, q)) return false;
    }
    c.requests.pop_front();
    c.synced = c.marked = false;
    answer(c, "idle");
    // What follows is answered in the same call, with no message handled in between: for "idle"
    // then "screen", the picture is the one that was found calm. A further idle stays queued and
    // goes through its own sync and mark.
    while (c.client >= 0 && !c.requests.empty() && c.requests.front() != "idle") {
        const std::string request = c.requests.front();
        c.requests.pop_front();
        answer(c, request);
    }
    return true;
}

}  // namespace detail

bool start_test_control() {
    // An earlier control is ended first: it may hold the same path, and assigning a new thread
    // over a joinable watcher would terminate the program.
    stop_test_control();
    const char* path = std::getenv("LUMISEL_CONTROL");
    if (path == nullptr || *path == '\0') return false;
    Control& c = control();
    sockaddr_un addr;
    if (!make_address(path, &addr)) {
        std::fprintf(stderr, "the control path is too long: %s\n", path);
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    // Only a socket that no program serves any more is replaced, never another kind of file.
    struct stat st;
    // lstat does not follow links, so a symbolic link at the path is left alone even if it leads
    // to a socket.
    if (!bound && errno == EADDRINUSE && ::lstat(path, &st) == 0 && S_ISSOCK(st.st_mode) && !someone_listens(addr)) {
        ::unlink(path);
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    }
    if (!bound || ::listen(fd, 1) != 0) {
        ::close(fd);
        return false;
    }
    c.listener = fd;
    c.watched = fd;
    c.path = path;
    c.thread = Thread::current_id();
    c.watching = true;
    // Starts as true so that the watcher looks at the listener at once instead of waiting for a
    // first read.
    c.read = true;
    c.watcher = std::thread([&c] { watch(c); });
    g_control_on = true;
    return true;
}

// Must not be called with the desktop mutex held: the watcher may be waiting for it to wake the
// control thread, and the join would then never return. A second call finds the flag already off
// and does nothing.
void stop_test_control() {
    Control& c = control();
    if (!g_control_on.exchange(false)) return;
    {
        std::lock_guard<std::mutex> lock(c.watch_mutex);
        c.watching = false;
    }
    c.watch_read.notify_one();
    // The watcher may be in its poll, which the notify does not interrupt, so this can take about
    // one slice of 100 ms. The descriptors are closed only after it has ended.
    if (c.watcher.joinable()) c.watcher.join();
    drop_client(c);
    ::close(c.listener);
    ::unlink(c.path.c_str());
    c.listener = -1;
    c.path.clear();
}

bool test_control_active() { return g_control_on.load(std::memory_order_relaxed); }

// Null and repeated probes are ignored, so one remove_busy_probe undoes any number of adds.
void add_busy_probe(BusyProbe probe) {
    std::lock_guard<std::mutex> lock(g_probes_mutex);
    if (probe != nullptr && std::find(g_busy_probes.begin(), g_busy_probes.end(), probe) == g_busy_probes.end())
        g_busy_probes.push_back(probe);
}

void add_state_note(StateNote note) {
    std::lock_guard<std::mutex> lock(g_probes_mutex);
    if (note != nullptr && std::find(g_state_notes.begin(), g_state_notes.end(), note) == g_state_notes.end())
        g_state_notes.push_back(note);
}

void remove_busy_probe(BusyProbe probe) {
    std::lock_guard<std::mutex> lock(g_probes_mutex);
    std::erase(g_busy_probes, probe);
}

// May be called on any thread: the rectangle has its own mutex and the counter is atomic. Only the
// latest rectangle is kept, for the "why" text; the idle check uses the counter alone.
void note_screen_changed(int left, int top, int right, int bottom) {
    {
        std::lock_guard<std::mutex> lock(g_last_change_mutex);
        g_last_change = {left, top, right, bottom, clock_ms()};
    }
    g_screen_changes.fetch_add(1, std::memory_order_relaxed);
}

uint64_t screen_changes() { return g_screen_changes.load(std::memory_order_relaxed); }

}  // namespace plat::win
