// MIDI port lists and names, the real-time notification relay, suspend and reset of MIDI, the
// tempo-map switch, and the SoundFont and AWE instrument support.

#include "shell/devices/midi_ports.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "platform/base/module.h"
#include "platform/media/midi/midi.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/records.h"
#include "shell/devices/device_registry.h"
#include "shell/commands/menus.h"
#include "shell/dialogs/number_text.h"
#include "shell/windows/pointer.h"
#include "shell/start/texts.h"
#include "song/time/tempo_map.h"
#include "shell/windows/message_boxes.h"

// Turns the real-time extension's device records into menus and names, relays its notifications to
// the rest of the program and finds instrument names for output ports. A port travels as one byte:
// the device's slot in the high four bits and the port from 0 in the low four, so 0x35 is port 5
// of slot 3. For source kinds 1 and 2 the byte is the slot itself or a time code constant. Calls
// to the layers above go through midi_port_links. start_instrument_support must fill
// instrument_devices before the bank and preset functions can find a name.
InstrumentDevice instrument_devices[kInstrumentDevices] = {};
int16_t soundfont_device_count = 0;
int16_t awe_device_count = 0;

namespace {

constexpr int32_t kPortNoneText = 16;
constexpr int32_t kPortAllPortsText = 17;
constexpr int32_t kPortLoadSoundFontText = 95;
constexpr const char* kPortDriverTimeCodeName = "DRAV 2.0";
constexpr const char* kPortDriverTimeCodeMmcName = "DRAV 2.0/MMC";
constexpr int kPortMaxSources = 16;
constexpr int16_t kPortResetWaitPeriods = 120;   // of 16 ms
// Nine characters plus the two dots: shorten_port_name fills exactly this length.
constexpr int kPortShortNameLength = 11;
// An AWE bank name is copied with this bound, so an output passed to bank_name needs 1024 bytes;
// choose_bank and choose_preset keep their text buffers this large.
constexpr int kPortBankNameRoom = 1024;
constexpr int kPortPresetNameRoom = 255;
constexpr int kPortSoundFontNameRoom = 81;

// Real-time extension services.
constexpr int16_t kPortTmStop = 1;
constexpr int16_t kPortTmContinue = 2;
constexpr int16_t kPortTmTempo = 26;
constexpr int16_t kPortTmTempoMap = 27;
constexpr int16_t kPortIomStart = 0;
constexpr int16_t kPortIomStop = 10;
constexpr int16_t kPortIomOutputMode = 11;
constexpr int16_t kPortIomNextDevice = 22;
constexpr int16_t kPortIomDevice = 23;
constexpr int16_t kPortMemClientService = 7;

// AWE manager commands.
constexpr int32_t kPortAweOpen = 101;
constexpr int32_t kPortAweClose = 102;
constexpr int32_t kPortAweCount = 104;
constexpr int32_t kPortAweInfo = 106;
constexpr int32_t kPortAweDefaultBank = 305;
constexpr int32_t kPortAweBank = 306;
constexpr int32_t kPortAwePreset = 307;

// The defaults below let the code call a link without testing it for null. Those with an output
// write it too where the caller reads it, as port_no_locators does for both positions.
void port_no_converters(int16_t, int32_t, int32_t) {}
int16_t port_answer_zero() { return 0; }
void port_no_thru_mode(int16_t) {}
void port_no_locate(int32_t) {}
void port_no_display(uint16_t, uint16_t) {}
void port_no_mode(int16_t) {}
void port_no_bits(uint16_t) {}
void port_no_locators(int32_t* left, int32_t* right) { *left = *right = 0; }
void port_no_set_locators(int32_t, int32_t) {}
void port_no_frame_type(uint8_t) {}
void port_no_value(int32_t) {}
void port_no_tempo_event(int32_t, int32_t) {}
void port_nothing() {}
// Leaves the output untouched, which is why start_instrument_support empties its name buffer
// before the call.
int16_t port_no_soundfont_name(int16_t, char*) { return 0; }
int16_t port_no_soundfont_bank(int16_t, int16_t, int16_t, char* output)
{
    output[0] = '\0';
    return 0;
}
int16_t port_no_soundfont_preset(int16_t, int16_t, int16_t, int16_t, char* output)
{
    output[0] = '\0';
    return 0;
}
void port_no_soundfont_load(int16_t) {}

// The entries are matched by position to the fields of MidiPortLinks. Several share a signature,
// so two swapped entries would still compile; a new field needs its default at the same place
// here.
constexpr MidiPortLinks kPortDefaultLinks{port_no_converters,     port_answer_zero,     port_no_thru_mode,      port_no_locate,
                                      port_no_display,        port_no_mode,         port_no_bits,           port_no_bits,
                                      port_no_locators,       port_no_set_locators, port_no_mode,           port_no_frame_type,
                                      port_no_value,          port_no_value,        port_answer_zero,       port_answer_zero,
                                      port_no_tempo_event,    port_answer_zero,     port_nothing,           port_nothing,
                                      port_nothing,           port_answer_zero,     port_no_soundfont_name, port_no_soundfont_bank,
                                      port_no_soundfont_preset, port_no_soundfont_load};

// Carries the clock's state from suspend_midi to resume_midi, so a clock that stood still before
// is not started by the resume.
bool g_port_clock_ran_before_suspend = false;
plat::ModuleRef g_port_awe_library;
// Points into g_port_awe_library and is valid only while that module is loaded;
// port_free_awe_library clears both together.
AweManagerFn g_port_awe_manager = nullptr;

// An answer of IOM 22 or 23: a device record, or null for -2 (none) and other failures.
IomDriver* port_device_of(intptr_t answer) { return answer > 0 ? reinterpret_cast<IomDriver*>(answer) : nullptr; }
// The position of the walk is kept by the service, not by the caller: restart begins a new walk
// and later calls pass false. Loops here may leave a walk early because the next one restarts it,
// but two walks must not be nested.
IomDriver* port_next_device(int16_t kind, bool restart) { return port_device_of(IOM(kPortIomNextDevice, int(kind), restart ? 1 : 0)); }
IomDriver* port_device_by_index(int16_t index) { return port_device_of(IOM(kPortIomDevice, int(index), nullptr)); }

// These kinds count a device's inputs in port_add_port_entries; the other port kinds count its
// outputs.
bool port_is_input_kind(int16_t kind) { return kind == -5 || kind == -3 || kind == -1; }
bool port_is_source_kind(int16_t kind) { return kind == 1 || kind == 2; }

// Null becomes an empty text, and a long one is cut to room - 1 characters and still terminated.
// Without an explicit room the output must hold kPortNameLength bytes.
void port_copy_text(char* output, const char* text, size_t room = kPortNameLength)
{
    std::snprintf(output, room, "%s", text != nullptr ? text : "");
}

// The port number from 1 in two characters, a blank for a tens digit of 0.
void port_append_port_number(char* output, int port)
{
    char number[4];
    // The remainder keeps the number within two digits, so it fits the buffer with its terminator:
    // port 0 gives " 1" and port 11 gives "12".
    std::snprintf(number, sizeof number, "%2d", (port + 1) % 100);
    std::strncat(output, number, kPortNameLength - 1 - std::strlen(output));
}

// Null means that the user gave no name, either because the device has no port table or because
// the entry is empty; the callers then fall back to the device's name. The port is not checked
// against the table's size.
const char* port_user_port_name(const IomDriver* d, int port)
{
    if (d->ports == nullptr || d->ports[port].name[0] == '\0') return nullptr;
    return d->ports[port].name;
}

void port_add_entry(PortList* list, int byte, const char* name)
{
    // A full list drops further entries silently, so the arrays are not overrun and count stays
    // the number of usable entries.
    if (list->count >= kPortListEntries) return;
    const int i = list->count++;
    list->bytes[i] = static_cast<int8_t>(byte);
    port_copy_text(list->names[i], name);
    list->namePointers[i] = list->names[i];
    // Both sides are compared as unsigned bytes because the list stores them signed: slot 9, port
    // 2 is 146 but is kept as -110. The selection counts from 1, as the popup does.
    if (static_cast<uint8_t>(byte) == static_cast<uint8_t>(list->current)) list->selected = static_cast<int16_t>(i + 1);
}

// The bytes here are plain slots, with 0 for no source. The walk ends after 16 devices, and the
// two time code entries come last, whatever devices were found.
void port_add_source_entries(PortList* list)
{
    char text[kPortNameLength];
    none_text(text);
    port_add_entry(list, 0, text);
    int n = 0;
    for (IomDriver* d = port_next_device(list->kind, true); d != nullptr && n < kPortMaxSources;
         d = port_next_device(list->kind, false), ++n)
        port_add_entry(list, d->slot, d->name);
    port_add_entry(list, kDriverTimeCode, kPortDriverTimeCodeName);
    port_add_entry(list, kDriverTimeCodeMmc, kPortDriverTimeCodeMmcName);
}

void port_add_port_entries(PortList* list)
{
    // Kind -2 alone offers the choice of all ports, and it comes first, so it is also the selected
    // entry when the current byte is not in the list.
    if (list->kind == -2) {
        char text[kPortNameLength];
        all_ports_text(text);
        port_add_entry(list, kAllPortsByte, text);
    }
    const bool input = port_is_input_kind(list->kind);
    int walked = 0;
    // The walk is bounded as well as the list, since a device that is skipped or has no ports adds
    // no entry and would not bring the list nearer to its limit.
    for (IomDriver* d = port_next_device(0, true); d != nullptr && walked < kPortListEntries; d = port_next_device(0, false), ++walked) {
        if (d->slot == kInternalDevice) continue;
        const int ports = input ? d->inputs : d->outputs;
        // The port has only four bits in the byte, so ports past 15 would run into the slot and
        // are left out.
        for (int p = 0; p < ports && p < 16; ++p) {
            char name[kPortNameLength] = "";
            // A leading "(" marks a device that is not open, and for kind -4 a "!" marks an output
            // whose mode query answers 0. They precede the name in that order, so the name is
            // appended to them and its room shrinks by their length.
            if (d->open.load() == 0) std::strcat(name, "(");
            if (list->kind == -4 && IOM(kPortIomOutputMode, int(d->slot), p, 2) == 0) std::strcat(name, "!");
            if (const char* user = port_user_port_name(d, p)) {
                std::strncat(name, user, kPortNameLength - 1 - std::strlen(name));
            } else {
                // The device's name is held to 39 characters, and the number is added only when
                // the device has more than one port to tell apart.
                std::strncat(name, d->name, std::min<size_t>(39, kPortNameLength - 1 - std::strlen(name)));
                if (ports > 1) port_append_port_number(name, p);
            }
            port_add_entry(list, (d->slot << 4) | p, name);
        }
    }
}

// The output port byte whose system device name equals name, or -1.
int32_t port_output_of_system_name(const char* name)
{
    for (IomDriver* d = port_next_device(0, true); d != nullptr; d = port_next_device(0, false)) {
        if (d->ports == nullptr) continue;
        for (int p = 0; p < d->outputs && p < 16; ++p) {
            plat::midi::OutCaps caps;
            if (plat::midi::out_caps(static_cast<uint32_t>(d->ports[p].lowerDeviceNumber), caps) && caps.name == name)
                return (d->slot << 4) | p;
        }
    }
    return -1;
}

// Tested before the AWE library is loaded, so a system without such an output never loads it. The
// name is lowered first, so "AWE", "Awe" and "awe" all match.
bool port_some_output_is_awe()
{
    const uint32_t n = plat::midi::out_count();
    for (uint32_t i = 0; i < n; ++i) {
        plat::midi::OutCaps caps;
        if (!plat::midi::out_caps(i, caps)) continue;
        std::string lower = caps.name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower.find("awe") != std::string::npos) return true;
    }
    return false;
}

