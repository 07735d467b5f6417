#pragma once
// The scaled multiply-divide of the audio system's sample and time arithmetic, and a queue of
// timed events on a clock of its own.
//
// The queue holds a fixed pool of nodes, made once: scheduling takes a node from the free list
// and never allocates, so the timer thread may schedule and deliver. Scheduled events stay in
// ascending time order, events of one time in the order they came. Advancing the queue's time
// fires every event that became due; ticks are offered to the derived class at a fixed interval
// on the derived class's clock. The queue takes no lock: its owner runs it on one thread at a
// time (the audio timer under the real-time lock).

#include <atomic>
#include <cstdint>

// trunc(a x b / c + 0.499999) in double precision; with `rest`, trunc(a x b / c) and the
// remainder of a x b by c through it.
int64_t scaleTime(int64_t a, int64_t b, int64_t c, int64_t* rest = nullptr);
// The same under the name the sample arithmetic uses.
int64_t mul_div(int64_t a, int64_t b, int64_t c, int64_t* rest = nullptr);

class ATimedEventQueue {
public:
    // A pool of `nodes` events; when it cannot be had, half as many, down to 2048; below that
    // the queue has no pool and drops what it is given.
    ATimedEventQueue(double interval, int32_t nodes);
    virtual ~ATimedEventQueue();
    ATimedEventQueue(const ATimedEventQueue&) = delete;
    ATimedEventQueue& operator=(const ATimedEventQueue&) = delete;

    // Moves the queue's time on and fires what became due.
    virtual void advance(double delta);
    virtual void fire(double time, int32_t a, int32_t b, int32_t c, int32_t d) = 0;
    // Asked at each tick time; true when the tick was taken.
    virtual bool onTick(double tickTime, double nextTickTime) = 0;
    virtual double now() = 0;
    virtual void tick(bool force);
    virtual void enableTicks();
    virtual void disableTicks();
    // Drops every scheduled event and runs from `time`.
    virtual void start(double time);
    // An event already due fires at once; else it waits in the queue (dropped when no node is
    // free).
    virtual void schedule(double time, int32_t a, int32_t b, int32_t c, int32_t d);

    // Marks (or unmarks) every scheduled event whose c is keyC or whose d is keyD.
    void cancel(bool cancelled, int32_t keyC, int32_t keyD);
    // Moves every scheduled event to the free list.
    void clear();

    int32_t poolSize() const { return poolSize_; }
    int32_t scheduledCount() const;
    double queueTime() const { return queueTime_; }
    double nextTickTime() const { return nextTickTime_; }
    bool running() const { return running_; }

protected:
    struct Node {
        double time;
        int32_t a, b;
        Node* next;
        int32_t d, c;
        int16_t cancelled;
    };

    void setQueueTime(double time) { queueTime_ = nextTickTime_ = time; }
    void setRunning(bool on) { running_ = on; }
    void setTicking(bool on) { ticking_ = on; }

private:
    void release(Node* node);

    double nextTickTime_ = 0;
    double queueTime_ = 0;
    double interval_;
    Node* pool_ = nullptr;
    int32_t poolSize_ = 0;
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    Node* free_ = nullptr;
    bool running_ = false;
    bool ticking_ = false;
    std::atomic<bool> listChanged_{false};
};
