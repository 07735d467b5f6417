#pragma once
// Operators and nodes of the audio graph. An operator (AOperator) is a device that processes
// one block of mono float buffers from its input nodes into its output nodes, as a rule by
// calling a plug-in. Nodes (ANode) are its ports: an input node owns a block-size buffer (or
// borrows an engine buffer) and sums any number of output nodes; an output node has no
// buffer and feeds at most one input node. The operator's buffer tables point straight at
// those input buffers, so a plug-in writes into the buffers of the inputs it feeds and
// several outputs into one input add up without a mixing step.
//
// Threads: processBlock runs on the engine's thread; everything else on the user-interface
// thread while the graph is held (operator_graph_hold), so that a block never sees a
// half-made connection or table.

#include <atomic>
#include <cstdint>
#include <vector>

#include "devices/device.h"
#include "devices/port.h"

struct OrbPluginRecord;
class ANEffect;
class AOperator;
class AOpEditor;
class GEditor;

// The values every operator shares, set by the container's prepare.
struct OperatorGraphValues {
    double sampleRate = 44100.0;
    int32_t blockSize = 1024;             // frames
    float* silentInputBuffer = nullptr;   // block-size floats, kept zeroed
    float* scratchOutputBuffer = nullptr; // block-size floats, written by unconnected outputs
    // Told when an operator rebound its buffer tables (the container's entry list follows).
    void (*operatorRebound)(AOperator*) = nullptr;
};
extern OperatorGraphValues operator_graph;
// Makes the two shared buffers anew for the current block size (the silent one zeroed).
void make_shared_buffers();
void free_shared_buffers();

// The busy count shared by the engine and the user-interface thread. A block takes it only
// from 0; the user-interface thread holds it around a structural change and waits out a
// block in progress. Holds on the user-interface thread nest.
bool operator_graph_try_enter() noexcept;     // engine: true when the block may run
void operator_graph_leave() noexcept;         // engine
// User-interface thread: holds the count (waiting for a running block), nested.
void operator_graph_hold();
void operator_graph_release();
// Takes the count without waiting: false when a block runs. Nested holds always succeed.
bool operator_graph_try_hold();
int32_t operator_graph_hold_depth();

struct OperatorGraphHold {
    OperatorGraphHold() { operator_graph_hold(); }
    ~OperatorGraphHold() { operator_graph_release(); }
    OperatorGraphHold(const OperatorGraphHold&) = delete;
    OperatorGraphHold& operator=(const OperatorGraphHold&) = delete;
};

class ANode : public PPort {
    CM_DECLARE_CLASS(ANode, PPort)
public:
    ANode();
    ANode(AOperator* owner, bool input);
    ANode(const ANode& other);
    // Disconnects everything and frees an own buffer.
    ~ANode() override;

    bool connectTo(PPort* port) override { return connect(port); }
    bool disconnectFrom(PPort* port) override { return disconnect(port); }
    bool disconnectAll() override { return disconnectEverything(); }
    int32_t getConnectionCount() override { return connectionCount(); }
    PPort* getConnection(int32_t index) override { return connectedNode(index); }

    using PPort::connect;
    using PPort::disconnect;
    bool connect(PPort* other);
    // With none: an input drops every source, an output its target.
    bool disconnect(PPort* other);
    bool disconnectEverything();
    bool isInput() const { return isInput_; }
    bool isOutput() const { return !isInput_; }
    bool isConnected() const { return count_ > 0; }
    int32_t connectionCount() const { return count_; }
    // An input's n-th source or an output's target (n 0).
    ANode* connectedNode(int32_t n) const;
    AOperator* owner() const { return owner_; }
    bool resizeBuffer();
    float* buffer() const { return buffer_; }
    void setForeignBuffer(float* buffer);
    void clearBuffer() noexcept;
    void setKeepContents(bool keep) { keep_ = keep; }
    void reallocBuffer();

    ANode* next = nullptr;        // in the owner's input or output list
    ANode* target() const { return target_; }
    ANode* firstSource() const { return firstSource_; }
    ANode* nextSource() const { return nextSource_; }

private:
    void rebindOwner();
    // The owner and every source rebind: their tables point at this buffer.
    void bufferChanged();
    void freeOwnBuffer();

    ANode* target_ = nullptr;
    ANode* firstSource_ = nullptr;
    ANode* nextSource_ = nullptr;
    AOperator* owner_ = nullptr;
    float* buffer_ = nullptr;
    int32_t count_ = 0;
    int32_t length_ = 0;          // frames
    bool isInput_ = false;
    bool busy_ = false;           // set while the partner is asked to connect or disconnect back
    bool foreign_ = false;
    bool keep_ = false;
};

class AOperator : public PDevice {
    CM_DECLARE_CLASS(AOperator, PDevice)
public:
    AOperator();
    explicit AOperator(const char* name, OrbPluginRecord* record = nullptr);
    // A copy has the name, the record and the flags; no nodes.
    AOperator(const AOperator& other);
    ~AOperator() override;

    using PDevice::connect;
    void setName(const char* name) override;
    const char* name();

