/*
 * Transport requests drive the engine, and a hook on the timer tick keeps the song clock with it.
 * A start request only stores a song time; the hook compares it with the clock on each tick and
 * makes the start when it is reached. While the engine runs, the hook turns its sample position
 * into a song time and sets the clock's target from it, or lets the previous hook step the clock.
 * Stop cancels a waiting start and marks the position stale, which makes the next locate
 * reposition the engine. Apart from this, the parameter feeder applies mixer automation range by
 * range, stamping the engine with event times.
 */
#include "audio/system/audio_transport.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "audio/system/audio_engine_calls.h"
#include "audio/pool/audio_messages.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/system/audition.h"
#include "audio/system/click_generator.h"
#include "audio/system/service_hooks.h"
#include "audio/system/time_converter.h"
#include "platform/base/clock.h"
#include "realtime/keld32/time_record.h"
#include "sequencer/locate_cycle.h"
#include "shell/devices/device_registry.h"

std::atomic<bool> audio_hold{false};
std::atomic<bool> audio_device_started{false};

namespace {

using TickHook = void (*)();

// A sentinel outside the range in use, so that 0 and negative song times can still be scheduled.
constexpr int32_t kNoStart = INT32_MIN;
constexpr int32_t kFollowWindow = 2000;   // subframes within which the song clock follows
constexpr int32_t kFeederEvents = 64;
constexpr uint32_t kFirstReadsWaitMs = 2000;     // as the engine's own waits
constexpr uint32_t kFirstReadsMaxPauseMs = 5;

std::atomic<int32_t> g_scheduled_start{kNoStart};   // song time of a scheduled start
std::atomic<bool> g_resync{false};
std::atomic<bool> g_preview_due{false};             // a start asks the user-interface side
std::atomic<TickHook> g_previous_tick{nullptr};
bool g_tick_installed = false;
int16_t g_cycles_at_resync = 0;
// End of the last range fed; a range that begins exactly here continues it.
int32_t g_previous_feed_end = -1;

void set_device_flags(uint16_t bits)
{
    // The flags are changed with atomic operations because a start can set them on the timer
    // thread while the user-interface thread changes others.
    if (audio_system != nullptr && audio_system->device != nullptr)
        std::atomic_ref<uint16_t>(audio_system->device->flags).fetch_or(bits);
}
void clear_device_flags(uint16_t bits)
{
    if (audio_system != nullptr && audio_system->device != nullptr)
        std::atomic_ref<uint16_t>(audio_system->device->flags).fetch_and(static_cast<uint16_t>(~bits));
}

bool takes_requests()
{
    const AAudioSystem* a = audio_system;
    return a != nullptr && a->engineOpen && a->audioOn && !a->suspended.load();
}

void call_previous_tick()
{
    // Null before installation and after removal, and possibly for a tick that arrives before the
    // installer has stored the old hook; such a tick does nothing here.
    if (TickHook h = g_previous_tick.load(std::memory_order_acquire)) h();
}

// Subframes of the cycles the sequencer jumped back since the last resync.
int32_t cycle_time_since_resync()
{
    int16_t cycles = 0;
    get_cycle_info(&cycles, nullptr, nullptr);
    // With 2 cycles counted at the resync, 5 now and a cycle of 7680 subframes, the result is 3 *
    // 7680 = 23040.
    return (cycles - g_cycles_at_resync) * cycle_state.timeLength;
}

void apply_record_request(AAudioSystem& a)
{
    if (a.device == nullptr) return;
    uint32_t mask[3];
    read_record_mask(*a.device, false, mask);
    ChannelBitSet set(96);
    // The mask holds 96 channels in three 32-bit words, so channel 40 is bit 8 of word 1. The
    // words are taken from the set again after record_enable has had it, and that result is what
    // gets written back.
    for (int32_t c = 0; c < 96; ++c) set.assign(c, (mask[c / 32] & (1u << (c % 32))) != 0);
    audio_system_links.record_enable(set);
    for (int32_t w = 0; w < 3; ++w) mask[w] = set.word(w);
    write_record_mask(*a.device, true, mask);
}

} // namespace

int32_t song_time_to_samples(int32_t time)
{
    const double rate = audio_system != nullptr ? audio_system->rate : kAudioDefaultRate;
    return subframes_to_samples(time, static_cast<int32_t>(rate));
}

