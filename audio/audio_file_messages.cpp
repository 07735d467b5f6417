/*
 * Packs a file record and up to two further addresses, eight bytes apart, into a message for the
 * device that owns the file, and returns its answer.
 */
#include "audio/audio_file_messages.h"

#include "audio/audio_pool.h"
#include "shell/device_registry.h"

int32_t send_audio_file_message(AudioFileRecord* file, int16_t code, const void* second, const void* third)
{
    if (file == nullptr) return 0;
    DeviceMessage m{};
    m.device = find_device(file_device_key(file));
    if (m.device == nullptr) return 0;
    m.code = code;
    put_arg_pointer(m, 0, file);
    put_arg_pointer(m, 8, second);
    put_arg_pointer(m, 16, third);
    return send_device_message(&m);
}
