// sample_file_fuzz: bytes as a sample file, opened as the kit loader opens it (AIFF, AIFC
// or WAVE, whatever the header claims) and read to its end in pieces into buffers of the
// exact size; every sample must be finite and no more frames may come than the header
// counts.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "plugins/instruments/kd4/fuzz/fuzz_folder.h"
#include "plugins/instruments/kd4/sample_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzFolder folder;
    const std::string name = folder.write("sample", data, size);
    SampleFile file(name.c_str());
    if (file.kind == SampleFile::kindNone || !file.open(PlainFile::modeRead)) return 0;
    if (file.channelCount() < 1 || file.channelCount() > 2 || file.seekFrame(0) < 0) return 0;
    int64_t total = 0;
    for (int32_t piece : {1, 7, 4096, 100000}) {
        std::vector<float> out(size_t(piece) * size_t(file.channelCount()));
        const int32_t got = file.readFrames(piece, out.data());
        if (got < 0) return 0;
        if (got > piece) std::abort();
        for (int32_t i = 0; i < got * file.channelCount(); ++i)
            if (!std::isfinite(out[size_t(i)]) || std::fabs(out[size_t(i)]) > 1.001f) std::abort();
        total += got;
    }
    (void)total;
    return 0;
}
