#pragma once
// The plug-in instrument operator: an instrument in one of the host's four instrument slots
// runs in the graph as an OrbSynth, each of whose outputs writes straight into a group
// channel of its own (a sub-mixer channel of the bus set, marked as an instrument channel),
// so that the instrument reaches the mixer as channels like any group. The instrument table
// keeps one live operator per slot; the container renders them before the sub-mixer strips.
//
// Instrument channels stay together in slot order among the group channels: a slot's
// channels go after those of the slots before it. Since every insertion or removal in the bus
// set moves the entries behind it, the table finds each operator's channels again after each
// place and remove and binds the engine buffers anew.

#include <cstdint>

#include "mixer/operator.h"

class ANEffect;

class OrbSynth : public AOperator {
    CM_DECLARE_CLASS(OrbSynth, AOperator)
public:
    static constexpr int32_t kMaxChannels = 32;

    OrbSynth();
    OrbSynth(ANEffect* plugin, int32_t channelOffset);
    // Copies every field, the channel entries included.
    OrbSynth(const OrbSynth& other);
    // A live operator frees its group channels and their mixer channels.
    ~OrbSynth() override;

    // Binds output k to the engine buffer of group channel k (the scratch buffer where none).
    void prepare() override;
    void prepare(double, int32_t) override { prepare(); }
    // The instrument renders; its channels are marked as used for this block.
    bool processBlock(int32_t frames) noexcept override;
    // The live copy, inserted into the mixer; none when the template is in the mixer itself
    // or the insertion fails.
    AOperator* makeInstance() override;
    // Allocates a group channel per output; false (with "No more Mixer Channels!" when the
    // bus set is full, and nothing left allocated) when that fails.
    bool insert() override;

    ANEffect* effect() const { return plugin_; }
    OrbSynth* liveCopy() const { return live_; }
    int32_t channelOffset() const { return offset_; }
    int32_t channelCount() const { return channelCount_; }
    // Bus-set index of group channel k, or -1.
    int32_t groupChannel(int32_t k) const { return k >= 0 && k < channelCount_ ? channels_[k] : -1; }
    bool ownsGroupChannel(int32_t index) const;
    // The channels found again from the first one's new index.
    void moveChannels(int32_t first);

private:
    void freeChannels();

    ANEffect* plugin_ = nullptr;
    OrbSynth* live_ = nullptr;
    int32_t channels_[kMaxChannels];   // bus-set indices, -1 where none
    int32_t channelCount_ = 0;
    int32_t offset_ = 0;               // instrument outputs of the slots before this one
};

// The instrument table: the live operator of each of the four slots, or none.
void synth_table_place(int32_t slot, ANEffect* plugin);
void synth_table_remove(int32_t slot);
void synth_table_set_active(int32_t slot, bool on);
void synth_table_process(int32_t frames) noexcept;
void synth_table_prepare();
// Opens the editor of the instrument that owns the group channel (bus-set index): its own
// editor window, or the plug-in instruments window; false when no instrument owns it.
bool synth_table_open_editor(int32_t groupChannel);
OrbSynth* synth_table_operator(int32_t slot);
