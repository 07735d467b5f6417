/*
 * Brings the audio system up and down and carries out changes of driver, buffers, sample rate and
 * stereo pairs while it lives. The constructor publishes the object in audio_system and calls
 * open, which starts the engine and then builds the track tables, the device, the timer and the
 * song chunks; the destructor calls close to take this down. Changes of driver, buffers and rate
 * share one pattern: stop the MIDI transport, act, refresh windows and devices, locate again, and
 * continue if it was running. audio_open_record holds the values the engine is opened with.
 */
#include "audio/system/audio_open.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "audio/files/audio_file_search.h"
#include "audio/system/audio_engine_calls.h"
#include "audio/pool/audio_messages.h"
#include "audio/system/audio_setup.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/system/audio_timer.h"
#include "audio/system/audio_transport.h"
#include "audio/tracks/channel_records.h"
#include "audio/system/click_generator.h"
#include "audio/system/host_busses.h"
#include "audio/recording/recording.h"
#include "engine/api/errors.h"
#include "platform/base/clock.h"
#include "realtime/keld32/time_record.h"
#include "sequencer/transport.h"
#include "shell/commands/menus.h"
#include "shell/devices/device_registry.h"
#include "shell/dialogs/question_boxes.h"
#include "shell/start/edition_link.h"
#include "shell/start/module_record.h"
#include "shell/start/pending_services.h"
#include "shell/start/settings_store.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/pointer.h"
#include "song/files/song_chunks.h"

// Shared by the constructor, open and changeBuffers. A caller of changeBuffers puts the wanted
// values here first and passes the old ones along; after a failed change the old ones are copied
// back.
SmOpenRecord audio_open_record{};
bool audio_allowed = true;
bool audio_driver_changed = false;
double song_sample_rate = 0;

