/*
 * Runs arrangement commands on a real arrangement in slot 0 while the calls out to other units go
 * to small recording lambdas. SetUp creates the arrangement, describes a view, clears the trace
 * and fills both link tables. A test then adds tracks and parts, sets the replies it wants in
 * CommandTrace, calls command() and looks for the notes left behind. Trace and links are global
 * and outlive a test, so SetUp clears both before installing the lambdas, and TearDown puts the
 * links back.
 */
#pragma once
// An arrangement in slot 0 with a view over it, and the command links recording what the
// selection and the commands ask of the units around them. Deleting edits really delete.

#include <string>
#include <vector>
#include "editors/arrangement_commands.h"
#include "editors/arrangement_selection.h"
#include "editors/arrangement_view.h"
#include "shell/windows/keys.h"
#include "song/tests/arrangement_fixture.h"

// Everything is static because the link lambdas capture nothing and can reach only what has static
// storage. A new field needs its own reset in ArrangementView0::SetUp, or one test's setting leaks
// into the next.
struct CommandTrace {
    static inline std::vector<std::string> calls;
    static inline int16_t answer = 0;        // of every question
    static inline int16_t modifier_bits = 0;
    static inline bool solo = false;
    static inline bool audio_busy = false;
    static inline bool multi_record = false;
    static inline std::string typed;
    static void note(const std::string& s) { calls.push_back(s); }
    // Matches the whole text, so a number must be written as the lambda writes it, such as "paste
    // 960". Order and repeats are not looked at; a test that cares about them compares calls
    // itself.
    static bool saw(const std::string& s)
    {
        for (const std::string& c : calls)
            if (c == s)
                return true;
        return false;
    }
};

class ArrangementView0 : public ArrangementTest {
protected:
    void SetUp() override
    {
        ArrangementTest::SetUp();
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
        view.slot = 0;
        view.partRect = {300, 60, 1000, 700};
        // 48 ticks a pixel over the 700 pixels from 300 to 1000 in partRect gives a rightTick of
        // 33600. These values depend on each other: change one and the rest must follow, or ticks
        // and pixels disagree.
        view.ticksPerPixel = 48;
        view.leftTick = 0;
        view.rightTick = 48 * 700;
        view.rowHeight = 17;
        view.firstRow = 0;
        view.lastRow = 20;
        view.quantiseIndex = 10;
        activeView = &view;
        arrangementRedrawFlags = 0;
        key_modifiers = 0;
        CommandTrace::calls.clear();
        CommandTrace::answer = 0;
        CommandTrace::modifier_bits = 0;
        CommandTrace::solo = false;
        CommandTrace::audio_busy = false;
        CommandTrace::multi_record = false;
        CommandTrace::typed.clear();
        reset_audio_switch_refusals();   // a test's refusals would move the next warning
        // Resetting comes first so that a link trace_links does not set holds its default and not
        // something an earlier test put there.
        reset_arrangement_command_links();
        editor_links = EditorLinks{};
        trace_links(arrangement_command_links, editor_links);
    }
    void TearDown() override
    {
        reset_arrangement_command_links();
        editor_links = EditorLinks{};
        // The view is a member of this fixture and ends with it, so the global pointer must not
        // outlive the test.
        activeView = nullptr;
        ArrangementTest::TearDown();
    }

