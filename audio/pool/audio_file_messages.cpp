/*
 * Turns calls on paths, streams, overviews and file records into device messages, and reads the
 * results back out of the message after the synchronous send. Most wrappers build a message from a
 * DevicePath, so it goes to the device that lent the buffer; the file-record ones find the device
 * through the file's key instead. Opening takes a DevicePath record from a store here and keeps in
 * it what the handler returned, and the matching close hands that back and frees the record. The
 * stores must exist before anything can be opened. Import lists gather opened paths with their
 * formats and own both until the list is freed.
 */
#include "audio/pool/audio_file_messages.h"

#include "audio/pool/audio_pool.h"
#include "services/memory.h"
#include "shell/devices/device_registry.h"

namespace {

// All three stay null until create_audio_data_stores has run, and until then the take and new
// functions answer null. Records from path_store serve as paths, folder paths and stream handles
// alike.
SubHeap* path_store = nullptr;
SubHeap* node_store = nullptr;
SubHeap* format_store = nullptr;


DevicePath* take_path_record()
{
    return path_store != nullptr ? static_cast<DevicePath*>(subheap_alloc(path_store, sizeof(DevicePath))) : nullptr;
}

void give_back_path_record(DevicePath* path)
{
    subheap_free(path_store, path);
}

// A message to the path's device with the path word filled; device null when there is none.
DeviceMessage message_for(const DevicePath* path, int16_t code)
{
    // The message starts zeroed, so with a null path its device stays null and send answers 0
    // without calling anything. That is why most wrappers need no null check of their own.
    DeviceMessage m{};
    m.code = code;
    if (path == nullptr) return m;
    m.device = path->device;
    put_arg_pointer(m, kMessagePathWord, path->buffer);
    return m;
}

// The message is passed by reference because handlers write outputs into its argument fields, and
// callers read them from the same object afterwards.
int32_t send(DeviceMessage& m)
{
    return m.device != nullptr ? send_device_message(&m) : 0;
}

int32_t send_with(const DevicePath* path, int16_t code, const void* argument)
{
    DeviceMessage m = message_for(path, code);
    put_arg_pointer(m, kMessageArgument, argument);
    return send(m);
}

int32_t send_with_value(const DevicePath* path, int16_t code, int32_t value)
{
    DeviceMessage m = message_for(path, code);
    put_arg32(m, kMessageArgument, value);
    return send(m);
}

// Opens a record whose second field the handler fills in the path word.
DevicePath* open_lent(DeviceRecord* device, int16_t code, DeviceMessage& m)
{
    // The record is taken before the message goes out, so the device never lends something that
    // has no record to hold it. Each later failure has to give the record back.
    DevicePath* record = take_path_record();
    if (record == nullptr) return nullptr;
    if (device == nullptr) {
        give_back_path_record(record);
        return nullptr;
    }
    record->device = device;
    m.device = device;
    m.code = code;
    if (send_device_message(&m) == 0) {
        give_back_path_record(record);
        return nullptr;
    }
    // The caller's message is still filled at this point, so an opener whose result sits in
    // another field can read it there, as open_audio_stream does.
    record->buffer = static_cast<char*>(arg_pointer(m, kMessagePathWord));
    return record;
}

// The record is given back whatever the device answers, so the pointer is dead after this call
// even when the result is 0. The message takes its copy of the device and buffer first.
int32_t close_lent(DevicePath* path, int16_t code)
{
    if (path == nullptr) return 0;
    DeviceMessage m = message_for(path, code);
    int32_t result = send(m);
    give_back_path_record(path);
    return result;
}

} // namespace

int16_t create_audio_data_stores()
{
    // Only missing stores are made, so a repeated call is harmless, and after a failure it retries
    // just the ones that are still null.
    if (path_store == nullptr) path_store = subheap_create(48 * sizeof(DevicePath));
    if (node_store == nullptr) node_store = subheap_create(8 * sizeof(ImportListNode));
    if (format_store == nullptr) format_store = subheap_create(16 * sizeof(AudioFileFormat));
    return path_store != nullptr && node_store != nullptr && format_store != nullptr ? 1 : 0;
}

