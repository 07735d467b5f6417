#include "sequencer/style/style_song_section.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "framework/core/locks.h"
#include "sequencer/style/style_files.h"
#include "sequencer/style/style_parts.h"
#include "sequencer/style/style_state.h"
#include "song/files/arrangement_section.h"
#include "song/files/file_stream.h"
#include "song/files/song_file.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/records.h"
#include "song/model/rt_lock.h"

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

constexpr uint32_t kSectionBytesPerBlock = 206;
constexpr int kStyleSlots = kLastStyleSlot - kFirstStyleSlot + 1;

// What a style slot holds in the arrangement table. A slot's holding is set aside while the
// section's arrangement for it is read into the emptied slot, then given back.
struct SlotHolding {
    TrackRecord* head = nullptr;
    uint8_t* tempo_map = nullptr;
    uint8_t* companion = nullptr;
    ArrangementExtras extras;
    std::vector<std::pair<int, ArrangementGroup>> groups;
};

// Empties the slot in the table; the records and blocks stay where they are.
SlotHolding take_slot(int16_t slot)
{
    SlotHolding h;
    const int16_t entered = enter_rt_lock();
    h.head = std::exchange(arrangement_table.heads[slot], nullptr);
    leave_rt_lock(entered);
    h.tempo_map = std::exchange(arrangement_table.tempo_maps[slot], nullptr);
    h.companion = std::exchange(arrangement_table.companions[slot], nullptr);
    h.extras = std::exchange(arrangement_extras[slot], ArrangementExtras{});
    for (int g = 0; g < kGroups; ++g)
        if (arrangement_groups[g].owner == slot) h.groups.emplace_back(g, std::exchange(arrangement_groups[g], {}));
    return h;
}

// Puts a holding back into its emptied slot.
void put_slot(int16_t slot, SlotHolding&& h)
{
    arrangement_table.tempo_maps[slot] = h.tempo_map;
    arrangement_table.companions[slot] = h.companion;
    arrangement_extras[slot] = h.extras;
    for (auto& [g, group] : h.groups) arrangement_groups[g] = std::move(group);
    const int16_t entered = enter_rt_lock();
    arrangement_table.heads[slot] = h.head;
    leave_rt_lock(entered);
}

// Frees what a read put into the slot's holding; the slot keeps what it holds.
void release_holding(int16_t slot, SlotHolding&& read)
{
    SlotHolding held = take_slot(slot);
    put_slot(slot, std::move(read));
    release_arrangement(slot);
    put_slot(slot, std::move(held));
}

// A style arrangement read from the section (head null: the section leaves the slot empty).
struct StagedSlot {
    SlotHolding read;
    char path[kPathChars] = {};
};

// Reads the arrangements of slots 17..31 with their path records from the bytes; false after
// a warning when one of them is damaged or memory ran out, nothing then being kept.
bool stage_arrangements(const uint8_t* data, size_t size, std::array<StagedSlot, kStyleSlots>& staged)
{
    const SetAsideFileStream saved = set_aside_file_stream();
    if (open_file_stream_on_bytes(data, static_cast<int32_t>(size)) != 1) {
        restore_file_stream(saved);
        warn(kTextStyleSectionDamaged);
        return false;
    }
    int32_t failure = 0;
    for (int i = 0; failure == 0 && i < kStyleSlots; ++i) {
        const int16_t slot = static_cast<int16_t>(kFirstStyleSlot + i);
        SlotHolding held = take_slot(slot);
        if (read_arrangement(slot, kStyleArrangementKind) != 1) {
            failure = out_of_memory.load() != 0 ? kTextStyleMemory : kTextStyleSectionDamaged;
        } else if (arrangement_table.heads[slot] != nullptr) {
            uint8_t record[kRecordBytes] = {};
            if (read_file_stream(record, kRecordBytes) == kRecordBytes) {
                std::memcpy(staged[i].path, record + kPathOffset, kPathChars);
                staged[i].path[kPathChars - 1] = '\0';
            } else {
                failure = kTextStyleSectionDamaged;
            }
        }
        staged[i].read = take_slot(slot);
        put_slot(slot, std::move(held));
    }
    close_file_stream();
    restore_file_stream(saved);
    if (failure == 0) return true;
    for (int i = 0; i < kStyleSlots; ++i)
        if (staged[i].read.head != nullptr)
            release_holding(static_cast<int16_t>(kFirstStyleSlot + i), std::move(staged[i].read));
    warn(failure);
    return false;
}

// The staged arrangements replace what slots 17..31 held, in slot order.
void take_over(std::array<StagedSlot, kStyleSlots>& staged)
{
    for (int i = 0; i < kStyleSlots; ++i) {
        const int16_t slot = static_cast<int16_t>(kFirstStyleSlot + i);
        if (arrangement_table.heads[slot] != nullptr) delete_arrangement(slot);
        style_file_paths[slot][0] = '\0';
        if (staged[i].read.head == nullptr) continue;
        release_arrangement(slot);
        put_slot(slot, std::move(staged[i].read));
        staged[i].path[kPathChars - 1] = '\0';
        take_style_file_path(slot, staged[i].path);
        renumber_tracks(slot);
        if (song_file_link.finish_arrangement != nullptr) song_file_link.finish_arrangement(slot);
        mark_multichannel_parts(arrangement_table.heads[slot]);
    }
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
    const bool has_settings = be32(b + 6) != 0 && body >= static_cast<uint64_t>(kStyleSectionSettingsBytes);
    uint8_t image[kStyleSettingsFileBytes] = {};
    if (has_settings) {
        std::memcpy(image, b + at, sizeof image);
        swap_table_words(image);
        swap_word(image + kStyleProgramTableBytes + 4);
        swap_word(image + kStyleProgramTableBytes + 24);
        StyleProgramTable checked_table;
        StyleState checked = style_state;
        if (!read_style_settings_image(image, sizeof image, checked_table, checked)) {
            warn(kTextStyleSectionDamaged);
            return 0;
        }
    }
    at += static_cast<size_t>(body);
    const bool arrangements_follow = n - at >= static_cast<size_t>(kStyleSectionHeaderBytes);
    uint16_t count = 0;
    if (arrangements_follow) {
        count = be16(b + at + 4);
        const uint32_t size = be32(b + at + 6);
        at += kStyleSectionHeaderBytes;
        if (count != 0 && size > n - at) {
            warn(kTextStyleSectionDamaged);
            return 0;
        }
        // the arrangements' records and data take about one event block per 206 bytes
        if (size / kSectionBytesPerBlock > static_cast<uint32_t>(std::max(0, estimate_free_blocks()))) {
            warn(kTextStyleMemory);
            return 0;
        }
    }
    // Every arrangement is read and checked before anything is taken over, so that a section
    // damaged anywhere leaves the settings, the style slots and their paths as they were.
    std::array<StagedSlot, kStyleSlots> staged{};
    if (arrangements_follow && count != 0 && !stage_arrangements(b + at, n - at, staged)) return 0;
    if (has_settings) {
        if (style_state.programTable == nullptr) style_state.programTable = &style_program_table;
        read_style_settings_image(image, sizeof image, *style_state.programTable, style_state);
    }
    if (arrangements_follow && count != 0) take_over(staged);
    return 1;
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
