/*
 * Holds the score's preferences, constants, shortcut table and drum notation map, and connects
 * them to the song file code. The built-in functions supply defaults, which the reset functions
 * copy into the live tables. Once register_score_chunks has run, staff presets and constants pass
 * through chunk handlers that convert each record between its stored and memory forms, while the
 * other three tables are handed out as raw blocks. The functions at the end answer how a drum
 * pitch is notated.
 */
#include "score/score_prefs.h"

#include <algorithm>
#include <cstring>
#include "score/staff_presets.h"
#include "song/files/drum_map.h"
#include "song/files/record_converters.h"
#include "song/files/song_chunks.h"
#include "song/model/records.h"

uint8_t shortcutTable[kShortcutTableBytes];
ScorePrefs scorePrefs = builtin_score_prefs();
ScoreConstants scoreConstants = builtin_score_constants();
DrumNotationMap drumNotationMap;
// The source reset_score_prefs copies from, so a change here alters what a reset gives until
// register_score_chunks puts the built-in values back.
ScorePrefs defaultScorePrefs = builtin_score_prefs();
ScoreConstants defaultScoreConstants = builtin_score_constants();

ScorePrefs builtin_score_prefs()
{
    // Starts from zero, so a field not set below is 0; this also ends the page number text, which
    // is copied without its terminator.
    ScorePrefs p{};
    p.reserved0[0] = 3;
    std::memcpy(p.chordQualityChars, "JKLM", 4);
    p.barNumberInterval = 4;
    p.barsPerLine = 4;
    p.accidentalMode = 2;
    p.reserved11[1] = 2;
    p.stemBeamSelector = 3;
    p.chordOptions = 0x7A;
    p.chordFontSize = 18;
    const uint16_t kinds[9] = {33, 32, 1, 2, 3, 3, 3, 0, 0};
    for (int i = 0; i < 9; ++i) p.textStyles[i] = ScoreTextStyle{4, 10, 0, kinds[i]};
    // Must follow the loop, which assigns whole style records and would overwrite it.
    p.textStyles[5].style = 0x8000;
    std::memcpy(p.pageNumberText, "Page ", 5);
    p.tenthStyle = ScoreTextStyle{4, 10, 0, 0};
    p.pageOptions = kPageAutomaticSymbol;
    p.noteAttribute = 2;
    p.layoutOptions = kPrefsSteepBeams;
    const uint8_t reserved[6] = {0, 0, 1, 0, 1, 1};
    std::memcpy(p.reserved122, reserved, sizeof reserved);
    return p;
}

ScoreConstants builtin_score_constants()
{
    return ScoreConstants{{64, 64, 64, 64, 64, 32, 32, 0, 0, 384, 384, 144, 96, 96, 16,
                           32, 32, 16, 0, 0, 0, 0, 32, -128, -192, 0, 0, 640, 16, 16}};
}

void reset_shortcut_table()
{
    std::memset(shortcutTable, 0, sizeof shortcutTable);
    const char defaults[kShortcutEntries + 1] = "I+=>*10AB\nC<";
    // An entry takes four bytes: the character code in the first two, zero in the others. Entry 1,
    // the plus sign (0x2B), starts at byte 4. The cast to uint8_t keeps a character from being
    // sign-extended.
    for (int i = 0; i < kShortcutEntries; ++i) {
        const uint16_t code = uint8_t(defaults[i]);
        std::memcpy(shortcutTable + 4 * i, &code, 2);
    }
}

void reset_score_prefs() { scorePrefs = defaultScorePrefs; }

void reset_drum_notation_map()
{
    static const uint8_t groups[kHeadGroups][3] = {
        {1, 1, 2},    {3, 3, 3},    {4, 4, 4},    {5, 5, 5},    {6, 6, 6},    {7, 7, 7},
        {17, 17, 8},  {18, 18, 9},  {10, 10, 11}, {10, 10, 11}, {16, 16, 12}, {13, 13, 13},
        {14, 14, 14}, {22, 22, 15}, {16, 16, 12}, {19, 20, 21}};
    // Each pitch is shown as itself with a zero settings byte, so drum_notation_of_pitch answers
    // display pitch 38, voice 0 and head 2 for pitch 38.
    for (int p = 0; p < 128; ++p) {
        drumNotationMap.pitches[p][0] = uint8_t(p);
        drumNotationMap.pitches[p][1] = 0;
    }
    std::memcpy(drumNotationMap.headGroups, groups, sizeof groups);
}

namespace {
// The maps hold their defaults before any start-up ran.
[[maybe_unused]] const bool defaultsSet = (reset_shortcut_table(), reset_drum_notation_map(), true);
}

// Answers the live table, not a copy: writing through the pointer changes the settings at once. An
// unknown block gives null and size 0.
uint8_t* score_chunk_block(int16_t block, int32_t* size)
{
    switch (block) {
    case 1:
        *size = kShortcutTableBytes;
        return shortcutTable;
    case 2:
        *size = kScorePrefsBytes;
        return reinterpret_cast<uint8_t*>(&scorePrefs);
    case 3:
        *size = kDrumNotationBytes;
        return reinterpret_cast<uint8_t*>(&drumNotationMap);
    default:
        *size = 0;
        return nullptr;
    }
}

void reset_score_chunk_block(int16_t block)
{
    if (block == 1) reset_shortcut_table();
    if (block == 2) reset_score_prefs();
    if (block == 3) reset_drum_notation_map();
}

// ---- the handlers ----

