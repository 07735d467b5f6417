/*
 * Joins a device's first input and output to ports of other devices by stored names, and lets the
 * user change those names. A pick in a port menu reaches PMidiSetupView::update(), and choose()
 * parks the port's names in the view. "Apply" moves them into the studio's settings and has the
 * device reconnect; connect() then has wire() read the settings back and join the ports. The
 * settings are the link between the view and the wiring, so they must be stored before the
 * reconnect.
 */
#include "devices/midi_device.h"

#include "devices/port.h"
#include "devices/studio.h"
#include "framework/core/class_registry.h"
#include "framework/core/message.h"
#include "framework/core/string.h"
#include "framework/ui/controls/option_menu.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/menus/menu.h"
#include "framework/ui/views/frame.h"

CM_DEFINE_CLASS(PMidiDevice, 0);
CM_DEFINE_CLASS(PMidiSetupView, 0);
CM_DEFINE_CLASS(PMidiDeviceWindow, 0);

namespace {

constexpr const char* kMidiClass = "PMidiEvent";
constexpr int kOptionMenuAlignment = 1;
constexpr int kLabelWidth = 120;
constexpr int kFrameStyle = 2;
constexpr int kWindowStyle = 255;
constexpr int kSpacingMetric = 0;
constexpr int kRowHeightMetric = 3;

// The fallback stands in while there is no scheme; the setup view passes 8 for spacing and 20 for
// row height.
int32_t schemeMetric(int32_t index, int32_t fallback)
{
    return the_scheme != nullptr ? the_scheme->metric(index) : fallback;
}

// Input 0 (or output 0) wired to the named device's port of the other direction, when the
// two settings, the device and the port are all there.
void wire(PDevice& device, bool inputSide)
{
    // The count is checked before the port is asked for, so a device without a port on this side
    // gets null and wire() returns before changing anything.
    PPort* own = inputSide ? (device.getInputCount() > 0 ? device.getInput(0) : nullptr)
                           : (device.getOutputCount() > 0 ? device.getOutput(0) : nullptr);
    PStudio& studio = PStudio::instance();
    const char* name = device.getName().getText();
    CmString* peerDevice = studio.getSetting(name, inputSide ? PMidiDevice::kInputDevice : PMidiDevice::kOutputDevice);
    CmString* peerPort = studio.getSetting(name, inputSide ? PMidiDevice::kInputPort : PMidiDevice::kOutputPort);
    if (own == nullptr || peerDevice == nullptr || peerPort == nullptr)
        return;
    PDevice* peer = studio.getDevice(peerDevice->getText());
    if (peer == nullptr)
        return;
    // The directions cross: an input looks for one of the peer's outputs, an output for one of its
    // inputs.
    PPort* port = inputSide ? peer->findOutput(peerPort->getText()) : peer->findInput(peerPort->getText());
    if (port == nullptr)
        return;
    // By now every lookup has succeeded, so a failed one has left the earlier connections
    // standing. Dropping them here makes the new port replace the old one instead of joining it.
    own->disconnectAll();
    own->connectTo(port);
}

void dropConnections(PDevice& device)
{
    if (device.getInputCount() > 0 && device.getInput(0) != nullptr)
        device.getInput(0)->disconnectAll();
    if (device.getOutputCount() > 0 && device.getOutput(0) != nullptr)
        device.getOutput(0)->disconnectAll();
}

// Null means nothing was chosen, and the stored setting stays. Otherwise the text is handed to the
// studio and the pointer is cleared without a release, so clearPending() cannot release it later.
void storePending(const char* deviceName, const char* key, CmString*& pending)
{
    if (pending != nullptr)
        PStudio::instance().setSetting(deviceName, key, pending);
    pending = nullptr;
}

// Takes the pointer by reference and nulls it, so a second call on the same member does nothing.
void dropPending(CmString*& pending)
{
    if (pending != nullptr)
        pending->release();
    pending = nullptr;
}

}  // namespace

// ---- device

PMidiDevice::PMidiDevice() : PMidiDevice("MIDI Device") {}

PMidiDevice::PMidiDevice(const char* name) : PDevice(name) {}

bool PMidiDevice::connect()
{
    PDevice::connect();
    wire(*this, true);
    wire(*this, false);
    return true;
}

bool PMidiDevice::disconnect()
{
    PDevice::disconnect();
    dropConnections(*this);
    return true;
}

CmObject* PMidiDevice::openEditorWindow(int32_t windowId)
{
    if (windowId == kOwnWindow) {
        auto* window = new PMidiDeviceWindow(URect(50, 50, 450, 350), this);
        window->show();
        return window;
    }
    if (windowId == kSetupView)
        return new PMidiSetupView(this);
    return nullptr;
}

// ---- setup view

PMidiSetupView::PMidiSetupView() : UView(URect(250, 350), "") {}

