/*
 * Works out which DirectX level the system offers by trying its features in turn rather than
 * reading a version number. probeDirectXVersion first sorts by Windows platform, then climbs from
 * DirectDraw through its second interface and DirectInput to a version 3 surface, keeping the
 * highest level reached. Failures on the way release what was acquired and report through
 * debugText. The system version query and the debug output can be replaced by callbacks held in
 * file-wide variables.
 */
#include "drivers/dsound/dx_version.h"

#include <cstring>

#include "platform/base/module.h"
#include "platform/media/ddraw/ddraw.h"

namespace dravdx {

namespace {

namespace dd = plat::ddraw;

// When set, its answer replaces the real system version, so each platform branch can be run on any
// machine.
std::function<std::optional<plat::sys::OsInfo>()> g_versionQuery;
std::function<void(const char*)> g_debugOutput;

std::optional<plat::sys::OsInfo> systemVersion() {
    if (g_versionQuery) return g_versionQuery();
    return plat::sys::os_info();
}

// Without an output callback the text is dropped.
void debugText(const char* text) {
    if (g_debugOutput) g_debugOutput(text);
}

// Clears the pointer after the release, so a second call on it does nothing.
template <class T>
void dropProbeRef(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Whether DINPUT.DLL loads and has its creation entry; writes the debug text of a miss.
bool directInputThere() {
    const plat::ModuleRef input = plat::load_module("DINPUT.DLL");
    if (!input) {
        debugText("Couldn't LoadLibrary DInput\r\n");
        return false;
    }
    // Reduced to a bool before the library is freed, since the entry's address is not valid
    // afterwards.
    const bool entry = plat::module_symbol(input, "DirectInputCreateA") != nullptr;
    plat::free_module(input);
    if (!entry) debugText("Couldn't GetProcAddress DInputCreate\r\n");
    return entry;
}

}  // namespace

void setVersionQuery(std::function<std::optional<plat::sys::OsInfo>()> query) { g_versionQuery = std::move(query); }
void setDebugOutput(std::function<void(const char*)> output) { g_debugOutput = std::move(output); }

// Either result pointer may be null. Every exit goes through done, which writes v and p as they
// stand at that moment, so both must be final before it is called.
void probeDirectXVersion(uint32_t* version, uint32_t* platform) {
    uint32_t v = kDxNone, p = kPlatformUnknown;
    auto done = [&] {
        if (version) *version = v;
        if (platform) *platform = p;
    };
    const std::optional<plat::sys::OsInfo> os = systemVersion();
    if (!os) return done();
    // Platform 2 is the Windows NT family.
    if (os->platform_id == 2) {
        p = kPlatformNt;
        if (os->major < 4) return done();
        // NT 4 is judged by DirectInput alone and never reaches the DirectDraw steps: level 3 with
        // it, 2 without. Later NT versions go on to the full probe.
        if (os->major == 4) {
            v = kDx2;
            if (directInputThere()) v = kDx3;
            return done();
        }
    } else {
        p = kPlatform9x;
    }
    // Also takes back the platform found above, so a system without a working DirectDraw reports
    // both values as unknown or none.
    auto nothing = [&] {
        v = kDxNone;
        p = kPlatformUnknown;
    };
    const plat::ModuleRef display = plat::load_module("DDRAW.DLL");
    if (!display) {
        nothing();
        return done();
    }
    auto create = reinterpret_cast<dd::CreateEntry>(plat::module_symbol(display, "DirectDrawCreate"));
    if (!create) {
        nothing();
        plat::free_module(display);
        debugText("Couldn't LoadLibrary DDraw\r\n");
        return done();
    }
    dd::DirectDraw* draw = nullptr;
    if (create(nullptr, &draw, nullptr) < 0 || !draw) {
        nothing();
        plat::free_module(display);
        debugText("Couldn't create DDraw\r\n");
        return done();
    }
    v = kDx1;
    void* second = nullptr;
    if (draw->QueryInterface(dd::kIidDirectDraw2, &second) < 0 || !second) {
        dropProbeRef(draw);
        plat::free_module(display);
        debugText("Couldn't QI DDraw2\r\n");
        return done();
    }
    // Only the existence of the interface matters, so its reference is given back at once.
    static_cast<plat::com::IUnknown*>(second)->Release();
    v = kDx2;
    if (!directInputThere()) {
        dropProbeRef(draw);
        plat::free_module(display);
        return done();
    }
    v = kDx3;
    // DirectDraw requires a cooperative level before a surface can be created. A failure here or
    // in CreateSurface drops the level from 3 to none but keeps the platform.
    if (draw->SetCooperativeLevel(0, dd::kLevelNormal) < 0) {
        v = kDxNone;
        dropProbeRef(draw);
        plat::free_module(display);
        debugText("Couldn't Set coop level\r\n");
        return done();
    }
    dd::SurfaceDesc desc{};
    // DirectDraw checks the structure's size field and rejects the call if it is not filled in.
    desc.size = sizeof desc;
    desc.flags = dd::kDescCaps;
    desc.caps = dd::kCapsPrimarySurface;
    dd::Surface* surface = nullptr;
    if (draw->CreateSurface(&desc, &surface, nullptr) < 0 || !surface) {
        v = kDxNone;
        dropProbeRef(draw);
        plat::free_module(display);
        debugText("Couldn't CreateSurface\r\n");
        return done();
    }
    void* third = nullptr;
    // Without this interface the level stays at 3; with it the result goes straight to 5.
    if (surface->QueryInterface(dd::kIidSurface3, &third) >= 0 && third) {
        v = kDx5;
        static_cast<plat::com::IUnknown*>(third)->Release();
    }
    // The surface and the DirectDraw object are released before the library is unloaded, because
    // their code lives in it.
    dropProbeRef(surface);
    dropProbeRef(draw);
    plat::free_module(display);
    done();
}

}  // namespace dravdx
