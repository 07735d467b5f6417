// The sound-output library of this system ("dsound.dll"): its four entries, for output and
// for capture, over the platform's sound devices.

#include "platform/base/export.h"
#include "platform/media/dsound/dsound.h"

namespace ds = plat::dsound;

LUMISEL_EXPORT_C ds::HResult DirectSoundCreate(const ds::Guid* id, ds::Device** out, plat::com::IUnknown* outer)
{
    return ds::create(id, out, outer);
}

LUMISEL_EXPORT_C ds::HResult DirectSoundEnumerateA(ds::EnumCallback callback, void* context)
{
    return ds::enumerate(callback, context);
}

LUMISEL_EXPORT_C ds::HResult DirectSoundCaptureCreate(const ds::Guid* id, ds::CaptureDevice** out,
                                                      plat::com::IUnknown* outer)
{
    return ds::capture_create(id, out, outer);
}

LUMISEL_EXPORT_C ds::HResult DirectSoundCaptureEnumerateA(ds::EnumCallback callback, void* context)
{
    return ds::capture_enumerate(callback, context);
}
