// Fuzz target of the registry's text store: the input is a store file, read by parse_store as
// the file store reads it. A store that is read is written by format_store and read again: the
// second tree must hold exactly the keys (names, case and order), values (names, types and
// bytes) of the first, and writing it again must give the same text; anything else aborts, as
// it would change a user's settings on the next unrelated write. Refusals are fine; crashes,
// hangs and sanitizer reports are not.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/store_text.h"
#include "platform/registry/tree.h"

namespace reg = plat::reg;

namespace {

bool same_values(const reg::Node& a, const reg::Node& b) {
    if (a.values.size() != b.values.size()) return false;
    for (size_t i = 0; i < a.values.size(); ++i)
        if (a.values[i].name != b.values[i].name || a.values[i].type != b.values[i].type ||
            a.values[i].data != b.values[i].data)
            return false;
    return true;
}

// Walks both trees side by side, without recursion (keys may be 512 levels deep).
bool same_tree(const reg::Tree& a, const reg::Tree& b) {
    std::vector<std::pair<const reg::Node*, const reg::Node*>> todo;
    for (int i = 0; i < reg::kStoredRoots; ++i) todo.emplace_back(a.roots[i].get(), b.roots[i].get());
    while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        if (x->name != y->name || x->depth != y->depth || !same_values(*x, *y) ||
            x->children.size() != y->children.size())
            return false;
        for (size_t i = 0; i < x->children.size(); ++i) todo.emplace_back(x->children[i].get(), y->children[i].get());
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    reg::Tree first;
    reg::TextProblem problem;
    if (!reg::parse_store(text, first, problem)) {
        if (problem.line < 1 || problem.what.empty()) std::abort();
        return 0;
    }
    const std::string written = reg::format_store(first);
    reg::Tree second;
    if (!reg::parse_store(written, second, problem) || !same_tree(first, second) ||
        reg::format_store(second) != written)
        std::abort();
    return 0;
}
