// The mixer's 32 sets read from outside bytes, then written and read back. A read replaces the
// list it holds only when the whole list was read, and builds every set it reads from the bytes
// alone: so two objects made once serve every input (making 32 sets with their folders and
// entries cost more than the read), and a failed read must leave the object holding the very
// sets it held.
#include <vector>
#include "mixer/fuzz/fuzz_support.h"
#include "mixer/mixer_sets.h"

namespace {

std::vector<const PMixerSet*> sets_of(const OrbMixerSets& sets)
{
    std::vector<const PMixerSet*> held;
    for (int32_t i = 0; i < sets.count(); ++i) held.push_back(sets.setAt(i));
    return held;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static OrbMixerSets* const first = new OrbMixerSets();
    static OrbMixerSets* const second = new OrbMixerSets();
    static std::vector<const PMixerSet*> held = sets_of(*first);
    if (!readFrom(*first, data, size)) {
        if (sets_of(*first) != held) std::abort();
        return 0;
    }
    held = sets_of(*first);
    const std::vector<uint8_t> once = written(*first);
    if (once.empty() || !readFrom(*second, once.data(), once.size()) || written(*second) != once) std::abort();
    return 0;
}
