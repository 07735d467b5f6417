/*
 * Joins ports in pairs and passes data, messages and questions across the joins. A connectTo call
 * records the far port on its own side and calls attach on the other; disconnecting uses detach in
 * the same way. Since attach and detach change just their own side, the two ends do not call each
 * other in circles. Outputs push with send and downstream, while inputs go the other way with
 * upstream and the query methods, which end in the far port's answer. Reading an archive makes its
 * links through the same connectTo, so the far device has to be in the studio by then.
 */
#include "devices/port.h"

#include "devices/device.h"
#include "devices/studio.h"
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/stream.h"

#include <vector>

CM_DEFINE_ABSTRACT_CLASS(PPort, 0);
CM_DEFINE_ABSTRACT_CLASS(PSinglePort, 0);
CM_DEFINE_CLASS(PInput, 0);
CM_DEFINE_CLASS(POutput, 0);
CM_DEFINE_ABSTRACT_CLASS(PMultiPort, 0);
CM_DEFINE_CLASS(PMultiInput, 0);
CM_DEFINE_CLASS(PMultiOutput, 0);

namespace {

// One string of the archive form; false when it cannot be read.
bool readText(FArchive& archive, CmString& text)
{
    return text.read(archive) && !archive.hasError();
}

}  // namespace

PPort::PPort() = default;

PPort::PPort(GModel* owner, const char* name, uint16_t flags) : GModel(name), owner_(owner), flags_(flags) {}

// The copy has the same owner as the original. Links are kept in the subclasses, so none are
// copied at this level.
PPort::PPort(const PPort& other) : GModel(other), owner_(other.owner_), flags_(other.flags_) {}

bool PPort::read(FArchive& archive)
{
    // Everything is read before anything changes, so a damaged archive leaves the port as
    // it was and connects nothing.
    CmString name;
    if (!readText(archive, name))
        return false;
    FStream& stream = *archive.stream();
    uint16_t flags = 0;
    int32_t count = 0;
    // Each entry holds two strings of at least a length word each.
    if (!stream.getUShorts(&flags, 1) || archive.hasError() || !archive.readCount(count, 8))
        return false;
    struct Entry {
        CmString port;
        CmString device;
    };
    std::vector<Entry> entries(static_cast<size_t>(count));
    for (Entry& entry : entries)
        if (!readText(archive, entry.port) || !readText(archive, entry.device))
            return false;
    setName(name.getText());
    // Must be set before the loop below: isInput() reads it to decide where the far port is looked
    // up. With 0x0001 set, the far port is sought among the device's outputs, otherwise among its
    // inputs. The owner is not in the archive and stays as it is.
    flags_ = flags;
    for (Entry& entry : entries) {
        PDevice* device = PStudio::instance().getDevice(entry.device.getText());
        if (device == nullptr)
            continue;
        PPort* far = isInput() ? device->findOutput(entry.port.getText()) : device->findInput(entry.port.getText());
        // The far port makes the link and this one gets it through attach. If two single ports are
        // already joined, connectTo first undoes the old link on both sides and then joins them
        // again, so a link met a second time does no harm.
        if (far != nullptr)
            far->connectTo(this);
    }
    return !archive.hasError();
}

bool PPort::write(FArchive& archive)
{
    if (!GModel::write(archive))
        return false;
    FStream& stream = *archive.stream();
    stream.writeUShort(flags_);
    const int32_t count = getConnectionCount();
    stream.writeInt(count);
    for (int32_t i = 0; i < count; ++i) {
        // The count is already in the stream and read() expects that many pairs, so a far port
        // that is null still writes its two strings, both empty.
        PPort* far = getConnection(i);
        CmString empty;
        CmString& portName = far != nullptr ? far->getName() : empty;
        GModel* owner = far != nullptr ? far->getOwner() : nullptr;
        CmString& deviceName = owner != nullptr && owner->isKindOf("PDevice") ? owner->getName() : empty;
        if (!portName.write(archive) || !deviceName.write(archive))
            return false;
    }
    return !archive.hasError();
}

// The base port keeps no links. Its connecting methods report success without doing anything, and
// its count of 0 makes write() store no entries.
bool PPort::connect()
{
    return true;
}

bool PPort::disconnect()
{
    return true;
}

bool PPort::connectTo(PPort*)
{
    return true;
}

bool PPort::disconnectFrom(PPort*)
{
    return true;
}

bool PPort::disconnectAll()
{
    return true;
}

bool PPort::attach(PPort*)
{
    return true;
}

bool PPort::detach(PPort*)
{
    return true;
}

int32_t PPort::getConnectionCount()
{
    return 0;
}

PPort* PPort::getConnection(int32_t)
{
    return nullptr;
}

bool PPort::carriesType(const char*)
{
    return false;
}

int32_t PPort::getNumber()
{
    return 0;
}

int32_t PPort::answer()
{
    return 0;
}

int32_t PPort::answerFor(intptr_t)
{
    return 0;
}

// False means the data was not taken. The send methods below drop this result, so a sender is not
// told.
bool PPort::receive(CmObject*)
{
    return false;
}

bool PPort::allowsConnection(intptr_t, intptr_t)
{
    return true;
}

bool PPort::upstream(intptr_t)
{
    return true;
}

void PPort::downstream() {}

void PPort::sendMessage(FMessage&) {}

void PPort::send(CmObject*) {}

int32_t PPort::queryOutputs()
{
    return 0;
}

int32_t PPort::queryOutputsFor(intptr_t)
{
    return 0;
}

// ---- one connection

PSinglePort::PSinglePort(GModel* owner, const char* name, uint16_t flags) : PPort(owner, name, flags) {}

