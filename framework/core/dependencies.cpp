#include "framework/core/dependencies.h"

#include <algorithm>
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
    : table_(kTableCapacity, kTableCapacity),
      removals_(0),
      head_(0),
      hints_(std::make_unique<std::atomic<const CmObject*>[]>(kHints)),
      live_(0),
      purges_(0),
      deliveries_(0)
{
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
    FLock lock(lock_);
    return table_.add(FDependency::pair(subject, dependent));
}

bool FDependencies::remove(CmObject* subject, CmObject* dependent)
{
    if (subject == nullptr && dependent == nullptr)
        return false;
    FLock lock(lock_);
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

inline bool FDependencies::stands(CmObject* subject, CmObject* dependent) const
{
    for (int32_t i = table_.indexOf(FDependency::pair(subject, nullptr));
         i >= 0 && i < table_.count() && table_.at(i).subject == subject; ++i) {
        if (table_.at(i).dependent == dependent)
            return true;
    }
    return false;
}

inline bool FDependencies::copyDependents(CmObject* subject, Dependents& out) const
{
    out.list = out.local;
    out.count = 0;
    const int32_t first = table_.indexOf(FDependency::pair(subject, nullptr));
    if (first < 0)
        return false;
    int32_t count = 0;
    while (first + count < table_.count() && table_.at(first + count).subject == subject)
        ++count;
    if (count > kLocalDependents) {
        try {
            out.large.resize(std::size_t(count));
            out.list = out.large.data();
        } catch (const std::bad_alloc&) {
            count = kLocalDependents;  // the rest hear of the next change
        }
    }
    for (int32_t i = 0; i < count; ++i)
        out.list[i] = table_.at(first + i).dependent;
    out.count = count;
    out.removalsSeen = removals_.load(std::memory_order_acquire);
    return true;
}

inline void FDependencies::tell(CmObject* subject, int32_t code, const Dependents& dependents)
{
    // Once anything was removed, each remaining dependent is looked up before it is called: it
    // may have been taken out and destroyed by an earlier update.
    bool lookUp = false;
    for (int32_t i = 0; i < dependents.count; ++i) {
        CmObject* dependent = dependents.list[i];
        lookUp = lookUp || removals_.load(std::memory_order_acquire) != dependents.removalsSeen;
        if (lookUp) {
            FLock lock(lock_);
            if (!stands(subject, dependent))
                continue;
        }
        dependent->update(subject, code);
    }
}

bool FDependencies::notify(CmObject* subject, int32_t code)
{
    if (subject == nullptr)
        return false;
    Dependents dependents;
    {
        FLock lock(lock_);
        if (!copyDependents(subject, dependents))
            return false;
    }
    tell(subject, code, dependents);
    return true;
}

// --- the queue

namespace {

std::size_t mixed(const CmObject* subject)
{
    return std::size_t((uint64_t(reinterpret_cast<uintptr_t>(subject)) >> 3) * 0x9E3779B97F4A7C15ull >> 20);
}

// Entries before this many delivered ones are dropped from the front once they are the half.
constexpr std::size_t kCompactAt = 1024;

}  // namespace

inline std::size_t FDependencies::hintOf(const CmObject* subject)
{
    return mixed(subject) & (kHints - 1);
}

inline std::size_t FDependencies::QueuedIndex::home(const CmObject* subject) const
{
    return mixed(subject) & (slots_.size() - 1);
}

inline std::size_t FDependencies::QueuedIndex::slotOf(const CmObject* subject) const
{
    std::size_t i = home(subject);
    while (slots_[i].subject != nullptr && slots_[i].subject != subject)
        i = (i + 1) & (slots_.size() - 1);
    return i;
}

void FDependencies::QueuedIndex::grow()
{
    std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2, Slot{nullptr, 0});
    old.swap(slots_);
    for (const Slot& slot : old) {
        if (slot.subject != nullptr)
            slots_[slotOf(slot.subject)] = slot;
    }
}

inline bool FDependencies::QueuedIndex::insert(const CmObject* subject, std::size_t place)
{
    if ((used_ + 1) * 2 > slots_.size())
        grow();
    Slot& slot = slots_[slotOf(subject)];
    if (slot.subject != nullptr)
        return false;
    slot = Slot{subject, place};
    ++used_;
    return true;
}

inline std::size_t FDependencies::QueuedIndex::find(const CmObject* subject) const
{
    if (used_ == 0)
        return kNone;
    const Slot& slot = slots_[slotOf(subject)];
    return slot.subject != nullptr ? slot.place : kNone;
}

inline void FDependencies::QueuedIndex::set(const CmObject* subject, std::size_t place)
{
    slots_[slotOf(subject)].place = place;
}

inline std::size_t FDependencies::QueuedIndex::erase(const CmObject* subject)
{
    if (used_ == 0)
        return kNone;
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = slotOf(subject);
    if (slots_[hole].subject == nullptr)
        return kNone;
    const std::size_t place = slots_[hole].place;
    // Backward shift: later slots of the probe that may stand in the hole move into it.
    for (std::size_t i = (hole + 1) & mask; slots_[i].subject != nullptr; i = (i + 1) & mask) {
        const std::size_t want = home(slots_[i].subject);
        // the slot stays when its home lies cyclically in (hole, i]
        const bool stays = hole <= i ? (hole < want && want <= i) : (hole < want || want <= i);
        if (!stays) {
            slots_[hole] = slots_[i];
            hole = i;
        }
    }
    slots_[hole] = Slot{nullptr, 0};
    --used_;
    return place;
}

