#pragma once
// A registered client of the extension on the virtual clock, started a few seconds before the
// 32-bit millisecond wrap. Clock queries cost 1 ns, so time moves only when the test advances
// it; the timer sleeps 1 ms, so it processes every millisecond as it comes.

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "realtime/keld32/internal.h"
#include "realtime/keld32/keld32.h"

namespace keld_test {

inline constexpr uint32_t kNearWrap = 0xFFFFF000u;   // 4096 ms before the wrap

struct Notice {
    int32_t code, a, b;
};
inline std::vector<Notice>& notices()
{
    static std::vector<Notice> list;
    return list;
}
inline void record_notice(int32_t code, int32_t a, int32_t b) { notices().push_back({code, a, b}); }

class KeldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        notices().clear();
        std::strcpy(client_.name, "TEST");
        client_.callback = record_notice;
        key_ = static_cast<int16_t>(MEM(0, &client_));
        ASSERT_GT(key_, 0);
        TM(51, 1);
        notices().clear();
    }
    void TearDown() override { MEM(1, static_cast<int>(key_)); }

    // Moves time on by `ms` and lets the timer finish what came due.
    void run_ms(uint32_t ms)
    {
        clock_->advance(ms);
        clock_->settle();
    }
    TmTimeRecord& rec() { return *reinterpret_cast<TmTimeRecord*>(TM(40)); }

    plat::VirtualClockScope clock_{kNearWrap, 1};
    MemClient client_{};
    int16_t key_ = 0;
};

// Sets a task record to the functions given (the record stays where the test keeps it).
inline void set_task(TmTask& t, int16_t priority, int16_t divider, TmTickFn tick, int16_t timeBase = 0)
{
    t.tick = tick;
    t.priority = priority;
    t.divider = divider;
    t.timeBase = timeBase;
}

}  // namespace keld_test
