/*
 * Holds a per-user, per-program mutex and a Unix stream socket through which a later process
 * passes a short text to the process that got there first. acquire takes the mutex and opens the
 * socket, serve starts a thread that answers one peer at a time, and release undoes both in
 * reverse order. On the other side hand_over connects, sends a length and the text, and reads one
 * byte of reply. An accepted text waits in a process-wide table under a token that is posted to a
 * window and redeemed through take_hand_over.
 */
#include "platform/win/windows/single_instance.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/base/clock.h"
#include "platform/base/thread.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"

namespace plat::win {

namespace {

// One deadline of this length covers a peer's whole exchange, so sending a byte now and then does
// not extend it.
constexpr uint32_t kPeerTimeoutMs = 2000;  // a peer that stalls longer is dropped
constexpr uint32_t kRetryMs = 20;          // between connection attempts
constexpr char kAccepted = 'A';
constexpr char kRefused = 'N';

// Records the error and answers it, so that a failing path is a single return statement.
Error fail(Error e) {
    set_last_error(e);
    return e;
}

std::string mutex_name(std::string_view program) {
    return "instance-" + std::string(program) + "-" + std::to_string(getuid());
}

// The folder of the sockets beside the mutex files, made when missing. It must be the user's
// own real folder and closed to everybody else, since anyone who can reach a socket there can
// connect to it.
std::string socket_folder(std::string_view program, Error* error) {
    // The mutex's lock file is only asked for its path here; its folder is where the socket folder
    // goes.
    const std::string lock = NamedMutex::lock_path(mutex_name(program).c_str());
    if (lock.empty()) {
        *error = last_error();
        return {};
    }
    const std::string folder = lock.substr(0, lock.rfind('/')) + "/lumisel-instances";
    // EEXIST is the normal case after the first run; whatever already bears the name is judged by
    // the lstat below.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = error_from_errno(errno);
        return {};
    }
    struct stat st{};
    // lstat does not follow a symbolic link, so a link to a folder fails S_ISDIR. A folder of the
    // user's with mode 0755 has the bits 055 open to others and is set to 0700; if that fails, the
    // folder is not used.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)) {
        *error = Error::AccessDenied;
        return {};
    }
    return folder;
}

// The socket of a program: a hash of its name keeps the path short enough for any name.
std::string socket_path(std::string_view program, Error* error) {
    const std::string folder = socket_folder(program, error);
    if (folder.empty()) return {};
    uint64_t hash = 1469598103934665603ull;  // FNV-1a, 64 bits
    for (unsigned char c : program) hash = (hash ^ c) * 1099511628211ull;
    // The name is always 22 characters: a slash, 16 hex digits and ".sock".
    char name[32];
    std::snprintf(name, sizeof name, "/%016llx.sock", static_cast<unsigned long long>(hash));
    const std::string path = folder + name;
    // The path must leave room for its terminating zero. With the 108 bytes sun_path has on Linux,
    // 107 characters fit, which leaves 85 for the folder.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        *error = Error::FilenameTooLong;
        return {};
    }
    return path;
}

// Copies the terminator too, and relies on socket_path having checked the length.
sockaddr_un address_of(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return a;
}

// The kernel supplies these credentials, so the peer cannot state a user of its own choosing. A
// failed query counts as another user.
bool same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

enum class Io { Done, TimedOut, Failed };

// Waits for the socket to be ready within the deadline.
Io ready(int fd, short events, const Deadline& deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        // The time left is worked out anew each round, so an interrupting signal does not lengthen
        // the wait. A poll that runs out comes back here and finds 0 left.
        const uint32_t left = deadline.remaining_ms();
        if (left == 0) return Io::TimedOut;
        const int r = poll(&p, 1, static_cast<int>(left));
        // A hang-up or socket error also ends the wait as Done; the read or send that follows then
        // reports it.
        if (r > 0) return Io::Done;
        if (r < 0 && errno != EINTR) return Io::Failed;
    }
}

// Reads exactly n bytes, however they are split up on the way. The peer closing early is a
// failure, and n = 0 is Done without touching the socket.
Io read_all(int fd, void* data, size_t n, const Deadline& deadline) {
    auto* p = static_cast<uint8_t*>(data);
    while (n > 0) {
        if (const Io io = ready(fd, POLLIN, deadline); io != Io::Done) return io;
        const ssize_t got = read(fd, p, n);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return Io::Failed;
        if (got > 0) {
            p += got;
            n -= static_cast<size_t>(got);
        }
    }
    return Io::Done;
}

