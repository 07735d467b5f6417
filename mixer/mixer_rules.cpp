// The mixer device's rules on behalf of its channels: mute and solo across stereo pairs and
// groups, the channel clipboard, moving channels for plug-in instruments, installing and
// switching effects, and the device's stored state.
#include "mixer/mixer_device.h"

#include <memory>
#include <new>
#include <string>
#include <vector>
#include "audio/audio_links.h"
#include "audio/tracks/channel_bit_set.h"
#include "audio/system/channel_levels.h"
#include "audio/system/host_busses.h"
#include "framework/core/archive.h"
#include "framework/core/controller.h"
#include "framework/core/key_stroke.h"
#include "framework/core/dependencies.h"
#include "framework/core/locks.h"
#include "framework/core/memory_stream.h"
#include "framework/core/stream.h"
#include "framework/ui/values/string_value.h"
#include "mixer/bus_set_queries.h"
#include "mixer/effect_host.h"
#include "mixer/mixer_engine.h"
#include "mixer/mixer_values.h"
#include "mixer/mixer_window_links.h"
#include "mixer/stored_effect.h"

namespace {

bool ctrlHeld() { return (UController::modifierKeys() & UKeyStroke::kCtrl) != 0; }

// Without host busses these three answer 0. soloGroup then finds an empty group range, so a solo
// changes just the channel's own bit.
int32_t activeOutputs() { return host_busses != nullptr ? host_busses->activeOutputCount() : 0; }
int32_t groupChannels() { return host_busses != nullptr ? host_busses->groupChannelCount() : 0; }
int32_t busOf(int32_t channel) { return host_busses != nullptr ? host_busses->channelBus(channel) : 0; }

void tellDependents(CmObject* subject)
{
    if (gDependencies != nullptr) gDependencies->notify(subject, 1);
}

}  // namespace

// The bit sets in muteSolo_ are the source and the channel values a copy, so this must run after
// each change to the bits. Changes from automation update the display values but skip the lock and
// the sending of levels.
void ORBMixerDevice::refreshMuteSolo(bool fromAutomation)
{
    const ChannelBitSet* mutes = muteSolo_->mutes();
    const ChannelBitSet* solos = muteSolo_->solos();
    if (mutes == nullptr || solos == nullptr) return;
    for (int32_t i = 0; i < getChannelCount() && i < kChannels; ++i) {
        ORBChannel* c = channel(i);
        c->valueOf(kSoloId)->setValue(solos->test(i) ? 1 : 0);
        c->valueOf(kMuteId)->setValue(mutes->test(i) ? 1 : 0);
        if (!fromAutomation) {
            mixer_engine.SM_lockAutomation(1, 1, i, 0);
            c->sendLevels();
        }
    }
    // The two device-wide values show whether at least one bit is set, so they are taken after the
    // loop from the same sets.
    anySolo_->setValue(solos->any() ? 1 : 0);
    anyMute_->setValue(mutes->any() ? 1 : 0);
}

// A c of -1 clears every mute whatever `on` says, and so does unmuting with Ctrl held. Other
// numbers out of range change no bit, but the refresh still runs.
void ORBMixerDevice::setMute(int32_t c, bool on, bool fromAutomation)
{
    if (c == -1 || (!on && ctrlHeld())) {
        for (int32_t i = 0; i < kChannels; ++i) {
            // The bits run to kChannels, which may be more than the channels present, hence the
            // null test.
            if (ORBChannel* ch = channel(i)) ch->valueOf(kMuteId)->setValue(0);
            muteSolo_->setMute(i, false);
        }
    } else if (c >= 0 && c < kChannels) {
        muteSolo_->setMute(c, on);
    }
    refreshMuteSolo(fromAutomation);
}

// Expects a solo set to exist; soloGroup has tested that before it calls.
bool ORBMixerDevice::anySoloRoutedTo(int32_t bus) const
{
    const ChannelBitSet* solos = muteSolo_->solos();
    for (int32_t m = 0; m < kChannels; ++m)
        if (busOf(m) == bus && solos->test(m)) return true;
    return false;
}

