// Fuzz target of the readers of blocks that a data object hands over: the input is the block,
// read as a drop-files block and as text. Every name counted must be there, non-empty and
// without a zero byte; text must end before any zero. Crashes, hangs and sanitizer reports
// are the failures.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/memory.h"
#include "platform/win/dnd/drag_drop.h"

namespace dnd = plat::dnd;
namespace mem = plat::mem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const mem::MemRef block = mem::alloc(mem::Movable, size);
    if (!block) return 0;
    if (size > 0) std::memcpy(mem::lock(block), data, size);
    if (size > 0) mem::unlock(block);
    const uint32_t count = dnd::dropped_count(block);
    if (count > dnd::kMaxDroppedFiles) std::abort();
    for (uint32_t i = 0; i < count; ++i) {
        const std::string name = dnd::dropped_file(block, i);
        if (name.empty() || name.find('\0') != std::string::npos) std::abort();
    }
    if (!dnd::dropped_file(block, count).empty()) std::abort();
    dnd::dropped_point(block);
    std::string text;
    if (!dnd::read_text_block(block, &text) || text.size() > size || text.find('\0') != std::string::npos) std::abort();
    mem::free(block);
    return 0;
}
