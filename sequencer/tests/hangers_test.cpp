// Mix automation hangers: the event forms, the parameter messages, the players' output of
// automation events, and the recording of values with Last Mix.

#include "sequencer/hangers.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sequencer/engine_startup.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/midi_output.h"
#include "sequencer/players.h"
#include "sequencer/port_services.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/tests/hanger_fixture.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "shell/commands/clipboards.h"
#include "shell/start/shell_state.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/records.h"

namespace hangers_test {

using namespace seq_test;
using namespace hanger_test;

// ---- the hanger itself

class HangerTest : public SongMemoryTest {
protected:
    // The test links go in before the hangers are made, and the song memory comes before both
    // because the hangers live in it.
    void SetUp() override
    {
        SongMemoryTest::SetUp();
        install_test_links();
        init_hangers();
    }
    void TearDown() override
    {
        SongMemoryTest::TearDown();   // the song engine's memory takes the hangers with it
        reset_hanger_links();
        // The maps hold pointers to columns owned by a test's own TestMap, which does not outlive
        // the test, so every entry is emptied.
        for (MixerMap& m : mixer_maps) m = MixerMap{};
    }
};

// The plain hangers exist as soon as init_hangers has run, each with parameters 0 to 127. The
// Audio Mix slot stays empty until createAudioMixHanger fills it.
TEST_F(HangerTest, PlainHangersAnswerForTheirHundredAndTwentyEightParameters)
{
    for (int16_t id = 0; id < kPlainHangers; ++id) {
        ASSERT_NE(hangerTable[id], nullptr) << id;
        EXPECT_EQ(hangerTable[id]->id, id);
        EXPECT_EQ(hangerParamCounts[id], 128);
    }
    EXPECT_EQ(hangerTable[kAudioMixHangerId], nullptr);
    Hanger* h = hangerTable[3];
    for (const auto& [parameter, valid] : std::vector<std::pair<int32_t, bool>>{{0, true}, {127, true}, {128, false},
                                                                                 {200, false}, {-1, false}}) {
        EXPECT_EQ(h->isValidParameter(parameter), valid) << parameter;
        EXPECT_FALSE(h->isTouched(parameter)) << parameter;
    }
    EXPECT_FALSE(h->needsLatencyCompensation());
    EXPECT_EQ(h->eventStatus(), 0x60);
    // Without a map there are no names to look up: the call answers 0 and still leaves a readable
    // text in the buffer.
    char name[kParameterNameBytes] = {};
    EXPECT_EQ(h->parameterName(name, 1, 2), 0);
    EXPECT_STREQ(name, "Error");

    destroyHangers();
    for (Hanger* slot : hangerTable) EXPECT_EQ(slot, nullptr);
}

TEST_F(HangerTest, EventFormsRoundTripFourteenBitParametersAndThirtyTwoBitValues)
{
    Hanger* h = hangerTable[0];
    // The parameters straddle the seven-bit boundary (127, 128) and end at the largest 14-bit
    // number; the values include both signed extremes, so a lost sign or a dropped high byte would
    // show.
    for (const int32_t parameter : {0, 1, 127, 128, 1000, 16383}) {
        for (const int32_t value : {0, 300, -1, 0x7FFFFFFF, static_cast<int32_t>(0x80000000u)}) {
            EventNode node{};
            h->writeNodeId(parameter, &node);
            h->writeNodeValue(value, &node);
            EXPECT_EQ(node.status, 0x60);
            EXPECT_EQ(h->idOfNode(&node), parameter);
            EXPECT_EQ(h->valueOfNode(&node), value);
            PackedEvent records[2] = {};
            h->writePackedId(parameter, &records[0]);
            h->writePackedValue(value, &records[1]);
            EXPECT_EQ(records[0].status, 0x60);
            EXPECT_EQ(h->idOfPacked(&records[0]), parameter);
            EXPECT_EQ(h->valueOfPacked(&records[1]), value);
        }
    }
    EventNode node{};
    // The number is kept in two seven-bit halves, low half in data 1: 1000 = 7 * 128 + 104.
    h->writeNodeId(1000, &node);
    EXPECT_EQ(node.data1, 104);
    EXPECT_EQ(node.data2, 7);
    // A flag bit in a packed record's data 2 is not part of the number.
    PackedEvent r{};
    h->writePackedId(1000, &r);
    // Data 2 becomes 0x87 here, and the reader has to mask it back to 7 to arrive at 1000 again.
    r.data2 |= 0x80;
    EXPECT_EQ(h->idOfPacked(&r), 1000);
}

TEST_F(HangerTest, MessagesCarryTheHangerIdAndTheValueInTheirForm)
{
    uint8_t m[kHangerMessageBytes];
    // The map-less form carries the parameter from byte 4 and the value from byte 8 as plain
    // bytes, low one first: 300 is 0x012C, hence 2C 01. The answer 0 tells it apart from the
    // routed form.
    EXPECT_EQ(hangerTable[3]->buildMessage(m, 5, 300), 0);
    EXPECT_EQ(std::vector<uint8_t>(m, m + 16), (std::vector<uint8_t>{0xF0, 0x6E, 0x03, 0x00, 0x05, 0x00, 0x00, 0x00,
                                                                      0x2C, 0x01, 0x00, 0x00, 0xF7, 0x00, 0x00, 0x00}));

    TestMap map(4);
    Hanger* mix = createAudioMixHanger(map.columns.data(), kAudioMixHangerId, 4);
    ASSERT_NE(mix, nullptr);
    EXPECT_STREQ(mix->name, "Audio Mix");
    EXPECT_EQ(mixer_maps[8].columns, map.columns.data());
    EXPECT_EQ(hangerParamCounts[8], 4);
    EXPECT_EQ(createAudioMixHanger(nullptr, kAudioMixHangerId, 9), mix) << "the id already has its hanger";
    // The mapped form copies the parameter's template, puts the message id and hanger id over
    // bytes 1 and 2, and writes the value in seven-bit groups from the column's offset. 0x1FFFFF
    // is 21 one bits, so it fills all three bytes with 7F.
    EXPECT_EQ(mix->buildMessage(m, 2, 0x1FFFFF), kHangerRoute);
    EXPECT_EQ(std::vector<uint8_t>(m, m + 16), (std::vector<uint8_t>{0xF0, 0x6E, 0x08, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0,
                                                                      0x7F, 0x7F, 0x7F, 0xF7}));
    EXPECT_EQ(map.templates[2][1], 0x27) << "the template stays as it was";
    // Beyond the count a mapped hanger falls back to the map-less form.
    EXPECT_EQ(mix->buildMessage(m, 4, 1), 0);
    EXPECT_EQ(m[0], 0xF0);
    EXPECT_EQ(m[12], 0xF7);
    // A damaged value offset writes nothing outside the message nor over the hanger's id.
    for (const uint8_t offset : {uint8_t{14}, uint8_t{1}}) {
        // A three-byte value at offset 14 would cover the closing F7 at 15 and run on to byte 16;
        // at offset 1 it would cover both id bytes. The message is still built and routed in both
        // cases.
        map.columns[1].valueOffset = offset;
        EXPECT_EQ(mix->buildMessage(m, 1, 0x7F7F), kHangerRoute);
        EXPECT_EQ(m[1], kHangerMessageId) << int(offset);
        EXPECT_EQ(m[2], 8) << int(offset);
        EXPECT_EQ(m[15], 0xF7) << int(offset);
    }
}

TEST_F(HangerTest, IdsAreTakenFreshOrReplaceTheOlderHangerAndAreGivenBackAtDestruction)
{
    TestMap map(2);
    // An id of -1 asks for a free one. The table keeps the hanger under the id it was given.
    auto* first = new Hanger(-1, "Plug", 2, map.columns.data());
    ASSERT_TRUE(first->ok());
    EXPECT_EQ(first->id, 9) << "the first id from 9 on without a map";
    EXPECT_EQ(hangerTable[9], first);
    EXPECT_STREQ(first->name, "Plug");
    auto* second = new Hanger(-1, "Other", 2, nullptr);
    EXPECT_EQ(second->id, 10);
    // Taking an occupied id destroys the hanger that held it, so first must not be used after this
    // line. The map goes with it: the new hanger passed none, and the slot's columns become null.
    auto* replacing = new Hanger(9, "New", 3, nullptr);
    EXPECT_EQ(hangerTable[9], replacing) << "the older hanger of the id is gone";
    EXPECT_EQ(hangerParamCounts[9], 3);
    EXPECT_EQ(mixer_maps[9].columns, nullptr);
    delete replacing;
    EXPECT_EQ(hangerTable[9], nullptr);
    EXPECT_EQ(hangerParamCounts[9], 0);
    // With every id taken a hanger cannot be made.
    std::vector<Hanger*> made;
    // The loop runs until a hanger reports that it got no id. That one is in no table slot and has
    // to be deleted here; the others stay with the table.
    for (int i = 0; i < kHangerIds; ++i) {
        auto* h = new Hanger(-1, "", 1, map.columns.data());
        if (!h->ok()) {
            delete h;
            break;
        }
        made.push_back(h);
    }
    // Ten ids cannot be handed out: 0 to 8, which lie below the search's start, and 10, which
    // second still holds. That leaves 256 - 10 = 246.
    EXPECT_EQ(made.size(), size_t(kHangerIds - 10)) << "ids 9 and 11..255";
    EXPECT_EQ(hangerTable[10], second);
}

TEST_F(HangerTest, ValueCachesReplayWhatWasStored)
{
    TestMap map(4);
    Hanger* mix = createAudioMixHanger(map.columns.data(), kAudioMixHangerId, 4);
    // The cache starts empty, so the replay can only produce what this test stores.
    mix->resetValues();
    mix->storeValue(1, 10);
    mix->storeValue(3, 30);
    mix->storeValue(4, 40);    // beyond the count: ignored
    mix->storeValue(-1, 50);
    // Replaying sends the stored values to the audio mixer link in the chase form, and parameters
    // without a stored value send nothing: 1 and 3 arrive, 0 and 2 do not.
    mix->replayValues();
    ASSERT_EQ(applied().size(), 2u);
    EXPECT_EQ(applied()[0].parameter, 1);
    EXPECT_EQ(applied()[0].value, 10);
    EXPECT_TRUE(applied()[0].chase);
    EXPECT_EQ(applied()[1].parameter, 3);
    mix->resetValues();
    applied().clear();
    mix->replayValues();
    EXPECT_TRUE(applied().empty());
    // A map-less hanger's tree stays empty: nothing to replay, nothing breaks.
    hangerTable[2]->resetValues();
    hangerTable[2]->storeValue(5, 5);
    hangerTable[2]->replayValues();
}

TEST_F(HangerTest, HangerOutputTurnsAnEventIntoItsMessageOrSkipsIt)
{
    TestMap map(4);
    Hanger* mix = createAudioMixHanger(map.columns.data(), kAudioMixHangerId, 4);
    map.columns[2].flags = 0x40;   // not usable
    TrackRecord track{};
    // On a track of this class the pan field holds the hanger's id, which is why each case below
    // sets it.
    track.track_class = kTrackClassDeviceMixer;

    struct Case {
        int8_t hanger;
        int32_t parameter;
        int16_t answer;
        bool skipped;
        uint8_t port;
    };
    // In order: a usable audio mix parameter, one flagged unusable, one beyond the count, a valid
    // and an invalid plain parameter, and an id without a hanger. A refused event is marked to be
    // skipped and answers 0.
    const std::vector<Case> cases{
        {8, 1, 1, false, 0xFE},  {8, 2, 0, true, 0xFE},  {8, 4, 0, true, 0x00},
        {3, 127, 1, false, 0x00}, {3, 200, 0, true, 0x00}, {20, 1, 0, true, 0x55},
    };
    for (const Case& c : cases) {
        track.pan = c.hanger;
        PlayEvent ev{};
        // The port and end are preset to odd values so that a write shows. Port 0x55 survives only
        // in the case without a hanger, while a successful event has its end set to 0.
        ev.port = 0x55;
        ev.end = 99;
        EXPECT_EQ(hanger_output(&ev, &track, c.parameter, 77), c.answer) << int(c.hanger) << " " << c.parameter;
        EXPECT_EQ((ev.eventFlags & kEventSkip) != 0, c.skipped) << int(c.hanger) << " " << c.parameter;
        EXPECT_EQ(ev.port, c.port) << int(c.hanger) << " " << c.parameter;
        if (c.answer == 1) {
            EXPECT_EQ(ev.status, kHangerMessageStatus);
            EXPECT_EQ(ev.end, 0);
            ASSERT_NE(ev.object, nullptr);
            EXPECT_EQ(static_cast<const uint8_t*>(ev.object)[1], kHangerMessageId);
        }
    }
    // The plain hangers answer false to the same question.
    EXPECT_TRUE(mix->needsLatencyCompensation());
}

TEST_F(HangerTest, APortFeMessageReachesTheHangerOfItsThirdByteOnly)
{
    TestMap map(4);
    createAudioMixHanger(map.columns.data(), kAudioMixHangerId, 4);
    BlockCatcher catcher;
    uint8_t m[kHangerMessageBytes];
    // The value takes the seven-bit form on the way and is put together again by the capture: 1234
    // = 9 * 128 + 82, so bytes 12 and 13 hold 82 and 9.
    hangerTable[8]->buildMessage(m, 3, 1234);
    EXPECT_EQ(send_sysex(kNoPort, m, 0, 0), 1);
    ASSERT_EQ(applied().size(), 1u);
    EXPECT_EQ(applied()[0].parameter, 3);
    EXPECT_EQ(applied()[0].value, 1234);
    EXPECT_FALSE(applied()[0].chase);
    // Byte 2 alone selects the hanger. With an id nobody holds the send answers 0, and the list of
    // applied messages does not grow.
    m[2] = 40;   // no hanger 40
    EXPECT_EQ(send_sysex(kNoPort, m, 0, 0), 0);
    EXPECT_EQ(applied().size(), 1u);
    EXPECT_TRUE(caught_blocks().empty()) << "nothing goes to a port";
}

TEST_F(HangerTest, TheChaseRouteTakesAudioMixerParametersOnly)
{
    TestMap map(4);
    // Three conditions are told apart: the hanger must exist, the parameter must lie below its
    // count (4 fails), and its column must have the audio mixer's port (3 fails).
    map.columns[3].port = 0;   // not routed to the audio mixer
    EXPECT_FALSE(is_audio_mix_parameter(1)) << "no Audio Mix hanger yet";
    createAudioMixHanger(map.columns.data(), kAudioMixHangerId, 4);
    EXPECT_TRUE(is_audio_mix_parameter(1));
    EXPECT_FALSE(is_audio_mix_parameter(3));
    EXPECT_FALSE(is_audio_mix_parameter(4));
    // This route marks the message as a chase, unlike the same kind of message sent through
    // send_sysex.
    apply_audio_mix_parameter(1, 500);
    ASSERT_EQ(applied().size(), 1u);
    EXPECT_EQ(applied()[0].value, 500);
    EXPECT_TRUE(applied()[0].chase);
}

// ---- recording

class RecordingTest : public HangerTest {
protected:
    // Recording needs a current arrangement to find or make its track in. The transport starts out
    // stopped, since a running one changes how values at one position combine; its former state is
    // put back at the end.
    void SetUp() override
    {
        HangerTest::SetUp();
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
        saved_running_ = time_record_now().running;
        time_record_now().running = 0;
        mix_ = createAudioMixHanger(map_.columns.data(), kAudioMixHangerId, 4);
        ASSERT_NE(mix_, nullptr);
    }
    void TearDown() override
    {
        time_record_now().running = saved_running_;
        // Clipboard 0 can still hold the pass offered as Last Mix, so it is emptied while the
        // arrangement and the song memory still exist. The base class takes the memory away last.
        clip_clear(0);
        delete_arrangement(0);
        current_arrangement = -1;
        HangerTest::TearDown();
    }
    TrackRecord* add_midi_part(int32_t start, int32_t length)
    {
        // The part gets a new MIDI track of its own, numbered one past the present count, so each
        // call also moves the end of the track list.
        TrackRecord source = track_template;
        source.track_class = kTrackClassMidi;
        clear_settings(source);
        TrackRecord* t = new_track(&source, 0, static_cast<int16_t>(count_tracks(0) + 1));
        TrackRecord* p = alloc_track();
        *p = *t;
        // The part began as a copy of its track's record, so it also copied the track's links and
        // extensions. They are cleared before set_part_track links it in; otherwise it would point
        // into the track's lists.
        p->next = p->prev = p->part_back = p->part_next = nullptr;
        p->extensions = nullptr;
        p->start = start;
        p->length = length;
        // The empty stream belongs to this part alone, and last_block has to name the block that
        // holds it.
        p->data = pack({});
        p->last_block = block_of_payload(p->data);
        EXPECT_EQ(set_part_track(p, 0, t->track_number, start), 1);
        return p;
    }
    // The slot's automation events that still count as values.
    std::vector<AutoEv> slot_events(Hanger* h) const
    {
        std::vector<AutoEv> out;
        EventNode* head = get_edit_list(h->recordSlot);
        // The list has a head and a tail record that carry no events: the walk starts behind the
        // head and stops at the node without a successor. Overwritten nodes stay in the list, so
        // they are filtered by their flag.
        for (EventNode* n = head->next; n != nullptr && n->next != nullptr; n = n->next)
            if ((n->flags & kNodeOverwritten) == 0 && n->status == 0x60)
                out.push_back({n->position, h->idOfNode(n), h->valueOfNode(n)});
        return out;
    }
    TrackRecord* mix_track() const
    {
        // Tracks are walked up to the tail record or the first record that has a part_back link.
        // The first track of the mixer class is returned, whichever hanger it belongs to.
        for (TrackRecord* t = arrangement_table.heads[0]->next; t->next != nullptr && t->part_back == nullptr; t = t->next)
            if (t->track_class == kTrackClassDeviceMixer) return t;
        return nullptr;
    }
    TestMap map_{4};
    Hanger* mix_ = nullptr;
    int16_t saved_running_ = 0;
};

TEST_F(RecordingTest, ASongWithoutAMixTrackGetsOneAtTheEndWithALongEmptyPart)
{
    const TrackRecord* keys = add_midi_part(0, 768);
    // beginRecording answers 0 when it cannot start, 1 when the part already has events and 2 when
    // it is empty.
    ASSERT_EQ(mix_->beginRecording(map_.columns.data()), 2) << "its part is empty";
    TrackRecord* track = mix_track();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->track_number, keys->track_number + 1) << "after the last track";
    EXPECT_EQ(track->pan, 8);
    EXPECT_STREQ(track->name, "Audio Mix");
    ASSERT_NE(track->part_next, nullptr);
    EXPECT_EQ(track->part_next->start, 0);
    // The song ends at tick 768, below the least length, so the part gets that least length
    // instead.
    EXPECT_EQ(track->part_next->length, 153600);
    EXPECT_EQ(mix_->recordTrack, track);
    EXPECT_GE(mix_->recordSlot, 0);
    EXPECT_EQ(edit_slot_users(mix_->recordSlot), 1);
    ASSERT_EQ(mix_->endRecording(0), 1);
    EXPECT_EQ(mix_->recordSlot, -1);
    EXPECT_EQ(mix_->recordTrack, nullptr);