namespace {

constexpr const char* kAudioOnValue = "AudioOn";
constexpr int16_t kMenuAudioOff = 8022;
constexpr int16_t kMenuAudioSetup = 8020;
constexpr int32_t kBufferChangeWindows = 0x102400;
constexpr int32_t kBufferChangeWaitMs = 500;
constexpr int32_t kLowestRate = 5000;
constexpr int32_t kHighestRate = 100000;
constexpr int32_t kDriverTextBytes = 256;   // more than the engine keeps of a driver text

struct OpenValues {
    int16_t channels;
    int16_t fileBuffers;
    int32_t bufferBytes;
};
constexpr OpenValues kDefaultOpen{16, 48, 0xC000};
// Second try when the stored or default values fail for a reason other than the driver: 4 channels
// and 16 buffers with 0x4000, or 16384, bytes instead of 49152.
constexpr OpenValues kFallbackOpen{4, 16, 0x4000};

void fill_open_record(const OpenValues& v)
{
    audio_open_record.channels = v.channels;
    audio_open_record.fileBuffers = v.fileBuffers;
    audio_open_record.bufferBytes = v.bufferBytes;
}

void apply_channel_rules()
{
    int32_t count = audio_open_record.channels;
    // When edkit32rfc answers true, the count comes from edkit32nac and the stored one is ignored;
    // the result is still made even and limited below.
    if (edkit32rfc()) count = static_cast<int32_t>(std::min<long>(edkit32nac(), kMaxAudioChannels));
    audio_open_record.channels = settled_channel_count(count);
}

void set_menu_check(int16_t id, bool on) { check_menu_item(hMenuInit, id, on); }
void set_menu_grey(int16_t id, bool grey) { dis_menuitem(hMenuInit, id, grey ? 1 : 0); }

void show_driver_text(int32_t fallback, const char* name)
{
    char text[kDriverTextBytes] = {};
    audio_engine.SM_getDRAVError(text);
    if (text[0] != '\0') {
        audio_system_links.show_warning(text);
        return;
    }
    char line[kDriverTextBytes + 64];
    std::snprintf(line, sizeof line, audio_text(fallback), name != nullptr ? name : "");
    audio_system_links.show_warning(line);
}

double engine_rate()
{
    uint32_t current = 0;
    audio_engine.SM_getSampleRates(&current);
    // A rate outside 5000 to 100000 gives way to the default: 96000 passes, while 192000 and the
    // initial 0 do not.
    return current >= kLowestRate && current <= kHighestRate ? static_cast<double>(current) : kAudioDefaultRate;
}

// Finds or creates the ORB device and gives it one channel per engine channel. On failure it
// closes the engine itself and shows a text, so open only has to clear its flags.
bool create_audio_device(AAudioSystem& a)
{
    a.rate = engine_rate();
    DeviceRecord t{};
    t.key = kAudioSystemKey;
    std::strcpy(t.name, "ORB");
    t.handler = audio_device_handler;
    t.sampleRate = static_cast<int32_t>(a.rate);
    a.device = find_device(kAudioSystemKey);
    if (a.device == nullptr) a.device = create_device(t);
    if (a.device == nullptr) {
        audio_engine.SM_close();
        show_audio_text(24671);
        return false;
    }
    a.device->handler = audio_device_handler;
    a.device->sampleRate = a.device->sampleRateCopy = t.sampleRate;
    if (audio_system_links.program_input_monitoring()) a.device->flags |= kDeviceInputMonitoring;
    else a.device->flags &= static_cast<uint16_t>(~kDeviceInputMonitoring);
    a.device->deviceFlags |= kDeviceAudioFlag;
    remove_device_channels_from(kAudioSystemKey, 0);
    const auto channels = static_cast<int16_t>(std::max(audio_engine.SM_getNumChannels(), 0));
    if (channels > 0 && create_device_channels(kAudioSystemKey, channels, attach_audio_channel, nullptr) == nullptr) {
        audio_engine.SM_close();
        show_audio_text(24672);
        return false;
    }
    return true;
}

// The audio system held for a change: transport stopped, device suspended.
struct Held {
    bool midiWasRunning;
};

Held hold_transport()
{
    const bool wasRunning = audio_system_links.midi_running();
    audio_system_links.midi_stop();
    return Held{wasRunning};
}

void release_transport(const Held& h)
{
    if (h.midiWasRunning) audio_system_links.midi_continue();
}

void after_port_change(AAudioSystem& a)
{
    audio_system_links.refresh_audio_windows(-1);
    audio_system_links.notify_devices_song_changed();
    a.relocateNeeded = true;
    a.locate(time_record().time);
    reapply_stereo_pairs();
    a.rereadSampleRate();
    audio_system_links.set_mixer_channel_count(std::max(audio_engine.SM_getNumChannels(), 0));
}

// ---- song-chunk objects

constexpr int kChunkObjects = 12;
struct ChunkEntry {
    AAudioSongChunk* object = nullptr;
    ChunkHandler handler{};
};
// Slot i belongs to callback set i. The chunk table is given pointers to the handlers inside these
// slots, so a slot must keep its address while registered; a fixed array does that.
std::array<ChunkEntry, kChunkObjects> g_chunks;
int g_chunk_count = 0;

// A chunk callback gets no object pointer, so the slot number is built into the function:
// chunk_size<3> serves the object in slot 3. An empty slot reports size 0.
template <int N>
int chunk_size(int16_t* mode, int16_t* count, int32_t* size)
{
    AAudioSongChunk* o = g_chunks[N].object;
    *mode = 1;
    *count = 1;
    *size = o != nullptr ? o->size() : 0;
    return 0;
}
template <int N>
int chunk_write(int16_t, uint8_t* buffer, int32_t size)
{
    if (AAudioSongChunk* o = g_chunks[N].object) o->write(buffer, size);
    return 0;
}
template <int N>
int chunk_read(int16_t, int16_t, uint8_t* buffer, int32_t size)
{
    if (AAudioSongChunk* o = g_chunks[N].object) o->read(buffer, size);
    return 0;
}

// Builds one function triple per slot at compile time, so that a run-time slot number can pick
// functions whose slot is a template argument.
template <int... N>
constexpr auto chunk_callbacks(std::integer_sequence<int, N...>)
{
    struct Callbacks {
        decltype(&chunk_size<0>) size;
        decltype(&chunk_write<0>) write;
        decltype(&chunk_read<0>) read;
    };
    return std::array<Callbacks, sizeof...(N)>{Callbacks{&chunk_size<N>, &chunk_write<N>, &chunk_read<N>}...};
}
constexpr auto kChunkCallbacks = chunk_callbacks(std::make_integer_sequence<int, kChunkObjects>{});

} // namespace

