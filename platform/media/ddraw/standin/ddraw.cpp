// The display-surface library of this system ("ddraw.dll"): its creation entry.

#include "platform/base/export.h"
#include "platform/media/ddraw/ddraw.h"

namespace dd = plat::ddraw;

LUMISEL_EXPORT_C dd::HResult DirectDrawCreate(const dd::Guid* driver, dd::DirectDraw** out, plat::com::IUnknown* outer)
{
    return dd::create(driver, out, outer);
}