    // The same track is found again; a song longer than the least length gives its end.
    const int16_t tracks = count_tracks(0);
    EXPECT_EQ(findOrCreateMixTrack(8, "Audio Mix"), track);
    EXPECT_EQ(count_tracks(0), tracks);
    // This hanger lives on the stack and gives its id back at the end of the test, before the
    // fixture tears the table down.
    Hanger other(12, "Other Mix", 4, nullptr);
    add_midi_part(1000, 200000);
    TrackRecord* made = findOrCreateMixTrack(12, "Other Mix");
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, track);
    // The new MIDI part ends at 1000 + 200000 = 201000, which is beyond 153600 and therefore sets
    // the length.
    EXPECT_EQ(made->part_next->length, 201000);
    current_arrangement = -1;
    EXPECT_EQ(findOrCreateMixTrack(8, "Audio Mix"), nullptr);
    EXPECT_EQ(mix_->beginRecording(map_.columns.data()), 0);
    EXPECT_EQ(mix_->recordSlot, -1);
}

// Each row records its values at the same tick on the same parameter. The plain hanger replaces
// while stopped and adds while playing; the audio mix hanger replaces in both states, unless
// low-bit matching is on and the low bits differ.
TEST_F(RecordingTest, ValuesAtOnePositionReplaceOrAddByTheHangersRules)
{
    Hanger plain(10, "Plain", 4, nullptr);
    struct Case {
        const char* name;
        Hanger* hanger;
        bool playing;
        uint8_t matchLowBits;
        std::vector<int32_t> values;    // recorded one after the other at tick 960
        std::vector<int32_t> expected;  // the values at 960 afterwards
    };
    const std::vector<Case> cases{
        {"stopped, base", &plain, false, 0, {100, 200}, {200}},
        {"playing, base", &plain, true, 0, {100, 200}, {100, 200}},
        {"stopped, audio mix", mix_, false, 0, {100, 200}, {200}},
        {"playing, audio mix", mix_, true, 0, {100, 200}, {200}},
        {"low bits differ", mix_, true, 1, {0x41, 0x42}, {0x41, 0x42}},
        {"low bits equal", mix_, false, 1, {0x41, 0x01}, {0x01}},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.hanger->beginRecording(c.hanger == mix_ ? map_.columns.data() : nullptr), 0) << c.name;
        time_record_now().running = c.playing ? 1 : 0;
        // The fifth argument is 0, so no start value is added at tick 0 and the slot holds only
        // events at 960.
        for (int32_t v : c.values) EXPECT_EQ(c.hanger->recordValue(960, 1, v, 0, 0, c.matchLowBits), 1) << c.name;
        time_record_now().running = 0;
        std::vector<AutoEv> want;
        for (int32_t v : c.expected) want.push_back({960, 1, v});
        EXPECT_EQ(slot_events(c.hanger), want) << c.name;
        // An argument of 1 drops the pass instead of storing it. The next row therefore starts
        // without the values of this one.
        EXPECT_EQ(c.hanger->endRecording(1), 1) << c.name;
    }
}

