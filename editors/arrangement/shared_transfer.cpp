/*
 * Packs a record's event chain, or the song settings, into one block of header, payload and
 * appended image, and turns a received block back into an event chain pending in its raw-data
 * association. Images of audio parts and settings are made by having the song file code write a
 * temp file, which is then read back; as that code works on a global path and on selection flags,
 * small guard objects put both back. Messages share one handle table: handles are taken while a
 * record is filled, and sending clears the table, so none carries over to the next message.
 */
#include "editors/arrangement/shared_transfer.h"
#include <sys/stat.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>
#include "platform/registry/registry.h"
#include "services/memory.h"
#include "song/files/file_stream.h"
#include "song/files/part_files.h"
#include "song/files/song_file.h"
#include "song/model/arrangements.h"
#include "song/time/tempo_map.h"
#include "shell/start/modules.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"

namespace {

constexpr int kHandles = 8;
// Filled from the front and emptied all at once, so the first null slot marks the end of the
// handles in use.
void* handles[kHandles] = {};

constexpr SharingModuleLink kDefaultModuleLink{open_module_window};
// The last two entries are functions that do nothing rather than null, so they can be called
// without a test before something else is linked in.
constexpr SharingFileLink kDefaultFileLink{
    write_part_temp_file,
    write_settings_temp_file,
    read_part_temp_file,
    [](int16_t, const PackedEvent*) {},
    [](TrackRecord*) {},
};


// The kinds whose payload is a run of event blocks; a settings block carries a file image there
// instead.
bool is_event_kind(uint32_t kind) { return kind == kBlockMidi || kind == kBlockAudio || kind == kBlockMaster; }

// The number of payloads of the chain starting at the block of first; -1 for a chain longer
// than a block may carry (a loop among them).
int32_t chain_length(PackedEvent* first)
{
    int32_t n = 0;
    // The count gives up at block 65,537, so a chain that loops back on itself still ends. The
    // caller must have ruled out a null first.
    for (EventBlock* b = block_of_payload(first); b != nullptr; b = b->forward)
        if (++n > kMaxBlockPayloads)
            return -1;
    return n;
}

// The song file context's path, kept while a temp file uses it.
class SongPathKept {
public:
    // Must be constructed before set_song_path overwrites the global path; the destructor then
    // restores it on every return, early failures included.
    SongPathKept() { std::memcpy(saved_, song_file_path, sizeof saved_); }
    ~SongPathKept() { std::memcpy(song_file_path, saved_, sizeof saved_); }
    SongPathKept(const SongPathKept&) = delete;
    SongPathKept& operator=(const SongPathKept&) = delete;

private:
    char saved_[kSongPathLength + 1];
};

// Only the part selected while it lives; the selection as it was afterwards.
class OnlyPartSelected {
public:
    explicit OnlyPartSelected(TrackRecord* part)
    {
        // Remembers only the parts that were selected, the given one among them if it was. The
        // pointers are kept bare, so no part may be freed while this object lives.
        for_each_arrangement_part(part->arrangement, [&](TrackRecord* p) {
            if ((p->flags & kRecordSelected) != 0)
                selected_.push_back(p);
            p->flags &= uint8_t(~kRecordSelected);
        });
        part->flags |= kRecordSelected;
        part_ = part;
    }
    ~OnlyPartSelected()
    {
        // The part is deselected before the old selection returns. In the reverse order, a part
        // that had been selected beforehand would end up deselected.
        part_->flags &= uint8_t(~kRecordSelected);
        for (TrackRecord* p : selected_)
            p->flags |= kRecordSelected;
    }
    OnlyPartSelected(const OnlyPartSelected&) = delete;
    OnlyPartSelected& operator=(const OnlyPartSelected&) = delete;

private:
    std::vector<TrackRecord*> selected_;
    TrackRecord* part_ = nullptr;
};

bool set_song_path(const std::string& path)
{
    // An empty path is how sharing_temp_path reports failure, so callers need no test of their
    // own. A path of exactly kSongPathLength characters still fits, as the buffer has one more
    // place for the terminator.
    if (path.empty() || path.size() > size_t(kSongPathLength))
        return false;
    std::memcpy(song_file_path, path.c_str(), path.size() + 1);
    return true;
}

// The file's size, and unless size_only its bytes into destination (at most that size).
int32_t take_file(const std::string& path, bool size_only, uint8_t* destination)
{
    struct stat st {};
    // Sizes travel as int32_t in the block header, so a larger file counts as a failure instead of
    // being cut short.
    if (::stat(path.c_str(), &st) != 0 || st.st_size > INT32_MAX)
        return -1;
    const auto size = int32_t(st.st_size);
    if (size_only)
        return size;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return -1;
    const size_t got = std::fread(destination, 1, size_t(size), f);
    std::fclose(f);
    // A short read is a failure, never a smaller size: the caller has already written the expected
    // size into its header.
    return got == size_t(size) ? size : -1;
}

// The records of a chain, found by stride: none a link (a received chain is one run of
// payloads), an end record in the last payload and none before it; what follows the end
// there is left over from the sender's block.
template <class Record, class IsLink, class IsEnd>
bool whole_chain(const uint8_t* payload, int32_t size, IsLink is_link, IsEnd is_end)
{
    const auto records = int32_t(size / int32_t(sizeof(Record)));
    // Index of the first record in the last payload. With three payloads (576 bytes) the end
    // record must lie in the final 192 bytes; one found earlier refuses the chain, since whole
    // payloads would follow it.
    const int32_t last_start = records - int32_t(kPayloadBytes / sizeof(Record));
    for (int32_t i = 0; i < records; ++i) {
        Record r;
        // Copied out because the received bytes carry no promise of alignment for the record type.
        std::memcpy(&r, payload + i * int32_t(sizeof r), sizeof r);
        if (is_link(r))
            return false;
        // The first end record decides the result, so leftover records behind it are not looked
        // at, not even for links.
        if (is_end(r))
            return i >= last_start;
    }
    return false;
}

bool whole_events(const uint8_t* payload, int32_t size)
{
    return whole_chain<PackedEvent>(
        payload, size, [](const PackedEvent& e) { return e.data1 == kBackLinkMark || e.data1 == kForwardLinkMark; },
        [](const PackedEvent& e) { return is_end_record(e); });
}

bool whole_tempo_map(const uint8_t* payload, int32_t size)
{
    return whole_chain<TempoMapRecord>(
        payload, size, [](const TempoMapRecord& r) { return is_link_record(&r); },
        [](const TempoMapRecord& r) { return is_end_record(&r); });
}

}  // namespace

