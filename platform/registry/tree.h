#pragma once
// The registry's in-memory tree: keys with typed values under the two stored roots.
//
// Names compare without regard to case (ASCII and CP1252 letters, folded to upper case) and
// keep the case they were first given. A key's subkeys are kept sorted by their folded name,
// so enumeration by index is stable and ordered; its values stay in insertion order.
// Nodes are shared: an open handle holds its node, and a node removed from the tree is marked
// deleted so that the handle can tell. A reload from the file keeps the node objects of every
// key that still exists (adopt), so handles survive another process's writes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat::reg {

// Longest key name component and value name, in bytes.
inline constexpr size_t kMaxKeyName = 255;
inline constexpr size_t kMaxValueName = 16383;
// Deepest key, in levels below its root (a key right below a root is level 1). A store with a
// deeper key is damaged, and no key is created deeper.
inline constexpr size_t kMaxDepth = 512;

// A name in its comparison form: CP1252 lower-case letters turned to upper case.
std::string fold_name(std::string_view name);
// The same into `out`: answers the bytes written, at most `room` (the name is cut there).
size_t fold_name_into(std::string_view name, char* out, size_t room);
bool same_name(std::string_view a, std::string_view b);

struct Value {
    std::string name;           // as first given; "" is the key's default value
    uint32_t type = 0;          // classic type number: 1 text, 3 binary, 4 32-bit number, ...
    std::vector<uint8_t> data;  // exactly the bytes set
};

struct Node : std::enable_shared_from_this<Node> {
    std::string name;      // as first given; empty for a root
    std::string folded;    // fold_name(name)
    std::vector<Value> values;                    // insertion order
    std::vector<std::shared_ptr<Node>> children;  // sorted by folded name, no two equal
    uint16_t depth = 0;    // levels below the root; 0 for a root
    bool deleted = false;  // removed from the tree while something still held it

    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Takes the subtree apart without recursion, so that no depth can exhaust the stack.
    ~Node();

    Node* find_child(std::string_view folded_name) const;
    // The child of that name, created (with the name's case as given) when missing.
    Node& child(std::string_view child_name, bool* existed = nullptr);
    // Removes the child and marks it and everything below it deleted.
    void remove_child(std::string_view folded_name);

    Value* find_value(std::string_view value_name);
};

// The stored roots; the classes root is not stored, it lives under the local machine.
enum class StoredRoot : uint8_t { LocalMachine = 0, CurrentUser = 1 };
inline constexpr int kStoredRoots = 2;

struct Tree {
    std::shared_ptr<Node> roots[kStoredRoots];

    Tree();
    Node& root(StoredRoot r) { return *roots[static_cast<int>(r)]; }
    const Node& root(StoredRoot r) const { return *roots[static_cast<int>(r)]; }
    // "Software\Classes" under the local machine: created when missing, so the classes root
    // always has a key to stand for.
    Node& classes();
};

// Marks a node and all below it deleted.
void mark_deleted(Node& node);

// Gives `keep` the contents of `fresh`, reusing the node objects of `keep` wherever a key of
// the same name exists in both; keys only in `keep` are marked deleted.
void adopt(Node& keep, Node& fresh);
void adopt(Tree& keep, Tree& fresh);

// Splits a backslash-separated key path into its components. Empty components are skipped,
// so leading, trailing and doubled backslashes are tolerated. False when a component is
// longer than kMaxKeyName.
bool split_path(std::string_view path, std::vector<std::string_view>& parts);

}  // namespace plat::reg
