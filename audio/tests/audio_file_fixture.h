/*
 * Gives each test its own folder and, in the derived fixture, a device with the record stores
 * behind it. File images are built in memory from the inside out: a body from fmt_body, comm_body
 * or ssnd_body goes through add_chunk, then riff or form wraps the chunks, and put writes the
 * result.
 */
#pragma once
// A temporary folder for audio file tests, named by the program's Windows paths, and small
// builders of WAV and AIFF files byte by byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/files/audio_files.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/pool/audio_records.h"
#include "audio/pool/segment_ids.h"
#include "song/model/record_pool.h"
#include "shell/devices/device_registry.h"

class AudioFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep tests that run at the same time in separate
        // processes out of each other's folders.
        host = std::filesystem::temp_directory_path() /
               ("audio_files_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(host);
    }
    void TearDown() override
    {
        AudioFileSlot* slot = nullptr;
        // A test that leaves a slot in use fails here, with the slot's number.
        for (int i = 0; i < kAudioFileSlots; ++i) EXPECT_EQ(get_audio_file_slot(i, &slot), 0) << "slot " << i << " left open";
        std::filesystem::remove_all(host);
    }

    // The program's path of a file in the folder.
    std::string path(const std::string& name) const
    {
        // On a host with slash paths, /tmp/x/a.wav becomes C:\tmp\x\a.wav.
        std::string p = "C:" + (host / name).string();
        for (char& c : p) c = c == '/' ? '\\' : c;
        return p;
    }
    std::vector<uint8_t> bytes(const std::string& name) const
    {
        // Binary mode keeps line-end bytes unchanged; a file that cannot be opened reads as an
        // empty vector.
        std::ifstream in(host / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void put(const std::string& name, const std::vector<uint8_t>& data) const
    {
        std::ofstream out(host / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }

    std::filesystem::path host;
};

// An audio device whose handler is the program's own file message handler; every pool file
// and record store is released after each test.
class AudioDeviceFileTest : public AudioFileTest {
protected:
    void SetUp() override
    {
        // The base comes first so that the folder exists. If a store cannot be made, ASSERT_EQ
        // ends SetUp here, but TearDown still runs.
        AudioFileTest::SetUp();
        ASSERT_EQ(create_audio_data_stores(), 1);
        ASSERT_EQ(create_audio_file_stores(), 1);
        DeviceRecord t{};
        t.key = kAudioDeviceKey;
        t.sampleRate = 44100;
        t.handler = audioFileMessages;
        std::snprintf(t.name, sizeof t.name, "Audio");
        create_device(t);
    }
    // Pool files are deleted while the stores and the device still exist. The base comes last,
    // because it expects the slots to be closed by then and removes the folder.
    void TearDown() override
    {
        while (get_audio_file_list() != nullptr) delete_audio_file_and_segments(get_audio_file_list());
        reset_segment_ids();
        free_audio_record_stores();
        free_song_memory();
        free_devices();
        AudioFileTest::TearDown();
    }

    // A path of the device holding `name` in the folder.
    DevicePath* device_path(const std::string& name)
    {
        DevicePath* p = open_device_path(kAudioDeviceKey);
        EXPECT_NE(p, nullptr);
        // At most 259 characters and the terminator are written; a longer path is cut.
        if (p != nullptr) std::snprintf(p->buffer, 260, "%s", path(name).c_str());
        return p;
    }
};

// Chunk builders: a tag, a size in the container's byte order, the body, a pad byte when odd.
inline void add_u16le(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)); v.push_back(uint8_t(x >> 8)); }
// The low half goes first: 0x12345678 is stored as 78 56 34 12, and by add_u32be as 12 34 56 78.
inline void add_u32le(std::vector<uint8_t>& v, uint32_t x) { add_u16le(v, x & 0xFFFF); add_u16le(v, x >> 16); }
inline void add_u16be(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x >> 8)); v.push_back(uint8_t(x)); }
inline void add_u32be(std::vector<uint8_t>& v, uint32_t x) { add_u16be(v, x >> 16); add_u16be(v, x & 0xFFFF); }

// The size field leaves out the tag, itself and the pad byte: a body of 3 bytes is stored with
// size 3 but takes 12 bytes in all. The tag needs at least four characters.
inline void add_chunk(std::vector<uint8_t>& v, const char* tag, const std::vector<uint8_t>& body, bool big_endian)
{
    v.insert(v.end(), tag, tag + 4);
    if (big_endian) add_u32be(v, uint32_t(body.size()));
    else add_u32le(v, uint32_t(body.size()));
    v.insert(v.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) v.push_back(0);
}

inline std::vector<uint8_t> riff(const std::vector<uint8_t>& chunks)
{
    std::vector<uint8_t> v = {'R', 'I', 'F', 'F'};
    // The 4 is for the WAVE type, which the size covers: 24 bytes of chunks give 28, in a file of
    // 36.
    add_u32le(v, uint32_t(chunks.size() + 4));
    v.insert(v.end(), {'W', 'A', 'V', 'E'});
    v.insert(v.end(), chunks.begin(), chunks.end());
    return v;
}

inline std::vector<uint8_t> fmt_body(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t size = 16)
{
    std::vector<uint8_t> b;
    add_u16le(b, tag);
    add_u16le(b, channels);
    add_u32le(b, rate);
    // Bytes per second, then bytes per frame: 44100 Hz, 2 channels and 16 bits give 176400 and 4.
    add_u32le(b, rate * channels * bits / 8);
    add_u16le(b, channels * bits / 8);
    add_u16le(b, bits);
    // A size above 16 adds zero bytes, as for an extended format body; one below 16 cuts fields
    // off.
    b.resize(size, 0);
    return b;
}

inline std::vector<uint8_t> form(const char* type, const std::vector<uint8_t>& chunks)
{
    std::vector<uint8_t> v = {'F', 'O', 'R', 'M'};
    add_u32be(v, uint32_t(chunks.size() + 4));
    v.insert(v.end(), type, type + 4);
    v.insert(v.end(), chunks.begin(), chunks.end());
    return v;
}

// The rate is passed as raw bytes and copied as given, so a test can supply another one; the
// default ten make a body of 18 bytes.
inline std::vector<uint8_t> comm_body(uint16_t channels, uint32_t frames, uint16_t bits,
                                      std::vector<uint8_t> rate = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0})
{
    std::vector<uint8_t> b;
    add_u16be(b, channels);
    add_u32be(b, frames);
    add_u16be(b, bits);
    b.insert(b.end(), rate.begin(), rate.end());
    return b;
}

inline std::vector<uint8_t> ssnd_body(const std::vector<uint8_t>& samples)
{
    // The eight zero bytes are the offset and block size fields of an SSND chunk, so the samples
    // start right after them.
    std::vector<uint8_t> b(8, 0);
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}
