// Transport commands on the virtual clock with the real-time extension started: what each
// command does to the transport block and the state, which time services it gives (seen as
// the extension's notifications to a test client) and what it asks of the units around it
// (seen through the transport link, whose entries here note their calls).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "realtime/keld32/tests/keld_fixture.h"
#include "sequencer/transport.h"
#include "shell/start/shell_state.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/record_pool.h"
#include "song/model/records.h"
#include "song/files/song_file.h"
#include "song/time/tempo_map.h"
#include "framework/ui/windows/classic_window.h"

namespace transport_test {

using keld_test::notices;

// Runs each transport command and then checks three records of it: the transport block and state,
// the extension's time record with its notifications, and the list of noted calls kept here. The
// link's entries both write that list and answer from Fake, so a test sets Fake, gives the command
// and compares. The fixture's helpers drive the clock directly through TM and clear the
// notifications, which keeps the preparation out of the results. Requests of the timer side take a
// longer way: they are posted as bits and do nothing until poll_transport_requests runs them.
std::vector<std::string>& calls()
{
    static std::vector<std::string> list;
    return list;
}
void note(const std::string& s) { calls().push_back(s); }
// True if the exact text was noted at least once since the last clear; order and repeats need
// calls() itself.
bool called(const std::string& s)
{
    for (const auto& c : calls())
        if (c == s) return true;
    return false;
}

// Answers for the link's entries, static because the entries are lambdas without captures. The
// fixture resets them before each test, so a test sets just what differs from the defaults.
struct Fake {
    static inline int16_t recordAnswer = 1;     // what record_control answers
    static inline bool leastRecordControl = true;
    static inline bool takeAtOnce = false;      // a take that starts at once, without record slots
    static inline ArrangementView* view = nullptr;
    static inline ChildWindow* front = nullptr;
    static inline ChildWindow* typed = nullptr; // what find_window_of_type finds
    // Works together with typed: the window is found when the asked mask shares at least one bit
    // with this one.
    static inline int32_t typedMask = 0;
    static inline int16_t stepSize = 1;
    static inline int16_t keyHeld = 0;
    static inline int16_t remoteId = 0;
    static inline int16_t keyCommandAnswer = 0;
    static inline int16_t audioReady = 1;
    static inline int16_t entered = 0;           // what the panel's value entry answers
    static inline int32_t typedValue = 0;        // what the user types there
    static inline const uint8_t* syncMap = nullptr;
    // -1 stands for no song end to show.
    static inline int32_t songEnd = -1;
    static void reset()
    {
        recordAnswer = 1;
        leastRecordControl = true;
        takeAtOnce = false;
        view = nullptr;
        front = nullptr;
        typed = nullptr;
        typedMask = 0;
        stepSize = 1;
        keyHeld = 0;
        remoteId = 0;
        keyCommandAnswer = 0;
        audioReady = 1;
        entered = 0;
        typedValue = 0;
        syncMap = nullptr;
        songEnd = -1;
    }
};

// Just the first two of the sixteen arguments go into the text; the rest are not checked by any
// test that uses it.
std::string args_text(const int16_t args[16]) { return std::to_string(args[0]) + "," + std::to_string(args[1]); }

// A link whose entries note their calls; the least record control stays in place unless a
// test asks for a fixed answer.
// Record control for the transport's own tests: Record starts (or ends) a take at once, Stop
// ends it and stops the clock, Play plays.
int16_t take_at_once(int16_t type)
{
    TransportState& s = transport_state;
    TransportBlock& b = live_transport_block();
    const int32_t position = glbtm->position;
    // Play changes the status alone; starting the clock is left to the command that asked.
    if (type == kControlPlay) {
        s.status = int16_t(s.status | kStatusPlaying);
    } else if (type == kControlStop) {
        b.recordFlags = int16_t(b.recordFlags & ~kRecordingNow);
        s.status = kStatusStopped;
        TM(1);
    } else if ((b.recordFlags & kRecordingNow) != 0) {
        // Record during a take ends it but lets the clock run on: the take's end becomes the
        // current position and the playing bit stays.
        b.recordFlags = int16_t(b.recordFlags & ~kRecordingNow);
        b.recordEnd = position;
        s.status = int16_t(s.status & ~kStatusRecording);
    } else {
        b.recordFlags = int16_t(b.recordFlags | kRecordingNow);
        s.status = kStatusRecording | kStatusPlaying;
        // A take begun while playing must not start the clock a second time.
        if (glbtm->running == 0) TM(2);
    }
    return 1;
}

// Replaces the link's entries with ones that note their calls and, where a value is asked for,
// answer from Fake. Entries not named here, such as smpte_to_ppq, stay at their defaults.
void install_recording_link()
{
    reset_transport_link();
    TransportLink& l = transport_link;
    static int16_t (*least)(int16_t) = l.record_control;
    // The initialiser of a static runs once, so the default is taken again at each install. The
    // reset above must come first: otherwise this would pick up the wrapper below, which would
    // then call itself without end.
    least = l.record_control;
    // Three ways to answer, in this order: a take that starts at once, the default control, or the
    // fixed answer. The call is noted before either of them acts, so its text comes ahead of what
    // follows from it.
    l.record_control = [](int16_t type) -> int16_t {
        note("record_control " + std::to_string(type));
        if (Fake::takeAtOnce) return take_at_once(type);
        return Fake::leastRecordControl ? least(type) : Fake::recordAnswer;
    };
    l.rebuild_cycle = [] { note("rebuild_cycle"); };
    l.prepare_cycle_on = [] { note("prepare_cycle_on"); };
    l.prepare_cycle_off = [] { note("prepare_cycle_off"); };
    l.update_cycle_time = [] { note("update_cycle_time"); };
    l.reset_all_outputs = [] { note("reset_all_outputs"); };
    l.transport_key_command = [](int16_t id) -> int16_t {
        note("transport_key_command " + std::to_string(id));
        return Fake::keyCommandAnswer;
    };
    l.window_key_command = [](ChildWindow*, int16_t id) -> int16_t {
        note("window_key_command " + std::to_string(id));
        return 0;
    };
    // Counts down with each question, so keyHeld at 2 gives two held answers and then 0, the
    // release.
    l.remote_key_held = []() -> int16_t { return Fake::keyHeld > 0 ? Fake::keyHeld-- : int16_t{0}; };
    l.remote_command = [](int32_t message, int32_t) -> int16_t {
        note("remote_command " + std::to_string(message));
        return Fake::remoteId;
    };
    l.current_view = [] { return Fake::view; };
    l.view_has_document = [](ArrangementView*) -> int16_t { return 1; };
    l.view_flags = [](ArrangementView*) -> int16_t { return 4; };
    l.set_view_fixed_tempo = [](ArrangementView*, int32_t t) { note("fixed_tempo " + std::to_string(t)); };
    l.redraw_view_track = [](ArrangementView*, int16_t t) { note("redraw_track " + std::to_string(t)); };
    l.deselect_view_parts = [](ArrangementView*) { note("deselect_view_parts"); };
    l.update_arrangement_edit_menu = [](ArrangementView*, int16_t) { note("edit_menu"); };
    l.arm_audio_record_tracks = [](ArrangementView*) { note("arm_audio_record_tracks"); };
    l.report_transport_status = [](int16_t s) { note("status " + std::to_string(s)); };
    l.set_arrangement_redraw = [](int16_t bits) { note("redraw " + std::to_string(bits)); };
    l.update_left_locator_line = [] { note("left_line"); };
    l.update_right_locator_line = [] { note("right_line"); };
    l.arrangement_end = [](int16_t) { return Fake::songEnd; };
    l.panel_open = []() -> int16_t { return 1; };
    l.redraw_panel = [] { note("redraw_panel"); };
    l.show_position = [](int32_t p) { note("show_position " + std::to_string(p)); };
    l.show_cycle = [](int16_t on) { note("show_cycle " + std::to_string(on)); };
    l.show_tempo = [](int32_t t, const char* text) { note("show_tempo " + std::to_string(t) + " " + text); };
    l.show_song_end = [](int32_t e) { note("song_end " + std::to_string(e)); };
    // Plays the user at the value entry. The value offered at the start is noted; if something is
    // entered, the typed value is stored and the live callback runs once, as it would during
    // typing. With entered at 0 the value stays untouched and the callback is not run.
    l.enter_panel_value = [](int16_t id, PanelValue* v) -> int16_t {
        note("enter " + std::to_string(id) + " from " + std::to_string(v->value));
        if (Fake::entered != 0) {
            v->value = Fake::typedValue;
            if (v->live != nullptr) v->live(&v->value);
        }
        return Fake::entered;
    };
    l.audio_record_ready = [] { return Fake::audioReady; };
    // The text holds the clock's state and position at the moment of the call, so a test can prove
    // that the audio side was prepared before the start and after the locate.
    l.prepare_audio_start = [] {
        note(std::string("prepare_audio_start ") + (glbtm->running != 0 ? "running" : "standing") + " at " +
             std::to_string(glbtm->position));
    };
    l.update_audio_event_positions = [](int16_t) { note("update_audio_event_positions"); };
    l.notify_devices_song_changed = [] { note("devices_song_changed"); };
    l.hold_song_notifications = [] { note("hold"); };
    l.release_song_notifications = [] { note("release"); };
    l.suspend_device_outputs = [](int16_t on) { note("suspend_outputs " + std::to_string(on)); };
    l.suspend_ui_effects = [] { note("suspend_ui_effects"); };
    l.restore_ui_effects = [] { note("restore_ui_effects"); };
    l.get_timer_step = [] { return Fake::stepSize; };
    l.delay_ticks = [](int16_t n) { note("delay " + std::to_string(n)); };
    l.set_tempo_mode = [](intptr_t m) { note("tempo_mode " + std::to_string(m)); };
    l.set_undo_menu_text = [](int32_t t, int16_t mode) {
        note("undo_text " + std::to_string(t) + " " + std::to_string(mode));
    };
    l.run_deferred_shell_work = [] { note("deferred_work"); };
    l.ensure_free_event_blocks = [](int32_t n) { note("free_blocks " + std::to_string(n)); };
    l.compact_event_blocks = [] { note("compact"); };
    l.show_memory_full = [] { note("memory_full"); };
    l.reset_edit_state = [] { note("reset_edit_state"); };
    l.apply_sync_ports = [](int16_t on) { note("sync_ports " + std::to_string(on)); };
    l.apply_sync_settings = [] { note("sync_settings"); };
    l.install_new_tempo_map = [] { note("install_tempo_map"); };
    l.sync_tempo_map = [] { return Fake::syncMap; };
    l.score_set_signature = [](int32_t s) { note("score_signature " + std::to_string(s)); };
    l.front_window = [] { return Fake::front; };
    l.front_document_window = [] { return Fake::front; };
    // A mask without a common bit gives null, which the commands take as no such window being
    // open.
    l.find_window_of_type = [](int32_t mask) { return (mask & Fake::typedMask) != 0 ? Fake::typed : nullptr; };
    l.modal_dialog_open = []() -> int16_t { return 0; };
    l.broadcast_command = [](const int16_t args[16]) { note("broadcast_command " + args_text(args)); };
    l.broadcast_event = [](int16_t e, const int16_t args[16]) {
        note("broadcast_event " + std::to_string(e) + " " + args_text(args));
    };
    // The window's title goes into the text to show who received the event, so the windows made
    // for these tests need distinct titles.
    l.send_window_event = [](ChildWindow* w, int16_t e, const int16_t args[16]) -> int16_t {
        note("send " + std::string(w->title) + " " + std::to_string(e) + " " + args_text(args));
        return 1;
    };
    l.close_windows_of_type = [](int32_t mask) { note("close_type " + std::to_string(mask)); };
    l.push_draw_target = [](ChildWindow* w) { note("draw_to " + std::string(w->title)); };
    l.pop_draw_target = [] { note("draw_back"); };
    l.set_wait_cursor = [](int16_t on) { note("wait_cursor " + std::to_string(on)); };
}

// The extension's notifications of the time services the commands give: 1 stop,
// 2 start/continue, 3 locate, 5 locators, 7 cycle, 26 tempo, 124 client message.
std::vector<std::string> services()
{
    // Other codes are left out and the order is kept. Locators at 1536 and 3072 read
    // "5:1536,3072".
    std::vector<std::string> out;
    for (const auto& n : notices())
        if (n.code == 1 || n.code == 2 || n.code == 3 || n.code == 5 || n.code == 7 || n.code == 26 || n.code == 124)
            out.push_back(std::to_string(n.code) + ":" + std::to_string(n.a) + "," + std::to_string(n.b));
    return out;
}
// Needs code and both values to match; has_service below is for the cases where the values do not
// matter.
bool serviced(const std::string& s)
{
    for (const auto& c : services())
        if (c == s) return true;
    return false;
}

bool has_service(int32_t code)
{
    for (const auto& n : notices())
        if (n.code == code) return true;
    return false;
}

// Base for the transport tests: a started extension, a created transport and the noting link, but
// no arrangement. Tests that need one set current_arrangement themselves, often without any song
// behind it.
class TransportTest : public keld_test::KeldTest {
protected:
    // The order matters: the base fixture first, as TM needs the extension; then glbtm, which the
    // link's entries read; then the link, so that it is in place when transport_create runs.
    void SetUp() override
    {
        KeldTest::SetUp();
        glbtm = reinterpret_cast<TmTimeRecord*>(TM(40));   // as the sequencer's start publishes it
        Fake::reset();
        calls().clear();
        reset_song_settings();
        install_recording_link();
        TM(26, 120000);
        TM(5, 0, 0);
        ASSERT_EQ(transport_create(), 1);
        current_arrangement = -1;
        // Drops the notifications of the tempo and locator settings just made, so services()
        // starts empty.
        notices().clear();
    }
    // The clock is stopped first, while transport block and link still exist. The time settings go
    // back to their start values, then the block, the link and the globals, and glbtm is cleared
    // before the extension ends.
    void TearDown() override
    {
        TM(1);
        TM(7, 0);
        TM(27, 0);
        TM(26, 120000);
        TM(3, 0);
        transport_destroy();
        reset_transport_link();
        reset_transport_state();
        reset_song_settings();
        current_arrangement = -1;
        glbtm = nullptr;
        KeldTest::TearDown();
    }
    TransportBlock& b() { return live_transport_block(); }
    TransportState& s() { return transport_state; }
    // Moves the clock directly and forgets the notification, so a later "3:" text must come from
    // the command.
    void locate(int32_t p)
    {
        TM(3, p);
        notices().clear();
    }
    // Locators straight into the block and the extension, without the command.
    void place_locators(int32_t left, int32_t right)
    {
        b().left = left;
        b().right = right;
        // Block and extension each hold the locators; setting just one would let a test start from
        // two different ranges.
        TM(5, left, right);
        notices().clear();
    }
    // Starts through the real command and then forgets its traces. The ASSERT leaves just this
    // helper when it fails; the calling test goes on.
    void start_playing()
    {
        transport_play();
        ASSERT_NE(rec().running, 0);
        calls().clear();
        notices().clear();
    }
    // Returns a zeroed document window by value; the title is copied without a length check, so it
    // must fit the field.
    static ChildWindow window(const char* title, int32_t type = 0)
    {
        ChildWindow w{};
        std::strcpy(w.title, title);
        w.type = type;
        w.kind = ChildWindow::kDocument;
        return w;
    }
};

// ---- Play and stop

TEST_F(TransportTest, PlayStartsTheClockThroughTheRecordControl)
{
    transport_play();
    EXPECT_NE(rec().running, 0);
    EXPECT_EQ(s().status, kStatusPlaying);
    EXPECT_EQ(s().permission, kPermitPlaying);
    EXPECT_TRUE(has_service(2));
    // The first and last notes show the frame: the interface's effects are suspended before
    // anything else on play and restored as the last step of stop.
    EXPECT_EQ(calls().front(), "suspend_ui_effects");
    EXPECT_TRUE(called("status 6"));   // stopped | playing reported before the control runs
    EXPECT_TRUE(called("record_control 4"));
    EXPECT_TRUE(called("prepare_audio_start standing at 0")) << "the audio side is ready before the clock runs";

    transport_stop();
    EXPECT_EQ(rec().running, 0);
    EXPECT_EQ(s().status, kStatusStopped);
    EXPECT_EQ(s().permission, kPermitStopped);
    EXPECT_TRUE(called("record_control 2"));
    EXPECT_EQ(calls().back(), "restore_ui_effects");
}

// An answer of 0 from the record control ends the command before the audio side is prepared, so
// neither a start nor any other time service may appear.
TEST_F(TransportTest, PlayRefusedByTheRecordControlLeavesTheClockStanding)
{
    Fake::leastRecordControl = false;
    Fake::recordAnswer = 0;
    transport_play();
    EXPECT_EQ(rec().running, 0);
    EXPECT_TRUE(services().empty());
    EXPECT_FALSE(called("prepare_audio_start standing at 0"));
}

TEST_F(TransportTest, PlayArmsTheAudioTracksOnlyBeforeAPunchIn)
{
    static int view = 0;
    // The noting entries ignore the view pointer they get, so the address of an int serves as a
    // view that is present.
    Fake::view = reinterpret_cast<ArrangementView*>(&view);
    struct Case {
        int32_t position;
        bool punchIn;
        bool armed;
    };
    // The left locator is at 1536: position 100 lies before it and arms the tracks if punch-in is
    // on, while at 2000 the punch-in point has passed and nothing is armed.
    for (const Case c : {Case{100, true, true}, Case{100, false, false}, Case{2000, true, false}}) {
        SCOPED_TRACE(c.position);
        // The play of the previous pass is undone by hand, clock and status both, so that each
        // case starts from standing.
        TM(1);
        s().status = kStatusStopped;
        s().permission = kPermitStopped;
        place_locators(1536, 3072);
        b().modeFlags = c.punchIn ? kModePunchIn : 0;
        locate(c.position);
        calls().clear();
        transport_play();
        EXPECT_EQ(called("arm_audio_record_tracks"), c.armed);
    }
}

TEST_F(TransportTest, StopWhileStoppedGoesToTheLeftLocatorThenToTheStart)
{
    struct Case {
        int32_t position, left;
        int32_t after;
        bool located;
    };
    // From 2000, beyond the left locator, stop goes to 768; from the locator itself or before it,
    // to 0; at 0 there is nowhere left to go, so no locate is given.
    for (const Case c : {Case{2000, 768, 768, true}, Case{768, 768, 0, true}, Case{300, 768, 0, true},
                         Case{0, 768, 0, false}}) {
        SCOPED_TRACE(c.position);
        place_locators(c.left, 3072);
        locate(c.position);
        transport_stop();
        EXPECT_EQ(rec().position, c.after);
        // The notification carries time and position; the time is read from the record after the
        // locate, so the text matches without working out the time here.
        EXPECT_EQ(serviced("3:" + std::to_string(rec().time) + "," + std::to_string(c.after)), c.located);
        EXPECT_EQ(rec().running, 0);   // a locate while stopped does not start the clock
    }
}

TEST_F(TransportTest, StopResetsTheOutputsOnlyWithTheOption)
{
    start_playing();
    transport_stop();
    EXPECT_FALSE(called("reset_all_outputs"));
    // The second run differs in this option alone, so the reset must come from it.
    s().resetOnStop = 1;
    start_playing();
    transport_stop();
    EXPECT_TRUE(called("reset_all_outputs"));
}

// ---- Locate and the follow hook

TEST_F(TransportTest, LocateWhilePlayingContinuesFromTheNewPosition)
{
    start_playing();
    // Four bars of 1536 ticks, 6144 in all.
    const int32_t target = 4 * 1536;
    goto_position(&target);
    EXPECT_EQ(rec().position, target);
    EXPECT_NE(rec().running, 0);
    // Although the clock runs before and after, the audio side is prepared while it stands at the
    // new position: the command stops, locates, prepares and then continues.
    EXPECT_TRUE(called("prepare_audio_start standing at " + std::to_string(target)));
    EXPECT_TRUE(called("show_position " + std::to_string(target)));
}

TEST_F(TransportTest, FollowCallsTheHookForTheFrontDocumentWindowWithItDrawn)
{
    ChildWindow doc = window("doc");
    static std::vector<std::pair<int32_t, void*>> seen;
    seen.clear();
    // The address is handed over with the hook and has to come back in each call, which proves
    // that the context is passed through unchanged.
    int context = 0;
    set_follow_hook([](int32_t p, void* c) { seen.emplace_back(p, c); note("hook"); }, &context);

    follow_song_position(500);   // no document window: nothing
    EXPECT_TRUE(seen.empty());

    Fake::front = &doc;
    const int32_t target = 1536;
    goto_position(&target);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, 1536);
    EXPECT_EQ(seen[0].second, &context);
    // The hook draws, so its call must lie between setting and giving back the draw target; other
    // calls of the locate come earlier and are cut off.
    const std::vector<std::string> order(calls().end() - 3, calls().end());
    EXPECT_EQ(order, (std::vector<std::string>{"draw_to doc", "hook", "draw_back"}));

