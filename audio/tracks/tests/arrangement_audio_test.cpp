// Audio events in the arrangement: event accessors, drops of pool entries, deleting audio
// parts with their files, channel moves, the audition of a part, and sample waveforms drawn on
// the headless desktop (a part's waveforms: editors/tests/arrangement_waveforms_test.cpp).

#include "audio/tests/audio_fixture.h"

#include <string>
#include <vector>

#include "audio/tracks/arrangement_audio.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_messages.h"
#include "audio/tracks/channel_usage.h"
#include "audio/files/overview_files.h"
#include "audio/system/time_converter.h"
#include "audio/windows/waveform_drawing.h"
#include "platform/gfx/gfx.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/win.h"
#include "services/memory.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/child_windows.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/parts.h"

namespace {

namespace gfx = plat::gfx;
namespace pw = plat::win;

// One entry is stored per kMsgAuditionRegion the device receives. File, start and length come from
// the request, in frames, while the channel is a separate message argument.
struct Audition {
    AudioFileRecord* file;
    int32_t start;
    int32_t length;
    int16_t channel;
};

class ArrangementAudioTest : public AudioTest {
protected:
    // These are static because the hooks and the device handler are lambdas without captures,
    // which can't reach the fixture object. Static data outlives a single test, so SetUp has to
    // clear each of them.
    static inline std::vector<std::string> warnings;
    static inline std::vector<Audition> auditions;
    static inline std::vector<int32_t> channel_moves;
    static inline int32_t channel_move_answers = 1000;   // 298 messages answered 1 before a 0

    void SetUp() override
    {
        AudioTest::SetUp();
        // Tests below overwrite these links (lock test, mouse state, running state, stereo
        // partner) and mostly leave them set, so each test has to start from a reset.
        reset_arrangement_audio_links();
        warnings.clear();
        auditions.clear();
        channel_moves.clear();
        channel_move_answers = 1000;
        ASSERT_EQ(create_audio_data_stores(), 1);
        ASSERT_EQ(create_audio_file_stores(), 1);
        arrangement_link.show_warning = [](const char* text) { warnings.emplace_back(text); };
        // Each text is its own number followed by " %s", so an expected warning such as "20504 %s"
        // shows which text was chosen and that no name was filled in. The string is static so that
        // the returned pointer stays valid after the call; the next call overwrites it.
        audio_links.audio_text = [](int16_t number) -> const char* {
            static std::string text;
            text = std::to_string(number) + " %s";
            return text.c_str();
        };
        // The overview messages go on to the fixture's overview_message, which serves the files.
        // The other listed messages are recorded or simply accepted with 1, and a code not listed
        // is answered 0.
        device->handler = [](DeviceMessage* m) -> int32_t {
            switch (m->code) {
            case kMsgOpenOverview:
            case kMsgCloseOverview:
            case kMsgOverviewPeaks:
            case kMsgOverviewFlags: return overview_message(m);
            case kMsgOpenInEngine:
            case kMsgSongChanged: return 1;
            case kMsgAuditionRegion: {
                // The request pointer sits at argument offset 0 and the 16-bit channel at offset
                // 8. The values are copied out at once, so the tests don't depend on how long the
                // request lives.
                const auto* r = static_cast<const AuditionRequest*>(arg_pointer(*m, 0));
                auditions.push_back({r->file, r->start, r->length, arg16(*m, 8)});
                return 1;
            }
            case kMsgChangeEventChannel:
                // The 32-bit argument holds the old channel in its upper half and the new one in
                // its lower half: a move from 1 to 5 arrives as (1 << 16) | 5.
                channel_moves.push_back(arg32(*m, 8));
                // The counter is compared before it is decremented, so a value of 1 accepts one
                // message and refuses the next.
                return channel_move_answers-- > 0 ? 1 : 0;
            default: return 0;
            }
        };
        // Channels 0 to 7 exist under the audio device's key, which covers the channels the tests
        // give to tracks, events and moves.
        for (int16_t c = 0; c < 8; ++c) add_audio_channel(kAudioDeviceKey, c);
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
    }
    void TearDown() override
    {
        // Setting the pointer to null after the free keeps a file record from pointing at released
        // memory while the base class tears down. The records themselves stay in place, so reading
        // f->next remains valid.
        for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) {
            Mfree(f->overview);
            f->overview = nullptr;
        }
        free_channel_usage();
        AudioTest::TearDown();
    }

