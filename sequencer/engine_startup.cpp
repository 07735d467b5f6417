/*
 * Brings the song engine up in two stages and takes it down again. The first stage links the song
 * model to the sequencer's functions and allocates memory. The second registers a client, an input
 * client and two timer tasks through the numbered MEM, IOM and TM calls, keeping the returned
 * numbers for removal. The memory stage has to come first, since starting resets player lists and
 * registers tasks that work on them. The shell gets at both stages through the function pointers
 * in sequencer_entries.
 */
#include "sequencer/engine_startup.h"
#include "sequencer/style/style_capture.h"
#include "sequencer/style/style_files.h"

#include <cstring>
#include <new>

#include "realtime/keld32/keld32.h"
#include "sequencer/engine_steps.h"
#include "sequencer/hangers.h"
#include "sequencer/live_edits.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/player_kinds.h"
#include "sequencer/players.h"
#include "sequencer/port_services.h"
#include "sequencer/sequencer_link.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/timer_tasks.h"
#include "sequencer/transport_entries.h"
#include "shell/start/pending_services.h"
#include "shell/windows/pointer.h"
#include "shell/start/shell_state.h"
#include "song/model/arrangement_link.h"
#include "sequencer/punch.h"
#include "sequencer/part_placing.h"
#include "song/model/record_pool.h"
#include "song/model/rt_lock.h"
#include "song/model/sequencer_link.h"
#include "song/files/song_chunks.h"

// Owned by init_song_engine_memory and free_song_engine_memory; null again once freed.
uint8_t* chase_buffer_memory = nullptr;

namespace {

constexpr char kSequencerClientName[] = "LUMORA";
constexpr int16_t kRingResetSkipType = 7;   // its input rings are left alone
constexpr int16_t kRingResetRetryTicks = 60;

// Has static storage because bind_rt_lock is given its address, so it must outlive
// start_sequencer.
RtLockCells g_time_record_lock{};
// Set as the last step of a start, and lets stop_sequencer return at once when there is nothing to
// remove.
bool g_sequencer_started = false;

// A task record with every slot empty (the record itself stays where the extension keeps it).
void clear_task_record(TmTask& t)
{
    t.tick = t.clock = nullptr;
    t.start = t.stop = t.cycleJump = nullptr;
    t.locate = nullptr;
    t.locators = nullptr;
    t.divider = t.timeBase = t.priority = t.tickCountdown = t.id = t.dividerCopy = t.clockCountdown = 0;
    t.busy = 0;
    t.tickCounter = t.clockCounter = 0;
    t.key = 0;
}

// These small wrappers give the link tables plain functions to point at; clock_runs_now and
// in_timer_task_now each serve two tables.
bool clock_runs_now() { return time_record_now().running != 0; }
bool midi_recording_now() { return transport_recording_now(); }
bool in_timer_task_now() { return in_timer_task(); }
void setup_sequencer_lists() { reset_player_lists(); }

void install_song_model_links()
{
    song_link.setup_lists = setup_sequencer_lists;
    song_link.is_running = clock_runs_now;
    song_link.is_recording = midi_recording_now;
    song_link.in_timer_task = in_timer_task_now;
    song_link.remove_player = remove_slot_player;
    arrangement_link.clock_running = clock_runs_now;
    arrangement_link.in_timer_task = in_timer_task_now;
    install_live_edit_links();
    install_take_links();
    install_style_links();
    install_part_placing();
}

}  // namespace

int16_t init_song_engine_memory()
{
    // Gives glbtm a record to point at until start_sequencer puts the extension's own in place. A
    // pointer that is already set is kept, so a second initialisation does not drop the live
    // record.
    if (glbtm == nullptr) glbtm = &placeholder_time_record;
    install_song_model_links();
    // The trailing parentheses zero the buffer, and nothrow turns a failed allocation into the
    // null tested next. No memory has been taken here before that point, so the early return frees
    // nothing.
    chase_buffer_memory = new (std::nothrow) uint8_t[kChaseBufferBytes]();
    if (chase_buffer_memory == nullptr) return 0;
    init_player_ops();
    // The song model's pools and tables; its record pools empty the player lists.
    if (init_song_memory() == 0) {
        free_song_engine_memory();
        return 0;
    }
    register_song_chunk_handlers();
    return 1;
}

