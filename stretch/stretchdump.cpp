// stretchdump: stretches a raw file of interleaved 32-bit floats through libStretchwise, for
// listening. Usage:
//   stretchdump [--time T] [--pitch P] [--channels 1|2] [--rate HZ] [--hiq 0|1|2] [--aq]
//               [--formant] [--rhya N] [--gain G] in.f32 out.f32

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "stretch/stretchwise.h"

namespace {

// The callback receives nothing but the record pointer, so the file and the scratch buffer travel
// behind the record in one object.
struct Output {
    TimestretchParams record{};
    FILE* file = nullptr;
    std::vector<float> interleaved;
};

// Runs inside ProcessTimestretch and, for the tail, inside DeleteTimestretch. Frame 3 of channel 1
// in stereo lands at index 3 * 2 + 1 = 7; the buffer is reused between calls.
void write(TimestretchParams* record, float** channels, int32_t frames)
{
    auto* out = reinterpret_cast<Output*>(record); // the record is the first member
    const int32_t n = record->channels;
    out->interleaved.resize(size_t(frames) * size_t(n));
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < n; ++c)
            out->interleaved[size_t(i) * size_t(n) + size_t(c)] = channels[c][i];
    fwrite(out->interleaved.data(), sizeof(float), out->interleaved.size(), out->file);
}

int usage()
{
    std::fprintf(stderr, "usage: stretchdump [--time T] [--pitch P] [--channels 1|2] [--rate HZ] [--hiq 0|1|2]\n"
                         "                   [--aq] [--formant] [--rhya N] [--gain G] in.f32 out.f32\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Output out;
    TimestretchParams& r = out.record;
    r.callback = write;
    r.channels = 2;
    r.sampleRate = 44100;
    // Of the modes, 4 is the one that takes hiQ, aq, rhyA, formM and gain from the record; 0 to 3
    // would ignore those options.
    r.mode = 4;
    r.value0 = 1.0f;
    r.value1 = 1.0f;
    r.hiQ = 2;
    r.gain = 1.0f;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option that lacks its value at the end of the line matches no branch below and ends
        // in usage() through the "--" test. Text that is not a number reads as 0 and is left for
        // NewTimestretch to judge.
        bool hasValue = i + 1 < argc;
        if (a == "--time" && hasValue)
            r.value0 = std::strtof(argv[++i], nullptr);
        else if (a == "--pitch" && hasValue)
            r.value1 = std::strtof(argv[++i], nullptr);
        else if (a == "--channels" && hasValue)
            r.channels = std::atoi(argv[++i]);
        else if (a == "--rate" && hasValue)
            r.sampleRate = std::strtod(argv[++i], nullptr);
        else if (a == "--hiq" && hasValue)
            r.hiQ = std::strtof(argv[++i], nullptr);
        else if (a == "--rhya" && hasValue)
            r.rhyA = std::strtof(argv[++i], nullptr);
        else if (a == "--gain" && hasValue)
            r.gain = std::strtof(argv[++i], nullptr);
        else if (a == "--aq")
            r.aq = 1;
        else if (a == "--formant")
            r.formM = 1;
        else if (a.rfind("--", 0) == 0)
            return usage();
        else
            files.push_back(argv[i]);
    }
    if (files.size() != 2)
        return usage();
    FILE* in = std::fopen(files[0], "rb");
    if (!in) {
        std::fprintf(stderr, "stretchdump: cannot read %s\n", files[0]);
        return 1;
    }
    std::vector<float> samples;
    float block[4096];
    size_t got;
    // Counts whole floats, so stray bytes at the end of the input are left out.
    while ((got = fread(block, sizeof(float), 4096, in)) > 0)
        samples.insert(samples.end(), block, block + got);
    std::fclose(in);
    // Comes before the output is opened, as "wb" empties an existing file: refused settings leave
    // it untouched.
    if (NewTimestretch(&r) != 0) {
        std::fprintf(stderr, "stretchdump: the settings were refused\n");
        // A refusal can leave an engine in the record, because NewTimestretch stores the fast
        // engine before returning its status.
        DeleteTimestretch(&r);
        return 1;
    }
    out.file = std::fopen(files[1], "wb");
    if (!out.file) {
        std::fprintf(stderr, "stretchdump: cannot write %s\n", files[1]);
        DeleteTimestretch(&r);
        return 1;
    }
    // NewTimestretch accepted the record, so n is 1 or 2: the division is defined and two entries
    // in set are enough.
    const int32_t n = r.channels;
    // An incomplete last frame is dropped: 7 samples in stereo make 3 frames.
    const size_t frames = samples.size() / size_t(n);
    std::vector<std::vector<float>> planar(size_t(n), std::vector<float>(4096));
    float* set[2] = {planar[0].data(), n > 1 ? planar[1].data() : nullptr};
    int result = 0;
    // 10000 frames go in as 4096, 4096 and 1808; the first failing call ends the loop.
    for (size_t at = 0; at < frames && result == 0; at += 4096) {
        int32_t count = int32_t(std::min<size_t>(4096, frames - at));
        for (int32_t i = 0; i < count; ++i)
            for (int32_t c = 0; c < n; ++c)
                planar[size_t(c)][size_t(i)] = samples[(at + size_t(i)) * size_t(n) + size_t(c)];
        // The call refuses a null pointer here, though the total printed at the end comes from
        // framesOut.
        int32_t delivered = 0;
        result = ProcessTimestretch(&r, set, count, &delivered);
    }
    // Deleting flushes the engine, which still sends frames to write, so the file has to stay open
    // until after it. The record belongs to main, so framesOut, with the tail counted in, can
    // still be read below.
    if (DeleteTimestretch(&r) != 0)
        result = -1;
    std::fclose(out.file);
    std::fprintf(stderr, "stretchdump: %zu frames in, %llu out\n", frames, (unsigned long long)r.framesOut);
    return result == 0 ? 0 : 1;
}
