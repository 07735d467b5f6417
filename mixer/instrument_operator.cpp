/*
 * Gives each loaded instrument a run of group channels in the bus set and sends its outputs to
 * their engine buffers. Placing a plug-in builds a template operator, which makes and inserts a
 * live copy; the table holds the live copy and reaches the template through it. Channel numbers
 * shift whenever channels are added or removed, so each placement or removal ends by renumbering
 * all live operators in slot order and rebuilding their buffer tables. Changes to channels and
 * tables are made under an OperatorGraphHold, and processing then runs the operators that are
 * switched on.
 */
#include "mixer/instrument_operator.h"

#include <algorithm>
#include <cstring>

#include "audio/audio_links.h"
#include "audio/system/host_busses.h"
#include "framework/core/class_registry.h"
#include "mixer/effect_host.h"
#include "mixer/loaded_plugin.h"
#include "mixer/operator_container.h"
#include "mixer/operator_graph_calls.h"

CM_DEFINE_CLASS(OrbSynth, 0);

namespace {

constexpr int32_t kFirstGroupMixerChannel = 32;   // group channels follow the 32 audio channels
constexpr int32_t kInstrumentsWindowCommand = 1008;
constexpr int32_t kStereoPinFlag = 0x2;
constexpr int32_t kOwnEditorFlag = 0x1;

// Holds the live operators and owns them; null marks an empty slot. Each one's template is owned
// along with it and deleted in synth_table_remove.
OrbSynth* synth_table[kInstrumentSlots] = {};

// The first instrument channel of the bus set and how many there are.
int32_t first_instrument_channel(int32_t* count)
{
    // Stays -1 when there is no instrument channel or no bus set. The count covers the whole set,
    // not just the run after the first.
    int32_t first = -1, n = 0;
    for (int32_t i = 0; host_busses != nullptr && i < host_busses->subMixerCount(); ++i) {
        if (!host_busses->isInstrumentChannel(i)) continue;
        if (first < 0) first = i;
        ++n;
    }
    if (count != nullptr) *count = n;
    return first;
}

// A pin's answer, read into room past the record so that a label written without its end
// stays inside; the label is cut to the record's 64 bytes and ended.
bool output_pin(OrbPluginRecord* record, int32_t k, OrbPinInfo* pin)
{
    struct {
        OrbPinInfo info;
        char spare[4 * sizeof(OrbPinInfo)];
    } answer{};
    // Any answer other than 1 is a refusal, whatever was written into the record.
    if (plugin_dispatch(record, plugOpGetOutputInfo, k, 0, &answer.info) != 1) return false;
    *pin = answer.info;
    pin->label[sizeof pin->label - 1] = '\0';
    return true;
}

// Every live operator's channels found again in slot order and bound to the engine buffers.
void rebind_instrument_channels()
{
    // Relies on the instrument channels lying together in slot order. If the first is 5 and two
    // operators have 3 and 2 channels, they get 5 to 7 and 8 to 9.
    int32_t at = first_instrument_channel(nullptr);
    for (OrbSynth* op : synth_table) {
        if (op == nullptr) continue;
        op->moveChannels(at);
        at += op->channelCount();
        // Must follow moveChannels, because the buffers are looked up by channel number.
        op->prepare();
    }
    // The container runs the instrument strips it counts.
    if (operator_container != nullptr) operator_container->countSubmixerChannels();
    audio_links.sync_mixer_stereo_channels();
}

}  // namespace

OrbSynth::OrbSynth() { std::fill(std::begin(channels_), std::end(channels_), -1); }

OrbSynth::OrbSynth(ANEffect* plugin, int32_t channelOffset)
    : AOperator(plugin != nullptr ? plugin->name : nullptr, plugin != nullptr ? plugin->record : nullptr),
      plugin_(plugin), offset_(channelOffset)
{
    std::fill(std::begin(channels_), std::end(channels_), -1);
}

OrbSynth::OrbSynth(const OrbSynth& other)
    : AOperator(other), plugin_(other.plugin_), live_(other.live_), channelCount_(other.channelCount_),
      offset_(other.offset_)
{
    std::copy(std::begin(other.channels_), std::end(other.channels_), channels_);
}

OrbSynth::~OrbSynth()
{
    if (isInserted()) freeChannels();
}

