#pragma once
// Files by run-time-library descriptor (always binary), file sizes, free disk space, the
// current folder of a drive, and the program's own file and folders. Paths are Windows
// paths (CP1252); none of these shows a message: callers report failures.

#include <cstdint>

constexpr int kPathBufferSize = 261; // characters, zero included

// Mode 0 read, 1 write, 2 read and write. A descriptor or -1.
int file_open(const char* path, int mode);
// Creates or empties the file for reading and writing. A descriptor or -1.
int file_create(const char* path);
int file_read(int descriptor, int32_t count, void* buffer);        // bytes read or -1
int file_write(int descriptor, int32_t count, const void* buffer); // bytes written or -1
void file_close(int descriptor);
int file_delete(const char* path); // 0 on success
int file_rename(int ignored, const char* old_path, const char* new_path); // 0 on success
// The size in bytes (at most 0x7FFFFFFF), or 0 when the file cannot be opened for reading.
int32_t file_size(const char* path);

// Bytes free to the caller on the drive of `path` ("C:\..." or "\\server\share\..."),
// never negative; 0x7FFFFFFF when more; 0 when the path has no root or the call fails.
int32_t disk_free_space(const char* path);
// Free clusters x sectors per cluster x bytes per sector of a root, at most 0x7FFFFFFF.
int32_t disk_free_space_old(const char* root);
struct DiskInfo {
    int32_t free_clusters;
    int32_t total_clusters;
    int32_t bytes_per_sector;
    int32_t sectors_per_cluster;
};
// The figures of the drive "a:\" advanced by the drive number (0 a, 1 b, ...); 1.
int disk_info(DiskInfo* record, int drive);
// The current folder of a drive (0 the current drive, 1 a, 2 b, ...): 0, or -1 when the
// drive has none.
int current_folder_ansi(char* buffer, int drive);

// The program file's full path.
void module_file_name(char* buffer, int size);
// The program's folder with its trailing backslash; null when the path has no backslash.
char* get_program_folder(char* buffer, int size);
// The system folder.
void system_folder(char* buffer, int size);
// Another program file for the two above (tests and tools); null gives the real one back.
void set_program_file_name(const char* path);
