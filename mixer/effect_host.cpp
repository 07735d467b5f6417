/*
 * Loads plug-ins into send, master, instrument and insert slots, switches them on and off, and
 * keeps the engine and the operator graph in step through the peers object. A load clears the
 * slot, loads by key, checks the channel counts or flags, stores the effect, and finally restores
 * the on state of its predecessor. Effects other than inserts stay on the linked list effects_,
 * while inserts are held in inserts_ alone, so code that must reach all of them walks both. A rate
 * change runs from beginRateChange(), which suspends, to applyRateAndBlock(), which updates and
 * resumes.
 */
#include "mixer/effect_host.h"

#include <bit>
#include <cstring>
#include <thread>

#include "audio/commands/audio_menu.h"
#include "audio/system/audio_setup.h"
#include "audio/system/audio_system.h"
#include "audio/system/host_busses.h"
#include "mixer/instruments/synth_device.h"
#include "engine/api/orbdll.h"
#include "mixer/mixer_entries.h"
#include "mixer/operator_container.h"
#include "platform/base/system.h"

ANEffectHost* effect_host = nullptr;

namespace {

constexpr uint32_t kControlScaleBits = 0x38000100;   // 1/32767 in single precision
constexpr int32_t kDefaultRate = 44100;

// A send needs exactly 2 outputs and either 1 input or the monoFeed flag, so a 2-in, 2-out plug-in
// without the flag is refused. A master needs exactly 2 inputs and at least 2 outputs. Inserts are
// not judged here: loadInsert() has its own limit.
bool suits(int32_t kind, const OrbPluginRecord& r)
{
    switch (kind) {
    case kSendSlot: return (r.inputCount == 1 || (r.flags & monoFeed)) && r.outputCount == 2;
    case kMasterSlot: return r.inputCount == 2 && r.outputCount > 1;
    case kInstrumentSlot: return (r.flags & instrument) != 0;
    default: return false;
    }
}

}  // namespace

// ---- the default peers: the engine, and least forms for what the program does not have yet

int32_t EffectHostPeers::engineBlockSize() { return SM_getBlockSize(); }

int32_t EffectHostPeers::engineSampleRate()
{
    // Stays 0 if the engine fills nothing in; engineRate() then falls back to 44100.
    uint32_t current = 0;
    SM_getSampleRates(&current);
    return int32_t(current);
}

void EffectHostPeers::engineLatencies(int32_t* input, int32_t* output) { SM_getLatencies(input, output); }

bool EffectHostPeers::engineDriverName(char* out, uint32_t size)
{
    char name[512] = {};
    if (SM_getCurrentDRAVDriverName(name) == 0 || name[0] == 0 || size == 0) return false;
    std::snprintf(out, size, "%s", name);
    return true;
}

// The engine's send (group 0) and master (group 1) slots take the record through kind 19's
// pointer-wide value.
void EffectHostPeers::setEngineEffect(int32_t group, int32_t index, OrbPluginRecord* record)
{
    SM_setParam(0, 19, reinterpret_cast<intptr_t>(record), group == 1 ? 1 : 0, index);
}

void EffectHostPeers::setEngineEffectOn(int32_t group, int32_t index, bool on)
{
    SM_setParam(0, int16_t(group == 0 ? 13 : 18), on ? 1 : 0, group, index);
}

void EffectHostPeers::setEngineInsert(int32_t channel, int32_t slot, OrbPluginRecord* record)
{
    SM_setInsert(channel, slot, record);
}

void EffectHostPeers::setEngineSubMixerInsert(int32_t index, int32_t slot, OrbPluginRecord* record)
{
    SM_setSubMixerInsert(index, slot, record);
}

// The instruments' MIDI device answers while it exists; before it is made (and in programs
// without it) the time record gives the rate and a still song at 120 beats per minute in 4/4.
void EffectHostPeers::midiDetach(ANEffect* effect)
{
    if (synthDevice != nullptr) synthDevice->removeSynth(effect);
}

bool EffectHostPeers::midiTakeReceiver(ANEffect* effect)
{
    // The receiver is enabled only after it was assigned; a refused assignment leaves it alone and
    // returns false.
    if (synthDevice == nullptr || !synthDevice->assignSynth(effect)) return false;
    synthDevice->enableSynth(effect);
    return true;
}

