#pragma once
// The WAVE handler: little-endian chunks "RIFF", "fmt " and "data".

#include <cstdint>

#include "plugins/instruments/kd4/sample_file.h"

class WaveHandler : public SampleFileHandler {
public:
    using SampleFileHandler::SampleFileHandler;
    bool readHeader() override;

protected:
    Chunk kindOf(uint32_t id) const override;
    bool readChunk(Chunk kind, uint32_t size, int64_t p) override;

private:
    int16_t blockAlign = 0;  // bytes per frame from "fmt "; 0 until it was read
};