TransportCommand* transport_request(TransportCommand* command)
{
    // The command is handed back whether or not it was acted on. When requests are not being
    // taken, its done callback is not called either.
    if (command == nullptr || !takes_requests()) return command;
    AAudioSystem& a = *audio_system;
    switch (command->command) {
    case kTransportStart:
        // The driver comes back here, on the user-interface thread, not in the timed start.
        if (!a.keepDriverRunning) audio_engine.SM_resumeDRAVDriver();
        schedule_audio_start(command->position);
        // This reports that the start is scheduled; the engine itself starts later, from the hook.
        if (command->done != nullptr) command->done(command->position);
        break;
    case kTransportStop: a.stop(); break;
    case kTransportLocate:
        a.locate(command->position);
        if (command->done != nullptr) command->done(command->position);
        break;
    default: break;
    }
    return command;
}

int32_t start_request()
{
    // Also called from the time-code hook, so this path can run on the timer thread.
    if (audio_system != nullptr && audio_system->engineOpen) audio_system->start();
    return 1;
}

void schedule_audio_start(int32_t time) { g_scheduled_start.store(time, std::memory_order_release); }
bool audio_start_scheduled() { return g_scheduled_start.load() != kNoStart; }

void await_first_reads()
{
    // Looks with growing pauses; the engine takes its lock only for each look, and the disk
    // thread takes none, so the wait holds up nothing it waits for.
    const plat::Deadline deadline(kFirstReadsWaitMs);
    // The pauses run 0, 1, 2, 3, 4, 5 and then stay at 5 ms. Besides readiness and the deadline, a
    // suspension or audio being turned off ends the wait.
    for (uint32_t pause = 0; takes_requests() && audio_engine.SM_firstReadsReady() == 0 && !deadline.expired();
         pause = std::min(pause + 1, kFirstReadsMaxPauseMs))
        plat::sleep_ms(pause);
}

void AAudioSystem::start()
{
    // A second start while running changes nothing.
    if (!engineOpen || suspended.load() || running.load()) return;
    set_device_flags(kDeviceLocated | kDeviceRunning);
    const TmTimeRecord& r = time_record();
    // The engine takes nanoseconds: a clock at 5000 ms with an offset of 10 ms gives
    // 5,010,000,000.
    const double at = (static_cast<double>(r.currentMs) + audio_system_links.audio_offset_ms()) * 1000000.0;
    audio_engine.SM_startAt(at);
    // Set only once the engine has its start time, because the hook begins to ask for sample
    // positions when it sees this flag.
    running.store(true);
    g_preview_due.store(true);
    g_resync.store(true);
    audio_device_started.store(true);
}

void AAudioSystem::stop()
{
    AudioSystemLinks& l = audio_system_links;
    // Forces the next locate to position the engine even when its time equals the last one.
    relocateNeeded = true;
    // Cleared before the engine stops, so that later ticks go to the previous hook instead of
    // steering the clock by a halted engine.
    running.store(false);
    g_preview_due.store(false);
    l.forget_pending_preview();
    l.stop_audio_event_players();
    g_resync.store(false);
    // Without this, a start still waiting would set the engine going again once the clock reached
    // it.
    g_scheduled_start.store(kNoStart);
    audio_engine.SM_stop();
    stop_click_if_playing();
    audio_device_started.store(false);
    l.waveform_stop_notice();
    l.punch_out_all();
    clear_device_flags(kDeviceLocated | kDeviceRunning);
    if (!keepDriverRunning) {
        audio_engine.SM_suspendDRAVDriver();
        l.plugins_audio_stopped();
    }
}

void AAudioSystem::locate(int32_t time)
{
    // The engine is positioned only for a new time or after something made the old position stale;
    // otherwise just the event players are stopped.
    if (time != locatedTime || relocateNeeded) {
        // The device record's rate is preferred over the system's own, and times before zero are
        // held at sample 0.
        const int32_t samples = std::max(subframes_to_samples(time, device != nullptr ? device->sampleRate : static_cast<int32_t>(rate)), 0);
        if (running.load()) stop();
        cycle_state.passCount = 0;
        audio_engine.SM_posit(static_cast<uint32_t>(samples));
        locatedTime = time;
        locatedSample = samples;
        // Must come after the stop above, which sets this flag again.
        relocateNeeded = false;
    } else {
        audio_system_links.stop_audio_event_players();
    }
    audio_system_links.prepare_audio_players(time);
    set_device_flags(kDeviceLocated);
    // Record enabling is applied on each locate, even when the engine's position was left alone.
    apply_record_request(*this);
}

void invalidate_channel(int32_t channel)
{
    if (audio_system != nullptr) audio_system->relocateNeeded = true;
    audio_engine.SM_invalidate(channel);
}

