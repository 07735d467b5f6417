/*
 * Serves a tree of keys and values through numeric handles, kept in memory alone or backed by a
 * FileStore. A call locks the registry's mutex, brings the tree up to date with the file, resolves
 * its handle to a node and then reads it; edits go through State::change, which adds the file lock
 * and the write. A batch holds that lock over several edits and writes once at its end. The free
 * functions at the bottom forward to one registry per process, which is chosen on first use and
 * can be replaced.
 */
#include "platform/registry/registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

#include "platform/registry/file_store.h"
#include "platform/registry/store_text.h"
#include "platform/registry/tree.h"

namespace plat::reg {

namespace {

// A handle is either a root, marked by the top bit, or a slot number in the low 24 bits with the
// slot's generation in the 7 bits above. Slot 5 in generation 3 is 0x03000005. As generations
// start at 1, an issued handle is never 0.
constexpr uint32_t kRootBit = 0x80000000u;
constexpr uint32_t kSlotMask = 0x00FFFFFFu;
constexpr uint32_t kSlotLimit = kSlotMask + 1;
constexpr int kGenerationShift = 24;
constexpr uint32_t kGenerationMask = 0x7F;  // 1..127; 0 is never issued

// Every bit that is needed must be granted; a partial overlap is not enough.
bool allows(Access have, Access need) { return (uint32_t(have) & uint32_t(need)) == uint32_t(need); }

// The last error is set on failure alone, so a success leaves an earlier error in place.
Error finish(Error e) {
    if (e != Error::Success) set_last_error(e);
    return e;
}

}  // namespace

// What the registry's methods share. The functions in here take no lock themselves: the caller
// must hold the mutex, which is not recursive.
struct Registry::State {
    struct Slot {
        uint32_t generation = 1;
        bool used = false;
        Access access = Access::Read;
        // Shared ownership keeps a removed node alive while a handle refers to it, so that the
        // handle can be answered with KeyDeleted.
        std::shared_ptr<Node> node;
    };

    std::mutex mutex;
    Tree tree;
    // Null for a registry that lives in memory alone.
    std::unique_ptr<FileStore> file;
    std::string no_file;
    std::vector<Slot> slots;
    std::deque<uint32_t> free_slots;  // oldest first, so a closed id is reissued as late as possible
    int batches = 0;                  // open batches
    bool batching = false;            // the file's lock is held for them
    bool batch_changed = false;       // a change in them waits to be written

    void refresh() {
        if (file) file->refresh(tree);
    }

    // The last key open() walked to, from which base and by which path as given. Nodes never
    // move: a key removed (or gone with a refresh from the file) is marked deleted, and one made
    // again under that name is a new node, so a remembered key that is not deleted is still the
    // one the path names. The drivers open one key for each value they read.
    struct Walked {
        std::shared_ptr<Node> base;
        std::string path;
        std::shared_ptr<Node> node;
    } walked;
    // The components of the path open() walks, kept so that an open allocates nothing.
    std::vector<std::string_view> parts;

    // The path is compared byte by byte, so the same key in another spelling is simply walked
    // again.
    Node* walked_to(Node* base, std::string_view path) const {
        return walked.node && walked.base.get() == base && walked.path == path && !walked.node->deleted
                   ? walked.node.get()
                   : nullptr;
    }

    // The base is owned as well as the node. Otherwise its memory could be given to a new node,
    // and the comparison of addresses would match the wrong key.
    void remember_walk(Node* base, std::string_view path, Node* node) {
        walked.base = base->shared_from_this();
        walked.path.assign(path);
        walked.node = node->shared_from_this();
    }

