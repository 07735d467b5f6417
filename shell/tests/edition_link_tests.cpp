/*
 * Exercises loading and freeing the edition library and the edkit32 calls that reach it. Each test
 * leaves a different module under kEditionLibraryName (none, one with a single export, the built
 * library) and then reads edition_instance and the answers of the calls. Without a loaded library
 * those calls still return, with 0, false, null or an empty text.
 */
#include <gtest/gtest.h>

#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "shell/start/edition_link.h"

namespace {

class EditionLink : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The loaded library is program-wide state, so it is freed before its name is withdrawn
        // and the next test starts without one.
        free_edition_library();
        plat::register_system_module(kEditionLibraryName, "");
        plat::test::unregister_virtual_module(kEditionLibraryName);
    }
};

TEST_F(EditionLink, AMissingLibraryStopsTheStartAndTheExportsAnswerNothing)
{
    EXPECT_EQ(load_edition_library(), 0);
    EXPECT_FALSE(edition_instance);
    EXPECT_EQ(edkit32me(101, nullptr), 0);
    EXPECT_EQ(edkit32nac(), 0);
    EXPECT_FALSE(edkit32sch());
    EXPECT_EQ(edkit32gwmu(950), nullptr);
    // Filled beforehand, so that the empty result proves the call wrote to the buffer.
    char text[4] = "abc";
    edkit32gpn(text);
    EXPECT_STREQ(text, "");
}

long keep_everything(long, char*) { return 1; }

TEST_F(EditionLink, ALibraryWithoutEveryExportIsRefused)
{
    plat::test::VirtualModule partial;
    partial.name = kEditionLibraryName;
    partial.symbols["edkit32me"] = reinterpret_cast<void*>(&keep_everything);
    ASSERT_TRUE(plat::test::register_virtual_module(partial));
    EXPECT_EQ(load_edition_library(), 0);
    EXPECT_FALSE(edition_instance);
    // keep_everything would return 1, so 0 shows that no pointer into the refused module was kept.
    EXPECT_EQ(edkit32me(5, nullptr), 0);
    EXPECT_FALSE(plat::find_loaded_module(kEditionLibraryName)) << "freed again";
}

TEST_F(EditionLink, TheLibraryBesideTheProgramAnswersThroughTheExports)
{
    ASSERT_TRUE(plat::register_system_module(kEditionLibraryName, *plat::fs::host_to_windows(EDITION_LIBRARY)));
    ASSERT_EQ(load_edition_library(), 1);
    EXPECT_TRUE(edition_instance);
    EXPECT_EQ(edkit32me(101, nullptr), 1);
    EXPECT_EQ(edkit32me(224, nullptr), 0) << "no video entries in this edition";
    EXPECT_EQ(edkit32nac(), 32);
    EXPECT_TRUE(edkit32ssap());
    EXPECT_FALSE(edkit32rfc());
    EXPECT_STREQ(edkit32gwmu(950), "https://www.korvanell.example/");
    EXPECT_EQ(load_edition_library(), 1) << "a second call keeps the loaded library";
    free_edition_library();
    EXPECT_EQ(edkit32nac(), 0);
}

} // namespace