TEST_F(RecordingTest, RecordedValuesGoIntoTheTrackWithAStartValueAndInvalidOnesAreRefused)
{
    map_.columns[3].message = nullptr;   // no template: unusable from the first recording on
    EXPECT_TRUE(mix_->isValidParameter(3));
    // Starting a recording is what checks the columns: parameter 3 counts as valid before this
    // call and as invalid after it.
    ASSERT_EQ(mix_->beginRecording(map_.columns.data()), 2);
    EXPECT_FALSE(mix_->isValidParameter(3));
    EXPECT_EQ(mix_->recordValue(500, 3, 1, 0, 1, 0), 0);
    EXPECT_EQ(mix_->recordValue(500, 4, 1, 0, 1, 0), 0) << "beyond the count";
    EXPECT_EQ(mix_->recordValue(-5, 1, 1, 0, 1, 0), 0) << "before the part";
    // With the fifth argument set, a parameter's first value is also written at the part's start,
    // giving {0, 1, 70}. The next value at 900 adds no second one, and parameter 2, recorded
    // without it, gets none.
    EXPECT_EQ(mix_->recordValue(500, 1, 70, 0, 1, 0), 1);
    EXPECT_EQ(mix_->recordValue(900, 1, 80, 0, 1, 0), 1);
    EXPECT_EQ(mix_->recordValue(700, 2, 5, 0, 0, 0), 1);
    // The slot is ordered by position, not by recording time: 700 was recorded after 900 and comes
    // before it.
    EXPECT_EQ(slot_events(mix_), (std::vector<AutoEv>{{0, 1, 70}, {500, 1, 70}, {700, 2, 5}, {900, 1, 80}}));
    // The track is remembered first because endRecording sets recordTrack back to null.
    TrackRecord* track = mix_->recordTrack;
    ASSERT_EQ(mix_->endRecording(0), 1);
    EXPECT_EQ(read_automation(mix_, track->part_next->data),
              (std::vector<AutoEv>{{0, 1, 70}, {500, 1, 70}, {700, 2, 5}, {900, 1, 80}}));
    // A second pass starts on the stored events.
    ASSERT_EQ(mix_->beginRecording(map_.columns.data()), 1);
    EXPECT_EQ(slot_events(mix_).size(), 4u);
    EXPECT_EQ(mix_->endRecording(0), 1);
}

