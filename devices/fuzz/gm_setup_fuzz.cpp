// Fuzz target of the General MIDI setup record through a song: the input's first 101 bytes
// (zero-filled when shorter) as the record, written as a mix file's "GM10" chunk and read back,
// which must give the same bytes; then loaded into a connected General MIDI device and stored
// back: every byte lands in its value's range (mode 0..3, the channels' numbers 0..127, the
// flags' other bits kept), and a second load and store changes nothing.
// Errors are fine; crashes and sanitizer reports are not.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "devices/gm_device.h"
#include "song/files/song_chunks.h"
#include "song/fuzz/fuzz_files.h"
#include "song/model/gm_setup.h"

namespace {

const std::string name = song_fuzz::file_name("gm", "mix");

void sendNothing(TrackRecord*, uint8_t, uint8_t, uint8_t) {}
void sendNoBlock(uint8_t, const uint8_t*, int32_t) {}

void readMixFile()
{
    song_fuzz::name_song_file(name);
    if (open_song_file(false, 0) != 1) return;
    if (open_file_stream(0) == 1) read_song_chunks();
    close_file_stream();
    close_song_file();
}

void writeMixFile()
{
    song_fuzz::name_song_file(name);
    if (open_song_file(true, kNoSpaceCheck) != 1) __builtin_trap();
    if (open_file_stream(1) != 1) __builtin_trap();
    write_song_chunks(kChunkFileMix);
    close_file_stream();
    close_song_file();
}

bool same(const GMSetupRecord& a, const GMSetupRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static GMDevice* device = nullptr;
    if (device == nullptr) {
        song_fuzz::quiet_song_file_shell();
        song_chunk_owners.gm_setup = &gm_setup_record;
        GMDevice::setOutput({&sendNothing, &sendNoBlock});
        device = new GMDevice();
        gm_setup_record = initial_gm_setup();
        if (!device->connect()) __builtin_trap();
    }
    GMSetupRecord input{};
    std::memcpy(&input, data, std::min(size, sizeof input));

    gm_setup_record = input;
    writeMixFile();
    gm_setup_record = initial_gm_setup();
    readMixFile();
    song_fuzz::remove(name);
    if (!same(gm_setup_record, input)) __builtin_trap();

    device->loadSetup();
    device->applyMode();
    device->storeSetup();
    const GMSetupRecord stored = gm_setup_record;
    if (stored.mode > 3) __builtin_trap();
    for (int i = 0; i < kGMChannels; ++i) {
        const GMChannelSetup& c = stored.channels[i];
        if (std::max({c.program, c.volume, c.pan, c.reverb, c.chorus}) > 127) __builtin_trap();
        if ((c.channel_flags & ~kGMMutedFlag) != (input.channels[i].channel_flags & ~kGMMutedFlag)) __builtin_trap();
    }
    device->loadSetup();
    device->applyMode();
    device->storeSetup();
    if (!same(gm_setup_record, stored)) __builtin_trap();
    return 0;
}
