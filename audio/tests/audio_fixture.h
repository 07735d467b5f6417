#pragma once
// Audio data for tests: the song model's arrangements (song/tests), an audio device with key 6
// at 44100 Hz whose handler records the messages it gets, audio tracks and parts holding
// audio events, and a tempo map built from a list of tempo changes. Everything the audio
// library keeps is released after each test.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/audio_data_layer.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/pool/audio_records.h"
#include "audio/tracks/channel_records.h"
#include "audio/tracks/channel_usage.h"
#include "audio/tracks/envelope_players.h"
#include "audio/tracks/play_lists.h"
#include "audio/pool/segment_ids.h"
#include "audio/recording/record_paths.h"
#include "audio/system/audio_engine_calls.h"
#include "audio/system/tick_conversion.h"
#include "audio/system/time_converter.h"
#include "shell/devices/device_registry.h"
#include "shell/dialogs/question_boxes.h"
#include "song/time/bar_position.h"
#include "song/model/edit_slots.h"
#include "song/time/tempo_map.h"
#include "song/tests/arrangement_fixture.h"

struct SentMessage {
    int16_t code;
    void* file;
    int32_t value;   // 307: the changed flag
};

// One audio event as the tests write it into a part.
struct AudioRef {
    int32_t position;     // ticks from the part start
    int16_t id;
    uint8_t channel = 0;  // channel byte
    uint8_t cont0 = 0x80; // continuation byte 0
    uint16_t length = 0;  // length field
    uint8_t byte4 = 0;
    uint8_t offset = 0;   // time offset bits 0-7
};

// Audio texts read as their own numbers, so that a test can tell which text was shown.
inline const char* numbered_audio_text(int32_t n)
{
    static std::map<int32_t, std::string> texts;
    return texts.emplace(n, std::to_string(n)).first->second.c_str();
}

class AudioTest : public ArrangementTest {
protected:
    static inline std::vector<SentMessage> sent;
    static inline int32_t answer_open = 1;
    int16_t overviews_before_ = 1;

    void SetUp() override
    {
        ArrangementTest::SetUp();
        overviews_before_ = overviews_enabled();   // tests switch it; it goes back as it was
        // The audio file texts load once: a test that ran without the language module left them empty.
        free_audio_file_texts();
        reset_song_time();
        master_track_switch = 1;
        reset_audio_links();
        reset_device_registry_links();
        sent.clear();
        answer_open = 1;
        audio_list_changed = 0;
        DeviceRecord t{};
        t.key = kAudioDeviceKey;
        t.sampleRate = 44100;
        t.handler = [](DeviceMessage* m) -> int32_t {
            sent.push_back({m->code, arg_pointer(*m, 0), arg16(*m, 4)});
            if (m->code == kMsgOpenInEngine) return answer_open;
            if (m->code == kMsgPathFileName) tname_set_text(static_cast<TName*>(arg_pointer(*m, 8)), "Take");
            if (m->code == kMsgSongChanged) return 1;
            return 0;
        };
        std::strcpy(t.name, "Audio");
        device = create_device(t);
        for (int i = 0; i < 128; ++i) device->mapB[i] = static_cast<uint8_t>(i & 31);
    }
    void TearDown() override
    {
        // The envelope curves live in the song's blocks, which go with the fixture.
        clear_play_table();
        free_channel_converters();
        free_channel_usage();   // the usage of the arrangements that go with the fixture
        while (get_audio_file_list() != nullptr) delete_audio_file_and_segments(get_audio_file_list());
        flush_audio_list_nodes();
        free_play_list_nodes();
        free_audio_channels();
        reset_segment_ids();
        free_audio_record_stores();
        free_devices();
        reset_audio_links();
        forget_recorded_files();
        set_overviews_enabled(overviews_before_);
        current_arrangement = -1;
        ArrangementTest::TearDown();
        reset_song_time();
    }

    // A recording and a mixdown remember their files for the purge at the song's clearing,
    // which asks in a box after a recording: the next test's clearing would wait there for
    // an answer. The list is emptied with "Keep" and the engine releasing nothing, so that
    // no file is deleted through an engine that is gone (the test's folder goes anyway).
    static void forget_recorded_files()
    {
        const auto release = audio_engine.SM_releaseFile;
        audio_engine.SM_releaseFile = [] { return int32_t{0}; };
        set_question_responder([](int16_t, const std::string&, const std::string (&)[3]) { return int16_t{1}; });
        purge_recorded_files();
        set_question_responder({});
        audio_engine.SM_releaseFile = release;
    }

