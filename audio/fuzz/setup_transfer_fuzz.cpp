// Transfer records of the audio setup block as the pool file's reader and writer hand them to
// the audio device (messages 308 and 309): any count, phase and buffer bytes, call after call.
// A refused record is left as it was; an accepted one never reports more bytes than its
// buffer holds, and never asks for more than one piece.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/pool/audio_messages.h"
#include "audio/system/audio_open.h"
#include "audio/system/audio_system.h"
#include "shell/devices/device_registry.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int32_t word()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t{byte()} << (8 * i);
        return static_cast<int32_t>(v);
    }
};

AAudioSystem& device()
{
    // Audio not allowed: the engine stays closed and no warning is shown; the messages are
    // given to the object itself.
    audio_allowed = false;
    static AAudioSystem* system = new AAudioSystem();
    return *system;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AAudioSystem& a = device();
    Reader in{data, size};
    for (int call = 0; call < 64 && in.at < size; ++call) {
        const uint8_t op = in.byte();
        const int32_t count = in.word() % 70000;
        const int32_t phase = in.word() % 4;
        const size_t room = count > 0 ? static_cast<size_t>(count) : 0;
        std::vector<uint8_t> buffer(room);
        for (uint8_t& b : buffer) b = in.byte();
        DeviceMessage m{};
        m.code = (op & 1) != 0 ? 309 : 308;
        put_arg32(m, kTransferCountArg, count);
        put_arg_pointer(m, kTransferBufferArg, (op & 2) != 0 ? nullptr : (room > 0 ? buffer.data() : reinterpret_cast<uint8_t*>(&m)));
        put_arg32(m, kTransferPhaseArg, phase);
        if (room == 0 && (op & 2) == 0) put_arg32(m, kTransferCountArg, 0);
        const DeviceMessage before = m;
        if (a.handleMessage(&m) == 0) {
            if (std::memcmp(&m, &before, sizeof m) != 0) std::abort();
            continue;
        }
        const int32_t after = arg32(m, kTransferCountArg);
        if (after < 0 || after > arg32(before, kTransferCountArg)) std::abort();
        const int32_t wanted = arg32(m, kTransferWantedArg);
        if (m.code == 308 && (wanted < 0 || wanted > 2048)) std::abort();
    }
    return 0;
}
