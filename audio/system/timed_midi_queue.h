#pragma once
// A fixed-size, time-ordered queue of small MIDI events that one thread fills and another
// drains without a lock: an instrument's MIDI events wait here with their sample time, and
// the engine's processing callback takes out, block by block, those before the block's end.
//
// All 1024 nodes are made by the constructor; nothing allocates after it. The only guard is
// an atomic busy count: a call that finds another inside gives up (a push drops its event,
// a pop answers false, a reset is skipped), so that the engine thread never waits.

#include <atomic>
#include <cstdint>

class ATimedMidiQueue {
public:
    static constexpr int32_t kNodes = 1024;

    ATimedMidiQueue();
    virtual ~ATimedMidiQueue();
    ATimedMidiQueue(const ATimedMidiQueue&) = delete;
    ATimedMidiQueue& operator=(const ATimedMidiQueue&) = delete;

    // Queues one event at `time` (samples); dropped when all nodes are taken or another
    // caller is inside. Events of one time keep their push order.
    virtual void push(int32_t value, int32_t time, uint8_t key);
    // Takes out the earliest event of `key` whose time is below `limit`; false when none
    // (or another caller is inside). Events of other keys stay queued.
    virtual bool popDue(int32_t limit, int32_t* value, int32_t* time, uint8_t key);
    // popDue repeated under one entry: up to `max` events, earliest first, into values and
    // times; the count (0 also when another caller is inside).
    virtual int32_t popAllDue(int32_t limit, int32_t* values, int32_t* times, int32_t max, uint8_t key);
    // Drops every queued event.
    virtual void reset();

protected:
    // Enters the guard: false (and the count put back) when another caller is inside.
    bool enter() { return busy_.fetch_add(1, std::memory_order_acquire) == 0 || leave(false); }
    bool leave(bool result)
    {
        busy_.fetch_sub(1, std::memory_order_release);
        return result;
    }

private:
    struct Node {
        Node* next;
        Node* previous;
        int32_t time;
        int32_t value;
        uint8_t key;
    };

    void chainFree();

    Node* storage_;
    Node* sorted_ = nullptr;
    Node* last_ = nullptr;           // the latest node of sorted_
    Node* free_ = nullptr;
    std::atomic<int32_t> busy_{0};
};
