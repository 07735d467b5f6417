/*
 * Changes the length of 16-bit loop samples, either together with their pitch or at constant
 * pitch, and applies this to the samples of a track. resample_sound slides a filter table over the
 * input held in an InputRing; stretch_sound copies stretches of a work buffer and joins them where
 * a correlation search finds the best match. Both read one Sound and write another strictly in
 * order, with the 16-bit value in the upper half of an int32. process_track_samples wraps the
 * samples one after another in such pairs and puts each finished block into the track only on
 * success.
 */
#include "audio/files/loop_sample_processing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "audio/files/loop_track_record.h"
#include "audio/files/sound_buffers.h"

namespace {

constexpr int32_t kPointsPerSample = 120; // table points per input sample
constexpr int32_t kUnit = 65536;          // 16.16
constexpr int32_t kRingSize = 1024;
constexpr int32_t kRefill = 512;
constexpr double kKaiserBeta = 6.8;

// Sums the power series whose terms are the squares of (x/2)^k / k!, until a term no longer
// matters or 25 are added. For x = 2 the terms are 1, 1, 0.25, 0.028 and so on, giving about 2.28.
double bessel_i0(double x)
{
    double sum = 1, term = 1;
    const double half = x / 2;
    for (int k = 1; k <= 25; ++k) {
        term *= half / k;
        const double squared = term * term;
        sum += squared;
        if (squared < 1e-8 * sum) break;
    }
    return sum;
}

// h(j) for j = -u ... u at index j + u, then one zero guard entry; scaled and in 16.16.
std::vector<int32_t> filter_table(int32_t b)
{
    // The sinc crosses zero every b points and is kept for five crossings on each side: b = 120
    // gives a table from -600 to 600. A larger b stretches the filter and so lowers its cutoff.
    const int32_t u = 5 * b;
    std::vector<double> h(static_cast<size_t>(2 * u + 1));
    const double i0_beta = bessel_i0(kKaiserBeta);
    constexpr double pi = 3.14159265358979323846;
    for (int32_t j = 0; j <= u; ++j) {
        const double r = static_cast<double>(j) / u;
        // The maximum with 0 keeps a rounding error from putting a negative number under the root
        // at the table's ends.
        const double kaiser = bessel_i0(kKaiserBeta * std::sqrt(std::max(0.0, 1 - r * r))) / i0_beta;
        const double x = static_cast<double>(j) / b;
        const double sinc = j == 0 ? 1.0 : std::sin(pi * x) / (pi * x);
        h[static_cast<size_t>(u + j)] = h[static_cast<size_t>(u - j)] = j == 0 ? 1.0 : kaiser * sinc;
    }
    auto at = [&](int32_t j) { return j >= -u && j <= u ? h[static_cast<size_t>(j + u)] : 0.0; };
    // Adds the centre and points about one input sample apart on both sides, roughly the factor a
    // constant input would get, and divides it out to keep the level. The sum is near 1 for b =
    // 120 and near 2 for b = 240.
    double sum = at(0);
    for (int32_t m = 0; m < (u + 1) / kPointsPerSample; ++m)
        sum += at(119 + kPointsPerSample * m) + at(-119 - kPointsPerSample * m);
    const double gain = 1 / sum;
    // The extra entry lets the interpolation read the point after the last one.
    std::vector<int32_t> table(static_cast<size_t>(2 * u + 2), 0);
    for (size_t i = 0; i < h.size(); ++i) {
        const double v = h[i] * gain;
        const auto whole = static_cast<int32_t>(v);
        table[i] = whole * kUnit + static_cast<int32_t>((v - whole) * kUnit);
    }
    return table;
}

// The input as a stream of 16-bit values through a ring: `lead` zeros first (the taps before
// the first frame), then the input frames, then zeros.
class InputRing {
public:
    InputRing(Sound* input, int32_t lead, int32_t reach) : input_(input), lead_(lead)
    {
        // A refill of 512 must not overwrite values that the current window of `reach` taps still
        // needs. A reach of 10 keeps 1024 entries; 600 needs 1113 and so gets 2048.
        int32_t size = kRingSize;
        while (size < reach + kRefill + 1) size *= 2;
        // The size is a power of two, so masking a stream index gives its place in the ring.
        mask_ = size - 1;
        values_.assign(static_cast<size_t>(size), 0);
        fill(size);
    }
    // Makes stream values up to `last` present (refilling by 512 at a time).
    void need(int64_t last)
    {
        while (last >= filled_) fill(kRefill);
    }
    int32_t at(int64_t index) const { return values_[static_cast<size_t>(index & mask_)]; }

private:
    void fill(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i, ++filled_) {
            int32_t v = 0;
            if (filled_ >= lead_) {
                sound_read_sample(input_, &v);
                v >>= 16; // input gain 1
            }
            values_[static_cast<size_t>(filled_ & mask_)] = v;
        }
    }
    Sound* input_;
    int64_t lead_;
    int64_t filled_ = 0;
    int64_t mask_ = 0;
    std::vector<int32_t> values_;
};