// The offer's life is followed through its three ends: committing the pass, undoing it, and losing
// the clipboard. After each of them lastMixPending is 0.
TEST_F(RecordingTest, LastMixIsOfferedByTheFirstNewEventAndUndoesThePass)
{
    ASSERT_EQ(audioMixBeginRecording(map_.columns.data()), 2);
    TrackRecord* track = mix_->recordTrack;
    // audioMixRecord takes values only for a touched parameter. A refused value makes no offer
    // either.
    EXPECT_EQ(audioMixRecord(100, 1, 5, 0, 0), 0) << "not touched";
    EXPECT_EQ(lastMixPending, 0);
    EXPECT_EQ(audioMixTouch(1, 1), 1);
    EXPECT_TRUE(mix_->isTouched(1));
    EXPECT_EQ(audioMixRecord(100, 1, 5, 0, 0), 1);
    EXPECT_EQ(audioMixRecord(200, 1, 6, 0, 0), 1);
    EXPECT_EQ(lastMixPending, 1);
    EXPECT_EQ(internal_clipboard(0).kind, 4);
    EXPECT_EQ(menu_calls(), (std::vector<MenuCall>{{"Last Mix", 1}})) << "offered once";
    EXPECT_TRUE(undo_enabled());

    // Commit the pass, record another one, then take that one back.
    EXPECT_EQ(audioMixEndRecording(0), 1);
    EXPECT_EQ(lastMixPending, 0);
    EXPECT_EQ(menu_calls().back(), (MenuCall{"", 2}));
    EXPECT_FALSE(undo_enabled());
    const std::vector<AutoEv> kept{{0, 1, 5}, {100, 1, 5}, {200, 1, 6}};
    EXPECT_EQ(read_automation(mix_, track->part_next->data), kept);
    ASSERT_EQ(audioMixBeginRecording(map_.columns.data()), 1);
    // The touch does not outlast a recording, so it is made again for this pass.
    audioMixTouch(1, 1);
    EXPECT_EQ(audioMixRecord(300, 1, 9, 0, 0), 1);
    EXPECT_EQ(lastMixPending, 1);
    // Undo brings the slot back to what it held when this pass began: the event at 300 goes, the
    // three stored ones stay, and the slot remains open.
    EXPECT_EQ(audioMixUndoLastMix(), 1);
    EXPECT_EQ(lastMixPending, 0);
    EXPECT_FALSE(undo_enabled());
    EXPECT_GE(mix_->recordSlot, 0) << "recording goes on";
    EXPECT_EQ(slot_events(mix_), kept);
    EXPECT_EQ(audioMixUndoLastMix(), 0) << "nothing left to undo";
    EXPECT_EQ(audioMixEndRecording(0), 1);
    EXPECT_EQ(read_automation(mix_, track->part_next->data), kept);

    // Other content in clipboard 0 withdraws the offer.
    ASSERT_EQ(audioMixBeginRecording(map_.columns.data()), 1);
    audioMixTouch(2, 1);
    EXPECT_EQ(audioMixRecord(400, 2, 1, 0, 0), 1);
    EXPECT_EQ(lastMixPending, 1);
    // The undo data lives in clipboard 0, so clearing it leaves nothing to restore and the next
    // undo answers 0.
    clip_clear(0);
    EXPECT_EQ(lastMixPending, 0);
    EXPECT_EQ(audioMixUndoLastMix(), 0);
    EXPECT_EQ(audioMixEndRecording(1), 1);
}