    // The event list is rebuilt before the channel usage is refreshed from the current song. A
    // failing ASSERT in this helper leaves the helper but not the test that called it.
    static void refresh_usage()
    {
        rebuild_audio_event_list(0);
        ASSERT_EQ(refresh_audio_channel_usage(), 1);
    }

    // The list starts with a head node that carries no event, so the first event is the one after
    // it. Callers need a list that holds at least one event.
    static EventNode* first_node() { return get_edit_list(kRecordList)->next; }
};

// ---- Event accessors

TEST_F(ArrangementAudioTest, EventsReadTheirSegmentsAndFiles)
{
    // The last argument makes the file stereo, which the stereo bit check below relies on.
    AudioSegment* s = file_with_segment(44100, "Take", true);
    s->start = 100;
    s->end = 4100;
    EventNode node{};
    set_event_segment(&node, s->id);
    EXPECT_EQ(event_node_segment_id(&node), s->id);
    EXPECT_EQ(node.value & 1, 1) << "a stereo file sets the stereo bit";
    EXPECT_EQ(get_event_file(&node), s->file);
    EXPECT_EQ(event_segment_start(&node), 100);
    EXPECT_EQ(event_segment_frames(&node), 4000);

    // One segment has been registered so far, so the id after it is unused. The lookups must then
    // give the shared empty segment and an empty file instead of null, which lets the accessors
    // answer 0 without a check by the caller.
    const int16_t free_id = static_cast<int16_t>(s->id + 1);
    set_event_segment(&node, free_id);
    EXPECT_EQ(node.value & 1, 0) << "no file, no stereo bit";
    ASSERT_NE(get_event_segment(&node), nullptr);
    EXPECT_EQ(event_segment_frames(&node), 0) << "the shared empty segment";
    EXPECT_EQ(event_segment_start(&node), 0);
    EXPECT_TRUE(is_empty_file(get_event_file(&node)));
    EXPECT_EQ(get_event_file(&node)->length, 0);

    // Storing the offset moves it from the node to the segment: 1234 leaves node.length, which
    // becomes 0, and lands in time_offset.
    set_event_segment(&node, s->id);
    node.length = 1234;
    EXPECT_EQ(store_event_offset(&node), s);
    EXPECT_EQ(s->time_offset, 1234);
    EXPECT_EQ(node.length, 0);
}

TEST_F(ArrangementAudioTest, FirstEventOfASegmentAndInsertion)
{
    AudioSegment* a = file_with_segment(44100, "A");
    AudioSegment* b = file_with_segment(44100, "B");
    TrackRecord* t = audio_track(0);
    audio_part(t, 0, 3072, {{0, a->id}, {1536, b->id}});
    rebuild_audio_event_list(0);
    // The lookup answers null for a segment whose use count is 0, so the counts have to be current
    // first. Segment C is made after this recount and keeps its 0.
    recount_audio_uses();
    EventNode* n = first_event_of_segment(b);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->position, 1536);
    AudioSegment* unused = file_with_segment(44100, "C");
    EXPECT_EQ(first_event_of_segment(unused), nullptr) << "use count 0";

    // The new node is linked directly before the node that is passed in, and both directions of
    // the link are checked. Position 1000 lies before 1536, so the list remains sorted.
    EventNode* added = new_audio_list_node();
    added->position = 1000;
    insert_audio_event_node(n, added);
    EXPECT_EQ(n->prev, added);
    EXPECT_EQ(added->next, n);
}