// Both rows lie in one frame with a margin around and between them. With the fallback metrics m =
// 8 and h = 20, two rows give a frame 242 wide and 2 * 20 + 3 * 8 = 64 high; the rows are 226 wide
// and start at y = 8 and y = 36.
PMidiSetupView::PMidiSetupView(PMidiDevice* device) : UView(URect(250, 350), ""), device_(device)
{
    if (device_ == nullptr)
        return;
    const int32_t m = schemeMetric(kSpacingMetric, 8);
    const int32_t h = schemeMetric(kRowHeightMetric, 20);
    const bool hasInput = device_->getInputCount() > 0;
    const bool hasOutput = device_->getOutputCount() > 0;
    const int32_t rows = (hasInput ? 1 : 0) + (hasOutput ? 1 : 0);
    auto* frame = new UFrame(URect(getWidth() - m, rows * h + (rows + 1) * m), kFrameStyle, "");
    URect row(frame->getFrame().width() - 2 * m, h);
    row.offset(m, m);
    if (hasInput)
        addRow(row, frame, true);
    if (hasOutput)
        addRow(row, frame, false);
    addSubview(frame);
}

// The pending texts are owned through plain pointers, so sharing them with the copy would release
// them twice.
PMidiSetupView::PMidiSetupView(const PMidiSetupView& other) : UView(other), device_(other.device_) {}

PMidiSetupView::~PMidiSetupView()
{
    clearPending();
}

void PMidiSetupView::addRow(URect& row, UView* frame, bool inputSide)
{
    PStudio& studio = PStudio::instance();
    // The input is fed by published outputs, the output feeds published inputs.
    PPort* own = inputSide ? device_->getInput(0) : device_->getOutput(0);
    // The direction and class given here must match those of getPort() in choose(), because the
    // menu reports just a position in this list.
    UMenu* ports = studio.makePortMenu(nullptr, !inputSide, kMidiClass);
    auto* menu = new UOptionMenu(row, kOptionMenuAlignment, ports, inputSide ? "MIDI Input" : "MIDI Output",
                                 kLabelWidth);
    PPort* connected = own != nullptr && own->getConnectionCount() > 0 ? own->getConnection(0) : nullptr;
    UValue* value = menu->getValue();
    // The current connection is entered before the view becomes the value's owner, so this first
    // setting does not come back through update() as a user's choice.
    value->setValue(studio.getPortIndex(connected, kMidiClass));
    value->setOwner(this, inputSide ? kInputTag : kOutputTag);
    frame->addSubview(menu);
    row.offset(0, row.height() + schemeMetric(kSpacingMetric, 8));
}

void PMidiSetupView::choose(bool inputSide, int32_t position)
{
    // References to the chosen side's members: both names of a side are replaced together, and the
    // other side keeps its pending choice.
    CmString*& device = inputSide ? inputDevice_ : outputDevice_;
    CmString*& port = inputSide ? inputPort_ : outputPort_;
    dropPending(device);
    dropPending(port);
    PPort* chosen = PStudio::instance().getPort(position, !inputSide, kMidiClass);
    if (chosen == nullptr) {
        // Empty texts instead of null, because storePending() skips null and the old names would
        // then survive "Apply".
        device = new CmString("");
        port = new CmString("");
        return;
    }
    GModel* owner = chosen->getOwner();
    port = new CmString(chosen->getName().getText());
    device = new CmString(owner != nullptr && owner->isKindOf("PDevice") ? owner->getName().getText() : "");
}

void PMidiSetupView::update(CmObject* subject, int32_t code)
{
    if (subject == nullptr || !subject->isKindOf("UValue")) {
        UView::update(subject, code);
        return;
    }
    // The tag tells which menu the value belongs to; a value with another tag is ignored and does
    // not reach the base class.
    auto* value = static_cast<UValue*>(subject);
    if (value->getTag() != kInputTag && value->getTag() != kOutputTag)
        return;
    choose(value->getTag() == kInputTag, value->getValue());
    changed(1);
}

int32_t PMidiSetupView::handleMessage(FMessage& message)
{
    if (!message.isNamed("Apply"))
        return 0;
    // Without a device there is no name to store under, so the choices are dropped, yet the
    // message still counts as handled.
    if (device_ == nullptr) {
        clearPending();
        return 1;
    }
    const char* name = device_->getName().getText();
    storePending(name, PMidiDevice::kInputDevice, inputDevice_);
    storePending(name, PMidiDevice::kInputPort, inputPort_);
    storePending(name, PMidiDevice::kOutputDevice, outputDevice_);
    storePending(name, PMidiDevice::kOutputPort, outputPort_);
    // Comes after the four stores because connect() reads the settings again.
    device_->reconnect();
    return 1;
}

void PMidiSetupView::clearPending()
{
    dropPending(inputDevice_);
    dropPending(inputPort_);
    dropPending(outputDevice_);
    dropPending(outputPort_);
}

// ---- device window

PMidiDeviceWindow::PMidiDeviceWindow() = default;

PMidiDeviceWindow::PMidiDeviceWindow(const URect& frame, PMidiDevice*) : GEditor(frame, kWindowStyle)
{
    setName("MIDI Device Display");
}
