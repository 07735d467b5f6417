// Service entries, function tables and the time record.

#include <thread>

#include "realtime/keld32/tests/keld_fixture.h"

namespace {

using namespace keld_test;
using keld::TableFn;

using EntriesTest = KeldTest;

TEST_F(EntriesTest, CodesOutsideTheTablesAnswerMinusOne)
{
    // Each list mixes a negative code, one far too large and small numbers that have no entry.
    for (int code : {-1, 0x7FFF, 12, 19, 28}) EXPECT_EQ(IOM(code), -1) << "IOM " << code;
    for (int code : {-1, 0x7FFF, 5, 7, 15, 18}) EXPECT_EQ(MEM(code), -1) << "MEM " << code;
    for (int code : {-1, 0x7FFF, 6, 11, 36, 44, 53}) EXPECT_EQ(TM(code), -1) << "TM " << code;
    // MEM 6 and TM 49 do nothing and answer 0; a code is read as 16 bits.
    EXPECT_EQ(MEM(6, 0), 0);
    EXPECT_EQ(TM(49, 0), 0);
    // 0x10028 loses its upper half and leaves 40, so both calls return the address of the time
    // record.
    EXPECT_EQ(TM(0x10000 + 40), TM(40));
}

TEST_F(EntriesTest, TablesServeTheirCodesAndAnswerThemselvesWhereTheySay)
{
    auto* iom = reinterpret_cast<TableFn*>(IOM(24));
    EXPECT_EQ(reinterpret_cast<TableFn*>(IOM(24)), iom);
    // A table is indexed by service code, and its entries are untyped function pointers that must
    // be cast to their real signature before the call.
    EXPECT_EQ(reinterpret_cast<intptr_t (*)()>(iom[24])(), reinterpret_cast<intptr_t>(iom));
    EXPECT_EQ(reinterpret_cast<intptr_t (*)()>(iom[26])(), IOM(26));

    auto* tm = reinterpret_cast<TableFn*>(TM(41));
    // Unlike entry 24 of the IOM table, the entries for TM 41 and MEM 16 answer 0 and not the
    // table's address, so a client has to keep the address it got from the service call.
    EXPECT_EQ(reinterpret_cast<intptr_t (*)()>(tm[41])(), 0);
    EXPECT_EQ(reinterpret_cast<intptr_t (*)()>(tm[40])(), TM(40));
    EXPECT_EQ(reinterpret_cast<intptr_t (*)(int16_t)>(tm[49])(7), 0);
    EXPECT_EQ(reinterpret_cast<intptr_t (*)(int32_t)>(tm[26])(0), -1);   // same refusal as TM 26

    auto* mem = reinterpret_cast<TableFn*>(MEM(16));
    EXPECT_EQ(reinterpret_cast<intptr_t (*)()>(mem[16])(), 0);
    EXPECT_EQ(reinterpret_cast<intptr_t (*)()>(mem[17])(), MEM(17));
    EXPECT_EQ(reinterpret_cast<intptr_t (*)()>(mem[4])(), MEM(4));

    auto* fast = reinterpret_cast<TableFn*>(IOM(25));
    // The top byte selects the port, here 0x30 for slot 3, port 0; below it lie the message bytes
    // 0x90, 0x7F and 0x40, status lowest. This entry answers -2 here, which differs from the -1
    // for an unknown code.
    EXPECT_EQ(reinterpret_cast<intptr_t (*)(uint32_t, int16_t)>(fast[0])(0x00407F90u | 0x30u << 24, 0), -2);

    auto* conv = reinterpret_cast<TableFn*>(TM(42));
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t)>(conv[0])(768), 2000);   // one second at 120 bpm, 25 fps
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t)>(conv[1])(2000), 768);
    // The entry is null, so it must not be called.
    EXPECT_EQ(conv[4], nullptr);
}

