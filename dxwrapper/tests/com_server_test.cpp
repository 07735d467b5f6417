// The library's COM classes: registration, class factory and the unload check.

#include <gtest/gtest.h>

#include "dxwrapper/dx_com_server.h"
#include "dxwrapper/dx_engine_filters.h"
#include "dxwrapper/tests/dx_fixture.h"

using namespace plat::com;
namespace reg = plat::reg;

namespace {

// Gives back marker text instead of failing, so a comparison in a test shows whether the key or
// the value was absent. Paths are relative to the classes root.
std::string text_value(const std::string& path, const char* name = "")
{
    reg::KeyRef key;
    if (reg::open(reg::classes_root, path, reg::Access::Read, &key) != plat::Error::Success) return "<no key>";
    char data[600] = {};
    // Carries the buffer's capacity in and the stored length out, which is why the terminator can
    // be looked for at size - 1.
    uint32_t size = sizeof data;
    reg::Type type{};
    const plat::Error e = reg::query(key, name, &type, data, &size);
    reg::close(key);
    if (e != plat::Error::Success) return "<no value>";
    EXPECT_EQ(type, reg::Type::Text);
    EXPECT_EQ(data[size - 1], 0) << path;  // stored with its terminator
    return data;
}

// Opens the key and closes it again at once, so the check leaves no handle behind.
bool key_exists(const std::string& path)
{
    reg::KeyRef key;
    if (reg::open(reg::classes_root, path, reg::Access::Read, &key) != plat::Error::Success) return false;
    reg::close(key);
    return true;
}

using ComServerTest = DxTest;

}  // namespace

// Registers under a given path and reads back ten values for each class in the table, then
// unregisters with one class altered to see what is spared.
TEST_F(ComServerTest, RegistrationWritesTheTenKeysOfEveryClass)
{
    ASSERT_EQ(dx_register_server("C:\\lumisel\\OrbPlugIns\\Filterhost.Dll"), kOk);
    for (const DxRegisteredClass& c : kDxClasses) {
        const std::string id = format_guid(*c.id);
        // A text id is 32 hex digits, 4 hyphens and 2 braces, 38 characters in all.
        ASSERT_EQ(id.size(), 38u);
        const std::string clsid = "CLSID\\" + id, versioned = std::string(c.progId) + ".1";
        EXPECT_EQ(text_value(clsid), c.description);
        EXPECT_EQ(text_value(clsid + "\\InprocServer32"), "C:\\lumisel\\OrbPlugIns\\Filterhost.Dll");
        EXPECT_EQ(text_value(clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
        EXPECT_EQ(text_value(clsid + "\\ProgID"), versioned);
        EXPECT_EQ(text_value(clsid + "\\VersionIndependentProgID"), c.progId);
        EXPECT_EQ(text_value(c.progId), c.description);
        EXPECT_EQ(text_value(std::string(c.progId) + "\\CLSID"), id);
        EXPECT_EQ(text_value(std::string(c.progId) + "\\CurVer"), versioned);
        EXPECT_EQ(text_value(versioned), c.description);
        EXPECT_EQ(text_value(versioned + "\\CLSID"), id);
    }
    // A class with a local server keeps everything but its in-process server.
    const std::string output = "CLSID\\" + format_guid(kClsidEngineOutput);
    reg::KeyRef local;
    // Stands in for a second, out-of-process server of the output class; it must exist before
    // unregistering, which then has to spare that class's shared keys.
    ASSERT_EQ(reg::create(reg::classes_root, output + "\\LocalServer32", reg::Access::ReadWrite, &local), plat::Error::Success);
    reg::close(local);
    ASSERT_EQ(dx_unregister_server(), kOk);
    EXPECT_FALSE(key_exists(output + "\\InprocServer32"));
    EXPECT_TRUE(key_exists(output + "\\LocalServer32"));
    EXPECT_TRUE(key_exists("ORBFHEngineOutput\\CurVer"));
    EXPECT_TRUE(key_exists("ORBFHEngineOutput.1"));
    // The input class has no local server, so its class key and both program id keys go entirely.
    EXPECT_FALSE(key_exists("CLSID\\" + format_guid(kClsidEngineInput)));
    EXPECT_FALSE(key_exists("ORBFHEngineInput"));
    EXPECT_FALSE(key_exists("ORBFHEngineInput.1"));
}

// Counts what keeps the library loaded: first a live factory, then a server lock alone. The
// refusals are checked along the way.
TEST_F(ComServerTest, TheFactoryMakesOnlyTheEngineFilters)
{
    void* f = nullptr;
    EXPECT_EQ(dx_get_class_object(kClsidPluginWrapper, kIidClassFactory, &f), kClassNotAvailable);
    EXPECT_EQ(dx_get_class_object(kClsidEngineInput, pf::kIidBaseFilter, &f), kNoInterface);
    ASSERT_EQ(dx_get_class_object(kClsidEngineInput, kIidClassFactory, &f), kOk);
    auto* factory = static_cast<IClassFactory*>(f);
    EXPECT_EQ(dx_can_unload_now(), kFalse);
    void* object = nullptr;
    // Any non-null outer object will do, since the factory refuses aggregation whatever it is
    // given.
    IUnknown* outer = factory;
    EXPECT_EQ(factory->CreateInstance(outer, pf::kIidBaseFilter, &object), kNoInterface);
    EXPECT_EQ(factory->CreateInstance(nullptr, pf::kIidBaseFilter, nullptr), kPointer);
    ASSERT_EQ(factory->CreateInstance(nullptr, pf::kIidBaseFilter, &object), kOk);
    auto* filter = static_cast<pf::IBaseFilter*>(object);
    void* priv = nullptr;
    ASSERT_EQ(filter->QueryInterface(kIidEngineInputPrivate, &priv), kOk);
    // The void pointer must be cast to DxEngineFilter first, the type this interface id hands out;
    // the dynamic cast then proves that the input filter was made and not the output one.
    EXPECT_NE(dynamic_cast<DxEngineInputFilter*>(static_cast<DxEngineFilter*>(priv)), nullptr);
    static_cast<DxEngineFilter*>(priv)->Release();
    // Taken before the factory and filter are released, so that the lock is all that remains to
    // hold the library.
    factory->LockServer(1);
    factory->Release();
    filter->Release();
    EXPECT_EQ(dx_can_unload_now(), kFalse);  // the server lock
    // LockServer needs a factory; take one more to unlock.
    ASSERT_EQ(dx_get_class_object(kClsidEngineOutput, kIidUnknown, &f), kOk);
    // Undoes the lock through a factory of the other class, which shows that the count belongs to
    // the library and not to one factory.
    static_cast<IClassFactory*>(f)->LockServer(0);
    static_cast<IClassFactory*>(f)->Release();
    EXPECT_EQ(dx_server_locks(), 0);
    EXPECT_EQ(dx_can_unload_now(), kOk);
}
