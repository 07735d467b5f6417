#pragma once
// The SoundFont manager's calling convention: the library "SFMAN32.DLL" exports "SFManager", a
// variable holding the address of its entry function. The entry, called with the version
// 0x10001 and the address of a table pointer, answers 0 and stores the table; every table
// function answers 0 on success or an error code (205: not enough memory for a load). The
// records are packed and little-endian, as the callers lay them out.

#include <cstdint>

namespace sfman {

inline constexpr const char* kLibrary = "SFMAN32.DLL";
inline constexpr const char* kExport = "SFManager";
inline constexpr uint32_t kVersion = 0x10001;
inline constexpr int32_t kOutOfMemory = 205;
inline constexpr uint16_t kBankNotInUse = 0xFFFF;
inline constexpr uint16_t kPercussionBank = 0x8000;
inline constexpr uint16_t kCapsSize = 102;
inline constexpr int kCapsNameOffset = 22;
inline constexpr uint32_t kBankText = 0;
inline constexpr uint32_t kPresetText = 1;  // also file paths and loads

#pragma pack(push, 1)
struct BankPreset {
    uint16_t bank;
    uint16_t preset;
};
struct TextRequest {
    uint32_t size;   // capacity, or the text's length for a load
    char* text;
    uint32_t kind;
    uint16_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(BankPreset) == 4);

// The caller's 102 bytes: the size first, the synthesizer's name at byte 22.
struct DeviceCaps {
    uint8_t bytes[kCapsSize];
};

// The table entries the program calls, by position.
enum Entry : int {
    kDeviceCount = 0,   // (uint16_t* count)
    kDeviceCaps = 1,    // (device, DeviceCaps*)
    kOpen = 4,          // (device)
    kClose = 5,         // (device)
    kBankInUse = 6,     // (device, uint16_t* bank): rewritten to 0xFFFF when not in use
    kDeviceBankName = 9, // (device, TextRequest*): bank 0's name
    kLoadBank = 11,     // (device, BankPreset*, TextRequest*)
    kBankName = 12,     // (device, BankPreset*, TextRequest*)
    kBankPath = 13,     // (device, BankPreset*, TextRequest*)
    kClearBank = 14,    // (device, BankPreset*)
    kPresetName = 16,   // (device, BankPreset*, TextRequest*)
    kClearPreset = 17,  // (device, BankPreset*)
    kEntries = 18,
};

using CountFn = int32_t (*)(uint16_t* count);
using CapsFn = int32_t (*)(uint16_t device, DeviceCaps* caps);
using DeviceFn = int32_t (*)(uint16_t device);
using BankInUseFn = int32_t (*)(uint16_t device, uint16_t* bank);
using DeviceTextFn = int32_t (*)(uint16_t device, TextRequest* request);
using BankTextFn = int32_t (*)(uint16_t device, BankPreset* bank, TextRequest* request);
using BankFn = int32_t (*)(uint16_t device, BankPreset* bank);
using Table = void* const*;
using EntryFn = int32_t (*)(uint32_t version, Table* table);

}  // namespace sfman
