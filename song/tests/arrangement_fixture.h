/*
 * Puts lambdas into the arrangement link that take their answers from LinkRecorder's static
 * members and leave there what they were called with. A test sets the answer, clock state or play
 * position first, runs the code and then looks at the warnings, questions and chases. The other
 * helpers turn a list of TestEvent into packed data and back and hang tracks and parts into an
 * arrangement. All of this state is global, so SetUp resets it and TearDown deletes the
 * arrangements that are left.
 */
#pragma once
// Arrangements for tests: song memory set up, the arrangement link at its stand-ins with a
// recorder of the calls the tests look at, and helpers that make tracks and parts with
// packed data.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/group_parts.h"
#include "services/memory.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song_fixture.h"

// Plain form of a packed event. The default comparison lets a test hold the result of events_of
// against the list it gave to make_data.
struct TestEvent {
    int32_t position; // ticks from the part start
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    bool operator==(const TestEvent&) const = default;
};

// What the stand-ins saw.
struct LinkRecorder {
    static inline std::vector<std::string> warnings;
    static inline std::vector<std::string> questions;
    // Returned for every question, so it has to be set before the code under test asks.
    static inline int16_t answer = 0;
    static inline bool running = false;
    static inline int32_t play_position = 0;
    static inline TrackRecord* next_part = nullptr;
    // One entry for each start_part_player call: the part and the position it was given.
    static inline std::vector<std::pair<TrackRecord*, int32_t>> chases;
    static inline std::vector<std::vector<uint8_t>> recorded;
    static inline std::vector<std::string> calls;
    // Static members outlive a test; without this the next one would find the warnings and chases
    // of the last.
    static void reset()
    {
        warnings.clear();
        questions.clear();
        answer = 0;
        running = false;
        play_position = 0;
        next_part = nullptr;
        chases.clear();
        recorded.clear();
        calls.clear();
    }
};

class ArrangementTest : public SongTest {
protected:
    void SetUp() override
    {
        SongTest::SetUp();
        LinkRecorder::reset();
        reset_arrangement_link();
        reset_track_template();
        slot_record_state = SlotRecordState{};
        // Each text is a T with its own message number, so a test compares a warning with
        // text(number) and does not depend on the wording.
        song_link.load_text_block = [](int32_t, std::vector<std::string>& texts) {
            for (int i = 0; i < 200; ++i) texts.push_back("T" + std::to_string(kSongMessageBlock + i));
            return true;
        };
        free_message_texts();
        arrangement_link.show_warning = [](const char* text) { LinkRecorder::warnings.emplace_back(text); };
        arrangement_link.ask = [](const char* q, const char*, const char*) {
            LinkRecorder::questions.emplace_back(q);
            return LinkRecorder::answer;
        };
        arrangement_link.clock_running = [] { return LinkRecorder::running; };
        arrangement_link.play_position = [] { return LinkRecorder::play_position; };
        arrangement_link.arrangement_next_part = [] { return LinkRecorder::next_part; };
        arrangement_link.set_arrangement_next_part = [](TrackRecord* p) { LinkRecorder::next_part = p; };
        arrangement_link.part_not_playing = [](TrackRecord*, TrackRecord*) { return true; };
        arrangement_link.start_part_player = [](TrackRecord* p, int32_t at, TrackRecord*) {
            LinkRecorder::chases.emplace_back(p, at);
        };
        reset_group_pool();
        reset_track_pool();
        current_arrangement = -1;
    }
    void TearDown() override
    {
        for (int16_t a = 0; a < kArrangements; ++a)
            if (arrangement_table.heads[a] != nullptr) {
                // A test may end with a record still marked as open in an editor; the mark is
                // taken off so that delete_arrangement meets none.
                for (TrackRecord* r = arrangement_table.heads[a]; r != nullptr; r = r->next)
                    r->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
                delete_arrangement(a);
            }
        Mfree(audio_arrangement);
        // The pointer is global and would dangle into the next test.
        audio_arrangement = nullptr;
        last_selected_arrangement = -1;
        free_message_texts();
        reset_arrangement_link();
        slot_record_state = SlotRecordState{};
        SongTest::TearDown();
    }

    // Packed data holding the events and the end record.
    static PackedEvent* make_data(const std::vector<TestEvent>& events)
    {
        PackedEvent* first = new_packed_stream(kPurposePartData);
        if (first == nullptr) return nullptr;
        PackedEvent* at = first;
        for (const TestEvent& e : events) {
            PackedEvent r{};
            r.data1 = e.data1;
            set_packed_position(r, e.position);
            r.status = e.status;
            r.data2 = e.data2;
            // put_packed answers where the next record goes; that place is carried along and
            // finally takes the end record. The events are stored in the order given, nothing here
            // sorts them.
            at = put_packed(at, r);
        }
        PackedEvent end{};
        set_end_record(end);
        put_packed(at, end);
        return first;
    }
    static std::vector<TestEvent> events_of(const PackedEvent* data)
    {
        std::vector<TestEvent> out;
        // Ends at the end record or at a null. Continuation records are passed over, so an event
        // with continuations gives one entry.
        for (auto* r = const_cast<PackedEvent*>(data); r != nullptr && !is_end_record(*r); r = packed_next(r))
            if (!is_continuation(*r)) out.push_back({packed_position(*r), r->status, r->data1, r->data2});
        return out;
    }
    // A track record of the class at the end of the arrangement's tracks.
    static TrackRecord* add_track(int16_t arrangement, uint8_t track_class, const char* name = "Track",
                                  int8_t channel = 0)
    {
        TrackRecord source = track_template;
        source.track_class = track_class;
        source.channel = channel;
        // Copies at most kTrackNameBytes - 1 characters, so the last byte of the field stays as
        // the template has it.
        std::strncpy(source.name, name, kTrackNameBytes - 1);
        // One past the present count: with two tracks the position asked for is 3.
        return new_track(&source, arrangement, static_cast<int16_t>(count_tracks(arrangement) + 1));
    }
    // A part of the track's class with its own data, placed on the track.
    static TrackRecord* add_part(int16_t arrangement, int16_t track, int32_t start, int32_t length,
                                 const std::vector<TestEvent>& events = {{0, 0x90, 60, 100}})
    {
        // The track must exist already, as its record is copied as the start of the part.
        TrackRecord* t = get_track(track, arrangement);
        TrackRecord* p = alloc_track();
        if (p == nullptr) return nullptr;
        *p = *t;
        // The copy brought the track's own links and extensions along. They are cleared so that
        // the part is in no list yet and the two records do not share one extension chain.
        p->next = p->prev = p->part_back = p->part_next = nullptr;
        p->extensions = nullptr;
        p->start = start;
        p->length = length;
        p->data = make_data(events);
        // The block of the first record is taken as the last one, which holds as long as the
        // events and the end record fit into one block.
        p->last_block = block_of_payload(p->data);
        if (!set_part_track(p, arrangement, track, start)) return nullptr;
        renumber_tracks(arrangement);
        return p;
    }
    static std::vector<TrackRecord*> track_parts(TrackRecord* track)
    {
        std::vector<TrackRecord*> out;
        for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next) out.push_back(p);
        return out;
    }
    static std::vector<TrackRecord*> chain_parts(int16_t arrangement)
    {
        std::vector<TrackRecord*> out;
        // The record with a null next is the end of the list and not a part, so it is left out.
        for (TrackRecord* p = first_part(arrangement); p != nullptr && p->next != nullptr; p = p->next)
            out.push_back(p);
        return out;
    }
    static std::string text(int32_t number) { return "T" + std::to_string(number); }
};
