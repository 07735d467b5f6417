// MIDI input parsing and input clients.
//
// Every byte that arrives at an input port goes through one parser, on the thread that feeds
// the port. It keeps the raw stream in the port's input ring (for IOM 5), assembles channel
// messages (with running status) and system-exclusive chunks of seven data bytes, and hands
// them, stamped, to the input clients whose port mask holds the port's bit. Clock, song
// position and time-code bytes go to the sync handlers instead. The input filter (service
// table slot 14) sees every message first and may swallow it.

#include <cstring>

#include "platform/base/thread.h"
#include "realtime/keld32/internal.h"

namespace keld {
namespace {

PortLock g_clients_lock{};
CallOutGate g_clients_gate;

void (*g_song_position_handler)(uint8_t low, uint8_t high) = nullptr;

void ring_byte(IomPort* p, uint8_t byte)
{
    uint8_t* at = p->inWrite.load(std::memory_order_relaxed);
    if (p->inStart == nullptr || at == nullptr) return;
    uint8_t* next = at + 1 == p->inEnd ? p->inStart : at + 1;
    if (next == p->inRead.load(std::memory_order_acquire)) {   // full: never overwrite unread bytes
        p->inDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    *at = byte;
    p->inWrite.store(next, std::memory_order_release);
}

bool filter_swallows(uint32_t message, int32_t second, IomPort* p)
{
    void* slot = std::atomic_ref<void*>(mem_table().services[kServiceInputFilter]).load(std::memory_order_acquire);
    auto filter = reinterpret_cast<InputFilterFn>(slot);
    return filter != nullptr && filter(message, second, p) != 0;
}

// The clients whose mask holds the port's bit, copied so that the calls run unlocked.
int matching_clients(const IomPort* p, IomClient** out)
{
    SpinGuard guard(g_clients_lock);
    const IomTable& table = iom_table();
    int n = 0;
    for (int i = 0; i < table.clientCount; ++i)
        if ((table.clients[i]->portMask & p->inputBit) != 0) out[n++] = table.clients[i];
    return n;
}

bool any_client()
{
    SpinGuard guard(g_clients_lock);
    return iom_table().clientCount > 0;
}

void deliver_message(IomPort* p)
{
    uint32_t word = p->assembled & 0x00FFFFFFu;
    if (filter_swallows(word, p->timeStamp, p)) return;
    IomClient* clients[kInputClients];
    g_clients_gate.enter();
    const int n = matching_clients(p, clients);
    word |= static_cast<uint32_t>(static_cast<uint8_t>(p->inputId)) << 24;
    for (int i = 0; i < n; ++i)
        if (clients[i]->callback != nullptr)
            clients[i]->callback(static_cast<int32_t>(word), clients[i]->stampKind == 0 ? p->positionStamp : p->timeStamp, p);
    g_clients_gate.leave();
}

void deliver_chunk(IomPort* p)
{
    p->chunk[0] = static_cast<uint8_t>(p->inputId & 0x7F);
    if (!any_client()) return;
    uint32_t first, second;
    std::memcpy(&first, p->chunk, 4);
    std::memcpy(&second, p->chunk + 4, 4);
    if (filter_swallows(first, static_cast<int32_t>(second), p)) return;
    IomClient* clients[kInputClients];
    g_clients_gate.enter();
    const int n = matching_clients(p, clients);
    for (int i = 0; i < n; ++i)
        if (clients[i]->callback != nullptr) clients[i]->callback(static_cast<int32_t>(first), static_cast<int32_t>(second), p);
    g_clients_gate.leave();
}

void set_status(IomPort* p, uint8_t status) { p->assembled = (p->assembled & 0xFFFFFF00u) | status; }
uint8_t status_of(const IomPort* p) { return static_cast<uint8_t>(p->assembled); }
void set_data(IomPort* p, int number, uint8_t byte)
{
    const int shift = 8 * number;   // data 1 in byte 1, data 2 in byte 2
    p->assembled = (p->assembled & ~(0xFFu << shift)) | static_cast<uint32_t>(byte) << shift;
}

}  // namespace

void outside_byte(IomPort* p, uint8_t b);

namespace {

void sysex_byte(IomPort* p, uint8_t b)
{
    if (b < 0x80) {
        ring_byte(p, b);
        p->chunk[++p->chunkIndex] = b;
        if (p->chunkIndex == 7) {
            p->chunkIndex = 0;
            deliver_chunk(p);
        }
        return;
    }
    // 0xF7 ends the message; any other status ends it too and becomes the assembled status.
    // A channel status or a new 0xF0 then starts its message as it would outside (its data
    // count set, its byte in the ring), so that what follows is not misread.
    if (b != 0xF7) set_status(p, b);
    ring_byte(p, 0xF7);
    p->inSysex = 0;
    p->chunk[++p->chunkIndex] = 0xF7;
    deliver_chunk(p);
    if (b <= 0xEF || b == 0xF0) outside_byte(p, b);
}

void sync_byte(IomPort* p, uint8_t b)
{
    if (filter_swallows(static_cast<uint32_t>(b) << 24, p->timeStamp, p) || p->clockReceiver == 0) return;
    auto handler = reinterpret_cast<SyncByteFn>(
        std::atomic_ref<void*>(mem_table().services[kServiceClockInput]).load(std::memory_order_acquire));
    if (handler != nullptr) handler(b);
}

void system_common_data(IomPort* p, uint8_t b)
{
    const uint8_t status = status_of(p);
    if (filter_swallows(static_cast<uint32_t>(status) << 24 | static_cast<uint32_t>(b) << 16, p->timeStamp, p))
        return;
    if (status == 0xF1) {
        if (p->timecodeReceiver == 0) return;
        auto handler = reinterpret_cast<SyncByteFn>(
            std::atomic_ref<void*>(mem_table().services[kServiceQuarterFrame]).load(std::memory_order_acquire));
        if (handler != nullptr) handler(b);
    } else if (status == 0xF2) {
        ++p->dataReceived;
        if (p->dataReceived <= 2) set_data(p, p->dataReceived, b);
        if (p->dataReceived >= 2) {
            p->dataReceived = 0;
            if (p->clockReceiver != 0 && g_song_position_handler != nullptr)
                g_song_position_handler(static_cast<uint8_t>(p->assembled >> 8), static_cast<uint8_t>(p->assembled >> 16));
        }
    }
}

}  // namespace

namespace {
// Calls of each gate on this thread, so that a remover does not wait for itself.
struct OwnCalls {
    const CallOutGate* gate;
    int depth;
};
thread_local OwnCalls t_own_calls[4]{};
OwnCalls& own_calls(const CallOutGate* gate)
{
    for (OwnCalls& c : t_own_calls)
        if (c.gate == gate) return c;
    for (OwnCalls& c : t_own_calls)
        if (c.gate == nullptr) {
            c.gate = gate;
            return c;
        }
    return t_own_calls[0];
}
}  // namespace

void CallOutGate::enter()
{
    ++own_calls(this).depth;
    calls_.fetch_add(1, std::memory_order_acq_rel);
}

void CallOutGate::leave()
{
    calls_.fetch_sub(1, std::memory_order_acq_rel);
    --own_calls(this).depth;
}

void CallOutGate::wait_for_others()
{
    const int own = own_calls(this).depth;
    while (calls_.load(std::memory_order_acquire) > own) std::this_thread::yield();
}

void set_song_position_handler(void (*handler)(uint8_t low, uint8_t high)) { g_song_position_handler = handler; }

void stamp_port(IomPort* port)
{
    const TmTimeRecord& r = time_record();
    port->positionStamp = r.position;
    port->timeStamp = r.time;
}

void feed_input_byte(IomPort* p, uint8_t b)
{
    if (p == nullptr) return;
    SpinGuard guard(p->lock);
    if (p->inSysex != 0)
        sysex_byte(p, b);
    else
        outside_byte(p, b);
}

void outside_byte(IomPort* p, uint8_t b)
{
    if (b < 0x80) {
        if (status_of(p) < 0xF1) {
            ring_byte(p, b);
            ++p->dataReceived;
            set_data(p, p->dataReceived, b);
            if (p->dataReceived >= p->dataNeeded) {
                p->dataReceived = 0;
                deliver_message(p);
            }
        } else {
            system_common_data(p, b);
        }
        return;
    }
    if (b <= 0xEF) {
        ring_byte(p, b);
        p->assembled = b;
        p->dataReceived = 0;
        if ((b & 0xE0) == 0xC0) {
            p->dataNeeded = 1;
            p->assembled |= 0xFF0000u;
        } else {
            p->dataNeeded = 2;
        }
        return;
    }
    switch (b) {
    case 0xF0:
        ring_byte(p, b);
        p->chunk[0] = 0xF0;
        p->inSysex = 1;
        p->chunkIndex = 0;
        return;
    case 0xF1: case 0xF2: case 0xF3: case 0xF4: case 0xF5: case 0xF6: case 0xFD:
        set_status(p, b);
        p->dataReceived = 0;
        return;
    case 0xF8: case 0xFA: case 0xFB: case 0xFC:
        sync_byte(p, b);
        return;
    default:   // 0xF7, 0xF9, 0xFE, 0xFF
        return;
    }
}

intptr_t iom_add_client(IomClient* client, int16_t value)
{
    if (client == nullptr) return -1;
    SpinGuard guard(g_clients_lock);
    IomTable& table = iom_table();
    if (table.clientCount >= kInputClients) return -1;
    ++table.lastClientKey;
    client->key = table.lastClientKey;
    client->value = value;
    table.clients[table.clientCount++] = client;
    return client->key;
}

intptr_t iom_remove_client(int16_t key)
{
    {
        SpinGuard guard(g_clients_lock);
        IomTable& table = iom_table();
        int at = -1;
        for (int i = 0; i < table.clientCount; ++i)
            if (table.clients[i]->key == key) {
                at = i;
                break;
            }
        if (at < 0) return -1;
        for (int i = at; i + 1 < table.clientCount; ++i) table.clients[i] = table.clients[i + 1];
        table.clients[--table.clientCount] = nullptr;
    }
    g_clients_gate.wait_for_others();
    return 0;
}

void clear_input_clients()
{
    SpinGuard guard(g_clients_lock);
    IomTable& table = iom_table();
    for (IomClient*& c : table.clients) c = nullptr;
    table.clientCount = 0;
}

intptr_t iom_input_bit(int16_t slot, int16_t port)
{
    IomPort* p = find_input(slot, port);
    return p != nullptr ? static_cast<intptr_t>(p->inputBit) : -2;
}

intptr_t iom_read_byte(int16_t slot, int16_t port)
{
    IomPort* p = find_input(slot, port);
    if (p == nullptr) return -2;
    uint8_t* at = p->inRead.load(std::memory_order_relaxed);
    if (at == p->inWrite.load(std::memory_order_acquire)) return -1;
    const uint8_t byte = *at;
    p->inRead.store(at + 1 == p->inEnd ? p->inStart : at + 1, std::memory_order_release);
    return byte;
}

intptr_t iom_input_waiting(int16_t slot, int16_t port)
{
    IomPort* p = find_input(slot, port);
    if (p == nullptr) return -2;
    return p->inRead.load() == p->inWrite.load() ? -1 : 0;
}

}  // namespace keld