std::string sharing_temp_path(const char* name)
{
    std::string folder = plat::reg::default_store_path();
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return {};
    folder.resize(slash);
    // Makes the folders from the top down, as mkdir creates one level at a time. For "/a/b" it
    // stops at 2 for "/a" and at 4 for "/a/b"; starting at 1 skips the leading slash. A folder
    // that already exists is no failure.
    for (size_t at = 1; at <= folder.size(); ++at)
        if (at == folder.size() || folder[at] == '/') {
            const std::string step = folder.substr(0, at);
            if (::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST)
                return {};
        }
    return folder + "/" + name;
}

int32_t write_part_temp_file(TrackRecord* part, bool size_only, uint8_t* destination)
{
    if (part == nullptr || part_file_link.write_audio_data == nullptr)
        return -1;
    const std::string path = sharing_temp_path("tempxxxx.prt");
    SongPathKept kept;
    if (!set_song_path(path))
        return -1;
    OnlyPartSelected only(part);
    // A file left by an earlier size-only call goes first, so old bytes cannot be taken for this
    // part's image.
    std::remove(path.c_str());
    if (open_song_file(true, kNoSpaceCheck) != 1)
        return -1;
    int16_t ok = 0;
    if (open_file_stream(1) == 1) {
        // From here the song file code writes to the temp path, with this part the only one
        // selected in its arrangement.
        part_file_link.write_audio_data({part});
        ok = close_file_stream();
    }
    close_song_file();
    // Measured only after both the stream and the file are closed, so that the size covers
    // everything written. A stream that did not open leaves ok at 0 and gives -1.
    const int32_t size = ok == 1 ? take_file(path, size_only, destination) : -1;
    // After a size-only call the file stays until the next call removes it and writes the image
    // afresh; the bytes are not reused.
    if (!size_only)
        std::remove(path.c_str());
    return size;
}

int32_t write_settings_temp_file(bool size_only, uint8_t* destination)
{
    const std::string path = sharing_temp_path("tempxxxx.set");
    SongPathKept kept;
    if (!set_song_path(path))
        return -1;
    // The previous image is still there, since this function does not delete its file after
    // reading.
    std::remove(path.c_str());
    if (settings_file(1, kSettingsFileKind) != 1)
        return -1;
    return take_file(path, size_only, destination);
}

