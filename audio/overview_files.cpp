/*
 * Each function changes the caller's path to ".ovw" before it touches the disk, so the buffers
 * stay changed even when the result is 0.
 */
#include "audio/overview_files.h"

#include "audio/audio_files.h"
#include "services/files.h"

int16_t rename_overview_file(char* old_path, char* new_path)
{
    path_set_extension(old_path, ".ovw");
    path_set_extension(new_path, ".ovw");
    return plat::fs::move_file(old_path, new_path) ? 1 : 0;
}

int16_t delete_overview_file(char* path)
{
    path_set_extension(path, ".ovw");
    if (plat::fs::attributes(path) == plat::fs::kInvalidAttributes) return 0;
    return file_delete(path) == 0 ? 1 : 0;
}
