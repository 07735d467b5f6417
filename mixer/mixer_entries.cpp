/*
 * Carries requests from the audio system and the operator graph to the one mixer device, and keeps
 * the mixer windows' positions in the registry. install_mixer_links writes the entries into the
 * link tables, so callers reach the mixer through function pointers. The shared pointer
 * mixer_device is tested at call time, since the links may be used before create_audio_mixer or
 * after forget_audio_mixer. The positions array is read by a start-up hook and written back by a
 * shut-down hook.
 */
#include "mixer/mixer_entries.h"

#include "mixer/dx_filters.h"
#include "mixer/filter_dialog.h"
#include "mixer/operator_views.h"

#include <new>
#include "audio/audio_links.h"
#include "audio/system/audio_open.h"
#include "audio/audio_system_links.h"
#include "audio/tracks/channel_bit_set.h"
#include "audio/system/host_busses.h"
#include "audio/recording/recording.h"
#include "devices/studio.h"
#include "framework/core/archive.h"
#include "framework/core/array.h"
#include "framework/core/dependencies.h"
#include "framework/core/memory_stream.h"
#include "framework/core/path.h"
#include "framework/core/registry.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/geometry/rect.h"
#include "framework/ui/windows/desktop.h"
#include "mixer/effect_host.h"
#include "mixer/mixer_device.h"
#include "mixer/operator_container.h"
#include "mixer/operator_graph_calls.h"

namespace {

constexpr int32_t kStudioFlags = 1;
constexpr int32_t kCurrentUser = 1;
constexpr const char* kPositionsKey = "Software\\Korvanell\\Lumora ORB\\Window Positions";

// Shared by the mixer windows and the registry hooks. These corners stay in force when no stored
// value can be read.
UPoint positions[kWindowPositions] = {UPoint(100, 100), UPoint(100, 100), UPoint(100, 100)};

ORBChannel* mixer_channel(int32_t channel)
{
    return mixer_device != nullptr ? mixer_device->channel(channel) : nullptr;
}

}  // namespace

// May be called again: an existing device is kept and reset, not replaced. If the allocation
// fails, the device steps are skipped but the operator graph is still built.
void create_audio_mixer()
{
    if (mixer_device == nullptr) {
        mixer_device = new (std::nothrow) ORBMixerDevice(ORBMixerDevice::kAudioChannels);
        if (mixer_device != nullptr) {
            // The busses must exist before addDevice, because that call may connect the device at
            // once.
            if (host_busses == nullptr) make_host_busses();
            // The studio takes over the reference and connects a device at once while running.
            PStudio::instance().addDevice(mixer_device, kStudioFlags);
        }
    }
    if (mixer_device != nullptr) {
        // Covers a device that was already there while the busses were not.
        if (host_busses == nullptr) make_host_busses();
        mixer_device->reset();
    }
    build_operator_graph();
}

// Clears the pointer without a release, since the studio holds the reference.
void forget_audio_mixer() { mixer_device = nullptr; }

// Clears the record switches, unloads the effects and resets the busses before the device itself,
// so its reset runs with those already in their starting state.
void reset_audio_mixer()
{
    if (mixer_device == nullptr) return;
    record_state.enabled.clearAll();
    if (effect_host != nullptr) effect_host->unloadAll(true);
    if (host_busses != nullptr) host_busses->reset();
    mixer_device->reset();
}

void open_channel_mixer(int32_t channels)
{
    if (mixer_device == nullptr) return;
    // The count is set first, so the window opens on the new number of channels.
    mixer_device->setAudioChannelCount(channels);
    mixer_device->openEditor(kChannelMixerWindow);
}

void open_send_effects_window()
{
    if (mixer_device != nullptr) mixer_device->openEditor(kSendEffectsWindow);
}

void open_performance_window()
{
    if (mixer_device != nullptr) mixer_device->openEditor(kPerformanceWindow);
}

void open_input_window()
{
    if (mixer_device != nullptr) mixer_device->openEditor(kInputWindow);
}

void open_mixer_window_1006()
{
    if (mixer_device != nullptr) mixer_device->openEditor(1006);
}

void close_channel_insert_windows(int32_t channel)
{
    if (mixer_device == nullptr) return;
    for (int32_t i = 0; i < mixer_device->getChannelCount(); ++i)
        if (channel < 0 || i == channel) mixer_device->channel(i)->closeInsertWindow();
}