int16_t settled_channel_count(int32_t stored)
{
    // Odd counts go up to the next even one so that channels pair up: 5 becomes 6. Negative counts
    // end at 0 and large ones at the maximum.
    const int32_t even = stored + (stored & 1);
    return static_cast<int16_t>(std::clamp(even, 0, kMaxAudioChannels));
}

// ---- construction and destruction

AAudioSystem::AAudioSystem()
{
    // Published before open runs, so that functions reached from there can find the object through
    // the global.
    audio_system = this;
    window = static_cast<int32_t>(frame_window.v);
    audio_open_record.window = window;
    keepDriverRunning = !edkit32nais();
    make_audio_setup(rate);
    make_host_busses();
    if (!audio_allowed) {
        audioOn = false;
    } else {
        uint8_t on = 1;
        audioOn = registry_read(kSettingsKey, kAudioOnValue, &on, 1) == 0 || on != 0;
    }
    open();
    if (!audioOn && audio_allowed) {
        // The switch only acts on an open engine; its menu marks follow in any case.
        const bool wasOpen = engineOpen;
        if (wasOpen) {
            // setAudioOn(false) returns at once when the flag is already false, so the flag is
            // raised first to make it suspend the driver.
            audioOn = true;
            setAudioOn(false);
        }
    }
    set_menu_check(kMenuAudioOff, !audioOn);
    set_menu_grey(kMenuAudioOff, !audio_allowed);
    set_menu_grey(kMenuAudioSetup, !audioOn);
}

AAudioSystem::~AAudioSystem()
{
    close();
    free_audio_setup();
    free_host_busses();
    free_search_folders();
    delete[] transferBlock_;
    audio_system = nullptr;
    remove_device_channels_from(kAudioSystemKey, 0);
}

int16_t create_audio_system()
{
    if (!audio_system_links.file_objects_ready()) {
        show_audio_text(24581);
        return 0;
    }
    // The constructor stores the object in audio_system, so the pointer is not kept here. The
    // result is 1 even when the engine did not open; audio_engine_is_open tells that.
    new AAudioSystem();
    return 1;
}

void destroy_audio_system() { delete audio_system; }

int16_t start_audio_system()
{
    // Must precede the construction, which reads it: when audio is not allowed the object still
    // exists, but its engine stays closed.
    audio_allowed = audio_off_at_start == 0;
    return create_audio_system();
}

bool audio_engine_is_open() { return audio_system != nullptr && audio_system->engineOpen; }

void suspend_audio_system()
{
    if (audio_engine_is_open()) audio_system->suspend();
}

void resume_audio_system()
{
    if (audio_system != nullptr) audio_system->resume();
}

int16_t audio_channel_count()
{
    // Without an open engine the answer is the full maximum rather than 0, so a positive count
    // does not prove that the engine is open.
    if (!audio_engine_is_open()) return kMaxAudioChannels;
    return static_cast<int16_t>(std::clamp(audio_engine.SM_getNumChannels(), 0, kMaxAudioChannels));
}

// ---- open and close