int32_t EffectHostPeers::midiSendEvents(ANEffect* effect, OrbEventList* list)
{
    return synthDevice != nullptr ? synthDevice->receiveEvents(effect, list) : 0;
}

double EffectHostPeers::midiTempoAt(double samplePos)
{
    return synthDevice != nullptr ? synthDevice->tempoAt(samplePos) : 120.0;
}

void EffectHostPeers::midiParameterChange(ANEffect* effect, int32_t index, float value)
{
    if (synthDevice != nullptr) synthDevice->sendParameterChange(effect, index, value);
}

OrbTimeInfo* EffectHostPeers::midiTimeInfo(int32_t mask)
{
    if (synthDevice != nullptr) return synthDevice->timeInfo(mask);
    // This fallback record is a member that is filled again on each such call, so a caller must
    // not expect an earlier result to keep its contents.
    const int32_t rate = engineSampleRate();
    timeInfo.sampleRate = rate > 0 ? rate : kDefaultRate;
    timeInfo.tempo = 120.0;
    timeInfo.timeSigNumerator = 4;
    timeInfo.timeSigDenominator = 4;
    timeInfo.flags = 0x200 | 0x400 | 0x2000 | 0x4000;
    return &timeInfo;
}

void EffectHostPeers::refreshMixer() { apply_mixer_busses(); }

void EffectHostPeers::refreshMixerChannel(int32_t channel) { refresh_mixer_channel(channel); }

bool EffectHostPeers::channelStereo(int32_t channel)
{
    // Channels from 32 on are sub-mixer channels, so 35 asks about sub-mixer 3. Without an audio
    // system the lower channels count as mono; without host busses the upper ones count as stereo.
    if (channel < 32) return audio_system != nullptr && audio_system->stereo.test(channel);
    return host_busses == nullptr || host_busses->isStereoSubMixerChannel(channel - 32);
}

void EffectHostPeers::graphSlotChanged(int32_t kind, int32_t index, ANEffect* effect)
{
    operator_graph_slot_changed(kind, index, effect);
}

void EffectHostPeers::graphSlotActive(int32_t kind, int32_t index, bool on) { operator_graph_slot_active(kind, index, on); }

void EffectHostPeers::graphAllUnloaded(bool withInstruments)
{
    if (operator_container != nullptr) operator_container->clearEffects(withInstruments);
}

void EffectHostPeers::graphMarkForPreparation()
{
    if (operator_container != nullptr) operator_container->requestPrepare();
}

void EffectHostPeers::graphPrepare()
{
    if (operator_container != nullptr) operator_container->prepare();
}

void EffectHostPeers::graphSetSampleRate(int32_t rate)
{
    // A rate of 0 or less leaves the graph's present rate in place.
    if (rate > 0) operator_graph.sampleRate = double(rate);
}

bool EffectHostPeers::graphExists() { return operator_container != nullptr; }

// The low 10 bits of a Windows language id are the primary language: 0x0409 gives 0x009, whatever
// the region.
int32_t EffectHostPeers::threadLanguage() { return int32_t(plat::sys::thread_locale() & 0x3FF); }

void EffectHostPeers::loadLog(const char* name, bool loading) { write_plugin_log(name, 0, loading ? 1 : 0, 0); }

bool EffectHostPeers::loadLogLoading(char* name, uint32_t size)
{
    uint8_t b[kPluginLogBytes] = {};
    if (size == 0 || !audioSettingsRead(b, sizeof b, kPluginLogValue)) return false;
    uint32_t kind = 0;
    int32_t flag = 0;
    // The record is a byte block, so its numbers are copied out: the kind from byte 0, the flag
    // from byte 8. The name begins at byte 16.
    std::memcpy(&kind, b, 4);
    std::memcpy(&flag, b + 8, 4);
    if (kind != kPluginLogKind || flag == 0) return false;
    // Ends the name inside the block even if the stored record filled it.
    b[kPluginLogBytes - 1] = 0;
    std::snprintf(name, size, "%s", reinterpret_cast<const char*>(b + 16));
    return true;
}

void EffectHostPeers::checkLoadLog() { check_plugin_log(); }

std::string EffectHostPeers::programPath() { return plat::sys::module_file_name(); }

// ---- the host's life

