// The interpretation of parts as notation: the note-value arithmetic and beat tests, which
// staff shows an event, the display-quantise symbol's end grid, and score windows opened on
// parts whose notes show the quantising, legato, overlap cuts, triplet switches, continuations,
// the automatic clef and the shuffle display; a rebuild that runs out of symbols gives back
// every change it made to the events.

#include <gtest/gtest.h>
#include <cstdlib>
#include <tuple>
#include <vector>
#include "score/interpretation.h"
#include "score/line_table.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/score_texts.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"
#include "score/tests/meter_fixture.h"
#include "score/tests/score_window_fixture.h"
#include "services/memory.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/tests/shell_fixture.h"

namespace {

// A whole note is 1536 ticks. The base is the plain note value without dots or triplet, the index
// counts the halvings from the whole note, and the fraction is 1536 divided by the base. A dotted
// quarter of 576 thus gives base 384, index 2 and fraction 4.
TEST(NoteValues, BaseValueIndexAndFraction)
{
    struct Row {
        int32_t duration, base;
        int16_t index;
        int32_t fraction;
    };
    const Row rows[] = {
        {0, 48, 5, 32},        {1536, 1536, 0, 1},   {2304, 1536, 0, 1},  {3072, 3072, 0, 0},  // over a whole note
        {768, 768, 1, 2},      {576, 384, 2, 4},      {672, 384, 2, 4},    {256, 384, 2, 4},    // dotted, double-dotted, triplet
        {384, 384, 2, 4},      {192, 192, 3, 8},      {128, 192, 3, 8},    {96, 96, 4, 16},
        {48, 48, 5, 32},       {24, 24, 6, 64},       {100, 100, 4, 15},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(base_value(r.duration), r.base) << r.duration;
        EXPECT_EQ(value_index(r.duration), r.index) << r.duration;
        // A fraction of 0 in the table means that it is not checked, as for 3072, which is longer
        // than a whole note.
        if (r.fraction != 0)
            EXPECT_EQ(value_fraction(r.duration), r.fraction) << r.duration;
    }
    // Three eighths are 3 * 1536 / 8 = 576 ticks; a zero denominator must give 0 instead of a
    // division by zero.
    EXPECT_EQ(fraction_ticks(3, 8), 576);
    EXPECT_EQ(fraction_ticks(1, 4), 384);
    EXPECT_EQ(fraction_ticks(1, 0), 0);
}

TEST(NoteValues, OffbeatAndGroupEnds)
{
    struct Off {
        int32_t position, value;
        bool offbeat;
    };
    // An odd count of values is off the beat, as 576 / 192 = 3, but 384 / 128 = 3 completes a
    // triplet and is on it. A value of 0 is never off the beat.
    for (const Off& r : {Off{0, 192, false}, Off{192, 192, true}, Off{384, 192, false}, Off{576, 192, true},
                         Off{128, 128, true}, Off{384, 128, false}, Off{0, 128, false}, Off{96, 96, true},
                         Off{100, 0, false}})
        EXPECT_EQ(is_offbeat(r.position, r.value), r.offbeat) << r.position << " " << r.value;

    // The position is the start of the note and the value its length, so 576 with 192 reaches 768.
    struct End {
        int32_t position, value, group;
        bool strict, ends;
    };
    const End rows[] = {
        {576, 192, 768, false, true},   // the value reaches the group's end
        {384, 192, 1536, false, false},  {576, 192, 1536, false, true},   // 4/4 eighths: remainder 3v of 4v
        {0, 100, 768, false, false},    // a group that is no multiple of the value
        {192, 192, 1536, true, true},   {0, 192, 1536, true, false},     // strict, v >= 96: 2v
        {144, 48, 1536, true, true},    {48, 48, 1536, true, false},     // strict, short values: 3v of 4v
        {256, 128, 1536, false, true},  {128, 128, 1536, false, false},  // triplet values: 2v of 3v
        {384, 192, 1152, false, true},  {192, 192, 1152, false, false},  // 6/8 (dotted group): 2v of 3v
        {96, 48, 576, false, true},     {480, 96, 576, false, true},
    };
    // Where the note doesn't reach the group's end, its start within a smaller unit decides.
    // Eighths in 4/4 use units of 4 * 192 = 768, and only a start at 576 is the last place. In 6/8
    // the unit is 3 * 192 = 576, so a start at 384 ends it.
    for (const End& r : rows)
        EXPECT_EQ(ends_group(r.position, r.value, r.group, r.strict), r.ends)
            << r.position << " " << r.value << " " << r.group << " " << r.strict;
}

}  // namespace

