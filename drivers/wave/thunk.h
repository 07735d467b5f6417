#pragma once
// The wave engine of the older systems' build, reached through a thunk. A 16-bit engine module
// beside the driver exports one thunk data record: the engine's nine entries in thunk-table
// order and the pointer conversions of the thunk layer. Flat pointers handed to the engine go
// over as segmented pointers for the call; pointers the engine answers are segmented and come
// back flat. Each integer result is the 16-bit side's long result, high word and low word.
//
// Threads: the engine's entries are called on whatever thread calls the WaveEngine entries
// (the host's threads and the buffer-switch thread); the thunk adds no lock of its own. The
// connection is made and undone by the module entry, under the loader's lock.

#include <cstdint>

#include "drivers/common/wave_engine.h"
#include "platform/base/module.h"

// A 16-bit segmented pointer: selector in the high word, offset in the low word; 0 is null.
using SegPtr16 = uint32_t;
// A 16-bit long result: the low word and the high word as the 16-bit side answers them.
struct LongResult16 {
    uint16_t low, high;
};

inline constexpr const char* kThunkDataName = "dravmm_ThunkData16";
inline constexpr uint32_t kThunkSignature = 0x314B4854;   // "THK1"

// Positions in the thunk table.
enum ThunkPosition : int {
    kThunkQuery = 0,
    kThunkQueueBuffers = 1,
    kThunkStop = 2,
    kThunkStart = 3,
    kThunkReleaseBuffers = 4,
    kThunkAllocateBuffers = 5,
    kThunkClosePort = 6,
    kThunkOpenPort = 7,
    kThunkCommand = 8,
    kThunkPositions = 9,
};

// The entries as the 16-bit side takes them.
using ThunkQuery16 = SegPtr16 (*)(int32_t code, int32_t index, int32_t direction);
using ThunkQueueBuffers16 = LongResult16 (*)(int32_t arg);
using ThunkStop16 = LongResult16 (*)();
using ThunkStart16 = LongResult16 (*)(int32_t optionFlags, SegPtr16 record);
using ThunkPortCall16 = LongResult16 (*)(int32_t index, int32_t direction);   // release buffers, close port
using ThunkAllocateBuffers16 = LongResult16 (*)(int32_t index, int32_t direction, int32_t frames, int32_t count);
using ThunkOpenPort16 = LongResult16 (*)(int32_t index, SegPtr16 params, SegPtr16 systemError, SegPtr16 masks,
                                         int32_t rate);
using ThunkCommand16 = LongResult16 (*)(int32_t code, int32_t arg, SegPtr16 data);

struct ThunkData16 {
    uint32_t signature;                   // kThunkSignature
    void* entries[kThunkPositions];       // by ThunkPosition, of the types above
    // A flat pointer as a segmented one the engine can use until it is unmapped (0 for null).
    SegPtr16 (*mapFlat)(void* flat);
    void (*unmapFlat)(SegPtr16 pointer);
    // A segmented pointer of the engine as a flat one (null for 0).
    void* (*toFlat)(SegPtr16 pointer);
    // The 16-bit side's half of the connection: reason 1 connects, 0 disconnects; 1 done.
    int32_t (*connect)(const char* peerPath, int32_t reason);
};

// Connects (reason 1) or disconnects (reason 0) the thunk: loads the engine at `enginePath`
// and takes its thunk data `dataName`, or lets them go. 1 done; 0 when the engine or its data
// is missing or refuses, or when there is no connection to undo.
int32_t thunk_connect(const char* dataName, const char* enginePath, const char* ownPath, plat::ModuleRef own,
                      int32_t reason);
// The nine engine entries over the connected thunk (no completion signal); without a
// connection every entry fails (-1, null).
const WaveEngine* thunkEngine();
// For tests: the thunk data the entries use, without an engine module (null: none).
void useThunkData(const ThunkData16* data);