ANEffectHost::ANEffectHost(EffectHostPeers* peers, EffectAutomationRecorder* recorder)
    : recorder(recorder), peers_(peers), controlScale_(std::bit_cast<float>(kControlScaleBits))
{
    // The first host becomes the global one, and only that one installs the synth hooks. The
    // lambdas capture nothing and go through effect_host, so they can be plain function pointers
    // and can answer when there is no host.
    if (effect_host == nullptr) effect_host = this;
    if (effect_host == this) {
        synth_host_set_parameter = [](ANEffect* e, int32_t index, float value) {
            return effect_host != nullptr ? effect_host->setParameter(e, index, value) : -1;
        };
        synth_host_automation_switch = [](bool writes) {
            const EffectAutomationRecorder* r = effect_host != nullptr ? effect_host->recorder : nullptr;
            return r != nullptr && (writes ? r->writing() : r->reading());
        };
        synth_host_dispatch = &plugin_dispatch;
    }
    scanPlugins();
}

ANEffectHost::~ANEffectHost()
{
    while (effects_ != nullptr) {
        ANEffect* e = effects_;
        // The list moves on before the effect is closed and released, because its next pointer
        // cannot be read afterwards.
        effects_ = e->next;
        closeEffect(e);
        e->release();
    }
    // Inserts were taken off effects_ when they were loaded, so they need a pass of their own.
    for (auto& slot : inserts_) {
        ANEffect* e = slot.exchange(nullptr);
        if (e == nullptr) continue;
        closeEffect(e);
        e->release();
    }
    // The plug-ins themselves go only after the effects made from them are closed.
    unloadAllPlugins();
    // A host that did not install the hooks must not clear those of the global one.
    if (effect_host == this) {
        effect_host = nullptr;
        synth_host_set_parameter = nullptr;
        synth_host_automation_switch = nullptr;
        synth_host_dispatch = nullptr;
    }
}

bool effect_host_create(EffectAutomationRecorder* recorder)
{
    // Static, so the peers outlive a host that keeps a pointer to them.
    static EffectHostPeers defaults;
    // The result of new is not kept here because the constructor stores itself in effect_host. If
    // a host already exists, only its recorder is replaced, and only by one that is not null.
    if (effect_host == nullptr)
        new ANEffectHost(&defaults, recorder);
    else if (recorder != nullptr)
        effect_host->recorder = recorder;
    return effect_host != nullptr;
}

void effect_host_free()
{
    delete effect_host;
    effect_host = nullptr;
}

// ---- slots

ANEffect* ANEffectHost::slot(int32_t kind, int32_t index) const
{
    // An index outside its kind's range gives null, which lets callers loop or pass indices
    // through without checking them first.
    switch (kind) {
    case kSendSlot: return index >= 0 && index < kSendSlots ? sends_[index].load() : nullptr;
    case kMasterSlot: return index >= 0 && index < kMasterSlots ? masters_[index].load() : nullptr;
    case kInstrumentSlot: return index >= 0 && index < kInstrumentSlots ? instruments_[index] : nullptr;
    case kInsertSlot: return index >= 0 && index < kInsertChannels ? inserts_[index].load() : nullptr;
    default: return nullptr;
    }
}

void ANEffectHost::setSlot(int32_t kind, int32_t index, ANEffect* effect)
{
    // Unlike slot(), this does not check the index; the caller must have done so, as
    // loadEffectSlot() does.
    switch (kind) {
    case kSendSlot: sends_[index].store(effect); break;
    case kMasterSlot: masters_[index].store(effect); break;
    case kInstrumentSlot: instruments_[index] = effect; break;
    case kInsertSlot: inserts_[index].store(effect); break;
    default: break;
    }
}

// Empties whichever slot holds the plug-in and waits until no automation read of a slot is
// under way, so that nothing can reach the plug-in once this returns.
void ANEffectHost::forgetSlot(const ANEffect* effect)
{
    // The slots are emptied before the wait, so a reader that arrives later finds null and only
    // those already counted in slotReaders_ have to finish.
    for (int32_t kind : {kSendSlot, kMasterSlot, kInstrumentSlot, kInsertSlot}) {
        const int32_t count = kind == kSendSlot ? kSendSlots : kind == kMasterSlot ? kMasterSlots
                              : kind == kInstrumentSlot ? kInstrumentSlots : kInsertChannels;
        for (int32_t i = 0; i < count; ++i)
            if (slot(kind, i) == effect) setSlot(kind, i, nullptr);
    }
    while (slotReaders_.load() != 0) std::this_thread::yield();
}

