#pragma once
// The score editor's program-wide preference blocks and their song chunks: the shortcut
// character table ("N100"), the score preferences ("N200"), the drum notation map ("N300"),
// which the song-settings reader fills through their accessors, and the staff presets
// ("N401") and score constants ("N501"), which go through chunk handlers registered at the
// score's start-up. Also the per-pitch drum notation lookups over the map.
// User-interface thread only.

#include <cstddef>
#include <cstdint>

struct TrackRecord;
struct ChunkHandler;

// One text style of the preferences: four words, big-endian in the file.
struct ScoreTextStyle {
    int16_t font;
    int16_t size;
    uint16_t style;
    uint16_t kind;  // 0x20: scaled with the zoom
};

// The score preferences, 142 bytes laid out as in the file (words in machine order here).
struct ScorePrefs {
    uint8_t reserved0[2];
    uint8_t chordQualityChars[4];   // qualities 2 to 5 of a chord name
    int16_t barNumberInterval;      // page mode: 0 none, < 0 only at line starts
    int16_t barsPerLine;            // a line laid out without a stored bar count
    uint8_t accidentalMode;         // 0 to 3
    uint8_t reserved11[2];
    uint8_t stemBeamSelector;       // compared with 3
    uint8_t chordOptions;           // kPrefs... option bits
    uint8_t chordFontSize;          // 0 means 24
    int16_t reserved16;
    ScoreTextStyle textStyles[9];   // 0 bar numbers, 1 staff names, 4 bracket numbers, 6 frets
    char pageNumberText[16];        // put in front of page numbers
    ScoreTextStyle tenthStyle;
    uint8_t pageOptions;            // kPage... bits
    uint8_t reserved115;
    uint8_t insertVoice;            // of a newly opened window, at most 4
    uint8_t noteAttribute;
    uint16_t word118;               // not 0: the repaint value of a changed symbol's type 16
    uint16_t layoutOptions;         // flags word, stored low byte first
    uint8_t reserved122[14];
    uint8_t chromaticSpelling[5];   // degrees 1, 3, 6, 8, 10: 0 flat, other sharp (136 to 140)
    uint8_t lastByte;               // always 0 after reading
};
static_assert(sizeof(ScorePrefs) == 142);
static_assert(offsetof(ScorePrefs, textStyles) == 18 && offsetof(ScorePrefs, pageNumberText) == 90);
static_assert(offsetof(ScorePrefs, tenthStyle) == 106 && offsetof(ScorePrefs, layoutOptions) == 120);
static_assert(offsetof(ScorePrefs, chromaticSpelling) == 136);

// ScorePrefs::chordOptions
constexpr uint8_t kPrefsCarriedBit = 0x02;
constexpr uint8_t kPrefsNoBracketLines = 0x04;
constexpr uint8_t kPrefsRestPlacement = 0x08;
constexpr uint8_t kPrefsBeamSlopeLimit = 0x10;
constexpr uint8_t kPrefsChordTrack = 0x20;
constexpr uint8_t kPrefsSmallClefChanges = 0x40;
// ScorePrefs::pageOptions
constexpr uint8_t kPageAutomaticSymbol = 0x80;
constexpr uint8_t kPageNotOnFirst = 0x04;
// ScorePrefs::layoutOptions
constexpr uint16_t kPrefsSymbolPlacement = 0x4;
constexpr uint16_t kPrefsBracketsOtherSide = 0x8;
constexpr uint16_t kPrefsRestPlacementFlag = 0x10;
constexpr uint16_t kPrefsStartAtZero = 0x100;
constexpr uint16_t kPrefsSteepBeams = 0x200;
constexpr uint16_t kPrefsThinBarLines = 0x400;
constexpr uint16_t kPrefsDrumHeadGroups = 0x800;
constexpr uint16_t kPrefsBackToArrow = 0x1000;
constexpr uint16_t kPrefsBarNumbersAbove = 0x8000;
// ScoreTextStyle::kind
constexpr uint16_t kStyleScaleWithZoom = 0x20;

