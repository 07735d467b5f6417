// The machine-control driver: MIDI Machine Control messages (universal real-time system
// exclusive, device 0x7F, sub-ID 0x06) to a tape machine whose time code the clock follows.

#include "realtime/keld32/mmc.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "platform/base/thread.h"
#include "realtime/keld32/internal.h"
#include "realtime/keld32/timing.h"

namespace keld {
namespace {

// The driver's whole state, one instance for one machine. Control comes in by three ways: the
// client callback (notify), the transport hook, and the timer task that compares the time with the
// punch times on its ticks. Times and leads are in subframes, 80 to a frame.
struct Mmc {
    IomDriver driver{};
    MemClient client{};
    TmTimeRecord* record = nullptr;
    // The shared cell the hook is installed in, and the value it held before, which is put back on
    // switching off or closing.
    TransportHookFn* hookCell = nullptr;
    TransportHookFn savedHook = nullptr;
    // Enabled follows the last sync request; active is set only once the task, hook and receiver
    // are in place.
    bool enabled = false;
    bool active = false;
    int16_t key = 0;
    int16_t taskId = 0;
    // Run-up before a locate target: 240 subframes are 3 frames, so this times the frames per
    // second makes three seconds, 6000 subframes at 25 frames.
    int32_t locateDistance = 25 * 240;
    int16_t machineType = 1;
    uint8_t target[4]{};
    bool recording = false;
    // Set when recording was asked for at standstill; the tick turns it into recording at the
    // punch-in time.
    bool armed = false;
    bool punchInEnabled = false;
    bool punchOutEnabled = false;
    bool punchInPending = false;
    int32_t punchInTime = 0;
    int32_t punchOutTime = 0;
    int32_t strobeLead = 0;
    int32_t exitLead = 0;
    bool armingAllowed = true;
    int16_t strobeUnits = 6;   // 5 ms units
    int16_t exitUnits = 6;
    int16_t inSlot = 0, inPort = 0, outSlot = 0, outPort = 0;
    int32_t left = 0, right = 0;
    TmTask task{};
    // One buffer for each kind of message, so that filling in a locate does not overwrite a time
    // standard that is still queued.
    uint8_t standardMessage[10]{};
    uint8_t locateMessage[13]{};
    uint8_t trackMessage[11]{};
    uint8_t generatorMessage[13]{};
} g_mmc;

// The fixed messages have static storage because a queued send reads them after the call has
// returned.
constexpr uint8_t kRecordStrobe[] = {0xF0, 0x7F, 0x7F, 0x06, 0x06, 0xF7};
constexpr uint8_t kRecordExit[] = {0xF0, 0x7F, 0x7F, 0x06, 0x07, 0xF7};
constexpr uint8_t kDeferredPlay[] = {0xF0, 0x7F, 0x7F, 0x06, 0x03, 0xF7};
constexpr uint8_t kStop[] = {0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7};
constexpr uint8_t kReset[] = {0xF0, 0x7F, 0x7F, 0x06, 0x0D, 0xF7};
constexpr uint8_t kChaseOn[] = {0xF0, 0x7F, 0x7F, 0x06, 0x4B, 0x01, 0x02, 0xF7};
constexpr uint8_t kChaseOff[] = {0xF0, 0x7F, 0x7F, 0x06, 0x4B, 0x01, 0x00, 0xF7};
constexpr uint8_t kRecordMode[] = {0xF0, 0x7F, 0x7F, 0x06, 0x40, 0x03, 0x4C, 0x01, 0x01, 0xF7};
constexpr uint8_t kGeneratorSetup[] = {0xF0, 0x7F, 0x7F, 0x06, 0x40, 0x05, 0x5C, 0x03, 0x00, 0x01, 0x00, 0xF7};
constexpr uint8_t kGeneratorRun[] = {0xF0, 0x7F, 0x7F, 0x06, 0x4A, 0x01, 0x01, 0xF7};
constexpr uint8_t kGeneratorStop[] = {0xF0, 0x7F, 0x7F, 0x06, 0x4A, 0x01, 0x00, 0xF7};

// Valid only after create_mmc_driver has fetched the record.
TmTimeRecord& machine_record() { return *g_mmc.record; }

template <size_t N>
void send(const uint8_t (&bytes)[N])
{
    // The length comes from the array type, so the whole array is always sent.
    iom_send_block(g_mmc.outSlot, g_mmc.outPort, bytes, static_cast<int16_t>(N), 0);
}
// Messages filled in before sending live here: a queued send reads its bytes later.
template <size_t N>
void send_filled(uint8_t (&buffer)[N], std::initializer_list<uint8_t> bytes)
{
    // The list must have exactly as many bytes as the buffer: the copy does not check for more,
    // and with fewer, old bytes would go out at the end.
    std::copy(bytes.begin(), bytes.end(), buffer);
    send(buffer);
}

// Waits for n changes of the free-running subframe counter. Inside a tick the counter cannot
// move, so the timer thread does not wait at all.
void wait_counts(int n)
{
    TmTimeRecord& r = machine_record();
    if (std::atomic_ref<uint64_t>(r.tickThread).load() == plat::Thread::current_id()) return;
    wake_timer();   // an idle timer would leave the counter standing for its sleep
    for (int i = 0; i < n; ++i) {
        const int32_t seen = free_running_count();
        // The poll limit ends the wait when the counter stands still, so a stopped timer delays
        // the caller but cannot hang it.
        for (int poll = 0; poll < 100000 && free_running_count() == seen; ++poll) {
        }
    }
}

// Rate bits of the full time-code message by frame type (4 and 5 count as 2 and 3).
int16_t rate_bits(int16_t frameType)
{
    static constexpr int16_t kBits[6] = {0, 1, 3, 2, 3, 2};
    // An unknown frame type gets the same value as type 1.
    return frameType >= 0 && frameType < 6 ? kBits[frameType] : 1;
}

void send_time_standard()
{
    send_filled(g_mmc.standardMessage,
                {0xF0, 0x7F, 0x7F, 0x06, 0x40, 0x03, 0x45, 0x01, static_cast<uint8_t>(g_mmc.machineType * 32), 0xF7});
}

void locate_machine_to(int32_t t)
{
    TmTimeRecord& r = machine_record();
    // Times before zero cannot be expressed in the message, so the machine is sent to zero
    // instead.
    const SmpteTime s = mmc_smpte_of(t < 0 ? 0 : t, r.frameType, (r.dropFrameBits & 1) != 0);
    g_mmc.target[0] = static_cast<uint8_t>(s.hours);
    g_mmc.target[1] = static_cast<uint8_t>(s.minutes);
    g_mmc.target[2] = static_cast<uint8_t>(s.seconds);
    g_mmc.target[3] = static_cast<uint8_t>(s.frames);
    // The type sits above the five hour bits: type 1 with hour 10 gives 32 + 10 = 0x2A.
    send_filled(g_mmc.locateMessage,
                {0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, static_cast<uint8_t>(g_mmc.machineType * 32 + s.hours),
                 static_cast<uint8_t>(s.minutes), static_cast<uint8_t>(s.seconds), static_cast<uint8_t>(s.frames), 0x00,
                 0xF7});
    // Keeps three counts between the locate and the next message, except on the timer thread,
    // where the wait returns at once.
    wait_counts(3);
}

void stop_machine()
{
    g_mmc.recording = false;
    g_mmc.armed = false;
    // A punch-in that has already fired becomes due again for the next pass if punching in is
    // enabled.
    g_mmc.punchInPending = g_mmc.punchInEnabled;
    send(kStop);
    wait_counts(3);
}

void locate_machine_and_play(int32_t position)
{
    // Stopping comes first and also clears recording and armed, so callers that want to arm must
    // do it afterwards.
    stop_machine();
    TmTimeRecord& r = machine_record();
    // The machine is sent ahead of the target by the run-up so that it is rolling when it gets
    // there: a target of 20000 subframes at 25 frames per second gives 14000.
    locate_machine_to(ticks_to_time(position) + ms_to_subframes(r.prerollMs) + r.timecodeOffset - g_mmc.locateDistance);
    send(kDeferredPlay);
    wait_counts(3);
}

void compute_punch_times()
{
    const int32_t preroll = ms_to_subframes(machine_record().prerollMs);
    // The leads send the commands early to allow for the machine's reaction, and the pre-roll is
    // added because the record's time, which the tick compares, is taken to include it. A left
    // locator at 4000 with lead 60 and no pre-roll gives 3940.
    const int32_t in = ticks_to_time(g_mmc.left) - g_mmc.strobeLead + preroll;
    const int32_t out = ticks_to_time(g_mmc.right) - g_mmc.exitLead + preroll;
    g_mmc.punchInTime = in < 0 ? 0 : in;
    g_mmc.punchOutTime = out < 0 ? 0 : out;
}

void punch_times_from_record()
{
    g_mmc.left = machine_record().leftLocator;
    g_mmc.right = machine_record().rightLocator;
    compute_punch_times();
}

void arm_track(int32_t track, bool on)
{
    // The limit keeps the byte number within the seven bits of a MIDI data byte.
    if (track < 0 || track > 0x7F * 7) return;
    // Tracks are laid out seven to a byte, but the first two take bits 5 and 6 of byte 0. Track 0
    // gives byte 0 bit 5, track 2 gives byte 1 bit 0, and track 9 gives byte 2 bit 0.
    const int32_t k = track + 1;
    int32_t byte, bit;
    if (k < 3) {
        byte = 0;
        bit = k + 4;
    } else {
        byte = 1 + (k - 3) / 7;
        bit = (k - 3) % 7;
    }
    const auto mask = static_cast<uint8_t>(1 << bit);
    // The mask picks the track's bit and the byte after it carries the new value, so the other
    // tracks stay as they are.
    send_filled(g_mmc.trackMessage, {0xF0, 0x7F, 0x7F, 0x06, 0x41, 0x04, 0x4F, static_cast<uint8_t>(byte), mask,
                                     static_cast<uint8_t>(on ? mask : 0), 0xF7});
}

void record(int32_t on)
{
    if (!g_mmc.enabled) return;
    TmTimeRecord& r = machine_record();
    // At standstill, recording on rolls the machine from the left locator and leaves the strobe to
    // the tick; while running, the command goes out at once.
    if (std::atomic_ref<int16_t>(r.running).load() == 0) {
        if (on == 0) return;
        tm_locate(r.leftLocator);
        // Armed after the locate: stopping the machine on the way disarms it.
        locate_machine_and_play(r.leftLocator);
        g_mmc.armed = true;
        // Set whether or not punch-in is enabled, since the tick sends the strobe only while this
        // is pending.
        g_mmc.punchInPending = true;
        return;
    }
    g_mmc.recording = on != 0;
    if (on != 0)
        send(kRecordStrobe);
    else
        send(kRecordExit);
}

// Called for broadcasts and messages to this client. Code 124 carries the driver's own commands,
// with the command in a and its value in b; the other codes keep the machine and the punch times
// in step with the transport.
void notify(int32_t code, int32_t a, int32_t b)
{
    switch (code) {
    case 124:
        switch (a) {
        case 1: record(b); break;
        case 2: if (g_mmc.armingAllowed) arm_track(b, true); break;
        case 3: if (g_mmc.armingAllowed) arm_track(b, false); break;
        case 4:
            g_mmc.punchInEnabled = b != 0;
            // While armed, the pending punch-in belongs to the record command, so switching
            // punch-in off must not cancel it.
            if (!g_mmc.armed) g_mmc.punchInPending = b != 0;
            break;
        case 5: g_mmc.punchOutEnabled = b != 0; break;
        default: break;
        }
        break;
    case 3:
        // Uses the record's time as it stands, without adding pre-roll. Nothing is sent while the
        // clock is locked to time code.
        if (machine_record().lockedToTimecode == 0) locate_machine_to(machine_record().time + machine_record().timecodeOffset - g_mmc.locateDistance);
        break;
    case 5:
        g_mmc.left = a;
        g_mmc.right = b;
        compute_punch_times();
        break;
    case 28: punch_times_from_record(); break;
    default: break;
    }
}

// Takes over transport commands while the driver is active: the command goes to the machine, and
// the result tells the caller how to go on. For code 3 the value is a musical position in ticks.
int32_t transport_hook(int32_t code, int32_t value)
{
    switch (code) {
    case 0:
    case 2:
        send(kDeferredPlay);
        wait_counts(3);
        return 0;   // the clock waits for the machine's time code
    case 1:
        stop_machine();
        return 1;
    case 3:
        locate_machine_and_play(value);
        return 0;
    default: return -1;
    }
}

// A window of one frame, since ticks need not hit the exact subframe. From 3940, times 3940 to
// 4019 match and 4020 does not, so starting well past a punch point does not trigger it.
bool within_after(int32_t t, int32_t from) { return t >= from && t - from < 80; }

void punch_out_step(int32_t t)
{
    if (g_mmc.recording && g_mmc.punchOutEnabled && within_after(t, g_mmc.punchOutTime)) {
        // Cleared with the send, so later ticks inside the window do not send the exit again.
        g_mmc.recording = false;
        send(kRecordExit);
    }
}

// Runs inside the timer's tick and therefore only queues messages.
void task_tick(TmTask*)
{
    const int32_t t = machine_record().time;
    if (!g_mmc.punchInPending) {
        punch_out_step(t);
    } else if (!g_mmc.recording) {
        if (within_after(t, g_mmc.punchInTime)) {
            // Pending is dropped together with the strobe, so it goes out once per pass and the
            // following ticks look for the punch-out.
            g_mmc.armed = false;
            g_mmc.punchInPending = false;
            g_mmc.recording = true;
            send(kRecordStrobe);
        }
    } else {
        // Recording was started by hand while a punch-in was pending: no second strobe is sent,
        // but the punch-out still holds.
        punch_out_step(t);
    }
}

void mmc_open(IomDriver* d)
{
    // Opening only resets the state; nothing is sent and no hook installed until mmc_timecode_sync
    // switches the driver on.
    d->open.store(1);
    g_mmc.active = false;
    g_mmc.taskId = 0;
}

void mmc_close(IomDriver* d)
{
    // Written only if the cell no longer holds the saved hook.
    if (g_mmc.hookCell != nullptr && load_cell(*g_mmc.hookCell) != g_mmc.savedHook)
        std::atomic_ref<TransportHookFn>(*g_mmc.hookCell).store(g_mmc.savedHook);
    d->open.store(0);
    if (g_mmc.key != 0) mem_unregister(g_mmc.key);
    // Zero means not registered, so closing again does not unregister twice.
    g_mmc.key = 0;
}

void mmc_frame_rate(IomDriver*, int16_t type)
{
    // Length of a subframe in microseconds: at 25 frames of 80 subframes it is 500.
    const int16_t divisor = type == 0 ? 521 : type == 1 ? 500 : 417;
    static constexpr int16_t kMachine[6] = {0, 1, 3, 2, 3, 2};
    g_mmc.machineType = type >= 0 && type < 6 ? kMachine[type] : 1;
    // Units of 5 ms become subframes: 6 * 5000 / 500 = 60 for type 1, and 57 for type 0, rounded
    // down.
    g_mmc.strobeLead = static_cast<int16_t>(g_mmc.strobeUnits * 5000 / divisor);
    g_mmc.exitLead = static_cast<int16_t>(g_mmc.exitUnits * 5000 / divisor);
    g_mmc.locateDistance = machine_record().framesPerSecond * 240;
    // A machine not yet switched on gets its time standard from mmc_timecode_sync instead.
    if (g_mmc.active) send_time_standard();
}

int16_t mmc_generator(IomDriver*, int16_t command, int32_t time)
{
    // Command 0 stops the generator; any other value loads the start time first and then runs it,
    // with a wait between so the two do not follow directly.
    if (command == 0) {
        send(kGeneratorStop);
        return 0;
    }
    TmTimeRecord& r = machine_record();
    const SmpteTime s = mmc_smpte_of(time, r.frameType, (r.dropFrameBits & 1) != 0);
    send_filled(g_mmc.generatorMessage,
                {0xF0, 0x7F, 0x7F, 0x06, 0x40, 0x06, 0x06, static_cast<uint8_t>((rate_bits(r.frameType) << 5) + s.hours),
                 static_cast<uint8_t>(s.minutes), static_cast<uint8_t>(s.seconds), static_cast<uint8_t>(s.frames), 0x00,
                 0xF7});
    wait_counts(3);
    send(kGeneratorRun);
    return 0;
}

void mmc_spare(IomDriver*) {}

void set_timecode_receiver(int16_t on)
{
    // The result is either a port record's address or a status of zero or less, so it must be
    // tested before the cast.
    const intptr_t port = iom_port_record(g_mmc.inSlot, g_mmc.inPort, 0);
    if (port > 0) reinterpret_cast<IomPort*>(port)->timecodeReceiver = on;
}

int16_t mmc_timecode_sync(IomDriver*, int16_t on, int16_t inSlot, int16_t inPort, int16_t outSlot, int16_t outPort)
{
    // Switching off ignores the port arguments and works on the ports stored when it was switched
    // on.
    if (on != 0) {
        g_mmc.inSlot = inSlot;
        g_mmc.inPort = inPort;
        g_mmc.outSlot = outSlot;
        g_mmc.outPort = outPort;
    }
    g_mmc.enabled = on != 0;
    if (iom_port_record(g_mmc.inSlot, g_mmc.inPort, 0) <= 0) return -1;
    if (on == 0) {
        if (g_mmc.active) {
            // The task goes first so that no further punch is started from it, then the transport
            // is handed back before the machine is told to stop chasing.
            tm_remove_task(g_mmc.taskId);
            std::atomic_ref<TransportHookFn>(*g_mmc.hookCell).store(g_mmc.savedHook);
            send(kChaseOff);
            set_timecode_receiver(0);
            g_mmc.active = false;
            if (g_mmc.key != 0) mem_unregister(g_mmc.key);
            g_mmc.key = 0;
        }
        return 0;
    }
    if (g_mmc.active) return 0;   // on again while on: nothing to start twice
    // The client key is needed below, as the task is added under it. A key kept from before is
    // used again.
    if (g_mmc.key == 0) {
        const intptr_t key = mem_register(&g_mmc.client);
        if (key > 0) g_mmc.key = static_cast<int16_t>(key);
    }
    // Reset must come before the setup messages, and the waits spread these out.
    send(kReset);
    wait_counts(3);
    send(kRecordMode);
    wait_counts(5);
    send(kGeneratorSetup);
    wait_counts(5);
    send_time_standard();
    const intptr_t id = tm_add_task(&g_mmc.task, g_mmc.key);
    // Hook, chase and time-code receiver are switched on only when the task was accepted;
    // otherwise the driver stays inactive.
    if (id > 0) {
        g_mmc.taskId = static_cast<int16_t>(id);
        std::atomic_ref<TransportHookFn>(*g_mmc.hookCell).store(&transport_hook);
        send(kChaseOn);
        set_timecode_receiver(1);
        g_mmc.active = true;
        // Locator changes may have been made before the client was registered, so the punch times
        // are read afresh.
        punch_times_from_record();
    }
    return 0;
}

}  // namespace

SmpteTime mmc_smpte_of(int32_t time, int16_t frameType, bool drop)
{
    // The conversion takes its drop flag and frame type from the same structure it fills in.
    SmpteFields f{static_cast<int16_t>(drop ? 1 : 0), frameType, 0, 0, 0, 0, 0};
    time_to_smpte(time, &f);
    // The hours field shares its byte with the time-code type: a time past a day wraps, as a
    // machine's clock does, instead of spilling into the type bits.
    return {static_cast<int16_t>(f.hours % 24), f.minutes, f.seconds, f.frames};
}

void create_mmc_driver()
{
    static bool created = false;
    // A second call must not run on: the saved hook could then be the driver's own.
    if (created) return;
    created = true;
    IomDriver& d = g_mmc.driver;
    d.id = 0;
    d.timecodeSource = 1;
    d.frameRate = mmc_frame_rate;
    d.generator = mmc_generator;
    d.timecodeSync = mmc_timecode_sync;
    d.openFn = mmc_open;
    d.closeFn = mmc_close;
    d.spareFn = mmc_spare;
    std::strcpy(d.name, "MMC");
    MemClient& c = g_mmc.client;
    c.callback = notify;
    c.passive = 0;
    std::strcpy(c.name, "MMC");
    // The service table must already be set up, since the hook cell is read through the pointer
    // right away.
    g_mmc.record = static_cast<TmTimeRecord*>(service(kServiceTimeRecord));
    g_mmc.hookCell = static_cast<TransportHookFn*>(service(kServiceTransportHook));
    g_mmc.savedHook = load_cell(*g_mmc.hookCell);
    TmTask& t = g_mmc.task;
    t.tick = task_tick;
    t.divider = 1;
    t.timeBase = 1;
    t.priority = 31000;
    // Registered last, when the driver, client and task are completely filled in.
    iom_register(&d);
}

IomDriver* mmc_driver() { return &g_mmc.driver; }

MmcState mmc_state()
{
    const Mmc& m = g_mmc;
    // The values are listed in the order of MmcState's members, so a change there must be matched
    // here. The caller gets a copy, not a view of the live state.
    MmcState s{m.enabled, m.active, m.recording, m.armed, m.punchInEnabled, m.punchOutEnabled, m.punchInPending,
               m.punchInTime, m.punchOutTime, m.strobeLead, m.exitLead, m.locateDistance, m.machineType, {}};
    std::memcpy(s.locateTarget, m.target, 4);
    return s;
}

}  // namespace keld