// Keeps the rounding of a float constant in double arithmetic: 0.02f lies slightly below 0.02, so
// 44100 times it falls just short of 882 and truncates to 881.
double single_precision(float value) { return static_cast<double>(value); }

} // namespace

int32_t resample_sound(Sound* input, Sound* output, double output_rate)
{
    if (output == nullptr) return kResampleNoOutput;
    if (input == nullptr || input->mode != kSoundReads || output->mode != kSoundWrites || sound_buffer(output) == nullptr)
        return kSoundBadArgument;
    // Table points the filter moves for each output frame: 60 when the rate doubles, 240 when it
    // halves.
    const double g = kPointsPerSample * sound_rate(input) / output_rate;
    // A step below one 16.16 unit never moves, and the table of a very wide filter is refused.
    if (!std::isfinite(g) || g * kUnit < 1 || g > 120.0 * 8192) return kSoundBadArgument;
    // When the rate goes up the filter keeps its width of 120; when it goes down it widens with g,
    // which damps what the lower rate cannot carry. At half the rate b is 240, e is 9 and there
    // are 20 taps.
    const auto b = static_cast<int32_t>(g) > kPointsPerSample ? static_cast<int32_t>(g) : kPointsPerSample;
    const int32_t u = 5 * b;
    const int32_t e = (5 * b - kPointsPerSample) / kPointsPerSample;
    const int32_t taps = 2 * e + 2;
    const std::vector<int32_t> table = filter_table(b);
    const int32_t* centre = table.data() + u; // centre[j] = h(j)
    const auto step = static_cast<int64_t>(g * kUnit);
    constexpr int64_t kWrap = int64_t{kPointsPerSample} * kUnit;

    // The e leading zeros put the first input frame under tap e when consumed is 0.
    InputRing ring(input, e, taps);
    const int64_t frames = sound_frames(input);
    int64_t consumed = 0; // also the stream index of the first tap
    int64_t phase = 0;    // 16.16 table units past the current input frame
    bool clipped = false;
    while (consumed < frames) {
        ring.need(consumed + taps - 1);
        const auto whole = static_cast<int32_t>(phase >> 16);
        const auto fraction = static_cast<int32_t>(phase & (kUnit - 1));
        int64_t sum = 0;
        for (int32_t t = 0; t < taps; ++t) {
            // Tap e is the input frame at or before the output point, tap e + 1 the one after it.
            // As whole is at most 119, b = 120 with e = 4 gives indices from -600 to 599, so index
            // + 1 stays inside the table too.
            const int32_t index = whole + kPointsPerSample * (e - t);
            int64_t value = centre[index];
            if (fraction != 0) value += (int64_t{fraction} * (centre[index + 1] - value)) >> 16;
            sum += (value * ring.at(consumed + t)) >> 16;
        }
        // The limits are symmetric: -32768 is raised to -32767 and counts as clipped.
        if (sum >= 32768) {
            sum = 32767;
            clipped = true;
        } else if (sum < -32767) {
            sum = -32767;
            clipped = true;
        }
        const int32_t code = sound_write_sample(output, static_cast<int32_t>(sum) * 65536);
        if (code != 0) return code;
        phase += step;
        // One output frame may pass no input frame or several: a step of 60 points moves on at
        // every second output frame, a step of 240 by two frames each time.
        while (phase >= kWrap) {
            phase -= kWrap;
            ++consumed;
        }
    }
    sound_finish(output);
    return clipped ? kResampleClipped : 0;
}

