// Feeds stored bytes through the record converters as the song readers do: the first byte
// picks the record type, the rest is the record as read (any count, short reads included).
// Reading and writing back must give the stored bytes again wherever reading keeps them.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "song/files/record_converters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const auto type = static_cast<StoredRecord>(data[0] % kStoredRecordTypes);
    std::vector<uint8_t> record(data + 1, data + size);
    const auto count = static_cast<int32_t>(record.size());
    PackedEventState read_state;
    convert_record(type, record.data(), count, read_state);
    if (type == StoredRecord::TrackRecord || type == StoredRecord::TrackExtension) {
        TrackRecord track{};
        track_from_image(record.data(), count, track);
        uint8_t image[96];
        track_to_image(track, image);
    }
    // Reading clears some bytes (links, flags the files must not carry), and an extension is
    // told from a track record by its word at 8, which the writer knows from what it writes;
    // elsewhere a write of what was read gives the stored bytes back.
    const bool keeps_bytes = type != StoredRecord::TrackRecord && type != StoredRecord::ThruBlock &&
                             type != StoredRecord::ScoreSettings && type != StoredRecord::ShortHeader &&
                             type != StoredRecord::TrackExtension;
    if (keeps_bytes && count > 0) {
        std::vector<uint8_t> written(record.size());
        encode_record(type, record.data(), written.data(), count);
        if (std::memcmp(written.data(), data + 1, record.size()) != 0) std::abort();
    }
    return 0;
}