// The offset is placed on the first line of the coarsest grid that still falls inside the event.
// The search starts with bars of 1536 ticks and halves the grid until a line fits.
TEST_F(ArrangementAudioTest, OffsetsSnapToTheNextGridLineInsideTheEvent)
{
    AudioSegment* s = file_with_segment(44100 * 4);   // 4 s, 3072 ticks at 120 bpm
    TrackRecord* t = audio_track(0);
    struct Case {
        int32_t position;
        int32_t frames;        // segment length
        int32_t offset_before; // subframes
        int16_t answer;
        int32_t ticks;         // the distance the offset is set from
    };
    // For the event at 100, the bar line gives 1536 - 100 = 1436. With 22050 frames the event
    // lasts 384 ticks, so lines at 1536 and 768 are too far and 384 - 100 = 284 remains. The 400
    // frames last just under 7 ticks: a grid of 12 puts its line at 1008, out of reach, while 6
    // puts it at 1002, which gives 2.
    const Case cases[] = {
        {100, 44100 * 4, 0, 1, 1436},   // the next bar line
        {100, 22050, 0, 1, 284},        // half a second: the next beat
        {1000, 400, 0, 1, 2},           // a short event: the grid halves down to 6 ticks
        {100, 44100 * 4, 777, 0, 0},    // an offset already set stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // All cases share one segment, so its end and offset are set again before the part is
        // built. An offset left over from the previous case would make the snap answer 0.
        s->end = c.frames;
        s->time_offset = c.offset_before;
        TrackRecord* p = audio_part(t, 0, 6144, {{c.position, s->id}});
        rebuild_audio_event_list(0);
        EventNode* n = first_node();
        ASSERT_EQ(n->part, p);
        EXPECT_EQ(snap_event_offset(n), c.answer);
        if (c.answer != 0) {
            EXPECT_EQ(n->work, c.ticks);
            EXPECT_GT(s->time_offset, 0);
        } else {
            EXPECT_EQ(s->time_offset, c.offset_before);
        }
        // The list nodes point to their part, so they are taken out before the part is deleted.
        // This also leaves the new part's event as the first node in the next case.
        remove_part_audio_events(p);
        delete_part(p, 0);
    }
}

// ---- Drops

