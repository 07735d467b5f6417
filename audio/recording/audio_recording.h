#pragma once
// Audio recording on audio tracks: which inputs each audio track takes (its input mask), which
// channels of a device are armed, the check the record command makes before it starts, the
// start of a recording on a device and its record events, and the snap of a recorded range.
//
// An audio track's input mask is 96 bits in its six audio setting words (channels 0-15 in word
// 0 up to 80-95 in word 5); a clear bit means the track takes that input. A device keeps its
// armed set and its recording set as its requested and effective record masks.
//
// Main thread, except advance_record_offset, which the sequencer's timer task calls: the
// pre-roll offset and the recording count it reads are atomics.

#include <atomic>
#include <cstdint>

#include "audio/tracks/channel_records.h"

struct AudioChannelRecord;
struct AudioFileRecord;
struct AudioSegment;
struct EventNode;
struct TrackRecord;

// AudioChannelRecord::flags of the recording states.
constexpr uint16_t kChannelFormatFlag = 0x08;      // the second of a pair follows the first's
constexpr uint16_t kChannelRecording = 0x20;
constexpr uint16_t kChannelRecordedWaiting = 0x40;
// Track flags that arm an audio track: the record flag beside the mute flag (single mode) and
// the record-enable flag (multi-track mode).
constexpr uint8_t kTrackRecordArmed = 0x02;        // TrackRecord::flags
constexpr uint8_t kTrackRecordEnabled = 0x80;      // TrackRecord::flags75
constexpr uint16_t kArrangementRedrawTracks = 0x20;
constexpr int16_t kAllInputsOff = -1;              // a mask word that takes no input (0xFFFF)

// The audio texts of the record checks.
constexpr int32_t kTextNoInputPort = 21031;
constexpr int32_t kTextTrackHasNoInput = 20793;
constexpr int32_t kTextInputNotPrepared = 20495;
constexpr int32_t kTextMultiRecordNotPrepared = 20496;

// Device messages of recording.
constexpr int16_t kMsgArmChannels = 273;
constexpr int16_t kMsgStartRecording = 274;
constexpr int16_t kMsgStopRecording = 275;
constexpr int16_t kChannelPrepareRecordFile = 11;   // channel handler request

// What recording asks of the track classes, the arrangement window and the transport, which
// lie above the audio data. Until the program fills them: single mode, no selected audio
// track, nothing redrawn, the clock standing.
struct AudioRecordLinks {
    int16_t (*multi_track_mode)() = [] { return int16_t{0}; };
    TrackRecord* (*selected_audio_track)() = [] { return static_cast<TrackRecord*>(nullptr); };
    void (*set_arrangement_redraw)(uint16_t flags) = [](uint16_t) {};
    // The audio track class told of a recording event (5 started, 6 finished).
    void (*audio_track_event)(int16_t event, TrackRecord* track) = [](int16_t, TrackRecord*) {};
    int16_t (*clock_running)() = [] { return int16_t{0}; };
    int16_t (*punch_in_on)() = [] { return int16_t{0}; };
    // Real time (subframes) of the song position, and the start in subframes at the current
    // sample rate, as the sequencer reports them.
    int32_t (*song_real_time)();   // the song clock's real time of the song position
    int32_t (*start_subframes)() = [] { return int32_t{0}; };
    // A driver input port is active (the bus set's ports, through AHostBusses).
    int16_t (*any_input_port)();
    // The start time of the last recording as the audio system reports it (subframes).
    int32_t (*reported_record_start)() = [] { return int32_t{0}; };
    // The track of record slot 0..3, null when the slot is not in use.
    TrackRecord* (*record_slot_track)(int16_t slot) = [](int16_t) { return static_cast<TrackRecord*>(nullptr); };
    // The owner of the first visible event of the device's queue (single mode, no recording track).
    TrackRecord* (*device_queue_owner)(int16_t key) = [](int16_t) { return static_cast<TrackRecord*>(nullptr); };
    int16_t (*cycle_passes)() = [] { return int16_t{0}; };   // extra cycle passes while cycling
    int16_t (*front_window_type)() = [] { return int16_t{0}; };
    // Turns the recorded events of a record slot's audio track into a part (1 made).
    int16_t (*take_over_recording)(int16_t slot);   // take_over_recording
    // The sequencer's output event queued once recorded files were processed.
    void (*queue_output_event)(int16_t a, int16_t b, int16_t c, int32_t d) = [](int16_t, int16_t, int16_t, int32_t) {};
    // The slot's list of a recording taken over into a part, with the part's range, for the
    // song model and the style layer; the list is emptied after.
    void (*recorded_list_taken)(int16_t list, int32_t start, int32_t end) = [](int16_t, int32_t, int32_t) {};
    // The arrangement window's snap mode (1 when no window is open).
    int16_t (*snap_mode)() = [] { return int16_t{1}; };
};
extern AudioRecordLinks audio_record_links;
int16_t any_active_input_port();
void reset_audio_record_links();