ANEffect* ANEffectHost::sendOrMasterEffect(int32_t effectIndex) const
{
    // One numbering covers both groups: index kSendSlots is master slot 0. A negative index ends
    // as null in slot().
    return effectIndex < kSendSlots ? slot(kSendSlot, effectIndex) : slot(kMasterSlot, effectIndex - kSendSlots);
}

ANEffect* ANEffectHost::masterEffect(int32_t index) const { return slot(kMasterSlot, index); }

ANEffect* ANEffectHost::insertEffect(int32_t channel, int32_t slotIndex) const
{
    // A channel has a single insert, so any slot index but 0 finds nothing.
    return slotIndex == 0 ? slot(kInsertSlot, channel) : nullptr;
}

ANEffect* ANEffectHost::instrumentEffect(int32_t index) const { return slot(kInstrumentSlot, index); }

ANEffect* ANEffectHost::effectAt(int32_t kind, int32_t channel, int32_t index) const
{
    switch (kind) {
    case kSendSlot: return sendOrMasterEffect(index);
    case kMasterSlot: return masterEffect(index);
    case kInsertSlot: return insertEffect(channel, index);
    case kInstrumentSlot: return instrumentEffect(index);
    default: return nullptr;
    }
}

ANEffect* ANEffectHost::findEffectByRecord(const OrbPluginRecord* record) const
{
    if (record == nullptr) return nullptr;
    for (int32_t kind : {kSendSlot, kMasterSlot, kInstrumentSlot}) {
        // One bound serves the three kinds, as slot() returns null past the end of a shorter one.
        for (int32_t i = 0; i < kMasterSlots; ++i) {
            ANEffect* e = slot(kind, i);
            if (e != nullptr && e->record == record) return e;
        }
    }
    for (int32_t c = 0; c < kInsertChannels; ++c) {
        ANEffect* e = inserts_[c].load();
        if (e != nullptr && e->record == record) return e;
    }
    return nullptr;
}

ANEffect* ANEffectHost::loadedEffect(int32_t loadedKey) const
{
    // Searches effects_ alone, so an insert is found here only until loadInsert() takes it off
    // that list.
    ANEffect* e = effects_;
    while (e != nullptr && e->loadedKey != loadedKey) e = e->next;
    return e;
}

ANEffect* ANEffectHost::findBySerial(int32_t serial) const
{
    for (ANEffect* e = effects_; e != nullptr; e = e->next)
        if (e->serial == serial) return e;
    for (int32_t c = 0; c < kInsertChannels; ++c) {
        ANEffect* e = inserts_[c].load();
        if (e != nullptr && e->serial == serial) return e;
    }
    return nullptr;
}

bool ANEffectHost::anyActive(int32_t kind, int32_t channel) const
{
    if (kind == kInsertSlot) return isInsertActive(channel);
    if (kind != kSendSlot && kind != kMasterSlot && kind != kInstrumentSlot) return false;
    for (int32_t i = 0; i < kMasterSlots; ++i) {
        const ANEffect* e = slot(kind, i);
        if (e != nullptr && e->on) return true;
    }
    return false;
}

bool ANEffectHost::isInsertActive(int32_t channel) const
{
    const ANEffect* e = slot(kInsertSlot, channel);
    return e != nullptr && e->on;
}

// ---- loading and unloading

int32_t ANEffectHost::loadIntoSlot(int32_t kind, int32_t channel, int32_t index, int32_t key)
{
    switch (kind) {
    case kSendSlot: return loadSendEffect(index, key);
    case kMasterSlot: return loadMasterEffect(index, key);
    case kInsertSlot: return loadInsert(channel, index, key);
    case kInstrumentSlot: return loadInstrument(index, key);
    default: return 0;
    }
}

int32_t ANEffectHost::loadSendEffect(int32_t index, int32_t key)
{
    // Indices past the sends go on into the masters, the same numbering as sendOrMasterEffect();
    // unloadAll() relies on it to clear both groups in one loop.
    if (index >= kSendSlots && index < kSendSlots + kMasterSlots) return loadEffectSlot(kMasterSlot, index - kSendSlots, key);
    return loadEffectSlot(kSendSlot, index, key);
}

