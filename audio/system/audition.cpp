/*
 * A file, or the arrangement under the mouse, is played through the engine outside the song
 * transport. Playing a file is bracketed by prepare and finish: audition_play loops between them
 * until a button, the end or the message pump stops it, while a preview returns at once and stays
 * on until stop_file_preview. Scrubbing has its own start and end around a mouse loop. The shared
 * channel number is the gate, -1 when idle, and the feeder gets data only for that channel. Both
 * ways mark the transport's position stale, so the next locate repositions the engine.
 */
#include "audio/system/audition.h"

#include <algorithm>
#include <atomic>

#include "audio/system/audio_engine_calls.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/audio_links.h"
#include "audio/system/audio_open.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/system/audio_timer.h"
#include "audio/system/tick_conversion.h"
#include "shell/devices/device_registry.h"

namespace {

constexpr int32_t kTextRecording = 24580;
constexpr int16_t kTextBadFormat = 20844;
constexpr int32_t kPeriodicCalls = 4;

std::atomic<int32_t> g_channel{-1};   // read by the engine's feeder thread
AuditionSegment g_segment{};
int32_t g_pair_restore = -1;          // 1: pair 0/1 mono again after, 0: stereo again
void* g_slice_player = nullptr;
bool g_scrubbing_arrangement = false;

// With no audio system this answers true, so that the callers leave the driver alone.
bool keeps_driver() { return audio_system == nullptr || audio_system->keepDriverRunning; }

// Steps shared by audition and scrub: refused while recording or for a file the engine
// cannot play; else the format.
bool playable(AudioFileRecord* file, AudioFileFormat* format)
{
    if (audio_system_links.recording_active()) {
        show_audio_text(kTextRecording);
        return false;
    }
    // The channel counts are looked at only after the format was read; files with 1 or 2 channels
    // pass.
    if (!audio_system_links.read_file_format(file, format) || format->channels > 2 || format->channels < 1) {
        audio_system_links.show_warning(audio_links.audio_text(kTextBadFormat));
        return false;
    }
    return true;
}

void fill_segment(AudioFileRecord* file, const AudioFileFormat& format, int32_t start, int32_t length, int32_t loop)
{
    g_segment = AuditionSegment{file, format.channels, start, length, loop, audio_system_links.is_aiff_file(file), 0, 0, 0};
}

bool prepare(AudioFileRecord* file, int32_t start, int32_t length, int32_t loop, bool slices)
{
    AudioSystemLinks& l = audio_system_links;
    if (audio_system == nullptr || !audio_system->engineOpen) return false;
    // Refusing lengths below 1 also protects the play loop, which takes a remainder by the length.
    if (l.midi_running() || length < 1) return false;
    AudioFileFormat format{};
    if (!playable(file, &format)) return false;
    const bool stereo = format.channels == 2;
    // The pair is switched only when the file differs from it. A stereo file on a mono pair stores
    // 1, and finish then makes the pair mono; a mono file on a stereo pair stores 0 and gets
    // stereo back.
    if (is_channel_stereo(0) != stereo) {
        set_channel_stereo(0, stereo);
        g_pair_restore = stereo ? 1 : 0;
    }
    // The slice player is used only when the request covers the whole file; a shorter part plays
    // as a plain segment.
    if (slices && l.is_loop_slice_file(file) && length >= format.length) g_slice_player = l.make_slice_player(file);
    l.mixer_audition(true);
    l.all_monitoring_off();
    audio_engine.SM_stop();
    fill_segment(file, format, start, length, loop);
    // Stored after the segment and slice player are set up, because the feeder thread uses them as
    // soon as the channel matches.
    g_channel.store(0);
    if (!keeps_driver()) audio_engine.SM_resumeDRAVDriver();
    audio_engine.SM_posit(static_cast<uint32_t>(std::max(start, 0)));
    audio_engine.SM_locateParamFeeder(start);
    l.plugins_audio_started();
    for (int32_t i = 0; i < kPeriodicCalls; ++i) audio_engine.SM_periodic();
    audio_engine.SM_start();
    return true;
}

void finish()
{
    AudioSystemLinks& l = audio_system_links;
    // Cleared first, so that new feeder calls get nothing while the rest is taken down.
    g_channel.store(-1);
    l.restore_monitoring();
    audio_engine.SM_stop();
    if (audio_system != nullptr) audio_system->relocateNeeded = true;
    l.mixer_audition(false);
    l.plugins_audio_stopped();
    if (g_pair_restore >= 0) set_channel_stereo(0, g_pair_restore == 0);
    g_pair_restore = -1;
    // Freed only after the engine has stopped, since the feeder draws on it during playback.
    if (g_slice_player != nullptr) l.free_slice_player(g_slice_player);
    g_slice_player = nullptr;
    device_registry_links.audio_player_resume(kAudioSystemKey);
    if (!keeps_driver()) audio_engine.SM_suspendDRAVDriver();
}

// The mouse loop of scrubbing: while a button is held, the mapped position goes to the scrub
// player. Answers the last position reported, -1 when none was.
int32_t scrub_loop(const ScrubRequest& request, bool arrangement)
{
    AudioSystemLinks& l = audio_system_links;
    int32_t last = -1;
    while (l.mouse_buttons() != 0) {
        const int32_t x = l.mouse_x();
        // The arrangement's mapping gives ticks, which become samples here; a file's mapping is
        // used as samples directly. A missing mapping gives 0.
        const int32_t time = arrangement ? (request.view != nullptr ? ticks_to_samples_now(request.view(x)) : 0)
                                         : (request.time != nullptr ? request.time(x) : 0);
        const int32_t reached = audio_engine.SM_scrubFeedSetTime(time);
        // The caller hears of a position only when it changes, and negative answers are passed
        // over.
        if (reached >= 0 && reached != last) {
            last = reached;
            if (request.position != nullptr) request.position(reached);
        }
        if (!l.pump_messages()) break;
        l.sleep_ms(1);
    }
    return last;
}

int32_t scrub(const ScrubRequest& request, bool arrangement)
{
    AudioSystemLinks& l = audio_system_links;
    if (audio_system == nullptr || !audio_system->engineOpen) return 0;
    AudioFileFormat format{};
    if (!arrangement) {
        // An arrangement scrub has no file whose format could be checked, so recording is the one
        // thing that refuses it here.
        if (!playable(request.file, &format)) return 0;
    } else if (l.recording_active()) {
        show_audio_text(kTextRecording);
        return 0;
    }
    device_registry_links.audio_player_suspend(kAudioSystemKey);
    g_channel.store(std::max<int32_t>(request.channel, 0));
    if (!arrangement) fill_segment(request.file, format, 0, format.length, 0);
    if (!keeps_driver()) audio_engine.SM_resumeDRAVDriver();
    g_scrubbing_arrangement = arrangement;
    int32_t last = -1;
    const bool started = audio_engine.SM_scrubFeedStart(g_channel.load(), request.argument, l.sample_feeder) != 0;
    if (started) last = scrub_loop(request, arrangement);
    // From here on the steps also run when the engine refused to start, so that driver, channel
    // and player are put back either way.
    g_channel.store(-1);
    if (started) audio_engine.SM_scrubFeedEnd();
    if (!keeps_driver()) audio_engine.SM_suspendDRAVDriver();
    audio_system->relocateNeeded = true;
    device_registry_links.audio_player_resume(kAudioSystemKey);
    g_scrubbing_arrangement = false;
    // The song moves to where the scrub ended, but only if a position was reported at all.
    if (arrangement && last >= 0) l.goto_position(samples_to_ticks(last, static_cast<int32_t>(audio_system->rate)));
    return started ? 1 : 0;
}

} // namespace

