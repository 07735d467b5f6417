#pragma once
// ORBFXRack: one row of an effect window, showing and editing one plug-in slot (a send or
// master effect, a channel's insert or a plug-in instrument). It draws the background of its
// slot kind and layout (empty, full for a plug-in without an editor of its own, compact for
// one with) and carries the plug-in menu, the "File" menu, the on/off switch, the text panel
// and either the knob with its page, parameter and program buttons or the edit button.
//
// The rack keeps no plug-in: it looks the slot's plug-in up again on every change. While
// built for a loaded plug-in it is the plug-in's view link; the host marks it from any thread
// when a parameter changes, and the rack refreshes its panel on its next idle tick.
// Everything else runs on the user-interface thread.

#include <cstdint>
#include <vector>
#include "framework/ui/views/image.h"
#include "mixer/loaded_plugin.h"

class ORBChannel;
class ORBFXTypeMenu;
class UBitmapKnob;
class USwitch;
class UValue;

class ORBFXRack : public UImage, public EffectChangeMark {
    CM_DECLARE_CLASS(ORBFXRack, UImage)
public:
    static constexpr int32_t rackRefreshCode = 0x6B554470;   // 'kUDp'
    enum Layout : int32_t { kEmpty = 0, kFull = 1, kCompact = 2 };
    enum Tag : int32_t {
        kPageUp = 1000, kPageDown = 1001, kNextParameter = 1002, kPreviousParameter = 1003,
        kProgramMode = 1004, kPageMode = 1005, kParameterMode = 1006, kKnob = 1007, kEdit = 1008,
        kChoice = 1009,
    };
    static constexpr int32_t kWidth = 444;
    // The row height of a layout: 22, 71 or 49.
    static int32_t rowHeight(int32_t layout);

    ORBFXRack();
    ORBFXRack(const URect& frame, int32_t kind, ORBChannel* channel, int32_t slot);
    ORBFXRack(const ORBFXRack& other);
    ORBFXRack& operator=(const ORBFXRack&) = delete;
    ~ORBFXRack() override;

    // Rebuilds the row's controls for a layout.
    void build(int32_t layout);
    void update(CmObject* subject, int32_t code) override;
    // A refresh marked by the host since the last tick.
    bool idle() override;

    // Marks the plug-in's view link changed, when it has one (any thread).
    static void notifyEffectChanged(ANEffect* effect) noexcept;

    int32_t slotKind() const { return kind_; }
    int32_t slot() const { return slot_; }
    int32_t layout() const { return layout_; }
    ORBChannel* channel() const { return channel_; }
    int32_t channelNumber() const;
    ORBFXTypeMenu* typeMenu() const { return typeMenu_; }
    UBitmapKnob* knob() const { return knob_; }
    UView* display() const { return display_; }
    USwitch* programModeSwitch() const { return programModeSwitch_; }
    USwitch* pageModeSwitch() const { return pageModeSwitch_; }
    USwitch* parameterModeSwitch() const { return parameterModeSwitch_; }
    // The slot's plug-in now, or null.
    ANEffect* effect() const;

private:
    void leaveValues();
    void removeControls();
    void refreshControls(ANEffect* effect, int32_t code);
    void editButton(const URect& frame);
    void openEditor(ANEffect* effect);

    int32_t kind_ = 0;
    ORBChannel* channel_ = nullptr;   // not owned
    int32_t slot_ = 0;
    int32_t layout_ = -1;
    ORBFXTypeMenu* typeMenu_ = nullptr;
    UBitmapKnob* knob_ = nullptr;
    UView* display_ = nullptr;
    USwitch* pageModeSwitch_ = nullptr;
    USwitch* programModeSwitch_ = nullptr;
    USwitch* parameterModeSwitch_ = nullptr;
    UValue* onValue_ = nullptr;
    UValue* nextProgramValue_ = nullptr;
    UValue* previousProgramValue_ = nullptr;
    // Controls taken out while a press of theirs may still be running; released on the next
    // idle tick.
    std::vector<UView*> retired_;
};
