/*
 * Holds the running audio graph: a list of operator instances in the order they were added, and a
 * second list through the same operators giving the order in which a block runs them. The engine
 * calls process_operator_graph, which walks that second list, while changes come from the
 * user-interface thread under the graph hold. Effects become operators by copying a template found
 * by name, and are then wired between the "Sends", "Master Inserts" and "Master" operators.
 * Removals and order rebuilds that can't be made at once are flagged and finished in
 * handleMessage. A change of engine buffers or block size needs requestPrepare followed by
 * prepare, which rebinds the whole graph.
 */
#include "mixer/operator_container.h"

#include <cstring>

#include "audio/system/host_busses.h"
#include "framework/core/class_registry.h"
#include "framework/core/message.h"
#include "framework/core/messenger.h"
#include "mixer/bus_operators.h"
#include "mixer/effect_host.h"
#include "mixer/instrument_operator.h"
#include "mixer/operator_entry_list.h"
#include "mixer/operator_graph_calls.h"

CM_DEFINE_CLASS(AOperatorList, 0);
CM_DEFINE_ABSTRACT_CLASS(AOperatorContainer, 0);

// build_operator_graph makes these three and destroy_operator_graph deletes them. The entry list
// may already exist when the graph is built and is then kept.
AOperatorContainer* operator_container = nullptr;
AOperatorList* operator_templates = nullptr;
AOpXYZ* operator_entries = nullptr;

namespace {

// Not reset when a list is deleted, so templates of a graph built later continue the numbering
// instead of reusing serials.
int32_t next_serial = 1;   // program-wide, handed out by the template lists

// The bus operator templates the default graph was made from: "Master Inserts", "Master",
// "Engine Out", "Sends".
AOperator* bus_templates[4] = {};

void rebound(AOperator* op)
{
    if (operator_container != nullptr) operator_container->operatorRebound(op);
}

}  // namespace

// ---- AOperatorList

AOperatorList::~AOperatorList()
{
    while (first_ != nullptr) {
        AOperator* op = first_;
        first_ = op->nextInList;
        delete op;
    }
    count_ = 0;
}

// Takes ownership: the list's destructor deletes what is still in it. The operator must not be in
// a list yet, because its link is overwritten. Walking the address of the links lets an empty list
// take the same path as a filled one.
void AOperatorList::add(AOperator* op)
{
    if (op == nullptr) return;
    op->setSerial(next_serial++);
    op->nextInList = nullptr;
    AOperator** end = &first_;
    while (*end != nullptr) end = &(*end)->nextInList;
    *end = op;
    ++count_;
}

// Unlinks without deleting, so the operator is the caller's again. One that isn't listed changes
// nothing, the count included.
void AOperatorList::remove(AOperator* op)
{
    for (AOperator** link = &first_; *link != nullptr; link = &(*link)->nextInList) {
        if (*link != op) continue;
        *link = op->nextInList;
        op->nextInList = nullptr;
        --count_;
        return;
    }
}

AOperator* AOperatorList::findByName(const char* name) const
{
    if (name == nullptr) return nullptr;
    for (AOperator* op = first_; op != nullptr; op = op->nextInList)
        if (std::strcmp(op->name(), name) == 0) return op;
    return nullptr;
}

// Counts from 0: n = 2 follows two links and gives the third operator. A negative n or one past
// the end gives none.
AOperator* AOperatorList::at(int32_t n) const
{
    AOperator* op = n >= 0 ? first_ : nullptr;
    while (op != nullptr && n-- > 0) op = op->nextInList;
    return op;
}

// ---- AOperatorContainer

AOperatorContainer::AOperatorContainer() : AOperator("Operators")
{
    // The container is itself an operator; being marked as inserted, it gets no nodes from
    // insertWithNodes, which refuses inserted operators.
    setInserted(true);
    receiverId_ = FMessenger::registerReceiver(this);
    operator_graph.operatorRebound = rebound;
}

CmObject* AOperatorContainer::clone() const { return nullptr; }

