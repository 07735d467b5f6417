#pragma once
// The click settings (song_settings.click, 24 bytes: the count-in, the audio click, the MIDI
// click's two note-on messages, channel and port) and their dialog, which applies every change
// at once so the click can be tried while it is open. User-interface thread only.

#include <cstdint>

// Bytes of the click record.
inline constexpr int kClickSwitch = 0;
inline constexpr int kClickCountInOn = 1;
inline constexpr int kClickCountInBars = 2;
inline constexpr int kClickAudioOn = 3;
inline constexpr int kClickAudioBeat = 4;
inline constexpr int kClickAudioBar = 5;
inline constexpr int kClickMidiOn = 6;
inline constexpr int kClickChannel = 7;
inline constexpr int kClickPort = 8;
inline constexpr int kClickBeatNote = 9;
inline constexpr int kClickBeatVelocity = 10;
inline constexpr int kClickBarNote = 11;
inline constexpr int kClickBarVelocity = 12;

inline constexpr int16_t kClickDialog = 1005;

// What the click reaches outside the shell: the audio system's click switch and volume. Null
// entries do nothing (the volume then reads 0).
struct ClickLinks {
    void (*set_audio_click)(int16_t on) = nullptr;
    int32_t (*click_volume)() = nullptr;
    void (*set_click_volume)(int32_t volume) = nullptr;
};
ClickLinks& click_links();

// The two packed MIDI click messages (note-on, note, velocity, port byte from the lowest byte);
// both 0 unless the click switch and the MIDI click are on.
void click_messages(const uint8_t* record, uint32_t* beat, uint32_t* bar);
// Count-in, audio click, the real-time extension's click values and messages, and the click
// port as the synchronisation's clock output port.
void apply_click_settings();
// Runs the click dialog.
void click_dialog();
