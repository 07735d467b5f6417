// registry_bench: reading the registry's text store (parse_store, what opening the store
// runs) with 160,000 values in one key, and with 160,000 sibling keys in the order the store
// writes them and in reverse order, each against a peer that parses the same text and builds
// a tree of it (keys by case-folded name in a std::map, values in order, a key or value listed
// twice refused as ours refuses it), measured in the same
// run after checking that both trees hold the same keys and values; the shared runner prints
// the ratios (a loader that grows as n log n stays at a steady small multiple of the peer; one
// that grows as n^2 does not).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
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

// The peer's tree: a key's children by folded name, its values in order.
struct PeerNode {
    std::string name;
    std::vector<reg::Value> values;
    std::map<std::string, std::unique_ptr<PeerNode>> children;
};

std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

PeerNode& peer_child(PeerNode& node, std::string_view name) {
    auto [at, made] = node.children.try_emplace(folded(name));
    if (made) {
        at->second = std::make_unique<PeerNode>();
        at->second->name = std::string(name);
    }
    return *at->second;
}

// The same text as parse_store reads: key lines "[Root\a\b]" and value lines
// "\"name\" dword n" below them; nullptr when a line is not understood.
std::unique_ptr<PeerNode> peer_parse(const std::string& text) {
    auto roots = std::make_unique<PeerNode>();
    PeerNode* key = nullptr;
    // As ours: a key listed twice, or a value twice in its key, is a damaged store.
    std::set<const PeerNode*> declared;
    std::unordered_set<std::string> valueNames;
    size_t at = text.find('\n') + 1;   // the header line
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (line == "end") break;
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            std::string_view path = line.substr(1, line.size() - 2);
            key = roots.get();
            while (!path.empty()) {
                const size_t slash = path.find('\\');
                key = &peer_child(*key, path.substr(0, slash));
                path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
            }
            if (!declared.insert(key).second) return nullptr;
            valueNames.clear();
        } else if (key != nullptr && line.size() > 2 && line.front() == '"') {
            const size_t close = line.find('"', 1);
            if (close == std::string_view::npos || line.compare(close + 1, 7, " dword ") != 0) return nullptr;
            const uint32_t number = uint32_t(std::strtoul(std::string(line.substr(close + 8)).c_str(), nullptr, 10));
            reg::Value value{std::string(line.substr(1, close - 1)), 4, std::vector<uint8_t>(4)};
            if (!valueNames.insert(folded(value.name)).second) return nullptr;
            std::memcpy(value.data.data(), &number, 4);
            key->values.push_back(std::move(value));
        } else {
            return nullptr;
        }
    }
    return roots;
}

void peer_load(const std::string& text) {
    const std::unique_ptr<PeerNode> tree = peer_parse(text);
    if (!tree) std::abort();
    benchmark::DoNotOptimize(tree->children.size());
}

// Both trees hold the same keys and values below CurrentUser\Bench.
bool same_trees(const std::string& text) {
    reg::Tree ours;
    reg::TextProblem problem;
    const std::unique_ptr<PeerNode> peer = peer_parse(text);
    if (!reg::parse_store(text, ours, problem) || !peer) return false;
    const reg::Node* bench = ours.root(reg::StoredRoot::CurrentUser).find_child(reg::fold_name("Bench"));
    const PeerNode& peerBench = *peer->children.at("CURRENTUSER")->children.at("BENCH");
    if (bench == nullptr || bench->children.size() != peerBench.children.size() ||
        bench->values.size() != peerBench.values.size())
        return false;
    for (size_t i = 0; i < bench->values.size(); ++i)
        if (bench->values[i].name != peerBench.values[i].name || bench->values[i].data != peerBench.values[i].data)
            return false;
    auto peerAt = peerBench.children.begin();
    for (const auto& child : bench->children)
        if (child->name != (peerAt++)->second->name) return false;
    return true;
}

void run_peer(benchmark::State& state, const std::string& text) {
    if (!same_trees(text)) {
        state.SkipWithError("the peer's tree differs from ours");
        return;
    }
    for (auto _ : state) peer_load(text);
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

void ValuesInOneKey_peer(benchmark::State& state) {
    static const std::string text = values_store(value_names());
    run_peer(state, text);
}

void SiblingKeys_peer(benchmark::State& state) {
    static const std::string text = keys_store(key_names(), false);
    run_peer(state, text);
}

void SiblingKeysReversed_peer(benchmark::State& state) {
    static const std::string text = keys_store(key_names(), true);
    run_peer(state, text);
}

}  // namespace

BENCHMARK(ValuesInOneKey_ours)->Name("values_in_one_key/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(ValuesInOneKey_peer)->Name("values_in_one_key/map_tree_parser")->Unit(benchmark::kMillisecond);
BENCHMARK(SiblingKeys_ours)->Name("sibling_keys/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(SiblingKeys_peer)->Name("sibling_keys/map_tree_parser")->Unit(benchmark::kMillisecond);
BENCHMARK(SiblingKeysReversed_ours)->Name("sibling_keys_reversed/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(SiblingKeysReversed_peer)->Name("sibling_keys_reversed/map_tree_parser")->Unit(benchmark::kMillisecond);