// Recorded nodes of the audio event list into parts on their tracks: 1 when a part was made.
int16_t take_over_recording(int16_t slot);
// A recording that began before the punch-in position (or 0) plays from there: 1 moved.
int16_t trim_recorded_start(EventNode* node);
// While cycling: the node keeps the first pass, each further completed pass becomes a take
// at the left locator; 0 refused (no passes, no cycle range).
int16_t split_cycle_takes(EventNode* node, int16_t passes);
// Every registered device with key 1 to 6 located to the real time of the position.
void locate_audio_devices(int32_t position);
// No system-exclusive input counts as in progress any more.
void reset_sysex_record_port();

// Input masks.
uint16_t input_mask_word(const TrackRecord* track, int32_t channel);
bool input_taken(const TrackRecord* track, int32_t channel);
void set_input_taken(TrackRecord* track, int32_t channel, bool taken);
// Adds the inputs the track takes to `set` (three words, channel n is bit n).
void add_enabled_inputs(const TrackRecord* track, uint32_t set[3]);
int16_t count_enabled_inputs(const TrackRecord* track);
void reset_device_input_masks(int16_t key);

// Arming.
void update_device_armed_channels(int16_t key);
void apply_pending_arming();
int16_t has_pending_arming();
// 1 while a recording waits: a track for the clock to run, or a device that refused its start.
int16_t audio_record_pending();
// The track that waited for the clock starts recording once the clock runs (the idle task).
void start_pending_track_recording();
int16_t arm_channel(int16_t index, TrackRecord* track);
int16_t any_armed_channels(int16_t key);
int16_t count_prepared_channels(int16_t key, int16_t channel);
int16_t count_record_inputs();
TrackRecord* first_record_enabled_audio_track();

// The record command's check: 1 go, 0 refused (a warning shown, missing inputs armed).
int16_t check_record_start();

// Starting.
int16_t start_track_recording(TrackRecord* track);
int16_t start_device_recording(int16_t key);
void prepare_record_start();
int16_t new_record_event(AudioChannelRecord* channel, int32_t time);
// Timer thread: while recording, the pre-roll offset grows by one timer step's ticks.
void advance_record_offset();
int16_t any_recording_channel();
int16_t record_failed(int16_t reset);
// The engine never takes over punch-in here.
inline int16_t engine_handles_punch() { return 0; }

// The record event of each channel slot while it records (its node's `value` is the channel
// word: bit 0 stereo, the channel times 2 above it).
extern EventNode* record_events[kChannelSlots];
constexpr int16_t kRecordEventStereo = 0x1;

// The recording state the timer thread and the main loop share.
extern std::atomic<int32_t> record_preroll_offset;   // ticks
extern std::atomic<int16_t> recording_count;
int16_t pending_arming_key();
int16_t arming_refused();
TrackRecord* pending_record_track();
TrackRecord* recording_track();
int32_t record_start_time();      // subframes of the song clock
int32_t record_start_subframes();
// Back to no recording and no pending arming (a new song).
void reset_audio_recording();

// Finishing.
constexpr uint16_t kRecordedNodeFlag = 0x2000;
constexpr uint16_t kMaskedNodeFlag = 0x40;
constexpr uint16_t kRecordingMark = 0x3450;       // length field of a recorded node until processed
constexpr int kFinishedFileSlots = 32;
constexpr uint16_t kDeviceResetsInputMasks = 0x800;   // DeviceRecord::flags
constexpr uint8_t kSegmentEmpty = 0x80;
constexpr int32_t kNoStopPosition = -1;
constexpr int16_t kTrackFinishedRecording = 6;

// Queues finish_recordings for the main loop with the stop at the song position: 1 queued.
int16_t schedule_record_finish();
void finish_recordings();
// The audio idle task's part: a track recording that waits starts, the files of finished
// recordings are taken, then a device's refused arming is applied.
void finish_pending_recordings();
int16_t finish_device_recording(int16_t key);
int16_t finish_record_event(AudioChannelRecord* channel);
TrackRecord* record_target_track(const EventNode* node, const AudioSegment* segment);
// The idle task's processing of the finished files: opened, measured, named after their
// parts, the recording mark of their nodes replaced by a take number; too short ones purged.
void process_finished_files();
constexpr int32_t kTextShortRecordedFile = 20797;
constexpr int32_t kTextRecordingFailed = 20798;
int16_t has_finished_files();
// schedule_record_finish for every record slot whose track is an audio track.
void finish_slot_recordings();
int16_t recording_on_audio_track();
int16_t finished_file_count();
AudioFileRecord* finished_file(int16_t index);   // from the bottom of the stack
int32_t record_stop_position();
// Real time from the recording's start to its finish, kept per recorded node.
int32_t recorded_node_elapsed(const EventNode* node);
int16_t recording_finished_flag();

// The range a recording's part covers, snapped by the arrangement's snap mode: 1 snapped.
int16_t snap_record_range(int32_t* start, int32_t* end);

// Fills the links of the sequencer and the transport that recording answers.
void install_audio_recording_links();
