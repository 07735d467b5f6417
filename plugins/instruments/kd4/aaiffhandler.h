#pragma once
// The AIFF and AIFC handler: big-endian chunks "FORM", "COMM" and "SSND". AIFC is read as
// AIFF whatever its compression type, with a line on standard error.

#include <cstdint>

#include "plugins/instruments/kd4/sample_file.h"

class AiffHandler : public SampleFileHandler {
public:
    using SampleFileHandler::SampleFileHandler;
    bool readHeader() override;

protected:
    Chunk kindOf(uint32_t id) const override;
    bool readChunk(Chunk kind, uint32_t size, int64_t p) override;
    // Chunks are padded to an even size.
    int64_t skipSize(uint32_t size) const override { return int64_t(size) + (size & 1); }
};

// The 10-byte IEEE 754 extended number of an AIFF sample rate: sign and exponent in the
// first big-endian 16-bit word, then the mantissa's high and low 32 bits.
double extendedToDouble(const uint8_t bytes[10]);