// Gives back the whole run and sets the count to 0, so a second call, such as from the destructor
// after a failed insert, removes nothing.
void OrbSynth::freeChannels()
{
    OperatorGraphHold hold;
    // Read before the loop, since the first pass overwrites channels_[0] with -1. For channels 4,
    // 5 and 6, index 4 is removed three times.
    const int32_t first = channels_[0];
    for (int32_t k = 0; k < channelCount_; ++k) {
        // Each removal moves the following channels down: the same index each time.
        operator_graph_calls.remove_mixer_channel(first + kFirstGroupMixerChannel);
        if (host_busses != nullptr) host_busses->removeSubMixerChannel(first);
        channels_[k] = -1;
    }
    channelCount_ = 0;
}

// Changes only the stored numbers; the bus set has already moved, and prepare must run afterwards
// to fetch the matching buffers.
void OrbSynth::moveChannels(int32_t first)
{
    for (int32_t k = 0; k < channelCount_; ++k) channels_[k] = first + k;
}

// Looks only at the channels in use; the test for negative numbers keeps an unset -1 from counting
// as a match.
bool OrbSynth::ownsGroupChannel(int32_t index) const
{
    return index >= 0 && std::find(channels_, channels_ + channelCount_, index) != channels_ + channelCount_;
}

// Meant for the template: an operator already inserted refuses. The caller owns the returned copy,
// and on failure the copy is deleted and live_ stays as it was.
AOperator* OrbSynth::makeInstance()
{
    if (isInserted()) return nullptr;
    auto* copy = new OrbSynth(plugin_, offset_);
    copy->setTemplate(this);
    if (!copy->insert()) {
        delete copy;
        return nullptr;
    }
    live_ = copy;
    return copy;
}

// All or nothing for the channels: if one output gets none, those already taken are given back and
// the insert fails.
bool OrbSynth::insert()
{
    if (!AOperator::insert()) return false;
    setUseReplace(true);
    setAlwaysFirst(true);
    int32_t instruments = 0;
    // Both values are taken before the loop adds channels, so the place chosen stays the same for
    // all outputs.
    const int32_t first = first_instrument_channel(&instruments);
    const int32_t outputs = numOutputs();
    const char* label = name();
    for (int32_t k = 0; k < outputs; ++k) {
        const bool atEnd = instruments == 0 || offset_ >= instruments;
        // With first 3, offset 2 and 4 instrument channels present, two outputs go in at 5 and 6,
        // moving later ones up. An offset of 4 or more appends instead, which -1 asks for.
        const int32_t position = atEnd ? -1 : first + offset_ + k;
        const AHostBusses::SubMixer* channel =
            k < kMaxChannels && host_busses != nullptr
                ? host_busses->addSubMixerChannel(position, label, false, false, true)
                : nullptr;
        if (channel == nullptr) {
            operator_graph_calls.show_program_message("No more Mixer Channels!");
            // What was allocated so far lies together from the first channel on.
            freeChannels();
            return false;
        }
        // An appended channel is the last one, so its number is known only after the add.
        channels_[k] = position >= 0 ? position : host_busses->subMixerCount() - 1;
        ++channelCount_;
        // A channel put in the middle also needs a place in the mixer's own numbering: group 5 is
        // mixer channel 37.
        if (!atEnd) operator_graph_calls.insert_mixer_channel(position + kFirstGroupMixerChannel);
    }
    for (int32_t k = 0; hasPlugin() && k < channelCount_; ++k) {
        OrbPinInfo pin{};
        // A refused pin leaves its channel under the plug-in's name, given when it was added.
        if (!output_pin(plugin(), k, &pin)) continue;
        if ((pin.flags & kStereoPinFlag) != 0) {
            host_busses->setStereoPair(channels_[k], true);
            operator_graph_calls.refresh_mixer_channel(channels_[k] + kFirstGroupMixerChannel);
            audio_links.set_stereo_pair_pan(channels_[k] + kFirstGroupMixerChannel, 1);
        }
        host_busses->setSubMixerName(channels_[k], pin.label);
    }
    prepare();
    return true;
}

