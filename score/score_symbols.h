#pragma once
// Score symbols: every sign the score editor shows is a small record in a doubly linked
// symbol list. The common header below starts every record; a type byte selects a row of
// the symbol type table, which gives the record's size and, for the types that handle
// themselves, a descriptor of up to five operations (measure, draw, command, outline,
// query). Records come from five fixed-size record pools.
//
// The rows keep the sizes of the classic 32-bit records (they decide which pool a type
// takes); the pools' record sizes are those of our natural-width records: every 4-byte
// pointer of a 32-bit record is 8 bytes here, so a record never needs more than its header
// plus twice its classic type data. User-interface thread only.

#include <cstddef>
#include <cstdint>
#include "song/model/records.h"
#include "song/model/classic_geometry.h"

struct ScoreSymbol {
    ScoreSymbol* next;
    ScoreSymbol* prev;
    int32_t position;         // ticks, 384 per quarter; kScoreEnd closes a staff list
    uint16_t key;             // low byte the type 0..67, high byte the class flags
    uint8_t order;            // place among the symbols of one position
    uint8_t extra;            // per-type flag byte
    uint16_t flags;           // kSymbol... state flags
};

// A symbol whose key has kKeyLinked: its first type field is the part event it shows.
struct LinkedSymbol : ScoreSymbol {
    EventNode* event;
};

constexpr int32_t kScoreEnd = 0x7FFFFFFF;       // closing symbols of a staff list
constexpr int16_t kScoreUnset = 0x7FFF;         // an unset 16-bit coordinate or key

// Class flags (the key word's high byte).
constexpr uint16_t kKeyOwnerDrawn = 0x100;      // drawn by its chord
constexpr uint16_t kKeyAutomatic = 0x200;       // made by the layout passes, deleted by each re-layout
constexpr uint16_t kKeyVariant = 0x400;         // per-type variant (a text's lyric syllable)
constexpr uint16_t kKeyLinked = 0x800;          // shows a part event
constexpr uint16_t kKeyLineStart = 0x1000;      // bar lines, clefs, keys, time signatures
constexpr uint16_t kKeyLayoutPart = 0x2000;     // kept in the layout part
constexpr uint16_t kKey4000 = 0x4000;
constexpr uint16_t kKey8000 = 0x8000;

// State flags.
constexpr uint16_t kSymbolBoundary = 0x1;       // staff record and end mark: searches stop here
constexpr uint16_t kSymbolSelected = 0x8;
constexpr uint16_t kSymbolHidden = 0x10;
constexpr uint16_t kSymbolChanged = 0x40;
constexpr uint16_t kSymbolDone = 0x4;           // handled in the current pass of a mouse tool
constexpr uint16_t kSymbolDead = 0x100;         // removed at the next apply_changes
constexpr uint16_t kSymbol4000 = 0x4000;
constexpr uint16_t kSymbol8000 = 0x8000;        // a secondary chord, the first of a spanning symbol, ...

// Symbol types the score code names.
enum SymbolType : uint8_t {
    kSymNote = 1,
    kSymRest = 2,
    kSymChord = 3,
    kSymBarLine = 5,
    kSymTimeSignature = 7,
    kSymText = 10,
    kSymOctaveShift = 19,
    kSymStaff = 25,
    kSymLayoutHead = 26,
    kSymLayoutListHead = 32,
    kSymPageHeader = 34,
    kSymKey = 36,
    kSymClef = 37,
    kSymGraceChord = 38,
    kSymEndMark = 47,
    kSymClefVariant = 51,
    kSymBarRecord = 56,
    kSymNoteEnd = 57,
    kSymSpanSplit = 58,
    kSymMetrics = 67,
};
constexpr int kSymbolTypes = 68;

inline uint8_t symbol_type(const ScoreSymbol* s) { return uint8_t(s->key & 0xFF); }

