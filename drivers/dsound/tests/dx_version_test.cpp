/*
 * Checks how probeDirectXVersion works out the DirectX version and platform from the libraries
 * present and the system version. Some tests use the libraries in the system folder; others
 * register a scripted DDRAW.DLL whose objects refuse chosen steps, as g_lacks says. The probe
 * creates a display object, asks it for a newer interface, sets its level and creates a surface,
 * and the step that fails decides the version. Live objects are counted in g_live, so the tests
 * also see whether the probe released what it got.
 */
#include "drivers/dsound/dx_version.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "drivers/dsound/tests/dsound_fixture.h"
#include "platform/base/module.h"
#include "platform/media/ddraw/ddraw.h"

namespace dravdx::testing {
namespace {

namespace dd = plat::ddraw;
namespace fs = std::filesystem;

// What the scripted display library lacks.
struct Lacks {
    // Each flag makes one step fail; with none set, the scripted library passes for version 5.
    bool second = false, level = false, surface = false, third = false;
};
// Has to be set before the probe runs: second and third are read when an object is constructed,
// level and surface when their method is called.
Lacks g_lacks;
int g_live = 0;

// Counts references as COM expects: an object starts with one, owned by whoever created it, and
// deletes itself when the last is released. The protected destructor keeps others from deleting it
// directly.
template <class Interface>
class Scripted : public Interface {
public:
    explicit Scripted(bool answers) : answers_(answers) { ++g_live; }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    // The interface asked for is not looked at: an object answers every request with itself or
    // refuses every one. A successful answer adds a reference, which the caller must release
    // separately.
    dd::HResult QueryInterface(const plat::com::Guid&, void** out) override {
        *out = nullptr;
        if (!answers_) return plat::com::kNoInterface;
        *out = this;
        AddRef();
        return 0;
    }

protected:
    virtual ~Scripted() { --g_live; }

private:
    bool answers_;
    uint32_t refs_ = 1;
};

// Refusing here is what holds the probe at version 3, since everything before the surface has
// already worked.
class ScriptedSurface final : public Scripted<dd::Surface> {
public:
    ScriptedSurface() : Scripted(!g_lacks.third) {}
};

class ScriptedDisplay final : public Scripted<dd::DirectDraw> {
public:
    ScriptedDisplay() : Scripted(!g_lacks.second) {}
    // The checks inside the scripted methods cover the arguments the probe passes, which its
    // result alone would not show.
    dd::HResult SetCooperativeLevel(uintptr_t, uint32_t flags) override {
        EXPECT_EQ(flags, dd::kLevelNormal);
        return g_lacks.level ? dd::kGeneric : 0;
    }
    dd::HResult CreateSurface(const dd::SurfaceDesc* desc, dd::Surface** out, plat::com::IUnknown*) override {
        EXPECT_EQ(desc->size, 108u);
        EXPECT_EQ(desc->caps, dd::kCapsPrimarySurface);
        if (g_lacks.surface) return dd::kGeneric;
        *out = new ScriptedSurface;
        return 0;
    }
};

// Found by name and called through a plain pointer, so its signature must match the real
// DirectDrawCreate.
dd::HResult scriptedCreate(const dd::Guid*, dd::DirectDraw** out, plat::com::IUnknown*) {
    *out = new ScriptedDisplay;
    return 0;
}

class DxVersionProbe : public ::testing::Test {
protected:
    void SetUp() override {
        plat::set_system_folder(windowsFolderOf(DSOUND_MODULE));
        setDebugOutput([this](const char* text) { debug.push_back(text); });
        g_lacks = {};
    }
    // The scripted modules, query and system kind are global and would leak into the next test.
    // The checks come after the cleanup, so they see only what the probe itself left behind.
    void TearDown() override {
        plat::test::unregister_virtual_module("DDRAW.DLL");
        plat::test::unregister_virtual_module("DINPUT.DLL");
        setVersionQuery({});
        setDebugOutput({});
        plat::sys::set_os_kind(plat::sys::OsKind::Nt);
        if (!emptyFolder.empty()) fs::remove_all(emptyFolder);
        EXPECT_EQ(g_live, 0) << "an object the probe obtained was not released";
        EXPECT_EQ(dd::live_objects(), 0);
        EXPECT_FALSE(plat::find_loaded_module("DDRAW.DLL")) << "the library was not freed";
        EXPECT_FALSE(plat::find_loaded_module("DINPUT.DLL"));
    }
    void scriptedDisplay(bool withEntry = true) {
        plat::test::VirtualModule m;
        m.name = "DDRAW.DLL";
        if (withEntry) m.symbols["DirectDrawCreate"] = reinterpret_cast<void*>(&scriptedCreate);
        ASSERT_TRUE(plat::test::register_virtual_module(m));
    }
    // Points the system folder at an empty one, so a library is found only if it is registered as
    // a virtual module. TearDown removes the folder.
    void systemFolderWithout() {
        emptyFolder = fs::temp_directory_path() / ("dx-probe-" + std::to_string(getpid()));
        fs::create_directories(emptyFolder);
        plat::set_system_folder(*plat::fs::host_to_windows(emptyFolder.string()) + "\\");
    }
    void ntMajor(uint32_t major) {
        setVersionQuery([major] {
            plat::sys::OsInfo os;
            os.major = major;
            return std::optional<plat::sys::OsInfo>(os);
        });
    }
    // Both values start at 77, so a result the probe forgets to write does not match any expected
    // pair.
    std::pair<uint32_t, uint32_t> probe() {
        uint32_t version = 77, platform = 77;
        probeDirectXVersion(&version, &platform);
        return {version, platform};
    }
    std::vector<std::string> debug;
    fs::path emptyFolder;
};

TEST_F(DxVersionProbe, TheSystemsLibrariesShowVersionFiveOnBothPlatforms) {
    EXPECT_EQ(probe(), std::make_pair(kDx5, kPlatformNt));
    plat::sys::set_os_kind(plat::sys::OsKind::Win9x);
    EXPECT_EQ(probe(), std::make_pair(kDx5, kPlatform9x));
    EXPECT_TRUE(debug.empty());
}

// Needs no fixture, as it only reads the version record of the file; the minor version is the low
// word.
TEST(DsoundLibrary, ItsFileVersionShowsMinorVersionFiveSoTheProbeIsNotNeeded) {
    plat::VersionRecord record;
    ASSERT_EQ(plat::VersionRecord::read(*plat::fs::host_to_windows(DSOUND_MODULE), &record), plat::ModuleStatus::Ok);
    EXPECT_GE(record.fixed().file_ms & 0xFFFF, 5u);
}

// The same libraries that gave version 5 give only 3 when the system says NT 4, and none for NT 3.
// When the version query itself fails, the platform is unknown too.
TEST_F(DxVersionProbe, NtFourStopsAtVersionThreeAndOlderNtAtNone) {
    ntMajor(4);
    EXPECT_EQ(probe(), std::make_pair(kDx3, kPlatformNt));
    plat::test::VirtualModule input;
    // Registered without symbols, so it loads but its entry is not found, and the result drops
    // from 3 to 2.
    input.name = "DINPUT.DLL";
    ASSERT_TRUE(plat::test::register_virtual_module(input));
    EXPECT_EQ(probe(), std::make_pair(kDx2, kPlatformNt));
    // The list was not cleared since the first probe, so the single text also shows that stopping
    // at version 3 writes none.
    EXPECT_EQ(debug, (std::vector<std::string>{"Couldn't GetProcAddress DInputCreate\r\n"}));
    ntMajor(3);
    EXPECT_EQ(probe(), std::make_pair(kDxNone, kPlatformNt));
    setVersionQuery([] { return std::optional<plat::sys::OsInfo>(); });
    EXPECT_EQ(probe(), std::make_pair(kDxNone, kPlatformUnknown));
}

// A refused newer display interface still leaves version 1, but a failed level or surface call
// gives none at all. The surface refusing its interface gives 3 without a debug text, being an
// ordinary older version.
TEST_F(DxVersionProbe, EachMissingPieceGivesItsVersionAndDebugText) {
    struct Case {
        Lacks lacks;
        uint32_t version;
        const char* text;
    } cases[] = {
        {{}, kDx5, nullptr},
        {{.second = true}, kDx1, "Couldn't QI DDraw2\r\n"},
        {{.level = true}, kDxNone, "Couldn't Set coop level\r\n"},
        {{.surface = true}, kDxNone, "Couldn't CreateSurface\r\n"},
        {{.third = true}, kDx3, nullptr},
    };
    ASSERT_NO_FATAL_FAILURE(scriptedDisplay());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        g_lacks = c.lacks;
        debug.clear();
        EXPECT_EQ(probe(), std::make_pair(c.version, kPlatformNt));
        EXPECT_EQ(debug, c.text ? std::vector<std::string>{c.text} : std::vector<std::string>{});
        // Checked for each case, because a leak in one would otherwise only show in TearDown,
        // without telling which.
        EXPECT_EQ(g_live, 0);
    }
}

TEST_F(DxVersionProbe, MissingLibrariesAndEntries) {
    // The display library without its entry.
    ASSERT_NO_FATAL_FAILURE(scriptedDisplay(false));
    // A library without its entry counts as no library: the same debug text, and the platform
    // stays unknown although the system is NT.
    EXPECT_EQ(probe(), std::make_pair(kDxNone, kPlatformUnknown));
    EXPECT_EQ(debug, (std::vector<std::string>{"Couldn't LoadLibrary DDraw\r\n"}));
    // No input library: version 2.
    ASSERT_NO_FATAL_FAILURE(scriptedDisplay());
    // The virtual DDRAW.DLL is still found, so the probe gets past the display steps and fails
    // only at the input library.
    systemFolderWithout();
    debug.clear();
    EXPECT_EQ(probe(), std::make_pair(kDx2, kPlatformNt));
    EXPECT_EQ(debug, (std::vector<std::string>{"Couldn't LoadLibrary DInput\r\n"}));
    // No display library at all.
    plat::test::unregister_virtual_module("DDRAW.DLL");
    EXPECT_EQ(probe(), std::make_pair(kDxNone, kPlatformUnknown));
}

}  // namespace
}  // namespace dravdx::testing
