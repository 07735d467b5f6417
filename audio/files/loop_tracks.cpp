/*
 * Reads a loop track into a LoopTrack and renders its note list with its samples into a mono
 * 16-bit WAV image in memory. read_loop_track collects the file's bytes for read_loop_track_bytes,
 * which checks offsets against the size before it uses them. render_loop_track first fits the
 * samples to the tempo and pitch settings, then mixes one sample for each note. It replaces the
 * track's tempo and samples, so a second rendering starts from the results of the first. The
 * buffers belong to the LoopTrack, and free_loop_track releases them, also after a read that
 * stopped half way.
 */
#include "audio/files/loop_tracks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/files/loop_sample_processing.h"
#include "services/files.h"

namespace {

constexpr char kSampleClass[] = "CSample";
constexpr int32_t kSampleClassLength = 7;
constexpr uint16_t kLaterSampleTag = 0x8001;
constexpr int32_t kFadeFrames = 441;
constexpr double kFadeStep = 1.0 / 441;
// Rates beyond this are not of a loop sample; the stretcher's windows grow with the rate.
constexpr int32_t kHighestRate = 384000;

// Built from single bytes, so neither alignment nor the machine's byte order matters.
uint16_t word_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t long_at(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void put_word(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put_long(uint8_t* p, uint32_t v)
{
    put_word(p, v);
    put_word(p + 2, v >> 16);
}

// A cursor over the note list: each event is a time (seven bits a byte, most significant
// first, the high bit on all but the last) and three bytes. An event that would run past
// the end, or a time of more than four bytes, ends the list.
struct NoteCursor {
    const uint8_t* data;
    int32_t size;
    int32_t at = 0;

    // The bytes 0x83 0x60 give 3 * 128 + 96 = 480, one beat. Times are not added up; they count
    // from the start of the pattern. `at` moves only on success, so a cursor that has reached its
    // end stays there.
    bool next(int32_t* time, const uint8_t** bytes)
    {
        uint32_t value = 0;
        int32_t p = at;
        for (int n = 0;; ++n) {
            // Four bytes of seven bits give at most 28, so the value fits the signed result.
            if (p >= size || n == 4) return false;
            const uint8_t b = data[p++];
            value = value << 7 | (b & 0x7F);
            if ((b & 0x80) == 0) break;
        }
        if (p + 3 > size) return false;
        *time = static_cast<int32_t>(value);
        *bytes = data + p;
        at = p + 3;
        return true;
    }
};

void clear_read_fields(LoopTrack& track)
{
    // Frees what an earlier read left, so the track's pointers must be null or its own when a read
    // begins.
    free_loop_track(track);
    std::memset(track.path, 0, sizeof track.path);
    track.tempo = 0;
    track.sample_rate = 0;
    track.sample_count = 0;
    std::memset(track.low_notes, 0, sizeof track.low_notes);
    std::memset(track.high_notes, 0, sizeof track.high_notes);
    track.last_time = 0;
    track.beats = 0;
    track.note_list_size = 0;
    std::memset(track.sample_sizes, 0, sizeof track.sample_sizes);
    track.output_size = 0;
    track.kept_values[0] = track.kept_values[1] = 0;
}

// Rounds the last event up to whole beats, with one tick of tolerance: 480 and 481 give 1, 482
// gives 2. Tick 1 would come out as 0 and is raised to one beat; 0 means an empty pattern.
int32_t pattern_beats(int32_t last_time)
{
    if (last_time == 0) return 0;
    double x = (static_cast<double>(last_time) - 1) / kLoopTrackTicksPerBeat;
    if (x == 0) x = 1;
    return static_cast<int32_t>(std::ceil(x));
}

// Mixes `frames` sample frames into the output's data from frame `start`, with 10 ms fades
// at 44100 Hz; at the end of the output its last 441 frames are faded out instead.
void mix_sample(int16_t* out, int64_t out_frames, int64_t start, const uint8_t* sample, int32_t frames)
{
    for (int32_t i = 0; i < frames; ++i) {
        const int64_t at = start + i;
        if (at >= out_frames) {
            // The fade works on the sum already in the output, so it takes in earlier notes that
            // sound there. Nothing of this sample lies beyond the end, hence the return.
            const int64_t from = std::max<int64_t>(0, out_frames - kFadeFrames);
            for (int64_t k = 0; from + k < out_frames; ++k)
                out[from + k] = static_cast<int16_t>(out[from + k] * (kFadeFrames - k) * kFadeStep);
            return;
        }
        int32_t s = static_cast<int16_t>(word_at(sample + 2 * static_cast<size_t>(i)));
        // Frame 0 is silent and frame 220 has about half its level. The fade-in goes first where
        // both would apply, so a sample of up to 441 frames gets only that one.
        if (i < kFadeFrames)
            s = static_cast<int32_t>(s * i * kFadeStep);
        else if (i > frames - kFadeFrames)
            s = static_cast<int32_t>(s * (frames - i) * kFadeStep);
        // Overlapping notes are held at the 16-bit limits instead of wrapping round.
        out[at] = static_cast<int16_t>(std::clamp<int32_t>(out[at] + s, -32768, 32767));
    }
}

// Resampling by f makes a sample f times as long and divides its pitch by f; stretching changes
// only the length. r is the new tempo over the old, so a sample that follows the tempo must end up
// 1 / r times as long. A p or s of 0 means not set, which also avoids dividing by it.
int16_t process_samples(LoopTrack& track, double r, int16_t a, double p, int16_t b, double s)
{
    auto resample = [&](double f) { return resample_track_samples(track, f); };
    auto stretch = [&](double f) { return stretch_track_samples(track, f); };
    int16_t code = 0;
    if (a != 0 && b != 0) {
        // With both switches on, pitch follows the tempo and p and s are not used.
        code = resample(1 / r);
    } else if (a != 0) {
        // The stretch cancels out of the length and remains in the pitch: s * 1 / (r * s) is 1 /
        // r, while the pitch changes by r * s.
        if (s != 0) {
            code = stretch(s);
            if (code == 0) code = resample(1 / (r * s));
        } else {
            code = resample(1 / r);
        }
    } else if (b != 0) {
        // The pitch changes by p and the stretch then corrects the length: for r = 1.25 and p =
        // 0.5 the factors 2 and 0.4 give 0.8, which is 1 / r.
        if (p != 0) {
            code = resample(1 / p);
            if (code == 0) code = stretch(p / r);
        } else {
            code = stretch(1 / r);
        }
    } else {
        // Without a switch the tempo ratio plays no part, and the length changes by s / p.
        if (p != 0) code = resample(1 / p);
        if (code == 0 && s != 0) code = stretch(s);
    }
    return code;
}

} // namespace

int16_t read_loop_track(const char* path, LoopTrack& track)
{
    clear_read_fields(track);
    const int descriptor = file_open(path, 0);
    if (descriptor < 0) return kLoopTrackCannotOpen;
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    for (;;) {
        const int got = file_read(descriptor, sizeof block, block);
        if (got < 0) {
            file_close(descriptor);
            std::strncpy(track.path, path, sizeof track.path - 1);
            return kLoopTrackReadFailed;
        }
        if (got == 0) break;
        // The parser takes the size as an int32, so a larger file is refused before it grows past
        // that.
        if (bytes.size() + static_cast<size_t>(got) > 0x7FFFFFFF) {
            file_close(descriptor);
            return kLoopTrackNoMemory;
        }
        bytes.insert(bytes.end(), block, block + got);
    }
    file_close(descriptor);
    // An empty file may give a null pointer here, but the parser's first size check refuses it
    // before reading.
    return read_loop_track_bytes(bytes.data(), static_cast<int32_t>(bytes.size()), path, track);
}

int16_t read_loop_track_bytes(const uint8_t* data, int32_t size, const char* path, LoopTrack& track)
{
    clear_read_fields(track);
    if (path != nullptr) std::strncpy(track.path, path, sizeof track.path - 1);
    // Counted in 64 bits, so an offset taken from an unsigned 32-bit field cannot overflow the
    // sum.
    auto has = [&](int64_t at, int64_t count) { return at >= 0 && count >= 0 && at + count <= size; };

    if (!has(0, 2)) return kLoopTrackReadFailed;
    if (word_at(data) != 8) return kLoopTrackNotATrack;
    if (!has(8, 8) || !has(32, 8) || !has(86, 4)) return kLoopTrackReadFailed;
    double tempo;
    std::memcpy(&tempo, data + 8, sizeof tempo);
    track.tempo = static_cast<float>(tempo);
    // A tempo that is no tempo would make the rendering's length meaningless.
    if (!std::isfinite(track.tempo) || !(track.tempo > 0)) return kLoopTrackNotATrack;
    track.kept_values[0] = static_cast<int16_t>(long_at(data + 32));
    track.kept_values[1] = static_cast<int16_t>(long_at(data + 36));
    const int64_t c = long_at(data + 86);
    if (!has(c + 113, 4)) return kLoopTrackReadFailed;
    // The stored size is 4 more than the list's: 104 stands for 100 bytes.
    const int64_t list_size = static_cast<int64_t>(long_at(data + c + 113)) - 4;
    if (list_size < 0 || !has(c + 127, list_size)) return kLoopTrackReadFailed;
    // The extra byte keeps an empty list from asking for 0 bytes, for which malloc may return null
    // and look like a lack of memory.
    track.note_list = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(list_size) + 1));
    if (track.note_list == nullptr) return kLoopTrackNoMemory;
    std::memcpy(track.note_list, data + c + 127, static_cast<size_t>(list_size));
    track.note_list_size = static_cast<int32_t>(list_size);

