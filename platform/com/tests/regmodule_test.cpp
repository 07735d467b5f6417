/*
 * Runs the registration tool as a separate process, then checks from this process that the
 * registry file it wrote works. Each run gets a temporary folder as its home, where the tool keeps
 * registry.txt, and creating a counter through that file shows whether the class is registered.
 * The tool exits with 0 on success, 1 when the module fails and 2 on wrong usage. Tests that point
 * this process at a file go back to the memory store at their end, because the choice outlasts the
 * helper that made it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/com/loader.h"
#include "platform/com/tests/com_test_support.h"
#include "platform/com/tests/data/counter_module.h"
#include "platform/registry/registry.h"

namespace {

namespace com = plat::com;
using ::testing::HasSubstr;

const std::string kTool = REGMODULE_TOOL;
const std::string kRegCounterHost = LMCOUNTER_MODULE;

// Creates a counter through the registry file at `store` and answers the creation's result.
com::HResult create_counter_from(const std::string& store) {
    plat::reg::use_file_store(store);
    com::initialize();
    void* p = nullptr;
    const com::HResult r = com::create_instance(counter_module::kClsidCounter, nullptr, counter_module::kIidCounter, &p);
    // A failed creation leaves p null. Otherwise the object must answer 0 + 4 = 4, which shows
    // that the server runs and is not merely found.
    if (p) {
        EXPECT_EQ(static_cast<counter_module::ICounter*>(p)->Add(4), 4);
        static_cast<counter_module::ICounter*>(p)->Release();
    }
    // Comes after the Release, since a live object would keep the server mapped.
    com::free_unused_libraries();
    com::uninitialize();
    return r;
}

}  // namespace

TEST(RegistrationTool, RegistersAndUnregistersInTheFileRegistryOfLumiselHome) {
    com_test::TempFolder home;
    const com_test::Run added = com_test::run({kTool, kRegCounterHost}, home.host());
    EXPECT_EQ(added.exit_code, 0) << added.output;
    EXPECT_THAT(added.output, HasSubstr("DllRegisterServer in " + com_test::windows_of(kRegCounterHost) +
                                        " succeeded (result 0x00000000)."));
    EXPECT_THAT(added.output, HasSubstr("Registry: " + home.host("registry.txt")));
    EXPECT_EQ(create_counter_from(home.host("registry.txt")), com::kOk);

    const com_test::Run removed = com_test::run({kTool, "/u", kRegCounterHost}, home.host());
    EXPECT_EQ(removed.exit_code, 0) << removed.output;
    EXPECT_THAT(removed.output, HasSubstr("DllUnregisterServer in"));
    EXPECT_EQ(create_counter_from(home.host("registry.txt")), com::kClassNotRegistered);
    plat::reg::use_memory_store();
}

TEST(RegistrationTool, FailsWithTheResultAndAReason) {
    com_test::TempFolder home;
    const com_test::Run missing = com_test::run({kTool, home.host("missing.dll")}, home.host());
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_THAT(missing.output, HasSubstr("Cannot load"));
    EXPECT_THAT(missing.output, HasSubstr("0x8007007E"));
    const com_test::Run refused = com_test::run({kTool, LMREFUSE_MODULE}, home.host());
    EXPECT_EQ(refused.exit_code, 1);
    // Windows error 1114 (0x45A, a module's initialisation failed) in its result form.
    EXPECT_THAT(refused.output, HasSubstr("0x8007045A"));
    // No path, /u without a path, an unknown switch, and two paths. A failure prints the length of
    // the list, so 3 can mean either of the last two.
    for (const std::vector<std::string>& wrong : {std::vector<std::string>{kTool},
                                                  {kTool, "/u"},
                                                  {kTool, "/x", kRegCounterHost},
                                                  {kTool, kRegCounterHost, kRegCounterHost}}) {
        const com_test::Run r = com_test::run(wrong, home.host());
        EXPECT_EQ(r.exit_code, 2) << wrong.size();
        EXPECT_THAT(r.output, HasSubstr("usage: regmodule [/u] <module path>"));
    }
}

TEST(RegistrationTool, TheBuildRegisteredTheServerIntoItsRegistry) {
    // A copy, so that no test writes into the build's registry.
    com_test::TempFolder dir;
    std::filesystem::copy_file(BUILD_REGISTRY, dir.host("registry.txt"));
    EXPECT_EQ(create_counter_from(dir.host("registry.txt")), com::kOk);
    plat::reg::use_memory_store();
}
