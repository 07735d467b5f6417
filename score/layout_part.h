#pragma once
// The layout part: what the user sets up on the pages of a score (bars per line, bar widths,
// the staff rows' spacing, the hand-placed layout symbols, the staves' display settings, the
// page zoom) is kept in the song as the events of a hidden class-7 track of the arrangement's
// extra records, one per set of shown tracks. Its staff mask (the track's member set,
// song/model/member_set.h) names the tracks of the shown staves' first staves; a window finds
// its layout track by comparing that mask with its own.
//
// The records are events whose statuses the layout gives a meaning of its own (headers,
// lines, rows and bars as note-ons 144..157 with a length and a display word; staff records
// and page texts as status 14 with continuation data). Positions count 1536 a bar, whatever
// the bar's length. Saving writes the window's line table and layout symbols; reading is
// driven record by record by the page layout builder (`next_layout_record`). Every record is
// read within its own bytes: a short or damaged record gives defaults for what it lacks.
// User-interface thread only.

#include <cstdint>
#include "score/score_symbols.h"

struct ScoreWindow;
struct StaffRecord;
struct TrackRecord;
struct EventNode;

constexpr int32_t kLayoutBarSpan = 1536;            // layout positions of one bar
constexpr int16_t kLayoutFormat = 4372;             // the header's length: the layout format
constexpr int16_t kLayoutFormatNewStaffRecords = 4370; // below: the staff records are old
constexpr int16_t kLayoutFormatBarNumbers = 4372;   // below: type-27 records hold a tick
constexpr int16_t kLayoutDefaultWidth = 32767;      // layout width W of the current format
constexpr int16_t kLayoutOldWidth = 1024;           // W of the older formats

// Record statuses.
constexpr uint8_t kLayoutBarStatus = 144;
constexpr uint8_t kLayoutRowStatus = 145;
constexpr uint8_t kLayoutLineStatus = 146;
constexpr uint8_t kLayoutHeaderStatus = 147;
constexpr uint8_t kLayoutEndBarStatus = 148;
constexpr uint8_t kLayoutDataStatus = 14;           // with continuation data; data1 the kind
constexpr uint8_t kLayoutTextStatus = 1;            // the text record after a type-29 record
constexpr uint8_t kLayoutStaffKind = 16;            // data1 of a staff record
constexpr uint8_t kLayoutSkippedKind = 14;
constexpr uint8_t kLayoutPageTextKind = 19;
constexpr uint8_t kLayoutOldPageTextKind = 4;       // up to 47 characters, older layouts
constexpr uint8_t kLayoutWordsKind = 10;            // type 46
constexpr int kOldPageTextChars = 47;
constexpr int kSpanTextChars = 10;
constexpr int kPageTextHeaderBytes = 29;
constexpr int kLayoutWordsBytes = 21;               // two raw words, four packed values, 0xFF
constexpr int kStaffTransferBytes = 104;            // the staff settings' transfer buffer
constexpr int kStaffTransferEnd = 102;              // where the layout part's 0xFF goes

// Texts of block 8193.
constexpr int32_t kTextPageTextMissing = 8237;
constexpr int32_t kTextLayoutDamaged = 8310;
constexpr int32_t kTextLayoutOutOfOrder = 8311;

// Symbol types of the line table and of the layout symbols.
enum LayoutSymbolType : uint8_t {
    kSymHiddenTypeMark = 15,
    kSymLayoutBar = 22,
    kSymLayoutRow = 23,
    kSymLayoutLine = 24,
    kSymBarStyle = 27,
    kSymLayoutPair = 28,
    kSymLayoutSpan = 29,
    kSymPageText = 31,
    kSymLayoutOffset = 33,
    kSymLayoutWords = 46,
    kSymLayoutMarker = 50,
    kSymLayoutUnsaved = 54,
    kSymBarValue = 61,
};
// The key of a symbol kept in the layout part.
inline constexpr uint16_t layout_key(uint8_t type) { return uint16_t(kKeyLayoutPart | type); }

