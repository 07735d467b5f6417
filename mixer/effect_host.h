#pragma once
// ANEffectHost, the program's one plug-in host: the plug-in list and its cache
// (plugin_list.cpp), the slot table of send, master, instrument and channel-insert plug-ins
// (effect_host.cpp), the operations on a loaded plug-in (loaded_plugin.cpp), the host
// callback (host_callback.cpp) and the program and bank files (preset_files.cpp).
//
// Threads. Everything runs on the main thread except three roads: the engine processes the
// records installed in it; plug-ins call orb_host_callback from any thread (the answers
// asked during processing allocate and lock nothing); and the audio timer plays automation
// through automateEffect*/automateInsert*, which read a slot inside a reader count that an
// unload waits out, so a plug-in is never closed while the timer is inside it.
//
// The host meets the rest of the program through EffectHostPeers: the engine's SM_* calls,
// the operator graph, the mixer device and channels, the instruments' MIDI device, the bus
// table, the shell. The base class gives the engine calls and least forms for what is not
// built yet; tests put doubles in its place.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "mixer/loaded_plugin.h"
#include "mixer/plugin_list.h"
#include "plugins/kit/orb_protocol.h"

class FStream;
class ANEffect;

// Slot kinds (effectSlotKinds); kind 3 does not exist.
enum effectSlotKinds : int32_t {
    kSendSlot = 0,
    kMasterSlot = 1,
    kInsertSlot = 2,
    kInstrumentSlot = 4,
};
inline constexpr int32_t kSendSlots = 2;
inline constexpr int32_t kMasterSlots = 4;
inline constexpr int32_t kInstrumentSlots = 4;
inline constexpr int32_t kInsertChannels = 256;

// The mixer's automation object: automated and remote-controlled plug-in changes.
class EffectAutomationRecorder {
public:
    virtual ~EffectAutomationRecorder() = default;
    // code 18 send parameter, 19 send program, 20 master parameter, 21 master program,
    // 22..25 insert slot 0..3 (parameter 0 the program); value 0..32767 or a program.
    virtual void record(int32_t code, int32_t value, int32_t index, int32_t parameter) = 0;
    virtual void touch(bool touched, int32_t code, int32_t index, int32_t slot, int32_t parameter) = 0;
    // Reading and writing switches of the mixer automation.
    virtual bool reading() const { return false; }
    virtual bool writing() const { return false; }
};

class EffectHostPeers {
public:
    virtual ~EffectHostPeers() = default;
    // The engine.
    virtual int32_t engineBlockSize();
    virtual int32_t engineSampleRate();                      // 0 when it gives none
    virtual void engineLatencies(int32_t* input, int32_t* output);
    virtual bool engineDriverName(char* out, uint32_t size); // false: none
    virtual void setEngineEffect(int32_t group, int32_t index, OrbPluginRecord* record); // 0 sends, 1 masters
    virtual void setEngineEffectOn(int32_t group, int32_t index, bool on);
    virtual void setEngineInsert(int32_t channel, int32_t slot, OrbPluginRecord* record);   // channels 0..31
    virtual void setEngineSubMixerInsert(int32_t index, int32_t slot, OrbPluginRecord* record);
    // The operator graph: a slot's plug-in (kind, index, plug-in or none), its on-state, all
    // unloaded, preparation and the rate.
    virtual void graphSlotChanged(int32_t kind, int32_t index, ANEffect* effect);
    virtual void graphSlotActive(int32_t kind, int32_t index, bool on);
    virtual void graphAllUnloaded(bool withInstruments);
    virtual void graphMarkForPreparation();
    virtual void graphPrepare();
    virtual void graphSetSampleRate(int32_t rate);
    virtual bool graphExists();
    // The mixer device and the mixer channel of an insert index.
    virtual void refreshMixer();
    virtual void refreshMixerChannel(int32_t channel);
    // The instruments' MIDI device (while there is none: no ports, a still song at 120 bpm).
    virtual void midiDetach(ANEffect* effect);
    virtual bool midiTakeReceiver(ANEffect* effect);
    virtual OrbTimeInfo* midiTimeInfo(int32_t mask);
    virtual int32_t midiSendEvents(ANEffect* effect, OrbEventList* list);
    virtual double midiTempoAt(double samplePos);   // beats per minute
    virtual void midiParameterChange(ANEffect* effect, int32_t index, float value);
    virtual bool midiOffline() { return false; }
    // The bus table: whether an insert channel is stereo; routing send i's output to the
    // driver output pair of a channel, naming the pair when a name is given (true when
    // routed; least form: never).
    virtual bool channelStereo(int32_t channel);
    virtual bool routeSendToOutput(int32_t, int32_t, const char*) { return false; }
    // The shell.
    virtual void frameTimerWork() {}
    virtual int32_t threadLanguage();                        // primary language id
    virtual void closeEditorWindow(ANEffect*) {}
    virtual void loadLog(const char* name, bool loading);    // "FxLog"
    // The plug-in the log names while its loading flag is set (a load that never ended).
    virtual bool loadLogLoading(char* name, uint32_t size);
    // Shows the warning for a load that never ended and clears the flag.
    virtual void checkLoadLog();
    virtual std::string programPath();                       // the program file, a Windows path
    virtual std::string sharedFolder() { return plugin_shared_folder(); }
    // The file choosers of the effect windows' file menu: a path, or empty when cancelled.
    virtual std::string chooseFileToSave(const char*, bool) { return {}; }
    virtual std::string chooseFileToOpen(const char*, bool) { return {}; }