// A copy starts without a connection: the link is symmetric.
PSinglePort::PSinglePort(const PSinglePort& other) : PPort(other) {}

// A single port holds one link, so the old one is undone first: the far side forgets this port and
// calls detach here. A null port therefore just disconnects, and still returns true.
bool PSinglePort::connectTo(PPort* port)
{
    if (peer_ != nullptr)
        peer_->disconnectFrom(this);
    peer_ = port;
    if (port != nullptr)
        port->attach(this);
    return true;
}

bool PSinglePort::disconnectFrom(PPort* port)
{
    // A port that is not the current peer is refused and nothing changes, so a late call cannot
    // break a newer link.
    if (port == nullptr || port != peer_)
        return false;
    peer_ = nullptr;
    port->detach(this);
    return true;
}

bool PSinglePort::disconnectAll()
{
    if (PPort* port = peer_) {
        // Cleared before the call, so the far port already finds this one unlinked while it
        // detaches.
        peer_ = nullptr;
        port->detach(this);
    }
    return true;
}

bool PSinglePort::attach(PPort* port)
{
    peer_ = port;
    return true;
}

bool PSinglePort::detach(PPort*)
{
    peer_ = nullptr;
    return true;
}

int32_t PSinglePort::getConnectionCount()
{
    return peer_ != nullptr ? 1 : 0;
}

// The index is ignored, so an unconnected port gives null and a connected one gives its peer for
// whatever index is asked.
PPort* PSinglePort::getConnection(int32_t)
{
    return peer_;
}

void PSinglePort::sendMessage(FMessage& message)
{
    if (peer_ != nullptr)
        peer_->handleMessage(message);
}

PInput::PInput(GModel* owner, const char* name) : PSinglePort(owner, name, kInputFlag) {}

bool PInput::upstream(intptr_t value)
{
    // POutput does not override upstream, so the call ends in PPort's default there unless a
    // derived output handles it. The far port's result is dropped.
    if (peer() != nullptr)
        peer()->upstream(value);
    return true;
}

int32_t PInput::queryOutputs()
{
    return peer() != nullptr ? peer()->answer() : 0;
}

int32_t PInput::queryOutputsFor(intptr_t argument)
{
    return peer() != nullptr ? peer()->answerFor(argument) : 0;
}

POutput::POutput(GModel* owner, const char* name) : PSinglePort(owner, name, 0) {}

void POutput::downstream()
{
    if (peer() != nullptr)
        peer()->downstream();
}

void POutput::send(CmObject* data)
{
    if (peer() != nullptr)
        peer()->receive(data);
}

// ---- any number of connections

PMultiPort::PMultiPort(GModel* owner, const char* name, uint16_t flags) : PPort(owner, name, flags) {}

PMultiPort::PMultiPort(const PMultiPort& other) : PPort(other) {}

PMultiPort::~PMultiPort() = default;

// Both sides check their list before appending, so connecting the same pair again leaves one entry
// on each. Null is accepted and does nothing.
bool PMultiPort::connectTo(PPort* port)
{
    if (port == nullptr)
        return true;
    port->attach(this);
    if (!peers_.containsPtr(port))
        peers_.append(port);
    return true;
}

bool PMultiPort::disconnectFrom(PPort* port)
{
    if (port == nullptr)
        return true;
    port->detach(this);
    peers_.remove(port);
    return true;
}

bool PMultiPort::disconnectAll()
{
    while (PPort* port = static_cast<PPort*>(peers_.first())) {
        // detach changes the far side alone, so the port must also be removed here. That removal
        // moves first() on to the next port and ends the loop once the list is empty.
        port->detach(this);
        peers_.remove(port);
    }
    return true;
}

bool PMultiPort::attach(PPort* port)
{
    if (port != nullptr && !peers_.containsPtr(port))
        peers_.append(port);
    return true;
}

bool PMultiPort::detach(PPort* port)
{
    peers_.remove(port);
    return true;
}

int32_t PMultiPort::getConnectionCount()
{
    return peers_.count();
}

PPort* PMultiPort::getConnection(int32_t index)
{
    return static_cast<PPort*>(peers_.at(index));
}

void PMultiPort::sendMessage(FMessage& message)
{
    // The count is asked again on each pass, so the index stays inside the list if a handler
    // disconnects a port.
    for (int32_t i = 0; i < getConnectionCount(); ++i)
        getConnection(i)->handleMessage(message);
}

PMultiInput::PMultiInput(GModel* owner, const char* name) : PMultiPort(owner, name, kInputFlag) {}

bool PMultiInput::upstream(intptr_t value)
{
    for (int32_t i = 0; i < getConnectionCount(); ++i)
        getConnection(i)->upstream(value);
    return true;
}

// The first answer that is not 0 wins, in connection order. With answers 0, 5 and 7 the result is
// 5 and the third port is not asked; 0 means no port had an answer.
int32_t PMultiInput::queryOutputs()
{
    for (int32_t i = 0; i < getConnectionCount(); ++i)
        if (int32_t answer = getConnection(i)->answer())
            return answer;
    return 0;
}

int32_t PMultiInput::queryOutputsFor(intptr_t argument)
{
    for (int32_t i = 0; i < getConnectionCount(); ++i)
        if (int32_t answer = getConnection(i)->answerFor(argument))
            return answer;
    return 0;
}

PMultiOutput::PMultiOutput(GModel* owner, const char* name) : PMultiPort(owner, name, 0) {}

void PMultiOutput::downstream()
{
    for (int32_t i = 0; i < getConnectionCount(); ++i)
        getConnection(i)->downstream();
}

void PMultiOutput::send(CmObject* data)
{
    for (int32_t i = 0; i < getConnectionCount(); ++i)
        getConnection(i)->receive(data);
}
