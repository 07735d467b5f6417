#pragma once
// Tests over the real engine and the wave driver module on in-process wave devices, on the
// virtual clock: the data stores, an own runtime folder, the registry in memory, the input
// device "In A", the driver module registered and a memory client. No output device is set:
// a test sets its own before the audio system opens. Helpers play the song from its start,
// place a take at the start of track channel 0, and write and read the 16-bit WAV files the
// in-process devices read and write.

#include "audio/tests/audio_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/system/audio_engine_calls.h"
#include "audio/system/audio_open.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/system/audio_transport.h"
#include "drivers/wave/tests/wave_test_bench.h"
#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/paths.h"
#include "platform/com/loader.h"
#include "platform/com/registration.h"
#include "platform/media/wave/wave.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/records.h"
#include "realtime/keld32/time_record.h"

// A 16-bit WAV of mono samples at 44.1 kHz.
inline void write_wav(const std::filesystem::path& path, const std::vector<int16_t>& samples)
{
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    u32(88200);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// The left samples of a 16-bit stereo WAV an in-process device wrote.
inline std::vector<int16_t> left_of(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<int16_t> left;
    for (size_t at = 44; at + 4 <= bytes.size(); at += 4) {
        int16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        left.push_back(v);
    }
    return left;
}

class EngineTest : public AudioTest {
protected:
    // The runtime folder's tag and the memory client's name.
    EngineTest(const char* folder, const char* client) : folder_(folder), clientName_(client) {}

    void SetUp() override
    {
        AudioTest::SetUp();
        // The extension initialises the time record when it starts and leaves it so when it
        // stops: it is given back as it was, so that later tests find it as they know it.
        before_ = time_record();
        free_devices();   // the audio system makes device 6 itself
        // The data layer's stores, made at start-up before the audio system opens: the
        // channels' record folders and the files' paths come from them.
        ASSERT_EQ(create_audio_data_stores(), 1);
        runtime_ = useOwnRuntimeFolder(folder_);
        ASSERT_TRUE(plat::reg::use_memory_store());
        plat::com::initialize();
        plat::wave::test::set_devices(plat::wave::Dir::In, {virtualWaveDevice("In A", 2)});
        const std::string module = plat::fs::host_to_windows(DRAVMME_MODULE).value_or("?");
        ASSERT_EQ(plat::com::register_server(module), plat::com::kOk);
        reset_audio_system_links();
        reset_audio_engine_calls();
        std::strcpy(client_.name, clientName_);
        key_ = static_cast<int16_t>(MEM(0, &client_));
        ASSERT_GT(key_, 0);
        time_record().frameType = 0;
        audio_allowed = true;
        audio_hold.store(false);   // an audio system of an earlier test may have been closed with audio off
    }
    void TearDown() override
    {
        destroy_audio_system();
        MEM(1, static_cast<int>(key_));
        time_record() = before_;
        plat::wave::test::set_devices(plat::wave::Dir::Out, {});
        plat::wave::test::set_devices(plat::wave::Dir::In, {});
        plat::com::free_unused_libraries();
        plat::com::uninitialize();
        reset_audio_system_links();
        std::filesystem::remove_all(runtime_);
        AudioTest::TearDown();
    }
    // The output device "Out A", writing what it plays to out.wav in the runtime folder.
    void useRecordingOutput()
    {
        plat::wave::test::VirtualDevice out = virtualWaveDevice("Out A", 1);
        out.sink_path = (runtime_ / "out.wav").string();
        plat::wave::test::set_devices(plat::wave::Dir::Out, {out});
    }
    // The song: the take written to `name` in the runtime folder, as one audio event at the
    // start of track channel 0 over the whole take, in a part of `ticks`; the file record.
    AudioFileRecord* placeTake(DeviceRecord* d, const char* name, const std::vector<int16_t>& take, int32_t ticks)
    {
        write_wav(runtime_ / name, take);
        if (create_play_list_nodes() != 1) return nullptr;
        rebuild_play_list_heads();
        static char path[261];
        std::snprintf(path, sizeof path, "%s", plat::fs::host_to_windows((runtime_ / name).string()).value_or("?").c_str());
        DevicePath where{d, path};
        AudioFileRecord* file = create_audio_file(kAudioSystemKey, static_cast<int32_t>(take.size()), &where, 1, 0);
        if (file == nullptr) return nullptr;
        AudioSegment* segment = add_audio_segment(file);
        segment->end = static_cast<int32_t>(take.size());
        audio_part(audio_track(0), 0, ticks, {{0, segment->id}});
        rebuild_audio_event_list(0);
        notify_devices_song_changed();
        return file;
    }
    // Located at the song start, the song clock runs for `ms` and the engine starts when it
    // comes by.
    void play_from_start(DeviceRecord* d, uint32_t ms)
    {
        TransportCommand locate{kTransportLocate, 0, nullptr};
        d->transportHook(&locate);
        TransportCommand start{kTransportStart, 0, nullptr};
        d->transportHook(&start);
        TM(3, 0);
        TM(2);
        run_ms(ms);
    }
    void run_ms(uint32_t ms)
    {
        for (uint32_t i = 0; i < ms; i += 10) {
            clock_->advance(10);
            clock_->settle();
        }
    }
    // Stops the song clock and the engine, and closes the audio system.
    void stop(DeviceRecord* d)
    {
        TM(1);
        TransportCommand stop{kTransportStop, 0, nullptr};
        d->transportHook(&stop);
        destroy_audio_system();
    }

    plat::VirtualClockScope clock_{1000, 1};
    MemClient client_{};
    int16_t key_ = 0;
    std::filesystem::path runtime_;

private:
    const char* folder_;
    const char* clientName_;
    TmTimeRecord before_{};
};
