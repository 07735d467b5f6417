#pragma once
// The style player's shared record, its chord state and the tables the harmony functions
// read. StyleState is kept by field; encode_style_state writes the fixed 188-byte image that
// the thru block carries for the outside thru library (pointers as zeros). Its first 28
// bytes are the saved style settings (style files and the song's style section).
//
// Threads: the timer thread reads and writes the chord state and the pattern fields; the
// user-interface thread sets the panel fields. Single words, no lock.

#include <cstdint>

#include "song/model/records.h"

constexpr int kStyleStateBytes = 188;
constexpr int kStyleSettingsBytes = 28;
constexpr int kStyleVoices = 8;
constexpr int kScaleCount = 22;
constexpr int kScaleLists = 8;
constexpr int kScaleListBytes = 15;
constexpr int kStyleProgramRecords = 128;
constexpr int kStyleProgramRecordBytes = 24;
constexpr int kStyleProgramTableBytes = kStyleProgramRecords * kStyleProgramRecordBytes;   // 3072
constexpr uint8_t kControlsAreKeys = 0x90;

// Chord interval masks (bit n: n semitones above the root).
constexpr int32_t kChordMajor = 145, kChordMinor = 137, kChordDominant7 = 1169, kChordMinor7 = 1161,
                  kChordMajor7 = 2193, kChordSus4 = 161, kChordDiminished = 73;

// The program table: per program number the output it is mapped to.
struct StyleProgramTable {
    uint8_t records[kStyleProgramRecords][kStyleProgramRecordBytes];
};

struct StyleState {
    uint8_t on = 0;
    uint8_t chordMode = 0;          // 0 none, 1 chord track, 2 recognition, 3 scale degrees, 4..6 fingered
    uint8_t switchTiming = 0;       // 0 prepared position, 1 next bar, 2 pattern end
    uint8_t keepGrid = 0;
    int16_t patternSelect = 0;      // 0 controls, 1 intensity, 2 and 3 random, 4 chord-zone velocity
    uint8_t reserved6 = 0;
    uint8_t chordZoneLow = 0;
    uint8_t chordZoneEnd = 0;
    uint8_t reserved9 = 52, reserved10 = 69;
    uint8_t degreeScale = 0;
    uint8_t degreeRoot = 0;
    uint8_t reserved13 = 0;
    uint8_t chordGrid = 0;          // 0 at once, 1 every 768 ticks, other: next bar
    uint8_t scaleList = 0;
    uint8_t controlSource = 0;      // kControlsAreKeys: keys from firstControlKey
    uint8_t firstControlKey = 36;
    uint8_t endControls = 1;
    uint8_t patternControls = 8;
    uint8_t muteControls = 8;
    uint8_t chordZoneWidth = 24;
    uint8_t reserved22 = 56;
    uint8_t chordZoneSounds = 1;
    int16_t selectorSource = 1;     // 0 chord kind, 1 input velocity
    uint8_t revoice = 0;
    uint8_t trackScale = 0;         // bit 7: forced in every chord mode
    uint8_t reserved28 = 0;
    uint8_t detectedScale = 0;
    uint8_t reserved30 = 0;
    uint8_t trackScaleRoot = 0;
    uint8_t reserved32 = 0;
    uint8_t detectedRoot = 0;       // 1..12, 12 is C
    int16_t captureOn = 0;
    int16_t currentPattern = -1;
    int16_t styleSlot = -1;
    int32_t (*currentChordMaskFn)() = nullptr;
    int16_t (*currentChordRootFn)() = nullptr;
    int16_t (*fileCommandFn)(int16_t action, int16_t selector, void* holder) = nullptr;
    void (*notifyFn)(int16_t code, int16_t value, int16_t, int16_t) = nullptr;
    void* deleteEventsFn = nullptr;
    int16_t* arrangementIndex = nullptr;
    const uint8_t* scaleListsAddress = nullptr;
    uint8_t* refreshFlags = nullptr;
    TrackRecord emptyPart{};
    int16_t patternCount = 0;
    int16_t selector = 0;
    int16_t selectorRange = 0;
    int16_t notifyChanges = 0;
    StyleProgramTable* programTable = nullptr;
    int16_t enabled = 0;
    int16_t fillReturn = 0;
};

// The chord state the analysis and the harmony functions share.
struct ChordState {
    int32_t detectedMask = 0;       // bit 31: from a played chord event
    int8_t detectedRootPc = 0;
    uint8_t rootKey = 0;            // 255: the general recognition decides
    uint8_t lowestKey = 0;
    uint8_t lastLowestKey = 0, previousLowestKey = 0;
    int32_t appliedMask = 0;
    int8_t appliedRootPc = 0;
    int32_t queuedMask = 0;
    int8_t queuedRootPc = 0;
    int8_t chordEventPending = 0;
    int32_t scaleSet = 0;
    int16_t analysisCountdown = 0;
    int32_t lastSwitchTime = 0;
    int16_t octaveOffset = 0;
    int32_t recordedChordLength = 0;
    uint8_t controlCopies[39] = {};
    // Set by the transform when a chord event of a chord track plays.
    uint8_t chordTrackRootKey = 60;
    int32_t chordTrackWord = 0;     // the mask shifted left by 3
};

extern StyleState style_state;
extern ChordState chord_state;
StyleState* get_style_state();
// Both records back to their start values (the function addresses filled in again).
void reset_style_state();

// Key zones: 1 marks a key outside the chord zone (control keys, keys above the zone).
extern uint8_t style_zone_table[128];

// Scale masks: bits 0-11 repeat at 12-23 and 24-31.
extern const uint32_t scaleMasks[kScaleCount];
// Scale candidate lists, each ended by 0xFF.
extern const uint8_t scaleCandidateLists[kScaleLists][kScaleListBytes];

// The 188-byte image (little-endian; pointers as zeros; the empty part as its track image).
void encode_style_state(const StyleState& s, uint8_t out[kStyleStateBytes]);
// The image the thru block copies, and its refresh: the block's copy follows the record
// (no allocation; the timer thread may call it after a chord or scale change).
extern uint8_t style_image[kStyleStateBytes];
void publish_style_state();
// Settings block (bytes 0..27). Song files keep the words at 4 and 24 big-endian.
void encode_style_settings(const StyleState& s, uint8_t out[kStyleSettingsBytes], bool big_endian);
void decode_style_settings(StyleState& s, const uint8_t in[kStyleSettingsBytes], bool big_endian);
