#pragma once
// Files on disk for the disk queue, file cache and track tests: a folder of their own below the
// system's temporary folder, files of given bytes in it, and their paths as the engine takes
// them (Windows paths through the drive map).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace engine_test {

class DiskFolder {
public:
    explicit DiskFolder(const std::string& name);
    ~DiskFolder();
    DiskFolder(const DiskFolder&) = delete;
    DiskFolder& operator=(const DiskFolder&) = delete;

    // Writes the bytes to a file of that name; answers its engine path.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    // The engine path of a file in the folder (which need not exist).
    std::string path(const std::string& name) const;
    const std::filesystem::path& host() const { return folder_; }

private:
    std::filesystem::path folder_;
};

// The engine path of a host path.
std::string enginePath(const std::filesystem::path& host);

// A RIFF WAV file as the host's segment writer describes it: its format and where its
// sample data begins; ok is false when the file could not be read or has no data chunk.
struct WavFile {
    bool ok = false;
    int32_t channels = 0, bits = 0, rate = 0;
    int32_t dataOffset = 0;      // bytes
    int32_t frames = 0;
    std::vector<uint8_t> bytes;  // the whole file
    // Sample `channel` of frame `frame` as a signed integer of the file's width.
    int32_t sample(int32_t frame, int32_t channel) const;
};
WavFile readWav(const std::filesystem::path& host);

// Runs sox with the arguments (a test oracle); true when it succeeded.
bool runSox(const std::string& arguments);

// `count` bytes where byte i is (i * 7 + seed) mod 251: no two nearby stretches alike.
std::vector<uint8_t> patternBytes(size_t count, uint8_t seed = 0);

}  // namespace engine_test
