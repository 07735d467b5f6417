/*
 * Allocates and recycles the small records behind every score sign, and gives each its sort place.
 * new_symbol turns the key's type into a pool index through the type table, then takes the last
 * record given back or the next unused one of the newest slab. The pools, the table and the record
 * count are file-wide state without locking. create_symbol_pools has to succeed before the first
 * new_symbol, and free_symbol_pools ends the life of all records at once, released or not.
 */
#include "score/score_symbols.h"

#include <cstring>
#include "score/bar_symbols.h"
#include "score/clef_key_symbols.h"
#include "score/note_symbols.h"
#include "score/page_header.h"
#include "score/rest_symbols.h"
#include "score/staff_record.h"
#include "score/text_symbols.h"
#include "score/time_signatures.h"
#include "services/memory.h"

namespace {

// The order list: a type's index in it is its order byte; types not in it take 9.
constexpr uint8_t kOrderList[] = {25, 8, 51, 5, 37, 36, 7, 57, 20, 14, 38, 0, 3, 1, 2};
// The same byte as type 14, which stands at index 9 of the list.
constexpr uint8_t kOrderOfOthers = 9;
constexpr uint8_t kOrderVariant = 15;
constexpr uint8_t kOrderPlainNote = 11;

// The order byte of each type without its key's variant and note bits.
constexpr auto kTypeOrders = [] {
    struct Orders {
        uint8_t of[kSymbolTypes];
    } orders{};
    for (uint8_t& o : orders.of)
        o = kOrderOfOthers;
    // The position becomes the order byte: type 25 gets 0, type 8 gets 1, type 2 gets 14. Placing
    // a type in the middle of the list shifts all later ones.
    for (uint8_t i = 0; i < sizeof kOrderList; ++i)
        orders.of[kOrderList[i]] = i;
    return orders;
}();

struct SlabHeader {
    SymbolSlab* next;
};

constexpr SymbolPool pool_of(int index)
{
    return SymbolPool{nullptr, nullptr, nullptr, nullptr,
                      uint16_t(symbol_record_bytes(kSymbolPoolClassicSizes[index])), kFirstSlabRecords};
}
SymbolPool symbolPools[kSymbolPools] = {pool_of(0), pool_of(1), pool_of(2), pool_of(3), pool_of(4)};
static_assert(symbol_record_bytes(kSymbolPoolClassicSizes[kSymbolPools - 1]) <= kLastSlabBytes / 2,
              "the largest slab holds the largest symbol record");

// Adds a slab to the pool: 0 when the allocator refuses it.
int16_t grow_pool(SymbolPool& pool)
{
    const size_t bytes = size_t(pool.slab_records) * pool.record_size;
    // The extra kSymbolRecordAlign bytes leave room to round the first record up without the last
    // one passing the end of the block.
    auto* raw = static_cast<uint8_t*>(Malloc(int32_t(sizeof(SlabHeader) + kSymbolRecordAlign + bytes)));
    if (raw == nullptr)
        return 0;
    reinterpret_cast<SlabHeader*>(raw)->next = pool.slabs;
    pool.slabs = reinterpret_cast<SymbolSlab*>(raw);
    const uintptr_t records = reinterpret_cast<uintptr_t>(raw + sizeof(SlabHeader));
    // Rounds the address after the header up to a multiple of 64: 0x1008 becomes 0x1040, so bump
    // starts 0x40 past a block at 0x1000.
    pool.bump = raw + ((records + kSymbolRecordAlign - 1) / kSymbolRecordAlign * kSymbolRecordAlign -
                       reinterpret_cast<uintptr_t>(raw));
    // A whole number of records lies between bump and end, so new_symbol can test for a used-up
    // slab with a plain equality.
    pool.end = pool.bump + bytes;
    // Doubles only while the next slab stays within the limit: with 192-byte records the slabs go
    // from 12288 bytes up to 786432 and stay there.
    if (bytes * 2 <= kLastSlabBytes)
        pool.slab_records *= 2;
    return 1;
}

void clear_pool(SymbolPool& pool)
{
    for (SymbolSlab* slab = pool.slabs; slab != nullptr;) {
        // The link lies inside the slab itself, so it is read before the slab is freed.
        SymbolSlab* next = reinterpret_cast<SlabHeader*>(slab)->next;
        Mfree(slab);
        slab = next;
    }
    pool.slabs = nullptr;
    pool.free_head = pool.bump = pool.end = nullptr;
    pool.slab_records = kFirstSlabRecords;
}

bool poolIndexesSet = false;
int32_t recordsInUse = 0;

}  // namespace

