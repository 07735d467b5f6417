/*
 * Lets the audio song chunks reach the mixer and the plug-in host through the AudioChunkPeers
 * interface. The adapter keeps no state: its calls look at mixer_device or effect_host anew, so
 * the mixer may appear after installation. Channel calls have an answer ready for a missing mixer.
 * Plug-in calls work on a handle from slotPlugin, an ANEffect seen as an opaque pointer, and most
 * expect the host that gave it to be still there.
 */
#include "mixer/song_chunk_peers.h"

#include <cstring>

#include "audio/tracks/song_chunks.h"
#include "framework/core/archive.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/values/value.h"
#include "framework/ui/views/view.h"
#include "mixer/effect_host.h"
#include "mixer/loaded_plugin.h"
#include "mixer/mixer_channel.h"
#include "mixer/mixer_device.h"
#include "mixer/mixer_entries.h"
#include "plugins/kit/orb_protocol.h"

namespace {

ANEffect* fx(void* p) { return static_cast<ANEffect*>(p); }

class MixerChunkPeers final : public AudioChunkPeers {
public:
    int32_t mixerChannelCount() override { return mixer_device != nullptr ? mixer_device->getChannelCount() : 0; }
    bool channelExists(int32_t c) override { return mixer_device != nullptr && mixer_device->channel(c) != nullptr; }
    // The peers' order is channel then parameter, the mixer's is parameter then channel. On false,
    // value is left untouched.
    bool parameter(int32_t c, int32_t id, double* value) override
    {
        UValue* v = mixer_device != nullptr ? mixer_device->channelParameter(id, c, 0) : nullptr;
        if (v == nullptr) return false;
        *value = v->getNormalized();
        return true;
    }
    void setParameter(int32_t c, int32_t id, double value) override
    {
        UValue* v = mixer_device != nullptr ? mixer_device->channelParameter(id, c, 0) : nullptr;
        if (v == nullptr) return;
        // The normalized value goes in first so that getValue can give it back in the parameter's
        // own units for setValueByUser; the other way round would submit the old value.
        v->setNormalized(static_cast<float>(value));
        v->setValueByUser(v->getValue());
    }
    // Without a mixer the three outputs keep what the caller put in them, so they need starting
    // values.
    void eqWindow(int32_t c, int32_t* x, int32_t* y, int32_t* bands) override
    {
        if (mixer_device == nullptr) return;
        UPoint at;
        mixer_device->channelWindowRect(c, at, *bands);
        *x = at.getX();
        *y = at.getY();
    }
    void setEqWindow(int32_t c, int32_t x, int32_t y, int32_t bands) override
    {
        if (mixer_device == nullptr) return;
        UPoint at(x, y);
        // Zero or a negative number keeps the bands the channel has: the present rectangle is read
        // only to fill bands, and old is dropped. A call with x 100, y 50 and bands 0 on a channel
        // showing 4 moves the window to (100, 50) and keeps 4.
        if (bands <= 0) {
            UPoint old;
            mixer_device->channelWindowRect(c, old, bands);
        }
        mixer_device->setChannelWindowRect(c, at, bands);
    }
    bool stereoLink(int32_t c) override
    {
        ORBChannel* ch = mixer_device != nullptr ? mixer_device->channel(c) : nullptr;
        return ch != nullptr && ch->isStereo();
    }
    void setStereoLink(int32_t c, bool on) override
    {
        if (ORBChannel* ch = mixer_device != nullptr ? mixer_device->channel(c) : nullptr) ch->setStereo(on);
    }
    std::string channelName(int32_t c) override
    {
        char name[64] = {};
        if (mixer_device != nullptr) mixer_device->channelName(c, name, sizeof name);
        return name;
    }
    void setChannelName(int32_t c, const char* name) override
    {
        if (mixer_device != nullptr) mixer_device->setChannelName(c, name);
    }
    void updateMixer() override
    {
        apply_mixer_busses();
    }
    void refreshBusses() override
    {
        if (mixer_device != nullptr) mixer_device->applyBusses();
    }
    bool writeMixerSets(FArchive& archive) override
    {
        // Without a mixer nothing is written and the answer is still true, whereas readMixerSets
        // answers false in that case.
        return mixer_device == nullptr || mixer_device->mixerSets().write(archive);
    }
    bool readMixerSets(FArchive& archive) override
    {
        return mixer_device != nullptr && mixer_device->mixerSets().read(archive);
    }
    bool writeChannel(FArchive& archive, int32_t c) override
    {
        ORBChannel* ch = mixer_device != nullptr ? mixer_device->channel(c) : nullptr;
        return ch != nullptr && ch->write(archive);
    }
    bool readChannel(FArchive& archive, int32_t c) override
    {
        ORBChannel* ch = mixer_device != nullptr ? mixer_device->channel(c) : nullptr;
        return ch != nullptr && ch->read(archive);
    }
    void flushDeferred() override { flush_deferred_changes(); }
    int32_t installInsert(int32_t c, int32_t slot, int32_t key) override
    {
        return mixer_device != nullptr ? mixer_device->installEffect(kInsertSlot, c, slot, key) : 0;
    }
    void setInsertOn(int32_t c, int32_t slot, bool on) override
    {
        if (mixer_device != nullptr) mixer_device->setEffectOn(kInsertSlot, c, slot, on);
    }