void FDependencies::QueuedIndex::clear()
{
    if (used_ == 0)
        return;
    std::fill(slots_.begin(), slots_.end(), Slot{nullptr, 0});
    used_ = 0;
}

inline void FDependencies::unqueue(const CmObject* subject)
{
    queued_.erase(subject);
    // Read-modify-write, so that a caller who found the hint happens before whoever clears it.
    const CmObject* expected = subject;
    hints_[hintOf(subject)].compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel,
                                                    std::memory_order_relaxed);
}

void FDependencies::compact()
{
    std::size_t to = 0;
    for (std::size_t from = head_; from < queue_.size(); ++from) {
        const FDependency entry = queue_[from];
        if (entry.subject == nullptr)
            continue;
        queued_.set(entry.subject, to);
        queue_[to++] = entry;
    }
    queue_.resize(to);
    head_ = 0;
}

void FDependencies::changedLater(CmObject* subject, int32_t code)
{
    if (subject == nullptr)
        return;
    // Queued already, as a hint says: nothing to do, and no lock to take.
    std::atomic<const CmObject*>& hint = hints_[hintOf(subject)];
    const CmObject* expected = subject;
    if (hint.compare_exchange_strong(expected, subject, std::memory_order_acq_rel, std::memory_order_relaxed))
        return;
    FLock lock(lock_);
    try {
        if (queued_.insert(subject, queue_.size())) {
            try {
                queue_.push_back(FDependency::change(subject, code));
                live_.store(live_.load(std::memory_order_relaxed) + 1, std::memory_order_release);  // under lock_
            } catch (const std::bad_alloc&) {
                queued_.erase(subject);
                throw;
            }
        }
    } catch (const std::bad_alloc&) {
        return;  // lost, as when the queue cannot take it
    }
    hint.exchange(subject, std::memory_order_acq_rel);
}

void FDependencies::purge(CmObject* subject)
{
    FLock lock(lock_);
    const uint64_t number = purges_.load(std::memory_order_relaxed) + 1;
    if (deliveries_.load(std::memory_order_acquire) > 0) {
        try {
            purgeLog_.push_back(Purge{number, subject});
        } catch (const std::bad_alloc&) {
            purgeLog_.clear();  // the deliveries under way read an empty log as "purged"
            purgeLog_.shrink_to_fit();
        }
    } else {
        purgeLog_.clear();
    }
    purges_.store(number, std::memory_order_release);
    if (subject == nullptr) {
        queue_.clear();
        head_ = 0;
        queued_.clear();
        live_.store(0, std::memory_order_release);
        for (std::size_t i = 0; i < kHints; ++i) {
            if (hints_[i].load(std::memory_order_relaxed) != nullptr)
                hints_[i].exchange(nullptr, std::memory_order_acq_rel);
        }
    } else {
        const std::size_t place = queued_.find(subject);
        if (place != QueuedIndex::kNone) {
            queue_[place].subject = nullptr;  // the queue holds one per subject
            unqueue(subject);
            live_.store(live_.load(std::memory_order_relaxed) - 1, std::memory_order_release);  // under lock_
        }
    }
}

bool FDependencies::purgedSince(const CmObject* subject, uint64_t purges)
{
    FLock lock(lock_);
    // The log holds every purge made while this delivery was under way, unless it could not
    // grow: then it is empty, and the delivery counts as purged.
    if (purgeLog_.empty())
        return true;
    if (purgeLog_.front().number > purges + 1)
        return true;
    for (const Purge& purge : purgeLog_) {
        if (purge.number > purges && (purge.subject == nullptr || purge.subject == subject))
            return true;
    }
    return false;
}

bool FDependencies::flushChanges()
{
    Dependents dependents;
    // Another thread's change queued meanwhile may wait for the next flush.
    while (live_.load(std::memory_order_acquire) != 0) {
        CmObject* subject = nullptr;
        int32_t code = 0;
        uint64_t purgesSeen = 0;
        bool told = false;
        {
            FLock lock(lock_);
            while (head_ < queue_.size() && queue_[head_].subject == nullptr)
                ++head_;
            if (head_ == queue_.size()) {
                queue_.clear();
                head_ = 0;
                break;
            }
            const FDependency head = queue_[head_++];
            unqueue(head.subject);
            live_.store(live_.load(std::memory_order_relaxed) - 1, std::memory_order_release);  // under lock_
            if (head_ == queue_.size()) {
                queue_.clear();
                head_ = 0;
            } else if (head_ >= kCompactAt && head_ * 2 >= queue_.size()) {
                compact();
            }
            subject = head.subject;
            code = head.code;
            told = copyDependents(subject, dependents);
            if (told) {
                if (deliveries_.load(std::memory_order_relaxed) == 0)
                    purgeLog_.clear();
                deliveries_.fetch_add(1, std::memory_order_acq_rel);
                purgesSeen = purges_.load(std::memory_order_relaxed);
            }
        }
        if (!told)
            continue;
        tell(subject, code, dependents);
        // A subject purged while its dependents were told may be gone.
        const bool purged =
            purges_.load(std::memory_order_acquire) != purgesSeen && purgedSince(subject, purgesSeen);
        deliveries_.fetch_sub(1, std::memory_order_acq_rel);
        if (!purged)
            subject->afterChanged();
    }
    return true;
}
