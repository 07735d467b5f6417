// Drivers, ports and MIDI output.
//
// Every MIDI input and output is a driver slot and a port index; a driver brings an array of
// IomPort records (record i serves input i and output i). Senders write bytes into a port's
// output ring (packed messages with running status) or queue a send whose bytes a generator
// yields; the driver takes the bytes out again with next_output_byte.
//
// Each output operation runs under the port's recursive lock, so senders on client threads,
// the timer thread (click, sync) and the driver's taking never interleave. A send that arrives
// while the same thread is already inside a send to that port (an output-ready function that
// sends) goes to the deferred send queue and is sent when the outer send has finished. Rings
// never overwrite unread bytes: a byte that finds its ring full is dropped and counted.

#include <cstring>

#include "platform/base/thread.h"
#include "realtime/keld32/internal.h"
#include "realtime/keld32/timing.h"

namespace keld {
namespace {

IomTable g_iom{};
// Guards the free list of send nodes. It is taken while a port's lock is already held (queueing,
// emptying a queue), so code that holds it must not go on to take a port's lock.
PortLock g_nodes_lock{};

// Placeholders for the built-in slots 0, 1, 2, 5 and 6. Entry 0 also fills slots that
// iom_unregister vacates, so it can stand in several slots at once and its slot field does not
// tell which.
IomDriver g_no_device[5]{};
IomDriver g_timecode_driver{};
IomDriver g_clock_driver{};
IomDriver g_keld_driver{};
IomPort g_keld_ports[2]{};
uint8_t g_keld_in_rings[2][512];
uint8_t g_keld_out_ring[16];

constexpr char kNoDevice[] = "No Device";

// Deferred send queue: 256 entries, head and tail modulo 256.
struct DeferredSend {
    // Serves only the test whether this thread is still inside a send to that port; the drain
    // finds the destination again from the message's top byte.
    IomPort* port;
    uint32_t message;
    uint32_t zero;
};
DeferredSend g_deferred_sends[256];
// Both are read and changed under g_deferred_lock. Equal values mean an empty queue, so one of the
// 256 entries has to stay unused.
uint32_t g_deferred_head = 0, g_deferred_tail = 0;
PortLock g_deferred_lock{};
std::atomic<uint32_t> g_deferred_dropped{0};

// The test goes by name and takes a null slot as empty too, so a slot holding a placeholder and a
// slot with nothing in it are treated alike.
bool is_no_device(const IomDriver* driver)
{
    return driver == nullptr || std::strncmp(driver->name, kNoDevice, sizeof driver->name) == 0;
}

bool ring_empty(const IomPort* p) { return p->outWrite.load(std::memory_order_acquire) == p->outRead.load(std::memory_order_acquire); }

// Writes one byte to a ring; false (dropped and counted) when the ring is full or missing.
bool ring_put(std::atomic<uint8_t*>& write, uint8_t* start, uint8_t* end, const std::atomic<uint8_t*>& read,
              std::atomic<uint32_t>& dropped, uint8_t byte)
{
    // A relaxed load is enough for the writer's own index, because out_put is called with the
    // port's lock held and no second sender can move it.
    uint8_t* at = write.load(std::memory_order_relaxed);
    if (start == nullptr || at == nullptr) {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // One byte stays free so that a full ring differs from an empty one: a 16-byte ring holds 15
    // unread bytes.
    uint8_t* next = at + 1 == end ? start : at + 1;
    if (next == read.load(std::memory_order_acquire)) {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    *at = byte;
    // The release store comes after the byte is written, so a reader that sees the new index also
    // sees the byte.
    write.store(next, std::memory_order_release);
    return true;
}

void out_put(IomPort* p, uint8_t byte) { ring_put(p->outWrite, p->outStart, p->outEnd, p->outRead, p->outDropped, byte); }

// The output turns from idle to active: tell the driver.
void activate(IomPort* p, int16_t how)
{
    // Senders store their bytes or link their node before calling this, so the ready function
    // finds something to take. The state is set before that function runs; a nested activation
    // then returns here instead of calling it again.
    if (p->outputActive.load() != 0) return;
    p->outputActive.store(how);
    if (p->outputReady != nullptr) p->outputReady(p);
}

// Returns null when only one node is left, so of the 64 nodes 63 can be in use at once. Callers
// must handle null as a refused send.
SendNode* take_node()
{
    SpinGuard guard(g_nodes_lock);
    SendNode* node = g_iom.freeNodes;
    if (node == nullptr || node->next == nullptr) return nullptr;   // the last node stays
    g_iom.freeNodes = node->next;
    node->next = nullptr;
    return node;
}

void give_node(SendNode* node)
{
    SpinGuard guard(g_nodes_lock);
    node->next = g_iom.freeNodes;
    g_iom.freeNodes = node;
}

// Generator for plain data blocks. It walks the node's own pointer and count, so a block of 3
// yields three bytes and then -1 on each further call.
int16_t next_byte_of_data(SendNode* node)
{
    if (node->count <= 0) return -1;
    --node->count;
    return *node->data++;
}

void push_deferred(IomPort* p, uint32_t message)
{
    // Runs with the port's lock held, so the order is port lock first, queue lock second. The
    // drain must therefore release the queue lock before it sends.
    SpinGuard guard(g_deferred_lock);
    const uint32_t next = (g_deferred_tail + 1) % 256;
    if (next == g_deferred_head) {   // more than 255 waiting: the new one is dropped and counted
        g_deferred_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    g_deferred_sends[g_deferred_tail] = {p, message, 0};
    g_deferred_tail = next;
}

// send_packed drains at its end and the drain calls send_packed. This flag makes the inner drain
// return at once, so the outer loop picks up newly deferred entries without growing the stack.
thread_local bool t_draining = false;

// Sends the waiting entries, oldest first. An entry whose port this thread is still sending
// to waits (with everything behind it) for that send's own drain, so nothing is lost.
void drain_deferred()
{
    if (t_draining) return;
    t_draining = true;
    for (;;) {
        DeferredSend entry;
        {
            SpinGuard guard(g_deferred_lock);
            if (g_deferred_head == g_deferred_tail) break;
            entry = g_deferred_sends[g_deferred_head];
            const uint64_t self = plat::Thread::current_id();
            // Sending now would only defer the message again, behind later ones. The entry is left
            // at the head, which keeps the order, and the check precedes the pop so nothing has to
            // be put back.
            if (entry.port->lock.owner.load() == self && entry.port->sendNesting.load() > 0) break;
            g_deferred_head = (g_deferred_head + 1) % 256;
        }
        // Called with the queue lock released, since the send takes a port's lock. If the port has
        // closed since the entry was queued, send_packed finds no output and the message is gone.
        send_packed(entry.message, 1);
    }
    t_draining = false;
}

void feed_bytes(IomPort* p, const uint8_t* bytes, int count)
{
    // Stamped once for the whole run, so the bytes of one call are not stamped one by one.
    stamp_port(p);
    for (int i = 0; i < count; ++i) feed_input_byte(p, bytes[i]);
}

// Queues a generator send on an output, under the port's lock held by the caller (who drains
// the deferred send queue once the lock is left).
intptr_t queue_generated(IomPort* p, SendGeneratorFn generator, const void* data, int32_t count, int16_t flag)
{
    p->priorityFlag = flag;
    if (p->internalLoopback != 0) {
        stamp_port(p);
        // A loopback port has no driver taking bytes, so the generator is run to its end right
        // here. The node can live on the stack because nothing keeps it after the loop.
        SendNode node{nullptr, generator, static_cast<const uint8_t*>(data), count, nullptr, 0};
        for (int16_t v; (v = generator(&node)) >= 0;) feed_input_byte(p, static_cast<uint8_t>(v));
        return 0;
    }
    // Stays raised across activate, so a packed message sent from the ready function is deferred
    // and cannot land in the middle of this send.
    p->sendNesting.fetch_add(1);
    p->queueNesting.fetch_add(1);
    SendNode* node = take_node();
    if (node != nullptr) {
        node->generator = generator;
        // Only the pointer is kept, not a copy. The caller's data must stay in place and unchanged
        // until the generator has yielded its last byte.
        node->data = static_cast<const uint8_t*>(data);
        node->count = count;
        node->outStruct = nullptr;
        node->state = 0;
        if (p->queueTail != nullptr)
            p->queueTail->next = node;
        else
            p->queueHead = node;
        p->queueTail = node;
    }
    // Lowered before activate, so that a ready function which takes bytes at once may unlink and
    // free nodes that are used up.
    p->queueNesting.fetch_sub(1);
    if (node != nullptr) activate(p, 1);
    p->sendNesting.fetch_sub(1);
    // With no free node nothing was linked and the driver was not told; the caller gets -1 and may
    // try again later.
    return node != nullptr ? 0 : -1;
}

// Needs the port's lock. Each node goes back to the free list without its remaining bytes being
// sent.
void empty_queue(IomPort* p)
{
    while (SendNode* node = p->queueHead) {
        p->queueHead = node->next;
        give_node(node);
    }
    p->queueTail = nullptr;
}

void install_builtin(int slot, IomDriver& driver)
{
    driver.slot = static_cast<int16_t>(slot);
    g_iom.drivers[slot] = &driver;
}

// The port bits held by the inputs of the drivers in the table, leaving out `except`.
uint32_t input_bits_in_use(const IomDriver* except)
{
    uint32_t used = 0;
    for (int i = 0; i < g_iom.slotCount; ++i) {
        const IomDriver* d = g_iom.drivers[i];
        if (d == nullptr || d == except || is_no_device(d) || d->ports == nullptr) continue;
        for (int k = 0; k < d->inputs; ++k) used |= d->ports[k].inputBit;
    }
    return used;
}

// The lowest bit not in `used`; 0 when all 32 are taken.
uint32_t lowest_free_bit(uint32_t used) { return ~used & (used + 1); }

// Without removals the bits double per registered input; a removed driver's bits are free for
// the next one, so drivers that come and go never run into the loopback inputs' fixed bits.
void update_next_input_bit() { g_iom.nextInputBit = lowest_free_bit(input_bits_in_use(nullptr)); }

void name_driver(IomDriver& driver, const char* name)
{
    std::memset(driver.name, 0, sizeof driver.name);
    std::strncpy(driver.name, name, sizeof driver.name - 1);
}

}  // namespace

// Owner 0 means free. Only a thread itself stores its own id, so finding it there proves that this
// thread holds the lock, and depth can be a plain integer because only the holder touches it.
void spin_lock(PortLock& lock)
{
    const uint64_t self = plat::Thread::current_id();
    if (lock.owner.load(std::memory_order_acquire) == self) {
        ++lock.depth;
        return;
    }
    uint64_t expected = 0;
    while (!lock.owner.compare_exchange_weak(expected, self, std::memory_order_acquire, std::memory_order_relaxed)) {
        // A failed exchange writes the present owner into expected. Without this reset the next
        // try could match that owner and take a lock that is still held.
        expected = 0;
        std::this_thread::yield();
    }
    lock.depth = 1;
}

void spin_unlock(PortLock& lock)
{
    // Each spin_lock needs its own spin_unlock on the same thread; after two entries the first
    // unlock leaves depth 1 and the lock stays held.
    if (--lock.depth == 0) lock.owner.store(0, std::memory_order_release);
}

IomTable& iom_table() { return g_iom; }

// Null covers a bad slot, a closed driver and a port beyond the driver's outputs. Callers report
// it as -2, so a closed driver looks the same as a missing one.
IomPort* find_output(int16_t slot, int16_t port)
{
    if (slot < 0 || slot >= g_iom.slotCount || port < 0) return nullptr;
    IomDriver* d = g_iom.drivers[slot];
    if (d == nullptr || d->open.load() == 0 || d->ports == nullptr || port >= d->outputs) return nullptr;
    return &d->ports[port];
}

IomPort* find_input(int16_t slot, int16_t port)
{
    if (slot < 0 || slot >= g_iom.slotCount || port < 0) return nullptr;
    IomDriver* d = g_iom.drivers[slot];
    if (d == nullptr || d->open.load() == 0 || d->ports == nullptr || port >= d->inputs) return nullptr;
    return &d->ports[port];
}

// The high nibble is the slot and the low nibble the port: 0x31 is slot 3, output 1.
IomPort* output_of_port_byte(uint8_t portByte) { return find_output(portByte >> 4, portByte & 0x0F); }

void free_send_node(SendNode* node)
{
    if (node != nullptr) give_node(node);
}

void relink_send_nodes()
{
    // init_port_table calls this with the lock already held, which works because the lock is
    // recursive.
    SpinGuard guard(g_nodes_lock);
    for (int i = 0; i < kSendNodes; ++i) g_iom.nodes[i].next = i + 1 < kSendNodes ? &g_iom.nodes[i + 1] : nullptr;
    g_iom.freeNodes = &g_iom.nodes[0];
}

// The driver's slot must be set first, as the port ids are built from it: slot 7, port 1 gives
// 113. Whatever rings the ports hold now become the defaults that iom_default_ring restores.
void reset_ports(IomDriver* driver)
{
    if (driver == nullptr || driver->ports == nullptr) return;
    abort_long_sends(driver);
    for (int i = 0; i < driver->inputs; ++i) {
        IomPort* p = &driver->ports[i];
        p->inSysex = 0;
        p->dataReceived = 0;
        p->dataNeeded = 2;
        p->inWrite.store(p->inStart);
        p->inRead.store(p->inStart);
        p->defaultInStart = p->inStart;
        p->defaultInEnd = p->inEnd;
        p->inputId = static_cast<int16_t>(driver->slot * 16 + i);
        p->assembled = 0x90;   // running status note-on until a status byte comes
    }
    for (int i = 0; i < driver->outputs; ++i) {
        IomPort* p = &driver->ports[i];
        // A sender or the driver may be working on this output, so its rings, queue and counters
        // are reset as one step under the lock.
        SpinGuard guard(p->lock);
        p->outputActive.store(0);
        p->longBlockOpen.store(0);
        p->servingQueue = 0;
        p->runningStatus = 0;
        empty_queue(p);
        p->outWrite.store(p->outStart);
        p->outRead.store(p->outStart);
        p->defaultOutStart = p->outStart;
        p->defaultOutEnd = p->outEnd;
        p->outputId = static_cast<int16_t>(driver->slot * 16 + i);
        p->sendNesting.store(0);
        p->queueNesting.store(0);
    }
}

void init_port_table()
{
    // Must come before the table is wiped: the queued nodes live inside the table, and ports that
    // still pointed to them would hold cleared nodes.
    for (int i = 0; i < kDriverSlots; ++i)
        if (IomDriver* d = g_iom.drivers[i]) reset_ports(d);
    {
        SpinGuard guard(g_nodes_lock);
        const SendPackedFn packed = send_packed;
        std::memset(static_cast<void*>(&g_iom), 0, sizeof g_iom);
        g_iom.sendPacked = packed;
        g_iom.sendGenerated = iom_send_generated;
        relink_send_nodes();
    }
    g_iom.slotCount = 8;
    g_iom.nextInputBit = 1;
    for (IomDriver& d : g_no_device) name_driver(d, kNoDevice);
    install_builtin(0, g_no_device[0]);
    install_builtin(1, g_no_device[1]);
    install_builtin(2, g_no_device[2]);
    install_builtin(5, g_no_device[3]);
    install_builtin(6, g_no_device[4]);

    name_driver(g_timecode_driver, "MIDI Timecode");
    g_timecode_driver.id = 11;
    g_timecode_driver.timecodeSource = 1;
    g_timecode_driver.open.store(1);
    install_builtin(3, g_timecode_driver);

    name_driver(g_clock_driver, "MIDI Clock");
    g_clock_driver.id = 12;
    g_clock_driver.clockSource = 1;
    g_clock_driver.open.store(1);
    install_builtin(4, g_clock_driver);
    install_sync_drivers(g_timecode_driver, g_clock_driver);

    name_driver(g_keld_driver, "KELD");
    g_keld_driver.id = 15;
    g_keld_driver.hasPorts = 1;
    g_keld_driver.inputs = 2;
    g_keld_driver.outputs = 2;
    g_keld_driver.ports = g_keld_ports;
    for (int i = 0; i < 2; ++i) {
        IomPort& p = g_keld_ports[i];
        p.inStart = g_keld_in_rings[i];
        p.inEnd = g_keld_in_rings[i] + sizeof g_keld_in_rings[i];
        p.outStart = g_keld_out_ring;
        p.outEnd = g_keld_out_ring + sizeof g_keld_out_ring;
        // Bits 16 and 17 are fixed for the two loopback inputs, while registered drivers get their
        // bits from bit 0 upward.
        p.inputBit = 0x10000u << i;
        p.internalLoopback = 1;
    }
    g_keld_driver.open.store(1);
    install_builtin(7, g_keld_driver);
    // Needs install_builtin first, which sets the slot number, and the ring pointers above, which
    // it copies into the write and read indices.
    reset_ports(&g_keld_driver);
}

void open_all_drivers()
{
    for (int i = 0; i < g_iom.slotCount; ++i) iom_open(static_cast<int16_t>(i));
}

void close_all_drivers()
{
    for (int i = 0; i < g_iom.slotCount; ++i) iom_close(static_cast<int16_t>(i));
}

intptr_t iom_open(int16_t slot)
{
    if (slot < 0 || slot >= g_iom.slotCount) return -2;
    IomDriver* d = g_iom.drivers[slot];
    // An open driver is left alone, so opening twice neither calls openFn again nor throws away
    // bytes that are waiting.
    if (is_no_device(d) || d->open.load() != 0) return 0;
    if (d->openFn != nullptr) d->openFn(d);
    d->open.store(1);
    // Comes after openFn, so rings that openFn put into the port records are the ones the indices
    // and defaults are set to.
    reset_ports(d);
    return 0;
}

intptr_t iom_close(int16_t slot)
{
    if (slot < 0 || slot >= g_iom.slotCount) return -2;
    IomDriver* d = g_iom.drivers[slot];
    if (is_no_device(d)) return 0;
    // The driver's own close function runs while its ports can still be found. The queued nodes
    // are freed next, and clearing open last makes find_input and find_output refuse the slot.
    if (d->closeFn != nullptr) d->closeFn(d);
    reset_ports(d);
    d->open.store(0);
    return 0;
}

intptr_t iom_register(IomDriver* driver)
{
    if (driver == nullptr) return -1;
    int slot = -1;
    if (driver->id >= 8 && driver->id <= 15) {
        // A fixed id always claims its slot, whichever drivers came and went before: the port
        // bytes a song stores name the slot.
        slot = driver->id - 8;
    } else {
        // The search starts at 8, leaving slots 0 to 7 to the fixed ids. A vacated slot is used
        // again before the table grows, up to kDriverSlots.
        for (int i = 8; i < g_iom.slotCount && slot < 0; ++i)
            if (is_no_device(g_iom.drivers[i])) slot = i;
        if (slot < 0) {
            if (g_iom.slotCount >= kDriverSlots) return -1;
            slot = g_iom.slotCount++;
        }
    }
    driver->slot = static_cast<int16_t>(slot);
    g_iom.drivers[slot] = driver;
    reset_ports(driver);
    if (driver->ports != nullptr) {
        // The driver is already in the table here, so it is left out; otherwise bits from an
        // earlier registration of the same record would count as taken.
        uint32_t used = input_bits_in_use(driver);
        for (int i = 0; i < driver->inputs; ++i) {
            // With bits 0, 1 and 3 used (binary 1011), adding 1 gives 1100, and masking with the
            // inverted value leaves 0100, which is bit 2.
            driver->ports[i].inputBit = lowest_free_bit(used);
            used |= driver->ports[i].inputBit;
        }
    }
    update_next_input_bit();
    // With no client registered the driver stays closed until iom_open or open_all_drivers is
    // called.
    if (mem_table().count > 0) iom_open(static_cast<int16_t>(slot));
    return 0;
}

intptr_t iom_unregister(IomDriver* driver)
{
    for (int i = 0; i < g_iom.slotCount; ++i)
        if (g_iom.drivers[i] == driver && driver != nullptr && !is_no_device(driver)) {
            // The placeholder keeps the table without gaps and the other drivers in their slots;
            // slotCount does not shrink.
            g_iom.drivers[i] = &g_no_device[0];
            update_next_input_bit();
            return 0;
        }
    return -2;
}

intptr_t iom_next_driver(int16_t kind, int16_t restart)
{
    // Kind 2 and the plain listing share the third cursor, so running both at once makes each skip
    // entries.
    int16_t& cursor = g_iom.cursor[kind == 0 ? 0 : kind == 1 ? 1 : 2];
    if (restart != 0) cursor = 0;
    // The cursor moves past each driver looked at and stays at the end, so calls keep returning -2
    // until one restarts the listing or a slot is added.
    while (cursor < g_iom.slotCount) {
        IomDriver* d = g_iom.drivers[cursor++];
        if (d == nullptr) continue;
        const bool fits = kind == 0 ? d->hasPorts != 0 : kind == 1 ? d->clockSource != 0
                        : kind == 2 ? d->timecodeSource != 0 : true;
        if (fits) return reinterpret_cast<intptr_t>(d);
    }
    return -2;
}

intptr_t iom_driver(int16_t index, const char* name)
{
    if (index >= 0) {
        if (index >= g_iom.slotCount || g_iom.drivers[index] == nullptr) return -2;
        return reinterpret_cast<intptr_t>(g_iom.drivers[index]);
    }
    if (name == nullptr) return -2;
    for (int i = 0; i < g_iom.slotCount; ++i)
        if (IomDriver* d = g_iom.drivers[i]; d != nullptr && std::strncmp(d->name, name, 32) == 0)
            return reinterpret_cast<intptr_t>(d);
    return -2;
}

intptr_t iom_port_record(int16_t slot, int16_t port, int16_t direction)
{
    IomPort* p = direction == 0 ? find_input(slot, port) : find_output(slot, port);
    return p != nullptr ? reinterpret_cast<intptr_t>(p) : -2;
}

intptr_t iom_send_byte(int16_t slot, int16_t port, int16_t byte)
{
    IomPort* p = find_output(slot, port);
    if (p == nullptr) return -2;
    const uint8_t b = static_cast<uint8_t>(byte);
    {
        SpinGuard guard(p->lock);
        if (p->longBlockOpen.load() != 0) return -3;
        if (p->internalLoopback != 0 && b < 0xF8) {
            feed_bytes(p, &b, 1);
            return 0;
        }
        out_put(p, b);
        p->lastSent = b;
        activate(p, 0x80);
    }
    return 0;
}

intptr_t send_packed(uint32_t message, int16_t flag)
{
    // The top byte names the port and the rest are status, data 1 and data 2, lowest first:
    // 0x31643C90 sends 90 3C 64 to slot 3, output 1.
    IomPort* p = output_of_port_byte(static_cast<uint8_t>(message >> 24));
    if (p == nullptr) return -2;
    intptr_t result = 0;
    {
        SpinGuard guard(p->lock);
        p->priorityFlag = flag;
        // The port's lock is held, so a count above 1 means this same thread is inside an outer
        // send. The result 0 then says only that the message was handed to the deferred queue.
        if (p->sendNesting.fetch_add(1) + 1 > 1) {
            push_deferred(p, message);
            p->sendNesting.fetch_sub(1);
            return 0;
        }
        const uint8_t bytes[3] = {static_cast<uint8_t>(message), static_cast<uint8_t>(message >> 8),
                                  static_cast<uint8_t>(message >> 16)};
        if (p->internalLoopback != 0) {
            // A data byte of 0x80 or more marks the end of a shorter message. The parser gets the
            // status byte each time, as running status is left to the output ring.
            int count = 1;
            while (count < 3 && bytes[count] < 0x80) ++count;
            feed_bytes(p, bytes, count);
        } else {
            p->lastSent = message;
            if (p->longBlockOpen.load() != 0) {
                result = -3;
            } else {
                const uint8_t status = bytes[0];
                // Clearing the stored status forces the status byte out below, since it cannot
                // equal 0 for a real message.
                if (p->outputMode == 1 || status >= 0xF0) p->runningStatus = 0;
                // Two note-ons in a row, 90 3C 64 and 90 40 64, go into the ring as 90 3C 64 40
                // 64.
                if (status != p->runningStatus) {
                    out_put(p, status);
                    // Only channel messages carry a running status.
                    p->runningStatus = status < 0xF0 && p->outputMode != 1 ? status : 0;
                }
                if (bytes[1] < 0x80) {
                    out_put(p, bytes[1]);
                    if (bytes[2] < 0x80) out_put(p, bytes[2]);
                }
                activate(p, 0x80);
            }
        }
        p->sendNesting.fetch_sub(1);
    }
    // Runs after the guard's block, so the entries are sent without this port's lock being held by
    // this call.
    drain_deferred();
    return result;
}

intptr_t iom_send_message(int16_t slot, int16_t port, int16_t status, int16_t data1, int16_t data2)
{
    if (find_output(slot, port) == nullptr) return -2;
    const uint32_t message = static_cast<uint8_t>(status) | static_cast<uint32_t>(static_cast<uint8_t>(data1)) << 8 |
                             static_cast<uint32_t>(static_cast<uint8_t>(data2)) << 16 |
                             static_cast<uint32_t>((slot * 16 + port) & 0xFF) << 24;
    return send_packed(message, 1);
}

// The long block's state is checked and changed under the port's lock, in one step with the
// send; a refused call (no data to send, no free send node) leaves the port as it was.
intptr_t iom_send_block(int16_t slot, int16_t port, const uint8_t* data, int16_t count16, int16_t count2_16)
{
    IomPort* p = find_output(slot, port);
    if (p == nullptr) return -2;
    // Counts are read as unsigned, so a 16-bit -1 means 65535 bytes.
    const int32_t count = static_cast<uint16_t>(count16), count2 = static_cast<uint16_t>(count2_16);
    intptr_t result = 0;
    {
        SpinGuard guard(p->lock);
        const bool open = p->longBlockOpen.load() != 0;
        // A non-zero count is a complete block; a zero count with a non-zero count2 is a piece of
        // a long one. So (0, 100) opens and sends 100 bytes, (0, 50) adds 50, and (0, 0) closes
        // it.
        if (open && count != 0) return -3;
        if (open && count2 == 0) {
            p->longBlockOpen.store(0);
            return 0;
        }
        if (!open && count == 0 && count2 == 0) return 0;
        // Tested only after the closing call has returned, because closing needs no data.
        if (data == nullptr) return -1;
        const int32_t n = count != 0 ? count : count2;
        if (p->internalLoopback != 0)
            feed_bytes(p, data, n);
        else
            result = queue_generated(p, next_byte_of_data, data, n, 1);
        if (result == 0 && !open && count == 0) p->longBlockOpen.store(1);
    }
    drain_deferred();
    return result;
}

intptr_t iom_send_generated(int16_t slot, int16_t port, SendGeneratorFn generator, const void* data, int32_t count,
                            int16_t flag)
{
    IomPort* p = find_output(slot, port);
    if (p == nullptr) return -2;
    if (generator == nullptr) return -1;
    intptr_t result = 0;
    {
        SpinGuard guard(p->lock);
        // A queued send would end up between the pieces of the open long block, so it is refused
        // with -3.
        if (p->longBlockOpen.load() != 0) return -3;
        result = queue_generated(p, generator, data, count, flag);
    }
    drain_deferred();
    return result;
}

// A driver should keep taking until this returns -1. Only then does the output go idle, and only
// an idle output makes the next send call outputReady again.
int32_t next_output_byte(IomPort* p)
{
    if (p == nullptr) return -1;
    SpinGuard guard(p->lock);
    if (p->outputActive.load() == 0) {
        if (ring_empty(p) && p->queueHead == nullptr) return -1;
        p->outputActive.store(0x80);
    }
    // The ring goes first; the queue is started only at a moment when the ring is empty.
    if (p->servingQueue == 0 && ring_empty(p)) {
        if (p->queueHead == nullptr) {
            p->outputActive.store(0);
            return -1;
        }
        // Queued bytes bring their own status bytes, so the next packed message must send its
        // status in full.
        p->runningStatus = 0;
        p->servingQueue = 1;
    }
    if (p->servingQueue != 0) {
        while (SendNode* node = p->queueHead) {
            if (node->state == 0 && node->generator != nullptr) {
                const int16_t v = node->generator(node);
                if (v >= 0) return v;
            }
            // While a send is being linked, the used-up node must stay as the tail it may be
            // linked behind. It is marked done, and a later call unlinks it.
            if (p->queueNesting.load() > 0) {
                node->state = 1;
                p->outputActive.store(0);
                return -1;
            }
            p->queueHead = node->next;
            if (p->queueHead == nullptr) p->queueTail = nullptr;
            // State 2 means a device still holds the node, so it is taken off the queue here but
            // not given back to the free list.
            if (node->state != 2) give_node(node);
        }
        // Reached only when the whole queue is used up, so messages put into the ring meanwhile
        // wait behind every queued send.
        p->servingQueue = 0;
        if (ring_empty(p)) {
            p->outputActive.store(0);
            return -1;
        }
    }
    uint8_t* at = p->outRead.load(std::memory_order_relaxed);
    const uint8_t byte = *at;
    p->outRead.store(at + 1 == p->outEnd ? p->outStart : at + 1, std::memory_order_release);
    // send_packed writes a whole message under the lock, so an emptied ring is the end of that
    // message and a queued send can start without splitting it.
    if (ring_empty(p) && p->queueHead != nullptr) {
        p->runningStatus = 0;
        p->servingQueue = 1;
    }
    return byte;
}

intptr_t iom_output_state(int16_t slot, int16_t port)
{
    IomPort* p = find_output(slot, port);
    if (p == nullptr) return -2;
    // The busy test comes first, so an open long block whose bytes are still going out reports -1,
    // and -3 once the output is idle.
    if (p->outputActive.load() != 0) return -1;
    if (p->longBlockOpen.load() != 0) return -3;
    return 0;
}

intptr_t iom_bytes_waiting(int16_t slot, int16_t port, int16_t direction)
{
    if (direction == 0) {
        IomPort* p = find_input(slot, port);
        if (p == nullptr) return -2;
        const uint8_t* w = p->inWrite.load();
        const uint8_t* r = p->inRead.load();
        // When the write index has wrapped, the two pieces are added: in a 512-byte ring with read
        // at 500 and write at 10, that is 12 + 10 = 22.
        return w >= r ? w - r : (p->inEnd - r) + (w - p->inStart);
    }
    IomPort* p = find_output(slot, port);
    if (p == nullptr) return -2;
    SpinGuard guard(p->lock);
    // While a send is queued, the answer is the first node's remaining count plus 1, so it is not
    // 0 even for a node with no data left; bytes in the ring are not added.
    if (p->queueHead != nullptr) return p->queueHead->count + 1;
    const uint8_t* w = p->outWrite.load();
    const uint8_t* r = p->outRead.load();
    return w >= r ? w - r : (p->outEnd - r) + (w - p->outStart);
}

intptr_t iom_set_ring(int16_t slot, int16_t port, int16_t direction, uint8_t* buffer, int16_t size16)
{
    const int32_t size = static_cast<uint16_t>(size16);
    if (direction == 0) {
        IomPort* p = find_input(slot, port);
        if (p == nullptr) return -2;
        // Two bytes is the least that works, as one byte of a ring always stays free.
        if (buffer == nullptr || size < 2) return -1;
        SpinGuard guard(p->lock);
        p->inStart = buffer;
        p->inEnd = buffer + size;
        // Both indices go to the start, so input that was not yet read is dropped with the old
        // ring.
        p->inWrite.store(buffer);
        p->inRead.store(buffer);
        return 0;
    }
    IomPort* p = find_output(slot, port);
    if (p == nullptr) return -2;
    if (buffer == nullptr || size < 2) return -1;
    SpinGuard guard(p->lock);
    // An output ring is changed only while idle; otherwise bytes still to be taken would be lost.
    // The caller keeps its old ring and gets -1.
    if (p->outputActive.load() != 0 || p->longBlockOpen.load() != 0) return -1;
    p->outStart = buffer;
    p->outEnd = buffer + size;
    p->outWrite.store(buffer);
    p->outRead.store(buffer);
    p->servingQueue = 0;
    return 0;
}

intptr_t iom_default_ring(int16_t slot, int16_t port, int16_t direction)
{
    IomPort* p = direction == 0 ? find_input(slot, port) : find_output(slot, port);
    if (p == nullptr) return -2;
    uint8_t* start = direction == 0 ? p->defaultInStart : p->defaultOutStart;
    uint8_t* end = direction == 0 ? p->defaultInEnd : p->defaultOutEnd;
    // The size passes through 16 bits and is read back as unsigned, so rings above 32767 bytes
    // survive the cast. A port without a default ring gives size 0 and is refused with -1.
    return iom_set_ring(slot, port, direction, start, static_cast<int16_t>(end - start));
}

intptr_t iom_output_mode(int16_t slot, int16_t port, int16_t mode)
{
    IomPort* p = find_output(slot, port);
    if (p == nullptr) return -2;
    SpinGuard guard(p->lock);
    // A mode of 2 or more changes nothing and returns the present mode; lower values are stored as
    // given.
    if (mode < 2) {
        p->outputMode = mode;
        return 0;
    }
    return p->outputMode;
}

uint32_t deferred_sends_dropped() { return g_deferred_dropped.load(); }

}  // namespace keld