    int32_t findPlugin(const char* name) override
    {
        return effect_host != nullptr ? effect_host->findScannedPlugin(name) : -1;
    }
    int32_t loadIntoSlot(int32_t kind, int32_t index, int32_t key) override
    {
        // The host's second argument is fixed at -1, as this call carries no channel;
        // installInsert is the call that passes one.
        return effect_host != nullptr ? effect_host->loadIntoSlot(kind, -1, index, key) : 0;
    }
    Plugin slotPlugin(int32_t kind, int32_t c, int32_t index) override
    {
        if (effect_host == nullptr) return nullptr;
        // Only an insert is found by channel; the other kinds ignore c, and an unknown kind gives
        // a null handle.
        switch (kind) {
        case kSendSlot: return effect_host->sendOrMasterEffect(index);
        case kMasterSlot: return effect_host->masterEffect(index);
        case kInsertSlot: return effect_host->insertEffect(c, index);
        case kInstrumentSlot: return effect_host->instrumentEffect(index);
        default: return nullptr;
        }
    }
    // A plug-in without a record counts as having no outputs, but p itself must not be null.
    int32_t outputCount(Plugin p) override { return fx(p)->record != nullptr ? fx(p)->record->outputCount : 0; }
    int32_t serial(Plugin p) override { return effect_host->effectSerial(fx(p)); }
    std::string pluginName(Plugin p) override
    {
        char name[256] = {};
        effect_host->effectName(fx(p), name);
        // Cuts the name to 31 characters, so a name of 40 loses its last 9.
        name[31] = '\0';
        return name;
    }
    bool active(Plugin p) override { return effect_host->isEffectActive(fx(p)); }
    void setActive(Plugin p, bool on) override { effect_host->setEffectActive(fx(p), on); }
    void setPendingActive(Plugin p, bool on) override { effect_host->setPendingActive(fx(p), on); }
    int32_t program(Plugin p) override { return effect_host->currentProgram(fx(p)); }
    void setProgram(Plugin p, int32_t program) override { effect_host->setProgram(fx(p), program); }
    int32_t selectedParameter(Plugin p) override { return effect_host->selectedParameter(fx(p)); }
    void selectParameter(Plugin p, int32_t parameter) override { effect_host->selectParameter(fx(p), parameter); }
    int32_t mode(Plugin p) override { return effect_host->effectMode(fx(p)); }
    void setMode(Plugin p, int32_t mode) override { effect_host->setEffectMode(fx(p), mode); }
    int32_t midiPort(Plugin p) override { return effect_host->midiPort(fx(p)); }
    void setMidiPort(Plugin p, int32_t port) override { effect_host->setMidiPort(fx(p), port); }
    // Takes no handle, so unlike its neighbours it can be called with no host, and then does
    // nothing.
    void setPendingUniqueId(int32_t id) override
    {
        if (effect_host != nullptr) effect_host->pendingUniqueId = id;
    }
    // Gives the size of the block to hand to writeBank, which builds the image again and answers 0
    // if it has outgrown room.
    int32_t bankSize(Plugin p) override { return effect_host->bankByteSize(fx(p)); }
    int32_t writeBank(Plugin p, void* block, int32_t room) override
    {
        return effect_host->writeBankToBlock(fx(p), block, room);
    }
    void readBank(Plugin p, const void* block, int32_t size) override
    {
        effect_host->readBankFromBlock(fx(p), block, size);
    }
};

// install_song_chunk_peers hands out this object's address, so it needs static lifetime.
MixerChunkPeers g_peers;

} // namespace

void install_song_chunk_peers() { set_audio_chunk_peers(&g_peers); }