int32_t stretch_sound(Sound* input, Sound* output, double factor, int32_t search_mode)
{
    if (output == nullptr) return kResampleNoOutput;
    if (input == nullptr || input->mode != kSoundReads || output->mode != kSoundWrites || !(factor > 0) ||
        !std::isfinite(factor))
        return kSoundBadArgument;
    // 20 ms with 0.02 as a single-precision constant: 881 frames at 44100 Hz.
    const int32_t w = std::max<int32_t>(1, static_cast<int32_t>(sound_rate(input) * single_precision(0.02f)));
    const int64_t frames = sound_frames(input);
    const double wanted = std::floor(static_cast<double>(frames) * factor + 0.5);
    if (wanted > std::numeric_limits<int32_t>::max()) return kSoundBadArgument;
    const auto total = static_cast<int64_t>(wanted);
    // The buffer must reach the join sought about 4W / factor frames in, plus the search range and
    // a window. From factor 1 up that lies within 4W, so 7W is enough; factor 0.5 takes 13W, 11453
    // frames for W = 881.
    const double size = factor >= 1 ? 7.0 * w : std::floor(4.0 * w / factor + 5.0 * w);
    const bool two_way = search_mode == 1 && factor >= 1;
    double* buffer = size <= 0x3FFFFFFF ? static_cast<double*>(std::calloc(static_cast<size_t>(size), sizeof(double)))
                                        : nullptr;
    if (buffer == nullptr) {
        std::fprintf(stderr, "can't malloc buffer of size %d\n",
                     size <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(size) : -1);
        return kStretchNoBuffer;
    }
    const auto length = static_cast<int64_t>(size);
    int64_t read = 0; // input frames read
    int64_t held = 0; // frames of the buffer that came from the input
    // Refills the end of the buffer, with zeros once the input is used up. held leaves those zeros
    // out, so it tells how much real input the buffer has.
    auto fill_from = [&](int64_t from) {
        for (int64_t i = from; i < length; ++i) {
            int32_t v = 0;
            if (read < frames) {
                sound_read_sample(input, &v);
                ++read;
                ++held;
            }
            buffer[i] = static_cast<double>(v >> 16);
        }
    };
    fill_from(0);

    int64_t written = 0;
    int32_t code = 0;
    // The last 99 frames fade from 0.99 to 0.01 of their value so that the sound does not break
    // off. After a write error nothing more is written, but written still counts on, so the loops
    // end.
    auto emit = [&](double value) {
        const int64_t a = written - total + 100;
        if (a >= 1 && a <= 99) value *= 1 - static_cast<double>(a) * single_precision(0.01f);
        const auto v = static_cast<int32_t>(std::clamp(value, -32768.0, 32767.0));
        if (code == 0) code = sound_write_sample(output, v * 65536);
        ++written;
    };
    // Four running sums, so that the products of a window are summed in parallel lanes.
    auto correlation = [&](int64_t at, int64_t with) {
        const double* a = buffer + at;
        const double* b = buffer + with;
        double sums[4] = {0, 0, 0, 0};
        int32_t k = 0;
        for (; k + 4 <= w; k += 4)
            for (int lane = 0; lane < 4; ++lane) sums[lane] += a[k + lane] * b[k + lane];
        for (; k < w; ++k) sums[0] += a[k] * b[k];
        return (sums[0] + sums[1]) + (sums[2] + sums[3]);
    };
    // A round copies plainly up to this frame and crossfades over the W frames after it: for W =
    // 881 from 3084 to 3965.
    const int64_t segment = 4 * w - w / 2;
    const int64_t last_start = length - w;
    const int32_t reach = two_way ? w / 2 : w;
    constexpr double pi = 3.14159265358979323846;
    int64_t j = 0;
    int64_t drift = 0;
    while (written < total && code == 0) {
        for (int64_t i = j; i < segment && written < total; ++i) emit(buffer[i]);
        if (written >= total) break;
        // Where the input should continue after 4W output frames, less the last round's deviation
        // so that deviations do not add up. Factor 2 with W = 881 and no drift gives 1762 and a
        // centre of 1322; a match at 1400 makes the drift 78 and the next nominal 1684.
        const auto nominal = static_cast<int64_t>(4.0 * w / factor - static_cast<double>(drift));
        const int64_t centre = nominal - w / 2;
        // With the centre outside the buffer, best starts at minus infinity and the first
        // candidate inside wins; if none is inside, the clamped position stands.
        int64_t best_at = std::clamp<int64_t>(centre, 0, last_start);
        double best = centre >= 0 && centre <= last_start ? correlation(centre, segment)
                                                          : -std::numeric_limits<double>::infinity();
        for (int32_t s = 0; s < reach; ++s) {
            for (const int64_t candidate : {centre + s, centre - s}) {
                if (candidate == centre - s && !two_way) break;
                if (candidate < 0 || candidate > last_start) continue;
                const double c = correlation(candidate, segment);
                // Strictly greater, so a tie keeps the earlier candidate; in silence each
                // correlation is 0 and the centre stays.
                if (c > best) {
                    best = c;
                    best_at = candidate;
                }
            }
        }
        int64_t h = best_at;
        if (factor > 1 && total - written < frames - read + held - h) h = j;
        drift = h - centre;
        for (int32_t k = 0; k < w && written < total; ++k) {
            const double t = static_cast<double>(k) / w;
            // Rises from 0 through one half at the middle, and the two weights add up to 1, so
            // well matched waves keep their level across the join.
            const double weight = (std::sin((t - 0.5) * pi) + 1) / 2;
            emit(weight * buffer[h + k] + (1 - weight) * buffer[segment + k]);
        }
        // Moves what follows the middle of the matched span to the front; a forward copy is right
        // for overlapping ranges moving down. Old frame h + W lands on the new j, so the next
        // round goes on just after the crossfade.
        const int64_t shift = std::min(h + w / 2, length);
        std::copy(buffer + shift, buffer + length, buffer);
        held = std::max<int64_t>(0, held - shift);
        fill_from(length - shift);
        // The next frame is the one after the matched span: with an odd window that is the
        // upper half of it, so that every round gives 4W frames and repeats none.
        j = w - w / 2;
    }
    std::free(buffer);
    if (code != 0) return code;
    sound_finish(output);
    return 0;
}