    // Turns a handle into its node and the access it was opened with. Roots grant both reading and
    // writing; other handles must match a used slot and its current generation.
    Error resolve(KeyRef key, Node*& node, Access& access) {
        if (key.v & kRootBit) {
            access = Access::ReadWrite;
            switch (key.v) {
            case classes_root.v: node = &tree.classes(); return Error::Success;
            case current_user.v: node = &tree.root(StoredRoot::CurrentUser); return Error::Success;
            case local_machine.v: node = &tree.root(StoredRoot::LocalMachine); return Error::Success;
            default: return Error::InvalidHandle;
            }
        }
        uint32_t index = key.v & kSlotMask;
        uint32_t generation = key.v >> kGenerationShift;
        // The index is tested before the slot is read. A different generation means that the
        // handle was closed and its slot has since moved on.
        if (index >= slots.size() || !slots[index].used || slots[index].generation != generation)
            return Error::InvalidHandle;
        node = slots[index].node.get();
        access = slots[index].access;
        return node->deleted ? Error::KeyDeleted : Error::Success;
    }

    // Resolves a handle and checks that it grants `need`.
    Error resolve(KeyRef key, Access need, Node*& node) {
        Access have;
        Error e = resolve(key, node, have);
        if (e == Error::Success && !allows(have, need)) e = Error::AccessDenied;
        return e;
    }

    // Takes the slot that has been free the longest and adds a new one when none is free. An error
    // comes back when all 16777216 slots are in use, and out is then left as it was.
    Error issue(Node& node, Access access, KeyRef* out) {
        uint32_t index;
        if (!free_slots.empty()) {
            index = free_slots.front();
            free_slots.pop_front();
        } else if (slots.size() < kSlotLimit) {
            index = static_cast<uint32_t>(slots.size());
            slots.emplace_back();
        } else {
            return Error::NotEnoughMemory;
        }
        Slot& slot = slots[index];
        slot.used = true;
        slot.access = access;
        slot.node = node.shared_from_this();
        // The first handle of a new registry is slot 0 in generation 1, or 0x01000000.
        out->v = slot.generation << kGenerationShift | index;
        return Error::Success;
    }

