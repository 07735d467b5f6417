/*
 * Decides what becomes of one incoming MIDI channel message: whether it is echoed, to which port
 * and channel, and with which note and velocity. run_thru_rules checks the message, picks a record
 * track slot, lets the filter transform, remap or swallow the message, and then has the output
 * step address it for the track. Settings are read from the block, and the outcome is written back
 * to the context record there, next to the key table and the last thru message in the input state.
 * The transformer, note and velocity helpers work on plain values and can be called by themselves.
 * Only the snap hooks and the snap tables live outside the block.
 */
#include "realtime/thru/thru_rules.h"

#include <algorithm>
#include <atomic>

namespace thru {

namespace {

// Both hooks are stored with release and loaded with acquire, so they can be exchanged while
// messages are being handled. Null is a valid state for each.
std::atomic<SnapFn> g_snap{nullptr};
std::atomic<ScaleSource> g_scale_source{nullptr};
// Scale and root that each note was last snapped with, for context 0. It is not part of the block,
// so init_input_state does not clear it.
SnapTables g_context0_snap{};

// Velocity compression: value * factor >> shift, per compensation entry (100 % is entry 0).
constexpr int32_t kCompressFactor[8] = {1, 1, 1, 2, 9, 3, 7, 2};
// Read at the same index as the factor: entry 5 is 3 >> 1, one and a half times the value, and
// entry 1 is 1 >> 2, a quarter.
constexpr int32_t kCompressShift[8] = {0, 2, 1, 2, 3, 1, 2, 0};

// Works in 16 bits so that a status such as 0x90 stays 144 while data operands may be negative.
// Unknown tests pass like test 0. The bounds of test 5 are inclusive; with a above b it matches
// nothing and test 6 matches everything.
bool run_test(uint8_t test, int16_t v, int16_t a, int16_t b)
{
    switch (test) {
    case 1: return v > a;
    case 2: return v < a;
    case 3: return v == a;
    case 4: return v != a;
    case 5: return a <= v && v <= b;
    case 6: return v < a || v > b;
    default: return true;
    }
}

int16_t as_signed(uint8_t b) { return static_cast<int8_t>(b); }

bool is_note_off(uint32_t m)
{
    const uint8_t s = byte_of(m, 0) & 0xF0;
    return s == 0x80 || (s == 0x90 && byte_of(m, 2) == 0);
}

// A note-on asks for the current scale and stores it under its note; the note-off takes the stored
// one. A key released after a scale change is thus snapped with the scale it was pressed in.
// Without tables or a snap function the value passes unchanged.
uint8_t snap_value(uint8_t v, uint32_t message, SnapTables* snap, const uint8_t* style_state)
{
    const SnapFn fn = g_snap.load(std::memory_order_acquire);
    if (snap == nullptr || fn == nullptr) return v;
    const uint8_t note = v & 0x7F;
    uint16_t scale;
    uint8_t root;
    if (is_note_off(message)) {
        // The remembered scale is handed over with its top bit set, which the note-on path does
        // not add; the table itself keeps the plain value.
        scale = static_cast<uint16_t>(snap->scale[note] | 0x8000);
        root = snap->root[note];
    } else {
        const ScaleSource source = g_scale_source.load(std::memory_order_acquire);
        const StyleScale s = source != nullptr ? source(style_state) : StyleScale{0, 0};
        scale = s.scale;
        root = s.root;
        snap->scale[note] = scale;
        snap->root[note] = root;
    }
    return static_cast<uint8_t>(fn(v, scale, root) & 0x7F);
}

// Computes one field of a message. The message argument is the one being rewritten, while type
// still holds the bytes as received.
uint8_t operate(uint8_t op, uint8_t v, int16_t n, uint32_t message, uint32_t type, SnapTables* snap,
                const uint8_t* style_state)
{
    switch (op) {
    case 1: {
        const int sum = v + n;
        return static_cast<uint8_t>(sum > 127 ? 127 : sum & 0x7F);
    }
    case 2: {
        const int diff = v - n;
        // Only a negative result becomes 1. 10 - 10 stays 0, and as the data 2 of a note-on that 0
        // reads as a release.
        return static_cast<uint8_t>(diff < 0 ? 1 : diff & 0x7F);
    }
    case 5: return static_cast<uint8_t>(n);
    // Taken from type, so data 2 can receive the received data 1 even when the same row has
    // already changed data 1.
    case 6: return byte_of(type, 1);
    case 7: return byte_of(type, 2);
    case 9: return static_cast<uint8_t>(127 - v);
    case 10: return snap_value(v, message, snap, style_state);
    // The channel is that of the message as it stands, after a new status from the same row.
    case 14: return static_cast<uint8_t>((v + (byte_of(message, 0) & 15)) & 0x7F);
    default: return v;
    }
}

}  // namespace

// Passing null here switches snapping off again; a null scale source below makes note-ons use
// scale 0 and root 0.
void set_snap_function(SnapFn fn) noexcept { g_snap.store(fn, std::memory_order_release); }
void set_scale_source(ScaleSource fn) noexcept { g_scale_source.store(fn, std::memory_order_release); }

void default_transform_rows(uint8_t conditions[48], uint8_t operations[48]) noexcept
{
    for (int r = 0; r < kTransformRows; ++r) {
        uint8_t* c = conditions + r * kRowBytes;
        const uint8_t row[kRowBytes] = {0, 0x90, 3, 0, 64, 0, 80, 88, 0, 0, 0, 0};
        std::copy(row, row + kRowBytes, c);
        uint8_t* o = operations + r * kRowBytes;
        std::fill(o, o + kRowBytes, 0);
        // Operation rows from index 3 on start switched off, so switching on just the condition
        // row there swallows what it matches. The rows before it change nothing even when used:
        // status 0xFF keeps the status, and operation 0 returns the value it is given.
        o[0] = r < 3 ? 1 : 0;
        o[1] = 0xFF;
    }
}

void init_input_state(uint8_t* st) noexcept
{
    // The swallowed controllers at set-up: all notes off, omni off, foot controller, local.
    constexpr uint8_t kSwallowedControllers[4] = {123, 124, 4, 122};
    // Clears everything from the input state up to the record of context 0, so st must point at
    // the input state inside a full block.
    std::fill(st, st + (kContextOffset[0] - kInputStateOffset), uint8_t{0});
    // Controller and status are packed the way the filter builds its key: controller 123 becomes
    // 0x7BB0.
    for (int i = 0; i < 4; ++i) put32(st + is::swallowedControllers + 4 * i, kSwallowedControllers[i] * 256u + 0xB0);
    for (int n = 0; n < 128; ++n) st[is::controllerRemap + n] = static_cast<uint8_t>(n);
    for (int i = 0; i < 16; ++i) {
        uint8_t* k = st + is::remoteKeys + 4 * i;
        k[0] = 0x90;
        k[1] = static_cast<uint8_t>(96 - i);   // notes 96, 95, ... 81
    }
    // Bits 0 to 6 cover the statuses 0x80 to 0xE0, so every channel message type passes both
    // masks.
    st[is::thruTypeMask] = st[is::recordTypeMask] = 0x7F;
    // 0xFFFF reads as -1 when compared, which no channel from 0 to 15 equals, so no channel is
    // held back.
    put16(st + is::neverEchoedChannel, 0xFFFF);
    put16(st + is::channelMask, 0xFFFF);
    st[103] = st[107] = 0xFF;
    put16(st + is::sysexPort, 0xFFFF);
    put16(st + is::thruOn, 1);
    // Channels go round the four slots: channel 5 belongs to slot 1.
    for (int n = 0; n < 16; ++n) st[is::channelToSlot + n] = static_cast<uint8_t>(n & 3);
    put16(st + is::version, kInputSettingsVersion);
    put32(st + is::fifoEnd, 0xFFFFFFFF);
    put32(st + is::fifoEnd + 4, 0xFFFFFFFF);
    st[is::keyTableEnd] = 0xFF;
}

bool match_transform_row(uint32_t message, const uint8_t* row) noexcept
{
    if (row[0] == 0) return false;
    const uint8_t status = byte_of(message, 0);
    uint8_t type = status & 0xF0;
    // Lets one note row take both press and release, but only under the equality test. A row that
    // asks for 0x80 with test 3 can therefore match no note-off.
    if (type == 0x80 && row[2] == 3) type = 0x90;
    // The status operand is passed unsigned, since every status byte would be negative as a signed
    // one. The data and channel operands are signed.
    return run_test(row[2], type, row[1], 0) &&
           run_test(row[5], byte_of(message, 1), as_signed(row[3]), as_signed(row[4])) &&
           run_test(row[8], byte_of(message, 2), as_signed(row[6]), as_signed(row[7])) &&
           run_test(row[11], status & 15, as_signed(row[9]), as_signed(row[10]));
}

// Applies the fields in a fixed order: status, data 1, data 2, channel. Each step sees the result
// of those before it.
int16_t apply_transform_row(uint32_t& m, const uint8_t* op, uint32_t type, SnapTables* snap,
                            const uint8_t* style_state) noexcept
{
    if (op[0] == 0) return -1;
    if (op[1] != 0xFF) {
        // Replaces the whole status byte, channel included: 0xB0 with a new status of 0xC2 ends up
        // on channel 2.
        m = with_byte(m, 0, op[1]);
        // Program change and channel pressure have a single data byte, so the old data 2 is
        // overwritten with 0xFF.
        if (op[1] >= 0xC0 && op[1] <= 0xDF) m = with_byte(m, 2, 0xFF);
    }
    if (as_signed(op[2]) != -1)
        m = with_byte(m, 1, operate(op[3], byte_of(m, 1), as_signed(op[2]), m, type, snap, style_state));
    // Read again because the row may just have changed the status. Note-offs and note-ons with
    // velocity 0 keep their data 2, so no operation can turn a release into a press.
    const uint8_t status = byte_of(m, 0);
    if (as_signed(op[5]) != -1 && status >= 0x90 && (status >= 0xA0 || byte_of(m, 2) != 0))
        m = with_byte(m, 2, operate(op[6], byte_of(m, 2), as_signed(op[5]), m, type, snap, style_state));
    if (as_signed(op[8]) != -1) {
        // The channel result is ORed onto the type: a result above 15 is cut to its nibble,
        // so that it cannot turn the message into another type.
        const uint8_t ch = operate(op[9], status & 15, as_signed(op[8]), m, type, snap, style_state);
        m = with_byte(m, 0, static_cast<uint8_t>((byte_of(m, 0) & 0xF0) | (ch & 15)));
    }
    return 1;
}

// Answers 1 when a row acted, 0 when none matched and -1 when the message is to be swallowed. The
// first matching row decides, even if its operation row is off.
int16_t transform_message(uint32_t& message, uint32_t type, const uint8_t* conditions,
                          const uint8_t* operations, SnapTables* snap, const uint8_t* style_state) noexcept
{
    for (int r = 0; r < kTransformRows; ++r) {
        const uint8_t* c = conditions + r * kRowBytes;
        if (c[0] == 0 || !match_transform_row(message, c)) continue;
        return apply_transform_row(message, operations + r * kRowBytes, type, snap, style_state) < 0 ? -1 : 1;
    }
    return 0;
}

uint8_t type_bit(uint32_t type) noexcept
{
    const uint8_t status = byte_of(type, 0);
    if ((status & 0xF0) == 0x90 && byte_of(type, 2) == 0) return 1;
    // 0x80 gives bit 0x01, 0x90 gives 0x02, 0xB0 gives 0x08 and 0xE0 gives 0x40.
    return static_cast<uint8_t>(1u << ((status & 0x7F) >> 4));
}

int16_t note_key_state(uint32_t type) noexcept
{
    const uint8_t s = byte_of(type, 0) & 0xF0;
    if (s == 0x90 && byte_of(type, 2) != 0) return 1;
    if (s == 0x80 || s == 0x90) return -1;
    return 0;
}

int16_t is_internal_port(uint8_t port, int16_t which) noexcept
{
    // The signed comparison limits the range to 0x70 to 0x7F, as 0x80 already reads as -128.
    if (which == 0) return static_cast<int8_t>(port) >= 0x70 ? 1 : 0;
    return (port & 0x7F) == 0x71 ? 1 : 0;
}

int32_t compress_velocity(int32_t value, uint8_t entry) noexcept
{
    if (entry == 0 || entry > 7) return value;
    // The added 1 keeps a quiet note from reaching 0: entry 1 turns velocity 3 into 0 + 1. The
    // result can exceed 127, as entry 5 makes 151 out of 100, so the caller has to cap it.
    return static_cast<int32_t>((int64_t{value} * kCompressFactor[entry]) >> kCompressShift[entry]) + 1;
}

void transpose_velocity(uint8_t* m, int8_t transpose, uint8_t velocity_comp, int8_t velocity_shift) noexcept
{
    // The note wraps within 7 bits: 120 + 12 is 132 and comes out as 4. This stands before the
    // velocity check so that note-offs move along with their note-ons.
    if (transpose != 0) m[1] = static_cast<uint8_t>((m[1] + transpose) & 0x7F);
    if (m[0] < 0x90 || m[2] == 0) return;
    int32_t v = m[2];
    if (velocity_comp != 0) v = std::min<int32_t>(127, compress_velocity(v, velocity_comp & 7));
    // The lower bound is 1 because a velocity of 0 would make the note-on a release.
    if (velocity_shift != 0) v = std::clamp<int32_t>(v + velocity_shift, 1, 127);
    m[2] = static_cast<uint8_t>(v);
}

namespace {

// Context 0 over the block: the settings come from the copy area and the input state record.
struct Context0 {
    uint8_t* block;
    uint8_t* st;     // input state record
    uint8_t* cx;     // context record
    // 0 means echo and record. kNotEchoed and kNotRecorded are gathered as flags, while kSwallowed
    // is assigned alone because run_thru_rules tests for it by equality.
    int16_t result = 0;
    int16_t slot = 0;
    // Three stages of one message: type is the input with its channel cleared and does not change
    // later, final_ has been transformed and remapped, and working is also transposed and
    // addressed for output.
    uint32_t working = 0, final_ = 0, type = 0;

