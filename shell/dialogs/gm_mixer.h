#pragma once
// The General MIDI mixer: a modeless dialog (template 1139) with sixteen channel strips for a
// sound module of the General MIDI, GS or XG kind (program, volume, pan, reverb and chorus
// send, and in GS and XG whether the part receives), and the module's output, mode, reverb
// and chorus types and reverb time. Every change goes to the module at once: channel messages
// through the sequencer's single-event player, system exclusive messages through the
// real-time extension's block send. The settings are the one GmMixerSettings record
// (song/model/gm_setup.h) that the song keeps as its "GM10" chunk. User-interface thread only.

#include <cstdint>

struct ChildWindow;
struct DialogItem;
struct EventNode;

inline constexpr int16_t kGmMixerDialog = 1139;
inline constexpr int16_t kGmMixerItems = 126;

// What the mixer reaches above the shell (the program fills it): the sequencer's player of a
// single event. Null: channel messages are not sent.
struct GmMixerLinks {
    int16_t (*play_single_event)(EventNode* node) = nullptr;
};
GmMixerLinks& gm_mixer_links();

// Brings the open mixer window to the top, or opens it; the window, null when it could not be
// made.
ChildWindow* open_gm_mixer();
// The open mixer window, or null.
ChildWindow* gm_mixer_window();
// The window's item table (kGmMixerItems items over the mixer's own value records) and its
// handler, which the window gets; the fuzz target runs them over a window record of its own.
void fill_gm_mixer_items(DialogItem* items);
int16_t gm_mixer_handler(ChildWindow* window, int16_t event);
// With a mode (GM, GS or XG): each channel's program, pan, volume, reverb and chorus send, in
// channel order; then the open window shows the record again. Run after a "GM10" chunk was read.
void send_gm_mixer_settings();
// The program chooser: a menu of the 16 families with their 8 programs each at the window
// point; the chosen program + 1, or -1 when nothing was chosen.
int16_t choose_gm_program(int16_t selection, int16_t x, int16_t y);
// The program popups' text: the name of program selection - 1 for selection 1..128, nothing
// (buffer untouched) for others.
void gm_program_entry_text(int16_t selection, char* buffer);
// The output port byte (driver in the high four bits, port in the low four).
void set_gm_mixer_output(uint8_t byte);
uint8_t get_gm_mixer_output();
// Whether a track's port shows General MIDI program names: a mode is set and the port is the
// mixer's output.
bool is_gm_mixer_port(uint8_t port);
