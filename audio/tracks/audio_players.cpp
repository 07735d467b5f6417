/*
 * Turns the sequencer's transport events into stop, locate and start commands for the first
 * registered device. Events pass two queues: a posting thread puts them in a fixed array of cells,
 * the main thread drains these into player_transport_event, and that fills a ring of commands
 * which process_player_commands sends through the device's transport hook. Position reports come
 * back in pending_restart_position, which decides whether the next locate event starts the audio
 * chase or moves the player again. Suspend, resume and cue call the hook directly, past the ring.
 * create_player_command_ring must come first, as it also opens the posted queue.
 */
#include "audio/tracks/audio_players.h"

#include <atomic>

#include "audio/audio_links.h"
#include "audio/system/audio_transport.h"
#include "audio/tracks/channel_records.h"
#include "audio/tracks/play_lists.h"
#include "realtime/keld32/time_record.h"
#include "shell/start/shell_state.h"
#include "services/memory.h"
#include "shell/devices/device_registry.h"
#include "audio/tracks/envelope_players.h"

AudioChaseState audio_chase_state;
int32_t pending_restart_position = kNoRestartPosition;

namespace {

struct PlayerCommand {
    PlayerCommand* next;
    TransportCommand command;
};

PlayerCommand* player_ring = nullptr;
// The cell the next command goes into. The ring is empty when read and write meet, so one cell
// stays unused and 31 commands fit.
PlayerCommand* player_write = nullptr;
PlayerCommand* player_read = nullptr;
// The first device at the time the ring was made. It is only tested for null; commands go to
// whichever device is first when they are sent.
DeviceRecord* player_list = nullptr;

const TmTimeRecord& player_time() { return glbtm != nullptr ? *glbtm : time_record(); }

void report_player_position(int32_t position) { pending_restart_position = position; }
void report_cue_position(int32_t position) { audio_links.start_audio_chase(position); }

void drop_player_commands() { player_read = player_write; }

void send_to_player(DeviceRecord* device, int16_t command, int32_t position, void (*report)(int32_t))
{
    if (device == nullptr || device->transportHook == nullptr) return;
    // The command lives on this stack frame, so its address holds only for the length of the
    // hook's call.
    TransportCommand c{command, position, report};
    device->transportHook(&c);
}

// The timer thread's events for the idle task: a bounded queue of sequenced cells, safe for
// any number of posting threads and one draining thread, allocation-free.
struct PostedPlayerEvent {
    // The cell's state for ticket n: n means free to post, n + 1 filled, and n + 64 drained and
    // free for the ticket one lap later.
    std::atomic<uint32_t> sequence;
    int16_t event;
    int32_t position;
};
// A power of two, so that ticket % 64 runs on without a jump when the 32-bit tickets wrap to 0.
constexpr uint32_t kPostedPlayerEvents = 64;
PostedPlayerEvent posted_events[kPostedPlayerEvents] = {};
std::atomic<uint32_t> posted_event_post{0};
uint32_t posted_event_drain = 0;
std::atomic<bool> posted_events_ready{false};

void prepare_posted_player_events()
{
    for (uint32_t i = 0; i < kPostedPlayerEvents; ++i) posted_events[i].sequence.store(i, std::memory_order_relaxed);
    posted_event_post.store(0, std::memory_order_relaxed);
    posted_event_drain = 0;
    // Stored last with release: a thread that reads true with acquire also sees the cells'
    // starting sequences.
    posted_events_ready.store(true, std::memory_order_release);
}

}  // namespace

int16_t create_player_command_ring()
{
    free_player_command_ring();
    player_ring = static_cast<PlayerCommand*>(Malloc(sizeof(PlayerCommand) * kPlayerCommands));
    if (player_ring == nullptr) return 0;
    // The last cell links back to the first: (31 + 1) % 32 is 0.
    for (int i = 0; i < kPlayerCommands; ++i)
        player_ring[i] = PlayerCommand{&player_ring[(i + 1) % kPlayerCommands], TransportCommand{0, 0, report_player_position}};
    player_write = player_read = player_ring;
    player_list = first_device(0);
    // Done once only. The timer thread may be posting when the ring is made again, and resetting
    // the cells would break tickets in use.
    if (!posted_events_ready.load(std::memory_order_acquire)) prepare_posted_player_events();
    return 1;
}

