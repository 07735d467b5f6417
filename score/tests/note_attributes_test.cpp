// Note attribute records over a score window on a real part: a record that says nothing has
// no event, setting then clearing an attribute adds and removes it; what is read from a note
// as shown; the stored bytes (a cross-staff offset of -1 included); string and fret of
// tablature staves; the selection commands; and attribute events that stay beside their
// notes through the edit functions' quantise and through packing into the part.

#include <array>
#include "editors/functions/edit_functions.h"
#include "score/note_attributes.h"
#include "score/score_prefs.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"
#include "score/tablature.h"
#include "score/tests/score_window_fixture.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"

namespace arrtest {
namespace {

class NoteAttributesTest : public ScoreFixture {
protected:
    // A window on a part of a new track whose notes (position, pitch) are in its slot.
    ScoreWindow* open_with(std::initializer_list<std::pair<int32_t, uint8_t>> notes)
    {
        add_track(0, "Guitar");
        part = part_with_notes(0, 0, 1536 * 2, "Riff", notes);
        slot = load_part_for_edit(part);
        score = open_score({slot});
        // The tests show their notes by hand, after the bar line that opens each line.
        for (StaffRecord* s = score != nullptr ? score->firstStaff : nullptr; s != nullptr; s = s->nextStaff) {
            clear_staff_symbols(s);
            EXPECT_NE(insert_new_symbol(kSymBarLine | kKeyLineStart, s->position, s, true), nullptr);
        }
        return score;
    }
    std::vector<EventNode*> note_ons() const
    {
        std::vector<EventNode*> out;
        for (EventNode* e = get_edit_list(slot)->next; e != nullptr && e->next != nullptr; e = e->next)
            if ((e->status & 0xF0) == 0x90)
                out.push_back(e);
        return out;
    }
    // A chord with one note of the event on the staff.
    NoteSymbol* show(EventNode* event, StaffRecord* staff = nullptr, bool selected = false)
    {
        staff = staff != nullptr ? staff : score->firstStaff;
        auto* chord = static_cast<ChordSymbol*>(insert_new_symbol(kSymChord, event->position, staff, true));
        auto* note = static_cast<NoteSymbol*>(new_symbol_after(chord, kSymNote));
        EXPECT_NE(note, nullptr);
        chord->staff = staff;
        chord->groupEnd = note;
        chord->length = 384;
        note->position = event->position;
        note->event = event;
        note->pitch = event->data1;
        note->head = note_head_index(staff, note, note->pitch);
        if (selected)
            note->flags |= kSymbolSelected;
        return note;
    }
    static ChordSymbol* chord_of(NoteSymbol* note) { return static_cast<ChordSymbol*>(note->prev); }
    // The events after the note-on that are attribute records of it.
    static int attribute_events_after(EventNode* noteOn)
    {
        int n = 0;
        for (EventNode* e = noteOn->next; e != nullptr && e->next != nullptr && e->status == kAttributeStatus; e = e->next)
            ++n;
        return n;
    }
    void make_tablature(std::array<uint8_t, 6> tuning, uint8_t strings, uint8_t flags = kTablatureStaff)
    {
        TrackSettings* node = score->firstStaff->settings;
        ASSERT_NE(node, &defaultTrackSettings);
        std::copy(tuning.begin(), tuning.end(), node->tuning);
        node->stringCount = strings;
        node->tablature = flags;
        score->firstStaff->flags |= kStaffTablature;
    }

