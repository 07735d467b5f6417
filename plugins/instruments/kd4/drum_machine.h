#pragma once
// KD-4, the sample-playback drum machine: two programs, each naming a kit file beside the
// library ("Acoustic" plays Acoustic.txt); nine instrument slots with a volume and a pan
// each, and a velocity sensitivity; 32 sample voices under the older voice manager, with 32
// exclusive groups. No inputs, one stereo output pair.
//
// Threads: the host's user-interface thread sets parameters and programs, resumes, idles
// and loads kits; the processing thread renders and takes the block's events. A kit load
// raises loadingCount and then waits until no block is running: every block announces
// itself in inBlock before it reads loadingCount, so once the loader has seen inBlock
// clear, no block touches the voices or the zones until the count is lowered again. Pads
// pressed in the editor are handed to the next block instead of starting voices on the
// user-interface thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/instruments/kd4/drum_kit.h"
#include "plugins/kit/group_voice_list.h"
#include "plugins/kit/orb_plugin2.h"
#include "plugins/kit/synth_parameter.h"
#include "plugins/kit/voice_framework.h"

struct DrumProgram {
    static constexpr int32_t kNameSize = 64;  // 63 characters and the terminator
    DrumProgram();
    SynthParameter parameters[19];
    char name[kNameSize];
};

class DrumMachine : public OrbPlugin2 {
public:
    static constexpr int32_t kProgramCount = 2;
    static constexpr int32_t kParameterCount = 19;
    static constexpr int32_t kVoiceCount = 32;
    static constexpr int32_t kSlots = 9;
    static constexpr int32_t kGroups = 32;
    static constexpr int32_t kUniqueId = 0x654B6F54;  // 'eKoT'
    static constexpr int32_t kReloadDelayMs = 1000;
    static constexpr int32_t kPadVelocity = 96;
    enum Parameter : int32_t { velocit = 0, firstVolume = 1, firstPan = 10 };

    explicit DrumMachine(OrbHostCallback host);
    ~DrumMachine() override;

    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void processAdd(float** inputs, float** outputs, int32_t frames) noexcept override;
    void processReplace(float** inputs, float** outputs, int32_t frames) noexcept override;
    void setProgram(int32_t program) override;
    void setProgramName(char* text) override;
    void getProgramName(char* text) override;
    void getParamLabel(int32_t index, char* text) override;
    void getParamName(int32_t index, char* text) override;
    void getParamDisplay(int32_t index, char* text) override;
    void setSampleRate(float rate) override;
    void setBlockSize(int32_t frames) override;
    void setBlockAndRate(int32_t frames, float rate) override;
    void suspend() override;
    void resume() override;
    int32_t processEvents(OrbEventList* events) override;
    bool getProgramNameAt(int32_t category, int32_t index, char* text) override;
    bool copyProgram(int32_t destination) override;
    bool getInputInfo(int32_t, OrbPinInfo*) override { return false; }
    bool getOutputInfo(int32_t index, OrbPinInfo* pin) override;
    bool getEffectName(char* text) override;
    bool getVendorText(char* text) override;
    bool getProductText(char* text) override;
    int32_t getVendorVersion() override { return 1; }
    int32_t canDo(char* text) override;
    int32_t idle() override;

    // Vol x Pan (right) or Vol x (1 - Pan) (left) of the slot in the current program.
    float slotGain(int32_t slot, bool right);
    // A pad: the root key of the slot's first zone at velocity 96, started by the next block.
    void playSlot(int32_t slot);
    // Loads the kit file beside the library; user-interface thread.
    void loadKit(const char* fileName);
    // The zone of the slot's first cell, when it has sample data.
    const DrumZone* zoneForSlot(int32_t slot) const;

    // The library's full Windows path, which the kit files lie beside; taken from the
    // module at construction.
    void setLibraryFile(const std::string& file) { libraryFile = file; }
    const ZoneMap& getZoneMap() const { return map; }
    GroupVoiceList& groupList(int32_t group) { return groups[size_t(group)]; }
    bool isLoading() const { return loadingCount.load() != 0; }
    void setSlotActive(int32_t slot, bool on) {
        if (slot >= 0 && slot < kSlots) slotActive[slot].store(on, std::memory_order_relaxed);
    }
    bool isSlotActive(int32_t slot) const { return slotActive[slot].load(std::memory_order_relaxed); }
    int32_t getSlotFirstZone(int32_t slot) const { return slotFirstZone[slot]; }
    int32_t getZoneCount() const { return zoneCount; }
    const char* getKitName() const { return kitName; }
    bool isKitPending() const { return kitPending; }
    bool isSuspended() const { return suspended.load(std::memory_order_relaxed); }
    VoiceManager& getVoiceManager() { return *voices; }

private:
    // Marks the kit for a reload when the host's rate differs from the kit's.
    void checkKitRate();
    // The block's entry: false (nothing to touch) while a kit loads.
    bool enterBlock();
    void leaveBlock() { inBlock.store(false); }
    void startPendingPads();
    // The current program's kit file: its shown name and ".txt".
    std::string kitFileName();

    DrumProgram programs[kProgramCount];
    VoiceManager* voices = nullptr;
    GroupListPool groupPool;
    std::vector<GroupVoiceList> groups;
    ZoneMap map;
    std::string libraryFile;
    std::atomic<bool> slotActive[kSlots];
    int32_t slotFirstZone[kSlots];
    int32_t zoneCount = 0;
    std::atomic<int32_t> loadingCount{0};
    std::atomic<bool> inBlock{false};
    std::atomic<uint32_t> pendingPads{0};  // one bit per slot
    std::atomic<bool> suspended{true};
    double kitRate = 44100.0;
    uint32_t idleDeadline = 0;  // ms tick of a pending reload, while idleArmed
    bool idleArmed = false;
    bool kitPending = true;
    char kitName[256] = {};
};
