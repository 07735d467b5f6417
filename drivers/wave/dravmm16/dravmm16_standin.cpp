// A stand-in for "dravmm16.dll", the 16-bit wave engine that the older systems' build reaches
// through its thunk (not among the delivered files): the wave driver's own engine behind the
// thunk data record "dravmm_ThunkData16". Its segmented pointers are tagged: a selector names
// an entry of a table of flat bases, the offset lies within it. The buffer lists it answers
// carry its segmented addresses in their engine fields, so only their host fields, which the
// driver core writes from the flat forms, can be used from the 32-bit side. Built a second
// time with another version, for the driver's version check.

#include <array>
#include <cstdint>
#include <mutex>

#include "drivers/wave/mme_engine.h"
#include "drivers/wave/thunk.h"
#include "platform/base/export.h"

#ifndef DRAVMM16_VERSION
#define DRAVMM16_VERSION 0x01120112
#endif

namespace {

constexpr int kSelectors = 4096;
constexpr int kCallMapping = 1, kEngineMemory = 2;
constexpr int32_t kItemDataCode = 0x10000;   // + item index: the data of one buffer item

struct Selector {
    uintptr_t base = 0;
    int kind = 0;   // 0 free
    int32_t code = 0, index = 0, direction = 0;
};

std::mutex g_lock;
std::array<Selector, kSelectors> g_selectors;   // entry 0 is never used: selector 0 is null

// Selectors as the table's entries: index << 3, table and privilege bits set.
SegPtr16 pointerOf(int entry, uint32_t offset = 0) { return (SegPtr16(entry << 3 | 7) << 16) | (offset & 0xFFFF); }
int entryOf(SegPtr16 p) { return int((p >> 16) >> 3); }

SegPtr16 claim(uintptr_t base, int kind, int32_t code, int32_t index, int32_t direction) {
    std::lock_guard<std::mutex> hold(g_lock);
    int free = 0;
    for (int i = 1; i < kSelectors; ++i) {
        Selector& s = g_selectors[size_t(i)];
        if (kind == kEngineMemory && s.kind == kEngineMemory && s.base == base && s.code == code && s.index == index &&
            s.direction == direction)
            return pointerOf(i);
        if (!free && s.kind == 0) free = i;
    }
    if (!free) return 0;
    g_selectors[size_t(free)] = {base, kind, code, index, direction};
    return pointerOf(free);
}

// The engine memory of one port (its lists, items and data) goes with its buffers.
void dropPortMemory(int32_t index, int32_t direction) {
    std::lock_guard<std::mutex> hold(g_lock);
    for (Selector& s : g_selectors)
        if (s.kind == kEngineMemory && s.index == index && (s.direction & 3) == (direction & 3) &&
            (s.code == WE_BUFFER_LIST || s.code == WE_BUFFER_ITEMS || s.code == WE_BUFFER_DATA || s.code >= kItemDataCode))
            s = Selector{};
}

SegPtr16 mapFlat(void* flat) { return flat ? claim(reinterpret_cast<uintptr_t>(flat), kCallMapping, 0, 0, 0) : 0; }

void unmapFlat(SegPtr16 p) {
    const int e = entryOf(p);
    if (e <= 0 || e >= kSelectors) return;
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_selectors[size_t(e)].kind == kCallMapping) g_selectors[size_t(e)] = Selector{};
}

void* toFlat(SegPtr16 p) {
    const int e = entryOf(p);
    if (!p || e <= 0 || e >= kSelectors) return nullptr;
    std::lock_guard<std::mutex> hold(g_lock);
    const Selector& s = g_selectors[size_t(e)];
    return s.kind ? reinterpret_cast<void*>(s.base + (p & 0xFFFF)) : nullptr;
}

SegPtr16 engineMemory(void* flat, int32_t code, int32_t index, int32_t direction) {
    return flat ? claim(reinterpret_cast<uintptr_t>(flat), kEngineMemory, code, index, direction) : 0;
}

template <class T>
T* asPointer(SegPtr16 p) {
    return reinterpret_cast<T*>(uintptr_t(p));
}

LongResult16 longResult(int32_t r) { return {uint16_t(uint32_t(r) & 0xFFFF), uint16_t(uint32_t(r) >> 16)}; }

const WaveEngine& engine() { return *mmeEngine(); }

