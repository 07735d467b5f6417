/*
 * Drives the class loader against real server modules, virtual modules and a factory living in the
 * test process. All tests but the one on thread counts use a fixture that gives them an empty
 * memory registry and one COM initialisation on their thread. They put a server path into the
 * registry, by hand or through the server's own registration, create objects by class id and check
 * results and reference counts. A server with a live object or a lock stays mapped when
 * free_unused_libraries asks it to go, so whatever a test takes it must give back before the
 * fixture's teardown looks for leftovers.
 */
#include "platform/com/loader.h"

#include <atomic>
#include <cctype>
#include <vector>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/module.h"
#include "platform/com/installed_servers.h"
#include "platform/com/registration.h"
#include "platform/com/tests/com_test_support.h"
#include "platform/com/tests/data/counter_module.h"
#include "platform/registry/registry.h"

namespace {

namespace com = plat::com;
namespace reg = plat::reg;
using com_test::mapped;
using com_test::windows_of;
using counter_module::ICounter;
using counter_module::kClsidCounter;
using counter_module::kIidCounter;
using ::testing::HasSubstr;

const std::string kCounterHost = LMCOUNTER_MODULE;
// A module that refuses its own load; the loader must answer kDllInitFailed for it.
const std::string kRefuseHost = LMREFUSE_MODULE;
// An id the counter server does not serve: asked for it, that server gives kClassNotAvailable.
constexpr com::Guid kOtherClass{0x6C6D6374, 0x00FF, 0x4A11, {0x8E, 0x20, 0x1C, 0x4B, 0x7D, 0x55, 0x90, 0xFF}};

// Writes CLSID\{id}\InprocServer32 = path (no InprocServer32 key for a null path).
void register_path(const com::Guid& clsid, const char* path) {
    reg::KeyRef key;
    const std::string name = "CLSID\\" + com::format_guid(clsid) + (path ? "\\InprocServer32" : "");
    // A failed ASSERT leaves only this helper; the test that called it runs on without the path.
    ASSERT_EQ(reg::create(reg::classes_root, name, reg::Access::ReadWrite, &key), plat::Error::Success);
    // The size leaves out the terminating zero, so an empty path is stored as a text of length 0.
    if (path) reg::set(key, "", reg::Type::Text, path, static_cast<uint32_t>(std::strlen(path)));
    reg::close(key);
}

// Reads the counter's server path back, or answers an empty string on failure. The key is spelled
// in lower case, id included, so the lookup relies on registry names comparing without regard to
// case.
std::string server_path_in_registry() {
    reg::KeyRef key;
    std::string out(512, '\0');
    uint32_t size = static_cast<uint32_t>(out.size());
    if (reg::open(reg::classes_root, "clsid\\" + com::format_guid(kClsidCounter, false) + "\\inprocserver32",
                  reg::Access::Read, &key) != plat::Error::Success ||
        reg::query(key, "", nullptr, out.data(), &size) != plat::Error::Success)
        return "";
    reg::close(key);
    // The query put the stored length into size; cutting to it drops the padding, so the result
    // can be compared with a path.
    out.resize(size);
    return out;
}

// ASSERT cannot be used in a function that returns a value. A failed creation therefore comes back
// as null, and callers check the pointer before they use it.
ICounter* new_counter() {
    void* p = nullptr;
    EXPECT_EQ(com::create_instance(kClsidCounter, nullptr, kIidCounter, &p), com::kOk);
    return static_cast<ICounter*>(p);
}

// Each test starts with an empty memory registry and COM initialised on its thread.
class ComLoader : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh memory store keeps a test from seeing the keys of the one before it.
        ASSERT_TRUE(reg::use_memory_store());
        ASSERT_EQ(com::initialize(), com::kOk);
    }
    // The order counts: idle servers are let go while COM is still initialised on this thread, and
    // the mapping is checked last. An object or lock that a test forgot shows up here as a server
    // that would not unload.
    void TearDown() override {
        com::free_unused_libraries();
        com::uninitialize();
        EXPECT_FALSE(mapped(kCounterHost)) << "a test left the server loaded";
    }
    // Runs the module's own registration entry, so the registry holds what the server writes about
    // itself; register_path writes a path without loading anything.
    void register_counter() {
        std::string message;
        ASSERT_EQ(com::register_server(counter_, &message), com::kOk) << message;
        EXPECT_THAT(message, HasSubstr("succeeded (result 0x00000000)"));
    }
    const std::string counter_ = windows_of(kCounterHost);
};

