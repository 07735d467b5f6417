// Synchronisation: following MIDI time code (chase, lock, steering) and MIDI clock, and
// sending both.
//
// Reception runs on the timer thread inside input parsing and only queues transport commands
// on the deferred ring; steering runs inside the timer tick. Incoming bytes are outside
// input: every value read from them is bounded before it steers the clock, and a burst of
// nonsense at worst drops the lock and starts detection over.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "realtime/keld32/internal.h"
#include "realtime/keld32/timing.h"

namespace keld {
namespace {

// Assembles incoming MIDI time code from quarter frames, detects its rate, locks onto it and
// steers the time record after it; it also follows MIDI clock and sends both formats. Pieces enter
// through quarter_frame_input, and each finished set of eight passes through frame_pair_end to
// detection, locking or speed measurement, which leave a speed and a resync point for
// steer_to_timecode. The stages share their state through the time record and g_sync, whose
// starting values init_sync sets. Positions count 80 subframes to a frame, so one set of eight
// pieces spans two frames, or 160.
TmTimeRecord& sync_record() { return time_record(); }

// Marks "no time yet" in chaseLocateTime and lastFullTime; zero would not do, being a valid
// position.
constexpr int32_t kNoTime = 0x7FFFFFFF;

// What the synchronisation keeps outside the time record. resyncTarget and resyncMs mean something
// only while resyncPending is set, and a slot of -1 means that no output has been chosen.
struct SyncState {
    bool resyncPending = false;
    int32_t resyncTarget = 0;
    int32_t resyncMs = 0;
    double speedRatio = 0.0;       // 2080 / measured speed; 0 until the first measurement
    int32_t chaseStartMs = 0;      // 0: none
    int32_t lastFullTime = kNoTime;
    IomPort* timecodeIn = nullptr;
    IomPort* clockIn = nullptr;
    int16_t timecodeSlot = -1, timecodePort = -1;
    int16_t clockSlot = -1, clockPort = -1;
    uint8_t fullMessage[10]{};
} g_sync;

TmTask g_quarter_frame_task{};
TmTask g_clock_task{};

// Rate bits of the outgoing hours, by frame type.
constexpr uint8_t kPieceRateBits[6] = {0, 2, 6, 4, 6, 4};
// The same rate codes as kPieceRateBits, moved up four bits because the full message carries the
// hours in one byte. The two tables must change together.
constexpr uint8_t kFullRateBits[6] = {0x00, 0x20, 0x60, 0x40, 0x60, 0x40};

// Any type outside 0..5 becomes 1, which keeps the index inside the six-entry rate tables.
int16_t frame_type() { return sync_record().frameType >= 0 && sync_record().frameType <= 5 ? sync_record().frameType : 1; }
bool drop_numbering() { return (sync_record().dropFrameBits & 1) != 0; }

// The input stamp (a millisecond of the lower library's clock) in subframes; 32-bit wrap.
int32_t stamp_subframes()
{
    // Read as unsigned, so stamps past 2^31 stay positive. Whole seconds and the remaining
    // milliseconds are converted apart, in 64 bits: 2345 ms is twice the subframes of 1000 ms plus
    // those of 345 ms.
    const int64_t ms = static_cast<uint32_t>(sync_record().inputStamp);
    return static_cast<int32_t>(static_cast<uint32_t>(ms_to_subframes(1000) * (ms / 1000) + ms_to_subframes(static_cast<int32_t>(ms % 1000))));
}

// Clock values are 32-bit and wrap: sums and distances are taken modulo 2^32.
int32_t wrap_add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t distance(int32_t a, int32_t b)
{
    // The unsigned subtraction gives the short way across the wrap: 0x80000001 and 0x7FFFFFFF lie
    // 2 apart. INT32_MIN has no positive counterpart, so it is answered as INT32_MAX instead of
    // reaching std::abs.
    const auto d = static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    return d == INT32_MIN ? INT32_MAX : std::abs(d);
}
int32_t clamp_time(int64_t t) { return static_cast<int32_t>(t < 0 ? 0 : t > 0x7FFFFFFF ? 0x7FFFFFFF : t); }

// Sets the top bit on a subframe position for deferred command 3. song_position_input queues the
// same command without that bit, its position being counted in clock ticks, so the bit tells the
// two units apart.
int32_t time_arg(int32_t time) { return static_cast<int32_t>(static_cast<uint32_t>(time < 0 ? 0 : time) | 0x80000000u); }

// Starts the speed and resync counts afresh from the current stamp, so that an interval spanning a
// jump never enters the average. externalSpeed is kept, and steering goes on at the last known
// speed.
void restart_measurements()
{
    TmTimeRecord& r = sync_record();
    g_sync.resyncPending = false;
    r.lastFramePairTime = stamp_subframes();
    r.resyncCount = 7;
    r.speedCount = 13;
    r.speedSum = 0;
}

// Flags a jump in the time code without giving up the lock; that is left to lose_sync.
void discontinuity()
{
    sync_record().timecodeDiscontinuity = 1;
    restart_measurements();
}

// Takes in one frame pair that followed on correctly. Thirteen pairs of nominally 160 subframes
// sum to 2080, which is why 2080 stands for normal speed throughout.
void speed_step()
{
    TmTimeRecord& r = sync_record();
    r.speedSum = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(r.speedSum) + r.lastFramePairLength, 0x7FFFFFFF));
    if (--r.speedCount <= 0) {
        // Sums outside half to double speed are thrown away. Accepted ones are averaged with the
        // old value: a sum of 2000 after 2080 gives 2040, a slightly fast source.
        if (r.speedSum > 1040 && r.speedSum < 4160) {
            r.externalSpeed = (r.speedSum + r.externalSpeed) / 2;
            if (r.externalSpeed > 0) g_sync.speedRatio = 2080.0 / r.externalSpeed;
        }
        r.speedSum = 0;
        r.speedCount = 13;
    }
    // With the clock stopped, every pair sets a resync point; while it runs only every eighth
    // does, as resyncCount falls from 7 to below zero.
    bool resync = r.running == 0;
    if (!resync && --r.resyncCount < 0) {
        r.resyncCount = 7;
        resync = true;
    }
    if (resync) {
        r.externalPhase = 0;
        // The point lies one frame (80 subframes) ahead, so steer_to_timecode can take it up when
        // the clock reaches that millisecond. The drop-frame correction comes off first because
        // steering works in elapsed time, not in frame numbers.
        g_sync.resyncTarget = wrap_add(wrap_add(r.assembledTimecode, -r.dropFrameCorrection), 80);
        g_sync.resyncMs = wrap_add(r.inputStamp, static_cast<int32_t>(subframes_to_ms(80) * g_sync.speedRatio));
        g_sync.resyncPending = true;
    }
    r.timecodeWatchdog = r.dropOutLimit;
}

