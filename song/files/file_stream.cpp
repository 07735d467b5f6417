#include "song/files/file_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>
#include "framework/core/message_box.h"
#include "platform/base/files.h"
#include "song/model/edit_slots.h"
#include "services/files.h"
#include "services/memory.h"
#include "song/model/sequencer_link.h"

char song_file_path[kSongPathLength + 1];
int16_t song_file_handle;
char song_file_name_copy[kSongPathLength + 1];
char song_file_short_name[kSongPathLength + 1];
int32_t song_disk_free;
FileStream file_stream;

namespace {

// The one open song file. Owned here, so that a failed write can close it before deleting it.
FFileStream song_file;
// The handle the context hands out while a file is open; one file at a time.
constexpr int16_t kOpenHandle = 1;

SongFileShell shell;

// A write through open_song_file goes to a temporary file beside the target, which replaces
// the target only when the stream closed without a failure; a failed or abandoned write
// leaves the earlier file as it was.
char temporary_path[kSongPathLength + 8];
bool writing_temporary = false;

// A stream opened over bytes in memory reads them instead of the file.
const uint8_t* memory_source = nullptr;
int32_t memory_size = 0;
int32_t memory_taken = 0;  // bytes handed to the buffer so far

// Where the bytes read are copied as well, while a reader's bytes are being kept.
std::vector<uint8_t>* recorded_bytes = nullptr;
std::vector<uint8_t>* diverted_bytes = nullptr;

constexpr int32_t kCommonTextBlock = 1;

std::string common_text(int number)
{
    if (shell.common_text != nullptr)
        return shell.common_text(number);
    std::vector<std::string> texts;
    if (song_link.load_text_block == nullptr || !song_link.load_text_block(kCommonTextBlock, texts))
        return std::string();
    const size_t index = size_t(number - kCommonTextBlock);
    return index < texts.size() ? texts[index] : std::string("*.*.*.*.*.*.*.*");
}

std::string message_text(int number)
{
    return shell.message_text != nullptr ? shell.message_text(number) : std::string(get_message_text(number));
}

void show_warning(const std::string& text)
{
    if (shell.show_warning != nullptr) {
        shell.show_warning(text.c_str());
        return;
    }
    const std::string title = program_title();
    message_box(program_window(), text.c_str(), title.c_str(), kMbOk | kMbIconExclamation);
}

void show_now(int32_t number) { show_warning(message_text(number)); }

bool g_holding_messages = false;
std::vector<std::pair<void (*)(int32_t), int32_t>> g_held_messages;

void show_message(int number)
{
    if (!song_message_held(show_now, number)) show_now(number);
}

int decide_box(const std::string& message, const std::string& first, const std::string& second)
{
    if (shell.decide_box != nullptr)
        return shell.decide_box(message.c_str(), first.c_str(), second.c_str());
    const std::string title = program_title();
    // giving up is the default, so that a box nobody answers cannot ask for ever
    const int32_t answer = message_box(program_window(), message.c_str(), title.c_str(),
                                       kMbRetryCancel | kMbIconQuestion | kMbDefaultButton2);
    if (answer == 0)
        return -2;
    return answer == kIdRetry ? 0 : 1;
}

// The template with its "%s" replaced by the argument and "%%" by '%'; any other character
// after a '%' is kept without the '%'. The template comes from the language module, so it is
// never handed to printf.
std::string format_with_path(const std::string& format, const char* path)
{
    std::string out;
    bool used = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        const char next = format[++i];
        if (next == 's' && !used) {
            out += path;
            used = true;
        } else if (next != 's') {
            out += next;
        }
    }
    return out;
}