AOperatorContainer::~AOperatorContainer()
{
    // A block in progress is waited out; a pending prepare lets go, so every removal is made now.
    OperatorGraphHold hold;
    // Gives back the hold that requestPrepare took. The flag must go too: while it is set
    // removeOperator only marks an operator, first_ would stay the same and the loop below would
    // not end.
    if (preparePending_) {
        preparePending_ = false;
        operator_graph_release();
    }
    while (first_ != nullptr) removeOperator(first_);
    if (receiverId_ >= 0) FMessenger::unregisterReceiver(receiverId_);
    FMessenger::withdraw(this);
    // Cleared only if it is still this file's callback, so one installed by somebody else since
    // then stays.
    if (operator_graph.operatorRebound == rebound) operator_graph.operatorRebound = nullptr;
}

// Gives false without touching a buffer when the user-interface thread holds the graph. Inputs are
// cleared right after their operator has used them, because sources add into these buffers;
// without this the next block would be summed onto the old one.
bool AOperatorContainer::processBlock(int32_t frames) noexcept
{
    if (!operator_graph_try_enter()) return false;
    beforeProcess(frames);
    for (AOperator* op = firstInOrder_; op != nullptr; op = op->nextInOrder) {
        if (op->isExcluded() || !op->isOn()) continue;
        op->processBlock(frames);
        for (ANode* n = op->inputNode(0); n != nullptr; n = n->next) n->clearBuffer();
    }
    afterProcess();
    operator_graph_leave();
    return true;
}

// Strips are numbered with the groups first. With 8 groups and 3 Tapline and instrument strips,
// the first call mixes strips 8 to 10 and the second 0 to 7. A zero count skips its call, which
// would otherwise get a range ending before its start.
void AOperatorContainer::beforeProcess(int32_t frames) noexcept
{
    synth_table_process(frames);
    // Instrument and Tapline strips run before the groups they may feed.
    if (taplineAndInstruments_ > 0)
        operator_graph_calls.SM_processSubmixer(groups_, groups_ + taplineAndInstruments_ - 1, frames);
    if (groups_ > 0) operator_graph_calls.SM_processSubmixer(0, groups_ - 1, frames);
}

// On true the caller owes one operator_graph_release. The flag has to be tested first: during a
// pending prepare this thread already holds the graph, so the nested try would succeed and the
// change would be made in the middle of the pause.
bool AOperatorContainer::takeForChange()
{
    if (preparePending_) return false;
    return operator_graph_try_hold();
}

// The flag merges requests: ten removals before the next idle pass need one message. If posting
// fails the flag drops again, so that the next request tries anew.
void AOperatorContainer::post(bool& flag)
{
    if (flag) return;
    flag = true;
    if (!FMessenger::post(this, new FMessage(receiverId_))) flag = false;
}

// Returning early leaves both flags set, which is how prepare knows that it must post again. With
// the hold taken here, the nested takeForChange in removeOperator and rebuildOrder succeeds.
// Removals come before the rebuild, so the new order is made from what remains. A second message
// that finds both flags down does nothing.
int32_t AOperatorContainer::handleMessage(FMessage&)
{
    // Still paused for a prepare: the prepare posts again when it ends.
    if (preparePending_) return 0;
    // A block in progress is waited out; every pending removal is made, so that none stays
    // behind switched off.
    OperatorGraphHold hold;
    if (removalPosted_) {
        removalPosted_ = false;
        for (AOperator* op = first_; op != nullptr;) {
            // Read before the removal, which unlinks the operator and may delete it.
            AOperator* next = op->nextInContainer;
            if (op->removalPending) {
                op->removalPending = false;
                removeOperator(op);
            }
            op = next;
        }
    }
    if (rebuildPosted_) {
        rebuildPosted_ = false;
        rebuildOrder();
    }
    return 0;
}

// The hold taken here outlasts the call: the graph stays paused until prepare, or the destructor,
// releases it. A repeated request takes no second hold, so one release is enough.
void AOperatorContainer::requestPrepare()
{
    if (preparePending_) return;
    operator_graph_hold();
    preparePending_ = true;
}

