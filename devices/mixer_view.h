#pragma once
// Mixer views: PMixerView shows one strip per channel of a device in a scrolling row, and
// follows the device (new channels get a strip) and its channels (a channel that goes away
// loses its strip). PMixerSetView shows only the channels a mixer set makes visible, folder by
// folder. The mixer windows derive from them and make the strips.

#include <cstdint>
#include "framework/core/linked_list.h"
#include "framework/ui/views/view.h"

class PChannel;
class PDevice;
class PMixerSet;
class URowColumn;
class UScrollView;

class PMixerView : public UView {
    CM_DECLARE_CLASS(PMixerView, UView)
public:
    static constexpr int32_t kStripWindow = 1000;   // window id of a channel's strip view
    static constexpr int32_t kScrollUnit = 40;      // pixels per horizontal step

    PMixerView();
    // The view becomes a dependent of the device (not counted) and holds a scrolling row.
    PMixerView(const URect& frame, PDevice* device);
    PMixerView(const PMixerView& other);
    PMixerView& operator=(const PMixerView&) = delete;
    // Stops being a dependent of every channel of the device and of the device.
    ~PMixerView() override;

    void update(CmObject* subject, int32_t code) override;
    // Called after strips were added or removed; nothing here.
    virtual void layoutChanged();
    // The strip view of a channel (its window 1000); none here: the mixer windows make them.
    virtual UView* stripView(PChannel* channel);

    // False when the channel has no strip view (it is listed as shown all the same).
    bool addStrip(PChannel* channel, int32_t position);
    // False when the row is empty.
    bool removeStrip(PChannel* channel);

    PDevice* device() const { return device_; }
    const CmLinkedList& shownChannels() const { return shown_; }
    URowColumn* strips() const { return strips_; }

protected:
    // Every shown channel loses its strip.
    void removeAllStrips();

private:
    PDevice* device_ = nullptr;   // not counted
    CmLinkedList shown_;          // references
    UScrollView* scroller_ = nullptr;
    URowColumn* strips_ = nullptr;
};

class PMixerSetView : public PMixerView {
    CM_DECLARE_CLASS(PMixerSetView, PMixerView)
public:
    PMixerSetView();
    // Builds itself from the set at once, with this class's stripView (none); a subclass that
    // makes strips builds again from its own constructor (update).
    PMixerSetView(const URect& frame, PDevice* device, PMixerSet* set);
    PMixerSetView(const PMixerSetView& other);

    // Any notification builds the strips again; a mixer set as subject becomes the shown set.
    void update(CmObject* subject, int32_t code) override;
    // The device channel for an entry: entry + the sizes of the folders before it; a
    // subclass answering several channels for one entry sets `more` (sub counts from 0).
    // Null when there is none.
    virtual PChannel* getFolderChannel(int32_t folder, int32_t entry, int32_t sub, int32_t& index, bool& more);

    PMixerSet* mixerSet() const { return set_; }

private:
    void build();

    PMixerSet* set_ = nullptr;    // not counted
};
