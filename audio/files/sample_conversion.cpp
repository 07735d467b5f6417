/*
 * Converts sample arrays between 8, 16, 24 and 32-bit integer layouts and float, and turns
 * imported bytes into the signed little-endian form those conversions read. convert_samples picks
 * one loop by the pair of source and destination kinds, with small helpers handling packed 24-bit
 * values, float limits and memory access. Imported data must go through
 * convert_imported_audio_format first, since convert_samples does not check byte order or sign.
 */
#include "audio/files/sample_conversion.h"

#include <utility>

#include <cstring>

namespace {

// 0x43808000 is 257.0; with the sample XOR 0x8000 in its low 16 bits it is
// 256 + (x + 32768) / 32768, so subtracting 257 leaves x / 32768 without an integer conversion.
uint32_t shared_float_bits = 0x43808000u;

// The bytes are placed in the top of the word so that the shift back by 8 extends the sign: FF FF
// FF becomes 0xFFFFFF00 and then -1.
int32_t packed24(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                static_cast<uint32_t>(p[2]) << 24) >> 8;
}

// Bits above the low 24 are dropped, so the value must already be within the 24-bit range or it
// wraps.
void put_packed24(uint8_t* p, int32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}

// y = x x 2^31 in single precision, truncated, limited to the 32-bit range.
int32_t float_to_32(float x)
{
    float y = x * 2147483648.0f;
    // The negated comparison also catches NaN, which becomes 0. An input of 1.0 scales to exactly
    // 2^31, one more than int32_t holds, so it is limited here; -1.0 fits exactly and reaches the
    // cast.
    if (!(y < 2147483648.0f)) return y != y ? 0 : INT32_MAX;
    if (y < -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(y);
}

// Copying through memcpy lets the buffer start at any address, without the alignment T would need.
template <typename T>
T load(const void* base, int32_t i)
{
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + static_cast<size_t>(i) * sizeof(T), sizeof(T));
    return v;
}

template <typename T>
void store(void* base, int32_t i, T v)
{
    std::memcpy(static_cast<uint8_t*>(base) + static_cast<size_t>(i) * sizeof(T), &v, sizeof(T));
}

} // namespace

// Four bytes mean 24-bit values in 32-bit words, not float; callers holding float data must choose
// that kind themselves.
int16_t sample_kind_for_bytes(int32_t bytes_per_sample)
{
    switch (bytes_per_sample) {
    case 1: return kSample8;
    case 2: return kSample16;
    case 3: return kSample24;
    case 4: return kSample24In32;
    default: return kSampleFloat;
    }
}

int32_t sample_kind_size(int16_t kind)
{
    switch (kind) {
    case kSample8: return 1;
    case kSample16: return 2;
    case kSample24: return 3;
    case kSample24In32:
    case kSampleFloat: return 4;
    default: return 0;
    }
}