    // A null hook switches following off even though a document window is still in front.
    set_follow_hook(nullptr, &context);
    follow_song_position(0);
    EXPECT_EQ(seen.size(), 1u);
}

// ---- Locators

TEST_F(TransportTest, LocatorsAreClampedRoundedToTheTimerStepAndGiveTheirRange)
{
    // The upper bound is a time, converted to ticks by the link's own entry, so the expected limit
    // follows the tempo set in SetUp.
    const int32_t limit = transport_link.smpte_to_ppq(kLocatorLimitTime);
    ASSERT_GT(limit, 0);
    struct Case {
        int32_t left, right;
        int16_t step;
        int32_t wantLeft, wantRight;
    };
    // Step 2 takes 1537 to 1536 and 3075 to 3074. Step 3 takes 1539 to 1536 although 1539 is a
    // multiple of 3, so the step is not a plain divisor. Values outside the range go to 0 or to
    // the limit, and a right locator before the left one is kept as given.
    for (const Case c : {Case{1537, 3075, 1, 1537, 3075}, Case{1537, 3075, 2, 1536, 3074},
                         Case{1539, 3075, 3, 1536, 3072}, Case{-50, limit + 100, 1, 0, limit},
                         Case{3072, 1536, 1, 3072, 1536}}) {
        SCOPED_TRACE(c.left);
        Fake::stepSize = c.step;
        calls().clear();
        notices().clear();
        // Refresh bits add up until the panel takes them, so the previous pass's bit must be
        // cleared for the check to mean anything.
        s().panelRefresh = 0;
        EXPECT_EQ(set_locators(c.left, c.right), 1);
        EXPECT_EQ(b().left, c.wantLeft);
        EXPECT_EQ(b().right, c.wantRight);
        EXPECT_EQ(rec().leftLocator, c.wantLeft);
        EXPECT_EQ(rec().rightLocator, c.wantRight);
        EXPECT_TRUE(serviced("5:" + std::to_string(c.wantLeft) + "," + std::to_string(c.wantRight)));
        EXPECT_EQ(s().panelRefresh & kPanelLocators, kPanelLocators);
        // The outputs are held around the whole change, with the hold as the first call and its
        // release as the last.
        EXPECT_EQ(calls().front(), "suspend_outputs 1");
        EXPECT_EQ(calls().back(), "suspend_outputs 0");
    }
}

