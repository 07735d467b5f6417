/*
 * Builds and changes the graph of plug-in operators and prepares the buffer pointers that audio
 * processing uses. An operator owns a list of input nodes and a list of output nodes; inputs have
 * sample buffers, and an output writes straight into the buffer of the input it is connected to.
 * Connecting nodes or replacing a buffer calls rebindBuffers, which refreshes the pointer tables
 * that processBlock hands to the plug-in. These changes run under a nestable hold on one global
 * busy flag, so that whoever enters the graph through operator_graph_try_enter does not see it
 * half changed.
 */
#include "mixer/operator.h"

#include <cstring>
#include <thread>

#include "framework/core/class_registry.h"
#include "mixer/effect_host.h"
#include "mixer/loaded_plugin.h"
#include "mixer/operator_editor.h"

CM_DEFINE_CLASS(ANode, 0);
CM_DEFINE_CLASS(AOperator, 0);

OperatorGraphValues operator_graph;

namespace {

std::atomic<int32_t> busy{0};
// Counts nested holds of the one thread that changes the graph; it is a plain integer, so no other
// thread may touch it.
int32_t holdDepth = 0;   // user-interface thread only

float* zeroed_block() { return new float[operator_graph.blockSize](); }

}  // namespace

void free_shared_buffers()
{
    delete[] operator_graph.silentInputBuffer;
    delete[] operator_graph.scratchOutputBuffer;
    operator_graph.silentInputBuffer = nullptr;
    operator_graph.scratchOutputBuffer = nullptr;
}

// The old blocks are freed, so operators whose tables point to them must be rebound before they
// process again. The hold is not taken here.
void make_shared_buffers()
{
    free_shared_buffers();
    operator_graph.silentInputBuffer = zeroed_block();
    operator_graph.scratchOutputBuffer = zeroed_block();
}

bool operator_graph_try_enter() noexcept
{
    int32_t idle = 0;
    // Never waits: it fails at once when the flag is taken. Acquire here pairs with the release
    // store in operator_graph_leave, so whoever enters sees all changes made before the last
    // leave.
    return busy.compare_exchange_strong(idle, 1, std::memory_order_acquire);
}

void operator_graph_leave() noexcept { busy.store(0, std::memory_order_release); }

bool operator_graph_try_hold()
{
    // Only the outermost hold takes the flag; inner ones just count, which lets methods that hold
    // call each other.
    if (holdDepth == 0 && !operator_graph_try_enter()) return false;
    ++holdDepth;
    return true;
}

// Spins until the flag is free. A thread that entered through operator_graph_try_enter must leave
// first, or it waits for itself forever.
void operator_graph_hold()
{
    while (!operator_graph_try_hold()) std::this_thread::yield();
}

void operator_graph_release()
{
    // The flag is given back only when the outermost hold ends; a release without a hold does
    // nothing.
    if (holdDepth > 0 && --holdDepth == 0) operator_graph_leave();
}

int32_t operator_graph_hold_depth() { return holdDepth; }

// ---- ANode

ANode::ANode() = default;

ANode::ANode(AOperator* owner, bool input) : PPort(owner, "", input ? kInputFlag : 0), owner_(owner), isInput_(input)
{
    // Only inputs own samples. An output has no buffer and borrows that of its target when the
    // tables are bound.
    if (input) {
        buffer_ = zeroed_block();
        length_ = operator_graph.blockSize;
    }
}

// Copies owner and direction but neither connections nor samples; an input starts with a silent
// block of its own.
ANode::ANode(const ANode& other) : PPort(other), owner_(other.owner_), isInput_(other.isInput_)
{
    if (isInput_) {
        buffer_ = zeroed_block();
        length_ = operator_graph.blockSize;
    }
}

ANode::~ANode()
{
    // Must come before the free: it rebinds this node's owner and the owners of all its sources,
    // so that no table still points to the buffer.
    disconnectEverything();
    freeOwnBuffer();
}

void ANode::freeOwnBuffer()
{
    // A foreign buffer belongs to whoever set it, so only the pointer is dropped.
    if (!foreign_) delete[] buffer_;
    buffer_ = nullptr;
}

void ANode::rebindOwner()
{
    if (owner_ != nullptr) owner_->rebindBuffers();
}