// Open devices must be closed before this, because the manager function they are closed with
// disappears with the module. stop_instrument_support keeps that order.
void port_free_awe_library()
{
    if (g_port_awe_library) plat::free_module(g_port_awe_library);
    g_port_awe_library = {};
    g_port_awe_manager = nullptr;
    awe_device_count = 0;
}

int16_t port_open_awe_devices()
{
    int32_t count = 0;
    if (g_port_awe_manager(0, kPortAweCount, reinterpret_cast<intptr_t>(&count), 0) != 0 || count <= 0) return 0;
    count = std::min(count, kInstrumentDevices);
    int16_t opened = 0;
    for (int32_t i = 0; i < count; ++i) {
        // The entry index moves on only when a device was opened and described, so the used
        // entries stay contiguous. If device 1 of three fails, entries 0 and 1 hold devices 0 and
        // 2, and the answer is 2.
        InstrumentDevice& entry = instrument_devices[opened];
        entry = {0, -1, 0};
        if (g_port_awe_manager(0, kPortAweOpen, reinterpret_cast<intptr_t>(&entry.handle), i) != 0) continue;
        uint8_t info[kAweInfoSize] = {};
        const int16_t size = kAweInfoSize;
        // The record carries its own size in its first two bytes, which must be set before the
        // manager is asked to fill it.
        std::memcpy(info, &size, sizeof size);
        if (g_port_awe_manager(0, kPortAweInfo, i, reinterpret_cast<intptr_t>(info)) != 0) {
            // The device is already open here, so it has to be closed before its entry is reused
            // for the next one.
            g_port_awe_manager(entry.handle, kPortAweClose, 0, 0);
            continue;
        }
        // The name is ended by the record itself when the manager leaves no terminator.
        char name[kAweInfoSize - kAweInfoName + 1] = {};
        std::memcpy(name, info + kAweInfoName, kAweInfoSize - kAweInfoName);
        entry.device = i;
        // Stays -1 when no output carries this name; the device is still counted and is closed
        // with the others.
        entry.port = port_output_of_system_name(name);
        ++opened;
    }
    return opened;
}

