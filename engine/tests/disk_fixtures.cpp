/*
 * Creates and removes the temporary folders that disk tests work in, turns host paths into engine
 * paths, and reads WAV files back for comparison. readWav keeps the whole file in memory, and
 * WavFile::sample decodes single samples from those bytes.
 */
#include "engine/tests/disk_fixtures.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/base/paths.h"

namespace engine_test {

// The process id keeps test processes running at the same time apart; leftovers under the same
// name are removed first.
DiskFolder::DiskFolder(const std::string& name)
    : folder_(std::filesystem::temp_directory_path() / ("lumisel-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
}

DiskFolder::~DiskFolder() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string DiskFolder::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(folder_ / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path(name);
}

std::string DiskFolder::path(const std::string& name) const { return enginePath(folder_ / name); }

// A host path that the drive map cannot express is returned unchanged.
std::string enginePath(const std::filesystem::path& host) {
    return plat::fs::host_to_windows(host.string()).value_or(host.string());
}

WavFile readWav(const std::filesystem::path& host) {
    WavFile w;
    std::ifstream in(host, std::ios::binary);
    w.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const auto& b = w.bytes;
    auto u32 = [&b](size_t at) { return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24; };
    auto u16 = [&b](size_t at) { return static_cast<int32_t>(b[at] | b[at + 1] << 8); };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return w;
    // Walks the chunks after the 12-byte RIFF header. A data chunk counts only once a fmt chunk
    // has given the format, since the frame count is derived from it.
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = u32(at + 4);
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && at + 24 <= b.size()) {
            w.channels = u16(at + 10);
            w.rate = static_cast<int32_t>(u32(at + 12));
            w.bits = u16(at + 22);
        } else if (std::memcmp(&b[at], "data", 4) == 0 && w.channels > 0 && w.bits >= 8) {
            w.dataOffset = static_cast<int32_t>(at + 8);
            // Cut to the bytes really present, in case the header claims more than the file holds.
            const size_t bytes = std::min<size_t>(size, b.size() - w.dataOffset);
            w.frames = static_cast<int32_t>(bytes / (static_cast<size_t>(w.channels) * (w.bits / 8)));
            w.ok = true;
            return w;
        }
        // Chunks are padded to even length: a size of 5 advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return w;
}

int32_t WavFile::sample(int32_t frame, int32_t channel) const {
    const int32_t width = bits / 8;
    const uint8_t* p = bytes.data() + dataOffset + (static_cast<size_t>(frame) * channels + channel) * width;
    // 8-bit WAV samples are unsigned around 128; wider ones are signed.
    if (width == 1) return static_cast<int32_t>(p[0]) - 128;
    uint32_t v = 0;
    for (int32_t i = 0; i < width; ++i) v |= uint32_t{p[i]} << (8 * i);
    // Moves the sample's sign bit to bit 31 and back: 16-bit 0xFFFE becomes 0xFFFE0000, then -2.
    const int32_t shift = 32 - 8 * width;
    return static_cast<int32_t>(v << shift) >> shift;
}

bool runSox(const std::string& arguments) { return std::system(("sox " + arguments + " 2>/dev/null").c_str()) == 0; }

std::vector<uint8_t> patternBytes(size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    // The pattern repeats every 251 bytes, which does not line up with power-of-two block sizes,
    // so neighbouring blocks differ.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + seed) % 251);
    return bytes;
}

}  // namespace engine_test