// The row number is the type, so rows cannot be moved. A size of 0 still maps to the first pool;
// only the closing -1 stops init_symbol_pools.
SymbolTypeRow SymbolTypeTable[kSymbolTypes + 1] = {
    {nullptr, 0},  {&noteDescriptor, 44}, {&restDescriptor, 24}, {&chordDescriptor, 64}, {nullptr, 34},  // 0..4
    {&barLineDescriptor, 26}, {nullptr, 0},  {&timeSignatureDescriptor, 42}, {nullptr, 26}, {nullptr, 28},  // 5..9
    {&textDescriptor, 30}, {&staffNameDescriptor, 26}, {nullptr, 40}, {nullptr, 46}, {nullptr, 28},  // 10..14
    {nullptr, 24}, {nullptr, 28}, {nullptr, 28}, {nullptr, 24}, {nullptr, 36},  // 15..19
    {&bracketDescriptor, 44}, {nullptr, 24}, {nullptr, 32}, {nullptr, 20}, {nullptr, 36},  // 20..24
    {&staffDescriptor, 90}, {nullptr, 28}, {nullptr, 22}, {nullptr, 28}, {nullptr, 48},  // 25..29
    {nullptr, 0},  {nullptr, 46}, {nullptr, 22}, {nullptr, 26}, {&pageHeaderDescriptor, 26},  // 30..34
    {nullptr, 30}, {&keyDescriptor, 36}, {&clefDescriptor, 40}, {&chordDescriptor, 64}, {nullptr, 0},   // 35..39
    {nullptr, 24}, {nullptr, 32}, {nullptr, 0},  {nullptr, 0},  {nullptr, 36},  // 40..44
    {nullptr, 18}, {nullptr, 38}, {nullptr, 18}, {nullptr, 26}, {nullptr, 26},  // 45..49
    {nullptr, 28}, {&clefChangeDescriptor, 40}, {&barNumberDescriptor, 26}, {&chordLabelDescriptor, 22}, {nullptr, 38},  // 50..54
    {nullptr, 22}, {nullptr, 34}, {nullptr, 22}, {nullptr, 32}, {nullptr, 32},  // 55..59
    {nullptr, 28}, {nullptr, 22}, {nullptr, 64}, {nullptr, 48}, {nullptr, 48},  // 60..64
    {nullptr, 28}, {nullptr, 22}, {nullptr, 66},                                // 65..67
    {nullptr, -1},
};

int16_t symbol_pool_of_size(int16_t classic_size)
{
    for (int16_t i = 0; i < kSymbolPools; ++i)
        if (kSymbolPoolClassicSizes[i] >= classic_size)
            return i;
    return -1;
}

void init_symbol_pools()
{
    // A second pass would take the indexes for sizes: a staff's 90 becomes pool 4, and 4 read as a
    // size would become pool 0.
    if (poolIndexesSet)
        return;
    for (SymbolTypeRow* row = SymbolTypeTable; row->size >= 0; ++row)
        row->size = symbol_pool_of_size(row->size);
    poolIndexesSet = true;
}

int16_t symbol_pool_index(uint8_t type)
{
    if (type >= kSymbolTypes)
        return -1;
    init_symbol_pools();
    return SymbolTypeTable[type].size;
}

uint8_t symbol_order(uint16_t key)
{
    // The variant flag wins over the type: key 0x40A gives 15, key 0x0001 gives 11, and 0x4001
    // falls through to the list's 13.
    if ((key & kKeyVariant) != 0)
        return kOrderVariant;
    const uint8_t type = uint8_t(key & 0xFF);
    if (type == kSymNote && (key & kKey4000) == 0)
        return kOrderPlainNote;
    return type < kSymbolTypes ? kTypeOrders.of[type] : kOrderOfOthers;
}

int16_t create_symbol_pools()
{
    // Pools that already have a slab are kept, so a repeated call adds nothing. One refusal frees
    // all five, including those made earlier.
    for (SymbolPool& pool : symbolPools)
        if (pool.slabs == nullptr && grow_pool(pool) == 0) {
            free_symbol_pools();
            return 0;
        }
    return 1;
}

void free_symbol_pools()
{
    for (SymbolPool& pool : symbolPools)
        clear_pool(pool);
    recordsInUse = 0;
}

// Looking at the first pool is enough, because create_symbol_pools leaves either all pools made or
// none.
bool symbol_pools_ready() { return symbolPools[0].slabs != nullptr; }

int32_t symbols_in_use() { return recordsInUse; }

ScoreSymbol* new_symbol(uint16_t key)
{
    const int16_t index = symbol_pool_index(uint8_t(key & 0xFF));
    if (index < 0 || !symbol_pools_ready()) {
        out_of_memory = 1;
        return nullptr;
    }
    SymbolPool& pool = symbolPools[index];
    uint8_t* record = pool.free_head;
    if (record != nullptr) {
        pool.free_head = *reinterpret_cast<uint8_t**>(record);
    } else {
        // Also true for a pool without slabs, where both pointers are null.
        if (pool.bump == pool.end && grow_pool(pool) == 0) {
            out_of_memory = 1;
            return nullptr;
        }
        record = pool.bump;
        pool.bump += pool.record_size;
    }
    // A recycled record still holds its old fields and the free-list link, so the whole record is
    // cleared, not just the header.
    std::memset(record, 0, pool.record_size);
    auto* s = reinterpret_cast<ScoreSymbol*>(record);
    s->key = key;
    s->order = symbol_order(key);
    ++recordsInUse;
    return s;
}

void release_symbol_record(ScoreSymbol* symbol)
{
    if (symbol == nullptr)
        return;
    const int16_t index = symbol_pool_index(symbol_type(symbol));
    if (index < 0)
        return;
    // The free-list link overwrites the record's next pointer, so a caller walking a list has to
    // fetch next before the release.
    SymbolPool& pool = symbolPools[index];
    *reinterpret_cast<uint8_t**>(symbol) = pool.free_head;
    pool.free_head = reinterpret_cast<uint8_t*>(symbol);
    --recordsInUse;
}
