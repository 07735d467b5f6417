// The road a host takes: the module registered, then created by class id through the COM
// loader and the registry, then initialised. Every case loads the one module, so they form one
// suite (one process at a time may hold the module's single-instance mutex).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "drivers/wave/dravmme_driver.h"
#include "drivers/wave/tests/test_services.h"
#include "drivers/wave/tests/wave_test_bench.h"
#include "platform/base/clock.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/com/loader.h"
#include "platform/com/registration.h"
#include "platform/base/sync.h"
#include "platform/base/system.h"
#include "platform/media/wave/wave.h"
#include "platform/registry/registry.h"
#include "platform/win/dialogs/message_box.h"

namespace {

namespace reg = plat::reg;

// Both paths come from the build and are host paths; the module loader takes the Windows form that
// windowsPath makes of them.
const std::string kModuleHost = DRAVMME_MODULE;
const std::string kBuildRegistry = DRAVMME_BUILD_REGISTRY;

// A path without a Windows form becomes "?", which lets a test fail at loading or comparing
// instead of throwing here.
std::string windowsPath(const std::string& host) { return plat::fs::host_to_windows(host).value_or("?"); }

// Returns the raw bytes of a value, so it serves for text and for the one-byte "Sync Test" alike.
// A missing key and a failed query give two different marker strings, which the tests compare
// directly.
std::string readText(reg::KeyRef root, const std::string& path, const char* name) {
    reg::KeyRef k;
    if (reg::open(root, path, reg::Access::Read, &k) != plat::Error::Success) return "<no key>";
    char buffer[400] = {};
    // Offers one byte less than the buffer holds; the query replaces it with the length actually
    // read.
    uint32_t size = sizeof buffer - 1;
    reg::Type type;
    const plat::Error e = reg::query(k, name, &type, buffer, &size);
    reg::close(k);
    return e == plat::Error::Success ? std::string(buffer, size) : "<no value>";
}

// Closes the key it opened, since an open key could get in the way of a later removal.
bool keyExists(reg::KeyRef root, const std::string& path) {
    reg::KeyRef k;
    if (reg::open(root, path, reg::Access::Read, &k) != plat::Error::Success) return false;
    reg::close(k);
    return true;
}

const std::string kClassKey = "clsid\\{e3186861-3a74-11d1-aef8-0080ad153287}";
const std::string kDriverKey = "software\\drav\\drav multimedia";

// The controlling object for the aggregation test. It offers no interface and merely counts, so
// the test can see which references the driver passes on to it. It lives on the stack and does not
// delete itself at zero.
class OuterUnknown final : public com::IUnknown {
public:
    com::HResult QueryInterface(const com::Guid&, void** out) override {
        *out = nullptr;
        return com::kNoInterface;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    // The creator's own reference, to which the count must return.
    uint32_t refs = 1;
};

// Gives each test an empty in-memory registry and an initialised COM, so that registrations do not
// carry over. A test that loads the module through entry() has to call dropModule() itself,
// because the destructor does not.
class DravMmeModule : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        runtime_ = useOwnRuntimeFolder("dravmme-run");
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(runtime_); }

    DravMmeModule() {
        reg::use_memory_store();
        com::initialize();
    }
    ~DravMmeModule() override {
        // Lets the loader drop modules without live objects while COM is still initialised.
        com::free_unused_libraries();
        com::uninitialize();
        // Starts an empty store again, which also replaces the file store that one test switches
        // to.
        reg::use_memory_store();
    }

    // The module's entries, with the module held by one load of ours.
    template <class T>
    T entry(const char* name) {
        // Loads on first use and keeps that one load for the later calls. A test that wants
        // another copy must therefore change modulePath_ before its first entry.
        if (!self) self = plat::load_module(modulePath_);
        return reinterpret_cast<T>(plat::module_symbol(self, name));
    }
    void dropModule() {
        if (self) plat::free_module(self);
        // Cleared so that the next entry() loads the module again instead of using a freed handle.
        // Entry pointers fetched earlier must not be called after this.
        self = {};
    }

    static inline std::filesystem::path runtime_;
    plat::ModuleRef self;
    std::string modulePath_ = windowsPath(kModuleHost);
};

