// The device registry: records in list order, messages to their handlers, outputs held and
// released around a locate, the device menu and the channel maps and sets.

#include "shell/devices/device_registry.h"

#include <cstring>
#include "realtime/keld32/time_record.h"
#include "services/lists.h"
#include "services/memory.h"
#include "shell/windows/child_windows.h"
#include "shell/start/main_loop.h"
#include "shell/commands/menus.h"
#include "shell/start/shell_state.h"

namespace {

// Size of the local arrays in choose_device, so devices after the 32nd in the list are not offered
// in the menu.
constexpr int kRegistryMenuDevices = 32;
constexpr int16_t kRegistryActivateCode = 256;
constexpr int16_t kRegistryBroadcastCode = 262;
constexpr int16_t kRegistryWindowMessageCode = 306;
constexpr int32_t kRegistryDefaultLatency = 3000;
constexpr int32_t kRegistryDefaultLatency2 = 20;
constexpr int16_t kRegistryDefaultWindowFlags = 0x3800;
constexpr int16_t kRegistryDefaultWindowSettings[kDeviceWindowDefaults] = {85, 1, 0, 20, 640, 360, 12, 128, 3,
                                                                   96, 0, 13, 18, 0,  0,   0,   0};
// Ends a channel pattern, so a pattern cannot carry 0xFF as one of its values.
constexpr uint8_t kRegistryPatternEnd = 0xFF;

// Head of the singly linked list that owns the records: create_device appends to it and
// free_devices empties it.
DeviceRecord* g_registry_devices = nullptr;

// create_device installs this and registry_no_start as hooks. The transport hook is called without
// a null check, so whatever replaces it must be a function too.
TransportCommand* registry_keep_transport_command(TransportCommand* command) { return command; }
int32_t registry_no_start() { return 0; }

// Declared ahead because the default link table names both functions before their bodies.
void registry_hold_output(int16_t key);
int16_t registry_release_output(int16_t key);

void registry_link_no_notification(DeviceRecord*) {}
void registry_link_no_cleanup() {}
// With this default, a null pattern in set_device_maps gives the alternating map 0, 1, 0, 1.
int16_t registry_link_no_channels(int16_t) { return 2; }
ChildWindow* registry_link_no_window(int16_t) { return nullptr; }
int32_t registry_link_no_notify(int16_t, int32_t, int32_t) { return 0; }
void registry_link_no_pending_positions() {}
int16_t registry_link_single_latency() { return 0; }
void registry_link_no_track_class() {}
uint8_t registry_link_device_byte_zero(const void*) { return 0; }

// The initialisers go by position and must stay in the field order of DeviceRegistryLinks.
constexpr DeviceRegistryLinks kRegistryDefaultLinks{registry_link_no_notification, registry_link_no_cleanup,      registry_link_no_channels,
                                            registry_link_no_window,       registry_link_no_notify,       registry_hold_output,
                                            registry_release_output,  registry_link_no_pending_positions, registry_link_single_latency,
                                            registry_link_no_track_class,  registry_link_device_byte_zero};

// The time record the player reads the song position and the running word from.
const TmTimeRecord& registry_player_time_record() { return glbtm != nullptr ? *glbtm : time_record(); }

// The deferred queue passes 32 bits, but the value began as a 16-bit key, so the cast loses
// nothing. A device that is still held when this runs is queued once more.
void registry_resume_deferred(int32_t key) { resume_device_output(static_cast<int16_t>(key)); }

// Sets the held bit before calling the hook, so a resume_device_output made during the stop is
// already deferred. The command lives on the stack, so a hook must not keep its address.
void registry_hold_output(int16_t key)
{
    DeviceRecord* d = find_device(key);
    if (d == nullptr) return;
    d->flags |= kDeviceHeld;
    device_registry_links.hold_pending_positions();
    TransportCommand command{kTransportStop, registry_player_time_record().position, nullptr};
    d->transportHook(&command);
}

// Counterpart of registry_hold_output: locates the device to the player's position, then clears
// the held bit. Answers 1 for an unknown key as well.
int16_t registry_release_output(int16_t key)
{
    DeviceRecord* d = find_device(key);
    if (d == nullptr) return 1;
    const TmTimeRecord& record = registry_player_time_record();
    int32_t position = record.position;
    // While the player runs, the target is moved ahead by the latency. At position 1000 with the
    // default latency of 3000 the device is sent to 4000, or to 7000 when double_latency answers
    // non-zero; with the player stopped it gets 1000.
    if (record.running != 0)
        position += device_registry_links.double_latency() != 0 ? 2 * d->latency : d->latency;
    TransportCommand command{kTransportLocate, position, nullptr};
    d->transportHook(&command);
    d->flags &= static_cast<uint16_t>(~kDeviceHeld);
    return 1;
}

// The i-th map entry of a pattern ended by 0xFF: taken in order, starting again from the first
// byte whenever the byte after the one just taken is 0xFF.
void registry_fill_from_pattern(uint8_t* map, const uint8_t* pattern)
{
    // The pattern 5, 7, 0xFF yields 5, 7, 5, 7 and so on over all 128 entries; 5, 0xFF yields 5
    // throughout.
    int at = 0;
    for (int i = 0; i < 128; ++i) {
        map[i] = pattern[at];
        // An empty pattern (0xFF first) fills with 0xFF and reads nothing beyond its end.
        at = pattern[at] != kRegistryPatternEnd && pattern[at + 1] != kRegistryPatternEnd ? at + 1 : 0;
    }
}

void registry_fill_modulo(uint8_t* map, int16_t channels)
{
    // At least 2, which also keeps a count of zero or less out of the modulo. With 4 channels the
    // map runs 0, 1, 2, 3, 0 and ends with 3 at index 127.
    const int n = channels < 2 ? 2 : channels;
    for (int i = 0; i < 128; ++i) map[i] = static_cast<uint8_t>(i % n);
}

// The sets are three 32-bit words, hence 96 members. Negative numbers must be refused before they
// are used as word index and shift count.
bool registry_bit_in_range(int16_t n) { return n >= 0 && n < 96; }

}  // namespace