namespace scoretest {
namespace {

class InterpretationUnits : public MeterTest {
protected:
    // Builds a bare note-on with the other fields zero. The channel counts from 0 and must stay
    // below 16, since it is or-ed into the status byte.
    static EventNode note(uint8_t pitch, uint8_t channel)
    {
        EventNode e{};
        e.status = uint8_t(0x90 | channel);
        e.data1 = pitch;
        return e;
    }
};

TEST_F(InterpretationUnits, TheStaffOfAnEvent)
{
    StaffRecord* staff = add_staff();
    TrackSettings& s = *staff->settings;
    // Split mode: below the split point on the lower staff; without one on the first.
    const EventNode low = note(59, 0), middle = note(60, 0), deep = note(20, 0);
    // The split pitch itself belongs to the upper staff: with a split at 60, pitch 60 gives staff
    // 0 and 59 gives staff 1. A split of 0 means there is none, so even pitch 20 stays on the
    // first staff.
    staff->splitPoint = 60;
    EXPECT_EQ(staff_of_event(staff, &low), 1);
    EXPECT_EQ(staff_of_event(staff, &middle), 0);
    staff->splitPoint = 0;
    EXPECT_EQ(staff_of_event(staff, &deep), 0);
    // Polyphony by channel: the used entries before the channel's entry.
    s.polyphonyMode = 1;
    // Entries 0, 2 and 5 leave gaps on purpose: the staff is the number of used entries before the
    // match, not the entry's index. Channel 9 sits in entry 5 behind two used ones and gets staff
    // 2; channel 5 has no entry and gets -1.
    s.voices[0][0] = 3;
    s.voices[2][0] = 0;
    s.voices[5][0] = 9;
    struct Row {
        uint8_t channel;
        int16_t staff;
    };
    for (const Row& r : {Row{3, 0}, Row{0, 1}, Row{9, 2}, Row{5, -1}}) {
        const EventNode e = note(64, r.channel);
        EXPECT_EQ(staff_of_event(staff, &e), r.staff) << int(r.channel);
    }
}

TEST_F(InterpretationUnits, ADrumMapNoteTakesTheStaffOfItsVoiceAndAnUnusedVoiceTheFirst)
{
    StaffRecord* staff = add_staff();
    staff->extra |= kStaffDrumMap;
    TrackSettings& s = *staff->settings;
    s.polyphonyMode = 1;
    s.voices[0][0] = 5;
    s.voices[1][0] = 9;
    // The drum map is shared by the whole program, so the two bytes changed here are kept and put
    // back at the end. The checks in between are EXPECTs, which don't leave the test early.
    const uint8_t kept[2] = {drumNotationMap.pitches[38][1], drumNotationMap.pitches[42][1]};
    drumNotationMap.pitches[38][1] = 0x01;   // voice 1: channel 10
    drumNotationMap.pitches[42][1] = 0x03;   // voice 3: not in use
    // Both notes are on channel 0, which no voice uses, so staff 1 for the snare can only come
    // from the map. Unlike an unmatched channel without a drum map, which gives -1, the hat falls
    // back to staff 0.
    const EventNode snare = note(38, 0), hat = note(42, 0);
    EXPECT_EQ(staff_of_event(staff, &snare), 1) << "the channel of its voice, not its own";
    EXPECT_EQ(staff_of_event(staff, &hat), 0) << "an unused voice shows on the first staff";
    drumNotationMap.pitches[38][1] = kept[0];
    drumNotationMap.pitches[42][1] = kept[1];
}

TEST_F(InterpretationUnits, EndGridsAreCappedForEighthAndSixteenthBarsAndFollowTripletGrids)
{
    StaffRecord* staff = add_staff();
    staff->quantise[1] = 16;   // a quarter
    struct Row {
        // The high byte is the number of beats and the low byte the note value: 0x0608 is 6/8.
        int16_t signature;
        int32_t noteGrid, endGrid;
    };
    const Row rows[] = {
        {0x0404, 96, 384},   // 4/4 keeps the quarter
        {0x0608, 96, 192},   // /8: at most an eighth
        {0x0710, 96, 96},    // /16: at most a 16th
        {0x0404, 128, 384},  // a plain end grid of 3 triplet grids or more stays
        {0x0608, 128, 128},  // an eighth end grid under eighth triplets: 2/3 of it
    };
    // The signature caps the end grid first: the quarter of 384 becomes 192 in 6/8. Under a
    // triplet grid the result is then compared with three grid steps, 3 * 128 = 384. In 4/4 the
    // 384 reaches that and stays, while in 6/8 the 192 doesn't and becomes 192 * 2 / 3 = 128.
    for (const Row& r : rows) {
        signature(r.signature);
        QuantiseSymbol q{};
        q.position = 0;
        make_quantise_symbol(&q, r.noteGrid, staff);
        EXPECT_EQ(q.noteGrid, r.noteGrid);
        EXPECT_EQ(q.endGrid, r.endGrid) << std::hex << r.signature << std::dec << " " << r.noteGrid;
    }
    // The display bits come from the settings' flag word, each set or cleared.
    signature(0x0404);
    staff->settings->flags = 0x1000 | 0x8000;
    QuantiseSymbol q{};
    // This bit is set beforehand although its setting is off, to show that it gets cleared and not
    // merely left alone.
    q.flags = kQuantiseNoSyncopation;
    make_quantise_symbol(&q, 96, staff);
    EXPECT_EQ(q.flags, kQuantiseShortenOverlaps | kQuantiseStrictGroups);
}

}  // namespace
}  // namespace scoretest