    const uint8_t* track() const { return block + kRecordTracksCopy + kTrackImageBytes * static_cast<size_t>(slot); }

    void select_slot()
    {
        const uint16_t mode = get16(st + is::recordSlotMode);
        // The mask keeps each route within the four tracks. The current slot is the fallback for
        // any mode other than 1, by channel, and 2, by the low bits of the input port. final_ must
        // be set before this is called.
        slot = static_cast<int16_t>(get16(block + kCurrentSlotCopy) & 3);
        if (mode == 1) slot = st[is::channelToSlot + (byte_of(final_, 0) & 15)] & 3;
        else if (mode == 2) slot = byte_of(final_, 3) & 3;
    }

    bool remote_on() const { return st[is::remoteEnabled] != 0; }

    // A remote command: kept as the remote message for the program, which polls for it.
    bool remote_check(uint32_t m)
    {
        if (!remote_on()) return false;
        const uint8_t bit = static_cast<uint8_t>(1u << ((byte_of(m, 0) & 0x7F) >> 4));
        if ((block[kRemoteMapCopy + (byte_of(m, 1) & 0x7F)] & bit) == 0) return false;
        // Stored before the request bit is raised, so a reader that acquires the bit also sees the
        // message. There is room for one only: a second command replaces one not yet fetched.
        put32(st + is::remoteMessage, m);
        // The program ORs into the same 16-bit word (the block is at least 2-aligned).
        std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(st + is::requestWord))
            .fetch_or(kRemoteRequestBit, std::memory_order_acq_rel);
        return true;
    }

