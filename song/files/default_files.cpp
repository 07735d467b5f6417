// The default song files: each one found in the program folder replaces the part of the
// built-in state it covers.

#include "song/files/default_files.h"

#include <cstring>
#include "platform/base/system.h"
#include "song/files/file_stream.h"
#include "song/files/part_files.h"
#include "song/model/records.h"
#include "song/files/song_file.h"

uint16_t song_load_progress = 0;
DefaultFilesLink default_files_link{};

void reset_default_files_link() { default_files_link = DefaultFilesLink{}; }

void replace_file_name(char* path, const char* name)
{
    const size_t length = strnlen(path, kSongPathLength);
    size_t cut = 0;
    for (size_t i = 0; i < length; ++i)
        if (path[i] == '\\' || path[i] == ':') cut = i + 1;
    const size_t name_length = std::strlen(name);
    if (cut + name_length > size_t(kSongPathLength)) {
        path[0] = 0;
        return;
    }
    std::memcpy(path + cut, name, name_length + 1);
}

namespace {

// Opens the default file of that name silently; false when it is not there.
bool open_default_file(const char* name)
{
    replace_file_name(song_file_path, name);
    if (song_file_path[0] == 0 || open_song_file_handle(song_file_path, false) <= 0) return false;
    std::strcpy(song_file_short_name, name);  // the arrangement reader names the slot after it
    return true;
}

}  // namespace

int16_t load_default_files()
{
    song_load_progress = 0;
    song_load_progress |= kLoadingDefaultFiles;
    const std::string folder =
        default_files_link.program_folder != nullptr ? default_files_link.program_folder() : plat::sys::program_folder();
    song_file_path[0] = 0;
    if (folder.size() + 5 <= size_t(kSongPathLength)) std::memcpy(song_file_path, (folder + "*.arr").c_str(), folder.size() + 6);

    if (open_default_file(kDefaultSongFile) && load_song(false) == 1) {
        if (default_files_link.set_song_name != nullptr) default_files_link.set_song_name(song_file_path);
        song_load_progress &= uint16_t(~kLoadingDefaultFiles);
        return 1;
    }
    close_song_file();
    int16_t result = 0;
    if (open_default_file(kDefaultArrangementFile)) {
        current_arrangement = 0;
        result = load_arrangement_file(-1);
        if (result != 1) current_arrangement = -1;
    }
    // the settings and the drum map are read whole before anything of them is taken, so a
    // damaged file leaves the built-in ones
    if (open_default_file(kDefaultSettingsFile)) {
        close_song_file();
        settings_file(0, kSettingsFileKind);
    }
    if (open_default_file(kDefaultDrumMapFile)) {
        close_song_file();
        settings_file(0, kDrumMapFileKind);
    }
    song_load_progress &= uint16_t(~kLoadingDefaultFiles);
    return result;
}
