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
      runHints_{},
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
    std::lock_guard<std::mutex> lock(tableLock_);
    return table_.add(FDependency::pair(subject, dependent));
}

bool FDependencies::remove(CmObject* subject, CmObject* dependent)
{
    if (subject == nullptr && dependent == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(tableLock_);
    const int32_t before = table_.count();
    // Without a subject every pair is looked at; with one, only that subject's run.
    int32_t i = 0;
    if (subject != nullptr) {
        const Run run = runOf(subject);
        if (run.count == 0)
            return true;
        i = run.first;
    }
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

namespace {

std::size_t mixed(const CmObject* subject)
{
    return std::size_t((uint64_t(reinterpret_cast<uintptr_t>(subject)) >> 3) * 0x9E3779B97F4A7C15ull >> 20);
}

}  // namespace

inline FDependencies::Run FDependencies::runOf(const CmObject* subject)
{
    // The pairs stand in one block, so table_.at(i) and the pairs after it can be read in place.
    const int32_t total = table_.count();
    const FDependency* const pairs = total > 0 ? &table_.at(0) : nullptr;
    const auto before = [&](int32_t i) { return i == 0 || pairs[i - 1].subject != subject; };
    RunHint& hint = runHints_[mixed(subject) & (kRunHints - 1)];
    if (hint.subject == subject) {
        const Run run = hint.run;
        const int32_t end = run.first + run.count;
        // Sorted: a run whose ends are the subject's and whose neighbours are not is all of it.
        if (end <= total && pairs[run.first].subject == subject && pairs[end - 1].subject == subject &&
            before(run.first) && (end == total || pairs[end].subject != subject))
            return run;
    }
    const int32_t first = table_.indexOf(FDependency::pair(const_cast<CmObject*>(subject), nullptr));
    if (first < 0)
        return Run{0, 0};
    int32_t end = first + 1;
    while (end < total && pairs[end].subject == subject)
        ++end;
    hint = RunHint{subject, Run{first, end - first}};
    return hint.run;
}

inline bool FDependencies::stands(CmObject* subject, CmObject* dependent)
{
    std::lock_guard<std::mutex> lock(tableLock_);
    const Run run = runOf(subject);
    for (int32_t i = run.first; i < run.first + run.count; ++i) {
        if (table_.at(i).dependent == dependent)
            return true;
    }
    return false;
}

inline bool FDependencies::copyDependents(CmObject* subject, Dependents& out)
{
    out.list = out.local;
    out.count = 0;
    std::lock_guard<std::mutex> lock(tableLock_);
    const Run run = runOf(subject);
    if (run.count == 0)
        return false;
    int32_t count = std::min(run.count, kLocalDependents);
    if (run.count > kLocalDependents) {
        try {
            out.large.resize(std::size_t(run.count));
            out.list = out.large.data();
            count = run.count;
        } catch (const std::bad_alloc&) {
            // the rest hear of the next change
        }
    }
    const FDependency* const pairs = &table_.at(run.first);
    CmObject** const list = out.list;
    for (int32_t i = 0; i < count; ++i)
        list[i] = pairs[i].dependent;
    out.count = count;
    out.removalsSeen = removals_.load(std::memory_order_acquire);
    return true;
}

inline void FDependencies::tell(CmObject* subject, int32_t code, const Dependents& dependents)
{
    CmObject* const* const list = dependents.list;
    const int32_t count = dependents.count;
    const uint64_t removalsSeen = dependents.removalsSeen;
    int32_t i = 0;
    // Until anything is removed every copied dependent stands.
    for (; i < count && removals_.load(std::memory_order_acquire) == removalsSeen; ++i)
        list[i]->update(subject, code);
    // From then on each is looked up before it is called: it may have been taken out and
    // destroyed by an earlier update.
    for (; i < count; ++i) {
        if (stands(subject, list[i]))
            list[i]->update(subject, code);
    }
}

bool FDependencies::notify(CmObject* subject, int32_t code)
{
    if (subject == nullptr)
        return false;
    Dependents dependents;
    if (!copyDependents(subject, dependents))
        return false;
    tell(subject, code, dependents);
    return true;
}

// --- the queue

namespace {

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
    FLock lock(queueLock_);
    try {
        if (queued_.insert(subject, queue_.size())) {
            try {
                queue_.push_back(FDependency::change(subject, code));
                live_.store(live_.load(std::memory_order_relaxed) + 1, std::memory_order_release);  // under queueLock_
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
    FLock lock(queueLock_);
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
            live_.store(live_.load(std::memory_order_relaxed) - 1, std::memory_order_release);  // under queueLock_
        }
    }
}

bool FDependencies::purgedSince(const CmObject* subject, uint64_t purges)
{
    FLock lock(queueLock_);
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
        bool purged = false;
        {
            FLock lock(queueLock_);
            while (head_ < queue_.size() && queue_[head_].subject == nullptr)
                ++head_;
            if (head_ == queue_.size()) {
                queue_.clear();
                head_ = 0;
                break;
            }
            const FDependency head = queue_[head_++];
            unqueue(head.subject);
            live_.store(live_.load(std::memory_order_relaxed) - 1, std::memory_order_release);  // under queueLock_
            if (head_ == queue_.size()) {
                queue_.clear();
                head_ = 0;
            } else if (head_ >= kCompactAt && head_ * 2 >= queue_.size()) {
                compact();
            }
            subject = head.subject;
            code = head.code;
            // The delivery counts from here, so that a purge made from now on is seen.
            if (deliveries_.load(std::memory_order_relaxed) == 0)
                purgeLog_.clear();
            deliveries_.fetch_add(1, std::memory_order_acq_rel);
            purgesSeen = purges_.load(std::memory_order_relaxed);
        }
        if (copyDependents(subject, dependents)) {
            tell(subject, code, dependents);
            // A subject purged while its dependents were told may be gone.
            purged = purges_.load(std::memory_order_acquire) != purgesSeen && purgedSince(subject, purgesSeen);
            told = true;
        }
        deliveries_.fetch_sub(1, std::memory_order_acq_rel);
        if (told && !purged)
            subject->afterChanged();
    }
    return true;
}