    // One pass over the list finds the last time; events of any kind count, not just notes.
    NoteCursor cursor{track.note_list, track.note_list_size};
    int32_t time;
    const uint8_t* event;
    while (cursor.next(&time, &event)) track.last_time = time;
    track.beats = pattern_beats(track.last_time);

    int64_t name = -1;
    // The sample section has no stored offset in use here; it is found by its class name behind
    // the note list, and the count and rate are read relative to that name.
    for (int64_t at = c + 127 + list_size; at + kSampleClassLength <= size; ++at)
        if (std::memcmp(data + at, kSampleClass, kSampleClassLength) == 0) {
            name = at;
            break;
        }
    if (name < 0 || !has(name - 8, 2) || !has(name + 11, 4)) return kLoopTrackReadFailed;
    const uint16_t count = word_at(data + name - 8);
    const uint32_t rate = long_at(data + name + 11);
    // Must come before the loop, as count indexes arrays of kLoopTrackMaxSamples entries.
    if (count > kLoopTrackMaxSamples || rate < 1 || rate > kHighestRate) return kLoopTrackNotATrack;
    track.sample_count = static_cast<int16_t>(count);
    track.sample_rate = static_cast<int32_t>(rate);

    int64_t at = name + kSampleClassLength; // the first sample's reference point
    for (int i = 0; i < count; ++i) {
        // Later samples begin after a tag word, sought in steps of two from the end of the one
        // before. If there is none, `at` ends up past the file and the check on ref refuses it.
        if (i > 0) {
            while (has(at, 2) && word_at(data + at) != kLaterSampleTag) at += 2;
            at += 2;
        }
        const int64_t ref = at;
        if (!has(ref, 490)) return kLoopTrackReadFailed;
        if (data[ref + 19] != 0) return kLoopTrackNotATrack;
        track.low_notes[i] = data[ref + 15];
        track.high_notes[i] = data[ref + 16];
        int64_t length;
        int64_t start;
        // The length and start depend on whether a "data" mark stands at this offset. The 490
        // bytes checked above cover the fields of both layouts.
        if (std::memcmp(data + ref + 482, "data", 4) == 0) {
            length = long_at(data + ref + 486);
            start = ref + 490;
        } else {
            length = static_cast<int64_t>(long_at(data + ref + 206)) + 4;
            start = ref + 486;
        }
        if (count == 1) length -= 8;
        if (length < 0) return kLoopTrackReadFailed;
        // Every length is held against what the file has before anything is allocated.
        const int64_t present = std::min<int64_t>(length, size - start);
        // Only a track with a single sample may be cut short by the file's end: with 900 of 1000
        // bytes present its size becomes 899.
        if (present < length && count != 1) return kLoopTrackReadFailed;
        track.samples[i] = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(present) + 1, 1));
        if (track.samples[i] == nullptr) return kLoopTrackNoMemory;
        std::memcpy(track.samples[i], data + start, static_cast<size_t>(present));
        track.sample_sizes[i] = static_cast<int32_t>(present < length ? std::max<int64_t>(0, present - 1) : length);
        at = start + present;
    }
    return 0;
}