    OrbTimeInfo timeInfo{};
};

class ANEffectHost {
public:
    // Scans the plug-ins; peers are not owned and must outlive the host.
    explicit ANEffectHost(EffectHostPeers* peers, EffectAutomationRecorder* recorder = nullptr);
    ~ANEffectHost();
    ANEffectHost(const ANEffectHost&) = delete;
    ANEffectHost& operator=(const ANEffectHost&) = delete;

    EffectHostPeers& peers() const { return *peers_; }
    EffectAutomationRecorder* recorder = nullptr;
    int32_t pendingUniqueId = 0;     // answered once by hostOpCurrentId

    // ---- plug-in list (plugin_list.cpp)
    void scanPlugins();
    int32_t loadPlugin(int32_t key);
    int32_t unloadPlugin(int32_t loadedKey);
    void unloadAllPlugins();
    int32_t findScannedPlugin(const char* name) const;
    int32_t pluginInfo(int32_t key, char* nameOut) const;
    int32_t pluginListEntry(int32_t n, char* nameOut, int32_t kind, int32_t* keyOut, char* subfolderOut) const;
    int32_t pluginKind(int32_t key) const;
    int32_t scannedPluginCount() const { return scannedCount_; }
    int32_t loadedPluginCount() const { return loadedCount_; }
    const PluginListEntry* pluginList() const { return list_; }
    const PluginListEntry* entry(int32_t key, bool scanned) const;
    // How many libraries the last scan loaded to refresh the cache.
    int32_t probedCount() const { return probed_; }

    // ---- slots (effect_host.cpp)
    ANEffect* sendOrMasterEffect(int32_t effectIndex) const;
    ANEffect* masterEffect(int32_t index) const;
    ANEffect* insertEffect(int32_t channel, int32_t slot) const;
    ANEffect* instrumentEffect(int32_t index) const;
    ANEffect* effectAt(int32_t kind, int32_t channel, int32_t index) const;
    ANEffect* findEffectByRecord(const OrbPluginRecord* record) const;
    ANEffect* findBySerial(int32_t serial) const;
    bool anyActive(int32_t kind, int32_t channel) const;
    bool isInsertActive(int32_t channel) const;

    int32_t loadIntoSlot(int32_t kind, int32_t channel, int32_t index, int32_t key);
    int32_t loadSendEffect(int32_t index, int32_t key);
    int32_t loadMasterEffect(int32_t index, int32_t key);
    int32_t loadInsert(int32_t channel, int32_t slot, int32_t key);
    int32_t loadInstrument(int32_t index, int32_t key);
    void unloadEffect(ANEffect* effect);
    void unloadAll(bool withInstruments);
    void unloadAllInserts();
    void unloadInserts(int32_t first, int32_t end);
    void removeChannel(int32_t channel);
    void insertChannel(int32_t channel);

