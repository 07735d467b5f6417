/*
 * Manages the memory of media types and the small arrays and texts passed along with them, and
 * converts between 8-bit and 16-bit text. A media type owns its format block and one reference to
 * its unk object, so copies go through media_type_copy and end in media_type_free, or in the new
 * and delete pair built on these two. Allocations do not throw: failure shows as null or false.
 */
#include "platform/media/filters/filter_interfaces.h"

#include <cstring>
#include <new>

namespace plat::filters {

// Whatever the target held before is overwritten, not freed, so it must be empty or already freed.
bool media_type_copy(MediaType* to, const MediaType& from)
{
    *to = from;
    // Cleared at once so that the target never shares the source's block, which would then be
    // deleted twice.
    to->format = nullptr;
    if (from.formatSize > 0 && from.format != nullptr) {
        to->format = new (std::nothrow) uint8_t[from.formatSize];
        if (to->format == nullptr) {
            *to = MediaType{};
            to->fixedSizeSamples = 0;
            to->sampleSize = 0;
            return false;
        }
        std::memcpy(to->format, from.format, from.formatSize);
    } else {
        // A size without a block is not carried over.
        to->formatSize = 0;
    }
    if (to->unk != nullptr) to->unk->AddRef();
    return true;
}

// The fields are reset, so a second call does nothing.
void media_type_free(MediaType* type)
{
    if (type == nullptr) return;
    delete[] type->format;
    type->format = nullptr;
    type->formatSize = 0;
    if (type->unk != nullptr) type->unk->Release();
    type->unk = nullptr;
}

MediaType* media_type_new(const MediaType& from)
{
    auto* t = new (std::nothrow) MediaType;
    if (t == nullptr) return nullptr;
    if (!media_type_copy(t, from)) {
        delete t;
        return nullptr;
    }
    return t;
}

void media_type_delete(MediaType* type)
{
    if (type == nullptr) return;
    media_type_free(type);
    delete type;
}

// Only the three ids and the format bytes count; sample sizes and flags may differ.
bool media_type_equal(const MediaType& a, const MediaType& b)
{
    if (a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype ||
        a.formatSize != b.formatSize)
        return false;
    return a.formatSize == 0 || (a.format != nullptr && b.format != nullptr &&
                                 std::memcmp(a.format, b.format, a.formatSize) == 0);
}

// Points into the type's own block, so it is valid only as long as that block.
const WaveFormatEx* media_type_wave(const MediaType& type)
{
    if (type.formattype != kFormatWaveFormatEx || type.formatSize < sizeof(WaveFormatEx) || type.format == nullptr)
        return nullptr;
    return reinterpret_cast<const WaveFormatEx*>(type.format);
}

int wave_bytes_per_sample(int bits)
{
    switch (bits) {
    case 8: return 1;
    case 16: return 2;
    // 24-bit samples take a 4-byte slot, so a stereo frame is 8 bytes.
    case 24:
    case 32: return 4;
    default: return 2;
    }
}

WaveFormatEx wave_format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    WaveFormatEx w{};
    w.formatTag = tag;
    w.channels = channels;
    w.samplesPerSec = rate;
    w.bitsPerSample = bits;
    // Stereo 16-bit at 44100 Hz gives 4 bytes a frame and 176400 a second.
    w.blockAlign = uint16_t(channels * wave_bytes_per_sample(bits));
    w.avgBytesPerSec = rate * w.blockAlign;
    w.cbSize = 0;
    return w;
}

bool media_type_audio(MediaType* out, uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t sampleSize)
{
    *out = MediaType{};
    out->majortype = kMediaTypeAudio;
    out->subtype = kSubtypePcm;
    out->fixedSizeSamples = 1;
    out->sampleSize = sampleSize;
    out->formattype = kFormatWaveFormatEx;
    out->format = new (std::nothrow) uint8_t[sizeof(WaveFormatEx)];
    if (out->format == nullptr) return false;
    const WaveFormatEx w = wave_format(tag, channels, rate, bits);
    std::memcpy(out->format, &w, sizeof w);
    out->formatSize = sizeof w;
    return true;
}

// A count of zero still allocates one, so null can only mean out of memory.
Guid* guid_array_alloc(uint32_t count) { return new (std::nothrow) Guid[count > 0 ? count : 1]; }
void guid_array_free(Guid* ids) { delete[] ids; }

char16_t* page_text_alloc(const char* text)
{
    const size_t n = std::strlen(text);
    auto* w = new (std::nothrow) char16_t[n + 1];
    if (w != nullptr) wide_from_ansi(w, n + 1, text);
    return w;
}
void page_text_free(char16_t* text) { delete[] text; }

size_t wide_length(const char16_t* text)
{
    size_t n = 0;
    if (text != nullptr)
        while (text[n] != 0) ++n;
    return n;
}

// Cuts the text to fit and always ends it: "hello" with room 4 becomes "hel" and the zero. A null
// source gives an empty text.
void wide_copy(char16_t* to, size_t room, const char16_t* from)
{
    if (room == 0) return;
    size_t n = 0;
    if (from != nullptr)
        for (; n + 1 < room && from[n] != 0; ++n) to[n] = from[n];
    to[n] = 0;
}

void wide_from_ansi(char16_t* to, size_t room, const char* from)
{
    if (room == 0) return;
    size_t n = 0;
    // Widened through unsigned char, so byte 0xE9 becomes 0x00E9 and not 0xFFE9.
    if (from != nullptr)
        for (; n + 1 < room && from[n] != 0; ++n) to[n] = char16_t(static_cast<unsigned char>(from[n]));
    to[n] = 0;
}

void wide_to_ansi(char* to, size_t room, const char16_t* from)
{
    if (room == 0) return;
    size_t n = 0;
    if (from != nullptr)
        for (; n + 1 < room && from[n] != 0; ++n) to[n] = from[n] <= 0xFF ? char(from[n]) : '?';
    to[n] = 0;
}

}  // namespace plat::filters