// Waits for pairs that follow on by exactly two frames and reads the frame type from bits 5 and 6
// of the hours byte. Each good pair lowers timecodeRateCount; at -2 frame_pair_end hands over to
// lock_step. Nothing is judged while deferred commands are still queued.
void detection_step(int32_t cur, int32_t prev)
{
    TmTimeRecord& r = sync_record();
    if (r.deferredCount != 0 || cur != wrap_add(prev, 160)) return;
    restart_measurements();
    r.dropFrameCorrection = 0;
    r.externalSpeed = 2080;
    r.framePairsBeforeLock = 2;
    r.syncLostCount = 500;
    --r.timecodeRateCount;
    static constexpr int16_t kTypeOfRate[4] = {0, 1, 3, 2};
    r.timecodeFrameType = kTypeOfRate[(r.timecodeHoursByte >> 5) & 3];
    if (r.timecodeFrameType != r.frameType && r.followTimecodeRate != 0) {
        // Pairs counted under the old type no longer qualify, so the count starts again from 0 and
        // two more are needed.
        r.timecodeRateCount = 0;
        tm_frame_type(r.timecodeFrameType);
    }
}

// Real elapsed subframes of a drop-frame numbered time; the amount taken off is the correction.
int32_t drop_frame_elapsed(int32_t cur, int32_t& correction)
{
    // Drop-frame numbering skips two numbers (160 subframes) each minute except every tenth: 1440
    // in ten minutes, 8640 in an hour. The constants assume 30 numbered frames a second. For 1 h
    // 12 min, 8640 + 1440 + 320 = 10400 is taken off 10368000.
    correction = 0;
    int32_t rest = cur;
    const int32_t hours = rest / 8640000;
    rest -= hours * 8640000;
    const int32_t tens = rest / 1440000;
    rest -= tens * 1440000;
    const int32_t minutes = rest / 144000;
    correction = hours * 8640 + tens * 1440 + minutes * 160;
    return cur - correction;
}

