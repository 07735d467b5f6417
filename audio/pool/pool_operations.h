#pragma once
// Pool operations over the audio device's file messages: files chosen by the user brought
// into the pool (with the question for a file of another sample rate), a file made ready in
// the engine before use, overviews built, previews of segments, the whole pool converted to
// the current rate, files marked for deletion removed, and the file, segment and audio event
// of a new recording. Each operation holds the device's player while it reshapes what the
// player plays. Main thread.

#include <cstdint>

struct AudioFileRecord;
struct ChildWindow;
struct AudioSegment;
struct DevicePath;
struct EventNode;

inline constexpr int32_t kOverviewProgressFrames = 50000;   // longer files show a progress box

// The chosen file added to the pool: the new (or reused) segment, or null.
AudioSegment* import_audio_file(int16_t key, int32_t value);
// Several files; 1 when the device answered.
int16_t import_audio_files(int16_t key);
int16_t ensure_audio_file_open(AudioFileRecord* file);
int16_t build_audio_overview(AudioFileRecord* file);
int16_t build_missing_overviews(int16_t force);
// The idle task's build once a recording finished while the clock ran left a file without
// its overview (record_failed answers 1): missing and out-of-date overviews, the mark cleared.
void build_overviews_after_recording();
// Modes: 1 from the start, 2 the last frames, 3 from `frame` on in the segment, any other
// from `frame` (a file position) to the segment's end.
void preview_audio_entry(AudioSegment* segment, int16_t mode, int32_t frame, int16_t value, void (*callback)(int32_t));
int32_t preview_length();
int16_t convert_pool_sample_rate(int16_t key);
int32_t total_length_on_root(int16_t key, DevicePath* path, int16_t all_files);
void rescale_segments(AudioFileRecord* file, int32_t old_rate, int32_t new_rate);
void announce_pool_rewrite();
int16_t remove_flagged_files();
EventNode* create_recording_event(int16_t key, int32_t value, DevicePath* path, int16_t stereo);
EventNode* new_audio_event_node();
void init_audio_event_node(EventNode* node, int32_t value);
// Before the offline processing of the audio event window's selection: the window's undo word
// cleared, the pool's edits committed, the window slot's sounding events released and the
// offline undo list emptied; 1.
int16_t prepare_event_window_processing(ChildWindow* window);
// Songs of old pools kept each event's time offset in the node's length word: it moves into
// the event's segment.
void adopt_legacy_event_offsets();

// The overview builds of the pool reach the audio data and the audio file commands: a file
// opened in the engine without an overview gets one at once, and the idle task builds those a
// recording left without one (also the out-of-date ones) once the clock stands.
void install_overview_links();
