/*
 * Brings the audio side of the program up, keeps it going and takes it down. audio_startup takes
 * memory, stores and nodes step by step, sets layer_ready and queues audio_idle_task, which queues
 * itself again after each run while that mark holds. audio_data_shutdown gives the parts back and
 * clears the mark, while clear_audio_song_data empties the song's audio and leaves the layer up.
 * The state lies in plain statics without locks, so the calls belong on one thread.
 */
#include "audio/audio_data_layer.h"
#include "audio/commands/offline_processing.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/pool/audio_file_messages.h"
#include "audio/audio_links.h"
#include "audio/tracks/audio_players.h"
#include "audio/tracks/channel_records.h"
#include "audio/tracks/play_lists.h"
#include "audio/tracks/track_channel_services.h"
#include "audio/pool/pool_file.h"
#include "realtime/keld32/time_record.h"
#include "sequencer/notified_lists.h"
#include "shell/start/shell_state.h"
#include "services/memory.h"
#include "shell/devices/device_registry.h"
#include "shell/start/main_loop.h"
#include "shell/start/texts.h"
#include "audio/recording/record_paths.h"
#include "audio/tracks/audio_options.h"
#include "audio/recording/audio_recording.h"
#include "audio/pool/pool_operations.h"
#include "song/model/arrangement_link.h"

AudioScratch audio_scratch;

namespace {

constexpr int16_t kMsgMenuCommand = 268;
constexpr int16_t kMsgShortestSegment = 271;
constexpr int16_t kMsgReleaseChannel = 367;
constexpr int32_t kTextNoDataBuffer = 20818;
constexpr int32_t kTextNoScratchBuffer = 20819;
constexpr int32_t kTextNoSpareBuffer = 20820;
constexpr int32_t kTextNoStores = 20821;
constexpr int32_t kTextNoSequencerStores = 20822;
constexpr int32_t kTextNoPlayNodes = 20488;

TextBlock* layer_texts = nullptr;
// Remembers a failed load as well, so a block that cannot be loaded is not tried again for every
// text asked for.
bool layer_texts_tried = false;
// Survives a repeated audio_startup, which allocates it only while this is null.
uint8_t* layer_work_block = nullptr;
bool layer_ready = false;
// Files coming into the pool get their overviews at once unless a song's options turn it off.
int16_t overviews_switch = 1;
int16_t option_8001 = 0;

void layer_warn(int32_t text) { arrangement_link.show_warning(get_audio_text(text)); }

void free_layer_scratch()
{
    // Each pointer is nulled after its release, so a second call finds nothing left to free.
    for (uint8_t** b : {&audio_scratch.data, &audio_scratch.conversion, &audio_scratch.drawing, &audio_scratch.spare}) {
        if (*b != nullptr) Mfree(*b);
        *b = nullptr;
    }
}

bool take_layer_scratch()
{
    struct ScratchWant {
        uint8_t** buffer;
        int32_t bytes;
        int32_t text;
    };
    const ScratchWant scratch_wants[] = {{&audio_scratch.data, kScratchLargeBytes, kTextNoDataBuffer},
                          {&audio_scratch.conversion, kScratchLargeBytes, kTextNoScratchBuffer},
                          {&audio_scratch.drawing, kScratchSmallBytes, kTextNoScratchBuffer},
                          {&audio_scratch.spare, kScratchSmallBytes, kTextNoSpareBuffer}};
    for (const ScratchWant& w : scratch_wants) {
        *w.buffer = static_cast<uint8_t*>(Malloc(w.bytes));
        // All four buffers or none: if the third allocation fails, the first two are freed and the
        // fourth is still null. The memory goes back before the warning is shown.
        if (*w.buffer == nullptr) {
            free_layer_scratch();
            layer_warn(w.text);
            return false;
        }
    }
    return true;
}

// Message 367 with the record to its device, for every channel record.
void release_channel_records()
{
    // The link to the next record is read after the message returns, so a device must leave the
    // record itself in place while it handles the message.
    for (AudioChannelRecord* c = first_audio_channel(); c != nullptr; c = c->next) {
        DeviceMessage m{};
        m.device = find_device(c->key);
        m.code = kMsgReleaseChannel;
        put_arg_pointer(m, 0, c);
        send_device_message(&m);
    }
}

// Reads the time record behind glbtm when that is set, otherwise the one time_record() gives.
bool layer_clock_stopped() { return (glbtm != nullptr ? *glbtm : time_record()).running == 0; }

}  // namespace

const char* get_audio_text(int32_t number)
{
    if (!layer_texts_tried) {
        layer_texts_tried = true;
        layer_texts = load_text_block(kAudioFileTextBlock);
    }
    // Without a block the answer is an empty string and not null, so callers can copy it untested.
    return layer_texts != nullptr ? block_text(layer_texts, number) : "";
}

void free_audio_file_texts()
{
    if (layer_texts != nullptr) free_text_block(layer_texts);
    layer_texts = nullptr;
    // With the mark cleared as well, the next get_audio_text loads the block afresh.
    layer_texts_tried = false;
}

char* join_texts(char* target, const char* text, const char* second, const char* third)
{
    // The result is built in its own string before target is written, so target may also be one of
    // the inputs. The caller provides room for all the texts and the closing zero.
    std::string joined = text != nullptr ? text : "";
    if (second != nullptr) joined += second;
    if (third != nullptr) joined += third;
    std::memcpy(target, joined.c_str(), joined.size() + 1);
    return target;
}