// The lead is 68 ticks: a left locator at 1536 gives 1468. At 68 it is exactly 0, and at 20 it
// would be -48 and stays at 0.
TEST_F(TransportTest, PunchInPositionLeadsTheLeftLocatorButNeverBelowZero)
{
    for (const auto& [left, punch] : {std::pair{1536, 1536 - 68}, std::pair{68, 0}, std::pair{20, 0}}) {
        SCOPED_TRACE(left);
        set_locators(left, 6144);
        EXPECT_EQ(b().punchInPosition, punch);
    }
}

// The refusal comes after the outputs were held, so the way out must release them as well; a
// missing release would leave them suspended.
TEST_F(TransportTest, LocatorsDoNotChangeWhileRecordingAndTheOutputsAreLetGo)
{
    place_locators(1536, 3072);
    b().recordFlags = kRecordingNow;
    calls().clear();
    EXPECT_EQ(set_locators(100, 200), 0);
    EXPECT_EQ(b().left, 1536);
    EXPECT_EQ(b().right, 3072);
    EXPECT_TRUE(services().empty());
    EXPECT_EQ(calls(), (std::vector<std::string>{"suspend_outputs 1", "suspend_outputs 0"}));
}

// While a locator is being typed it is set again and again, so the costly parts around the change
// are left out but the value is still taken.
TEST_F(TransportTest, LocatorEntryHoldsNeitherTheOutputsNorTheDevices)
{
    s().locatorEntry = 1;
    set_locators(1536, 3072);
    EXPECT_FALSE(called("suspend_outputs 1"));
    EXPECT_FALSE(called("devices_song_changed"));
    EXPECT_EQ(b().left, 1536);
}