// Does nothing without a requestPrepare before it, since it ends by releasing the hold taken
// there.
void AOperatorContainer::prepare()
{
    if (!preparePending_) return;
    uint32_t rate = 0;
    operator_graph_calls.SM_getSampleRates(&rate);
    if (rate > 0) operator_graph.sampleRate = double(rate);
    countSubmixerChannels();
    int32_t block = operator_graph_calls.SM_getBlockSize();
    // If the engine reports no size, the present one stays; if that is 0 as well, as while the
    // graph is being built, 1024 is used.
    if (block <= 0) block = operator_graph.blockSize > 0 ? operator_graph.blockSize : 1024;
    if (block != operator_graph.blockSize || operator_graph.silentInputBuffer == nullptr) {
        operator_graph.blockSize = block;
        make_shared_buffers();
        for (AOperator* op = first_; op != nullptr; op = op->nextInContainer) op->blockSizeChanged();
    }
    // Comes after blockSizeChanged, because the tables made by rebindBuffers point into the node
    // and shared buffers and have to see the new ones.
    for (AOperator* op = first_; op != nullptr; op = op->nextInContainer) {
        op->prepare(operator_graph.sampleRate, operator_graph.blockSize);
        op->rebindBuffers();
    }
    synth_table_prepare();
    // The prepare still counts as pending here, so removals and order rebuilds asked for by these
    // three calls are only flagged. New operators and connections are made at once; the rest waits
    // for the message handled after the pause.
    rebuildMaster();
    reconnectSends();
    rebuildOrder();
    // Keeps what the engine reported, not the size chosen above. boundToEngine compares it with a
    // later report, so a fallback value stored here would look like a change on each block.
    boundBlock_ = operator_graph_calls.SM_getBlockSize();
    for (int32_t i = 0; i < 2; ++i) boundMaster_[i] = operator_graph_calls.SM_getMasterBuffer(i);
    stale_.store(false, std::memory_order_relaxed);
    preparePending_ = false;
    operator_graph_release();
    // What was deferred while paused is made at the next idle pass.
    if (removalPosted_ || rebuildPosted_) FMessenger::post(this, new FMessage(receiverId_));
}

// Passing no effect empties a slot: the old operator is removed and addFromTemplate makes none in
// its place.
void AOperatorContainer::clearEffects(bool withInstruments)
{
    if (withInstruments)
        for (int32_t i = 0; i < kInstrumentSlots; ++i) synth_table_remove(i);
    for (int32_t i = 0; i < kSends; ++i) setSendEffect(i, nullptr);
    for (int32_t i = 0; i < kMasterInserts; ++i) setMasterInsert(i, nullptr);
}

// A template is copied and the copy joins the container; an operator already inserted joins as it
// is. The result isn't in the processing order until rebuildOrder runs.
AOperator* AOperatorContainer::addOperator(AOperator* op)
{
    if (op == nullptr) return nullptr;
    if (!op->isInserted()) {
        AOperator* instance = op->makeInstance();
        if (instance == nullptr) return nullptr;
        // The link back matters at removal, when removeOperator hands the copy to its template for
        // deletion.
        instance->setTemplate(op);
        op = instance;
    }
    OperatorGraphHold hold;
    op->nextInContainer = nullptr;
    AOperator** end = &first_;
    while (*end != nullptr) end = &(*end)->nextInContainer;
    *end = op;
    if (op->isEntrySecondary()) ++secondaryCount_;
    else ++operatorCount_;
    if (op->entryFlag() && !op->isEntrySecondary() && operator_entries != nullptr) operator_entries->add(op);
    return op;
}

// Changes only the container's list and its counts. The secondary flag must be the same as when
// the operator was added, or the wrong count goes down.
void AOperatorContainer::unlink(AOperator* op)
{
    for (AOperator** link = &first_; *link != nullptr; link = &(*link)->nextInContainer) {
        if (*link != op) continue;
        *link = op->nextInContainer;
        op->nextInContainer = nullptr;
        if (op->isEntrySecondary()) --secondaryCount_;
        else --operatorCount_;
        return;
    }
}

// When the graph can't be taken, the operator is switched off, marked and left in the list for
// handleMessage; true then means that the removal is accepted, not done. Otherwise it leaves the
// order, its connections, the list, the entries and the insert slots before copyRemoved, which may
// delete it and so must come last. An operator without a template is not deleted here.
bool AOperatorContainer::removeOperator(AOperator* op)
{
    if (op == nullptr) return false;
    if (!takeForChange()) {
        if (!contains(op)) return false;
        op->switchOffQuietly();
        op->removalPending = true;
        post(removalPosted_);
        return true;
    }
    const bool found = contains(op);
    if (found) {
        removeFromOrder(op);
        op->disconnectAll();
        unlink(op);
        if (op->isExcluded() && operator_entries != nullptr) operator_entries->remove(op);
        for (MasterInsertSlot& m : masters_)
            if (m.op == op) m.op = nullptr;
        if (AOperator* from = op->getTemplate()) from->copyRemoved(op);
    }
    operator_graph_release();
    return found;
}

