#pragma once
// The global dependency table: which objects depend on which, and the queue of deferred
// change notifications. A subject's dependents receive update(subject, code) when it
// changes, at once (notify) or at the next flush (changedLater, flushChanges). The root
// object's addDependent, removeDependent, changed and changedLater reach the one static table
// through gDependencies, which is set while that table exists.
//
// The table is one array of (subject, dependent) pairs in ascending order of the subject's
// address, so a subject's dependents are found by a binary search and stand together in the
// order they were added; the same pair may stand twice. The queue holds at most one
// (subject, code) per subject: the first code queued is the one delivered, and a subject can
// be queued again as soon as its delivery has begun.
//
// Threads: changedLater (and purge) may be called from any thread; everything else, and with
// the flush every update and afterChanged, runs on the user-interface thread. Two locks, never
// held together and never while update or afterChanged runs, so a dependent may change
// registrations, announce changes or flush from there: a plain mutex guards the table (only
// short copies and moves of pairs run under it, never a wait), and the critical section, which
// lends its priority to a holder that keeps a real-time caller of changedLater waiting,
// guards the queue.
//
// A small table of run hints remembers where a subject's pairs stood when they were last
// found; a hint is checked against the table (the pairs on both sides of the run belong to
// other subjects) before it is used, so a stale one costs only the binary search.
//
// The queue is an array taken from the front with an index of the queued subjects beside it,
// so that queuing and delivering allocate nothing once the array has grown. A subject that is
// queued already is usually recognised without taking queueLock_: a small table of hints holds
// subjects known to be queued (a hint is set and cleared under queueLock_, with the queue).
//
// Neither structure counts references: an object leaves the table (remove) and the queue
// (purge) before it is destroyed. What that makes safe during a notification: a dependent
// removed while its subject's dependents are being told is not told any more in that pass,
// and a subject purged while its deferred change is being delivered gets no afterChanged for
// it, so either may be destroyed by an earlier dependent's update.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>
#include "framework/core/locks.h"
#include "framework/core/object.h"
#include "framework/core/value_collection.h"

// A subject and a second word: a dependent in the table, a change code in the queue. Two pairs
// are equal when their subjects are; they are ordered by the subjects' addresses, unsigned.
struct FDependency {
    CmObject* subject;        // not owned
    union {
        CmObject* dependent;  // table: not owned
        int32_t code;         // queue
    };

    static FDependency pair(CmObject* subject, CmObject* dependent)
    {
        FDependency d{};
        d.subject = subject;
        d.dependent = dependent;
        return d;
    }
    static FDependency change(CmObject* subject, int32_t code)
    {
        FDependency d{};
        d.subject = subject;
        d.code = code;
        return d;
    }

    friend bool operator==(const FDependency& a, const FDependency& b) { return a.subject == b.subject; }
    friend bool operator<(const FDependency& a, const FDependency& b)
    {
        return reinterpret_cast<uintptr_t>(a.subject) < reinterpret_cast<uintptr_t>(b.subject);
    }
};

class FDependencies : public CmObject {
    CM_DECLARE_CLASS(FDependencies, CmObject)
public:
    static constexpr int32_t kTableCapacity = 500;   // pairs at first, and added on each growth
    static constexpr int32_t kLocalDependents = 500;  // dependents copied without allocating

    FDependencies();
    // An empty table: registrations belong to the table they were made in.
    FDependencies(const FDependencies& other);
    FDependencies& operator=(const FDependencies&) = delete;
    ~FDependencies() override;

    // Prints nothing.
    std::ostream& printOn(std::ostream& stream) const override;
    // The table announces no changes of its own.
    void changedLater(int32_t code) override;

    // False when either is null or the table cannot grow; the pair is recorded even when it
    // stands already, after the subject's other pairs.
    bool add(CmObject* subject, CmObject* dependent);
    // Both given: every such pair; subject null: every pair of the dependent; dependent null:
    // every pair of the subject. False only when both are null.
    bool remove(CmObject* subject, CmObject* dependent);
    // Calls update(subject, code) on the subject's dependents in the order of registration,
    // skipping those removed meanwhile; dependents added meanwhile wait for the next
    // notification. True when the subject had at least one dependent.
    bool notify(CmObject* subject, int32_t code);
    // Queues (subject, code) unless the subject is queued already; nothing for a null subject.
    // A change that cannot be queued for want of memory is lost.
    void changedLater(CmObject* subject, int32_t code);
    // Drops the subject's queued notification; a null subject empties the queue. The table
    // is untouched.
    void purge(CmObject* subject);
    // Delivers the queue, including what is queued meanwhile, until it is empty; after each
    // notification that had a dependent the subject's afterChanged runs, unless the subject was
    // purged while its dependents were told. True.
    bool flushChanges();

private:
    // A purge made while a delivery was under way: its number among all purges and its
    // subject (null: all).
    struct Purge {
        uint64_t number;
        const CmObject* subject;
    };

