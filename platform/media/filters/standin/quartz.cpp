// The filter runtime of this system ("QUARTZ.DLL"): loading it brings the filter registry in
// line with the LADSPA plug-ins on the search path.

#include "platform/base/export.h"
#include "platform/base/module.h"
#include "platform/media/filters/ladspa_bridge.h"

LUMISEL_EXPORT_C int lumisel_module_entry(void*, int reason)
{
    if (reason == plat::kModuleAttach) plat::filters::sync_registry(plat::filters::search_path());
    return 1;
}