bool AAudioSystem::open()
{
    AudioSystemLinks& l = audio_system_links;
    engineOpen = false;
    if (!l.file_objects_ready()) {
        show_audio_text(24581);
        return false;
    }
    if (!audio_allowed) return false;
    l.load_driver_preference();
    l.register_bus_chunk();
    if (!l.read_channel_setup(&audio_open_record)) fill_open_record(kDefaultOpen);
    apply_channel_rules();
    if (audio_engine.SM_open(&audio_open_record) == 0) {
        int32_t disk = 0;
        const int32_t bits = audio_engine.SM_error(&disk);
        // A driver error ends the attempt without a second try; other failures get one more with
        // the small values.
        const bool driverError = (bits & kSmErrorDriver) != 0;
        bool opened = false;
        if (!driverError) {
            fill_open_record(kFallbackOpen);
            opened = audio_engine.SM_open(&audio_open_record) != 0;
        }
        if (!opened) {
            if (driverError || (audio_engine.SM_error(&disk) & kSmErrorDriver) != 0) show_driver_text(24670, nullptr);
            show_audio_text(24623);
            audioOn = false;
            return false;
        }
        show_audio_text(24624);
    }
    install_audio_reference_record();
    audio_engine.SM_install_feeder(l.sample_feeder);
    if (l.multiprocessing_stored()) audio_engine.SM_enableMultiprocessing(1);
    l.store_driver_preference();
    l.make_mixer(kMaxAudioChannels);
    if (!l.alloc_track_tables(kMaxAudioChannels)) {
        // The engine is already open at this point, so it has to be closed on this way out.
        audio_engine.SM_close();
        show_audio_text(24581);
        audioOn = false;
        return false;
    }
    engineOpen = true;
    if (!create_audio_device(*this)) {
        engineOpen = false;
        audioOn = false;
        return false;
    }
    // The bus set in its default state learns the driver's ports now that the engine has them.
    if (l.bus_set_default()) {
        l.reset_bus_set();
        l.apply_bus_ports();
    }
    setAudioProcess(1);
    timer = create_audio_timer();
    audio_engine.SM_setParamFeeder(param_feeder);
    l.register_wav_chunk_handler();
    register_audio_chunk(l.channel_settings_chunk(), 1);
    register_audio_chunk(l.instrument_mixer_chunk(), 3);
    l.refresh_mixer();
    l.restore_instrument_plugins();
    l.update_mixer();
    // Recording is allowed while the engine is open and audio is on.
    l.set_recording_allowed(audioOn);
    return true;
}

int16_t AAudioSystem::close()
{
    AudioSystemLinks& l = audio_system_links;
    l.unregister_wav_chunk_handler();
    if (audio_allowed) {
        // The switch is saved before the flag is cleared further down; otherwise each closing
        // would store audio as off.
        const uint8_t on = audioOn ? 1 : 0;
        registry_write_binary(kSettingsKey, kAudioOnValue, &on, 1);
    }
    if (audio_allowed && engineOpen) audio_engine.SM_close();
    l.set_recording_allowed(false);
    engineOpen = false;
    audioOn = false;
    running.store(false);
    free_audio_timer(timer);
    timer = nullptr;
    free_click_generator();
    remove_timecode_hook();
    unregister_audio_chunks();
    l.free_track_tables();
    return 1;
}

// ---- switches

void AAudioSystem::setAudioOn(bool on)
{
    // Does nothing unless the engine is open and the state really changes. Switching off forbids
    // recording before the driver is suspended; switching on resumes the driver first and releases
    // audio_hold only after the audio process is set.
    if (!engineOpen) return;
    AudioSystemLinks& l = audio_system_links;
    if (!on) {
        if (!audioOn) return;
        audioOn = false;
        l.set_recording_allowed(false);
        audio_engine.SM_suspendDRAVDriver();
        audio_hold.store(true);
        set_menu_check(kMenuAudioOff, true);
        set_menu_grey(kMenuAudioSetup, true);
        return;
    }
    if (audioOn) return;
    audio_engine.SM_resumeDRAVDriver();
    l.set_recording_allowed(true);
    audioOn = true;
    setAudioProcess(1);
    audio_hold.store(false);
    // Read before the locate, so that a transport running at this moment is continued afterwards.
    const bool wasRunning = l.midi_running();
    l.midi_locate(time_record().position);
    if (wasRunning) l.midi_continue();
    set_menu_check(kMenuAudioOff, false);
    set_menu_grey(kMenuAudioSetup, false);
}

void AAudioSystem::setKeepDriver(bool keep)
{
    if (keep == keepDriverRunning) return;
    keepDriverRunning = keep;
    if (keep) {
        audio_engine.SM_resumeDRAVDriver();
    } else if (!running.load()) {
        audio_engine.SM_suspendDRAVDriver();
        audio_system_links.plugins_audio_stopped();
    }
    // The call takes the opposite sense: true when the driver is not to be kept running.
    audio_system_links.store_setup_flags(!keep);
}

bool AAudioSystem::setAudioProcess(int32_t mode)
{
    // Returns whether a second processor was active before the call. A negative mode is a pure
    // query, 0 drops the procedure, and a positive mode asks the engine anew. With
    // second_processor_option set, the engine gets -2 and no procedure is kept.
    const bool wasActive = secondProcessorActive;
    if (mode < 0) return wasActive;
    secondProcessor = nullptr;
    secondProcessorActive = false;
    if (mode == 0) {
        audioProcessOn = false;
        return wasActive;
    }
    if (audio_system_links.second_processor_option()) {
        audio_engine.SM_setAudioProcess(-2, 1);
    } else {
        secondProcessor = audio_engine.SM_setAudioProcess(1, 1);
        secondProcessorActive = secondProcessor != nullptr;
    }
    audioProcessOn = true;
    return wasActive;
}