// No record given finds the first operator that has none.
AOperator* AOperatorContainer::findByPlugin(const OrbPluginRecord* record) const
{
    for (AOperator* op = first_; op != nullptr; op = op->nextInContainer)
        if (op->plugin() == record) return op;
    return nullptr;
}

AOperator* AOperatorContainer::findByName(const char* name) const
{
    if (name == nullptr) return nullptr;
    for (AOperator* op = first_; op != nullptr; op = op->nextInContainer)
        if (!op->isEntrySecondary() && std::strcmp(op->name(), name) == 0) return op;
    return nullptr;
}

// Counts only operators that aren't secondary. In a list A, S, B with S secondary, n = 1 gives B:
// A lowers n to 0, S is passed over and B matches.
AOperator* AOperatorContainer::operatorAt(int32_t n) const
{
    for (AOperator* op = first_; op != nullptr && n >= 0; op = op->nextInContainer) {
        if (op->isEntrySecondary()) continue;
        if (n-- == 0) return op;
    }
    return nullptr;
}

bool AOperatorContainer::contains(const AOperator* op) const
{
    for (AOperator* o = first_; o != nullptr; o = o->nextInContainer)
        if (o == op) return true;
    return false;
}

void AOperatorContainer::appendToOrder(AOperator* op)
{
    op->nextInOrder = nullptr;
    AOperator** end = &firstInOrder_;
    while (*end != nullptr) end = &(*end)->nextInOrder;
    *end = op;
}

void AOperatorContainer::removeFromOrder(AOperator* op)
{
    for (AOperator** link = &firstInOrder_; *link != nullptr; link = &(*link)->nextInOrder) {
        if (*link != op) continue;
        *link = op->nextInOrder;
        op->nextInOrder = nullptr;
        // Otherwise fed_by_placed would still take it for a placed source.
        op->setScheduled(false);
        return;
    }
}

// Whether a source of any of the operator's inputs belongs to a placed operator.
static bool fed_by_placed(const AOperator* op)
{
    // One placed source on one input is enough; the others may be placed later or not at all.
    for (ANode* in = op->inputNode(0); in != nullptr; in = in->next)
        for (ANode* source = in->firstSource(); source != nullptr; source = source->nextSource())
            if (source->owner() != nullptr && source->owner()->isScheduled()) return true;
    return false;
}

// Places operators in passes until a pass places none. Take the list C, B, A where A has no inputs
// and feeds B, and B feeds C: pass one places A, pass two B, pass three C, and pass four ends the
// loop. An operator that no placed one feeds and that meets none of the other conditions stays out
// and isn't processed. If the graph can't be taken, the old order stays in force until the posted
// rebuild.
void AOperatorContainer::rebuildOrder()
{
    if (!takeForChange()) {
        post(rebuildPosted_);
        return;
    }
    firstInOrder_ = nullptr;
    for (AOperator* op = first_; op != nullptr; op = op->nextInContainer) {
        op->setScheduled(false);
        op->nextInOrder = nullptr;
        op->rebindBuffers();
    }
    for (bool placed = true; placed;) {
        placed = false;
        for (AOperator* op = first_; op != nullptr; op = op->nextInContainer) {
            if (op->isScheduled()) continue;
            if (op->isAlwaysFirst() || op->hasNoInputs() || op->isExcluded() || op->isEntrySecondary() ||
                fed_by_placed(op)) {
                op->setScheduled(true);
                appendToOrder(op);
                placed = true;
            }
        }
    }
    operator_graph_release();
    orderChanged_ = true;
    operator_graph_calls.redraw_operator_window();
}

