#pragma once
// The pool's stored form: the pool file (*.pol), the pool data of song files (song chunks
// "B100" and "A100") and of part files. All numbers are big-endian; file and segment records
// are stored as 192- and 64-byte images of the pool's records with 32-bit zeros where
// pointers were and the reserved bytes carried. Every reader takes its whole input in and
// checks it before any of it enters the pool: a body that runs past its end, holds a count
// that does not fit, or names a segment id outside 0..16000 or twice gets a warning and adds
// nothing. The writers mirror the readers and write version "A140". Main thread only.

#include <cstdint>
#include <string>
#include <vector>

struct AudioFileRecord;
struct AudioSegment;
struct SongChunkHeader;
struct TrackRecord;

constexpr int32_t kStoredFileImage = 192;
constexpr int32_t kStoredFileRecord = 4 + kStoredFileImage;
constexpr int32_t kStoredSegmentImage = 64;
constexpr int32_t kStoredEventBlock = 192;
constexpr int32_t kPoolBodyHeader = 16;
constexpr int32_t kDeviceSettingsImage = 130;
constexpr int32_t kDeviceDataPiece = 2048;
constexpr int32_t kChannelRecordText = 32;
constexpr int32_t kTextPoolFileTitle = 20521;
constexpr int32_t kTextIncompatibleDevice = 20706;
// The warning of a damaged pool input (no numbered text carries it).
constexpr char kTextDamagedPool[] = "The audio pool data are damaged and were not loaded.";

// The byte images of the pool's records.
void file_to_image(const AudioFileRecord& file, uint8_t* image);
void image_to_file(const uint8_t* image, int32_t bytes, AudioFileRecord& file);
void segment_to_image(const AudioSegment& segment, uint8_t* image);
void image_to_segment(const uint8_t* image, int32_t bytes, AudioSegment& segment);

// Device kinds: 0 the same, 1 convertible, -1 not compatible.
int16_t device_kind_compatibility(int16_t existing, int16_t stored);
// Rewrites a stored file image for another kind of audio device.
void convert_file_record_kind(uint8_t* image, int16_t key);

// Deletes every file of the pool with its segments, drops all segment ids, flushes the audio
// event list and the sequencer's record list, resets every channel player and tells the
// devices that the song changed.
void clear_pool_for_loading();

// Readers. Each takes its input from the song files' stream.
// Lets the user choose a pool file and reads it into the device: 1 read, 0 cancelled or
// refused, -1 when the chosen file could not be opened.
int16_t load_pool_file(int16_t key);
// Reads a pool file's bytes (path table block, then "scPL" and its body) into the device:
// 1 read, 0 refused (nothing added).
int16_t read_pool_file_bytes(const uint8_t* bytes, int32_t size, int16_t key);
// The "B100" song chunk: the path table of size bytes for the first registered device; a
// size of 0 only drops the held table. 0 when no device is registered or the table is damaged.
int16_t read_song_path_table(int32_t size);
// The "A100" song chunk of size bytes: the chunks read (bodies and the end), 0 when it holds
// no "ASET" (nothing is read then and the stream is where it was) or is damaged.
int16_t read_song_pool(int32_t size);
// The same from the chunk's bytes in memory.
int16_t read_song_pool_bytes(const uint8_t* bytes, int32_t size);
// A part file's pool data from the stream, merged into the pool; the arrangement's audio
// events re-pointed at the merged segments. 1; 0 when the data are damaged (nothing merged).
int16_t read_part_pool(int16_t arrangement, int16_t marked_parts, int16_t by_path);

// Writers, to the song files' stream.
void write_song_pool();                   // "B100" and "A100" song chunks
void write_device_data_chunk();           // "ADEV" with the first device's data
// A part file's pool data: the files and segments of the segment ids given.
void write_part_pool(const std::vector<int16_t>& ids);
// A pool file of the device's files.
void write_pool_file(int16_t key);

// The song chunk owner entries: the "B100" and "A100" song chunks (false for others).
bool read_pool_song_chunk(const SongChunkHeader& header, int16_t version);

// The 130-byte settings image of a device, as the "ASET" chunk keeps it (zeros, key at 108,
// until one was read).
std::vector<uint8_t> device_settings_image(int16_t key);
