/*
 * Multiplies and divides in doubles, and runs a time-sorted singly linked list over a preallocated
 * pool. schedule moves a node from the free list to the sorted one; advance passes it to fire,
 * then gives it back. schedule and tick ask now(), while advance compares with queueTime_.
 * Relinking the sorted list raises listChanged_, which cancel watches.
 */
#include "audio/system/timed_event_queue.h"

#include <cmath>
#include <new>

namespace {

constexpr int32_t kSmallestPool = 2048;
constexpr double kQueueRoundUp = 0.499999;

} // namespace

int64_t scaleTime(int64_t a, int64_t b, int64_t c, int64_t* rest)
{
    // The reciprocal of the last divisor is kept: most callers divide by one rate again and
    // again. One per thread, as the timer and the user-interface thread both divide.
    thread_local int64_t lastDivisor = 0;
    thread_local double reciprocal = 0;
    if (c == 0) {   // nothing divides by 0: no answer, no remainder
        if (rest != nullptr) *rest = 0;
        return 0;
    }
    const double x = static_cast<double>(a) * static_cast<double>(b);
    if (c != lastDivisor) {
        lastDivisor = c;
        reciprocal = 1.0 / static_cast<double>(c);
    }
    // Slightly less than a half is added, so an exact half goes down: 7 x 1 / 2 becomes 3.999999
    // and gives 3.
    if (rest == nullptr) return static_cast<int64_t>(x * reciprocal + kQueueRoundUp);
    const int64_t q = static_cast<int64_t>(x * reciprocal);
    *rest = static_cast<int64_t>(std::fmod(x, static_cast<double>(c)));
    return q;
}

int64_t mul_div(int64_t a, int64_t b, int64_t c, int64_t* rest) { return scaleTime(a, b, c, rest); }

ATimedEventQueue::ATimedEventQueue(double interval, int32_t nodes) : interval_(interval)
{
    // A request for 5000 is tried as 5000, then 2500; 1250 is under the minimum, so the loop ends
    // with pool_ null.
    while (nodes >= kSmallestPool) {
        pool_ = new (std::nothrow) Node[static_cast<size_t>(nodes)];
        if (pool_ != nullptr) break;
        nodes /= 2;
    }
    if (pool_ == nullptr) return;
    poolSize_ = nodes;
    for (int32_t i = nodes - 1; i >= 0; --i) {
        pool_[i].next = free_;
        free_ = &pool_[i];
    }
}

ATimedEventQueue::~ATimedEventQueue() { delete[] pool_; }

void ATimedEventQueue::release(Node* node)
{
    node->next = free_;
    free_ = node;
}

int32_t ATimedEventQueue::scheduledCount() const
{
    int32_t n = 0;
    for (const Node* p = head_; p != nullptr; p = p->next) ++n;
    return n;
}

void ATimedEventQueue::schedule(double time, int32_t a, int32_t b, int32_t c, int32_t d)
{
    if (now() >= time) {
        fire(time, a, b, c, d);
        return;
    }
    Node* node = free_;
    if (node == nullptr) return;
    free_ = node->next;
    *node = Node{time, a, b, nullptr, d, c, 0};
    if (head_ == nullptr) {
        head_ = tail_ = node;
    } else if (time >= tail_->time) {
        tail_->next = node;
        tail_ = node;
    } else if (time < head_->time) {
        node->next = head_;
        head_ = node;
    } else {
        // The time lies before the tail's here, so the walk stops short of the tail and tail_
        // stays right. Adding 20 to 10, 20, 30 puts it after the old 20.
        Node* p = head_;
        while (p->next != nullptr && p->next->time <= time) p = p->next;
        node->next = p->next;
        p->next = node;
    }
    listChanged_.store(true, std::memory_order_release);
}

void ATimedEventQueue::advance(double delta)
{
    queueTime_ += delta;
    while (head_ != nullptr && head_->time <= queueTime_) {
        // The node leaves the list before fire runs, so fire may schedule or clear without
        // touching it. A cancelled node keeps its place until its time.
        Node* due = head_;
        head_ = due->next;
        if (head_ == nullptr) tail_ = nullptr;
        if (due->cancelled == 0) fire(due->time, due->a, due->b, due->c, due->d);
        release(due);
        listChanged_.store(true, std::memory_order_release);
    }
}

void ATimedEventQueue::tick(bool force)
{
    if (!ticking_ && !force) return;
    advance(0);
    while (running_) {
        const double t = now();
        // Ticks are offered up to one interval early: with interval 10 and the next tick at 100, a
        // now() of 91 passes and 90 does not. A refused tick keeps its time for a later call.
        if (!(t >= nextTickTime_ || nextTickTime_ < t + interval_)) break;
        if (!onTick(nextTickTime_, nextTickTime_ + interval_)) break;
        nextTickTime_ += interval_;
    }
}

void ATimedEventQueue::enableTicks() { ticking_ = true; }

void ATimedEventQueue::disableTicks() { ticking_ = false; }

void ATimedEventQueue::start(double time)
{
    // Old events must go first, or the advance inside tick could fire them; running_ must be set
    // before tick, or its loop offers nothing.
    clear();
    setQueueTime(time);
    running_ = true;
    tick(true);
    advance(0);
}

void ATimedEventQueue::cancel(bool cancelled, int32_t keyC, int32_t keyD)
{
    listChanged_.store(false, std::memory_order_relaxed);
    for (Node* p = head_; p != nullptr;) {
        if (p->c == keyC || p->d == keyD) p->cancelled = cancelled ? 1 : 0;
        if (listChanged_.exchange(false, std::memory_order_acq_rel)) {
            p = head_;   // the list changed under the walk: start again from its head
            continue;
        }
        p = p->next;
    }
}

void ATimedEventQueue::clear()
{
    if (head_ == nullptr) return;
    // The whole list joins the free list in one step, which relies on tail_ being its last node.
    tail_->next = free_;
    free_ = head_;
    head_ = tail_ = nullptr;
    listChanged_.store(true, std::memory_order_release);
}
