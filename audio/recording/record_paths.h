#pragma once
// Record paths and recorded files. Every audio channel keeps the full path of the file it
// records into next in its record folder path (a file part of nine hyphens: none set). The
// song's audio files folder is the path of the first channel (in list order) that has one;
// the song stores it in chunk "^100". A finished recording is moved to a name made from the
// part that holds it, and every file recorded since the last purge is remembered so that
// clearing the song can offer to delete them. Main thread only.

#include <cstdint>

#include "platform/base/export.h"

#include "song/files/song_chunks.h"

struct AudioChannelRecord;
struct AudioFileRecord;
struct DevicePath;
class FNPath;

inline constexpr const char* kUnsetRecordName = "---------";
inline constexpr int32_t kRecordPathChars = 260;
inline constexpr int32_t kAudioFolderChunkBytes = 1024;

// Answers non-zero for the channels (by global index) that take part; called with -1 first.
using ChannelFilter = int16_t (*)(int16_t unused, int16_t channel);

// The folder dialog: `path` holds the start folder and receives the choice; false when
// cancelled. Tests replace it; the default asks through the audio device.
extern bool (*record_folder_dialog)(char* path, const char* title);
// Whether the channel may be armed again after its folder moved (the recording code's rule;
// until it answers, a channel that is neither armed nor holding a record file may).
extern bool (*channel_can_rearm)(AudioChannelRecord* channel);

void reset_record_path(AudioChannelRecord* channel);
void reset_all_record_paths();
int16_t record_path_is_unset(const AudioChannelRecord* channel);
// The record path of the first channel whose path is set, or null.
const char* audio_files_folder();
int16_t folder_exists(const char* path);
// The channel's record path, or audio text 20799 when it has none; `text` of 261 bytes.
void record_path_text(const AudioChannelRecord* channel, char* text);

int16_t choose_record_folder(AudioChannelRecord* channel, ChannelFilter filter);
void set_channel_folder(AudioChannelRecord* channel, const char* path, int16_t apply);
void apply_folder_to_channels(const char* path, ChannelFilter filter, int16_t all);
// The path a channel records into next, into `buffer` (the path's buffer, 261 bytes): 1
// ready, 0 cancelled.
int16_t prepare_record_path(char* buffer, DevicePath* path, int16_t channel, ChannelFilter filter);

// Replaces each of " * / : < > ? \ | by a space.
void clean_file_name(char* text);
// A segment name of at most 11 characters from a display name, cut at `cut`, that keeps the
// take number of a name made by name_recorded_file; `out` holds at least 12 bytes.
void take_name(char* out, const char* name, int16_t cut);
// Moves a finished recording to the name of the part that holds it (see the source).
void name_recorded_file(AudioFileRecord* file);

// The recorded files list.
void remember_recorded_file(const char* path);
int16_t forget_recorded_file(const FNPath& path);
int32_t recorded_file_count();
// Set when a recording starts; the purge asks before deleting only when it is set.
void note_recording_started();
// Offers to delete the files recorded since the last purge and empties the list.
void purge_recorded_files();

// Exported to modules: the audio files folder's folder part into `buffer`: 0, or -1 when
// there is none (after the folder dialog) or it does not fit in `length`.
LUMISEL_EXPORT_C int16_t get_audiofilesfolder(char* buffer, int32_t length);

// Chunk "^100": the audio files folder as an object archive holding one FNPath.
int audio_folder_chunk_size(int16_t* mode, int16_t* count, int32_t* size);
int audio_folder_chunk_write(int16_t index, uint8_t* block, int32_t size);
int audio_folder_chunk_read(int16_t version, int16_t index, uint8_t* block, int32_t size);
extern ChunkHandler audio_folder_chunk_handler;
void register_audio_folder_chunk();

// Fills the audio links that ask for record paths and recorded files.
void install_record_path_links();
