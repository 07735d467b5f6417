/*
 * Runs the events of a score window and the periodic work that goes with them. The handler makes
 * the event's window current, saves the one it replaces on a small stack, performs the step and
 * then puts the saved window back. Steps leave a commit mode and a mask of changed parts in the
 * window, and the handler turns these into one notice to the editors at the end. A fatal score
 * error marks the window as failed, after which it only closes or deactivates. The tick step
 * gathers freshly recorded notes and keeps the view on the song position, and a chord track shared
 * by counted users is loaded and released at the end.
 */
#include "score/score_handler.h"

#include <algorithm>
#include "editors/parteditor/editor_neighbours.h"
#include "platform/base/clock.h"
#include "score/score_least.h"
#include "score/score_startup.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_metrics.h"
#include "sequencer/editor_playback.h"
#include "sequencer/engine_steps.h"
#include "sequencer/record_lists.h"
#include "sequencer/transport.h"
#include "shell/start/system_services.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/message_boxes.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/rt_lock.h"

// Edit slot of the shared chord track, -1 while none is loaded. It is set and cleared together
// with referenceUsers.
int16_t referenceTrackSlot = -1;
uint32_t recordedNotesLookMs = 0;

namespace {

constexpr int kScoreStackEntries = 12;
constexpr int16_t kCloseCommand = 30;
constexpr int16_t kAllRedrawFlags = 0x7FFF;
// The score content (0x201) together with the vertical scroller (0x4).
constexpr int16_t kRedrawScoreAndScroller = 0x205;
constexpr uint32_t kRecordedNotesPeriodMs = 1000;
constexpr uint8_t kChordTrackClass = 14;
constexpr uint8_t kFolderBits = 0x1 | 0x8;
// Editor-bar flag that lets following use the current slot's own loop in place of the song's left
// and right positions.
constexpr int16_t kOwnLoopFlag = 0x4000;

ScoreWindow* windowStack[kScoreStackEntries];
int16_t stackDepth = 0;
int16_t referenceUsers = 0;

// The low four bits of the status are ignored, so 0x90 and 0x93 both count.
bool is_note_on(const EventNode* e) { return (e->status & 0xF0) == 0x90; }

// The notice code a pending commit mode sends.
int16_t notice_code(int16_t mode) { return mode == 129 ? 1 : mode == 131 ? 200 : 30; }

// What a step hands back: the handler's return value, and whether a waiting notice may go out now.
// With notice false, a commit mode still set in the window waits for a later event.
struct EventStep {
    int16_t answer = 1;
    bool notice = true;
};

EventStep run_event_step(ChildWindow* window, ScoreWindow* w, int16_t event)
{
    EventStep step;
    switch (event) {
    case kEventActivate: activate_score_window(1); break;
    case kEventResize:
        if ((w->flags & kScorePageMode) != 0 && (w->flags & kScoreFlag100) != 0)
            invalidate_score_rect(&w->extraRect);
        // A window that has just opened skips recomputing the layout size, but its geometry and
        // layout are still refreshed.
        if ((w->flags & kScoreJustOpened) == 0)
            recompute_layout_size();
        refresh_window_geometry();
        relayout_after_change();
        if ((w->flags & kScorePageMode) != 0 && (w->flags & kScoreFlag100) != 0)
            invalidate_score_rect(&w->extraRect);
        break;
    case kEventPaint: {
        // The update rectangle's right and bottom lie one past it.
        const ClassicRect update{window->args[0], window->args[1], int16_t(window->args[2] - 1), int16_t(window->args[3] - 1)};
        // Arguments 0, 0, 100, 50 arrive here as 0, 0, 99, 49.
        redraw_score(&update, kAllRedrawFlags);
        break;
    }
    case kEventMouseDown: score_mouse_press(); break;
    case kEventKey: {
        // A result of 0 means the key was not used: the handler then answers 0 and holds back any
        // notice.
        const int16_t r = score_key(window->args[0]);
        step.answer = r != 0 ? 1 : 0;
        step.notice = r != 0;
        break;
    }
    case kEventTick:
        score_tick(w);
        edit_range_of_window(w);
        break;
    case kEventCommand:
        step.notice = false;
        if (window->args[0] == kCloseCommand) {
            w->commitMode = kCommitDrop;
            close_wind(window, kScoreCloseDrop);
        } else {
            score_command(window->args);
            w->commitMode = kCommitKeep;
        }
        break;
    case kEventDeactivate: {
        deactivate_score_window(0);
        // Outside recording, a window with takes in the slot mask closes and keeps them. While
        // recording runs somewhere other than the editor it closes and drops. In the remaining
        // cases it stays open.
        const int16_t status = live_transport_block().recordFlags;
        if (slot_record_state.slot_take_mask.any() && (status & kRecordingNow) == 0)
            close_wind(window, kScoreCloseKeep);
        else if ((status & kRecordingNow) != 0 && (status & kRecordIntoEditor) == 0)
            close_wind(window, kScoreCloseDrop);
        break;
    }
    case kEventMoved:
        recompute_layout_size();
        refresh_window_geometry();
        break;
    default: break;
    }
    return step;
}

}  // namespace

