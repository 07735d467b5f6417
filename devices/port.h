#pragma once
// Ports: the named, directed end points through which devices exchange data. PPort is the
// protocol with neutral answers; PInput and POutput hold at most one connection, PMultiInput
// and PMultiOutput any number, in connection order. Links are symmetric and count no
// references, so a port is disconnected before it goes (its device does that).
//
// Archive form: name, 16-bit flags, 32-bit connection count, then per connection the far
// port's name and its device's name (empty when its owner is no device). Reading connects
// again by looking the names up in the studio; an entry whose device or port is not found
// is dropped.

#include <cstdint>
#include "framework/core/linked_list.h"
#include "framework/ui/values/model.h"

class FMessage;

class PPort : public GModel {
    CM_DECLARE_ABSTRACT_CLASS(PPort, GModel)
public:
    static constexpr uint16_t kInputFlag = 0x0001;

    // Empty name, no owner, flags 0: for reading an archive.
    PPort();
    PPort(GModel* owner, const char* name, uint16_t flags = 0);
    PPort(const PPort& other);

    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

    virtual bool connect();
    virtual bool disconnect();
    virtual bool connectTo(PPort* port);
    virtual bool disconnectFrom(PPort* port);
    virtual bool disconnectAll();
    // The reverse link of a connection the other port made.
    virtual bool attach(PPort* port);
    virtual bool detach(PPort* port);
    virtual int32_t getConnectionCount();
    virtual PPort* getConnection(int32_t index);
    virtual bool carriesType(const char* className);
    virtual int32_t getNumber();
    virtual int32_t answer();
    virtual int32_t answerFor(intptr_t argument);
    virtual bool receive(CmObject* data);
    virtual bool allowsConnection(intptr_t a, intptr_t b);
    virtual bool upstream(intptr_t value);
    virtual void downstream();
    virtual void sendMessage(FMessage& message);
    virtual void send(CmObject* data);
    virtual int32_t queryOutputs();
    virtual int32_t queryOutputsFor(intptr_t argument);

    bool isInput() const { return (flags_ & kInputFlag) != 0; }
    GModel* getOwner() const { return owner_; }
    uint16_t getFlags() const { return flags_; }

private:
    GModel* owner_ = nullptr;  // not counted
    uint16_t flags_ = 0;
};

// The one-connection ports; the input and the output differ only in which way data and
// questions travel.
class PSinglePort : public PPort {
    CM_DECLARE_ABSTRACT_CLASS(PSinglePort, PPort)
public:
    PSinglePort() = default;
    PSinglePort(GModel* owner, const char* name, uint16_t flags);
    PSinglePort(const PSinglePort& other);

    bool connectTo(PPort* port) override;
    bool disconnectFrom(PPort* port) override;
    bool disconnectAll() override;
    bool attach(PPort* port) override;
    bool detach(PPort* port) override;
    int32_t getConnectionCount() override;
    PPort* getConnection(int32_t index) override;
    void sendMessage(FMessage& message) override;

protected:
    PPort* peer() const { return peer_; }

private:
    PPort* peer_ = nullptr;  // not counted
};

class PInput : public PSinglePort {
    CM_DECLARE_CLASS(PInput, PSinglePort)
public:
    PInput() = default;
    PInput(GModel* owner, const char* name);
    PInput(const PInput& other) = default;

    bool upstream(intptr_t value) override;
    int32_t queryOutputs() override;
    int32_t queryOutputsFor(intptr_t argument) override;
};

class POutput : public PSinglePort {
    CM_DECLARE_CLASS(POutput, PSinglePort)
public:
    POutput() = default;
    POutput(GModel* owner, const char* name);
    POutput(const POutput& other) = default;

    void downstream() override;
    void send(CmObject* data) override;
};

// The multi-connection ports; a port is listed once however often it is connected.
class PMultiPort : public PPort {
    CM_DECLARE_ABSTRACT_CLASS(PMultiPort, PPort)
public:
    PMultiPort() = default;
    PMultiPort(GModel* owner, const char* name, uint16_t flags);
    // A copy starts without connections.
    PMultiPort(const PMultiPort& other);
    ~PMultiPort() override;

    bool connectTo(PPort* port) override;
    bool disconnectFrom(PPort* port) override;
    bool disconnectAll() override;
    bool attach(PPort* port) override;
    bool detach(PPort* port) override;
    int32_t getConnectionCount() override;
    PPort* getConnection(int32_t index) override;
    void sendMessage(FMessage& message) override;

private:
    CmLinkedList peers_;  // references only
};

class PMultiInput : public PMultiPort {
    CM_DECLARE_CLASS(PMultiInput, PMultiPort)
public:
    PMultiInput() = default;
    PMultiInput(GModel* owner, const char* name);
    PMultiInput(const PMultiInput& other) = default;

    bool upstream(intptr_t value) override;
    int32_t queryOutputs() override;
    int32_t queryOutputsFor(intptr_t argument) override;
};

class PMultiOutput : public PMultiPort {
    CM_DECLARE_CLASS(PMultiOutput, PMultiPort)
public:
    PMultiOutput() = default;
    PMultiOutput(GModel* owner, const char* name);
    PMultiOutput(const PMultiOutput& other) = default;

    void downstream() override;
    // Reaches every connected input's receive, in connection order; allocates nothing.
    void send(CmObject* data) override;
};
