// MIDI functions and arrangement edits on a part that plays in a cycle, heard at the
// in-process device: quantise, transform and delete, and split, glue, copy, move and undo, run
// while the timer thread plays the part, and every note that sounded ends.

#include <array>
#include <map>
#include <utility>

#include "editors/arrangement/arrangement_edits.h"
#include "editors/arrangement/arrangement_undo.h"
#include "editors/arrangement_commands.h"
#include "editors/arrangement_view.h"
#include "editors/functions/edit_functions.h"
#include "sequencer/part_edits.h"
#include "sequencer/midi_output.h"
#include "sequencer/playback.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/transport.h"
#include "shell/commands/clipboards.h"
#include "shell/start/shell_state.h"
#include "song/model/arrangements.h"
#include "song/model/parts.h"

namespace functions_while_playing_test {

using namespace seq_test;

// The timer thread plays while the test thread edits, so run_ms is what gives playback time to
// meet each change. Device 1 captures what is sent, and the tests judge that capture afterwards.
class FunctionsWhilePlayingTest : public StartedTest {
protected:
    void SetUp() override
    {
        // Saved before the base SetUp runs, so TearDown returns to the state from before the whole
        // fixture.
        time_record_before_ = glbtm;
        transport_before_ = live_transport_block();
        StartedTest::SetUp();
        clock_before_ = {glbtm->position, glbtm->leftLocator, glbtm->rightLocator};
        // IOM(25) yields the address of a function table; its first entry becomes the function
        // that playback sends its messages through.
        midi_send_function.store(reinterpret_cast<SendPackedFn>(reinterpret_cast<void (**)()>(IOM(25))[0]));
        open_devices(2);
        play_options = kDefaultPlayOptions;
        glbtm->prerollMs = 0;
        TM(26, 120000);
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
        reset_edit_function_links();
    }
    void TearDown() override
    {
        // Playback is stopped and given a few milliseconds before anything is restored or deleted,
        // because the timer thread could still be reading the part.
        TM(1);
        run_ms(5);
        TM(7, 0);
        TM(5, clock_before_[1], clock_before_[2]);
        TM(3, clock_before_[0]);
        run_ms(5);
        clip_register(0, 0, nullptr, nullptr, nullptr);
        delete_arrangement(0);
        current_arrangement = -1;
        StartedTest::TearDown();
        // The timer keeps its position, locators and cycle: later tests find what they had.
        glbtm = time_record_before_;
        live_transport_block() = transport_before_;
    }
    TmTimeRecord* time_record_before_ = nullptr;
    TransportBlock transport_before_{};
    std::array<int32_t, 3> clock_before_{};   // position, left and right locator
    // Plays the first bar in a cycle from an emptied capture for 700 ms; answers when it started.
    uint32_t play_cycle()
    {
        // The locators enclose 1536 ticks, the exact length of the part, so it repeats without a
        // gap.
        TM(5, 0, 1536);
        live_transport_block().modeFlags = kModeCycle;
        TM(7, 1);
        TM(3, 0);
        run_ms(2);
        // Stopping, cycling and repositioning may already have sent messages; they are removed
        // before the count begins.
        plat::midi::test::clear_captured(1);
        // Read before the start command, so no message of this run can be older than the returned
        // time.
        const uint32_t start = plat::clock_ms();
        TM(2);
        run_ms(700);
        return start;
    }
    TrackRecord* add_part()
    {
        TrackRecord source = track_template;
        source.track_class = kTrackClassMidi;
        source.channel = 3;
        source.port = port_of_device(1);
        clear_settings(source);
        new_track(&source, 0, 1);
        std::vector<seq_test::Ev> ev;
        // Offsets of 0, 7 and 14 ticks put notes off the grid of 96 for quantise to move. At 150
        // ticks the notes overlap their neighbours, and the last one, at 1440, sounds until 1590,
        // past the cycle's end at 1536. An edit thus nearly catches a note still sounding.
        for (int i = 0; i < 16; ++i) ev.push_back({i * 96 + (i % 3) * 7, 0x90, uint8_t(60 + i % 5), 90, 150});
        for (int i = 0; i < 8; ++i) ev.push_back({i * 190 + 3, 0xB0, 7, uint8_t(100 - i)});
        // Notes and controllers were appended in two runs and have to be merged by position before
        // packing.
        std::stable_sort(ev.begin(), ev.end(), [](const seq_test::Ev& a, const seq_test::Ev& b) { return a.position < b.position; });
        TrackRecord* p = alloc_track();
        *p = *get_track(0, 0);
        // The record was copied whole from the track, so its links still point at the track's
        // neighbours and must be cut before the part is inserted.
        p->next = p->prev = p->part_back = p->part_next = nullptr;
        p->extensions = nullptr;
        p->start = 0;
        p->length = 1536;
        p->data = pack(ev);
        p->last_block = block_of_payload(p->data);
        EXPECT_EQ(set_part_track(p, 0, 0, 0), 1);
        renumber_tracks(0);
        // The functions are applied to the selection, so an unselected part would be passed over.
        p->flags |= kRecordSelected;
        return p;
    }
};

// By the MIDI standard a note-on with velocity 0 is a note-off, hence the check of the third byte.
bool is_on(const HeardMessage& m) { return (m.bytes[0] & 0xF0) == 0x90 && m.bytes.size() > 2 && m.bytes[2] != 0; }
bool is_off(const HeardMessage& m)
{
    return (m.bytes[0] & 0xF0) == 0x80 || ((m.bytes[0] & 0xF0) == 0x90 && m.bytes.size() > 2 && m.bytes[2] == 0);
}

// Every note-on of the heard messages has its note-off, and the part played through the cycle.
void expect_no_hanging_note(const std::vector<HeardMessage>& got)
{
    // Counts open notes by channel and key.
    std::map<std::pair<int, int>, int> sounding;
    int ons = 0;
    for (const HeardMessage& m : got) {
        const std::pair<int, int> key{m.bytes[0] & 0x0F, m.bytes[1]};
        if (is_on(m)) ++sounding[key], ++ons;
        // A note-off without a sounding note is ignored. Counting below zero would let a stray one
        // hide a later note that hangs.
        if (is_off(m) && sounding[key] > 0) --sounding[key];
    }
    // One pass holds 16 notes, so more than 16 note-ons mean that the cycle came round.
    EXPECT_GT(ons, 16) << "the part played through the cycle";
    for (const auto& [key, count] : sounding) EXPECT_EQ(count, 0) << "key " << key.second << " hangs";
}

TEST_F(FunctionsWhilePlayingTest, QuantiseTransformAndDeleteLeaveNoNoteHanging)
{
    add_part();
    const uint32_t start = play_cycle();
    // The same block goes through all steps, so what one step sets stays in force until a later
    // step changes it.
    EditFunctionParams p = initial_function_params();
    p.grid = 96;
    struct Step {
        int16_t code;
        void (*set)(EditFunctionParams&);
    };
    const Step steps[] = {
        {12, [](EditFunctionParams&) {}},
        {48,
         [](EditFunctionParams& q) {
             q.transforms = kTransformData1 | kTransformPosition;
             q.transform_operators[kTargetData1] = 1;
             // Values are in hundredths: two semitones up here, and 48 ticks later for the
             // position below.
             q.transform_values[kTargetData1] = 200;
             q.transform_operators[kTargetPosition] = 1;
             q.transform_values[kTargetPosition] = 4800;
         }},
        {35,
         [](EditFunctionParams& q) {
             // The transforms of the step before are switched off. Its shift turned pitches 60 to
             // 64 into 62 to 66, so the condition above 63 now matches 64, 65 and 66.
             q.transforms = 0;
             q.conditions = kFilterData1;
             q.data1 = 63;
             q.data1_operator = 1;
         }},
        {34, [](EditFunctionParams&) {}},
    };
    size_t notes_before_delete = 0;
    for (const Step& s : steps) {
        s.set(p);
        EXPECT_EQ(apply_function_to_selection(s.code, &p), 1) << "code " << s.code;
        run_ms(900);
        // Counted after this step has played and before the last one runs, to show that the part
        // was still heard until then.
        if (s.code == 35) notes_before_delete = arrived(1, start).size();
    }
    run_ms(1500);
    TM(1);
    run_ms(20);
    expect_no_hanging_note(arrived(1, start));
    EXPECT_GT(notes_before_delete, 0u);
    // The last step runs about 700 + 3 * 900 ms after the start; 200 ms more are allowed for what
    // was already on its way.
    for (const HeardMessage& m : arrived(1, start + 700 + 3 * 900 + 200)) EXPECT_FALSE(is_on(m)) << "a note after the list was emptied";
}

TEST_F(FunctionsWhilePlayingTest, PartsSplitGluedCopiedMovedAndUndoneLeaveNoNoteHanging)
{
    TrackRecord* part = add_part();
    install_arrangement_edit_links();
    ArrangementView view{};
    view.slot = 0;
    // The global points to a local view, so it is cleared before the test returns.
    activeView = &view;
    const uint32_t start = play_cycle();
    const auto edit = [this](int16_t type, TrackRecord* subject, int32_t position, int16_t row) {
        EditCommand c{};
        c.part = subject;
        c.position = position;
        c.row = row;
        // Opens a new undo set for each edit, so the single undo below takes back the move and
        // nothing before it.
        c.newUndo = 1;
        EXPECT_EQ(arrangement_edit(type, &c), 1) << "edit " << type;
        run_ms(600);
    };
    // 768 cuts the part in the middle; the glue that follows joins the halves again, so the copy
    // and the move work on the whole part.
    edit(kEditSplit, part, 768, 0);
    edit(kEditGlue, part, 0, 0);
    // The copy starts at 1536, right behind the cycle, so it isn't itself played.
    edit(kEditCopyPart, part, 1536, 0);
    edit(kEditMovePart, part, 384, 0);
    arrangement_undo(&view);
    run_ms(600);
    // Read through the pointer from the beginning, so the record must survive the split, glue,
    // move and undo.
    EXPECT_EQ(part->start, 0) << "the move is undone";
    run_ms(900);
    TM(1);
    run_ms(20);
    expect_no_hanging_note(arrived(1, start));
    activeView = nullptr;
    // The undo state and the command links are global and have to be reset for later tests.
    reset_part_edit_undo();
    reset_arrangement_command_links();
}

}  // namespace functions_while_playing_test