    int16_t key_state(uint32_t m)
    {
        const int16_t k = note_key_state(m);
        // The filter passes the message as received, so press and release meet in the same entry
        // even if transpose or the transformer rows change in between.
        if (k != 0) st[is::keyTable + (byte_of(m, 1) & 0x7F)] = k > 0 ? byte_of(m, 2) : 0;
        return k;
    }

    void filter()
    {
        const uint8_t bit = type_bit(type);
        st[is::typeBit] = bit;
        if ((st[is::thruTypeMask] & bit) == 0) result |= kNotEchoed;
        if ((st[is::recordTypeMask] & bit) == 0) result |= kNotRecorded;
        // The rows work on a copy, so a swallowed message leaves working and final_ as they were
        // received.
        uint32_t m = working;
        const int16_t t = transform_message(m, type, block + kConditionRowsCopy, block + kOperationRowsCopy,
                                            &g_context0_snap, block + kStyleStateCopy);
        if (t < 0) {
            result = kSwallowed;
            return;
        }
        working = final_ = m;
        // The row may have moved the message to another channel, and in this mode the channel
        // decides the slot.
        if (t > 0 && get16(st + is::recordSlotMode) == 1) select_slot();
        const uint8_t s = byte_of(type, 0);
        if (s == 0xB0) {
            // Built from the message as received, so a controller is swallowed by its original
            // number, before any remapping.
            const uint32_t key = static_cast<uint32_t>(byte_of(type, 1)) << 8 | 0xB0;
            for (int i = 0; i < 4; ++i)
                if (get32(st + is::swallowedControllers + 4 * i) == key) {
                    result = kSwallowed;
                    return;
                }
            const uint8_t to = st[is::controllerRemap + (byte_of(working, 1) & 0x7F)];
            working = with_byte(working, 1, to);
            final_ = with_byte(final_, 1, to);
            if (remote_check(type)) result = kSwallowed;
            return;
        }
        if (s == 0xC0) {
            if (remote_check(type)) result = kSwallowed;
            return;
        }
        // What is left here, key pressure, channel pressure and pitch bend, needs no key handling;
        // below this line there are only notes.
        if (s >= 0xA0) return;
        // Must come before the remote checks, which read the table to learn whether the remote key
        // is down.
        const int16_t held = key_state(type);
        const uint8_t k = st[is::remoteKeys + 1];
        const uint8_t note = byte_of(working, 1) & 0x7F;
        if (k == byte_of(working, 1) && remote_on() && st[is::remoteLatched] == 0) {
            result = kNotEchoed;
        } else if (st[is::remoteLatched] != 0 && remote_on()) {
            if (remote_check(type)) result = kSwallowed;
        } else if (st[is::keyTable + (k & 0x7F)] != 0 && remote_on()) {
            // Only presses are held back. The release of a key pressed before the remote key still
            // goes out, so its note does not hang.
            if (held >= 0) result |= kNotEchoed;
            if (remote_check(type)) result = kSwallowed;
        }
        // Looked up by the transformed note, before the track's transpose is added.
        if (st[is::swallowedKeys + note] != 0) {
            result = kSwallowed;
            return;
        }
        uint8_t b[4] = {byte_of(working, 0), byte_of(working, 1), byte_of(working, 2), byte_of(working, 3)};
        const uint8_t* t0 = track();
        transpose_velocity(b, static_cast<int8_t>(t0[track::transpose]), t0[track::velocityComp],
                           static_cast<int8_t>(t0[track::velocityShift]));
        working = get32(b);
    }