namespace arrtest {
namespace {

// A part of notes (position, pitch, length, channel) on a new track, in a score window.
struct Note {
    int32_t at;
    uint8_t pitch;
    int32_t length;
    uint8_t channel = 0;
};

// Each test opens a window on a new part and reads the symbols of its staves. Settings that can
// only be changed once the staves exist are set after the opening and take effect through rebuild.
class InterpretationWindow : public ScoreFixture {
protected:
    void TearDown() override
    {
        // The song position decides where a new window starts, so a test that moved it must not
        // shift the windows of later tests.
        live_transport_block().songPosition = 0;
        ScoreFixture::TearDown();
    }
    // The track's display quantise byte from two snap indexes.
    static uint8_t grids(int16_t note, int16_t end) { return uint8_t((note - 1) << 4 | (end - 1)); }

    // Packed notes carry no length, so the lengths are written into the loaded list by matching
    // position and pitch. Two notes with the same position and pitch can't be told apart: both
    // events would get the length listed last.
    ScoreWindow* open_notes(std::initializer_list<Note> notes, uint8_t quantise, int32_t length = 1536 * 4)
    {
        track = add_track(0, "Keys");
        // Each half of the byte holds a snap index less one, so indexes run from 1 to 16.
        // grids(10, 13) is 9 << 4 | 12 = 0x9C, a 16th note grid with an eighth end grid.
        track->setting_46 = quantise;
        TrackRecord* part = add_part(0, 0, 0, length, "Part");
        std::vector<PackedNote> packed;
        for (const Note& n : notes)
            packed.push_back(PackedNote{n.at, n.pitch, n.channel});
        pack_notes(part, packed);
        slot = load_part_for_edit(part);
        // The lengths, set in the loaded list.
        for (EventNode* e = get_edit_list(slot)->next; e != nullptr && e->next != nullptr; e = e->next)
            if ((e->status & 0xF0) == 0x90)
                for (const Note& n : notes)
                    if (n.at == e->position && n.pitch == e->data1) {
                        // The event's length field has 16 bits, so a listed length must stay below
                        // 65536.
                        e->length = uint16_t(n.length);
                        e->flags |= kNodeHasLength;
                    }
        return open_score({slot});
    }
    // Rebuilds the window with the settings node's flag word and the track's bytes as they are.
    void rebuild(ScoreWindow* w)
    {
        currentScoreWindow = w;
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(rebuild_all_staves(w, true), 1);
    }

