// The part editors' toolbar: which elements exist, hits and clicks, the loop's least span,
// the quantise and length indices, key commands and step input from the MIDI input queue.

#include <vector>
#include "editors/parteditor/editor_toolbar.h"
#include "editors/tests/part_editor_fixture.h"
#include "sequencer/engine_steps.h"
#include "shell/dialogs/snap_grid.h"
#include "song/model/midi_input_queue.h"

namespace {

using namespace arrtest;

// The tests open an empty part editor, drive its toolbar through points and key codes, and compare
// the returned number, the toolbar's fields and the play ranges shared with the sequencer. The
// play range mask and the MIDI input queue belong to the whole program and not to a window, so
// teardown resets both before the base fixture goes.
class EditorToolbarTest : public PartEditorTest {
protected:
    void TearDown() override
    {
        slot_play_range_mask.store(0);
        reset_midi_input_queue();
        PartEditorTest::TearDown();
    }
};

// Collects the elements for which toolbar_element_rect answers true. It also checks the rectangle
// on both paths: a missing element must come back with left greater than right, so that no point
// can lie inside it.
std::vector<int16_t> existing_elements(const PartEditor* e)
{
    std::vector<int16_t> out;
    for (int16_t element = 1; element <= kToolbarElements; ++element) {
        ClassicRect r;
        if (toolbar_element_rect(e, element, &r)) {
            EXPECT_LE(r.left, r.right) << element;
            out.push_back(element);
        } else {
            EXPECT_GT(r.left, r.right) << element;   // an empty rectangle
        }
    }
    return out;
}

TEST_F(EditorToolbarTest, AnAudioEditorHasOnlyItsSixElements)
{
    auto [w, slot] = open_empty(kListEditorWindow);
    ASSERT_NE(w, nullptr);
    PartEditor* e = editor_of(w);
    std::vector<int16_t> all;
    // On this part the list editor shows all elements up to kToolbarElements except 21.
    for (int16_t element = 1; element <= kToolbarElements; ++element)
        if (element != 21)
            all.push_back(element);
    EXPECT_EQ(existing_elements(e), all);
    // The class is changed on a copy, so the song's own track record stays as it is. Only the
    // pointer in the editor's first entry is redirected, and slot_is_audio follows it.
    TrackRecord audio = *e->entries[0].part;
    audio.track_class = kTrackClassAudio;
    TrackRecord* kept = e->entries[0].part;
    e->entries[0].part = &audio;
    EXPECT_TRUE(slot_is_audio(e));
    EXPECT_EQ(existing_elements(e), (std::vector<int16_t>{3, 4, 6, 7, 9, 10}));
    // Element 14 (MIDI input) is gone: the point hits nothing and the click does nothing.
    ClassicRect r{};
    // Element 14 has a rectangle only while the part is a MIDI one, so the real part returns for
    // this one query and the audio copy then goes back in.
    e->entries[0].part = kept;
    ASSERT_TRUE(toolbar_element_rect(e, 14, &r));
    e->entries[0].part = &audio;
    EXPECT_EQ(toolbar_hit(e, int16_t(r.left + 3), int16_t(r.top + 3)), kToolbarElements);
    EXPECT_EQ(toolbar_click(e, int16_t(r.left + 3), int16_t(r.top + 3), 1), 0);
    EXPECT_EQ(e->toolbar.flags & kToolbarMidiInput, 0);
    // The copy is a local variable, so the entry must point at the real record again before the
    // window closes.
    e->entries[0].part = kept;
    close_document_window(w, kCloseDrop);
}

TEST_F(EditorToolbarTest, HitsFindTheElementAndEmptySpaceDoesNothing)
{
    auto [w, slot] = open_empty(kKeyEditorWindow);
    ASSERT_NE(w, nullptr);
    PartEditor* e = editor_of(w);
    const int16_t left = e->toolbar.rect.left, top = e->toolbar.rect.top;
    // The points are relative to the toolbar's corner. 24 is the answer for empty space, which
    // includes the top pixel row: x 5 hits element 1 at y 5 but nothing at y 0.
    const struct { int16_t x, y, element; } cases[] = {
        {5, 5, 1}, {460, 10, 2}, {5, 20, 3}, {100, 5, 4}, {200, 25, 8}, {300, 25, 10}, {400, 10, 11},
        {500, 10, 14}, {620, 10, 19}, {640, 10, 23}, {700, 10, 24}, {5, 40, 22}, {5, 0, 24}};
    for (const auto& c : cases)
        EXPECT_EQ(toolbar_hit(e, int16_t(left + c.x), int16_t(top + c.y)), c.element) << c.x << "," << c.y;
    // Clicks on element 1 and on empty space must both answer 0 and leave the flags unchanged.
    const int16_t flags = e->toolbar.flags;
    EXPECT_EQ(toolbar_click(e, int16_t(left + 700), int16_t(top + 10), 1), 0);   // element 24
    EXPECT_EQ(toolbar_click(e, int16_t(left + 5), int16_t(top + 10), 1), 0);     // element 1
    EXPECT_EQ(e->toolbar.flags, flags);
    close_document_window(w, kCloseDrop);
}

TEST_F(EditorToolbarTest, TheLoopNeedsTheLeastSpanAndThenLoopsEverySlot)
{
    auto [w, slot] = open_empty(kKeyEditorWindow);
    ASSERT_NE(w, nullptr);
    PartEditor* e = editor_of(w);
    ClassicRect loop{};
    ASSERT_TRUE(toolbar_element_rect(e, 2, &loop));
    const int32_t least = get_snap_ticks(10);
    e->toolbar.playStart = 384;
    // One tick short of the least span: both the click and the key must refuse, leaving the flag
    // and the slot's bit in the mask clear.
    e->toolbar.playEnd = 384 + least - 1;
    e->toolbar.flags = int16_t(e->toolbar.flags & ~kToolbarLoop);
    EXPECT_EQ(toolbar_click(e, int16_t(loop.left + 5), int16_t(loop.top + 5), 1), 0);
    EXPECT_EQ(toolbar_key(e, kKeyLoop, 0), 0);
    EXPECT_EQ(e->toolbar.flags & kToolbarLoop, 0);
    EXPECT_EQ(slot_play_range_mask.load() & (1u << slot), 0u);

    // The exact least span is enough. Turning the loop on sets the slot's bit in the mask and
    // copies the start and end to the slot's play range.
    e->toolbar.playEnd = 384 + least;
    EXPECT_EQ(toolbar_click(e, int16_t(loop.left + 5), int16_t(loop.top + 5), 1), 2);
    EXPECT_NE(e->toolbar.flags & kToolbarLoop, 0);
    EXPECT_NE(slot_play_range_mask.load() & (1u << slot), 0u);
    EXPECT_EQ(slot_play_ranges[slot].start, 384);
    EXPECT_EQ(slot_play_ranges[slot].end, 384 + least);
    // The key toggles the same loop as the click, so a second use turns it off and takes the
    // slot's bit out again.
    EXPECT_EQ(toolbar_key(e, kKeyLoop, 0), 2);
    EXPECT_EQ(e->toolbar.flags & kToolbarLoop, 0);
    EXPECT_EQ(slot_play_range_mask.load() & (1u << slot), 0u);
    close_document_window(w, kCloseDrop);
}

TEST_F(EditorToolbarTest, QuantiseStepsStayInRangeAndTheLengthFollows)
{
    auto [w, slot] = open_empty(kKeyEditorWindow);
    ASSERT_NE(w, nullptr);
    PartEditor* e = editor_of(w);
    // A static counter lets the lambda below count without a capture.
    static int changed;
    e->toolbar.redrawEvents = [](PartEditor*) { ++changed; };
    // A step of 0 or more is the new index itself, -1 goes one down and -2 one up. The result is
    // held within 0 to 23, so 40 gives 23 and one down from 0 stays 0.
    const struct { int16_t from, step, index; } cases[] = {
        {10, 12, 12}, {10, -1, 9}, {10, -2, 11}, {0, -1, 0}, {23, -2, 23}, {5, 40, 23}, {5, 5, 5}};
    for (const auto& c : cases) {
        e->toolbar.snapIndex = c.from;
        changed = 0;
        set_quantise_index(e, c.step);
        EXPECT_EQ(e->toolbar.snapIndex, c.index) << c.from << " " << c.step;
        // The length index runs 5 ahead of the quantise index because its list begins with lengths
        // in plain ticks: quantise 10 goes with length 15, and both mean get_snap_ticks(10).
        EXPECT_EQ(e->toolbar.lengthIndex, c.index + 5) << c.from << " " << c.step;
        // One redraw is asked for even where the index stays the same, as from 5 to 5.
        EXPECT_EQ(changed, 1);
    }
    e->toolbar.snapIndex = 10;
    // Key 41 moves the index one up, while kKeySetQuantise takes the index from its argument. Both
    // answer 10, the quantise element.
    EXPECT_EQ(toolbar_key(e, 41, 0), 10);
    EXPECT_EQ(e->toolbar.snapIndex, 11);
    EXPECT_EQ(toolbar_key(e, kKeySetQuantise, 3), 10);
    EXPECT_EQ(e->toolbar.snapIndex, 3);
    close_document_window(w, kCloseDrop);
}

TEST(EditorToolbar, LengthsOfIndicesAndLowestBits)
{
    // Anything below 1 gives one tick, 1 and 7 are tick counts themselves, and from 8 on the
    // length is get_snap_ticks(index - 5), so 28 gives 23.
    const struct { int16_t index; int32_t ticks; } lengths[] = {
        {-3, 1}, {0, 1}, {1, 1}, {7, 7}, {8, get_snap_ticks(3)}, {15, get_snap_ticks(10)}, {28, get_snap_ticks(23)}};
    for (const auto& c : lengths)
        EXPECT_EQ(length_for_index(c.index), c.ticks) << c.index;
    // An empty mask has no bit and gives -1. 0x0C is binary 1100, so its lowest bit is 2.
    const struct { uint32_t mask; int16_t bit; } bits[] = {{0, -1}, {1, 0}, {0x80000000u, 31}, {0x0C, 2}};
    for (const auto& c : bits)
        EXPECT_EQ(lowest_set_bit(c.mask), c.bit) << c.mask;
}

TEST_F(EditorToolbarTest, KeyCommandsToggleByKindAndAnswerTheirRedraw)
{
    for (int16_t kind : {kListEditorWindow, kKeyEditorWindow}) {
        auto [w, slot] = open_empty(kind);
        ASSERT_NE(w, nullptr);
        PartEditor* e = editor_of(w);
        // The flags are kept so that the exclusive or below shows what a key toggled, whatever
        // state the editor opened in.
        const int16_t flags = e->toolbar.flags;
        EXPECT_EQ(toolbar_key(e, 49, 0), 20);
        EXPECT_EQ((e->toolbar.flags ^ flags) & kToolbarTall, kToolbarTall);
        // The lane toggle works in the key editor only; in the list editor the key answers 0 and
        // changes no flag.
        EXPECT_EQ(toolbar_key(e, 51, 0), kind == kListEditorWindow ? 0 : 21);
        EXPECT_EQ((e->toolbar.flags ^ flags) & kToolbarLaneToggle, kind == kListEditorWindow ? 0 : kToolbarLaneToggle);
        // Key 90 marks row 4. The next key takes the mark away and so answers 5 too, although it
        // does nothing else.
        EXPECT_EQ(toolbar_key(e, 90, 0), 5);
        EXPECT_EQ(e->toolbar.hoveredRow, 4);
        EXPECT_EQ(toolbar_key(e, 3, 0), 5);   // no command of its own
        EXPECT_EQ(e->toolbar.hoveredRow, -1);
        close_document_window(w, kCloseDrop);
        add_track(0, "");   // the next window's track
    }
}

TEST_F(EditorToolbarTest, ClickedTogglesKeepTheirStateAndMidiInputOffEndsStepInput)
{
    auto [w, slot] = open_empty(kKeyEditorWindow);
    ASSERT_NE(w, nullptr);
    PartEditor* e = editor_of(w);
    const auto click = [e](int16_t element) {
        // The rectangle is asked for on every click, so a toggle that moves the elements cannot
        // make a later click miss.
        ClassicRect r;
        EXPECT_TRUE(toolbar_element_rect(e, element, &r));
        return toolbar_click(e, int16_t(r.left + 4), int16_t(r.top + 4), 1);
    };
    e->toolbar.flags = 0;
    const struct { int16_t element; uint16_t bit; } toggles[] = {
        {15, kToolbarTakePitch}, {16, kToolbarTakeVelocity}, {17, kToolbarTakeRelease}, {18, kToolbarAudition},
        {19, kToolbarInsertMode}, {7, kToolbarBars}};
    for (const auto& t : toggles) {
        EXPECT_EQ(click(t.element), t.element);
        EXPECT_EQ(uint16_t(e->toolbar.flags) & t.bit, t.bit) << t.element;
        click(t.element);
        EXPECT_EQ(uint16_t(e->toolbar.flags) & t.bit, 0) << t.element;
    }
    EXPECT_EQ(click(13), 13);   // step input also turns MIDI input on
    EXPECT_EQ(e->toolbar.flags & (kToolbarStepInput | kToolbarMidiInput), kToolbarStepInput | kToolbarMidiInput);
    // Step input takes its notes from the MIDI input queue, so it cannot stay on without MIDI
    // input: this click clears both bits.
    EXPECT_EQ(click(14), 14);
    EXPECT_EQ(e->toolbar.flags & (kToolbarStepInput | kToolbarMidiInput), 0);
    close_document_window(w, kCloseDrop);
}

TEST_F(EditorToolbarTest, AnEditorOpensOnEveryEventWhateverRangeTheLastOneUsed)
{
    for (int16_t kind : {kListEditorWindow, kKeyEditorWindow}) {
        // This is a reference to the live settings. They are changed before the window opens
        // because a new editor takes its toolbar flags from them.
        EditorDefaults& d = type_settings(kind == kListEditorWindow ? kListKind : kKeyKind);
        d.toolbarFlags = int16_t(d.toolbarFlags | kToolbarEditModeMask | 0x8);
        auto [w, slot] = open_empty(kind);
        ASSERT_NE(w, nullptr);
        PartEditor* e = editor_of(w);
        // All the mode bits were set in the saved flags, yet the editor opens in mode 2.
        EXPECT_EQ(e->toolbar.flags & kToolbarEditModeMask, 2) << kind;
        EXPECT_EQ(e->toolbar.flags & 0x8, 0x8) << "the selected-only variant is kept";
        close_document_window(w, kCloseDrop);
        add_track(0, "");
    }
}

TEST_F(EditorToolbarTest, TheKindButtonsFilterTheListEditorsRows)
{
    auto [w, slot] = open_empty(kListEditorWindow);
    ASSERT_NE(w, nullptr);
    PartEditor* e = editor_of(w);
    e->toolbar.flags = int16_t(e->toolbar.flags | kToolbarTall);
    ClassicRect line;
    ASSERT_TRUE(toolbar_element_rect(e, 22, &line));
    ASSERT_EQ(e->typeFilter[0xB], 1);
    // The buttons lie side by side on the line of element 22, and the filter index is the high
    // nibble of the status byte. This x switches 0xB off and leaves 0x9 alone; the button at 10
    // switches 0x9 and 0x8 together.
    EXPECT_EQ(toolbar_click(e, int16_t(line.left + 4 + 110 + 20), int16_t(line.top + 5), 1), 22);
    EXPECT_EQ(e->typeFilter[0xB], 0);
    EXPECT_EQ(e->typeFilter[0x9], 1);
    EXPECT_EQ(toolbar_click(e, int16_t(line.left + 10), int16_t(line.top + 5), 1), 22);
    EXPECT_EQ(e->typeFilter[0x9], 0);
    EXPECT_EQ(e->typeFilter[0x8], 0);
    close_document_window(w, kCloseDrop);
}

TEST_F(EditorToolbarTest, StepInputPutsTheNextNoteAtTheStepPositionAndMovesOn)
{
    auto [w, slot] = open_empty(kKeyEditorWindow);
    ASSERT_NE(w, nullptr);
    PartEditor* e = editor_of(w);
    e->stepPosition = 768;
    e->toolbar.lengthIndex = 15;   // a snap length
    e->toolbar.flags = int16_t(e->toolbar.flags & ~kToolbarInsertMode);
    EXPECT_EQ(step_input(e, e->part), 0);   // nothing waiting
    reset_midi_input_queue();
    // The message is packed from the low byte up: status 0x90, then pitch 0x3C (60), then velocity
    // 0x64 (100).
    ASSERT_TRUE(push_midi_input(0x00643C90, 0, 0));   // note-on 60, velocity 100
    ASSERT_TRUE(push_midi_input(0x00403C80, 0, 0));   // its note-off
    EXPECT_EQ(step_input(e, e->part), 1);
    EventNode* n = get_edit_list(slot)->next;
    // The tail sentinel has no next node, so this makes sure that n is a real event before its
    // fields are read.
    ASSERT_NE(n->next, nullptr);
    EXPECT_EQ(n->position, 768);
    EXPECT_EQ(n->data1, 60);
    EXPECT_EQ(n->data2, 100);
    // The length comes from the length index and not from the time between note-on and note-off,
    // and the step position moves on by the same amount.
    EXPECT_EQ(n->length, length_for_index(15));
    EXPECT_EQ(e->stepPosition, 768 + length_for_index(15));
    close_document_window(w, kCloseDrop);
}

}  // namespace
