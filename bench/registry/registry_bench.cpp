// registry_bench: reading the registry's text store (parse_store, what opening the store
// runs) with 160,000 values in one key, and with 160,000 sibling keys in the order the store
// writes them and in reverse order, each against the peer of inserting the same names into a
// std::map<std::string, ...>, measured in the same run; the shared runner prints the ratios
// (a loader that grows as n log n stays at a steady small multiple of the map; one that grows
// as n^2 does not).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/registry/store_text.h"
#include "platform/registry/tree.h"

namespace {

namespace reg = plat::reg;

constexpr int kCount = 160000;

std::vector<std::string> names(const char* prefix) {
    std::vector<std::string> out;
    out.reserve(kCount);
    char buf[32];
    for (int i = 0; i < kCount; ++i) {
        std::snprintf(buf, sizeof buf, "%s%06d", prefix, i);
        out.emplace_back(buf);
    }
    return out;
}

// One key holding every name as a dword value.
std::string values_store(const std::vector<std::string>& value_names) {
    std::string text = "lumisel-registry 1\n[CurrentUser\\Bench]\n";
    for (size_t i = 0; i < value_names.size(); ++i)
        text += "\"" + value_names[i] + "\" dword " + std::to_string(i) + "\n";
    return text + "end\n";
}

// One key line per name, all below one key.
std::string keys_store(std::vector<std::string> key_names, bool reversed) {
    if (reversed) std::reverse(key_names.begin(), key_names.end());
    std::string text = "lumisel-registry 1\n[CurrentUser\\Bench]\n";
    for (const std::string& n : key_names) text += "[CurrentUser\\Bench\\" + n + "]\n";
    return text + "end\n";
}

void load(const std::string& text) {
    reg::Tree tree;
    reg::TextProblem problem;
    if (!reg::parse_store(text, tree, problem)) std::abort();
    benchmark::DoNotOptimize(tree.roots[1]->children.size());
}

void map_inserts(const std::vector<std::string>& key_names) {
    std::map<std::string, uint32_t> map;
    uint32_t n = 0;
    for (const std::string& k : key_names) map.emplace(k, n++);
    benchmark::DoNotOptimize(map.size());
}

void run_ours(benchmark::State& state, const std::string& text, const std::vector<std::string>& key_names) {
    for (auto _ : state) load(text);
    state.counters["names"] = double(key_names.size());
}

const std::vector<std::string>& value_names() {
    static const std::vector<std::string> n = names("Value");
    return n;
}

const std::vector<std::string>& key_names() {
    static const std::vector<std::string> n = names("Key");
    return n;
}

void ValuesInOneKey_ours(benchmark::State& state) {
    static const std::string text = values_store(value_names());
    run_ours(state, text, value_names());
}

void SiblingKeys_ours(benchmark::State& state) {
    static const std::string text = keys_store(key_names(), false);
    run_ours(state, text, key_names());
}

void SiblingKeysReversed_ours(benchmark::State& state) {
    static const std::string text = keys_store(key_names(), true);
    run_ours(state, text, key_names());
}

void ValuesInOneKey_map(benchmark::State& state) {
    for (auto _ : state) map_inserts(value_names());
}

void SiblingKeys_map(benchmark::State& state) {
    for (auto _ : state) map_inserts(key_names());
}

}  // namespace

BENCHMARK(ValuesInOneKey_ours)->Name("values_in_one_key/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(ValuesInOneKey_map)->Name("values_in_one_key/std_map")->Unit(benchmark::kMillisecond);
BENCHMARK(SiblingKeys_ours)->Name("sibling_keys/ours_written_order")->Unit(benchmark::kMillisecond);
BENCHMARK(SiblingKeysReversed_ours)->Name("sibling_keys/ours_reverse_order")->Unit(benchmark::kMillisecond);
BENCHMARK(SiblingKeys_map)->Name("sibling_keys/std_map")->Unit(benchmark::kMillisecond);