// ---- rates

double AAudioSystem::sampleRate() const { return engineOpen ? engine_rate() : kAudioDefaultRate; }

void AAudioSystem::rereadSampleRate()
{
    rate = sampleRate();
    if (device != nullptr) device->sampleRate = device->sampleRateCopy = static_cast<int32_t>(rate);
}

void AAudioSystem::applySampleRate(double newRate, bool quiet)
{
    if (!engineOpen) return;
    // quiet also forces the work when the rate is the same. sync_song_sample_rate relies on this:
    // it passes the current rate to have segments, devices and plugins refreshed.
    if (newRate == rate && !quiet) return;
    AudioSystemLinks& l = audio_system_links;
    const Held held = hold_transport();
    rate = newRate;
    if (device != nullptr) device->sampleRate = device->sampleRateCopy = static_cast<int32_t>(newRate);
    relocateNeeded = true;
    l.set_segments_rate(newRate);
    l.refresh_audio_windows(-1);
    l.notify_devices_song_changed();
    locate(time_record().time);
    release_transport(held);
    l.plugins_rate_changed(newRate);
    if (!quiet) {
        char text[256];
        std::snprintf(text, sizeof text, "%s%d.", audio_text(24673), static_cast<int32_t>(newRate));
        l.show_warning(text);
    }
}

void remember_song_sample_rate()
{
    audio_system_links.plugins_song_prepare();
    song_sample_rate = audio_system != nullptr ? audio_system->rate : 0;
    audio_system_links.rename_group_channels();
}

void sync_song_sample_rate()
{
    AAudioSystem* a = audio_system;
    if (a == nullptr || !a->engineOpen) return;
    AudioSystemLinks& l = audio_system_links;
    l.plugins_song_finish();
    a->rereadSampleRate();
    // With 44100 remembered and 48000 in the driver the question comes up. Answer 0 asks the
    // engine for 44100; the rate is then read back, so if the engine refuses and stays at 48000,
    // both values end as 48000. A remembered 0 means no rate and asks nothing.
    if (song_sample_rate > 0 && song_sample_rate != a->rate) {
        if (decide_box(audio_text(24708), setup_text(4249), setup_text(4471)) == 0) {
            if (audio_engine.SM_setSampleRate(static_cast<uint32_t>(song_sample_rate)) == 0) show_audio_text(24709);
            a->rereadSampleRate();
        }
    }
    song_sample_rate = a->rate;
    a->applySampleRate(a->rate, true);
    l.mark_group_names_fresh();
    l.restore_instrument_plugins();
}

// ---- driver and buffer changes

int16_t AAudioSystem::changeDriver(const char* name, bool ask)
{
    AudioSystemLinks& l = audio_system_links;
    if (ask && !l.bus_set_default() && any_arrangement_loaded() != 0 && any_arrangement_changed() != 0) {
        // Answer 2 cancels, which is still possible because nothing has been touched yet. The
        // question is skipped when the bus set is in its default state or no loaded arrangement
        // has changed.
        if (decide_box3(audio_text(24703), audio_text(24704), audio_text(24705), audio_text(24590)) == 2) return 0;
    }
    begin_wait();
    const Held held = hold_transport();
    // Remembered because a mere reset of the driver puts it back, while a driver set by name
    // starts with direct monitoring off.
    const bool directMonitoring = l.direct_monitoring();
    l.plugins_suspend();
    l.all_monitoring_off();
    int32_t ok = 0;
    if (name != nullptr) {
        ok = audio_engine.SM_setDRAVDriver(name, window);
        l.set_direct_monitoring(false);
    } else {
        ok = audio_engine.SM_resetDRAVDriver();
        l.set_direct_monitoring(directMonitoring);
        ask = true;
    }
    // A failure does not end the function: the steps below still run, so that plugins are resumed
    // and a stopped transport continues.
    if (ok == 0) show_driver_text(24676, name);
    l.reset_clock_source();
    audio_driver_changed = true;
    // After a failure or a reset the bus set is kept and only the port counts are updated. A new
    // driver resets the busses without a question if none is wanted or they are still at their
    // defaults; otherwise answer 0 resets them.
    if (ok == 0 || name == nullptr) {
        l.update_port_counts();
    } else if (!ask || l.bus_set_default()) {
        l.reset_bus_set();
        l.apply_bus_ports();
    } else if (decide_box(audio_text(24702), audio_text(24659), audio_text(24660)) == 0) {
        l.reset_bus_set();
        l.apply_bus_ports();
    } else {
        l.update_port_counts();
    }
    after_port_change(*this);
    l.plugins_resume();
    locate(time_record().time);
    reapply_stereo_pairs();
    rereadSampleRate();
    release_transport(held);
    set_arrow_cursor();
    l.update_mixer();
    return ok != 0 ? 1 : 0;
}

