#pragma once
// The MIDI thru rules, written once for both users: KELDM32 runs them for its own context (0)
// on every short message of an ordinary input port, over the shared thru block; the sequencer
// runs the same row tests, operations and routing steps for its context (1) over its own
// settings, and publishes those settings into the block.
//
// The thru block (3852 bytes) has a fixed layout shared with KELDM32: offsets below, all
// multi-byte values little-endian. Its pointer words carry no meaning here (the records are
// 64-bit); each side finds the parts of the block by their offsets.
//
// Everything here is real-time safe: no allocation, no lock, no wait.

#include <cstddef>
#include <cstdint>

namespace thru {

inline constexpr size_t kThruBlockSize = 3852;

// The copy area: settings the program publishes for context 0.
inline constexpr size_t kRemoteMapCopy = 0;          // 128
inline constexpr size_t kConditionRowsCopy = 128;    // 4 x 12
inline constexpr size_t kOperationRowsCopy = 176;    // 4 x 12
inline constexpr size_t kNoteToDrumCopy = 224;       // 128
inline constexpr size_t kDrumOutputCopy = 352;       // 64 x 4 (note, port, channel, unused)
inline constexpr size_t kStyleStateCopy = 608;       // 188
inline constexpr size_t kScaleMasksCopy = 796;       // 22 x 4
inline constexpr size_t kStyleTableCopy[2] = {884, 1028};   // 144 each
inline constexpr size_t kRecordTracksCopy = 1172;    // 4 x 96: stored track record images
inline constexpr size_t kTrackTemplateCopy = 1556;   // 96
inline constexpr size_t kTrackImageBytes = 96;
inline constexpr size_t kRecordTracksMark = 1645;    // 0xFF
inline constexpr size_t kCurrentSlotCopy = 1652;     // 16-bit
inline constexpr size_t kOptionCopy = 1654;          // 16-bit
inline constexpr size_t kInputStateOffset = 1660;    // the input state record
inline constexpr size_t kContextOffset[2] = {3604, 3724};   // context 0 (library), 1 (program)
inline constexpr size_t kContextSize = 120;
inline constexpr size_t kPortFlagsCopy = 3844;       // 4

// The input state record (offsets from its start).
namespace is {
inline constexpr size_t remoteLatched = 42, remoteEnabled = 43, neverEchoedChannel = 44,
                        version = 48, playOptions = 50, thruTypeMask = 71, recordTypeMask = 73,
                        channelMask = 74, thruOn = 76, recordPosition = 78, markerSlot = 82,
                        sysexFill = 86, sysexPort = 88, recordSlotMode = 92,
                        sysexBlockAllocated = 94, remoteKeyHeld = 98, outputPort = 116,
                        outputMonitor = 120, typeBit = 123, lastThru = 244, channelToSlot = 252,
                        controllerEventMap = 296, controllerMixerLink = 300, activity = 306,
                        noteOnSeen = 436, requestWord = 440, remoteMessage = 442, keyTable = 446,
                        keyTableEnd = 574, swallowedControllers = 576, controllerRemap = 592,
                        remoteKeys = 720, stepQueue = 784, recordFifo = 1296, fifoEnd = 1808,
                        swallowedKeys = 1816;
inline constexpr size_t kSettingsFirst = 42, kSettingsBytes = 52;   // the song settings' part
}  // namespace is

// The context record (offsets from its start; only its message words and numbers are used).
namespace cx {
inline constexpr size_t finalMessage = 76, workingMessage = 80, typeMessage = 84,
                        thruMessage = 88, result = 92, slotIndex = 94, index = 96,
                        receiveMask = 116;
}  // namespace cx

// The stored track record image (offsets the rules read).
namespace track {
inline constexpr size_t velocityShift = 44, velocityComp = 45, channel = 49, port = 50,
                        transpose = 51, pan = 68, trackClass = 89;
}  // namespace track

inline constexpr uint16_t kInputSettingsVersion = 265;     // at input state + 48
inline constexpr int16_t kNotEchoed = 1, kNotRecorded = 2, kSwallowed = 3;
inline constexpr uint8_t kNoOutput = 0xFE;
inline constexpr uint8_t kClassDrum = 2, kClassAudio = 4;
inline constexpr int kTransformRows = 4;
inline constexpr int kRowBytes = 12;
inline constexpr uint8_t kRemoteRequestBit = 0x02;   // in the request word: a remote message waits

// Little-endian access to block bytes.
inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void put16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }
inline uint32_t get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Message words: status, data 1, data 2, port (low byte first).
inline uint8_t byte_of(uint32_t m, int n) { return static_cast<uint8_t>(m >> (8 * n)); }
inline uint32_t with_byte(uint32_t m, int n, uint8_t v)
{
    return (m & ~(0xFFu << (8 * n))) | static_cast<uint32_t>(v) << (8 * n);
}

