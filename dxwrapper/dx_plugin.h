#pragma once
// Filterhost's plug-in: one audio filter of the filter runtime presented to the host as an
// OrbPlugin. Each host block goes through a graph in which the wrapped filter sits between
// the two engine filters; programs are snapshots of the filter's persisted state; the editor
// shows the filter's property pages.
//
// All plug-ins of the library share one GraphHost with one filter graph. Flags that the
// user-interface and audio threads both touch are atomics.

#include <atomic>
#include <cstdint>
#include <string>

#include "dxwrapper/dx_base.h"
#include "dxwrapper/dx_engine_filters.h"
#include "plugins/kit/orb_plugin.h"

class DxFilterPlugin;
class PropertyPageEditor;

// The filter's persisted state as programs: N programs of S bytes each and their names.
class FilterProgramBank {
public:
    static constexpr int kNameSize = 28;
    FilterProgramBank(pf::IBaseFilter* filter, int programs);
    ~FilterProgramBank();
    FilterProgramBank(const FilterProgramBank&) = delete;
    FilterProgramBank& operator=(const FilterProgramBank&) = delete;

    // Saves the filter's state into program i / loads program i into the filter.
    HResult capture(int i);
    HResult apply(int i);
    void setName(int i, const char* name);
    const char* name(int i) const;
    int count() const { return count_; }
    uint32_t stateSize() const { return size_; }
    uint8_t* state(int i) { return states_ + size_t(i) * size_; }
    char* names() { return names_; }
    HResult lastResult() const { return last_; }

private:
    pf::IPersistStream* persist_ = nullptr;
    int count_;
    uint32_t size_ = 0;
    uint8_t* states_ = nullptr;
    char* names_ = nullptr;
    HResult last_ = plat::com::kOk;
};

// The library's one graph, shared by its plug-ins.
struct GraphHost {
    int32_t status = 0;
    bool building = false;
    pf::IGraphBuilder* graph = nullptr;
    bool comInitialized = false;
    // Editors whose tab controls are open (the window hook's list).
    struct EditorRecord {
        EditorRecord* prev;
        EditorRecord* next;
        uint32_t tab;
        uint32_t parent;
        PropertyPageEditor* editor;
    };
    EditorRecord* editors = nullptr;
    uint16_t editorCount = 0;
    uint32_t hook = 0;
};

GraphHost* dx_graph_host();
// Makes the GraphHost (COM and the graph); null when it cannot be had (the box shown).
GraphHost* dx_make_graph_host();
void dx_delete_graph_host();
int dx_live_plugins();
void dx_release_all_plugins();

// Builds a plug-in for the filter class; what `main` answers (null on failure).
OrbPluginRecord* dx_filterhost_main(OrbHostCallback host, const uint8_t* classId);

class DxFilterPlugin final : public OrbPlugin, public DxEngineBinding {
public:
    static constexpr int kPrograms = 16;
    static constexpr int32_t kUniqueId = 0x434F4566;  // 'COEf'

    DxFilterPlugin(OrbHostCallback host, const Guid& clsid);
    ~DxFilterPlugin() override;

    // The build's steps after the registry name was read; 0 or a DxWrapperError.
    uint32_t build(const char* registryName);

