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
// the flush every update and afterChanged, runs on the user-interface thread. The table and the
// queue have a lock each; no operation holds both, and neither is held while update or
// afterChanged runs, so a dependent may change registrations, announce changes or flush from
// there.
//
// Neither structure counts references: an object leaves the table (remove) and the queue
// (purge) before it is destroyed. What that makes safe during a notification: a dependent
// removed while its subject's dependents are being told is not told any more in that pass,
// and a subject purged while its deferred change is being delivered gets no afterChanged for
// it, so either may be destroyed by an earlier dependent's update.

#include <atomic>
#include <cstdint>
#include <unordered_set>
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
    // One deliver step of a flush that is under way (flushes nest when an update flushes).
    struct Delivery {
        CmObject* subject;
        std::atomic<bool> purged;  // the subject was purged while its dependents were told
        Delivery* outer;
    };

    // Whether the pair stands; under tableLock_.
    bool stands(CmObject* subject, CmObject* dependent) const;

    FCriticalSection tableLock_;
    CmSortedValueArray<FDependency> table_;  // all registrations
    std::atomic<uint64_t> removals_;         // removes that removed a pair, ever
    FCriticalSection queueLock_;
    CmValueList<FDependency> queue_;         // (subject, code), taken from the head
    // The subjects in queue_: a burst of changes looks here instead of walking the queue.
    std::unordered_set<const CmObject*> queued_;
    Delivery* deliveries_;                   // under queueLock_: flush steps under way
};

extern FDependencies* gDependencies;
