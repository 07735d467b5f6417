/*
 * Queues metronome clicks in the engine ahead of time, by sample position. Each call of the
 * installed hook ends in AClickGenerator::hook, which works on the count-in while the shared time
 * record says the sequencer stands, and on the song's beats once it runs. Both start with a batch
 * of up to 8 clicks and then add one per call. The count-in hands over to the song's clicks itself
 * when its bars are used up, and stop clears both states so that the next call starts afresh.
 */
#include "audio/system/click_generator.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "audio/system/audio_engine_calls.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/system/service_hooks.h"
#include "realtime/keld32/time_record.h"
#include "sequencer/locate_cycle.h"
#include "song/time/tempo_map.h"

namespace {

using ClickHook = int32_t (*)(uint8_t note);

constexpr int32_t kClickSoundSize = 6144;
constexpr int32_t kMostQueued = 8;
// A whole note of 1536 ticks divided by the denominator, rounded to the nearest tick: 8 gives 192
// and 7 gives 219. Entry 0 stands in as a quarter note.
constexpr int32_t kBeatTable[17] = {384, 1536, 768, 512, 384, 307, 256, 219, 192, 171, 154, 140, 128, 118, 110, 102, 96};

AClickGenerator* g_click = nullptr;
ClickHook g_previous_click = nullptr;
bool g_click_installed = false;

double nanoseconds_of_tick(const TmTimeRecord& r)
{
    return (static_cast<double>(r.currentMs) + audio_system_links.audio_offset_ms()) * 1000000.0;
}

// The first signature record of the tempo map, which may be the map's first record itself; null
// without a map or without a signature.
const TempoMapRecord* first_signature()
{
    const TempoMapRecord* map = current_tempo_map();
    if (map == nullptr) return nullptr;
    return map->kind == kMapSignature ? map : next_map_record(map, kMapSignature);
}

double rate_now() { return audio_system != nullptr ? audio_system->rate : kAudioDefaultRate; }

} // namespace

int32_t click_interval_for(int32_t denominator)
{
    return denominator >= 0 && denominator <= 16 ? kBeatTable[denominator] : kTicksPerQuarter;
}

AClickGenerator::AClickGenerator(double rate) : record_(time_record()), converter_(rate)
{
    ready_ = audio_engine.SM_makeClick(nullptr, nullptr, kClickSoundSize, kClickSoundSize) != 0;
}

void AClickGenerator::hook()
{
    if (!ready_) return;
    if (record_.running == 0) {
        precountStep();
        return;
    }
    // The first call after the start fills the queue; the rate is taken over before that because
    // the click positions are computed with it.
    if (!playing_) {
        converter_.setSampleRate(rate_now());
        playing_ = true;
        startSongClicks();
        return;
    }
    queueSongClick();
}

void AClickGenerator::startPrecount()
{
    const int32_t tempo = record_.tempo > 0 ? record_.tempo : kDefaultTempo;
    const int32_t clickTicks = record_.countInTicksPerBeat > 0 ? record_.countInTicksPerBeat : kTicksPerQuarter;
    // Tempo is in thousandths of a beat per minute: at 44100 Hz, tempo 120000 and 384 ticks per
    // click the interval is 44100 * 60000 / 120000 = 22050 samples.
    precountInterval_ = static_cast<int32_t>(std::lround(rate_now() * 60000.0 / tempo * clickTicks / kTicksPerQuarter));
    // One bar too many and a beat count of 1 make the first step roll over at once into a
    // downbeat. With 2 bars of 4 the counts go from 3 and 1 to 2 and 4, eight clicks follow, and
    // the ninth step ends the count-in.
    precountBarsLeft_ = record_.countInBarsLeft + 1;
    precountBeatsPerBar_ = record_.countInNumerator > 0 ? record_.countInNumerator : 4;
    precountBeat_ = 1;
    nextPrecountSample_ = static_cast<int32_t>(audio_engine.SM_samplePosAtNanoSeconds(nanoseconds_of_tick(record_)));
    // Has to be set before the loop, because precountStep calls startPrecount again while it is
    // false.
    precount_ = true;
    const int32_t clicks = std::min(record_.countInBarsLeft * precountBeatsPerBar_, kMostQueued);
    for (int32_t i = 0; i < clicks && precount_; ++i) precountStep();
}

void AClickGenerator::precountStep()
{
    if (!precount_) {
        // A precount that ran out has handed over to the song's clicks until the next stop.
        if (record_.clickOn != 0 && !playing_) startPrecount();
        return;
    }
    int32_t sound = 1;
    if (--precountBeat_ <= 0) {
        if (--precountBarsLeft_ <= 0) {
            playing_ = true;
            // The bar count is below zero here when the record held a negative number of count-in
            // bars; then no song clicks are queued.
            if (precountBarsLeft_ == 0) startSongClicks();
            precount_ = false;
            return;
        }
        precountBeat_ = precountBeatsPerBar_;
        sound = 0;
    }
    audio_engine.SM_clickInStop(sound, nextPrecountSample_);
    nextPrecountSample_ += precountInterval_;
}