void copy_path(char* to, const char* from)
{
    const size_t length = strnlen(from, kSongPathLength);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

int32_t measure_disk_free(const char* path)
{
    if (shell.disk_free_space != nullptr)
        return std::max(shell.disk_free_space(path), 0);
    return disk_free_space(path);
}

// Asks until there is room or the user gives up; true when there is room.
bool room_for(const char* path, int32_t needed)
{
    song_disk_free = measure_disk_free(path);
    while (needed != kNoSpaceCheck && song_disk_free < needed) {
        // a box that cannot be shown gives up, or the question would repeat without end
        if (decide_box(common_text(kTextDiskFull), common_text(kTextMeasureAgain), common_text(kTextCancel)) != 0)
            return false;
        song_disk_free = measure_disk_free(path);
    }
    return true;
}

// Reads the next bufferful into the buffer; false when nothing came.
bool refill()
{
    int32_t done = 0;
    if (memory_source != nullptr) {
        done = std::min(memory_size - memory_taken, kFileStreamBufferSize);
        if (done > 0) std::memcpy(file_stream.buffer, memory_source + memory_taken, size_t(done));
        memory_taken += std::max(done, 0);
    } else if (song_file.isOpen()) {
        done = song_file.readBytes(file_stream.buffer, kFileStreamBufferSize);
    }
    if (done <= 0)
        return false;
    file_stream.cursor = file_stream.buffer;
    file_stream.end = file_stream.buffer + done;
    return true;
}

// Writes the first count bytes of the buffer; false on a short write.
bool flush(int32_t count)
{
    if (count == 0)
        return true;
    return song_file.isOpen() && song_file.writeBytes(file_stream.buffer, count) == count;
}

void forget_recorded(int32_t count)
{
    if (recorded_bytes != nullptr) recorded_bytes->resize(recorded_bytes->size() - std::min(recorded_bytes->size(), size_t(count)));
}

bool stream_open(int16_t mode) { return file_stream.buffer != nullptr && file_stream.mode == mode; }

void release_buffer()
{
    Mfree(file_stream.buffer);
    file_stream.buffer = file_stream.cursor = file_stream.end = nullptr;
    memory_source = nullptr;
    memory_size = memory_taken = 0;
}

// Closes the temporary file and puts it in the target's place; false when that failed (the
// temporary file is removed and the target keeps what it held).
bool replace_target()
{
    song_file.close();
    song_file_handle = 0;
    writing_temporary = false;
    if (plat::fs::move_file(temporary_path, song_file_name_copy, plat::fs::MoveReplaceExisting)) return true;
    plat::fs::remove_file(temporary_path);
    return false;
}

// Opens the song file for reading, or for writing a new or emptied file; with new_only
// (writing) only a file not there yet.
int16_t open_handle(const char* path, bool writing, bool new_only)
{
    close_song_file();
    const char* name = path != nullptr ? path : "";
    const bool opened = writing ? song_file.open(name, FFileStream::kWrite | (new_only ? FFileStream::kNewOnly : 0), true)
                                : song_file.open(name, FFileStream::kRead | FFileStream::kShareRead, false);
    if (!opened)
        return 0;
    copy_path(song_file_name_copy, name);
    song_file_handle = kOpenHandle;
    return song_file_handle;
}

}  // namespace

void set_song_file_shell(const SongFileShell& entries) { shell = entries; }

void show_song_file_message(int number) { show_message(number); }

void hold_song_messages() { g_holding_messages = true; }

void release_song_messages()
{
    g_holding_messages = false;
    std::vector<std::pair<void (*)(int32_t), int32_t>> held;
    held.swap(g_held_messages);
    for (const auto& [show, number] : held) show(number);
}

bool song_message_held(void (*show)(int32_t), int32_t number)
{
    if (!g_holding_messages) return false;
    g_held_messages.emplace_back(show, number);
    return true;
}

int16_t open_song_file_handle(const char* path, bool writing) { return open_handle(path, writing, false); }

void close_song_file()
{
    song_file.close();
    song_file_handle = 0;
    // a write whose stream never closed successfully: its temporary file goes
    if (writing_temporary) plat::fs::remove_file(temporary_path);
    writing_temporary = false;
}

int16_t open_song_file(bool writing, int32_t needed)
{
    char path[kSongPathLength + 1];
    copy_path(path, song_file_path);
    bool temporary = false;
    if (writing) {
        if (!room_for(path, needed))
            return 0;
        const size_t length = strnlen(path, kSongPathLength);
        temporary = length + std::strlen(kSongTemporarySuffix) <= size_t(kSongPathLength);
        if (temporary) {
            std::memcpy(temporary_path, path, length);
            std::strcpy(temporary_path + length, kSongTemporarySuffix);
        } else {
            plat::fs::remove_file(path);  // no room in the path for a temporary name
        }
    }
    if (temporary) {
        // A new file: one left at the name by an earlier crash (or a link there) is removed
        // first, never written through; the common case costs no look for it.
        if (open_handle(temporary_path, true, true) <= 0) {
            plat::fs::remove_file(temporary_path);
            open_handle(temporary_path, true, true);
        }
    } else {
        open_song_file_handle(path, writing);
    }
    writing_temporary = temporary && song_file_handle > 0;
    copy_path(song_file_name_copy, path);
    const char* last = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (*c == ':' || *c == '\\')
            last = c + 1;
    copy_path(song_file_short_name, last);
    if (song_file_handle <= 0) {
        std::string format = common_text(kTextPathNotOpened);
        // without the language's template the warning still names the path
        if (format.empty())
            format = "%s";
        show_warning(format_with_path(format, path));
        return 0;
    }
    return 1;
}

int16_t open_file_stream(int16_t mode)
{
    release_buffer();
    file_stream.buffer = static_cast<uint8_t*>(Malloc(kFileStreamBufferSize));
    if (file_stream.buffer == nullptr) {
        file_stream.ok = 0;
        show_message(kMessageNoStreamMemory);
        return 0;
    }
    file_stream.cursor = file_stream.buffer;
    file_stream.end = file_stream.buffer + kFileStreamBufferSize;
    file_stream.mode = mode == 1 ? 1 : 0;
    file_stream.ok = 1;
    if (file_stream.mode == 0 && !refill())
        return 0;
    return 1;
}