int16_t AAudioSystem::changeBuffers(const SmOpenRecord& previous, bool keepPlugins)
{
    AudioSystemLinks& l = audio_system_links;
    begin_wait();
    const Held held = hold_transport();
    audio_engine.SM_stop();
    l.all_monitoring_off();
    l.prepare_mixer_window();
    stop();
    suspended.store(true);
    audio_hold.store(true);
    // Half a second by the clock (on a loaded machine a pause of 1 ms lasts longer), and no
    // more pauses than that many milliseconds.
    const uint32_t waitEnd = plat::clock_ms() + static_cast<uint32_t>(kBufferChangeWaitMs);
    // The signed difference keeps the test right when the millisecond clock wraps: with the end at
    // 100 and the clock at 0xFFFFFFF0 it is -116, so the wait goes on. The second processor is
    // called on each pass if there is one.
    for (int32_t pauses = 0; pauses < kBufferChangeWaitMs && static_cast<int32_t>(plat::clock_ms() - waitEnd) < 0; ++pauses) {
        if (secondProcessorActive && secondProcessor != nullptr) secondProcessor();
        l.sleep_ms(1);
    }
    close_windows_of_type(kBufferChangeWindows);

    audio_open_record.channels = settled_channel_count(audio_open_record.channels);
    const int32_t before = previous.channels;
    const int32_t after = audio_open_record.channels;
    bool ok = true;
    if (after != before) {
        ok = after > before ? audio_engine.SM_addChannels(after - before) != 0
                            : audio_engine.SM_removeChannels(before - after) != 0;
    }
    if (ok && (audio_open_record.fileBuffers != previous.fileBuffers ||
               audio_open_record.bufferBytes != previous.bufferBytes)) {
        if (audio_engine.SM_setIoMemory(audio_open_record.fileBuffers, audio_open_record.bufferBytes) == 0) {
            // The channel change is taken back so that the engine's count matches the old record
            // again: after 16 to 24, the 8 new ones go.
            if (after > before) audio_engine.SM_removeChannels(after - before);
            else if (after < before) audio_engine.SM_addChannels(before - after);
            ok = false;
        }
    }
    if (!ok) {
        audio_open_record = previous;
        set_arrow_cursor();
        show_audio_text(24609);
        begin_wait();
    } else if (after < before) {
        if (!keepPlugins) l.plugins_drop_channels(after);
        // Removal takes the first index to go, adding takes a number: 24 to 16 removes from 16 on,
        // 16 to 24 adds 8.
        remove_device_channels_from(kAudioSystemKey, static_cast<int16_t>(after));
    } else if (after > before) {
        if (add_device_channels(kAudioSystemKey, static_cast<int16_t>(after - before), attach_audio_channel, nullptr) == nullptr) {
            show_audio_text(24609);
            audio_engine.SM_removeChannels(after - before);
            audio_open_record = previous;
            ok = false;
        } else if (!keepPlugins) {
            l.plugins_add_channels(before, after - before);
        }
    }

    // The device comes back without its driver being touched.
    suspended.store(false);
    // Not simply false: with audio switched off the hold has to remain.
    audio_hold.store(!audioOn);
    setAudioProcess(1);
    relocateNeeded = true;
    audio_engine.SM_setParamFeeder(param_feeder);
    reapply_stereo_pairs();
    after_port_change(*this);
    l.apply_all_busses();
    if (ok) l.store_channel_setup();
    l.restore_monitoring();
    l.update_mixer();
    release_transport(held);
    set_arrow_cursor();
    return ok ? 1 : 0;
}

