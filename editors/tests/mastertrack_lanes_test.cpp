/*
 * Tests the mouse tools of the tempo and signature lanes, the tempo strip beside them and the time
 * axis, all without a window. ScriptedPointer stands in for the mouse and the transport: a tool
 * polls it as it would a held button, and each poll moves along a prepared path. The fixture
 * installs those hooks, opens a working copy on a map of 120 bpm in 4/4, and lays out both lanes
 * on shared axes. Tests then press or drag and compare the working list, and in places the
 * installed map, with the expected entries.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>
#include "editors/tempo/mastertrack_info.h"
#include "editors/tempo/mastertrack_lanes.h"
#include "editors/tests/mastertrack_fixture.h"
#include "shell/windows/keys.h"

namespace {

// The pointer a tool polls: the path's points one per poll, the button held until the path ends.
struct ScriptedPointer {
    // Everything is static because the pointer hooks take plain functions and captureless lambdas.
    // SetUp resets each member, since the values outlive a test.
    static inline std::vector<std::pair<int16_t, int16_t>> path;
    static inline size_t at = 0;
    static inline bool running = false;
    static inline int32_t song_position = 0;
    static inline std::vector<int32_t> tempos_set;
    static int16_t held()
    {
        // The index stops on the last point, so the release is read there. A path of three points
        // gives two held polls and then 0; a single point gives 0 at once, which makes it a click.
        if (at + 1 >= path.size()) return 0;
        ++at;
        // At 384 ticks to the quarter note, 96 ticks is a sixteenth.
        if (running) song_position += 96;  // the song plays one grid step per poll
        return 1;
    }
    static void position(int16_t* x, int16_t* y)
    {
        *x = path.empty() ? 0 : path[at].first;
        *y = path.empty() ? 0 : path[at].second;
    }
};

class MastertrackLanesTest : public MastertrackTest {
protected:
    void SetUp() override
    {
        MastertrackTest::SetUp();
        // The map has to exist before the working copy is opened on it.
        map({{0, kMtTempo, 120000}, {0, kMtSignature, 1028}});
        open();
        reset_mastertrack_pointer();
        ScriptedPointer::path.clear();
        ScriptedPointer::at = 0;
        ScriptedPointer::running = false;
        ScriptedPointer::song_position = 0;
        ScriptedPointer::tempos_set.clear();
        // The hooks go in after reset_mastertrack_pointer, which would otherwise undo them.
        mastertrack_pointer.held = ScriptedPointer::held;
        mastertrack_pointer.position = ScriptedPointer::position;
        mastertrack_pointer.running = [] { return ScriptedPointer::running; };
        mastertrack_pointer.song_position = [] { return ScriptedPointer::song_position; };
        mastertrack_pointer.follows_map = [] { return true; };
        mastertrack_pointer.set_fixed_tempo = [](int32_t t) { ScriptedPointer::tempos_set.push_back(t); };
        axis.left = 100;
        axis.right = 900;
        axis.zoom = 8;  // 24 ticks per pixel: a 4/4 bar is 64 pixels
        values.top = 100;
        values.bottom = 700;
        values.zoom = 2;  // 450 per pixel: 120 bpm near y 388, 60 bpm near y 522
        // Both lanes point at the same two axes and the same state, so a change to an axis affects
        // them together.
        for (MastertrackLane* l : {&tempo, &signatures}) {
            l->owner = st();
            l->time_axis = &axis;
            l->value_axis = &values;
        }
        mastertrack_init_tempo_lane(&tempo);
        tempo.rect = {100, 100, 900, 700};
        signature_lane_init(&signatures);
        signatures.rect = {100, 80, 900, 97};
        strip.rect = {76, 100, 99, 700};
        strip.lane = &tempo;
    }
    void TearDown() override
    {
        reset_mastertrack_pointer();
        MastertrackTest::TearDown();
    }
    // Integer division rounds down to a whole pixel: position 100 gives x 104, and 1536 gives 164.
    static int16_t x_of(int32_t position) { return int16_t(100 + position / 24); }
    static int16_t y_of(int32_t tempo) { return int16_t(100 + (250000 - tempo) / 450); }
    // The tempo the lane reads at y_of(tempo).
    static int32_t at(int32_t tempo) { return 250000 - (y_of(tempo) - 100) * 450; }
    bool press(MastertrackLane* lane, int16_t tool, std::vector<std::pair<int16_t, int16_t>> path, int16_t modifiers = 0)
    {
        // The path must hold at least one point. Its contents are moved away here, so the press
        // point below is read from the static copy.
        ScriptedPointer::path = std::move(path);
        ScriptedPointer::at = 0;
        const MastertrackMouse m{ScriptedPointer::path[0].first, ScriptedPointer::path[0].second, 1, modifiers, 1, tool};
        return mastertrack_lane_mouse(lane, m);
    }
    bool drag_strip(std::vector<std::pair<int16_t, int16_t>> path)
    {
        ScriptedPointer::path = std::move(path);
        ScriptedPointer::at = 0;
        const MastertrackMouse m{ScriptedPointer::path[0].first, ScriptedPointer::path[0].second, 1, 0, 1, kToolSelect};
        return mastertrack_tempo_drag(&strip, m);
    }
    MastertrackTimeAxis axis;
    MastertrackValueAxis values;
    MastertrackLane tempo, signatures;
    MastertrackStrip strip;
};

TEST_F(MastertrackLanesTest, APencilClickChangesTheTempoInForceAndWithAltAddsOneAtTheGridPoint)
{
    // One pixel past 6144 is tick 6168. Without Alt no event is added there: the tempo at 0, which
    // is still in force, takes the new value.
    EXPECT_TRUE(press(&tempo, kToolPencil, {{int16_t(x_of(6144) + 1), y_of(60000)}}));
    EXPECT_EQ(events(kMtTempo), (std::vector<MtEntry>{{0, kMtTempo, at(60000)}}));
    // With Alt the same x adds a tempo, placed on the grid at 6144 and not at 6168.
    EXPECT_TRUE(press(&tempo, kToolPencil, {{int16_t(x_of(6144) + 1), y_of(120000)}}, kModAlt));
    EXPECT_EQ(events(kMtTempo), (std::vector<MtEntry>{{0, kMtTempo, at(60000)}, {6144, kMtTempo, at(120000)}}));
    EXPECT_EQ(map_entries().back(), (MtEntry{6144, kMapTempo, at(120000)}));
    EXPECT_FALSE(press(&tempo, kToolPencil, {{50, 300}}));  // outside the lane: not handled
}

TEST_F(MastertrackLanesTest, APencilDraggedLeftRampsBackwards)
{
    // Pressed at bar 3 with 200 bpm, released at bar 2 with 100 bpm, Alt held: the ramp runs
    // from 100 at 1536 upwards, one tempo per sixteenth up to the grid point at 3072.
    press(&tempo, kToolPencil, {{x_of(3072), y_of(200000)}, {x_of(2304), y_of(150000)}, {x_of(1536), y_of(100000)}}, kModAlt);
    const std::vector<MtEntry> e = events(kMtTempo);
    // From 1536 to 3072 there are 16 steps of 96 and so 17 tempos, besides the one at 0.
    ASSERT_EQ(e.size(), 1u + 17u);
    EXPECT_EQ(e[1], (MtEntry{1536, kMtTempo, at(100000)}));
    // The divisor 1632 is the 1536-tick span plus one step of 96, so the last tempo stays short of
    // the pressed value. With 100150 at the low end and 200050 at the high end it comes to 194173.
    EXPECT_EQ(e.back(), (MtEntry{3072, kMtTempo, at(100000) + 1536 * (at(200000) - at(100000)) / 1632}));
    for (size_t i = 2; i < e.size(); ++i) {
        EXPECT_EQ(e[i].position - e[i - 1].position, 96);
        EXPECT_GT(e[i].value, e[i - 1].value);
    }
    mastertrack_command(st(), 1);  // one undo takes the whole ramp
    EXPECT_EQ(events(kMtTempo).size(), 1u);
}

TEST_F(MastertrackLanesTest, TheEraserRemovesTemposButNotTheFirst)
{
    mastertrack_add_event(st(), 1536, kMtTempo, 90000, nullptr);
    // The drag sweeps x 104 to 166, past the tempo at x 164. It runs at y 690, well below the
    // heights of both tempos, 388 and 455, so the eraser does not need to touch them vertically.
    press(&tempo, kToolErase, {{x_of(100), 690}, {x_of(1600), 690}});
    EXPECT_EQ(events(kMtTempo), (std::vector<MtEntry>{{0, kMtTempo, 120000}}));
}

TEST_F(MastertrackLanesTest, AToolTheLaneDoesNotAllowSelects)
{
    EventNode* s = mastertrack_add_event(st(), 1536, kMtSignature, 0x0304, nullptr);
    // Cleared first so that the selected flag can only come from the press.
    mastertrack_deselect_all(st(), 0);
    press(&signatures, kToolLine, {{int16_t(x_of(1536) + 2), 90}});
    EXPECT_NE(s->flags & kMtSelected, 0);
    EXPECT_EQ(events(kMtSignature).size(), 2u);
}

TEST_F(MastertrackLanesTest, NudgingASignatureSnapsItBackOntoItsBar)
{
    EventNode* s = mastertrack_add_event(st(), 1536, kMtSignature, 0x0304, nullptr);
    // One nudge would put the signature at 1632, inside the bar that starts at 1536, so it ends up
    // where it began. The signature at 0 must not move either.
    press(&signatures, kToolNudgeForward, {{int16_t(x_of(1536) + 2), 90}});
    EXPECT_EQ(mastertrack_first(list(), kMtSignature)->position, 0);
    EXPECT_EQ(mastertrack_last(list(), kMtSignature)->position, 1536);  // a sixteenth later is still bar 2
    (void)s;
}

TEST_F(MastertrackLanesTest, TheStripWhileStoppedChangesOnlyTheTempoInForce)
{
    mastertrack_add_event(st(), 3072, kMtTempo, 90000, nullptr);
    // Past 3072, so the second tempo is the one in force and the tempo at 0 must keep its value.
    ScriptedPointer::song_position = 4000;
    EXPECT_TRUE(drag_strip({{88, y_of(100000)}, {88, y_of(80000)}}));
    EXPECT_EQ(events(kMtTempo), (std::vector<MtEntry>{{0, kMtTempo, 120000}, {3072, kMtTempo, at(80000)}}));
    // While stopped the strip edits the event alone and sends no tempo to the transport.
    EXPECT_TRUE(ScriptedPointer::tempos_set.empty());
    EXPECT_EQ(map_entries().back(), (MtEntry{3072, kMapTempo, at(80000)}));
}

TEST_F(MastertrackLanesTest, TheStripWhileRunningRecordsATempoPerStepOnlyWhenItChanged)
{
    ScriptedPointer::running = true;
    ScriptedPointer::song_position = 1536;
    // Six polls at 100 bpm, then six at 80: one tempo where each value starts.
    std::vector<std::pair<int16_t, int16_t>> path;
    // Repeated points matter: the polls that bring no new value must neither record an event nor
    // set the tempo again.
    for (int i = 0; i < 6; ++i) path.emplace_back(88, y_of(100000));
    for (int i = 0; i < 6; ++i) path.emplace_back(88, y_of(80000));
    drag_strip(path);
    const std::vector<MtEntry> e = events(kMtTempo);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1].value, at(100000));
    EXPECT_EQ(e[2].value, at(80000));
    // Only the order of the two positions is checked, not the exact poll at which each was
    // recorded.
    EXPECT_GT(e[2].position, e[1].position);
    EXPECT_EQ(ScriptedPointer::tempos_set, (std::vector<int32_t>{at(100000), at(80000)}));
    // The opening tempo and signature plus the two recorded tempos.
    EXPECT_EQ(map_entries().size(), 4u);
}

TEST_F(MastertrackLanesTest, TheAxisConvertsBothWaysInTicksAndInTime)
{
    // Message 76 turns an x into a position and 78 goes the other way. x 356 is 256 pixels into
    // the lane, and 256 times 24 is 6144.
    EXPECT_EQ(mastertrack_axis_message(&axis, 76, x_of(6144)), 6144);
    EXPECT_EQ(mastertrack_axis_message(&axis, 78, 6144), x_of(6144));
    // The lane is 800 pixels wide, from 100 to 900, so this is its whole width in ticks.
    EXPECT_EQ(mastertrack_axis_message(&axis, 87, 0), 800 * 24);
    // A negative start is held at 0, as the next message reads back.
    mastertrack_axis_message(&axis, 68, -5);
    EXPECT_EQ(mastertrack_axis_message(&axis, 67, 0), 0);
    mastertrack_add_event(st(), 1536, kMtTempo, 60000, nullptr);
    // Conversion by time depends on the tempo map, so the axis gets the state to convert with
    // before message 64 switches it over.
    axis.converters = st();
    mastertrack_axis_message(&axis, 64, 1);
    // At 60 bpm a pixel of time holds half the ticks.
    EXPECT_EQ(mastertrack_axis_message(&axis, 76, x_of(1536) + 10), 1536 + 120);
    EXPECT_EQ(mastertrack_axis_message(&axis, 78, 1536 + 120), x_of(1536) + 10);
    // An unknown message returns -1.
    EXPECT_EQ(mastertrack_axis_message(&axis, 99, 0), -1);
}

}  // namespace