    // Arrangement 0, current, with its map of tempo changes (position, bpm x 1000).
    static void use_tempo_map(const std::vector<std::pair<int32_t, int32_t>>& tempos)
    {
        if (arrangement_table.heads[0] == nullptr) {
            ASSERT_EQ(create_arrangement(0), 1);
        }
        current_arrangement = 0;
        if (arrangement_table.tempo_maps[0] != nullptr) free_tempo_map(0);
        ASSERT_EQ(create_tempo_map(0), 1);
        auto* place = reinterpret_cast<TempoMapRecord*>(arrangement_table.tempo_maps[0]);
        for (const auto& [position, tempo] : tempos) {
            EventNode node{};
            node.next = &node;
            node.position = position;
            node.status = kMapTempo;
            set_node_tempo(node, tempo);
            place = node_to_map_record(&node, place);
        }
        EventNode tail{};
        node_to_map_record(&tail, place);
        shared_time_converter().dropCache();
    }

    // A file of the audio device with one whole-file segment.
    static AudioSegment* file_with_segment(int32_t length, const char* name = "Take", bool stereo = false)
    {
        static char buffer[261] = "C:\\audio\\Take.wav";
        DevicePath path{find_device(kAudioDeviceKey), buffer};
        AudioSegment* s = create_audio_file_with_segment(kAudioDeviceKey, length, &path, 1, stereo ? 1 : 0);
        if (s != nullptr && std::strcmp(name, "Take") != 0) set_audio_file_name(s->file, name);
        return s;
    }

    // Packed audio events (main, time record on locked parts, continuation, end record).
    static PackedEvent* audio_data(const std::vector<AudioRef>& events, bool locked = false)
    {
        PackedEvent* first = new_packed_stream(kPurposePartData);
        PackedEvent* at = first;
        for (const AudioRef& e : events) {
            PackedEvent m{};
            m.data1 = e.channel;
            set_packed_position(m, e.position);
            m.status = kAudioStatus;
            m.data2 = static_cast<uint8_t>((e.id >> 8) & 0x7F);
            at = put_packed(at, m);
            if (locked) {
                PackedEvent t{};
                t.data1 = 0x80;
                at = put_packed(at, t);
            }
            PackedEvent c{};
            c.data1 = e.cont0;
            c.position[0] = static_cast<uint8_t>(e.id);
            c.position[1] = static_cast<uint8_t>(e.length);
            c.position[2] = static_cast<uint8_t>(e.length >> 8);
            c.status = e.byte4;
            c.data2 = e.offset;
            at = put_packed(at, c);
        }
        PackedEvent end{};
        set_end_record(end);
        put_packed(at, end);
        return first;
    }

    // An audio track (channel given) in arrangement 0, made current.
    static TrackRecord* audio_track(int8_t channel = 0)
    {
        if (arrangement_table.heads[0] == nullptr) {
            EXPECT_EQ(create_arrangement(0), 1);
        }
        current_arrangement = 0;
        TrackRecord* t = add_track(0, kTrackClassAudio, "Audio", channel);
        t->device = kAudioDeviceKey;
        return t;
    }
    static TrackRecord* audio_part(TrackRecord* track, int32_t start, int32_t length, const std::vector<AudioRef>& events,
                                   bool locked = false)
    {
        TrackRecord* p = add_part(0, track->track_number, start, length, {});
        free_packed_data(block_of_payload(p->data));
        p->data = audio_data(events, locked);
        p->last_block = block_of_payload(p->data);
        p->device = kAudioDeviceKey;
        if (locked) p->flags88 |= kRecordTimeLocked;
        return p;
    }

    // The audio event list as (position, segment id, owner) triples.
    struct ListEntry {
        int32_t position;
        int16_t id;
        TrackRecord* part;
        bool operator==(const ListEntry&) const = default;
    };
    static std::vector<ListEntry> audio_list()
    {
        std::vector<ListEntry> out;
        EventNode* tail = get_list_tail(kRecordList);
        for (EventNode* n = get_edit_list(kRecordList)->next; n != tail; n = n->next)
            out.push_back({n->position, node_segment_id(n), n->part});
        return out;
    }
    // The part's audio events as (relative position, id).
    static std::vector<std::pair<int32_t, int16_t>> part_events(TrackRecord* part)
    {
        std::vector<std::pair<int32_t, int16_t>> out;
        for (PackedEvent* r = find_packed_event_by_status(part->data, kAudioStatus); r != nullptr;
             r = find_packed_event_by_status(packed_next(r), kAudioStatus))
            out.emplace_back(packed_position(*r), get_event_segment_id(r, part));
        return out;
    }
    static int count_sent(int16_t code)
    {
        int n = 0;
        for (const SentMessage& m : sent) n += m.code == code ? 1 : 0;
        return n;
    }

    DeviceRecord* device = nullptr;
};
