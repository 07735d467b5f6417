/*
 * Makes the four bus operators and moves samples between the engine's buffers and their nodes.
 * "Master" and "Master Inserts" point input nodes straight at engine buffers, while "Sends" and
 * "Master Inserts" carry samples over in processBlock() and zero the source. A template's
 * makeInstance() builds a copy whose insert() puts it into the graph; prepare() returns early
 * until that has happened, so insert() calls it last. Operators find their neighbours by name, and
 * changed bus counts or buffers reach "Master" through setBusCount().
 */
#include "mixer/bus_operators.h"

#include "framework/core/class_registry.h"
#include "mixer/operator_container.h"
#include "mixer/operator_graph_calls.h"

CM_DEFINE_CLASS(ASendBus, 0);
CM_DEFINE_CLASS(AMasterBus, 0);
CM_DEFINE_CLASS(AMasterInsert, 0);
CM_DEFINE_CLASS(ADummyMaster, 0);

namespace {

// An instance of a bus operator: inserted, linked to its template; none when that fails.
template <class Bus, class... Args>
AOperator* inserted_copy(AOperator* from, Args... args)
{
    auto* copy = new Bus(args...);
    copy->setTemplate(from);
    if (!copy->insert()) {
        delete copy;
        return nullptr;
    }
    return copy;
}

AOperator* graph_operator(const char* name)
{
    return operator_container != nullptr ? operator_container->findByName(name) : nullptr;
}

}  // namespace

// ---- "Sends"

ASendBus::ASendBus(int32_t channels) : AOperator("Sends"), channels_(channels) {}

bool ASendBus::insert() { return insertWithNodes(0, channels_); }

AOperator* ASendBus::makeInstance()
{
    // A copy refuses because it is inserted, and a template refuses once instanced_ is set. A
    // failed insert leaves the flag clear, so a later call can try again.
    if (isInserted() || instanced_) return nullptr;
    AOperator* copy = inserted_copy<ASendBus>(this, channels_);
    instanced_ = copy != nullptr;
    return copy;
}

bool ASendBus::processBlock(int32_t frames) noexcept
{
    for (int32_t i = 0; i < numOutputs(); ++i) {
        float* to = fedBuffer(i);
        // The engine is asked for a send buffer only when the output has somewhere to put it;
        // otherwise the send keeps its samples.
        float* send = to != nullptr ? operator_graph_calls.SM_getSendBuffer(i) : nullptr;
        if (send == nullptr) continue;
        for (int32_t f = 0; f < frames; ++f) {
            // Adds to what the output already holds, then empties the send so the same samples are
            // not taken twice: 0.25 with a send of 0.5 gives 0.75 and leaves 0.
            to[f] += send[f];
            send[f] = 0.0f;
        }
    }
    return true;
}

// ---- "Master"

AMasterBus::AMasterBus(int32_t channels) : AOperator("Master"), channels_(channels) {}

bool AMasterBus::insert()
{
    // Inserted without nodes, since prepare() builds the inputs from channels_.
    if (!insertWithNodes(0, 0)) return false;
    prepare(operator_graph.sampleRate, operator_graph.blockSize);
    return true;
}

AOperator* AMasterBus::makeInstance()
{
    if (isInserted() || instanced_) return nullptr;
    AOperator* copy = inserted_copy<AMasterBus>(this, channels_);
    instanced_ = copy != nullptr;
    return copy;
}

void AMasterBus::prepare(double, int32_t)
{
    if (!isInserted()) return;
    // The inputs are built anew because their number may have changed, so the links from the
    // insert chain and the sends have to be made again below.
    deleteNodes();
    createInputs(channels_);
    for (int32_t i = 0; i < channels_; ++i) {
        ANode* in = inputNode(i);
        in->setForeignBuffer(operator_graph_calls.SM_getMasterBuffer(i));
        in->setKeepContents(true);
    }
    AOperator* inserts = graph_operator("Master Inserts");
    connect(inserts, 0, this, 0);
    connect(inserts, 1, this, 1);
    if (operator_container != nullptr) operator_container->reconnectSends();
}

void AMasterBus::setBusCount(int32_t n)
{
    if (!isInserted()) return;
    // With 2 inputs and n = 4 the loop is skipped and the nodes are rebuilt; with n = 2 one moved
    // buffer is enough to rebuild.
    bool same = n == channels_;
    for (int32_t i = 0; same && i < channels_; ++i)
        same = inputNode(i) != nullptr && inputNode(i)->buffer() == operator_graph_calls.SM_getMasterBuffer(i);
    if (same) return;
    channels_ = n;
    prepare(operator_graph.sampleRate, operator_graph.blockSize);
}

// ---- "Master Inserts"

AMasterInsert::AMasterInsert() : AOperator("Master Inserts") {}

bool AMasterInsert::insert()
{
    if (!insertWithNodes(2, 2)) return false;
    prepare(operator_graph.sampleRate, operator_graph.blockSize);
    return true;
}

AOperator* AMasterInsert::makeInstance()
{
    // No flag limits this template, so it can make several copies.
    return isInserted() ? nullptr : inserted_copy<AMasterInsert>(this);
}

void AMasterInsert::prepare(double, int32_t)
{
    if (!isInserted()) return;
    for (int32_t i = 0; i < 2; ++i) {
        inputNode(i)->setForeignBuffer(operator_graph_calls.SM_getMasterBuffer(i));
        inputNode(i)->setKeepContents(true);
    }
}

bool AMasterInsert::processBlock(int32_t frames) noexcept
{
    for (int32_t i = 0; i < numOutputs(); ++i) {
        float* to = fedBuffer(i);
        float* master = operator_graph_calls.SM_getMasterBuffer(i);
        // With no insert on the chain ends in "Master", whose buffers are the master pair.
        if (to == nullptr || master == nullptr || to == master) continue;
        // The two buffers differ here. In a shared one, the second statement would wipe the sample
        // just copied.
        for (int32_t f = 0; f < frames; ++f) {
            to[f] = master[f];
            master[f] = 0.0f;
        }
    }
    return true;
}

// ---- "Engine Out"

ADummyMaster::ADummyMaster() : AOperator("Engine Out") {}

bool ADummyMaster::insert()
{
    if (!insertWithNodes(0, 2)) return false;
    prepare(operator_graph.sampleRate, operator_graph.blockSize);
    return true;
}

AOperator* ADummyMaster::makeInstance()
{
    return isInserted() ? nullptr : inserted_copy<ADummyMaster>(this);
}

void ADummyMaster::prepare(double, int32_t)
{
    if (!isInserted()) return;
    AOperator* inserts = graph_operator("Master Inserts");
    connect(this, 0, inserts, 0);
    connect(this, 1, inserts, 1);
}
