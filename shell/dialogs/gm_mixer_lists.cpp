// The General MIDI names.

#include "shell/dialogs/gm_mixer_lists.h"

#include <algorithm>
#include "shell/start/texts.h"

namespace gm_lists {

// Holds the names and number tables behind the mixer's popups and converts between list indexes
// and the values that GS and XG modules expect. Single names are fetched through entry, which
// returns null for an index outside its table, while the popups get whole tables and must be given
// the matching count by their caller. Tables that describe the same list are tied only by
// position, so their order must be changed together. Everything is constant except the first mode
// name, which gm_mode_names fills in on each call.
const char* const kProgramNames[kGmPrograms] = {
    "Grand Piano",   "Bright Piano",  "E.Grand",        "Honky-tonk",    "E.Piano 1",     "E.Piano 2",
    "Harpsichord",   "Clavi.",        "Celesta",        "Glockenspiel",  "MusicBox",      "Vibraphone",
    "Marimba",       "Xylophone",     "Tubular Bells",  "Dulcimer",      "Drawbar Organ", "Perc.Organ",
    "Rock Organ",    "Church Organ",  "Reed Organ",     "Accordion",     "Harmonica",     "TangoAccord.",
    "Nylonstr.Gtr",  "Steelstr.Gtr",  "Jazz Guitar",    "Clean Guitar",  "Muted Guitar",  "Overdrive Gtr",
    "Distortion Gtr", "GtrHarmonics", "Acoustic Bass",  "Fingered Bass", "Picked Bass",   "Fretless Bass",
    "Slap Bass 1",   "Slap Bass 2",   "Synth Bass 1",   "Synth Bass 2",  "Violin",        "Viola",
    "Cello",         "Contrabass",    "Tremolo Str.",   "Pizzicto Str.", "Harp",          "Timpani",
    "Strings 1",     "Strings 2",     "Syn.Strings 1",  "Syn.Strings 2", "Choir Aahs",    "Voice Oohs",
    "Synth Voice",   "Orchestra Hit", "Trumpet",        "Trombone",      "Tuba",          "Muted Trumpet",
    "French Horn",   "Brass Section", "Synth Brass 1",  "Synth Brass 2", "Soprano Sax",   "Alto Sax",
    "Tenor Sax",     "Baritone Sax",  "Oboe",           "English Horn",  "Bassoon",       "Clarinet",
    "Piccolo",       "Flute",         "Recorder",       "Pan Flute",     "Blown Bottle",  "Shakuhachi",
    "Whistle",       "Ocarina",       "Square Lead",    "Saw. Lead",     "Calliope Lead", "Chiff Lead",
    "Charang Lead",  "Voice Lead",    "Fifth Lead",     "Bass & Lead",   "New Age Pad",   "Warm Pad",
    "Polysynth Pad", "Choir Pad",     "Bowed Pad",      "Metallic Pad",  "Halo Pad",      "Sweep Pad",
    "Rain",          "Soundtrack",    "Crystal",        "Atmosphere",    "Brightness",    "Goblins",
    "Echoes",        "Sci-Fi",        "Sitar",          "Banjo",         "Shamisen",      "Koto",
    "Kalimba",       "Bagpipe",       "Fiddle",         "Shanai",        "Tinkle Bell",   "Agogo",
    "Steel Drums",   "Woodblock",     "Taiko Drum",     "Melodic Drum",  "Synth Drum",    "Rev.Cymbal",
    "GtrFretNoise",  "Breath Noise",  "Seashore",       "Bird Tweet",    "Telephone",     "Helicopter",
    "Applause",      "Gunshot",
};

const char* const kFamilyNames[kGmFamilies] = {
    "Piano", "Chromatic Perc", "Organ",     "Guitar",    "Bass",     "Strings/Orch", "Ensemble",   "Brass",
    "Reed",  "Pipe",           "Synth Lead", "Synth Pad", "Synth FX", "Ethnic",       "Percussive", "Special FX",
};

// The program number that selects each kit, in the order of g_kits. The XG names use the same
// numbers for their shorter list, so "Analog" at index 4 is program 25, as "TR-808" is.
constexpr int16_t kKitPrograms[kGmKits] = {0, 8, 16, 24, 25, 32, 40, 48, 56, 127};

// The popups' entry tables (the dialog items take them as const char**).
const char* g_kits[kGmKits] = {"Standard", "Room", "Power", "Electronic", "TR-808",
                               "Jazz",     "Brush", "Orchestra", "SFX", "CM-64/32L"};
const char* g_xg_kits[kGmXgKits] = {"Standard", "Room", "Rock", "Electronic", "Analog", "Jazz", "Brush", "Classic"};
const char* g_gs_reverbs[kGmGsTypes] = {"Room 1", "Room 2", "Room 3", "Hall 1",
                                        "Hall 2", "Plate",  "Delay",  "Panning Delay"};
const char* g_xg_reverbs[kGmXgTypes] = {"No Effect", "Hall 1",  "Hall 2",  "Room 1", "Room 2",
                                        "Room 3",    "Stage 1", "Stage 2", "Plate"};
const char* g_gs_choruses[kGmGsTypes] = {"Chorus 1", "Chorus 2", "Chorus 3",    "Chorus 4",
                                         "Feedback Chorus", "Flanger", "Short Delay", "Short Delay (FB)"};
const char* g_xg_choruses[kGmXgTypes] = {"No Effect", "Chorus 1",  "Chorus 2",  "Chorus 3", "Celeste 1",
                                         "Celeste 2", "Celeste 3", "Flanger 1", "Flanger 2"};
// The first entry stays null until gm_mode_names has run, so the table should be reached through
// that function.
const char* g_modes[kGmModes] = {nullptr, "GM", "GS", "XG"};

// Each pair stands at the index of its name in g_xg_reverbs: index 2, "Hall 2", is sent as 0x01,
// 0x01. The chorus pairs below follow g_xg_choruses in the same way.
constexpr GmXgType kXgReverbTypes[kGmXgTypes] = {{0x00, 0x00}, {0x01, 0x00}, {0x01, 0x01}, {0x02, 0x00}, {0x02, 0x01},
                                                 {0x02, 0x02}, {0x03, 0x00}, {0x03, 0x01}, {0x04, 0x00}};
constexpr GmXgType kXgChorusTypes[kGmXgTypes] = {{0x00, 0x00}, {0x41, 0x00}, {0x41, 0x01}, {0x41, 0x02}, {0x42, 0x00},
                                                 {0x42, 0x01}, {0x42, 0x02}, {0x43, 0x00}, {0x43, 0x01}};

// Taking the table by reference lets N come from its declaration, so the bounds check follows when
// a table grows or shrinks.
template <class Table, int N>
const char* entry(Table (&table)[N], int32_t index)
{
    return index >= 0 && index < N ? table[index] : nullptr;
}

}  // namespace gm_lists