// Also serves as the clean-up when init_song_memory fails, so it has to cope with a half-built
// engine. The lists and pool pointers are emptied before free_song_memory releases the blocks they
// point into.
void free_song_engine_memory()
{
    destroyHangers();
    delete[] chase_buffer_memory;
    chase_buffer_memory = nullptr;
    // The players live in the pools' blocks, which go with the song memory: no list keeps them.
    empty_player_lists();
    player_pool.first = player_pool.current = nullptr;
    player_pool.free_head = player_pool.bump = nullptr;
    output_node_pool.first = output_node_pool.current = nullptr;
    output_node_pool.free_head = output_node_pool.bump = nullptr;
    free_song_memory();
}

int16_t start_sequencer()
{
    reset_player_lists();
    init_sysex_thru();

    // The zeroed record and the copy limit of one byte less than the field keep the name
    // terminated.
    std::memset(&sequencer_client, 0, sizeof sequencer_client);
    sequencer_client.callback = mem_client_callback;
    std::strncpy(sequencer_client.name, kSequencerClientName, sizeof sequencer_client.name - 1);
    // The key must exist before the input client and the timer tasks are opened, because each of
    // those calls passes it.
    client_key = static_cast<int16_t>(MEM(0, &sequencer_client));

    init_output_lock();
    configure_midi_thru();
    // The send functions are entries in tables that the extension returns: entry 0 of one and
    // entry 18 of the other. They are stored before the tasks are registered.
    auto* fast = reinterpret_cast<void (**)()>(IOM(25));
    midi_send_function.store(reinterpret_cast<SendPackedFn>(fast[0]));
    auto* functions = reinterpret_cast<void (**)()>(IOM(24));
    block_send_function.store(reinterpret_cast<SendGeneratedFn>(functions[18]));
    configure_midi_thru();
    if (IomClient* input = thru_input_client())
        input_client_number = static_cast<int16_t>(IOM(16, input, static_cast<int>(client_key)));

    auto* record = reinterpret_cast<TmTimeRecord*>(TM(40));
    glbtm = record;
    // The lock works directly on three fields of the extension's time record, so the cells can be
    // filled only after TM(40) has returned it.
    g_time_record_lock = {&record->lockCounter, &record->tickNesting, &record->tickThread};
    bind_rt_lock(&g_time_record_lock);

    // Clearing comes first so that slots not assigned below stay null. The callbacks, divider and
    // priority are all in place before TM(32) receives the record's address.
    clear_task_record(song_task);
    song_task.tick = song_position_tick;
    song_task.stop = song_stop_task;
    song_task.locate = song_locate_task;
    song_task.locators = locators_changed_task;
    song_task.cycleJump = cycle_jump_task;
    song_task.clock = clock_tick_task;
    song_task.divider = song_task.tickCountdown = static_cast<int16_t>(kStartTickStep);
    song_task.priority = kSongTaskPriority;
    tick_step = kStartTickStep;
    clear_task_record(output_task);
    output_task.clock = empty_clock_task;

    init_hangers();
    init_audio_event_player_ops();
    song_task_number = static_cast<int16_t>(TM(32, &song_task, static_cast<int>(client_key)));
    output_task.tick = output_task_tick;
    output_task.divider = output_task.tickCountdown = static_cast<int16_t>(kStartTickStep);
    output_task.priority = kOutputTaskPriority;
    output_task_number = static_cast<int16_t>(TM(32, &output_task, static_cast<int>(client_key)));

    TM(3, 0);
    g_sequencer_started = true;
    return 1;
}