int32_t ANEffectHost::loadMasterEffect(int32_t index, int32_t key) { return loadEffectSlot(kMasterSlot, index, key); }

int32_t ANEffectHost::loadInstrument(int32_t index, int32_t key) { return loadEffectSlot(kInstrumentSlot, index, key); }

void ANEffectHost::removeFromSlot(int32_t kind, int32_t index)
{
    ANEffect* old = slot(kind, index);
    // The order matters: the effect is switched off, then the engine and the graph let go of it,
    // and only then is it destroyed. Instruments have no engine slot to clear.
    setEffectActive(old, false);
    if (kind == kSendSlot || kind == kMasterSlot) peers_->setEngineEffect(kind, index, nullptr);
    peers_->graphSlotChanged(kind, index, nullptr);
    unloadEffect(old);
}

// Returns 1 when the slot was filled or emptied, 0 for a bad index or a failed load, and -1 when
// the plug-in loaded but does not suit the slot. The old plug-in is removed first, so it is gone
// even when the new one fails.
int32_t ANEffectHost::loadEffectSlot(int32_t kind, int32_t index, int32_t key)
{
    const int32_t count = kind == kSendSlot ? kSendSlots : kind == kMasterSlot ? kMasterSlots : kInstrumentSlots;
    if (index < 0 || index >= count) return 0;
    ANEffect* old = slot(kind, index);
    // Read before the old effect is destroyed, so the replacement can start in the same on or off
    // state.
    const bool wasOn = old != nullptr && old->on;
    if (old != nullptr) removeFromSlot(kind, index);
    // Key -1 asks for an empty slot, which has been reached at this point.
    if (key == -1) return 1;
    // Set only around loadPlugin() and back at -1 before any result is looked at, so a failed load
    // leaves no slot number behind. For a master it stays at -1.
    if (kind != kMasterSlot) loadingSlot_ = index;
    const int32_t loaded = loadPlugin(key);
    loadingSlot_ = -1;
    if (loaded < 0) return 0;
    ANEffect* effect = loadedEffect(loaded);
    if (effect == nullptr) return 0;
    effect->listKey = key;
    effect->channel = -1;
    effect->slotIndex = index;
    effect->kind = kind;
    effect->on = false;
    // Checked before the slot, the engine or the graph knows the effect, so refusing it leaves
    // nothing there to undo.
    if (!suits(kind, *effect->record)) {
        discardEffect(effect);
        return -1;
    }
    setSlot(kind, index, effect);
    // The plug-in learns its rate and block size before the engine receives its record and before
    // it is switched on.
    sendRateAndBlock(effect);
    if (kind == kSendSlot || kind == kMasterSlot) peers_->setEngineEffect(kind, index, effect->record);
    peers_->graphSlotChanged(kind, index, effect);
    setEffectActive(effect, wasOn);
    return 1;
}

int32_t ANEffectHost::loadInsert(int32_t channel, int32_t slotIndex, int32_t key)
{
    if (channel < 0 || channel >= kInsertChannels || slotIndex != 0) return 0;
    ANEffect* old = inserts_[channel].load();
    const bool wasOn = old != nullptr && old->on;
    if (old != nullptr) unloadEffect(old);
    if (key == -1) return 1;
    const int32_t loaded = loadPlugin(key);
    if (loaded < 0) return 0;
    ANEffect* effect = loadedEffect(loaded);
    if (effect == nullptr) return 0;
    // From here the effect belongs to inserts_ alone. If it stayed on effects_, suspendAll() would
    // visit it twice, and the second visit would find it off and replace its pending 1 with -1, so
    // it would not come back on. The lookup by loaded key above has to happen first.
    takeOffEffectList(effect);
    effect->listKey = key;
    effect->channel = -1;
    effect->slotIndex = 0;
    // A provisional kind: the effect becomes an insert only after passing the channel limit below.
    effect->kind = kSendSlot;
    effect->on = false;
    sendRateAndBlock(effect);
    peers_->midiDetach(effect);
    // An insert may have at most 2 inputs and 2 outputs; 1 in and 2 out passes, 2 in and 4 out
    // returns -1.
    if (effect->record->inputCount > 2 || effect->record->outputCount > 2) {
        discardEffect(effect);
        return -1;
    }
    effect->channel = channel;
    effect->kind = kInsertSlot;
    inserts_[channel].store(effect);
    setEffectActive(effect, wasOn);
    return 1;
}

