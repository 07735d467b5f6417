// Bytes as the language module beside the program: the loader checks and loads them, and
// every text block is read through the accessors the program uses. Failures are fine (a box
// answered at once), crashes and hangs are not.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include "platform/base/fuzz/host_memory_figures.h"
#include "platform/base/fuzz/fuzz_folder.h"
#include "platform/base/paths.h"
#include "platform/win/dialogs/message_box.h"
#include "services/files.h"
#include "shell/start/texts.h"

namespace {

std::filesystem::path folder()
{
    // Made on first use, removed with what it holds when the run ends.
    static const struct Folder {
        std::filesystem::path path =
            std::filesystem::path(fuzz_folder::base()) / ("language-module-fuzz-" + std::to_string(getpid()));
        Folder() { std::filesystem::create_directories(path); }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } made;
    return made.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        plat::win::set_message_box_responder([](const plat::win::MessageBoxRequest&) { return 1; });
        std::string windows = *plat::fs::host_to_windows(folder().string());
        if (windows.back() != '\\')
            windows += '\\';
        set_program_file_name((windows + "lumisel").c_str());
        return true;
    }();
    (void)ready;
    std::ofstream(folder() / "lumiseleng", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (load_language_module() != 0) {
        using Accessor = const char* (*)(int32_t);
        const struct {
            Accessor text;
            int32_t first;
        } blocks[] = {{common_text, kCommonTexts},     {track_text, kTrackTexts},   {midi_editor_text, kMidiEditorTexts},
                      {setup_text, kSetupTexts},       {score_text, kScoreTexts},   {shell_text, kShellTexts},
                      {song_text, kSongTexts},         {tempo_track_text, kTempoTrackTexts},
                      {audio_file_text, kAudioFileTexts}, {audio_system_text, kAudioSystemTexts}};
        size_t total = 0;
        for (const auto& block : blocks)
            for (int32_t n = block.first - 1; n < block.first + 40; ++n)
                total += std::char_traits<char>::length(block.text(n));
        free_tempo_track_texts();
        (void)total;
    }
    release_language_texts();
    return 0;
}