void read_part_temp_file(const uint8_t* block, int32_t size, TrackRecord* part)
{
    if (part == nullptr || block == nullptr || size <= 0 || part_file_link.read_audio_data == nullptr)
        return;
    const std::string path = sharing_temp_path("tempxxxx.prt");
    if (path.empty())
        return;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return;
    const bool written = std::fwrite(block, 1, size_t(size), f) == size_t(size);
    // The result of fclose counts too: buffered bytes may fail to reach the disk only at that
    // point.
    if (std::fclose(f) != 0 || !written) {
        std::remove(path.c_str());
        return;
    }
    {
        // The inner scope ends the two guards, selection first and then path, before the temp file
        // is deleted.
        SongPathKept kept;
        OnlyPartSelected only(part);
        if (set_song_path(path) && open_song_file(false, 0) == 1) {
            if (open_file_stream(0) == 1) {
                // The reader is given an arrangement but no part; the selection is all that
                // singles out the part here.
                part_file_link.read_audio_data(current_arrangement);
                close_file_stream();
            }
            close_song_file();
        }
    }
    std::remove(path.c_str());
}

SharingModuleLink sharing_module_link = kDefaultModuleLink;
void reset_sharing_module_link() { sharing_module_link = kDefaultModuleLink; }
SharingFileLink sharing_file_link = kDefaultFileLink;
void reset_sharing_file_link() { sharing_file_link = kDefaultFileLink; }

void* sharing_handle_pointer(uint32_t handle)
{
    // Handles are slot numbers plus one, which leaves 0 free to mean no object.
    return handle >= 1 && handle <= kHandles ? handles[handle - 1] : nullptr;
}

uint32_t sharing_handle(void* pointer)
{
    if (pointer == nullptr)
        return 0;
    for (int i = 0; i < kHandles; ++i)
        if (handles[i] == nullptr || handles[i] == pointer) {
            handles[i] = pointer;
            return uint32_t(i + 1);
        }
    return 0;
}

int32_t send_to_sharing_module(int32_t kind, int16_t code, SharingMessage* record)
{
    SharingMessageFunction function = nullptr;
    int32_t answer = -1;
    // The function is asked for anew with each message, so no pointer is kept from a module that
    // has since gone. If none is filled in, the answer stays -1.
    if (sharing_module_link.module_call != nullptr)
        sharing_module_link.module_call(kSharingWindowKey, -1, &function);
    if (function != nullptr) {
        // Overwrites whatever connection the caller set; without an association list the caller's
        // value stands.
        if (association_list != nullptr)
            record->connection = association_list->connection_id;
        answer = function(kind, code, record);
    }
    // Done even when no module answered. A caller that wants to send again must take new handles,
    // as the old numbers now give null or another message's object.
    std::memset(handles, 0, sizeof handles);
    return answer;
}

// ---- data blocks

uint8_t* make_data_block(lum_drg_association_list*, PackedEvent* first, int32_t* size, TrackRecord* record)
{
    *size = 0;
    if (record == nullptr)
        return nullptr;
    // Settings come from a file image and not from events, so only they may arrive with a null
    // first.
    const bool settings = record->track_class == kSettingsClass;
    if (!settings && first == nullptr)
        return nullptr;
    // The kind starts as MIDI and is changed for settings, audio and master records; a record of
    // another class is sent as a MIDI block.
    DataBlockHeader header{kBlockTag, kBlockMidi, kBlockVersion, kBlockHeaderBytes, 0, 0};
    int32_t payloads = 0;
    if (settings) {
        header.kind = kBlockSettings;
        header.payload_size = sharing_file_link.settings_image(true, nullptr);
    } else {
        payloads = chain_length(first);
        header.payload_size = payloads * kPayloadBytes;
        if (record->track_class == kTrackClassAudio) {
            header.kind = kBlockAudio;
            // This call only measures. The image itself is fetched once the block has been
            // allocated, so the part's file is written twice.
            header.appended_size = sharing_file_link.part_image(record, true, nullptr);
        } else if (record->track_class == kMasterClass) {
            header.kind = kBlockMaster;
        }
    }
    // Catches the -1 of an overlong chain and of a failed image. The limit is 67,108,864 + 65,536
    // * 192 = 79,691,776 bytes, summed in 64 bits, so the total with its 24 header bytes fits
    // int32_t.
    if (payloads < 0 || header.payload_size < 0 || header.appended_size < 0 ||
        int64_t(header.payload_size) + header.appended_size > kMaxAppendedBytes + int64_t(kMaxBlockPayloads) * kPayloadBytes)
        return nullptr;
    const int32_t total = kBlockHeaderBytes + header.payload_size + header.appended_size;
    auto* block = static_cast<uint8_t*>(Malloc(total));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &header, sizeof header);
    uint8_t* at = block + kBlockHeaderBytes;
    bool whole = true;
    if (settings) {
        whole = sharing_file_link.settings_image(false, at) == header.payload_size;
    } else {
        // Only the payloads travel, not the forward pointers; their order in the run takes the
        // place of the links, and events_from_block chains them again.
        for (EventBlock* b = block_of_payload(first); b != nullptr; b = b->forward, at += kPayloadBytes)
            std::memcpy(at, b->payload, kPayloadBytes);
        if (header.appended_size > 0)
            whole = sharing_file_link.part_image(record, false, at) == header.appended_size;
    }
    // An image that fails or comes back with another size the second time would contradict the
    // header already written, so nothing is handed out.
    if (!whole) {
        Mfree(block);
        return nullptr;
    }
    *size = total;
    return block;
}