int16_t score_stack_depth() { return stackDepth; }

int16_t score_window_handler(ChildWindow* window, int16_t event)
{
    // Opening and closing must pass although the open bit is not set.
    if ((window->state & ChildWindow::kOpen) == 0 && event != kEventOpen && event != kEventClose)
        return 0;
    select_staff_metrics(&defaultStaffMetrics);
    if (event == kEventOpen) {
        push_and_draw_to(window);
        const int16_t opened = open_score_window(window);
        pop_draw_target();
        return opened;
    }
    auto* w = static_cast<ScoreWindow*>(window->user);
    // Without a score window attached, closing counts as done and other events are refused.
    if (w == nullptr)
        return event == kEventClose ? 1 : 0;
    // Nesting past the stack would lose the window to restore: such an event is refused.
    if (stackDepth >= kScoreStackEntries)
        return 0;
    windowStack[stackDepth++] = currentScoreWindow;
    currentScoreWindow = w;
    currentStaff = w->currentStaff;
    // A notice still waiting keeps its mode and its slots until a step may send it.
    if (w->commitMode <= kCommitKeep) {
        w->commitMode = kCommitKeep;
        w->changedParts = 0;
    }
    // After a close the current window becomes null, because the stacked entry can be the very
    // window that was closed. Otherwise the staff selection goes back along with the window.
    const auto pop = [&] {
        ScoreWindow* restored = windowStack[--stackDepth];
        currentScoreWindow = event == kEventClose ? nullptr : restored;
        if (event != kEventClose && restored != nullptr)
            currentStaff = restored->currentStaff;
    };
    EventStep step;
    // Tells the catch block whether the draw target was already pushed, so that pushes and pops
    // stay paired.
    bool drawing = false;
    try {
        if ((w->flags & kScoreFailed) != 0) {
            // A failed window asks to be closed on its next tick; events other than close and
            // deactivate go no further.
            if (event == kEventTick)
                close_wind(window, kScoreCloseFailed);
            if (event != kEventClose && event != kEventDeactivate) {
                pop();
                return 0;
            }
        }
        push_and_draw_to(window);
        drawing = true;
        if (event == kEventClose) {
            // Only kScoreCloseKeep keeps the changes; any other close argument drops them. The
            // mode is set before close_score_window runs.
            w->commitMode = window->args[0] == kScoreCloseKeep ? kCommitKeep : kCommitDrop;
            close_score_window((w->flags & kScoreFailed) != 0 || out_of_memory != 0 ? 1 : 0);
            step.notice = false;
        } else {
            step = run_event_step(window, w, event);
        }
    } catch (const ScoreFatalError&) {
        // Changes of a failed step are dropped, and the flag sends later events down the failed
        // path above.
        w->commitMode = kCommitDrop;
        w->flags |= kScoreFailed;
        if (event == kEventTick)
            close_wind(window, kScoreCloseFailed);
        if (event != kEventClose && event != kEventDeactivate) {
            if (drawing)
                pop_draw_target();
            pop();
            return 0;
        }
        if (!drawing)
            push_and_draw_to(window);
        // A failed window still closes and deactivates; a second failure is not caught again.
        try {
            if (event == kEventClose)
                close_score_window(1);
            else
                deactivate_score_window(0);
        } catch (const ScoreFatalError&) {
        }
        pop();
        pop_draw_target();
        return 1;
    }
    // The close test comes first so that w is not read once the window has been closed.
    if (event != kEventClose && step.notice && w->commitMode > kCommitKeep) {
        const int16_t mode = w->commitMode;
        // Cleared before notifying, so an event that reaches this window during the notice cannot
        // send it a second time.
        w->commitMode = kCommitKeep;
        notify_editors(w->changedParts, notice_code(mode));
    }
    pop();
    pop_draw_target();
    return step.answer;
}

