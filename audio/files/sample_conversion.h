#pragma once
// Runs of interleaved samples from one format kind into another.

#include <cstdint>

enum SampleKind : int16_t {
    kSample8 = 0,        // 8-bit signed
    kSample16 = 1,       // 16-bit signed, host order
    kSampleNone = 2,     // nothing converts from or to it
    kSample24 = 3,       // 24-bit signed in 3 bytes, low byte first
    kSample24In32 = 4,   // 24-bit signed right-justified in a 32-bit word
    kSampleFloat = 5,    // 32-bit float, full scale -1 to 1
};

// The kind of a file's samples by its bytes per sample.
int16_t sample_kind_for_bytes(int32_t bytes_per_sample);
int32_t sample_kind_size(int16_t kind);

// Converts `count` samples; the buffers must not overlap. Pairs without a conversion leave
// the destination as it was. Float sources beyond full scale are limited to it. The 16-bit
// to float conversion shares one word and is for one thread at a time.
void convert_samples(int16_t source_kind, const void* source, int16_t destination_kind, void* destination,
                     int32_t count);

// The layouts of a file's sample bytes that are put into the program's own in place as the
// file is read (and back as it is written): the conversion is its own inverse.
enum ImportedFormat : int16_t {
    kImportedUnsigned8 = 1,     // 8-bit unsigned (WAV) <-> 8-bit signed
    kImportedBigEndian16 = 2,   // 16-bit big-endian (AIFF) <-> host order
    kImportedBigEndian24 = 3,   // 24-bit big-endian (AIFF) <-> low byte first
};
// Converts `count` bytes in place (a last incomplete sample is left); other formats change nothing.
void convert_imported_audio_format(void* data, int32_t count, int16_t format);
