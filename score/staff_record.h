#pragma once
// The staff record (symbol type 25): one line of one staff of one track. It heads that
// line's symbol list, stands in the score window's staff chain, knows its system and keeps
// the staff's geometry. Its descriptor measures the staff with its name area, draws the
// lines and the line's symbols, tests presses in the name area and opens the settings.
//
// Vertical units are score units (1/16 pixel at 100 %); the y origin is in pixels (units
// of 16 score units). User-interface thread only.

#include <cstddef>
#include <cstdint>
#include "score/score_symbols.h"

// A track's settings node (60 bytes; index 1 of the track's list holds its staff settings,
// which the staff settings record reads and writes): lines, their distance, the size, the
// voice table and the display switches of the track's staves. Offsets are the node's own.
struct TrackSettings {
    int16_t visibility = 0;       // @0 negative: the track's staves are hidden; kTrackSettingsKeptBit
                                  //    outlives a reset
    uint16_t flags = 0;           // @2 the flag word: display switches, kStaffSettings...
    uint8_t tuning[6] = {64, 59, 55, 50, 45, 40}; // @4 tablature: open strings from the highest;
                                  //    a 0 ends the list early
    int8_t voices[8][2] = {{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}};
                                  // @10 voice table: a channel or -1 for an empty entry
    int16_t polyphonyMode = 0;    // @26 0 split mode, else voices by channel
    uint8_t displayOptions[2] = {}; // @28
    uint16_t displayWord = 0;     // @30 0x8000 the kind of settings, 0x4000 one line
    int16_t sizePercent = 100;    // @32 the staves' size in page mode
    uint8_t lineCount = 5;        // @34
    uint8_t lineDistance = 8;     // @35 pixels between two lines at 100 %
    uint8_t stringCount = 6;      // @36 tablature strings, at most 6
    uint8_t tablature = 0;        // @37 kTablature...
    uint8_t options[2] = {};      // @38
    uint8_t reserved40[4] = {};
    int8_t transposition = 0;     // @44 display transposition in semitones
    uint8_t reserved45[15] = {};
};
static_assert(sizeof(TrackSettings) == 60);
static_assert(offsetof(TrackSettings, voices) == 10 && offsetof(TrackSettings, sizePercent) == 32 &&
              offsetof(TrackSettings, lineCount) == 34 && offsetof(TrackSettings, options) == 38 &&
              offsetof(TrackSettings, transposition) == 44);
constexpr int16_t kTrackSettingsKeptBit = 0x40;
// TrackSettings::tablature
constexpr uint8_t kTablatureStaff = 0x1;
constexpr uint8_t kTablatureStringByChannel = 0x2;
// The node every staff without one of its own uses.
extern TrackSettings defaultTrackSettings;
// Bar lines at a line's end stay on their own staff.
constexpr uint16_t kStaffSettingsOwnEndBarLines = 0x2000;

// A staff size's drawing measures, scaled from the full-size record (score units unless
// said). The run of values from percent to endMark is what a scaled copy scales.
struct StaffMetrics;
using MetricsScaleHook = void (*)(const StaffMetrics* metrics, int16_t* values, int16_t count);
struct StaffMetrics {
    MetricsScaleHook scale;       // scales values in place to the record's size; none at full size
    int16_t percent;              // size percentage, 0 for the full-size record
    int16_t stepValue;            // written by the staff drawing context
    int16_t stepHeight;           // half a line distance
    int16_t headWidth;            // of a black note head
    int16_t barValues[3];         // read by the bar-line and staff code
    int16_t beamThickness;
    int16_t fontNumber;           // the music font record: number, size, style
    int16_t fontSize;
    int16_t fontStyle;
    int16_t layoutValues[7];      // spacing, stems, placement; [5] the beam of small notes
    int16_t lineValue;
    int16_t unit;                 // one pixel at 100 %: line thickness, small offsets
    int16_t endMark;              // 0x7FFF
};
extern StaffMetrics defaultStaffMetrics;