// Where note ranges overlap, the first sample in file order wins.
int loop_track_sample_for_note(const LoopTrack& track, int note)
{
    if (note < 0 || note > 127) return -1;
    for (int i = 0; i < track.sample_count && i < kLoopTrackMaxSamples; ++i)
        if (track.low_notes[i] <= note && note <= track.high_notes[i]) return i;
    return -1;
}

int16_t render_loop_track(LoopTrack& track, float target_tempo, int16_t switch_a, float pitch, int16_t switch_b,
                          float stretch, int32_t beat_count)
{
    double r = 1;
    // A target of 0 or the track's own tempo leaves r at 1. Going from 120 to 150 gives 1.25, so
    // samples that follow the tempo shrink to 0.8 of their length.
    if (target_tempo != 0 && target_tempo != track.tempo) {
        r = static_cast<double>(target_tempo) / track.tempo;
        track.tempo = target_tempo;
    }
    if (!std::isfinite(r) || !(r > 0) || !(track.tempo > 0)) return kLoopTrackNoSample;
    const int16_t processed = process_samples(track, r, switch_a, pitch, switch_b, stretch);
    if (processed != 0) return processed;

    // Without a beat count the pattern's own length is used, but at most 16 beats.
    const int64_t length = beat_count > 0 ? int64_t{beat_count} * kLoopTrackTicksPerBeat
                                          : int64_t{std::min(track.beats, 16)} * kLoopTrackTicksPerBeat;
    // 480 ticks a beat over 60 seconds is 8 times the tempo. Four beats at 120 are 1920 ticks at
    // 960 a second, so 2 seconds or 88200 frames at 44100 Hz.
    const double ticks_per_second = static_cast<double>(track.tempo) * 8;
    const double frames = std::trunc(static_cast<double>(length) / ticks_per_second * track.sample_rate);
    // Keeps the image, two bytes a frame and a 44-byte header, within an int32 size.
    if (!(frames >= 0) || frames > (0x7FFFFFFF - 44) / 2) return kLoopTrackNoMemory;
    const auto n = static_cast<int64_t>(frames);
    const int32_t image_size = static_cast<int32_t>(2 * n + 44);
    auto* image = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(image_size), 1));
    if (image == nullptr) return kLoopTrackNoMemory;
    const uint32_t header_rate = track.sample_rate == 22050 ? 22050 : 44100;
    std::memcpy(image, "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes: 88200 frames make an image of 176444 bytes,
    // 176436 here and 176400 for the data.
    put_long(image + 4, static_cast<uint32_t>(2 * n + 36));
    std::memcpy(image + 8, "WAVEfmt ", 8);
    put_long(image + 16, 16);
    put_word(image + 20, 1);
    put_word(image + 22, 1);
    put_long(image + 24, header_rate);
    put_long(image + 28, header_rate * 2);
    put_word(image + 32, 2);
    put_word(image + 34, 16);
    std::memcpy(image + 36, "data", 4);
    put_long(image + 40, static_cast<uint32_t>(2 * n));
    auto* out = reinterpret_cast<int16_t*>(image + 44);

    // Plays the note list from `offset`: false at the first note at or past the length.
    auto play = [&](int64_t offset, int16_t* code) {
        NoteCursor cursor{track.note_list, track.note_list_size};
        int32_t time;
        const uint8_t* event;
        while (cursor.next(&time, &event)) {
            // Only note-on events, on whatever channel, start a sample; it plays to its end, so
            // other events need no action.
            if ((event[0] & 0xF0) != 0x90) continue;
            // Relies on the list being in time order: the first note past the length ends this
            // pass and the repeats as well.
            if (time + offset >= length) return false;
            const int sample = loop_track_sample_for_note(track, event[1]);
            // One note without a sample fails the whole rendering, and false stops the repeats
            // too.
            if (sample < 0) {
                *code = kLoopTrackNoSample;
                return false;
            }
            // At 960 ticks a second, tick 480 starts at frame 22050 of a 44100 Hz track.
            const auto start = static_cast<int64_t>(static_cast<double>(time + offset) / ticks_per_second *
                                                    track.sample_rate);
            mix_sample(out, n, start, track.samples[sample], track.sample_sizes[sample] / 2);
        }
        return true;
    };
    // A pattern of 4 beats in a length of 16 is played at offsets 0, 1920, 3840 and 5760.
    const int64_t pattern = int64_t{track.beats} * kLoopTrackTicksPerBeat;
    int16_t code = 0;
    // Repeats while the pattern is shorter than the length; one of no length never moves on.
    for (int64_t offset = 0; play(offset, &code) && pattern > 0 && offset + pattern < length;) offset += pattern;
    if (code != 0) {
        std::free(image);
        return code;
    }
    // The track owns the image from here on, and free_loop_track releases it.
    track.output = image;
    track.output_size = image_size;
    return 0;
}

// Pointers are set to null, so a second call does nothing. Counts and sizes keep their values, so
// the track must be read again before it is rendered.
int16_t free_loop_track(LoopTrack& track)
{
    std::free(track.note_list);
    track.note_list = nullptr;
    for (uint8_t*& sample : track.samples) {
        std::free(sample);
        sample = nullptr;
    }
    std::free(track.output);
    track.output = nullptr;
    return 0;
}
