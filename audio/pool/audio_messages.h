#pragma once
// The argument layouts of the audio device's messages (offsets into DeviceMessage::args).
// Addresses are 8 bytes here, so the messages that carry several of them with further values
// (audition 299, scrub 300) carry one address of a request record instead; the setup block
// transfer (308, 309) keeps its fields in order after its 8-byte buffer address.
//
// The transfer record is the caller's; every field is checked before the device uses it, since
// the pool file reader hands it on from outside data.

#include <cstdint>

struct AudioFileRecord;
struct DeviceMessage;
struct DeviceRecord;

// 301: int16 index in, the text's address out.
inline constexpr int kTextIndexArg = 4;
inline constexpr int kTextAnswerArg = 8;

// 308 and 309.
inline constexpr int kTransferCountArg = 0;    // int32 bytes of the caller's buffer, in and out
inline constexpr int kTransferBufferArg = 4;   // address of the caller's buffer
inline constexpr int kTransferDoneArg = 12;    // int16, 1 when the transfer is over
inline constexpr int kTransferWantedArg = 14;  // int32 bytes wanted next (308)
inline constexpr int kTransferPhaseArg = 18;   // int32, 0 at the first call

struct SetupTransfer {
    int32_t count;
    uint8_t* buffer;
    int16_t done;
    int32_t wanted;
    int32_t phase;
};
SetupTransfer read_transfer(const DeviceMessage& message);
void write_transfer(DeviceMessage& message, const SetupTransfer& transfer);
// A record the device can act on: a buffer of 0..65536 bytes, and the phase the device left
// (or 0, which starts again). A first write needs room for the 14 bytes of the header and its
// marker.
bool transfer_valid(const SetupTransfer& transfer, int32_t devicePhase, bool writing);

// 299: audition of a file region.
struct AuditionRequest {
    AudioFileRecord* file;
    int32_t start;                        // samples
    int32_t length;                       // samples
    int16_t waitMode;                     // set: plays while a button is held
    void (*position)(int32_t sample);     // told every new position
    int16_t loop;
    int32_t loopLength;                   // samples
    int16_t value;                        // the sender's own value, kept with the request
};

// 300: scrub a file (file set, `time` maps mouse x to a sample position) or the arrangement
// (file null, `view` maps mouse x to a song position through the arrangement view).
struct ScrubRequest {
    AudioFileRecord* file;
    int32_t argument;                     // handed to SM_scrubFeedStart
    int16_t channel;
    void (*position)(int32_t sample);
    int32_t (*time)(int32_t x);
    int32_t (*view)(int32_t x);           // ticks
};

// The audio device record's requested and effective record-enable masks (three words each,
// bit n = channel n), kept in its device data.
void read_record_mask(const DeviceRecord& device, bool effective, uint32_t mask[3]);
void write_record_mask(DeviceRecord& device, bool effective, const uint32_t mask[3]);
