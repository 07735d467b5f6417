// Fuzz target of the single-instance hand-over: the bytes are what a second process sends the
// first instance's listener (a 4-byte length, then the text), written raw to its socket. A
// text taken arrives at the window unchanged, and is read as a file name by the open
// command's name matching. Anything else aborts, as do crashes, leaks and sanitizer reports.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win/win.h"
#include "platform/win/windows/single_instance.h"
#include "shell/commands/file_menu.h"
#include "song/files/file_stream.h"

namespace {

namespace pw = plat::win;

constexpr uint32_t kHandOverMsg = pw::Msg::App;
constexpr const char* kTargetClass = "HandOverTarget";

// The first instance, serving a window of the desktop; null when it cannot be had.
pw::SingleInstance* first_instance(const std::string& program, pw::WinId* target) {
    if (!pw::start_headless()) return nullptr;
    pw::ClassInfo c;
    c.name = kTargetClass;
    c.proc = pw::default_window_proc;
    if (pw::register_class(c) == 0) return nullptr;
    pw::CreateInfo ci;
    ci.class_name = kTargetClass;
    ci.style = pw::Style::OverlappedWindow;
    *target = pw::create_window(ci);
    auto* instance = new pw::SingleInstance;
    if (!*target || instance->acquire(program) != plat::Error::Success || !instance->serve(kTargetClass, kHandOverMsg)) {
        delete instance;
        return nullptr;
    }
    return instance;
}

// One peer: the bytes, then the end of its sending; the listener's answer byte, or 0.
char send_raw(const std::string& socket_path, const uint8_t* data, size_t size) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) std::abort();
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, socket_path.c_str(), socket_path.size() + 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) std::abort();
    for (size_t sent = 0; sent < size;) {
        const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) std::abort();
        sent += size_t(n);
    }
    shutdown(fd, SHUT_WR);
    // The listener answers or closes the connection, and posts the text before it answers:
    // waiting for either keeps one input's text from reaching the next (a hang is the
    // fuzzer's time-out, whose alarm interrupts the wait now and then).
    char reply = 0;
    ssize_t got;
    while ((got = read(fd, &reply, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1) reply = 0;
    close(fd);
    return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string program = "lumisel-hand-over-fuzz-" + std::to_string(getpid());
    static pw::WinId target;
    static pw::SingleInstance* const instance = first_instance(program, &target);
    static const std::string socket_path = pw::instance_socket_path(program);
    if (instance == nullptr || socket_path.empty()) std::abort();

    const char reply = send_raw(socket_path, data, size);
    uint32_t n = 0;
    for (size_t i = 0; i < 4 && i < size; ++i) n |= static_cast<uint32_t>(data[i]) << (8 * i);
    const bool whole = size >= 4 && n <= pw::kMaxHandOverText && size - 4 >= n;
    if (reply == 'A' && !whole) std::abort();

    pw::Message m;
    bool seen = false;
    while (pw::peek_message(m, target, kHandOverMsg, kHandOverMsg, pw::Pm::Remove)) {
        std::string text;
        if (!pw::take_hand_over(m.lp, &text) || seen) std::abort();
        seen = true;
        if (text != std::string(reinterpret_cast<const char*>(data) + 4, n)) std::abort();
        char path[kSongPathLength + 1];
        for (const char* pattern : {"*.all", "*.arr", "*.mid", "*.prt", "*.bmp", "*.wav"})
            if (match_extension(text.c_str(), pattern, path) != 0 && std::strlen(path) > kSongPathLength) std::abort();
    }
    if (seen != (reply == 'A')) std::abort();
    return 0;
}
