#pragma once
// What the tests that load the real wave driver module share: a runtime folder of their own
// (the module keeps its single-instance mutex there, so another process with the module
// loaded does not refuse it), in-process devices, the registry values a set-up leaves (every
// port of both directions active with the same buffers, the configuration marked tested, so
// that initialise finds its ports and asks nothing), and the bytes of a device's WAV sink.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "drivers/wave/dravmme_driver.h"
#include "drivers/wave/settings_store.h"
#include "drivers/wave/wave_devices.h"
#include "platform/media/wave/wave.h"
#include "platform/registry/registry.h"

// Makes a runtime folder for this process and points XDG_RUNTIME_DIR at it.
inline std::filesystem::path useOwnRuntimeFolder(const std::string& tag) {
    const auto folder = std::filesystem::temp_directory_path() / (tag + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    return folder;
}

// An in-process device that opens with 16-bit stereo and mono at 44.1 kHz.
inline plat::wave::test::VirtualDevice virtualWaveDevice(const char* name, uint16_t pid) {
    plat::wave::test::VirtualDevice d;
    d.caps.name = name;
    d.caps.pid = pid;
    d.caps.formats = plat::wave::Fmt::k4S16 | plat::wave::Fmt::k4M16;
    return d;
}

// Writes the set-up's port values; needs the driver's class registered (its key under
// software\drav) first. Empty when every port was written, else what failed.
inline std::string presetWavePorts(uint16_t bufferCount, int32_t frames) {
    WaveSettingsStore store;
    if (store.openDriverKey(plat::reg::local_machine, kClsidDravMme) != 0) return "the driver's key is missing";
    uint32_t rate, capture, delay;
    store.readOptions("", rate, capture, delay, true);
    store.writeSyncTest(0, false);
    for (uint16_t dir : {kDirOutput, kDirInput}) {
        OwnedPortList list;
        if (enumerateWaveDevices(dir, list) <= 0) return "no device of direction " + std::to_string(dir);
        store.loadPortList(dir, list);
        for (uint16_t i = 0; i < list.count; ++i) {
            WavePortSettings& r = list.records[i];
            r.active = 1;
            r.bufferCount = bufferCount;
            std::fill(std::begin(r.bufferFrames), std::end(r.bufferFrames), frames);
            if (store.writePortValues(dir, r) != 0) return "port " + std::to_string(i) + " not written";
        }
    }
    return {};
}

// A whole file (a sink's WAV); empty when it cannot be read.
inline std::vector<uint8_t> readWholeFile(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t block[4096];
        for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.insert(bytes.end(), block, block + n);
        std::fclose(f);
    }
    return bytes;
}