    using Shown = std::tuple<int32_t, int32_t, int, bool, bool>;   // position, length, pitch, tied on, continuation
    static std::vector<Shown> notes_of(const StaffRecord* staff)
    {
        std::vector<Shown> out;
        for (const ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
            if (symbol_type(s) == kSymNote) {
                const auto* n = static_cast<const NoteSymbol*>(s);
                out.emplace_back(n->position, n->length, n->pitch, (n->noteFlags & kNoteTiedOn) != 0,
                                 (n->noteFlags & kNoteTieContinuation) != 0);
            }
        return out;
    }
    // Lists where each display grid takes effect and its note grid in ticks, which shows the
    // triplet switches.
    static std::vector<std::pair<int32_t, int32_t>> grids_of(const StaffRecord* staff)
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
            if (symbol_type(s) == kSymQuantise)
                out.emplace_back(s->position, static_cast<const QuantiseSymbol*>(s)->noteGrid);
        return out;
    }
    // Counts symbols of one type that start before the given tick. The walk stops at the first
    // symbol at or past it and so relies on the list being in position order.
    static int count_of(const StaffRecord* staff, uint8_t type, int32_t before)
    {
        int n = 0;
        for (const ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0 && s->position < before;
             s = s->next)
            n += symbol_type(s) == type ? 1 : 0;
        return n;
    }
    // Every chord stands before its notes, the list is in order, and every column's notes are its.
    static void expect_well_formed(const StaffRecord* staff)
    {
        // Starting from the lowest value lets the first symbol pass at any position.
        int32_t last = INT32_MIN;
        for (const ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next) {
            EXPECT_GE(s->position, last) << "type " << int(symbol_type(s));
            last = s->position;
            if (symbol_type(s) == kSymNote) {
                const ChordSymbol* c = prev_chord(s, false);
                ASSERT_NE(c, nullptr) << "a chord before the note at " << s->position;
                EXPECT_EQ(c->position, s->position);
            }
        }
    }

