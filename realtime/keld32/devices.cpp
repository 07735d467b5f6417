// MIDI devices over the lower library: the listing, the device drivers, output to the shared
// rings (whole messages and system exclusive), the long-send hand-shake and the input poll.

#include "realtime/keld32/devices.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/midi/midi.h"
#include "realtime/keld32/internal.h"
#include "realtime/keld32/lower_midi.h"
#include "realtime/keld32/settings.h"
#include "realtime/keldm32/keldm32.h"

namespace keld {
namespace {

constexpr int kMaxBlocksPerDirection = 6;
// The pending lists are indexed by lower device number, so a long send for a device numbered 128
// or higher has no list and is freed unsent in sysex_to_device.
constexpr int kPendingDevices = 128;
constexpr int kShortLimit = 17;            // fewer bytes than this go as one short record
// A queued send with this count does not know its length; the generator has to run to show whether
// it is short.
constexpr int32_t kUnknownLength = 0x7FFFFF;
// Places of an order key looked at: a damaged "Total" must not keep the listing busy.
constexpr int32_t kMaxOrderPlaces = 1024;

// One listed device, kept only until make_blocks copies it into a port. The number is the device's
// index in the platform's own list, not its place in this one.
struct DeviceEntry {
    char name[32];
    uint16_t number;
    // 1 or 0 for outputs and 2 or 0 for inputs, as device_caps decides. device_open passes the
    // matching bit on to the lower library.
    uint16_t kind;
};

// One driver's memory: the driver, its ports, each port's own input and output ring, and the
// device records.
struct DeviceBlock {
    // The driver points at the ports, and the ports point at the rings and records of the same
    // block, so a block must stay at one address while it is in use.
    IomDriver driver{};
    IomPort ports[kDevicePortsPerDriver]{};
    uint8_t rings[kDevicePortsPerDriver][2][kDevicePortRing]{};
    DeviceRecord records[kDevicePortsPerDriver]{};
};

// Held by pointer, so that a growing vector does not move the blocks whose driver addresses were
// given to iom_register.
std::vector<std::unique_ptr<DeviceBlock>> g_blocks;
bool g_listed = false;

// Guards the two port tables, the counts of open ports and the ring pointer of each input's
// record. The output records are changed under their port's lock instead.
PortLock g_tables_lock{};
IomPort* g_inputs[kMaxDeviceEntries]{};
IomPort* g_outputs[kMaxDeviceEntries]{};
// Upper bound of the poll's loop. It only rises: a closed input leaves a null entry, which the
// poll skips.
int g_highest_input = -1;
int g_open_inputs = 0;
int g_open_outputs = 0;

// Sends handed to a device, waiting for its out-structure, oldest first.
struct PendingList {
    // The send whose bytes are being handed over; the ones behind it wait until it is freed.
    SendNode* head;
    SendNode* tail;
};
PendingList g_pending[kPendingDevices]{};
PortLock g_pending_lock{};
// Sends in all the lists (changed under g_pending_lock): the timer's step looks at none of the
// lists while it is 0, which it is but for a system exclusive send under way.
std::atomic<int32_t> g_pending_sends{0};
// Lets one thread at a time do the long-send step of the poll; a second one passes it by instead
// of waiting.
std::atomic<bool> g_step_running{false};

// The platform calls and the three setting sections for one direction, so that one listing routine
// serves both.
struct Direction {
    bool output;
    // Holds "Total" and the keys "0", "1" and so on, each with a product name. The other two
    // sections use the product name itself as key: a non-zero number hides the device, a text
    // replaces the name shown.
    const char* order;
    const char* inactive;
    const char* names;
};
constexpr Direction kOutputs{true, "Output Order", "Inactive Outputs", "Output Names"};
constexpr Direction kInputs{false, "Input Order", "Inactive Inputs", "Input Names"};

// A device's product name and kind; false when its capabilities cannot be read or the device
// is one that is never listed.
bool device_caps(const Direction& d, uint32_t number, std::string& name, uint16_t& kind, bool& listed)
{
    // Stays apart from the return value: a device can have readable capabilities and still be one
    // that add_entry must leave out.
    listed = true;
    if (d.output) {
        plat::midi::OutCaps caps;
        if (!plat::midi::out_caps(number, caps)) return false;
        name = caps.name;
        if (caps.mid == 21 && caps.pid == 0) listed = false;
        // Needs both cache support and one of the two low technology bits: technology 5 gives 5 &
        // 3 = 1 and so kind 1, technology 4 gives 0 and so kind 0.
        kind = (caps.support & plat::midi::kSupportCache) != 0 && (caps.technology & 3) != 0 ? 1 : 0;
    } else {
        plat::midi::InCaps caps;
        if (!plat::midi::in_caps(number, caps)) return false;
        name = caps.name;
        kind = caps.mid == 24 && caps.pid == 39 ? 2 : 0;
    }
    // Cut here, before the name is compared with an order place or used as a setting key, so that
    // every step of the listing works with the same text.
    if (name.size() > plat::midi::kMaxNameBytes) name.resize(plat::midi::kMaxNameBytes);
    return true;
}

uint32_t device_count(const Direction& d) { return d.output ? plat::midi::out_count() : plat::midi::in_count(); }

void add_entry(std::vector<DeviceEntry>& entries, const char* shown, uint32_t number, uint16_t kind, bool listed)
{
    // Drops the device silently. The number is checked as well as the list's size because it later
    // indexes g_inputs and g_outputs.
    if (!listed || entries.size() >= kMaxDeviceEntries || number >= kMaxDeviceEntries) return;
    DeviceEntry e{};
    // The entry starts zeroed and at most 31 bytes are copied, so the name always ends in a zero.
    std::strncpy(e.name, shown, sizeof e.name - 1);
    e.number = static_cast<uint16_t>(number);
    e.kind = kind;
    entries.push_back(e);
}

bool has_name(const std::vector<DeviceEntry>& entries, const char* name)
{
    for (const DeviceEntry& e : entries)
        if (std::strncmp(e.name, name, sizeof e.name) == 0) return true;
    return false;
}

bool has_number(const std::vector<DeviceEntry>& entries, uint32_t number)
{
    for (const DeviceEntry& e : entries)
        if (e.number == number) return true;
    return false;
}

// Lists in two passes: first the devices named by the order setting, in that order, then the rest
// in the platform's order. With devices A, B, C and an order of B, A the result is B, A, C.
std::vector<DeviceEntry> list_direction(const Direction& d)
{
    std::vector<DeviceEntry> entries;
    const uint32_t count = device_count(d);
    std::string product;
    uint16_t kind = 0;
    bool listed = true;
    char shown[33];
    // Without a "Total" the first pass does nothing, and the devices come in the platform's order.
    int32_t total = read_setting_number(d.order, "Total", -1);
    if (total > kMaxOrderPlaces) total = kMaxOrderPlaces;
    for (int32_t i = 0; i < total; ++i) {
        char place[16], wanted[33];
        std::snprintf(place, sizeof place, "%d", static_cast<int>(i));
        read_setting_text(d.order, place, "-", wanted, sizeof wanted);
        int found = -1;
        // Stops at the first device with the wanted product name, so two places with the same name
        // find the same number and the second is dropped below.
        for (uint32_t n = 0; n < count && found < 0; ++n)
            if (device_caps(d, n, product, kind, listed) && product == wanted) found = static_cast<int>(n);
        // A place naming a device listed already would give two ports on one device's rings.
        if (found < 0 || has_number(entries, static_cast<uint32_t>(found))) continue;
        if (!device_caps(d, static_cast<uint32_t>(found), product, kind, listed)) continue;
        if (read_setting_number(d.inactive, product.c_str(), 0) != 0) continue;
        read_setting_text(d.names, product.c_str(), product.c_str(), shown, sizeof shown);
        add_entry(entries, shown, static_cast<uint32_t>(found), kind, listed);
    }
    for (uint32_t n = 0; n < count; ++n) {
        if (!device_caps(d, n, product, kind, listed)) continue;
        read_setting_text(d.names, product.c_str(), product.c_str(), shown, sizeof shown);
        // The name test keeps devices placed by the first pass from being listed again. It
        // compares shown names, so of two devices shown alike this pass adds only the first.
        if (read_setting_number(d.inactive, product.c_str(), 0) != 0 || has_name(entries, shown)) continue;
        add_entry(entries, shown, n, kind, listed);
    }
    return entries;
}

// Declared ahead because make_blocks stores these functions in each driver it builds.
void device_open(IomDriver* driver);
void device_close(IomDriver* driver);
void device_spare(IomDriver*) {}
void device_output_ready(IomPort* port);

// Depends on the blocks made so far in both directions together: the first four get 8, 9, 10 and
// 13, any later one 0.
int16_t next_block_id()
{
    static constexpr int16_t kIds[4] = {8, 9, 10, 13};
    const size_t n = g_blocks.size();
    return n < 4 ? kIds[n] : 0;
}

// Cuts the list into groups of kDevicePortsPerDriver, one driver for each. Entries past the block
// limits get no port.
void make_blocks(const std::vector<DeviceEntry>& entries, bool output)
{
    for (size_t first = 0, made = 0; first < entries.size() && made < kMaxBlocksPerDirection &&
                                      g_blocks.size() < kMaxDeviceDrivers;
         first += kDevicePortsPerDriver, ++made) {
        // The last block may be partly filled. Its spare ports keep a null lowerDevice, and the
        // loops over ports go by the driver's inputs and outputs counts.
        const int n = static_cast<int>(std::min<size_t>(kDevicePortsPerDriver, entries.size() - first));
        auto block = std::make_unique<DeviceBlock>();
        IomDriver& d = block->driver;
        d.ports = block->ports;
        d.id = next_block_id();
        d.hasPorts = 1;
        (output ? d.outputs : d.inputs) = static_cast<int16_t>(n);
        d.openFn = device_open;
        d.closeFn = device_close;
        d.spareFn = device_spare;
        // One character made from the id: 8 gives '8', while 10 and 13 run past the digits to ':'
        // and '='.
        d.name[0] = static_cast<char>('0' + d.id);
        for (int i = 0; i < n; ++i) {
            const DeviceEntry& e = entries[first + i];
            IomPort& p = block->ports[i];
            DeviceRecord& r = block->records[i];
            r.kind = static_cast<int16_t>(e.kind);
            p.lowerDevice = &r;
            p.lowerDeviceNumber = static_cast<int16_t>(e.number);
            p.inStart = block->rings[i][0];
            p.inEnd = block->rings[i][0] + kDevicePortRing;
            p.outStart = block->rings[i][1];
            p.outEnd = block->rings[i][1] + kDevicePortRing;
            p.outputReady = device_output_ready;
            p.outputMode = 1;
            std::strncpy(p.name, e.name, sizeof p.name - 1);
        }
        g_blocks.push_back(std::move(block));
        // The address is taken from the vector's element, since the local pointer is empty after
        // the move.
        iom_register(&g_blocks.back()->driver);
    }
}

DeviceRecord& record_of(IomPort* p) { return *static_cast<DeviceRecord*>(p->lowerDevice); }

// The library's open and close calls wait for its service thread, so no lock is held across
// them: the tables change under their lock before a close and after an open.
void device_open(IomDriver* d)
{
    // A second open would open the lower devices again and count their ports twice.
    if (d->open.load() != 0) return;
    for (int i = 0; i < d->inputs; ++i) {
        IomPort* p = &d->ports[i];
        DeviceRecord& r = record_of(p);
        const int n = p->lowerDeviceNumber;
        auto* ring = static_cast<keldm::RingHeader*>(
            OpenIn16(static_cast<uint32_t>(n), static_cast<uint32_t>(p->inputId), r.kind & 2, p->inputBit));
        // Ring and table entry appear under one lock, so the poll never finds a port in the table
        // whose ring is still to be set.
        SpinGuard guard(g_tables_lock);
        r.ring = ring;
        if (n >= 0 && n < kMaxDeviceEntries) {
            g_inputs[n] = p;
            if (n > g_highest_input) g_highest_input = n;
        }
        ++g_open_inputs;
    }
    for (int i = 0; i < d->outputs; ++i) {
        IomPort* p = &d->ports[i];
        DeviceRecord& r = record_of(p);
        const auto n = static_cast<uint32_t>(p->lowerDeviceNumber);
        auto* ring = static_cast<keldm::RingHeader*>(OpenOut16(n, static_cast<uint32_t>(p->outputId), r.kind & 1));
        auto* priority = static_cast<keldm::RingHeader*>(GetPriorityBuffer16(n));
        auto* os = static_cast<keldm::OutStruct*>(GetOutStruct16(n));
        {
            // The output path reads these three under the port's lock, so they change together
            // there and not under the table lock.
            SpinGuard portGuard(p->lock);
            r.ring = ring;
            r.priority = priority;
            r.outStruct = os;
        }
        SpinGuard guard(g_tables_lock);
        if (n < kMaxDeviceEntries) g_outputs[n] = p;
        ++g_open_outputs;
    }
    d->open.store(1);
}

// Takes each port out of use before closing its lower device, so that neither the poll nor the
// output path picks up a ring that is going away.
void device_close(IomDriver* d)
{
    if (d->open.load() == 0) return;
    for (int i = 0; i < d->inputs; ++i) {
        IomPort* p = &d->ports[i];
        const int n = p->lowerDeviceNumber;
        {
            SpinGuard guard(g_tables_lock);
            // Cleared only if the entry is still this port's; a port of another driver may have
            // taken the same device number since.
            if (n >= 0 && n < kMaxDeviceEntries && g_inputs[n] == p) g_inputs[n] = nullptr;
            --g_open_inputs;
            record_of(p).ring = nullptr;
        }
        CloseIn16(static_cast<uint32_t>(n));
    }
    for (int i = 0; i < d->outputs; ++i) {
        IomPort* p = &d->ports[i];
        const int n = p->lowerDeviceNumber;
        {
            SpinGuard guard(g_tables_lock);
            if (n >= 0 && n < kMaxDeviceEntries && g_outputs[n] == p) g_outputs[n] = nullptr;
            --g_open_outputs;
        }
        {
            SpinGuard portGuard(p->lock);
            // With both rings null, a later message is discarded and a later queued send is freed
            // without being written.
            record_of(p).ring = nullptr;
            record_of(p).priority = nullptr;
        }
        CloseOut16(static_cast<uint32_t>(n));
    }
    d->open.store(0);
}

// The time stamp for output: the next millisecond to process plus the preroll, so 5000 with a
// preroll of 20 gives 5020. The poll subtracts the same preroll from input times.
uint32_t due_time()
{
    return next_ms_to_process() + static_cast<uint32_t>(time_record().prerollMs);
}

// Sends the head of the port's queue as system exclusive (under the port's lock).
void sysex_to_device(IomPort* p)
{
    SendNode* node = p->queueHead;
    if (node == nullptr) return;
    uint8_t bytes[kShortLimit];
    int count = 0;
    // Runs the generator for at most 17 bytes to learn which way to send. A 10-byte send ends at
    // 10 and goes short; one of unknown length that yields 400 stops at 17 and goes long.
    if (node->count == kUnknownLength || node->count < kShortLimit) {
        const uint8_t* data = node->data;
        // The generator uses up the node's data pointer and count, so both are kept for the
        // restore below.
        const int32_t left = node->count;
        for (int16_t v; count < kShortLimit && (v = node->generator(node)) >= 0;) bytes[count++] = static_cast<uint8_t>(v);
        node->data = data;   // the long send generates the bytes again
        node->count = left;
    } else {
        count = node->count;
    }
    // State 1 is a short send, whole in the local array, and 2 a long one. fill_chunk also knows
    // state 3, which ends a send with a single F7.
    node->state = count < kShortLimit ? 1 : 2;
    // Unlinked from the port's queue first, because the same next field links the node into the
    // pending list or goes with it when it is freed.
    p->queueHead = node->next;
    if (p->queueHead == nullptr) p->queueTail = nullptr;
    p->servingQueue = 0;
    node->next = nullptr;
    DeviceRecord& r = record_of(p);
    keldm::RingHeader* ring = p->priorityFlag != 0 ? r.priority : r.ring;
    const int n = p->lowerDeviceNumber;
    // Whatever cannot or need not wait for an out-structure ends here. A short send is written if
    // there is a ring; a long one without a ring, an out-structure or a list is dropped. The node
    // is freed in each case.
    if (ring == nullptr || node->state == 1 || r.outStruct == nullptr || n < 0 || n >= kPendingDevices) {
        if (ring != nullptr && node->state == 1) {
            keldm::write_out_sysex(ring, due_time(), bytes, static_cast<uint8_t>(count));
            output_written();
        }
        free_send_node(node);
        return;
    }
    // pending_long_step serves a list only if its head has this pointer set.
    node->outStruct = r.outStruct;
    {
        SpinGuard guard(g_pending_lock);
        PendingList& list = g_pending[n];
        if (list.tail != nullptr)
            list.tail->next = node;
        else
            list.head = node;
        list.tail = node;
        g_pending_sends.fetch_add(1, std::memory_order_release);
    }
    // This record carries a time but none of the bytes; those follow through the out-structure,
    // chunk by chunk. The send is already in its list when the record is written.
    keldm::write_out_long(ring, due_time());
    output_written();
}

// Output of a device port: the port's last message whole, or its queued system exclusive.
void device_output_ready(IomPort* p)
{
    DeviceRecord& r = record_of(p);
    const uint32_t message = p->lastSent;
    // The status byte sits lowest in the packed message, so a zero there means that no whole
    // message waits and the call is for the queue. For example, 0x643C90 stands for 90 3C 64.
    if ((message & 0xFF) != 0) {
        const bool atOnce = p->priorityFlag != 0;
        keldm::RingHeader* ring = atOnce ? r.priority : r.ring;
        if (ring != nullptr) {
            keldm::write_out_message(ring, atOnce ? keldm::kAtOnce : due_time(), message & 0xFFFFFF);
            output_written();
        }
        // The message went out whole, so the bytes of it in the port's own ring are skipped. This
        // happens without a device ring too, or the port would stay busy.
        p->outRead.store(p->outWrite.load());
        p->lastSent = 0;
        p->outputActive.store(0);
        return;
    }
    // Every queued send goes now: nothing calls again for a send left in the queue.
    while (p->queueHead != nullptr && (p->servingQueue != 0 || p->outWrite.load() == p->outRead.load()))
        sysex_to_device(p);
    p->outputActive.store(0);
}

// Fills a device's out-structure with the next chunk of its first pending send; true when the
// send ended (and was freed).
bool fill_chunk(PendingList& list)
{
    // The caller holds g_pending_lock and has checked that the list is not empty.
    SendNode* node = list.head;
    auto* os = static_cast<keldm::OutStruct*>(node->outStruct);
    // The previous chunk has not been taken yet, so its data must not be overwritten.
    if ((keldm::load(os->flags) & keldm::kOutSending) != 0) return false;
    const uint32_t status = keldm::load(os->status);
    if ((status & keldm::kReady) == 0 || (status & keldm::kNotReady) != 0) return false;
    uint32_t n = 0;
    bool ended = false;
    // Only the closing F7 goes out; the generator is not asked again.
    if (node->state == 3) {
        os->data[n++] = 0xF7;
        ended = true;
    } else {
        // If the data ends exactly where the buffer is full, the loop stops without seeing the
        // end, and the send counts as unfinished until the next call.
        while (n < sizeof os->data) {
            const int16_t v = node->generator(node);
            if (v < 0) {
                ended = true;
                break;
            }
            os->data[n++] = static_cast<uint8_t>(v);
        }
    }
    // Data and count are in place before the flag and the status announce the chunk; the status
    // goes last.
    keldm::store(os->count, n);
    if (n > 0) {
        keldm::store(os->flags, keldm::load(os->flags) | keldm::kOutSending);
        keldm::store(os->status, ended ? keldm::kLastChunk : keldm::kChunk);
    } else if (ended) {
        // Reached when the generator has nothing more at the start of a call, as after a last
        // chunk that filled the buffer exactly. There is no data to mark as last, so the end is
        // told by status alone.
        keldm::store(os->status, keldm::kFinished);
    }
    // The node stays at the head, and its generator goes on from here at the next step.
    if (!ended) return false;
    list.head = node->next;
    if (list.head == nullptr) list.tail = nullptr;
    g_pending_sends.fetch_sub(1, std::memory_order_relaxed);
    free_send_node(node);
    return true;
}

// Ends every send in one list, marking the out-structure aborted before each node is freed. The
// caller holds g_pending_lock.
void give_up(PendingList& list)
{
    while (SendNode* node = list.head) {
        list.head = node->next;
        keldm::store(static_cast<keldm::OutStruct*>(node->outStruct)->status, keldm::kAborted);
        g_pending_sends.fetch_sub(1, std::memory_order_relaxed);
        free_send_node(node);
    }
    list.tail = nullptr;
}

}  // namespace

void list_midi_devices()
{
    if (g_listed) return;
    g_listed = true;
    // Outputs come first and so take the first block ids, and the first share of
    // kMaxDeviceDrivers.
    make_blocks(list_direction(kOutputs), true);
    make_blocks(list_direction(kInputs), false);
}

// Close, unregister and only then free: the registered driver lies inside the block. Afterwards
// list_midi_devices builds the list afresh.
void forget_midi_devices()
{
    for (auto& block : g_blocks) {
        device_close(&block->driver);
        iom_unregister(&block->driver);   // gives the blocks' input bits back
    }
    g_blocks.clear();
    g_listed = false;
}

int device_driver_count() { return static_cast<int>(g_blocks.size()); }
IomDriver* device_driver(int index)
{
    return index >= 0 && index < device_driver_count() ? &g_blocks[index]->driver : nullptr;
}

// Null for a number out of range or a device with no open port. The lock covers only the lookup;
// the port itself lives until forget_midi_devices frees its block.
IomPort* open_device_input(int device)
{
    SpinGuard guard(g_tables_lock);
    return device >= 0 && device < kMaxDeviceEntries ? g_inputs[device] : nullptr;
}

IomPort* open_device_output(int device)
{
    SpinGuard guard(g_tables_lock);
    return device >= 0 && device < kMaxDeviceEntries ? g_outputs[device] : nullptr;
}

void pending_long_step(bool abort)
{
    // Read without the lock, so that the usual idle step costs one load. An abort goes through the
    // lists regardless.
    if (!abort && g_pending_sends.load(std::memory_order_acquire) == 0) return;
    SpinGuard guard(g_pending_lock);
    for (PendingList& list : g_pending) {
        if (abort) {
            give_up(list);
            continue;
        }
        // One send a device a step: a send that ended lets the next wait for the next step.
        // A send under way keeps the timer's millisecond steps.
        if (list.head != nullptr && list.head->outStruct != nullptr) {
            wake_timer();
            fill_chunk(list);
        }
    }
}

// Gives up only the sends for this driver's own output devices, where pending_long_step(true)
// clears every list.
void abort_long_sends(IomDriver* driver)
{
    if (driver == nullptr || driver->ports == nullptr) return;
    SpinGuard guard(g_pending_lock);
    for (int i = 0; i < driver->outputs; ++i) {
        const int n = driver->ports[i].lowerDeviceNumber;
        // A port without a device record has no lower device, so its number must not be used as an
        // index.
        if (driver->ports[i].lowerDevice == nullptr || n < 0 || n >= kPendingDevices) continue;
        give_up(g_pending[n]);
    }
}

// Takes at most one record from each open input a call, stamps the port with the position and time
// of its arrival, and feeds the bytes to the parser. The long-send step follows.
void poll_device_inputs()
{
    TmTimeRecord& rec = time_record();
    const uint32_t next = next_ms_to_process();
    {
        SpinGuard guard(g_tables_lock);
        for (int n = 0; n <= g_highest_input; ++n) {
            IomPort* p = g_inputs[n];
            if (p == nullptr) continue;
            keldm::RingHeader* ring = record_of(p).ring;
            // A ring marked busy is left for a later call rather than waited for.
            if (ring == nullptr || keldm::load(ring->busy) != 0) continue;
            keldm::RingReader reader(ring);
            const uint32_t length = keldm::in_record_length(reader);
            if (length == 0) continue;
            // A record starts with four bytes of time and four of message; system exclusive bytes
            // begin at offset 8.
            const uint32_t t = reader.peek_u32(0);
            const uint32_t m = reader.peek_u32(4);
            const uint32_t arrival = t - static_cast<uint32_t>(rec.prerollMs);
            // Unsigned subtraction read as signed, so the age stays right when the millisecond
            // count wraps.
            const auto age = static_cast<int32_t>(next - arrival);
            // Input stamped at or after the next millisecond takes the last one processed: with
            // next 4998 and arrival 5000 the age is -2 and ms is 4997. An arrival of 4990 is used
            // as it stands.
            uint32_t ms = age <= 0 ? next - 1 : arrival;
            // Limits how far back the history is asked: with next 10000 and arrival 7000, ms
            // becomes 7954. The lateness below still records the full 3000.
            if (static_cast<int32_t>(next - ms) > 2046) ms = next - 2046;
            const HistoryPoint at = history_at(ms);
            p->positionStamp = at.position;
            p->timeStamp = at.time;
            if (age > rec.largestLateness) rec.largestLateness = age;
            const auto status = static_cast<uint8_t>(m);
            if (status == 0xF0) {
                for (uint32_t i = 8; i < length; ++i) feed_input_byte(p, reader.peek(i));
            } else {
                // Stays -1 for a status that is not passed on: F4, F5, F7, FD to FF, and anything
                // below 80.
                int data = -1;
                if ((status >= 0x80 && status <= 0xBF) || (status >= 0xE0 && status <= 0xEF) || status == 0xF2)
                    data = 2;
                else if ((status >= 0xC0 && status <= 0xDF) || status == 0xF1 || status == 0xF3)
                    data = 1;
                else if (status == 0xF6 || (status >= 0xF8 && status <= 0xFC))
                    data = 0;
                // Keeps the raw time, preroll included, of each timing clock and of the quarter
                // frame with piece number 0, the first of its eight. It is set before the bytes
                // are fed.
                if (status == 0xF8 || (status == 0xF1 && ((m >> 8) & 0xF0) == 0)) rec.inputStamp = static_cast<int32_t>(t);
                if (data >= 0) {
                    feed_input_byte(p, status);
                    // The data bytes follow the status upwards in the word: 0x643C90 feeds 90,
                    // then 3C from shift 8 and 64 from shift 16.
                    for (int i = 0; i < data; ++i) feed_input_byte(p, static_cast<uint8_t>(m >> (8 * (i + 1))));
                }
            }
            // The record is given up only after its last byte has been read from the ring.
            reader.skip(length);
            reader.commit(ring);
        }
    }
    // Done after the table lock is released, so the two locks are not held together here.
    if (!g_step_running.exchange(true)) {
        pending_long_step(false);
        g_step_running.store(false);
    }
}

}  // namespace keld