void apply_mixer_busses()
{
    if (mixer_device == nullptr) return;
    mixer_device->refreshChannels();
    mixer_device->applyBusses();
}

void refresh_mixer_channel(int32_t channel)
{
    ORBChannel* ch = mixer_channel(channel);
    if (ch == nullptr || effect_host == nullptr) return;
    ch->refreshInsertState();
    // Takes the switch from the plug-in in insert slot 0; the other slots' switches are not
    // touched here.
    ch->valueOf(kInsertOnId)->setValue(effect_host->isEffectActive(effect_host->insertEffect(channel, 0)) ? 1 : 0);
}

void set_audio_channel_count_and_apply(int32_t channels)
{
    if (mixer_device == nullptr) return;
    mixer_device->setAudioChannelCount(channels);
    apply_mixer_busses();
}

// Channel ^ 1 is the partner: 6 gives 7 and 7 gives 6, so either half may be named. In stereo the
// even channel goes to 0 and the odd one to 0x7FFF; otherwise both go to the middle, 0x4000.
void set_stereo_pair_pan(int32_t channel, int16_t stereo)
{
    ORBChannel* first = mixer_channel(channel);
    ORBChannel* second = mixer_channel(channel ^ 1);
    auto pan = [stereo](ORBChannel* c) { return stereo != 0 ? ((c->getNumber() & 1) == 0 ? 0 : 0x7FFF) : 0x4000; };
    if (first != nullptr) first->setParameterValue(kPanId, pan(first));
    if (second != nullptr) second->setParameterValue(kPanId, pan(second));
}

void reset_stereo_pair_engine(int32_t channel)
{
    if (mixer_device == nullptr) return;
    // The stereo state is asked of the even channel, so 7 is looked up as 6.
    const bool stereo = is_channel_stereo(channel & ~1);
    mixer_device->resetChannelEngine(channel, stereo);
    if (stereo) mixer_device->resetChannelEngine(channel ^ 1, stereo);
}

// Naming the even half of a stereo pair sends both channels: 6 sends 6, then 7. Naming 7 sends 7
// alone.
void refresh_stereo_pair(int32_t channel)
{
    ORBChannel* c = mixer_channel(channel);
    if (c == nullptr) return;
    c->sendAll();
    if (is_channel_stereo(channel & ~1) && (channel & 1) == 0)
        if (ORBChannel* odd = mixer_channel(channel + 1)) odd->sendAll();
}

void sync_mixer_stereo_channels()
{
    if (mixer_device == nullptr) return;
    for (int32_t i = 0; i < mixer_device->getChannelCount(); ++i) {
        ORBChannel* c = mixer_device->channel(i);
        const bool stereo = is_channel_stereo(i & ~1);
        // Channels that already agree are skipped, so their EQ windows stay open.
        if (c->isStereo() == stereo) continue;
        // Closed before the switch, so no EQ window stays open across a change between mono and
        // stereo.
        c->closeEqWindow();
        c->setStereo(stereo);
    }
    mixer_device->mixerSets().refreshFolderSizes();
    if (gDependencies != nullptr) gDependencies->notify(mixer_device, 1);
}

void set_bus_volume_value(int32_t bus, int32_t value)
{
    if (mixer_device == nullptr) return;
    // The bus levels have consecutive tags, so bus 2 is kBusLevelId + 2. A tag without a parameter
    // changes nothing.
    if (UValue* level = mixer_device->getParameter(kBusLevelId + bus)) level->setValue(value);
}

// Gives a reference into the shared array, so writing to it changes what is saved at shut-down. An
// index out of range falls back to the first position.
UPoint& mixer_window_position(int32_t which) { return positions[which >= 0 && which < kWindowPositions ? which : 0]; }

