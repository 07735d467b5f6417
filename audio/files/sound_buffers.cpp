/*
 * Reads and writes 16-bit samples in blocks of memory, one at a time, through a table of function
 * pointers chosen by name. A sound is made by attaching or allocating its buffer and then
 * resetting it, in that order, because the reset clears the counters and installs the handler.
 * Errors stick in the sound: nothing here sets the code back to 0, so one look after set-up covers
 * both steps. prepare_sample_sounds pairs a reader over a track's sample with a writer into a
 * fresh block, whose ownership passes to the caller.
 */
#include "audio/files/sound_buffers.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "audio/files/loop_track_record.h"

namespace {

int32_t do_nothing(Sound*) { return 0; }

// 16-bit signed samples only: the one kind the program processes.
int32_t memory_read(Sound* sound, int32_t* values, int32_t count)
{
    if (sound->format->sample_size != 2) return 0;
    int32_t moved = 0;
    while (moved < count && sound->read_position < sound->sample_count) {
        int16_t s;
        // The buffer is raw bytes that need not be aligned for int16_t, so the sample is copied
        // out.
        std::memcpy(&s, sound->buffer + 2 * static_cast<size_t>(sound->read_position), 2);
        values[moved++] = static_cast<int32_t>(s) * 65536;
        ++sound->read_position;
    }
    return moved;
}

int32_t memory_write(Sound* sound, const int32_t* values, int32_t count)
{
    if (sound->format->sample_size != 2) return 0;
    if (static_cast<int64_t>(sound->sample_count) + count > sound->capacity) {
        // A borrowed buffer cannot be replaced, so the whole transfer is dropped without setting
        // an error.
        if (sound->owns_buffer == 0) return 0;
        // Doubling past the need keeps growth rare: capacity 1024 and one more sample give 2050.
        // The limit below keeps the byte size, twice this, within 31 bits.
        const int64_t grown = 2 * (static_cast<int64_t>(sound->capacity) + count);
        if (grown > 0x3FFFFFFF) {
            sound->error = kSoundOutOfMemory;
            return 0;
        }
        auto* bigger = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(grown), 2));
        if (bigger == nullptr) {
            sound->error = kSoundOutOfMemory;
            return 0;
        }
        std::memcpy(bigger, sound->buffer, 2 * static_cast<size_t>(sound->sample_count));
        // Freed after the copy, so a failed allocation above leaves the samples intact; a pointer
        // taken earlier from sound_buffer is stale from here on.
        std::free(sound->buffer);
        sound->buffer = bigger;
        sound->capacity = static_cast<int32_t>(grown);
    }
    for (int32_t i = 0; i < count; ++i) {
        // The low 16 bits are dropped, not rounded: 65535 becomes 0 and -1 stays -1.
        const auto s = static_cast<int16_t>(values[i] >> 16);
        std::memcpy(sound->buffer + 2 * static_cast<size_t>(sound->sample_count), &s, 2);
        ++sound->sample_count;
    }
    return count;
}

// The entries follow the field order of SoundHandler: start, read, stop, then start, write, stop.
const SoundHandler kHandlers[] = {
    {"mem", do_nothing, memory_read, do_nothing, do_nothing, memory_write, do_nothing},
};

char* copy_text(const char* text)
{
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(n));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

Sound* new_memory_sound(const SoundFormat* format, void* buffer, int32_t frames, int32_t mode)
{
    if (format == nullptr || frames < 0) return nullptr;
    auto* sound = static_cast<Sound*>(std::calloc(1, sizeof(Sound)));
    if (sound == nullptr) return nullptr;
    sound->format = static_cast<SoundFormat*>(std::calloc(1, sizeof(SoundFormat)));
    if (sound->format == nullptr) {
        std::free(sound);
        return nullptr;
    }
    copy_sound_format(format, sound->format);
    sound->mode = mode;
    // reset_sound zeroes sample_count, so a reader's count is set after it; the product fits
    // because set_sound_buffer has checked it. A sound that failed is still returned, so callers
    // must look at error as well as at null.
    if (set_sound_buffer(sound, buffer, frames) == 0 && reset_sound(sound) == 0 && mode == kSoundReads)
        sound->sample_count = frames * (format->channels > 0 ? format->channels : 1);
    return sound;
}

} // namespace

int32_t make_sound_format(SoundFormat* format, float rate, int32_t sample_size, int32_t encoding, int32_t channels)
{
    if (format == nullptr) return kSoundBadArgument;
    format->rate = rate;
    // Unsupported values are stored as -1 and the call still answers 0; a size of 4 becomes -1,
    // which later stops set_sound_buffer from allocating.
    format->sample_size = sample_size >= 1 && sample_size <= 3 ? sample_size : -1;
    format->encoding = encoding == kSoundSigned ? kSoundSigned : -1;
    format->channels = channels == 1 || channels == 2 || channels == 4 ? channels : -1;
    return 0;
}

void copy_sound_format(const SoundFormat* from, SoundFormat* to)
{
    if (from != nullptr && to != nullptr) *to = *from;
}

const SoundHandler* find_sound_handler(const char* name)
{
    if (name == nullptr) return nullptr;
    for (const SoundHandler& handler : kHandlers)
        if (strcasecmp(handler.name, name) == 0) return &handler;
    return nullptr;
}

int32_t set_sound_handler(Sound* sound, const char* name)
{
    if (name == nullptr) return sound->error = kSoundNoHandlerName;
    const SoundHandler* handler = find_sound_handler(name);
    if (handler == nullptr) return sound->error = kSoundUnknownHandler;
    // The name is copied before the old one is freed, so a failure keeps the previous handler and
    // name together.
    char* copy = copy_text(name);
    if (copy == nullptr) return sound->error = kSoundOutOfMemory;
    std::free(sound->handler_name);
    sound->handler_name = copy;
    sound->handler = handler;
    return 0;
}

