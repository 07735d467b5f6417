#pragma once
// The channel mixer window: one strip per visible channel of the shown mixer set side by side,
// the master strip at the right edge. The width always ends on a whole strip and never goes
// past all strips or the screen; the height is fixed. The window remembers its place, width
// and shown set per variant (channel mixer, group mixer) for the program run.

#include <cstdint>
#include "devices/mixer_view.h"
#include "framework/app/editor.h"
#include "framework/ui/geometry/point.h"

class ORBMixerDevice;
class PMixerSet;

class OrbLumMixerSetView : public PMixerSetView {
    CM_DECLARE_CLASS(OrbLumMixerSetView, PMixerSetView)
public:
    OrbLumMixerSetView();
    OrbLumMixerSetView(const URect& frame, PMixerSet* set, ORBMixerDevice* device);
    OrbLumMixerSetView(const OrbLumMixerSetView& other);

    // The folder sizes of the device's sets are refreshed, then every strip is built again.
    void update(CmObject* subject, int32_t code) override;
    // The mixer channel of one visible entry: "Channels" the audio channel, "ORB Instruments"
    // the instrument channel in use, "Groups" both channels of a stereo group; no Tapline.
    PChannel* getFolderChannel(int32_t folder, int32_t slot, int32_t sub, int32_t& index, bool& again) override;
    PChannel* channelForSlot(int32_t folder, int32_t slot, int32_t sub, int32_t& index, bool& again)
    {
        return getFolderChannel(folder, slot, sub, index, again);
    }
    // The channel's strip view.
    UView* stripView(PChannel* channel) override;

private:
    ORBMixerDevice* device_ = nullptr;   // not owned
};

class OrbLumMixer : public GEditor {
    CM_DECLARE_CLASS(OrbLumMixer, GEditor)
public:
    static constexpr int32_t kStripWidth = 40;
    static constexpr int32_t kMasterWidth = 80;
    static constexpr int32_t kStripHeight = 330;
    static constexpr int32_t kVariants = 8;

    OrbLumMixer();
    // Built and shown at the variant's remembered place and width, showing its remembered set.
    OrbLumMixer(int32_t variant, ORBMixerDevice* device);
    OrbLumMixer(const OrbLumMixer& other);
    // Leaves the device, ends automation writing and the track-mute state.
    ~OrbLumMixer() override;

    // Size limits and width: whole strips, at most all of them and the screen.
    void fitToStrips(bool useRememberedWidth);

    void update(CmObject* subject, int32_t code) override;
    // Return closes the window; Ctrl+C and Ctrl+V copy and paste the selected channel.
    bool keyDown(const UKeyStroke& key) override;
    // The Edit menu's state, whenever the window comes to the front.
    void becameFront() override;
    bool windowMoved() override;
    bool parentResized(const URect& oldBounds) override;

    PMixerSet* shownSet() const { return shownSet_; }
    OrbLumMixerSetView* setView() const { return setView_; }
    int32_t variant() const { return variant_; }

    // The remembered geometry of a variant (0 channel mixer, 1 group mixer).
    static UPoint& rememberedPosition(int32_t variant);
    static UPoint& rememberedSize(int32_t variant);
    static int32_t& rememberedSet(int32_t variant);
    // Back to the start values.
    static bool resetRemembered();
    // The channel variant's place as the song's audio settings keep it: left, top, width
    // (the remembered client width) and height. A stored width narrower than the master strip
    // (the narrowest the window gets), or a right edge beyond 16 bits, is damaged: the place
    // goes back to its start values.
    static void rememberedPlace(int16_t place[4]);
    static void setRememberedPlace(const int16_t place[4]);

private:
    int32_t clientHeight();

    PMixerSet* shownSet_ = nullptr;        // the device's
    ORBMixerDevice* device_ = nullptr;     // not owned; the window is its dependent
    OrbLumMixerSetView* setView_ = nullptr;
    int32_t variant_ = 0;
};

class OrbLumGroupMixer : public OrbLumMixer {
    CM_DECLARE_CLASS(OrbLumGroupMixer, OrbLumMixer)
public:
    OrbLumGroupMixer();
    OrbLumGroupMixer(const OrbLumGroupMixer& other);
};

// origin + step x ((value - origin + half a step when toNearest) / step), truncating.
int32_t snapToStep(int32_t value, int32_t origin, int32_t step, bool toNearest);

// Opens the channel mixer of the device, or activates the one that is open.
OrbLumMixer* open_channel_mixer(ORBMixerDevice* device);

// The remembered place and shown sets as the audio setup block reads and writes them.
struct SetupMixerWindows;
const SetupMixerWindows* mixer_setup_entries();