void ANode::bufferChanged()
{
    // The address is held in two kinds of table: the input table of this node's owner and the
    // output tables of the operators feeding it. All of them need the new one.
    rebindOwner();
    for (ANode* source = firstSource_; source != nullptr; source = source->nextSource_) source->rebindOwner();
}

bool ANode::connect(PPort* port)
{
    // The two ends call each other, and busy_ stops the recursion: the end that started answers
    // true at once, while the other does its half of the work.
    if (busy_) return true;
    OperatorGraphHold hold;
    auto* other = dynamic_cast<ANode*>(port);
    if (other == nullptr || other == this) return false;
    // An output feeds one input at most, so an earlier connection is dropped first. An input
    // collects any number of sources.
    if (!isInput_ && target_ != nullptr) disconnect(target_);
    busy_ = true;
    // The other end links itself first. For output A and input B, B appends A to its sources, then
    // A sets B as target and rebinds, which puts B's buffer into A's output table.
    const bool back = other->connect(this);
    busy_ = false;
    if (!back) return false;
    if (isInput_ && !other->isInput_) {
        other->nextSource_ = nullptr;
        ANode** end = &firstSource_;
        while (*end != nullptr) end = &(*end)->nextSource_;
        *end = other;
        ++count_;
        rebindOwner();
        return true;
    }
    if (!isInput_ && other->isInput_) {
        target_ = other;
        count_ = 1;
        rebindOwner();
        return true;
    }
    // Reached when both nodes have the same direction. The pair is refused, and the caller's half
    // sees false as well.
    busy_ = true;
    other->disconnect(this);
    busy_ = false;
    rebindOwner();
    return false;
}

bool ANode::disconnect(PPort* port)
{
    if (busy_) return true;
    // Null means every connection of this node.
    if (port == nullptr) return disconnectEverything();
    OperatorGraphHold hold;
    auto* other = dynamic_cast<ANode*>(port);
    if (other == nullptr) return false;
    busy_ = true;
    other->disconnect(this);
    busy_ = false;
    if (isInput_) {
        ANode** link = &firstSource_;
        while (*link != nullptr && *link != other) link = &(*link)->nextSource_;
        // A node that was not among the sources changes nothing here.
        if (*link == nullptr) return false;
        *link = other->nextSource_;
        other->nextSource_ = nullptr;
        --count_;
        rebindOwner();
        return true;
    }
    // An output has a single connection, so it ends up without a target whichever node is named.
    // The real target is told too, or it would keep this node in its source list.
    if (target_ != nullptr && target_ != other) {
        ANode* old = target_;
        busy_ = true;
        old->disconnect(this);
        busy_ = false;
    }
    count_ = 0;
    target_ = nullptr;
    rebindOwner();
    return true;
}

bool ANode::disconnectEverything()
{
    OperatorGraphHold hold;
    if (isInput_) {
        // Each successful disconnect removes the head of the list, so the loop ends; a failure
        // stops it instead of repeating.
        while (firstSource_ != nullptr)
            if (!disconnect(firstSource_)) return false;
        // Needed even when there were no sources, because the destructor relies on it to get the
        // buffer out of the owner's table.
        rebindOwner();
        return true;
    }
    return target_ == nullptr || disconnect(target_);
}

ANode* ANode::connectedNode(int32_t n) const
{
    if (!isInput_) return n == 0 ? target_ : nullptr;
    ANode* node = firstSource_;
    while (node != nullptr && n-- > 0) node = node->nextSource_;
    return node;
}

bool ANode::resizeBuffer()
{
    if (!isInput_ || foreign_) return false;
    // From the free until bufferChanged the tables hold a dead address, so the whole exchange
    // stays under the hold.
    OperatorGraphHold hold;
    freeOwnBuffer();
    buffer_ = zeroed_block();
    length_ = operator_graph.blockSize;
    bufferChanged();
    return true;
}

void ANode::reallocBuffer()
{
    if (!isInput_) return;
    OperatorGraphHold hold;
    // Free before clearing foreign_: the other way round, delete[] would run on a buffer this node
    // does not own.
    freeOwnBuffer();
    foreign_ = false;
    buffer_ = zeroed_block();
    length_ = operator_graph.blockSize;
    bufferChanged();
}