char* insert_name_in_text(char* target, const char* text, const char* name)
{
    std::string s = text != nullptr ? text : "";
    // Only the first mark is replaced: "%s and %s" with the name "A" becomes "A and %s". A null
    // name just removes the mark, and a text without one is copied unchanged.
    if (const size_t at = s.find("%s"); at != std::string::npos) s.replace(at, 2, name != nullptr ? name : "");
    std::memcpy(target, s.c_str(), s.size() + 1);
    return target;
}

int32_t audio_buffer_frames(int16_t kind)
{
    // The counts are the 262144 bytes of a large scratch buffer divided by the sample size: kind 1
    // gives 131072 at two bytes each, kinds 3 to 5 give 65536 at four, and any other kind 262144
    // at one. They must change together with kScratchLargeBytes.
    if (kind == 1) return 0x20000;
    if (kind >= 3 && kind <= 5) return 0x10000;
    return 0x40000;
}

int16_t overviews_enabled() { return overviews_switch; }
// The answer is the value as stored, so 5 gives back 1.
int16_t set_overviews_enabled(int16_t on) { return overviews_switch = on != 0 ? 1 : 0; }
int16_t audio_option_8001() { return option_8001; }
int16_t set_audio_option_8001(int16_t on) { return option_8001 = on != 0 ? 1 : 0; }

int16_t audio_data_ready() { return layer_ready ? 1 : 0; }

// What a failed start took is given back.
static int16_t layer_start_failed(int32_t text)
{
    // A text of 0 means that no warning is shown from here. The answer is 0 throughout, so
    // audio_startup can return this call directly.
    if (text != 0) layer_warn(text);
    if (layer_work_block != nullptr) Mfree(layer_work_block);
    layer_work_block = nullptr;
    free_layer_scratch();
    return 0;
}

int16_t audio_startup()
{
    // take_layer_scratch overwrites the pointers, so buffers still held from an earlier start must
    // go first.
    free_layer_scratch();
    if (!take_layer_scratch()) return 0;
    if (create_audio_data_stores() == 0) return layer_start_failed(kTextNoStores);
    if (audio_links.make_sequencer_output_stores() == 0) return layer_start_failed(kTextNoSequencerStores);
    if (layer_work_block == nullptr) layer_work_block = static_cast<uint8_t*>(Malloc(kAudioWorkBlockBytes));
    if (layer_work_block == nullptr || audio_links.open_audio_system() == 0) return layer_start_failed(0);
    if (create_play_list_nodes() == 0) return layer_start_failed(kTextNoPlayNodes);
    // The channels the audio system made as it opened take their lists now that there are
    // nodes, and the first change of the song builds them all: a song that starts empty gets
    // no reset of the players from a load.
    rebuild_play_list_heads();
    reset_channel_players(-1);
    // Must be set before the idle task gets its first run, because a run that finds it off returns
    // without queuing the next one.
    layer_ready = true;
    load_audio_bitmap_table();
    renumber_channels();
    audio_links.take_player_ring(create_player_command_ring());
    queue_deferred_call(audio_links.recording_display_task, 0);
    queue_deferred_call(audio_idle_task, 0);
    // The events any thread posts for the user-interface thread are delivered from here on.
    start_event_delivery();
    return 1;
}

void audio_idle_task(int32_t)
{
    // Ends the chain after shut-down; audio_startup queues the task anew.
    if (!layer_ready) return;
    broadcast_device_message_262();
    drain_player_transport_events();
    process_player_commands();
    finish_pending_recordings();
    report_channel_input_activity();
    if (layer_clock_stopped() && record_failed(0) != 0 && overviews_enabled() != 0) {
        build_overviews_after_recording();
        audio_links.redraw_frame();
    }
    queue_deferred_call(audio_idle_task, 0);
}

void audio_data_shutdown()
{
    destroy_offline_undo_list();
    free_audio_bitmap_table();
    suspend_device_outputs();
    // Message 367 carries the address of each channel record, so it has to go out before
    // free_audio_channels takes the records away.
    release_channel_records();
    free_audio_channels();
    if (layer_work_block != nullptr) Mfree(layer_work_block);
    layer_work_block = nullptr;
    free_play_list_nodes();
    free_player_command_ring();
    free_layer_scratch();
    free_audio_file_texts();
    free_event_heaps();
    layer_ready = false;
}

void clear_audio_song_data()
{
    audio_links.song_closing();
    suspend_device_outputs();
    release_channel_records();
    // When the program is closing, the outputs stay suspended and the mixer is left alone.
    if (audio_links.program_closing() == 0) {
        audio_links.reset_audio_mixer();
        resume_device_outputs();
    }
    reset_all_record_paths();
    purge_recorded_files();
    clear_pool_for_loading();
}

int16_t audio_work_pending() { return 0; }

int32_t send_audio_menu_command(int16_t id)
{
    DeviceMessage m{};
    m.device = first_device(0);
    if (m.device == nullptr) return 0;
    m.code = kMsgMenuCommand;
    // The 16-bit id goes out widened to 32 bits, so the device has to read it at that width.
    put_arg32(m, 0, id);
    return send_device_message(&m);
}

int32_t min_segment_frames(int16_t key)
{
    DeviceMessage m{};
    m.device = find_device(key);
    m.code = kMsgShortestSegment;
    // A key without a device gives 0, the same as a device that answers 0.
    return m.device != nullptr ? send_device_message(&m) : 0;
}

DeviceRecord* first_registered_device(int16_t selector) { return first_device(selector); }
