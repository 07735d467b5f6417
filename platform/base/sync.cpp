/*
 * Provides synchronisation objects for threads, and a mutex that works between processes. The
 * thread objects keep their state under a short internal lock with a list of waiters: a blocked
 * thread sleeps on the list until a change of state wakes it. CriticalSection does so only while
 * virtual_active() is true and otherwise blocks on a pthread mutex. Ownership goes by thread id, 0
 * meaning nobody, except that a HandoffLock hold belongs to whoever has its token. NamedMutex is a
 * lock on a file whose name is derived from the mutex name. Timeouts and misuse are reported
 * through the last error.
 */
#include "platform/base/sync.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// The pointer refers to the string's own buffer, so it is good only while the object that owns the
// name lives and the name is unchanged.
const char* label_of(const std::string& name) { return name.empty() ? nullptr : name.c_str(); }

std::string name_or_empty(const char* name) { return name != nullptr ? name : ""; }

}  // namespace

// --- Event -----------------------------------------------------------------------------------

Event::Event(bool manual_reset, bool initially_set, const char* name)
    : manual_(manual_reset), signalled_(initially_set), name_(name_or_empty(name)) {}

// A manual-reset event stays set and releases every waiter. An auto-reset event stores its signal
// only when no waiter could take it, so two calls with nobody waiting still release just one later
// wait.
void Event::set() {
    detail::StateLock lock(mutex_);
    if (manual_) {
        signalled_ = true;
        waiters_.wake(detail::WaitList::kAll);
    } else if (waiters_.wake(1) == 0) {
        signalled_ = true;   // nobody took it: the next wait will
    }
}

void Event::reset() {
    detail::StateLock lock(mutex_);
    signalled_ = false;
}

Wait Event::wait(uint32_t timeout_ms) {
    Event* self = this;
    return wait_any(std::span<Event* const>(&self, 1), timeout_ms) == 0 ? Wait::Signalled : Wait::TimedOut;
}

Wait Event::wait_until_ns(uint64_t deadline_ns) {
    Event* self = this;
    return wait_any_until(std::span<Event* const>(&self, 1), deadline_ns) == 0 ? Wait::Signalled : Wait::TimedOut;
}

// Only looks: an auto-reset signal stays in place for the next wait.
bool Event::is_set() const {
    detail::StateLock lock(mutex_);
    return signalled_;
}

// An auto-reset set() hands its signal straight to one waiter (claiming it), so a waiter woken
// by one event can never strand the signal of another.
int wait_any(std::span<Event* const> events, uint32_t timeout_ms) {
    return wait_any_until(events, detail::deadline_after_ms(timeout_ms));
}

// Waits on several events with one waiter, which can be claimed only once, by the index of the
// event that fired. The events are visited in order, each under its own lock and never two at a
// time, so callers may pass them in any order without risking a deadlock. When several are already
// set, the lowest index normally wins. Bad arguments return the same value as a timeout; the last
// error tells them apart.
int wait_any_until(std::span<Event* const> events, uint64_t deadline_ns) {
    if (events.empty() || events.size() > kMaxWaitEvents ||
        std::find(events.begin(), events.end(), nullptr) != events.end()) {
        set_last_error(Error::InvalidParameter);
        return kWaitTimedOut;
    }
    detail::Waiter waiter(deadline_ns, {"Event", events.size() == 1 ? label_of(events[0]->name_) : "(any of several)"});
    std::array<detail::WaitNode, kMaxWaitEvents> nodes;
    size_t listed = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        Event& event = *events[i];
        detail::StateLock lock(event.mutex_);
        if (waiter.claim() != detail::Waiter::kPending) break;   // an event listed earlier fired
        if (event.signalled_) {
            // The signal is consumed only if this event won the claim. If an earlier event fired
            // in the meantime, wake fails and the signal stays for another wait.
            if (waiter.wake(static_cast<int>(i)) && !event.manual_) event.signalled_ = false;
            break;
        }
        nodes[i] = detail::WaitNode{&waiter, static_cast<int>(i), nullptr, nullptr};
        event.waiters_.add(nodes[i]);
        // Counts the nodes really added, for the clean-up below. With three events and the second
        // already set, the loop stops with listed at 1, and only the first node is removed.
        listed = i + 1;
    }
    const int claim = waiter.park();
    // The nodes and the waiter live on this stack frame, so they must be off every list before the
    // function returns, whether it was woken or timed out.
    for (size_t i = 0; i < listed; ++i) {
        detail::StateLock lock(events[i]->mutex_);
        events[i]->waiters_.remove(nodes[i]);
    }
    if (claim < 0) {
        set_last_error(Error::WaitTimeout);
        return kWaitTimedOut;
    }
    return claim;
}