TEST_F(ArrangementAudioTest, DropsPlaceAnEventInANewPart)
{
    AudioSegment* s = file_with_segment(44100, "Kick");
    // The segment gets a name that differs from the file's "Kick", so the check on the part's name
    // can tell which of the two was used.
    std::strcpy(s->name, "Kick drum");
    TrackRecord* t = audio_track(2);
    refresh_usage();
    ASSERT_EQ(drop_segment_at(current_arrangement, s, 768, 768, t->track_number, kAudioDeviceKey).placed, 1);
    std::vector<TrackRecord*> parts = track_parts(t);
    ASSERT_EQ(parts.size(), 1u);
    TrackRecord* p = parts[0];
    EXPECT_EQ(p->start, 768);
    EXPECT_EQ(p->length, 768) << "one second at 120 bpm";
    EXPECT_NE(p->flags & kRecordSelected, 0);
    EXPECT_STREQ(p->name, "Kick drum") << "the segment's name";
    // Inside the part the event is at 0, because packed positions count from the part's start. The
    // list below holds the same event at its song position, 768.
    EXPECT_EQ(part_events(p), (std::vector<std::pair<int32_t, int16_t>>{{0, s->id}}));
    ASSERT_EQ(audio_list().size(), 1u);
    EXPECT_EQ(audio_list()[0], (ListEntry{768, s->id, p}));
    EXPECT_EQ(first_node()->flags & kNodeNewAudioEvent, 0) << "the new mark is cleared";
    EXPECT_EQ(t->channel, 2);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(ArrangementAudioTest, DropTargetsAndTheirRefusals)
{
    AudioSegment* mono = file_with_segment(44100, "Mono");
    std::strcpy(mono->name, "Mono");
    AudioSegment* stereo = file_with_segment(44100, "Wide", true);
    struct Case {
        const char* what;
        uint8_t track_class;   // of the track at the target row
        int8_t channel;
        int16_t key;
        bool stereo_file;
        // Track numbers count from 1, so this row is the track count plus 1, and a track made by
        // the drop gets exactly that number.
        bool below_last;       // the drop goes to the row after the last track
        int16_t answer;
        std::string warning;
    };
    // A refusal comes with a warning for the MIDI track and for the stereo file on an odd channel,
    // but a device key with no device behind it is refused silently. The two accepted drops differ
    // in where the track comes from: an existing track without a class is converted, or a new one
    // is added at the end.
    const Case cases[] = {
        {"a MIDI track", kTrackClassMidi, 0, kAudioDeviceKey, false, false, 0, "20504 %s"},
        {"an empty track becomes an audio track", kTrackClassNone, 0, kAudioDeviceKey, false, false, 1, ""},
        {"a two-channel file on an odd channel", kTrackClassAudio, 3, kAudioDeviceKey, true, false, 0, "20896 %s"},
        {"a missing device", kTrackClassAudio, 0, 9, false, false, 0, ""},
        {"below the last track a new audio track", kTrackClassMidi, 0, kAudioDeviceKey, false, true, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        warnings.clear();
        TrackRecord* t = add_track(0, c.track_class, "T", c.channel);
        t->device = kAudioDeviceKey;
        refresh_usage();
        // Tracks from earlier cases stay in the arrangement, so the count is taken afresh for each
        // case, after its own track was added.
        const int16_t tracks = count_tracks(0);
        const int16_t row = c.below_last ? static_cast<int16_t>(tracks + 1) : t->track_number;
        EXPECT_EQ(drop_segment_at(current_arrangement, c.stereo_file ? stereo : mono, 0, 0, row, c.key).placed, c.answer);
        // An empty expected text means that no warning may appear at all, not that an empty one is
        // shown.
        EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
        if (c.below_last) {
            ASSERT_EQ(count_tracks(0), tracks + 1);
            TrackRecord* made = get_track(static_cast<int16_t>(tracks + 1), 0);
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->track_class, kTrackClassAudio);
            EXPECT_EQ(made->device, kAudioDeviceKey);
            EXPECT_STREQ(made->name, "Mono");
            EXPECT_EQ(track_parts(made).size(), 1u);
        } else if (c.answer == 1) {
            EXPECT_EQ(t->track_class, kTrackClassAudio);
            EXPECT_EQ(track_parts(t).size(), 1u);
        } else {
            EXPECT_TRUE(track_parts(t).empty());
        }
    }
}

TEST_F(ArrangementAudioTest, ADropForAnotherDeviceNamesIt)
{
    AudioSegment* s = file_with_segment(44100);
    // Key 5 belongs to a device that exists but isn't the one the track plays on. Unlike the
    // missing device in the table above, it has a name, and that name replaces the %s of text
    // 20503.
    DeviceRecord other{};
    other.key = 5;
    other.handler = [](DeviceMessage*) -> int32_t { return 0; };
    std::strcpy(other.name, "Other");
    create_device(other);
    TrackRecord* t = audio_track(0);
    t->device = kAudioDeviceKey;
    refresh_usage();
    EXPECT_EQ(drop_segment_at(current_arrangement, s, 0, 0, t->track_number, 5).placed, 0);
    EXPECT_EQ(warnings, std::vector<std::string>{"20503 Other"});
}

TEST_F(ArrangementAudioTest, AStereoPairDraggedTogetherBecomesTwoEvents)
{
    AudioSegment* left = file_with_segment(44100, "L");
    AudioSegment* right = file_with_segment(44100, "R");
    // The hook can reach this variable without a capture because it is static. It hands the
    // partner over once and then answers null, so the null check at the end proves that the drop
    // asked for it.
    static AudioFileRecord* partner;
    partner = right->file;
    arrangement_audio_links.take_stereo_partner = [](AudioFileRecord*) {
        AudioFileRecord* p = partner;
        partner = nullptr;
        return p;
    };
    TrackRecord* t = audio_track(0);
    refresh_usage();
    ASSERT_EQ(drop_segment_at(current_arrangement, left, 0, 0, t->track_number, kAudioDeviceKey).placed, 1);
    ASSERT_EQ(track_parts(t).size(), 1u);
    TrackRecord* p = track_parts(t)[0];
    // Both files land at position 0 of one part, left first, rather than in two parts or on two
    // tracks.
    EXPECT_EQ(part_events(p), (std::vector<std::pair<int32_t, int16_t>>{{0, left->id}, {0, right->id}}));
    EXPECT_EQ(partner, nullptr) << "the link is taken";
}

// ---- Deleting

TEST_F(ArrangementAudioTest, DeletedPartsTakeTheirUnusedFilesAlong)
{
    // One file is used by the doomed part alone, the other by both parts. Deleting the doomed part
    // must therefore remove the first file from the pool and keep the second, whose remaining
    // event is the one list entry left.
    AudioSegment* only_here = file_with_segment(44100, "Gone");
    AudioSegment* shared = file_with_segment(44100, "Kept");
    TrackRecord* t = audio_track(0);
    TrackRecord* doomed = audio_part(t, 0, 1536, {{0, only_here->id}, {768, shared->id}});
    TrackRecord* stays = audio_part(t, 3072, 1536, {{0, shared->id}});
    rebuild_audio_event_list(0);
    // Whether a file goes along depends on its uses, so the counts are brought up to date before
    // the deletion: one for the first file, two for the shared one.
    recount_audio_uses();
    AudioFileRecord* kept = shared->file;
    doomed->flags |= kRecordSelected;
    // The deletion works on selected parts, so the flag is cleared here explicitly to make sure
    // that this part is left out. The complement is an int and needs the cast back to the flags'
    // width.
    stays->flags &= static_cast<uint8_t>(~kRecordSelected);
    EXPECT_EQ(delete_selected_audio_parts_in(current_arrangement), 1);
    EXPECT_EQ(track_parts(t).size(), 1u);
    ASSERT_NE(get_audio_file_list(), nullptr);
    EXPECT_EQ(get_audio_file_list(), kept) << "the unused file left the pool";
    EXPECT_EQ(kept->next, nullptr);
    EXPECT_EQ(kept->flags2 & kFileDeleteOnLeave, 0) << "still used: the mark is cleared";
    EXPECT_EQ(audio_list().size(), 1u);
}

TEST_F(ArrangementAudioTest, DeletingRespectsLocksAndClasses)
{
    AudioSegment* s = file_with_segment(44100);
    TrackRecord* t = audio_track(0);
    TrackRecord* first = audio_part(t, 0, 1536, {{0, s->id}});
    TrackRecord* second = audio_part(t, 3072, 1536, {{0, s->id}});
    rebuild_audio_event_list(0);
    // Both variables are static so that the lock hook can read them without a capture. The test
    // changes them between calls to choose which part is locked and with which answer.
    static TrackRecord* locked;
    static int16_t lock_answer;
    locked = first;
    lock_answer = -1;
    arrangement_audio_links.part_lock_test = [](TrackRecord* p) { return p == locked ? lock_answer : int16_t{0}; };
    // A negative lock answer is passed on as the result. A positive one gives 1, although the part
    // stays, so 1 from this call doesn't prove a deletion.
    EXPECT_EQ(delete_audio_part(first, 1), -1);
    lock_answer = 2;
    EXPECT_EQ(delete_audio_part(first, 1), 1) << "refused with a positive lock answer";
    EXPECT_EQ(track_parts(t).size(), 2u);
    // A second argument of 0 takes the record as a track and walks its parts in order, while 1
    // takes it as a single part. The lock answer is still 2 here.
    EXPECT_EQ(delete_audio_part(t, 0), 0) << "the track's first part is locked: nothing deleted";
    locked = second;
    EXPECT_EQ(delete_audio_part(t, 0), 1) << "the first part goes, the locked second stops the walk";
    EXPECT_EQ(track_parts(t), std::vector<TrackRecord*>{second});

    TrackRecord* midi = add_track(0, kTrackClassMidi);
    TrackRecord* midi_part = add_part(0, midi->track_number, 0, 384);
    // A part on a MIDI track is not touched by the audio deletion, which answers 0 and leaves it
    // in place.
    EXPECT_EQ(delete_audio_part(midi_part, 1), 0);
    EXPECT_EQ(track_parts(midi).size(), 1u);
}

// ---- Channels

TEST_F(ArrangementAudioTest, TrackEventsMoveToAnotherChannel)
{
    AudioSegment* a = file_with_segment(44100, "A");
    AudioSegment* b = file_with_segment(44100, "B");
    TrackRecord* t = audio_track(-1);
    // The third value of each event is its channel. The track itself has channel -1, so the events
    // keep channels of their own, 1 and 2, and can be moved separately.
    TrackRecord* p = audio_part(t, 0, 3072, {{0, a->id, 1}, {1536, b->id, 2}});
    TrackRecord* other = audio_track(1);
    audio_part(other, 0, 1536, {{0, a->id, 1}});
    rebuild_audio_event_list(0);

    EXPECT_EQ(set_track_audio_channel(t, 1, 5), 1) << "only the events on channel 1";
    EXPECT_EQ(channel_moves, std::vector<int32_t>{(1 << 16) | 5});
    std::vector<int> channels;
    // The channels are read from the packed part data, which shows that the move reaches the
    // stored events and not just the list nodes. Each search resumes one record past the last hit;
    // otherwise it would find the same event again.
    for (PackedEvent* r = find_packed_event_by_status(p->data, kAudioStatus); r != nullptr;
         r = find_packed_event_by_status(packed_next(r), kAudioStatus))
        channels.push_back(r->data1);
    EXPECT_EQ(channels, (std::vector<int>{5, 2}));

    channel_moves.clear();
    EXPECT_EQ(set_track_audio_channel(t, -1, 7), 2) << "-1 moves every event of the track";
    EXPECT_EQ(channel_moves.size(), 2u);
    for (EventNode* n = first_node(); n != get_list_tail(kRecordList); n = n->next)
        if (n->part == p) EXPECT_EQ(n->data1, 7);
        else EXPECT_EQ(n->data1, 1) << "the other track's event stays";

    // With one accepted message, the first of the two events gets its channel change and the
    // second is refused. The result is then -1 instead of a count.
    channel_move_answers = 1;
    EXPECT_EQ(set_track_audio_channel(t, -1, 3), -1) << "the device refused the second";
}

// ---- Audition

TEST_F(ArrangementAudioTest, AuditionPlaysUntilTheButtonIsReleased)
{
    AudioSegment* a = file_with_segment(44100 * 2, "A");   // 1536 ticks
    AudioSegment* b = file_with_segment(44100, "B");
    TrackRecord* t = audio_track(0);
    // Event A would sound until tick 1536, but B starts at 768 and cuts it short. B ends at 1536,
    // well before the third event at 3072.
    TrackRecord* p = audio_part(t, 0, 6144, {{0, a->id}, {768, b->id}, {3072, a->id}});
    rebuild_audio_event_list(0);
    static int holds;
    // The hook reports the button as held for the given number of calls and then as released. The
    // counter falls below 0 after that, so each scenario sets it again.
    arrangement_audio_links.mouse_held = [] { return holds-- > 0; };

    holds = 0;
    audition_part_audio(p, 384);
    ASSERT_EQ(auditions.size(), 1u) << "released at once: one event played";
    EXPECT_EQ(auditions[0].file, a->file);
    // The mouse is 384 ticks into the part, half a second at 120 bpm, which is 22050 frames into
    // A. Another 384 ticks remain until B, so the length is 22050 as well.
    EXPECT_EQ(auditions[0].start, 22050) << "from the mouse position into the event";
    EXPECT_EQ(auditions[0].length, 22050) << "up to the next event";

    auditions.clear();
    holds = 1;
    audition_part_audio(p, 384);
    ASSERT_EQ(auditions.size(), 2u) << "one further event while held, then released";
    EXPECT_EQ(auditions[1].file, b->file);
    EXPECT_EQ(auditions[1].start, 0);
    EXPECT_EQ(auditions[1].length, 44100);

    auditions.clear();
    // With the button held this long playback could go on, so the empty result comes from the
    // running sequencer alone.
    holds = 100;
    arrangement_audio_links.is_running = [] { return true; };
    audition_part_audio(p, 384);
    EXPECT_TRUE(auditions.empty()) << "nothing while the sequencer runs";
    // The running state is removed first, so that the next call is refused for its position: 7000
    // lies past the part's end at 6144.
    arrangement_audio_links.is_running = nullptr;
    audition_part_audio(p, 7000);
    EXPECT_TRUE(auditions.empty()) << "outside the part";
}

// ---- Sample waveforms

// A view in which x maps onto frames directly: x_to_time(x) = x * span / columns subframes, at a
// rate where one subframe is one frame.
class FrameView : public WaveformView {
public:
    FrameView(int32_t span, int32_t columns) : span_(span), columns_(columns) {}
    int32_t x_to_position(int32_t x) const override { return x; }
    int32_t position_to_x(int32_t position) const override { return position; }
    int32_t position_to_time(int32_t position) const override { return x_to_time(position); }
    // The product is formed in 64 bits because x times the span can exceed 32 bits. The division
    // rounds down: with 1537 frames on 3 columns, x 1 gives 512 and x 3 gives 1537.
    int32_t x_to_time(int32_t x) const override { return static_cast<int32_t>(int64_t{x} * span_ / columns_); }
    bool real_time_scale() const override { return true; }

private:
    int32_t span_;
    int32_t columns_;
};

class SampleWaveforms : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The drawing tests need a screen but no song, so this fixture starts a desktop of its own
        // instead of building on the audio fixture.
        ASSERT_TRUE(pw::start_headless(pw::HeadlessConfig{1024, 768, 32}));
        screen_ = pw::get_dc({});
        current_draw_dc = screen_.v;
        current_draw_window = {};
        ASSERT_EQ(subframes_to_frames(1000, kRate), 1000) << "frame type 0: one subframe per frame";
    }
    void TearDown() override
    {
        // The drawing objects go first, while the device context still exists. The global handle
        // is then cleared so that later drawing can't use the released context, and the desktop is
        // reset last.
        release_drawing_objects();
        pw::release_dc({}, screen_);
        current_draw_dc = 0;
        pw::reset_desktop();
    }
    static int16_t load_all(WaveformProvider* p, int32_t first, int32_t count)
    {
        // The samples are already in memory, so nothing is loaded. The answer merely says whether
        // the requested frames lie inside the provider's window.
        return first >= 0 && first + count <= p->window_frames ? 1 : 0;
    }
    // Draws the samples over `columns` columns at x 0 on a white 40-pixel band from y 100.
    void draw(const std::vector<int16_t>& samples, int32_t columns)
    {
        const gfx::GdiId white = gfx::brush_solid(0xFFFFFF);
        // The band is cleared on each call because the cases of a test draw at the same place, and
        // ink from an earlier one would be counted again.
        gfx::fill_rect(screen_, gfx::Rect{0, 100, 64, 140}, white);
        gfx::object_delete(white);
        WaveformProvider provider;
        init_data_provider(&provider, load_all, reinterpret_cast<const uint8_t*>(samples.data()),
                           static_cast<int32_t>(samples.size()), nullptr);
        DrawRequest r{};
        r.data_kind = kWaveformSamples;
        r.data = provider.data;
        r.rate = kRate;
        r.frames = static_cast<int32_t>(samples.size());
        // In this view a position equals its x, so a length of `columns` makes the waveform that
        // many pixels wide, starting at x 0.
        r.position = 0;
        r.length = columns;
        r.provider = &provider;
        const FrameView view(static_cast<int32_t>(samples.size()), columns);
        select_pen(kPenBlack);
        draw_segment_waveform(view, r, ClassicRect{0, 100, 63, 140}, ClassicRect{0, 0, 1023, 767}, nullptr);
    }
    static bool inked(int x, int y) { return gfx::color_of_pixel(gfx::screen_surface().rgb(x, y)) == 0; }
    // The rows from the centre line (y 119) up that column x reaches.
    static int reach_up(int x)
    {
        // The centre row itself isn't counted, so silence gives 0. A full-scale column covers rows
        // 118 to 100, which is 19, and the limit of 40 ends the count even if the ink runs on past
        // the band.
        int n = 0;
        while (n < 40 && inked(x, 119 - n - 1)) ++n;
        return n;
    }
    static int reach_down(int x)
    {
        int n = 0;
        while (n < 40 && inked(x, 119 + n + 1)) ++n;
        return n;
    }
    // SetUp checks that 1000 subframes are 1000 frames at this rate. FrameView depends on that,
    // since it hands out frame numbers as times.
    static constexpr int32_t kRate = 1920;
    gfx::DcId screen_;
};