// Here the file record itself sits in the path word, at offset 0, with the two optional pointers
// at 8 and 16. The result is the handler's own answer, or 0 when the file is null or its device is
// not found.
int32_t send_audio_file_message(AudioFileRecord* file, int16_t code, const void* second, const void* third)
{
    if (file == nullptr) return 0;
    DeviceMessage m{};
    m.device = find_device(file_device_key(file));
    if (m.device == nullptr) return 0;
    m.code = code;
    put_arg_pointer(m, kMessagePathWord, file);
    put_arg_pointer(m, kMessageArgument, second);
    put_arg_pointer(m, kMessageArgument + 8, third);
    return send_device_message(&m);
}

// The path word goes out empty and comes back holding the lent buffer. Each kind of open has its
// own close code, so a path from here must go to close_device_path and not to the folder variant.
DevicePath* open_device_path(int16_t key)
{
    DeviceMessage m{};
    return open_lent(find_device(key), kMsgOpenPath, m);
}

int32_t close_device_path(DevicePath* path) { return close_lent(path, kMsgClosePath); }

DevicePath* open_device_folder_path(int16_t key)
{
    DeviceMessage m{};
    return open_lent(find_device(key), kMsgOpenFolderPath, m);
}

int32_t close_device_folder_path(DevicePath* path) { return close_lent(path, kMsgCloseFolderPath); }

// These go to the device that lent the path, with the file as the argument, whereas
// send_audio_file_message picks the file's own device and puts the file in the path word.
int32_t request_audio_file_path(AudioFileRecord* file, DevicePath* path) { return send_with(path, kMsgRequestPath, file); }
int32_t rename_audio_file(DevicePath* path, AudioFileRecord* file) { return send_with(path, kMsgTakePath, file); }
int32_t set_audio_file_path_from(AudioFileRecord* file, DevicePath* path) { return send_with(path, kMsgSetPathFrom, file); }
int32_t path_name_to_tname(DevicePath* path, TName* name) { return send_with(path, kMsgPathFileName, name); }

int32_t tname_to_path_name(TName* name, DevicePath* path)
{
    return name != nullptr ? send_with(path, kMsgFileNameToPath, name) : 0;
}

int32_t set_folder_path_name(TName* name, DevicePath* path)
{
    return name != nullptr ? send_with(path, kMsgFolderName, name) : 0;
}

// The folder's device handles this one: its buffer is the path word, and only the raw buffer of
// the other path travels as the argument.
int32_t move_path_into_folder(DevicePath* folder, DevicePath* path)
{
    return path != nullptr ? send_with(folder, kMsgPathIntoFolder, path->buffer) : 0;
}

int32_t make_path_unique(DevicePath* path) { return send_with(path, kMsgUniquePath, nullptr); }

// With no other path to compare, the answer is 1, different, and no message is sent.
int32_t paths_differ(DevicePath* path, DevicePath* other)
{
    return other != nullptr ? send_with(path, kMsgComparePath, other->buffer) : 1;
}

int32_t paths_on_other_root(DevicePath* path, DevicePath* other)
{
    return other != nullptr ? send_with(path, kMsgCompareRoots, other->buffer) : 1;
}

int32_t choose_audio_file_name(DevicePath* path, TName* title, TName* name)
{
    // The proposed name goes into the path buffer first, so it is already there when the choose
    // message reaches the device. Its result is ignored, and a null name leaves the buffer as it
    // was.
    if (name != nullptr) tname_to_path_name(name, path);
    return send_with(path, kMsgChooseFile, title);
}

int32_t choose_target_folder(DevicePath* folder, TName* title, TName* name)
{
    if (name != nullptr) set_folder_path_name(name, folder);
    return send_with(folder, kMsgChooseFolder, title);
}

int32_t make_folder(DevicePath* path) { return send_with(path, kMsgMakeFolder, nullptr); }

int32_t create_empty_audio_file(DevicePath* path) { return send_with(path, kMsgCreateEmptyFile, nullptr); }

int32_t delete_audio_file_at_path(DevicePath* path)
{
    return path != nullptr ? send_with(path, kMsgDeleteAtPath, nullptr) : 0;
}

// The handler's return value only says whether it succeeded; the length comes back in the argument
// field. A result of 0 therefore means either a failure or a length of 0.
int32_t get_audio_file_length_at_path(DevicePath* path)
{
    DeviceMessage m = message_for(path, kMsgFileLength);
    return send(m) != 0 ? arg32(m, kMessageArgument) : 0;
}

