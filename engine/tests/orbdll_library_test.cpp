#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>

#include "platform/registry/registry.h"

namespace {

// The built library, loaded as the program will load it: every export of the flat interface
// is reachable, and without a driver the open fails with the documented bits.
TEST(OrbdllLibrary, ExportsTheWholeFlatInterface) {
    // An empty registry: the open must not find the drivers of the user's own installation.
    plat::reg::use_memory_store();
    void* lib = dlopen(ORBDLL_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    const char* names[] = {
#include "engine/tests/export_names.inc"
    };
    EXPECT_EQ(std::size(names), 120u);
    for (const char* name : names) EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // Nothing but the flat interface: the engine's own units stay hidden.
    EXPECT_EQ(dlsym(lib, "_Z11engineAllocm"), nullptr);
    EXPECT_EQ(dlsym(lib, "smEngine"), nullptr);

    using Open = int32_t (*)(void*);
    using Error = int32_t (*)(int32_t*);
    using Close = void (*)();
    auto open = reinterpret_cast<Open>(dlsym(lib, "SM_open"));
    auto error = reinterpret_cast<Error>(dlsym(lib, "SM_error"));
    auto close = reinterpret_cast<Close>(dlsym(lib, "SM_close"));
    ASSERT_TRUE(open && error && close);
    EXPECT_EQ(open(nullptr), 0);
    int32_t queueError = 5;
    EXPECT_EQ(static_cast<uint32_t>(error(&queueError)), 0x4300u);
    EXPECT_EQ(queueError, 0);
    close();
    dlclose(lib);
}

}  // namespace