struct StaffRecord : ScoreSymbol {
    StaffRecord* nextStaff;       // next record of the window's staff chain
    StaffRecord* systemFirst;
    StaffRecord* systemLast;
    ScoreSymbol* endBoundary;     // the next line's staff record, or the end mark
    uint16_t displayFlags;        // the staff settings' display options
    int16_t index;                // 1-based within its system
    int16_t track;                // edit slot 0..31
    int16_t visualNumber;         // 1-based, a glued staff shares its predecessor's
    int32_t endPosition;          // ticks: first tick after the line
    int16_t width;                // score units: length of the staff lines
    int16_t xOrigin;              // pixels
    int16_t yOrigin;              // pixels
    int16_t lineSpacing;          // score units: half the distance between two lines
    int16_t bounds[4];            // left, top, right, bottom of what the line shows
    int16_t extentTop, extentBottom;
    uint8_t splitPoint;           // 0 one staff, else the pitch that splits the track's notes
    uint8_t clef;                 // in force at the line start
    uint8_t keySignature;
    int16_t selectedCount;
    uint8_t quantise[2];          // note and end display quantise indexes
    int8_t voiceEntry;            // the voice descriptor: channel, -1 in split mode
    uint8_t voiceIndex;           // 0..3 first voice group, 4..7 second
    uint8_t staffPosition;
    uint8_t layoutFlags;          // kStaffLayout...
    int16_t shownIndex;           // 1-based among the shown staves of the system
    uint8_t stemFlags;            // kStaffStems... and the tie rules
    uint8_t partFlags;            // kStaffPartHidden
    int8_t transposition;         // semitones
    uint8_t defaultClef;
    uint8_t defaultKey;
    uint8_t lineIndex;            // place of the staff within its part, from 0
    TrackSettings* settings;      // the track's node 1, else the default node
    StaffMetrics* metrics;
    void* layoutRecord;           // the layout part's system record
};
SCORE_SYMBOL_FITS(StaffRecord, 90);

// StaffRecord::flags, beside the boundary, selected and hidden state flags.
constexpr uint16_t kStaffTablature = 0x400;
constexpr uint16_t kStaffSecondPass = 0x800;       // holds layout-part symbols to draw later
constexpr uint16_t kStaffContinuation = 0x1000;    // second and later lines of a track staff
constexpr uint16_t kStaffHoldsSelected = 0x2000;
constexpr uint16_t kStaffBracketStart = 0x4000;
constexpr uint16_t kStaffFirstOfTrack = 0x8000;
// StaffRecord::extra
constexpr uint8_t kStaffDrumMap = 0x10;
// StaffRecord::layoutFlags
constexpr uint8_t kStaffLayoutGroupFirst = 0x8;
constexpr uint8_t kStaffLayoutGlued = 0x4;
constexpr uint8_t kStaffLayoutKeepRests = 0x2;     // rests stay at their base step
// StaffRecord::stemFlags
constexpr uint8_t kStaffStemsUp = 0x10;
constexpr uint8_t kStaffStemsFollow = 0x20;
constexpr uint8_t kStaffTieRuleA = 0x4;
constexpr uint8_t kStaffTieRuleB = 0x8;
// StaffRecord::partFlags
constexpr uint8_t kStaffPartHidden = 0x4;

// The answer of a command that tests a rectangle which misses the symbol.
inline ScoreSymbol* const kCommandOutside = reinterpret_cast<ScoreSymbol*>(intptr_t(-1));
// Command codes the staff answers.
constexpr int16_t kCommandHitTest = 6;
constexpr int16_t kCommandOpenSettings = 9;

int16_t staff_line_count(const StaffRecord* staff);
// Whether the staff's line holds the tick.
inline bool staff_line_covers(const StaffRecord* staff, int32_t tick)
{
    return staff->position <= tick && tick < staff->endPosition;
}
bool staff_is_glued(const StaffRecord* staff);
bool staff_is_shown(const StaffRecord* staff);

// Top line offset (answer) and bottom line offset, score units from the y origin.
int16_t line_offsets(const StaffRecord* staff, int16_t* bottom);
// The same, a staff of 3 lines or fewer grown by one line distance above and below.
int16_t line_range(const StaffRecord* staff, int16_t* bottom);
void draw_staff_lines(const StaffRecord* staff);
// The vertical reach of a bar line: span[0] its top, span[1] its length (score units).
// 0 for a bar line of a hidden or glued staff, 1 when it reaches over other staves, -1 when
// it stays on its own staff.
int16_t bar_line_span(const ScoreSymbol* barLine, int16_t span[2]);
// The staff lines, and (x not 0: the origin moved by x first) the line-start group at the
// staff's first tick.
void draw_staff_start(StaffRecord* staff, int16_t x);

// First and last shown staff of a staff's system.
StaffRecord* first_shown_of_system(const StaffRecord* staff);
StaffRecord* last_shown_of_system(const StaffRecord* staff);

extern const SymbolDescriptor staffDescriptor;