    TrackRecord* track = nullptr;
    int16_t slot = -1;
};

TEST_F(InterpretationWindow, StartsGoToTheNoteGridCountedFromTheBar)
{
    // With a grid of 96, 394 goes to 384. The second note starts at 3062, 1526 ticks into its bar;
    // the nearest step is 16 * 96 = 1536, which is the next bar line at 3072.
    ScoreWindow* w = open_notes({{394, 60, 86}, {1536 + 1536 - 10, 62, 96}}, grids(10, 10));
    ASSERT_NE(w, nullptr);
    const auto shown = notes_of(w->firstStaff);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(std::get<0>(shown[0]), 384) << "10 ticks after the beat with a 16th grid: on the beat";
    EXPECT_EQ(std::get<1>(shown[0]), 96);
    EXPECT_EQ(std::get<0>(shown[1]), 3072) << "10 ticks before a bar: on the bar";
    expect_well_formed(w->firstStaff);
}

TEST_F(InterpretationWindow, ALaterNoteStartingInsideANoteCutsItIntoATiedPiece)
{
    ScoreWindow* w = open_notes({{0, 60, 768}, {96, 64, 96}}, grids(10, 10));
    ASSERT_NE(w, nullptr);
    const auto shown = notes_of(w->firstStaff);
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[0], (Shown{0, 96, 60, true, false})) << "the first shown as a 16th tied on";
    // The remaining 672 ticks are no single note value and may be shown as several pieces, so the
    // test adds up the continuations and doesn't fix their number.
    int32_t rest = 0;
    for (const Shown& s : shown)
        if (std::get<2>(s) == 60 && std::get<4>(s))
            rest += std::get<1>(s);
    EXPECT_EQ(rest, 768 - 96) << "the tied pieces hold the remaining value";
    expect_well_formed(w->firstStaff);
}

TEST_F(InterpretationWindow, LegatoEndsMeetTheNextNoteAndStaccatoNotesTakeOneEndGridStep)
{
    // Legato: each note ends 5 ticks after the next one starts; an eighth end grid.
    ScoreWindow* w = open_notes({{0, 60, 197}, {192, 62, 197}, {384, 64, 197}, {576, 65, 192}}, grids(10, 13));
    ASSERT_NE(w, nullptr);
    // The first note ends at 197, and on the end grid of 192 that is 192, exactly where the next
    // one starts. Neither an overlap nor a tied piece may remain of the 5 extra ticks.
    for (const Shown& s : notes_of(w->firstStaff))
        EXPECT_EQ(std::get<1>(s), 192) << std::get<0>(s);
    EXPECT_EQ(count_of(w->firstStaff, kSymRest, 768), 0) << "no rests inside the line";
    expect_well_formed(w->firstStaff);
}

TEST_F(InterpretationWindow, StaccatoNotesTakeOneEndGridStep)
{
    // Lengths of 40 and 30 are nearer to 0 than to 192 on the eighth end grid; a note must still
    // keep one full step and can't vanish.
    ScoreWindow* w = open_notes({{0, 60, 40}, {384, 62, 30}}, grids(10, 13));
    ASSERT_NE(w, nullptr);
    const auto shown = notes_of(w->firstStaff);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(std::get<1>(shown[0]), 192);
    EXPECT_EQ(std::get<1>(shown[1]), 192);
}

TEST_F(InterpretationWindow, EighthTripletsSwitchTheGridAndANoteOffTheTripletsSwitchesBack)
{
    // The starts at 128 and 256 fit triplets but not the eighth grid of 192. The start at 576 is
    // the opposite, 4.5 triplet steps, so the plain grid has to return with the beat at 384.
    ScoreWindow* w = open_notes({{0, 60, 128}, {128, 62, 128}, {256, 64, 128}, {384, 65, 192}, {576, 67, 192}},
                                grids(13, 13));
    ASSERT_NE(w, nullptr);
    // The flag lives in the settings of the staff, which exist only once the window is open, hence
    // the rebuild.
    w->firstStaff->settings->flags |= 0x040;   // automatic triplets
    rebuild(w);
    EXPECT_EQ(grids_of(w->firstStaff), (std::vector<std::pair<int32_t, int32_t>>{{0, 128}, {384, 192}}));
    const auto shown = notes_of(w->firstStaff);
    ASSERT_GE(shown.size(), 5u);
    EXPECT_EQ(std::get<0>(shown[1]), 128) << "kept on the triplet grid";
    EXPECT_EQ(std::get<0>(shown[2]), 256);
    EXPECT_EQ(std::get<1>(shown[0]), 128);
    expect_well_formed(w->firstStaff);

    // Without the switch the triplets go to the eighth grid.
    w->firstStaff->settings->flags = uint16_t(w->firstStaff->settings->flags & ~0x040);
    rebuild(w);
    EXPECT_EQ(grids_of(w->firstStaff), (std::vector<std::pair<int32_t, int32_t>>{{0, 192}}));
}

TEST_F(InterpretationWindow, ALowPartGetsTheBassClefWhenTheClefIsAutomatic)
{
    // The average pitch is (50 + 60) / 2 = 55, low enough for the bass clef, which has the number
    // 1 here.
    ScoreWindow* w = open_notes({{0, 50, 384}, {384, 60, 384}}, grids(10, 10));   // average 55
    ASSERT_NE(w, nullptr);
    // The top bit of this byte asks for the automatic clef; the two-voice test below stores its
    // split point of 60 in the same byte.
    track->setting_48 = 0x80;   // automatic clef
    rebuild(w);
    EXPECT_EQ(w->firstStaff->clef, 1);
    ScoreSymbol* clef = find_symbol_at(kSymClef, w->firstStaff, w->leftTick);
    ASSERT_NE(clef, nullptr);
    EXPECT_EQ(static_cast<ClefSymbol*>(clef)->clef, 1);
    // Clearing the byte and rebuilding must replace the clef symbol too, not leave the one made by
    // the automatic choice.
    track->setting_48 = 0;
    rebuild(w);
    EXPECT_EQ(static_cast<ClefSymbol*>(find_symbol_at(kSymClef, w->firstStaff, w->leftTick))->clef, 0);
}

TEST_F(InterpretationWindow, ANoteFromBeforeTheRangeShowsAsATiedContinuation)
{
    // Has to be set before the opening, which takes the start of the window from it: 3082 lies in
    // the bar that begins at 3072.
    live_transport_block().songPosition = 3072 + 10;   // the window starts at bar 3
    // The first note sounds from 2304 to 3840 and crosses the left edge. The second starts at
    // 3062, which the 16th grid moves to 3072, so it counts as an ordinary note at the edge.
    ScoreWindow* w = open_notes({{3072 - 768, 60, 1536}, {3072 - 10, 64, 400}, {3072 + 384, 67, 384}}, grids(10, 10),
                                1536 * 6);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->leftTick, 3072);
    std::vector<std::pair<int, uint16_t>> first;
    for (const ScoreSymbol* s = w->firstStaff->next; s != nullptr && s->position == 3072; s = s->next)
        if (symbol_type(s) == kSymNote)
            first.emplace_back(static_cast<const NoteSymbol*>(s)->pitch,
                               uint16_t(static_cast<const NoteSymbol*>(s)->noteFlags & (kNoteTieContinuation | kNoteTiedFrom)));
    // Sorted by pitch, because the order of notes within the column is not what is tested here.
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::pair<int, uint16_t>>{{60, kNoteTieContinuation | kNoteTiedFrom}, {64, 0}}))
        << "begun two beats before: a continuation; 10 ticks before: not";
    expect_well_formed(w->firstStaff);
}

