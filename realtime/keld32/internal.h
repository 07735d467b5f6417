#pragma once
// The extension's services as plain functions: what the entries dispatch to, what the
// function tables hand out, and what the parts of the extension call of each other.

#include <atomic>
#include <cstdint>

#include "realtime/keld32/records.h"
#include "realtime/keld32/time_record.h"

namespace keld {

// ---- short locks -----------------------------------------------------------------------------

// Recursive spin lock (port output, tables): held only for a few steps, never across a wait.
void spin_lock(PortLock& lock);
void spin_unlock(PortLock& lock);
class SpinGuard {
public:
    explicit SpinGuard(PortLock& lock) : lock_(lock) { spin_lock(lock_); }
    ~SpinGuard() { spin_unlock(lock_); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    PortLock& lock_;
};

// Calls out of a client table happen outside its lock, on a copy of the table; a remover
// waits until no other thread is still calling out of it (a client may be freed after its
// removal returns). Calls on the remover's own thread (a callback that removes itself) do not
// count.
class CallOutGate {
public:
    void enter();
    void leave();
    void wait_for_others();

private:
    std::atomic<int> calls_{0};
};

// ---- clock and lock ------------------------------------------------------------------------

// The millisecond clock of the timer: the lower library's clock word once bound, else the
// platform clock.
uint32_t clock_now();
void set_clock_word(const uint32_t* word);   // null: the platform clock

// After MIDI activity (input arrived, output written) or a change the timer must act on: an
// idle timer thread (see timer.cpp) processes its milliseconds at once, and keeps its
// millisecond wake-ups for a while.
void wake_timer();
void song_started();   // the running flag was just set

// Lock taken by a thread other than the timer's tick (waits for a running tick).
void lock_enter();
void lock_leave();
bool lock_held();

// Service-table words read and written by several threads.
template <class Fn>
Fn load_cell(Fn& cell) { return std::atomic_ref<Fn>(cell).load(std::memory_order_acquire); }

void* service(int slot);

// ---- timer (thread, tasks, lists) ----------------------------------------------------------

intptr_t tm_add_task(TmTask* task, int16_t key);          // TM 32
intptr_t tm_remove_task(int16_t id);                      // TM 33
intptr_t tm_rt_lock(int32_t enter);                       // TM 52
// TM 51: 0, or -1 for a sleep outside kMinSleepMs..kMaxSleepMs (the old one stays). Below 1 ms
// the thread would spin; above a second a stop would give up waiting for it.
constexpr int32_t kMinSleepMs = 1;
constexpr int32_t kMaxSleepMs = 1000;
intptr_t tm_sleep_time(int32_t ms);
intptr_t tm_midi_click(uint32_t beat, uint32_t bar);      // TM 30
intptr_t tm_step(int32_t count);                          // TM 4
TmTask** task_array();                                    // ServiceTable slot 12

// Starts the thread if it is not running (rate from the frame type) and resets its clock.
void timer_start(int16_t frameType);
void timer_stop();
bool timer_running();

// Re-aligns the tick and clock lists to position (musical) and time (real time).
void realign_lists(int32_t position, int32_t time);
void call_start_functions();
void call_stop_functions();
void call_locate_functions(int32_t position, int32_t time);
void call_locator_functions(int32_t left, int32_t right);
void call_cycle_jump_functions();
void beat_notification(bool bar);

// Deferred transport commands, run after the outermost tick: 0 go, 1 stop, 2 start
// notification, 3 locate (with a position). False when the ring is full.
bool defer_command(int16_t command, int32_t position = 0);
void reset_deferred_commands();

void clear_task_lists();

// Position and time the clock had at a millisecond of the last 2048 (input stamps).
struct HistoryPoint {
    int32_t position;
    int32_t time;
};
HistoryPoint history_at(uint32_t ms);

// Runs whole timer ticks now, on the calling thread (the bench measures one this way).
void run_timer_tick();

// The lower-library input poll run before every timer tick (the device layer sets it).
void set_input_poll(void (*poll)());
// The next millisecond the timer will process (due times of scheduled output).
uint32_t next_ms_to_process();

// Zeroes the time record and sets its initial values (a start-up).
void init_time_record();

// ---- transport ------------------------------------------------------------------------------

intptr_t tm_play_from_start();                            // TM 0
intptr_t tm_stop();                                       // TM 1
intptr_t tm_continue();                                   // TM 2
intptr_t tm_locate(int32_t position);                     // TM 3
intptr_t tm_set_locators(int32_t left, int32_t right);    // TM 5
intptr_t tm_cycle(int16_t on);                            // TM 7
intptr_t tm_count_in(int32_t tempo, int16_t bars, int16_t signature);   // TM 8
intptr_t tm_forward(int32_t count);                       // TM 9
intptr_t tm_back(int32_t count);                          // TM 10
intptr_t tm_frame_type(int16_t type);                     // TM 24
intptr_t tm_tempo(int32_t tempo);                         // TM 26
intptr_t tm_store_marker(int16_t marker, int32_t value);  // TM 34
intptr_t tm_marker(int16_t marker, int16_t get);          // TM 35
intptr_t tm_timecode_offset(int32_t offset);              // TM 43
intptr_t tm_keep_table(const int16_t* table);             // TM 50

// Stops the clock with its notifications (broadcast 1, stop functions); marker 8 = stop time.
void stop_clock();
// Sets running and issues the start notification.
void go();
void start_notification();
// Moves the clock to a position (bit 31: a time), re-aligns lists, notifies.
void locate(int32_t position);
void perform_cycle_jump();
// One idle clock tick of an active count-in; true when it has just finished (and play began).
bool count_in_step();
// Musical bookkeeping of one song tick (beat and bar counters, beat notifications).
void song_tick_bookkeeping();
// The time record's free-running counter as the timer thread last left it (any thread).
int32_t free_running_count();
int32_t ticks_to_time(int32_t ticks);
int32_t time_to_ticks(int32_t time);
void reset_markers();
void keep_stop_time();   // marker 8 = the time, bit 31 set

// ---- drivers, ports, output ----------------------------------------------------------------

IomTable& iom_table();
intptr_t iom_open(int16_t slot);                                              // IOM 0
intptr_t iom_send_byte(int16_t slot, int16_t port, int16_t byte);             // IOM 1
intptr_t iom_send_message(int16_t slot, int16_t port, int16_t status, int16_t data1,
                          int16_t data2);                                     // IOM 2
intptr_t iom_send_block(int16_t slot, int16_t port, const uint8_t* data, int16_t count,
                        int16_t count2);                                      // IOM 3
intptr_t iom_output_state(int16_t slot, int16_t port);                        // IOM 4
intptr_t iom_read_byte(int16_t slot, int16_t port);                           // IOM 5
intptr_t iom_input_waiting(int16_t slot, int16_t port);                       // IOM 6
intptr_t iom_bytes_waiting(int16_t slot, int16_t port, int16_t direction);    // IOM 7
intptr_t iom_set_ring(int16_t slot, int16_t port, int16_t direction, uint8_t* buffer,
                      int16_t size);                                          // IOM 8
intptr_t iom_default_ring(int16_t slot, int16_t port, int16_t direction);     // IOM 9
intptr_t iom_close(int16_t slot);                                             // IOM 10
intptr_t iom_output_mode(int16_t slot, int16_t port, int16_t mode);           // IOM 11
intptr_t iom_port_record(int16_t slot, int16_t port, int16_t direction);      // IOM 15
intptr_t iom_send_generated(int16_t slot, int16_t port, SendGeneratorFn generator,
                            const void* data, int32_t count, int16_t flag);   // IOM 18
intptr_t iom_register(IomDriver* driver);                                     // IOM 20
intptr_t iom_next_driver(int16_t kind, int16_t restart);                      // IOM 22
intptr_t iom_driver(int16_t index, const char* name);                         // IOM 23
intptr_t iom_unregister(IomDriver* driver);                                   // IOM 27

intptr_t send_packed(uint32_t message, int16_t flag);     // ServiceTable 7, IOM 25 slot 0
int32_t next_output_byte(IomPort* port);                  // ServiceTable 4

IomPort* find_output(int16_t slot, int16_t port);
IomPort* find_input(int16_t slot, int16_t port);
// Output port of a packed message's port byte (high nibble slot, low nibble index).
IomPort* output_of_port_byte(uint8_t portByte);
void reset_ports(IomDriver* driver);
// A send node back to the free list (one taken off a port's queue by a driver).
void free_send_node(SendNode* node);
// The 64 send nodes linked into the free list again (start-up).
void relink_send_nodes();
// Long system-exclusive sends pending on the devices of a driver's outputs are given up
// (port reset).
void abort_long_sends(IomDriver* driver);
void open_all_drivers();
void close_all_drivers();
// Empties the tables and registers the built-in drivers (first start-up).
void init_port_table();

// ---- input ----------------------------------------------------------------------------------

void feed_input_byte(IomPort* port, uint8_t byte);       // ServiceTable 3
void outside_byte(IomPort* port, uint8_t byte);          // the parser outside system exclusive
intptr_t iom_add_client(IomClient* client, int16_t value);                    // IOM 16
intptr_t iom_remove_client(int16_t key);                                      // IOM 17
intptr_t iom_input_bit(int16_t slot, int16_t port);                           // IOM 21
void clear_input_clients();
// The song position pointer handler of the clock sync (0xF2 with its two data bytes).
void set_song_position_handler(void (*handler)(uint8_t low, uint8_t high));
uint32_t deferred_sends_dropped();
// Stamps a port with the current position and time (internal loopback ports).
void stamp_port(IomPort* port);

// ---- clients -------------------------------------------------------------------------------

MemTable& mem_table();
intptr_t mem_register(MemClient* client);                                     // MEM 0
intptr_t mem_unregister(int16_t key);                                         // MEM 1
intptr_t mem_send(int16_t id, int32_t message, int32_t a, int32_t b);         // MEM 2
intptr_t mem_find(const char* name, int16_t unused);                          // MEM 3
void broadcast(int32_t code, int32_t a, int32_t b);
// The service table with its initial hooks (first registration) and again the cells of the
// drive, transport and spare hooks (whenever the time record is initialised).
void init_service_table();
void reset_hook_cells(bool withClick);

// The hooks' cells.
extern DriveHookFn drive_hook_cell;
extern TransportHookFn transport_hook_cell;
extern SpareHookFn spare_hook_cell;
extern ClickHookFn click_hook_cell;

// ---- tables ----------------------------------------------------------------------------------

using TableFn = void (*)();
TableFn* mem_function_table();   // 18 slots
TableFn* iom_function_table();   // 28 slots
TableFn* tm_function_table();    // 51 slots
TableFn* fast_send_table();      // 2 slots
TableFn* conversion_table();     // 10 slots

}  // namespace keld