void ANEffectHost::discardEffect(ANEffect* effect)
{
    // Closed while the plug-in is still loaded, then unloaded by its key, which must be read
    // before the release. Taking it off the list does nothing for an insert, which is no longer on
    // it.
    closeEffect(effect);
    unloadPlugin(effect->loadedKey);
    takeOffEffectList(effect);
    effect->release();
}

void ANEffectHost::sendRateAndBlock(ANEffect* effect)
{
    const int32_t block = peers_->engineBlockSize();
    plugin_dispatch(effect->record, plugOpSetSampleRate, 0, 0, nullptr, float(engineRate()));
    plugin_dispatch(effect->record, plugOpSetBlockSize, 0, block);
}

int32_t ANEffectHost::engineRate() const
{
    const int32_t rate = peers_->engineSampleRate();
    return rate > 0 ? rate : kDefaultRate;
}

void ANEffectHost::unloadEffect(ANEffect* effect)
{
    if (!live(effect)) return;
    // Each step needs the effect still alive: it is switched off, its editor closed, its MIDI link
    // cut, and forgetSlot() waits for readers before the effect is destroyed.
    setEffectActive(effect, false);
    if (effect->editorOpen) {
        peers_->closeEditorWindow(effect);
        close_plugin_editor(effect);
    }
    peers_->midiDetach(effect);
    forgetSlot(effect);
    discardEffect(effect);
}

void ANEffectHost::takeOffEffectList(ANEffect* effect)
{
    // The walk holds the address of the link rather than the effect, so removing the head needs no
    // special case.
    for (ANEffect** at = &effects_; *at != nullptr; at = &(*at)->next) {
        if (*at == effect) {
            *at = effect->next;
            effect->next = nullptr;
            return;
        }
    }
}

void ANEffectHost::takeOffIdleList(ANEffect* effect) { std::erase(idle_, effect); }

bool ANEffectHost::onIdleList(const ANEffect* effect) const
{
    return std::find(idle_.begin(), idle_.end(), effect) != idle_.end();
}

void ANEffectHost::unloadAll(bool withInstruments)
{
    for (int32_t i = 0; i < kSendSlots + kMasterSlots; ++i) loadSendEffect(i, -1);
    if (withInstruments)
        for (int32_t i = 0; i < kInstrumentSlots; ++i) loadInstrument(i, -1);
    unloadAllInserts();
    peers_->graphAllUnloaded(withInstruments);
}

void ANEffectHost::unloadAllInserts() { unloadInserts(0, kInsertChannels); }

void ANEffectHost::unloadInserts(int32_t first, int32_t end)
{
    // The range is cut to the existing channels and `end` is not included: -2 to 5 unloads
    // channels 0 to 4.
    for (int32_t c = std::max(first, 0); c < std::min(end, kInsertChannels); ++c) unloadEffect(inserts_[c].load());
}

void ANEffectHost::moveInsert(int32_t from, int32_t to)
{
    // An empty source is moved as well and clears the target. What the target held is overwritten
    // without being unloaded, so it must already have been moved away or unloaded.
    ANEffect* e = inserts_[from].exchange(nullptr);
    if (e != nullptr) e->channel = to;
    inserts_[to].store(e);
}

void ANEffectHost::removeChannel(int32_t channel)
{
    if (channel < 0 || channel >= kInsertChannels) return;
    unloadEffect(inserts_[channel].load());
    // Goes upwards so that each target has just been vacated: removing channel 3 moves 4 to 3,
    // then 5 to 4, and the last channel ends up empty.
    for (int32_t c = channel + 1; c < kInsertChannels; ++c) moveInsert(c, c - 1);
}

void ANEffectHost::insertChannel(int32_t channel)
{
    if (channel < 0 || channel >= kInsertChannels) return;
    // The insert of the last channel has nowhere to move, so it is unloaded. The shift then runs
    // downwards from the end and leaves `channel` empty.
    unloadEffect(inserts_[kInsertChannels - 1].load());
    for (int32_t c = kInsertChannels - 1; c > channel; --c) moveInsert(c - 1, c);
}