// The operations of a type, in the table's order. A missing outline is the measured box
// grown by 16 units; a missing query answers 0.
struct SymbolDescriptor {
    uint16_t key;             // the type with its class flags
    // Box of the symbol (mode 0 plain, 1 at its place, 2 for the vertical layout; no symbol:
    // the palette preview): 0 nothing to show, 1 box filled, 2 filled with an outer box.
    int16_t (*measure)(ClassicRect* box, ScoreSymbol* symbol, int16_t mode);
    void (*draw)(const ClassicRect* box, ScoreSymbol* symbol);
    // An editing command; answers the symbol that takes the place, or none.
    ScoreSymbol* (*command)(int16_t code, ScoreSymbol* symbol, void* argument);
    // The rectangles that select the symbol: their number.
    int16_t (*outline)(const ClassicRect* box, ScoreSymbol* symbol, ClassicRect* out);
    int16_t (*query)(int16_t code, ScoreSymbol* symbol);
};

// One row of the type table: a descriptor (or none) and the size in bytes of the classic
// record, which init_symbol_pools replaces by the index of its pool. A negative size ends
// the table.
struct SymbolTypeRow {
    const SymbolDescriptor* descriptor;
    int16_t size;
};
extern SymbolTypeRow SymbolTypeTable[kSymbolTypes + 1];

// A pool of symbol records of one size. Records are carved from slabs of the program's
// allocator, back to back and aligned to a cache line, so that the symbols of a list made
// in order lie in address order (the range walk reads them ahead); a record given back goes
// on a LIFO free list and is handed out first. The slabs grow from kFirstSlabRecords
// records, doubling up to kLastSlabBytes, so that a small score takes little and a long
// one few allocations.
struct SymbolSlab;
struct SymbolPool {
    SymbolSlab* slabs;        // newest first
    uint8_t* free_head;       // records given back
    uint8_t* bump;            // next never-used record of the newest slab
    uint8_t* end;             // end of the newest slab's records
    uint16_t record_size;     // bytes
    uint32_t slab_records;    // records of the next slab
};
constexpr size_t kSymbolRecordAlign = 64;
constexpr uint32_t kFirstSlabRecords = 64;
constexpr size_t kLastSlabBytes = 1 << 20;
// The five pools' classic record sizes, and the natural-width record sizes they hand out.
constexpr int kSymbolPools = 5;
constexpr int16_t kSymbolPoolClassicSizes[kSymbolPools] = {24, 32, 48, 64, 96};
constexpr size_t kSymbolHeaderClassicBytes = 18;
constexpr size_t symbol_record_bytes(int16_t classic_size)
{
    const size_t data = classic_size > int16_t(kSymbolHeaderClassicBytes) ? size_t(classic_size) - kSymbolHeaderClassicBytes : 0;
    return (sizeof(ScoreSymbol) + 2 * data + 7) / 8 * 8;
}
// The pool a classic size takes: the smallest whose record holds it.
int16_t symbol_pool_of_size(int16_t classic_size);
// The natural-width record of a type fits its pool.
#define SCORE_SYMBOL_FITS(Record, classic_size) \
    static_assert(sizeof(Record) <= symbol_record_bytes(classic_size), #Record " fits its symbol pool")

// Start-up: the table's sizes become pool indexes (once).
void init_symbol_pools();
// The pool index of a type (after init_symbol_pools).
int16_t symbol_pool_index(uint8_t type);
// The order byte a key gives a new symbol.
uint8_t symbol_order(uint16_t key);

// The five pools, made while at least one score window is open: 1 made, 0 refused (none is
// left made).
int16_t create_symbol_pools();
void free_symbol_pools();
bool symbol_pools_ready();
// Records handed out and not given back, over all pools.
int32_t symbols_in_use();

// A zeroed record of the key's type with its key and order, unlinked; none when the pool
// cannot supply one (the song model's out-of-memory flag is then set).
ScoreSymbol* new_symbol(uint16_t key);
// Gives a record back to its pool (it must be unlinked).
void release_symbol_record(ScoreSymbol* symbol);