// Moving both ends of a running cycle at once could put the clock outside it. The left end moves
// now, the old right end of 6144 stays in force, and 9216 waits in pendingRight.
TEST_F(TransportTest, LiveLocatorsMoveTheLeftOfARunningCycleAndKeepTheRightPending)
{
    place_locators(1536, 6144);
    set_cycle(1);
    // The flag makes the difference: it asks set_locators for this split form, which needs a
    // running cycle.
    s().liveLocators = 1;
    start_playing();
    set_locators(3072, 9216);
    EXPECT_EQ(b().left, 3072);
    EXPECT_EQ(b().right, 6144);
    EXPECT_EQ(s().pendingRight, 9216);
    EXPECT_TRUE(b().modeFlags & kModeLeftMoved);
    EXPECT_TRUE(called("rebuild_cycle"));
    EXPECT_TRUE(serviced("5:3072,6144"));

    // a second, different left waits until the pending right is taken
    notices().clear();
    set_locators(4608, 9216);
    // The refused call leaves the block and the extension as they were: no second locator service
    // appears.
    EXPECT_EQ(b().left, 3072);
    EXPECT_TRUE(services().empty());
}

// The typed value passes through set_locators twice: first from the live callback with
// locatorEntry set, then once more when the entry has ended and the flag is back at 0.
TEST_F(TransportTest, TypedLocatorsSetTheLocatorLiveAndOnceMoreAtTheEnd)
{
    place_locators(1536, 6144);
    Fake::entered = 1;
    Fake::typedValue = 3072;
    PanelValue v{};
    edit_transport_position(4105, &v);
    EXPECT_EQ(b().left, 3072);
    EXPECT_EQ(b().right, 6144);
    EXPECT_EQ(s().locatorEntry, 0);
    EXPECT_EQ(calls().front(), "hold");
    EXPECT_EQ(calls().back(), "release");
    EXPECT_TRUE(called("enter 4105 from 1536"));
    EXPECT_TRUE(called("left_line"));
    // no output hold while typing, only the last setting after the entry holds them
    int holds = 0;
    // Each comparison adds 0 or 1. A count of 1 shows that the live setting did not hold the
    // outputs and the final one did.
    for (const auto& c : calls()) holds += c == "suspend_outputs 1";
    EXPECT_EQ(holds, 1);

    Fake::typedValue = 9216;
    // Id 4105 stands for the left locator and 4107 for the right one; the same PanelValue is used
    // again, as the command fills it anew.
    edit_transport_position(4107, &v);
    EXPECT_EQ(b().right, 9216);
    EXPECT_TRUE(called("right_line"));
}

TEST_F(TransportTest, TypedPositionsAndTimesLocate)
{
    Fake::entered = 1;
    Fake::typedValue = 1536;
    PanelValue v{};
    edit_transport_position(4096, &v);
    EXPECT_EQ(rec().position, 1536);
    // The command sets the entry's upper limit itself, and it differs between positions and times.
    EXPECT_EQ(v.maximum, kPositionEntryMax);

    // a time of 2 s (4000 subframes at 25 fps) is marked and converted by the extension
    Fake::typedValue = 4000 | kMarkedTime;
    edit_transport_position(1048, &v);
    EXPECT_EQ(v.maximum, kTimeEntryMax);
    // 4000 subframes are 2 s, at 80 to a frame and 25 frames a second; at 120 bpm that is 4
    // quarter notes of 384 ticks, 1536. Without the mark the number would be taken as ticks.
    EXPECT_EQ(rec().position, 1536);   // 2 s at 120 bpm
    EXPECT_TRUE(called("show_position 1536"));

    // an entry given up does not locate
    Fake::entered = 0;
    // Back to 0 first, so that a locate to the typed value would show.
    locate(0);
    edit_transport_position(4096, &v);
    EXPECT_EQ(rec().position, 0);
}

// ---- Cycle and punch

TEST_F(TransportTest, CycleOnGivesTheExtensionAtLeast192Ticks)
{
    struct Case {
        int32_t left, right;
        bool widened;
    };
    // 1536 to 1600 is 64 ticks and an empty range is 0, so both are widened to end at 1728.
    // Exactly 192 stays as it is, and so does a right locator before the left one.
    for (const Case c : {Case{1536, 1600, true}, Case{1536, 1536, true}, Case{1536, 1728, false},
                         Case{1536, 1000, false}}) {
        SCOPED_TRACE(c.right);
        // toggle_cycle flips the switch, so it must be off at the start of each pass for the
        // toggle to turn it on.
        set_cycle(0);
        place_locators(c.left, c.right);
        calls().clear();
        toggle_cycle();
        EXPECT_TRUE(b().modeFlags & kModeCycle);
        EXPECT_TRUE(serviced("7:1,0"));
        EXPECT_TRUE(called("prepare_cycle_on"));
        // The widening goes to the extension alone; the block, checked next, keeps the locator the
        // user set.
        EXPECT_EQ(rec().rightLocator, c.widened ? c.left + kMinimumCycle : c.right);
        EXPECT_EQ(b().right, c.right);   // shown unchanged
        EXPECT_TRUE(called("show_cycle 1"));
        EXPECT_TRUE(called("devices_song_changed"));
    }
    calls().clear();
    toggle_cycle();
    EXPECT_FALSE(b().modeFlags & kModeCycle);
    EXPECT_TRUE(called("prepare_cycle_off"));
    EXPECT_EQ(rec().cycleOn, 0);
    EXPECT_TRUE(s().panelRefresh & kPanelCycle);
}

TEST_F(TransportTest, CycleWhilePlayingContinuesTheClockAndWhileRecordingOnlyShows)
{
    place_locators(0, 6144);
    start_playing();
    toggle_cycle();
    EXPECT_NE(rec().running, 0);
    EXPECT_NE(rec().cycleOn, 0);

    // During a take the toggle must not reach the clock. The panel is still told the unchanged
    // state, so a button already pressed shows the right setting again.
    b().recordFlags = kRecordingNow;
    calls().clear();
    notices().clear();
    toggle_cycle();
    EXPECT_NE(rec().cycleOn, 0);
    EXPECT_TRUE(services().empty());
    EXPECT_EQ(calls(), std::vector<std::string>{"show_cycle 1"});
}

