/*
 * Reads a drum kit's text file into zones and a table that finds a zone by key and velocity.
 * readKitFile checks the file's header and then calls readZone until one fails; readZone takes the
 * fields in order and has loadZoneSample fetch the audio and convert it to the playing rate. All
 * readers share the kit file's position, so the order of the calls is the file format: a field
 * added, dropped or swapped shifts everything after it.
 */
#include "plugins/instruments/kd4/drum_kit.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

#include "plugins/instruments/kd4/sample_file.h"
#include "plugins/kit/sample_interpolator.h"

namespace {

constexpr int32_t kLibraryPathSize = 512;
constexpr int32_t kPieceFrames = 4096;

// Characters outside this set are dropped from names, not refused: "my-kit_1" is read as "mykit1".
bool textCharacter(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == ':' ||
           c == '\\' || c == ' ';
}

// The characters of a number field up to its comma; false on a failing field.
bool readNumberField(PlainFile& file, bool real, char (&digits)[11]) {
    // Other characters are skipped, so line breaks and spaces around a number do no harm. A minus
    // sign fails the field, which leaves -1 free as the readers' failure value.
    int32_t n = 0;
    for (uint8_t c = 0;;) {
        if (file.read(&c, 1) != 1 || c == '-') return false;
        if (c == ',') break;
        if (!((c >= '0' && c <= '9') || (real && c == '.'))) continue;
        if (n == 10) return false;  // the eleventh character ends the field there
        digits[n++] = char(c);
    }
    digits[n] = 0;
    return n > 0;
}

// A path of `folder`, '\' and `name`; false when it does not fit the readers' buffers.
bool joinPath(std::string& out, const char* folder, const char* name) {
    out.assign(folder).append("\\").append(name);
    // Strictly less, so that the terminator fits too.
    return out.size() < size_t(PlainFile::kNameSize);
}

bool isAbsolute(const char* f) {
    // "C:kit" and "\kit" count as relative. Each test runs only if the one before it matched, so a
    // short string is not read past its end.
    const bool letter = (f[0] >= 'A' && f[0] <= 'Z') || (f[0] >= 'a' && f[0] <= 'z');
    return (letter && f[1] == ':' && f[2] == '\\') || (f[0] == '\\' && f[1] == '\\');
}

// Whether the converter takes this rate ratio; a sample it cannot convert keeps its rate.
bool convertible(double fileRate, double rate) {
    SampleInterpolator converter;
    converter.setRates(fileRate, rate);
    return converter.getRatio() != 0.0;
}

// One channel resampled into a buffer of n + 1024 floats on a reset converter; the frames
// produced (0 when the rate ratio is outside the converter's range).
int32_t resample(const float* in, int32_t frames, double fileRate, double rate, std::vector<float>& out, int64_t n) {
    SampleInterpolator converter;
    converter.setRates(fileRate, rate);
    converter.reset();
    out.assign(size_t(n + 1024), 0.0f);
    return converter.process(in, out.data(), frames);
}

}  // namespace

void ZoneMap::clear() {
    std::fill(std::begin(cells), std::end(cells), nullptr);
    zones.clear();
}

void ZoneMap::add(std::unique_ptr<DrumZone> zone) {
    // Where zones overlap, the one added later wins the cell. The counters are 32-bit because an
    // 8-bit one could not pass 127 to end the loop.
    for (int32_t key = zone->keyLow; key <= zone->keyHigh; ++key)
        for (int32_t v = zone->velocityLow; v <= zone->velocityHigh; ++v) cells[key * 128 + v] = zone.get();
    // The cells hold plain pointers; moving the owner into the vector leaves the zone at its
    // address, even when the vector grows.
    zones.push_back(std::move(zone));
}

bool readKitText(PlainFile& file, char* buffer, int32_t maximum) {
    int32_t n = 0;
    for (uint8_t c = 0; n < maximum;) {
        if (file.read(&c, 1) != 1) {
            // The end of the file before a comma discards what was read, so the last field needs
            // its comma too.
            n = 0;
            break;
        }
        if (c == ',') break;
        if (!textCharacter(c) || (c == ' ' && n == 0)) continue;
        buffer[n++] = char(c);
    }
    buffer[n] = 0;
    return n > 0;
}

