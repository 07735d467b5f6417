#include "framework/core/dependencies.h"

#include <array>
#include <new>
#include <vector>
#include "framework/core/class_registry.h"

FDependencies* gDependencies = nullptr;

namespace {

// The one table of the program, designated by gDependencies from its construction during
// static initialisation to its destruction at exit.
struct GlobalTable {
    FDependencies table;
    GlobalTable() { gDependencies = &table; }
    ~GlobalTable() { gDependencies = nullptr; }
};

GlobalTable globalTable;

}  // namespace

CM_DEFINE_CLASS(FDependencies, 0);

FDependencies::FDependencies()
    : table_(kTableCapacity, kTableCapacity), removals_(0), deliveries_(nullptr)
{
    queued_.reserve(std::size_t(kTableCapacity));
}

FDependencies::FDependencies(const FDependencies&) : FDependencies() {}

FDependencies::~FDependencies() = default;

std::ostream& FDependencies::printOn(std::ostream& stream) const
{
    return stream;
}

void FDependencies::changedLater(int32_t) {}

bool FDependencies::add(CmObject* subject, CmObject* dependent)
{
    if (subject == nullptr || dependent == nullptr)
        return false;
    FLock lock(tableLock_);
    return table_.add(FDependency::pair(subject, dependent));
}

bool FDependencies::remove(CmObject* subject, CmObject* dependent)
{
    if (subject == nullptr && dependent == nullptr)
        return false;
    FLock lock(tableLock_);
    const int32_t before = table_.count();
    // Without a subject every pair is looked at; with one, only that subject's run.
    int32_t i = subject != nullptr ? table_.indexOf(FDependency::pair(subject, nullptr)) : 0;
    if (i < 0)
        return true;
    while (i < table_.count()) {
        const FDependency& pair = table_.at(i);
        if (subject != nullptr && pair.subject != subject)
            break;
        if (dependent == nullptr || pair.dependent == dependent)
            table_.removeAt(i);
        else
            ++i;
    }
    if (table_.count() != before)
        removals_.fetch_add(1, std::memory_order_release);
    return true;
}

bool FDependencies::stands(CmObject* subject, CmObject* dependent) const
{
    for (int32_t i = table_.indexOf(FDependency::pair(subject, nullptr));
         i >= 0 && i < table_.count() && table_.at(i).subject == subject; ++i) {
        if (table_.at(i).dependent == dependent)
            return true;
    }
    return false;
}

bool FDependencies::notify(CmObject* subject, int32_t code)
{
    if (subject == nullptr)
        return false;
    // The dependents are copied out so that no lock is held while they run: a local list for
    // the usual subject, a block only for one with more dependents than it holds.
    std::array<CmObject*, kLocalDependents> local;
    std::vector<CmObject*> large;
    CmObject** dependents = local.data();
    int32_t count = 0;
    uint64_t removalsSeen = 0;
    {
        FLock lock(tableLock_);
        const int32_t first = table_.indexOf(FDependency::pair(subject, nullptr));
        if (first < 0)
            return false;
        while (first + count < table_.count() && table_.at(first + count).subject == subject)
            ++count;
        if (count > kLocalDependents) {
            try {
                large.resize(std::size_t(count));
                dependents = large.data();
            } catch (const std::bad_alloc&) {
                count = kLocalDependents;  // the rest hear of the next change
            }
        }
        for (int32_t i = 0; i < count; ++i)
            dependents[i] = table_.at(first + i).dependent;
        removalsSeen = removals_.load(std::memory_order_acquire);
    }
    // Once anything was removed, each remaining dependent is looked up before it is called: it
    // may have been taken out and destroyed by an earlier update.
    bool lookUp = false;
    for (int32_t i = 0; i < count; ++i) {
        lookUp = lookUp || removals_.load(std::memory_order_acquire) != removalsSeen;
        if (lookUp) {
            FLock lock(tableLock_);
            if (!stands(subject, dependents[i]))
                continue;
        }
        dependents[i]->update(subject, code);
    }
    return true;
}

void FDependencies::changedLater(CmObject* subject, int32_t code)
{
    if (subject == nullptr)
        return;
    FLock lock(queueLock_);
    try {
        if (!queued_.insert(subject).second)
            return;
    } catch (const std::bad_alloc&) {
        return;  // lost, as when the queue cannot take it
    }
    if (!queue_.add(FDependency::change(subject, code)))
        queued_.erase(subject);
}

void FDependencies::purge(CmObject* subject)
{
    FLock lock(queueLock_);
    if (subject == nullptr) {
        queue_.removeAll();
        queued_.clear();
    } else if (queued_.erase(subject) != 0) {
        queue_.remove(FDependency::change(subject, 0));  // the queue holds one per subject
    }
    for (Delivery* d = deliveries_; d != nullptr; d = d->outer) {
        if (subject == nullptr || d->subject == subject)
            d->purged.store(true, std::memory_order_release);
    }
}

bool FDependencies::flushChanges()
{
    Delivery delivery{nullptr, false, nullptr};
    {
        FLock lock(queueLock_);
        delivery.outer = deliveries_;
        deliveries_ = &delivery;
    }
    for (;;) {
        int32_t code = 0;
        {
            FLock lock(queueLock_);
            if (queue_.isEmpty()) {
                // Flushes of several threads may end in any order.
                Delivery** link = &deliveries_;
                while (*link != &delivery)
                    link = &(*link)->outer;
                *link = delivery.outer;
                return true;
            }
            const FDependency head = queue_.removeFirst();
            queued_.erase(head.subject);
            delivery.subject = head.subject;
            delivery.purged.store(false, std::memory_order_relaxed);
            code = head.code;
        }
        if (notify(delivery.subject, code) && !delivery.purged.load(std::memory_order_acquire))
            delivery.subject->afterChanged();
    }
}