const InstrumentDevice* port_awe_device_of_port(int16_t byte)
{
    for (int i = 0; i < awe_device_count; ++i)
        if (instrument_devices[i].port == byte) return &instrument_devices[i];
    return nullptr;
}

// While the array holds AWE devices soundfont_device_count is 0, as start_instrument_support sets
// it, so their ports are not taken for SoundFont ports.
const InstrumentDevice* port_soundfont_device_of_port(int16_t byte)
{
    for (int i = 0; i < soundfont_device_count; ++i)
        if (instrument_devices[i].port == byte) return &instrument_devices[i];
    return nullptr;
}

// A name query of the AWE manager: 1 and the name, 0 on failure; flag 1 gives the no-entry text.
int16_t port_awe_name(const InstrumentDevice& d, int32_t command, intptr_t argument1, bool query_first, int room,
                 const char* no_entry, char* output, bool* failed)
{
    // One byte more than the manager is told of, so the terminator set after the call lies inside
    // the buffer even when the name fills the whole room.
    std::vector<char> buffer(static_cast<size_t>(room) + 1, '\0');
    AweNameQuery query{room, buffer.data(), 0};
    const intptr_t q = reinterpret_cast<intptr_t>(&query);
    // The default bank query takes the record as its first argument and ignores argument1; the
    // others take the bank number or preset key first and the record second.
    const int32_t r = query_first ? g_port_awe_manager(d.handle, command, q, 0) : g_port_awe_manager(d.handle, command, argument1, q);
    *failed = r != 0;
    output[0] = '\0';
    if (r != 0) return 0;
    if (query.result == 1) {
        std::strcpy(output, no_entry);
        return 0;
    }
    buffer[static_cast<size_t>(room)] = '\0';
    port_copy_text(output, buffer.data(), static_cast<size_t>(room));
    return 1;
}