int32_t readKitInt(PlainFile& file) {
    char digits[11];
    if (!readNumberField(file, false, digits)) return -1;
    // Ten digits can exceed 32 bits, so the value is read in 64 and held at the largest int32_t.
    int64_t v = 0;
    std::from_chars(digits, digits + std::strlen(digits), v);
    return int32_t(std::min<int64_t>(v, std::numeric_limits<int32_t>::max()));
}

double readKitReal(PlainFile& file) {
    char digits[11];
    double v = -1.0;
    if (!readNumberField(file, true, digits)) return -1.0;
    const std::from_chars_result r = std::from_chars(digits, digits + std::strlen(digits), v);
    return r.ec == std::errc() ? v : -1.0;
}

bool loadZoneSample(DrumZone& zone, const char* folder, PlainFile& kit, double rate) {
    char name[129];
    std::string path;
    // The name is read before anything can fail, so the kit file has moved past this field even
    // when the sample cannot be loaded.
    if (!readKitText(kit, name, 128) || !joinPath(path, folder, name)) return false;
    SampleFile file(path.c_str());
    if (!file.open(PlainFile::modeRead) || file.frameBytes() < 2 || file.frameBytes() > 6 ||
        (file.channelCount() != 1 && file.channelCount() != 2) || file.seekFrame(zone.startFrame) < 0)
        return false;
    // Counted from the start frame: with 1000 frames and a start of 200, a length of 0 or 900
    // gives 800.
    const int32_t rest = file.frameCount() - zone.startFrame;
    const int32_t frames = zone.length == 0 || zone.length > rest ? rest : zone.length;
    if (frames <= 0) return false;
    const int32_t channels = file.channelCount();
    // The data grows piece by piece, so a header that claims more frames than the file
    // holds costs no more memory than the file.
    std::vector<float> data;
    for (int32_t done = 0; done < frames;) {
        const int32_t want = std::min(kPieceFrames, frames - done);
        data.resize(size_t(done + want) * size_t(channels));
        if (file.readFrames(want, data.data() + size_t(done) * size_t(channels)) != want) return false;
        done += want;
    }
    file.close();
    zone.stereo = channels == 2;
    zone.length = frames;
    const double fileRate = file.rate();
    // Asked before the output is sized from the ratio: a damaged rate would size it far past
    // what the file holds, only to keep the frames as they are.
    if (fileRate != rate && convertible(fileRate, rate)) {
        // The expected output length: 1000 frames at 22050 played at 44100 give 2000. The limit
        // leaves room for the 1024 extra frames in the buffer.
        const int64_t n = int64_t(rate / fileRate * frames);
        if (n < 0 || n > std::numeric_limits<int32_t>::max() - 1024) return false;
        if (!zone.stereo) {
            std::vector<float> out;
            const int32_t produced = resample(data.data(), frames, fileRate, rate, out, n);
            if (produced > 0) {
                data = std::move(out);
                zone.length = produced;
            }
        } else {
            // The converter takes one channel at a time, so the interleaved frames are split,
            // converted and woven together again.
            std::vector<float> side[2], out[2];
            int32_t produced[2];
            for (int c = 0; c < 2; ++c) {
                side[c].resize(size_t(frames));
                for (int32_t i = 0; i < frames; ++i) side[c][size_t(i)] = data[2 * size_t(i) + size_t(c)];
                produced[c] = resample(side[c].data(), frames, fileRate, rate, out[c], n);
            }
            if (produced[0] > 0 && produced[1] > 0) {
                data.assign(2 * size_t(n + 1024), 0.0f);
                for (int64_t i = 0; i < n + 1024; ++i) {
                    data[2 * size_t(i)] = out[0][size_t(i)];
                    data[2 * size_t(i) + 1] = out[1][size_t(i)];
                }
                // The shorter side counts, so both channels have converted samples for the whole
                // length.
                zone.length = std::min(produced[0], produced[1]);
            }
        }
    }
    zone.data = std::move(data);
    return true;
}