    int32_t numInputs() const { return inputCount_; }
    int32_t numOutputs() const { return outputCount_; }
    virtual int32_t parameterCount() const;
    virtual int32_t programCount() const;
    virtual float getParameter(int32_t index) const;
    virtual void setParameter(int32_t index, float value);
    void setProgram(int32_t program);
    void setOn(bool on);
    bool isOn() const { return on_.load(std::memory_order_relaxed); }
    // Off without telling the plug-in (a removal that waits for the next idle pass).
    void switchOffQuietly() { on_.store(false, std::memory_order_relaxed); }
    void deleteInputs();
    void deleteOutputs();
    void deleteNodes();
    void disconnectAll();
    static void connect(AOperator* from, int32_t output, AOperator* to, int32_t input);
    ANode* inputNode(int32_t n) const;
    ANode* outputNode(int32_t n) const;
    bool hasNoInputs() const { return inputCount_ == 0; }
    bool hasNoOutputs() const { return outputCount_ == 0; }
    bool isInserted() const { return inserted_; }
    void setSendIndex(int32_t index) { sendIndex_ = index; }
    int32_t sendIndex() const { return sendIndex_; }
    virtual void prepare() {}
    // The container's prepare step.
    virtual void prepare(double sampleRate, int32_t blockSize);
    void blockSizeChanged();
    bool isExcluded() const { return excluded_; }
    void setExcluded(bool on) { excluded_ = on; }
    void setEntrySecondary(bool on) { entrySecondary_ = on; }
    bool isEntrySecondary() const { return entrySecondary_; }
    void setSerial(int32_t serial) { serial_ = serial; }
    int32_t serial() const { return template_ != nullptr ? template_->serial() : serial_; }
    // Deletes the instance when this operator is its template.
    void copyRemoved(AOperator* instance);
    bool hasPlugin() const { return hasPlugin_; }
    void setHasPlugin(bool on) { hasPlugin_ = on; }
    virtual bool attachPlugin(OrbPluginRecord* record);
    OrbPluginRecord* plugin() const { return plugin_; }
    ANEffect* loadedEffect() const { return loadedEffect_; }
    bool entryConfirm() const { return entryConfirm_; }
    void setEntryFlags(bool entry, bool confirm) { entryFlag_ = entry; entryConfirm_ = confirm; }
    bool entryFlag() const { return entryFlag_; }
    virtual bool processBlock(int32_t frames) noexcept;
    bool canReplace() const { return canReplace_; }
    bool setUseReplace(bool on);
    void rebindBuffers();
    bool isScheduled() const { return scheduled_; }
    AOperator* getTemplate() const { return template_; }
    // A window for the plug-in's own editor: only for a plug-in operator that is no send
    // effect; none otherwise.
    virtual GEditor* createEditor();
    void setScheduled(bool on) { scheduled_ = on; }
    void setCanReplace(bool on) { canReplace_ = on; }
    void setAlwaysFirst(bool on) { alwaysFirst_ = on; }
    bool isAlwaysFirst() const { return alwaysFirst_; }
    void createInputs(int32_t n);
    void createOutputs(int32_t n);
    virtual AOperator* makeInstance();
    virtual bool insert();
    void setTemplate(AOperator* t) { template_ = t; }

    // Shows the editor window of an inserted operator whose plug-in has its own editor,
    // made (and depended on) the first time.
    void openEditor();
    // The plug-in editor window, none when the editor window is another kind or none.
    AOpEditor* editor() const;
    GEditor* editorWindow() const { return editor_; }
    // Forgets the editor window when it announces that it goes (change 2).
    void update(CmObject* subject, int32_t code) override;
    bool hasEditor() const { return hasEditor_; }
    void setPosition(int32_t x, int32_t y) { x_ = x; y_ = y; }
    void getPosition(int32_t* x, int32_t* y) const { *x = x_; *y = y_; }

    AOperator* nextInList = nullptr;
    AOperator* nextInContainer = nullptr;
    AOperator* nextInOrder = nullptr;
    bool removalPending = false;

protected:
    void setInserted(bool on) { inserted_ = on; }
    void setHasEditor(bool on) { hasEditor_ = on; }
    // The node counts the first insert makes.
    void setChannelCounts(int32_t inputs, int32_t outputs)
    {
        inputCount_ = inputs;
        outputCount_ = outputs;
    }
    // Refused when inserted; otherwise the nodes are made and the operator is inserted.
    bool insertWithNodes(int32_t inputs, int32_t outputs);
    // The buffer of the input node that output n feeds, or none.
    float* fedBuffer(int32_t n) const;
    // The tables the plug-in gets: one entry per input / output.
    std::vector<float*> inputTable_, outputTable_;

private:
    void appendNodes(ANode*& first, int32_t n, bool input);
    static void deleteList(ANode*& first);

    AOperator* template_ = nullptr;
    GEditor* editor_ = nullptr;
    ANode* firstInput_ = nullptr;
    ANode* firstOutput_ = nullptr;
    OrbPluginRecord* plugin_ = nullptr;
    ANEffect* loadedEffect_ = nullptr;
    int32_t inputCount_ = 0, outputCount_ = 0;
    int32_t x_ = 0, y_ = 0;
    int32_t serial_ = 0;
    int32_t sendIndex_ = -1;
    bool scheduled_ = false;
    bool alwaysFirst_ = false;
    bool inserted_ = false;
    std::atomic<bool> on_{false};
    bool hasPlugin_ = false;
    bool hasEditor_ = false;
    bool entryConfirm_ = false;
    bool excluded_ = false;
    bool entryFlag_ = false;
    bool entrySecondary_ = false;
    bool canReplace_ = false;
    bool useReplace_ = false;
};