// Runs between detection and lock. A pair that does not follow on sends the process back to
// detection; otherwise framePairsBeforeLock falls from 2, and the second good pair locks.
void lock_step(int32_t cur, int32_t prev)
{
    TmTimeRecord& r = sync_record();
    if (cur != wrap_add(prev, 160)) {
        r.timecodeRateCount = 0;
        r.framePairsBeforeLock = 2;
        restart_measurements();
        return;
    }
    r.externalTime = cur;
    speed_step();
    if (--r.framePairsBeforeLock >= 1) return;
    r.timecodeDiscontinuity = 0;
    r.lastFrameMinutes = r.previousFrameMinutes = 0;
    r.timecodeWatchdog = r.dropOutLimit;
    r.timecodeSubframes = 0;
    // Cleared before the locate is queued, so that frame_pair_end does not compute the chase start
    // from the position of an earlier chase.
    r.chaseLocateTime = kNoTime;
    if (drop_numbering()) {
        int32_t correction = 0;
        cur = drop_frame_elapsed(cur, correction);
        r.dropFrameCorrection = correction;
        r.externalTime -= correction;
    }
    // The locate position lies ahead of the incoming time by the lead, the preroll and 200 ms
    // more, which leaves time to get ready before the code arrives there.
    const int64_t target =
        static_cast<int64_t>(cur) - r.timecodeOffset + r.chaseLeadSubframes + ms_to_subframes(r.prerollMs + 200);
    defer_command(3, time_arg(clamp_time(target)));
    r.chaseStartPending = 1;
    r.lockedToTimecode = 1;
    // Queued after the locate above, so the start applies to the new position.
    defer_command(2);
}

// Called at piece 0, when the previous eight pieces are complete, to compare that set's time with
// the one before and pass it on to the current stage.
void frame_pair_end()
{
    TmTimeRecord& r = sync_record();
    // Set after a break in the piece order: the set ending here was not received whole, so its
    // time cannot be used.
    if (r.ignoreNextFrame != 0) {
        r.ignoreNextFrame = 0;
        return;
    }
    const int32_t now = stamp_subframes();
    r.lastFramePairLength = distance(now, r.lastFramePairTime);
    r.lastFramePairTime = now;
    if (r.chaseStartPending != 0 && r.chaseLocateTime != kNoTime) {
        r.chaseStartPending = 0;
        // Subframes left until the code reaches the located position less the preroll. At 30
        // frames a second, a position of 12000, a preroll of 500 ms (1200), code at 9620 and no
        // offset leave 1200, so the start falls 500 ms after this stamp.
        const int64_t ahead = (static_cast<int64_t>(r.chaseLocateTime) - ms_to_subframes(r.prerollMs)) + 20 -
                              ((static_cast<int64_t>(r.assembledTimecode) - r.dropFrameCorrection) - r.timecodeOffset);
        // Bounded before the narrowing, since the time comes from received bytes.
        const int32_t bounded = static_cast<int32_t>(ahead < -0x3FFFFFFF ? -0x3FFFFFFF : ahead > 0x3FFFFFFF ? 0x3FFFFFFF : ahead);
        g_sync.chaseStartMs = wrap_add(r.inputStamp, subframes_to_ms(bounded));
        if (g_sync.chaseStartMs == 0) g_sync.chaseStartMs = 1;   // 0 means none
    }
    int32_t cur = r.assembledTimecode;
    const int32_t prev = r.previousTimecodeTime;
    if (cur == prev) {
        // Equal times mean a source that repeats one position. The sixteenth such pair in a row
        // queues a single locate there; timecodeStandsStill then blocks further ones until the
        // time moves.
        if (r.timecodeStandsStill == 0) {
            restart_measurements();
            if (--r.timecodeStillCount < 0) {
                r.timecodeStandsStill = 1;
                // The assembled time already runs two frames past the number received, so 160 is
                // taken off to return to it.
                defer_command(3, time_arg(clamp_time(static_cast<int64_t>(cur) - r.timecodeOffset - 160)));
            }
        }
        return;
    }
    r.timecodeStillCount = 15;
    r.timecodeStandsStill = 0;
    if (r.timecodeRateCount != -2) {
        detection_step(cur, prev);
        return;
    }
    if (r.lockedToTimecode == 0) {
        lock_step(cur, prev);
        return;
    }
    if (cur == wrap_add(prev, 160)) {
        speed_step();
        return;
    }
    if (drop_numbering() && r.lastFrameMinutes != r.previousFrameMinutes) {
        // At a dropped minute the numbers jump by four frames instead of two: 00:00:59:28 is
        // followed by 00:01:00:02, which is 320 subframes. The correction is raised before
        // speed_step because the resync target uses it, and is taken back if the jump was not of
        // that size.
        r.dropFrameCorrection = wrap_add(r.dropFrameCorrection, 160);
        if (cur == wrap_add(prev, 320)) {
            speed_step();
            return;
        }
        r.dropFrameCorrection = wrap_add(r.dropFrameCorrection, -160);
    }
    discontinuity();
}