void ANode::setForeignBuffer(float* buffer)
{
    OperatorGraphHold hold;
    // Free while foreign_ still has its old value; setting it first would leak the node's own
    // block.
    freeOwnBuffer();
    buffer_ = buffer;
    foreign_ = true;
    // The caller's buffer must have room for blockSize floats, since clearBuffer writes that many.
    length_ = operator_graph.blockSize;
    bufferChanged();
}

void ANode::clearBuffer() noexcept
{
    // length_ is the size at allocation, so clearing stays within the block even when blockSize
    // has changed but the node has not been resized yet.
    if (isInput_ && !keep_ && buffer_ != nullptr) std::memset(buffer_, 0, sizeof(float) * length_);
}

// ---- AOperator

AOperator::AOperator() { setName(nullptr); }

AOperator::AOperator(const char* name, OrbPluginRecord* record) : PDevice(name)
{
    setName(name);
    if (record != nullptr) attachPlugin(record);
}

// Takes the plug-in record and the settings, but no nodes, editor or loadedEffect_, so two
// operators do not unload the same effect.
AOperator::AOperator(const AOperator& other)
    : PDevice(other), plugin_(other.plugin_), inputCount_(other.inputCount_), outputCount_(other.outputCount_),
      x_(other.x_), y_(other.y_), serial_(other.serial_), sendIndex_(other.sendIndex_), alwaysFirst_(other.alwaysFirst_),
      hasPlugin_(other.hasPlugin_), hasEditor_(other.hasEditor_), entryConfirm_(other.entryConfirm_),
      entryFlag_(other.entryFlag_), canReplace_(other.canReplace_)
{
}

AOperator::~AOperator()
{
    if (GEditor* window = editor_) {
        // Cleared and unsubscribed before the close, so that closing cannot call back into an
        // operator that is being destroyed.
        editor_ = nullptr;
        window->removeDependent(this);
        window->close();
    }
    deleteNodes();
    // loadedEffect_ is set only when insert loaded the effect itself; a record passed in from
    // outside is left alone.
    if (loadedEffect_ != nullptr && effect_host != nullptr) effect_host->unloadEffect(loadedEffect_);
}

// A null or empty name becomes "Unknown". The name matters beyond display, as insert looks the
// plug-in up by it.
void AOperator::setName(const char* name) { PDevice::setName(name != nullptr && *name ? name : "Unknown"); }

const char* AOperator::name() { return getName().text(); }

int32_t AOperator::parameterCount() const { return plugin_ != nullptr ? plugin_->parameterCount : 0; }

int32_t AOperator::programCount() const { return plugin_ != nullptr ? plugin_->programCount : 0; }

float AOperator::getParameter(int32_t index) const
{
    return plugin_ != nullptr ? plugin_get_parameter(plugin_, index) : 0.0f;
}

void AOperator::setParameter(int32_t index, float value)
{
    if (plugin_ != nullptr) plugin_set_parameter(plugin_, index, value);
}

void AOperator::setProgram(int32_t program)
{
    if (plugin_ != nullptr) plugin_dispatch(plugin_, plugOpSetProgram, 0, program);
}

void AOperator::setOn(bool on)
{
    if (!inserted_) return;
    OperatorGraphHold hold;
    on_.store(on, std::memory_order_relaxed);
    // Samples left from before the switch are wiped, so they are not processed afterwards.
    for (ANode* n = firstInput_; n != nullptr; n = n->next) n->clearBuffer();
    if (plugin_ != nullptr) plugin_dispatch(plugin_, plugOpSetActive, 0, on ? 1 : 0);
}

void AOperator::deleteList(ANode*& first)
{
    OperatorGraphHold hold;
    while (first != nullptr) {
        ANode* node = first;
        // Unlink before deleting: the node's destructor rebinds this operator, which walks the
        // list and must not meet the dying node. The count is still the old one then, so the
        // missing nodes' entries get the shared blocks.
        first = node->next;
        delete node;
    }
}

void AOperator::deleteInputs()
{
    deleteList(firstInput_);
    inputCount_ = 0;
}

void AOperator::deleteOutputs()
{
    deleteList(firstOutput_);
    outputCount_ = 0;
}

void AOperator::deleteNodes()
{
    // One hold around both lists, so that no block is processed with the inputs gone and the
    // outputs still there.
    OperatorGraphHold hold;
    deleteInputs();
    deleteOutputs();
    inputTable_ = {};
    outputTable_ = {};
}