// Follows one registry through four steps: a first registration, a repeated one, one after the
// module has moved, and the removal.
TEST_F(DravMmeModule, RegistersOnceThenOnlyAsksForANewTest) {
    ASSERT_EQ(com::register_server(windowsPath(kModuleHost)), com::kOk);
    const std::string path = readText(reg::classes_root, kClassKey + "\\InprocServer32", "");
    // The module registers its path in lower case, so the expected path is lowered before
    // comparing. The cast to unsigned char is needed because tolower is undefined for negative
    // values.
    EXPECT_EQ(path, [] {
        std::string p = windowsPath(kModuleHost);
        for (char& c : p) c = char(std::tolower(static_cast<unsigned char>(c)));
        return p;
    }());
    EXPECT_EQ(readText(reg::classes_root, kClassKey, ""), "DRAV Multimedia Driver");
    EXPECT_EQ(readText(reg::classes_root, kClassKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(readText(reg::local_machine, kDriverKey, "CLSID"), "{E3186861-3A74-11D1-AEF8-0080AD153287}");
    EXPECT_EQ(readText(reg::local_machine, kDriverKey, "Description"), "DRAV Multimedia Driver");
    EXPECT_EQ(readText(reg::local_machine, kDriverKey, "Sync Test"), "<no value>");

    // A second registration leaves the keys and asks for a self-test at the next start.
    ASSERT_EQ(com::register_server(windowsPath(kModuleHost)), com::kOk);
    // The value is a single byte with the value 1, not the text "1".
    EXPECT_EQ(readText(reg::local_machine, kDriverKey, "Sync Test"), std::string(1, '\x01'));

    // A module that moved gets its class tree written anew.
    reg::KeyRef server;
    ASSERT_EQ(reg::open(reg::classes_root, kClassKey + "\\InprocServer32", reg::Access::ReadWrite, &server),
              plat::Error::Success);
    const std::string elsewhere = "c:\\elsewhere\\dravmme.dll";
    reg::set(server, "", reg::Type::Text, elsewhere.data(), uint32_t(elsewhere.size()));
    // An extra value that merely overwriting the path would leave in place; its absence below
    // shows that the old tree was removed first.
    reg::set(server, "Stale", reg::Type::Text, "x", 1);
    reg::close(server);
    ASSERT_EQ(com::register_server(windowsPath(kModuleHost)), com::kOk);
    EXPECT_EQ(readText(reg::classes_root, kClassKey + "\\InprocServer32", ""), path);
    EXPECT_EQ(readText(reg::classes_root, kClassKey + "\\InprocServer32", "Stale"), "<no value>");

    ASSERT_EQ(com::unregister_server(windowsPath(kModuleHost)), com::kOk);
    EXPECT_FALSE(keyExists(reg::classes_root, kClassKey));
    EXPECT_FALSE(keyExists(reg::local_machine, kDriverKey));
    // Removal takes the driver's own key but leaves the parent key.
    EXPECT_TRUE(keyExists(reg::local_machine, "software\\drav"));
}

// The whole road with a fake engine underneath: register, install the test services in the module,
// create by class id, initialise, release.
TEST_F(DravMmeModule, IsCreatedByClassIdAndInitialisedThroughTheRegistry) {
    plat::VirtualClockScope clock{0, 1000};
    fake::Scope fakeEngine;
    TestServices backend;
    backend.outputs = {fake::portRecord("out", false, 2, 441, true)};
    ASSERT_EQ(com::register_server(windowsPath(kModuleHost)), com::kOk);
    // Has to come before the creation, so that the new driver gets these services. The call also
    // loads the module for the test, which keeps the entry pointers below valid after the driver
    // is gone.
    entry<void (*)(DravMmeServices*)>("dravmme_use_test_backend")(&backend);

    void* p = nullptr;
    ASSERT_EQ(com::create_instance(kClsidDravMme, nullptr, kClsidDravMme, &p), com::kOk);
    auto* driver = static_cast<DravDriver*>(p);
    auto canUnload = entry<com::CanUnloadNowEntry>("DllCanUnloadNow");
    // The living driver holds the module; after its last release the same call must say yes.
    EXPECT_EQ(canUnload(), com::kFalse);
    ASSERT_EQ(driver->initialise(0), 1);
    EXPECT_EQ(driver->driverVersion(), 0x00010001);  // from the module's version record, 1.1.2.0
    EXPECT_EQ(fakeEngine.engine.openCalls, 1);
    int32_t in = 0, out = 0;
    EXPECT_EQ(driver->countChannels(&in, &out), DRAV_OK);
    EXPECT_EQ(out, 2);
    void* again = nullptr;
    EXPECT_EQ(driver->QueryInterface(com::kIidClassFactory, &again), com::kNoInterface);
    // A refused interface must also leave the out pointer null, as COM requires.
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(driver->Release(), 0u);
    // The last release closes the port, although the test did not stop or close anything itself.
    EXPECT_EQ(fakeEngine.engine.closeCalls, 1);
    EXPECT_EQ(canUnload(), com::kOk);
    // Takes the services out of the module again before the local object they point to ends.
    entry<void (*)(DravMmeServices*)>("dravmme_use_test_backend")(nullptr);
    dropModule();
}

// The one case that uses the module's own services: no test backend is installed, and the registry
// is the one the build wrote.
TEST_F(DravMmeModule, FindsItsKeyInTheRegistryTheBuildWrote) {
    // The host's sound system is asked here: a test before it may have made the in-process
    // devices the process's backend.
    struct HostBackend {
        // Remembers the backend before the constructor body changes it. Restoring it in the
        // destructor also covers the early return of a failed ASSERT.
        const plat::wave::Backend kept = plat::wave::current_backend();
        HostBackend() { plat::wave::use_backend(plat::wave::Backend::Alsa); }
        ~HostBackend() { plat::wave::use_backend(kept); }
    } host;
    ASSERT_TRUE(std::filesystem::exists(kBuildRegistry));
    // Works on a copy, so that whatever the driver writes does not end up in the build's registry.
    const auto copy = runtime_ / "registry.txt";
    std::filesystem::copy_file(kBuildRegistry, copy, std::filesystem::copy_options::overwrite_existing);
    reg::use_file_store(copy.string());
    void* p = nullptr;
    ASSERT_EQ(com::create_instance(kClsidDravMme, nullptr, kClsidDravMme, &p), com::kOk);
    auto* driver = static_cast<DravDriver*>(p);
    // Without the wave devices' engine the module knows no port: the key was found (else the
    // settings would be missing and no open attempted), and the configuration refuses to open
    // without an output device.
    EXPECT_EQ(driver->initialise(0), 0);
    char text[kDravErrorTextBytes];
    driver->readErrorText(text);
    EXPECT_NE(std::string(text).find("FE1-E-0600"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find("\nALSA: \"default\": No such file or directory"), std::string::npos)
        << "ALSA's words on why none opened: " << text;
    driver->Release();
}

// Checks the class object first, then a driver aggregated into an outer object, and last what
// keeps the module loaded.
TEST_F(DravMmeModule, ClassObjectAndAggregationFollowTheServerRules) {
    auto getClassObject = entry<com::GetClassObjectEntry>("DllGetClassObject");
    void* p = nullptr;
    const com::Guid other{0x12345678, 0, 0, {}};
    EXPECT_EQ(getClassObject(other, com::kIidClassFactory, &p), com::kClassNotAvailable);
    // The class is known, but it is the factory that is asked, and the factory does not offer the
    // driver's interface.
    EXPECT_EQ(getClassObject(kClsidDravMme, kClsidDravMme, &p), com::kNoInterface);
    ASSERT_EQ(getClassObject(kClsidDravMme, com::kIidClassFactory, &p), com::kOk);
    auto* factory = static_cast<com::IClassFactory*>(p);

    OuterUnknown outer;
    void* q = nullptr;
    // Aggregation is possible only when the first interface asked for is IUnknown, because the
    // outer object needs the inner unknown to control the object's life.
    EXPECT_EQ(factory->CreateInstance(&outer, kClsidDravMme, &q), com::kNoInterface);
    EXPECT_EQ(factory->CreateInstance(nullptr, kClsidDravMme, nullptr), com::kPointer);
    ASSERT_EQ(factory->CreateInstance(&outer, com::kIidUnknown, &q), com::kOk);
    auto* inner = static_cast<com::IUnknown*>(q);
    void* d = nullptr;
    ASSERT_EQ(inner->QueryInterface(kClsidDravMme, &d), com::kOk);
    auto* driver = static_cast<DravDriver*>(d);
    EXPECT_EQ(outer.refs, 2u);  // the driver's reference went to the controlling object
    driver->AddRef();
    EXPECT_EQ(outer.refs, 3u);
    // Two releases match the AddRef above and the QueryInterface before it, so the outer count
    // goes from 3 back to 1.
    driver->Release();
    driver->Release();
    EXPECT_EQ(outer.refs, 1u);

    // Taken before the object ends, so that the module is still held once no driver is left.
    EXPECT_EQ(factory->LockServer(1), com::kOk);
    EXPECT_EQ(inner->Release(), 0u);  // the inner unknown owns the object
    auto canUnload = entry<com::CanUnloadNowEntry>("DllCanUnloadNow");
    EXPECT_EQ(canUnload(), com::kFalse);  // the server lock
    EXPECT_EQ(factory->LockServer(0), com::kOk);
    // The factory is still referenced here, so a reference to it alone does not keep the module
    // from unloading.
    EXPECT_EQ(canUnload(), com::kOk);
    factory->Release();
    dropModule();
}

// Hosts may look entries up by number, so each ordinal must lead to the same address as its name.
TEST_F(DravMmeModule, ExportsItsEntriesByOrdinal) {
    const struct {
        uint16_t ordinal;
        const char* name;
    } table[] = {{1, "DllRegisterServer"}, {2, "DllUnregisterServer"}, {3, "DllCanUnloadNow"},
                 {4, "DllGetClassObject"}, {5, "lumisel_module_entry"}};
    // The load is written into the expression because either lookup may be evaluated first; both
    // test self, so the module is loaded once.
    for (const auto& t : table)
        EXPECT_EQ(plat::module_symbol_by_ordinal(self ? self : (self = plat::load_module(windowsPath(kModuleHost))), t.ordinal),
                  entry<void*>(t.name))
            << t.name;
    dropModule();
}

// Together with the function below it plays the older build. Each returns its own failure code, so
// the result shows that the call was handed on, and to which entry.
com::HResult olderGetClassObject(const com::Guid&, const com::Guid&, void** out) {
    *out = nullptr;
    return com::hresult(0x80041234);
}
com::HResult olderCanUnloadNow() { return com::hresult(0x80045678); }

// The load is tried twice on the 9x kind: without the older build it is refused, with one
// registered beside it the requests go there.
TEST_F(DravMmeModule, OnTheNinetyFiveKindHandsEveryRequestToTheOlderBuildBesideIt) {
    com::free_unused_libraries();
    // A module still loaded from an earlier test would have made its choice already, so the test
    // insists on a new load.
    ASSERT_FALSE(plat::find_loaded_module("dravmme.dll"));
    // A copy of the module in a folder of its own: no older build beside it.
    const std::filesystem::path lone = runtime_ / "lone";
    std::filesystem::create_directories(lone);
    std::filesystem::copy_file(kModuleHost, lone / "dravmme.dll", std::filesystem::copy_options::overwrite_existing);
    const std::string own = windowsPath((lone / "dravmme.dll").string());
    // Makes entry() load the lone copy instead of the built module.
    modulePath_ = own;
    // Keeps the folder with its last backslash and puts the older file name behind it.
    const std::string older = own.substr(0, own.rfind('\\') + 1) + "dravmm32.dll";
    plat::sys::set_os_kind(plat::sys::OsKind::Win9x);

    plat::ModuleStatus status;
    EXPECT_FALSE(plat::load_module(own, plat::LoadAs::Code, {}, &status));  // no older build: refused
    EXPECT_EQ(status, plat::ModuleStatus::Refused);

    plat::test::VirtualModule m;
    m.name = older;
    m.symbols = {{"DllGetClassObject", reinterpret_cast<void*>(&olderGetClassObject)},
                 {"DllCanUnloadNow", reinterpret_cast<void*>(&olderCanUnloadNow)}};
    ASSERT_TRUE(plat::test::register_virtual_module(m));
    void* p = nullptr;
    EXPECT_EQ(entry<com::GetClassObjectEntry>("DllGetClassObject")(kClsidDravMme, com::kIidClassFactory, &p),
              com::hresult(0x80041234));
    EXPECT_EQ(entry<com::CanUnloadNowEntry>("DllCanUnloadNow")(), com::hresult(0x80045678));
    dropModule();
    // The kind applies to the whole process, so it is set back, after the module that was loaded
    // under it has been dropped.
    plat::sys::set_os_kind(plat::sys::OsKind::Nt);
    plat::test::unregister_virtual_module(older);
}

// The test itself takes the named mutex first, so the module finds it held, shows one box and
// refuses to load.
TEST_F(DravMmeModule, RefusesToLoadWhileAnotherUserHoldsIt) {
    com::free_unused_libraries();
    ASSERT_FALSE(plat::find_loaded_module("dravmme.dll"));
    std::vector<plat::win::MessageBoxRequest> boxes;
    // Answers the box at once, so no one has to close it, and keeps its contents. It refers to the
    // local list and must be removed before the test ends.
    plat::win::set_message_box_responder([&](const plat::win::MessageBoxRequest& r) {
        boxes.push_back(r);
        return 1;
    });
    plat::NamedMutex other;
    ASSERT_EQ(plat::NamedMutex::create_owned("dravmme_mutex", other), plat::Error::Success);
    plat::ModuleStatus status;
    EXPECT_FALSE(plat::load_module(windowsPath(kModuleHost), plat::LoadAs::Code, {}, &status));
    EXPECT_EQ(status, plat::ModuleStatus::Refused);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "DRAVMME.DLL is already running !");
    EXPECT_EQ(boxes[0].caption, "DRAV Multimedia");
    // Gives the name free, after which the same load succeeds.
    other.release();
    EXPECT_TRUE(entry<void*>("DllGetClassObject"));  // loads once the holder is gone
    dropModule();
    plat::win::set_message_box_responder({});
}

}  // namespace
