// Clients and notifications, the service table, start-up and shut-down.
//
// A client registers a MemClient with MEM 0 and from then on receives every transport and
// setting change as a notification call, on the thread that caused it (timer-thread
// notifications come inside a tick: a callback must not block). The first registration
// builds the extension; the first active client starts it (tables, time record, timer thread,
// drivers) and the last active one to leave stops it. Keys and ids count up for the life of
// the library and are never reused.

#include <cstring>

#include "realtime/keld32/devices.h"
#include "realtime/keld32/internal.h"
#include "realtime/keld32/timing.h"
#include "realtime/keld32/lower_midi.h"
#include "realtime/keld32/mmc.h"
#include "realtime/keld32/settings.h"
#include "realtime/keldm32/keldm32.h"

namespace keld {

DriveHookFn drive_hook_cell = nullptr;
TransportHookFn transport_hook_cell = nullptr;
SpareHookFn spare_hook_cell = nullptr;
ClickHookFn click_hook_cell = nullptr;

namespace {

MemTable g_mem{};
PortLock g_mem_lock{};
CallOutGate g_mem_gate;
bool g_built = false;
bool g_started = false;

// The installed drive function: without external sync the target time moves 2 subframes per
// tick, plus 2 for every tick missed while the lock was held.
void default_drive()
{
    TmTimeRecord& r = time_record();
    if (r.lockedToTimecode != 0) {
        steer_to_timecode();
        return;
    }
    r.timecodeWatchdog = r.dropOutLimit;
    const int16_t missed = std::atomic_ref<int16_t>(r.missedTicks).exchange(0);
    r.targetTime += 2 + 2 * missed;
}

int32_t default_transport(int32_t, int32_t) { return 1; }
int32_t default_spare() { return -1; }
int32_t default_click(uint8_t) { return -1; }
int32_t default_filter(uint32_t, int32_t, IomPort*) { return 0; }

template <class Fn>
void store_cell(Fn& cell, Fn value) { std::atomic_ref<Fn>(cell).store(value, std::memory_order_release); }

bool same_name(const char* a, const char* b) { return std::strncmp(a, b, 32) == 0; }

// The static world, once: tables, built-in drivers, the MIDI devices and machine control.
void first_build()
{
    init_port_table();
    init_service_table();
    g_built = true;
    list_midi_devices();
    create_mmc_driver();
    set_input_poll(poll_device_inputs);
    library_entry_at_first_build();
}

void start_extension()
{
    g_mem.startingUp = 1;
    init_service_table();
    clear_input_clients();
    iom_table().lastClientKey = 0;
    for (int16_t& c : iom_table().cursor) c = 0;
    relink_send_nodes();
    use_lower_clock();
    init_time_record();
    time_record().prerollMs = read_preroll_setting();
    tm_frame_type(1);   // 25 fps; starts the timer thread
    open_all_drivers();
    // Type 0 first, so that 25 fps is applied again and the time-code drivers are told.
    time_record().frameType = 0;
    tm_frame_type(1);
    g_started = true;
    g_mem.startingUp = 0;
}

void stop_extension()
{
    g_mem.shuttingDown = 1;
    close_all_drivers();
    clear_input_clients();
    iom_table().lastClientKey = 0;
    timer_stop();
    // The lower library's service thread goes with the last client and comes back with the
    // next start-up.
    set_clock_word(nullptr);
    keldm::shutdown();
    g_started = false;
    g_mem.shuttingDown = 0;
}

// Copies the clients with a callback, so that the calls run without the table's lock.
int copy_clients(MemClient** out)
{
    SpinGuard guard(g_mem_lock);
    int n = 0;
    for (int i = 0; i < g_mem.count; ++i)
        if (g_mem.clients[i]->callback != nullptr) out[n++] = g_mem.clients[i];
    return n;
}

}  // namespace

MemTable& mem_table() { return g_mem; }

void* service(int slot) { return std::atomic_ref<void*>(g_mem.services[slot]).load(std::memory_order_acquire); }

void reset_hook_cells(bool withClick)
{
    store_cell(drive_hook_cell, &default_drive);
    store_cell(transport_hook_cell, &default_transport);
    store_cell(spare_hook_cell, &default_spare);
    if (withClick) store_cell(click_hook_cell, &default_click);
}

void init_service_table()
{
    void** s = g_mem.services;
    s[kServiceMemTable] = &g_mem;
    s[kServiceIomTable] = &iom_table();
    s[kServiceTimeRecord] = &time_record();
    s[kServiceFeedByte] = reinterpret_cast<void*>(&feed_input_byte);
    s[kServiceNextByte] = reinterpret_cast<void*>(&next_output_byte);
    s[kServiceClockInput] = reinterpret_cast<void*>(&clock_input);
    s[kServiceQuarterFrame] = reinterpret_cast<void*>(&quarter_frame_input);
    set_song_position_handler(song_position_input);
    s[kServiceSendPacked] = reinterpret_cast<void*>(&send_packed);
    s[kServiceDrivers] = iom_table().drivers;
    s[kServiceDriveHook] = &drive_hook_cell;
    s[kServiceTransportHook] = &transport_hook_cell;
    s[11] = nullptr;
    s[kServiceTasks] = task_array();
    s[kServiceSpareHook] = &spare_hook_cell;
    s[kServiceInputFilter] = reinterpret_cast<void*>(&default_filter);
    s[kServiceClickHook] = &click_hook_cell;
    reset_hook_cells(true);
}

void broadcast(int32_t code, int32_t a, int32_t b)
{
    MemClient* clients[kMemClients];
    g_mem_gate.enter();
    const int n = copy_clients(clients);
    for (int i = 0; i < n; ++i) clients[i]->callback(code, a, b);
    g_mem_gate.leave();
}

intptr_t mem_register(MemClient* client)
{
    if (client == nullptr) return -1;
    if (!g_built) first_build();
    if (!g_started && g_mem.startingUp == 0) start_extension();
    SpinGuard guard(g_mem_lock);
    if (g_mem.count >= kMemClients) return -1;
    ++g_mem.lastKey;
    client->key = g_mem.lastKey;
    client->removable = 0;
    client->registered = 1;
    ++g_mem.lastId;
    client->id = g_mem.lastId;
    int16_t same = 0;
    for (int i = 0; i < g_mem.count; ++i)
        if (same_name(g_mem.clients[i]->name, client->name)) ++same;
    client->sameNameCount = same;
    g_mem.clients[g_mem.count++] = client;
    if (client->passive == 0) {
        client->active = 1;
    } else {
        client->passive = 1;
        ++g_mem.passiveCount;
    }
    return client->key;
}

intptr_t mem_unregister(int16_t key)
{
    bool stop = false;
    {
        SpinGuard guard(g_mem_lock);
        int at = -1;
        for (int i = 0; i < g_mem.count; ++i)
            if (g_mem.clients[i]->key == key && g_mem.clients[i]->removable == 0) {
                at = i;
                break;
            }
        if (at < 0) return -1;
        const bool passive = g_mem.clients[at]->passive != 0;
        for (int i = at; i + 1 < g_mem.count; ++i) g_mem.clients[i] = g_mem.clients[i + 1];
        g_mem.clients[--g_mem.count] = nullptr;
        if (passive) --g_mem.passiveCount;
        stop = (g_mem.count == 0 || g_mem.count == g_mem.passiveCount) && g_mem.shuttingDown == 0 && g_started;
    }
    g_mem_gate.wait_for_others();
    if (stop) stop_extension();
    return 0;
}

intptr_t mem_send(int16_t id, int32_t message, int32_t a, int32_t b)
{
    if (id == 0) {
        broadcast(message, a, b);
        return 0;
    }
    MemClient* target = nullptr;
    g_mem_gate.enter();
    {
        SpinGuard guard(g_mem_lock);
        for (int i = 0; i < g_mem.count; ++i)
            if (g_mem.clients[i]->id == id) {
                target = g_mem.clients[i];
                break;
            }
    }
    if (target == nullptr || target->callback == nullptr) {
        g_mem_gate.leave();
        return -1;
    }
    target->callback(126, message, a);
    g_mem_gate.leave();
    return 0;
}

intptr_t mem_find(const char* name, int16_t)
{
    if (name == nullptr) return reinterpret_cast<intptr_t>(&g_mem);
    SpinGuard guard(g_mem_lock);
    for (int i = 0; i < g_mem.count; ++i)
        if (same_name(g_mem.clients[i]->name, name)) return reinterpret_cast<intptr_t>(g_mem.clients[i]);
    return -1;
}

}  // namespace keld
