#pragma once
// The song files' one buffered byte stream over one open file. Every song-side file (song,
// arrangement, part, settings, drum-map, mix, pool, style and drag files) is read or written
// through it in this order:
//
//     set song_file_path -> open_song_file -> open_file_stream -> reads or writes
//         -> close_file_stream -> close_song_file
//
// There is one file context and one stream for the whole program, used on the main thread
// only; no two files are ever open through them at once. The stream moves bytes only: the
// files are big-endian and the record converters turn the byte order.
//
// Failures are reported once, when the stream closes: the readers test file_stream_ok()
// between records and stop when it answers 0. A stream that was writing and failed deletes
// its half-written file when it closes; a file opened through open_song_file is written as
// a temporary file beside it, so the earlier file stays whole until the write succeeded.

#include <cstdint>
#include <string>
#include <vector>
#include "framework/core/file_stream.h"

// Longest path the context keeps, without its terminating zero.
inline constexpr int kSongPathLength = 260;
// The needed bytes that skip the free-space check (27 one-bits, not the largest int32).
inline constexpr int32_t kNoSpaceCheck = 0x7FFFFFF;
// Appended to the path of a file opened for writing: the write goes to that temporary file,
// which replaces the file only when the stream closes without a failure.
inline constexpr char kSongTemporarySuffix[] = ".sv~";
// Size of the stream's buffer: a few large file operations instead of many small records.
inline constexpr int32_t kFileStreamBufferSize = 16000;

// Text numbers of the messages the song files show.
enum SongFileText : int {
    kTextPathNotOpened = 36,   // common text: a template with one %s for the path
    kTextDiskFull = 22,        // common text: the question when the disk is too full
    kTextMeasureAgain = 23,    // common text: the answer that measures the free space again
    kTextCancel = 3,           // common text: the answer that gives up
    kMessageReadFailed = 15504,
    kMessageWriteFailed = 15505,
    kMessageNoStreamMemory = 15506,
};

// The file context shared by every reader and writer of the song files.
extern char song_file_path[kSongPathLength + 1];       // chosen by the file selector or the loader
extern int16_t song_file_handle;                       // > 0 while a file is open
extern char song_file_name_copy[kSongPathLength + 1];  // the path as opened, to delete a failed write
extern char song_file_short_name[kSongPathLength + 1]; // the path after its last ':' or '\'
extern int32_t song_disk_free;                         // bytes, measured when opened for writing

// The stream's state. Pointers into the buffer; null while the stream is closed.
struct FileStream {
    uint8_t* buffer;   // kFileStreamBufferSize bytes (Malloc) while open
    uint8_t* cursor;   // the next byte in the buffer
    uint8_t* end;      // end of the valid bytes
    int16_t mode;      // 0 reading, 1 writing
    int16_t ok;        // 1 after opening, 0 after any failure
};
extern FileStream file_stream;

// What the song files need of the shell above them: its texts and boxes. Each entry may be
// null; the defaults take the texts through the song link, show the framework's message box
// and ask the services' disk_free_space.
struct SongFileShell {
    std::string (*common_text)(int number);  // a text of the common block
    std::string (*message_text)(int number); // a text of the song message block
    void (*show_warning)(const char* text);  // the warning box, titled with the program title
    // The question box: 0 for the first answer, 1 for the second, -2 when none could be shown.
    int (*decide_box)(const char* message, const char* first, const char* second);
    // The bytes free to the caller on the drive of a path, at most the largest int32.
    int32_t (*disk_free_space)(const char* path);
};
// Installs the shell's entries; a record of nulls brings the defaults back.
void set_song_file_shell(const SongFileShell& shell);
// A numbered text of the song message block in the warning box.
void show_song_file_message(int number);

// While a song is read into empty tables (the one in memory parked) the readers' messages
// wait, so that what windows repaint behind a message box is the song in memory; releasing
// shows them in order. Each reader's route comes through song_message_held.
void hold_song_messages();
void release_song_messages();
// True when `number` was kept to be shown through `show` at the release.
bool song_message_held(void (*show)(int32_t), int32_t number);

// Opens song_file_path: for reading, or for writing after the free-space check (needed is the
// caller's estimate in bytes; 0 and kNoSpaceCheck always pass). Copies the path and its file
// part to the context. A write goes to the path with kSongTemporarySuffix, which replaces
// the file when the stream closes with every byte written; until then, and after a failed
// or abandoned write, the file keeps what it held. 1 when open; 0 when the user gave up for lack of space, or when the
// file could not be opened (after a warning that names the path).
int16_t open_song_file(bool writing, int32_t needed);
// Opens a path in the context's file without checks or messages (the default-file loader
// opens its files this way): the new handle, or 0. A file still open is closed first.
int16_t open_song_file_handle(const char* path, bool writing);
// Closes the context's file; nothing when none is open. An unfinished write's temporary file
// is removed.
void close_song_file();

// Opens the stream on the context's file: mode 0 reading, 1 writing. 1 or 0; for reading, 0
// also when the file gave no byte (an empty file): the caller closes the stream and stops.
int16_t open_file_stream(int16_t mode);
// Opens the stream for reading over size bytes in memory instead of the file (they must stay
// until the stream closes); as open_file_stream(0) otherwise.
int16_t open_file_stream_on_bytes(const uint8_t* bytes, int32_t size);
// Copies count bytes from the file; the count copied (short at the end of the file, which
// clears ok; the destination keeps what it held for the missing bytes).
int32_t read_file_stream(void* destination, int32_t count);
// Copies count bytes to the file; the count taken (after a failure the bytes go nowhere).
int32_t write_file_stream(const void* source, int32_t count);
// Steps the reading position back over the last count bytes read, also across a refill of the
// buffer. The count stepped back: 0 when the stream is not reading, or when the step would
// reach before the start of the file.
int32_t unread_file_stream(int32_t count);
// Writes what is left, frees the buffer, puts a finished write in its file's place, reports a
// failure (and deletes a file that failed to be written) and answers ok. 0 when the stream was not open.
int16_t close_file_stream();

// While bytes is not null, every byte read is appended to it as well (a step back takes the
// bytes stepped over off its end); null stops the copying.
void record_file_stream(std::vector<uint8_t>* bytes);
// While bytes is not null, every write goes to its end instead of the stream (which need not
// be open); null ends it. A writer of a chunk whose size comes first writes its body here.
void divert_file_stream_writes(std::vector<uint8_t>* bytes);
// A reader of a chunk that holds another stream reads it from memory in the middle of the
// song's stream: the open stream is set aside (it then reads as closed) and restored after.
struct SetAsideFileStream {
    FileStream stream;
    const uint8_t* source;
    int32_t size;
    int32_t taken;
};
SetAsideFileStream set_aside_file_stream();
void restore_file_stream(const SetAsideFileStream& saved);
// The ok flag that the readers test between records.
int16_t file_stream_ok();
// For a writer that refuses to continue: closing then deletes the file.
void fail_file_stream();
