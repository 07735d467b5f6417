/*
 * Tests how resources are found in module files on disk and in modules already mapped into the
 * process. Reading a file has to leave the module unloaded, while opening by handle or by address
 * has to give a view of the mapped section itself. Damaged or unsuitable files have to end in a
 * status. The tests share a sample module, named by RES_TEST_MODULE, and rely on it being unloaded
 * again after use. The last one feeds such files to the compiler's version check.
 */
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/res/module_resources.h"
#include "platform/res/ordinal_table.h"
#include "platform/res/tests/res_test_support.h"
#include "platform/res/text_table.h"
#include "tools/lrescc/lrs_compiler.h"

namespace res = plat::res;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

bool is_loaded(const char* path) {
    // RTLD_NOLOAD gives a handle just when the module is already in the process. That handle
    // counts as another reference, so it is closed again; otherwise the question itself would keep
    // the module loaded.
    void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

}  // namespace

TEST(ModuleResources, ReadsAModulesVersionWithoutLoadingIt) {
    // If the module were already loaded, the check at the end of this test would say nothing about
    // read_version_info().
    ASSERT_FALSE(is_loaded(RES_TEST_MODULE));
    res::VersionInfo v;
    ASSERT_EQ(res::read_version_info(RES_TEST_MODULE, &v), res::Status::Ok);
    // Each word packs two numbers, the higher in the upper 16 bits: 0x00020005 and 0x00030001
    // together are 2.5.3.1.
    EXPECT_EQ(v.file_ms, 0x00020005u);
    EXPECT_EQ(v.file_ls, 0x00030001u);
    EXPECT_EQ(v.product_ms, 0x00020005u);
    EXPECT_EQ(v.type, 2u);
    ASSERT_NE(v.query("\\StringFileInfo\\000004E4\\FileDescription"), nullptr);
    EXPECT_EQ(*v.query("\\StringFileInfo\\000004E4\\FileDescription"), "Korvanell Module: Resource Test");
    EXPECT_FALSE(is_loaded(RES_TEST_MODULE)) << "reading the file does not load the module";
}

TEST(ModuleResources, AnswersPlainlyWhenThereIsNothingToRead) {
    res::Container c;
    res::VersionInfo v;
    EXPECT_EQ(res::open_resource_file(RES_TEST_BARE_MODULE, &c), res::Status::NoResources);
    EXPECT_EQ(res::read_version_info(RES_TEST_BARE_MODULE, &v), res::Status::NoResources);
    // The test program has a text table but no version record, which tells NoVersion apart from
    // NoResources.
    EXPECT_EQ(res::read_version_info("/proc/self/exe", &v), res::Status::NoVersion) << "resources without a version";
    res_test::TempDir dir;
    EXPECT_EQ(res::open_resource_file(dir.file("missing.dll"), &c), res::Status::FileNotFound);
    EXPECT_EQ(res::open_resource_file(dir.write("notes.txt", "just text"), &c), res::Status::NotResourceFile);
    EXPECT_EQ(res::open_resource_file(dir.write("tiny", "LR"), &c), res::Status::NotResourceFile);
    EXPECT_EQ(res::open_resource_file(dir.path(), &c), res::Status::NotResourceFile);
    EXPECT_STREQ(res::status_text(res::Status::NoVersion), "The module has no version record.");
}

TEST(ModuleResources, ReadsTheSectionOfLoadedModulesInPlace) {
    // The test program's own container, found from an address inside it.
    res::Container self;
    // The address of any function in the test program would do, since the module is found from the
    // address.
    ASSERT_EQ(res::open_loaded_module(reinterpret_cast<const void*>(&is_loaded), &self), res::Status::Ok);
    EXPECT_EQ(res::find_text(self, 1), "Program text");

    void* h = dlopen(RES_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    res::Container c;
    ASSERT_EQ(res::open_module_handle(h, &c), res::Status::Ok);
    EXPECT_EQ(res::find_text(c, 1), "Module text");
    Dl_info where;
    // dladdr() succeeds just for addresses inside a loaded object, so a copy on the heap would
    // fail here. The paths are made canonical first, as the loader may report the file under
    // another spelling.
    ASSERT_NE(dladdr(c.bytes().data(), &where), 0) << "the bytes are the module's mapped section";
    EXPECT_EQ(std::filesystem::canonical(where.dli_fname), std::filesystem::canonical(RES_TEST_MODULE));
    auto ordinals = res::load_ordinals(c);
    ASSERT_TRUE(ordinals);
    // The table maps ordinal 3 to a symbol name, and dlsym() then finds the function by that name.
    const std::string* symbol = res::symbol_of_ordinal(*ordinals, 3);
    ASSERT_NE(symbol, nullptr);
    auto entry = reinterpret_cast<int (*)()>(dlsym(h, symbol->c_str()));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(), 42);
    // From here on `c` views memory that may be unmapped, so it serves below just as an output
    // argument. Leaving the module open would also break the test that requires it to be unloaded.
    dlclose(h);

    EXPECT_EQ(res::open_module_handle(nullptr, &c), res::Status::NotFound);
    int on_the_stack = 0;
    EXPECT_EQ(res::open_loaded_module(&on_the_stack, &c), res::Status::NotFound);
}

TEST(ModuleResources, DamagedModuleFilesAreRefused) {
    std::vector<uint8_t> module = res_test::read_bytes(RES_TEST_MODULE);
    ASSERT_GT(module.size(), 1000u);
    res_test::TempDir dir;
    res::Container c;
    // Section headers sit at the end of the file: every cut loses them or the section.
    for (size_t n : {size_t(4), size_t(63), size_t(64), module.size() / 2, module.size() - 1}) {
        std::vector<uint8_t> cut(module.begin(), module.begin() + n);
        EXPECT_EQ(res::open_resource_file(dir.write("cut.dll", cut), &c), res::Status::Damaged) << n << " bytes";
    }
    // Flips anywhere in the headers and tables: a result, never a crash.
    for (size_t at = 0; at < module.size(); at += 7) {
        std::vector<uint8_t> bad = module;
        bad[at] ^= 0x5A;
        res::Status s = res::open_resource_file(dir.write("bad.dll", bad), &c);
        EXPECT_THAT(s, ::testing::AnyOf(res::Status::Ok, res::Status::Damaged, res::Status::NoResources,
                                        res::Status::NotResourceFile))
            << at;
    }
}

TEST(ModuleResources, VersionCheckReadsModulesAndContainers) {
    res_test::TempDir dir;
    std::string same = dir.write("same.lrs", "version\n  product 2.5.9.9\nend\n");
    std::string other = dir.write("other.lrs", "version\n  product 2.6.0.0\nend\n");
    EXPECT_THAT(lrescc::check_versions({RES_TEST_MODULE, same}), ::testing::IsEmpty());
    EXPECT_THAT(lrescc::check_versions({RES_TEST_MODULE, other}),
                ElementsAre(HasSubstr("other.lrs:1: product version 2.6 does not agree with 2.5 of " RES_TEST_MODULE)));
    EXPECT_THAT(lrescc::check_versions({RES_TEST_BARE_MODULE}),
                ElementsAre(std::string(RES_TEST_BARE_MODULE) + ": The module has no resources."));
}
