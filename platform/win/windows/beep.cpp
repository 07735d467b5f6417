/*
 * Keeps a bounded, mutex-guarded record of beeps for later queries and passes each new beep to an
 * optional player.
 */
#include "platform/win/windows/beep.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/base/clock.h"

namespace plat::win {

namespace {

struct Beeps {
    std::mutex mutex;
    std::vector<BeepEvent> events;
    std::atomic<BeepPlayer> player{nullptr};
};

Beeps& beeps_state() {
    // Not freed, so a beep made while static objects are being destroyed still finds its state.
    static Beeps* b = new Beeps;
    return *b;
}

// The record keeps the newest events only, so a program that beeps forever stays small.
constexpr size_t kMaxRecorded = 4096;

}  // namespace

bool message_beep(uint32_t type) {
    Beeps& b = beeps_state();
    {
        std::lock_guard<std::mutex> lock(b.mutex);
        if (b.events.size() >= kMaxRecorded) b.events.erase(b.events.begin());
        b.events.push_back({type, clock_ms()});
    }
    // Runs after the lock has ended, so a player may call beeps() without deadlocking on the
    // mutex. Loading the pointer once keeps the test and the call on the same player.
    if (const BeepPlayer p = b.player.load()) p(type);
    return true;
}

std::vector<BeepEvent> beeps() {
    Beeps& b = beeps_state();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.events;
}

size_t beep_count(uint32_t type) {
    Beeps& b = beeps_state();
    std::lock_guard<std::mutex> lock(b.mutex);
    return static_cast<size_t>(
        std::count_if(b.events.begin(), b.events.end(), [&](const BeepEvent& e) { return e.type == type; }));
}

void clear_beeps() {
    Beeps& b = beeps_state();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.events.clear();
}

void set_beep_player(BeepPlayer player) { beeps_state().player.store(player); }

}  // namespace plat::win
