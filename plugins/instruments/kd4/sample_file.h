#pragma once
// A drum sample on disk: opened through the first format handler that accepts it (AIFF or
// AIFC, then WAVE), its 16 or 24-bit frames of one or two channels read as floats. Every
// header field comes from the file and is checked before it is used: a frame count or rate
// that is not positive and finite, a WAVE block alignment of 0 or a data chunk before the
// format chunk refuse the file, so no later read divides by zero or trusts a bogus size.

#include <cstdint>
#include <memory>

#include "plugins/instruments/kd4/plain_file.h"

class SampleFile;

// Base of the format handlers: owns the open file and walks its chunks.
class SampleFileHandler {
public:
    explicit SampleFileHandler(SampleFile* owner) : owner(owner) {}
    virtual ~SampleFileHandler() = default;
    SampleFileHandler(const SampleFileHandler&) = delete;
    SampleFileHandler& operator=(const SampleFileHandler&) = delete;

    // Opens the owner's file (it must not be empty) and reads its header; on any failure no
    // file is left open.
    virtual bool openRead(int32_t mode);
    virtual bool close();
    virtual bool readHeader() = 0;

    PlainFile* getFile() const { return file.get(); }

protected:
    enum Chunk : int32_t { container, format, data, other };
    // The chunk walk of both formats, in the file's byte order: ends with success once the
    // container, format and data chunks were seen, with failure when the first chunk is not
    // the container or a read fails. Repeated chunks are skipped.
    bool walkChunks(bool bigEndian);
    virtual Chunk kindOf(uint32_t id) const = 0;
    // Reads the fields of the first chunk of its kind at position p (the file is just past
    // its size field).
    virtual bool readChunk(Chunk kind, uint32_t size, int64_t p) = 0;
    // What an unknown or repeated chunk's size field skips.
    virtual int64_t skipSize(uint32_t size) const { return size; }

    SampleFile* owner;
    std::unique_ptr<PlainFile> file;
};

class SampleFile {
public:
    enum Kind : int32_t { kindAiff = 0, kindWave = 2, kindNone = 4 };
    static constexpr int32_t kNameSize = PlainFile::kNameSize;

    // Probes the file: AIFF first, then WAVE; the file is closed again afterwards and the
    // format fields stay filled. A name longer than the buffer accepts no handler.
    explicit SampleFile(const char* fileName);
    ~SampleFile();
    SampleFile(const SampleFile&) = delete;
    SampleFile& operator=(const SampleFile&) = delete;

    bool open(int32_t mode);
    // Positions the file at the frame; the frame, or -1.
    int64_t seekFrame(int32_t frame);
    // Reads up to `count` frames as floats, interleaved for two channels, into `out` (room
    // for count x channels floats): the whole frames read, 0 at the end, -1 when refused.
    int32_t readFrames(int32_t count, float* out);
    int32_t frameCount() const { return handler ? frames : 0; }
    float rate() const { return handler ? sampleRate : 0.0f; }
    int16_t channelCount() const { return handler ? channels : int16_t(0); }
    int16_t frameBytes() const { return handler ? bytesPerFrame : int16_t(2); }
    void close() { isOpen = false; }

    int32_t kind = kindNone;
    char name[kNameSize] = {};
    int32_t frames = 0;
    int32_t dataOffset = 0;      // bytes from the start of the file
    bool bigEndianSamples = false;
    float sampleRate = 44100.0f;  // frames per second
    int16_t bits = 16;
    int16_t bytesPerFrame = 2;
    int16_t channels = 1;
    bool isOpen = false;

private:
    std::unique_ptr<SampleFileHandler> handler;
};