int32_t get_file_date_at_path(DevicePath* path)
{
    DeviceMessage m = message_for(path, kMsgDateAtPath);
    return send(m) != 0 ? arg32(m, kMessageArgument) : 0;
}

int32_t set_file_date_at_path(DevicePath* path, int32_t time) { return send_with_value(path, kMsgSetDate, time); }
int32_t set_file_date_from(DevicePath* path, int32_t time) { return send_with_value(path, kMsgSetDateFrom, time); }

// The same argument field carries the frame count out and the device's answer back, so the value
// returned is what the handler left there.
int32_t check_disk_space(DevicePath* path, int32_t frames)
{
    DeviceMessage m = message_for(path, kMsgDiskSpace);
    put_arg32(m, kMessageArgument, frames);
    return send(m) != 0 ? arg32(m, kMessageArgument) : 0;
}

int32_t read_audio_file_format(DevicePath* path, AudioFileFormat* format) { return send_with(path, kMsgReadFormat, format); }
int32_t write_audio_file_format(DevicePath* path, AudioFileFormat* format) { return send_with(path, kMsgWriteFormat, format); }
int32_t reopen_audio_file(AudioFileRecord* file) { return send_audio_file_message(file, kMsgReopenFile); }

// The path must be open already, since its device and buffer go into the message. The result is a
// separate record with its own close, so closing the stream does not close the path.
AudioStreamHandle* open_audio_stream(DevicePath* path, int16_t mode)
{
    if (path == nullptr) return nullptr;
    DeviceMessage m = message_for(path, kMsgOpenStream);
    put_arg16(m, kMessageArgument, mode);
    DevicePath* record = open_lent(path->device, kMsgOpenStream, m);
    // The path word still carries the caller's path buffer on the way out, so the stream is
    // fetched from offset 16 and replaces what open_lent stored. Later stream messages send it as
    // their path word.
    if (record != nullptr) record->buffer = static_cast<char*>(arg_pointer(m, kMessageArgument + 8));
    return record;
}

int32_t seek_audio_stream(AudioStreamHandle* stream, int32_t position) { return send_with_value(stream, kMsgSeekStream, position); }

namespace {

// The buffer lies at offset 8, the frame count at 16 and the kind at 20. The count is read back
// after the send: if 4096 frames are asked for and the handler leaves 1000 there, 1000 is
// returned. A refused message gives 0.
int32_t move_frames(AudioStreamHandle* stream, int16_t code, const void* buffer, int32_t frames, int16_t kind)
{
    DeviceMessage m = message_for(stream, code);
    put_arg_pointer(m, kMessageArgument, buffer);
    put_arg32(m, kMessageArgument + 8, frames);
    put_arg16(m, kMessageArgument + 12, kind);
    return send(m) != 0 ? arg32(m, kMessageArgument + 8) : 0;
}

} // namespace

int32_t read_audio_stream(AudioStreamHandle* stream, void* buffer, int32_t frames, int16_t kind)
{
    return move_frames(stream, kMsgReadStream, buffer, frames, kind);
}

int32_t write_audio_stream(AudioStreamHandle* stream, const void* buffer, int32_t frames, int16_t kind)
{
    return move_frames(stream, kMsgWriteStream, buffer, frames, kind);
}

// On success this returns the requested count, not the handler's answer.
int32_t truncate_audio_stream(AudioStreamHandle* stream, int32_t frames)
{
    return send_with_value(stream, kMsgTruncateStream, frames) != 0 ? frames : 0;
}

int32_t query_audio_stream(AudioStreamHandle* stream) { return send_with(stream, kMsgQueryStream, nullptr); }
int32_t close_audio_stream(AudioStreamHandle* stream) { return close_lent(stream, kMsgCloseStream); }

// The kind lies at offset 8, the mode at 10 and the file at 12; the path word starts empty and
// returns the stream. The order differs from the parameter order, so keep it in step with the
// handler.
AudioStreamHandle* open_overview_stream(AudioFileRecord* file, int16_t mode, int16_t kind)
{
    if (file == nullptr) return nullptr;
    DeviceMessage m{};
    put_arg16(m, kMessageArgument, kind);
    put_arg16(m, kMessageArgument + 2, mode);
    put_arg_pointer(m, kMessageArgument + 4, file);
    return open_lent(find_device(file_device_key(file)), kMsgOpenOverview, m);
}

