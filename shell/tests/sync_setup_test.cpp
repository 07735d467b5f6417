// The synchronisation setup: the record applied to the real-time extension and the audio
// system, the sources and their fall-backs, and the dialog's items over the record and the
// time record.

#include <cstring>
#include <string>
#include <vector>
#include "framework/ui/windows/classic_window.h"
#include "platform/media/midi/midi.h"
#include "realtime/keld32/devices.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/records.h"
#include "realtime/keld32/time_record.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/dialogs/sync_setup.h"
#include "shell/start/shell_state.h"
#include "shell/tests/shell_fixture.h"
#include "song/files/song_file.h"
#include "song/model/records.h"

namespace synctest {
namespace {

// The replaced links append here in the order they are called, so a test can ask for the first
// entry, the last one or the whole sequence.
std::vector<std::string> g_log;
int32_t g_views[2] = {};           // time-code offset, start offset of the one view
uint16_t g_changed = 0;

// Gives the setup one fake output device and replaced links, so that its effects can be read from
// the records, g_log, g_views and g_changed. A bare ChildWindow over an item array plays the
// dialog.
class SyncSetup : public shellstart::ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        g_log.clear();
        g_views[0] = g_views[1] = 0;
        g_changed = 0;
        std::strcpy(client_.name, "SYNC");
        key_ = int16_t(MEM(0, &client_));
        ASSERT_GT(key_, 0);
        // The order matters: old devices are forgotten, the fake one is put in place, and then the
        // list is made. Listing before set_devices would miss the synth.
        keld::forget_midi_devices();
        plat::midi::OutCaps synth;
        synth.name = "Synth";
        synth.technology = plat::midi::kTechMidiPort;
        plat::midi::test::set_devices({synth}, {});
        keld::list_midi_devices();
        ASSERT_GE(keld::device_driver_count(), 1);
        device_ = uint8_t(keld::device_driver(0)->slot);
        // The slot sits in the upper four bits: slot 2 gives port 32, with the lower four bits 0.
        port_ = uint8_t(device_ << 4);
        reset_song_settings();
        sync_links() = SyncLinks{};
        sync_links().sync_switch = [] { return switch_; };
        sync_links().set_timecode_read = [](bool on) { g_log.push_back(on ? "read on" : "read off"); };
        sync_links().set_timecode_offset = [](int32_t offset) { g_log.push_back("offset " + std::to_string(offset)); };
        // Hands out an address in g_views, so the tests can read what is written through it; an
        // index other than 0 or 1 would lie outside the array.
        sync_links().view_offset = [](int16_t which, bool) -> int32_t* { return &g_views[which]; };
        sync_links().set_transport_changed = [](uint16_t bits) { g_changed |= bits; };
        switch_ = 0;
        fill_sync_setup_items(items_);
        window_.items = items_;
        window_.itemCount = kSyncSetupItems;
    }
    void TearDown() override
    {
        TM(1);
        TM(28, 0, 0, 0);
        TM(29, 0, 0, 0);
        TM(25, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        TM(24, 1);
        TM(43, 0);
        // The last case of the sources test leaves this at 1, which would otherwise carry over
        // into the next test.
        shutting_down = 0;
        sync_links() = SyncLinks{};
        reset_song_settings();
        keld::forget_midi_devices();
        plat::midi::test::set_devices({}, {});
        MEM(1, int(key_));
        ProgramFolder::TearDown();
    }
    // An item change as the dialog's runner hands it on.
    void change(int16_t id, int16_t value)
    {
        set_value(&window_, id, value);
        sync_setup_item(&window_, id);
    }

    // Static because the sync_switch lambda captures nothing and so cannot reach a member of the
    // fixture object; SetUp must therefore reset it for each test.
    inline static int16_t switch_ = 0;
    MemClient client_{};
    int16_t key_ = 0;
    uint8_t port_ = 0;
    uint8_t device_ = 0;
    DialogItem items_[kSyncSetupItems]{};
    ChildWindow window_{};
};

TEST_F(SyncSetup, ARecordOfANewProgramIsZeroButTheFrameType)
{
    const SyncSetupRecord& r = sync_setup_record();
    EXPECT_EQ(r.frame_type, 1);
    EXPECT_EQ(r.timecode_source | r.clock_source | r.timecode_out_on | r.clock_out_on, 0);
    EXPECT_EQ(int32_t(r.timecode_offset), 0);
    EXPECT_EQ(int32_t(r.start_offset), 0);
}

TEST_F(SyncSetup, ApplyHandsTheOutputsFrameTypeAndOffsetsToTheExtension)
{
    struct Case {
        const char* what;
        uint8_t timecode_on, clock_on, frame_type;
        int32_t offset;
        int16_t shown_frame_type;
    };
    const Case cases[] = {
        {"both outputs on at 30 fps", 1, 1, 2, 2000, 2},
        {"time code alone", 1, 0, 0, 0, 0},
        {"clock alone at 29.97 drop", 0, 1, 5, 160, 5},
        {"a frame type beyond the list counts as 25 fps", 0, 0, 9, 80, 1},
        {"the offset's bit 31 is not handed over", 1, 1, 1, int32_t(0x80000000u | 400), 1},
    };
    const TmTimeRecord& t = time_record();
    for (const Case& c : cases) {
        SyncSetupRecord& r = sync_setup_record();
        r.timecode_out_on = c.timecode_on;
        r.timecode_out_port = port_;
        r.clock_out_on = c.clock_on;
        r.clock_out_port = port_;
        r.frame_type = c.frame_type;
        r.timecode_offset = c.offset;
        g_log.clear();
        apply_sync_setup();
        EXPECT_EQ(t.timecodeOutputOn, c.timecode_on) << c.what;
        EXPECT_EQ(t.clockOutputOn, c.clock_on) << c.what;
        // Type 9 must come out as 1 in both places: the correction is also written back to the
        // setup record.
        EXPECT_EQ(t.frameType, c.shown_frame_type) << c.what;
        EXPECT_EQ(r.frame_type, c.shown_frame_type) << c.what;
        // Bit 31 is masked off: 0x80000000 | 400 arrives as 400, and the other offsets are
        // unchanged.
        EXPECT_EQ(int32_t(t.timecodeOffset), c.offset & 0x7FFFFFFF) << c.what;
        EXPECT_EQ(g_log.back(), "offset " + std::to_string(c.offset & 0x7FFFFFFF)) << c.what;
    }
}

TEST_F(SyncSetup, TheSourcesFollowTheSongsSwitchAndFallBackToTheExtensionsOwn)
{
    struct Case {
        const char* what;
        int16_t on, shutting;
        uint8_t timecode, clock;
        uint8_t timecode_after, clock_after;
        std::vector<std::string> log;
    };
    // Time-code sources 24 and 19 stay and turn the reading on; 12 becomes 3 and turns it off.
    // Clock source 13 becomes 4, while the listed device's slot stays. With the switch off no
    // offset is handed over, and during shut-down nothing is logged, yet the clock source still
    // falls back to 4.
    const Case cases[] = {
        {"the driver's time code is read", 1, 0, 24, 13, 24, 4, {"read on", "offset 0"}},
        {"the other driver code too", 1, 0, 19, 13, 19, 4, {"read on", "offset 0"}},
        {"unknown sources fall back", 1, 0, 12, 13, 3, 4, {"read off", "offset 0"}},
        {"a known device stays", 1, 0, 12, device_, 3, device_, {"read off", "offset 0"}},
        {"switch off: no reading", 0, 0, 24, 13, 24, 4, {"read off"}},
        {"switch off while shutting down leaves the reading", 0, 1, 24, 13, 24, 4, {}},
    };
    for (const Case& c : cases) {
        SyncSetupRecord& r = sync_setup_record();
        r.timecode_source = c.timecode;
        r.clock_source = c.clock;
        shutting_down = c.shutting;
        g_log.clear();
        apply_sync_sources(c.on);
        EXPECT_EQ(r.timecode_source, c.timecode_after) << c.what;
        EXPECT_EQ(r.clock_source, c.clock_after) << c.what;
        EXPECT_EQ(g_log, c.log) << c.what;
    }
}

TEST_F(SyncSetup, AChangeWhileTheClockRunsStopsItAndContinuesIt)
{
    TM(2);
    ASSERT_NE(time_record().running, 0);
    set_value(&window_, 70, port_);
    sync_setup_item(&window_, 70);
    EXPECT_NE(time_record().running, 0);
    EXPECT_EQ(time_record().clockOutputOn, 1);
    TM(1);
}

TEST_F(SyncSetup, TheOutputListsFirstEntrySwitchesTheOutputOffAndIsShownAgain)
{
    change(60, port_);
    EXPECT_EQ(sync_setup_record().timecode_out_on, 1);
    EXPECT_EQ(time_record().timecodeOutputOn, 1);
    change(60, kNoSyncOutput);
    EXPECT_EQ(sync_setup_record().timecode_out_on, 0);
    EXPECT_EQ(sync_setup_record().timecode_out_port, kNoSyncOutput);
    EXPECT_EQ(time_record().timecodeOutputOn, 0);
    // The item is overwritten so that what is read after the open must come from the record, not
    // from the change above.
    set_value(&window_, 60, 0);
    sync_setup_open(&window_);
    EXPECT_EQ(get_value(&window_, 60), kNoSyncOutput);
    // The clock output shows its port while on.
    change(70, port_);
    set_value(&window_, 70, 0);
    sync_setup_open(&window_);
    EXPECT_EQ(get_value(&window_, 70), port_);
}

TEST_F(SyncSetup, TheTimeRecordsValuesChangeWithTheirItems)
{
    TmTimeRecord& t = time_record();
    // Frame type 1 gives 25 frames per second, on which the numbers below rest: 3 frames of 80
    // subframes are 240, and 30 frames of 40 ms are 1200.
    TM(24, 1);
    ASSERT_EQ(t.framesPerSecond, 25);
    change(130, 3);
    EXPECT_EQ(int32_t(t.chaseLeadSubframes), 240);
    EXPECT_EQ(t.chaseLead, 9);
    change(140, 30);
    EXPECT_EQ(t.dropOutLimit, 1200);
    // The starting state is not assumed: handing on item 150 must flip the switch, whichever way
    // it stood.
    const int16_t follow = t.followTimecodeRate;
    change(150, 0);
    EXPECT_NE(t.followTimecodeRate != 0, follow != 0);
    change(175, 300);
    EXPECT_EQ(int32_t(t.prerollMs), 300);
    EXPECT_EQ(get_preroll(), 300);
    // The open shows them back.
    set_value(&window_, 130, 1);
    // Items 130 and 140 now hold 1 and 3 instead of 3 and 30, so the checks pass only if the open
    // fills them from the time record.
    set_value(&window_, 140, 3);
    sync_setup_open(&window_);
    EXPECT_EQ(get_value(&window_, 130), 3);
    EXPECT_EQ(get_value(&window_, 140), 30);
    EXPECT_EQ(get_value(&window_, 175), 300);
    // The list counts its entries from 1, so frame type 1 is shown as selection 2.
    EXPECT_EQ(get_value(&window_, 30), 2);
    set_preroll(500);
}

TEST_F(SyncSetup, AFrameTypeChangeBringsTheOffsetDownToItsMaximum)
{
    struct Case { int16_t selection; int32_t offset, kept; };
    // The maximum is one subframe short of 24 hours: 86400 s x 30 frames x 80 subframes - 1 =
    // 207359999. At 24 frames it is 165887999 and at 25 it is 172799999, so 172800000 loses one.
    // The third case drops bit 31 and keeps 1000.
    const Case cases[] = {
        {3, 207359999, 207359999},   // 30 fps takes the largest offset
        {1, 207359999, 165887999},   // 24 fps brings it down
        {4, int32_t(0x80000000u | 1000), 1000},
        {2, 172800000, 172799999},
    };
    for (const Case& c : cases) {
        sync_setup_record().timecode_offset = c.offset;
        g_log.clear();
        change(30, c.selection);
        EXPECT_EQ(sync_setup_record().frame_type, c.selection - 1);
        EXPECT_EQ(time_record().frameType, c.selection - 1);
        EXPECT_EQ(int32_t(sync_setup_record().timecode_offset), c.kept) << c.selection;
        EXPECT_EQ(int32_t(time_record().timecodeOffset), c.kept) << c.selection;
        EXPECT_EQ(g_views[0], c.kept) << "the current arrangement's view keeps it";
        EXPECT_EQ(g_log.front(), "offset " + std::to_string(c.kept));
    }
}

TEST_F(SyncSetup, TheBarOffsetGoesToTheTimeRecordAndTheCurrentArrangement)
{
    uint8_t companion[192] = {};
    uint8_t* kept = arrangement_table.companions[0];
    const int16_t kept_current = current_arrangement;
    // The array is local, so the table's own pointer has to be back before the test returns; the
    // checks in between are EXPECTs, which do not leave the test early.
    arrangement_table.companions[0] = companion;
    current_arrangement = 0;
    change(110, -3);
    EXPECT_EQ(time_record().barOffset, -3);
    int16_t stored = 0;
    std::memcpy(&stored, companion + 190, sizeof stored);
    EXPECT_EQ(stored, -3);
    EXPECT_EQ(g_changed, 0x2001);
    // Sets the bar offset back to 0 while the local array is still installed; after the restore,
    // the 0 would go to the table's own companion.
    change(110, 0);
    arrangement_table.companions[0] = kept;
    current_arrangement = kept_current;
}

}  // namespace
}  // namespace synctest