// ---- switching

void ANEffectHost::setEffectActive(ANEffect* effect, bool on)
{
    if (!live(effect)) return;
    if (peers_->graphExists() && effect->kind != kInsertSlot) peers_->graphSlotActive(effect->kind, effect->slotIndex, on);
    // Taken before the flag changes, because the last step needs to know whether the effect was
    // on. If the state is unchanged the plug-in gets no message, but the engine is still told the
    // state.
    const bool suspend = !on && effect->on;
    if (on && !effect->on) {
        plugin_dispatch(effect->record, plugOpSetActive, 0, 1);
        effect->on = true;
    }
    if (suspend) effect->on = false;
    // The engine takes the plug-in only once it is resumed and lets go before it is suspended.
    switch (effect->kind) {
    case kSendSlot: peers_->setEngineEffectOn(0, effect->slotIndex, on); break;
    case kMasterSlot: peers_->setEngineEffectOn(1, effect->slotIndex, on); break;
    case kInsertSlot:
        // Channel 33 is sub-mixer 1. A null record takes the insert out of the engine.
        if (effect->channel < 32)
            peers_->setEngineInsert(effect->channel, effect->slotIndex, on ? effect->record : nullptr);
        else
            peers_->setEngineSubMixerInsert(effect->channel - 32, effect->slotIndex, on ? effect->record : nullptr);
        break;
    default: break;
    }
    if (suspend) plugin_dispatch(effect->record, plugOpSetActive, 0, 0);
}

void ANEffectHost::setBypassed(int32_t kind, bool on, int32_t channel)
{
    bool* saved = nullptr;
    bool* flag = nullptr;
    int32_t first = 0, count = 0;
    switch (kind) {
    case kSendSlot: saved = savedSends_; flag = &sendsBypassed_; count = kSendSlots; break;
    case kMasterSlot: saved = savedMasters_; flag = &mastersBypassed_; count = kMasterSlots; break;
    case kInsertSlot:
        if (channel < 0 || channel >= kInsertChannels) return;
        saved = savedInserts_ + channel;
        flag = insertBypassed_ + channel;
        first = channel;
        count = 1;
        break;
    default: return;
    }
    // A second call with the same state must stop here: bypassing twice would save every slot as
    // off and lose what to bring back.
    if (on == *flag) return;
    for (int32_t i = 0; i < count; ++i) {
        ANEffect* e = slot(kind, first + i);
        if (on) {
            // With sends on, off, on, the saved flags are true, false, true, and lifting the
            // bypass switches on the first and third alone.
            saved[i] = e != nullptr && e->on;
            if (saved[i]) setEffectActive(e, false);
        } else if (saved[i]) {
            setEffectActive(e, true);
        }
    }
    *flag = on;
}

bool ANEffectHost::isBypassed(int32_t kind, int32_t channel) const
{
    switch (kind) {
    case kSendSlot: return sendsBypassed_;
    case kMasterSlot: return mastersBypassed_;
    case kInsertSlot: return channel >= 0 && channel < kInsertChannels && insertBypassed_[channel];
    default: return false;
    }
}

void ANEffectHost::setPendingActive(ANEffect* effect, bool on)
{
    // pendingOn holds -1 for nothing pending, 0 for off and 1 for on; resumeAll() carries it out.
    if (live(effect)) effect->pendingOn = on ? 1 : 0;
}

template <class F>
void ANEffectHost::forEachSlotted(F f)
{
    for (int32_t i = 0; i < kSendSlots + kMasterSlots; ++i)
        if (ANEffect* e = sendOrMasterEffect(i)) f(e);
    for (auto& s : inserts_)
        if (ANEffect* e = s.load()) f(e);
    for (ANEffect* e : instruments_)
        if (e != nullptr) f(e);
}

void ANEffectHost::clearPendingActive()
{
    for (ANEffect* e = effects_; e != nullptr; e = e->next) e->pendingOn = -1;
    for (auto& s : inserts_)
        if (ANEffect* e = s.load()) e->pendingOn = -1;
}

