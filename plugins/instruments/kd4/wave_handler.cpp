/*
 * Parses a little-endian WAVE header into the owning SampleFile. readHeader resets the state and
 * leaves the walk to walkChunks, for which kindOf sorts chunk ids and readChunk takes in their
 * contents: the format fields first, then the frame count and sample position from the data chunk.
 */
#include "plugins/instruments/kd4/wave_handler.h"

#include <cstdint>
#include <limits>

namespace {

constexpr uint32_t kRiff = 0x46464952;  // "RIFF" read little-endian
constexpr uint32_t kFmt = 0x20746D66;   // "fmt "
constexpr uint32_t kData = 0x61746164;  // "data"
constexpr uint32_t kWave = 0x45564157;  // "WAVE"

}  // namespace

bool WaveHandler::readHeader() {
    owner->bigEndianSamples = false;
    // Cleared so that a data chunk cannot use the alignment of an earlier read.
    blockAlign = 0;
    return walkChunks(false);
}

SampleFileHandler::Chunk WaveHandler::kindOf(uint32_t id) const {
    return id == kRiff ? container : id == kFmt ? format : id == kData ? data : other;
}

bool WaveHandler::readChunk(Chunk kind, uint32_t size, int64_t p) {
    PlainFile& f = *file;
    if (kind == container) {
        uint32_t type = 0;
        return f.readInt32(&type) && type == kWave;
    }
    if (kind == format) {
        // bits keeps 8 for any tag other than 1, whose bit field is not read.
        uint16_t tag = 0, channels = 0, align = 0, bits = 8;
        uint32_t rate = 0, byteRate = 0;
        if (!f.readInt16(&tag) || !f.readInt16(&channels) || !f.readInt32(&rate) || !f.readInt32(&byteRate) ||
            !f.readInt16(&align))
            return false;
        if (tag == 1 && !f.readInt16(&bits)) return false;
        owner->channels = int16_t(channels);
        owner->sampleRate = float(int32_t(rate));
        owner->bits = int16_t(bits);
        owner->bytesPerFrame = int16_t(owner->channels * (owner->bits / 8));
        blockAlign = int16_t(align);
        return true;
    }
    // The frame count needs the format's block alignment: a data chunk before the format
    // chunk, or an alignment that is not positive, refuses the file.
    if (blockAlign <= 0) return false;
    // An incomplete last frame is dropped: 14 bytes at an alignment of 4 give 3 frames.
    const int64_t frames = size / uint32_t(blockAlign);
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    if (frames > kMax || p + 8 > kMax) return false;
    owner->frames = int32_t(frames);
    owner->dataOffset = int32_t(p + 8);
    return true;
}
