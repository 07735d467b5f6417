/*
 * Keeps keys in child lists sorted by folded name, so look-up, insertion and removal all use the
 * same binary search, while a key's values are scanned in order. find_child and remove_child
 * expect a name that is already folded; child folds its own. A node leaving the tree through
 * remove_child or adopt is marked deleted before the tree lets go of it, so whoever still holds it
 * can see the flag.
 */
#include "platform/registry/tree.h"

#include <algorithm>

namespace plat::reg {

namespace {

constexpr uint8_t fold_rule(uint8_t c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    // CP1252: à..þ except ÷ fold to À..Þ; š œ ž ÿ to Š Œ Ž Ÿ
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    // These four do not lie 0x20 above their capitals: 0x9A is only 0x10 above 0x8A, and 0xFF less
    // 0x20 would give 0xDF, which is ß.
    switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
    }
}

struct FoldTable {
    uint8_t to[256];
    constexpr FoldTable() : to{} {
        for (int c = 0; c < 256; ++c) to[c] = fold_rule(static_cast<uint8_t>(c));
    }
};

// Every key name of every walk is folded byte by byte: a table look-up, no branches.
constexpr FoldTable kFold;

uint8_t fold_byte(uint8_t c) { return kFold.to[c]; }
char fold_char(char c) { return static_cast<char>(fold_byte(static_cast<uint8_t>(c))); }

bool folded_less(const std::shared_ptr<Node>& n, std::string_view folded) {
    return std::string_view(n->folded) < folded;
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold_char(x) == fold_char(y); });
}

std::string fold_name(std::string_view name) {
    std::string out(name);
    std::transform(out.begin(), out.end(), out.begin(), fold_char);
    return out;
}

size_t fold_name_into(std::string_view name, char* out, size_t room) {
    const size_t n = std::min(name.size(), room);
    std::transform(name.data(), name.data() + n, out, fold_char);
    return n;
}

Node::~Node() {
    std::vector<std::shared_ptr<Node>> doomed = std::move(children);
    while (!doomed.empty()) {
        // The node's children move to the list before its last reference goes, so its own
        // destructor finds none and calls never nest deeper. Null pointers that adopt left behind
        // have a use count of 0 and are passed over.
        std::shared_ptr<Node> node = std::move(doomed.back());
        doomed.pop_back();
        // a node still held elsewhere keeps its subtree; the last holder takes it apart
        if (node.use_count() == 1)
            for (auto& c : node->children) doomed.push_back(std::move(c));
    }
}

Node* Node::find_child(std::string_view folded_name) const {
    auto it = std::lower_bound(children.begin(), children.end(), folded_name, folded_less);
    return it != children.end() && (*it)->folded == folded_name ? it->get() : nullptr;
}

Node& Node::child(std::string_view child_name, bool* existed) {
    std::string folded_name = fold_name(child_name);
    auto it = std::lower_bound(children.begin(), children.end(), folded_name, folded_less);
    bool found = it != children.end() && (*it)->folded == folded_name;
    if (existed) *existed = found;
    if (found) return **it;
    auto node = std::make_shared<Node>();
    node->name = std::string(child_name);
    node->folded = std::move(folded_name);
    node->depth = static_cast<uint16_t>(depth + 1);
    // Inserting at the lower bound keeps the list sorted. The reference is to the node, not to its
    // slot, so later insertions leave it valid.
    return **children.insert(it, std::move(node));
}

void Node::remove_child(std::string_view folded_name) {
    auto it = std::lower_bound(children.begin(), children.end(), folded_name, folded_less);
    if (it == children.end() || (*it)->folded != folded_name) return;
    // Must come before the erase, which may destroy the node.
    mark_deleted(**it);
    children.erase(it);
}

// The pointer leads into the values vector, so adding or removing values can invalidate it.
Value* Node::find_value(std::string_view value_name) {
    for (Value& v : values)
        if (same_name(v.name, value_name)) return &v;
    return nullptr;
}

Tree::Tree() {
    for (auto& r : roots) r = std::make_shared<Node>();
    classes();
}

Node& Tree::classes() { return root(StoredRoot::LocalMachine).child("Software").child("Classes"); }

void mark_deleted(Node& node) {
    std::vector<Node*> todo{&node};
    while (!todo.empty()) {
        Node* n = todo.back();
        todo.pop_back();
        n->deleted = true;
        for (auto& c : n->children) todo.push_back(c.get());
    }
}

// Walks both sorted lists once. With a, c, d in keep and b, c in fresh, a is marked, b moves over,
// c is merged in place and d is marked by the last loop, leaving b, c. Both nodes must sit at the
// same level, because depth is not recomputed. Afterwards fresh holds moved-from names and null
// children, and is fit only to be destroyed.
void adopt(Node& keep, Node& fresh) {
    keep.name = std::move(fresh.name);
    keep.folded = std::move(fresh.folded);
    keep.values = std::move(fresh.values);
    std::vector<std::shared_ptr<Node>> merged;
    merged.reserve(fresh.children.size());
    auto old = keep.children.begin();
    for (auto& f : fresh.children) {
        while (old != keep.children.end() && (*old)->folded < f->folded) mark_deleted(**old++);
        if (old != keep.children.end() && (*old)->folded == f->folded) {
            adopt(**old, *f);
            merged.push_back(std::move(*old++));
        } else {
            merged.push_back(std::move(f));
        }
    }
    for (; old != keep.children.end(); ++old) mark_deleted(**old);
    keep.children = std::move(merged);
}

void adopt(Tree& keep, Tree& fresh) {
    for (int i = 0; i < kStoredRoots; ++i) adopt(*keep.roots[i], *fresh.roots[i]);
}

bool split_path(std::string_view path, std::vector<std::string_view>& parts) {
    parts.clear();
    parts.reserve(8);  // most paths have fewer levels: one allocation, not one per doubling
    size_t start = 0;
    // The parts are views into path, which must outlive them. A path \A\\B gives A and B; after a
    // false return, parts holds the components before the overlong one.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) {
            if (end - start > kMaxKeyName) return false;
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return true;
}

}  // namespace plat::reg
