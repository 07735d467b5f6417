#pragma once
// The SoundFont device's window: its banks and the named programs of the selected bank in two
// lists, with buttons for the bank operations; sf2 files dropped on it load into free banks.

#include <cstdint>
#include <vector>
#include "framework/app/editor.h"

class PSoundFontDevice;
class UStringList;

class PSoundFontPanel : public GEditor {
    CM_DECLARE_CLASS(PSoundFontPanel, GEditor)
public:
    // Tags of the lists and buttons.
    enum : int32_t {
        kBanksTag = 1000,
        kPresetsTag = 1001,
        kLoadBankTag = 1002,
        kClearBankTag = 1003,
        kEditBankTag = 1004,
        kReloadBankTag = 1005,
        kClearPatchTag = 1006,
        kSaveSetTag = 1007,
        kLoadSetTag = 1008,
    };
    // More dropped files than this ask before loading.
    static constexpr int32_t kDropsWithoutAsking = 30;

    PSoundFontPanel();
    PSoundFontPanel(const PSoundFontPanel& other);
    // Titled with the device's name, both lists filled; not shown yet.
    explicit PSoundFontPanel(PSoundFontDevice* device);

    // The lists' selections and the buttons; the lists are refilled after an operation that
    // changed the banks.
    void update(CmObject* subject, int32_t code) override;
    // Any dragged sf2 file.
    bool acceptsDrag(const UPoint& point, UDragPack* pack) override;
    // The sf2 files into the lowest free banks until one fails: 2 when any loaded, else 0.
    int32_t drop(const UPoint& point, UDragPack* pack) override;

    UStringList* bankList() const { return banks_; }
    UStringList* presetList() const { return presets_; }

private:
    // The bank list, its selection, and the preset list of the selected bank.
    void fillLists();
    void fillPresets();

    PSoundFontDevice* device_ = nullptr;  // the device outlives its panel
    UStringList* banks_ = nullptr;        // subviews
    UStringList* presets_ = nullptr;
    int32_t bankIndex_ = 0;
    int32_t presetRow_ = 0;
    std::vector<int32_t> rowPrograms_;  // the program shown in each preset row
};
