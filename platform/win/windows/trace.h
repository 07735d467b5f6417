#pragma once
// A record of every call of a window procedure, in the order of the calls, for tests that
// check message sequences. One trace records at a time; the calls of all threads go into it.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/types.h"

namespace plat::win {

struct TraceEntry {
    WinId win;
    uint32_t msg = 0;
    uintptr_t wp = 0;
    intptr_t lp = 0;
    intptr_t result = 0;
    bool posted = false;  // dispatched from the queue rather than sent
    int depth = 0;        // nesting of sends on the calling thread, 0 for the outermost
};

class MessageTrace {
public:
    MessageTrace();   // starts recording (replacing a trace that records)
    ~MessageTrace();  // stops
    MessageTrace(const MessageTrace&) = delete;
    MessageTrace& operator=(const MessageTrace&) = delete;

    std::vector<TraceEntry> entries() const;
    void clear();

    // Layer side: a call begins (answers its index) and ends.
    size_t begin(const TraceEntry& e);
    void end(size_t index, intptr_t result);

private:
    mutable std::mutex mutex_;
    std::vector<TraceEntry> entries_;
    size_t base_ = 0;  // index of entries_[0] among every call recorded since the start
};

// The name of a message number ("WM_PAINT"), or its number in hex when it has none.
std::string message_name(uint32_t msg);
// The number of a message name; 0 when unknown.
uint32_t message_number(std::string_view name);

}  // namespace plat::win
