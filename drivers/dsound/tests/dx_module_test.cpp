// The built "dravdx.dll" loaded as the audio engine's COM layer loads it: its class object,
// the driver made through it, and the unload rule.

#include <gtest/gtest.h>

#include <string>

#include "drivers/common/drav_driver.h"
#include "drivers/dsound/dx_settings.h"
#include "drivers/dsound/tests/dsound_fixture.h"
#include "platform/base/module.h"
#include "platform/com/result.h"
#include "platform/com/unknown.h"
#include "platform/registry/registry.h"
#include "platform/win/host/headless.h"
#include "platform/win/windows/desktop.h"

namespace dravdx::testing {
namespace {

namespace com = plat::com;

constexpr const char* kModuleRegistry = R"(lumisel-registry 1
[LocalMachine\SOFTWARE\DRAV\DRAV DirectX]
"CLSID" text "{6C3A1D52-8E47-4B19-9A2E-5D710BC438F6}"
"Description" text "DRAV DirectX Driver"
[LocalMachine\Software\Classes\CLSID\{6C3A1D52-8E47-4B19-9A2E-5D710BC438F6}\InprocServer32]
"" text "c:\\lumisel\\dravdx.dll"
end
)";

// Reaches the driver only through the module's two exported functions, so the object counts tested
// are those inside the loaded module.
class DxModuleTest : public DsoundTest {
protected:
    void SetUp() override {
        DsoundTest::SetUp();
        std::string problem;
        ASSERT_TRUE(plat::reg::use_memory_store(kModuleRegistry, &problem)) << problem;
        ASSERT_TRUE(plat::win::start_headless());
        // Loaded to run, not as data, since the entry points below are called.
        module = plat::load_module(plat::fs::host_to_windows(DRAVDX_MODULE).value_or("?"));
        ASSERT_TRUE(module) << plat::module_error_detail();
        getClassObject = reinterpret_cast<com::GetClassObjectEntry>(plat::module_symbol(module, "DllGetClassObject"));
        canUnloadNow = reinterpret_cast<com::CanUnloadNowEntry>(plat::module_symbol(module, "DllCanUnloadNow"));
        ASSERT_NE(getClassObject, nullptr);
        ASSERT_NE(canUnloadNow, nullptr);
    }
    void TearDown() override {
        // Must come before free_module, after which the function pointer is no longer valid. An
        // object or lock that a test forgets fails here.
        if (module) EXPECT_EQ(canUnloadNow(), com::kOk) << "an object or lock was left";
        plat::free_module(module);
        plat::win::reset_desktop();
        DsoundTest::TearDown();
    }
    plat::ModuleRef module;
    com::GetClassObjectEntry getClassObject = nullptr;
    com::CanUnloadNowEntry canUnloadNow = nullptr;
};

TEST_F(DxModuleTest, TheClassObjectMakesTheDriverAndTheModuleStaysWhileItLives) {
    void* out = nullptr;
    const com::Guid unknownClass{1, 2, 3, {4}};
    EXPECT_EQ(getClassObject(unknownClass, com::kIidClassFactory, &out), com::kClassNotAvailable);
    EXPECT_EQ(getClassObject(kClsidDravDx, kClsidDravDx, &out), com::kNoInterface) << "asked before the class";
    // Both arguments are wrong here, and the interface error wins.
    EXPECT_EQ(getClassObject(unknownClass, kClsidDravDx, &out), com::kNoInterface);
    ASSERT_EQ(getClassObject(kClsidDravDx, com::kIidClassFactory, &out), com::kOk);
    auto* factory = static_cast<com::IClassFactory*>(out);
    ASSERT_EQ(factory->LockServer(1), com::kOk);
    EXPECT_EQ(canUnloadNow(), com::kFalse) << "locked";
    ASSERT_EQ(factory->LockServer(0), com::kOk);
    // The factory is still held, yet the module may go: a class object alone does not keep it
    // loaded.
    EXPECT_EQ(canUnloadNow(), com::kOk);

    void* made = nullptr;
    // The factory serves only as some non-null outer object. An aggregated object must first be
    // asked for IUnknown, so asking for the driver interface is refused.
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<com::IUnknown*>(factory), kClsidDravDx, &made),
              com::kNoInterface) << "aggregation only for IUnknown";
    ASSERT_EQ(factory->CreateInstance(nullptr, kClsidDravDx, &made), com::kOk);
    // The driver does not need its factory to stay alive.
    factory->Release();
    // The untyped pointer holds the interface that was asked for, so it is cast to exactly that
    // type.
    auto* driver = static_cast<DravDriver*>(made);
    EXPECT_EQ(canUnloadNow(), com::kFalse) << "a driver lives";
    // A non-null start value shows that the failed query itself clears the pointer.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(driver->QueryInterface(com::kIidClassFactory, &other), com::kNoInterface);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(driver->QueryInterface(kClsidDravDx, nullptr), com::kPointer);
    char name[kDravNameBytes];
    driver->readDriverName(name);
    EXPECT_STREQ(name, "DRAV DirectX Driver");
    // Its texts come from the module it was made by.
    ASSERT_EQ(driver->initialise(0), 1);
    int32_t in = 0, out2 = 0;
    EXPECT_EQ(driver->countChannels(&in, &out2), DRAV_OK);
    EXPECT_EQ(out2, 2);
    // Zero means this was the last reference; TearDown then expects the module to be free to
    // unload.
    EXPECT_EQ(driver->Release(), 0u);
}

}  // namespace
}  // namespace dravdx::testing
