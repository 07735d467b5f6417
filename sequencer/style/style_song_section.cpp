#include "sequencer/style/style_song_section.h"

#include <cstring>

#include "framework/core/locks.h"
#include "sequencer/style/style_files.h"
#include "sequencer/style/style_parts.h"
#include "sequencer/style/style_state.h"
#include "song/files/arrangement_section.h"
#include "song/files/file_stream.h"
#include "song/files/song_file.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/records.h"

char style_file_paths[32][64] = {};

namespace {

constexpr int kPathOffset = 30, kPathChars = 64, kRecordBytes = 96, kReservedBytes = 100;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
void put_be16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void put_be32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void swap_word(uint8_t* p) { std::swap(p[0], p[1]); }

void warn(int32_t text)
{
    if (const char* t = get_message_text(text)) show_message(t);
}

// The program table's words at 16 and 22 of each record change their byte order.
void swap_table_words(uint8_t* table)
{
    for (int r = 0; r < kStyleProgramRecords; ++r) {
        swap_word(table + r * kStyleProgramRecordBytes + 16);
        swap_word(table + r * kStyleProgramRecordBytes + 22);
    }
}

void header(std::vector<uint8_t>& out, uint16_t count, uint32_t size)
{
    uint8_t h[kStyleSectionHeaderBytes] = {kStyleSectionTag};
    put_be16(h + 4, count);
    put_be32(h + 6, size);
    out.insert(out.end(), h, h + sizeof h);
}

}  // namespace

int16_t read_song_style_section(const std::vector<uint8_t>& bytes)
{
    const size_t n = bytes.size();
    if (n < static_cast<size_t>(kStyleSectionHeaderBytes) || bytes[0] != kStyleSectionTag) return 0;
    const uint8_t* b = bytes.data();
    const uint64_t body = uint64_t{be16(b + 4)} * be32(b + 6);
    size_t at = kStyleSectionHeaderBytes;
    if (body > n - at) {
        warn(kTextStyleSectionDamaged);
        return 0;
    }
    if (be32(b + 6) != 0 && body >= static_cast<uint64_t>(kStyleSectionSettingsBytes)) {
        uint8_t image[kStyleSettingsFileBytes];
        std::memcpy(image, b + at, sizeof image);
        swap_table_words(image);
        swap_word(image + kStyleProgramTableBytes + 4);
        swap_word(image + kStyleProgramTableBytes + 24);
        if (style_state.programTable == nullptr) style_state.programTable = &style_program_table;
        if (!read_style_settings_image(image, sizeof image, *style_state.programTable, style_state)) {
            warn(kTextStyleSectionDamaged);
            return 0;
        }
    }
    at += static_cast<size_t>(body);
    if (n - at < static_cast<size_t>(kStyleSectionHeaderBytes)) return 1;
    const uint16_t count = be16(b + at + 4);
    const uint32_t size = be32(b + at + 6);
    at += kStyleSectionHeaderBytes;
    if (count == 0) return 1;
    if (size > n - at) {
        warn(kTextStyleSectionDamaged);
        return 0;
    }
    const SetAsideFileStream saved = set_aside_file_stream();
    int16_t result = 1;
    if (open_file_stream_on_bytes(b + at, static_cast<int32_t>(n - at)) == 1) {
        for (int16_t slot = kFirstStyleSlot; slot <= kLastStyleSlot; ++slot) {
            if (arrangement_table.heads[slot] != nullptr) delete_arrangement(slot);
            style_file_paths[slot][0] = '\0';
            if (read_arrangement(slot, kStyleArrangementKind) != 1) {
                warn(out_of_memory.load() != 0 ? kTextStyleMemory : kTextStyleSectionDamaged);
                result = 0;
                break;
            }
            if (arrangement_table.heads[slot] == nullptr) continue;
            uint8_t record[kRecordBytes] = {};
            if (read_file_stream(record, kRecordBytes) != kRecordBytes) {
                warn(kTextStyleSectionDamaged);
                result = 0;
                break;
            }
            record[kPathOffset + kPathChars - 1] = '\0';
            take_style_file_path(slot, reinterpret_cast<const char*>(record + kPathOffset));
            renumber_tracks(slot);
            if (song_file_link.finish_arrangement != nullptr) song_file_link.finish_arrangement(slot);
            mark_multichannel_parts(arrangement_table.heads[slot]);
        }
        close_file_stream();
    } else {
        result = 0;
    }
    restore_file_stream(saved);
    return result;
}

std::vector<uint8_t> write_song_style_section()
{
    std::vector<uint8_t> out;
    const StyleProgramTable* table = style_state.programTable;
    header(out, 1, table != nullptr ? kStyleSectionSettingsBytes : 0);
    if (table != nullptr) {
        uint8_t image[kStyleSettingsFileBytes];
        write_style_settings_image(*table, style_state, image);
        swap_table_words(image);
        swap_word(image + kStyleProgramTableBytes + 4);
        swap_word(image + kStyleProgramTableBytes + 24);
        out.insert(out.end(), image, image + sizeof image);
        out.insert(out.end(), kReservedBytes, 0);
    }
    std::vector<uint8_t> arrangements;
    uint16_t present = 0;
    divert_file_stream_writes(&arrangements);
    // Each slot as a style section (tracks and parts), which is what the reader takes; a slot
    // without records reads back as absent, so no path record follows it.
    for (int16_t slot = kFirstStyleSlot; slot <= kLastStyleSlot; ++slot) {
        const TrackRecord* head = arrangement_table.heads[slot];
        const bool has_records = head != nullptr && head->next != nullptr && head->next->next != nullptr;
        write_arrangement(has_records ? slot : int16_t(-1), kStyleArrangementKind);
        if (!has_records) continue;
        ++present;
        uint8_t record[kRecordBytes] = {};
        std::memcpy(record + kPathOffset, style_file_paths[slot], kPathChars);
        write_file_stream(record, kRecordBytes);
    }
    divert_file_stream_writes(nullptr);
    header(out, present, present != 0 ? static_cast<uint32_t>(arrangements.size()) : 0);
    if (present != 0) out.insert(out.end(), arrangements.begin(), arrangements.end());
    return out;
}

void install_style_song_section()
{
    song_file_link.read_style_section = [](const std::vector<uint8_t>& bytes) { read_song_style_section(bytes); };
    song_file_link.write_style_section = write_song_style_section;
}