// The score constants: 30 words, big-endian in the file.
constexpr int kScoreConstantWords = 30;
struct ScoreConstants {
    int16_t words[kScoreConstantWords];
};
static_assert(sizeof(ScoreConstants) == 60);
// Words of ScoreConstants.
constexpr int kConstLineStartGaps = 0;   // 0 to 4
constexpr int kConstMinColumnGap = 5;
constexpr int kConstDotGap = 6;
constexpr int kConstAccidentalRoom = 7;
constexpr int kConstAccidentalMargin = 8;
constexpr int kConstLineEndScroll = 9;
constexpr int kConstLineEndPage = 10;
constexpr int kConstStartBlockMargin = 11;
constexpr int kConstTieHeight = 12;
constexpr int kConstShortTieHeight = 13;
constexpr int kConstTieThickness = 14;
constexpr int kConstLyricMargin = 16;
constexpr int kConstKeyAccidentalGap = 17;
constexpr int kConstBarNumberOffsets = 18;  // 18 to 21
constexpr int kConstGraceGap = 22;
constexpr int kConstLineStartDistances = 23;  // 23 and 24
constexpr int kConstStaffNameOffsets = 25;    // 25 and 26
constexpr int kConstMinStaffDistance = 27;

// The drum notation map: per pitch the display pitch and a packed byte (low 4 bits the voice,
// high 4 bits the head group), then 16 head groups of three note-head indexes.
constexpr int kHeadGroups = 16;
struct DrumNotationMap {
    uint8_t pitches[128][2];
    uint8_t headGroups[kHeadGroups][3];  // whole and half notes, a second index, shorter notes
};
static_assert(sizeof(DrumNotationMap) == 304);

constexpr int32_t kShortcutTableBytes = 48;
constexpr int kShortcutEntries = 12;
constexpr int32_t kScorePrefsBytes = 142;
constexpr int32_t kDrumNotationBytes = 304;
constexpr int32_t kPresetRecordBytes = 56;
constexpr int32_t kScoreConstantsBytes = 60;
constexpr int16_t kScoreHandlerVersion = 1;

// The live blocks.
extern uint8_t shortcutTable[kShortcutTableBytes];  // 12 entries: a character word, two zeros
extern ScorePrefs scorePrefs;
extern ScoreConstants scoreConstants;
extern DrumNotationMap drumNotationMap;
// The copies taken at start-up: the reset value of the N200 reader, and the built-in constants.
extern ScorePrefs defaultScorePrefs;
extern ScoreConstants defaultScoreConstants;
// The built-in values.
ScorePrefs builtin_score_prefs();
ScoreConstants builtin_score_constants();

void reset_shortcut_table();
void reset_score_prefs();
void reset_drum_notation_map();

// The accessor of the song-settings reader and writer: block 1 the shortcut table, 2 the
// preferences, 3 the drum notation map; its address and byte size (null, 0 for others).
uint8_t* score_chunk_block(int16_t block, int32_t* size);
// The defaults of a block, before the first record of its chunk is taken.
void reset_score_chunk_block(int16_t block);

// The entries of the two chunk handlers. All answer 0.
int describe_presets_chunk(int16_t* mode, int16_t* count, int32_t* size);
int write_presets_chunk(int16_t index, uint8_t* buffer, int32_t size);
int read_presets_chunk(int16_t version, int16_t index, uint8_t* buffer, int32_t size);
int describe_constants_chunk(int16_t* mode, int16_t* count, int32_t* size);
int write_constants_chunk(int16_t index, uint8_t* buffer, int32_t size);
int read_constants_chunk(int16_t version, int16_t index, uint8_t* buffer, int32_t size);
extern ChunkHandler presetsChunkHandler;    // "N401"
extern ChunkHandler constantsChunkHandler;  // "N501"

// Registers the two handlers and the song-settings accessors, keeps the built-in preferences
// as the reset copy and sets the score's defaults of the new-track template.
void register_score_chunks();
void unregister_score_chunks();

// Drum notation of a pitch on a track: a drum track goes through the song's drum map (the
// pitch clamped to its 64 entries), others through the drum notation map.
int16_t drum_voice_of_pitch(int16_t pitch, const TrackRecord* track);
void drum_notation_of_pitch(int16_t pitch, const TrackRecord* track, int16_t* displayPitch, int16_t* voice,
                            int16_t* head);
