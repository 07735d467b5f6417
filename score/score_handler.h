#pragma once
// The score window handler: the classic window layer calls it with every event of a score
// window. It makes the window current (keeping the window that was current on a 12-entry
// stack), runs one step of the score editor, catches a fatal score error (the window is
// then failed and only closes), sends a pending change notice to the other editors, and does
// the frame tick's work: recorded notes, following the song position, the position line.
// User-interface thread only; the recorded-notes mask is shared with the timer thread.

#include <cstdint>

struct ChildWindow;
struct ScoreWindow;

int16_t score_window_handler(ChildWindow* window, int16_t event);
void score_tick(ScoreWindow* window);
// Shows the notes recorded into the window's slots; answers the slots that still hold
// unfinished notes.
uint32_t collect_recorded_notes(uint32_t slotMask, void* range);
// Where the display should start to follow the position in line mode; kScoreEnd: stay.
int32_t follow_target_line_mode();
int16_t acquire_reference_track();
void release_reference_track(int16_t slot);
void release_reference_track();

// The edit slot of the loaded chord track, -1 when none.
extern int16_t referenceTrackSlot;
// The score window stack's depth (events nested inside another score event).
int16_t score_stack_depth();
// The clock value (ms) at which the score last looked at the recorded notes.
extern uint32_t recordedNotesLookMs;
