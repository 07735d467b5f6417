#pragma once
// The pool's side of a shared arrangement: the song's audio files as the sharing pass walks
// them, whether a file is ready and used by an arrangement, its path, the ids that the
// sharing module gives it, and pointing a file at a copy received from a partner. The file
// record has no room for the module's ids, so they are kept here, by pool file. Main thread
// only.

#include <cstdint>

struct AudioFileRecord;
struct PackedEvent;
struct TrackRecord;

// The files of the pool in order, hidden ones (removed, kept for undo) left out.
int32_t shared_file_count();
AudioFileRecord* shared_file_at(int32_t index);
// A segment of the file is named by an audio event of a part of the arrangement.
bool shared_file_used(const AudioFileRecord* file, int16_t arrangement);
// Open in the engine, and not being recorded into.
bool shared_file_ready(const AudioFileRecord* file);
// The full path, cut to fit size bytes.
void shared_file_path(const AudioFileRecord* file, char* buffer, int size);
// The owner id and second id last set for a file of the pool; 0 and 0 for any other.
void shared_file_ids(const AudioFileRecord* file, int32_t* owner, int32_t* second);
void set_shared_file_ids(const AudioFileRecord* file, int32_t owner, int32_t second);
void forget_shared_file_ids();
// The pool's notice of a record going (audio_links.notify_association): a file's ids go too.
void shared_file_removed(int16_t kind, void* record);
// Points the file at path and reads its format: when readable and not empty the file takes
// the length, becomes ready, gets its overview anew and its segments clamped (true); else it
// is not ready (false).
bool open_received_file(AudioFileRecord* file, const char* path);
// The audio events of the arrangement's audio parts that play these events, read anew.
void reload_part_audio_events(int16_t arrangement, const PackedEvent* data);
// Re-reads the play entries of one audio part held by an editor, whose data were replaced.
void refresh_locked_audio_part(TrackRecord* part);