    // Runs a change: under the file's lock, on a tree just brought up to date, written
    // through when `f` reports that it changed something.
    // In a batch the lock is held and the tree current already; the write waits for its end.
    template <class F>
    Error change(F&& f) {
        // An edit that fails or changes nothing leaves the mark alone, so it neither causes a
        // write nor cancels one that earlier edits asked for.
        if (batching) {
            bool changed = false;
            const Error e = f(changed);
            if (e == Error::Success && changed) batch_changed = true;
            return e;
        }
        // f runs after begin_change may have re-read the file, so it must resolve its handles
        // itself; a node found earlier may be deleted by now.
        Error e = file ? file->begin_change(tree) : Error::Success;
        if (e == Error::Success) {
            bool changed = false;
            e = f(changed);
            if (e == Error::Success && changed && file) e = file->commit(tree);
        }
        // Called after a failure too, since begin_change can fail with the lock already taken.
        if (file) file->end_change();
        return e;
    }
};

namespace {

// Walks `parts` from `node`; null when a key is missing. Each level is folded into one buffer
// (split_path limits a part to kMaxKeyName bytes), so that a walk allocates nothing.
Node* walk(Node* node, const std::vector<std::string_view>& parts, size_t count) {
    // The buffer is reused for each level. A count of 0 gives back the starting node, which is how
    // an empty path names the key of the handle itself.
    char folded[kMaxKeyName];
    for (size_t i = 0; i < count && node; ++i) {
        const size_t n = fold_name_into(parts[i], folded, sizeof folded);
        node = node->find_child(std::string_view(folded, n));
    }
    return node;
}

}  // namespace

Registry::Registry() : s_(std::make_unique<State>()) {}

// The file isn't read here; the first call that refreshes or changes the tree does that.
Registry::Registry(std::string file_path) : Registry() { s_->file = std::make_unique<FileStore>(std::move(file_path)); }

Registry::~Registry() = default;

// Opens an existing key, by way of the remembered walk where it still applies. Reading many values
// of one key this way costs a string comparison instead of a split and a walk for each open.
Error Registry::open(KeyRef parent, std::string_view path, Access access, KeyRef* out) {
    if (!out) return finish(Error::InvalidParameter);
    *out = KeyRef{};
    std::lock_guard lock(s_->mutex);
    // The path walked last was split then: it is valid.
    const bool walked_before = s_->walked.node && s_->walked.path == path;
    std::vector<std::string_view>& parts = s_->parts;
    if (!walked_before && !split_path(path, parts)) return finish(Error::InvalidParameter);
    // Comes before the handle is resolved, because the new content may have deleted the handle's
    // key or the remembered one.
    s_->refresh();
    Node* base;
    Access have;
    if (Error e = s_->resolve(parent, base, have); e != Error::Success) return finish(e);
    if (Node* node = walked_before ? s_->walked_to(base, path) : nullptr) return finish(s_->issue(*node, access, out));
    // The path matched but the base didn't, or the key is deleted by now. The split was skipped
    // above, and the parts may still point into the string of an earlier call.
    if (walked_before) split_path(path, parts);
    Node* node = walk(base, parts, parts.size());
    if (!node) return finish(Error::FileNotFound);
    // Only a key that was found is remembered, so a missing one is looked for again each time.
    s_->remember_walk(base, path, node);
    return finish(s_->issue(*node, access, out));
}

// Looks for the key first and goes on to a change when it is missing. Opening an existing key
// therefore needs no write access and leaves the file unwritten.
Error Registry::create(KeyRef parent, std::string_view path, Access access, KeyRef* out, bool* existed) {
    if (!out) return finish(Error::InvalidParameter);
    *out = KeyRef{};
    std::vector<std::string_view> parts;
    if (!split_path(path, parts)) return finish(Error::InvalidParameter);
    std::lock_guard lock(s_->mutex);
    s_->refresh();
    Node* base;
    Access have;
    if (Error e = s_->resolve(parent, base, have); e != Error::Success) return finish(e);
    if (Node* node = walk(base, parts, parts.size())) {
        if (existed) *existed = true;
        return finish(s_->issue(*node, access, out));
    }
    if (!allows(have, Access::Write)) return finish(Error::AccessDenied);
    std::shared_ptr<Node> made;
    Error e = s_->change([&](bool& changed) {
        // the change re-read the file: resolve again, another process may have acted meanwhile
        Node* node;
        Access unused;
        if (Error r = s_->resolve(parent, node, unused); r != Error::Success) return r;
        // Checked before the first key is made, so a path that goes too deep leaves no half of
        // itself behind.
        if (node->depth + parts.size() > kMaxDepth) return Error::InvalidParameter;
        // Stays true while each level was there already. For a path of three parts of which the
        // first exists, it turns false at the second and stays so.
        bool was = true;
        for (std::string_view part : parts) {
            bool child_existed = false;
            node = &node->child(part, &child_existed);
            was = was && child_existed;
        }
        // When another process made the whole path in the meantime, nothing was added and the file
        // is not written.
        changed = !was;
        if (existed) *existed = was;
        // Owns the node past the end of the change, where its handle is issued.
        made = node->shared_from_this();
        return Error::Success;
    });
    if (e != Error::Success) return finish(e);
    return finish(s_->issue(*made, access, out));
}

// Looks at the slot directly instead of calling resolve, so the handle of a deleted key can still
// be closed. Root handles occupy no slot, and closing one has no effect.
Error Registry::close(KeyRef key) {
    std::lock_guard lock(s_->mutex);
    if (key.v & kRootBit) return finish(key.v <= local_machine.v ? Error::Success : Error::InvalidHandle);
    uint32_t index = key.v & kSlotMask;
    if (index >= s_->slots.size() || !s_->slots[index].used ||
        s_->slots[index].generation != key.v >> kGenerationShift)
        return finish(Error::InvalidHandle);
    State::Slot& slot = s_->slots[index];
    slot.used = false;
    slot.node.reset();
    // Makes the closed handle stale at once. The generation runs from 1 to 127 and back: 126 gives
    // 127, and 127 % 127 + 1 gives 1.
    slot.generation = slot.generation % kGenerationMask + 1;
    s_->free_slots.push_back(index);
    return Error::Success;
}

// With null data this asks for the type and size. A buffer that is too small gets no bytes, but
// the size is still reported: for a value of 10 bytes and a size of 4, the answer is MoreData and
// the size becomes 10.
Error Registry::query(KeyRef key, std::string_view name, Type* type, void* data, uint32_t* size) {
    if (data && !size) return finish(Error::InvalidParameter);
    std::lock_guard lock(s_->mutex);
    s_->refresh();
    Node* node;
    if (Error e = s_->resolve(key, Access::Read, node); e != Error::Success) return finish(e);
    const Value* v = node->find_value(name);
    if (!v) return finish(Error::FileNotFound);
    if (type) *type = static_cast<Type>(v->type);
    auto needed = static_cast<uint32_t>(v->data.size());
    Error e = Error::Success;
    if (data && *size < needed)
        e = Error::MoreData;
    else if (data && needed)
        std::memcpy(data, v->data.data(), needed);
    if (size) *size = needed;
    return finish(e);
}

// Null data is accepted with a size of 0 and stores an empty value. A value that exists keeps its
// place in the enumeration, while a new one goes to the end.
Error Registry::set(KeyRef key, std::string_view name, Type type, const void* data, uint32_t size) {
    if ((!data && size) || name.size() > kMaxValueName) return finish(Error::InvalidParameter);
    std::lock_guard lock(s_->mutex);
    return finish(s_->change([&](bool& changed) {
        Node* node;
        if (Error e = s_->resolve(key, Access::Write, node); e != Error::Success) return e;
        Value* v = node->find_value(name);
        if (!v) {
            node->values.push_back(Value{std::string(name), 0, {}});
            // Taken after the push_back, which may move the whole vector.
            v = &node->values.back();
        }
        v->type = static_cast<uint32_t>(type);
        auto bytes = static_cast<const uint8_t*>(data);
        v->data.assign(bytes, bytes + size);
        // Set even when type and bytes are the same as before, so outside a batch each successful
        // call writes the file.
        changed = true;
        return Error::Success;
    }));
}

Error Registry::delete_value(KeyRef key, std::string_view name) {
    std::lock_guard lock(s_->mutex);
    return finish(s_->change([&](bool& changed) {
        Node* node;
        if (Error e = s_->resolve(key, Access::Write, node); e != Error::Success) return e;
        Value* v = node->find_value(name);
        if (!v) return Error::FileNotFound;
        // The pointer is turned into an index for erase. Later values move down by one, so a loop
        // that deletes while it enumerates must not advance its index after a deletion.
        node->values.erase(node->values.begin() + (v - node->values.data()));
        changed = true;
        return Error::Success;
    }));
}

// An empty path is refused, so a key can't be deleted through its own handle; it takes a handle to
// a key above it.
Error Registry::delete_key(KeyRef parent, std::string_view path) {
    std::vector<std::string_view> parts;
    if (!split_path(path, parts) || parts.empty()) return finish(Error::InvalidParameter);
    std::lock_guard lock(s_->mutex);
    return finish(s_->change([&](bool& changed) {
        Node* base;
        Access have;
        if (Error e = s_->resolve(parent, base, have); e != Error::Success) return e;
        Node* above = walk(base, parts, parts.size() - 1);
        std::string folded = fold_name(parts.back());
        Node* target = above ? above->find_child(folded) : nullptr;
        if (!target) return Error::FileNotFound;
        // A key that has subkeys is refused, so a branch is removed from its leaves upwards. The
        // classes key stays because a root handle stands for it.
        if (!target->children.empty() || target == &s_->tree.classes()) return Error::AccessDenied;
        above->remove_child(folded);
        changed = true;
        return Error::Success;
    }));
}

// The index is a position in the current list, and the list may differ between two calls when keys
// are added or removed. NoMoreItems marks the end.
Error Registry::enum_subkey(KeyRef key, uint32_t index, std::string* name) {
    if (!name) return finish(Error::InvalidParameter);
    std::lock_guard lock(s_->mutex);
    s_->refresh();
    Node* node;
    if (Error e = s_->resolve(key, Access::Read, node); e != Error::Success) return finish(e);
    if (index >= node->children.size()) return finish(Error::NoMoreItems);
    *name = node->children[index]->name;
    return Error::Success;
}

Error Registry::enum_value(KeyRef key, uint32_t index, std::string* name, Type* type, uint32_t* size) {
    if (!name) return finish(Error::InvalidParameter);
    std::lock_guard lock(s_->mutex);
    s_->refresh();
    Node* node;
    if (Error e = s_->resolve(key, Access::Read, node); e != Error::Success) return finish(e);
    if (index >= node->values.size()) return finish(Error::NoMoreItems);
    const Value& v = node->values[index];
    *name = v.name;
    if (type) *type = static_cast<Type>(v.type);
    if (size) *size = static_cast<uint32_t>(v.data.size());
    return Error::Success;
}

// Collects the figures in a local record first, so the caller's is untouched on an error. The
// longest names are counted in bytes without a terminator, which callers must add for a buffer.
Error Registry::info(KeyRef key, KeyInfo* out) {
    if (!out) return finish(Error::InvalidParameter);
    std::lock_guard lock(s_->mutex);
    s_->refresh();
    Node* node;
    if (Error e = s_->resolve(key, Access::Read, node); e != Error::Success) return finish(e);
    KeyInfo k;
    k.subkeys = static_cast<uint32_t>(node->children.size());
    k.values = static_cast<uint32_t>(node->values.size());
    for (const auto& c : node->children)
        k.longest_subkey_name = std::max(k.longest_subkey_name, static_cast<uint32_t>(c->name.size()));
    for (const Value& v : node->values) {
        k.longest_value_name = std::max(k.longest_value_name, static_cast<uint32_t>(v.name.size()));
        k.longest_value_data = std::max(k.longest_value_data, static_cast<uint32_t>(v.data.size()));
    }
    *out = k;
    return Error::Success;
}

// The text is parsed into a separate tree before the lock is taken, so text that can't be read
// leaves the store as it was. Success replaces the whole content instead of merging into it.
Error Registry::load_text(std::string_view text, std::string* problem) {
    Tree fresh;
    TextProblem p;
    if (!parse_store(text, fresh, p)) {
        if (problem) *problem = "line " + std::to_string(p.line) + ": " + p.what;
        return finish(Error::RegistryCorrupt);
    }
    std::lock_guard lock(s_->mutex);
    return finish(s_->change([&](bool& changed) {
        adopt(s_->tree, fresh);
        changed = true;
        return Error::Success;
    }));
}

std::string Registry::text() {
    std::lock_guard lock(s_->mutex);
    s_->refresh();
    return format_store(s_->tree);
}

std::vector<std::string> Registry::take_messages() {
    std::lock_guard lock(s_->mutex);
    return s_->file ? s_->file->take_messages() : std::vector<std::string>{};
}

const std::string& Registry::file_path() const { return s_->file ? s_->file->path() : s_->no_file; }

// Batches nest, and the outermost one takes the file's lock. If that fails, the batch is still
// counted, but each change inside it then locks and writes by itself.
void Registry::begin_batch() {
    std::lock_guard lock(s_->mutex);
    if (s_->batches++ > 0 || !s_->file) return;
    if (s_->file->begin_change(s_->tree) == Error::Success) {
        s_->batching = true;
        s_->batch_changed = false;
    } else {
        // The lock may be held although begin_change failed; without this the later changes and
        // other processes would be affected by it.
        s_->file->end_change();
    }
}

Error Registry::end_batch() {
    std::lock_guard lock(s_->mutex);
    if (s_->batches == 0) return finish(Error::InvalidParameter);
    // An inner end has nothing to write yet, and neither has a batch without the lock, whose
    // changes were written as they came.
    if (--s_->batches > 0 || !s_->batching) return Error::Success;
    s_->batching = false;
    // One write covers all edits of the batch. Their own calls have already answered success, so a
    // failed write shows up here alone.
    const Error e = s_->batch_changed ? s_->file->commit(s_->tree) : Error::Success;
    s_->batch_changed = false;
    s_->file->end_change();
    return finish(e);
}

uint64_t Registry::file_writes() const {
    std::lock_guard lock(s_->mutex);
    return s_->file ? s_->file->writes() : 0;
}

namespace {

// Guards which registry is current, not its content; a registry has a mutex of its own.
std::mutex g_process_mutex;
std::shared_ptr<Registry> g_process;

// An unset variable and an empty one give the same answer.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

std::string default_store_path() {
    if (std::string home = env("LUMISEL_HOME"); !home.empty()) return home + "/registry.txt";
    // a relative XDG folder is to be ignored
    if (std::string xdg = env("XDG_CONFIG_HOME"); !xdg.empty() && xdg[0] == '/') return xdg + "/lumisel/registry.txt";
    std::string home = env("HOME");
    // The user database is asked when HOME is unset or empty.
    if (home.empty())
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    return home + "/.config/lumisel/registry.txt";
}

// The environment is read when the registry is first needed, and later changes to it have no
// effect. Callers share ownership, so a replacement doesn't destroy a registry that is still in a
// call.
std::shared_ptr<Registry> process_registry() {
    std::lock_guard lock(g_process_mutex);
    if (!g_process) {
        std::string choice = env("LUMISEL_REGISTRY");
        if (choice == "memory") {
            g_process = std::make_shared<Registry>();
        } else {
            if (!choice.empty() && choice != "file")
                std::fprintf(stderr, "LUMISEL_REGISTRY=%s is neither \"memory\" nor \"file\"; the file store is used.\n",
                             choice.c_str());
            g_process = std::make_shared<Registry>(default_store_path());
        }
    }
    return g_process;
}

// The fixture is loaded before the swap, so one that fails to parse leaves the current registry in
// use.
bool use_memory_store(std::string_view fixture, std::string* problem) {
    auto r = std::make_shared<Registry>();
    if (!fixture.empty() && r->load_text(fixture, problem) != Error::Success) return false;
    std::lock_guard lock(g_process_mutex);
    g_process = std::move(r);
    return true;
}

// Handles from the former registry don't carry over: the new one starts with no slots of its own.
void use_file_store(std::string path) {
    auto r = std::make_shared<Registry>(std::move(path));
    std::lock_guard lock(g_process_mutex);
    g_process = std::move(r);
}

Error open(KeyRef parent, std::string_view path, Access access, KeyRef* out) {
    return process_registry()->open(parent, path, access, out);
}
Error create(KeyRef parent, std::string_view path, Access access, KeyRef* out, bool* existed) {
    return process_registry()->create(parent, path, access, out, existed);
}
Error close(KeyRef key) { return process_registry()->close(key); }
Error query(KeyRef key, std::string_view name, Type* type, void* data, uint32_t* size) {
    return process_registry()->query(key, name, type, data, size);
}
Error set(KeyRef key, std::string_view name, Type type, const void* data, uint32_t size) {
    return process_registry()->set(key, name, type, data, size);
}
Error delete_value(KeyRef key, std::string_view name) { return process_registry()->delete_value(key, name); }
Error delete_key(KeyRef parent, std::string_view path) { return process_registry()->delete_key(parent, path); }
Error enum_subkey(KeyRef key, uint32_t index, std::string* name) {
    return process_registry()->enum_subkey(key, index, name);
}
Error enum_value(KeyRef key, uint32_t index, std::string* name, Type* type, uint32_t* size) {
    return process_registry()->enum_value(key, index, name, type, size);
}
Error info(KeyRef key, KeyInfo* out) { return process_registry()->info(key, out); }
std::vector<std::string> take_store_messages() { return process_registry()->take_messages(); }

// Keeps the registry it began on, so the end reaches that same one even if the process has
// switched to another meanwhile.
WriteBatch::WriteBatch() : registry_(process_registry()) { registry_->begin_batch(); }

// Drops the result; code that must know whether the write succeeded calls end() first.
WriteBatch::~WriteBatch() { end(); }

Error WriteBatch::end() {
    if (!registry_) return Error::Success;
    const Error e = registry_->end_batch();
    // Makes a second end(), or the destructor after it, do nothing, so the batch count goes down
    // once.
    registry_.reset();
    return e;
}

}  // namespace plat::reg