    // The queued subjects and their places in the queue: open addressing, linear probing.
    class QueuedIndex {
    public:
        static constexpr std::size_t kNone = ~std::size_t(0);
        // False when the subject stands already; throws bad_alloc when it cannot grow.
        bool insert(const CmObject* subject, std::size_t place);
        // The subject's place, kNone when it does not stand.
        std::size_t find(const CmObject* subject) const;
        // Takes the subject out, answering its place (kNone when it did not stand).
        std::size_t erase(const CmObject* subject);
        void set(const CmObject* subject, std::size_t place);
        void clear();

    private:
        struct Slot {
            const CmObject* subject;  // null: free
            std::size_t place;
        };
        std::size_t home(const CmObject* subject) const;
        std::size_t slotOf(const CmObject* subject) const;  // its slot or the free one ending its probe
        void grow();

        std::vector<Slot> slots_;  // a power of two, at most half of them used
        std::size_t used_ = 0;
    };

    static constexpr std::size_t kHints = 4096;  // a power of two
    static std::size_t hintOf(const CmObject* subject);

    // A subject's pairs in the table: count of them from index first.
    struct Run {
        int32_t first;
        int32_t count;
    };
    // Where a subject's pairs stood when they were last found.
    struct RunHint {
        const CmObject* subject;  // null: none
        Run run;
    };
    static constexpr std::size_t kRunHints = 256;  // a power of two

    // A subject's dependents, copied out to be told without a lock: a local list for the
    // usual subject, a block only for one with more dependents than it holds.
    struct Dependents {
        CmObject** list;
        int32_t count;
        uint64_t removalsSeen;
        CmObject* local[kLocalDependents];
        std::vector<CmObject*> large;
    };

    // Under tableLock_: the subject's pairs; a count of 0 when it has none.
    Run runOf(const CmObject* subject);
    // Takes tableLock_ and copies the subject's dependents; false when it has none.
    bool copyDependents(CmObject* subject, Dependents& out);
    // Without a lock: calls update on the copied dependents that still stand.
    void tell(CmObject* subject, int32_t code, const Dependents& dependents);
    // Whether the pair stands; takes tableLock_.
    bool stands(CmObject* subject, CmObject* dependent);
    // Under queueLock_: the subject leaves the index and the hints; its entry is left to the
    // caller.
    void unqueue(const CmObject* subject);
    // Under queueLock_: the queue from head_ on moves to the front.
    void compact();
    // Whether the subject was purged after the given count of purges; takes queueLock_.
    bool purgedSince(const CmObject* subject, uint64_t purges);

    std::mutex tableLock_;
    CmSortedValueArray<FDependency> table_;  // all registrations
    std::array<RunHint, kRunHints> runHints_;  // under tableLock_
    std::atomic<uint64_t> removals_;         // removes that removed a pair, ever
    FCriticalSection queueLock_;  // guards what follows
    // (subject, code) in the order queued, delivered from head_ on; a purged entry keeps its
    // place with a null subject.
    std::vector<FDependency> queue_;
    std::size_t head_;
    QueuedIndex queued_;  // the subjects of the live entries of queue_
    // Hints: a slot holding a subject means that it is queued (kHints slots).
    std::unique_ptr<std::atomic<const CmObject*>[]> hints_;
    std::atomic<std::size_t> live_;  // entries of queue_ with a subject; written under queueLock_
    // Purges, ever, and those made while deliveries_ was above 0 (dropped once it is 0).
    std::atomic<uint64_t> purges_;
    std::vector<Purge> purgeLog_;
    std::atomic<int32_t> deliveries_;  // deliveries under way: taken and not yet checked for purges
};

extern FDependencies* gDependencies;