// A pair without a case, such as 24-bit to 8-bit, leaves the destination untouched. Narrowing
// integers drops the low bits without rounding or dither.
void convert_samples(int16_t source_kind, const void* source, int16_t destination_kind, void* destination,
                     int32_t count)
{
    const auto* s8 = static_cast<const uint8_t*>(source);
    auto* d8 = static_cast<uint8_t*>(destination);
    if (count <= 0) return;
    if (source_kind == destination_kind) {
        if (source_kind != kSampleFloat && source_kind != kSampleNone)
            std::memcpy(destination, source, static_cast<size_t>(count) * sample_kind_size(source_kind));
        return;
    }
    // The keys are distinct only while destination kinds stay within 0 to 7.
    switch (source_kind * 8 + destination_kind) {
    case kSample8 * 8 + kSample16:
        for (int32_t i = 0; i < count; ++i) store<int16_t>(destination, i, static_cast<int16_t>(static_cast<int8_t>(s8[i]) * 256));
        break;
    case kSample8 * 8 + kSample24:
        for (int32_t i = 0; i < count; ++i) put_packed24(d8 + 3 * i, static_cast<int8_t>(s8[i]) * 65536);
        break;
    case kSample8 * 8 + kSample24In32:
        for (int32_t i = 0; i < count; ++i) store<int32_t>(destination, i, static_cast<int8_t>(s8[i]) * 65536);
        break;
    case kSample16 * 8 + kSample8:
        for (int32_t i = 0; i < count; ++i) d8[i] = static_cast<uint8_t>(load<int16_t>(source, i) >> 8);
        break;
    case kSample16 * 8 + kSample24:
        for (int32_t i = 0; i < count; ++i) put_packed24(d8 + 3 * i, load<int16_t>(source, i) * 256);
        break;
    case kSample16 * 8 + kSample24In32:
        for (int32_t i = 0; i < count; ++i) store<int32_t>(destination, i, load<int16_t>(source, i) * 256);
        break;
    case kSample16 * 8 + kSampleFloat:
        for (int32_t i = 0; i < count; ++i) {
            // Only the low half is replaced, which keeps the exponent. For 16384 it becomes
            // 0xC000, the float reads 257.5 and the result is 0.5; for -32768 it becomes 0, giving
            // 256 - 257 = -1.
            uint32_t bits = (shared_float_bits & 0xFFFF0000u) |
                            (static_cast<uint16_t>(load<int16_t>(source, i)) ^ 0x8000u);
            shared_float_bits = bits;
            float f;
            std::memcpy(&f, &shared_float_bits, sizeof f);
            store<float>(destination, i, f - 257.0f);
        }
        break;
    case kSample24 * 8 + kSample16:
        for (int32_t i = 0; i < count; ++i)
            store<int16_t>(destination, i, static_cast<int16_t>(s8[3 * i + 1] | s8[3 * i + 2] << 8));
        break;
    case kSample24 * 8 + kSample24In32:
        for (int32_t i = 0; i < count; ++i) store<int32_t>(destination, i, packed24(s8 + 3 * i));
        break;
    case kSample24 * 8 + kSampleFloat:
        // Dividing by 8388607 makes the highest value exactly 1.0 and the lowest slightly less
        // than -1.0, whereas the 16-bit path divides by 32768 and stays below 1.0.
        for (int32_t i = 0; i < count; ++i)
            store<float>(destination, i, static_cast<float>(packed24(s8 + 3 * i)) / 8388607.0f);
        break;
    case kSample24In32 * 8 + kSample16:
        for (int32_t i = 0; i < count; ++i) store<int16_t>(destination, i, static_cast<int16_t>(load<int32_t>(source, i) >> 8));
        break;
    case kSample24In32 * 8 + kSample24:
        for (int32_t i = 0; i < count; ++i) put_packed24(d8 + 3 * i, load<int32_t>(source, i));
        break;
    case kSampleFloat * 8 + kSample16:
        // Limiting happens at 32 bits before the shift, so 1.0 ends as 32767 rather than wrapping,
        // and 0.5 as 16384.
        for (int32_t i = 0; i < count; ++i)
            store<int16_t>(destination, i, static_cast<int16_t>(float_to_32(load<float>(source, i)) >> 16));
        break;
    case kSampleFloat * 8 + kSample24:
        for (int32_t i = 0; i < count; ++i) put_packed24(d8 + 3 * i, float_to_32(load<float>(source, i)) >> 8);
        break;
    default:
        break;
    }
}

// Works in place, and count is in bytes, not samples; bytes left over after the last whole sample
// stay as they are. Applying the same format twice restores the input.
void convert_imported_audio_format(void* data, int32_t count, int16_t format)
{
    auto* bytes = static_cast<uint8_t*>(data);
    if (bytes == nullptr) return;
    switch (format) {
    case kImportedUnsigned8:
        // Flipping the top bit moves the unsigned midpoint 0x80 to 0, the signed silence.
        for (int32_t i = 0; i < count; ++i) bytes[i] ^= 0x80;
        break;
    case kImportedBigEndian16:
        for (int32_t i = 0; i + 1 < count; i += 2) std::swap(bytes[i], bytes[i + 1]);
        break;
    case kImportedBigEndian24:
        // The middle byte of three is already in its place, so swapping the outer two reverses the
        // order.
        for (int32_t i = 0; i + 2 < count; i += 3) std::swap(bytes[i], bytes[i + 2]);
        break;
    default: break;
    }
}