    static void trace_links(ArrangementCommandLinks& l, EditorLinks& e)
    {
        using T = CommandTrace;
        l.arrangement_undo = [](ArrangementView*) { T::note("undo"); };
        l.cut_parts = [](ArrangementView*) { T::note("cut"); };
        l.copy_parts = [](ArrangementView*) { T::note("copy"); };
        l.paste_parts = [](ArrangementView*, int32_t at) { T::note("paste " + std::to_string(at)); };
        // Deletes are carried out as well as noted, so a test can check which tracks and parts
        // remain. Both kinds go through delete_part, with r->track for a track and r->part for a
        // part, and its result is passed on. Other kinds change nothing and report 1.
        e.arrangement_edit = [](int16_t kind, ArrangementEditRequest* r) -> int16_t {
            T::note("edit " + std::to_string(kind) + " new " + std::to_string(r->newUndo));
            if (kind == kEditDeletePart)
                return delete_part(r->part, r->slot);
            if (kind == kEditDeleteTrack)
                return delete_part(r->track, r->slot);
            return 1;
        };
        l.selection_menu_command = [](int16_t id) { T::note("selection " + std::to_string(id)); };
        l.apply_midi_function_to_parts = [](int16_t f, EditFunctionParams* p) -> int16_t {
            T::note("midi " + std::to_string(f) + " grid " + std::to_string(p->grid) + " length " +
                    std::to_string(p->length) + " flags " + std::to_string(p->conditions));
            return 1;
        };
        l.midi_length_setting = []() -> uint8_t { return 77; };
        // The fixed number lets a test pair this call with the later note "release slot 40".
        l.make_temporary_edit_slot = [](TrackRecord*, int32_t) -> int16_t {
            T::note("temporary slot");
            return 40;
        };
        l.release_temporary_edit_slot = [](int16_t s) { T::note("release slot " + std::to_string(s)); };
        e.multi_record_mode = [] { return T::multi_record; };
        e.release_record_slot = [](int16_t row) { T::note("release record slot " + std::to_string(row)); };
        e.next_record_slot = [](ArrangementView*) -> int16_t {
            T::note("next record slot");
            return 1;
        };
        l.mixdown_to_part = [](TrackRecord*) { T::note("mixdown"); };
        l.dissolve_part = [](TrackRecord*) { T::note("dissolve"); };
        l.new_part_between_locators = [](TrackRecord* t) { T::note("new part on " + std::to_string(t->track_number)); };
        l.run_repeat_dialog = [] { T::note("repeat"); };
        l.rebuild_players = []() -> int16_t { return 1; };
        l.solo_mode = [] { return T::solo; };
        l.tempo_track_on = [] { return false; };
        l.edit_transpose_by_key = [](ArrangementView*) { T::note("transpose row"); };
        l.edit_velocity_by_key = [](ArrangementView*) { T::note("velocity row"); };
        l.flush_audio_song_changes = [] { T::note("audio refresh"); };
        l.any_audio_channel_busy = [] { return T::audio_busy; };
        e.notify_devices_song_changed = [] { T::note("devices"); };
        l.bake_play_parameters = [] { T::note("bake"); };
        e.show_warning = [](int32_t text) { T::note("warning " + std::to_string(text)); };
        // The reply is 0 after SetUp; a test that needs another one sets it before running the
        // command.
        l.ask = [](int32_t text) -> int16_t {
            T::note("ask " + std::to_string(text));
            return T::answer;
        };
        // Plays the user typing T::typed. At most max_length characters and a closing zero are
        // written, so the caller's buffer must hold max_length + 1.
        l.edit_text = [](char* buffer, const ClassicRect*, int16_t max_length) {
            std::snprintf(buffer, size_t(max_length) + 1, "%s", T::typed.c_str());
        };
        l.beep = [] { T::note("beep"); };
        l.modifiers = []() -> int16_t { return T::modifier_bits; };
        l.wait_cursor = [](bool) {};
        l.clip = [](ArrangementView*, const ClassicRect*) {};
        l.draw_single_part = [](ArrangementView*, TrackRecord* p) { T::note("draw part at " + std::to_string(p->start)); };
        l.redraw_track_row = [](TrackRef* r) { T::note("row " + std::to_string(r->track->track_number)); };
        l.redraw_mute_cell = [](TrackRef* r) { T::note("mute cell " + std::to_string(r->track->track_number)); };
        l.run_redraw = [](ArrangementView*) { T::note("redraw now"); };
    }

    // n tracks of a class, rows 0..n-1.
    static void add_tracks(int n, uint8_t track_class = kTrackClassMidi)
    {
        for (int i = 0; i < n; ++i) {
            // Works on a copy, so the shared template keeps its own class. Each track is inserted
            // at the current count of visible tracks, which is the end.
            TrackRecord source = track_template;
            source.track_class = track_class;
            ASSERT_NE(new_track(&source, 0, count_visible_tracks(0)), nullptr);
        }
        // Clears the selection so that a test starts with just what it passes to select(). Rows 0
        // to n-1 are the new tracks only if the slot had none before the call.
        for (int16_t row = 0; row < n; ++row)
            get_track(row, 0)->flags &= uint8_t(~kRecordSelected);
    }
    static TrackRecord* part_on(int16_t row, int32_t start, int32_t length) { return add_part(0, row, start, length); }
    static void select(TrackRecord* r) { r->flags |= kRecordSelected; }
    static bool is_selected(const TrackRecord* r) { return (r->flags & kRecordSelected) != 0; }
    int16_t command(int16_t code, int16_t parameter = 0)
    {
        // The other 14 arguments are zero, by the rules of array initialisation.
        const int16_t args[16] = {code, parameter};
        return arrangement_command(&view, args);
    }

    ArrangementView view{};
};
