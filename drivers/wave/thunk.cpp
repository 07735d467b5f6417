/*
 * Forwards the calls of a WaveEngine to a table of entry points exported by a separately loaded
 * module. thunk_connect loads that module, checks its table and publishes it in g_data; each
 * forwarding function then reads g_data, maps its pointer arguments for the length of the call and
 * joins the two halves of the result. While no table is set, the functions return -1, or null for
 * query.
 */
#include "drivers/wave/thunk.h"

#include <atomic>
#include <string>

#include "platform/base/module.h"

namespace thunk_impl {
namespace {

// Null means not connected. Each forwarding function loads it once, so its check and its call use
// the same table.
std::atomic<const ThunkData16*> g_data{nullptr};
plat::ModuleRef g_engineModule;

// High 0x0001 and low 0x0002 give 0x00010002, or 65538; both halves 0xFFFF give -1.
int32_t joined(LongResult16 r) { return int32_t((uint32_t(r.high) << 16) | r.low); }

// The cast is unchecked: Entry has to be the signature that belongs to this position.
template <class Entry>
Entry entry(const ThunkData16& t, ThunkPosition position) {
    return reinterpret_cast<Entry>(t.entries[position]);
}

// A flat pointer mapped for the length of one call.
class Mapped {
public:
    // A null pointer becomes 0 without a call to mapFlat, and the destructor then has nothing to
    // unmap.
    Mapped(const ThunkData16& t, void* flat) : t_(t), pointer_(flat ? t.mapFlat(flat) : 0) {}
    ~Mapped() {
        if (pointer_) t_.unmapFlat(pointer_);
    }
    // A copy would unmap the same pointer twice.
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
    SegPtr16 get() const { return pointer_; }

private:
    const ThunkData16& t_;
    SegPtr16 pointer_;
};

void* query(int32_t code, int32_t index, int32_t direction) {
    const ThunkData16* t = g_data.load();
    if (!t) return nullptr;
    const SegPtr16 answer = entry<ThunkQuery16>(*t, kThunkQuery)(code, index, direction);
    return answer ? t->toFlat(answer) : nullptr;
}

int32_t queueBuffers(int32_t arg) {
    const ThunkData16* t = g_data.load();
    return t ? joined(entry<ThunkQueueBuffers16>(*t, kThunkQueueBuffers)(arg)) : -1;
}

int32_t stop() {
    const ThunkData16* t = g_data.load();
    return t ? joined(entry<ThunkStop16>(*t, kThunkStop)()) : -1;
}

int32_t start(int32_t optionFlags, WeStartRecord* record) {
    const ThunkData16* t = g_data.load();
    if (!t) return -1;
    // The mapping must outlast the call; it is undone after the result has been joined.
    const Mapped r(*t, record);
    return joined(entry<ThunkStart16>(*t, kThunkStart)(optionFlags, r.get()));
}

int32_t releaseBuffers(int32_t index, int32_t direction) {
    const ThunkData16* t = g_data.load();
    return t ? joined(entry<ThunkPortCall16>(*t, kThunkReleaseBuffers)(index, direction)) : -1;
}

int32_t allocateBuffers(int32_t index, int32_t direction, int32_t frames, int32_t count) {
    const ThunkData16* t = g_data.load();
    return t ? joined(entry<ThunkAllocateBuffers16>(*t, kThunkAllocateBuffers)(index, direction, frames, count)) : -1;
}

int32_t closePort(int32_t index, int32_t direction) {
    const ThunkData16* t = g_data.load();
    return t ? joined(entry<ThunkPortCall16>(*t, kThunkClosePort)(index, direction)) : -1;
}

int32_t openPort(int32_t index, WavePortParams* params, int32_t* systemError, int16_t masks[9], int32_t rate) {
    const ThunkData16* t = g_data.load();
    if (!t) return -1;
    const Mapped p(*t, params), e(*t, systemError), m(*t, masks);
    return joined(entry<ThunkOpenPort16>(*t, kThunkOpenPort)(index, p.get(), e.get(), m.get(), rate));
}

int32_t command(int32_t code, int32_t arg, void* data) {
    const ThunkData16* t = g_data.load();
    if (!t) return -1;
    const Mapped d(*t, data);
    return joined(entry<ThunkCommand16>(*t, kThunkCommand)(code, arg, d.get()));
}

// The order must follow the members of WaveEngine. Some neighbours, such as closePort and
// releaseBuffers, share a signature, so the compiler would not notice all swaps. The last member
// is left null.
const WaveEngine kThunkEngine{command, openPort, closePort, allocateBuffers, releaseBuffers,
                              start,   stop,     queueBuffers, query,        nullptr};

}  // namespace
}  // namespace thunk_impl


int32_t thunk_connect(const char* dataName, const char* enginePath, const char* ownPath, plat::ModuleRef,
                      int32_t reason) {
    if (reason == 0) {
        const ThunkData16* t = thunk_impl::g_data.load();
        // A table set by useThunkData has no module behind it, so there is nothing to disconnect.
        if (!t || !thunk_impl::g_engineModule) return 0;
        const int32_t done = t->connect(ownPath, 0);
        // The table belongs to the engine module, so it is withdrawn before the module is freed.
        thunk_impl::g_data.store(nullptr);
        plat::free_module(thunk_impl::g_engineModule);
        thunk_impl::g_engineModule = {};
        return done;
    }
    if (thunk_impl::g_data.load() || !dataName || !enginePath) return 0;
    const plat::ModuleRef engine = plat::load_module(enginePath);
    if (!engine) return 0;
    const auto* t = static_cast<const ThunkData16*>(plat::module_symbol(engine, dataName));
    bool complete = t && t->signature == kThunkSignature && t->mapFlat && t->unmapFlat && t->toFlat && t->connect;
    // Entries are checked here once, because the forwarding functions call them without a null
    // test.
    for (int i = 0; complete && i < kThunkPositions; ++i) complete = t->entries[i] != nullptr;
    if (!complete || t->connect(ownPath, 1) != 1) {
        plat::free_module(engine);
        return 0;
    }
    thunk_impl::g_engineModule = engine;
    thunk_impl::g_data.store(t);
    return 1;
}

const WaveEngine* thunkEngine() { return &thunk_impl::kThunkEngine; }

// Replaces the table without checks or ownership; the data must outlive its use, and null
// disconnects.
void useThunkData(const ThunkData16* data) { thunk_impl::g_data.store(data); }
