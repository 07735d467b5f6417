#pragma once
// Sounds in memory for the loop-sample processing: a sample format, a sound that reads the
// samples of a block of memory and one that writes into one, one sample at a time in the
// 32-bit left-justified form (a 16-bit sample s travels as s * 65536). Transfers go through
// a handler found by name; the memory handler "mem" is the only one.

#include <cstdint>

struct LoopTrack;

// Error codes kept in a sound.
constexpr int32_t kSoundOutOfMemory = 2;
constexpr int32_t kSoundBadArgument = 4;  // or the wrong mode
constexpr int32_t kSoundNoHandlerName = 5;
constexpr int32_t kSoundUnknownHandler = 9;

constexpr int32_t kSoundSigned = 2;       // the one encoding carried
constexpr int32_t kSoundWrites = 0;
constexpr int32_t kSoundReads = 1;
constexpr int32_t kSoundMemoryKind = 32;

struct SoundFormat {
    float rate = 0;
    int32_t sample_size = 0; // bytes: 1, 2 or 3, else -1
    int32_t encoding = 0;    // kSoundSigned, else -1
    int32_t channels = 0;    // 1, 2 or 4, else -1
};

struct Sound;

struct SoundHandler {
    const char* name;
    int32_t (*start_reading)(Sound* sound);
    // Moves up to `count` left-justified samples; the count moved.
    int32_t (*read)(Sound* sound, int32_t* values, int32_t count);
    int32_t (*stop_reading)(Sound* sound);
    int32_t (*start_writing)(Sound* sound);
    int32_t (*write)(Sound* sound, const int32_t* values, int32_t count);
    int32_t (*stop_writing)(Sound* sound);
};

struct Sound {
    SoundFormat* format = nullptr;     // owned copy
    const SoundHandler* handler = nullptr;
    uint8_t* buffer = nullptr;
    int32_t capacity = 0;              // samples
    int16_t owns_buffer = 0;
    int32_t read_position = 0;         // samples consumed
    int32_t mode = kSoundWrites;
    int32_t format_kind = 0;
    char* handler_name = nullptr;      // owned
    int16_t left_justify = 0;
    int16_t byte_swap = 0;
    int32_t sample_count = 0;          // held (reading) or written so far (writing)
    int32_t error = 0;
    int16_t ready = 0;
};

// 0, or 4 without a record.
int32_t make_sound_format(SoundFormat* format, float rate, int32_t sample_size, int32_t encoding, int32_t channels);
void copy_sound_format(const SoundFormat* from, SoundFormat* to);
// The handler carrying the name (case-insensitive), or null.
const SoundHandler* find_sound_handler(const char* name);
// Names the sound's handler: 0, 5 without a name, 9 for a name no handler carries.
int32_t set_sound_handler(Sound* sound, const char* name);
// Points the sound at a caller's buffer (not owned) or, with null, allocates its own of
// frames x channels samples (1024 when frames is 0). 0 or the error, which is also kept.
int32_t set_sound_buffer(Sound* sound, void* buffer, int32_t frames);
// Readies a memory sound: position and counters cleared, handler "mem". 0 or the error.
int32_t reset_sound(Sound* sound);

// Null when the format is null, frames is negative or memory is short; a sound whose set-up
// failed keeps its error (2 for memory).
Sound* new_memory_sound_reader(const SoundFormat* format, void* buffer, int32_t frames);
Sound* new_memory_sound_writer(const SoundFormat* format, void* buffer, int32_t frames);
void free_sound(Sound* sound);

// 0, or 4 unless the sound reads; past the last sample the value is 0.
int32_t sound_read_sample(Sound* sound, int32_t* value);
// 0, or 4 unless the sound writes. A sound over a caller's buffer drops a sample past its
// capacity; a sound with its own buffer grows it.
int32_t sound_write_sample(Sound* sound, int32_t value);
int32_t sound_finish(Sound* sound);

double sound_rate(const Sound* sound);
int32_t sound_sample_size(const Sound* sound);
int32_t sound_channels(const Sound* sound);
int32_t sound_sample_count(const Sound* sound);
int32_t sound_frames(const Sound* sound);
void* sound_buffer(const Sound* sound); // null unless a memory sound

// The input and output of one loop sample while it is processed.
struct SampleSounds {
    Sound* input = nullptr;
    Sound* output = nullptr;
    int16_t* output_block = nullptr; // zeroed, 2 x output frames bytes; goes to whoever takes it
};

constexpr int16_t kSampleNotProcessed = -6;

// A reader over sample `index` of the track (mono 16-bit at the track's rate) and a writer
// into a new zeroed block of `output_frames` frames. 0 or -6; on failure nothing is kept.
int16_t prepare_sample_sounds(const LoopTrack& track, int index, int32_t output_frames, SampleSounds* sounds);
// Frees the two sound records; the output block stays.
void free_sample_sounds(SampleSounds* sounds);
