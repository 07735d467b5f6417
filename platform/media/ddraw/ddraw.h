#pragma once
// The display-surface library of this system in the least shape that a version check asks
// of it: a display object for the primary display driver that answers for its second
// interface, takes the normal cooperative level and makes the primary surface, which answers
// for the third surface interface. Nothing is drawn. Reached through the system module
// "ddraw.dll" (standin/ddraw.cpp), whose one entry forwards here; "dinput.dll" beside it
// only carries its creation entry, which makes nothing.

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/unknown.h"

namespace plat::ddraw {

using com::Guid;
using com::HResult;

inline constexpr HResult kOk = 0;
inline constexpr HResult kGeneric = com::hresult(0x80004005);
inline constexpr HResult kInvalidParam = com::hresult(0x80070057);
inline constexpr HResult kNotImplemented = com::hresult(0x80004001);

inline constexpr Guid kIidDirectDraw2{0xB3A6F3E0, 0x2B43, 0x11CF, {0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
inline constexpr Guid kIidSurface3{0xDA044E00, 0x69B2, 0x11D0, {0xA1, 0xD5, 0x00, 0xAA, 0x00, 0xB8, 0xDF, 0xBB}};

// Cooperative level and surface description flags, with their classic numbers.
inline constexpr uint32_t kLevelNormal = 0x8;
inline constexpr uint32_t kDescCaps = 0x1;
inline constexpr uint32_t kCapsPrimarySurface = 0x200;

// A surface description: 108 bytes, the caps word at byte 104.
struct SurfaceDesc {
    uint32_t size;
    uint32_t flags;
    uint8_t layout[96];
    uint32_t caps;
};
static_assert(sizeof(SurfaceDesc) == 108);

struct Surface : com::IUnknown {
protected:
    ~Surface() = default;
};

struct DirectDraw : com::IUnknown {
    virtual HResult SetCooperativeLevel(uintptr_t window, uint32_t flags) = 0;
    virtual HResult CreateSurface(const SurfaceDesc* desc, Surface** out, com::IUnknown* outer) = 0;

protected:
    ~DirectDraw() = default;
};

// (driver or null for the primary display driver, out, outer)
using CreateEntry = HResult (*)(const Guid* driver, DirectDraw** out, com::IUnknown* outer);

HResult create(const Guid* driver, DirectDraw** out, com::IUnknown* outer);
// How many objects of the library are alive.
int live_objects();

}  // namespace plat::ddraw