// One channel's solo bit and what it draws along: a group solos the channels routed into it,
// a channel routed into a group solos the group.
void ORBMixerDevice::soloGroup(int32_t c, bool on)
{
    const ChannelBitSet* solos = muteSolo_->solos();
    // Returning when the bit already has the wanted state also ends the recursion between a group
    // and its members.
    if (solos == nullptr || c < 0 || c >= kChannels || solos->test(c) == on) return;
    muteSolo_->setSolo(c, on);
    const int32_t a = activeOutputs(), g = groupChannels();
    if (c >= kAudioChannels && c < kAudioChannels + g) {
        // Group busses follow the active outputs and come in pairs. With 8 outputs, group channel
        // kAudioChannels + 3 has offset 3, rounded down to 2, so its bus is 10.
        const int32_t bus = a + ((c - kAudioChannels) & ~1);
        for (int32_t m = 0; m < kChannels; ++m)
            if (m != c && busOf(m) == bus) soloGroup(m, on);
        return;
    }
    const int32_t b = busOf(c);
    // Busses below `a` are plain outputs and those from a + g on are no groups, so nothing is
    // drawn along.
    if (b < a || b >= a + g) return;
    // The reverse of the sum above: with 8 outputs, bus 10 gives offset 2, so the group is
    // kAudioChannels + 2 and its partner the channel after it.
    const int32_t group = kAudioChannels + ((b - a) & ~1);
    if (on) {
        if (!solos->test(group)) {
            muteSolo_->setSolo(group, true);
            muteSolo_->setSolo(group + 1, true);
        }
    } else if (!anySoloRoutedTo(b)) {
        // A group stays soloed until its last soloed member is cleared. With two members soloed on
        // bus 10, clearing the first changes no group bit and clearing the second clears both.
        muteSolo_->setSolo(group, false);
        muteSolo_->setSolo(group + 1, false);
    }
}

// Ctrl makes a solo exclusive: with 2 and 5 soloed, Ctrl on stereo channel 8 leaves just 8 and 9.
// With `on` false, or c at -1, all solos are cleared. Ctrl is ignored for automation, so a key
// held during playback doesn't clear the solos.
void ORBMixerDevice::setSolo(int32_t c, bool on, bool fromAutomation)
{
    if (c == -1 || (!fromAutomation && ctrlHeld())) {
        ORBChannel* ch = channel(c);
        const bool pair = ch != nullptr && ch->isStereo();
        for (int32_t i = 0; i < kChannels; ++i) muteSolo_->setSolo(i, false);
        if (on && c >= 0) {
            muteSolo_->setSolo(c, true);
            if (pair) muteSolo_->setSolo(c ^ 1, true);
        }
    } else {
        soloGroup(c, on);
    }
    refreshMuteSolo(fromAutomation);
}

void ORBMixerDevice::copyChannel()
{
    ORBChannel* c = selectedChannel();
    if (c == nullptr) return;
    // Starts from the even half, so clipboard_ holds channel 6 and partnerClipboard_ channel 7
    // whichever of them was selected.
    if (c->isStereo()) c = channel(c->getNumber() & ~1);
    auto store = [](FMemoryStream*& stream, ORBChannel* from) {
        if (stream == nullptr) {
            stream = new (std::nothrow) FMemoryStream();
            if (stream == nullptr) return false;
            stream->setSwapBytes(1);
        }
        stream->rewind();
        FArchive archive(*stream, true);
        from->write(archive);
        // The stream is used again for each copy, so the rest of a longer earlier one is cut off.
        stream->truncate();
        return true;
    };
    if (!store(clipboard_, c)) return;
    clipboardStereo_ = c->isStereo() ? 1 : 0;
    ORBChannel* partner = channel(c->getNumber() ^ 1);
    // If the partner can't be stored, the copy counts as mono and a paste won't use an outdated
    // partner stream.
    if (clipboardStereo_ != 0 && (partner == nullptr || !store(partnerClipboard_, partner))) clipboardStereo_ = 0;
    paste_->setValue(1);
}