// The line table (built by the page layout builder): lines, each with its bars and rows.
// Their lists are linked through next and ended by null.
struct LayoutBar;
struct LayoutRow;
struct LayoutLine : ScoreSymbol {   // position: first tick; in the layout part the first bar's
    int32_t length;                 // ticks
    int16_t barCount;
    int16_t savedBarCount;
    LayoutBar* bars;
    LayoutRow* rows;
    int16_t indent;                 // units, added to the staff x in page mode
    int16_t topSpace;               // units, 0 none
};
SCORE_SYMBOL_FITS(LayoutLine, 36);
constexpr uint16_t kLineFlag2000 = 0x2000;
constexpr uint16_t kLinePageStart = 0x1000;  // a page starts with this line

struct LayoutBar : ScoreSymbol {    // position: first tick
    int32_t length;                 // ticks
    int16_t number;                 // 0-based from the arrangement's start
    int16_t x;                      // units: the widths before it in its line
    int16_t width;
    int16_t naturalWidth;
    int16_t savedWidth;
    uint16_t barFlags;              // kBarNaturalMeasured
};
SCORE_SYMBOL_FITS(LayoutBar, 32);
constexpr uint16_t kBarNaturalMeasured = 0x8000;

struct LayoutRow : ScoreSymbol {
    int16_t values[2];              // copied with the line
    int16_t spacing;                // units: distance to the row above
};
SCORE_SYMBOL_FITS(LayoutRow, 20);

// The line table's work pointers (ScoreWindow::layoutWork): the bars a re-flow cut off, and
// the end bar (the bar after the last line: endTick and its bar number).
constexpr int kLayoutWorkSpareBars = 0;
constexpr int kLayoutWorkEndBar = 1;
// The bar after a bar: its successor in its line, else the first bar of the next line, else
// the end bar; none after the end bar (or for a bar the table does not hold).
LayoutBar* next_layout_bar(const ScoreWindow* w, const LayoutBar* bar);

// The layout symbols. Their positions are layout positions while the layout is stored and
// kept in a snapshot, else ticks.
struct HiddenTypeMark : ScoreSymbol {  // 15: hides the symbols of a type at its position
    uint8_t hiddenType;
    uint16_t word;
};
SCORE_SYMBOL_FITS(HiddenTypeMark, 24);
struct BarLayoutSymbol : ScoreSymbol { // 27 (the bar's style) and 61, attached to a bar
    int16_t word;
    int16_t barNumber;
};
SCORE_SYMBOL_FITS(BarLayoutSymbol, 22);
struct LayoutPairSymbol : ScoreSymbol { // 28
    uint8_t bytes[2];
    int16_t count;
};
SCORE_SYMBOL_FITS(LayoutPairSymbol, 28);
struct LayoutSpanSymbol : ScoreSymbol { // 29: spans to its end, with a short text
    int32_t endPosition;
    int16_t offsets[2];             // units, vertical
    uint8_t subKind;                // 0..3
    int16_t count;
    uint8_t font;
    uint8_t size;
    int16_t sequence;               // pairs the pieces of a split symbol
    char text[kSpanTextChars + 1];
};
SCORE_SYMBOL_FITS(LayoutSpanSymbol, 48);
struct PageTextSymbol : ScoreSymbol {  // 31: a page text with its own style
    int16_t words[5];
    uint8_t bytes[2];
    int16_t moreWords[4];
    char* text;                     // NUL-ended; its own block when ownText
    uint8_t ownText;
};
SCORE_SYMBOL_FITS(PageTextSymbol, 46);
struct LayoutOffsetSymbol : ScoreSymbol { // 33
    uint8_t bytes[2];
    int16_t offset;                 // units
};
SCORE_SYMBOL_FITS(LayoutOffsetSymbol, 26);
struct LayoutWordsSymbol : ScoreSymbol { // 46
    uint32_t words[2];
    uint16_t values[4];
    int16_t count;
};
SCORE_SYMBOL_FITS(LayoutWordsSymbol, 38);
struct LayoutMarkerSymbol : ScoreSymbol { // 50: a numbered marker
    uint8_t bytes[3];
    int16_t count;
};
SCORE_SYMBOL_FITS(LayoutMarkerSymbol, 28);
struct BarSplitSymbol : ScoreSymbol {  // 58: splits a bar at its position
    uint8_t byte;
    int16_t word;
    ScoreSymbol* column;            // the chord whose room the spacing made for the split marks of its column
};
SCORE_SYMBOL_FITS(BarSplitSymbol, 32);

