#pragma once
// One running instance per program and user, with a synchronous hand-over from a second one.
//
// The first instance owns a named mutex of the program and the user and listens on a local
// socket in a folder of the runtime folder that only the user can enter. A second instance
// finds the mutex taken, connects, sends its text (a command-line file path) and waits for
// the answer; the first instance posts the text to a window it names and answers once the
// message is queued. The text travels in a table of this unit: the message carries a token
// that the window redeems once (take_hand_over), so it survives the queue and a forged token
// reads nothing.
// A socket file left by an instance that died is removed by the next first instance (the
// mutex is free then, so nobody listens on it). Both ends check that the other runs as the
// same user; the text is at most kMaxHandOverText bytes, and a peer that sends more, or
// stalls, is answered with a refusal or dropped.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/sync.h"

namespace plat::win {

inline constexpr uint32_t kHandOverTimeoutMs = 5000;
inline constexpr size_t kMaxHandOverText = 4096;  // bytes

class SingleInstance {
public:
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Success: this process is the first instance and listens from now on (hand-overs wait
    // until serve). AlreadyExists: another instance runs. Other errors: no mutex or socket
    // could be had (AccessDenied for a folder that is not the user's own).
    Error acquire(std::string_view program);
    // From now on each text handed over is posted to the top-level window of class
    // window_class as `message` (wParam 0, lParam a token for take_hand_over); a hand-over
    // while no such window exists is refused. False when not acquired or already serving.
    bool serve(std::string_view window_class, uint32_t message);
    // Stops listening, removes the socket and releases the mutex.
    void release();
    bool held() const { return listen_fd_ >= 0; }

private:
    struct Listener;
    NamedMutex mutex_;
    int listen_fd_ = -1;
    std::string socket_path_;
    std::unique_ptr<Listener> listener_;
};

// The second instance's side: hands the text to the first instance and waits at most
// timeout_ms ms for its answer. Success: it took the text. WaitTimeout: no answer in time
// (the caller may go on on its own); FileNotFound: no instance listens; AccessDenied: it
// refused the text, or it is not the same user's; InvalidParameter: the text is too long.
Error hand_over(std::string_view program, std::string_view text, uint32_t timeout_ms = kHandOverTimeoutMs);

// The text a hand-over message carries; the token is spent by it. False for a spent or
// unknown token.
bool take_hand_over(intptr_t token, std::string* text);

// The socket of a program's first instance ("" when the folder cannot be had).
std::string instance_socket_path(std::string_view program);

}  // namespace plat::win
