/*
 * The fixture prepares a test in three steps: the arrangement base, a new temporary folder, then
 * function links that add a short text to PartFileCalls instead of drawing or playing. A test puts
 * bytes into the folder or lets the song code write them, calls that code through the global
 * song_file_path, and compares the recorded texts in order. part_file builds a file record by
 * record, so a test can choose version, origin and track numbers and then damage the bytes.
 * TearDown closes files first, then empties the slots, resets the links and removes the folder.
 */
#pragma once
// Part and arrangement files for tests: arrangements through the arrangement fixture, files in
// a temporary folder reached through the song files' context, and part files made by hand
// through the record converters.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "arrangement_fixture.h"
#include "platform/base/files.h"
#include "song/files/arrangement_section.h"
#include "song/files/byte_order.h"
#include "song/files/file_stream.h"
#include "song/files/part_files.h"
#include "song/files/record_converters.h"

// What the part file link saw.
struct PartFileCalls {
    // The recorders are static because the link lambdas capture nothing. They outlive a single
    // test, so SetUp has to call reset.
    static inline std::vector<std::string> calls;
    static inline std::vector<std::string> queued;
    static inline bool cycle = false;
    static inline int32_t left_locator = 0;
    static void reset()
    {
        calls.clear();
        queued.clear();
        cycle = false;
        left_locator = 0;
    }
};

class PartFileTest : public ArrangementTest {
protected:
    void SetUp() override
    {
        ArrangementTest::SetUp();
        PartFileCalls::reset();
        // TMPDIR counts only as an absolute path; when it is unset, empty or relative the folder
        // goes under /tmp.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/lumisel-parts-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern holds the real folder name only after this
        // call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        host_ = pattern;
        // The same folder in the path form of the song code. No separator is added here, so
        // temp_folder has to end with one and stand for the directory chosen above.
        windows_ = plat::fs::temp_folder() + std::filesystem::path(host_).filename().string();
        // The number functions answer their number as digits, so a message arrives in calls as
        // "box " and that number, for instance "box 15504".
        set_song_file_shell({[](int n) { return std::to_string(n); }, [](int n) { return std::to_string(n); },
                             [](const char* text) { PartFileCalls::calls.push_back(std::string("box ") + text); },
                             [](const char*, const char*, const char*) { return 0; },
                             [](const char*) { return int32_t(0x7FFFFFFF); }});
        // Both resets come before the assignments below; afterwards they would wipe the recording
        // hooks.
        reset_arrangement_section_link();
        reset_part_file_link();
        part_file_link.rebuild_slot_players = [](int16_t s) { PartFileCalls::calls.push_back("players " + std::to_string(s)); };
        part_file_link.rebuild_players = [] { PartFileCalls::calls.emplace_back("players"); };
        part_file_link.setup_recording = [](int16_t a) { PartFileCalls::calls.push_back("recording " + std::to_string(a)); };
        part_file_link.send_locators = [] { PartFileCalls::calls.emplace_back("locators"); };
        part_file_link.redraw_arrangement = [](int16_t s) { PartFileCalls::calls.push_back("redraw " + std::to_string(s)); };
        part_file_link.queue_warning = [](const char* text) { PartFileCalls::queued.emplace_back(text); };
        // The locator and the cycle state are read at the time of the call, so a test can change
        // them after SetUp.
        arrangement_link.left_locator = [] { return PartFileCalls::left_locator; };
        arrangement_link.cycle_on = [] { return PartFileCalls::cycle; };
        arrangement_link.stop_clock = [] { PartFileCalls::calls.emplace_back("stop"); };
        arrangement_link.continue_clock = [] { PartFileCalls::calls.emplace_back("continue"); };
        arrangement_link.locate = [](int32_t at) { PartFileCalls::calls.push_back("locate " + std::to_string(at)); };
        arrangement_link.set_tempo_mode = [](const uint8_t* map, int16_t code) {
            PartFileCalls::calls.push_back(std::string("tempo ") + (map != nullptr ? "map" : "none") + " " + std::to_string(code));
        };
    }
    void TearDown() override
    {
        // A test that stopped at an ASSERT may leave a stream or file open; both are closed before
        // the folder goes.
        close_file_stream();
        close_song_file();
        for (int16_t s = 0; s < kArrangements; ++s)
            if (arrangement_table.heads[s] != nullptr) {
                // The edit mark is taken off first, so that delete_arrangement meets no record
                // that still counts as being edited.
                for (TrackRecord* r = arrangement_table.heads[s]; r != nullptr; r = r->next)
                    r->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
                delete_arrangement(s);
            }
        // This second pass covers the slots without a head too.
        for (int16_t s = 0; s < kArrangements; ++s) release_arrangement(s);
        for (ArrangementGroup& g : arrangement_groups) g = ArrangementGroup{};
        reset_part_file_link();
        reset_arrangement_section_link();
        set_song_file_shell({});
        std::filesystem::remove_all(host_);
        ArrangementTest::TearDown();
    }

