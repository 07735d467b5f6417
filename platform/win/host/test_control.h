#pragma once
// A control channel for tests that drive the whole program: when LUMISEL_CONTROL names a path,
// the program listens there on a local stream socket; without it nothing is opened and the
// message loop pays one test of a flag. One client at a time; commands are lines:
//   idle     answered "idle" once the program is idle (requests after it wait behind it);
//   why      answered at once, even behind an unanswered idle, with "why " and what keeps the
//            program from being idle now, in words, on one line ("why nothing now" when
//            nothing does): for a test that waited in vain;
//   screen   answered at once with "screen W H" and a line end, then the desktop's own
//            pixels: W x H values 0x00RRGGBB, 32 bits little-endian, rows from the top.
// So "idle" and "screen" sent together give the screen as it is once the program is idle.
// Answers are written whole on the user-interface thread: the client reads them as they come.
// Idle: the user-interface thread (the one that started the channel) waits for messages; no
// message is posted, sent or queued for it, no input waits in the system queue, in the
// script or at the host (the host is asked for what it sent before the request came), no
// window waits for painting, no busy probe answers true, and every timer of the thread with
// a period of at most a second fired twice since the screen last changed a pixel (the shell's frame timer runs its deferred
// calls and changes one tick after they were queued). A request made while the program plays
// waits until it stops.
// While the channel is open, text fields show a steady caret: a blinking one never lets
// the screen settle.

#include <cstdint>

namespace plat::win {

// Opens the channel when LUMISEL_CONTROL names a path and no live program serves it already
// (a second start that hands its file over leaves the first one's channel alone); a stale
// socket file is replaced. False when not opened.
bool start_test_control();
// Closes the channel and removes its socket file.
void stop_test_control();
bool test_control_active();

// Work that will draw by itself before the next input, on a clock of its own rather than a
// timer message (a meter falling back step by step): a probe answers true while such work
// goes on, and the program is not idle then. Added once (a second add of the same probe is
// ignored), called on the user-interface thread.
using BusyProbe = bool (*)();
void add_busy_probe(BusyProbe probe);
void remove_busy_probe(BusyProbe probe);

// A line of the program's own state that "why" adds to its answer (the transport's status, say),
// so that a test that waited in vain sees what the program was doing. Added once; called on the
// user-interface thread; answers into its buffer, or leaves it empty to add nothing.
using StateNote = void (*)(char* text, int size);
void add_state_note(StateNote note);

// Counts the flushes that changed a pixel of the screen, and keeps where the last one changed
// it (for "why").
void note_screen_changed(int left = 0, int top = 0, int right = 0, int bottom = 0);
uint64_t screen_changes();

}  // namespace plat::win
