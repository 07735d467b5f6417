#pragma once
// The wave driver's own engine behind the engine interface (wave_engine.h): the port tables
// of both directions and the sync port, opening, preparing and starting the ports in the
// configured order, stopping them, handing their buffers to the devices after every buffer
// half, the reference position, the sample rate of all ports at once, and the sync port's
// loop and measure modes. The buffers belong to the ports; the copy is the core's.
//
// One engine per loaded module: WE_initialise at load, WE_shutdown at unload.

#include <cstdint>

#include "drivers/common/wave_engine.h"

class WavePort;

// Engine state bits.
inline constexpr uint32_t kMmeInputsRunning = 0x10;
inline constexpr uint32_t kMmeOutputsRunning = 0x20;
inline constexpr uint32_t kMmeOutputDevicesOpen = 0x200;
inline constexpr uint32_t kMmeInputDevicesOpen = 0x400;
inline constexpr uint32_t kMmeOpenedAhead = 0x800;
inline constexpr uint32_t kMmeOutputsPrepared = 0x1000;
inline constexpr uint32_t kMmeInputsPrepared = 0x2000;
inline constexpr uint32_t kMmePreparedAhead = 0x4000;
inline constexpr uint32_t kMmeStarted = 0x10000;

inline constexpr int32_t kSyncNoPort = -1000;
inline constexpr int32_t kSyncBadMode = -2000;
inline constexpr int32_t kMaxStartDelayMs = 50;

// 0, or -1 when the error tables cannot be had.
int WE_initialise();
int WE_shutdown();

// The nine entries (and the completion signal) as the core holds them.
const WaveEngine* mmeEngine();

// For tests and the setup code: the engine's state word, the last start error, and a port
// (index -1: the sync port; direction bit 0 the input table, bit 1 the output table).
uint32_t mmeEngineState();
int32_t mmeLastStartError();
WavePort* mmePort(int32_t index, int32_t direction);
