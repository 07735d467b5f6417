#pragma once
#include <atomic>
// The operator container: the one operator that holds every other operator of the audio
// graph, keeps their processing order (a prebuilt linked list, so that a block looks
// nothing up and allocates nothing) and runs them once per engine block, after the
// instruments and the sub-mixer strips. It keeps the default graph's send effects and master
// insert chain in line with the plug-in host's slots; the template list holds one operator
// per scanned effect, from which the inserted instances are made.
//
// The busy count (operator_graph_try_enter and the holds) is the only synchronisation with
// the engine's thread: a block runs only when it takes the count from 0. Structural changes
// hold it and wait out a block in progress; a removal or an order rebuild that finds a block
// running, or a prepare pending, is posted to the container and made at the next idle pass.

#include <cstdint>

#include "mixer/operator.h"

class ANEffect;
class AOpXYZ;

class AOperatorList : public CmObject {
    CM_DECLARE_CLASS(AOperatorList, CmObject)
public:
    AOperatorList() = default;
    AOperatorList(const AOperatorList&) : CmObject() {}
    // Deletes every operator in it.
    ~AOperatorList() override;
    // Gives the operator the next program-wide serial (from 1) and appends it.
    void add(AOperator* op);
    void remove(AOperator* op);
    AOperator* findByName(const char* name) const;
    AOperator* at(int32_t n) const;
    int32_t count() const { return count_; }

private:
    AOperator* first_ = nullptr;
    int32_t count_ = 0;
};

class AOperatorContainer : public AOperator {
    CM_DECLARE_ABSTRACT_CLASS(AOperatorContainer, AOperator)
public:
    static constexpr int32_t kSends = 2;
    static constexpr int32_t kMasterInserts = 4;

    AOperatorContainer();
    AOperatorContainer(const AOperatorContainer& other) = delete;
    // There is one container: it is not cloned (null).
    CmObject* clone() const override;
    // Removes every operator, leaves the messenger.
    ~AOperatorContainer() override;

    // Engine thread: the instruments and strips, then every placed operator that is on and
    // not excluded; a block that finds the count taken, or of another size, passes untouched.
    bool processBlock(int32_t frames) noexcept override;
    void requestPrepare();
    void prepare() override;
    // Whether the engine made its buffers anew (a driver reset, other ports or block size)
    // since the last prepare: the graph then skips its blocks, which would reach the freed
    // ones, until it is prepared again (main thread, with prepareIfStale).
    bool boundToEngine() const noexcept;
    void markStale() noexcept { stale_.store(true, std::memory_order_relaxed); }
    void prepareIfStale();
    int32_t handleMessage(FMessage& message) override;

    void clearEffects(bool withInstruments);
    int32_t operatorCount() const { return operatorCount_; }
    AOperator* addOperator(AOperator* op);
    bool removeOperator(AOperator* op);
    AOperator* findByPlugin(const OrbPluginRecord* record) const;
    AOperator* findByName(const char* name) const;
    AOperator* operatorAt(int32_t n) const;
    bool contains(const AOperator* op) const;
    void rebuildOrder();
    void operatorRebound(AOperator* op);
    void countSubmixerChannels();
    void setSendEffect(int32_t send, ANEffect* effect);
    void setMasterInsert(int32_t slot, ANEffect* effect);
    void setInstrument(int32_t slot, ANEffect* effect);
    void setSendEffectOn(int32_t send, bool on);
    void setMasterInsertOn(int32_t slot, bool on);
    void setInstrumentOn(int32_t slot, bool on);
    void rebuildMaster();
    void sendBusChanged();
    void reconnectSends();
    bool takeChanged();
    void appendToOrder(AOperator* op);
    void removeFromOrder(AOperator* op);
    void routeSendEffect(int32_t send);
    AOperator* sendEffectOperator(int32_t send) const;
    void beforeProcess(int32_t frames) noexcept;
    void afterProcess() noexcept {}

    AOperator* firstInOrder() const { return firstInOrder_; }
    AOperator* masterInsertOperator(int32_t slot) const;
    bool preparePending() const { return preparePending_; }
    int32_t groupChannels() const { return groups_; }
    int32_t taplineAndInstrumentChannels() const { return taplineAndInstruments_; }

private:
    struct MasterInsertSlot {
        ANEffect* effect = nullptr;
        AOperator* op = nullptr;
        bool on = false;
    };
    // The count for a removal or rebuild: false (and the change is posted) while a block
    // runs or a prepare is pending.
    bool takeForChange();
    void post(bool& flag);
    void unlink(AOperator* op);
    AOperator* addFromTemplate(ANEffect* effect);

    AOperator* first_ = nullptr;
    AOperator* firstInOrder_ = nullptr;
    int32_t operatorCount_ = 0;
    int32_t secondaryCount_ = 0;
    int32_t receiverId_ = -1;
    bool orderChanged_ = false;
    bool removalPosted_ = false;
    bool rebuildPosted_ = false;
    bool preparePending_ = false;
    int32_t groups_ = 0;
    int32_t taplineAndInstruments_ = 0;
    MasterInsertSlot masters_[kMasterInserts];
    std::atomic<bool> stale_{false};
    float* boundMaster_[2] = {nullptr, nullptr};   // the engine's master pair at the last prepare
    int32_t boundBlock_ = 0;
};

// Makes the container, the template list, the bus operators and the default graph, and
// installs the graph as the engine's external process; nothing when it exists.
void build_operator_graph();
// Takes the graph out of the engine and deletes it with its templates and shared buffers.
void destroy_operator_graph();
// The plug-in host's slot changes (kinds effectSlotKinds): a slot's plug-in (or none) and its
// on state reach the send effects, the master inserts or the instrument table.
void operator_graph_slot_changed(int32_t kind, int32_t index, ANEffect* effect);
void operator_graph_slot_active(int32_t kind, int32_t index, bool on);

// The graph's globals, while it exists.
extern AOperatorContainer* operator_container;
extern AOperatorList* operator_templates;
extern AOpXYZ* operator_entries;