// A popup of the entries; the 1-based choice or -1.
int16_t port_popup_of(const std::vector<std::string>& texts, int16_t current_entry, int16_t x, int16_t y)
{
    // The pointers refer to the strings in texts, which must not change until the popup has
    // returned.
    std::vector<const char*> entries;
    for (const std::string& t : texts) entries.push_back(t.c_str());
    popup_settings.current_entry = current_entry;
    const int16_t chosen = popup_menu(entries.data(), static_cast<int16_t>(entries.size()), x, y);
    return chosen >= 1 && chosen <= static_cast<int16_t>(entries.size()) ? chosen : -1;
}

// A menu entry that shows the name as it stands (a leading mark character would be read as a
// mark), checked when asked.
std::string port_menu_entry(const char* name, bool checked) { return std::string(1, checked ? kMarkChecked : ' ') + name; }

}  // namespace

MidiPortLinks midi_port_links = kPortDefaultLinks;
void reset_midi_port_links() { midi_port_links = kPortDefaultLinks; }

// ---- Port lists and names

int16_t build_port_list(int16_t kind, int16_t current, PortList* list)
{
    list->kind = kind;
    list->current = current;
    // The first entry stays selected when the current byte matches none.
    list->selected = 1;
    list->count = 0;
    if (port_is_source_kind(kind)) port_add_source_entries(list);
    else port_add_port_entries(list);
    return list->count;
}