// The target keeps its own name, output and input. Reading the archive overwrites all three, so
// they are saved before and put back after.
void ORBMixerDevice::pasteInto(ORBChannel* target, FMemoryStream* stream)
{
    if (target == nullptr || stream == nullptr) return;
    // Held as a string of its own, because read replaces the channel's name.
    const std::string name = target->getName().text();
    const int32_t output = target->valueOf(kOutputId)->getValue();
    const int32_t input = target->valueOf(kInputId)->getValue();
    stream->rewind();
    FArchive archive(*stream, false);
    target->read(archive);
    target->setName(name.c_str());
    target->valueOf(kOutputId)->setValue(output);
    target->valueOf(kInputId)->setValue(input);
    // Comes after the values are put back, so that the target's own output is sent and not the
    // copied one.
    target->sendOutputBus();
    if (host_busses != nullptr && target->getNumber() < kAudioChannels) host_busses->setChannelInput(target->getNumber(), input);
}

void ORBMixerDevice::pasteChannel()
{
    ORBChannel* target = selectedChannel();
    if (target == nullptr || clipboard_ == nullptr) return;
    // Both halves are pasted when source and target are both stereo. A copy of 6 and 7 pasted with
    // 11 selected puts 6 into 10 and 7 into 11; on a mono target, 6 alone is pasted.
    const bool pair = target->isStereo() && clipboardStereo_ != 0;
    if (pair) target = channel(target->getNumber() & ~1);
    pasteInto(target, clipboard_);
    if (pair) pasteInto(channel(target->getNumber() ^ 1), partnerClipboard_);
    paste_->setValue(1);
}

// The channel object is not destroyed but moved to the end, so the number of channels stays the
// same. With 40 channels, removing 34 moves 35 to 39 down by one and puts the emptied channel at
// 39.
void ORBMixerDevice::removeChannel(ORBChannel* c)
{
    const int32_t from = c != nullptr ? c->getNumber() : -1;
    // Refuses a null channel, and one that this device doesn't hold under its own number.
    if (from < 0 || channel(from) != c) return;
    c->closeEqWindow();
    c->closeInsertWindow();
    // Mute and solo are cleared while the channel still has its old number.
    c->valueOf(kMuteId)->setValueByUser(0);
    c->valueOf(kSoloId)->setValueByUser(0);
    // Effects, levels and channels must shift at the same index, or a channel would end up with
    // its neighbour's effect or level.
    if (effect_host != nullptr) effect_host->removeChannel(from);
    channel_levels.removeChannel(from);
    PDevice::removeChannel(from);
    PDevice::insertChannel(c, getChannelCount());
    // Every channel from here on has a new number, so its settings are sent again under it.
    for (int32_t i = from; i < getChannelCount(); ++i) channel(i)->sendAll();
    c->reset();
    tellDependents(this);
}

// Makes room by moving the last channel to `index` and resetting it; what it held is lost. With 40
// channels, inserting at 34 moves 34 to 38 up by one.
void ORBMixerDevice::insertChannel(int32_t index)
{
    const int32_t last = getChannelCount() - 1;
    if (index < 0 || index > last) return;
    ORBChannel* c = channel(last);
    c->closeEqWindow();
    c->closeInsertWindow();
    PDevice::removeChannel(last);
    PDevice::insertChannel(c, index);
    if (effect_host != nullptr) effect_host->insertChannel(index);
    channel_levels.insertChannel(index);
    for (int32_t i = index; i < getChannelCount(); ++i) channel(i)->sendAll();
    channel(index)->reset();
    tellDependents(this);
}

