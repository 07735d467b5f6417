#include "mixer/effect_host_links.h"

#include "audio/audio_system_links.h"
#include "mixer/effect_host.h"
#include "mixer/operator_container.h"
#include "mixer/song_chunk_peers.h"

namespace {

// An automation event of the audio timer: kinds 0 and 1 a send or master effect (index the
// effect index 0..5), kind 2 a channel insert (slot the channel, index the insert slot);
// parameter -1 (0 for inserts) is the program.
void apply_timed_plugin_event(int32_t kind, int32_t slot, int32_t index, int32_t parameter, int32_t value)
{
    ANEffectHost* host = effect_host;
    if (host == nullptr) return;
    if (kind == 0 || kind == 1) {
        if (parameter < 0)
            host->automateEffectProgram(value, index);
        else
            host->automateEffectParameter(value, index, parameter);
    } else if (kind == 2) {
        if (parameter > 0)
            host->automateInsertParameter(index, value, slot, parameter - 1);
        else
            host->automateInsertProgram(index, value, slot);
    }
}

}  // namespace

void install_effect_host_links()
{
    install_song_chunk_peers();
    AudioSystemLinks& l = audio_system_links;
    l.plugins_periodic = [] {
        if (effect_host != nullptr) effect_host->idle();
        if (operator_container != nullptr) operator_container->prepareIfStale();
    };
    l.plugins_suspend = [] {
        if (effect_host != nullptr) effect_host->beginRateChange();
    };
    l.plugins_resume = [] {
        if (effect_host != nullptr) effect_host->applyRateAndBlock(false);
    };
    l.plugins_drop_channels = [](int32_t from) {
        if (effect_host != nullptr) effect_host->unloadInserts(from, 32);
    };
    l.plugins_stereo_changed = [](int32_t first) {
        if (effect_host == nullptr) return;
        effect_host->restartInsert(first);
        effect_host->restartInsert(first + 1);
    };
    l.plugins_rate_changed = [](double) {
        if (effect_host != nullptr) effect_host->applySampleRate();
    };
    l.apply_timed_plugin_event = apply_timed_plugin_event;
}
