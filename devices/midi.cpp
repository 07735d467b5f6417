/*
 * Provides the MIDI building blocks for the device graph: short events, lists of events, system
 * exclusive messages, ports and a base instrument. Ports accept only the event class by name, and
 * an input passes what it gets to its receiver. The base instrument offers no banks or programs,
 * so a derived one overrides what it supports.
 */
#include "devices/midi.h"

#include <cstring>
#include <iomanip>
#include <ostream>
#include "framework/core/class_registry.h"

CM_DEFINE_ABSTRACT_CLASS(PMidiEvent, 0);
CM_DEFINE_CLASS(PMidiString, 0);
CM_DEFINE_CLASS(PMidiSysex, 0);
CM_DEFINE_CLASS(PMidiOutput, 0);
CM_DEFINE_CLASS(PMidiInput, 0);
CM_DEFINE_CLASS(PMidiInstrument, 0);

namespace {

bool isMidiEventClass(const char* className)
{
    // The names must match exactly; the name of a derived class such as PMidiSysex is refused.
    return className != nullptr && std::strcmp(className, "PMidiEvent") == 0;
}

}  // namespace

PMidiEvent::PMidiEvent(uint8_t status, uint8_t data1, uint8_t data2) : status_(status), data1_(data1), data2_(data2) {}

// Gives null when memory runs out instead of throwing, so callers must check the result.
CmObject* PMidiEvent::clone() const { return new (std::nothrow) PMidiEvent(*this); }

std::ostream& PMidiEvent::printOn(std::ostream& stream) const
{
    PEvent::printOn(stream);
    // Flags and fill are saved and put back, or later output on the stream would stay hexadecimal.
    // The casts to int print bytes as numbers, so 60 appears as 3c.
    const auto flags = stream.flags();
    const char fill = stream.fill(' ');
    stream << "MIDI " << std::hex << std::setfill('0') << std::setw(2) << int(getType()) << ' ' << int(getChannel())
           << ' ' << std::setw(2) << int(data1_) << ' ' << std::setw(2) << int(data2_) << ' ' << std::endl;
    stream.fill(fill);
    stream.flags(flags);
    return stream;
}

PMidiString::PMidiString() : PMidiEvent(0, 0, 0)
{
    // The list owns the appended events, so a caller must not delete them afterwards.
    events_.setOwnsObjects(true);
}

bool PMidiString::append(PMidiEvent* event)
{
    return event != nullptr && events_.append(event);
}

PMidiSysex::PMidiSysex() : PMidiSysex(0) {}

// 0xF0 is the MIDI status byte that starts a system exclusive message.
PMidiSysex::PMidiSysex(int32_t length) : PMidiEvent(0xF0, 0, 0), buffer_(length, 0) {}

PMidiOutput::PMidiOutput(GModel* owner, const char* name) : PMultiOutput(owner, name) {}

bool PMidiOutput::carriesType(const char* className) { return isMidiEventClass(className); }

PMidiInput::PMidiInput(GModel* owner, const char* name, PMidiReceiver* receiver)
    : PMultiInput(owner, name), receiver_(receiver)
{
}

bool PMidiInput::carriesType(const char* className) { return isMidiEventClass(className); }

// Reports success even without a receiver, and the receiver's own result is not passed on.
bool PMidiInput::receive(CmObject* data)
{
    if (receiver_ != nullptr)
        receiver_->receive(data);
    return true;
}

PMidiInstrument::PMidiInstrument() : PMidiInstrument("Instrument") {}

PMidiInstrument::PMidiInstrument(const char* name) : PDevice(name) {}

// In these defaults 0, false or null means that nothing is offered, and the text and menu
// arguments are left untouched.
int32_t PMidiInstrument::collectBanks(int32_t) { return 0; }

bool PMidiInstrument::getBankName(int32_t, int32_t, CmString&) { return false; }

bool PMidiInstrument::fillBankMenu(int32_t, UMenu*) { return false; }

PMidiString* PMidiInstrument::makeBankSelect(int32_t, int32_t) { return nullptr; }

int32_t PMidiInstrument::getProgramCount(int32_t, int32_t) { return 0; }

bool PMidiInstrument::getProgramName(int32_t, int32_t, int32_t, CmString&) { return false; }

bool PMidiInstrument::fillProgramMenu(int32_t, int32_t, UMenu*) { return false; }

PMidiString* PMidiInstrument::makeProgramChange(int32_t, int32_t, int32_t) { return nullptr; }