TEST_F(SampleWaveforms, ColumnsFollowTheirFrameRanges)
{
    struct Case {
        int32_t frames;
        int32_t spike;     // the frame of the one loud sample
        int column;        // the column of three it lands in
    };
    // The spikes sit on both sides of a boundary: with 1540 frames, 1025 is the last frame of
    // column 1 and 1026 the first of column 2. A boundary that is off by one frame moves the ink
    // to the neighbouring column.
    const Case cases[] = {
        {1537, 1024, 1},   // 512 per column: exact boundaries 512, 1025, 1537
        {1537, 1025, 2},
        {1540, 1026, 2},   // 513 per column: the average step, boundaries 513, 1026, 1539
        {1540, 1025, 1},
        {1540, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, spike at " << c.spike);
        std::vector<int16_t> samples(c.frames, 0);
        samples[c.spike] = 32767;
        draw(samples, 3);
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(reach_up(x), x == c.column ? 19 : 0) << "column " << x << " (full scale: the half height)";
    }
}

TEST_F(SampleWaveforms, TheDeepestSampleDrawsAsDeepAsItsNeighbour)
{
    std::vector<int16_t> samples(40, 0);
    // A 16-bit sample can't hold +32768, so negating this value in 16 bits would not give its
    // magnitude. Each column covers 20 samples, which puts it in column 0 and the -32767 used for
    // comparison in column 1.
    samples[5] = -32768;
    samples[25] = -32767;
    draw(samples, 2);
    EXPECT_GT(reach_down(0), 0);
    EXPECT_EQ(reach_down(0), reach_down(1));
    EXPECT_EQ(reach_up(0), 0);
}

} // namespace
