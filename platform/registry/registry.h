#pragma once
// The registry: keys holding typed values under three roots, the settings store that every
// part of the program (and every process of one installation) shares.
//
// Roots. The local machine and the current user are stored trees. The classes root is an
// alias of the local machine's "Software\Classes": whatever is written under one is read
// under the other. That key always exists and cannot be deleted.
//
// Names. Key and value names compare without regard to case (ASCII and CP1252 letters) and
// keep the case they were first given: "SOFTWARE\DRAV" written, "software\drav" read, and
// enumeration shows "SOFTWARE" and "DRAV". A path separates its keys by backslashes; empty
// components are skipped, so "\A\\B\" names the same key as "A\B" and an empty path names
// the key itself. A key name is at most 255 bytes, a value name at most 16383 bytes (longer
// ones: InvalidParameter), and no key lies more than 512 levels below its root (creating one
// deeper: InvalidParameter). The value named "" is the key's default value; like any value it
// exists only once set.
//
// Order. Subkeys enumerate sorted without regard to case (by their upper-case form, byte by
// byte; so "A" < "a2" < "b" < "C" < "_x"), values in the order they were first set (setting
// an existing value keeps its place). An index stays stable while the key is unchanged.
//
// Values keep exactly the bytes set: a text (type 1) with or without its terminating zero,
// as the writer gave it, so readers must tolerate a text without terminator.
//
// Handles. Opened keys are 32-bit ids: bits 0-23 a slot, bits 24-30 a generation that changes
// whenever the slot is reused, bit 31 clear; the three root handles have bit 31 set and are
// always valid. A closed (stale) or never issued handle answers InvalidHandle; a handle whose
// key was deleted answers KeyDeleted on every use but close, also after a key of the same
// name was created again. A key that another process deleted is seen as deleted at the next
// call here; one it deleted and created again between two calls here counts as the same key.
//
// Results. Every call answers an Error and sets the thread's last error when it fails;
// nothing throws.
//
// Stores. A registry lives in memory (tests; it can be seeded from the text form of
// store_text.h and read back in it) or in a file shared between processes (file_store.h):
// every change is written through before the call returns, and every call first re-reads
// the file when another process changed it. The process uses one registry, chosen at
// start-up; all calls lock one mutex, so any thread may use it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace plat::reg {

enum class Root : uint32_t { ClassesRoot = 0, CurrentUser = 1, LocalMachine = 2 };

struct KeyRef {
    uint32_t v = 0;
    explicit operator bool() const { return v != 0; }
    bool operator==(const KeyRef&) const = default;
};

constexpr KeyRef root_key(Root r) { return KeyRef{0x80000000u | static_cast<uint32_t>(r)}; }
inline constexpr KeyRef classes_root = root_key(Root::ClassesRoot);
inline constexpr KeyRef current_user = root_key(Root::CurrentUser);
inline constexpr KeyRef local_machine = root_key(Root::LocalMachine);

// What a handle may do. Read: query, enumerate, key information. Write: set and delete
// values, create subkeys. Deleting a subkey needs no right on the parent handle, as with
// the classic call.
enum class Access : uint32_t { Read = 1, Write = 2, ReadWrite = 3 };

// Classic type numbers; any other number may be set and is kept as opaque bytes with it.
enum class Type : uint32_t { None = 0, Text = 1, Binary = 3, Dword = 4 };

struct KeyInfo {
    uint32_t subkeys = 0;
    uint32_t values = 0;
    uint32_t longest_subkey_name = 0;  // bytes, without terminator
    uint32_t longest_value_name = 0;   // bytes, without terminator
    uint32_t longest_value_data = 0;   // bytes
};

class Registry {
public:
    Registry();                               // in memory, empty
    explicit Registry(std::string file_path);  // the file store at that host path
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Opens the key at `path` below `parent`. A missing key: FileNotFound. `*out` is null on failure.
    Error open(KeyRef parent, std::string_view path, Access access, KeyRef* out);
    // Opens the key, creating it and its missing parents; `*existed` tells whether it was there.
    // Creating needs Write on `parent`; opening an existing key does not.
    Error create(KeyRef parent, std::string_view path, Access access, KeyRef* out, bool* existed = nullptr);
    // Closing a root handle does nothing; closing a deleted key's handle succeeds.
    Error close(KeyRef key);

