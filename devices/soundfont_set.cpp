/*
 * Converts a list of bank numbers and paths to the bytes of a set file and back. Both directions
 * build on a pair of word helpers that fix the byte order whatever the machine. The reader moves
 * one offset through the image and collects entries in a list of its own, which replaces the
 * caller's only at the end.
 */
#include "devices/soundfont_set.h"

namespace {

// Lowest byte first: 0x53465354 is stored as 54 53 46 53, which reads "TSFS".
void putWord(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

bool getWord(const uint8_t* bytes, size_t size, size_t& at, uint32_t& value)
{
    // If at were past size, the unsigned difference would wrap to a huge number; the second test
    // catches that.
    if (size - at < 4 || at > size)
        return false;
    value = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24;
    at += 4;
    return true;
}

}  // namespace

std::vector<uint8_t> write_soundfont_set(const std::vector<SoundFontSetEntry>& entries)
{
    std::vector<uint8_t> out;
    putWord(out, kSoundFontSetMagic);
    putWord(out, uint32_t(entries.size()));
    for (const SoundFontSetEntry& entry : entries) {
        putWord(out, uint32_t(entry.bank));
        putWord(out, uint32_t(entry.path.size() + 1));
        out.insert(out.end(), entry.path.begin(), entry.path.end());
        out.push_back(0);
    }
    return out;
}

bool read_soundfont_set(const uint8_t* bytes, size_t size, std::vector<SoundFontSetEntry>& entries)
{
    size_t at = 0;
    uint32_t magic = 0;
    uint32_t count = 0;
    if (bytes == nullptr || !getWord(bytes, size, at, magic) || magic != kSoundFontSetMagic ||
        !getWord(bytes, size, at, count) || count > uint32_t(kSoundFontSetMaxEntries))
        return false;
    std::vector<SoundFontSetEntry> read;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t bank = 0;
        uint32_t length = 0;
        // The order matters: length is known to be at least 1 and within the remaining bytes
        // before its last byte is read. Length 6 needs a zero at at + 5 and gives a path of 5
        // characters.
        if (!getWord(bytes, size, at, bank) || bank < 1 || bank > uint32_t(kSoundFontSetMaxEntries) ||
            !getWord(bytes, size, at, length) || length < 1 || length > uint32_t(kSoundFontSetMaxPath) ||
            size - at < length || bytes[at + length - 1] != 0)
            return false;
        read.push_back({int32_t(bank), std::string(reinterpret_cast<const char*>(bytes + at), length - 1)});
        at += length;
    }
    entries = std::move(read);
    return true;
}
