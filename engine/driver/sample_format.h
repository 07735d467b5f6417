#pragma once
// The engine's codes for sample layouts, the format fields of a driver channel set from the
// channel's DravSampleType, and the in-place kernels that turn raw driver input into the
// engine input format. Widening kernels run from the end backwards so that they can work in
// the one buffer; every kernel touches only the n samples it is given.

#include <cstdint>

#include "drivers/common/drav_driver.h"

enum SmSampleFormat : int32_t {
    kSmFormatNone = 0,
    kSmInt32LE = 1,
    kSmInt24LE = 2,      // packed in 3 bytes
    kSmInt16LE = 3,
    kSmFloat32LE = 4,
    kSmInt32BE = 6,
    kSmInt24BE = 7,      // packed in 3 bytes
    kSmInt16BE = 8,
    kSmInt32BE24 = 9,    // big-endian 32-bit word holding 24, 20, 18, 16 bits
    kSmInt32BE20 = 10,
    kSmInt32BE18 = 11,
    kSmInt32BE16 = 12,
    kSmInt32LE24 = 18,   // little-endian 32-bit word holding 24, 20, 18, 16 bits
    kSmInt32LE20 = 19,
    kSmInt32LE18 = 20,
    kSmInt32LE16 = 21,
};

inline constexpr int16_t kSmFloatDataBits = 33;   // data bits that mark 32-bit float

// One driver port as the host uses it. The format fields come from setDriverFormat; the
// monitoring fields belong to inputs only.
struct SmDriverChannel {
    void* driverHalves[2] = {nullptr, nullptr};    // filled by DravDriver::allocateBuffers
    uint8_t* engineInput[2] = {nullptr, nullptr};  // inputs: frames per half x 4 bytes each
    bool converted[2] = {false, false};            // inputs: that half is in engine format
    int16_t containerBits = 0;                     // 16, 24 or 32
    int16_t dataBits = 0;                          // 16, 24, 32, or 33 for float
    int16_t leftShift = 0;                         // 0, 8, 12, 14 or 16
    int16_t port = 0;                              // the driver channel number
    SmSampleFormat format = kSmFormatNone;
    bool bigEndian = false;
    bool plainLittleEndian = false;                // no shift and not big-endian
    bool monitorWanted = false;
    bool monitorSent = false;
    int32_t gain = 0x20000000;
    int32_t pan = 0x40000000;
    int32_t monitorOutput = 0;
};

// Fills the format fields from a DravSampleType; 0 (fields cleared) for a refused code.
int32_t setDriverFormat(SmDriverChannel& channel, int32_t type);

// Converts n samples of the channel's format in place into `target` (1, 2 or 3). Answers the
// buffer, or null when the target is none of those.
void* convertSamplesInPlace(const SmDriverChannel& channel, void* buffer, int32_t n, SmSampleFormat target);

// Reverses the bytes of each 2-, 3- or 4-byte sample; other sizes do nothing.
void swapBytesInPlace(void* buffer, int32_t bytes, int32_t n);
// Takes 32-bit words (byte-swapped first when big-endian), shifts each left by `shift` and
// writes, compacted from the start, the upper 16 bits (2 bytes out), bits 8..31 (3 bytes out,
// least significant first) or the whole word (4).
void alignShiftedInPlace(void* buffer, int32_t shift, int32_t bytesOut, bool bigEndian, int32_t n);

// The width converters between packed little-endian layouts.
void int32ToInt16InPlace(void* buffer, int32_t n);
void int24ToInt16InPlace(void* buffer, int32_t n);
void floatToInt16InPlace(void* buffer, int32_t n);
void int32ToInt24InPlace(void* buffer, int32_t n);
void int16ToInt24InPlace(void* buffer, int32_t n);
void floatToInt24InPlace(void* buffer, int32_t n);
void int24ToInt32InPlace(void* buffer, int32_t n);
void int16ToInt32InPlace(void* buffer, int32_t n);
void floatToInt32InPlace(void* buffer, int32_t n);
