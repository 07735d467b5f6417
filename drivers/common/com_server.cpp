/*
 * Serves driver objects to COM hosts and writes or removes the registry entries that name the
 * module. A class request looks up the table and returns a factory; the factory calls the entry's
 * create function and queries the resulting inner unknown for the interface the host wants. The
 * inner unknown carries the driver's lifetime count and destroys it at zero, while module-wide
 * counts of objects and locks decide whether the module may unload. Registration first resolves
 * the module path and class id text, and touches the registry only when both succeed.
 */
#include "drivers/common/com_server.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <vector>

#include "platform/base/module.h"
#include "platform/com/guid.h"

namespace reg = plat::reg;

std::atomic<int32_t> g_driverObjects{0};
int32_t g_serverLocks = 0;

// Hooks run in table order for detach as well as attach, so no hook may rely on being torn down in
// reverse.
void runStartupHooks(const DriverClassEntry* table, int count, int attach) {
    for (int i = 0; i < count; ++i)
        if (table[i].startupHook) table[i].startupHook(attach);
}

com::HResult driverGetClassObject(const DriverClassEntry* table, int count, const com::Guid& clsid,
                                  const com::Guid& iid, void** out) {
    if (!out) return com::kPointer;
    *out = nullptr;
    // An unsupported interface is refused before the class lookup, so it yields kNoInterface even
    // for an unknown class id.
    if (iid != com::kIidUnknown && iid != com::kIidClassFactory) return com::kNoInterface;
    const DriverClassEntry* entry = nullptr;
    for (int i = 0; i < count && !entry; ++i)
        if (*table[i].clsid == clsid) entry = &table[i];
    if (!entry) return com::kClassNotAvailable;
    auto* factory = new (std::nothrow) DravClassFactory(entry);
    if (!factory) return com::kOutOfMemory;
    // A new factory starts at zero references; this one belongs to the caller, whose final Release
    // deletes the factory.
    factory->AddRef();
    *out = static_cast<com::IClassFactory*>(factory);
    return com::kOk;
}

com::HResult driverCanUnloadNow() {
    // Both counts must be clear: a host that holds a lock keeps the module loaded even with no
    // driver object alive.
    return g_serverLocks > 0 || g_driverObjects.load() != 0 ? com::kFalse : com::kOk;
}

// ---- class factory ----

com::HResult DravClassFactory::QueryInterface(const com::Guid& iid, void** out) {
    if (!out) return com::kPointer;
    if (iid != com::kIidUnknown && iid != com::kIidClassFactory) {
        *out = nullptr;
        return com::kNoInterface;
    }
    AddRef();
    *out = static_cast<com::IClassFactory*>(this);
    return com::kOk;
}

uint32_t DravClassFactory::AddRef() { return ++refs_; }

