#pragma once
// The device registry: the program's devices as a list of records, each with a 16-bit key, a
// name, a message handler and a few hooks. Callers find a device by key and send it numbered
// messages; the sequencer holds every device's output before a locate and releases it after
// with the device's latency. The registry knows nothing of what a device does: it creates the
// records, finds them, hands messages to their handlers and walks the list.
//
// User-interface thread only, except pass_transport_notification, which the real-time
// extension's timer thread also reaches and which only hands the notification on.
//
// What the registry asks of the audio system and the track classes (which sit above the
// shell) goes through device_registry_links; every entry starts as the harmless default its
// comment names.

#include <cstdint>

struct ChildWindow;
struct DeviceRecord;

// Passed by the audio player to a device's transportHook when its output is held (stop) and
// released (locate).
struct TransportCommand {
    int16_t command;                  // 0 start, 1 stop, 2 locate
    int32_t position;                 // ticks, 384 per quarter
    void (*done)(int32_t position);   // the hook calls it when it carried out a start or locate
};
inline constexpr int16_t kTransportStart = 0;
inline constexpr int16_t kTransportStop = 1;
inline constexpr int16_t kTransportLocate = 2;

// A numbered message, built by the sender (usually on its stack). The arguments are 16-bit and
// 32-bit values at 2-byte alignment whose layout each code defines; a handler may answer in
// them. Addresses are carried at the host's pointer width (8 bytes).
#pragma pack(push, 2)
struct DeviceMessage {
    DeviceRecord* device;   // null: the message is not sent
    int16_t code;
    uint8_t args[26];
};
#pragma pack(pop)
static_assert(sizeof(DeviceMessage) == 36);

// Argument access at a byte offset into DeviceMessage::args.
void put_arg16(DeviceMessage& message, int offset, int16_t value);
void put_arg32(DeviceMessage& message, int offset, int32_t value);
void put_arg_pointer(DeviceMessage& message, int offset, const void* value);
int16_t arg16(const DeviceMessage& message, int offset);
int32_t arg32(const DeviceMessage& message, int offset);
void* arg_pointer(const DeviceMessage& message, int offset);

using DeviceHandler = int32_t (*)(DeviceMessage* message);
using DeviceTransportHook = TransportCommand* (*)(TransportCommand* command);
using DeviceStartHook = int32_t (*)();

inline constexpr uint16_t kDeviceHeld = 0x8000;     // flags bit 15: the output is held
inline constexpr int kDeviceNameMax = 35;           // characters, without the terminator
inline constexpr int kDeviceWindowDefaults = 17;

// A device. Allocated zeroed with Malloc and owned by the registry until free_devices. The
// fields marked as device data belong to the device's own code.
struct DeviceRecord {
    DeviceRecord* next;
    DeviceHandler handler;
    DeviceTransportHook transportHook;
    DeviceStartHook startHook;
    int32_t sampleRate;           // Hz
    int32_t latency;              // ticks added to the position when the output is released
    int32_t latency2;             // a second timing value
    int16_t key;                  // -1 is reserved for the first device
    uint16_t flags;               // kDeviceHeld; the other bits are the device's
    char name[kDeviceNameMax + 1];
    ChildWindow* window;          // the device's window while it is open
    ChildWindow* window2;         // its second window while that is open
    uint8_t mapA[128];            // channel map (second pattern of set_device_maps)
    uint8_t mapB[128];            // channel map (first pattern)
    uint8_t deviceData1[4];
    uint32_t deviceFlags;
    uint8_t deviceData2[24];
    int16_t windowDefaults[kDeviceWindowDefaults];   // [2..5]: default window x, y, width, height
    int16_t windowFlags;          // as the window last closed (bit 10: maximised)
    int16_t deviceData3;
    int16_t windowValue;
    uint8_t deviceData4[64];
    int32_t deviceData5;
    int16_t keyCopy;
    int16_t windowRect[4];        // x, y, width, height as the window last closed
    int32_t sampleRateCopy;       // kept up to date by the device's handler
    int16_t windowSwitch;
    int16_t windowViewMode;
    uint8_t deviceData6[4];
};

// What the registry asks of its neighbours above the shell.
struct DeviceRegistryLinks {
    // Audio system: adds a new device to its device notifications (default: nothing).
    void (*register_device_notification)(DeviceRecord* device);
    // Audio system: releases its object before the records are freed (default: nothing).
    void (*audio_device_cleanup)();
    // Audio system: the audio channel records of a device (default: 2, none).
    int16_t (*count_device_channels)(int16_t key);
    // Audio system: opens the device window for a key (default: no window).
    ChildWindow* (*open_device_window)(int16_t key);
    // Audio player: acts on a real-time notification (default: answers 0).
    int32_t (*audio_player_notify)(int16_t code, int32_t value, int32_t extra);
    // Audio player: holds and releases a device's output (defaults: the held flag set and the
    // transport hook told to stop at the song position; to locate to the song position plus the
    // latency, twice with the double-latency switch and only while the clock runs, the flag
    // cleared and 1).
    void (*audio_player_suspend)(int16_t key);
    int16_t (*audio_player_resume)(int16_t key);
    // Sequencer: its pending positions set to the largest int while outputs are held, and its
    // double-latency switch (defaults: nothing, 0).
    void (*hold_pending_positions)();
    int16_t (*double_latency)();
    // Track classes: registers the audio track class's handler (default: nothing).
    void (*register_audio_track_class)();
    // Audio data: the device-and-channel byte of an audio event (default: 0).
    uint8_t (*audio_event_device_byte)(const void* event);
};
extern DeviceRegistryLinks device_registry_links;
void reset_device_registry_links();

// The program-wide current device rate, as the last device created set it (Hz, 0 before).
extern int32_t current_device_rate;

DeviceRecord* create_device(const DeviceRecord& device_template);
DeviceRecord* find_device(int16_t key);
DeviceRecord* first_device(int16_t flag);
int32_t send_device_message(DeviceMessage* message);
void broadcast_device_message_262();
int16_t activate_devices();
void free_devices();
int16_t sum_over_devices(int16_t (*function)(DeviceRecord* device));
void suspend_device_outputs();
void resume_device_outputs();
int16_t resume_device_output(int16_t key);
int32_t call_first_device_start_hook();
int32_t pass_transport_notification(int16_t code, int32_t value, int32_t extra);
int16_t choose_device(int16_t current_key, int16_t x, int16_t y);
ChildWindow* open_device_window(int16_t index);
const char* device_name(int16_t key);
// Code 306: args 0 the window (pointer), 8 the value (16 bits), 10 the in/out value (32 bits).
int16_t send_device_window_message(DeviceRecord* device, int16_t value, int32_t* in_out);
// args 0 the event's address (pointer).
int32_t send_event_to_device(const void* audio_event, int16_t code);
void set_device_maps(DeviceRecord* device, const uint8_t* patternB, const uint8_t* patternA);

// Channel sets: 96 bits in three words, bit n in word n / 32 at bit n % 32.
int16_t bitset_differs(const uint32_t* a, const uint32_t* b);
void bitset_add(uint32_t* set, int16_t n);
int16_t bitset_test(const uint32_t* set, int16_t n);
int16_t bitset_any(const uint32_t* set);
void bitset_clear(uint32_t* set);
void bitset_remove(uint32_t* set, int16_t n);
void copy_three_ints(uint32_t* to, const uint32_t* from);
void bitset_merge(uint32_t* to, const uint32_t* from);