// Field codecs of the records. A 16-bit value in three 7-bit bytes; a signed value in seven
// bits (bit 6 the sign); a signed value in the 10-bit display word (bit 9 the sign).
void pack_layout_word(uint16_t value, uint8_t* out);
uint16_t unpack_layout_word(const uint8_t* in);
uint8_t pack_signed7(int16_t value);
int16_t unpack_signed7(uint8_t byte);
uint16_t pack_signed10(int16_t value);
int16_t unpack_signed10(uint16_t word);

// The staff mask of the window: bit n for each track number n below 128 of the shown
// staves' first staves (of the shown slots' tracks while the window has no staves yet).
void window_staff_mask(const ScoreWindow* w, uint8_t mask[16]);

// The layout track: the class-7 track of the arrangement (the current one for
// find_layout_track) whose staff mask is the window's. With create a track is made when none
// matches (named after the first staff, mask 0, start 0, at the end of the extra records);
// find_or_create loads the track it answers for edit into a slot (`layout_slot`) and answers
// null when none matches, or when it cannot be made or loaded.
TrackRecord* find_or_create_layout_track(ScoreWindow* w, int16_t arrangement, int16_t create);
TrackRecord* find_layout_track();
// The edit slot that holds the layout track's events while it is read or written, -1 none.
int16_t layout_slot();

// Writes the window's header, staff records, end bar, lines and layout symbols into the
// layout part (the given track, else the one found or made) and commits it with the
// window's staff mask. Null when the track cannot be had or when the positions decrease
// (warning 8311; nothing is stored).
TrackRecord* save_layout_part(ScoreWindow* w, TrackRecord* track, int16_t arrangement);

// Reading, for the page layout builder. Modes 0 and 1 open (1 also keeps the staff records),
// 3 fills the record (a LayoutBar, LayoutRow, LayoutLine or a layout symbol) from the
// current record and moves on, 2 closes (the kept staff records applied; answers 1 when the
// layout's format is below 4370). 0 for a wrong kind (nothing consumed), a failed open, a
// mode above 3 or while the layout part is being written.
int16_t next_layout_record(ScoreSymbol* fill, TrackRecord* track, int16_t mode);
// The format of the layout read last (0 before any).
int16_t layout_format();

// One layout symbol from its record(s): the event after them. The last event written for
// the symbol after `after` in the layout slot's list, null when refused.
EventNode* layout_symbol_from_record(EventNode* event, ScoreSymbol* symbol);
EventNode* layout_record_from_symbol(const ScoreSymbol* symbol, EventNode* after);
// A new layout symbol of the record's kind (unlinked), none for another record.
ScoreSymbol* layout_kind_of_record(const EventNode* event);
// The record (the current one for null) when it is a layout symbol record.
EventNode* record_is_layout_symbol(EventNode* check);

// Page texts get a text block of their own: a copy of the text (bytes characters).
int16_t set_page_text(PageTextSymbol* symbol, const char* text, int32_t bytes);
// Frees a layout symbol with what it owns (a page text's block); a plain list of them; a plain
// list of records that own nothing (bars, rows).
void free_layout_symbol(ScoreSymbol* symbol);
void free_layout_symbol_chain(ScoreSymbol* first);
void release_symbol_chain(ScoreSymbol* first);