// Rebuilds both tables from nothing, so it can be called again after any renumbering. Does nothing
// before the operator is inserted.
void OrbSynth::prepare()
{
    if (!isInserted()) return;
    OperatorGraphHold hold;
    if (operator_graph.silentInputBuffer == nullptr) make_shared_buffers();
    inputTable_.assign(size_t(numInputs()), operator_graph.silentInputBuffer);
    // Every output starts on the scratch buffer, so one whose channel has no bus still has
    // somewhere to write.
    outputTable_.assign(size_t(numOutputs()), operator_graph.scratchOutputBuffer);
    for (int32_t k = 0; k < channelCount_; ++k) {
        float* bus = operator_graph_calls.SM_getSubmixerChannelBus(channels_[k]);
        if (bus != nullptr) outputTable_[size_t(k)] = bus;
    }
}

bool OrbSynth::processBlock(int32_t frames) noexcept
{
    if (!AOperator::processBlock(frames)) return false;
    // Marks the channels as accessed only when the block was really processed.
    for (int32_t k = 0; k < channelCount_; ++k) operator_graph_calls.SM_setSubMixerChannelAccessed(channels_[k]);
    return true;
}

// ---- the instrument table

void synth_table_place(int32_t slot, ANEffect* plugin)
{
    // An existing instrument in the slot is removed first, so a null plug-in, or one without a
    // record, simply empties it.
    if (slot < 0 || slot >= kInstrumentSlots) return;
    OperatorGraphHold hold;
    synth_table_remove(slot);
    if (plugin == nullptr || plugin->record == nullptr) return;
    // Counts the outputs of the lower slots to keep channels in slot order: with 2 outputs in slot
    // 0 and 4 in slot 1, slot 2 starts at offset 6.
    int32_t offset = 0;
    for (int32_t i = 0; i < slot; ++i)
        if (synth_table[i] != nullptr) offset += synth_table[i]->numOutputs();
    auto* from = new OrbSynth(plugin, offset);
    synth_table[slot] = static_cast<OrbSynth*>(from->makeInstance());
    // On success the live copy leads back to the template; on failure nothing does, so it is
    // deleted here.
    if (synth_table[slot] == nullptr) delete from;
    rebind_instrument_channels();
}

void synth_table_remove(int32_t slot)
{
    if (slot < 0 || slot >= kInstrumentSlots || synth_table[slot] == nullptr) return;
    OperatorGraphHold hold;
    OrbSynth* live = synth_table[slot];
    // Fetched before the live operator is deleted, as this is the only way to the template.
    AOperator* from = live->getTemplate();
    // Cleared before the deletes so that the rebinding below skips this slot. Deleting the live
    // operator gives its channels back.
    synth_table[slot] = nullptr;
    delete live;
    delete from;
    rebind_instrument_channels();
}

void synth_table_set_active(int32_t slot, bool on)
{
    if (OrbSynth* op = synth_table_operator(slot)) op->setOn(on);
}

void synth_table_process(int32_t frames) noexcept
{
    for (OrbSynth* op : synth_table)
        if (op != nullptr && op->isOn()) op->processBlock(frames);
}

void synth_table_prepare()
{
    for (OrbSynth* op : synth_table)
        if (op != nullptr) op->prepare();
}

// Brings forward an open editor, otherwise opens the plug-in's own, otherwise shows the
// instruments window. True means an instrument owns the channel, whichever of the three happened.
bool synth_table_open_editor(int32_t groupChannel)
{
    for (OrbSynth* op : synth_table) {
        if (op == nullptr || !op->ownsGroupChannel(groupChannel)) continue;
        ANEffect* effect = op->effect();
        if (effect->editorWindow != nullptr) {
            operator_graph_calls.activate_window(effect->editorWindow);
        } else if (effect->record != nullptr && (effect->record->flags & kOwnEditorFlag) != 0) {
            // The window is kept in the effect, so the next call activates it instead of opening a
            // second one.
            effect->editorWindow = operator_graph_calls.open_effect_editor(effect, 100, 100, 250, 350, "Editor");
        } else {
            operator_graph_calls.mixer_command(kInstrumentsWindowCommand);
        }
        return true;
    }
    return false;
}

// Null stands for both an empty slot and a number out of range, so callers need just one test.
OrbSynth* synth_table_operator(int32_t slot)
{
    return slot >= 0 && slot < kInstrumentSlots ? synth_table[slot] : nullptr;
}
