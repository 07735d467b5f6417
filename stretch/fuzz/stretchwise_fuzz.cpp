// Drives the three entries with records, frame counts and samples taken from the input:
// every result must be 0 or -1, and finite input at a gain that cannot overflow must give
// finite output.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "stretch/stretchwise.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    template <typename T> T take()
    {
        T v{};
        size_t n = size < sizeof(T) ? size : sizeof(T);
        std::memcpy(&v, data, n);
        data += n;
        size -= n;
        return v;
    }
};

bool finiteInput = true;

void check(TimestretchParams* record, float** channels, int32_t frames)
{
    if (frames < 0)
        std::abort();
    for (int32_t c = 0; c < record->channels; ++c)
        for (int32_t i = 0; i < frames; ++i)
            if (finiteInput && !std::isfinite(channels[c][i]))
                std::abort();
}

void expectResult(int32_t result)
{
    if (result != 0 && result != -1)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    TimestretchParams record{};
    record.callback = in.take<uint8_t>() == 0xff ? nullptr : check;
    record.channels = in.take<uint8_t>() % 4;
    // Low rates first: the engines' frames, and so the work of a record, grow with the rate.
    static const double rates[] = {8000, 11025, 22050, 44100, 48000, 0, -1, 500};
    uint8_t rateIndex = in.take<uint8_t>();
    record.sampleRate = rateIndex < 8 ? rates[rateIndex] : in.take<double>();
    record.mode = in.take<uint8_t>() % 7;
    // Factors as small integers over 16, so that the interesting range is easy to reach.
    record.value0 = float(in.take<uint8_t>()) / 64.0f;
    record.value1 = float(in.take<uint8_t>()) / 64.0f;
    record.hiQ = float(in.take<uint8_t>() % 4) * 0.9f;
    record.aq = float(in.take<uint8_t>() % 2);
    record.rhyA = float(int8_t(in.take<uint8_t>())) / 10.0f;
    record.formM = float(in.take<uint8_t>() % 2);
    record.gain = in.take<float>();
    int32_t result = NewTimestretch(&record);
    expectResult(result);
    if (!record.engine)
        return 0;
    const int32_t channels = record.channels;
    // The gain is the last step: a huge one overflows any signal, as asked.
    finiteInput = std::isfinite(record.gain) && std::fabs(record.gain) <= 1e6f;
    std::vector<std::vector<float>> planar(static_cast<size_t>(channels));
    // Calls of up to 1,023 frames: eight of them still cross the engines' blocks, and a
    // record's work stays small enough for many records a second. A call takes no more frames
    // than the input still holds samples for: the engines' work grows with the frames, and
    // silence padded on by the target would be most of it for short inputs (silence stays
    // reachable as zero samples).
    for (int call = 0; call < 8 && in.size > 0; ++call) {
        int32_t frames = int32_t(in.take<uint16_t>() % 1024);
        frames = std::min(frames, int32_t(in.size / (2 * size_t(channels))));
        for (auto& ch : planar) {
            ch.assign(size_t(frames), 0.0f);
            for (int32_t i = 0; i < frames && in.size > 0; ++i) {
                float v = float(int16_t(in.take<uint16_t>())) / 32768.0f;
                ch[size_t(i)] = v;
            }
        }
        float* set[2] = {channels > 0 ? planar[0].data() : nullptr, channels > 1 ? planar[1].data() : nullptr};
        int32_t delivered = 0;
        expectResult(ProcessTimestretch(&record, set, frames, &delivered));
    }
    expectResult(DeleteTimestretch(&record));
    if (record.engine)
        std::abort();
    return 0;
}
