/*
 * Finds out a sample file's format and turns its frames into floats. The SampleFile constructor
 * tries the handlers, whose openRead walks the chunks to fill the owner's format fields. open
 * repeats that walk and leaves the file open wherever the walk ended, so a caller opens, seeks to
 * a frame and then reads on from there.
 */
#include "plugins/instruments/kd4/sample_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugins/instruments/kd4/aaiffhandler.h"
#include "plugins/instruments/kd4/wave_handler.h"

bool SampleFileHandler::openRead(int32_t mode) {
    file = std::make_unique<PlainFile>(owner->name);
    if (!file->open(mode) || file->size() <= 0) {
        file.reset();
        return false;
    }
    if (!readHeader()) {
        close();
        return false;
    }
    return true;
}

bool SampleFileHandler::close() {
    file.reset();
    return true;
}

bool SampleFileHandler::walkChunks(bool bigEndian) {
    file->byteSwap = bigEndian;
    file->seekStart();
    bool seen[3] = {};
    int64_t p = 0;  // wide: sizes are 32-bit unsigned, so positions pass 2^31
    for (bool first = true;; first = false) {
        uint32_t id = 0, size = 0;
        // At the end of the file these reads fail, which is how a file lacking one of the three
        // chunks gets out of the loop.
        if (file->seek(p, 0) < 0 || !file->readInt32(&id) || !file->readInt32(&size)) return false;
        const Chunk kind = kindOf(id);
        if (first && kind != container) return false;
        int64_t next = p + int64_t(size) + 8;
        if (kind == other || seen[kind]) {
            next = p + skipSize(size) + 8;
        } else {
            if (!readChunk(kind, size, p)) return false;
            seen[kind] = true;
            // The other chunks lie inside the container, so the walk steps over just its id, size
            // and four-byte type. A format chunk at 12 with size 16 then leads on to 12 + 16 + 8 =
            // 36.
            if (kind == container) next = p + 12;
        }
        if (seen[container] && seen[format] && seen[data]) break;
        p = next;
    }
    // What the readers divide by or allocate from must be sound.
    return owner->frames > 0 && std::isfinite(owner->sampleRate) && owner->sampleRate > 0.0f;
}

SampleFile::SampleFile(const char* fileName) {
    const size_t n = std::strlen(fileName);
    if (n >= sizeof name) return;
    std::memcpy(name, fileName, n + 1);
    handler = std::make_unique<AiffHandler>(this);
    kind = kindAiff;
    if (!handler->openRead(PlainFile::modeRead)) {
        handler = std::make_unique<WaveHandler>(this);
        kind = kindWave;
        if (!handler->openRead(PlainFile::modeRead)) {
            handler.reset();
            kind = kindNone;
            return;
        }
    }
    // Closes the file but keeps the handler, which open, seekFrame and the field getters need.
    handler->close();
}

SampleFile::~SampleFile() {
    close();
    if (handler) handler->close();
}

bool SampleFile::open(int32_t mode) {
    if (!handler || !handler->openRead(mode)) return false;
    isOpen = true;
    return true;
}

int64_t SampleFile::seekFrame(int32_t frame) {
    if (!handler || !handler->getFile()) return -1;
    // Widened before the product, which can pass 2^31. With data at 44 and 4 bytes a frame, frame
    // 100 lies at byte 444.
    const int64_t at = handler->getFile()->seek(int64_t(dataOffset) + int64_t(frame) * bytesPerFrame, 0);
    return at < 0 ? at : frame;
}

int32_t SampleFile::readFrames(int32_t count, float* out) {
    PlainFile* f = handler ? handler->getFile() : nullptr;
    // The frame sizes run from one 16-bit channel (2 bytes) to two 24-bit ones (6 bytes), the most
    // scratch has room for.
    if (count <= 0 || bytesPerFrame < 2 || bytesPerFrame > 6 || !isOpen || !f || channels < 1) return -1;
    const int32_t sampleBytes = bytesPerFrame / channels;
    if (sampleBytes != 2 && sampleBytes != 3) return -1;
    const int32_t samplesPerFrame = bytesPerFrame / sampleBytes;
    // Pieces of a fixed scratch buffer, so a large count needs no large allocation.
    constexpr int32_t kPiece = 4096;
    uint8_t scratch[kPiece * 6];
    int32_t done = 0;
    while (done < count) {
        const int32_t want = std::min(kPiece, count - done);
        // The division drops a frame that is cut off: 10 bytes of 4-byte frames count as 2.
        const int32_t got = f->read(scratch, want * bytesPerFrame) / bytesPerFrame;
        const uint8_t* b = scratch;
        float* o = out + int64_t(done) * samplesPerFrame;
        for (int32_t i = 0; i < got * samplesPerFrame; ++i, b += sampleBytes) {
            if (sampleBytes == 2) {
                const int16_t s = int16_t(bigEndianSamples ? b[0] << 8 | b[1] : b[1] << 8 | b[0]);
                // With 32766 as divisor the extremes pass 1 slightly: 32767 gives about 1.00003,
                // -32768 about -1.00006.
                o[i] = float(s) * (1.0f / 32766.0f);
            } else {
                const uint32_t u = bigEndianSamples ? uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2]
                                                    : uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
                const int32_t v = int32_t(u << 8) >> 8;  // sign-extended from the top byte
                o[i] = float(v) * (1.0f / 8388607.0f);
            }
        }
        done += got;
        if (got < want) break;
    }
    return done;
}
