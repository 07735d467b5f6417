#include <gtest/gtest.h>

#include "framework/core/controller.h"
#include "framework/ui/resources.h"
#include "platform/base/module.h"

namespace {

TEST(ProgramResources, ANewControllerPointsTheDefaultLoaderAtTheProgram)
{
    const plat::ModuleRef program = plat::program_module();
    ASSERT_TRUE(program);
    for (plat::ModuleRef before : {plat::ModuleRef{}, plat::ModuleRef{0x7fffffu}}) {
        UResLoader::defaultLoader().setInstance(before);
        UController controller;
        EXPECT_EQ(UResLoader::defaultLoader().getInstance(), program);
    }
    // A copy of the controller leaves the loader alone.
    UController controller;
    UResLoader::defaultLoader().setInstance({});
    UController copy(controller);
    EXPECT_FALSE(UResLoader::defaultLoader().getInstance());
}

}  // namespace
