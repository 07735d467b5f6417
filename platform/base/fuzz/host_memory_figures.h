#pragma once
// Included by a fuzz target whose reader allocates song memory: the host's memory figures are
// taken once, when the target loads, and answered from then on. Asking the host reads /proc
// twice, and the song memory asks before every allocation.

#include "platform/base/memory.h"

namespace fuzz_memory {

inline const bool host_figures_kept = [] {
    plat::mem::set_memory_status_override(plat::mem::memory_status());
    return true;
}();

}  // namespace fuzz_memory