// The buffer lists as the 32-bit side sees them, one per port (index -1..31) and direction.
std::array<WaveBufferList, 33 * 2> g_listViews{};
WaveBufferList* viewOf(int32_t index, int32_t direction) {
    if (index < -1 || index > 31) return nullptr;
    return &g_listViews[size_t(index + 1) * 2 + ((direction & 1) ? 0 : 1)];
}

SegPtr16 query16(int32_t code, int32_t index, int32_t direction) {
    void* flat = engine().WE_query(code, index, direction);
    if (!flat) return 0;
    if (code != WE_BUFFER_LIST) return engineMemory(flat, code, index, direction);
    WaveBufferList* view = viewOf(index, direction);
    if (!view) return 0;
    const auto* list = static_cast<const WaveBufferList*>(flat);
    *view = *list;
    view->engineData = asPointer<void>(engineMemory(list->engineData, WE_BUFFER_DATA, index, direction));
    view->engineItems = asPointer<WaveBufferItem>(engineMemory(list->engineItems, WE_BUFFER_ITEMS, index, direction));
    view->hostData = nullptr;
    view->hostItems = nullptr;
    return engineMemory(view, WE_BUFFER_LIST, index, direction);
}

LongResult16 queueBuffers16(int32_t arg) { return longResult(engine().WE_queueBuffers(arg)); }
LongResult16 stop16() { return longResult(engine().WE_stop()); }
LongResult16 start16(int32_t options, SegPtr16 record) {
    return longResult(engine().WE_start(options, static_cast<WeStartRecord*>(toFlat(record))));
}
LongResult16 releaseBuffers16(int32_t index, int32_t direction) {
    const int32_t r = engine().WE_releaseBuffers(index, direction);
    dropPortMemory(index, direction);
    return longResult(r);
}
// The items' own data addresses become segmented too, once the buffers exist.
LongResult16 allocateBuffers16(int32_t index, int32_t direction, int32_t frames, int32_t count) {
    const int32_t r = engine().WE_allocateBuffers(index, direction, frames, count);
    if (r != 0) return longResult(r);
    const auto* list = static_cast<const WaveBufferList*>(engine().WE_query(WE_BUFFER_LIST, index, direction));
    if (list && list->engineItems)
        for (uint32_t i = 0; i < list->bufferCount; ++i) {
            WaveBufferItem& item = list->engineItems[i];
            item.engineData = asPointer<void>(engineMemory(item.engineData, kItemDataCode + int32_t(i), index, direction));
        }
    return longResult(r);
}
LongResult16 closePort16(int32_t index, int32_t direction) {
    const int32_t r = engine().WE_closePort(index, direction);
    dropPortMemory(index, direction);
    return longResult(r);
}
LongResult16 openPort16(int32_t index, SegPtr16 params, SegPtr16 systemError, SegPtr16 masks, int32_t rate) {
    return longResult(engine().WE_openPort(index, static_cast<WavePortParams*>(toFlat(params)),
                                           static_cast<int32_t*>(toFlat(systemError)),
                                           static_cast<int16_t*>(toFlat(masks)), rate));
}
LongResult16 command16(int32_t code, int32_t arg, SegPtr16 data) {
    if (code == WE_VERSION) return longResult(DRAVMM16_VERSION);
    return longResult(engine().WE_command(code, arg, toFlat(data)));
}

// The engine starts with the connection and ends with it.
int32_t connect16(const char*, int32_t reason) {
    if (reason == 1) return WE_initialise() == 0 ? 1 : 0;
    WE_shutdown();
    std::lock_guard<std::mutex> hold(g_lock);
    g_selectors.fill(Selector{});
    return 1;
}

}  // namespace

LUMISEL_EXPORT_C const ThunkData16 dravmm_ThunkData16 = {
    kThunkSignature,
    {reinterpret_cast<void*>(&query16), reinterpret_cast<void*>(&queueBuffers16), reinterpret_cast<void*>(&stop16),
     reinterpret_cast<void*>(&start16), reinterpret_cast<void*>(&releaseBuffers16),
     reinterpret_cast<void*>(&allocateBuffers16), reinterpret_cast<void*>(&closePort16),
     reinterpret_cast<void*>(&openPort16), reinterpret_cast<void*>(&command16)},
    mapFlat,
    unmapFlat,
    toFlat,
    connect16,
};
