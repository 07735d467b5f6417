#pragma once
// MIDI ports and synchronisation sources as the classic windows show them: lists of the
// real-time extension's inputs, outputs and sources for menus, a port byte's display name, the
// relay of the extension's transport notifications to the sequencer and the devices, the
// clock and MIDI handling around a suspend or a reset, the tempo-map switch, and the support
// for sound cards whose synthesizer the card maker's manager libraries drive (SoundFont
// devices through the device model, AWE devices through "AWEMAN32.DLL"), with their bank and
// preset menus.
//
// A port byte is (device index << 4) | port; 0xFE means every port in output lists. For
// synchronisation sources the byte is the device index; 0 is none, 19 and 24 stand for the
// audio driver's time code.
//
// User-interface thread only, except realtime_notification, which the extension also calls
// from its timer thread: it takes no lock and only sets the sequencer's transport words through
// the links, records a tempo event and hands the notification on.

#include <cstdint>
#include "realtime/keld32/time_record.h"

inline constexpr int kPortListEntries = 96;
inline constexpr int kPortNameLength = 40;   // with the terminator
inline constexpr uint8_t kAllPortsByte = 0xFE;
inline constexpr uint8_t kDriverTimeCode = 19;
inline constexpr uint8_t kDriverTimeCodeMmc = 24;
inline constexpr int16_t kInternalDevice = 7;   // the extension's own device, never listed

// List kinds: -5, -3, -1 inputs; 0, -2, -4 outputs (-2 starts with every port, -4 marks
// outputs without running status with '!'); 1 and 2 the extension's two source kinds.
struct PortList {
    int16_t kind;
    int16_t current;                   // the port byte to mark
    int16_t selected;                  // 1-based entry whose byte is current (1 when none)
    int16_t count;
    int8_t bytes[kPortListEntries];
    char names[kPortListEntries][kPortNameLength];
    const char* namePointers[kPortListEntries];
};

int16_t build_port_list(int16_t kind, int16_t current, PortList* list);
// The chosen entry's byte (0..255), or -1 when nothing was chosen.
int16_t choose_port(int16_t kind, int16_t current, int16_t x, int16_t y);
int16_t choose_output_port(int16_t current, int16_t x, int16_t y);
// output: at least kPortNameLength bytes.
void port_name_text(int16_t kind, int16_t byte, char* output);
void output_port_name(int16_t byte, char* output);
// In place: at most 11 characters.
void shorten_port_name(char* text);
void none_text(char* output);
void all_ports_text(char* output);
void free_common_texts();
int16_t all_midi_devices_open();
// The extension's time record is its own time_record() (realtime/keld32/time_record.h).

// The real-time clock and MIDI around a suspend and a reset.
// Once a run, after the sequencer started the extension: a warning when its timer thread got
// no real-time scheduling from the host (the user's limits allow none), as MIDI timing then
// depends on the load of the machine.
void warn_once_without_realtime_timer();

void suspend_midi();
void resume_midi();
void reset_midi();
// TM 27's argument: 0 fixed tempo, or a map.
intptr_t set_tempo_mode(intptr_t mode);
int16_t realtime_notification(int16_t code, int32_t value, int32_t extra);

// What realtime_notification and reset_midi ask of the sequencer, the audio side, the
// synchronisation set-up and the device model, which sit above the shell or beside it. Every
// entry starts as a default that does nothing and answers 0 (no SoundFont devices).
struct MidiPortLinks {
    // Audio data: the time-converter listeners.
    void (*notify_time_converters)(int16_t code, int32_t value, int32_t extra);
    // Sequencer: its pre-start switch, the MIDI thru mode, its locate.
    int16_t (*pre_start_switch)();
    void (*set_thru_mode)(int16_t mode);
    void (*locate)(int32_t position);
    // Sequencer: the transport display's state bits (set, then clear), the transport mode
    // value, the update-request word and the transport-changed word (bits ORed in).
    void (*change_transport_display)(uint16_t set, uint16_t clear);
    void (*set_transport_mode)(int16_t value);
    void (*request_transport_update)(uint16_t bits);
    void (*mark_transport_changed)(uint16_t bits);
    // Sequencer: the transport block's locators (ticks) and cycle flag.
    void (*get_locators)(int32_t* left, int32_t* right);
    void (*set_locators)(int32_t left, int32_t right);
    void (*set_cycle_flag)(int16_t on);
    // Sequencer: its copies of the frame type, the tempo-map switch and the sync ports.
    void (*keep_frame_type)(uint8_t type);
    void (*keep_tempo_map_switch)(int32_t value);
    void (*keep_sync_ports)(int32_t value);
    // Sequencer: whether recording is on, whether it records tempo changes, and the tempo
    // event (type 20, the 24-bit tempo) put into the current record slot at a position.
    int16_t (*recording)();
    int16_t (*records_tempo_changes)();
    void (*record_tempo_event)(int32_t position, int32_t tempo);
    // Windows: whether a modal dialog runs.
    int16_t (*modal_dialog_running)();
    // Reset: the sequencer's MIDI port and thru set-up, the synchronisation settings, the
    // audio engine's driver.
    void (*apply_port_settings)();
    void (*apply_sync_settings)();
    void (*reset_audio_driver)();
    // Device model: its SoundFont devices (count, name of device i in 81 bytes, 0 when
    // refused), bank and preset names (0 when refused) and the SoundFont load of device i.
    int16_t (*soundfont_device_count)();
    int16_t (*soundfont_device_name)(int16_t device, char* name);
    int16_t (*soundfont_bank_name)(int16_t device, int16_t extra, int16_t bank, char* output);
    int16_t (*soundfont_preset_name)(int16_t device, int16_t extra, int16_t bank, int16_t program, char* output);
    void (*load_soundfont)(int16_t device);
};
extern MidiPortLinks midi_port_links;
void reset_midi_port_links();

// ---- Instruments

inline constexpr int kInstrumentDevices = 16;
struct InstrumentDevice {
    int32_t device;   // SoundFont: the device number
    int32_t port;     // the MIDI output's port byte, or -1
    int32_t handle;   // AWE: the manager's handle
};
extern InstrumentDevice instrument_devices[kInstrumentDevices];
extern int16_t soundfont_device_count;
extern int16_t awe_device_count;

// The AWE manager's entry: 0 on success.
using AweManagerFn = int32_t (*)(int32_t handle, int32_t command, intptr_t argument1, intptr_t argument2);
inline constexpr const char* kAweLibrary = "AWEMAN32.DLL";
inline constexpr const char* kAweEntry = "AWEManager";
inline constexpr int kAweInfoSize = 330;
inline constexpr int kAweInfoName = 26;   // byte offset of the device name in the information record
// The query record of the name commands.
struct AweNameQuery {
    int32_t size;     // bytes of the buffer
    char* buffer;
    int32_t result;   // 1: the manager has no such entry
};
struct AwePresetKey {
    int32_t bank;
    int32_t program;
};

int16_t start_instrument_support();
void stop_instrument_support();
int16_t is_instrument_port(int16_t byte);
int16_t instrument_device_of_port(int16_t byte);
// output: at least 1024 bytes.
int16_t bank_name(int16_t byte, int16_t extra, int16_t number, char* output);
int16_t preset_name(int16_t byte, int16_t extra, int16_t bank, int16_t program, char* output);
int16_t choose_bank(int16_t byte, int16_t extra, int16_t x, int16_t y);
int16_t choose_preset(int16_t byte, int16_t extra, int16_t bank, int16_t current, int16_t x, int16_t y);
