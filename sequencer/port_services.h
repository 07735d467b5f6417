#pragma once
// The services around the MIDI ports: the MIDI start at program start-up, mapping stored port
// bytes onto the ports this machine has, system exclusive output (to a port or to a mix
// automation hanger), MIDI fed back by plug-in instruments, and the scale names.
// User-interface thread, except send_sysex and the feeds, which also run on the timer and
// audio threads.

#include <cstdint>

// Empties the player lists, sets up the thru block and the sysex thru buffers and starts the
// sequencer. The shell's start-up entry.
void start_midi();

// linked 1: data is a chain of event blocks. mode: when the bytes go out (the block send's
// priority flag). Port 0xFE with flat data goes to the hanger whose id is the data's third
// byte (0 when none has it).
constexpr int16_t kSysexScheduled = 0;
constexpr int16_t kSysexAtOnce = 1;
int16_t send_sysex(uint8_t port, const void* data, int16_t linked, int16_t mode);
int16_t send_block(uint8_t port, const void* data, int16_t linked, int16_t mode);
const char* port_name_for_song(uint8_t port);
uint8_t match_loaded_port(const void* device_reference, uint8_t port);

// The port services the song file code calls (static; never replaced).
struct PortServiceTable {
    int16_t (*send_block)(uint8_t port, const void* data, int16_t linked, int16_t mode);
    int16_t (*spare)();
    const char* (*port_name_for_song)(uint8_t port);
    uint8_t (*match_loaded_port)(const void* device_reference, uint8_t port);
};
extern const PortServiceTable port_service_table;

// MIDI from a plug-in instrument at a sample time, into the input path.
int16_t feed_midi_input(uint8_t port, uint32_t message, int32_t sample_time);
// chunk: port byte, seven data bytes (0xF0 implied, 0xF7 ends it).
int16_t feed_sysex_input(uint8_t port, const uint8_t* chunk, int32_t sample_time);

// A port byte that exists on this machine for a stored one.
uint8_t remap_port(uint8_t port);
// Every stored port byte of the song just read, through remap_port; answers 1.
int16_t remap_loaded_ports();
void reset_song_port_flags();

constexpr int kScaleNames = 22;
struct ScaleName {
    int32_t number;
    const char* text;   // null until load_scale_names
};
extern ScaleName scale_names[kScaleNames];
void load_scale_names();

// What these services reach in the neighbouring subsystems. A null entry: that holder does
// not exist (its ports are skipped), or nothing happens.
struct PortServiceLinks {
    // Hanger (mix automation) with this id takes a parameter message; -1 when none has it.
    int16_t (*hanger_apply_message)(uint8_t id, int16_t mode, const uint8_t* data);
    // Stored port bytes: the MIDI sync output, the two song-setting MIDI messages (4 bytes
    // each, port at byte 3), the three sync port settings.
    uint8_t* (*sync_output_port)();
    void (*apply_sync_settings)();
    uint8_t* (*song_midi_messages)();
    uint8_t* (*sync_ports)();
    // The style player's program table (128 records of 24 bytes, output port at 16), or
    // null when there is none.
    uint8_t* (*style_program_table)();
    // Drum map entry i (0..63): its output port byte.
    uint8_t* (*drum_map_port)(int16_t entry);
    // The drum output table (4-byte entries: note, port, channel, unused).
    uint8_t* (*drum_output)();
    // The 16-channel MIDI set-up's output port.
    int16_t (*get_midi_setup_port)();
    void (*set_midi_setup_port)(int16_t port);
    // The arrangement reader's audio channel conversion flag.
    void (*clear_audio_channel_conversion)();
};
extern PortServiceLinks port_service_links;
void reset_port_service_links();
