#pragma once
// The MIDI vocabulary of the device model: PMidiEvent (one channel or system message as a
// device event), PMidiString (events sent as one group), PMidiSysex (a system-exclusive
// message with its bytes), the multi-connection ports that carry them, and PMidiInstrument,
// the base of devices that play MIDI and can name their banks and programs.

#include <cstdint>
#include "devices/device.h"
#include "devices/event.h"
#include "devices/port.h"
#include "framework/core/byte_buffer.h"
#include "framework/core/linked_list.h"

class CmString;
class UMenu;

// Never made by class name.
class PMidiEvent : public PEvent {
    CM_DECLARE_ABSTRACT_CLASS(PMidiEvent, PEvent)
public:
    PMidiEvent(uint8_t status, uint8_t data1, uint8_t data2);
    PMidiEvent(const PMidiEvent& other) = default;
    CmObject* clone() const override;

    // The event part, then "MIDI tt c d1 d2 " in hexadecimal and a line end.
    std::ostream& printOn(std::ostream& stream) const override;

    uint8_t getStatus() const { return status_; }
    // A system status itself, else the status without its channel bits.
    uint8_t getType() const { return status_ >= 0xF0 ? status_ : uint8_t(status_ & 0xF0); }
    // The low four bits of the status, whatever the type.
    uint8_t getChannel() const { return status_ & 0x0F; }
    uint8_t getData1() const { return data1_; }
    uint8_t getData2() const { return data2_; }

private:
    uint8_t status_ = 0;
    uint8_t data1_ = 0;
    uint8_t data2_ = 0;
    uint8_t spare_ = 0;
};

// Status 0; owns its events, and a copy owns copies of them.
class PMidiString : public PMidiEvent {
    CM_DECLARE_CLASS(PMidiString, PMidiEvent)
public:
    PMidiString();
    PMidiString(const PMidiString& other) = default;

    // Takes over the event; false (the event stays the caller's) when it was not added.
    bool append(PMidiEvent* event);
    int32_t count() const { return events_.count(); }
    PMidiEvent* at(int32_t index) const { return static_cast<PMidiEvent*>(events_.at(index)); }

private:
    CmLinkedList events_;  // owns
};

// Status 0xF0 with a zero-filled block of the given length (0 when made by class name).
class PMidiSysex : public PMidiEvent {
    CM_DECLARE_CLASS(PMidiSysex, PMidiEvent)
public:
    PMidiSysex();
    explicit PMidiSysex(int32_t length);
    PMidiSysex(const PMidiSysex& other) = default;

    uint8_t* bytes() const { return buffer_.data(); }
    int32_t length() const { return int32_t(buffer_.size()); }

private:
    CmBuffer buffer_;
};

class PMidiOutput : public PMultiOutput {
    CM_DECLARE_CLASS(PMidiOutput, PMultiOutput)
public:
    PMidiOutput() = default;
    PMidiOutput(GModel* owner, const char* name);
    PMidiOutput(const PMidiOutput& other) = default;

    // Exactly "PMidiEvent".
    bool carriesType(const char* className) override;
};

// What a MIDI input hands its data to; supplied by the input's owner.
class PMidiReceiver {
public:
    virtual void receive(CmObject* event) = 0;

protected:
    ~PMidiReceiver() = default;
};

class PMidiInput : public PMultiInput {
    CM_DECLARE_CLASS(PMidiInput, PMultiInput)
public:
    PMidiInput() = default;
    // The receiver is not counted: its owner outlives the port.
    PMidiInput(GModel* owner, const char* name, PMidiReceiver* receiver);
    PMidiInput(const PMidiInput& other) = default;

    bool carriesType(const char* className) override;
    // Hands the data to the receiver, when there is one; true either way. Allocates nothing.
    bool receive(CmObject* data) override;

private:
    PMidiReceiver* receiver_ = nullptr;
};

// Banks count in the instrument's own order from 0; the channel argument is the instrument's
// to use. The make operations answer a new string, the caller's, or null.
class PMidiInstrument : public PDevice {
    CM_DECLARE_CLASS(PMidiInstrument, PDevice)
public:
    PMidiInstrument();
    explicit PMidiInstrument(const char* name);
    PMidiInstrument(const PMidiInstrument& other) = default;

    virtual int32_t collectBanks(int32_t channel);
    virtual bool getBankName(int32_t channel, int32_t bank, CmString& name);
    virtual bool fillBankMenu(int32_t channel, UMenu* menu);
    virtual PMidiString* makeBankSelect(int32_t channel, int32_t bank);
    virtual int32_t getProgramCount(int32_t channel, int32_t bank);
    virtual bool getProgramName(int32_t channel, int32_t bank, int32_t program, CmString& name);
    virtual bool fillProgramMenu(int32_t channel, int32_t bank, UMenu* menu);
    virtual PMidiString* makeProgramChange(int32_t channel, int32_t bank, int32_t program);
};