// --- CriticalSection -------------------------------------------------------------------------

CriticalSection::CriticalSection(const char* name) : name_(name_or_empty(name)) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    // With priority inheritance, a low-priority holder is raised while a more urgent thread waits
    // for it. If such a mutex cannot be made, a default one takes its place.
    if (pthread_mutex_init(&host_, &attr) != 0) pthread_mutex_init(&host_, nullptr);
    pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() { pthread_mutex_destroy(&host_); }

// Nested entry is counted in depth_ and does not touch the pthread mutex, which is not recursive:
// a second lock by the same thread would block on itself. enter and the matching leave must see
// the same answer from virtual_active(), since each mode releases only what it took.
void CriticalSection::enter() {
    const uint64_t me = detail::current_thread_id();
    if (owner_.load(std::memory_order_relaxed) == me) {   // only this thread stores its own id
        depth_.fetch_add(1, std::memory_order_release);
        return;
    }
    if (detail::virtual_active()) {
        detail::StateLock lock(mutex_);
        detail::wait_locked(lock, waiters_, detail::kNoDeadline, {"critical section", label_of(name_)},
                            [&] { return owner_.load(std::memory_order_relaxed) == 0; });
        owner_.store(me, std::memory_order_relaxed);
    } else {
        pthread_mutex_lock(&host_);
        owner_.store(me, std::memory_order_relaxed);
    }
    depth_.store(1, std::memory_order_release);
}

// Same paths as enter, but a section held by another thread gives false at once, without setting
// the last error.
bool CriticalSection::try_enter() {
    const uint64_t me = detail::current_thread_id();
    if (owner_.load(std::memory_order_relaxed) == me) {
        depth_.fetch_add(1, std::memory_order_release);
        return true;
    }
    if (detail::virtual_active()) {
        detail::StateLock lock(mutex_);
        if (owner_.load(std::memory_order_relaxed) != 0) return false;
        owner_.store(me, std::memory_order_relaxed);
    } else {
        if (pthread_mutex_trylock(&host_) != 0) return false;
        owner_.store(me, std::memory_order_relaxed);
    }
    depth_.store(1, std::memory_order_release);
    return true;
}

bool CriticalSection::leave() {
    if (!owned_by_current()) {
        set_last_error(Error::NotOwner);
        return false;
    }
    if (depth_.load(std::memory_order_relaxed) > 1) {
        depth_.fetch_sub(1, std::memory_order_release);
        return true;
    }
    // Depth and owner are cleared before the section is given up. Done afterwards, these stores
    // could overwrite the values of the next owner.
    depth_.store(0, std::memory_order_release);
    if (detail::virtual_active()) {
        detail::StateLock lock(mutex_);
        owner_.store(0, std::memory_order_relaxed);
        waiters_.wake(1);
    } else {
        owner_.store(0, std::memory_order_relaxed);
        pthread_mutex_unlock(&host_);
    }
    return true;
}

int CriticalSection::depth() const { return depth_.load(std::memory_order_acquire); }

bool CriticalSection::owned_by_current() const {
    return owner_.load(std::memory_order_relaxed) == detail::current_thread_id();
}

// --- HandoffLock -----------------------------------------------------------------------------

namespace {

// Starts at 1 because id 0 means no hold. One counter serves all the locks, so a token from one
// lock does not match a hold on another.
std::atomic<uint64_t> g_next_hold{1};

}  // namespace

HandoffLock::HandoffLock(const char* name) : name_(name_or_empty(name)) {}

