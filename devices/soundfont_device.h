#pragma once
// SoundFont synthesizers through the SoundFont manager library: one PSoundFontDevice per
// synthesizer the manager reports. A device manages the synthesizer's banks (load a bank file
// into a free slot, clear, reload, open the file in its editor), keeps the whole arrangement
// of banks as a set file, and names banks and programs for the instrument operations and the
// shell's MIDI menus; its panel (PSoundFontPanel) runs these operations. Its MIDI input
// passes what it receives on to its output.
//
// Set file: little-endian 32-bit numbers: 0x53465354 ("TSFS"), the entry count 0..127, then
// per entry the bank number (1..127), the path's length with its terminating zero, and the
// path with its zero.

#include <cstdint>
#include "devices/midi.h"

class CmString;
class FFileType;
class PSoundFontPanel;
class UMenu;

class PSoundFontDevice : public PMidiInstrument {
    CM_DECLARE_CLASS(PSoundFontDevice, PMidiInstrument)
public:
    static constexpr int32_t kBanks = 128;
    static constexpr int32_t kPanelWindow = 203;
    static constexpr uint16_t kPercussionBankNumber = 128;
    static constexpr uint32_t kSetMagic = 0x53465354;

    // No name, device 0.
    PSoundFontDevice();
    // With a MIDI input and a MIDI output of the device's name.
    PSoundFontDevice(const char* name, int32_t deviceNumber);
    // The device number and the bank list; no ports, no panel.
    PSoundFontDevice(const PSoundFontDevice& other);
    // An open panel is closed.
    ~PSoundFontDevice() override;

    // The type of bank files.
    static FFileType& bankFileType();

    // The panel going away is forgotten.
    void update(CmObject* subject, int32_t code) override;
    // The panel (window 203): the open one activated, or a new one shown.
    CmObject* openEditorWindow(int32_t id) override;

    // Opens the synthesizer (false when the manager refuses), then takes over the MIDI input
    // of the same name of a studio device "DirectMusic", when there is one.
    bool connect() override;
    // Closes the synthesizer, gives a taken-over input back to the studio and drops the
    // connections of input 0 and output 0.
    bool disconnect() override;

    int32_t collectBanks(int32_t channel) override;
    bool getBankName(int32_t channel, int32_t bank, CmString& name) override;
    bool fillBankMenu(int32_t channel, UMenu* menu) override;
    PMidiString* makeBankSelect(int32_t channel, int32_t bank) override;
    int32_t getProgramCount(int32_t channel, int32_t bank) override;
    bool getProgramName(int32_t channel, int32_t bank, int32_t program, CmString& name) override;
    bool fillProgramMenu(int32_t channel, int32_t bank, UMenu* menu) override;
    PMidiString* makeProgramChange(int32_t channel, int32_t bank, int32_t program) override;

    // The bank operations answer whether the banks changed. A null path asks the user.
    // bank -1: the lowest number not in use.
    bool loadBank(const char* path, int32_t bank);
    bool clearBank(int32_t bankIndex);
    bool reloadBank(int32_t bankIndex);
    bool clearPreset(int32_t bankIndex, int32_t program);
    // Opens the bank's file with the system's program for its type.
    bool editBank(int32_t bankIndex);
    bool saveSet(const char* path);
    // The file is checked whole before any bank is cleared: a damaged one changes nothing.
    bool loadSet(const char* path);

    int32_t deviceNumber() const { return deviceNumber_; }
    int32_t bankCount() const { return bankCount_; }
    uint16_t bankAt(int32_t index) const { return bankList_[index]; }

private:
    class EventSink : public PMidiReceiver {
    public:
        explicit EventSink(PSoundFontDevice& device) : device_(device) {}
        void receive(CmObject* event) override;

    private:
        PSoundFontDevice& device_;
    };

    // The bank number at a position of the list (banks collected first); false past the end.
    bool bankNumber(int32_t index, uint16_t& bank);
    bool bankName(uint16_t bank, CmString& name, uint32_t capacity);
    bool bankPath(uint16_t bank, CmString& path);
    bool loadPath(uint16_t bank, const char* path, bool tellFailure);
    template <class Name>
    bool fillMenu(UMenu* menu, Name name);

    EventSink eventSink_{*this};
    PSoundFontPanel* panel_ = nullptr;  // the open panel; it tells the device when it goes
    int32_t deviceNumber_ = 0;
    int32_t bankCount_ = -1;
    uint16_t bankList_[kBanks] = {};
};

// The synthesizers the manager reported at start-up (connected ones only), in its order.
int32_t sf_device_list_count();
PSoundFontDevice* sf_device_at(int32_t position);
// The start-up and shut-down of the SoundFont support (the "PSoundFontDevice" hooks): the
// manager loaded and a device made per synthesizer, or everything released again.
bool sf_start();
bool sf_stop();

// For the shell's MIDI menus.
int16_t sf_device_count();
int16_t sf_device_name(int32_t deviceNumber, char* buffer, int32_t length);
int16_t sf_bank_name(int32_t deviceNumber, int32_t channel, int32_t bank, char* buffer);
int16_t sf_program_name(int32_t deviceNumber, int32_t channel, int32_t bank, int32_t program, char* buffer);
void sf_open_panel(int32_t position);