// Packs slot and port into one byte, which tells outputs apart only while both are below 16.
int32_t send_port_byte(int16_t slot, int16_t port) { return (slot * 16 + port) & 0xFF; }

// Quarter frames while running: the header's SMPTE bytes move on and the piece goes out.
void quarter_frame_tick(TmTask*)
{
    TmTimeRecord& r = sync_record();
    // The time moves only at piece 0, and by two frames, so all eight pieces describe one moment.
    // It also moves while output is off, which keeps the header bytes current.
    r.quarterFramePiece = static_cast<int16_t>((r.quarterFramePiece + 1) & 7);
    if (r.quarterFramePiece == 0) {
        int frames = r.smpteFrames + 2;
        if (frames >= r.framesPerSecond) {
            frames -= r.framesPerSecond;
            if (++r.smpteSeconds > 59) {
                r.smpteSeconds = 0;
                ++r.smpteMinutes;
                // Numbers 0 and 1 are skipped in minutes that are not multiples of ten. The wrap
                // from 59 to 60 is left out because minute 0 keeps them.
                if (r.smpteMinutes < 60 && drop_numbering() && r.smpteMinutes % 10 != 0) frames = 2;
                if (r.smpteMinutes >= 60) {
                    r.smpteMinutes = 0;
                    if (++r.smpteHours > 23) r.smpteHours = 0;
                }
            }
        }
        r.smpteFrames = static_cast<uint8_t>(frames);
    }
    if (r.timecodeOutputOn == 0 || g_sync.timecodeSlot < 0) return;
    const int piece = r.quarterFramePiece;
    const uint8_t fields[4] = {r.smpteFrames, r.smpteSeconds, r.smpteMinutes, r.smpteHours};
    const uint8_t value = fields[piece >> 1];
    // Even pieces carry the low nibble and odd ones the high nibble, with the piece number above
    // it: 37 seconds (0x25) goes out as 0x25 in piece 2 and 0x32 in piece 3.
    uint8_t data = static_cast<uint8_t>((piece & 1) == 0 ? value & 0x0F : value >> 4);
    data = static_cast<uint8_t>(data + piece * 16);
    // Piece 7 keeps its number and the top bit of the hours; the rate takes the bits between. Hour
    // 17 with frame type 1 gives 0x73.
    if (piece == 7) data = static_cast<uint8_t>((data & 0xF1) | kPieceRateBits[frame_type()]);
    send_packed(static_cast<uint32_t>(send_port_byte(g_sync.timecodeSlot, g_sync.timecodePort)) << 24 | 0xFF0000u |
                    static_cast<uint32_t>(data) << 8 | 0xF1u,
                0);
}

void clock_tick(TmTask*)
{
    if (sync_record().clockOutputOn == 0 || g_sync.clockSlot < 0) return;
    send_packed(static_cast<uint32_t>(send_port_byte(g_sync.clockSlot, g_sync.clockPort)) << 24 | 0xFFFF00u | 0xF8u, 0);
}

// The KELD driver's internal input 0, which stands for any internal loopback input.
IomPort* receiving_port(IomPort* port)
{
    // A loopback port is replaced by port 0 of the first driver whose port 0 is one as well; if
    // there is none, the port itself is used.
    if (port == nullptr || port->internalLoopback == 0) return port;
    const IomTable& table = iom_table();
    for (int i = 0; i < table.slotCount; ++i) {
        IomDriver* d = table.drivers[i];
        if (d != nullptr && d->ports != nullptr && d->inputs > 0 && d->ports[0].internalLoopback != 0) return &d->ports[0];
    }
    return port;
}

// A receiving port is written only while its driver is still registered (a driver may have
// left, and its ports with it, since the port was chosen).
void stop_receiving(IomPort*& port, int16_t IomPort::*flag)
{
    if (port == nullptr) return;
    const IomTable& table = iom_table();
    for (int i = 0; i < table.slotCount; ++i) {
        IomDriver* d = table.drivers[i];
        if (d == nullptr || d->ports == nullptr) continue;
        const int count = d->inputs > d->outputs ? d->inputs : d->outputs;
        if (port >= d->ports && port < d->ports + count) port->*flag = 0;
    }
    port = nullptr;
}