TEST_F(RecordingTest, EntryPointsWithoutTheAudioMixHangerDoNothing)
{
    // From here on mix_ no longer points to a living hanger, so the test goes through the free
    // functions alone. Each has to find the missing table entry and answer 0.
    destroyHangers();
    EXPECT_EQ(audioMixBeginRecording(map_.columns.data()), 0);
    EXPECT_EQ(audioMixRecord(0, 1, 1, 0, 0), 0);
    EXPECT_EQ(audioMixTouch(1, 1), 0);
    EXPECT_EQ(audioMixEndRecording(0), 0);
    EXPECT_EQ(audioMixMergeRecording(), 0);
    EXPECT_EQ(audioMixUndoLastMix(), 0);
    EXPECT_EQ(mix_track(), nullptr);
}

TEST_F(RecordingTest, GrabbingAControlWhilePlayingOverwritesWhatWasHeardSinceTheDelay)
{
    // The events are placed around the span that the touch will clear: before it, inside it,
    // inside it but on another parameter, at its end, and after it.
    ASSERT_EQ(mix_->beginRecording(map_.columns.data()), 2);
    for (const auto& [position, parameter] : std::vector<std::pair<int32_t, int32_t>>{
             {900, 1}, {950, 1}, {960, 2}, {1000, 1}, {1010, 1}})
        ASSERT_EQ(mix_->recordValue(position, parameter, 7, 0, 0, 0), 1);
    TmTimeRecord record = time_record_now();
    TmTimeRecord* saved = glbtm;
    // The clock record is replaced by a local copy, so the tempo and delay set here do not reach
    // the real one. The pointer goes back before the copy's life ends.
    glbtm = &record;
    record.prerollMs = 100;   // 76 ticks at 120 bpm
    record.tempo = 120000;
    record.running = 1;
    song_position = 1000;
    // The span reaches from song_position back by the latency. With 76 ticks it is 924 to 1000;
    // any latency between 50 and 100 gives the same result.
    ASSERT_GT(latency_ticks_now(), 50);   // 900 lies before the span, 950 in it
    ASSERT_LT(latency_ticks_now(), 100);
    mix_->touch(1, 1);
    glbtm = saved;
    song_position = 0;
    EXPECT_TRUE(mix_->isTouched(1));
    // Parameter 1 loses its events at 950 and 1000. The one at 900 was heard before the span, 1010
    // is still to come, and 960 belongs to parameter 2.
    EXPECT_EQ(slot_events(mix_), (std::vector<AutoEv>{{900, 1, 7}, {960, 2, 7}, {1010, 1, 7}}));
    mix_->touch(1, 0);
    EXPECT_FALSE(mix_->isTouched(1));
    mix_->touch(1, 1);
    clearAllTouches();
    EXPECT_FALSE(mix_->isTouched(1));
    EXPECT_EQ(mix_->endRecording(1), 1);
    EXPECT_FALSE(mix_->isTouched(1)) << "only while recording";
}

TEST_F(RecordingTest, MergingKeepsTheRecordingOpenOnTheStoredEvents)
{
    ASSERT_EQ(audioMixBeginRecording(map_.columns.data()), 2);
    TrackRecord* track = mix_->recordTrack;
    audioMixTouch(0, 1);
    ASSERT_EQ(audioMixRecord(10, 0, 3, 0, 0), 1);
    // Merging stores the pass in the part and goes on recording. The slot then holds the recorded
    // event and its start value, and still has one user, so the merge leaves no second hold on it.
    ASSERT_EQ(audioMixMergeRecording(), 1);
    EXPECT_EQ(read_automation(mix_, track->part_next->data), (std::vector<AutoEv>{{0, 0, 3}, {10, 0, 3}}));
    EXPECT_EQ(slot_events(mix_).size(), 2u);
    EXPECT_EQ(edit_slot_users(mix_->recordSlot), 1);
    EXPECT_EQ(audioMixEndRecording(0), 1);
}

}  // namespace hangers_test