int32_t set_sound_buffer(Sound* sound, void* buffer, int32_t frames)
{
    if (sound->owns_buffer != 0) std::free(sound->buffer);
    sound->buffer = nullptr;
    sound->owns_buffer = 0;
    const int32_t channels = sound->format->channels > 0 ? sound->format->channels : 1;
    const int64_t samples = static_cast<int64_t>(frames) * channels;
    if (frames < 0 || samples > 0x7FFFFFFF) return sound->error = kSoundBadArgument;
    if (buffer != nullptr) {
        sound->buffer = static_cast<uint8_t*>(buffer);
        sound->capacity = static_cast<int32_t>(samples);
        return 0;
    }
    sound->capacity = frames == 0 ? 1024 : static_cast<int32_t>(samples);
    // A size of -1 cast to size_t would become a huge request.
    if (sound->format->sample_size <= 0) return sound->error = kSoundBadArgument;
    sound->buffer = static_cast<uint8_t*>(
        std::calloc(static_cast<size_t>(sound->capacity), static_cast<size_t>(sound->format->sample_size)));
    if (sound->buffer == nullptr) return sound->error = kSoundOutOfMemory;
    sound->owns_buffer = 1;
    return 0;
}

int32_t reset_sound(Sound* sound)
{
    sound->read_position = 0;
    // A reader that is reset on its own holds no samples until its count is set again.
    sound->sample_count = 0;
    sound->left_justify = 1;
    sound->byte_swap = 0;
    sound->format_kind = kSoundMemoryKind;
    set_sound_handler(sound, "mem");
    sound->ready = sound->error == 0 ? 1 : 0;
    return sound->error;
}

Sound* new_memory_sound_reader(const SoundFormat* format, void* buffer, int32_t frames)
{
    return new_memory_sound(format, buffer, frames, kSoundReads);
}

Sound* new_memory_sound_writer(const SoundFormat* format, void* buffer, int32_t frames)
{
    return new_memory_sound(format, buffer, frames, kSoundWrites);
}

void free_sound(Sound* sound)
{
    if (sound == nullptr) return;
    std::free(sound->format);
    std::free(sound->handler_name);
    if (sound->owns_buffer != 0) std::free(sound->buffer);
    std::free(sound);
}

int32_t sound_read_sample(Sound* sound, int32_t* value)
{
    if (sound == nullptr || sound->mode != kSoundReads || sound->handler == nullptr) return kSoundBadArgument;
    *value = 0;
    // The count moved is ignored: past the end the answer is still 0, so a caller finds the end by
    // comparing with sound_sample_count.
    sound->handler->read(sound, value, 1);
    return 0;
}

int32_t sound_write_sample(Sound* sound, int32_t value)
{
    if (sound == nullptr || sound->mode != kSoundWrites || sound->handler == nullptr) return kSoundBadArgument;
    // A dropped sample is not reported in the answer; a failed growth shows in error.
    sound->handler->write(sound, &value, 1);
    return 0;
}

int32_t sound_finish(Sound*) { return 0; }

double sound_rate(const Sound* sound) { return sound->format->rate; }
int32_t sound_sample_size(const Sound* sound) { return sound->format->sample_size; }
int32_t sound_channels(const Sound* sound) { return sound->format->channels; }
int32_t sound_sample_count(const Sound* sound) { return sound->sample_count; }

int32_t sound_frames(const Sound* sound)
{
    // An incomplete last frame is not counted: 5 samples in 2 channels are 2 frames.
    return sound->format->channels > 0 ? sound->sample_count / sound->format->channels : 0;
}

void* sound_buffer(const Sound* sound)
{
    return sound->format_kind == kSoundMemoryKind ? sound->buffer : nullptr;
}

int16_t prepare_sample_sounds(const LoopTrack& track, int index, int32_t output_frames, SampleSounds* sounds)
{
    *sounds = {};
    if (index < 0 || index >= kLoopTrackMaxSamples || track.samples[index] == nullptr || output_frames < 0 ||
        output_frames > 0x3FFFFFFF)
        return kSampleNotProcessed;
    SoundFormat format, copy;
    make_sound_format(&format, static_cast<float>(track.sample_rate), 2, kSoundSigned, 1);
    copy_sound_format(&format, &copy);
    SampleSounds made;
    // Sizes are in bytes, so half of one is the frame count of a mono 16-bit sample. The reader
    // borrows the track's memory, which must outlive it.
    made.input = new_memory_sound_reader(&format, track.samples[index], track.sample_sizes[index] / 2);
    // The extra sample keeps the request above zero bytes when output_frames is 0.
    made.output_block = static_cast<int16_t*>(std::calloc(static_cast<size_t>(output_frames) + 1, 2));
    if (made.output_block != nullptr) made.output = new_memory_sound_writer(&copy, made.output_block, output_frames);
    if (made.input == nullptr || made.input->error != 0 || made.output == nullptr || made.output->error != 0) {
        free_sample_sounds(&made);
        // The writer only borrowed the block, so freeing the sounds has left it allocated.
        std::free(made.output_block);
        return kSampleNotProcessed;
    }
    *sounds = made;
    return 0;
}

void free_sample_sounds(SampleSounds* sounds)
{
    free_sound(sounds->input);
    free_sound(sounds->output);
    // Cleared so that a second call does not free the same records again.
    sounds->input = nullptr;
    sounds->output = nullptr;
}
