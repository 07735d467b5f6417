#pragma once
// The audio data layer of the program: started after the device registry and before the
// first song, stopped at shut-down. It holds the audio file texts (block 20481), the scratch
// buffers, the stores, the play-list nodes, the player command ring and the idle task, and
// it clears the audio side of a song. Main thread only.

#include <cstdint>

struct DeviceRecord;

constexpr int32_t kAudioFileTextBlock = 20481;
constexpr int32_t kScratchLargeBytes = 262144;
constexpr int32_t kScratchSmallBytes = 32768;
constexpr int32_t kAudioWorkBlockBytes = 512;

// The scratch buffers while the layer runs: the audio data buffer, the conversion buffer, the
// drawing buffer and a spare.
struct AudioScratch {
    uint8_t* data = nullptr;
    uint8_t* conversion = nullptr;
    uint8_t* drawing = nullptr;
    uint8_t* spare = nullptr;
};
extern AudioScratch audio_scratch;

// Text n of the audio file block; empty when the block cannot be loaded.
const char* get_audio_text(int32_t number);
void free_audio_file_texts();
// target := text, then the others given (null: none); the target.
char* join_texts(char* target, const char* text, const char* second = nullptr, const char* third = nullptr);
// target := text with the name in place of its first "%s"; the target.
char* insert_name_in_text(char* target, const char* text, const char* name);

// Samples of a sample format kind that one large scratch buffer holds.
int32_t audio_buffer_frames(int16_t kind);

// The build-overviews-automatically switch and the option of menu item 8001, kept as 0 or 1.
int16_t overviews_enabled();
int16_t set_overviews_enabled(int16_t on);
int16_t audio_option_8001();
int16_t set_audio_option_8001(int16_t on);

// 1 when the layer started; 0 after a warning (the program then has no audio data layer).
// The shell's audio start, shut-down and song clearing reach these three.
int16_t audio_startup();
void audio_data_shutdown();
// The audio side of a song on New, Revert and Close: players held, channels released, the
// recordings since opening purged after asking, the pool cleared.
void clear_audio_song_data();
// Sends every device its idle message, drains the players' commands and the posted transport
// events, and builds missing overviews while the clock stands; queued again after each run.
void audio_idle_task(int32_t argument);
int16_t audio_data_ready();

// 0: the layer never holds up the closing of the program.
int16_t audio_work_pending();
// Device message 268 with the id to the first registered device: its answer, 0 without one.
int32_t send_audio_menu_command(int16_t id);
// The device's answer to message 271: the shortest segment worth keeping, in frames.
int32_t min_segment_frames(int16_t key);
// The first device of the registry for selector 0; null for any other.
DeviceRecord* first_registered_device(int16_t selector);