int16_t timecode_sync(IomDriver*, int16_t on, int16_t inSlot, int16_t inPort, int16_t, int16_t)
{
    if (on != 0) {
        IomPort* port = receiving_port(find_input(inSlot, inPort));
        if (port == nullptr) return -2;
        // The new port is looked up first, so a failed lookup leaves the old receiver working. The
        // old flag is cleared before the new one is set because both may be the same port.
        stop_receiving(g_sync.timecodeIn, &IomPort::timecodeReceiver);
        port->timecodeReceiver = 1;
        g_sync.timecodeIn = port;
        return 0;
    }
    stop_receiving(g_sync.timecodeIn, &IomPort::timecodeReceiver);
    return 0;
}

int16_t clock_sync(IomDriver*, int16_t on, int16_t inSlot, int16_t inPort)
{
    if (on != 0) {
        IomPort* port = receiving_port(find_input(inSlot, inPort));
        if (port == nullptr) return -2;
        stop_receiving(g_sync.clockIn, &IomPort::clockReceiver);
        port->clockReceiver = 1;
        g_sync.clockIn = port;
        return 0;
    }
    stop_receiving(g_sync.clockIn, &IomPort::clockReceiver);
    return 0;
}

IomDriver* driver_at(int16_t slot)
{
    const IomTable& table = iom_table();
    if (slot < 0 || slot >= table.slotCount) return nullptr;
    return table.drivers[slot];
}

}  // namespace

// Takes one quarter frame: the upper nibble numbers the piece, the lower one is data. Time
// advances 20 subframes with each piece, so the assembled time keeps moving between complete sets.
void quarter_frame_input(uint8_t d)
{
    TmTimeRecord& r = sync_record();
    const int16_t piece = static_cast<int16_t>((d >> 4) & 7);
    const int32_t nibble = d & 15;
    r.timecodeSubframes = static_cast<int16_t>(r.timecodeSubframes + 20);
    r.assembledTimecode = wrap_add(r.assembledTimecode, 20);
    if (piece != ((r.lastQuarterFrame + 1) & 7) || r.lastQuarterFrame < 0) {
        // A negative lastQuarterFrame means waiting for piece 0, and a piece 0 arriving then is no
        // fault. Any other break in the order flags a jump and discards the set; pieces other than
        // 0 are dropped until the next set begins.
        if (!(r.lastQuarterFrame < 0 && piece == 0)) {
            discontinuity();
            r.ignoreNextFrame = 1;
        }
        if (piece != 0) {
            r.lastQuarterFrame = -1;
            return;
        }
    }
    r.lastQuarterFrame = piece;
    if ((piece & 1) == 0) {
        r.lastEvenQuarterFrame = static_cast<int16_t>(nibble);
        if (piece == 0) frame_pair_end();
        return;
    }
    const int32_t value = nibble * 16 + r.lastEvenQuarterFrame;
    switch (piece) {
    case 1: r.assemblingFrames = value; break;
    case 3: r.assemblingSeconds = value; break;
    case 5:
        r.previousFrameMinutes = r.lastFrameMinutes;
        r.lastFrameMinutes = static_cast<int16_t>(value);
        // Adds to the seconds stored by piece 3, which relies on the piece order enforced above.
        r.assemblingSeconds += 60 * value;
        break;
    default:   // 7
        r.timecodeHoursByte = static_cast<int16_t>(value);
        // Seven pieces of 20 have come since the last piece 0, so taking off 140 gives back the
        // time frame_pair_end saw then.
        r.previousTimecodeTime = r.assembledTimecode - 140;
        // The pieces describe the moment of piece 0, now 140 subframes ago; the next piece 0 makes
        // it 160. At 30 frames a second, 01:02:03:04 gives 111694 frames, or 8935520 + 140.
        r.assembledTimecode =
            (((value & 0x1F) * 3600 + r.assemblingSeconds) * r.framesPerSecond + r.assemblingFrames) * 80 + 140;
        break;
    }
}

