#pragma once
// The General MIDI vocabulary of the General MIDI mixer: the 128 program names in 16
// families of 8, the drum kits (their programs, and their names without and with XG), the
// reverb and chorus types of GS (which the other non-XG modes show too) and of XG, and the
// mode names; and the numbers of the GS and XG messages (the XG type bytes, the XG reverb time,
// the GS part of a channel). One table of each serves the mixer dialog, the General MIDI
// device and its values, and the track list's program column.

#include <cstdint>

inline constexpr int16_t kGmPrograms = 128;
inline constexpr int16_t kGmFamilies = 16;
inline constexpr int16_t kGmFamilySize = 8;
inline constexpr int16_t kGmKits = 10;    // without XG
inline constexpr int16_t kGmXgKits = 8;   // in XG: the first eight programs
inline constexpr int16_t kGmGsTypes = 8;  // reverb and chorus types without XG
inline constexpr int16_t kGmXgTypes = 9;
inline constexpr int16_t kGmModes = 4;    // none, GM, GS, XG

// The program's name, index 0..127; null outside.
const char* gm_program_name(int32_t program);
// The family title of a group of 8 programs, index 0..15; null outside.
const char* gm_family_name(int32_t family);
// The program of a kit index (0..9), -1 outside.
int16_t gm_kit_program(int32_t kit);
// The kit index of a program among the first count kits, -1 when it is none of them.
int16_t gm_kit_of_program(int32_t program, int16_t count);

// The name lists as the dialog's popups take them (entries of kGmKits, kGmXgKits, kGmGsTypes
// or kGmXgTypes texts).
const char** gm_kit_names(bool xg);
const char** gm_reverb_names(bool xg);
const char** gm_chorus_names(bool xg);
// A name of the list, null outside it.
const char* gm_kit_name(int32_t kit, bool xg);
const char* gm_reverb_name(int32_t type, bool xg);
const char* gm_chorus_name(int32_t type, bool xg);

// The modes' names: the setup text for none, then "GM", "GS", "XG".
inline constexpr int16_t kGmNoModeText = 4426;
const char** gm_mode_names();

// The two bytes of an XG reverb or chorus type (index 0..8; others count as the nearest end).
struct GmXgType {
    uint8_t high;
    uint8_t low;
};
GmXgType gm_xg_reverb_type(int32_t type);
GmXgType gm_xg_chorus_type(int32_t type);
// The XG reverb time byte of a reverb time 0..127.
uint8_t gm_xg_reverb_time(int32_t value);
// The GS part of a channel 0..15: the drum channel's part comes first.
uint8_t gm_gs_part(int32_t channel);