// Entries may be replaced at run time, but they are called without a null check, so each must stay
// a valid function.
DeviceRegistryLinks device_registry_links = kRegistryDefaultLinks;
void reset_device_registry_links() { device_registry_links = kRegistryDefaultLinks; }
int32_t current_device_rate = 0;

// ---- Message arguments

void put_arg16(DeviceMessage& message, int offset, int16_t value) { std::memcpy(message.args + offset, &value, 2); }
// Copied bytewise because offsets need not be aligned; send_device_window_message puts a 32-bit
// value at offset 10. The offset is not checked: the caller keeps the value inside args.
void put_arg32(DeviceMessage& message, int offset, int32_t value) { std::memcpy(message.args + offset, &value, 4); }
void put_arg_pointer(DeviceMessage& message, int offset, const void* value)
{
    std::memcpy(message.args + offset, &value, sizeof value);
}
int16_t arg16(const DeviceMessage& message, int offset)
{
    int16_t v;
    std::memcpy(&v, message.args + offset, 2);
    return v;
}
int32_t arg32(const DeviceMessage& message, int offset)
{
    int32_t v;
    std::memcpy(&v, message.args + offset, 4);
    return v;
}
void* arg_pointer(const DeviceMessage& message, int offset)
{
    void* v;
    std::memcpy(&v, message.args + offset, sizeof v);
    return v;
}

// ---- Records

DeviceRecord* create_device(const DeviceRecord& device_template)
{
    auto* d = static_cast<DeviceRecord*>(Malloc(static_cast<int32_t>(sizeof(DeviceRecord))));
    if (d == nullptr) return nullptr;
    // Fields not assigned below, such as flags, window and the two maps, start as zero.
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    d->handler = device_template.handler;
    d->key = device_template.key;
    // Reads the full kDeviceNameMax bytes whatever the length of the name, so the template's array
    // must hold that many.
    std::memcpy(d->name, device_template.name, kDeviceNameMax);
    d->name[kDeviceNameMax] = '\0';
    d->sampleRate = device_template.sampleRate;
    d->transportHook = registry_keep_transport_command;
    d->startHook = registry_no_start;
    d->latency = kRegistryDefaultLatency;
    d->latency2 = kRegistryDefaultLatency2;
    std::memcpy(d->windowDefaults, kRegistryDefaultWindowSettings, sizeof d->windowDefaults);
    d->windowFlags = kRegistryDefaultWindowFlags;
    d->keyCopy = d->key;
    // The rectangle starts out as the part of the default settings that begins at the third value.
    std::memcpy(d->windowRect, &kRegistryDefaultWindowSettings[2], sizeof d->windowRect);
    d->sampleRateCopy = device_template.sampleRate;
    d->windowSwitch = 1;
    d->next = nullptr;
    list_append(&g_registry_devices, d);
    // The most recently created device sets the current rate.
    current_device_rate = d->sampleRate;
    // Called once the record is filled and in the list, so the receiver can already find it by
    // key.
    device_registry_links.register_device_notification(d);
    return d;
}