// Either toggle reports both switches to the clients, message 4 for punch-in and 5 for punch-out,
// so a client need not remember the other one. In get_punch 1 asks for punch-in and 0 for
// punch-out.
TEST_F(TransportTest, PunchTogglesTellTheClients)
{
    toggle_punch_in();
    EXPECT_EQ(get_punch(1), 1);
    EXPECT_EQ(get_punch(0), 0);
    EXPECT_TRUE(serviced("124:4,1"));
    EXPECT_TRUE(serviced("124:5,0"));
    EXPECT_TRUE(called("status 2"));
    notices().clear();
    toggle_punch_out();
    EXPECT_EQ(get_punch(0), 1);
    EXPECT_TRUE(serviced("124:5,1"));
    toggle_punch_in();
    EXPECT_EQ(get_punch(1), 0);

    // with a view, punch-in on prepares its audio tracks; punch-in off does not
    static int viewRecord = 0;
    Fake::view = reinterpret_cast<ArrangementView*>(&viewRecord);
    calls().clear();
    // Punch-in was switched off above, so this toggle turns it on and the next one off again; the
    // tracks are armed in the first case alone.
    toggle_punch_in();
    EXPECT_TRUE(called("arm_audio_record_tracks"));
    calls().clear();
    toggle_punch_in();
    EXPECT_FALSE(called("arm_audio_record_tracks"));
}

TEST_F(TransportTest, ModeTogglesFlipTheirBitsAndAskThePanelToRefresh)
{
    toggle_replace_mode();
    // get_replace_mode answers with the flag's own value, while get_sync below answers 1 or 0.
    EXPECT_EQ(get_replace_mode(), kModeReplace);
    toggle_sync();
    EXPECT_EQ(get_sync(), 1);
    EXPECT_TRUE(called("sync_settings"));
    toggle_slot_auto_flags();
    // The comparison is for equality: the three toggles added their bits and no other refresh was
    // asked for.
    EXPECT_EQ(s().panelRefresh, kPanelReplace | kPanelSync | kPanelSlotAutoFlags);
    toggle_replace_mode();
    toggle_sync();
    EXPECT_EQ(get_replace_mode(), 0);
    EXPECT_EQ(get_sync(), 0);
}

// ---- Record

TEST_F(TransportTest, RecordIsRefusedWithoutArrangementOrWhenTheAudioSideIsNotReady)
{
    // Three conditions are taken away in turn, the arrangement, the audio side and the window to
    // record into. Each refusal answers 0 before the clock or the interface is touched.
    ChildWindow front = window("front");
    Fake::front = &front;
    EXPECT_EQ(transport_record(), 0);
    current_arrangement = 0;
    Fake::audioReady = 0;
    EXPECT_EQ(transport_record(), 0);
    EXPECT_EQ(rec().running, 0);
    EXPECT_FALSE(called("suspend_ui_effects"));
    Fake::audioReady = 1;
    Fake::front = nullptr;
    EXPECT_EQ(transport_record(), 0);   // no window to record into
}

TEST_F(TransportTest, RecordIntoTheArrangementStartsATake)
{
    // The default record control would need record slots; this one sets the recording flag and
    // starts the clock straight away.
    Fake::takeAtOnce = true;
    static int viewRecord = 0;
    Fake::view = reinterpret_cast<ArrangementView*>(&viewRecord);
    ChildWindow front = window("arrange");
    Fake::front = &front;
    current_arrangement = 2;
    EXPECT_EQ(transport_record(), 1);
    EXPECT_TRUE(front.state & 0x10);
    // One bit per arrangement: number 2 gives bit 2, the value 4. The take marks the arrangement
    // as changed when it starts.
    EXPECT_EQ(s().changedArrangements, 1u << 2);
    EXPECT_TRUE(b().modeFlags & kModePunchOut);
    EXPECT_NE(is_recording(), 0);
    EXPECT_NE(rec().running, 0);
    EXPECT_TRUE(called("record_control 1"));
    EXPECT_TRUE(called("deselect_view_parts"));
    EXPECT_TRUE(called("undo_text 52 1"));
    EXPECT_TRUE(called("edit_menu"));
    EXPECT_TRUE(serviced("124:1,1"));

    calls().clear();
    // With takeAtOnce set, stop both ends the take and stops the clock; the broadcast afterwards
    // tells the windows about the recorded result.
    transport_stop();
    EXPECT_EQ(is_recording(), 0);
    EXPECT_EQ(rec().running, 0);
    EXPECT_TRUE(called("broadcast_command 256,10"));
}

TEST_F(TransportTest, RecordWithARegisteredEditorLetsTheEditorStart)
{
    ChildWindow editor = window("editor");
    ChildWindow other = window("other");
    Fake::front = &other;
    current_arrangement = 0;
    // A registered editor comes before the front window: it alone is marked and gets the command,
    // and starting is left to it, so record_control must not be asked here.
    register_record_window(&editor);
    EXPECT_EQ(transport_record(), 1);
    EXPECT_TRUE(editor.state & 0x10);
    EXPECT_FALSE(other.state & 0x10);
    EXPECT_TRUE(called("send editor 8 16,0"));
    EXPECT_FALSE(called("record_control 1"));
    unregister_record_window();
    // The state keeps a bare pointer to the editor, so it must be taken out before the window
    // goes.
    EXPECT_EQ(s().recordWindow, nullptr);
}

// Position 6144 lies beyond the right locator at 3072, where the cycle would never be reached
// while recording, so the command drops the cycle and the take goes on without it.
TEST_F(TransportTest, RecordWhileCyclingOutsideTheLocatorsSwitchesCycleOff)
{
    Fake::takeAtOnce = true;
    place_locators(1536, 3072);
    set_cycle(1);
    locate(6144);
    start_playing();
    start_recording(nullptr);
    EXPECT_FALSE(b().modeFlags & kModeCycle);
    EXPECT_EQ(rec().cycleOn, 0);
    EXPECT_NE(is_recording(), 0);
}

// The status reported is 4, playing, if a pre-roll will run first, and 2, stopped, if not.
TEST_F(TransportTest, RecordFromStandReportsPlayWithPreRoll)
{
    for (const auto& [preRoll, reported] : {std::pair{1, "status 4"}, std::pair{0, "status 2"}}) {
        SCOPED_TRACE(preRoll);
        TM(1);
        // A fresh state for each pass: the status left by the first start would otherwise be part
        // of the second report.
        reset_transport_state();
        b().recordFlags = 0;
        b().preRoll = int16_t(preRoll);
        calls().clear();
        start_recording(nullptr);
        EXPECT_TRUE(called(reported));
    }
}

TEST_F(TransportTest, RecordDuringAHeldCountInOnlyStartsTheClock)
{
    // A count-in that is being held already belongs to a take that was set up earlier, so record
    // only lets the clock go and does not ask the record control again.
    s().status = kStatusRecording | kStatusCountIn;
    s().holdCountIn = 1;
    start_recording(nullptr);
    EXPECT_NE(rec().running, 0);
    EXPECT_FALSE(called("record_control 1"));
    EXPECT_TRUE(serviced("124:1,0"));
}

// ---- Tempo

