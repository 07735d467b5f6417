/*
 * Lets a test build an arrangement straight in the global tables, get its section as a byte
 * vector, change bytes and read them into a slot. write and read both open the song file and then
 * the file stream on it, and close them in the opposite order. add_record, give_data and buildMap
 * put records, events and map entries in place by hand, and build_full joins them into one
 * arrangement. Slots and groups outlive a test, so TearDown empties them.
 */
#pragma once
// Arrangement sections for tests: an arrangement built in memory, written through the song
// file stream into a temporary file, and read back from bytes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "platform/base/files.h"
#include "song/files/arrangement_section.h"
#include "song/time/bar_position.h"
#include "song/files/file_stream.h"
#include "tempo_map_fixture.h"

class ArrangementSectionTest : public TempoMapTest {
protected:
    void SetUp() override
    {
        TempoMapTest::SetUp();
        // TMPDIR counts only as an absolute path; a missing or relative one gives /tmp.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/lumisel-section-XXXXXX";
        // mkdtemp writes the final name over the X characters, so the pattern is the folder's path
        // from here on.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        host_ = pattern;
        // The same folder under two names: the song file functions get this one with a backslash
        // and the file name, the std streams and the clean-up use host_.
        windows_ = plat::fs::temp_folder() + std::filesystem::path(host_).filename().string();
        set_song_file_shell({[](int) { return std::string("text"); }, [](int) { return std::string("text"); },
                             [](const char*) {}, [](const char*, const char*, const char*) { return 1; },
                             [](const char*) { return int32_t(0x7FFFFFFF); }});
        reset_arrangement_section_link();
        last_arrangement_message = 0;
    }
    void TearDown() override
    {
        // A test that ended at a failed ASSERT may have left both open. The stream goes first, as
        // it works on the song file, and the folder is removed only after both are closed.
        close_file_stream();
        close_song_file();
        for (int16_t s = 0; s < kArrangements; ++s) release_arrangement(s);
        for (ArrangementGroup& g : arrangement_groups) g = ArrangementGroup{};
        set_song_file_shell({});
        reset_arrangement_section_link();
        std::filesystem::remove_all(host_);
        TempoMapTest::TearDown();
    }

