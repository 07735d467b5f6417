#pragma once
// The audio devices as the song's audio players: a device's player is suspended around edits
// that reshape what it plays and resumed afterwards, and it receives transport commands (0
// start, 1 stop, 2 locate) through a ring of 32 commands that the idle task drains; of a run
// of equal commands only the last reaches the player.
//
// The ring and the players are main-thread state. The sequencer's transport events arrive on
// the real-time timer thread as well: post_player_transport_event only puts them on a
// lock-free queue (it allocates nothing and takes no lock), and audio_idle_task hands them to
// player_transport_event on the main thread.

#include <cstdint>

struct TransportCommand;

constexpr int kPlayerCommands = 32;
constexpr int32_t kNoRestartPosition = 0x7FFFFFFF;
// Transport events of the sequencer.
constexpr int16_t kPlayerEventStart = 1;
constexpr int16_t kPlayerEventLocate = 2;
constexpr int16_t kPlayerEventStop = 3;
constexpr int16_t kPlayerEventLocators = 5;
constexpr int16_t kPlayerEventCycle = 7;
constexpr int16_t kPlayerEventTempo = 26;

// The audio chase's state words, which the chase hooks keep.
struct AudioChaseState {
    int32_t restart_position = kNoRestartPosition;
    int16_t busy = 0;          // a tempo change while recording: play lists only invalidated
    int16_t words[2] = {};     // words[0] != 0: the audio chase has taken over
};
extern AudioChaseState audio_chase_state;
// The position a player last reported through the report function; kNoRestartPosition none.
extern int32_t pending_restart_position;

// 1 when the ring was made (the first registered device heads the player list); 0 when
// memory is short.
int16_t create_player_command_ring();
void free_player_command_ring();
// Queues a command and, unless the sequencer holds the ring, drains it at once.
void queue_player_command(int16_t command, int32_t position);
// Sends the queued commands to the first device's player (nothing while it is suspended).
void process_player_commands();
// The number of queued commands.
int16_t queued_player_commands();

// A device's player held (stop at the song position, queued commands dropped) and released
// (locate to the song position, plus the latency while the sequencer runs; then a start at the
// pending restart position while it runs). 1; a missing device is ignored.
void audio_player_suspend(int16_t key);
int16_t audio_player_resume(int16_t key);
// Drops the queued commands and sends the player a locate whose reported position starts the
// audio chase.
int16_t cue_audio_player(int16_t key, int32_t position);

// The sequencer's transport events (1 start, 2 locate, 3 stop, 5 and 7 play lists, 26 tempo).
// Main thread; 0.
int16_t player_transport_event(int16_t event, int32_t position);
// Any thread: queues the event for the idle task. 1, or 0 when the queue is full (dropped).
int16_t post_player_transport_event(int16_t event, int32_t position);
// Main thread: hands the posted events to player_transport_event in order.
void drain_player_transport_events();
// Main thread, before the song clock starts from its position: the posted events (the
// clock's locate just before) reach the player; when the start's event will locate the player
// (a start elsewhere than the last reported position), the player is located there now; then
// the engine's first reads there are awaited (at most 2 s). So the start that the clock makes
// on the timer thread finds the located position's data in, with MIDI starting beside it.
// Nothing while the player is held.
void prepare_player_start();
// The device registry's notification entry: posts the event, 0.
int32_t pass_player_notification(int16_t code, int32_t value, int32_t extra);