// Handles MIDI clock, start, continue and stop. Start and continue are ignored while running, and
// stop while stopped, so repeated messages queue nothing.
void clock_input(uint8_t status)
{
    TmTimeRecord& r = sync_record();
    const bool running = std::atomic_ref<int16_t>(r.running).load() != 0;
    switch (status) {
    case 0xF8:
        // The first clock after a start or continue only sets the reference for the tempo
        // measurement. Clocks without such a message before them are ignored.
        if (r.followingClock == 0) {
            if (r.clockStartReceived == 0) return;
            r.lastTempoMeasure = stamp_subframes();
            r.clockTicksAllowed = 16;
            r.tempoClocksLeft = 12;
            r.followingClock = 1;
            defer_command(0);
            return;
        }
        // Allowed ticks stay bounded however fast the clocks come.
        if (r.clockTicksAllowed < 0x4000) r.clockTicksAllowed = static_cast<int16_t>(r.clockTicksAllowed + 16);
        if (--r.tempoClocksLeft <= 0) {
            const int32_t stamp = stamp_subframes();
            const int32_t dt = distance(stamp, r.lastTempoMeasure);
            r.lastTempoMeasure = stamp;
            r.tempoClocksLeft = 12;
            // Twelve clocks are half a quarter note, so the tempo follows from twice dt, in
            // thousandths of a beat per minute: with fps4800 at 144000 and dt at 600, 144900 /
            // 1200 gives 120, stored as 120000. Clocks sharing one stamp give no dt to divide by.
            if (dt > 0) {
                int64_t tempo = static_cast<int64_t>((r.fps4800 + dt + dt / 2) / (2 * dt)) * 1000;
                // An absurd clock rate keeps the tempo inside the range TM 26 accepts.
                if (tempo < 1000) tempo = 1000;
                if (tempo > 1000000) tempo = 1000000;
                r.tempo = static_cast<int32_t>(tempo);
            }
        }
        return;
    case 0xFA:
        if (running) return;
        r.clockStartReceived = 1;
        defer_command(3, 0);
        defer_command(2);
        return;
    case 0xFB:
        if (running) return;
        r.clockStartReceived = 1;
        defer_command(2);
        return;
    case 0xFC:
        if (!running) return;
        r.clockStartReceived = 0;
        defer_command(1);
        return;
    default: return;
    }
}

void song_position_input(uint8_t low, uint8_t high)
{
    const TmTimeRecord& r = sync_record();
    // Two 7-bit halves, low one first, count steps of 96 ticks. Low 0 and high 1 make 128 steps,
    // or 12288 ticks; a preroll of 500 ms at tempo 120000 adds 384.
    const int32_t steps = (low & 0x7F) + 128 * (high & 0x7F);
    const auto preroll = static_cast<int32_t>(r.tempo / 156250.0 * r.prerollMs);
    defer_command(3, steps * 96 + (preroll > 0 ? preroll : 0));
}

// Moves the external time on by one timer tick and chooses targetTime so that the record's time
// approaches it: small differences are smoothed out, larger ones jumped.
void steer_to_timecode()
{
    TmTimeRecord& r = sync_record();
    if (g_sync.resyncPending && g_sync.resyncMs == r.currentMs) {
        r.externalTime = g_sync.resyncTarget;
        g_sync.resyncPending = false;
    }
    // Fetched and cleared in one atomic step, so that a tick counted meanwhile is not lost. The
    // loop then makes up the missed ticks besides the present one.
    const int16_t missed = std::atomic_ref<int16_t>(r.missedTicks).exchange(0);
    const int32_t speed = r.externalSpeed > 0 ? r.externalSpeed : 2080;
    for (int i = 0; i <= missed; ++i) {
        r.externalPhase -= 2080;
        // At speed 2080 each tick yields one step of 2 subframes; at 1040, a source twice as fast,
        // it yields two. The remainder stays in externalPhase for the next tick.
        while (r.externalPhase < 0) {
            r.externalTime = wrap_add(r.externalTime, 2);
            r.externalPhase += speed;
        }
    }
    const int64_t ext = static_cast<int64_t>(r.externalTime) - (static_cast<int64_t>(r.timecodeOffset) + r.cycleSyncTime) +
                        ms_to_subframes(static_cast<int32_t>(r.prerollMs * g_sync.speedRatio));
    // Measured against time + 2, the normal advance of one tick, so 0 means exactly on time.
    const int64_t diff = ext - (static_cast<int64_t>(r.time) + 2);
    const auto ext32 = static_cast<int32_t>(ext);
    r.targetTime = r.time;
    // The clock is ahead: by up to 40 subframes it slows to 1 per tick. Beyond that it jumps back,
    // and from 3000 on it holds its time while syncLostCount runs down.
    if (diff < 0) {
        if (diff > -3000) r.syncLostCount = 500;
        if (diff < -40) {
            r.timecodeDiscontinuity = 1;
            if (diff > -3000) r.targetTime = ext32;
        } else {
            r.targetTime = wrap_add(r.time, 1);
        }
    } else {
        if (diff < 3000) r.syncLostCount = 500;
        const auto d = static_cast<int32_t>(diff);
        // The clock is behind: it catches up in growing steps capped at 12. With time 1000 and ext
        // 1010, diff is 8 and the target is 1004. From 41 on it jumps, unless the gap is 3000 or
        // more.
        if (diff < 5) r.targetTime = ext32;
        else if (diff < 9) r.targetTime = wrap_add(r.time, d / 2);
        else if (diff < 17) r.targetTime = wrap_add(r.time, d / 2 + d / 4);
        else if (diff < 41) r.targetTime = wrap_add(r.time, 12);
        else {
            r.timecodeDiscontinuity = 1;
            if (diff < 3000) r.targetTime = ext32;
        }
    }
    // Reloaded to 500 whenever the gap is under 3000, so only 500 ticks in a row far from the code
    // give up the lock.
    if (--r.syncLostCount < 0) lose_sync();
}

