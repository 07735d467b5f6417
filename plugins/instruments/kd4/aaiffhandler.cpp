/*
 * Reads the header chunks of AIFF and AIFC files into the owning sample file's fields. The base
 * class's chunk walk works with kindOf, which sorts the chunk names, and readChunk, which takes in
 * one chunk's contents.
 */
#include "plugins/instruments/kd4/aaiffhandler.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// The four ASCII letters are packed with the first in the top byte, the order of a big-endian
// read.
constexpr uint32_t kForm = 0x464F524D;  // "FORM"
constexpr uint32_t kComm = 0x434F4D4D;  // "COMM"
constexpr uint32_t kSsnd = 0x53534E44;  // "SSND"
constexpr uint32_t kAiff = 0x41494646;  // "AIFF"
constexpr uint32_t kAifc = 0x41494643;  // "AIFC"

}  // namespace

double extendedToDouble(const uint8_t b[10]) {
    const uint32_t word = uint32_t(b[0]) << 8 | b[1];
    const int32_t e = int32_t(word & 0x7FFF);
    const uint32_t hi = uint32_t(b[2]) << 24 | uint32_t(b[3]) << 16 | uint32_t(b[4]) << 8 | b[5];
    const uint32_t lo = uint32_t(b[6]) << 24 | uint32_t(b[7]) << 16 | uint32_t(b[8]) << 8 | b[9];
    const bool negative = (word & 0x8000) != 0;
    if (e == 0 && hi == 0 && lo == 0) return 0.0;
    // The exponent's bias is 16383 and the mantissa's top bit stands for 1, so the high word is
    // scaled by e - 16383 - 31. For 44100, e is 16398 and the high word 0xAC440000; times 2^-16
    // that is 0xAC44 = 44100.
    double v = e == 0x7FFF ? std::numeric_limits<double>::infinity()
                           : std::ldexp(double(hi), e - 16414) + std::ldexp(double(lo), e - 16446);
    return negative ? -v : v;
}

bool AiffHandler::readHeader() {
    owner->bigEndianSamples = true;
    return walkChunks(true);
}

SampleFileHandler::Chunk AiffHandler::kindOf(uint32_t id) const {
    return id == kForm ? container : id == kComm ? format : id == kSsnd ? data : other;
}

bool AiffHandler::readChunk(Chunk kind, uint32_t, int64_t p) {
    PlainFile& f = *file;
    if (kind == container) {
        uint32_t type = 0;
        if (!f.readInt32(&type)) return false;
        if (type == kAifc)
            std::fprintf(stderr, "%s(%d) : %s\n", __FILE__, __LINE__, "Check for compression not implemented");
        return type == kAiff || type == kAifc;
    }
    if (kind == format) {
        uint16_t channels = 0, bits = 0;
        uint32_t frames = 0;
        uint8_t rate[10];
        if (!f.readInt16(&channels) || !f.readInt32(&frames) || !f.readInt16(&bits) || f.read(rate, 10) != 10)
            return false;
        owner->channels = int16_t(channels);
        owner->frames = int32_t(frames);  // above 2^31 - 1 this is negative, and the walk refuses it
        owner->bits = int16_t(bits);
        // For 24-bit stereo this is 2 * 3 = 6.
        owner->bytesPerFrame = int16_t(owner->channels * (owner->bits / 8));
        owner->sampleRate = float(extendedToDouble(rate));
        return true;
    }
    uint32_t offset = 0;
    if (!f.readInt32(&offset)) return false;
    // The 16 bytes are the chunk's name, size, offset and block size; the 64-bit sum cannot wrap
    // before the range check.
    const int64_t at = p + 16 + int64_t(offset);
    if (at > std::numeric_limits<int32_t>::max()) return false;
    owner->dataOffset = int32_t(at);
    return true;
}