    void setEffectActive(ANEffect* effect, bool on);
    void setBypassed(int32_t kind, bool on, int32_t channel);
    bool isBypassed(int32_t kind, int32_t channel) const;
    void setPendingActive(ANEffect* effect, bool on);
    void clearPendingActive();
    void suspendAll();
    void resumeAll();
    void restartInsert(int32_t channel);
    void beginRateChange();
    void applyRateAndBlock(bool force);
    void applySampleRate();
    void idle();
    int32_t loadingSlot() const { return loadingSlot_; }
    int32_t lastSampleRate() const { return lastSampleRate_; }
    bool onIdleList(const ANEffect* effect) const;

    // ---- the loaded plug-in (loaded_plugin.cpp)
    bool instantiate(void* entry, const char* name, int32_t loadedKey, int32_t kind, uint8_t* classId);
    bool checkPlugin(ANEffect* effect, OrbPluginRecord* record, const char* name, int32_t loadedKey);
    // Why checkPlugin refuses a record, or null when it passes every test but identify.
    static const char* recordFault(const OrbPluginRecord* record);
    const char* lastRefusal() const { return lastRefusal_; }
    intptr_t dispatch(ANEffect* effect, int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    intptr_t dispatchBySerial(int32_t serial, int32_t opcode, int32_t index = 0, int32_t value = 0,
                              void* ptr = nullptr, float opt = 0.0f);
    float getParameter(ANEffect* effect, int32_t index);
    int32_t setParameter(ANEffect* effect, int32_t index, float value);
    int32_t parameterCount(ANEffect* effect);
    int32_t selectedParameter(ANEffect* effect);
    int32_t selectParameter(ANEffect* effect, int32_t index);
    int32_t currentProgram(ANEffect* effect);
    bool setProgram(ANEffect* effect, int32_t program);
    int32_t effectMode(ANEffect* effect);
    bool setEffectMode(ANEffect* effect, int32_t mode);
    bool isEffectActive(ANEffect* effect);
    bool isEffectChanged(ANEffect* effect);
    int32_t editorKind(ANEffect* effect);
    void setEditorOpen(ANEffect* effect, bool open);
    bool effectName(ANEffect* effect, char* buffer);
    int32_t effectSerial(ANEffect* effect);
    int32_t midiPort(ANEffect* effect);
    void setMidiPort(ANEffect* effect, int32_t port);
    void setKnobValue(ANEffect* effect, int32_t value);
    int32_t knobValue(ANEffect* effect);
    void stepProgram(ANEffect* effect, bool up);
    void stepPage(ANEffect* effect, bool up);
    void stepParameter(ANEffect* effect, bool up);
    void touchParameter(ANEffect* effect, bool touched);
    void automateEffectParameter(int32_t value, int32_t effectIndex, int32_t parameter) noexcept;
    void automateEffectProgram(int32_t program, int32_t effectIndex) noexcept;
    void automateInsertParameter(int32_t slot, int32_t value, int32_t channel, int32_t parameter) noexcept;
    void automateInsertProgram(int32_t slot, int32_t program, int32_t channel) noexcept;
    void closeEffect(ANEffect* effect);
    const ANEffect* effectList() const { return effects_; }
    // The plug-in on the effect list made from the loaded entry with that key, or null.
    ANEffect* loadedEffect(int32_t loadedKey) const;
    int32_t acceptedCount() const { return effectCounter_; }

    // ---- host callback (host_callback.cpp)
    intptr_t dispatchHostOpcode(OrbPluginRecord* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                                float opt);

    // ---- program and bank files (preset_files.cpp)
    int32_t saveProgram(ANEffect* effect);
    int32_t loadProgram(ANEffect* effect);
    int32_t saveBank(ANEffect* effect);
    int32_t loadBank(ANEffect* effect);
    int32_t writeProgram(FStream& stream, ANEffect* effect);
    int32_t readProgram(FStream& stream, ANEffect* effect);
    int32_t writeBank(FStream& stream, ANEffect* effect);
    int32_t readBank(FStream& stream, ANEffect* effect);
    int32_t bankByteSize(ANEffect* effect);
    // The image into caller memory of `room` bytes; 0 when it does not fit.
    int32_t writeBankToBlock(ANEffect* effect, void* block, int32_t room);
    int32_t readBankFromBlock(ANEffect* effect, const void* block, int32_t size);
    // Writes the program or bank file at a path: 1, or 0 with no file left behind.
    int32_t writePresetFile(const char* path, ANEffect* effect, bool bank);
    // Reads a program or bank file: 1 read, 0 refused (nothing changed), -1 not opened.
    int32_t readPresetFile(const char* path, ANEffect* effect, bool bank);

private:
    friend struct EffectHostAccess;
    // plugin_list.cpp
    void scanFolder(const char* root, const char* folder);
    void insertScanned(PluginListEntry* candidate);
    void appendEntry(PluginListEntry* entry);
    void refreshCache();
    void probe(PluginListEntry& entry);
    // effect_host.cpp
    ANEffect* slot(int32_t kind, int32_t index) const;
    void setSlot(int32_t kind, int32_t index, ANEffect* effect);
    void forgetSlot(const ANEffect* effect);
    int32_t loadEffectSlot(int32_t kind, int32_t index, int32_t key);
    void removeFromSlot(int32_t kind, int32_t index);
    void discardEffect(ANEffect* effect);
    void sendRateAndBlock(ANEffect* effect);
    void takeOffEffectList(ANEffect* effect);
    void takeOffIdleList(ANEffect* effect);
    void restartWithRate(ANEffect* effect, bool sendRate, bool sendBlock, int32_t rate, int32_t block);
    int32_t engineRate() const;
    void moveInsert(int32_t from, int32_t to);
    template <class F>
    void forEachSlotted(F f);
    // loaded_plugin.cpp
    static bool live(const ANEffect* effect)
    {
        return effect != nullptr && effect != reinterpret_cast<const ANEffect*>(intptr_t(-1)) && effect->record != nullptr;
    }
    std::atomic<ANEffect*>* automationSlot(int32_t effectIndex, int32_t slot, int32_t channel) noexcept;
    void automate(std::atomic<ANEffect*>* slot, int32_t parameter, int32_t value, bool program) noexcept;
    void recordProgram(ANEffect* effect, int32_t program);
    int32_t recorderCode(const ANEffect* effect, int32_t* index) const;
    // preset_files.cpp
    bool putProgram(FStream& stream, ANEffect* effect, int32_t* chunkSize);
    int32_t presetFileCommand(ANEffect* effect, bool bank, bool save);
    // host_callback.cpp
    intptr_t automateFromPlugin(ANEffect* caller, int32_t index, float opt);
    intptr_t pinConnected(ANEffect* caller, int32_t pin, int32_t value);
    intptr_t driverBus(ANEffect* caller, void* ptr);
    int32_t slotKindOf(const ANEffect* effect, int32_t* index) const;

    EffectHostPeers* peers_;
    float controlScale_;
    bool insertBypassed_[kInsertChannels] = {};
    bool savedSends_[kSendSlots] = {};
    bool savedMasters_[kMasterSlots] = {};
    bool savedInserts_[kInsertChannels] = {};
    std::vector<ANEffect*> idle_;    // in the order the plug-ins asked
    ANEffect* effects_ = nullptr;
    std::atomic<ANEffect*> sends_[kSendSlots] = {};
    std::atomic<ANEffect*> masters_[kMasterSlots] = {};
    ANEffect* instruments_[kInstrumentSlots] = {};
    std::atomic<ANEffect*> inserts_[kInsertChannels] = {};
    std::atomic<int32_t> slotReaders_{0};
    int32_t effectCounter_ = 0;
    int32_t nextSerial_ = 1;
    int32_t scannedCount_ = 0;
    int32_t loadedCount_ = 0;
    int32_t entryCount_ = 0;
    int32_t blockSize_ = 0;
    bool sendsBypassed_ = false;
    bool mastersBypassed_ = false;
    int32_t lastSampleRate_ = 44100;
    int32_t loadingSlot_ = -1;
    PluginListEntry* list_ = nullptr;
    char wrapperFolder_[260] = {};   // where Filterhost.Dll was found
    int32_t probed_ = 0;
    const char* lastRefusal_ = nullptr;
    PluginListEntry* loadingEntry_ = nullptr;   // the scanned entry while its library loads
};

// The process's host, or null.
extern ANEffectHost* effect_host;
// Creates the host when there is none (with the default peers); with a host and a recorder,
// attaches the recorder. Answers whether a host exists.
bool effect_host_create(EffectAutomationRecorder* recorder);
void effect_host_free();
// The callback every plug-in gets: 0 while there is no host.
intptr_t orb_host_callback(OrbPluginRecord* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                           float opt);
