#pragma once
// KD-4 kits: a text file beside the plug-in library names a folder of sample files and
// lists zones, each binding one sample to an instrument slot and a range of MIDI keys and
// velocities. Reading a kit loads every zone's sample as floats at the host's rate and
// enters the zones into the zone map, one cell per (key, velocity).
//
// The file is a stream of comma-ended fields; line breaks and every character a field does
// not accept are skipped. Text fields take letters, digits, '.', ':', '\' and spaces (so
// '-', '_' and '/' vanish from names); number fields take digits (and '.' for reals) and
// cannot be negative. All of it runs on the loading thread, never while processing.

#include <cstdint>
#include <memory>
#include <vector>

#include "plugins/instruments/kd4/plain_file.h"

struct DrumZone {
    static constexpr int32_t kNameSize = 31;  // 30 characters and the terminator

    double levelLeft = 1.0;   // factor on the left output, 0 < value < 8
    double levelRight = 1.0;
    int32_t slot = 0;         // instrument slot 0 to 8; a larger one never sounds
    int32_t startFrame = 0;   // first frame of the file that is read
    int32_t length = 0;       // frames in memory once loaded
    int32_t group = 0;        // exclusive group 0 to 31
    int32_t groupLimit = 0;   // voices the group lets sound at once; 0 = not grouped
    std::vector<float> data;  // length floats, or 2 x length interleaved (stereo); empty until loaded
    char name[kNameSize] = {};
    int8_t rootKey = 0;       // 1 to 127, the key the editor's pad plays
    int8_t velocityLow = 1, velocityHigh = 127;
    int8_t keyLow = 0, keyHigh = 0;
    bool stereo = false;

    bool hasData() const { return !data.empty(); }
};

// The kit's zones and the 16384 cells (key x 128 + velocity) that refer to them.
class ZoneMap {
public:
    static constexpr int32_t kCells = 128 * 128;

    ZoneMap() { clear(); }
    ZoneMap(const ZoneMap&) = delete;
    ZoneMap& operator=(const ZoneMap&) = delete;

    // Releases every zone and clears every cell.
    void clear();
    // Takes the zone over and enters it into every cell of its key and velocity ranges.
    void add(std::unique_ptr<DrumZone> zone);
    DrumZone* cell(int32_t index) const { return index >= 0 && index < kCells ? cells[index] : nullptr; }
    int32_t zoneCount() const { return int32_t(zones.size()); }

private:
    DrumZone* cells[kCells];
    std::vector<std::unique_ptr<DrumZone>> zones;
};

// Field readers. A text field of at most `maximum` characters into buffer (maximum + 1
// bytes): false when empty or cut by the end of the file. Numbers answer -1 (-1.0) when the
// field holds no digit, runs past ten characters, holds a minus sign or is cut.
bool readKitText(PlainFile& file, char* buffer, int32_t maximum);
int32_t readKitInt(PlainFile& file);
double readKitReal(PlainFile& file);

// Reads the sample file's name (field 6) from the kit and loads that sample into the zone,
// converted to `rate` when the file's rate differs.
bool loadZoneSample(DrumZone& zone, const char* folder, PlainFile& kit, double rate);
// Reads one zone record and loads its sample; true when the zone has sample data.
bool readZone(DrumZone& zone, const char* folder, PlainFile& kit, double rate);
// Reads the kit file beside the library (a full Windows path) into the map, releasing what
// it held first; the number of zones read. A kit name holding '\', '/' or ':' reads nothing.
int32_t readKitFile(const char* libraryFile, const char* kitFileName, ZoneMap& map, double rate);