    TrackRecord* part = nullptr;
    int16_t slot = -1;
    ScoreWindow* score = nullptr;
};

TEST_F(NoteAttributesTest, ATieDirectionAddsTheEventAndClearingItRemovesIt)
{
    ASSERT_NE(open_with({{0, 60}, {384, 64}}), nullptr);
    EventNode* on = note_ons()[0];
    NoteSymbol* note = show(on);
    NoteAttributes r{};
    read_note_attributes(&r, chord_of(note), note);
    EXPECT_EQ(r.head, kAttributeDefaultHead);
    uint32_t mask = 0;
    EXPECT_EQ(apply_note_attributes(score->firstStaff, note, &r, &mask), 1);
    EXPECT_EQ(find_attribute_event(on), nullptr) << "defaults need no event";
    EXPECT_EQ(mask, 1u << slot);

    r.tieDirection = 2;
    r.stemDirection = 1;
    ASSERT_EQ(apply_note_attributes(score->firstStaff, note, &r, &mask), 1);
    EventNode* a = find_attribute_event(on);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, on->next) << "right after its note-on";
    EXPECT_EQ(a->status, 14);
    EXPECT_EQ(a->data1, 3);
    EXPECT_EQ(a->data2, 0);
    EXPECT_EQ(a->flags, kNodeScoreAttribute);
    EXPECT_EQ(a->position, on->position);
    EXPECT_EQ(a->part, on->part);
    EXPECT_EQ(on->note_attribute & kDisplayStemBits, 0x10);
    NoteAttributes back{};
    ASSERT_EQ(read_attribute_record(a, &back), 1);
    EXPECT_EQ(back.tieDirection, 2);
    EXPECT_EQ(back.head, kAttributeDefaultHead);
    EXPECT_LE(attributeRefresh.from, 0);
    EXPECT_GE(attributeRefresh.to, 0);