    // Answers the message to send, or false.
    bool output(uint8_t in_port, ThruSend& send)
    {
        const uint8_t* t = track();
        uint32_t thru_message = final_;
        const uint8_t port = t[track::port];
        // Each way out goes through here, so the context record gets its thru message whether or
        // not something is sent.
        const auto finish = [&](bool sent) {
            put32(cx + cx::thruMessage, thru_message);
            return sent;
        };
        if (port == kNoOutput || t[track::trackClass] == kClassAudio) return finish(false);
        if (is_internal_port(in_port, 0) && is_internal_port(port, 1)) return finish(false);
        // A controller that a MIDI mixer link takes is the program's to handle.
        if (get16(st + is::controllerMixerLink) != 0 && (byte_of(working, 0) & 0xF0) == 0xB0) return finish(false);
        working = with_byte(working, 3, port);
        const auto channel = static_cast<uint8_t>(t[track::channel]);
        if ((channel & 0x80) == 0)
            working = with_byte(working, 0, static_cast<uint8_t>((byte_of(working, 0) & 0xF0) | (channel & 15)));
        // Compared after the track's channel is in place, so it is the outgoing channel that is
        // held back.
        if (static_cast<int16_t>(get16(st + is::neverEchoedChannel)) == (byte_of(working, 0) & 15))
            return finish(false);
        if (byte_of(working, 0) < 0xA0) {
            if (t[track::trackClass] == kClassDrum) {
                const uint8_t index = block[kNoteToDrumCopy + (byte_of(working, 1) & 0x7F)];
                working = with_byte(working, 1, index);
                thru_message = with_byte(thru_message, 1, index);
                // Indexes below 64 have an output entry with note, port and channel. For higher
                // ones the index itself stays as the note, at the track's port and channel.
                if (index < 64) {
                    const uint8_t* e = block + kDrumOutputCopy + 4 * index;
                    working = with_byte(working, 1, e[0] & 0x7F);
                    working = with_byte(working, 3, e[1]);
                    const uint8_t ch = (channel & 0x80) != 0 ? e[2] : channel;
                    working = with_byte(working, 0, static_cast<uint8_t>((byte_of(working, 0) & 0xF0) | (ch & 15)));
                }
                // For a drum track the recorded thru message keeps the drum index as data 1 but
                // takes the status that goes out.
                thru_message = with_byte(thru_message, 0, byte_of(working, 0));
            }
            if (note_key_state(working) > 0) put16(st + is::noteOnSeen, 1);
        }
        // Written before the checks that follow, so the last thru message is updated even with
        // thru off or the message marked as not echoed.
        put32(st + is::lastThru, working);
        if (get16(st + is::thruOn) == 0 || (result & kNotEchoed) != 0) return finish(false);
        // Input of the loopback driver is the program's to echo; hardware input is ours.
        if (is_internal_port(in_port, 0)) return finish(false);
        send.port = byte_of(working, 3);
        send.message = working & 0xFFFFFF;
        return finish(true);
    }
};

}  // namespace