void free_player_command_ring()
{
    if (player_ring != nullptr) Mfree(player_ring);
    player_ring = player_write = player_read = nullptr;
    player_list = nullptr;
}

int16_t queued_player_commands()
{
    int16_t n = 0;
    for (PlayerCommand* e = player_read; e != nullptr && e != player_write; e = e->next) ++n;
    return n;
}

void queue_player_command(int16_t command, int32_t position)
{
    if (player_ring == nullptr) return;
    // A full ring loses its oldest command rather than every queued one.
    if (player_write->next == player_read) player_read = player_read->next;
    // The cell is filled before the write pointer moves on, so the range from read to write holds
    // whole commands only.
    player_write->command = TransportCommand{command, position, report_player_position};
    player_write = player_write->next;
    if (audio_links.player_ring_free() != 0) process_player_commands();
}

void process_player_commands()
{
    DeviceRecord* first = first_device(0);
    if (player_ring == nullptr || player_list == nullptr || first == nullptr || (first->flags & kDeviceHeld) != 0) return;
    for (PlayerCommand* e = player_read; e != player_write; e = e->next) {
        // A command followed by one of the same kind is skipped: locate 100, locate 200, start 200
        // sends locate 200 and start 200.
        if (e->next != player_write && e->next->command.command == e->command.command) continue;
        TransportCommand c = e->command;
        if (first->transportHook != nullptr) first->transportHook(&c);
    }
    player_read = player_write;
}

void audio_player_suspend(int16_t key)
{
    pending_restart_position = kNoRestartPosition;
    audio_chase_state.restart_position = kNoRestartPosition;
    DeviceRecord* d = find_device(key);
    if (d == nullptr) return;
    // Held before the stop goes out. With the first device held, process_player_commands sends
    // nothing, which is why the stop is sent directly instead of queued.
    d->flags |= kDeviceHeld;
    device_registry_links.hold_pending_positions();
    drop_player_commands();
    send_to_player(d, kTransportStop, player_time().position, report_player_position);
}

int16_t audio_player_resume(int16_t key)
{
    DeviceRecord* d = find_device(key);
    if (d == nullptr) return 1;
    const TmTimeRecord& t = player_time();
    const bool running = t.running != 0;
    // A running song moves on while the player gets ready, so the locate aims ahead: position 1000
    // with latency 480 gives 1480, or 1960 when the latency counts double.
    const int32_t latency = device_registry_links.double_latency() != 0 ? 2 * d->latency : d->latency;
    send_to_player(d, kTransportLocate, t.position + (running ? latency : 0), report_player_position);
    d->flags &= uint16_t(~kDeviceHeld);
    // Queued after the hold is cleared, or the first device's start would stay in the ring. Its
    // position is what the player has reported, kNoRestartPosition if nothing has come since the
    // last clearing.
    if (running) queue_player_command(kTransportStart, pending_restart_position);
    return 1;
}

int16_t cue_audio_player(int16_t key, int32_t position)
{
    drop_player_commands();
    send_to_player(find_device(key), kTransportLocate, position, report_cue_position);
    return 1;
}

