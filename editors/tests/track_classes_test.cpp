// The track class table: registration, dispatch, the class list and menu positions, and the
// class change with its events, refusals and warning.

#include <string>
#include <vector>
#include "editors/midi_track_class.h"
#include "editors/tests/arrangement_fixture.h"
#include "shell/start/application.h"

namespace {

using namespace arrtest;

// Drives the class table through two handlers that append the events they see to this shared list.
// The fixture empties the list, the table and the canned answer before it registers the built-in
// classes, so a test starts from known slots. Tests then add the audio class, build an arrangement
// and compare return values, event order and warning boxes.
std::vector<std::string> g_events;
intptr_t g_may_take = 0;

// Writes the handler's name and the event code, plus " part" when the record has a part_back link.
// An attach sent for a part thus reads "audio 1 part", and for its track "audio 1".
intptr_t logged(const char* who, TrackRef* ref, int16_t code)
{
    g_events.push_back(std::string(who) + " " + std::to_string(code) + (ref != nullptr && ref->track != nullptr &&
                                                                            ref->track->part_back != nullptr
                                                                        ? " part"
                                                                        : ""));
    return 0;
}

// Answers the identity questions without touching ref, because registration and listing pass a
// null one.
intptr_t audio_class(TrackRef* ref, int16_t code, void*)
{
    switch (code) {
    case kClassId: return kTrackClassAudio;
    case kClassName: return reinterpret_cast<intptr_t>("Audio");
    case kClassMayTakeData: return g_may_take;
    // The handler has to write the class byte itself: change_track_class sends the attach event
    // but does not store the new class.
    case kClassAttach:
        if (ref->track != nullptr)
            ref->track->track_class = kTrackClassAudio;
        logged("audio", ref, code);
        return 1;
    // The load event arrives during registration, so it is kept out of the log.
    default: return code == kClassLoad ? 0 : logged("audio", ref, code);
    }
}

// Logs the two farewell events, then forwards every code, so the slot still answers as the real
// MIDI class.
intptr_t midi_logging(TrackRef* ref, int16_t code, void* args)
{
    if (code == kClassLeaving || code == kClassDetach)
        logged("midi", ref, code);
    return midi_track_class(ref, code, args);
}

class TrackClasses : public ArrangementWindowTest {
protected:
    void SetUp() override
    {
        ArrangementWindowTest::SetUp();
        // The table is global, so slots filled elsewhere would change the counts and positions
        // checked below.
        std::fill(std::begin(trackClassTable), std::end(trackClassTable), nullptr);
        g_events.clear();
        g_may_take = 0;
        register_builtin_track_classes();
    }
    void TearDown() override
    {
        std::fill(std::begin(trackClassTable), std::end(trackClassTable), nullptr);
        ArrangementWindowTest::TearDown();
    }
};

TEST_F(TrackClasses, TheListOffersMidiAndAudioButNeitherNoneNorTheDeviceMixer)
{
    const char* names[kTrackClassSlots];
    int16_t ids[kTrackClassSlots];
    ASSERT_EQ(list_track_classes(names, ids), 1);
    EXPECT_EQ(ids[0], kTrackClassMidi);
    EXPECT_STREQ(names[0], get_track_text(1052));
    EXPECT_EQ(register_track_class(audio_class), kTrackClassAudio);
    ASSERT_EQ(list_track_classes(names, ids), 2);
    EXPECT_EQ(ids[1], kTrackClassAudio);
    EXPECT_STREQ(names[1], "Audio");

    TrackRecord track{};
    // Positions count the device mixer although the list leaves it out: audio is entry 2 of the
    // list but position 3. The none class sits in slot 0, which is not counted, and the group
    // class has no handler here.
    const int16_t positions[][2] = {{kTrackClassMidi, 1}, {kTrackClassDeviceMixer, 2}, {kTrackClassAudio, 3},
                                    {kTrackClassNone, -1}, {kTrackClassGroup, -1}};
    for (const auto& [id, position] : positions) {
        track.track_class = uint8_t(id);
        EXPECT_EQ(track_class_menu_position(&track), position) << "class " << id;
    }
    // A class byte without a handler draws nothing, has no icon and opens no editor.
    track.track_class = kTrackClassDrum;
    TrackRef ref{nullptr, &track};
    EXPECT_EQ(track_class_call(&ref, kClassMuteDraw, nullptr), 0);
    EXPECT_EQ(track_class_icon(kTrackClassDrum), 0u);
    EXPECT_EQ(open_track_class_editor(&track), kTrackClassDrum);
    EXPECT_STREQ(reinterpret_cast<const char*>(none_track_class(nullptr, kClassName, nullptr)), get_track_text(1104));
    EXPECT_EQ(none_track_class(nullptr, kClassId, nullptr), 0);
}

TEST_F(TrackClasses, AnEmptyMidiTrackBecomesAudioWithTheEventsInOrder)
{
    // Replaces the built-in handler directly in its slot, so no load event is sent.
    trackClassTable[kTrackClassMidi] = midi_logging;
    register_track_class(audio_class);
    ASSERT_EQ(new_arrangement(0), 1);
    TrackRecord* track = add_track(0, "Keys");
    // The selection is what makes the change send event 23 to the new class.
    track->flags |= kRecordSelected;
    add_part(0, 0, 0, 1536, "Empty");
    TrackRef ref{nullptr, track};
    // The change only adds bits, so the exact comparison below needs a zero start.
    arrangementRedrawFlags = 0;
    // Three slots count as positions here, so 4 matches none of them and is taken as the audio
    // class id. The part has no events, so the zero in g_may_take does not refuse the change.
    ASSERT_EQ(change_track_class(&ref, kTrackClassAudio), 1);
    EXPECT_EQ(track->track_class, kTrackClassAudio);
    // The old class leaves (24) and detaches (2) before the new one attaches (1) and is told of
    // the selection (23); the part is attached last.
    EXPECT_EQ(g_events, (std::vector<std::string>{"midi 24", "midi 2", "audio 1", "audio 23", "audio 1 part"}));
    EXPECT_EQ(arrangementRedrawFlags, kArrangeRedrawTrackList | kArrangeRedrawInspector);
    g_events.clear();
    EXPECT_EQ(change_track_class(&ref, kTrackClassAudio), 0) << "the class it already has";
    EXPECT_TRUE(g_events.empty());
}

TEST_F(TrackClasses, ATrackWithDataKeepsItsClassAndTheWarningNamesBoth)
{
    register_track_class(audio_class);
    ASSERT_EQ(new_arrangement(0), 1);
    TrackRecord* track = add_track(0, "Keys");
    TrackRecord* part = add_part(0, 0, 0, 1536, "Notes");
    PackedEvent note{};
    note.status = 0x90;
    note.data1 = 60;
    // A first event at position 0 is not the end mark, so the part counts as holding data.
    set_packed_position(note, 0);
    *part->data = note;
    TrackRef ref{nullptr, track};
    shown_boxes().clear();
    EXPECT_EQ(change_track_class(&ref, kTrackClassAudio), 0);
    EXPECT_EQ(track->track_class, kTrackClassMidi);
    ASSERT_EQ(shown_boxes().size(), 1u);
    const std::string want = std::string(get_track_text(1102)) + get_track_text(1052) + get_track_text(1103) +
                             "Audio" + get_track_text(1115);
    EXPECT_EQ(shown_boxes()[0].text, want);
    // A silent refusal shows nothing.
    g_may_take = -1;
    shown_boxes().clear();
    EXPECT_EQ(change_track_class(&ref, kTrackClassAudio), 0);
    EXPECT_TRUE(shown_boxes().empty());
    // A locked part refuses the change at once.
    part->flags |= 0x04;
    // With a positive answer the notes no longer stand in the way, so the lock alone explains the
    // refusal, and clearing it lets the same call succeed.
    g_may_take = 1;
    EXPECT_EQ(change_track_class(&ref, kTrackClassAudio), 0);
    part->flags &= uint8_t(~0x04);
    EXPECT_EQ(change_track_class(&ref, kTrackClassAudio), 1);
}

}  // namespace