    // OrbPlugin
    void processAdd(float** inputs, float** outputs, int32_t frames) noexcept override;
    void processReplace(float** inputs, float** outputs, int32_t frames) noexcept override;
    intptr_t dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) override;
    void open() override { resume(); }
    void close() override;
    void setProgram(int32_t program) override;
    void setProgramName(char* text) override;
    void getProgramName(char* text) override;
    int32_t getChunk(void** data, bool isProgram) override;
    int32_t setChunk(void* data, int32_t size, bool isProgram) override;
    void setSampleRate(float rate) override;
    void setBlockSize(int32_t frames) override;
    void suspend() override;
    void resume() override;

    // The COM face: IUnknown with the engine filters' private interfaces.
    HResult QueryInterface(const Guid& iid, void** out);
    uint32_t AddRef();
    uint32_t Release();

    // DxEngineBinding
    int32_t engineBlockSize() override { return blockSize; }
    float engineSampleRate() override { return sampleRate; }
    bool engineAnyRunning() override { return running_.load() != 0; }
    void engineResizeBlock() override;
    int32_t engineAllocatorFrames() override { return allocFrames_; }
    pf::IMemAllocator* engineAllocator() override { return allocator_; }
    bool engineGateOpen() override { return gate_.load() == 0; }
    HResult engineReceive(DxEngineInputPin* pin, pf::IMediaSample* sample) override;

    // For the editor and tests.
    FilterProgramBank* bank() { return bank_; }
    pf::IBaseFilter* wrappedFilter() { return filter_; }
    PropertyPageEditor* pageEditor() { return pageEditor_; }
    const Guid& classId() const { return clsid_; }
    const std::u16string& filterName() const { return name_; }
    int currentProgram() const { return curProgram; }
    int runningBits() const { return running_.load(); }
    int pinMarks() const { return marks_; }
    bool suspended() const { return suspended_.load(); }
    bool changePending() const { return changePending_.load(); }
    int32_t piecesSent() const { return sent_.load(); }
    int32_t piecesReceived() const { return received_.load(); }
    int32_t reentries() const { return reentries_.load(); }
    uint16_t engineOutputChannels() const { return outChannels_; }
    DxEngineOutputFilter* engineOutput() { return outFilter_; }
    DxEngineInputFilter* engineInput() { return inFilter_; }
    int32_t allocatedFrames() const { return allocFrames_; }
    void setEditorForTest(PropertyPageEditor* e);
    void setDestroying() { destroying_ = true; }

private:
    friend class PropertyPageEditor;
    uint32_t buildGraphObjects();
    uint32_t probeFormats();
    void teardownGraph();
    uint32_t connect();
    void disconnect();
    void reconnectEnds();
    void processBlock(float** inputs, float** outputs, int32_t frames);
    void applyProgram(int p);
    void convertIn(uint8_t* buffer, int32_t frames, uint16_t tag, uint16_t channels);

    Guid clsid_;
    std::u16string name_;
    std::string ansiName_;
    // graph objects
    pf::IBaseFilter* filter_ = nullptr;
    pf::IPin* filterIn_ = nullptr;
    pf::IPin* filterOut_ = nullptr;
    pf::IMemInputPin* filterInput_ = nullptr;
    pf::IBaseFilter* outBase_ = nullptr;
    DxEngineOutputFilter* outFilter_ = nullptr;
    pf::IPin* outPin_ = nullptr;
    pf::IBaseFilter* inBase_ = nullptr;
    DxEngineInputFilter* inFilter_ = nullptr;
    pf::IPin* inPin_ = nullptr;
    pf::IGraphBuilder* graph_ = nullptr;
    uint16_t outChannels_ = 2, inChannels_ = 2;
    int inGraph_ = 0;
    int marks_ = 0;
    std::atomic<int> running_{0};
    uint32_t filterRefs_ = 0, outRefs_ = 0, inRefs_ = 0;
    // transport
    DxMemAllocator* allocatorObject_ = nullptr;
    pf::IMemAllocator* allocator_ = nullptr;
    DxMediaSample* sampleObject_ = nullptr;
    uint8_t* convert_ = nullptr;
    int32_t convertSize_ = 0;
    int32_t allocFrames_ = 0, allocBytes_ = 0;
    int32_t blockBytes_ = 0;
    bool blockSized_ = false;
    float* hostIn_[2] = {};
    float* hostOut_[2] = {};
    std::atomic<int32_t> pieceFrames_{0};
    std::atomic<int32_t> expected_{0};
    std::atomic<bool> replace_{false};
    std::atomic<bool> discontinuityPending_{false};
    std::atomic<int> gate_{-1};
    std::atomic<int32_t> sent_{0}, received_{0}, reentries_{0};
    std::atomic<bool> inBlock_{false};
    // control
    std::atomic<bool> suspended_{true};
    std::atomic<bool> inProcess_{false};
    std::atomic<bool> suspendRequested_{false};
    std::atomic<bool> changePending_{false};
    uint16_t hostInputs_ = 0, hostOutputs_ = 0;
    bool countsTaken_ = false;
    // programs and editor
    FilterProgramBank* bank_ = nullptr;
    uint8_t* chunk_ = nullptr;
    PropertyPageEditor* pageEditor_ = nullptr;
    std::atomic<int32_t> comRefs_{0};
    bool destroying_ = false;
    bool comInitialized_ = false;
};
