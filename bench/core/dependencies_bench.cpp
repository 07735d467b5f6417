// The dependency table against a peer built from the standard library with the same
// guarantees: a hash map from subject to its observers, under a mutex; a notification copies
// the observers out under the lock and calls them without it, and once anything was removed
// meanwhile looks each one up again before calling it (an earlier update may have removed and
// destroyed it). Both tables also hold 1000 other subjects' pairs.
// notify_<n>: one change told at once to a subject's n dependents.
// deferred_<n>: n subjects each announce four deferred changes, then one flush delivers one
// update to each subject's dependent and calls the subject's afterChanged; the peer queues
// (subject, code) under a mutex, skipping a subject already in its hash set, and its flush
// takes one entry at a time under the lock (so that updates may queue more) and tells it
// through the peer table.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/dependencies.h"

namespace {

constexpr int kOtherSubjects = 1000;
constexpr int kChangesPerSubject = 4;

class BenchSubject : public CmObject {
    CM_DECLARE_CLASS(BenchSubject, CmObject)
public:
    BenchSubject() = default;
    BenchSubject(const BenchSubject& other) = default;
};
CM_DEFINE_CLASS(BenchSubject, 0);

class BenchObserver : public CmObject {
    CM_DECLARE_CLASS(BenchObserver, CmObject)
public:
    BenchObserver() = default;
    BenchObserver(const BenchObserver& other) = default;
    void update(CmObject*, int32_t code) override { told += code; }
    int64_t told = 0;
};
CM_DEFINE_CLASS(BenchObserver, 0);

// The peer of the dependency table.
class PeerTable {
public:
    void add(CmObject* subject, CmObject* observer)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        observers_[subject].push_back(observer);
    }

    void remove(CmObject* subject, CmObject* observer)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = observers_.find(subject);
        if (it == observers_.end())
            return;
        auto& list = it->second;
        list.erase(std::remove(list.begin(), list.end(), observer), list.end());
        removals_.fetch_add(1, std::memory_order_release);
    }

    bool notify(CmObject* subject, int32_t code)
    {
        std::array<CmObject*, 500> local;
        std::vector<CmObject*> large;
        CmObject** copy = local.data();
        std::size_t count = 0;
        uint64_t removalsSeen = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto it = observers_.find(subject);
            if (it == observers_.end() || it->second.empty())
                return false;
            count = it->second.size();
            if (count > local.size()) {
                large.resize(count);
                copy = large.data();
            }
            std::copy(it->second.begin(), it->second.end(), copy);
            removalsSeen = removals_.load(std::memory_order_acquire);
        }
        bool lookUp = false;
        for (std::size_t i = 0; i < count; ++i) {
            lookUp = lookUp || removals_.load(std::memory_order_acquire) != removalsSeen;
            if (lookUp && !stands(subject, copy[i]))
                continue;
            copy[i]->update(subject, code);
        }
        return true;
    }

private:
    bool stands(CmObject* subject, CmObject* observer)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = observers_.find(subject);
        return it != observers_.end() && std::find(it->second.begin(), it->second.end(), observer) != it->second.end();
    }

    std::mutex mutex_;
    std::unordered_map<CmObject*, std::vector<CmObject*>> observers_;
    std::atomic<uint64_t> removals_{0};
};

// The peer of the deferred queue.
class PeerQueue {
public:
    explicit PeerQueue(PeerTable& table) : table_(table) {}

    void changedLater(CmObject* subject, int32_t code)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queued_.insert(subject).second)
            queue_.emplace_back(subject, code);
    }

    void flush()
    {
        for (;;) {
            std::pair<CmObject*, int32_t> head;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (queue_.empty())
                    return;
                head = queue_.front();
                queue_.pop_front();
                queued_.erase(head.first);
            }
            if (table_.notify(head.first, head.second))
                head.first->afterChanged();
        }
    }

private:
    PeerTable& table_;
    std::mutex mutex_;
    std::deque<std::pair<CmObject*, int32_t>> queue_;
    std::unordered_set<const CmObject*> queued_;
};

// The peer's table and queue together, with the dependency table's names.
class PeerDependencies {
public:
    void add(CmObject* subject, CmObject* observer) { table_.add(subject, observer); }
    bool notify(CmObject* subject, int32_t code) { return table_.notify(subject, code); }
    void changedLater(CmObject* subject, int32_t code) { queue_.changedLater(subject, code); }
    void flushChanges() { queue_.flush(); }

private:
    PeerTable table_;
    PeerQueue queue_{table_};
};

// A table that holds the other subjects' pairs, all with one observer.
template <class Table>
struct Filled {
    Filled()
    {
        for (BenchSubject& other : others)
            table.add(&other, &otherObserver);
    }
    Table table;
    std::vector<BenchSubject> others = std::vector<BenchSubject>(kOtherSubjects);
    BenchObserver otherObserver;
};

template <class Table>
void notifyEach(benchmark::State& state, int dependents)
{
    Filled<Table> filled;
    Table& table = filled.table;
    std::vector<BenchObserver> observers(static_cast<std::size_t>(dependents));
    BenchSubject subject;
    for (BenchObserver& observer : observers)
        table.add(&subject, &observer);
    for (auto _ : state)
        benchmark::DoNotOptimize(table.notify(&subject, 1));
    benchmark::DoNotOptimize(observers[0].told);
    state.SetItemsProcessed(state.iterations() * dependents);
}

template <class Table>
void deferredEach(benchmark::State& state, int subjects)
{
    Filled<Table> filled;
    Table& table = filled.table;
    std::vector<BenchSubject> changing(static_cast<std::size_t>(subjects));
    BenchObserver observer;
    for (BenchSubject& subject : changing)
        table.add(&subject, &observer);
    for (auto _ : state) {
        for (int round = 0; round < kChangesPerSubject; ++round) {
            for (BenchSubject& subject : changing)
                table.changedLater(&subject, 1);
        }
        table.flushChanges();
    }
    benchmark::DoNotOptimize(observer.told);
    state.SetItemsProcessed(state.iterations() * subjects);
}

[[maybe_unused]] const bool registered = [] {
    for (const int n : {1, 10, 100, 1000}) {
        const std::string count = std::to_string(n);
        benchmark::RegisterBenchmark(("notify_" + count + "/ours").c_str(), notifyEach<FDependencies>, n);
        benchmark::RegisterBenchmark(("notify_" + count + "/mutex_hash_map").c_str(), notifyEach<PeerDependencies>, n);
        benchmark::RegisterBenchmark(("deferred_" + count + "/ours").c_str(), deferredEach<FDependencies>, n);
        benchmark::RegisterBenchmark(("deferred_" + count + "/mutex_hash_set").c_str(), deferredEach<PeerDependencies>,
                                     n);
    }
    return true;
}();

}  // namespace