// Returns the number of messages put into out, 0 or 1. Messages refused by the first checks leave
// the block untouched, including the result of the message before.
size_t run_thru_rules(uint8_t* block, int context, uint32_t message, uint8_t in_port,
                      ThruSend* out, size_t max_out) noexcept
{
    if (block == nullptr || context != 0 || max_out == 0) return 0;
    const uint8_t status = byte_of(message, 0);
    if (status < 0x80 || status >= 0xF0) return 0;
    Context0 c{block, block + kInputStateOffset, block + kContextOffset[0]};
    if ((get16(c.st + is::channelMask) & (1u << (status & 15))) == 0) return 0;
    // The input port replaces whatever the caller had in the top byte.
    c.working = c.final_ = with_byte(message, 3, in_port);
    c.type = with_byte(c.working, 0, status & 0xF0);
    // The slot has to be known before the filter runs, which reads transpose and velocity settings
    // from the chosen track.
    c.select_slot();
    c.filter();
    ThruSend send{};
    const bool sent = c.result != kSwallowed && c.output(in_port, send);
    // A swallowed message skips the output step, which otherwise writes this field.
    if (c.result == kSwallowed) put32(c.cx + cx::thruMessage, c.final_);
    put32(c.cx + cx::finalMessage, c.final_);
    put32(c.cx + cx::workingMessage, c.working);
    put32(c.cx + cx::typeMessage, c.type);
    put16(c.cx + cx::result, static_cast<uint16_t>(c.result));
    put16(c.cx + cx::slotIndex, static_cast<uint16_t>(c.slot));
    put16(c.cx + cx::index, 0);
    if (!sent) return 0;
    out[0] = send;
    return 1;
}

}  // namespace thru