Io write_all(int fd, const void* data, size_t n, const Deadline& deadline) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        if (const Io io = ready(fd, POLLOUT, deadline); io != Io::Done) return io;
        // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would by
        // default end the process.
        const ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
        if (put < 0 && errno != EINTR && errno != EAGAIN) return Io::Failed;
        if (put > 0) {
            p += put;
            n -= static_cast<size_t>(put);
        }
    }
    return Io::Done;
}

// The texts handed over and not yet taken, by token.
struct Texts {
    std::mutex mutex;
    std::map<uint32_t, std::string> live;
    uint32_t next = 1;
};

Texts& texts() {
    // Allocated once and not destroyed, so the table stays usable for threads that still run while
    // static objects are torn down at exit.
    static Texts* const t = new Texts();
    return *t;
}

uint32_t store_text(std::string text) {
    Texts& t = texts();
    std::lock_guard<std::mutex> lock(t.mutex);
    const uint32_t token = t.next;
    // Tokens run from 1 to 0x7FFFFFFF and then start at 1 again, so they stay positive in a signed
    // 32-bit value and 0 is never given out. take_hand_over checks the same range.
    t.next = t.next == 0x7FFFFFFF ? 1 : t.next + 1;
    t.live[token] = std::move(text);
    return token;
}

}  // namespace

// State of the serving thread. The fields are filled in before the thread starts and not changed
// while it runs, so run reads them without a lock. listen_fd is borrowed from SingleInstance,
// which closes it.
struct SingleInstance::Listener {
    std::string window_class;
    uint32_t message = 0;
    int listen_fd = -1;
    int stop[2] = {-1, -1};  // a byte written to stop[1] ends the thread
    std::unique_ptr<Thread> thread;

    ~Listener() {
        // There is no thread when its creation failed; only the pipe is closed then. Otherwise the
        // join must come before the closing, because run polls stop[0]. A peer being answered is
        // finished first.
        if (thread) {
            const char c = 0;
            (void)!write(stop[1], &c, 1);
            thread->join();
        }
        for (int fd : stop)
            if (fd >= 0) close(fd);
    }

    bool deliver(std::string text) const {
        const WinId win = find_window(window_class, "");
        if (!win) return false;
        // Stored before posting, since the window may handle the message and redeem the token
        // before post_message returns.
        const uint32_t token = store_text(std::move(text));
        if (post_message(win, message, 0, static_cast<intptr_t>(token))) return true;
        std::string dropped;
        // Nobody will get this token after a failed post, so the text is taken out again and does
        // not stay in the table.
        take_hand_over(token, &dropped);
        return false;
    }

    // One peer: its length-prefixed text in, one byte of answer out.
    void answer(int fd) const {
        if (!same_user(fd)) return;
        const Deadline deadline(kPeerTimeoutMs);
        uint8_t head[4];
        if (read_all(fd, head, sizeof head, deadline) != Io::Done) return;
        // Lowest byte first: 2C 01 00 00 gives 44 + 256 = 300. The top byte is cast before its
        // shift so that it cannot run into the sign bit of an int.
        const uint32_t n = head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24;
        bool ok = false;
        // Checked before the buffer is made, so the length a peer claims cannot cause a large
        // allocation. A longer text is refused without being read.
        if (n <= kMaxHandOverText) {
            std::string text(n, '\0');
            if (read_all(fd, text.data(), n, deadline) != Io::Done) return;
            ok = deliver(std::move(text));
        }
        const char reply = ok ? kAccepted : kRefused;
        write_all(fd, &reply, 1, deadline);
    }