namespace {

int16_t process_track_samples(LoopTrack& track, double factor, bool stretch)
{
    for (int i = 0; i < track.sample_count && i < kLoopTrackMaxSamples; ++i) {
        const int32_t frames = track.sample_sizes[i] / 2;
        const double out = std::floor(factor * frames);
        // The negated comparison also refuses NaN, and the upper bound keeps the byte size, two
        // per frame, within an int32.
        if (!(out >= 0) || out > 0x3FFFFFFF) return kSampleNotProcessed;
        SampleSounds sounds;
        if (prepare_sample_sounds(track, i, static_cast<int32_t>(out), &sounds) != 0) return kSampleNotProcessed;
        // The track's sample rate is not changed, so resampling to rate * factor gives factor
        // times the frames: with 2 the sample plays twice as long and an octave lower.
        const int32_t code = stretch ? stretch_sound(sounds.input, sounds.output, factor, 1)
                                     : resample_sound(sounds.input, sounds.output, track.sample_rate * factor);
        // Clipping counts as success. On any other code the new block is freed and the track keeps
        // its old sample.
        if (code != 0 && code != kResampleClipped) {
            free_sample_sounds(&sounds);
            std::free(sounds.output_block);
            return kSampleNotProcessed;
        }
        // The old block goes only now that the new one is complete. The track takes over
        // output_block, which is why the success path does not free it.
        std::free(track.samples[i]);
        track.samples[i] = reinterpret_cast<uint8_t*>(sounds.output_block);
        track.sample_sizes[i] = 2 * sound_sample_count(sounds.output);
        free_sample_sounds(&sounds);
    }
    return 0;
}

} // namespace

int16_t resample_track_samples(LoopTrack& track, double factor) { return process_track_samples(track, factor, false); }

int16_t stretch_track_samples(LoopTrack& track, double factor) { return process_track_samples(track, factor, true); }
