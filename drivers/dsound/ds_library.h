#pragma once
// The DirectSound library, loaded by name from the system folder once per process and
// counted by its users; the enumerations that turn the machine's DirectSound and wave devices
// into port records; memory blocks for ports and buffers (optionally kept in physical
// memory); and the small routines the ports share.

#include <cstdint>

#include "drivers/dsound/port_record.h"
#include "platform/media/dsound/dsound.h"

namespace dravdx {

// Loader codes.
inline constexpr uint32_t kLoadOk = 0;
inline constexpr uint32_t kLoadNotAvailable = 0x100;
inline constexpr uint32_t kLoadNoSystemFolder = 0x101;
inline constexpr uint32_t kLoadFailed = 0x102;
inline constexpr uint32_t kLoadNoEntry = 0x103;

// Entry-pair kinds.
inline constexpr uint16_t kPairCapture = 1;
inline constexpr uint16_t kPairPlayback = 2;

// Enumeration groups (high half) and reasons (low half).
inline constexpr uint32_t kEnumDsPlayback = 0xFEB20000;
inline constexpr uint32_t kEnumDsCapture = 0xFEB10000;
inline constexpr uint32_t kEnumWaveOutput = 0xFEB40000;
inline constexpr uint32_t kEnumWaveInput = 0xFEB30000;
inline constexpr uint32_t kReasonNoMemory = 0x01;
inline constexpr uint32_t kReasonNoDevice = 0x600;

// Takes one user reference on the library and hands out the entry pair of `kind` (creation
// and enumeration; for capture, cast the creation entry to plat::dsound::CaptureCreateEntry).
uint32_t loadDirectSound(void** creation, void** enumeration, uint16_t kind);
// Gives back one reference; the last frees the library. Always 0.
uint32_t releaseDirectSound();
// Set by the settings store when DirectSound is off: the loader answers 256.
void setDirectSoundDisabled(bool disabled);
bool directSoundDisabled();
// The process's user count (for tests and the driver's checks).
int directSoundUsers();
bool directSoundLoaded();

// The enumerator: holds no state.
class DsEnumerator {
public:
    // The number of records put into `list`, or a negative code (see the groups above).
    // kind 0x8001: DirectSound capture; 0x1: wave input; 0x8000 (0x8002): DirectSound output;
    // else wave output.
    int32_t enumeratePorts(uint16_t kind, PortList& list, bool onlyHardware);

private:
    int32_t enumerateDirectSound(bool capture, PortList& list, bool onlyHardware);
    int32_t enumerateWave(bool input, PortList& list);
};

void* allocLocked(uint32_t bytes, int lock, uint32_t tag);
void freeLocked(void* memory);

void makeWaveFormat(plat::dsound::WaveFormatEx& out, const PortFormat& format);
// 0 equal; 1 product or manufacturer id differs; 2 device identifier; 3 device name.
int compareRecords(const DravPortRecord& a, const DravPortRecord& b);
void cutDeviceName(char* name);
class DravPort;
void channelNameText(const DravPort* port, char* text, int n, int capacity);

}  // namespace dravdx
