#pragma once
// Audio files of a real device for the range copy and offline processing tests: the device's
// own file handler behind a switch that makes one message code fail, a log of the stream
// reads, pool files of counting samples, the scratch buffer and the warnings shown.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio_data_layer.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/files/audio_files.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/tests/audio_file_fixture.h"
#include "services/files.h"
#include "shell/start/texts.h"
#include "shell/devices/device_registry.h"
#include "song/model/arrangement_link.h"

// The device's file handler with a message code that may be made to fail and a log of the
// frame counts of the stream reads.
struct Interceptor {
    static inline int16_t failing = 0;
    static inline int skip = 0;          // answers of the failing code let through first
    static inline std::vector<int32_t> reads;
    static inline std::vector<int16_t> codes;
    static int32_t handler(DeviceMessage* m)
    {
        codes.push_back(m->code);
        if (m->code == failing) {
            if (skip == 0) return 0;
            --skip;
        }
        if (m->code == kMsgReadStream) reads.push_back(arg32(*m, kMessageArgument + 8));
        return audioFileMessages(m);
    }
};

class RangeFileTest : public AudioDeviceFileTest {
protected:
    void SetUp() override
    {
        AudioDeviceFileTest::SetUp();
        // The warnings and names are the language module's audio file texts.
        std::filesystem::copy_file(std::filesystem::path(LUMISEL_BIN_DIR) / "lumiseleng", host / "lumiseleng");
        set_program_file_name(path("lumisel").c_str());
        ASSERT_EQ(load_language_module(), 1);
        free_audio_file_texts();
        find_device(kAudioDeviceKey)->handler = Interceptor::handler;
        Interceptor::failing = 0;
        Interceptor::skip = 0;
        Interceptor::reads.clear();
        Interceptor::codes.clear();
        warnings.clear();
        arrangement_link.show_warning = [](const char* text) { warnings.emplace_back(text); };
        scratch.assign(kScratchLargeBytes, 0);
        audio_scratch.data = scratch.data();
    }
    void TearDown() override
    {
        audio_scratch.data = nullptr;
        reset_audio_links();
        reset_arrangement_link();
        free_audio_file_texts();
        release_language_texts();
        AudioDeviceFileTest::TearDown();
    }

    // A pool file of `frames` frames whose samples count up from the frame number.
    AudioFileRecord* make_file(const std::string& name, int16_t channels, int16_t bytes, int32_t frames)
    {
        DevicePath* p = device_path(name);
        const int32_t made = create_new_audio_file(p->buffer, 44100, channels, bytes);
        EXPECT_GE(made, 0);
        std::vector<uint8_t> data(size_t(frames) * channels * bytes);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 251);
        int32_t position = 0;
        write_audio_frames(made, &position, frames, data.data());
        finish_audio_file(made);
        AudioFileRecord* file = create_audio_file(kAudioDeviceKey, frames, p, 1, channels == 2 ? 1 : 0);
        close_device_path(p);
        return file;
    }
    // The frames of a file as its own samples.
    std::vector<uint8_t> frames_of(const std::string& name, int32_t first, int32_t count)
    {
        const int32_t f = open_audio_file(path(name).c_str(), 0);
        if (f < 0) return {};
        int32_t rate = 0, length = 0, start = 0;
        int16_t channels = 0, bytes = 0, big = 0;
        get_audio_file_info(f, &rate, &channels, &bytes, &length, &start, &big);
        std::vector<uint8_t> out(size_t(std::max(count, 0)) * channels * bytes);
        int32_t position = first;
        if (count > 0) read_audio_frames(f, &position, count, out.data());
        finish_audio_file(f);
        return out;
    }
    AudioFileFormat format_of(const std::string& name)
    {
        AudioFileFormat format{};
        DevicePath* p = device_path(name);
        read_audio_file_format(p, &format);
        close_device_path(p);
        return format;
    }
        static int count(int16_t code)
    {
        int n = 0;
        for (int16_t c : Interceptor::codes) n += c == code ? 1 : 0;
        return n;
    }

    static inline std::vector<std::string> warnings;
    std::vector<uint8_t> scratch;
};