// Turns a loadIntoSlot result into text: 0 is a failed install, -1 a refusal worded by kind of
// slot, other negatives lack of memory. Positive results give null, so no message appears.
const char* effect_install_message(int32_t kind, int32_t result)
{
    if (result == 0) return "Sorry, but the Plug-In failed to install.";
    if (result == -1)
        return kind == kMasterSlot ? "Sorry, a Stereo Effect is required here."
               : kind == kSendSlot ? "Sorry, a Mono Effect is required here."
                                   : "The Effect could not be installed.";
    return result < 0 ? "Not enough Memory." : nullptr;
}

// Answers 0 without a host, when the user keeps the old effect, or when the install fails; only
// the last shows a message. The refreshes run after a failure too, since the slot may have
// changed.
int32_t ORBMixerDevice::installEffect(int32_t kind, int32_t c, int32_t slot, int32_t pluginIndex)
{
    if (effect_host == nullptr) return 0;
    ANEffect* old = effect_host->effectAt(kind, c, slot);
    // Asks only about an effect with changes, and not while the program closes. The old effect's
    // name is needed here, before loadIntoSlot replaces it.
    if (old != nullptr && effect_host->isEffectChanged(old) && audio_links.program_closing() == 0) {
        const std::string question = "Discard all changes to " + effect_display_name(old) + ", sure?";
        if (ask_question(question.c_str(), "Yes", "No", nullptr) != 1) return 0;
    }
    const int32_t result = effect_host->loadIntoSlot(kind, c, slot, pluginIndex);
    if (const char* message = effect_install_message(kind, result)) show_message(message);
    refreshAfterInstall(kind, c, slot, pluginIndex);
    refreshEffectIndicators();
    return result;
}

void ORBMixerDevice::refreshAfterInstall(int32_t kind, int32_t c, int32_t slot, int32_t pluginIndex)
{
    if (kind == kMasterSlot) {
        if (CmObject* w = find_mixer_window("ORBMFXWindow")) w->update(this, 1);
    } else if (kind == kSendSlot) {
        // Two sends exist, so a slot outside 0 and 1 has no values to update.
        if (CmObject* w = find_mixer_window("ORBFXWindow")) w->update(this, 1);
        // The send's output and every channel's choice of it show the effect's name.
        if (slot < 0 || slot > 1) return;
        valueOf(kSendOutputId + slot)->changed(UValue::kChanged);
        for (int32_t i = 0; i < getChannelCount(); ++i) channel(i)->valueOf(kSendBusId + slot)->changed(UValue::kChanged);
    } else if (kind == kInsertSlot) {
        ORBChannel* ch = channel(c);
        if (ch == nullptr) return;
        // Index -1 stands for no plug-in and becomes 0; plug-in 0 becomes 1.
        ch->valueOf(kInsertTypeId)->setValue(pluginIndex + 1);
        ch->valueOf(kInsertId)->setValue(effect_host->isInsertActive(c) ? 1 : 0);
        if (ch->insertWindow() != nullptr) ch->insertWindow()->update(ch, 1);
    } else if (kind == kInstrumentSlot) {
        if (CmObject* w = find_mixer_window("ORBSynFXWindow")) w->update(this, 1);
    }
}

void ORBMixerDevice::setEffectOn(int32_t kind, int32_t c, int32_t slot, bool on)
{
    if (effect_host == nullptr) return;
    if (ANEffect* effect = effect_host->effectAt(kind, c, slot)) {
        effect_host->setEffectActive(effect, on);
        if (kind == kInsertSlot)
            if (ORBChannel* ch = channel(c)) {
                // Asked of the host after the switch, so the channel's insert indicator matches
                // the new state.
                ch->valueOf(kInsertId)->setValue(effect_host->isInsertActive(c) ? 1 : 0);
                ch->valueOf(kInsertOnId + slot)->setValue(on ? 1 : 0);
            }
    }
    refreshEffectIndicators();
}