// The style scale snap (operation 10): per note the scale and root a note-on used, so that
// its note-off is snapped the same way. The snap itself comes from the harmony side; until it
// is installed a value snaps to itself.
struct StyleScale {
    uint16_t scale;   // bit 15: detected (not the track's) scale
    uint8_t root;
};
using SnapFn = int16_t (*)(int16_t value, uint16_t scale, uint8_t root);
struct SnapTables {
    uint16_t scale[128];
    uint8_t root[128];
};
void set_snap_function(SnapFn fn) noexcept;
// The scale a note-on snaps with, from the style player's state copy (188 bytes; null: none).
using ScaleSource = StyleScale (*)(const uint8_t* style_state);
void set_scale_source(ScaleSource fn) noexcept;

// The input state record (block + kInputStateOffset) at its set-up values; the output
// options are the program's to fill.
void init_input_state(uint8_t* state) noexcept;

// Default transformer rows: nothing is transformed.
void default_transform_rows(uint8_t conditions[48], uint8_t operations[48]) noexcept;

bool match_transform_row(uint32_t message, const uint8_t* condition) noexcept;
// Changes `message` in place; -1 swallow (operation row off), 1 done. `type` is the message
// as received without its channel (operations 6 and 7); `snap` and `style_state` serve
// operation 10 (null tables: no snap).
int16_t apply_transform_row(uint32_t& message, const uint8_t* operation, uint32_t type, SnapTables* snap,
                            const uint8_t* style_state) noexcept;
// Runs the four rows: -1 swallowed, 1 a row transformed the message, 0 none matched.
int16_t transform_message(uint32_t& message, uint32_t type, const uint8_t* conditions,
                          const uint8_t* operations, SnapTables* snap, const uint8_t* style_state) noexcept;

// Bit n: status class 0x80 + 16 n; a note-on with velocity 0 counts as a note-off (bit 0).
uint8_t type_bit(uint32_t type) noexcept;
// 1 note-on with velocity, -1 note-off or note-on with velocity 0, 0 other.
int16_t note_key_state(uint32_t type) noexcept;
// which 0: a port of the internal loopback driver (0x70-0x7F); else its second port (0x71).
int16_t is_internal_port(uint8_t port, int16_t which) noexcept;
// The record track's transpose and velocity settings on a note message (bytes of a word).
void transpose_velocity(uint8_t* m, int8_t transpose, uint8_t velocity_comp, int8_t velocity_shift) noexcept;
int32_t compress_velocity(int32_t value, uint8_t entry) noexcept;

// One message that thru sends: to the output port `port` ((driver slot << 4) | port index).
struct ThruSend {
    uint8_t port;
    uint32_t message;   // status | data 1 << 8 | data 2 << 16
};

// Runs the rules of context 0 over one short message that arrived on `in_port`, with the
// settings published into `block`, and writes the messages to send into `out` (room for
// `max_out`); answers how many. The context's message words, result and slot, the key table,
// the note-on-seen flag and the last-thru word of the block are written on the way. Any other
// context index answers 0: the program runs its own context.
size_t run_thru_rules(uint8_t* block, int context, uint32_t message, uint8_t in_port,
                      ThruSend* out, size_t max_out) noexcept;

}  // namespace thru