// Gives up the lock, cancels a chase start still waiting and queues deferred command 1, as a MIDI
// stop does. The detected rate is left as it is, so following pairs go to lock_step.
void lose_sync()
{
    TmTimeRecord& r = sync_record();
    r.time = wrap_add(r.time, 1);
    r.lockedToTimecode = 0;
    r.timecodeDiscontinuity = 0;
    r.syncLostCount = 500;
    g_sync.chaseStartMs = 0;
    defer_command(1);
}

bool chase_start_due(int32_t ms)
{
    if (g_sync.chaseStartMs == 0) return false;
    // The signed difference keeps the comparison right across the 32-bit wrap. The start is
    // cleared once reported, so it is reported a single time.
    if (static_cast<int32_t>(static_cast<uint32_t>(ms) - static_cast<uint32_t>(g_sync.chaseStartMs)) < 0) return false;
    g_sync.chaseStartMs = 0;
    return true;
}

void send_clock_byte(uint8_t byte)
{
    if (sync_record().clockOutputOn != 0 && g_sync.clockSlot >= 0) iom_send_byte(g_sync.clockSlot, g_sync.clockPort, byte);
}

// Answers the position the receiver will hold: 1000 is sent as 10 steps and answered as 960.
// Without output, or at position 0, nothing is sent and the position comes back unchanged.
int32_t send_song_position(int32_t position)
{
    if (sync_record().clockOutputOn == 0 || g_sync.clockSlot < 0 || position == 0) return position;
    const int32_t steps = position / 96;
    send_packed(static_cast<uint32_t>(send_port_byte(g_sync.clockSlot, g_sync.clockPort)) << 24 |
                    static_cast<uint32_t>((steps >> 7) & 0x7F) << 16 | static_cast<uint32_t>(steps & 0x7F) << 8 | 0xF2u,
                0);
    return steps * 96;
}

void send_full_timecode()
{
    const TmTimeRecord& r = sync_record();
    // A full message goes out only when the time differs from the last one sent, so repeated calls
    // at one position stay silent.
    if (r.timecodeOutputOn == 0 || g_sync.timecodeSlot < 0 || r.time == g_sync.lastFullTime) return;
    g_sync.lastFullTime = r.time;
    // The block is sent from where it lies, perhaps after this returns: it stays in g_sync.
    uint8_t* message = g_sync.fullMessage;
    // Hours up to 23 take five bits, which leaves bits 5 and 6 free for the rate.
    const uint8_t bytes[10] = {0xF0, 0x7F, 0x7F, 0x01, 0x01,
                               static_cast<uint8_t>(r.smpteHours | kFullRateBits[frame_type()]),
                               r.smpteMinutes, r.smpteSeconds, r.smpteFrames, 0xF7};
    std::memcpy(message, bytes, sizeof bytes);
    iom_send_block(g_sync.timecodeSlot, g_sync.timecodePort, message, 10, 0);
}