bool check_data_block(const uint8_t* bytes, int32_t size, DataBlockView* view)
{
    DataBlockHeader h;
    if (bytes == nullptr || size < kBlockHeaderBytes)
        return false;
    std::memcpy(&h, bytes, sizeof h);
    if (h.tag != kBlockTag || h.version != kBlockVersion || h.header_size != kBlockHeaderBytes ||
        (!is_event_kind(h.kind) && h.kind != kBlockSettings))
        return false;
    // The sizes must account for every byte received: one payload without an appended image is 24
    // + 192 = 216. The 64-bit sum keeps huge header values from wrapping round to a match.
    if (h.payload_size <= 0 || h.appended_size < 0 || h.appended_size > kMaxAppendedBytes ||
        int64_t(kBlockHeaderBytes) + h.payload_size + h.appended_size != size)
        return false;
    const uint8_t* payload = bytes + kBlockHeaderBytes;
    if (h.kind == kBlockSettings) {
        if (h.appended_size != 0)
            return false;
    } else {
        if (h.payload_size % kPayloadBytes != 0 || h.payload_size / kPayloadBytes > kMaxBlockPayloads)
            return false;
        if (h.kind != kBlockAudio && h.appended_size != 0)
            return false;
        if (!(h.kind == kBlockMaster ? whole_tempo_map(payload, h.payload_size) : whole_events(payload, h.payload_size)))
            return false;
    }
    // A null view asks for the check alone. The pointers lead into the caller's bytes, which must
    // outlive the view.
    if (view != nullptr) {
        view->kind = h.kind;
        view->payload = payload;
        view->payload_size = h.payload_size;
        view->appended = h.appended_size > 0 ? payload + h.payload_size : nullptr;
        view->appended_size = h.appended_size;
    }
    return true;
}

PackedEvent* events_from_block(const DataBlockView& view)
{
    if (!is_event_kind(view.kind))
        return nullptr;
    PackedEvent* first = new_packed_stream(view.kind == kBlockMaster ? kPurposeTempoMap : kPurposePartData);
    if (first == nullptr)
        return nullptr;
    EventBlock* block = block_of_payload(first);
    for (int32_t at = 0; at < view.payload_size; at += kPayloadBytes) {
        // The new stream already supplies a block for the first payload, so a further one is
        // requested only from the second on: 576 bytes need two requests. If one fails, the chain
        // built so far is freed from its start.
        if (at > 0 && (block = next_event_block(block)) == nullptr) {
            free_packed_data(block_of_payload(first));
            return nullptr;
        }
        std::memcpy(block->payload, view.payload + at, kPayloadBytes);
    }
    return first;
}

bool receive_data_block(lum_drg_rawdata_association* raw, const uint8_t* bytes, int32_t size)
{
    DataBlockView view;
    if (raw == nullptr || !check_data_block(bytes, size, &view) || view.kind == kBlockSettings)
        return false;
    // Both allocations come before any change to raw, so a failure leaves the association as it
    // was.
    uint8_t* image = nullptr;
    if (view.appended_size > 0) {
        image = static_cast<uint8_t*>(Malloc(view.appended_size));
        if (image == nullptr)
            return false;
        std::memcpy(image, view.appended, size_t(view.appended_size));
    }
    PackedEvent* events = events_from_block(view);
    if (events == nullptr) {
        Mfree(image);
        return false;
    }
    // Data received before and not yet applied give way to the newer.
    if ((raw->remote_state & kRemoteDataReceived) != 0 && raw->data != nullptr && raw->data != raw->replaced)
        free_packed_data(block_of_payload(raw->data));
    // Only the first block since the last pass records what it replaces. If data A is in use and B
    // then C arrive, B is freed and replaced still names A, the data the parts refer to.
    if ((raw->remote_state & kRemoteDataReceived) == 0)
        raw->replaced = raw->data;
    Mfree(raw->received);
    // The association owns the chain and the image from here on; the caller keeps its bytes, as
    // both are copies.
    raw->data = events;
    raw->received = image;
    raw->received_size = view.appended_size;
    raw->remote_state = int16_t(raw->remote_state | kRemoteDataReceived);
    return true;
}