// Each successful lock adds one to owner_depth_, and the owner is cleared only when as many
// unlocks have followed.
void HandoffLock::lock() {
    const uint64_t me = detail::current_thread_id();
    detail::StateLock lock(mutex_);
    detail::wait_locked(lock, waiters_, detail::kNoDeadline, {"hand-off lock", label_of(name_)},
                        [&] { return free_for(me); });
    owner_ = me;
    ++owner_depth_;
    publish_depth();
}

bool HandoffLock::try_lock() {
    const uint64_t me = detail::current_thread_id();
    detail::StateLock lock(mutex_);
    if (!free_for(me)) return false;
    owner_ = me;
    ++owner_depth_;
    publish_depth();
    return true;
}

bool HandoffLock::unlock() {
    detail::StateLock lock(mutex_);
    if (owner_ == 0 || owner_ != detail::current_thread_id()) {
        set_last_error(Error::NotOwner);
        return false;
    }
    if (--owner_depth_ == 0) owner_ = 0;
    publish_depth();
    // Wakes all because the waiters want different things: some wait in lock, others in hold, and
    // a single wake could pick one whose condition is still false.
    waiters_.wake(detail::WaitList::kAll);
    return true;
}

// Takes the lock for a token instead of a thread. The owning thread may take a hold and then
// unlock: the hold stays until release gets its token, from whichever thread. Holds do not nest,
// so a second one waits even on the thread that took the first.
HoldToken HandoffLock::hold() {
    const uint64_t me = detail::current_thread_id();
    detail::StateLock lock(mutex_);
    detail::wait_locked(lock, waiters_, detail::kNoDeadline, {"hand-off lock hold", label_of(name_)},
                        [&] { return hold_ == 0 && (owner_ == 0 || owner_ == me); });
    hold_ = g_next_hold.fetch_add(1, std::memory_order_relaxed);
    publish_depth();
    return HoldToken{hold_};
}

HoldToken HandoffLock::try_hold() {
    const uint64_t me = detail::current_thread_id();
    detail::StateLock lock(mutex_);
    if (hold_ != 0 || (owner_ != 0 && owner_ != me)) return HoldToken{};
    hold_ = g_next_hold.fetch_add(1, std::memory_order_relaxed);
    publish_depth();
    return HoldToken{hold_};
}

// Checks the token, not the calling thread, which is what lets one thread take the hold and
// another end it. A used token no longer matches, so releasing it twice fails with NotOwner.
bool HandoffLock::release(HoldToken token) {
    detail::StateLock lock(mutex_);
    if (token.id == 0 || token.id != hold_) {
        set_last_error(Error::NotOwner);
        return false;
    }
    hold_ = 0;
    publish_depth();
    waiters_.wake(detail::WaitList::kAll);
    return true;
}

int HandoffLock::depth() const { return depth_.load(std::memory_order_acquire); }

// --- Semaphore -------------------------------------------------------------------------------

Semaphore::Semaphore(int32_t initial, int32_t maximum, const char* name)
    : count_(std::clamp(initial, 0, std::max(maximum, 1))), maximum_(std::max(maximum, 1)),
      name_(name_or_empty(name)) {}

Wait Semaphore::acquire(uint32_t timeout_ms) {
    // Fixed before the internal lock is taken, so time spent getting that lock counts towards the
    // timeout.
    const uint64_t deadline = detail::deadline_after_ms(timeout_ms);
    detail::StateLock lock(mutex_);
    // The condition also takes the unit, under the lock, so no other thread can slip in between
    // the test and the decrement.
    const bool got = detail::wait_locked(lock, waiters_, deadline, {"semaphore", label_of(name_)}, [&] {
        if (count_ == 0) return false;
        --count_;
        return true;
    });
    if (got) return Wait::Signalled;
    set_last_error(Error::WaitTimeout);
    return Wait::TimedOut;
}

