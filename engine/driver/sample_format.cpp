/*
 * Maps driver sample types to format fields and converts samples to packed little-endian 32-, 24-
 * or 16-bit integers within one buffer. setDriverFormat fills the channel from kFormatRows;
 * convertSamplesInPlace reads those fields, so it must run second. Conversion has two stages: byte
 * order and shift are undone first, leaving packed samples of dataBits, then one width kernel
 * takes them to the target. Kernels that narrow walk forwards and kernels that widen walk
 * backwards, so no sample is overwritten before it is read.
 */
#include "engine/driver/sample_format.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

// One row per accepted type. The shift moves a value from the low bits of its 32-bit word to the
// top: 18 bits need 32 - 18 = 14. dataBits is the width kept after that shift, so the 18- and
// 20-bit rows say 24.
struct FormatRow {
    int32_t type;
    int16_t containerBits, dataBits, shift;
    bool bigEndian;
    SmSampleFormat format;
};

// 18- and 20-bit values travel as 24-bit data with zero low bits; the shift left-aligns the
// value in its word.
constexpr FormatRow kFormatRows[] = {
    {DravInt16MSB, 16, 16, 0, true, kSmInt16BE},      {DravInt24MSB, 24, 24, 0, true, kSmInt24BE},
    {DravInt32MSB, 32, 32, 0, true, kSmInt32BE},      {DravInt32MSB16, 32, 16, 16, true, kSmInt32BE16},
    {DravInt32MSB18, 32, 24, 14, true, kSmInt32BE18}, {DravInt32MSB20, 32, 24, 12, true, kSmInt32BE20},
    {DravInt32MSB24, 32, 24, 8, true, kSmInt32BE24},  {DravInt16LSB, 16, 16, 0, false, kSmInt16LE},
    {DravInt24LSB, 24, 24, 0, false, kSmInt24LE},     {DravInt32LSB, 32, 32, 0, false, kSmInt32LE},
    {DravFloat32LSB, 32, kSmFloatDataBits, 0, false, kSmFloat32LE},
    {DravInt32LSB16, 32, 16, 16, false, kSmInt32LE16}, {DravInt32LSB18, 32, 24, 14, false, kSmInt32LE18},
    {DravInt32LSB20, 32, 24, 12, false, kSmInt32LE20}, {DravInt32LSB24, 32, 24, 8, false, kSmInt32LE24},
};

// memcpy allows any alignment. The value comes out in the machine's own byte order, so the kernels
// count on a little-endian one.
uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
float loadFloat(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// round(x x scale) in the integer width the caller keeps; outside the range it wraps.
uint32_t scaledRound(float x, double scale) {
    // Passing through 64 bits makes the cut to 32 a modular one, so a negative result keeps its
    // two's complement bytes: -1 becomes 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<uint64_t>(std::llround(static_cast<double>(x) * scale)));
}

constexpr double kScale16 = 32767.0 + 0.49999;
constexpr double kScale24 = 8388607.0 + 0.49999;
constexpr double kScale32 = 2147483647.0 + 0.49999;

// The packed layout of `dataBits` little-endian samples.
SmSampleFormat packedFormat(int16_t dataBits) {
    switch (dataBits) {
    case 16: return kSmInt16LE;
    case 24: return kSmInt24LE;
    case 32: return kSmInt32LE;
    case kSmFloatDataBits: return kSmFloat32LE;
    default: return kSmFormatNone;
    }
}

}  // namespace

int32_t setDriverFormat(SmDriverChannel& channel, int32_t type) {
    // Cleared before the search, so a refused type does not keep the shift, byte order or format
    // of an earlier one.
    channel.leftShift = 0;
    channel.bigEndian = false;
    channel.format = kSmFormatNone;
    channel.plainLittleEndian = false;
    for (const FormatRow& row : kFormatRows) {
        if (row.type != type) continue;
        channel.containerBits = row.containerBits;
        channel.dataBits = row.dataBits;
        channel.leftShift = row.shift;
        channel.bigEndian = row.bigEndian;
        channel.format = row.format;
        channel.plainLittleEndian = row.shift == 0 && !row.bigEndian;
        return 1;
    }
    return 0;
}

void swapBytesInPlace(void* buffer, int32_t bytes, int32_t n) {
    if (bytes < 2 || bytes > 4) return;
    auto* p = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < n; ++i, p += bytes) {
        // Swapping the outer bytes is enough for 2 and 3 bytes, as the middle one of three stays
        // put; 4 bytes need the inner pair too.
        std::swap(p[0], p[bytes - 1]);
        if (bytes == 4) std::swap(p[1], p[2]);
    }
}

void alignShiftedInPlace(void* buffer, int32_t shift, int32_t bytesOut, bool bigEndian, int32_t n) {
    if (bigEndian) swapBytesInPlace(buffer, 4, n);
    auto* p = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < n; ++i) {
        // With shift 12 the 20-bit value 0x12345 becomes 0x12345000: its sign bit lands in bit 31
        // and whatever stood above it falls out. Three bytes out are then 50 34 12, that is
        // 0x123450.
        const uint32_t word = load32(p + 4 * i) << (shift & 31);
        uint8_t* out = p + bytesOut * i;   // never ahead of the word just read
        switch (bytesOut) {
        case 2:
            out[0] = static_cast<uint8_t>(word >> 16);
            out[1] = static_cast<uint8_t>(word >> 24);
            break;
        case 3:
            out[0] = static_cast<uint8_t>(word >> 8);
            out[1] = static_cast<uint8_t>(word >> 16);
            out[2] = static_cast<uint8_t>(word >> 24);
            break;
        case 4: store32(out, word); break;
        default: return;
        }
    }
}