int16_t choose_port(int16_t kind, int16_t current, int16_t x, int16_t y)
{
    // About 15 KB: kept off the stack of the caller's handler.
    std::vector<PortList> storage(1);
    PortList* list = storage.data();
    if (build_port_list(kind, current, list) == 0) return -1;
    popup_settings.current_entry = list->selected;
    const int16_t chosen = popup_menu(list->namePointers, list->count, x, y);
    if (chosen < 1 || chosen > list->count) return -1;
    // The cast undoes the signed storage: a stored -110 comes back as 146. The result is thus 0 to
    // 255 and cannot be mistaken for the -1 of a menu left without a choice.
    return static_cast<uint8_t>(list->bytes[chosen - 1]);
}

int16_t choose_output_port(int16_t current, int16_t x, int16_t y) { return choose_port(0, current, x, y); }

// Writes an empty text when the device does not exist or cannot serve the kind, for instance a
// device without outputs for kind 0. A user's port name takes precedence over the device's name
// for kinds 0, -1, -2 and -5.
void port_name_text(int16_t kind, int16_t byte, char* output)
{
    output[0] = '\0';
    const auto b = static_cast<uint8_t>(byte);
    if (port_is_source_kind(kind) && b == 0) return none_text(output);
    if (b == kAllPortsByte) return all_ports_text(output);
    if (port_is_source_kind(kind) && (b == kDriverTimeCode || b == kDriverTimeCodeMmc))
        return port_copy_text(output, b == kDriverTimeCode ? kPortDriverTimeCodeName : kPortDriverTimeCodeMmcName);
    const int16_t index = port_is_source_kind(kind) ? b : b >> 4;
    int port = port_is_source_kind(kind) ? 0 : b & 0x0F;
    const IomDriver* d = port_device_by_index(index);
    if (d == nullptr) return;
    const int limit = std::max(d->inputs, d->outputs);
    // A port the device does not have is moved to its last one: with two ports, port 5 becomes 1.
    // With no ports it becomes 0, and the port table is then not read.
    port = std::min(port, std::max(limit - 1, 0));
    const bool usable = kind == -1             ? d->inputs > 0
                        : kind == 0 || kind == -2 ? d->outputs > 0
                        : kind == 2            ? d->timecodeSource != 0
                        : kind == 1            ? d->clockSource != 0
                                               : true;
    if (!usable) return;
    if (kind == 0 || kind == -5 || kind == -2 || kind == -1) {
        if (const char* user = limit > 0 ? port_user_port_name(d, port) : nullptr) {
            port_copy_text(output, user);
            return shorten_port_name(output);
        }
    }
    port_copy_text(output, d->name);
    shorten_port_name(output);
    // Added after the shortening, so the number is not cut from the device's name; the text may
    // therefore reach 13 characters.
    if (d->slot != kInternalDevice && ((kind == -1 && d->inputs > 1) || ((kind == 0 || kind == -2) && d->outputs > 1)))
        port_append_port_number(output, port);
}

void output_port_name(int16_t byte, char* output) { port_name_text(0, byte, output); }

// Works in place and leaves texts under 12 characters alone. A trailing number of up to five
// digits, or a single letter after a blank or underscore, is kept because it tells similar ports
// apart. "Interface Port 12" keeps a tail of 2 and becomes "Interfa..12"; "Synth Module B" keeps 1
// and becomes "Synth Mo..B".
void shorten_port_name(char* text)
{
    const size_t length = std::strlen(text);
    if (length < 12) return;
    size_t tail = 0;
    const auto last = static_cast<unsigned char>(text[length - 1]);
    if (std::isdigit(last)) {
        while (tail < 5 && tail < length && std::isdigit(static_cast<unsigned char>(text[length - 1 - tail]))) ++tail;
    } else if (std::isalpha(last) && (text[length - 2] == ' ' || text[length - 2] == '_')) {
        tail = 1;
    }
    char result[kPortShortNameLength + 1];
    // The start takes 9 - tail characters, the dots 2 and the tail the rest, 11 in sum. With a
    // tail of at most 5, at least four leading characters remain.
    std::memcpy(result, text, 9 - tail);
    std::memcpy(result + 9 - tail, "..", 2);
    std::memcpy(result + 11 - tail, text + length - tail, tail);
    result[kPortShortNameLength] = '\0';
    std::strcpy(text, result);
}