void AClickGenerator::startSongClicks()
{
    cursor_ = first_signature();
    beatsPerBar_ = record_.numerator > 0 ? record_.numerator : 4;
    // When all beats of the bar are left the position is on a downbeat, and the count of 1 makes
    // the first queued click the accented one.
    beat_ = record_.barBeatsLeft == beatsPerBar_ ? 1 : record_.barBeatsLeft + 1;
    clickInterval_ = record_.ticksPerBeat > 0 ? record_.ticksPerBeat : kTicksPerQuarter;
    nextTick_ = record_.position;
    int16_t cycles = 0;
    int32_t length = 0;
    get_cycle_info(&cycles, &length, nullptr);
    // Samples of the cycle passes already played. Ticks jump back at each pass while the engine's
    // sample position runs on, so every song click adds this offset.
    cycleOffset_ = cycles * length;
    for (int32_t i = 0; i < kMostQueued; ++i) queueSongClick();
}

// Moves the signature cursor over the records at or before a tick, taking each signature.
void AClickGenerator::takeSignatures(int32_t upTo)
{
    while (cursor_ != nullptr && cursor_->position <= upTo) {
        const auto v = static_cast<uint16_t>(signature_value(cursor_));
        const int32_t numerator = v >> 8;
        // The beat count restarts with the new numerator, so the bar is counted from the
        // signature's own position.
        if (numerator > 0) beatsPerBar_ = beat_ = numerator;
        clickInterval_ = click_interval_for(v & 0x7F);
        cursor_ = next_map_record(cursor_, kMapSignature);
    }
}

void AClickGenerator::queueSongClick()
{
    int32_t sound = 1;
    if (--beat_ <= 0) {
        beat_ = beatsPerBar_;
        sound = 0;
    }
    // Multiplied in 64 bits and capped below, since ticks beyond about 53.6 million would overflow
    // 32 bits.
    const int64_t subticks = int64_t{nextTick_} * 40;
    audio_engine.SM_click(sound, converter_.positionToSamples(static_cast<int32_t>(std::min<int64_t>(subticks, 0x7FFFFFFF))) +
                                     cycleOffset_);
    // Taken after the click is queued and before the step, so a signature at this tick already
    // sets the distance to the next click.
    takeSignatures(nextTick_);
    const int32_t previous = nextTick_;
    nextTick_ += clickInterval_;
    const int32_t left = record_.leftLocator, right = record_.rightLocator;
    // Wraps only when this step crosses the right locator; a position already beyond it plays on.
    // With locators 1536 and 3072, a step from 2688 to 3072 lands on 1536.
    if (record_.cycleOn != 0 && right > left && previous < right && nextTick_ >= right) {
        nextTick_ = left + (nextTick_ - left) % (right - left);
        int32_t length = 0;
        get_cycle_info(nullptr, &length, nullptr);
        cycleOffset_ += length;
        // The cursor moves forward only, so after the jump back it has to start from the first
        // signature again.
        cursor_ = first_signature();
        takeSignatures(nextTick_);
        // Comes last because takeSignatures sets the count to the numerator; 1 makes the click
        // after the jump a downbeat.
        beat_ = 1;
    }
}

void AClickGenerator::stop()
{
    audio_engine.SM_click(-1, 0);
    audio_engine.SM_clickInStop(-1, 0);
    playing_ = false;
    precount_ = false;
}

int32_t click_tick(uint8_t note)
{
    if (g_click != nullptr) g_click->hook();
    (void)note;
    return 1;
}

void create_click_generator()
{
    // A second installation would save click_tick itself as the previous hook, and freeing could
    // then never bring the real one back.
    if (g_click != nullptr) return;
    g_click = new (std::nothrow) AClickGenerator(rate_now());
    if (g_click == nullptr) return;
    g_previous_click = reinterpret_cast<ClickHook>(
        swap_service_hook(kClickHookSlot, reinterpret_cast<void*>(&click_tick), &g_click_installed));
}

void free_click_generator()
{
    if (g_click_installed) {
        // The old hook goes back before the object is deleted, so later ticks no longer arrive
        // here. The local flag only takes the call's result.
        bool swapped = false;
        swap_service_hook(kClickHookSlot, reinterpret_cast<void*>(g_previous_click), &swapped);
        g_click_installed = false;
    }
    g_previous_click = nullptr;
    delete g_click;
    g_click = nullptr;
}

AClickGenerator* click_generator() { return g_click; }

void set_click_switch(int32_t value)
{
    // Stored before the stop, as precountStep would otherwise find the click still on and start a
    // new count-in.
    time_record().clickOn = static_cast<int16_t>(value);
    if (value == 0 && g_click != nullptr) g_click->stop();
}

void stop_click_if_playing()
{
    if (g_click != nullptr && (g_click->playing() || g_click->precounting())) g_click->stop();
}