int32_t seek_overview_stream(AudioStreamHandle* stream, int32_t position)
{
    return send_with_value(stream, kMsgSeekOverview, position) != 0 ? position : 0;
}

int32_t add_overview_frames(AudioStreamHandle* stream, const int16_t* frames, int32_t count)
{
    DeviceMessage m = message_for(stream, kMsgAddOverviewFrames);
    put_arg_pointer(m, kMessageArgument, frames);
    put_arg32(m, kMessageArgument + 8, count);
    return send(m) != 0 ? arg32(m, kMessageArgument + 8) : 0;
}

// The count must not be null: it is read as the number wanted and overwritten with the number
// delivered, or 0 when null is returned. Position, count and peaks lie at offsets 8, 12 and 16.
const uint8_t* get_overview_peaks(AudioStreamHandle* stream, int32_t position, int32_t* count)
{
    DeviceMessage m = message_for(stream, kMsgOverviewPeaks);
    put_arg32(m, kMessageArgument, position);
    put_arg32(m, kMessageArgument + 4, *count);
    const uint8_t* peaks = send(m) != 0 ? static_cast<const uint8_t*>(arg_pointer(m, kMessageArgument + 8)) : nullptr;
    *count = peaks != nullptr ? arg32(m, kMessageArgument + 4) : 0;
    return peaks;
}

int32_t finish_overview_stream(AudioStreamHandle* stream) { return send_with(stream, kMsgFinishOverview, nullptr); }
int32_t overview_stream_flags(AudioStreamHandle* stream) { return send_with(stream, kMsgOverviewFlags, nullptr); }
int32_t close_overview_stream(AudioStreamHandle* stream) { return close_lent(stream, kMsgCloseOverview); }

// Uses the field layout of the overview open, with -1 where the kind goes and the file at offset
// 12. No stream is needed, so the path word stays empty.
int32_t free_audio_file_overview(AudioFileRecord* file)
{
    if (file == nullptr) return 0;
    DeviceMessage m{};
    m.device = find_device(file_device_key(file));
    m.code = kMsgFreeOverview;
    put_arg16(m, kMessageArgument, -1);
    put_arg_pointer(m, kMessageArgument + 4, file);
    return send(m);
}

AudioFileFormat* new_audio_file_format()
{
    return format_store != nullptr ? static_cast<AudioFileFormat*>(subheap_alloc(format_store, sizeof(AudioFileFormat))) : nullptr;
}

void free_audio_file_format(AudioFileFormat* format)
{
    subheap_free(format_store, format);
}

ImportListNode* new_import_list()
{
    return node_store != nullptr ? static_cast<ImportListNode*>(subheap_alloc(node_store, sizeof(ImportListNode))) : nullptr;
}

// Takes over the path and the format in every case. On 0 they have been released along with the
// whole list, so the caller must not touch or free any of the three again.
int16_t add_import_list_entry(ImportListNode* list, DevicePath* path, AudioFileFormat* format)
{
    // A null path marks the head as unused, so the first entry fills it and only later ones add
    // nodes: three entries make three nodes, not four.
    if (list->path == nullptr) {
        list->path = path;
        list->format = format;
        return 1;
    }
    ImportListNode* node = new_import_list();
    if (node == nullptr) {
        free_audio_file_format(format);
        close_device_path(path);
        free_import_list(list);
        return 0;
    }
    node->path = path;
    node->format = format;
    ImportListNode* last = list;
    while (last->next != nullptr) last = last->next;
    last->next = node;
    return 1;
}

void free_import_list(ImportListNode* list)
{
    while (list != nullptr) {
        // The link is read before the node goes back to the store. Closing a path sends its device
        // a message, so the devices must still be there when a list is freed.
        ImportListNode* next = list->next;
        if (list->path != nullptr) close_device_path(list->path);
        if (list->format != nullptr) free_audio_file_format(list->format);
        subheap_free(node_store, list);
        list = next;
    }
}

// Only the first word of each node is read, which is what lets other list types be passed. This
// depends on next staying the first field of ImportListNode. A null list counts 0, and a circular
// one would never end.
int32_t count_list_nodes(const void* list)
{
    int32_t n = 0;
    for (auto* node = static_cast<const ImportListNode*>(list); node != nullptr; node = node->next) ++n;
    return n;
}