void none_text(char* output) { port_copy_text(output, common_text(kPortNoneText)); }
void all_ports_text(char* output) { port_copy_text(output, common_text(kPortAllPortsText)); }
void free_common_texts() { free_kept_block(kCommonTexts); }

// Answers 1 when there is no device at all, and does not skip the internal device as the port list
// does.
int16_t all_midi_devices_open()
{
    for (IomDriver* d = port_next_device(0, true); d != nullptr; d = port_next_device(0, false))
        if (d->open.load() == 0) return 0;
    return 1;
}

// ---- Real-time clock and MIDI

void suspend_midi()
{
    // Read before the stop, which would otherwise hide whether the clock ran. A second suspend
    // without a resume between them overwrites the kept state, so the two calls must be paired.
    g_port_clock_ran_before_suspend = time_record().running != 0;
    TM(kPortTmStop);
    MEM(kPortMemClientService, 1);
}

void resume_midi()
{
    // Undoes the suspend in reverse order: the client service is set back before the clock may run
    // again.
    MEM(kPortMemClientService, 0);
    if (g_port_clock_ran_before_suspend) TM(kPortTmContinue);
}

void reset_midi()
{
    set_wait_cursor();
    const bool ran = time_record().running != 0;
    TM(kPortTmStop);
    // 120 periods of 16 ms, about 1.9 seconds, between stopping the clock and stopping the
    // devices.
    delay_ticks(kPortResetWaitPeriods);
    std::vector<int16_t> devices;
    // The slots are gathered first, so the walk is over before any device is stopped or started.
    for (IomDriver* d = port_next_device(0, true); d != nullptr; d = port_next_device(0, false)) devices.push_back(d->slot);
    for (int16_t index : devices) IOM(kPortIomStop, int(index));
    for (int16_t index : devices) IOM(kPortIomStart, int(index));
    // The settings are applied only when the devices have been started again, and the clock
    // continues after that, so playback resumes with them in place.
    midi_port_links.apply_port_settings();
    midi_port_links.apply_sync_settings();
    midi_port_links.reset_audio_driver();
    if (ran) TM(kPortTmContinue);
    set_arrow_cursor();
}

intptr_t set_tempo_mode(intptr_t mode)
{
    // Kept before the switch, so the tempo that was in force can be set again below.
    const int32_t tempo = time_record().tempo;
    const intptr_t answer = TM(kPortTmTempoMap, mode);
    // With the master track on, the requested mode stands. Otherwise the tempo map is switched
    // back to 0 and the earlier tempo restored, and the answer is that of the tempo call instead
    // of the mode call.
    if (master_track_switch != 0) return answer;
    TM(kPortTmTempoMap, intptr_t{0});
    return TM(kPortTmTempo, tempo);
}

