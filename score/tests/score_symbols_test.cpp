#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include "services/memory.h"
#include "score/tests/symbol_fixture.h"

namespace scoretest {
namespace {

TEST(SymbolTypeTable, TypesTakeTheSmallestPoolThatHoldsTheirClassicSize)
{
    init_symbol_pools();
    struct Case {
        uint8_t type;
        int16_t pool;
    };
    // sizes: 6 never made (0), 2 rest 24, 45 18, 5 bar line 26, 1 note 44, 3 chord 64,
    // 67 metrics 66, 25 staff 90
    for (const Case c : {Case{6, 0}, Case{2, 0}, Case{45, 0}, Case{5, 1}, Case{1, 2}, Case{3, 3}, Case{67, 4},
                         Case{25, 4}})
        EXPECT_EQ(symbol_pool_index(c.type), c.pool) << "type " << int(c.type);
    init_symbol_pools();  // a second start-up leaves the indexes
    EXPECT_EQ(symbol_pool_index(25), 4);
    EXPECT_LT(SymbolTypeTable[kSymbolTypes].size, 0);
}

TEST(SymbolTypeTable, OrderBytesFollowTheOrderList)
{
    struct Case {
        uint16_t key;
        uint8_t order;
    };
    for (const Case c : {Case{25, 0}, Case{8, 1}, Case{51, 2}, Case{5, 3}, Case{0x1005, 3}, Case{37, 4}, Case{36, 5},
                         Case{7, 6}, Case{57, 7}, Case{20, 8}, Case{10, 9}, Case{52, 9}, Case{14, 9}, Case{38, 10},
                         Case{0x0001, 11}, Case{0xC003, 12}, Case{0xC001, 13}, Case{0xC002, 14}, Case{0x040A, 15},
                         Case{0x0401, 15}})
        EXPECT_EQ(symbol_order(c.key), c.order) << std::hex << c.key;
}

TEST_F(SymbolTest, NewSymbolsAreZeroedWithTheirKeyAndOrder)
{
    ScoreSymbol* a = new_symbol(0xC001);
    ASSERT_NE(a, nullptr);
    a->position = 99;
    static_cast<NoteSymbol*>(a)->step = 7;
    release_symbol_record(a);
    // The record comes back from the free list, cleared.
    auto* b = static_cast<NoteSymbol*>(new_symbol(0x0001));
    ASSERT_EQ(static_cast<ScoreSymbol*>(b), a);
    EXPECT_EQ(b->position, 0);
    EXPECT_EQ(b->step, 0);
    EXPECT_EQ(b->key, 0x0001);
    EXPECT_EQ(b->order, 11);
    EXPECT_EQ(symbols_in_use(), 1);
    release_symbol_record(b);
}

TEST_F(SymbolTest, APoolGrowsWithoutOverlapAndARefusedGrowthAnswersNone)
{
    // Far more records than a first slab holds, each written over its whole size.
    constexpr size_t kBytes = symbol_record_bytes(kSymbolPoolClassicSizes[1]);
    std::vector<ScoreSymbol*> made;
    for (int32_t i = 0; i < 3000; ++i) {
        ScoreSymbol* s = new_symbol(kSymText);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(s) % alignof(ScoreSymbol), 0u);
        std::memset(s, 0xA5, kBytes);
        s->key = kSymText;
        s->position = i;
        made.push_back(s);
    }
    for (int32_t i = 0; i < 3000; ++i) {
        ASSERT_EQ(made[i]->position, i);
        ASSERT_EQ(reinterpret_cast<uint8_t*>(made[i])[kBytes - 1], 0xA5);
    }
    EXPECT_EQ(symbols_in_use(), 3000);

    // With the allocator refusing, the pool hands out what its slab has left, then none.
    static const MemoryHooks refusing{[](std::size_t n) { return std::calloc(1, n); }, [](void* p) { std::free(p); },
                                      [] { return int64_t(0); }};
    const MemoryHooks* kept = set_memory_hooks(&refusing);
    int32_t more = 0;
    while (new_symbol(kSymText) != nullptr && more <= 4096)
        ++more;
    EXPECT_LT(more, 4096);
    EXPECT_NE(out_of_memory.load(), 0);
    EXPECT_EQ(symbols_in_use(), 3000 + more);
    // A record given back is handed out again without the allocator, cleared.
    release_symbol_record(made[7]);
    EXPECT_EQ(new_symbol(kSymText), made[7]);
    EXPECT_EQ(made[7]->position, 0);
    set_memory_hooks(kept);
    EXPECT_EQ(made[8]->position, 8);
}

TEST_F(SymbolTest, NoPoolNoSymbol)
{
    free_symbol_pools();
    EXPECT_EQ(new_symbol(kSymStaff), nullptr);
    EXPECT_NE(out_of_memory.load(), 0);
}

}  // namespace
}  // namespace scoretest