TEST_F(TransportTest, SetTempoGivesTheTempoAndRetimesTheSong)
{
    static int viewRecord = 0;
    Fake::view = reinterpret_cast<ArrangementView*>(&viewRecord);
    const int32_t t = 90000;
    set_tempo(&t);
    EXPECT_EQ(rec().tempo, 90000);
    EXPECT_TRUE(serviced("26:90000,0"));
    // The command gives the clock a moment to take the new tempo before the display and the song
    // are brought in line.
    EXPECT_TRUE(called("delay 1"));
    char text[32] = {};
    // The extension formats the tempo itself; asking it for the same text avoids writing the
    // format down here.
    TM(20, text);
    EXPECT_TRUE(called("show_tempo 90000 " + std::string(text)));
    EXPECT_TRUE(called("redraw 8"));
    EXPECT_TRUE(called("redraw 1"));
    EXPECT_TRUE(called("fixed_tempo 90000"));
    EXPECT_TRUE(called("update_cycle_time"));
    EXPECT_TRUE(called("update_audio_event_positions"));

    // an open tempo editor gets the command instead
    ChildWindow editor = window("tempo", 0x2000);
    // From here on a tempo editor is found by its type bit, 0x2000, which is the 8192 in the noted
    // command. The editor does the retiming, so the command leaves the audio events to it.
    Fake::typed = &editor;
    Fake::typedMask = 0x2000;
    calls().clear();
    const int32_t t2 = 100000;
    set_tempo(&t2);
    EXPECT_TRUE(called("send tempo 8 8192,34"));
    EXPECT_FALSE(called("update_audio_event_positions"));

    // while recording the tempo changes but the cycle and the audio events wait
    b().recordFlags = kRecordingNow;
    calls().clear();
    const int32_t t3 = 110000;
    set_tempo(&t3);
    EXPECT_EQ(rec().tempo, 110000);
    EXPECT_FALSE(called("update_cycle_time"));
    EXPECT_FALSE(called("send tempo 8 8192,34"));
}

// Two reasons to do nothing: the asked tempo is already set, or the tempo track decides the tempo.
// In both cases there is neither a time service nor any note.
TEST_F(TransportTest, SetTempoDoesNothingWithTheTempoTrackOnOrTheSameTempo)
{
    const int32_t same = 120000;
    set_tempo(&same);
    s().tempoTrack = 1;
    const int32_t t = 90000;
    set_tempo(&t);
    EXPECT_EQ(rec().tempo, 120000);
    EXPECT_TRUE(services().empty());
    EXPECT_TRUE(calls().empty());
}

TEST_F(TransportTest, TempoTrackSwitchesTheMapAndRestoresTheFixedTempo)
{
    TM(26, 100000);
    toggle_tempo_track();
    EXPECT_EQ(s().tempoTrack, 1);
    // The fixed tempo is kept when the track is switched on, since the clock's tempo may change
    // while the track drives it.
    EXPECT_EQ(s().savedTempo, 100000);
    EXPECT_TRUE(called("tempo_mode -1"));
    EXPECT_TRUE(called("broadcast_command -43,34"));
    EXPECT_TRUE(s().panelRefresh & kPanelTempoTrackToggled);
    // Stands for a tempo reached under the tempo track; switching the track off must bring back
    // the saved 100000, not keep this one.
    TM(26, 140000);
    toggle_tempo_track();
    EXPECT_EQ(s().tempoTrack, 0);
    EXPECT_TRUE(called("tempo_mode 0"));
    EXPECT_EQ(rec().tempo, 100000);

    // refused while recording
    b().recordFlags = kRecordingNow;
    toggle_tempo_track();
    EXPECT_EQ(s().tempoTrack, 0);
}

TEST_F(TransportTest, TypedTempoGoesIntoTheFirstTempoRecordOfTheMap)
{
    // A tempo is stored as three bytes, lowest first: 0x20, 0xBF, 0x02 is 0x02BF20, or 180000. The
    // tempo is the first record in one map and follows a signature in the other, so the command
    // has to search by kind.
    TempoMapRecord maps[2][3] = {
        {{0, {0x20, 0xBF, 0x02}, kMapTempo}, {0, {4, 4, 0}, kMapSignature}, {kMapEndPosition, {}, 0}},
        {{0, {4, 3, 0}, kMapSignature}, {0, {0x20, 0xBF, 0x02}, kMapTempo}, {kMapEndPosition, {}, 0}},
    };
    for (int first = 0; first < 2; ++first) {
        SCOPED_TRACE(first);
        current_arrangement = 0;
        arrangement_table.tempo_maps[0] = reinterpret_cast<uint8_t*>(maps[first]);
        Fake::entered = 1;
        Fake::typedValue = 96000;
        PanelValue v{};
        edit_tempo(&v);
        // In map 0 the tempo is record 0 and in map 1 it is record 1, so one index picks both the
        // map and the record.
        const TempoMapRecord& r = maps[first][first];
        EXPECT_EQ(r.kind, kMapTempo);
        EXPECT_EQ(r.value[0] | r.value[1] << 8 | r.value[2] << 16, 96000);
        EXPECT_EQ(rec().tempo, 96000);
        EXPECT_TRUE(called("broadcast_command -1,84"));
        // Puts the clock back, so that the second pass has a tempo to change again.
        TM(26, 120000);
    }
    // The table points into this test's own array, so the entry is cleared before the array goes
    // out of scope.
    arrangement_table.tempo_maps[0] = nullptr;
}

TEST_F(TransportTest, TypedTempoSwitchesTheTempoTrackOffAndLeavesAMapWithoutTempoWhole)
{
    TempoMapRecord map[2] = {{0, {4, 3, 0}, kMapSignature}, {kMapEndPosition, {}, 0}};
    current_arrangement = 0;
    arrangement_table.tempo_maps[0] = reinterpret_cast<uint8_t*>(map);
    s().tempoTrack = 1;
    PanelValue v{};
    // entered is 0 by default, so the entry is given up, and the tempo track is switched off
    // nevertheless.
    edit_tempo(&v);
    EXPECT_EQ(s().tempoTrack, 0);
    // The search for a tempo must end at the end record: with no tempo in the map nothing may be
    // written, neither there nor past it.
    EXPECT_EQ(map[1].position, kMapEndPosition);
    EXPECT_EQ(map[1].kind, 0);
    arrangement_table.tempo_maps[0] = nullptr;
}

TEST_F(TransportTest, SignatureEntryStartsFromTheMapsFirstSignature)
{
    // The signature's bytes are denominator first, then numerator: 8, 6 is 6/8. As one number it
    // is numerator * 256 + denominator, so the entry starts from 1544, and the typed 3/4 is 772.
    TempoMapRecord map[3] = {
        {0, {0x20, 0xBF, 0x02}, kMapTempo}, {0, {8, 6, 0}, kMapSignature}, {kMapEndPosition, {}, 0}};
    current_arrangement = 0;
    arrangement_table.tempo_maps[0] = reinterpret_cast<uint8_t*>(map);
    Fake::entered = 1;
    Fake::typedValue = 3 * 256 + 4;
    PanelValue v{};
    edit_signature(&v);
    EXPECT_TRUE(called("enter 23 from " + std::to_string(6 * 256 + 8)));
    EXPECT_TRUE(called("score_signature " + std::to_string(3 * 256 + 4)));
    EXPECT_TRUE(called("redraw 9"));
    EXPECT_EQ(s().panelRefresh, kPanelLocators | kPanelTempoTrackState);

    // refused while the tempo or score editor is open
    ChildWindow score = window("score", 4);
    // The mask matches the score editor's type, and the refusal comes before the entry opens:
    // nothing is noted at all.
    Fake::typed = &score;
    Fake::typedMask = 4;
    calls().clear();
    edit_signature(&v);
    EXPECT_TRUE(calls().empty());
    arrangement_table.tempo_maps[0] = nullptr;
}

// ---- Requests of the timer side

TEST_F(TransportTest, RequestsRunInTheirOrderAndAreTakenOnce)
{
    // Posted together, the bits still run in the poll's fixed order: command 61 and 62 go out
    // before 6, and the panel is redrawn before the tempo map is installed.
    ChildWindow front = window("front");
    Fake::front = &front;
    current_arrangement = 0;
    place_locators(1536, 3072);
    post_transport_request(kRequestCommand6 | kRequestCommand61 | kRequestCommand62 | kRequestLocators |
                           kRequestPanel | kRequestNewTempoMap);
    poll_transport_requests();
    const std::vector<std::string> want = {
        "deferred_work",      "free_blocks 500",           "redraw_panel",
        "install_tempo_map",  "broadcast_event 8 34,0",    "send front 8 61,0",
        "send front 8 62,0",  "send front 8 6,0"};
    EXPECT_EQ(calls(), want);
    EXPECT_TRUE(serviced("5:1536,3072"));
    EXPECT_TRUE(s().panelRefresh & kPanelLocators);

    // The bits were taken by the first poll. What remains are the two calls that each poll makes
    // with or without a request.
    calls().clear();
    poll_transport_requests();
    EXPECT_EQ(calls(), (std::vector<std::string>{"deferred_work", "free_blocks 500"}));
}