// The time converters hear of a notification before the transport links do, and the device
// registry after them. Both get codes the switch does not handle, too, so a new case must leave
// with break and not return.
int16_t realtime_notification(int16_t code, int32_t value, int32_t extra)
{
    const MidiPortLinks& l = midi_port_links;
    l.notify_time_converters(code, value, extra);
    switch (code) {
    case 0:
    case 2:
        // With the pre-start switch on and the clock not running, the thru mode is set to 0 and
        // the current position located again before the display changes.
        if (l.pre_start_switch() != 0 && time_record().running == 0) {
            l.set_thru_mode(0);
            l.locate(time_record().position);
        }
        l.change_transport_display(0x0004, 0x0002);
        l.set_transport_mode(3);
        l.request_transport_update(0x0001);
        break;
    case 1:
        l.change_transport_display(0x0002, 0x0005);
        l.set_transport_mode(5);
        l.request_transport_update(0x8001);
        break;
    case 3: l.request_transport_update(0x4000); break;
    case 5: {
        int32_t left = 0, right = 0;
        l.get_locators(&left, &right);
        // Locators that match the present ones are ignored, so repeating them does not mark the
        // transport as changed.
        if (value != left || extra != right) {
            l.set_locators(value, extra);
            l.mark_transport_changed(0x0001);
        }
        break;
    }
    case 7:
        l.set_cycle_flag(value == 1 ? 1 : 0);
        l.mark_transport_changed(0x0002);
        break;
    case 24: l.keep_frame_type(static_cast<uint8_t>(value & 0xFF)); break;
    case 25: l.mark_transport_changed(0x0004); break;
    case 26:
        if (l.recording() != 0 && l.modal_dialog_running() == 0 && time_record().running != 0 &&
            l.records_tempo_changes() != 0)
            l.record_tempo_event(time_record().position, value & 0xFFFFFF);
        break;
    case 27:
        l.keep_tempo_map_switch(value);
        l.request_transport_update(0x2000);
        break;
    case 28: l.keep_sync_ports(value); break;
    default: break;
    }
    pass_transport_notification(code, value, extra);
    return 1;
}

// ---- Instruments

int16_t start_instrument_support()
{
    const int16_t soundfonts = midi_port_links.soundfont_device_count();
    if (soundfonts > 0) {
        soundfont_device_count = std::min<int16_t>(soundfonts, kInstrumentDevices);
        for (int16_t i = 0; i < soundfont_device_count; ++i) {
            char name[kPortSoundFontNameRoom] = "";
            const bool named = midi_port_links.soundfont_device_name(i, name) != 0;
            name[kPortSoundFontNameRoom - 1] = '\0';
            // Unlike the AWE path, a device without a name or matching output keeps its place with
            // port -1, so here the entry index equals the device number.
            instrument_devices[i] = {i, named ? port_output_of_system_name(name) : -1, 0};
        }
        return 1;
    }
    soundfont_device_count = 0;
    if (!port_some_output_is_awe()) return 0;
    g_port_awe_library = plat::load_module(kAweLibrary);
    if (!g_port_awe_library) return 0;
    g_port_awe_manager = reinterpret_cast<AweManagerFn>(plat::module_symbol(g_port_awe_library, kAweEntry));
    if (g_port_awe_manager != nullptr) awe_device_count = port_open_awe_devices();
    if (awe_device_count > 0) return 1;
    port_free_awe_library();
    return 0;
}

void stop_instrument_support()
{
    for (int i = 0; i < awe_device_count && g_port_awe_manager != nullptr; ++i)
        g_port_awe_manager(instrument_devices[i].handle, kPortAweClose, 0, 0);
    port_free_awe_library();
    soundfont_device_count = 0;
}

// Concerns SoundFont devices only; the port of an AWE device answers 0.
int16_t is_instrument_port(int16_t byte) { return port_soundfont_device_of_port(byte) != nullptr ? 1 : 0; }

// Answers 0 for an unknown port as well as for device 0, so a caller that must tell them apart
// asks is_instrument_port first.
int16_t instrument_device_of_port(int16_t byte)
{
    const InstrumentDevice* d = port_soundfont_device_of_port(byte);
    return d != nullptr ? static_cast<int16_t>(d->device) : 0;
}

int16_t bank_name(int16_t byte, int16_t extra, int16_t number, char* output)
{
    output[0] = '\0';
    if (awe_device_count > 0) {
        const InstrumentDevice* d = port_awe_device_of_port(byte);
        if (d == nullptr) return 0;
        bool failed = false;
        // Numbers above 0 name a bank of their own; 0 and below ask for the default bank.
        if (number > 0) return port_awe_name(*d, kPortAweBank, number, false, kPortBankNameRoom, "X", output, &failed);
        const int16_t named = port_awe_name(*d, kPortAweDefaultBank, 0, true, kPortBankNameRoom, "X", output, &failed);
        // A failed query or an empty name falls back to a fixed text and counts as named, whereas
        // a missing entry leaves "X" and answers 0.
        if (failed || (named != 0 && output[0] == '\0')) {
            std::strcpy(output, "General MIDI");
            return 1;
        }
        return named;
    }
    if (soundfont_device_count > 0) {
        const InstrumentDevice* d = port_soundfont_device_of_port(byte);
        if (d == nullptr) return 0;
        return midi_port_links.soundfont_bank_name(static_cast<int16_t>(d->device), extra, number, output);
    }
    return 0;
}