// Key -1 stands for the first device, which is null in an empty list. With duplicate keys the
// earlier record wins.
DeviceRecord* find_device(int16_t key)
{
    if (key == -1) return g_registry_devices;
    for (DeviceRecord* d = g_registry_devices; d != nullptr; d = d->next)
        if (d->key == key) return d;
    return nullptr;
}

DeviceRecord* first_device(int16_t flag) { return flag == 0 ? g_registry_devices : nullptr; }

// 0 means either that nothing could be delivered or that the handler itself answered 0; callers
// cannot tell the two apart.
int32_t send_device_message(DeviceMessage* message)
{
    if (message == nullptr || message->device == nullptr || message->device->handler == nullptr) return 0;
    return message->device->handler(message);
}

void broadcast_device_message_262()
{
    for (DeviceRecord* d = g_registry_devices; d != nullptr; d = d->next) {
        // A fresh message for each device, so what one handler writes into it does not reach the
        // next.
        DeviceMessage m{};
        m.device = d;
        m.code = kRegistryBroadcastCode;
        send_device_message(&m);
    }
}

// Stops at the first device that answers 0, which includes one without a handler; devices before
// it stay activated. An empty list counts as success.
int16_t activate_devices()
{
    device_registry_links.register_audio_track_class();
    for (DeviceRecord* d = g_registry_devices; d != nullptr; d = d->next) {
        DeviceMessage m{};
        m.device = d;
        m.code = kRegistryActivateCode;
        if (send_device_message(&m) == 0) return 0;
    }
    return 1;
}

void free_devices()
{
    // Runs while the records still exist, so the cleanup can still look devices up.
    device_registry_links.audio_device_cleanup();
    while (g_registry_devices != nullptr) {
        DeviceRecord* next = g_registry_devices->next;
        Mfree(g_registry_devices);
        g_registry_devices = next;
    }
}

// Added up in unsigned 16 bits, so the sum wraps instead of overflowing: 32767 plus 1 comes back
// as -32768. The function must not free the record it is given, since its next pointer is read
// afterwards.
int16_t sum_over_devices(int16_t (*function)(DeviceRecord* device))
{
    uint16_t sum = 0;
    for (DeviceRecord* d = g_registry_devices; d != nullptr; d = d->next) sum = static_cast<uint16_t>(sum + function(d));
    return static_cast<int16_t>(sum);
}

// ---- Outputs held and released

void suspend_device_outputs()
{
    for (DeviceRecord* d = g_registry_devices; d != nullptr; d = d->next) device_registry_links.audio_player_suspend(d->key);
}

// Goes straight to the link without testing the held bit, unlike resume_device_output.
void resume_device_outputs()
{
    for (DeviceRecord* d = g_registry_devices; d != nullptr; d = d->next) device_registry_links.audio_player_resume(d->key);
}

// Answers 0 when the device is held and the resume was queued for later, 1 when it was resumed or
// the key is unknown.
int16_t resume_device_output(int16_t key)
{
    DeviceRecord* d = find_device(key);
    if (d == nullptr) return 1;
    if ((d->flags & kDeviceHeld) != 0) {
        queue_deferred_call(registry_resume_deferred, key);
        return 0;
    }
    device_registry_links.audio_player_resume(key);
    return 1;
}

// Only the head of the list is asked; other devices' start hooks are not called here.
int32_t call_first_device_start_hook()
{
    if (g_registry_devices == nullptr || g_registry_devices->startHook == nullptr) return 0;
    return g_registry_devices->startHook();
}

int32_t pass_transport_notification(int16_t code, int32_t value, int32_t extra)
{
    return device_registry_links.audio_player_notify(code, value, extra);
}

// ---- The device menu and windows

int16_t choose_device(int16_t current_key, int16_t x, int16_t y)
{
    char texts[kRegistryMenuDevices][kDeviceNameMax + 2];
    const char* entries[kRegistryMenuDevices];
    // Keys in menu order, to turn the chosen entry back into a device.
    int16_t keys[kRegistryMenuDevices];
    int16_t count = 0;
    for (DeviceRecord* d = g_registry_devices; d != nullptr && count < kRegistryMenuDevices; d = d->next, ++count) {
        char* t = texts[count];
        // A mark of the menu as the name's first character would be read as one: a blank keeps
        // the name as it stands.
        t[0] = d->key == current_key ? kMarkChecked : ' ';
        std::memcpy(t + 1, d->name, kDeviceNameMax + 1);
        entries[count] = t;
        keys[count] = d->key;
    }
    if (count == 0) return current_key;
    const int16_t chosen = popup_menu(entries, count, x, y);
    // Entries count from 1, so choice 2 is keys[1]. The answers -1 (nothing chosen) and 0 (no
    // memory) keep the current key.
    return chosen >= 1 && chosen <= count ? keys[chosen - 1] : current_key;
}