void reset_audio_driver()
{
    AAudioSystem* a = audio_system;
    if (a == nullptr || !a->engineOpen) return;
    AudioSystemLinks& l = audio_system_links;
    // Released before the reset and prepared again as the last step, once busses, rate and channel
    // count have been brought up to date.
    l.release_graph_buffers();
    audio_engine.SM_resetDRAVDriver();
    l.apply_all_busses();
    l.refresh_audio_windows(-1);
    a->relocateNeeded = true;
    reapply_stereo_pairs();
    a->rereadSampleRate();
    l.set_mixer_channel_count(std::max(audio_engine.SM_getNumChannels(), 0));
    l.prepare_graph_buffers();
}

// ---- stereo pairs

int16_t set_channel_stereo(int32_t channel, bool on)
{
    // Clears the lowest bit to get the first channel of the pair, so 6 and 7 both give 6; -1 gives
    // -2 and is refused.
    const int32_t c = channel & ~1;
    if (c < 0 || c + 1 >= ChannelBitSet::kMaxMembers) return 0;
    if (c < kMaxAudioChannels - 1) audio_engine.SM_setStereo(static_cast<int16_t>(c), on ? 1 : 0);
    AAudioSystem* a = audio_system;
    if (a == nullptr) return 1;
    const bool was = a->stereo.test(c);
    a->stereo.assign(c, on);
    a->stereo.assign(c + 1, on);
    // Notices go out only on a real change, so reapply_stereo_pairs can send the pairs to the
    // engine again without any.
    if (was != on) {
        audio_system_links.stereo_pair_changed(c);
        audio_system_links.plugins_stereo_changed(c);
    }
    return 1;
}

bool is_channel_stereo(int32_t channel)
{
    // Channels from kMaxAudioChannels up are sub-mixer channels and are asked for by their own
    // index from 0; a negative channel gives false.
    if (channel < kMaxAudioChannels) return audio_system != nullptr && channel >= 0 && audio_system->stereo.test(channel);
    return audio_system_links.stereo_submixer_channel(channel - kMaxAudioChannels);
}

void reapply_stereo_pairs()
{
    if (audio_system == nullptr) return;
    const int32_t channels = std::min(std::max(audio_engine.SM_getNumChannels(), 0), kMaxAudioChannels);
    // Testing the first channel of a pair is enough, because set_channel_stereo writes both bits
    // alike.
    for (int32_t c = 0; c < channels; c += 2)
        if (audio_system->stereo.test(c)) set_channel_stereo(c, true);
}

// ---- song-chunk objects

void register_audio_chunk(AAudioSongChunk* object, int32_t n)
{
    // A null object or a full table is ignored without a report; audio_chunk_count shows whether
    // an entry was added.
    if (object == nullptr || g_chunk_count >= kChunkObjects) return;
    ChunkEntry& e = g_chunks[static_cast<size_t>(g_chunk_count)];
    const auto& cb = kChunkCallbacks[static_cast<size_t>(g_chunk_count)];
    const auto id = static_cast<uint16_t>(object->id());
    e.object = object;
    // The object's id fills the upper 16 bits and the low byte of n the bottom: id 0x1234 with n 3
    // gives 0x12340003, and 515 as the second value.
    e.handler = ChunkHandler{(uint32_t{id} << 16) | static_cast<uint32_t>(n & 0xFF), static_cast<uint16_t>(512 + n),
                             cb.size, cb.write, cb.read};
    register_chunk_handler(&e.handler);
    ++g_chunk_count;
}

void unregister_audio_chunks()
{
    for (int i = 0; i < g_chunk_count; ++i) {
        // Unregistered before the entry is cleared, because the chunk table was given this
        // handler's address.
        unregister_chunk_handler(&g_chunks[static_cast<size_t>(i)].handler);
        g_chunks[static_cast<size_t>(i)] = ChunkEntry{};
    }
    g_chunk_count = 0;
}

int32_t audio_chunk_count() { return g_chunk_count; }

bool edition_keep_bus_assignment() { return edkit32faib(); }