int32_t audition_play(const AuditionRequest* request)
{
    if (request == nullptr) return 0;
    const int32_t loop = request->loop != 0 ? request->length : 0;
    // An explicit loop length wins over looping the whole request: with length 44100 and loop set,
    // a loop length of 11025 is used, while 0 gives 44100.
    if (!prepare(request->file, request->start, request->length, request->loopLength > 0 ? request->loopLength : loop, true))
        return 0;
    AudioSystemLinks& l = audio_system_links;
    const bool initiallyHeld = l.mouse_buttons() != 0;
    int32_t last = -1;
    for (;;) {
        const bool held = l.mouse_buttons() != 0;
        // With a wait mode, playback lasts while a button is held. Without one, a press ends it,
        // provided no button was down at the start.
        if (request->waitMode != 0 ? !held : (held && !initiallyHeld)) break;
        int32_t position = audio_engine.SM_get_samplepos();
        if (request->loop == 0) {
            if (position >= request->start + request->length) break;
        } else if (position >= request->start) {
            // The engine's position keeps growing while looping and is folded back for display:
            // start 1000, length 500 and position 2200 give 1000 + 1200 % 500 = 1200.
            position = request->start + (position - request->start) % request->length;
        }
        if (position >= 0 && position != last) {
            last = position;
            if (request->position != nullptr) request->position(position);
        }
        if (!l.pump_messages()) break;
        l.sleep_ms(1);
    }
    finish();
    return 1;
}

int16_t preview_file_record(AudioFileRecord* file, int32_t start, int32_t length)
{
    // On success the engine is left playing, and the caller must end it with stop_file_preview.
    return prepare(file, start, length, 0, false) ? 1 : 0;
}

void stop_file_preview()
{
    // With no channel in use there is nothing to end, so repeated calls do nothing.
    if (g_channel.load() < 0) return;
    finish();
}

AuditionSegment* audition_feed(int32_t position, int32_t end, int32_t channel)
{
    // The test for negative channels keeps a request for -1 from matching the idle value.
    if (channel < 0 || channel != g_channel.load()) return nullptr;
    if (g_slice_player != nullptr) return audio_system_links.slice_player_feed(g_slice_player, position, end);
    AuditionSegment& s = g_segment;
    const int32_t n = s.length;
    if (position < s.start || (position >= s.start + n && s.loopLength == 0)) return nullptr;
    int32_t offset = position - s.start;
    if (s.loopLength > 0) offset %= s.loopLength;
    // A loop longer than the segment leaves a gap: with length 500 and loop length 800, offset 600
    // has no data.
    if (n - offset <= 0) return nullptr;
    s.position = position;
    // One call delivers at most up to the segment's end. Start 1000, length and loop 500, position
    // 2200 and end 2600 give offset 200, count 300 and file offset 1200; the remaining 100 need
    // another call.
    s.count = std::min(n - offset, end - position);
    s.fileOffset = offset + s.start;
    audio_system_links.prepare_segment(&s);
    // This is the one shared segment, overwritten by the next call, so its contents must be used
    // before then.
    return &s;
}

int32_t scrub_file(const ScrubRequest& request) { return scrub(request, false); }
int32_t scrub_arrangement(const ScrubRequest& request) { return scrub(request, true); }
// True during scrubbing as well as audition; the parameter feeder uses it to hold back level and
// pan.
bool audition_channel_set() { return g_channel.load() >= 0; }
int32_t audition_channel() { return g_channel.load(); }