bool read_window_positions(const uint8_t* bytes, int32_t size)
{
    if (bytes == nullptr || size <= 0) return false;
    FMemoryStream stream(const_cast<uint8_t*>(bytes), size);
    FArchive archive(stream, false);
    CmObject* root = archive.readRoot("CmArray");
    if (root == nullptr) return false;
    // Positions are collected here first, so an entry of the wrong type halfway through leaves the
    // current ones untouched.
    UPoint read[kWindowPositions];
    auto* list = root->isKindOf("CmArray") ? static_cast<CmArray*>(root) : nullptr;
    bool ok = list != nullptr && list->count() == kWindowPositions;
    for (int32_t i = 0; ok && i < kWindowPositions; ++i) {
        CmObject* p = list->at(i);
        ok = p != nullptr && p->isKindOf("UPoint");
        if (ok) read[i] = *static_cast<UPoint*>(p);
    }
    // The objects read are given back on success and failure alike; the points needed have been
    // copied by now.
    CmContainer::releaseRead({root});
    if (!ok) return false;
    const URect* screen = gDesktop != nullptr ? &gDesktop->getScreenRect() : nullptr;
    // Without a desktop there is no screen to test against, and the positions are taken as stored.
    for (int32_t i = 0; i < kWindowPositions; ++i)
        positions[i] = screen != nullptr && !screen->contains(read[i]) ? UPoint(100, 100) : read[i];
    return true;
}

std::vector<uint8_t> write_window_positions()
{
    CmArray list(kWindowPositions, 0);
    // The list owns the copies made below, so they go away with it on each return path.
    list.setOwnsObjects(true);
    for (const UPoint& p : positions) list.add(new UPoint(p));
    FMemoryStream stream;
    FArchive archive(stream, true);
    // An empty result means failure; save_mixer_window_positions then skips the write and the
    // stored value stays.
    if (!archive.writeRoot(&list)) return {};
    return std::vector<uint8_t>(stream.data(), stream.data() + stream.tell());
}

bool load_mixer_window_positions()
{
    FRegistry registry;
    FNPath path(kPositionsKey, FNPath::kFolder);
    std::vector<uint8_t> bytes(4096);
    const int32_t size = registry.readBinary(kCurrentUser, &path, bytes.data(), int32_t(bytes.size()));
    // The answer is not needed: a value that can't be read leaves the positions as they were.
    if (size > 0) read_window_positions(bytes.data(), size);
    return true;
}

bool save_mixer_window_positions()
{
    FRegistry registry;
    FNPath path(kPositionsKey, FNPath::kFolder);
    const std::vector<uint8_t> bytes = write_window_positions();
    if (!bytes.empty()) registry.writeBinary(kCurrentUser, &path, bytes.data(), int32_t(bytes.size()));
    return true;
}

namespace {

// The positions array stands earlier in this file, so it is constructed before these two objects.
FInitializer gPositionsLoader(&load_mixer_window_positions, "ORBMixerDevice", nullptr);
FTerminator gPositionsSaver(&save_mixer_window_positions, "ORBMixerDevice");

}  // namespace

void install_mixer_links()
{
    audio_links.reset_audio_mixer = &reset_audio_mixer;
    audio_links.set_stereo_pair_pan = &set_stereo_pair_pan;
    audio_links.sync_mixer_stereo_channels = &sync_mixer_stereo_channels;
    AudioSystemLinks& l = audio_system_links;
    // The count passed in is ignored; create_audio_mixer uses the device's own constant.
    l.make_mixer = [](int32_t) { create_audio_mixer(); };
    l.refresh_mixer = &apply_mixer_busses;
    l.update_mixer = &apply_mixer_busses;
    l.set_mixer_channel_count = &set_audio_channel_count_and_apply;
    l.plugin_filter_dialog = [] { dx_open_filter_dialog(dx_filter_list()); };
    l.operator_window = [] { open_operator_window(); };
    operator_graph_calls.redraw_operator_window = &invalidate_operator_window;
    // The plug-in instruments' group channels come and go as mixer channels.
    OperatorGraphCalls& g = operator_graph_calls;
    g.insert_mixer_channel = [](int32_t position) {
        if (mixer_device != nullptr) mixer_device->insertChannel(position);
    };
    g.remove_mixer_channel = [](int32_t position) {
        // For a position without a channel, removeChannel gets null and returns at once.
        if (mixer_device != nullptr) mixer_device->removeChannel(mixer_device->channel(position));
    };
    g.refresh_mixer_channel = [](int32_t position) {
        if (ORBChannel* c = mixer_channel(position)) c->sendAll();
    };
    // The command number is the window number itself and goes to openEditor unchanged.
    g.mixer_command = [](int32_t command) {
        if (mixer_device != nullptr) mixer_device->openEditor(command);
    };
}