// Only excluded operators matter here: the entry list keeps connections of its own to them, which
// must follow the new tables.
void AOperatorContainer::operatorRebound(AOperator* op)
{
    if (op != nullptr && op->isExcluded() && operator_entries != nullptr) operator_entries->reconnect(op);
}

void AOperatorContainer::countSubmixerChannels()
{
    groups_ = host_busses != nullptr ? host_busses->groupChannelCount() : 0;
    taplineAndInstruments_ =
        host_busses != nullptr ? host_busses->taplineChannelCount() + host_busses->instrumentChannelCount() : 0;
}

// The template is matched by the effect's name and gets the effect's record before it is copied.
// None comes back if the name is unknown, the record can't be attached or no copy is made.
AOperator* AOperatorContainer::addFromTemplate(ANEffect* effect)
{
    if (effect == nullptr || effect->record == nullptr || operator_templates == nullptr) return nullptr;
    AOperator* from = operator_templates->findByName(effect->name);
    if (from == nullptr || !from->attachPlugin(effect->record)) return nullptr;
    return addOperator(from);
}

// There is no table of send operators: the one for a send is whatever the matching output of
// "Sends" feeds. An effect without a "Master" to play into is taken out again.
void AOperatorContainer::setSendEffect(int32_t send, ANEffect* effect)
{
    if (this != operator_container || send < 0 || send >= kSends) return;
    OperatorGraphHold hold;
    if (AOperator* old = sendEffectOperator(send)) removeOperator(old);
    if (AOperator* fx = addFromTemplate(effect)) {
        fx->setPosition(80, 40 * send + 4);
        fx->setSendIndex(send);
        AOperator* sends = findByName("Sends");
        if (findByName("Master") == nullptr) {
            removeOperator(fx);
        } else if (sends != nullptr) {
            // Must come before routeSendEffect, which finds the effect through this very
            // connection.
            connect(sends, send, fx, 0);
            routeSendEffect(send);
        }
    }
    rebuildOrder();
}

void AOperatorContainer::routeSendEffect(int32_t send)
{
    AOperator* fx = sendEffectOperator(send);
    if (fx == nullptr) return;
    OperatorGraphHold hold;
    const int32_t bus = host_busses != nullptr ? host_busses->sendEffectBus(send) : 0;
    // Buses 0 and 1 pass through the master inserts, higher ones go straight to the master. Bus 4
    // connects the effect's outputs 0 and 1 to "Master" inputs 4 and 5.
    AOperator* to = findByName(bus > 1 ? "Master" : "Master Inserts");
    connect(fx, 0, to, bus);
    connect(fx, 1, to, bus + 1);
}

AOperator* AOperatorContainer::sendEffectOperator(int32_t send) const
{
    AOperator* sends = findByName("Sends");
    ANode* out = sends != nullptr ? sends->outputNode(send) : nullptr;
    return out != nullptr && out->target() != nullptr ? out->target()->owner() : nullptr;
}

// Without an effect host each send is tried; those that feed no operator are passed over by
// routeSendEffect.
void AOperatorContainer::reconnectSends()
{
    for (int32_t i = 0; i < kSends; ++i)
        if (effect_host == nullptr || effect_host->sendOrMasterEffect(i) != nullptr) routeSendEffect(i);
}

// Fills the slot but doesn't wire it: the new operator is on, yet has no connections until
// setMasterInsertOn builds the chain.
void AOperatorContainer::setMasterInsert(int32_t slot, ANEffect* effect)
{
    if (this != operator_container || slot < 0 || slot >= kMasterInserts) return;
    OperatorGraphHold hold;
    MasterInsertSlot& m = masters_[slot];
    if (m.op != nullptr) {
        AOperator* old = m.op;
        m.op = nullptr;
        removeOperator(old);
    }
    m.effect = effect;
    if (AOperator* fx = addFromTemplate(effect)) {
        fx->setUseReplace(true);
        fx->setPosition(220, 40 * slot + 100);
        fx->setOn(true);
        m.op = fx;
    }
    m.on = false;
    rebuildOrder();
}