uint32_t DravClassFactory::Release() {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

com::HResult DravClassFactory::CreateInstance(com::IUnknown* outer, const com::Guid& iid, void** out) {
    if (!out) return com::kPointer;
    *out = nullptr;
    // COM aggregation rule: an outer object may ask only for IUnknown at creation, because it must
    // receive the non-delegating unknown to control the inner object's lifetime.
    if (outer && iid != com::kIidUnknown) return com::kNoInterface;
    com::IUnknown* inner = nullptr;
    const com::HResult made = entry_->create(outer, &inner);
    // A create function that reports success but delivers no object is answered as out of memory,
    // so the call never returns success with a null pointer.
    if (com::failed(made) || !inner) return com::failed(made) ? made : com::kOutOfMemory;
    // The extra reference makes a failed question destroy the object again.
    inner->AddRef();
    const com::HResult r = inner->QueryInterface(iid, out);
    // For an object created without an outer, the count goes 0, 1, 2, 1 on success, leaving the
    // caller's reference; on failure it goes 0, 1, 0 and Release destroys it.
    inner->Release();
    return r;
}

com::HResult DravClassFactory::LockServer(int lock) {
    // Any nonzero argument counts as a lock, so the host must balance each lock with one unlock
    // before the module can unload.
    g_serverLocks += lock ? 1 : -1;
    return com::kOk;
}

// ---- inner unknown ----

DriverInnerUnknown::DriverInnerUnknown(DravDriver* driver, const com::Guid& clsid, com::IUnknown* outer,
                                       void (*destroy)(DravDriver*))
    : driver_(driver), clsid_(clsid), controlling_(outer ? outer : this), destroy_(destroy) {
    g_driverObjects.fetch_add(1);
}

DriverInnerUnknown::~DriverInnerUnknown() { g_driverObjects.fetch_sub(1); }

com::HResult DriverInnerUnknown::QueryInterface(const com::Guid& iid, void** out) {
    if (!out) return com::kPointer;
    // The class id doubles as the id of the driver interface. The reference is taken through the
    // driver, so in an aggregate it lands on the controlling unknown, not on this count.
    if (iid == clsid_) {
        driver_->AddRef();
        *out = driver_;
        return com::kOk;
    }
    if (iid == com::kIidUnknown) {
        // IUnknown is answered with this object and its own count, which gives an outer object a
        // handle on the inner lifetime that does not lead back to itself.
        AddRef();
        *out = static_cast<com::IUnknown*>(this);
        return com::kOk;
    }
    *out = nullptr;
    return com::kNoInterface;
}

// The returned number is held at 1 or more; it is informative only, and the stored count is not
// altered by the clamp.
uint32_t DriverInnerUnknown::AddRef() { return static_cast<uint32_t>(std::max(refs_.fetch_add(1) + 1, 1)); }

uint32_t DriverInnerUnknown::Release() {
    const int32_t left = refs_.fetch_sub(1) - 1;
    // Only an exact zero destroys. A count that fell below zero returns 1 here and leaves the
    // driver alone.
    if (left != 0) return static_cast<uint32_t>(std::max(left, 1));
    // With the count parked at 1, an AddRef and Release pair made during destruction goes 1, 2, 1
    // and does not reach zero a second time.
    refs_.store(1);  // the destruction below must not come back here
    destroy_(driver_);
    return 0;
}

com::HResult StringFromCLSID(const com::Guid& clsid, std::string* text) {
    if (!text) return com::kPointer;
    try {
        *text = com::format_guid(clsid);
    } catch (const std::bad_alloc&) {
        return com::kOutOfMemory;
    }
    // A complete text has 32 hex digits, 4 hyphens and 2 braces, 38 characters; any other length
    // counts as a failure.
    return text->size() == 38 ? com::kOk : com::kOutOfMemory;
}

// ---- registry ----

namespace {

constexpr uint32_t kPathBytes = 360;
constexpr const char* kPresetsKey = "software\\DRAV\\Drav Multimedia Preferences";

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// 1 when the key exists, 0 when not, -1 for no name.
int keyExists(reg::KeyRef root, const std::string& path) {
    // The empty name is kept apart from a missing key because it would address the root itself;
    // callers therefore test for exactly 1.
    if (path.empty()) return -1;
    reg::KeyRef k;
    if (reg::open(root, path, reg::Access::Read, &k) != plat::Error::Success) return 0;
    reg::close(k);
    return 1;
}

int32_t createSubkey(reg::KeyRef root, const std::string& path) {
    reg::KeyRef k;
    if (reg::create(root, path, reg::Access::ReadWrite, &k) != plat::Error::Success) return -1;
    reg::close(k);
    return 0;
}

int32_t writeValue(reg::KeyRef root, const std::string& path, const char* name, reg::Type type, const void* data,
                   uint32_t size) {
    reg::KeyRef k;
    // Create also opens a key that is already there, so values can be written without a prior
    // existence check.
    if (reg::create(root, path, reg::Access::ReadWrite, &k) != plat::Error::Success) return -1;
    const plat::Error e = reg::set(k, name, type, data, size);
    reg::close(k);
    return e == plat::Error::Success ? 0 : -1;
}

// A REG_SZ written with its length without the terminator.
int32_t writeText(reg::KeyRef root, const std::string& path, const char* name, const std::string& text) {
    return writeValue(root, path, name, reg::Type::Text, text.data(), static_cast<uint32_t>(text.size()));
}

// The value only when it fits `capacity` bytes.
bool readText(reg::KeyRef root, const std::string& path, const char* name, uint32_t capacity, std::string* out) {
    reg::KeyRef k;
    if (reg::open(root, path, reg::Access::Read, &k) != plat::Error::Success) return false;
    std::string buffer(capacity, '\0');
    // In, the size of the buffer; out, the number of bytes the value really holds.
    uint32_t size = capacity;
    reg::Type type;
    const plat::Error e = reg::query(k, name, &type, buffer.data(), &size);
    reg::close(k);
    if (e != plat::Error::Success) return false;
    buffer.resize(size);
    // Stored text may or may not include its terminator, as writeText leaves it out. Cutting at
    // the first zero makes both forms compare equal.
    if (const auto zero = buffer.find('\0'); zero != std::string::npos) buffer.resize(zero);
    *out = buffer;
    return true;
}

void deleteValue(reg::KeyRef root, const std::string& path, const char* name) {
    reg::KeyRef k;
    if (reg::open(root, path, reg::Access::ReadWrite, &k) != plat::Error::Success) return;
    reg::delete_value(k, name);
    reg::close(k);
}

// Steps 1 and 2 of both registration directions: the module's lower-cased path and the
// class id text.
int32_t moduleAndClass(const com::Guid& clsid, const char* moduleName, std::string* path, std::string* clsidText) {
    // The module must already be loaded in this process, since its path is taken from the loaded
    // image. The path is lower-cased so that later comparisons ignore case.
    const plat::ModuleRef m = plat::find_loaded_module(moduleName);
    if (!m) return -101;
    const auto full = plat::module_path(m);
    if (!full || full->empty()) return -102;
    *path = lower(full->substr(0, kPathBytes - 1));
    std::string braced;
    if (StringFromCLSID(clsid, &braced) != com::kOk) return -103;
    if (braced.size() >= 100) return -104;   // the 8-bit form holds at most 100 bytes
    *clsidText = braced;
    return 0;
}

void writeClassTree(const std::string& key, const std::string& path, const char* description,
                    const char* threadingModel) {
    createSubkey(reg::classes_root, key);
    // An empty value name addresses the key's default value, which holds the description here and
    // the module path under InprocServer32.
    writeText(reg::classes_root, key, "", description);
    const std::string server = key + "\\InprocServer32";
    createSubkey(reg::classes_root, server);
    writeText(reg::classes_root, server, "", path);
    writeText(reg::classes_root, server, "ThreadingModel", threadingModel);
}

}  // namespace

// Deletes by an explicit stack instead of recursion, because a registry key that still has subkeys
// may refuse deletion. For a key A with subkeys B and C the order becomes C, B, A.
int32_t DravDriverRegistry::deleteKeyTree(reg::KeyRef root, const std::string& path) {
    if (keyExists(root, path) != 1) return -1;
    // Collect the tree depth first, children before their parent, then delete in that order.
    std::vector<std::string> order;
    // The flag tells whether a key's subkeys have already been pushed; a key enters the deletion
    // order only when it is met again with the flag set.
    std::vector<std::pair<std::string, bool>> stack{{path, false}};
    while (!stack.empty()) {
        // Taken as a copy, since pop_back destroys the stack's own entry.
        auto [p, expanded] = stack.back();
        stack.pop_back();
        if (expanded) {
            order.push_back(p);
            continue;
        }
        stack.push_back({p, true});
        reg::KeyRef k;
        // A key that cannot be opened stays on the stack as expanded, so its deletion is still
        // attempted without its subkeys.
        if (reg::open(root, p, reg::Access::Read, &k) != plat::Error::Success) continue;
        std::string name;
        // Names are gathered completely before anything is deleted, because deleting during
        // enumeration would shift the indexes.
        for (uint32_t i = 0; reg::enum_subkey(k, i, &name) == plat::Error::Success; ++i)
            stack.push_back({p + "\\" + name, false});
        reg::close(k);
    }
    int deleted = 0;
    for (const std::string& p : order)
        if (reg::delete_key(root, p) == plat::Error::Success) ++deleted;
    return deleted > 0 ? 0 : -1;
}

int32_t DravDriverRegistry::registerDriver(const com::Guid& clsid, const char* moduleName, const char* shortName,
                       const char* description, const char* threadingModel, ExistingKey existing) {
    std::string path, clsidText;
    if (const int32_t e = moduleAndClass(clsid, moduleName, &path, &clsidText); e != 0) return e;

    const std::string classKey = "CLSID\\" + clsidText;
    // A class entry that already points at this module is left untouched, description and
    // threading model included. Another path, or one that cannot be read and so stays empty,
    // causes the whole tree to be rebuilt.
    if (keyExists(reg::classes_root, classKey) == 1) {
        std::string stored;
        readText(reg::classes_root, classKey + "\\InprocServer32", "", kPathBytes, &stored);
        if (lower(stored) != path) {
            DravDriverRegistry::deleteKeyTree(reg::classes_root, classKey);
            writeClassTree(classKey, path, description, threadingModel);
        }
    } else {
        writeClassTree(classKey, path, description, threadingModel);
    }

    createSubkey(reg::local_machine, "SOFTWARE\\DRAV");
    const std::string driverKey = std::string("SOFTWARE\\DRAV\\") + shortName;
    // Replace discards the driver key with everything below it. Otherwise an existing key keeps
    // its values and only gets the retest mark, and a missing key is created from scratch.
    if (existing == ExistingKey::Replace) {
        if (keyExists(reg::local_machine, driverKey) == 1) deleteKeyTree(reg::local_machine, driverKey);
        createSubkey(reg::local_machine, driverKey);
        writeText(reg::local_machine, driverKey, "CLSID", clsidText);
        writeText(reg::local_machine, driverKey, "Description", description);
    } else if (keyExists(reg::local_machine, driverKey) == 1) {
        const uint8_t retest = 1;  // asks for a new self-test at the next start
        writeValue(reg::local_machine, driverKey, "Sync Test", reg::Type::Binary, &retest, 1);
    } else {
        createSubkey(reg::local_machine, driverKey);
        writeText(reg::local_machine, driverKey, "CLSID", clsidText);
        writeText(reg::local_machine, driverKey, "Description", description);
        // Reached only when the driver key was absent, so registering again over a kept key
        // preserves this default value.
        deleteValue(reg::local_machine, kPresetsKey, "");
    }
    return 0;
}

int32_t DravDriverRegistry::unregisterDriver(const com::Guid& clsid, const char* moduleName, const char* shortName,
                                             ExistingKey existing) {
    std::string path, clsidText;
    // The module and class id are resolved first here too, so a failure returns its code with both
    // registry trees intact.
    if (const int32_t e = moduleAndClass(clsid, moduleName, &path, &clsidText); e != 0) return e;
    const std::string classKey = "CLSID\\" + clsidText;
    if (keyExists(reg::classes_root, classKey) == 1) deleteKeyTree(reg::classes_root, classKey);
    const std::string driverKey = std::string("SOFTWARE\\DRAV\\") + shortName;
    // Absent keys are skipped and failed deletions are not reported, so unregistering twice also
    // returns 0.
    if (keyExists(reg::local_machine, driverKey) == 1) deleteKeyTree(reg::local_machine, driverKey);
    if (existing == ExistingKey::KeepAndRetest) deleteValue(reg::local_machine, kPresetsKey, "");
    return 0;
}