// The nodes themselves stay, so the same indices can be connected again.
void AOperator::disconnectAll()
{
    for (ANode* n = firstOutput_; n != nullptr; n = n->next) n->disconnectEverything();
    for (ANode* n = firstInput_; n != nullptr; n = n->next) n->disconnectEverything();
}

void AOperator::connect(AOperator* from, int32_t output, AOperator* to, int32_t input)
{
    ANode* out = from != nullptr ? from->outputNode(output) : nullptr;
    ANode* in = to != nullptr ? to->inputNode(input) : nullptr;
    // A missing operator or node index makes this do nothing, and the caller is not told.
    if (out != nullptr && in != nullptr) out->connect(in);
}

static ANode* nth_node(ANode* node, int32_t n)
{
    if (n < 0) return nullptr;
    while (node != nullptr && n-- > 0) node = node->next;
    return node;
}

ANode* AOperator::inputNode(int32_t n) const { return nth_node(firstInput_, n); }

ANode* AOperator::outputNode(int32_t n) const { return nth_node(firstOutput_, n); }

void AOperator::prepare(double, int32_t) {}

// Expects operator_graph.blockSize to hold the new size already. The shared blocks must be remade
// first, since the rebinding takes their current addresses. Inputs with a foreign buffer are
// skipped.
void AOperator::blockSizeChanged()
{
    for (ANode* n = firstInput_; n != nullptr; n = n->next) n->resizeBuffer();
}

void AOperator::copyRemoved(AOperator* instance)
{
    // Deletes only copies that makeInstance of this operator created; others are ignored.
    if (instance != nullptr && instance->template_ == this) delete instance;
}

bool AOperator::attachPlugin(OrbPluginRecord* record)
{
    // Refused once inserted, because the nodes were made to match the earlier record's counts.
    if (record == nullptr || inserted_) return false;
    plugin_ = record;
    hasPlugin_ = true;
    inputCount_ = record->inputCount;
    outputCount_ = record->outputCount;
    plugin_dispatch(record, plugOpSetSampleRate, 0, 0, nullptr, float(operator_graph.sampleRate));
    plugin_dispatch(record, plugOpSetBlockSize, 0, operator_graph.blockSize);
    hasEditor_ = (record->flags & 0x1) != 0;
    canReplace_ = (record->flags & 0x10) != 0;
    return true;
}

AOpEditor* AOperator::editor() const { return dynamic_cast<AOpEditor*>(editor_); }

GEditor* AOperator::createEditor()
{
    // Send effects (sendIndex_ 0 or more) get no editor from here.
    if (!hasPlugin_ || plugin_ == nullptr || sendIndex_ >= 0) return nullptr;
    return new AOpEditor(name(), plugin_);
}

void AOperator::openEditor()
{
    if (!inserted_ || !hasEditor_) return;
    if (editor_ == nullptr) {
        editor_ = createEditor();
        if (editor_ == nullptr) return;
        // Registering as a dependent brings the window's closing to update, which clears editor_;
        // otherwise the next call would show a window that is gone.
        editor_->addDependent(this);
    }
    editor_->show();
}

void AOperator::update(CmObject* subject, int32_t code)
{
    // The window going: leave its dependents, or a later object at its address would tell
    // this one (or this one, deleted, would be told).
    if (subject != nullptr && subject == editor_ && code == 2) {
        subject->removeDependent(this);
        editor_ = nullptr;
    }
    PDevice::update(subject, code);
}

bool AOperator::processBlock(int32_t frames) noexcept
{
    if (plugin_ == nullptr) return false;
    // A send effect gets the mono send on both of its inputs.
    const bool sendOnBoth = sendIndex_ >= 0 && inputTable_.size() >= 2;
    float* second = sendOnBoth ? inputTable_[1] : nullptr;
    // Entry 1 is only borrowed for this call. The tables are rebuilt when the graph changes, not
    // per block, so the old pointer is put back afterwards.
    if (sendOnBoth) inputTable_[1] = inputTable_[0];
    plugin_process(plugin_, useReplace_ && canReplace_, inputTable_.data(), outputTable_.data(), frames);
    if (sendOnBoth) inputTable_[1] = second;
    return true;
}

bool AOperator::setUseReplace(bool on)
{
    // Returns the mode really in force: asking for it gives false when the operator is not
    // inserted or the plug-in cannot do it.
    useReplace_ = on && inserted_ && canReplace_;
    return useReplace_;
}