int32_t param_feeder(int32_t from, int32_t to)
{
    AutomationEvent events[kFeederEvents];
    const bool continues = from == g_previous_feed_end;
    g_previous_feed_end = to;
    const int32_t n = audio_system_links.audio_automation_events(from, to, continues, events, kFeederEvents);
    if (n < 0) return 0;
    const bool audition = audition_channel_set();
    bool stamped = false;
    // The range is half open: an event at exactly `to` is left for the next range. The loop ends
    // at the first such event, so it relies on events in ascending time.
    for (int32_t i = 0; i < n && events[i].time < to; ++i) {
        const AutomationEvent& e = events[i];
        switch (e.status) {
        case 0xF0:
            // The stamp goes in before the change, so that engine calls made while applying it
            // fall under the event's time; it is set back to -1 after the loop.
            audio_engine.SM_setTimeStamp(e.time);
            stamped = true;
            audio_system_links.apply_mixer_automation(e);
            break;
        case 0xF2:
        case 0xF1:
            // While an audition or scrub has a channel, level and pan events are skipped, but 0xF0
            // events still apply.
            if (audition) break;
            audio_engine.SM_setTimeStamp(e.time);
            stamped = true;
            if (e.status == 0xF2) audio_system_links.set_automation_level(e.channel, e.value * 256);
            else audio_system_links.set_automation_pan(e.channel, e.value * 256);
            break;
        default: break;
        }
    }
    if (stamped) audio_engine.SM_setTimeStamp(-1);
    return 1;
}

void timecode_hook()
{
    TmTimeRecord& r = time_record();
    const int32_t scheduled = g_scheduled_start.load(std::memory_order_acquire);
    // A start for 9600 with ticks at 9595 and 9602 is made at 9602. The time is cleared first, so
    // it fires once.
    if (scheduled != kNoStart && r.time >= scheduled) {
        g_scheduled_start.store(kNoStart, std::memory_order_release);
        start_request();
        if (AClickGenerator* click = click_generator()) click->endPrecount();
        audio_device_started.store(true);
    }
    AAudioSystem* a = audio_system;
    // While held, not running, or slaved to an external clock, the clock steps as before.
    if (audio_hold.load() || a == nullptr || !a->running.load() || r.lockedToTimecode != 0) {
        call_previous_tick();
        return;
    }
    // The first running tick after a start takes the cycle count as its baseline; earlier jumps
    // are not subtracted.
    if (g_resync.exchange(false)) {
        int16_t cycles = 0;
        get_cycle_info(&cycles, nullptr, nullptr);
        g_cycles_at_resync = cycles;
    }
    const double rate = a->rate;
    // The offset is added in whole samples: 10 ms at 44100 Hz adds 441.
    const double now = audio_engine.SM_samplePosAtNanoSeconds(static_cast<double>(r.currentMs) * 1000000.0) +
                       std::trunc(audio_system_links.audio_offset_ms() * rate / 1000.0);
    const int32_t heard = samples_to_subframes(static_cast<int32_t>(now) + audio_system_links.latency_offset(),
                                               static_cast<int32_t>(rate));
    // The engine's position runs straight on while the song clock jumps back at each cycle end, so
    // the cycles passed are taken off before the two are compared.
    const int32_t audioTime = heard - cycle_time_since_resync();
    // With the clock at 10000, audio times from 8000 to 12000 are followed; outside that the
    // previous hook steps the clock.
    if (audioTime >= r.time - kFollowWindow && audioTime <= r.time + kFollowWindow) {
        r.targetTime = audioTime + 2;
        std::atomic_ref<int16_t>(r.missedTicks).store(0);
        r.timecodeWatchdog = r.dropOutLimit;
        return;
    }
    call_previous_tick();
}

void install_timecode_hook()
{
    if (g_tick_installed) return;
    g_previous_tick.store(reinterpret_cast<TickHook>(swap_service_hook(kTickHookSlot, reinterpret_cast<void*>(&timecode_hook),
                                                                       &g_tick_installed)));
}

void remove_timecode_hook()
{
    if (!g_tick_installed) return;
    bool swapped = false;
    // The previous hook goes back into the slot before its pointer is cleared, so ticks keep
    // reaching it.
    swap_service_hook(kTickHookSlot, reinterpret_cast<void*>(g_previous_tick.load()), &swapped);
    g_previous_tick.store(nullptr);
    g_tick_installed = false;
}

bool timecode_hook_installed() { return g_tick_installed; }

bool take_preview_start() { return g_preview_due.exchange(false); }