// Rewires the whole chain, not just one slot. With slots 0 and 2 on, the signal goes from "Master
// Inserts" through slot 0 and slot 2 to "Master". A slot that is off stays disconnected and so is
// bypassed; with none on, p is still "Master Inserts" and feeds the master directly.
void AOperatorContainer::setMasterInsertOn(int32_t slot, bool on)
{
    if (this != operator_container || slot < 0 || slot >= kMasterInserts) return;
    AOperator* p = findByName("Master Inserts");
    if (p == nullptr) return;
    OperatorGraphHold hold;
    for (MasterInsertSlot& m : masters_)
        if (m.op != nullptr) m.op->disconnectAll();
    masters_[slot].on = on;
    for (MasterInsertSlot& m : masters_) {
        if (m.op == nullptr || !m.on) continue;
        connect(p, 0, m.op, 0);
        connect(p, 1, m.op, 1);
        m.op->setOn(true);
        p = m.op;
    }
    AOperator* master = findByName("Master");
    connect(p, 0, master, 0);
    connect(p, 1, master, 1);
    rebuildOrder();
}

AOperator* AOperatorContainer::masterInsertOperator(int32_t slot) const
{
    return slot >= 0 && slot < kMasterInserts ? masters_[slot].op : nullptr;
}

// Instruments live in the synth table, not in the operator list, so no order rebuild is needed.
// The old one goes first, and no effect just empties the slot.
void AOperatorContainer::setInstrument(int32_t slot, ANEffect* effect)
{
    if (this != operator_container || slot < 0 || slot >= kInstrumentSlots) return;
    OperatorGraphHold hold;
    synth_table_remove(slot);
    if (effect != nullptr) synth_table_place(slot, effect);
}

void AOperatorContainer::setSendEffectOn(int32_t send, bool on)
{
    if (this != operator_container || send < 0 || send >= kSends) return;
    // Only the switch changes: processBlock skips an operator that is off, while its connections
    // and place in the order remain.
    if (AOperator* fx = sendEffectOperator(send)) fx->setOn(on);
    orderChanged_ = true;
    operator_graph_calls.redraw_operator_window();
}

void AOperatorContainer::setInstrumentOn(int32_t slot, bool on)
{
    if (this != operator_container || slot < 0 || slot >= kInstrumentSlots) return;
    synth_table_set_active(slot, on);
}

// Does nothing until "Master" exists, as in the first prepare of a new graph. The bus count is set
// before wiring, and two buses are assumed without a host.
void AOperatorContainer::rebuildMaster()
{
    auto* master = dynamic_cast<AMasterBus*>(findByName("Master"));
    if (master == nullptr) return;
    OperatorGraphHold hold;
    master->setBusCount(host_busses != nullptr ? host_busses->activeOutputCount() : 2);
    for (int32_t i = 0; i < kMasterInserts; ++i) {
        ANEffect* effect = effect_host != nullptr ? effect_host->masterEffect(i) : nullptr;
        if (effect != nullptr) {
            setMasterInsert(i, effect);
            setMasterInsertOn(i, effect->on);
        } else {
            // Also wires the chain, so an empty slot still leaves "Master Inserts" connected
            // through to "Master".
            setMasterInsertOn(i, false);
        }
    }
    rebuildOrder();
}

void AOperatorContainer::sendBusChanged()
{
    reconnectSends();
    rebuildOrder();
}

// Reading clears the flag, so one change is reported once and to one caller only.
bool AOperatorContainer::takeChanged()
{
    const bool changed = orderChanged_;
    orderChanged_ = false;
    return changed;
}

// ---- the graph's entries

bool AOperatorContainer::boundToEngine() const noexcept
{
    if (operator_graph_calls.SM_getBlockSize() != boundBlock_) return false;
    for (int32_t i = 0; i < 2; ++i)
        if (operator_graph_calls.SM_getMasterBuffer(i) != boundMaster_[i]) return false;
    return true;
}

// For the user-interface thread. The engine thread only sets the stale mark, since rebinding needs
// the graph held, and a hold waits for the running block to end.
void AOperatorContainer::prepareIfStale()
{
    if (!stale_.load(std::memory_order_relaxed) || preparePending_) return;
    requestPrepare();
    prepare();
}

static void process_operator_graph()
{
    if (operator_container == nullptr) return;
    // After the engine has changed its block size or master buffers, the tables may point at old
    // memory, so the graph stays out of the mix until it is prepared again.
    if (!operator_container->boundToEngine()) {
        operator_container->markStale();   // the engine's mix goes out as it is meanwhile
        return;
    }
    operator_container->processBlock(operator_graph.blockSize);
}