int16_t preset_name(int16_t byte, int16_t extra, int16_t bank, int16_t program, char* output)
{
    output[0] = '\0';
    if (awe_device_count > 0) {
        const InstrumentDevice* d = port_awe_device_of_port(byte);
        if (d == nullptr) return 0;
        // The key is a local whose address goes to the manager, so it has to live until the call
        // returns.
        AwePresetKey key{bank, program};
        bool failed = false;
        return port_awe_name(*d, kPortAwePreset, reinterpret_cast<intptr_t>(&key), false, kPortPresetNameRoom, "-", output, &failed);
    }
    if (soundfont_device_count > 0) {
        const InstrumentDevice* d = port_soundfont_device_of_port(byte);
        if (d == nullptr) return 0;
        return midi_port_links.soundfont_preset_name(static_cast<int16_t>(d->device), extra, bank, program, output);
    }
    return 0;
}

int16_t choose_bank(int16_t byte, int16_t extra, int16_t x, int16_t y)
{
    // The two vectors run in parallel, and even the separator gets a number to keep them aligned.
    // With a SoundFont device and names for banks 0 and 8 only, numbers holds -1, 0, 8, -1, -2, so
    // entry 3 gives bank 8.
    std::vector<std::string> texts;
    std::vector<int16_t> numbers;
    char text[kPortBankNameRoom];
    number_or_off_text(-1, text);
    texts.push_back(port_menu_entry(text, false));
    numbers.push_back(-1);
    for (int16_t n = 0; n < 128; ++n) {
        if (bank_name(byte, extra, n, text) == 0) continue;
        texts.push_back(port_menu_entry(text, false));
        numbers.push_back(n);
    }
    if (soundfont_device_count > 0) {
        texts.emplace_back(kMarkSeparator);
        numbers.push_back(-1);
        texts.push_back(port_menu_entry(common_text(kPortLoadSoundFontText), false));
        numbers.push_back(-2);
    }
    const int16_t chosen = port_popup_of(texts, 0, x, y);
    if (chosen < 0) return -1;
    const int16_t number = numbers[static_cast<size_t>(chosen - 1)];
    // The load starts here, and -2 is still returned, so the caller must not take the answer for a
    // bank number.
    if (number == -2) midi_port_links.load_soundfont(instrument_device_of_port(byte));
    return number;
}

int16_t choose_preset(int16_t byte, int16_t extra, int16_t bank, int16_t current, int16_t x, int16_t y)
{
    std::vector<std::string> texts;
    std::vector<int16_t> programs;
    int16_t current_entry = 0;
    char text[kPortBankNameRoom];
    for (int16_t p = 0; p < 128; ++p) {
        if (preset_name(byte, extra, bank, p, text) == 0) continue;
        texts.push_back(port_menu_entry(text, p == current));
        programs.push_back(p);
        // The size after the push is the entry's number counted from 1. If only programs 0 and 4
        // have names and 4 is current, this is 2; it stays 0 when the current program has no name.
        if (p == current) current_entry = static_cast<int16_t>(texts.size());
    }
    // Without any named preset no empty menu is opened, and the answer is the same as for a menu
    // left without a choice.
    if (texts.empty()) return -1;
    const int16_t chosen = port_popup_of(texts, current_entry, x, y);
    return chosen < 0 ? -1 : programs[static_cast<size_t>(chosen - 1)];
}

void warn_once_without_realtime_timer()
{
    static bool told = false;
    if (told || !keld::timer_without_realtime()) return;
    // Set before the box is shown, so a call that arrives while it is open does not raise a second
    // one. Until the timer reports the condition the flag stays false, and a later call can still
    // warn.
    told = true;
    show_warning_box("MIDI timing: the system gives no real-time priority to this program, so MIDI "
                     "output may play unevenly while the computer is busy. Allow real-time priority "
                     "for your user (the audio group's rtprio limit) and start the program again.");
}