namespace {

// On failure `out` may already hold some entries; the caller must drop them.
bool readEntries(FArchive& archive, int32_t maximum, std::vector<StoredEffect>& out)
{
    FStream& s = *archive.stream();
    int32_t count = 0;
    // An entry takes at least its slot, name length, three shorts and bank size.
    if (!archive.readCount(count, 18) || count > maximum) return false;
    for (int32_t i = 0; i < count; ++i) {
        StoredEffect e;
        if (!s.getInt(e.slot) || !read_stored_effect(archive, e)) return false;
        // What follows the first bank image is big-endian, as the writer left the stream.
        s.setSwapBytes(1);
        out.push_back(std::move(e));
    }
    return true;
}

}  // namespace

bool ORBMixerDevice::writeEffects(FArchive& archive, int32_t kind, int32_t slots)
{
    FStream& s = *archive.stream();
    std::vector<StoredEffect> stored;
    // Each entry carries its slot number, so empty slots can be left out: effects in slots 0 and 2
    // are stored as two entries. Without a host the count is 0.
    for (int32_t slot = 0; slot < slots && effect_host != nullptr; ++slot) {
        StoredEffect e;
        if (take_stored_effect(effect_host->effectAt(kind, -1, slot), slot, e)) stored.push_back(std::move(e));
    }
    bool ok = s.putInt(int32_t(stored.size()));
    for (std::size_t i = 0; ok && i < stored.size(); ++i) {
        ok = write_stored_effect(s, stored[i]);
        // Writing a bank image leaves the stream big-endian.
        s.setSwapBytes(1);
    }
    return ok;
}

// The order is sends, masters, bus setup, and read depends on it.
bool ORBMixerDevice::write(FArchive& archive)
{
    FStream& s = *archive.stream();
    bool ok = writeEffects(archive, kSendSlot, 2) && writeEffects(archive, kMasterSlot, 4);
    const int32_t size = bus_setup_size();
    std::vector<uint8_t> block(std::size_t(size > 0 ? size : 0));
    const bool filled = size > 0 && write_bus_setup(block.data());
    // A size of 0 marks a missing bus setup, and no block follows it.
    ok = ok && s.putInt(filled ? size : 0) && (!filled || s.putBytes(block.data(), size));
    return ok && archive.hasError() == 0;
}

bool ORBMixerDevice::read(FArchive& archive)
{
    FStream& s = *archive.stream();
    std::vector<StoredEffect> sends, masters;
    // Everything is read before anything is installed, so a damaged archive changes nothing.
    // More than four master entries is damage.
    if (!readEntries(archive, INT32_MAX, sends) || !readEntries(archive, 4, masters)) return false;
    int32_t busSize = 0;
    if (!archive.readCount(busSize, 1)) return false;
    std::vector<uint8_t> busBlock(static_cast<std::size_t>(busSize));
    if (busSize > 0 && !s.getBytes(busBlock.data(), busSize)) return false;
    if (archive.hasError() != 0) return false;

    auto install = [this](const StoredEffect& e, int32_t kind) {
        // The stored name is looked up afresh, because a plug-in's index can differ from one scan
        // to the next.
        const int32_t key = effect_host != nullptr ? effect_host->findScannedPlugin(e.name.c_str()) : -1;
        installEffect(kind, -1, e.slot, key);
        // The stored state is applied after the install, when the slot holds the new effect.
        if (effect_host != nullptr) restore_stored_effect(effect_host->effectAt(kind, -1, e.slot), e);
    };
    // Entries for slots that don't exist are skipped without failing the read.
    for (const StoredEffect& e : sends)
        if (e.slot == 0 || e.slot == 1) install(e, kSendSlot);
    for (const StoredEffect& e : masters)
        if (e.slot >= 0 && e.slot <= 3) install(e, kMasterSlot);
    if (busSize > 0) restore_bus_setup(busBlock.data(), busSize);
    return true;
}