const char* gm_program_name(int32_t program) { return gm_lists::entry(gm_lists::kProgramNames, program); }

const char* gm_family_name(int32_t family) { return gm_lists::entry(gm_lists::kFamilyNames, family); }

// The -1 for an index outside the table lets callers pass a popup's selection minus one without
// checking for an empty selection first.
int16_t gm_kit_program(int32_t kit) { return kit >= 0 && kit < kGmKits ? gm_lists::kKitPrograms[kit] : int16_t(-1); }

// The reverse of gm_kit_program, limited to the first count kits. Program 127 is kit 9 when all
// are searched, but -1 with a count of 8; so is a program that no kit has, such as 5.
int16_t gm_kit_of_program(int32_t program, int16_t count)
{
    for (int16_t kit = 0; kit < count && kit < kGmKits; ++kit)
        if (gm_lists::kKitPrograms[kit] == program)
            return kit;
    return -1;
}

// These three return the shared tables themselves, not copies. The GS and XG tables have different
// lengths and no end mark, so the caller has to choose the count with the same flag.
const char** gm_kit_names(bool xg) { return xg ? gm_lists::g_xg_kits : gm_lists::g_kits; }
const char** gm_reverb_names(bool xg) { return xg ? gm_lists::g_xg_reverbs : gm_lists::g_gs_reverbs; }
const char** gm_chorus_names(bool xg) { return xg ? gm_lists::g_xg_choruses : gm_lists::g_gs_choruses; }

const char* gm_kit_name(int32_t kit, bool xg) { return xg ? gm_lists::entry(gm_lists::g_xg_kits, kit) : gm_lists::entry(gm_lists::g_kits, kit); }
const char* gm_reverb_name(int32_t type, bool xg) { return xg ? gm_lists::entry(gm_lists::g_xg_reverbs, type) : gm_lists::entry(gm_lists::g_gs_reverbs, type); }
const char* gm_chorus_name(int32_t type, bool xg)
{
    return xg ? gm_lists::entry(gm_lists::g_xg_choruses, type) : gm_lists::entry(gm_lists::g_gs_choruses, type);
}

const char** gm_mode_names()
{
    // The language texts are loaded after start-up; the first call after that takes the text.
    gm_lists::g_modes[0] = setup_text(kGmNoModeText);
    return gm_lists::g_modes;
}

// An index outside the table is moved to its nearest end, so the read stays in bounds, but the
// caller gets a valid pair and no sign of the error. The mixer therefore checks the type before it
// calls.
GmXgType gm_xg_reverb_type(int32_t type) { return gm_lists::kXgReverbTypes[std::clamp(type, 0, kGmXgTypes - 1)]; }

GmXgType gm_xg_chorus_type(int32_t type) { return gm_lists::kXgChorusTypes[std::clamp(type, 0, kGmXgTypes - 1)]; }

// Maps a time of 0 to 127 onto the XG scale in pieces that join without a step back: 3 to 49 give
// 0 to 46, 50 to 100 rise by one for every five (64 gives 12 + 37 = 49, 100 gives 57), 101 to 110
// give 58, and 111 to 127 give 59 to 75. Values below 3, negative ones included, give 0, and those
// above 127 count as 127, so the result always fits a data byte.
uint8_t gm_xg_reverb_time(int32_t value)
{
    if (value <= 2)
        return 0;
    if (value <= 49)
        return uint8_t(value - 3);
    if (value <= 100)
        return uint8_t(value / 5 + 37);
    if (value <= 110)
        return 58;
    return uint8_t(std::min(value, 127) - 52);
}

// GS numbers its part blocks with the drum part first. Channel 9 becomes block 0, channels 0 to 8
// move up to 1 to 9, and channels 10 to 15 keep their number, so no two channels share a block.
// The channel must lie in 0 to 15, as it is not checked.
uint8_t gm_gs_part(int32_t channel)
{
    constexpr int32_t kDrumChannel = 9;
    if (channel == kDrumChannel)
        return 0;
    return uint8_t(channel < kDrumChannel ? channel + 1 : channel);
}