// Adds a bus operator template's instance to the container, switched on and placed; the
// instance, or none.
static AOperator* add_bus(AOperator* from, int32_t x, int32_t y)
{
    AOperator* op = operator_container->addOperator(from);
    if (op == nullptr) return nullptr;
    op->setOn(true);
    op->setPosition(x, y);
    return op;
}

void build_operator_graph()
{
    if (operator_container != nullptr) return;
    operator_container = new AOperatorContainer;
    operator_container->requestPrepare();
    operator_templates = new AOperatorList;
    if (operator_entries == nullptr) operator_entries = new AOpXYZ;
    free_shared_buffers();
    // With size 0, prepare sees a change whatever the engine reports and makes the shared buffers
    // that were just freed.
    operator_graph.blockSize = 0;
    operator_container->prepare();

    const int32_t outputs = host_busses != nullptr ? host_busses->activeOutputCount() : 2;
    // Kept outside operator_templates, so an effect with the same name can't pick one of them;
    // destroy_operator_graph deletes them separately.
    bus_templates[0] = new AMasterInsert;
    bus_templates[1] = new AMasterBus(outputs);
    bus_templates[2] = new ADummyMaster;
    bus_templates[3] = new ASendBus(2);
    add_bus(bus_templates[0], 140, 20);
    if (add_bus(bus_templates[1], 320, 60) != nullptr) add_bus(bus_templates[2], 20, 20);

    const int32_t plugins = effect_host != nullptr ? effect_host->scannedPluginCount() : 0;
    for (int32_t key = 0; key < plugins; ++key) {
        char name[64] = {};
        if (effect_host->pluginInfo(key, name) == 0) continue;
        // Carries just the name for now; the plug-in's record is attached when addFromTemplate
        // first needs it.
        auto* from = new AOperator(name);
        from->setHasPlugin(true);
        operator_templates->add(from);
    }

    if (add_bus(bus_templates[3], 4, 102) != nullptr) {
        for (int32_t send = 0; send < AOperatorContainer::kSends; ++send) {
            operator_graph_calls.SM_setParam(0, 14, 0x7FFF, 0, send);
            operator_graph_calls.SM_setParam(0, 13, 1, 0, send);
        }
    }
    // The prepare above ran before there was a "Master", so the insert chain is wired here.
    operator_container->rebuildMaster();
    operator_container->rebuildOrder();
    // Comes last, so that the engine's first call finds a finished graph.
    operator_graph_calls.SM_setExternalProcess(process_operator_graph);
}

// The order matters. The engine callback goes first. The container goes before the templates and
// the entry list, because removing its operators still calls both. The shared buffers go last,
// when no operator is left whose tables could point at them.
void destroy_operator_graph()
{
    if (operator_container != nullptr) operator_graph_calls.SM_setExternalProcess(nullptr);
    for (int32_t i = 0; i < kInstrumentSlots; ++i) synth_table_remove(i);
    delete operator_container;
    operator_container = nullptr;
    delete operator_templates;
    operator_templates = nullptr;
    delete operator_entries;
    operator_entries = nullptr;
    for (AOperator*& from : bus_templates) {
        delete from;
        from = nullptr;
    }
    free_shared_buffers();
}

// ---- the host's peer calls into the graph

void operator_graph_slot_changed(int32_t kind, int32_t index, ANEffect* effect)
{
    // Calls that come before the graph is built or after it is destroyed are ignored, as is an
    // unknown kind.
    if (operator_container == nullptr) return;
    if (kind == kSendSlot) operator_container->setSendEffect(index, effect);
    else if (kind == kMasterSlot) operator_container->setMasterInsert(index, effect);
    else if (kind == kInstrumentSlot) operator_container->setInstrument(index, effect);
}

void operator_graph_slot_active(int32_t kind, int32_t index, bool on)
{
    if (operator_container == nullptr) return;
    if (kind == kSendSlot) operator_container->setSendEffectOn(index, on);
    else if (kind == kMasterSlot) operator_container->setMasterInsertOn(index, on);
    else if (kind == kInstrumentSlot) operator_container->setInstrumentOn(index, on);
}