    // Sleeps without a time-out until a peer or the stop byte arrives. Stop is looked at first, so
    // waiting peers do not delay the end; those not yet accepted stay in the socket's backlog.
    int run() const {
        for (;;) {
            pollfd fds[2] = {{listen_fd, POLLIN, 0}, {stop[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return 1;
            }
            if (fds[1].revents) return 0;
            if (!(fds[0].revents & POLLIN)) continue;
            const int peer = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            answer(peer);
            close(peer);
        }
    }
};

SingleInstance::SingleInstance() = default;

SingleInstance::~SingleInstance() { release(); }

Error SingleInstance::acquire(std::string_view program) {
    // A second acquire on the same object gives up what it held, serving included, even if the new
    // attempt then fails.
    release();
    if (program.empty()) return fail(Error::InvalidParameter);
    Error error = Error::Success;
    const std::string path = socket_path(program, &error);
    if (path.empty()) return fail(error);
    if (const Error e = NamedMutex::create_owned(mutex_name(program).c_str(), mutex_); e != Error::Success) return e;
    // The mutex is ours, so a socket file there was left by an instance that died.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        const Error e = error_from_errno(errno);
        mutex_.release();
        return fail(e);
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = address_of(path);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        // errno is saved before close, which may overwrite it.
        const Error e = error_from_errno(errno);
        if (fd >= 0) close(fd);
        mutex_.release();
        return fail(e);
    }
    // Set only once everything has succeeded, because held, serve and release all take a
    // non-negative descriptor as the sign of ownership.
    listen_fd_ = fd;
    socket_path_ = path;
    set_last_error(Error::Success);
    return Error::Success;
}

bool SingleInstance::serve(std::string_view window_class, uint32_t message) {
    if (listen_fd_ < 0 || listener_) {
        set_last_error(Error::InvalidFunction);
        return false;
    }
    auto l = std::make_unique<Listener>();
    l->window_class = std::string(window_class);
    l->message = message;
    l->listen_fd = listen_fd_;
    if (pipe2(l->stop, O_CLOEXEC) != 0) {
        set_last_error(error_from_errno(errno));
        return false;
    }
    // The Listener lives on the heap, so this pointer stays valid when the unique_ptr is moved
    // into listener_.
    const Listener* self = l.get();
    l->thread = Thread::create("instance", [self] { return self->run(); });
    if (!l->thread) return false;
    listener_ = std::move(l);
    return true;
}

void SingleInstance::release() {
    // Ends and joins the thread first, as it still polls listen_fd_. Calling release again, or
    // without an acquire, finds nothing to close.
    listener_.reset();
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        unlink(socket_path_.c_str());  // before the mutex goes, so no newer instance's socket is hit
    }
    listen_fd_ = -1;
    socket_path_.clear();
    mutex_.release();
}

Error hand_over(std::string_view program, std::string_view text, uint32_t timeout_ms) {
    if (program.empty() || text.size() > kMaxHandOverText) return fail(Error::InvalidParameter);
    Error error = Error::Success;
    const std::string path = socket_path(program, &error);
    if (path.empty()) return fail(error);
    // The one deadline covers connecting, sending and waiting for the reply.
    const Deadline deadline(timeout_ms);
    const sockaddr_un addr = address_of(path);
    int fd = -1;
    for (;;) {
        // Each attempt gets a fresh socket, as the one whose connect failed has been closed.
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail(error_from_errno(errno));
        if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
        const int err = errno;
        close(fd);
        // The first instance may be about to listen: it is tried again until the time-out.
        if (err != ENOENT && err != ECONNREFUSED && err != EAGAIN) return fail(error_from_errno(err));
        const uint32_t left = deadline.remaining_ms();
        if (left == 0) return fail(err == ENOENT ? Error::FileNotFound : Error::WaitTimeout);
        // Sleeps no longer than the time left: with 7 ms remaining it waits 7, not 20.
        sleep_ms(std::min(left, kRetryMs));
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    if (!same_user(fd)) return fail(Error::AccessDenied);
    std::string message(4, '\0');
    const auto n = static_cast<uint32_t>(text.size());
    // Writes the length lowest byte first, as Listener::answer reads it, whatever the machine's
    // byte order.
    for (int i = 0; i < 4; ++i) message[static_cast<size_t>(i)] = static_cast<char>(n >> (8 * i));
    message += text;
    char reply = 0;
    Io io = write_all(fd, message.data(), message.size(), deadline);
    if (io == Io::Done) io = read_all(fd, &reply, 1, deadline);
    if (io == Io::TimedOut) return fail(Error::WaitTimeout);
    if (io == Io::Failed) return fail(Error::BrokenPipe);
    if (reply != kAccepted) return fail(Error::AccessDenied);
    set_last_error(Error::Success);
    return Error::Success;
}

bool take_hand_over(intptr_t token, std::string* text) {
    // The range is checked before the cast to 32 bits, which would otherwise turn 0x100000001 into
    // the valid token 1.
    if (token <= 0 || token > 0x7FFFFFFF) return false;
    Texts& t = texts();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.live.find(static_cast<uint32_t>(token));
    if (it == t.live.end()) return false;
    // A null text still spends the token; the stored text is then dropped.
    if (text) *text = std::move(it->second);
    t.live.erase(it);
    return true;
}

// Goes through socket_path, so asking for the path also creates the folder when it is missing.
std::string instance_socket_path(std::string_view program) {
    Error error = Error::Success;
    std::string path = socket_path(program, &error);
    if (path.empty()) set_last_error(error);
    return path;
}

}  // namespace plat::win