// A class of the process itself: objects that only count their references.
class LocalObject final : public com::IUnknown {
public:
    com::HResult QueryInterface(const com::Guid& iid, void** out) override {
        if (iid != com::kIidUnknown) {
            *out = nullptr;
            return com::kNoInterface;
        }
        AddRef();
        *out = this;
        return com::kOk;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        // The count is kept in a local because refs_ no longer exists once the object has deleted
        // itself.
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    ~LocalObject() = default;
    // Starts at 1, the reference of whoever created the object.
    std::atomic<uint32_t> refs_{1};
};

// A factory that lives on a test's stack: Release never deletes it, and refs is public so that the
// test can count the references the loader holds.
class LocalFactory final : public com::IClassFactory {
public:
    com::HResult QueryInterface(const com::Guid& iid, void** out) override {
        if (iid != com::kIidUnknown && iid != com::kIidClassFactory) {
            *out = nullptr;
            return com::kNoInterface;
        }
        AddRef();
        *out = static_cast<com::IClassFactory*>(this);
        return com::kOk;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    // The new object starts with one reference. For kIidUnknown the query raises it to 2 and the
    // Release here brings it back to 1, the caller's. For another id the query adds nothing, so
    // the Release reaches 0, the object deletes itself and out stays null.
    com::HResult CreateInstance(com::IUnknown*, const com::Guid& iid, void** out) override {
        auto* o = new LocalObject;
        const com::HResult r = o->QueryInterface(iid, out);
        o->Release();
        return r;
    }
    com::HResult LockServer(int) override { return com::kOk; }
    int refs = 1;  // the test's own
};

}  // namespace

TEST(ComThreads, CountInitialisationPerThread) {
    EXPECT_FALSE(com::initialized());
    // Starts non-null, so the null checked after the refused call must have been written by that
    // call.
    void* p = &p;
    EXPECT_EQ(com::create_instance(kClsidCounter, nullptr, kIidCounter, &p), com::kNotInitialized);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(com::initialize(), com::kOk);
    // A repeated call answers kFalse but still counts, so it needs its own uninitialize.
    EXPECT_EQ(com::initialize(), com::kFalse);
    std::thread([] {
        EXPECT_FALSE(com::initialized()) << "the count is the thread's own";
        EXPECT_EQ(com::initialize(), com::kOk);
        com::uninitialize();
    }).join();
    // Two initialisations are open on this thread. The first call leaves one, the second leaves
    // none, and the third finds nothing to take back.
    com::uninitialize();
    EXPECT_TRUE(com::initialized());
    com::uninitialize();
    com::uninitialize();
    EXPECT_FALSE(com::initialized());
    EXPECT_EQ(com::initialize(), com::kOk) << "an extra uninitialize does not go below zero";
    com::uninitialize();
}

TEST_F(ComLoader, CreatesTheClassOfARegisteredServerById) {
    register_counter();
    EXPECT_EQ(server_path_in_registry(), counter_);

    ICounter* a = new_counter();
    ICounter* b = new_counter();
    ASSERT_TRUE(a && b);
    // The total belongs to the object: 0 + 2 = 2, then 2 + 3 = 5, while b starts again from 0.
    EXPECT_EQ(a->Add(2), 2);
    EXPECT_EQ(a->Add(3), 5);
    EXPECT_EQ(b->Add(1), 1) << "two objects";
    void* unknown = nullptr;
    ASSERT_EQ(a->QueryInterface(com::kIidUnknown, &unknown), com::kOk);
    // Gives back the reference the query added; otherwise a would outlive its Release below and
    // keep the server mapped.
    static_cast<com::IUnknown*>(unknown)->Release();

    EXPECT_TRUE(plat::find_loaded_module("lmcounter"));
    a->Release();
    b->Release();
    // One reference of the cache, however many objects: one free unmaps it.
    com::free_unused_libraries();
    EXPECT_FALSE(mapped(kCounterHost));
}

TEST_F(ComLoader, FreesOnlyServersThatAgreeToUnload) {
    register_counter();
    ICounter* c = new_counter();
    ASSERT_TRUE(c);
    com::free_unused_libraries();
    EXPECT_TRUE(mapped(kCounterHost)) << "an object is alive";
    c->Release();

    void* object = nullptr;
    ASSERT_EQ(com::get_class_object(kClsidCounter, com::kIidClassFactory, &object), com::kOk);
    auto* factory = static_cast<com::IClassFactory*>(object);
    // Must be paired with LockServer(0): a lock left over would keep the server mapped and fail
    // the check in TearDown.
    factory->LockServer(1);
    com::free_unused_libraries();
    EXPECT_TRUE(mapped(kCounterHost)) << "the server is locked";
    factory->LockServer(0);
    factory->Release();
    com::free_unused_libraries();
    EXPECT_FALSE(mapped(kCounterHost));

    // Created again: a fresh load with fresh statics.
    c = new_counter();
    ASSERT_TRUE(c);
    // The entry is looked up in the mapping just made, since an address taken from the earlier one
    // would be stale after the unload.
    auto bump = reinterpret_cast<counter_module::BumpEntry>(
        plat::module_symbol(plat::find_loaded_module("lmcounter"), "lmcounter_bump"));
    ASSERT_NE(bump, nullptr);
    EXPECT_EQ(bump(), 1);
    c->Release();
}

TEST_F(ComLoader, AnswersEveryFailureWithAResult) {
    com_test::TempFolder dir;
    const std::string text_file = dir.write("text.dll", "plain text");
    const std::string missing = dir.windows("missing.dll");
    const std::string refuse = windows_of(kRefuseHost);
    const std::string no_entry = "C:\\virtual\\noentry.dll";
    // Registered with a name and nothing else, this module loads but has no DllGetClassObject to
    // find.
    plat::test::VirtualModule v;
    v.name = no_entry;
    ASSERT_TRUE(plat::test::register_virtual_module(v));
    LocalObject* outer = nullptr;
    {
        void* p = nullptr;
        LocalFactory f;
        f.CreateInstance(nullptr, com::kIidUnknown, &p);
        // LocalObject stored its own this pointer in the void pointer, so the cast back to that
        // type is exact. The one remaining reference is the test's, released after the loop.
        outer = static_cast<LocalObject*>(p);
    }
    struct Case {
        const char* what;
        std::optional<std::string> path;  // registered for kOtherClass; nullopt: the class has no server key
        com::Guid clsid;
        com::IUnknown* outer;
        com::Guid iid;
        com::HResult want;
    } cases[] = {
        {"class not registered", "", kClsidCounter, nullptr, kIidCounter, com::kClassNotRegistered},
        {"key without a server", std::nullopt, kOtherClass, nullptr, kIidCounter, com::kClassNotRegistered},
        {"empty server path", "", kOtherClass, nullptr, kIidCounter, com::kClassNotRegistered},
        {"server file missing", missing, kOtherClass, nullptr, kIidCounter, com::kModuleNotFound},
        {"server is no module", text_file, kOtherClass, nullptr, kIidCounter, com::kBadExeFormat},
        {"server refuses its load", refuse, kOtherClass, nullptr, kIidCounter, com::kDllInitFailed},
        {"server without class entry", no_entry, kOtherClass, nullptr, kIidCounter, com::kProcNotFound},
        {"server lacks the class", counter_, kOtherClass, nullptr, kIidCounter, com::kClassNotAvailable},
        {"aggregation refused", counter_, kClsidCounter, outer, com::kIidUnknown, com::kClassNoAggregation},
        {"interface missing", counter_, kClsidCounter, nullptr, com::kIidClassFactory, com::kNoInterface},
    };
    for (const Case& c : cases) {
        // A new store for each case, so that no path from the case before can answer for this one.
        ASSERT_TRUE(reg::use_memory_store());
        // For the counter's class an empty path means that nothing is registered. The optional is
        // dereferenced only in these cases, and all of them carry a value.
        if (c.clsid == kClsidCounter && !c.path->empty()) register_path(kClsidCounter, c.path->c_str());
        // For the other class an empty path is written as it stands, and nullopt creates the class
        // key without a server key.
        if (c.clsid == kOtherClass) register_path(kOtherClass, c.path ? c.path->c_str() : nullptr);
        void* out = &out;
        EXPECT_EQ(com::create_instance(c.clsid, c.outer, c.iid, &out), c.want) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
    }
    // The last case left the counter registered, so the null out is the one reason for these calls
    // to fail.
    EXPECT_EQ(com::create_instance(kClsidCounter, nullptr, kIidCounter, nullptr), com::kPointer);
    EXPECT_EQ(com::get_class_object(kClsidCounter, com::kIidClassFactory, nullptr), com::kPointer);
    outer->Release();
    plat::test::unregister_virtual_module(no_entry);
}

TEST_F(ComLoader, FindsClassesOfTheProcessBeforeTheRegistry) {
    LocalFactory factory;
    ASSERT_EQ(com::register_class(kOtherClass, &factory), com::kOk);
    // One reference is the test's own; the second is held by the loader until revoke_class.
    EXPECT_EQ(factory.refs, 2);
    // A refused duplicate must not keep a reference: the count is still 2 further down.
    EXPECT_EQ(com::register_class(kOtherClass, &factory), com::kInvalidArg);
    EXPECT_EQ(com::register_class(kClsidCounter, nullptr), com::kPointer);
    // This path leads nowhere, so a creation that succeeds cannot have come from the registry.
    register_path(kOtherClass, "C:\\nowhere\\other.dll");

    void* p = nullptr;
    ASSERT_EQ(com::create_instance(kOtherClass, nullptr, com::kIidUnknown, &p), com::kOk);
    static_cast<com::IUnknown*>(p)->Release();
    EXPECT_EQ(factory.refs, 2) << "the factory reference taken for the creation is given back";

    EXPECT_EQ(com::revoke_class(kOtherClass), com::kOk);
    EXPECT_EQ(factory.refs, 1);
    EXPECT_EQ(com::revoke_class(kOtherClass), com::kInvalidArg);
    EXPECT_EQ(com::create_instance(kOtherClass, nullptr, com::kIidUnknown, &p), com::kModuleNotFound)
        << "now the registry's path counts";
}

TEST_F(ComLoader, RegistrationRunsTheServersEntriesAndSaysWhatHappened) {
    register_counter();
    std::string message;
    EXPECT_EQ(com::unregister_server(counter_, &message), com::kOk);
    EXPECT_THAT(message, HasSubstr("DllUnregisterServer in " + counter_ + " succeeded"));
    void* p = nullptr;
    EXPECT_EQ(com::create_instance(kClsidCounter, nullptr, kIidCounter, &p), com::kClassNotRegistered);

    com_test::TempFolder dir;
    EXPECT_EQ(com::register_server(dir.windows("missing.dll"), &message), com::kModuleNotFound);
    EXPECT_THAT(message, HasSubstr("Cannot load"));
    // Windows error 126 (0x7E, module not found) in its result form: 0x80070000 + 0x7E.
    EXPECT_THAT(message, HasSubstr("0x8007007E"));
    EXPECT_EQ(com::register_server(windows_of(kRefuseHost), &message), com::kDllInitFailed);
    EXPECT_THAT(message, HasSubstr("refused"));

    plat::test::VirtualModule v;
    // The module loads but exports nothing, so the failure moves from loading to looking up the
    // entry.
    v.name = "C:\\virtual\\plain.dll";
    ASSERT_TRUE(plat::test::register_virtual_module(v));
    EXPECT_EQ(com::register_server(v.name, &message), com::kProcNotFound);
    EXPECT_THAT(message, HasSubstr("has no DllRegisterServer entry"));
    plat::test::unregister_virtual_module(v.name);
    EXPECT_FALSE(mapped(kCounterHost)) << "registration frees the module again";
}

// The program's modules at its first start in a fresh home: each one there and not registered
// is registered, once; one registered at another place (a moved installation) again; one that
// refuses gives its line.
TEST_F(ComLoader, ModulesBesideTheProgramAreRegisteredWhereTheRegistryLacksThem) {
    // The + 1 keeps the backslash with the folder: in C:\a\b.dll the last one is at 4, so the
    // folder is the first 5 characters and the name is b.dll.
    const std::string folder = counter_.substr(0, counter_.rfind('\\') + 1);
    const std::string counter = counter_.substr(folder.size());
    EXPECT_FALSE(com::server_registered(counter_));
    std::vector<std::string> failures;
    // A file that is not there is passed over: it is neither in the answer nor among the failures.
    EXPECT_EQ(com::register_missing_servers(folder, {counter, "missing.dll"}, &failures), std::vector<std::string>{counter});
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(com::server_registered(counter_));
    std::string upper = counter_;
    // toupper is undefined for negative values, which a plain char above 127 can be, hence the
    // cast to unsigned char first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(com::server_registered(upper)) << "paths compare without regard to case";
    EXPECT_TRUE(com::register_missing_servers(folder, {counter}).empty()) << "a registered module is left alone";

    reg::KeyRef server;
    ASSERT_EQ(reg::open(reg::classes_root, "CLSID", reg::Access::Read, &server), plat::Error::Success);
    std::string id;
    // Subkey 0 can be taken for the counter's class because its server is the only one registered
    // in this store.
    ASSERT_EQ(reg::enum_subkey(server, 0, &id), plat::Error::Success);
    reg::close(server);
    ASSERT_EQ(reg::open(reg::classes_root, "CLSID\\" + id + "\\InprocServer32", reg::Access::ReadWrite, &server),
              plat::Error::Success);
    // The file name stays and only the folder differs, which is enough for the module to count as
    // not registered.
    const std::string moved = "C:\\old\\place\\" + counter;
    ASSERT_EQ(reg::set(server, "", reg::Type::Text, moved.c_str(), uint32_t(moved.size())), plat::Error::Success);
    reg::close(server);
    EXPECT_FALSE(com::server_registered(counter_));
    EXPECT_EQ(com::register_missing_servers(folder, {counter}), std::vector<std::string>{counter}) << "moved: again";
    EXPECT_TRUE(com::server_registered(counter_));

    const std::string refuse = windows_of(kRefuseHost);
    const std::string refuse_folder = refuse.substr(0, refuse.rfind('\\') + 1);
    EXPECT_TRUE(com::register_missing_servers(refuse_folder, {refuse.substr(refuse_folder.size())}, &failures).empty());
    // The vector is the one passed to the first call, so a size of 1 also shows that nothing was
    // added before.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(failures[0], HasSubstr("refused"));
    EXPECT_FALSE(mapped(kCounterHost)) << "registration frees the module again";
}
