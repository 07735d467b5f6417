// The audio files folder chunk of a song, damaged: every channel either takes the folder (only
// one that exists on disk) or loses its record path; a folder taken is written and read again
// and gives every channel the same path.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/fuzz/host_memory_figures.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/tracks/channel_records.h"
#include "audio/recording/record_paths.h"
#include "shell/devices/device_registry.h"

namespace {

constexpr int16_t kKey = 6;
constexpr int16_t kChannels = 4;

void start()
{
    static bool started = false;
    if (started) return;
    started = true;
    if (create_audio_data_stores() != 1 || create_audio_file_stores() != 1) std::abort();
    DeviceRecord d{};
    d.key = kKey;
    d.sampleRate = 44100;
    d.handler = audioFileMessages;
    std::snprintf(d.name, sizeof d.name, "Audio");
    if (create_device(d) == nullptr || create_device_channels(kKey, kChannels, nullptr, nullptr) == nullptr) std::abort();
}

std::vector<std::string> paths()
{
    std::vector<std::string> out;
    for (AudioChannelRecord* c = first_audio_channel(); c != nullptr; c = c->next) out.emplace_back(c->folder->buffer);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    start();
    // Channels that recorded before: a file name each, no folder.
    for (AudioChannelRecord* c = first_audio_channel(); c != nullptr; c = c->next)
        std::snprintf(c->folder->buffer, kRecordPathChars + 1, "Channel %d#.WAV", c->slot + 1);
    std::vector<uint8_t> block(data, data + size);
    audio_folder_chunk_read(1, 0, block.data(), static_cast<int32_t>(block.size()));
    const std::vector<std::string> first = paths();
    for (const std::string& p : first)
        if (p.size() > kRecordPathChars) std::abort();
    if (audio_files_folder() == nullptr) {
        for (AudioChannelRecord* c = first_audio_channel(); c != nullptr; c = c->next)
            if (record_path_is_unset(c) == 0) std::abort();
        return 0;
    }
    int16_t mode = 0, count = 0;
    int32_t length = 0;
    audio_folder_chunk_size(&mode, &count, &length);
    if (length <= 0 || length > kAudioFolderChunkBytes || count != 1) std::abort();
    std::vector<uint8_t> written(static_cast<size_t>(kAudioFolderChunkBytes));
    audio_folder_chunk_write(0, written.data(), length);
    for (AudioChannelRecord* c = first_audio_channel(); c != nullptr; c = c->next)
        std::snprintf(c->folder->buffer, kRecordPathChars + 1, "Channel %d#.WAV", c->slot + 1);
    audio_folder_chunk_read(1, 0, written.data(), length);
    if (paths() != first) std::abort();
    return 0;
}