bool readZone(DrumZone& zone, const char* folder, PlainFile& kit, double rate) {
    const int32_t slot = readKitInt(kit);
    if (slot < 1) return false;
    // Slots count from one in the file and from zero in memory.
    zone.slot = slot - 1;
    zone.startFrame = readKitInt(kit);
    if (zone.startFrame < 0) return false;
    const int32_t length = readKitInt(kit);
    // Zero stands for all frames after the start; a failed or huge number is treated the same way.
    zone.length = length < 0 || length >= 2000000000 ? 0 : length;
    const int32_t root = readKitInt(kit);
    if (root < 1 || root > 127) return false;
    zone.rootKey = int8_t(root);
    if (!readKitText(kit, zone.name, DrumZone::kNameSize - 1)) return false;
    zone.data.clear();
    if (!loadZoneSample(zone, folder, kit, rate)) zone.data.clear();
    if (zone.length < zone.startFrame) zone.startFrame = 0;
    // The declarators are evaluated from left to right, so the low bound is read first. A pair
    // that is out of range or reversed falls back to 1 to 127.
    const int32_t vLow = readKitInt(kit), vHigh = readKitInt(kit);
    const bool velocities = vLow >= 1 && vHigh <= 127 && vLow <= vHigh;
    zone.velocityLow = int8_t(velocities ? vLow : 1);
    zone.velocityHigh = int8_t(velocities ? vHigh : 127);
    const int32_t kLow = readKitInt(kit), kHigh = readKitInt(kit);
    // The range must contain the root key: with root 60, 50 to 70 is kept, while 61 to 70 leaves
    // only key 60.
    const bool keys = kLow >= 1 && kLow <= root && root <= kHigh && kHigh <= 127;
    zone.keyLow = int8_t(keys ? kLow : root);
    zone.keyHigh = int8_t(keys ? kHigh : root);
    for (double* level : {&zone.levelLeft, &zone.levelRight}) {
        const double v = readKitReal(kit);
        *level = v > 0.0 && v < 8.0 ? v : 1.0;
    }
    // A failed read gives -1, which becomes 0 here.
    zone.group = std::max(readKitInt(kit), 0);
    zone.groupLimit = std::max(readKitInt(kit), 0);
    // A zone without data ends the list in readKitFile; the zones added before it stay.
    return zone.hasData();
}

int32_t readKitFile(const char* libraryFile, const char* kitFileName, ZoneMap& map, double rate) {
    // Emptied first, so a kit that cannot be read leaves no zones of the previous one.
    map.clear();
    // The kit's name comes from a program name the host may set: it must name a file beside
    // the library, not a path that leads elsewhere.
    if (!libraryFile || std::strlen(libraryFile) > size_t(kLibraryPathSize) || std::strpbrk(kitFileName, "\\/:"))
        return 0;
    const char* cut = std::strrchr(libraryFile, '\\');
    const std::string libraryFolder(libraryFile, cut ? size_t(cut - libraryFile) : 0);
    std::string kitPath;
    if (!cut || !joinPath(kitPath, libraryFolder.c_str(), kitFileName)) return 0;
    PlainFile kit(kitPath.c_str());
    if (!kit.open(PlainFile::modeRead)) return 0;
    char header[129], ignored[257], folder[257];
    // The second and fourth fields are read only to move past them.
    if (!readKitText(kit, header, 128) || !readKitText(kit, ignored, 256) || !readKitText(kit, folder, 256) ||
        !readKitText(kit, ignored, 256) || std::strcmp(header, "orb samples") != 0)
        return 0;
    std::string sampleFolder = folder;
    if (!isAbsolute(folder) && !joinPath(sampleFolder, libraryFolder.c_str(), folder)) return 0;
    for (;;) {
        auto zone = std::make_unique<DrumZone>();
        if (!readZone(*zone, sampleFolder.c_str(), kit, rate)) break;
        map.add(std::move(zone));
    }
    return map.zoneCount();
}