// For either source a negative slot leaves the choice alone, 0 selects none and a positive one
// selects that driver. A running clock is stopped first, under the lock.
intptr_t tm_sync_sources(int16_t clockSlot, int16_t timecodeSlot, int16_t, int16_t clockInSlot, int16_t clockInPort,
                         int16_t tcInSlot, int16_t tcInPort, int16_t tcOutSlot, int16_t tcOutPort)
{
    TmTimeRecord& r = sync_record();
    if (std::atomic_ref<int16_t>(r.running).load() != 0) {
        lock_enter();
        stop_clock();
        lock_leave();
    }
    if (timecodeSlot >= 0) {
        if (IomDriver* chosen = r.timecodeSyncSlot > 0 ? driver_at(r.timecodeSyncSlot) : nullptr)
            if (chosen->timecodeSync) chosen->timecodeSync(chosen, 0, 0, 0, 0, 0);
        // The old source is already off here, so a refused new one leaves none selected. The -1
        // also returns before the clock source is touched and before the broadcast.
        r.timecodeSyncSlot = 0;
        if (timecodeSlot != 0) {
            IomDriver* d = driver_at(timecodeSlot);
            if (d == nullptr || d->open.load() == 0 || d->timecodeSource == 0 || !d->timecodeSync ||
                d->timecodeSync(d, 1, tcInSlot, tcInPort, tcOutSlot, tcOutPort) < 0)
                return -1;
            r.timecodeSyncSlot = timecodeSlot;
        }
    }
    if (clockSlot >= 0) {
        if (IomDriver* chosen = r.clockSyncSlot > 0 ? driver_at(r.clockSyncSlot) : nullptr)
            if (chosen->clockSync) chosen->clockSync(chosen, 0, 0, 0);
        r.clockSyncSlot = 0;
        if (clockSlot != 0) {
            IomDriver* d = driver_at(clockSlot);
            if (d == nullptr || d->open.load() == 0 || d->clockSource == 0 || !d->clockSync ||
                d->clockSync(d, 1, clockInSlot, clockInPort) < 0)
                return -1;
            r.clockSyncSlot = clockSlot;
        }
    }
    broadcast(25, r.clockSyncSlot, r.timecodeSyncSlot);
    return 0;
}

intptr_t tm_timecode_output(int16_t slot, int16_t port, int16_t on)
{
    TmTimeRecord& r = sync_record();
    if (on == 0) {
        r.timecodeOutputOn = 0;
        return 0;
    }
    if (find_output(slot, port) == nullptr) return -2;
    g_sync.timecodeSlot = slot;
    g_sync.timecodePort = port;
    // Forgets the last time sent, so the new output gets a full message even at an unchanged
    // position.
    g_sync.lastFullTime = kNoTime;
    r.timecodeOutputOn = 1;
    return 0;
}

intptr_t tm_clock_output(int16_t slot, int16_t port, int16_t on)
{
    TmTimeRecord& r = sync_record();
    // The task goes first, because the same g_clock_task object is rebuilt below and must not be
    // registered while that happens.
    if (r.clockOutputOn != 0) {
        tm_remove_task(r.clockOutputTaskId);
        r.clockOutputOn = 0;
    }
    if (on == 0) return 0;
    if (find_output(slot, port) == nullptr) return -2;
    g_sync.clockSlot = slot;
    g_sync.clockPort = port;
    new (&g_clock_task) TmTask{};
    g_clock_task.tick = clock_tick;
    // One clock every 16 ticks makes six clocks to each 96-tick song position step.
    g_clock_task.divider = 16;
    g_clock_task.timeBase = 0;
    g_clock_task.priority = 0x7FFE;
    const intptr_t id = tm_add_task(&g_clock_task, 0);
    if (id < 0) return -3;
    r.clockOutputTaskId = static_cast<int16_t>(id);
    // Set only once the task is registered; the earlier failures leave clock output off.
    r.clockOutputOn = 1;
    return 0;
}

// Passes a command to a driver that is open and offers a generator: -2 for a slot outside the
// table, -1 for an unsuitable driver. The top bit of the value is masked off, so the driver never
// gets a negative one.
intptr_t tm_generator(int16_t slot, int16_t command, int32_t value)
{
    if (slot < 0 || slot >= iom_table().slotCount) return -2;
    IomDriver* d = driver_at(slot);
    if (d == nullptr || d->open.load() == 0 || d->timecodeSource == 0 || !d->generator) return -1;
    return static_cast<int16_t>(d->generator(d, command, value & 0x7FFFFFFF));
}

void install_sync_drivers(IomDriver& timecode, IomDriver& clock)
{
    timecode.timecodeSync = timecode_sync;
    clock.clockSync = clock_sync;
}

void init_sync()
{
    TmTimeRecord& r = sync_record();
    // The receiver flags are cleared before g_sync is reset, because the reset drops the pointers
    // needed to find those ports.
    stop_receiving(g_sync.timecodeIn, &IomPort::timecodeReceiver);
    stop_receiving(g_sync.clockIn, &IomPort::clockReceiver);
    g_sync = SyncState{};
    r.lastQuarterFrame = -1;
    r.externalSpeed = 2080;
    r.timecodeStillCount = 15;
    r.syncLostCount = 500;
    new (&g_quarter_frame_task) TmTask{};
    g_quarter_frame_task.tick = quarter_frame_tick;
    g_quarter_frame_task.divider = 4;
    g_quarter_frame_task.timeBase = 1;
    g_quarter_frame_task.priority = 0x7FFF;
    tm_add_task(&g_quarter_frame_task, 0);
}

}  // namespace keld