    // Type and size of a value and, when `data` is given, its bytes. `*size` holds the room in
    // `data` and answers the value's size. No `data`: the size alone, Success. Too little room:
    // MoreData with the size needed, `data` untouched. A missing value: FileNotFound.
    Error query(KeyRef key, std::string_view name, Type* type, void* data, uint32_t* size);
    // Sets (or replaces) a value with exactly `size` bytes.
    Error set(KeyRef key, std::string_view name, Type type, const void* data, uint32_t size);
    Error delete_value(KeyRef key, std::string_view name);
    // Deletes the key at `path` below `parent` (a non-empty path). A key that has subkeys is
    // refused with AccessDenied: a caller deletes a tree by deleting the children first.
    Error delete_key(KeyRef parent, std::string_view path);

    // The subkey or value at an index in enumeration order; past the last: NoMoreItems.
    Error enum_subkey(KeyRef key, uint32_t index, std::string* name);
    Error enum_value(KeyRef key, uint32_t index, std::string* name, Type* type = nullptr, uint32_t* size = nullptr);
    Error info(KeyRef key, KeyInfo* out);

    // Replaces the whole contents with the text form (a test fixture); on a fault nothing
    // changes, the answer is RegistryCorrupt and `*problem` says "line N: what".
    Error load_text(std::string_view text, std::string* problem = nullptr);
    // The whole contents in text form, for inspection.
    std::string text();
    // Messages for the user about the store file (damaged, set aside, refused), oldest first;
    // the list is emptied. They are also written to stderr when they arise.
    std::vector<std::string> take_messages();
    // The store file, "" for a memory store.
    const std::string& file_path() const;

    // A batch of changes: until the last open batch ends, every change (of any thread) stays in
    // memory under the file's lock and the file is written once at the end instead of once a
    // change (each write formats and syncs the whole store). Other processes see none of the
    // changes before that; to change anything, or to read a store that changed since they last
    // read it, they wait for the batch to end: keep it short. A batch whose lock could
    // not be taken batches nothing: its changes are written through one by one, as without
    // one. end_batch answers the write's result; a failed write puts the memory back to what
    // the file holds, as a failed change does. Nothing to do for a memory store.
    void begin_batch();
    Error end_batch();
    // The times the store file was written since the registry was made.
    uint64_t file_writes() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// The process's registry. Without a choice the first call picks the file store at
// default_store_path(), or a memory store when the environment holds LUMISEL_REGISTRY=memory.
// A choice replaces the registry in use: make it at start-up, before any thread holds a handle.
std::shared_ptr<Registry> process_registry();
// False (nothing replaced, `*problem` filled) when the fixture has a fault.
bool use_memory_store(std::string_view fixture = {}, std::string* problem = nullptr);
void use_file_store(std::string path);
// $LUMISEL_HOME/registry.txt, else $XDG_CONFIG_HOME/lumisel/registry.txt, else
// ~/.config/lumisel/registry.txt.
std::string default_store_path();

// The calls on the process's registry.
Error open(KeyRef parent, std::string_view path, Access access, KeyRef* out);
Error create(KeyRef parent, std::string_view path, Access access, KeyRef* out, bool* existed = nullptr);
Error close(KeyRef key);
Error query(KeyRef key, std::string_view name, Type* type, void* data, uint32_t* size);
Error set(KeyRef key, std::string_view name, Type type, const void* data, uint32_t size);
Error delete_value(KeyRef key, std::string_view name);
Error delete_key(KeyRef parent, std::string_view path);
Error enum_subkey(KeyRef key, uint32_t index, std::string* name);
Error enum_value(KeyRef key, uint32_t index, std::string* name, Type* type = nullptr, uint32_t* size = nullptr);
Error info(KeyRef key, KeyInfo* out);
std::vector<std::string> take_store_messages();

// A batch of changes on the process's registry for the life of the object (Registry::begin_batch).
class WriteBatch {
public:
    WriteBatch();
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;
    // Ends the batch now and answers the write's result; later calls and the destructor do nothing.
    Error end();

private:
    std::shared_ptr<Registry> registry_;
};

}  // namespace plat::reg
