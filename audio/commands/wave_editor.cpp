/*
 * Opens a pool file, or one segment of it, in the external wave editor the user has set. The pool
 * entry is resolved to a file and segment, a command line is built from them, the line is split
 * into arguments, and these go to start_editor_program. An empty string or list stands for failure
 * between the steps. The last function reads past a settings chunk of fixed size.
 */
#include "audio/commands/wave_editor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/pool/audio_pool.h"
#include "audio/system/audio_system.h"
#include "audio/tracks/play_lists.h"
#include "audio/pool/pool_operations.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "shell/dialogs/file_selector.h"
#include "shell/start/settings_store.h"
#include "song/files/file_stream.h"

namespace {

// Returns 2 when there is no program or its path has no host form, otherwise what the spawn
// returns; the caller takes 0 as started.
int spawn_editor(const std::vector<std::string>& argv)
{
    if (argv.empty()) return 2;
    const std::optional<std::string> host = plat::fs::host_path(argv[0]);
    if (!host) return 2;
    std::vector<std::string> words{*host};
    for (size_t i = 1; i < argv.size(); ++i) words.push_back(plat::fs::ansi_to_utf8(argv[i]));
    return plat::sys::spawn(words);
}

} // namespace

int (*start_editor_program)(const std::vector<std::string>& argv) = spawn_editor;

std::string wave_editor_command_line(const char* editor, const char* file_path, bool range,
                                     const AudioSegment* segment, int32_t cursor)
{
    if (std::strlen(file_path) > kLongestEditorFilePath) return {};
    char line[kLongestEditorLine + 2];
    int n;
    if (range && segment != nullptr) {
        // The extra zeroed character terminates a name that fills its whole field.
        char name[kSegmentNameChars + 1] = {};
        std::memcpy(name, segment->name, kSegmentNameChars);
        // SR is the last sample inside the range while the R mark is the exclusive end: start 100
        // and end 500 give SL=100, SR=499 and marks at 100 and 500.
        n = std::snprintf(line, sizeof line, "%s %s | SL=%ld | SR=%ld | MRK=%sL (%ld) | MARK=%sR (%ld) | CRS=%ld", editor,
                          file_path, long{segment->start}, long{segment->end - 1}, name, long{segment->start}, name,
                          long{segment->end}, long{cursor});
    } else {
        n = std::snprintf(line, sizeof line, "%s \"%s\"", editor, file_path);
    }
    // snprintf returns the full length even when it had to cut, so this catches a line that did
    // not fit.
    if (n < 0 || static_cast<size_t>(n) > kLongestEditorLine) return {};
    return line;
}

// The editor path stays one argument even if it contains spaces; only the text after it is split.
// A line that does not begin with that path gives an empty list.
std::vector<std::string> wave_editor_arguments(const char* editor, const std::string& line)
{
    const size_t length = std::strlen(editor);
    if (line.compare(0, length, editor) != 0) return {};
    std::vector<std::string> argv{editor};
    for (std::string& word : plat::sys::split_command_line(std::string_view(line).substr(length))) argv.push_back(word);
    return argv;
}

int16_t open_in_wave_editor(void* entry)
{
    if (entry == nullptr) return 0;
    AudioFileRecord* file = nullptr;
    AudioSegment* segment = nullptr;
    int16_t kind = 0;
    if (is_audio_segment(entry) != 0) {
        segment = static_cast<AudioSegment*>(entry);
        file = segment->file;
        kind = 1;
    } else {
        file = static_cast<AudioFileRecord*>(entry);
        // Kind stays 0 for a file entry, so this segment does not lead to a range being sent.
        segment = first_visible_segment(file);
    }
    if (file == nullptr || ensure_audio_file_open(file) == 0) return 0;
    if (wave_editor_path[0] == '\0' || file_readable(wave_editor_path) == 0) {
        show_audio_text(kTextNoWaveEditor);
        return 0;
    }
    return start_wave_editor(file, kind, segment);
}

int16_t start_wave_editor(AudioFileRecord* file, int16_t kind, AudioSegment* segment)
{
    // Zero-filled, so the path reads as empty if nothing is written into it.
    auto* path = static_cast<char*>(std::calloc(260, 1));
    if (path == nullptr) return 0;
    get_audio_file_path(file, path);
    // Without the file's path there is nothing to open: the editor is not started.
    if (path[0] == '\0') {
        std::free(path);
        return 0;
    }
    const bool range = kind == 1 && segment_range_setting != 0;
    const std::string line =
        wave_editor_command_line(wave_editor_path, path, range, segment, range ? file_play_position(file) : 0);
    std::free(path);
    // A line that does not fit is refused whole rather than cut.
    if (line.empty()) return 0;
    return start_editor_program(wave_editor_arguments(wave_editor_path, line)) == 0 ? 1 : 0;
}

bool read_wave_editor_chunk(int32_t body_size)
{
    // Any other size is refused before reading, leaving the stream where it was; a matching body
    // is consumed and its contents dropped.
    if (body_size != 12) return false;
    uint8_t body[12];
    read_file_stream(body, sizeof body);
    return true;
}