TEST_F(EntriesTest, TheServiceTableHoldsTheSharedRecordsAndHookCells)
{
    auto** services = reinterpret_cast<void**>(MEM(4));
    EXPECT_EQ(services[0], reinterpret_cast<void*>(MEM(17)));
    EXPECT_EQ(services[1], reinterpret_cast<void*>(IOM(26)));
    EXPECT_EQ(services[2], reinterpret_cast<void*>(TM(40)));
    EXPECT_EQ(services[11], nullptr);
    // A client reads a hook cell, keeps it and stores its own.
    auto* spare = static_cast<SpareHookFn*>(services[13]);
    EXPECT_EQ((*spare)(), -1);
    auto* click = static_cast<ClickHookFn*>(services[15]);
    EXPECT_EQ((*click)(0x82), -1);
}

TEST_F(EntriesTest, AFreshTimeRecordHoldsItsInitialValues)
{
    const TmTimeRecord& r = rec();
    // The unary plus gives EXPECT_EQ a promoted copy in place of a reference to the field, so
    // narrow fields compare and print as numbers.
    EXPECT_EQ(+r.tempo, 120000);
    EXPECT_EQ(+r.frameType, 1);
    EXPECT_EQ(+r.framesPerSecond, 25);
    EXPECT_EQ(+r.subframesPerSecond, 2000);
    EXPECT_EQ(+r.leftLocator, 0);
    // Four 4/4 bars of 1536 ticks, at 384 ticks a quarter.
    EXPECT_EQ(+r.rightLocator, 6144);
    EXPECT_EQ(+r.locatorsChanged, 1);
    EXPECT_EQ(+r.numerator, 4);
    EXPECT_EQ(+r.denominator, 4);
    EXPECT_EQ(+r.timeSeparator, ':');
    EXPECT_EQ(+r.barSeparator, '.');
    EXPECT_EQ(+r.clickBeatNote, 0x82);
    EXPECT_EQ(+r.clickBarNote, 0x41);
    EXPECT_EQ(+r.midiClickBeat, 0x00402A90u);
    EXPECT_EQ(+r.chaseLead, 20);
    EXPECT_EQ(+r.dropOutLimit, 1000);
    EXPECT_EQ(+r.tickNesting, -1);
    EXPECT_EQ(+r.cachePosition, 0x7FFFFFFF);
    // The field is signed 16 bits, so 0x8001 has to be narrowed to -32767; uncast it would compare
    // as 32769.
    EXPECT_EQ(+r.musicalRunningPriority, static_cast<int16_t>(0x8001));
    EXPECT_EQ(+r.tempoDivisor, 25 * 12500);
}

TEST_F(EntriesTest, TheLockCounterCountsEveryHolderAndNeverGoesNegative)
{
    // A reference, so that each check below reads the current count.
    const int32_t& counter = rec().lockCounter;
    TM(52, 1);
    TM(52, 1);
    // Entering from another thread does not wait for the holds taken above; if it did, join would
    // never return.
    std::thread other([] { TM(52, 1); });
    other.join();
    EXPECT_EQ(counter, 3);
    // Three leaves bring the count from 3 to 0, and the fourth leaves it there.
    for (int i = 0; i < 4; ++i) TM(52, 0);   // one leave too many
    EXPECT_EQ(counter, 0);
}

TEST_F(EntriesTest, TheSongModelsLockBoundToTheRecordIsTheSameLock)
{
    bind_rt_lock(&time_record_lock());
    const int16_t entered = enter_rt_lock();
    // Entering through the song model's functions raises the record's own counter, which shows
    // that both use one lock.
    EXPECT_EQ(rec().lockCounter, 1);
    // While it is held the timer processes nothing.
    TM(2);
    // Read after the start but while the lock is held, so any step the timer took during the next
    // 20 ms would show.
    const int32_t time = rec().time;
    run_ms(20);
    EXPECT_EQ(rec().time, time);
    leave_rt_lock(entered);
    run_ms(20);
    EXPECT_GT(rec().time, time);
    // The binding outlasts the test, so it is undone here, after the lock has been left.
    bind_rt_lock(nullptr);
    TM(1);
}

}  // namespace