TEST_F(TransportTest, StopAndLocateRequestStopsThenGoesToTheAskedPosition)
{
    start_playing();
    // The position must be in the block before the request is posted, as the request itself is a
    // bit and carries no value.
    b().locateAfterStop = 3 * 1536;
    post_transport_request(kRequestStopAndLocate);
    poll_transport_requests();
    EXPECT_EQ(rec().running, 0);
    EXPECT_EQ(rec().position, 3 * 1536);
}

TEST_F(TransportTest, EndTakeRequestReportsWithoutTheRecordingBitAndEndsTheTake)
{
    Fake::takeAtOnce = true;
    current_arrangement = 0;
    start_recording(nullptr);
    ASSERT_NE(is_recording(), 0);
    calls().clear();
    // Record during a take is what ends it: the request asks record_control with the record type,
    // and the control above sees the recording flag and closes the take.
    post_transport_request(kRequestEndTake);
    poll_transport_requests();
    // 4 is playing alone. The report goes out while the take is still being ended, so the
    // recording bit has to be left out of it.
    EXPECT_TRUE(called("status 4"));
    EXPECT_TRUE(called("record_control 1"));
    EXPECT_EQ(is_recording(), 0);
}

TEST_F(TransportTest, MemoryFullRequestActsOnlyWhenTheFlagIsSet)
{
    // The request without its flag shows that the poll looks at out_of_memory again and does not
    // act on the bit alone.
    post_transport_request(kRequestMemoryFull);
    poll_transport_requests();
    EXPECT_FALSE(called("memory_full"));
    out_of_memory = 1;
    post_transport_request(kRequestMemoryFull);
    poll_transport_requests();
    // The poll clears the flag, so one shortage is handled and reported once.
    EXPECT_EQ(out_of_memory.load(), 0);
    for (const char* c : {"memory_full", "reset_edit_state", "close_type 46", "sync_ports 0", "compact"})
        EXPECT_TRUE(called(c)) << c;
}

TEST_F(TransportTest, SyncTempoMapRequestSetsTheTempoTrackFlag)
{
    // The checks depend on whether there is a map, not on what it holds: a pointer switches the
    // tempo track on, and null switches it off.
    static const uint8_t map[8] = {};
    current_arrangement = 0;
    Fake::syncMap = map;
    post_transport_request(kRequestSyncTempoMap);
    poll_transport_requests();
    EXPECT_EQ(s().tempoTrack, 1);
    EXPECT_TRUE(called("broadcast_event 8 34,0"));
    EXPECT_TRUE(s().panelRefresh & kPanelTempoTrackState);
    Fake::syncMap = nullptr;
    post_transport_request(kRequestSyncTempoMap);
    poll_transport_requests();
    EXPECT_EQ(s().tempoTrack, 0);
}