void ANEffectHost::suspendAll()
{
    auto suspend = [this](ANEffect* e) {
        // An effect that was off gets -1, so resumeAll() leaves it alone. This overwrites an
        // earlier pending state; a setPendingActive() meant for the next resume has to come after
        // the suspension.
        e->pendingOn = e->on ? 1 : -1;
        if (e->on) setEffectActive(e, false);
    };
    for (ANEffect* e = effects_; e != nullptr; e = e->next) suspend(e);
    for (auto& s : inserts_)
        if (ANEffect* e = s.load()) suspend(e);
}

void ANEffectHost::resumeAll()
{
    bool listChanged = false;
    for (ANEffect* e = effects_; e != nullptr; e = e->next) {
        // Only effects with a pending state are touched, and the mark is cleared once used so that
        // another resume does not repeat it.
        if (e->pendingOn < 0) continue;
        setEffectActive(e, e->pendingOn == 1);
        e->pendingOn = -1;
        listChanged = true;
    }
    for (int32_t c = 0; c < kInsertChannels; ++c) {
        ANEffect* e = inserts_[c].load();
        if (e == nullptr || e->pendingOn < 0) continue;
        setEffectActive(e, e->pendingOn == 1);
        e->pendingOn = -1;
        // Inserts refresh just their own channel; the rest share one refresh of the whole mixer at
        // the end.
        peers_->refreshMixerChannel(c);
    }
    if (listChanged) peers_->refreshMixer();
}

void ANEffectHost::restartInsert(int32_t channel)
{
    ANEffect* e = slot(kInsertSlot, channel);
    if (e == nullptr || !e->on) return;
    // Switching off and on makes the engine let go of the record and take it again, with the
    // plug-in suspended in between.
    setEffectActive(e, false);
    setEffectActive(e, true);
}

void ANEffectHost::beginRateChange()
{
    suspendAll();
    peers_->graphMarkForPreparation();
    // Remembers the values in force before the change, which applyRateAndBlock() compares with the
    // new ones. This must therefore run before the engine switches over.
    blockSize_ = peers_->engineBlockSize();
    lastSampleRate_ = engineRate();
}

void ANEffectHost::restartWithRate(ANEffect* e, bool sendRate, bool sendBlock, int32_t rate, int32_t block)
{
    const bool wasOn = e->on;
    // The rate and block messages are sent while the effect is off; one that was already off gets
    // them and stays off.
    if (wasOn) setEffectActive(e, false);
    if (sendRate) plugin_dispatch(e->record, plugOpSetSampleRate, 0, 0, nullptr, float(rate));
    if (sendBlock) plugin_dispatch(e->record, plugOpSetBlockSize, 0, block);
    if (wasOn) setEffectActive(e, true);
}

void ANEffectHost::applyRateAndBlock(bool force)
{
    const int32_t block = peers_->engineBlockSize();
    const int32_t rate = engineRate();
    const bool blockChanged = block != blockSize_, rateChanged = rate != lastSampleRate_;
    if (force || blockChanged || rateChanged) {
        // From 44100 to 48000 with the same block size, only the rate is sent. With `force` and no
        // change neither is sent, but effects that are on are still restarted. After
        // beginRateChange() they are all suspended, so they wait for resumeAll().
        forEachSlotted([&](ANEffect* e) { restartWithRate(e, rateChanged, blockChanged, rate, block); });
        blockSize_ = block;
        lastSampleRate_ = rate;
    }
    // The graph is prepared before the suspended effects are switched on again.
    peers_->graphPrepare();
    resumeAll();
}

void ANEffectHost::applySampleRate()
{
    const int32_t rate = engineRate();
    peers_->graphSetSampleRate(rate);
    // The rate is sent whether or not it changed; the block argument of 0 is not used, since
    // sending the block is turned off.
    forEachSlotted([&](ANEffect* e) { restartWithRate(e, true, false, rate, 0); });
}

void ANEffectHost::idle()
{
    for (size_t i = 0; i < idle_.size(); ++i) {
        // An answer of 0 takes the plug-in off the idle list. Erasing shifts the later entries, so
        // the loop stops there and they get their turn on the next call.
        if (plugin_dispatch(idle_[i]->record, plugOpIdle) == 0) {
            idle_.erase(idle_.begin() + ptrdiff_t(i));
            return;
        }
    }
}