bool Semaphore::release(int32_t n) {
    detail::StateLock lock(mutex_);
    // Compared by subtraction because count_ + n could overflow. With a maximum of 5 and a count
    // of 3, releasing 2 works; releasing 3 is refused whole and the count stays 3.
    if (n < 1 || n > maximum_ - count_) {
        set_last_error(n < 1 ? Error::InvalidParameter : Error::TooManyPosts);
        return false;
    }
    count_ += n;
    waiters_.wake(n);
    return true;
}

int32_t Semaphore::count() const {
    detail::StateLock lock(mutex_);
    return count_;
}

// --- NamedMutex ------------------------------------------------------------------------------

namespace {

constexpr size_t kMaxEncodedName = 160;   // bytes of encoded name kept before the hash

// Letters, digits, '_' and '-' stay; every other byte becomes %XX, so the result holds no
// path separator, no dot and nothing the shell or the file system treats specially.
std::string encode_name(const std::string& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (out.size() <= kMaxEncodedName) return out;
    // Long names keep a readable head and a hash of the whole name (FNV-1a, 64 bits).
    size_t cut = kMaxEncodedName;   // never inside a %XX triple
    // A literal '%' is itself encoded, so a '%' here always starts a triple. If it is the last or
    // last but one of the 160 bytes kept, the cut moves back to 159 or 158.
    if (out[cut - 1] == '%') cut -= 1;
    else if (out[cut - 2] == '%') cut -= 2;
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    // Room for '~', 16 hex digits and the terminating zero. A short name never holds a bare '~',
    // which is encoded as %7E, so it cannot equal a shortened one.
    char tail[18];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
    return out.substr(0, cut) + tail;
}

bool make_folder(const std::string& path) { return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

// The folder for lock files, made when missing; "" with the last error set when none can be had.
std::string runtime_folder() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/') {
        if (make_folder(xdg)) return xdg;
    } else if (const char* home = std::getenv("LUMISEL_HOME"); home != nullptr && home[0] != '\0') {
        const std::string folder = std::string(home) + "/run";
        if (make_folder(home) && make_folder(folder)) return folder;
    } else {
        const std::string folder = "/tmp/lumisel-" + std::to_string(getuid());
        struct stat st{};
        // /tmp is shared: the folder must be our own real directory, not someone's link.
        if (make_folder(folder) && lstat(folder.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode) && st.st_uid == getuid()) return folder;
            // Set by hand because nothing failed at system level; the shared exit below turns
            // errno into the last error.
            errno = EACCES;
        }
    }
    set_last_error(error_from_errno(errno));
    return {};
}

}  // namespace

NamedMutex::~NamedMutex() { release(); }

// The source gives up its descriptor, so only one object ever closes it and the lock is not
// dropped early.
NamedMutex::NamedMutex(NamedMutex&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

// May be called repeatedly, as -1 marks an object that owns nothing. The file stays on disk: if it
// were deleted, one process could hold the old file while another locks a new one under the same
// name.
void NamedMutex::release() {
    if (fd_ >= 0) close(fd_);   // closing the only descriptor drops the flock
    fd_ = -1;
}

std::string NamedMutex::lock_path(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    const std::string folder = runtime_folder();
    if (folder.empty()) return {};
    return folder + "/lumisel-mutex-" + encode_name(name) + ".lock";
}

// Never waits: a name held elsewhere gives AlreadyExists at once, also when the holder is another
// NamedMutex in this process, since flock belongs to the open file. What out held is released
// first, so it can take its own name again, and after a failure it owns nothing.
Error NamedMutex::create_owned(const char* name, NamedMutex& out) {
    out.release();
    const std::string path = lock_path(name);
    if (path.empty()) return last_error();
    // Close-on-exec matters for the lock itself: a started program that inherited the descriptor
    // would keep the name taken after release. O_NOFOLLOW refuses a symbolic link in place of the
    // lock file.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const Error e = error_from_errno(errno);
        set_last_error(e);
        return e;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // The error is worked out before close, which may change errno.
        const Error e = errno == EWOULDBLOCK ? Error::AlreadyExists : error_from_errno(errno);
        close(fd);
        set_last_error(e);
        return e;
    }
    out.fd_ = fd;
    set_last_error(Error::Success);
    return Error::Success;
}

}  // namespace plat