// A remote message is turned into an id by the link. 0 ends there, the two winding ids are
// repeated while the key is held, and other ids go to the transport keys, then the window keys,
// then the front window, until one of them takes it.
TEST_F(TransportTest, RemoteMessagesBecomeCommandsOnlyThroughTheHook)
{
    ChildWindow front = window("front");
    Fake::front = &front;
    uint16_t word = 0;
    const uint8_t message[4] = {0x90, 96, 100, 0};
    // Has the poll use this word and this message, so the test can set the request bit itself and
    // see it cleared.
    set_transport_request_word(&word, message);
    struct Case {
        int16_t id, keyAnswer, held;
        std::vector<std::string> after;   // the calls after the remote hook
    };
    const Case cases[] = {
        {0, 0, 0, {}},
        {9106, 0, 2, {"delay 1", "delay 1"}},
        {9112, 0, 1, {"delay 1"}},
        {9001, 1, 0, {"transport_key_command 9001"}},
        {9001, 0, 0, {"transport_key_command 9001", "window_key_command 9001", "send front 6 9001,0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Far enough from 0 that winding back one quarter note is not cut off.
        locate(1536);
        Fake::remoteId = c.id;
        Fake::keyCommandAnswer = c.keyAnswer;
        Fake::keyHeld = c.held;
        word = kRequestRemote;
        calls().clear();
        poll_transport_requests();
        EXPECT_EQ(word, 0);
        ASSERT_GE(calls().size(), 3u);
        // The first two calls are the poll's regular work. The message travels as one number with
        // its first byte lowest: 0x90, 0x60, 0x64, 0 becomes 0x00646090.
        EXPECT_EQ(calls()[2], "remote_command " + std::to_string(0x00646090));
        EXPECT_EQ(std::vector<std::string>(calls().begin() + 3, calls().end()), c.after);
        // each held step winds a quarter note
        const int32_t wound = c.id == 9106 ? 384 * c.held : c.id == 9112 ? -384 * c.held : 0;
        // Two held answers of 9106 give 1536 + 768 = 2304, and one of 9112 gives 1536 - 384 =
        // 1152.
        EXPECT_EQ(rec().position, 1536 + wound);
    }
    // The word and the message are local, so the transport must let go of them before the test
    // returns.
    set_transport_request_word(nullptr, nullptr);
}

TEST_F(TransportTest, RemoteMessageWithTheDefaultHookIssuesNothing)
{
    reset_transport_link();
    // The one entry left that could leave a note: if the default hook issued a command for the
    // message, "key" would appear.
    transport_link.transport_key_command = [](int16_t) -> int16_t {
        note("key");
        return 1;
    };
    transport_link.front_window = []() -> ChildWindow* { return nullptr; };
    post_transport_request(kRequestRemote);
    poll_transport_requests();
    EXPECT_TRUE(calls().empty());
}

TEST_F(TransportTest, RequestsPostedFromTheTimerThreadReachThePoll)
{
    // Atomic because the task counts on the timer's side while the test reads here; static so that
    // the task's lambda reaches it.
    static std::atomic<int> ticks{0};
    ticks = 0;
    TmTask task{};
    keld_test::set_task(task, 1, 1, [](TmTask*) {
        // fetch_add gives the value before the addition, so the request is posted once, on the
        // fourth tick.
        if (ticks.fetch_add(1) == 3) post_transport_request(kRequestPanel);
    });
    const int16_t id = static_cast<int16_t>(TM(32, &task, static_cast<int>(key_)));
    ASSERT_GE(id, 0);
    TM(0);
    run_ms(50);
    TM(1);
    // The task is a local object and must be taken out of the extension before it goes out of
    // scope.
    TM(33, static_cast<int>(id));
    // Makes sure that the fourth tick came, as otherwise the poll would fail for want of a request
    // and not for a lost one.
    ASSERT_GT(ticks.load(), 3);
    calls().clear();
    poll_transport_requests();
    EXPECT_TRUE(called("redraw_panel"));
}

TEST_F(TransportTest, SongEndIsShownWhenItChanges)
{
    current_arrangement = 0;
    Fake::songEnd = 6144;
    // Two polls with the same end: the first shows it, the second finds it unchanged and stays
    // silent.
    poll_transport_requests();
    poll_transport_requests();
    Fake::songEnd = 7680;
    poll_transport_requests();
    std::vector<std::string> shown;
    for (const auto& c : calls())
        if (c.rfind("song_end", 0) == 0) shown.push_back(c);
    EXPECT_EQ(shown, (std::vector<std::string>{"song_end 6144", "song_end 7680"}));
}

// ---- Queries and the changed-arrangement set

TEST_F(TransportTest, QueriesReadTheBlockAndTheTimeRecord)
{
    place_locators(1536, 3072);
    // The argument picks the side: 1 is the left locator and 0 the right one.
    EXPECT_EQ(get_locator(1), 1536);
    EXPECT_EQ(get_locator(0), 3072);
    EXPECT_EQ(get_signature_word(), rec().numerator * 256 + rec().denominator);
    EXPECT_EQ(can_edit_now(), 1);
    b().modeFlags = kModeCycle;
    b().recordFlags = kRecordingNow;
    EXPECT_EQ(is_cycle_on(), 1);
    EXPECT_EQ(is_cycle_recording(), 1);
    EXPECT_EQ(can_edit_now(), 0);
    // Still recording but without the cycle: is_cycle_recording needs both flags.
    b().modeFlags = 0;
    EXPECT_EQ(is_cycle_recording(), 0);
    EXPECT_EQ(front_window_type_bits(), 0);
    // A type with every positive bit set shows which bits the query lets through, 0x10252E.
    ChildWindow w = window("w", 0x7FFFFFFF);
    Fake::front = &w;
    EXPECT_EQ(front_window_type_bits(), 0x10252E);
    EXPECT_EQ(editors_open(), 0);
    s().editorOpenOverride = 1;
    EXPECT_EQ(editors_open(), 1);
}

TEST_F(TransportTest, ChangedArrangementsCountOnlySongSlotsThatHoldAnArrangement)
{
    TrackRecord head{};
    EXPECT_EQ(set_arrangement_changed(3), 1u << 3);
    // Numbers wrap at 32 bits: 35 falls on bit 3, the same as number 3, so the set does not grow.
    EXPECT_EQ(set_arrangement_changed(35), (1u << 3) | (1u << 3));
    EXPECT_EQ(any_arrangement_changed(), 0);   // slot 3 is empty
    // Bit 20 is set and its slot gets a head, yet it does not count: three things are needed, the
    // bit, the head and a slot that belongs to the song.
    set_arrangement_changed(20);
    arrangement_table.heads[20] = &head;
    EXPECT_EQ(any_arrangement_changed(), 0);   // not a song slot
    arrangement_table.heads[20] = nullptr;
    arrangement_table.heads[3] = &head;
    EXPECT_EQ(any_arrangement_changed(), 1);
    clear_arrangement_changed();
    EXPECT_EQ(any_arrangement_changed(), 0);
    // The head is local to the test, so the table must not keep pointing to it.
    arrangement_table.heads[3] = nullptr;
}

// ---- Solo

class TransportSoloTest : public TransportTest {
protected:
    // Adds a real song to the transport's set-up, as solo works on track records. The block
    // manager must be ready before the arrangement, and the arrangement before its tracks.
    void SetUp() override
    {
        TransportTest::SetUp();
        out_of_memory = 0;
        init_block_manager();
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
        for (int i = 0; i < 3; ++i) {
            TrackRecord source = track_template;
            source.track_class = kTrackClassMidi;
            ASSERT_NE(new_track(&source, 0, int16_t(i + 1)), nullptr);
        }
    }
    // The song goes first, while the transport and its link still exist, and the base then ends
    // the rest.
    void TearDown() override
    {
        delete_arrangement(0);
        free_song_memory();
        TransportTest::TearDown();
    }
    TrackRecord* track(int n) { return get_track(int16_t(n), 0); }
};

TEST_F(TransportSoloTest, SoloMutesAllButTheSelectedTracksAndGivesTheMutesBack)
{
    ASSERT_NE(track(2), nullptr);
    // Track 1 is muted before solo and track 0 is not. During solo both are muted, and the saved
    // bit is what tells them apart when solo ends.
    track(1)->state |= kTrackMuted;          // muted before solo
    track(2)->flags |= kRecordSelected;      // the soloed track
    toggle_solo_mode();
    EXPECT_EQ(s().soloMode, 1);
    EXPECT_TRUE(called("broadcast_command 127,0"));
    EXPECT_EQ(is_track_muted(0, 0), kTrackMuted);
    EXPECT_EQ(is_track_muted(0, 1), kTrackMuted);
    EXPECT_EQ(is_track_muted(0, 2), 0);
    EXPECT_TRUE(track(1)->state & kTrackSoloSavedMute);
    EXPECT_FALSE(track(0)->state & kTrackSoloSavedMute);
    EXPECT_TRUE(called("redraw 16"));   // no view: the track list redraws
    EXPECT_EQ(calls().front(), "wait_cursor 1");
    EXPECT_EQ(calls().back(), "wait_cursor 0");

    toggle_solo_mode();
    EXPECT_EQ(s().soloMode, 0);
    // Track 0 was muted by solo alone and is heard again; track 1 gets back the mute it had
    // before.
    EXPECT_EQ(is_track_muted(0, 0), 0);
    EXPECT_EQ(is_track_muted(0, 1), kTrackMuted);
    EXPECT_EQ(is_track_muted(0, 2), 0);
}

TEST_F(TransportSoloTest, TrackMutesRedrawTheViewsTracksWhenAsked)
{
    static int viewRecord = 0;
    Fake::view = reinterpret_cast<ArrangementView*>(&viewRecord);
    // The mute is set in the track's state; apply_track_mutes carries it over into the record flag
    // that is checked below.
    track(0)->state |= kTrackMuted;
    // The 1 asks for the redraw. Unmuted track 2 is redrawn as well, so the redraw does not depend
    // on a change.
    apply_track_mutes(0, 1);
    EXPECT_TRUE(called("redraw_track 0"));
    EXPECT_TRUE(called("redraw_track 2"));
    EXPECT_TRUE(track(0)->flags & kRecordTrackMuted);
    EXPECT_FALSE(track(1)->flags & kRecordTrackMuted);
    EXPECT_EQ(calls().front(), "hold");
    EXPECT_EQ(calls().back(), "release");
}


// With every entry at its default, the commands run the clock on their own.
TEST_F(TransportTest, DefaultLinkPlaysRecordsAndStopsOnItsOwn)
{
    // Takes out the noting entries, so what follows must show in the time record and the block and
    // not in calls().
    reset_transport_link();
    transport_play();
    EXPECT_NE(rec().running, 0);
    transport_stop();
    EXPECT_EQ(rec().running, 0);
    EXPECT_EQ(transport_state.status, kStatusStopped);
    set_locators(1536, 1600);
    EXPECT_EQ(rec().leftLocator, 1536);
    EXPECT_EQ(b().punchInPosition, 1536 - 68);
    toggle_cycle();
    // The range of 64 ticks set above is widened to the minimum of 192 for the extension here too.
    EXPECT_EQ(rec().rightLocator, 1536 + 192);
    post_transport_request(kRequestRemote | kRequestPanel | kRequestSyncTempoMap);
    poll_transport_requests();
    // The default entry offers no map, so the request leaves the tempo track off.
    EXPECT_EQ(transport_state.tempoTrack, 0);
}

TEST_F(TransportTest, CreateStartsStoppedAndForgetsTheRuntimeBits)
{
    // Fills in what an interrupted take would leave behind, to see which parts transport_create
    // keeps. Status, permission, the recording flag and the two runtime mode bits go, while cycle
    // and the left locator are settings and stay.
    s().status = kStatusRecording | kStatusPlaying;
    s().permission = kPermitRecording;
    b().recordFlags = kRecordingNow;
    b().modeFlags = kModeCycle | kModeLeftMoved | kModeLocatorCheck;
    b().left = 1536;
    b().prePunch = 1;
    post_transport_request(kRequestPanel);
    EXPECT_EQ(transport_create(), 1);
    EXPECT_EQ(s().status, kStatusStopped);
    EXPECT_EQ(s().permission, kPermitStopped);
    EXPECT_EQ(b().recordFlags, 0);
    EXPECT_EQ(b().modeFlags, kModeCycle);
    // Worked out again from the kept left locator: 1536 - 68 = 1468.
    EXPECT_EQ(b().punchInPosition, 1536 - 68);
    // The panel request was posted before the creation, so a redraw here would mean that an old
    // request outlived it.
    poll_transport_requests();
    EXPECT_FALSE(called("redraw_panel"));
}

}  // namespace transport_test
