/*
 * Defines the sequencer's shared state and the two accessors that hide where it lives: the song
 * position is a field of the transport block, and the time record may be a placeholder.
 */
#include "sequencer/sequencer_state.h"

#include <cstddef>

#include "sequencer/transport.h"
#include "shell/start/shell_state.h"
#include "song/files/song_file.h"

TmTask song_task{};
TmTask output_task{};
MemClient sequencer_client{};
int16_t client_key = 0;
int16_t input_client_number = 0;
int16_t song_task_number = 0;
int16_t output_task_number = 0;

std::atomic<int32_t> tick_step{kStartTickStep};
thread_local int16_t in_task_counter = 0;
int16_t clock_tick_flag = 0;
std::atomic<int16_t> locating_counter{0};
std::atomic<int32_t> running_tick_counter{0};
int16_t four_tick_countdown = kFourTickReload;
int16_t window_counter = 0;
ArmedCallback armed_callback{};
SongPositionCell song_position;

namespace {
// Gives atomic access to a plain field, looked up anew on each call. The accesses are relaxed, so
// they order no other data between threads.
std::atomic_ref<int32_t> song_position_field()
{
    return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(get_transport_block() + offsetof(TransportBlock, songPosition)));
}
}  // namespace

int32_t SongPositionCell::load() const { return song_position_field().load(std::memory_order_relaxed); }
void SongPositionCell::store(int32_t value) { song_position_field().store(value, std::memory_order_relaxed); }

std::atomic<SendPackedFn> midi_send_function{nullptr};
std::atomic<SendGeneratedFn> block_send_function{nullptr};

TmTimeRecord placeholder_time_record{};

// Always refers to a valid record, so callers need no null test.
TmTimeRecord& time_record_now() { return glbtm != nullptr ? *glbtm : placeholder_time_record; }