void int32ToInt16InPlace(void* buffer, int32_t n) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < n; ++i) {
        // Keeps the upper two bytes, so the value is cut and not rounded: 0x12345678 becomes
        // 0x1234.
        p[2 * i] = p[4 * i + 2];
        p[2 * i + 1] = p[4 * i + 3];
    }
}

void int24ToInt16InPlace(void* buffer, int32_t n) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < n; ++i) {
        p[2 * i] = p[3 * i + 1];
        p[2 * i + 1] = p[3 * i + 2];
    }
}

void floatToInt16InPlace(void* buffer, int32_t n) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t v = scaledRound(loadFloat(p + 4 * i), kScale16);
        p[2 * i] = static_cast<uint8_t>(v);
        p[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

void int32ToInt24InPlace(void* buffer, int32_t n) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < n; ++i) {
        p[3 * i] = p[4 * i + 1];
        p[3 * i + 1] = p[4 * i + 2];
        p[3 * i + 2] = p[4 * i + 3];
    }
}

void int16ToInt24InPlace(void* buffer, int32_t n) {
    auto* p = static_cast<uint8_t*>(buffer);
    // Backwards, because output i starts at byte 3i while the samples still unread end before byte
    // 2i. lo and hi are read first since source and output can overlap: sample 1 comes from bytes
    // 2 and 3 and goes to 3, 4 and 5.
    for (int32_t i = n - 1; i >= 0; --i) {
        const uint8_t lo = p[2 * i], hi = p[2 * i + 1];
        p[3 * i] = 0;
        p[3 * i + 1] = lo;
        p[3 * i + 2] = hi;
    }
}

void floatToInt24InPlace(void* buffer, int32_t n) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t v = scaledRound(loadFloat(p + 4 * i), kScale24);
        p[3 * i] = static_cast<uint8_t>(v);
        p[3 * i + 1] = static_cast<uint8_t>(v >> 8);
        p[3 * i + 2] = static_cast<uint8_t>(v >> 16);
    }
}

// Puts the 24 bits at the top of the word, 0x123456 becoming 0x12345600, so the sign needs no
// extension. The buffer must have room for 4 x n bytes.
void int24ToInt32InPlace(void* buffer, int32_t n) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (int32_t i = n - 1; i >= 0; --i) {
        const uint8_t* s = p + 3 * i;
        const uint32_t word = (uint32_t{s[0]} << 8) | (uint32_t{s[1]} << 16) | (uint32_t{s[2]} << 24);
        store32(p + 4 * i, word);
    }
}

void int16ToInt32InPlace(void* buffer, int32_t n) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (int32_t i = n - 1; i >= 0; --i) {
        const uint32_t sample = uint32_t{p[2 * i]} | (uint32_t{p[2 * i + 1]} << 8);
        store32(p + 4 * i, sample << 16);
    }
}

void floatToInt32InPlace(void* buffer, int32_t n) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < n; ++i) store32(p + 4 * i, scaledRound(loadFloat(p + 4 * i), kScale32));
}

void* convertSamplesInPlace(const SmDriverChannel& channel, void* buffer, int32_t n, SmSampleFormat target) {
    if (target != kSmInt32LE && target != kSmInt24LE && target != kSmInt16LE) return nullptr;
    if (buffer == nullptr || n <= 0 || channel.format == target) return buffer;
    if (!channel.plainLittleEndian) {
        if (channel.leftShift == 0) {
            if (channel.bigEndian) swapBytesInPlace(buffer, channel.containerBits / 8, n);
        } else {
            // Alignment also packs: a 32-bit word with dataBits 24 leaves here as 3 bytes, so
            // containerBits no longer describes the buffer.
            alignShiftedInPlace(buffer, channel.leftShift, channel.dataBits / 8, channel.bigEndian, n);
        }
    }
    // Big-endian or shifted input may be finished after the first stage: DravInt16MSB is
    // kSmInt16LE once swapped.
    if (packedFormat(channel.dataBits) == target) return buffer;
    switch (target) {
    case kSmInt16LE:
        if (channel.dataBits == 32) int32ToInt16InPlace(buffer, n);
        else if (channel.dataBits == 24) int24ToInt16InPlace(buffer, n);
        else if (channel.dataBits == kSmFloatDataBits) floatToInt16InPlace(buffer, n);
        break;
    case kSmInt24LE:
        if (channel.dataBits == 32) int32ToInt24InPlace(buffer, n);
        else if (channel.dataBits == 16) int16ToInt24InPlace(buffer, n);
        else if (channel.dataBits == kSmFloatDataBits) floatToInt24InPlace(buffer, n);
        break;
    // Just kSmInt32LE gets here, as the check at the top lets no other target through.
    default:
        if (channel.dataBits == 24) int24ToInt32InPlace(buffer, n);
        else if (channel.dataBits == 16) int16ToInt32InPlace(buffer, n);
        else if (channel.dataBits == kSmFloatDataBits) floatToInt32InPlace(buffer, n);
        break;
    }
    return buffer;
}