int16_t stop_sequencer()
{
    if (!g_sequencer_started) return 1;
    sequencer_link.apply_sync_ports(0);
    // Done while the client is still registered. The tasks and the input client then go before
    // MEM(1) gives up the key they were opened with.
    reset_port_rings();
    TM(33, static_cast<int>(song_task_number));
    TM(33, static_cast<int>(output_task_number));
    IOM(17, static_cast<int>(input_client_number));
    MEM(1, static_cast<int>(client_key));
    delete_output_lock();
    sequencer_link.destroy_audio_event_table();
    // glbtm and the lock stay on the extension's time record, which lives as long as the process.
    song_task_number = output_task_number = input_client_number = 0;
    client_key = 0;
    // No cycle outlives the engine: a jump made before the next start adds no lap, and what is
    // captured next counts its cycle passes from none, as after a locate.
    cycle_state.length = 0;
    cycle_state.loopOffset = 0;
    cycle_state.passCount = 0;
    g_sequencer_started = false;
    return 1;
}

void reset_port_rings()
{
    auto* table = reinterpret_cast<IomTable*>(IOM(26));
    if (table == nullptr) return;
    bool retried = false;
    // Both limits apply, so a slot count above kDriverSlots cannot carry the index past that
    // bound.
    for (int16_t slot = 0; slot < table->slotCount && slot < kDriverSlots; ++slot) {
        IomDriver* driver = table->drivers[slot];
        if (driver == nullptr || driver->id == kRingResetSkipType || driver->open.load() == 0) continue;
        for (int16_t port = 0; port < driver->inputs; ++port) {
            // A zero result means the port is done. The single retry is shared by the whole call,
            // not granted per port: if two ports fail, the first is tried again after 60 ticks and
            // the second gets one attempt only. This bounds the wait at shut-down.
            if (IOM(9, static_cast<int>(slot), static_cast<int>(port), 0) == 0 || retried) continue;
            retried = true;
            delay_ticks(kRingResetRetryTicks);
            IOM(9, static_cast<int>(slot), static_cast<int>(port), 0);
        }
    }
}

int16_t is_running() { return clock_runs_now() ? -1 : 0; }

TrackRecord* first_empty_track(int16_t arrangement)
{
    if (arrangement < 0 || arrangement >= kArrangements) return nullptr;
    TrackRecord* head = arrangement_table.heads[arrangement];
    if (head == nullptr) return nullptr;
    // The head and the closing record, whose next is null, are list ends and are not returned as
    // tracks.
    for (TrackRecord* r = head->next; r != nullptr && r->next != nullptr; r = r->next) {
        // A record with part_back set belongs to a track, so the search ends there with null.
        if (r->part_back != nullptr) break;   // the parts follow the tracks
        if (r->part_next == nullptr && r->track_class != kTrackClassStylePlayer) return r;
    }
    return nullptr;
}

void mem_client_callback(int32_t message, int32_t a, int32_t b)
{
    sequencer_link.handle_real_time_message(static_cast<int16_t>(message), a, b);
}

void set_tick_step(int16_t step)
{
    // Values below 1 become 1, so the divider cannot be zero or negative. For example, 0 gives 1,
    // 2 stays 2, and 3 or 9 gives 4.
    const int16_t s = step >= 3 ? 4 : (step < 1 ? 1 : step);
    for (TmTask* task : {&song_task, &output_task}) {
        task->divider = s;
        // The countdown restarts along with the divider in both tasks, so no remainder of the old
        // step is left over.
        task->tickCountdown = s;
    }
    tick_step = s;
}

void install_sequencer_entries()
{
    // The style player's default settings come with the tables, once at start.
    sequencer_entries.alloc_tables = [] {
        if (init_song_engine_memory() == 0) return int16_t{0};
        load_default_style_settings();
        return int16_t{1};
    };
    sequencer_entries.free_tables = free_song_engine_memory;
    sequencer_entries.start = start_midi;   // sets the thru block up at every start
    sequencer_entries.stop = stop_sequencer;
    // The transport functions are copied one by one from a single returned table.
    const TransportEntries t = transport_entries();
    sequencer_entries.transport_create = t.create;
    sequencer_entries.transport_destroy = t.destroy;
    sequencer_entries.transport_stop = t.stop;
    sequencer_entries.any_arrangement_changed = t.any_arrangement_changed;
    sequencer_entries.clear_arrangement_changed = t.clear_arrangement_changed;
    sequencer_entries.set_arrangement_changed = t.set_arrangement_changed;
}