    // A second change rewrites the same event.
    r.colour = 4;
    ASSERT_EQ(apply_note_attributes(score->firstStaff, note, &r, &mask), 1);
    EXPECT_EQ(find_attribute_event(on), a);
    EXPECT_EQ(attribute_events_after(on), 1);
    // Back to the defaults, the colour kept: the colour alone still needs the event.
    r.tieDirection = 0;
    r.stemDirection = 0;
    ASSERT_EQ(apply_note_attributes(score->firstStaff, note, &r, &mask), 1);
    ASSERT_NE(find_attribute_event(on), nullptr);
    r.colour = 0;
    ASSERT_EQ(apply_note_attributes(score->firstStaff, note, &r, &mask), 1);
    EXPECT_EQ(find_attribute_event(on), nullptr);
    EXPECT_EQ(attribute_events_after(on), 0);
    EXPECT_EQ(on->note_attribute & kDisplayStemBits, 0);
    EXPECT_EQ(score->changedParts & (1u << slot), 1u << slot);
}

// What the record takes from a note as shown.
TEST_F(NoteAttributesTest, TheRecordOfANoteIsWhatItShows)
{
    ASSERT_NE(open_with({{0, 60}}), nullptr);
    EventNode* on = note_ons()[0];
    NoteSymbol* note = show(on);
    ChordSymbol* chord = chord_of(note);
    on->note_attribute = kDisplayGrace | 0x20;
    chord->chordFlags = kChordSlashed | kChordNoStem;
    chord->length = 96;   // a 16th
    note->tieOverride = 1;
    note->crossStaffOffset = -3;
    note->colour = 2;
    note->tabString = 0;
    note->accidentalDistance = 7;
    note->noteFlags = kNoteShortTieAbove | kNoteSmall;
    note->head = 5;
    NoteAttributes r{};
    read_note_attributes(&r, chord, note);
    EXPECT_EQ(r.tieDirection, 1);
    EXPECT_EQ(r.stemDirection, 2);
    EXPECT_EQ(r.grace, 1);
    EXPECT_EQ(r.graceValue, 1);
    EXPECT_EQ(r.flags, kAttributeSlashed | kAttributeNoStem | kAttributeShortTieAbove);
    EXPECT_EQ(r.size, kAttributeSmall);
    EXPECT_EQ(r.accidentalDistance, 7);
    EXPECT_EQ(r.crossStaffOffset, -3);
    EXPECT_EQ(r.colour, 2);
    EXPECT_EQ(r.head, 5) << "a head of its own";
}

// The stored bytes keep a cross-staff offset of -1 out of the end byte; a record that an
// older writer cut at that byte reads as far as it goes.
TEST_F(NoteAttributesTest, StoredRecordsKeepEveryOffset)
{
    ASSERT_NE(open_with({{0, 60}}), nullptr);
    EventNode* on = note_ons()[0];
    for (int8_t offset : {int8_t(-8), int8_t(-1), int8_t(0), int8_t(7)}) {
        NoteAttributes r{};
        r.crossStaffOffset = offset;
        r.colour = 3;
        r.tabString = 2;
        EventNode* a = find_attribute_event(on);
        if (a == nullptr)
            a = add_attribute_event(on, &r);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(write_attribute_record(a, &r), 1);
        NoteAttributes back{};
        ASSERT_EQ(read_attribute_record(a, &back), 1);
        EXPECT_EQ(back.crossStaffOffset, offset);
        EXPECT_EQ(back.colour, 3) << int(offset);
        EXPECT_EQ(back.tabString, 2) << int(offset);
    }
    uint8_t old[] = {1, 0, 99, 0, 0, 0, 0, 0, 0xFF};
    EventNode* a = find_attribute_event(on);
    a->long_data = reinterpret_cast<uint8_t*>(store_sysex_data(old, slot, 0));
    NoteAttributes back{};
    ASSERT_EQ(read_attribute_record(a, &back), 1);
    EXPECT_EQ(back.tieDirection, 1);
    EXPECT_EQ(back.crossStaffOffset, -1);
    EXPECT_EQ(back.colour, 0);

    // Moved to another staff or pitch: offset, colour and string go, the rest stays.
    NoteAttributes r{};
    r.tieDirection = 2;
    r.crossStaffOffset = -2;
    r.colour = 5;
    r.tabString = 3;
    ASSERT_EQ(write_attribute_record(a, &r), 1);
    reset_attribute_offsets(on, int16_t(slot + 1));
    ASSERT_EQ(read_attribute_record(a, &back), 1);
    EXPECT_EQ(back.colour, 5) << "another slot's note is left alone";
    reset_attribute_offsets(on, slot);
    ASSERT_EQ(read_attribute_record(a, &back), 1);
    EXPECT_EQ(back.tieDirection, 2);
    EXPECT_EQ(back.crossStaffOffset, 0);
    EXPECT_EQ(back.colour, 0);
    EXPECT_EQ(back.tabString, 0);
}

TEST_F(NoteAttributesTest, StringsAndFretsOfGuitarAndFourStringTunings)
{
    ASSERT_NE(open_with({{0, 60}}), nullptr);
    StaffRecord* staff = score->firstStaff;
    NoteSymbol* note = show(note_ons()[0]);
    struct Case {
        std::array<uint8_t, 6> tuning;
        uint8_t strings;
        int16_t pitch;
        int line;        // display pitch
        int head;        // 100 + fret, or the black head of a normal note
    };
    const Case cases[] = {
        {{64, 59, 55, 50, 45, 40}, 6, 60, 74, 101},    // the B string, fret 1, on the D5 line
        {{64, 59, 55, 50, 45, 40}, 6, 40, 60, 100},    // the lowest string open, on the C4 ledger line
        {{64, 59, 55, 50, 45, 40}, 6, 64, 77, 100},
        {{64, 59, 55, 50, 45, 40}, 6, 92, 92, 2},      // fret 28: a normal note
        {{64, 59, 55, 50, 45, 40}, 6, 30, 30, 2},      // below every string
        {{43, 38, 33, 28, 0, 0}, 4, 43, 74, 100},      // four strings: the top one on D5
        {{43, 38, 33, 28, 0, 0}, 4, 30, 64, 102},      // the lowest on E4
        {{43, 38, 33, 28, 0, 0}, 4, 20, 20, 2},
    };
    for (const Case& c : cases) {
        make_tablature(c.tuning, c.strings);
        note->accidental = 3;
        assign_string(staff, note, c.pitch, 0);
        EXPECT_EQ(note->pitch, c.line) << "pitch " << c.pitch;
        EXPECT_EQ(note->head, c.head) << "pitch " << c.pitch;
        if (c.head >= 100)
            EXPECT_EQ(note->accidental, 0);
    }
    make_tablature({64, 59, 55, 50, 45, 40}, 6);
    EXPECT_EQ(natural_string(staff, note, 60), 1);
    EXPECT_EQ(natural_string(staff, note, 92), 0);
    assign_string(staff, note, 64, 2);      // two strings skipped: the G string, fret 9
    EXPECT_EQ(note->pitch, 71);
    EXPECT_EQ(note->head, 109);
}

// String by channel: MIDI channel 3 skips the two highest strings.
TEST_F(NoteAttributesTest, ANoteOnChannelThreeTakesTheThirdStringOrLower)
{
    ASSERT_NE(open_with({{0, 64}}), nullptr);
    EventNode* on = note_ons()[0];
    on->status = 0x92;
    NoteSymbol* note = show(on);
    make_tablature({64, 59, 55, 50, 45, 40}, 6, kTablatureStaff);
    assign_string_by_channel(score->firstStaff, note, 64);
    EXPECT_EQ(note->head, 100) << "without string-by-channel the top string";
    make_tablature({64, 59, 55, 50, 45, 40}, 6, kTablatureStaff | kTablatureStringByChannel);
    assign_string_by_channel(score->firstStaff, note, 64);
    EXPECT_EQ(note->pitch, 71);
    EXPECT_EQ(note->head, 109);
    EXPECT_EQ(natural_string(score->firstStaff, note, 64), 2);
    on->status = 0x9F;
    EXPECT_EQ(natural_string(score->firstStaff, note, 64), 15) << "not limited to the strings";
    assign_string_by_channel(score->firstStaff, note, 45);
    EXPECT_EQ(note->head, 105) << "channel 16 skips to the lowest string";
    EXPECT_EQ(note->pitch, 60);
}

// Moving the selection's strings: down a string each time, clamped at the lowest; setting a
// string puts the note there. The record keeps the chosen string.
TEST_F(NoteAttributesTest, MovingStringsIsClampedAtTheLowestString)
{
    ASSERT_NE(open_with({{0, 50}}), nullptr);
    make_tablature({64, 59, 55, 50, 45, 40}, 6);
    EventNode* on = note_ons()[0];
    NoteSymbol* note = show(on, nullptr, true);
    assign_string(score->firstStaff, note, 50, 0);
    ASSERT_EQ(note->head, 100);      // the D string open
    NoteAttributes r{};
    struct Step {
        int16_t amount;
        int line;
        int head;
        int stored;
    };
    for (const Step& s : {Step{1, 64, 105, 4}, Step{1, 60, 110, 5}, Step{1, 60, 110, 5}, Step{-2, 67, 100, 0}}) {
        move_selection_strings(s.amount);
        EXPECT_EQ(stringMoveAmount, 0);
        EXPECT_EQ(note->pitch, s.line) << s.amount;
        EXPECT_EQ(note->head, s.head) << s.amount;
        EventNode* a = find_attribute_event(on);
        ASSERT_EQ(a != nullptr, s.stored != 0) << s.amount;
        if (a != nullptr) {
            ASSERT_EQ(read_attribute_record(a, &r), 1);
            EXPECT_EQ(r.tabString, s.stored);
            note->tabString = r.tabString;
        }
    }
    set_string_of_selection(4);
    EXPECT_EQ(note->head, 105);
    ASSERT_NE(find_attribute_event(on), nullptr);
}

// Fixing the tie directions gives each selected note the side its tie is shown on.
TEST_F(NoteAttributesTest, FixedTieDirectionsAreTheShownOnes)
{
    ASSERT_NE(open_with({{0, 60}, {384, 64}, {768, 67}}), nullptr);
    const std::vector<EventNode*> ons = note_ons();
    NoteSymbol* above = show(ons[0], nullptr, true);
    NoteSymbol* below = show(ons[1], nullptr, true);
    show(ons[2]);
    above->noteFlags |= kNoteTieSide;
    fix_tie_directions();
    NoteAttributes r{};
    ASSERT_EQ(read_attribute_record(find_attribute_event(ons[0]), &r), 1);
    EXPECT_EQ(r.tieDirection, 2);
    ASSERT_EQ(read_attribute_record(find_attribute_event(ons[1]), &r), 1);
    EXPECT_EQ(r.tieDirection, 1);
    EXPECT_EQ(find_attribute_event(ons[2]), nullptr) << "not selected";
    (void)below;
}

// A record that cannot be stored leaves the note as it is shown.
TEST_F(NoteAttributesTest, ARefusedEventLeavesTheNoteAsItWas)
{
    ASSERT_NE(open_with({{0, 60}}), nullptr);
    EventNode* on = note_ons()[0];
    NoteSymbol* note = show(on);
    NoteAttributes r{};
    read_note_attributes(&r, chord_of(note), note);
    r.tieDirection = 1;
    r.grace = 1;
    uint32_t mask = 0;
    out_of_memory = 1;
    EXPECT_EQ(apply_note_attributes(score->firstStaff, note, &r, &mask), 0);
    out_of_memory = 0;
    EXPECT_EQ(find_attribute_event(on), nullptr);
    EXPECT_EQ(on->note_attribute & kDisplayGrace, 0);
    EXPECT_EQ(mask, 0u);
}

// Attribute events carry the flag the edit functions read as "deleted while recording"
// only beside the hidden flag: a quantise moves them with their notes, and packing the part
// and opening it again keeps them right after their notes.
TEST_F(NoteAttributesTest, AttributeEventsStayBesideTheirNotesThroughQuantiseAndPacking)
{
    ASSERT_NE(open_with({{10, 60}, {150, 62}, {400, 64}}), nullptr);
    int i = 0;
    for (EventNode* on : note_ons()) {
        NoteAttributes r{};
        r.tieDirection = uint8_t(1 + i % 2);
        r.colour = uint8_t(++i);
        ASSERT_NE(add_attribute_event(on, &r), nullptr);
    }
    auto pairs = [&] {
        std::vector<std::pair<int32_t, int>> out;   // note position and the colour of its record
        for (EventNode* on : note_ons()) {
            NoteAttributes r{};
            EventNode* a = find_attribute_event(on);
            out.emplace_back(on->position, a != nullptr && read_attribute_record(a, &r) == 1 ? r.colour : -1);
            EXPECT_EQ(a, on->next);
        }
        return out;
    };
    EditFunctionParams params = initial_function_params();
    params.conditions = 0;
    params.grid = 96;
    EXPECT_EQ(apply_midi_function(12, &params, slot), 1);
    EXPECT_EQ(pairs(), (std::vector<std::pair<int32_t, int>>{{0, 1}, {192, 2}, {384, 3}}));
    params.grid = 384;
    EXPECT_EQ(apply_midi_function(4, &params, slot), 1);
    EXPECT_EQ(pairs(), (std::vector<std::pair<int32_t, int>>{{0, 1}, {384, 3}, {384, 2}}));

    // Into the part and back.
    EXPECT_EQ(commit_edit_slot(slot), 1);
    const int16_t again = load_part_for_edit(part);
    ASSERT_GE(again, 0);
    int attributes = 0;
    for (EventNode* e = get_edit_list(again)->next; e != nullptr && e->next != nullptr; e = e->next)
        if (is_note_attribute_event(e)) {
            ++attributes;
            EXPECT_EQ((e->prev->status & 0xF0), 0x90);
            EXPECT_EQ(e->flags & kNodeHidden, 0);
        }
    EXPECT_EQ(attributes, 3);
}

}  // namespace
}  // namespace arrtest