void score_tick(ScoreWindow* w)
{
    const bool front = w->owner == front_window();
    if (front) {
        RefreshRange range{};
        collect_recorded_notes(w->partMask, &range);
        if (range.staffMask != 0)
            notify_editors(range.staffMask, 1);
    }
    const int32_t song = live_transport_block().songPosition;
    // openPosition holds the last position followed, so a song that stands still does not pull the
    // view back. An open modal dialog also suspends following.
    if (song != w->openPosition && follow_song_switch != 0 && modal_dialogs == nullptr) {
        w->openPosition = song;
        const int32_t target = (w->flags & kScorePageMode) != 0 ? page_follow_target() : follow_target_line_mode();
        // kScoreEnd means the view can stay where it is.
        if (target != kScoreEnd) {
            show_tick_any_mode(target, 1);
            return;
        }
        if ((w->flags & kScorePageMode) == 0 && currentStaff != nullptr)
            if (StaffRecord* staff = staff_of_slot_at(currentStaff->track, song);
                staff != nullptr && !staff_fully_visible(staff) && scroll_to_staff(staff)) {
                forget_position_line();
                redraw_window(kRedrawScoreAndScroller);
            }
    } else if ((w->flags & kScoreJustOpened) != 0) {
        // Reached only when there was no new position to follow; a window just opened then skips
        // the position line and the mouse work.
        return;
    }
    show_heard_position();
    if (front) {
        score_tick_input();
        if (w->owner == window_at_cursor())
            choose_score_cursor();
        track_mouse(0);
    }
}

// Fills the RefreshRange behind out with the slots and ticks of newly finished recorded notes, and
// returns the slots that still have open notes. The range is reset first, so a call that stops
// early leaves staffMask 0.
uint32_t collect_recorded_notes(uint32_t slotMask, void* out)
{
    RefreshRange* range = static_cast<RefreshRange*>(out);
    *range = RefreshRange{0, kScoreEnd, int32_t(0x80000000)};
    const uint32_t recorded = recorded_slot_mask.load();
    // The unsigned difference survives a wrap of the clock: from 0xFFFFFF00 to 0x400 gives 0x500,
    // which is 1280 ms and past the period.
    const uint32_t now = plat::clock_ms();
    if (recorded == 0 || now - recordedNotesLookMs <= kRecordedNotesPeriodMs)
        return 0;
    const ScoreWindow* w = currentScoreWindow;
    const int32_t right = w != nullptr ? w->rightTick : kScoreEnd;
    uint32_t unfinished = 0;
    const EventNode* first = nullptr;
    const EventNode* last = nullptr;
    // The timer thread drains the record FIFO into these lists and closes their open notes:
    // the walk and the marks it clears go under the real-time lock.
    const int16_t entered = enter_rt_lock();
    for (int16_t slot = 0; slot < 32; ++slot) {
        const uint32_t bit = 1u << slot;
        if ((recorded & slotMask & bit) == 0 || edit_slot_table.in_use[slot] == 0)
            continue;
        for (EventNode* e = get_edit_list(slot)->next; e != nullptr && e->next != nullptr && e->position < right;
             e = e->next) {
            if (!is_note_on(e) || (e->flags & kRecordedEvent) == 0)
                continue;
            // An open note has no length yet. It keeps its recorded flag, so a later look picks it
            // up once it is closed.
            if (e->length == kOpenLength) {
                unfinished |= bit;
                continue;
            }
            recompute_note_channel(e, slot);
            // Clearing the flag makes each note count only once.
            e->flags = uint16_t(e->flags & ~kRecordedEvent);
            range->staffMask |= bit;
            if (first == nullptr || e->position < first->position)
                first = e;
            // Compares ends, not starts: a note at 100 with length 400 ends at 500 and wins over
            // one at 300 with length 100.
            if (last == nullptr || e->position + e->length > last->position + last->length)
                last = e;
        }
    }
    leave_rt_lock(entered);
    // If slots 0 and 2 gave notes and slot 2 also has an open one, staffMask is 101 and unfinished
    // 100 in binary. Only bit 0 is then cleared, and slot 2 is looked at again.
    if (range->staffMask != 0) {
        widen_range(nullptr, nullptr, first, &range->from, &range->to);
        widen_range(nullptr, nullptr, last, &range->from, &range->to);
        refresh_changed(range);
        // One atomic step: a bit the timer sets meanwhile is never lost.
        recorded_slot_mask.fetch_and(~(range->staffMask & ~unfinished));
    }
    recordedNotesLookMs = now;
    return unfinished;
}

