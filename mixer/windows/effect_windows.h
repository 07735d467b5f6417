#pragma once
// The effect windows: the plug-in slots of one kind as a stack of rows (ORBFXRack), the two
// send effects with the master send strip of each, the four master effects, a channel's
// insert or the four plug-in instruments. A layout pass gives each row the height of its
// layout, shows every used slot and the first empty one after the last used, and sizes the
// window to the shown rows. The mixer device runs the pass again (update from the device or
// the channel) after every plug-in exchange and after switching a kind's effects on or off.
// User-interface thread only.

#include <cstdint>
#include "framework/app/editor.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/views/image.h"

class ORBChannel;
class ORBMixerDevice;
class UBitmapKnob;

// The strip left of a send row: the return level of send n into the master, hidden while the
// send slot is empty.
class ORBMasterSend : public UImage {
    CM_DECLARE_CLASS(ORBMasterSend, UImage)
public:
    static constexpr int32_t kWidth = 38;

    ORBMasterSend();
    ORBMasterSend(const URect& frame, ORBMixerDevice* device, int32_t sendIndex);
    ORBMasterSend(const ORBMasterSend& other);

    // Shows the frame of the layout and moves and shows or hides the knob; nothing when the
    // layout is the one shown.
    void setLayout(int32_t layout);

    int32_t sendIndex() const { return sendIndex_; }
    int32_t layout() const { return layout_; }
    UBitmapKnob* knob() const;

private:
    int32_t sendIndex_ = 0;
    int32_t layout_ = -1;
    ORBMixerDevice* device_ = nullptr;   // not owned
};

class ORBFXWindow : public GEditor {
    CM_DECLARE_CLASS(ORBFXWindow, GEditor)
public:
    static constexpr int32_t kStyle = 498;

    ORBFXWindow();
    // Built at the kind's remembered position, laid out and shown.
    ORBFXWindow(ORBMixerDevice* device, int32_t kind, ORBChannel* channel);
    ORBFXWindow(const ORBFXWindow& other);
    ORBFXWindow& operator=(const ORBFXWindow&) = delete;
    // An insert window clears its channel's link to it.
    ~ORBFXWindow() override;

    // The layout pass.
    void layoutRows();
    // From the mixer device or the channel: the layout pass.
    void update(CmObject* subject, int32_t code) override;
    void moved() override;
    // Return closes the window; other keys are not handled here.
    bool keyDown(const UKeyStroke& key) override;

    int32_t kind() const { return kind_; }
    ORBChannel* channel() const { return channel_; }

    // The remembered top-left corner of the send (0), master (1) and instrument (4) windows.
    static UPoint& rememberedPosition(int32_t kind);
    static bool resetRemembered();

protected:
    // The slot count the layout pass looks at for the window's kind.
    int32_t slotCount() const;

    ORBMixerDevice* device_ = nullptr;   // not owned
    int32_t kind_ = 0;
    ORBChannel* channel_ = nullptr;       // not owned
};

class ORBMFXWindow : public ORBFXWindow {
    CM_DECLARE_CLASS(ORBMFXWindow, ORBFXWindow)
public:
    ORBMFXWindow();
    explicit ORBMFXWindow(ORBMixerDevice* device);
    ORBMFXWindow(const ORBMFXWindow& other);
};

class ORBIFXWindow : public ORBFXWindow {
    CM_DECLARE_CLASS(ORBIFXWindow, ORBFXWindow)
public:
    ORBIFXWindow();
    ORBIFXWindow(ORBMixerDevice* device, ORBChannel* channel);
    ORBIFXWindow(const ORBIFXWindow& other);
};

class ORBSynFXWindow : public ORBFXWindow {
    CM_DECLARE_CLASS(ORBSynFXWindow, ORBFXWindow)
public:
    ORBSynFXWindow();
    explicit ORBSynFXWindow(ORBMixerDevice* device);
    ORBSynFXWindow(const ORBSynFXWindow& other);
};

// The window of a window id of the mixer device (1001 sends, 1002 masters, 1008 instruments),
// the open one activated; null for other ids.
CmObject* open_effect_window(ORBMixerDevice* device, int32_t windowId);
// The channel's insert window: the open one activated, else a new one the channel keeps.
CmObject* open_insert_window(ORBMixerDevice* device, ORBChannel* channel);