// The index is a zero-based place in the list, not a key.
ChildWindow* open_device_window(int16_t index)
{
    DeviceRecord* d = g_registry_devices;
    for (int16_t i = 0; d != nullptr && i < index; ++i) d = d->next;
    if (index < 0 || d == nullptr) return nullptr;
    // A non-null field is taken as a window that still exists. A null answer from the link is
    // stored too, so the next call tries again.
    if (d->window != nullptr) {
        bring_window_to_top(d->window);
        return d->window;
    }
    d->window = device_registry_links.open_device_window(d->key);
    return d->window;
}

// The text belongs to the record and is valid until free_devices.
const char* device_name(int16_t key)
{
    const DeviceRecord* d = find_device(key);
    return d != nullptr ? d->name : nullptr;
}

int16_t send_device_window_message(DeviceRecord* device, int16_t value, int32_t* in_out)
{
    DeviceMessage m{};
    m.device = device;
    m.code = kRegistryWindowMessageCode;
    // Argument layout: the window pointer at 0, the 16-bit value at 8, behind an 8-byte pointer,
    // and the 32-bit value at 10.
    put_arg_pointer(m, 0, device != nullptr ? device->window : nullptr);
    put_arg16(m, 8, value);
    put_arg32(m, 10, in_out != nullptr ? *in_out : 0);
    const int32_t answer = send_device_message(&m);
    // The handler answers through the same slot. If no handler ran, the caller gets its own value
    // back.
    if (in_out != nullptr) *in_out = arg32(m, 10);
    return static_cast<int16_t>(answer);
}

int32_t send_event_to_device(const void* audio_event, int16_t code)
{
    // The high four bits, read as signed, are the device key: 0x23 gives 2, while 0xF0 gives -1,
    // which find_device takes as the first device.
    const auto byte = static_cast<int8_t>(device_registry_links.audio_event_device_byte(audio_event));
    DeviceRecord* d = find_device(static_cast<int16_t>(byte >> 4));
    if (d == nullptr) return 0;
    DeviceMessage m{};
    m.device = d;
    m.code = code;
    put_arg_pointer(m, 0, audio_event);
    return send_device_message(&m);
}

// A null pattern selects the modulo map over the device's channel count. Note the parameter order:
// B comes before A.
void set_device_maps(DeviceRecord* device, const uint8_t* patternB, const uint8_t* patternA)
{
    if (device == nullptr) return;
    const int16_t channels = device_registry_links.count_device_channels(device->key);
    if (patternB != nullptr) registry_fill_from_pattern(device->mapB, patternB);
    else registry_fill_modulo(device->mapB, channels);
    if (patternA != nullptr) registry_fill_from_pattern(device->mapA, patternA);
    else registry_fill_modulo(device->mapA, channels);
}

// ---- Channel sets

int16_t bitset_differs(const uint32_t* a, const uint32_t* b)
{
    return a[0] != b[0] || a[1] != b[1] || a[2] != b[2] ? 1 : 0;
}
// Member 40 is bit 8 of word 1. Numbers outside 0 to 95 are ignored here and in bitset_remove, and
// bitset_test answers 0 for them.
void bitset_add(uint32_t* set, int16_t n)
{
    if (registry_bit_in_range(n)) set[n / 32] |= 1u << (n % 32);
}
int16_t bitset_test(const uint32_t* set, int16_t n)
{
    return registry_bit_in_range(n) && (set[n / 32] & (1u << (n % 32))) != 0 ? 1 : 0;
}
int16_t bitset_any(const uint32_t* set) { return (set[0] | set[1] | set[2]) != 0 ? 1 : 0; }
void bitset_clear(uint32_t* set) { set[0] = set[1] = set[2] = 0; }
void bitset_remove(uint32_t* set, int16_t n)
{
    if (registry_bit_in_range(n)) set[n / 32] &= ~(1u << (n % 32));
}
// The two sets must not overlap, as memcpy requires.
void copy_three_ints(uint32_t* to, const uint32_t* from) { std::memcpy(to, from, 3 * sizeof(uint32_t)); }
void bitset_merge(uint32_t* to, const uint32_t* from)
{
    for (int i = 0; i < 3; ++i) to[i] |= from[i];
}