int16_t open_file_stream_on_bytes(const uint8_t* bytes, int32_t size)
{
    release_buffer();
    if (open_file_stream(1) == 0)
        return 0;
    memory_source = bytes;
    memory_size = std::max(size, 0);
    memory_taken = 0;
    file_stream.mode = 0;
    return refill() ? 1 : 0;
}

int32_t read_file_stream(void* destination, int32_t count)
{
    if (!stream_open(0) || count <= 0 || destination == nullptr)
        return 0;
    auto* to = static_cast<uint8_t*>(destination);
    int32_t copied = 0;
    while (copied < count) {
        if (file_stream.cursor == file_stream.end && !refill()) {
            file_stream.ok = 0;
            break;
        }
        const int32_t step = int32_t(std::min<ptrdiff_t>(count - copied, file_stream.end - file_stream.cursor));
        std::memcpy(to + copied, file_stream.cursor, size_t(step));
        if (recorded_bytes != nullptr) recorded_bytes->insert(recorded_bytes->end(), file_stream.cursor, file_stream.cursor + step);
        file_stream.cursor += step;
        copied += step;
    }
    return copied;
}

int32_t write_file_stream(const void* source, int32_t count)
{
    const auto* from = static_cast<const uint8_t*>(source);
    if (diverted_bytes != nullptr && count > 0 && source != nullptr) {
        diverted_bytes->insert(diverted_bytes->end(), from, from + count);
        return count;
    }
    if (!stream_open(1) || count <= 0 || source == nullptr)
        return 0;
    int32_t taken = 0;
    while (taken < count) {
        if (file_stream.cursor == file_stream.end) {
            if (file_stream.ok != 0 && !flush(kFileStreamBufferSize))
                file_stream.ok = 0;
            // also after a failure, so that the stream never writes beyond its buffer
            file_stream.cursor = file_stream.buffer;
        }
        const int32_t step = int32_t(std::min<ptrdiff_t>(count - taken, file_stream.end - file_stream.cursor));
        std::memcpy(file_stream.cursor, from + taken, size_t(step));
        file_stream.cursor += step;
        taken += step;
    }
    return taken;
}

int32_t unread_file_stream(int32_t count)
{
    if (!stream_open(0) || count <= 0)
        return 0;
    if (count <= file_stream.cursor - file_stream.buffer) {
        file_stream.cursor -= count;
        forget_recorded(count);
        return count;
    }
    // The bytes lie partly in the previous bufferful: seek the file back to them and let the
    // next read refill from there.
    const int32_t filePosition = memory_source != nullptr ? memory_taken
                                 : song_file.isOpen() ? song_file.tell()
                                                      : FFileStream::kInvalidPosition;
    if (filePosition == FFileStream::kInvalidPosition)
        return 0;
    const int64_t target = int64_t(filePosition) - (file_stream.end - file_stream.cursor) - count;
    if (target < 0)
        return 0;
    if (memory_source != nullptr)
        memory_taken = int32_t(target);
    else if (song_file.seek(int32_t(target), 0) != target)
        return 0;
    file_stream.cursor = file_stream.end;
    forget_recorded(count);
    return count;
}

int16_t close_file_stream()
{
    if (file_stream.buffer == nullptr)
        return 0;
    const bool writing = file_stream.mode == 1;
    if (writing && file_stream.ok != 0 && !flush(int32_t(file_stream.cursor - file_stream.buffer)))
        file_stream.ok = 0;
    release_buffer();
    if (writing && file_stream.ok != 0 && writing_temporary && !replace_target())
        file_stream.ok = 0;
    if (writing && file_stream.ok == 0) {
        show_message(kMessageWriteFailed);
        // the file is closed first: the platform may refuse to delete an open file
        if (writing_temporary) {
            close_song_file();
        } else if (song_file.isOpen()) {
            close_song_file();
            plat::fs::remove_file(song_file_name_copy);
        }
    } else if (!writing && file_stream.ok == 0) {
        show_message(kMessageReadFailed);
    }
    return file_stream.ok;
}

int16_t file_stream_ok() { return file_stream.ok; }

void record_file_stream(std::vector<uint8_t>* bytes) { recorded_bytes = bytes; }

void divert_file_stream_writes(std::vector<uint8_t>* bytes) { diverted_bytes = bytes; }

SetAsideFileStream set_aside_file_stream()
{
    const SetAsideFileStream saved{file_stream, memory_source, memory_size, memory_taken};
    file_stream = FileStream{};
    memory_source = nullptr;
    memory_size = memory_taken = 0;
    return saved;
}

void restore_file_stream(const SetAsideFileStream& saved)
{
    release_buffer();
    file_stream = saved.stream;
    memory_source = saved.source;
    memory_size = saved.size;
    memory_taken = saved.taken;
}

void fail_file_stream()
{
    if (file_stream.buffer != nullptr)
        file_stream.ok = 0;
}
