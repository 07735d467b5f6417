// The dependency table against plain std::vector peers doing the same work. notify_<n>: one
// change told at once to a subject's n dependents, in a table that also holds 1000 other
// subjects' pairs; the peer walks a vector of the n observers calling the same update.
// deferred_<n>: n subjects each announce four deferred changes, then one flush delivers one
// update to each subject's dependent; the peer queues (subject, code) in a vector, skipping a
// subject already queued, and walks it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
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

void notifyOurs(benchmark::State& state, int dependents)
{
    FDependencies table;
    std::vector<BenchSubject> others(kOtherSubjects);
    std::vector<BenchObserver> observers(static_cast<std::size_t>(dependents));
    BenchSubject subject;
    for (BenchSubject& other : others)
        table.add(&other, &observers[0]);
    for (BenchObserver& observer : observers)
        table.add(&subject, &observer);
    for (auto _ : state)
        benchmark::DoNotOptimize(table.notify(&subject, 1));
    benchmark::DoNotOptimize(observers[0].told);
    state.SetItemsProcessed(state.iterations() * dependents);
}

void notifyVector(benchmark::State& state, int dependents)
{
    std::vector<BenchObserver> observers(static_cast<std::size_t>(dependents));
    std::vector<CmObject*> list;
    for (BenchObserver& observer : observers)
        list.push_back(&observer);
    BenchSubject subject;
    for (auto _ : state) {
        for (CmObject* observer : list)
            observer->update(&subject, 1);
        benchmark::DoNotOptimize(list.data());
    }
    benchmark::DoNotOptimize(observers[0].told);
    state.SetItemsProcessed(state.iterations() * dependents);
}

void deferredOurs(benchmark::State& state, int subjects)
{
    FDependencies table;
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

void deferredVector(benchmark::State& state, int subjects)
{
    std::vector<BenchSubject> changing(static_cast<std::size_t>(subjects));
    BenchObserver observer;
    std::vector<std::pair<CmObject*, int32_t>> queue;
    for (auto _ : state) {
        for (int round = 0; round < kChangesPerSubject; ++round) {
            for (BenchSubject& subject : changing) {
                const bool queued = std::any_of(queue.begin(), queue.end(),
                                                [&subject](const auto& q) { return q.first == &subject; });
                if (!queued)
                    queue.emplace_back(&subject, 1);
            }
        }
        for (const auto& [subject, code] : queue)
            observer.update(subject, code);
        queue.clear();
    }
    benchmark::DoNotOptimize(observer.told);
    state.SetItemsProcessed(state.iterations() * subjects);
}

[[maybe_unused]] const bool registered = [] {
    for (const int n : {1, 10, 100, 1000}) {
        const std::string count = std::to_string(n);
        benchmark::RegisterBenchmark(("notify_" + count + "/ours").c_str(), notifyOurs, n);
        benchmark::RegisterBenchmark(("notify_" + count + "/vector").c_str(), notifyVector, n);
        benchmark::RegisterBenchmark(("deferred_" + count + "/ours").c_str(), deferredOurs, n);
        benchmark::RegisterBenchmark(("deferred_" + count + "/vector").c_str(), deferredVector, n);
    }
    return true;
}();

}  // namespace
