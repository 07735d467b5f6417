// Feeds bytes as the values of the settings key (every name settings_io reads, of any type
// and size), then reads every settings code into buffers of the sizes the callers give.
// Errors are fine; crashes, overruns, leaks and hangs are not.

#include <cstdint>
#include <cstring>
#include "platform/registry/registry.h"
#include "shell/start/settings_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = plat::reg::use_memory_store();
    (void)ready;
    static const char* const names[] = {
        "FRAMEX", "FRAMEY", "FRAMEW", "FRAMEH", "FRAMEState", "TRANSPORTX", "TRANSPORTY", "TRANSPORTState",
        "1", "2", "8", "Initial Directory", "Partbackground", "DarkRulers", "WaveEditor", "OndelineSegmentRange",
        "AudioSuspend", "EditorColor", "NumLockOnEdit", "Use Lumora Background Color", "Lumora Background Color"};
    plat::reg::delete_key(plat::reg::local_machine, kSettingsKey);
    plat::reg::KeyRef key;
    if (plat::reg::create(plat::reg::local_machine, kSettingsKey, plat::reg::Access::ReadWrite, &key) != plat::Error::Success)
        return 0;
    // Each value: a type byte, two length bytes (up to 511), then that many bytes.
    std::size_t at = 0;
    for (const char* name : names) {
        if (at + 3 > size)
            break;
        const auto type = static_cast<plat::reg::Type>(data[at] % 5);
        std::size_t length = (data[at + 1] | (data[at + 2] << 8)) % 512;
        at += 3;
        if (length > size - at)
            length = size - at;
        plat::reg::set(key, name, type, data + at, static_cast<uint32_t>(length));
        at += length;
    }
    plat::reg::close(key);
    WindowPlaceRecord place{1, 2, 300, 200};
    settings_io(kSettingsFrame, 0, 0, &place);
    settings_io(kSettingsTransport, 0, 0, &place);
    static RecentFilesRecord recent;
    settings_io(kSettingsRecentFiles, 0, 0, &recent);
    char folder[kInitialFolderSize];
    char picture[kPartBackgroundSize];
    char editor[kWaveEditorSize];
    settings_io(kSettingsInitialFolder, 0, 0, folder);
    settings_io(kSettingsPartBackground, 0, 0, picture);
    settings_io(kSettingsWaveEditor, 0, 0, editor);
    for (int16_t code = 0; code < 24; ++code)
        if (code != kSettingsFrame && code != kSettingsTransport && code != kSettingsRecentFiles &&
            code != kSettingsInitialFolder && code != kSettingsPartBackground && code != kSettingsWaveEditor)
            settings_io(code, 0, 0, nullptr);
    return 0;
}