void AOperator::rebindBuffers()
{
    OperatorGraphHold hold;
    if (operator_graph.silentInputBuffer == nullptr) make_shared_buffers();
    inputTable_.resize(size_t(inputCount_ > 0 ? inputCount_ : 0));
    outputTable_.resize(size_t(outputCount_ > 0 ? outputCount_ : 0));
    ANode* node = firstInput_;
    for (float*& entry : inputTable_) {
        // A missing input reads the shared silent block, so nothing may write to that one.
        entry = node != nullptr && node->buffer() != nullptr ? node->buffer() : operator_graph.silentInputBuffer;
        if (node != nullptr) node = node->next;
    }
    node = firstOutput_;
    for (float*& entry : outputTable_) {
        ANode* fed = node != nullptr ? node->target() : nullptr;
        // An output without a target writes into the shared scratch block, whose content means
        // nothing. With two outputs and only the first connected, entry 0 is the target's buffer
        // and entry 1 the scratch block. Outputs joined to the same input share its buffer.
        entry = fed != nullptr && fed->buffer() != nullptr ? fed->buffer() : operator_graph.scratchOutputBuffer;
        if (node != nullptr) node = node->next;
    }
    // Called with the hold still on, after both tables are complete.
    if (operator_graph.operatorRebound != nullptr) operator_graph.operatorRebound(this);
}

void AOperator::appendNodes(ANode*& first, int32_t n, bool input)
{
    ANode** end = &first;
    while (*end != nullptr) end = &(*end)->next;
    for (int32_t i = 0; i < n; ++i) {
        *end = new ANode(this, input);
        end = &(*end)->next;
    }
}

void AOperator::createInputs(int32_t n)
{
    OperatorGraphHold hold;
    appendNodes(firstInput_, n, true);
    // Recounted from the list, because new nodes are appended to existing ones: 2 present and 2
    // added give 4.
    inputCount_ = 0;
    for (ANode* node = firstInput_; node != nullptr; node = node->next) ++inputCount_;
}

void AOperator::createOutputs(int32_t n)
{
    OperatorGraphHold hold;
    appendNodes(firstOutput_, n, false);
    outputCount_ = 0;
    for (ANode* node = firstOutput_; node != nullptr; node = node->next) ++outputCount_;
}

AOperator* AOperator::makeInstance()
{
    if (inserted_ && !entryFlag_) return nullptr;
    auto* copy = new AOperator(name());
    copy->entryConfirm_ = entryConfirm_;
    copy->entryFlag_ = entryFlag_;
    copy->template_ = this;
    copy->hasPlugin_ = hasPlugin_;
    // The copy shares this operator's record. Without one, insert loads a plug-in by name for the
    // copy, which then unloads it itself.
    if (plugin_ != nullptr) copy->attachPlugin(plugin_);
    if (!copy->insert()) {
        delete copy;
        return nullptr;
    }
    return copy;
}

bool AOperator::insert()
{
    if (inserted_ || !hasPlugin_) return false;
    if (plugin_ == nullptr) {
        if (effect_host == nullptr) return false;
        // Without an attached record, the plug-in is found by name in the scanned list and loaded;
        // a failure leaves the operator not inserted.
        const int32_t key = effect_host->findScannedPlugin(name());
        if (key < 0) return false;
        const int32_t loaded = effect_host->loadPlugin(key);
        ANEffect* effect = loaded >= 0 ? effect_host->loadedEffect(loaded) : nullptr;
        if (effect == nullptr || !attachPlugin(effect->record)) return false;
        loadedEffect_ = effect;
    }
    // attachPlugin stored the plug-in's wanted counts. From here on the fields count existing
    // nodes, so the wanted numbers are set aside and passed on.
    const int32_t inputs = inputCount_, outputs = outputCount_;
    inputCount_ = outputCount_ = 0;
    return insertWithNodes(inputs, outputs);
}

bool AOperator::insertWithNodes(int32_t inputs, int32_t outputs)
{
    if (inserted_) return false;
    createInputs(inputs);
    createOutputs(outputs);
    inserted_ = true;
    return true;
}

float* AOperator::fedBuffer(int32_t n) const
{
    // Null for an unconnected output, where the output table would have the scratch block instead.
    ANode* out = outputNode(n);
    return out != nullptr && out->target() != nullptr ? out->target()->buffer() : nullptr;
}