    void name(const std::string& file_name) { std::strcpy(song_file_path, (windows_ + "\\" + file_name).c_str()); }
    // A file that cannot be opened gives an empty vector, not an error.
    std::vector<uint8_t> file(const std::string& file_name) const
    {
        std::ifstream in(host_ + "/" + file_name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void put_file(const std::string& file_name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(host_ + "/" + file_name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Leaves song_file_path on in.prt, so a test that returns to another file has to call name
    // again.
    int16_t import(const std::vector<uint8_t>& bytes, int16_t slot, int16_t mode = 0)
    {
        put_file("in.prt", bytes);
        name("in.prt");
        return import_part_file(slot, mode);
    }

    // One part of a hand-made part file: a note at 0 and the end record in one block.
    struct StoredPart {
        int16_t track;
        // With the marker the importer uses the whole 16-bit track number, without it only the low
        // seven bits.
        bool marker = true;
        int32_t start = 0;
        uint8_t track_class = kTrackClassMidi;
        uint8_t pitch = 60;
        bool stereo = false;
    };
    // Layout: the ten-byte header (part count, zero, version, origin), then for each part its
    // track record followed by one event block.
    static std::vector<uint8_t> part_file(int16_t version, int32_t origin, const std::vector<StoredPart>& parts)
    {
        std::vector<uint8_t> bytes(kPartFileHeaderBytes);
        uint8_t header[kPartFileHeaderBytes];
        put16(header, uint16_t(parts.size()));
        put16(header + 2, 0);
        put16(header + 4, uint16_t(version));
        put32(header + 6, uint32_t(origin));
        encode_record(StoredRecord::PartFileHeader, header, bytes.data(), kPartFileHeaderBytes);
        // The image is built in full below and only this many bytes of it are encoded, which cuts
        // it down for the old version.
        const int32_t size = version == kPartFileOldVersion ? track_image::kOldBytes : track_image::kBytes;
        for (const StoredPart& p : parts) {
            TrackRecord r = track_template;
            // Addresses copied from the template mean nothing in a file; the place of part_next
            // carries the marker instead.
            r.next = r.prev = r.part_back = r.part_next = nullptr;
            r.data = nullptr;
            r.last_block = nullptr;
            r.extensions = nullptr;
            r.start = p.start;
            r.length = 1536;
            r.track_number = p.track;
            r.track_class = p.track_class;
            r.channel = 2;
            r.group = 1;  // the block count
            if (p.stereo) r.flags75 |= kRecordStereo;
            uint8_t image[track_image::kBytes];
            track_to_image(r, image);
            put32(image + track_image::part_next, p.marker ? PartFileMarker : 0);
            uint8_t stored[track_image::kBytes];
            // One state runs from the track record into its event block, so the two must be
            // encoded in this order; the next part starts with a fresh one.
            PackedEventState state;
            encode_record(StoredRecord::TrackRecord, image, stored, size, state);
            bytes.insert(bytes.end(), stored, stored + size);
            uint8_t block[kPayloadBytes] = {};
            auto* events = reinterpret_cast<PackedEvent*>(block);
            events[0].data1 = p.pitch;
            events[0].status = 0x90;
            events[0].data2 = 100;
            // The end record closes the stream right behind the note; the rest of the block stays
            // zero.
            set_packed_position(events[1], kEndOfPart);
            uint8_t stored_block[kPayloadBytes];
            encode_record(StoredRecord::EventBlock, block, stored_block, kPayloadBytes, state);
            bytes.insert(bytes.end(), stored_block, stored_block + kPayloadBytes);
        }
        return bytes;
    }

    // The events of packed data as text, to compare two parts.
    static std::vector<std::string> event_texts(const PackedEvent* data)
    {
        std::vector<std::string> out;
        for (const TestEvent& e : events_of(data))
            out.push_back(std::to_string(e.position) + " " + std::to_string(e.status) + " " + std::to_string(e.data1) +
                          " " + std::to_string(e.data2));
        return out;
    }
    // What a test compares of a slot: every record's number, start, class, selection and name.
    static std::vector<std::string> snapshot(int16_t slot)
    {
        std::vector<std::string> out;
        // The walk leaves out the head and the tail sentinel. A slot without an arrangement gives
        // the same empty list as one without records.
        TrackRecord* head = head_of_arrangement(slot);
        for (TrackRecord* r = head != nullptr ? head->next : nullptr; r != nullptr && r->next != nullptr; r = r->next)
            out.push_back(std::string(is_part_record(r) ? "part " : "track ") + std::to_string(r->track_number) + " " +
                          std::to_string(r->start) + " " + std::to_string(r->track_class) +
                          ((r->flags & kRecordSelected) != 0 ? " selected " : " ") + r->name);
        return out;
    }

    std::string host_;
    std::string windows_;
};