TEST_F(InterpretationWindow, ShuffleShowsATripletQuarterAndItsEighthAsTwoEqualValues)
{
    // The notes last 256 and 128 ticks, together one beat of 384, and shuffle shows them as 192 +
    // 192. The second sounds at 256 but must be drawn at 192.
    ScoreWindow* w = open_notes({{0, 60, 256}, {256, 62, 128}}, grids(12, 12));
    ASSERT_NE(w, nullptr);
    w->firstStaff->settings->flags |= 0x020;   // shuffle display
    rebuild(w);
    // Only chords that hold notes are collected, so a rest in the beat would not be mistaken for
    // one of the two values.
    std::vector<std::pair<int32_t, int32_t>> chords;
    for (const ScoreSymbol* s = w->firstStaff->next; s != nullptr && s->position < 384; s = s->next)
        if (symbol_type(s) == kSymChord && (static_cast<const ChordSymbol*>(s)->chordFlags & kChordNotes) != 0)
            chords.emplace_back(s->position, static_cast<const ChordSymbol*>(s)->length);
    EXPECT_EQ(chords, (std::vector<std::pair<int32_t, int32_t>>{{0, 192}, {192, 192}}));
    const auto shown = notes_of(w->firstStaff);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(std::get<0>(shown[1]), 192);
    EXPECT_EQ(std::get<1>(shown[1]), 192);
}

TEST_F(InterpretationWindow, ChordsGroupTheNotesThatStartTogetherAndEndsCutTheLongerNotes)
{
    // The notes are given out of pitch order so that the sorting is tested. The chord takes the
    // shortest length, 384, and the note of 768 is cut there and tied into the next chord.
    ScoreWindow* w = open_notes({{0, 67, 384}, {0, 60, 768}, {0, 64, 384}}, grids(10, 10));
    ASSERT_NE(w, nullptr);
    const StaffRecord* staff = w->firstStaff;
    const ChordSymbol* c = next_chord(staff, false);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->position, 0);
    EXPECT_EQ(c->length, 384);
    EXPECT_EQ(c->voiceCount, 3);
    EXPECT_NE(c->chordFlags & kChordTieOut, 0) << "the long note is tied on";
    std::vector<int> pitches;
    for (const ScoreSymbol* s = c->next; s != nullptr; s = s->next) {
        if (symbol_type(s) == kSymNote)
            pitches.push_back(static_cast<const NoteSymbol*>(s)->pitch);
        // Checked after the symbol has been read, since groupEnd is itself the last member of the
        // chord.
        if (s == c->groupEnd)
            break;
    }
    EXPECT_EQ(pitches, (std::vector<int>{60, 64, 67})) << "lowest first";
    // The second chord has to exist only because the long note still has 768 - 384 = 384 ticks
    // left from there on.
    const ChordSymbol* next = c->nextChord;
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->position, 384);
    expect_well_formed(staff);
}

TEST_F(InterpretationWindow, TwoVoicesBySplitAndByChannel)
{
    // With the split at 60, only pitch 72 stays on the first staff; 48 and 55 go to the second.
    ScoreWindow* w = open_notes({{0, 72, 384}, {0, 48, 384, 1}, {384, 55, 384, 1}}, grids(10, 10));
    ASSERT_NE(w, nullptr);
    track->setting_48 = 60;   // split at middle C
    // The split asks for a second staff, and the staves must be counted again before the rebuild
    // can put notes on it.
    count_score_staves(w);
    rebuild(w);
    ASSERT_NE(w->firstStaff->nextStaff, nullptr);
    EXPECT_EQ(notes_of(w->firstStaff).size(), 1u);
    EXPECT_EQ(notes_of(w->firstStaff->nextStaff).size(), 2u);
    expect_well_formed(w->firstStaff->nextStaff);
}

