// KELD32's timer tick, on the real clock.
// - One tick while running, as the timer thread runs it: an input poll over the 16 inputs,
//   then 8 timer tasks, each sending one packed message to its own pair of 16 open output
//   ports, whose driver takes the bytes at once. Printed as percent_of_millisecond, the tick's
//   cost as a share of the millisecond between ticks at 25 fps (the goal is under 1%). Peer:
//   the same input poll and sends through std::function tasks, a std::mutex per port and a
//   std::deque of bytes.
// - Allocations: a counting operator new; the timer thread runs 300 ms of ticks with the same
//   tasks and ports and reports how many allocations it made (timer_thread_allocations, 0).

#include <array>
#include <chrono>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/base/clock.h"
#include "realtime/keld32/internal.h"
#include "realtime/keld32/keld32.h"
#include "alloc_counter.h"

namespace {

constexpr int kPorts = 16;
constexpr int kTasks = 8;

struct Setup {
    IomDriver driver{};
    IomPort ports[kPorts]{};
    uint8_t in[kPorts][256]{};
    uint8_t out[kPorts][256]{};
    TmTask tasks[kTasks]{};
    int16_t ids[kTasks]{};
    MemClient client{};
    int16_t key = 0;
    int16_t slot = 0;
};
Setup* g_setup = nullptr;
std::atomic<uint64_t> g_timer_allocations{0};
std::atomic<uint64_t> g_timer_ticks{0};
uint64_t g_allocations_at_first_tick = 0;
bool g_first_tick_seen = false;

void take_bytes(IomPort* port)
{
    while (keld::next_output_byte(port) >= 0) {
    }
}

void send_tick(TmTask* task)
{
    const int index = static_cast<int>(task - g_setup->tasks);
    const uint32_t note = static_cast<uint32_t>(0x90 | index) | 0x7F3C00u;
    for (int k = 0; k < 2; ++k) {
        const auto port = static_cast<uint32_t>(g_setup->slot * 16 + index * 2 + k);
        keld::send_packed(note | port << 24, 0);
    }
    if (index == 0) {
        // The timer thread's own count since its first tick (the thread's start-up may allocate).
        if (!g_first_tick_seen) {
            g_first_tick_seen = true;
            g_allocations_at_first_tick = bench::thread_allocations();
        }
        g_timer_allocations.store(bench::thread_allocations() - g_allocations_at_first_tick);
        g_timer_ticks.fetch_add(1);
    }
}

void poll_inputs()
{
    for (int i = 0; i < kPorts; ++i) benchmark::DoNotOptimize(IOM(6, g_setup->slot, i));
}

void set_up(Setup& s)
{
    g_setup = &s;
    std::strcpy(s.client.name, "BENCH");
    s.key = static_cast<int16_t>(MEM(0, &s.client));
    s.driver.ports = s.ports;
    s.driver.hasPorts = 1;
    s.driver.inputs = kPorts;
    s.driver.outputs = kPorts;
    std::strcpy(s.driver.name, "Bench ports");
    for (int i = 0; i < kPorts; ++i) {
        s.ports[i].inStart = s.in[i];
        s.ports[i].inEnd = s.in[i] + sizeof s.in[i];
        s.ports[i].outStart = s.out[i];
        s.ports[i].outEnd = s.out[i] + sizeof s.out[i];
        s.ports[i].outputReady = take_bytes;
    }
    IOM(20, &s.driver);
    s.slot = s.driver.slot;
    for (int i = 0; i < kTasks; ++i) {
        s.tasks[i].tick = send_tick;
        s.tasks[i].divider = 1;
        s.tasks[i].priority = static_cast<int16_t>(100 - i);
        s.ids[i] = static_cast<int16_t>(TM(32, &s.tasks[i], s.key));
    }
    keld::set_input_poll(poll_inputs);
}

void tear_down(Setup& s)
{
    keld::set_input_poll(nullptr);
    TM(1);
    for (int16_t id : s.ids) TM(33, static_cast<int>(id));
    IOM(27, &s.driver);
    MEM(1, static_cast<int>(s.key));
    g_setup = nullptr;
}

void BM_TimerTickOurs(benchmark::State& state)
{
    static Setup s;
    set_up(s);
    keld::timer_stop();   // the ticks below run on this thread alone
    TM(2);
    const uint64_t allocations = bench::thread_allocations();
    const auto start = std::chrono::steady_clock::now();
    // As the timer thread runs each tick: the input poll first, then the tick.
    for (auto _ : state) {
        poll_inputs();
        keld::run_timer_tick();
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["allocations"] = static_cast<double>(bench::thread_allocations() - allocations);
    state.counters["percent_of_millisecond"] = 100.0 * elapsed.count() / static_cast<double>(state.iterations());
    tear_down(s);
}
BENCHMARK(BM_TimerTickOurs)->Name("timer_tick/ours_keld32");

// The peer: the same input poll, eight tasks and 16 ports with standard containers and locks.
void BM_TimerTickPeer(benchmark::State& state)
{
    struct Port {
        std::mutex lock;
        std::deque<uint8_t> bytes;
        uint8_t running = 0;
    };
    static std::array<Port, kPorts> ports;
    std::vector<std::function<void()>> tasks;
    for (int i = 0; i < kTasks; ++i)
        tasks.emplace_back([i] {
            for (int k = 0; k < 2; ++k) {
                Port& p = ports[i * 2 + k];
                const uint8_t status = static_cast<uint8_t>(0x90 | i);
                {
                    std::lock_guard guard(p.lock);
                    if (status != p.running) p.bytes.push_back(status);
                    p.running = status;
                    p.bytes.push_back(0x3C);
                    p.bytes.push_back(0x7F);
                }
                std::lock_guard guard(p.lock);
                while (!p.bytes.empty()) {
                    benchmark::DoNotOptimize(p.bytes.front());
                    p.bytes.pop_front();
                }
            }
        });
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (Port& p : ports) {
            std::lock_guard guard(p.lock);
            benchmark::DoNotOptimize(p.bytes.empty());
        }
        for (auto& task : tasks) task();
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["percent_of_millisecond"] = 100.0 * elapsed.count() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TimerTickPeer)->Name("timer_tick/std_function_mutex_deque");

// The running timer thread's allocations over 300 ms of ticks.
void BM_TimerThreadAllocations(benchmark::State& state)
{
    static Setup s;
    for (auto _ : state) {
        g_first_tick_seen = false;
        g_timer_allocations = 0;
        g_timer_ticks = 0;
        set_up(s);
        TM(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        tear_down(s);
    }
    state.counters["timer_thread_allocations"] = static_cast<double>(g_timer_allocations.load());
    state.counters["timer_ticks"] = static_cast<double>(g_timer_ticks.load());
}
BENCHMARK(BM_TimerThreadAllocations)->Name("timer_allocations")->Iterations(1)->UseRealTime();

}  // namespace