// Gives the tick the line view should move to, or kScoreEnd to leave it alone.
int32_t follow_target_line_mode()
{
    const ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return kScoreEnd;
    int32_t loopStart, loopEnd, position;
    bool looping;
    const int16_t slot = currentStaff != nullptr ? currentStaff->track : -1;
    if ((w->editorBar.flags & kOwnLoopFlag) != 0 && slot >= 0 && (editor_own_loop_mask >> slot & 1u) != 0) {
        const SlotPlayRange& range = slot_play_ranges[slot];
        loopStart = range.start;
        loopEnd = range.end;
        position = slot_loop_position(slot);
        looping = true;
    } else {
        const TransportBlock& t = live_transport_block();
        loopStart = t.left;
        loopEnd = t.right;
        position = t.songPosition;
        looping = (t.modeFlags & kModeCycle) != 0;
    }
    // Looking ahead by the refresh and drawing times moves the view before the position reaches
    // its right edge.
    const int32_t margin = int32_t(w->refreshTimeMs) + w->drawTimeMs;
    if (position < w->leftTick - margin && position >= w->startTick)
        return position;
    int32_t end = w->endTick;
    int32_t limit = w->rightTick;
    // Inside a loop the music does not run past the loop end, so the view need not move on beyond
    // it.
    if (looping && position < loopEnd && loopEnd >= w->startTick) {
        end = std::min(end, loopEnd);
        limit = std::min(limit, loopEnd);
    }
    const int32_t ahead = position + margin;
    if (ahead > limit) {
        // With rightTick 4000, endTick 9000, margin 100 and no loop, position 3950 gives 4050,
        // which is past the edge and becomes the target.
        if (ahead < end)
            return ahead;
        // Reached when the loop runs on past the window's end. With a loop from 5000 to 12000,
        // leftTick 4000, rightTick and endTick 8000, an ahead of 8050 gives 5000. A loop starting
        // before startTick leads to startTick instead.
        if (looping && loopStart < w->endTick && ahead <= loopEnd) {
            if (loopStart < w->startTick && w->leftTick != w->startTick)
                return w->startTick;
            if (loopStart > w->leftTick)
                return loopStart;
        }
    }
    return kScoreEnd;
}

// The first caller loads the track and later ones share its slot, so each successful call needs
// one release. Returns -1 without a current arrangement, without a fitting track or when loading
// fails.
int16_t acquire_reference_track()
{
    if (referenceTrackSlot >= 0) {
        ++referenceUsers;
        return referenceTrackSlot;
    }
    const int16_t arrangement = current_arrangement;
    if (arrangement < 0)
        return -1;
    for (TrackRecord* t = get_track(0, arrangement); t != nullptr && is_track_record(t); t = t->next) {
        // Takes the first chord-class track that is no folder and has a part after it.
        if ((t->flags & kFolderBits) != 0 || t->track_class != kChordTrackClass || t->part_next == nullptr)
            continue;
        const int16_t slot = load_track_for_edit(arrangement, t->track_number);
        // A failed load ends the search with a message; later chord tracks are not tried.
        if (slot < 0) {
            show_error_box(score_text(kTextNoChordTrack));
            return -1;
        }
        referenceTrackSlot = slot;
        referenceUsers = 1;
        return slot;
    }
    return -1;
}

void release_reference_track(int16_t slot)
{
    // A slot that is not the shared one is ignored, so releasing a stale slot or -1 does no harm
    // to the count.
    if (slot < 0 || slot != referenceTrackSlot)
        return;
    if (--referenceUsers > 0)
        return;
    release_edit_slot(slot);
    referenceTrackSlot = -1;
    referenceUsers = 0;
}

// Drops one user of the loaded slot, and does nothing while none is loaded.
void release_reference_track() { release_reference_track(referenceTrackSlot); }