int describe_presets_chunk(int16_t* mode, int16_t* count, int32_t* size)
{
    *mode = 0;
    *count = preset_count();
    *size = kPresetRecordBytes;
    return 0;
}

// A missing preset or an unexpected size leaves the buffer untouched, and the answer is 0 in that
// case too.
int write_presets_chunk(int16_t index, uint8_t* buffer, int32_t size)
{
    const StaffPreset* preset = preset_at(index);
    if (preset == nullptr || size != kPresetRecordBytes) return 0;
    encode_record(StoredRecord::ScoreHandlerRecord, reinterpret_cast<const uint8_t*>(preset), buffer,
                  kPresetRecordBytes);
    return 0;
}

int read_presets_chunk(int16_t, int16_t index, uint8_t* buffer, int32_t size)
{
    // The first record clears the present list, so the presets read replace it instead of adding
    // to it. Record 0 therefore has to come before the others.
    if (index == 0) free_presets();
    if (size != kPresetRecordBytes) return 0;
    StaffPreset preset;
    uint8_t record[kPresetRecordBytes];
    std::memcpy(record, buffer, sizeof record);
    // Converts a local copy, which leaves the caller's buffer as it was.
    convert_record(StoredRecord::ScoreHandlerRecord, record, kPresetRecordBytes);
    std::memcpy(&preset, record, sizeof preset);
    preset.name[kPresetNameChars] = 0;  // a damaged name stays inside its field
    store_preset(preset.data, preset.name, preset.index);
    return 0;
}

int describe_constants_chunk(int16_t* mode, int16_t* count, int32_t* size)
{
    *mode = 0;
    *count = 1;
    *size = kScoreConstantsBytes;
    return 0;
}

int write_constants_chunk(int16_t index, uint8_t* buffer, int32_t size)
{
    if (index != 0 || size != kScoreConstantsBytes) return 0;
    encode_record(StoredRecord::BigEndianShorts, reinterpret_cast<const uint8_t*>(&scoreConstants), buffer,
                  kScoreConstantsBytes);
    return 0;
}

int read_constants_chunk(int16_t, int16_t index, uint8_t* buffer, int32_t size)
{
    if (index != 0 || size != kScoreConstantsBytes) return 0;
    // Read and converted aside, so scoreConstants changes in a single assignment and a record of
    // the wrong size leaves it alone.
    ScoreConstants read;
    std::memcpy(&read, buffer, sizeof read);
    convert_record(StoredRecord::BigEndianShorts, reinterpret_cast<uint8_t*>(&read), kScoreConstantsBytes);
    scoreConstants = read;
    return 0;
}

// Registered and unregistered by address, so both handlers must be objects that outlive the
// registration.
ChunkHandler presetsChunkHandler{chunk_tag("N401"), uint16_t(kScoreHandlerVersion), describe_presets_chunk,
                                 write_presets_chunk, read_presets_chunk};
ChunkHandler constantsChunkHandler{chunk_tag("N501"), uint16_t(kScoreHandlerVersion), describe_constants_chunk,
                                   write_constants_chunk, read_constants_chunk};

void register_score_chunks()
{
    register_chunk_handler(&presetsChunkHandler);
    register_chunk_handler(&constantsChunkHandler);
    song_chunk_owners.score_block = score_chunk_block;
    song_chunk_owners.reset_score_block = reset_score_chunk_block;
    defaultScorePrefs = builtin_score_prefs();
    track_template.setting_46 = 153;
    track_template.setting_77 = 16;
    track_template.flags69 |= 1;
}

// Takes back the handlers and the two block functions; the values set in track_template stay.
void unregister_score_chunks()
{
    unregister_chunk_handler(&presetsChunkHandler);
    unregister_chunk_handler(&constantsChunkHandler);
    song_chunk_owners.score_block = nullptr;
    song_chunk_owners.reset_score_block = nullptr;
}

// ---- drum notation ----

namespace {
// A track of the drum class uses the loaded drum map; any other track, a null track or a missing
// map falls back to drumNotationMap. The pitch is clamped to the table used, so 130 reads entry
// 127 of the fallback.
void notation_entry(int16_t pitch, const TrackRecord* track, uint8_t* display, uint8_t* packed)
{
    const uint8_t* drums = song_chunk_owners.drum_map;
    if (track != nullptr && track->track_class == kTrackClassDrum && drums != nullptr) {
        const int entry = std::clamp<int>(pitch, 0, kDrumEntries - 1);
        const auto* e = reinterpret_cast<const DrumMapEntry*>(drums + entry * kDrumEntrySize);
        *display = e->thirdNote;
        *packed = e->settings;
        return;
    }
    const int p = std::clamp<int>(pitch, 0, 127);
    *display = drumNotationMap.pitches[p][0];
    *packed = drumNotationMap.pitches[p][1];
}
}  // namespace

int16_t drum_voice_of_pitch(int16_t pitch, const TrackRecord* track)
{
    uint8_t display = 0, packed = 0;
    notation_entry(pitch, track, &display, &packed);
    return int16_t(packed & 0x0F);
}

// The settings byte holds the voice in its low four bits and the head group in its high four: 0x35
// gives voice 5 and head 3 + 2 = 5. Heads thus range from 2 to 17.
void drum_notation_of_pitch(int16_t pitch, const TrackRecord* track, int16_t* displayPitch, int16_t* voice,
                            int16_t* head)
{
    uint8_t display = 0, packed = 0;
    notation_entry(pitch, track, &display, &packed);
    *displayPitch = display;
    *voice = int16_t(packed & 0x0F);
    *head = int16_t((packed >> 4) + 2);
}
