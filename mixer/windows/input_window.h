#pragma once
// The input window: the driver's audio inputs in pairs, one row per pair with the driver's
// names of both inputs, one switch that turns the pair on or off for the engine and a name
// field of the user's for each input. The bus set owns the inputs' state and names; the
// window changes them through it and brings the mixer's channels and busses up to date.
// Built once when opened. User-interface thread only.

#include <cstdint>
#include "framework/app/editor.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/views/image.h"

class USwitch;
class UTextEdit;

class ORBInputRow : public UImage {
    CM_DECLARE_CLASS(ORBInputRow, UImage)
public:
    static constexpr int32_t kSwitchTag = 0, kFirstNameTag = 1, kSecondNameTag = 2;

    ORBInputRow();
    ORBInputRow(const URect& frame, int32_t firstInput);
    ORBInputRow(const ORBInputRow& other);

    // A user change of the switch or of a name field goes to the bus set; in every case the
    // channels' input choices are told at once.
    void update(CmObject* subject, int32_t code) override;

    int32_t firstInput() const { return firstInput_; }
    USwitch* pairSwitch() const { return switch_; }
    UTextEdit* nameEdit(int32_t which) const { return which == 0 ? nameEdit1_ : nameEdit2_; }

private:
    int32_t firstInput_ = 0;
    USwitch* switch_ = nullptr;       // subview
    UTextEdit* nameEdit1_ = nullptr;  // subview, tag 1
    UTextEdit* nameEdit2_ = nullptr;  // subview, tag 2
};

class ORBInputWindow : public GEditor {
    CM_DECLARE_CLASS(ORBInputWindow, GEditor)
public:
    static constexpr int32_t kStyle = 1019;
    static constexpr int32_t kRowWidth = 372, kHeaderHeight = 28;

    // The whole window at the remembered position, shown.
    ORBInputWindow();
    ORBInputWindow(const ORBInputWindow& other);

    // Header, rows and scroll area again for the inputs the bus set knows now.
    void buildRows();
    void moved() override;
    // Return closes the window.
    bool keyDown(const UKeyStroke& key) override;

    int32_t inputCount() const { return inputCount_; }
    static UPoint& rememberedPosition();
    // The row width plus room for the scroll bar.
    static int32_t contentWidth();

private:
    int32_t inputCount_ = 0;
};

// Opens the input window, or activates the open one.
CmObject* open_inputs_window();
