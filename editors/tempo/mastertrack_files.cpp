/*
 * Keeps the editor's settings block in the song and converts tempo maps to and from tempo-track
 * files. A load goes from file bytes to checked records, then to event nodes in a temporary edit
 * slot, and install_tempo_map makes that slot the current arrangement's map; a save builds the
 * complete image in memory before it opens the file. mastertrack_load_file wraps the read for the
 * editor, whose working copy is closed before the map underneath is replaced and opened again
 * afterwards.
 */
#include "editors/tempo/mastertrack_files.h"

#include <cstring>
#include "platform/base/files.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/master_track.h"
#include "song/model/record_pool.h"
#include "song/time/bar_position.h"
#include "song/time/tempo_map_building.h"

MastertrackSettings mastertrack_settings{};

namespace {

constexpr char kMtkTag[4] = {'M', 'T', 'K', '1'};
constexpr int32_t kMtkHeaderBytes = 8;
constexpr int kRecordsPerBlock = kMtkBlockBytes / int(sizeof(TempoMapRecord));
constexpr int32_t kTextMtkDamaged = 16521;
constexpr int16_t kCommandRetime = 92;

void swap16(uint8_t* p) { std::swap(p[0], p[1]); }
void swap32(uint8_t* p)
{
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

void convert_state(uint8_t* block, int32_t bytes, bool)
{
    // The swap reaches up to byte 25 (the 32-bit field at 22), so a shorter block is left
    // untouched.
    if (bytes >= kSettingsBytes) mastertrack_block_byte_order(block);
}

void put32be(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace

void get_mastertrack_block(BlockDescriptor* descriptor)
{
    descriptor->length = kSettingsBytes;
    descriptor->address = reinterpret_cast<uint8_t*>(&mastertrack_settings);
}

void mastertrack_block_byte_order(uint8_t* block)
{
    for (int at : {4, 6, 8, 10}) swap16(block + at);
    for (int at : {18, 22}) swap32(block + at);
}

bool mastertrack_settings_valid(const MastertrackSettings& settings) { return settings.valid == kSettingsValid; }

MastertrackSettings mastertrack_default_settings()
{
    MastertrackSettings s{};
    s.valid = kSettingsValid;
    s.link_mode = 1;
    s.snap = 16;
    s.marker_snap = 16;
    s.grid = 3;
    s.spare = 1;
    s.info_line = s.time_ruler = s.signature_lane = s.marker_lanes = 1;
    s.zoom = 8;
    s.value_zoom = 4;
    return s;
}

void install_mastertrack_block()
{
    tempo_track_link.state_block = reinterpret_cast<uint8_t*>(&mastertrack_settings);
    tempo_track_link.convert_state = convert_state;
}

// ---- Tempo-track files

std::vector<uint8_t> mastertrack_mtk_image_of(const std::vector<TempoMapRecord>& records)
{
    // One record more than given is counted for the end record, then rounded up to whole blocks:
    // 23 records fill one block of 24, 24 records need two.
    const size_t blocks = (records.size() + 1 + kRecordsPerBlock - 1) / kRecordsPerBlock;
    std::vector<uint8_t> image(kMtkHeaderBytes + blocks * kMtkBlockBytes, 0);
    std::memcpy(image.data(), kMtkTag, sizeof kMtkTag);
    put32be(image.data() + 4, uint32_t(blocks));
    std::memcpy(image.data() + kMtkHeaderBytes, records.data(), records.size() * sizeof(TempoMapRecord));
    TempoMapRecord end{};
    end.position = kMapEndPosition;
    std::memcpy(image.data() + kMtkHeaderBytes + records.size() * sizeof end, &end, sizeof end);
    return image;
}

std::vector<uint8_t> mastertrack_mtk_image(const TempoMapRecord* map)
{
    std::vector<TempoMapRecord> records;
    const TempoMapRecord* r = map;
    // The limit of 4096 * 24 - 1 = 98303 records keeps room for the end record. Stopping at it
    // without standing on an end record gives the empty image below.
    for (; r != nullptr && !is_end_record(r) && records.size() < size_t(kMtkMaxBlocks * kRecordsPerBlock - 1); r = next_record(r))
        records.push_back(*r);
    if (r == nullptr || !is_end_record(r)) return {};
    return mastertrack_mtk_image_of(records);
}

// Success is reported in one place, at the end record. The vector fills during the checks, so
// after false it may hold the records read up to the failure.
bool mastertrack_mtk_records(const uint8_t* bytes, size_t size, std::vector<TempoMapRecord>* records)
{
    records->clear();
    if (size < size_t(kMtkHeaderBytes) || std::memcmp(bytes, kMtkTag, sizeof kMtkTag) != 0) return false;
    const uint32_t blocks = uint32_t(bytes[4]) << 24 | uint32_t(bytes[5]) << 16 | uint32_t(bytes[6]) << 8 | bytes[7];
    // the count is checked against the size before any record is read
    if (blocks == 0 || blocks > uint32_t(kMtkMaxBlocks) || size != kMtkHeaderBytes + size_t(blocks) * kMtkBlockBytes) return false;
    const size_t count = size_t(blocks) * kRecordsPerBlock;
    bool tempo_at_0 = false, signature_at_0 = false;
    int32_t last = 0;
    for (size_t i = 0; i < count; ++i) {
        TempoMapRecord r;
        std::memcpy(&r, bytes + kMtkHeaderBytes + i * sizeof r, sizeof r);
        if (is_end_record(&r)) return tempo_at_0 && signature_at_0;
        if (r.kind != kMapTempo && r.kind != kMapSignature) return false;
        // last starts at 0, so a negative first position fails here too. Equal positions pass,
        // which the tempo and the signature at 0 need.
        if (r.position < last || (r.position & 0xFFFF) == 0xFFFF) return false;
        if (r.kind == kMapSignature && (r.value[0] == 0 || r.value[1] == 0)) return false;
        if (r.position == 0) (r.kind == kMapTempo ? tempo_at_0 : signature_at_0) = true;
        last = r.position;
        records->push_back(r);
    }
    return false;
}

int16_t mastertrack_read_mtk(const std::string& path)
{
    std::vector<uint8_t> bytes;
    const int fd = plat::fs::crt_open(path, plat::fs::CrtReadOnly | plat::fs::CrtBinary);
    if (fd >= 0) {
        uint8_t chunk[4096];
        // Reading stops once more than 4097 * 192 bytes have come in; that is already beyond the
        // largest valid image, so the size check refuses it.
        for (int n; (n = plat::fs::crt_read(fd, chunk, sizeof chunk)) > 0 && bytes.size() <= size_t(kMtkMaxBlocks + 1) * kMtkBlockBytes;)
            bytes.insert(bytes.end(), chunk, chunk + n);
        plat::fs::crt_close(fd);
    }
    std::vector<TempoMapRecord> records;
    if (fd < 0 || !mastertrack_mtk_records(bytes.data(), bytes.size(), &records) || current_arrangement < 0) {
        mastertrack_link.warn(mastertrack_text(kTextMtkDamaged));
        return 0;
    }
    int16_t slot = 1;
    if (alloc_edit_slot(&slot) == nullptr || slot < 0) return 0;
    EventNode* tail = get_list_tail(slot);
    for (const TempoMapRecord& r : records) {
        // Nodes go into the temporary slot, in file order because each is put before the tail. If
        // no node is to be had, freeing the slot is enough: the arrangement's map has not been
        // touched yet.
        EventNode* n = new_event_node();
        if (n == nullptr || is_dummy(n)) {
            free_edit_slot(slot);
            return 0;
        }
        std::memset(static_cast<void*>(n), 0, sizeof *n);
        map_record_to_node(&r, n);
        insert_node_before(tail, n);
    }
    const int16_t installed = install_tempo_map(slot, current_arrangement);
    free_edit_slot(slot);
    return installed;
}

int16_t mastertrack_write_mtk(const std::string& path)
{
    const std::vector<uint8_t> image = mastertrack_mtk_image(current_tempo_map());
    // The image comes first, so a map that yields none does not truncate an existing file.
    if (image.empty()) return 0;
    const int fd = plat::fs::crt_open(path, plat::fs::CrtWriteOnly | plat::fs::CrtCreate | plat::fs::CrtTruncate | plat::fs::CrtBinary);
    if (fd < 0) return 0;
    const bool written = plat::fs::crt_write(fd, image.data(), uint32_t(image.size())) == int(image.size());
    // The close stands before the test of written, so the file is closed after a short write as
    // well; both must succeed for 1.
    return plat::fs::crt_close(fd) == 0 && written ? 1 : 0;
}

int16_t mastertrack_load_file(MastertrackState* state, const std::string& path)
{
    mastertrack_close_working_copy(state, 1);
    // A failed read does not end the function: the working copy is reopened on the unchanged map
    // and the result is passed on at the end.
    const int16_t read = mastertrack_read_mtk(path);
    mastertrack_open_working_copy(state);
    mastertrack_mark_all_changed(state);
    mastertrack_refresh(state);
    mastertrack_link.broadcast(kMastertrackKind, kCommandRetime, kArgumentSongReloaded);
    mastertrack_post_changes(state);
    return read;
}
