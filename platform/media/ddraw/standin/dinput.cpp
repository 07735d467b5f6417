// The input-device library of this system ("dinput.dll"): its creation entry is there, for
// a version check that looks it up; no input devices are served, so it makes nothing.

#include "platform/base/export.h"
#include "platform/media/ddraw/ddraw.h"

LUMISEL_EXPORT_C plat::com::HResult DirectInputCreateA(void*, uint32_t, void** out, plat::com::IUnknown*)
{
    if (out) *out = nullptr;
    return plat::ddraw::kNotImplemented;
}