TEST_F(InterpretationWindow, ARebuildThatRunsOutOfSymbolsGivesBackEveryEventChangeAndAnOpeningFailsWithItsText)
{
    std::initializer_list<Note> many = {{0, 60, 96},   {96, 62, 96},  {192, 64, 96}, {288, 65, 96}, {384, 67, 96},
                                        {480, 69, 96}, {576, 71, 96}, {672, 72, 96}, {768, 74, 96}, {864, 76, 96}};
    ScoreWindow* w = open_notes(many, grids(10, 10));
    ASSERT_NE(w, nullptr);
    // These pointers are used again after both rebuilds, so the test relies on a rebuild changing
    // marks on the events and not replacing the nodes.
    std::vector<EventNode*> ons;
    for (EventNode* e = get_edit_list(slot)->next; e != nullptr && e->next != nullptr; e = e->next)
        if ((e->status & 0xF0) == 0x90) {
            // Both marks are set by hand, so that changes undone after a failure can be told from
            // marks merely cleared.
            e->note_attribute = uint16_t(e->note_attribute | kDisplayTieIn | kDisplayTieOut);
            ons.push_back(e);
        }
    ASSERT_EQ(ons.size(), 10u);
    // The window's symbols given back, every record of every pool taken, then two of each
    // given back: the staves, their grids, keys and clefs can be had, the notes cannot.
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
        clear_staff_symbols(s);
    static const MemoryHooks refusing{[](std::size_t n) { return std::calloc(1, n); }, [](void* p) { std::free(p); },
                                      [] { return int64_t(0); }};
    const MemoryHooks* kept = set_memory_hooks(&refusing);
    std::vector<ScoreSymbol*> taken;
    for (uint16_t key : {uint16_t(2), uint16_t(41), uint16_t(29), uint16_t(3), uint16_t(25)}) {
        std::vector<ScoreSymbol*> pool;
        // Takes records until the pool has none left to give.
        while (ScoreSymbol* s = new_symbol(key))
            pool.push_back(s);
        for (int i = 0; i < 2 && !pool.empty(); ++i) {
            release_symbol_record(pool.back());
            pool.pop_back();
        }
        // The records still held are remembered, because they must all go back to their pools
        // before the last rebuild.
        taken.insert(taken.end(), pool.begin(), pool.end());
    }
    // Cleared so that nothing left over from emptying the pools is taken for a failure of the
    // rebuild.
    out_of_memory = 0;
    currentScoreWindow = w;
    // Called directly and not through rebuild, because that helper asserts a result of 1 and here
    // failure is expected.
    EXPECT_EQ(rebuild_all_staves(w, true), 0);
    for (EventNode* e : ons)
        EXPECT_EQ(e->note_attribute & (kDisplayTieIn | kDisplayTieOut), kDisplayTieIn | kDisplayTieOut)
            << "the rebuild marks are back at " << e->position;
    // Counting up to kScoreEnd covers the whole staff: after a failure no note may remain, not
    // even those made before the records ran out.
    for (const StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
        EXPECT_EQ(count_of(s, kSymNote, kScoreEnd), 0) << "no staff keeps half its symbols";

    // A second window on the part cannot be opened: the text says so.
    out_of_memory = 0;
    // Emptied first so that the one box counted afterwards belongs to this opening.
    shown_boxes().clear();
    EXPECT_EQ(open_score_window_on({slot}), nullptr);
    ASSERT_EQ(shown_boxes().size(), 1u);
    EXPECT_EQ(shown_boxes()[0].text, std::string(score_text(kTextScoreFailed)));
    for (ScoreSymbol* s : taken)
        release_symbol_record(s);
    set_memory_hooks(kept);
    out_of_memory = 0;
    currentScoreWindow = w;
    // With the records and the memory hooks back, the same window must rebuild in full, which
    // shows that the failure left its staves usable.
    rebuild(w);
    EXPECT_EQ(notes_of(w->firstStaff).size(), 10u);
    // This is the other half of the check on marks: a failed rebuild restores them, while a
    // finished one leaves none.
    for (EventNode* e : ons)
        EXPECT_EQ(e->note_attribute & kDisplayRebuildMarks, 0) << "a rebuild clears the marks";
}

}  // namespace
}  // namespace arrtest