int16_t player_transport_event(int16_t event, int32_t position)
{
    AudioChaseState& chase = audio_chase_state;
    switch (event) {
    case kPlayerEventStart:
        // Cleared before the commands are queued: queueing may send them at once, and a position
        // reported by the locate must not be wiped afterwards.
        pending_restart_position = chase.restart_position = kNoRestartPosition;
        chase.busy = 0;
        chase.words[0] = chase.words[1] = 0;
        queue_player_command(kTransportStop, position);
        audio_links.flush_sequencer_output();
        queue_player_command(kTransportLocate, position);
        make_envelope_players(nullptr, position);
        break;
    case kPlayerEventLocate: {
        if (chase.busy != 0 || chase.words[0] != 0) break;
        // The player has already reported this position, so the chase can start without locating
        // it again.
        if (position == pending_restart_position) {
            audio_links.start_audio_chase(position);
            break;
        }
        const DeviceRecord* first = first_device(0);
        // Locate and start both aim past the latency, 48000 with 512 giving 48512, while the
        // envelope players take the plain position.
        const int32_t at = position + (first != nullptr ? first->latency : 0);
        queue_player_command(kTransportLocate, at);
        queue_player_command(kTransportStart, at);
        make_envelope_players(nullptr, position);
        break;
    }
    case kPlayerEventStop:
        pending_restart_position = chase.restart_position = kNoRestartPosition;
        chase.words[0] = 0;
        audio_links.clear_chase_time_word();
        queue_player_command(kTransportLocate, position);
        break;
    case kPlayerEventLocators:
    case kPlayerEventCycle:
        reset_channel_players(-1);
        notify_devices_song_changed();
        break;
    case kPlayerEventTempo:
        if (audio_links.records_tempo_with_clock() != 0) {
            // Until the next start event clears it, busy makes locate events do nothing.
            chase.busy = 1;
        } else if (audio_links.tempo_relocation_blocked() == 0) {
            audio_links.flush_sequencer_queues();
            reset_channel_players(-1);
            notify_devices_song_changed();
            audio_links.relocate_clock();
        }
        break;
    default: break;
    }
    return 0;
}

int16_t post_player_transport_event(int16_t event, int32_t position)
{
    if (!posted_events_ready.load(std::memory_order_acquire)) return 0;
    uint32_t at = posted_event_post.load(std::memory_order_relaxed);
    for (;;) {
        PostedPlayerEvent& cell = posted_events[at % kPostedPlayerEvents];
        const uint32_t sequence = cell.sequence.load(std::memory_order_acquire);
        if (sequence == at) {
            // Winning the exchange gives this thread the cell until the release store below; a
            // failed exchange reloads the ticket and tries again.
            if (posted_event_post.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
                cell.event = event;
                cell.position = position;
                cell.sequence.store(at + 1, std::memory_order_release);
                return 1;
            }
        } else if (int32_t(sequence - at) < 0) {
            // The cell still holds an event from the lap before, so the queue is full: ticket 64
            // finds sequence 1 in cell 0, a difference of -63.
            return 0;
        } else {
            at = posted_event_post.load(std::memory_order_relaxed);
        }
    }
}

void drain_player_transport_events()
{
    if (!posted_events_ready.load(std::memory_order_acquire)) return;
    for (;;) {
        PostedPlayerEvent& cell = posted_events[posted_event_drain % kPostedPlayerEvents];
        // Stops at the first cell not yet filled, even if later ones are, which keeps the events
        // in ticket order.
        if (cell.sequence.load(std::memory_order_acquire) != posted_event_drain + 1) return;
        const int16_t event = cell.event;
        const int32_t position = cell.position;
        // The event is copied out and the cell given back before it is handled, so posting can go
        // on meanwhile and a nested drain would not handle it twice.
        cell.sequence.store(posted_event_drain + kPostedPlayerEvents, std::memory_order_release);
        ++posted_event_drain;
        player_transport_event(event, position);
    }
}

void prepare_player_start()
{
    // Draining comes first because the events queue commands, which may stay in the ring while the
    // sequencer holds it; the next call sends those.
    drain_player_transport_events();
    process_player_commands();
    DeviceRecord* first = first_device(0);
    if (player_ring == nullptr || first == nullptr || (first->flags & kDeviceHeld) != 0) return;
    // The locate the start's event makes (player_transport_event), without a report: the
    // event still finds the restart position as it was and takes the same way.
    const AudioChaseState& chase = audio_chase_state;
    const int32_t time = player_time().time;
    // The same test as the locate event's in player_transport_event; the two must change together.
    if (chase.busy == 0 && chase.words[0] == 0 && time != pending_restart_position)
        send_to_player(first, kTransportLocate, time + first->latency, nullptr);
    await_first_reads();
}

int32_t pass_player_notification(int16_t code, int32_t value, int32_t)
{
    switch (code) {
    case kPlayerEventStart:
    case kPlayerEventLocate:
    case kPlayerEventStop:
    case kPlayerEventLocators:
    case kPlayerEventCycle:
    // Other codes are filtered out here, so they take up no cell of the posted queue.
    case kPlayerEventTempo: post_player_transport_event(code, value); break;
    default: break;
    }
    return 0;
}
