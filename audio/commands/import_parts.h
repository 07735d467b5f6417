#pragma once
// New audio parts made by the imports: the track that takes them (a new audio track when the
// target is none or not an audio track), the part record copied from its track with its
// first event block, its audio events, and the finish that rounds its end to a bar line and
// puts it on the track. Main thread only.

#include <cstdint>

struct AudioFileRecord;
struct AudioSegment;
struct PackedEvent;
struct TrackRecord;

constexpr int32_t kTextNoAudioTrackMade = 20505;
constexpr int32_t kTextStereoPairTrack = 20896;
constexpr int32_t kImportPartLength = 384;

// Appends an audio track for the device to the current arrangement, named by the first 12
// bytes of `name`, channel -1 for a stereo file and 0 for a mono one. Null (and audio text
// 20505 shown) when none could be made.
TrackRecord* create_import_audio_track(int16_t stereo, int16_t key, const char* name);

// A track with its own channel on a stereo pair cannot take an imported part: true after
// showing audio text 20896.
bool refuses_import_part(const TrackRecord* track);
// The given track, else the first selected one of the current arrangement; when that is
// none or not an audio track, a new audio track for the file named `name`. Null when none.
TrackRecord* import_part_track(TrackRecord* track, const AudioFileRecord* file, int16_t key, const char* name);

// A part record copied from the track, its links cleared; null when no record is free.
TrackRecord* copy_track_as_part(const TrackRecord* track);
// Gives the part its first event block (data 8 bytes in), selects it and sets its start,
// length 384 and name (the first 10 characters of the file's display name). False when no
// block could be had.
bool start_import_part(TrackRecord* part, AudioFileRecord* file, int32_t position);
// Writes one audio event of the segment at the write position: the main record (channel,
// position, status 0x90, the id's high bits), on a time-locked part a time record, and the
// continuation record whose first byte is `continuation`. The position behind it, or null.
PackedEvent* put_import_event(PackedEvent* at, TrackRecord* part, uint8_t channel, int32_t position,
                              const AudioSegment* segment, uint8_t continuation);
// Ends the data, lets the length follow it, rounds the end to a bar line (the bar holding
// the end, or with `nearest` the one holding end + half a bar, cutting the events there when
// that bar starts after the part) and puts the part on the track; the devices are told and
// the arrangement redrawn. False when the part could not be placed (it is freed then).
bool finish_import_part(TrackRecord* part, PackedEvent* at, const TrackRecord* track, bool nearest);