    // The section of a slot as written.
    std::vector<uint8_t> write(int16_t slot, int16_t kind = kSongArrangementKind, int16_t* result = nullptr)
    {
        std::strcpy(song_file_path, (windows_ + "\\section.arr").c_str());
        // EXPECT and not ASSERT, because ASSERT can only stand in a function that returns void.
        EXPECT_EQ(open_song_file(true, kNoSpaceCheck), 1);
        EXPECT_EQ(open_file_stream(1), 1);
        const int16_t r = write_arrangement(slot, kind);
        if (result != nullptr) *result = r;
        // Both are closed before the file is read back, so that the bytes returned are the whole
        // section.
        close_file_stream();
        close_song_file();
        std::ifstream in(host_ + "/section.arr", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Reads bytes as a section into the slot.
    int16_t read(const std::vector<uint8_t>& bytes, int16_t slot, int16_t kind = kSongArrangementKind)
    {
        {
            // The inner scope ends the ofstream, which flushes and closes it before the song file
            // opens the same path.
            std::ofstream out(host_ + "/in.arr", std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        std::strcpy(song_file_path, (windows_ + "\\in.arr").c_str());
        if (open_song_file(false, 0) != 1) return -1;
        // A result of -1 means that the file did not open and -2 that the stream did not; other
        // values are read_arrangement's own.
        int16_t r = -2;
        if (open_file_stream(0) == 1) r = read_arrangement(slot, kind);
        close_file_stream();
        close_song_file();
        return r;
    }

    // Puts the record in front of the list's end record, so records stand in the order of the
    // calls. The slot needs its head and end records from new_arrangement first. A part is not
    // tied to its track here; link_parts_to_tracks does that later.
    static TrackRecord* add_record(int16_t slot, bool part, int16_t track_number, int32_t start, const char* name)
    {
        auto* r = static_cast<TrackRecord*>(pool_alloc(track_pool));
        *r = track_template;
        r->next = r->prev = r->part_back = r->part_next = nullptr;
        r->data = nullptr;
        r->last_block = nullptr;
        r->extensions = nullptr;
        r->track_number = track_number;
        r->start = start;
        r->length = part ? 1536 : 0;
        r->track_class = kTrackClassMidi;
        std::strncpy(r->name, name, kTrackNameBytes - 1);
        TrackRecord* head = arrangement_table.heads[slot];
        TrackRecord* tail = head;
        while (tail->next != nullptr) tail = tail->next;
        // The new record takes its links while tail->prev still names the old last record.
        // tail->prev changes last, because the line before it reads it.
        r->prev = tail->prev;
        r->next = tail;
        tail->prev->next = r;
        tail->prev = r;
        return r;
    }
    // Own packed data: events notes at 0, 10, 20 ... and the end record, in as many blocks as needed.
    static void give_data(TrackRecord* part, int events)
    {
        EventBlock* first = alloc_event_blocks(kPurposePartData);
        // Sections hold whole blocks, so what lies behind the end record counts in byte
        // comparisons too.
        clear_block_payload(first);
        EventBlock* block = first;
        int at = 0;
        // Runs once more than there are events, for the end record: 40 events make 41 records.
        for (int i = 0; i <= events; ++i, ++at) {
            if (at == kEventsPerBlock) {
                block = next_event_block(block);
                clear_block_payload(block);
                at = 0;
            }
            auto& e = reinterpret_cast<PackedEvent*>(block->payload)[at];
            if (i == events) {
                set_packed_position(e, kEndOfPart);
            } else {
                e.data1 = uint8_t(60 + i % 12);
                set_packed_position(e, i * 10);
                e.status = 0x90;
                e.data2 = 100;
            }
        }
        part->data = reinterpret_cast<PackedEvent*>(first->payload);
        part->last_block = block;
    }
    // A song arrangement with tracks, parts of every kind, a group, a two-block map and the kept blocks.
    void build_full(int16_t slot)
    {
        ASSERT_EQ(new_arrangement(slot), 1);
        TrackRecord* t0 = add_record(slot, false, 0, 0, "Drums");
        add_record(slot, false, 1, 0, "Bass");
        auto* ext = static_cast<TrackExtension*>(pool_alloc(track_extension_pool));
        std::memset(static_cast<void*>(ext), 0, sizeof *ext);
        ext->body[0] = 1;  // the word at 8 marks an extension
        ext->body[10] = 0x42;
        t0->extensions = ext;
        TrackRecord* p0 = add_record(slot, true, 0, 0, "Beat");
        give_data(p0, 40);
        TrackRecord* p1 = add_record(slot, true, 1, 1536, "Line");
        give_data(p1, 3);
        TrackRecord* shared = add_record(slot, true, 0, 3072, "Beat 2");
        shared->flags |= kRecordSharesData;
        // Points at the blocks of p0, so this part adds none of its own to the section.
        shared->data = p0->data;
        shared->last_block = p0->last_block;
        TrackRecord* group_part = add_record(slot, true, 1, 6144, "Group");
        group_part->flags |= kRecordGroupPart;
        group_part->group = 7;
        ArrangementGroup& g = arrangement_groups[7];
        g.owner = slot;
        std::memcpy(g.name.data(), "\0\0\0\x01Chorus", 10);
        g.members = {{11, p0}, {22, p1}};
        // Two entries at tick 0 and 29 tempo entries 384 ticks apart, 31 in all, to go beyond one
        // block.
        std::vector<MapEntry> entries{{0, kMapTempo, 120000}, {0, kMapSignature, 0x0304}};
        for (int i = 1; i < 30; ++i) entries.push_back({i * 384, kMapTempo, 100000 + i});
        // The map already in the slot is freed before its pointer is dropped and buildMap puts in
        // another.
        free_tempo_map(slot);
        arrangement_table.tempo_maps[slot] = nullptr;
        buildMap(slot, entries);
        ArrangementExtras& x = arrangement_extras[slot];
        x.kept = alloc_event_blocks(kPurposeFixed);
        std::memset(x.kept->payload, 0xA5, kPayloadBytes);
        // A null forward ends the chain; count_kept_blocks follows these links.
        x.kept->forward = nullptr;
        x.has_layout = true;
        for (int i = 0; i < kLayoutBytes; ++i) x.layout[i] = uint8_t(i * 7);
        x.score = alloc_event_blocks(kPurposeScoreSettings);
        std::memset(x.score->payload, 0x3C, kPayloadBytes);
        x.score->forward = nullptr;
        arrangement_table.companions[slot][100] = 9;
        // Hangs on extra_records and not in the list, so records() does not return it, though its
        // block is counted in the section header.
        TrackRecord* data_record = static_cast<TrackRecord*>(pool_alloc(track_pool));
        *data_record = track_template;
        data_record->next = data_record->prev = nullptr;
        data_record->part_back = data_record->part_next = nullptr;
        data_record->extensions = nullptr;
        data_record->track_class = kTrackClassMaster;
        give_data(data_record, 5);
        arrangement_table.extra_records[slot] = data_record;
        // Comes last, as the links are made from the finished list.
        link_parts_to_tracks(slot, kSectionFormat);
    }
    void buildMap(int16_t slot, const std::vector<MapEntry>& entries)
    {
        // the map builder of the tempo fixture works on arrangement 0
        uint8_t* kept = arrangement_table.tempo_maps[0];
        arrangement_table.tempo_maps[0] = nullptr;
        buildFrom(entries.begin(), entries.end());
        arrangement_table.tempo_maps[slot] = arrangement_table.tempo_maps[0];
        // The map of arrangement 0 was set aside and goes back. For slot 0 this is left out, since
        // it would drop the map just built.
        if (slot != 0) arrangement_table.tempo_maps[0] = kept;
    }
    static std::vector<TrackRecord*> records(int16_t slot)
    {
        std::vector<TrackRecord*> out;
        // Leaves out the head and the end record, whose next is null. The slot must hold an
        // arrangement.
        for (TrackRecord* r = arrangement_table.heads[slot]->next; r->next != nullptr; r = r->next) out.push_back(r);
        return out;
    }

    std::string host_;
    std::string windows_;
};
