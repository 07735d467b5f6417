/*
 * Holds the application's devices, the ports they publish, the makers of their panels and the
 * stored settings in one shared PStudio. Starting connects and resets the devices and registers
 * the studio for command messages, which open panels by index or by name. Ports are found by a
 * number counted from 1 among those of the same direction and class, with 0 for no connection.
 * Settings sit in a setup object that loading replaces as a whole and clearing drops, so its users
 * check it for null.
 */
#include "devices/studio.h"

#include "devices/device.h"
#include "devices/port.h"
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/dependencies.h"
#include "framework/core/file_stream.h"
#include "framework/core/message.h"
#include "framework/core/stream.h"
#include "framework/app/action.h"
#include "framework/app/command_manager.h"
#include "framework/ui/menus/menu.h"
#include "framework/ui/views/view.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/windows/window.h"

#include <vector>

CM_DEFINE_CLASS(PDeviceDescription, 0);
CM_DEFINE_CLASS(PStudioSetupItem, 0);
CM_DEFINE_CLASS(PStudioSetup, 0);
CM_DEFINE_ABSTRACT_CLASS(PStudio, 0);
CM_DEFINE_CLASS(PPanelMaker, 0);
CM_DEFINE_CLASS(PPortValue, 0);

namespace {

constexpr int32_t kPublishedCapacity = 20;
// The low 12 bits of a tag in this range are the panel's index, which leaves room for 4096 panels:
// 0x12003 opens the maker at index 3.
constexpr int32_t kPanelTagFirst = 0x12000;
constexpr int32_t kPanelTagLast = 0x12FFF;
constexpr int kPanelWindowStyle = 255;
constexpr int kPanelWindowCorner = 100;

}  // namespace

// ---- device description

PDeviceDescription::PDeviceDescription(PDevice* device, int32_t flags) : device_(device), flags_(flags) {}

// The other constructor takes over the caller's reference without adding one. A copy has to add
// its own, because each description releases one reference when it is destroyed.
PDeviceDescription::PDeviceDescription(const PDeviceDescription& other)
    : CmObject(other), device_(other.device_), flags_(other.flags_)
{
    if (device_ != nullptr)
        device_->addRef();
}

PDeviceDescription::~PDeviceDescription()
{
    if (device_ != nullptr)
        device_->release();
}

// ---- setup item

PStudioSetupItem::PStudioSetupItem(const char* deviceName, const char* key, CmObject* value)
    : deviceName_(deviceName), key_(key), object_(value), isObject_(true)
{
}

// The value is cloned, not shared, so the copy owns its object and replacing or changing one
// item's value leaves the other alone.
PStudioSetupItem::PStudioSetupItem(const PStudioSetupItem& other)
    : CmObject(other),
      deviceName_(other.deviceName_),
      key_(other.key_),
      object_(other.isObject_ && other.object_ != nullptr ? other.object_->clone() : nullptr),
      number_(other.number_),
      isObject_(other.isObject_)
{
}

PStudioSetupItem::~PStudioSetupItem()
{
    if (object_ != nullptr)
        object_->release();
}

// Everything is read into locals first, so a failure at any step leaves the item as it was. The
// order has to match write: device name, key, one flag byte, then an object reference for 1 or a
// number for 0.
bool PStudioSetupItem::read(FArchive& archive)
{
    CmString deviceName;
    CmString key;
    if (!deviceName.read(archive) || !key.read(archive))
        return false;
    char isObject = 0;
    if (archive.stream()->readBytes(&isObject, 1) != 1 || archive.hasError() || (isObject != 0 && isObject != 1))
        return false;
    CmObject* object = nullptr;
    int32_t number = 0;
    if (isObject == 1) {
        // The reference read is ours. Every value the studio stores is a string; anything
        // else is refused, so that no graph of other objects is kept from a damaged file.
        object = archive.readObjectRef();
        // A null reference is accepted and gives an item with an object slot but no value.
        if (archive.hasError() || (object != nullptr && !object->isKindOf("CmString"))) {
            if (object != nullptr)
                object->release();
            return false;
        }
    } else if (!archive.stream()->getInts(&number, 1) || archive.hasError()) {
        return false;
    }
    deviceName_ = deviceName;
    key_ = key;
    setValue(object);
    // Has to follow setValue, which sets the flag to true even for a null object; set earlier, a
    // number item would turn into an object item.
    isObject_ = isObject == 1;
    number_ = number;
    return true;
}

bool PStudioSetupItem::write(FArchive& archive)
{
    if (!deviceName_.write(archive) || !key_.write(archive))
        return false;
    *archive.stream() << char(isObject_ ? 1 : 0);
    if (isObject_)
        archive.writeObjectRef(object_);
    else
        archive.stream()->writeInt(number_);
    return !archive.hasError();
}

bool PStudioSetupItem::matches(const char* deviceName, const char* key) const
{
    return deviceName_.equalsText(deviceName) && key_.equalsText(key);
}

// Takes over the caller's reference and releases the previous object. Passing the object already
// held must not release it, or the item would keep a pointer it no longer owns.
void PStudioSetupItem::setValue(CmObject* value)
{
    if (object_ != nullptr && object_ != value)
        object_->release();
    object_ = value;
    isObject_ = true;
}

// ---- setup

PStudioSetup::PStudioSetup()
{
    items_.setOwnsObjects(true);
    extra_.setOwnsObjects(true);
}

PStudioSetup::PStudioSetup(const PStudioSetup& other) : CmObject(other), items_(other.items_), extra_(other.extra_) {}

bool PStudioSetup::read(FArchive& archive)
{
    // Read into fresh lists so that a damaged archive leaves the setup as it was. Whatever
    // mode the lists were stored with, each element read holds one reference, taken here.
    CmLinkedList items;
    CmLinkedList extra;
    const bool read = items.read(archive) && extra.read(archive) && !archive.hasError();
    std::vector<CmObject*> readItems;
    std::vector<CmObject*> readExtra;
    while (CmObject* item = items.removeFirst())
        readItems.push_back(item);
    while (CmObject* element = extra.removeFirst())
        readExtra.push_back(element);
    bool ok = read;
    // find casts the elements of items_ without a check, so a list with one element of another
    // class is refused as a whole. The elements of extra_ may be of any class.
    for (CmObject* item : readItems)
        ok = ok && item->isKindOf("PStudioSetupItem");
    if (!ok) {
        for (CmObject* object : readItems)
            object->release();
        for (CmObject* object : readExtra)
            object->release();
        return false;
    }
    // From here nothing can fail: the old elements are dropped and the references held in the
    // vectors pass to the owning lists.
    items_.removeAll();
    extra_.removeAll();
    for (CmObject* item : readItems)
        items_.append(item);
    for (CmObject* element : readExtra)
        extra_.append(element);
    return true;
}

bool PStudioSetup::write(FArchive& archive)
{
    return items_.write(archive) && extra_.write(archive) && !archive.hasError();
}

// Compares in list order, so the first of several equal items counts. The item stays owned by the
// setup.
PStudioSetupItem* PStudioSetup::find(const char* deviceName, const char* key) const
{
    for (int32_t i = 0; i < items_.count(); ++i) {
        auto* item = static_cast<PStudioSetupItem*>(items_.at(i));
        if (item->matches(deviceName, key))
            return item;
    }
    return nullptr;
}

bool PStudioSetup::add(PStudioSetupItem* item)
{
    return items_.append(item);
}

// ---- panel maker

PPanelMaker::PPanelMaker(const char* name, Factory factory, int32_t argument)
    : name_(name), argument_(argument), factory_(factory)
{
}

// panel_ is left out: the copy is not registered with the open window and would get no notice of
// its going.
PPanelMaker::PPanelMaker(const PPanelMaker& other)
    : CmObject(other), name_(other.name_), argument_(other.argument_), factory_(other.factory_)
{
}

// Without this the window would keep a destroyed maker among its dependents and notify it later.
PPanelMaker::~PPanelMaker()
{
    if (panel_ != nullptr)
        panel_->removeDependent(this);
}

// Code 2 from the panel makes the maker forget it, so that the next open calls the factory again
// instead of activating a window that has gone.
void PPanelMaker::update(CmObject* subject, int32_t code)
{
    if (subject == panel_ && code == 2) {
        panel_->removeDependent(this);
        panel_ = nullptr;
    }
}

// Registering as a dependent belongs with storing panel_: the notice in update is what resets the
// pointer.
void PPanelMaker::remember(UWindow* window)
{
    window->show();
    if (gDesktop != nullptr)
        gDesktop->addOwnedWindow(window);
    panel_ = window;
    window->addDependent(this);
}

// Null does not have to mean failure: it also comes back when the panel was open and has just been
// activated. A window made by the factory is used as it is, a view is put into a new document
// window and returned itself, and any other object is released.
CmObject* PPanelMaker::open()
{
    if (panel_ != nullptr) {
        panel_->activate();
        return nullptr;
    }
    CmObject* made = factory_ != nullptr ? factory_(argument_) : nullptr;
    if (made == nullptr)
        return nullptr;
    if (made->isKindOf("UWindow")) {
        remember(static_cast<UWindow*>(made));
        return made;
    }
    if (!made->isKindOf("UView")) {
        made->release();
        return nullptr;
    }
    auto* view = static_cast<UView*>(made);
    // A view 300 wide and 200 high gets a window rectangle of 100, 100, 400, 300.
    const int width = view->getFrame().width();
    const int height = view->getFrame().height();
    auto* window = new UDocWindow(URect(kPanelWindowCorner, kPanelWindowCorner, kPanelWindowCorner + width,
                                        kPanelWindowCorner + height),
                                  kPanelWindowStyle, view->getName().getText());
    view->setFrame(URect(width, height), false);
    window->addSubview(view);
    remember(window);
    return view;
}

// ---- port value

PPortValue::PPortValue() = default;

PPortValue::PPortValue(bool input, const char* className) : input_(input), className_(className) {}

PPortValue::PPortValue(const PPortValue& other)
    : UIntValue(other), input_(other.input_), className_(other.className_)
{
}

// For a number without a matching port, such as one left after ports were withdrawn, out keeps the
// text it came with.
void PPortValue::getText(CmString& out) const
{
    if (getValue() == 0) {
        out.assign("Not Connected");
        return;
    }
    if (PPort* port = PStudio::instance().getPort(getValue(), input_, className_.getText()))
        out.assign(port->getName().getText());
}

// With two matching ports the values run from 0 (not connected) to 2. The maximum does not follow
// the port list by itself, so this has to be called after ports come or go.
void PPortValue::refresh()
{
    setMax(PStudio::instance().countPorts(input_, className_.getText()));
}

// ---- studio

PStudio::PStudio() : publishedPorts_(kPublishedCapacity, kPublishedCapacity), setup_(new PStudioSetup())
{
    devices_.setOwnsObjects(true);
    panelMakers_.setOwnsObjects(true);
}

// There is one shared studio, so no copy is made and callers get null.
CmObject* PStudio::clone() const
{
    return nullptr;
}

PStudio::~PStudio()
{
    clear();
}

PStudio& PStudio::instance()
{
    static PStudio studio;
    return studio;
}

// Notices go to the devices in list order, but only while the studio runs; before start and after
// stop they are dropped.
void PStudio::update(CmObject* subject, int32_t code)
{
    if (stopped_)
        return;
    for (int32_t i = 0; i < devices_.count(); ++i)
        static_cast<PDeviceDescription*>(devices_.at(i))->device()->update(subject, code);
}

int32_t PStudio::openEditor(int32_t)
{
    return 0;
}

// A panel menu command is answered with 1 even when no new panel opens. A "Panel" action also
// opens one, but the answer stays 0.
int32_t PStudio::handleMessage(FMessage& message)
{
    if (message.hasId(GCommand::kMenuCommand)) {
        const int32_t tag = message.getInt("Tag");
        if (tag < kPanelTagFirst || tag > kPanelTagLast)
            return 0;
        openPanel(tag & 0xFFF);
        return 1;
    }
    if (message.hasId(GAction::kPerform)) {
        CmObject* object = message.getObject("Action");
        if (object != nullptr && object->isKindOf("GAction")) {
            auto* action = static_cast<GAction*>(object);
            if (action->getCategory().equalsText("Panel"))
                openPanelByName(action->getName().getText());
        }
    }
    return 0;
}

PDevice* PStudio::getDevice(const char* name) const
{
    for (int32_t i = 0; i < devices_.count(); ++i) {
        PDevice* device = static_cast<PDeviceDescription*>(devices_.at(i))->device();
        if (device->getName().equalsText(name))
            return device;
    }
    return nullptr;
}

// Takes over the caller's reference. In a running studio the device is connected at once;
// otherwise it waits in the list until start connects it. The result of connect is not looked at,
// so the device stays in the list either way.
bool PStudio::addDevice(PDevice* device, int32_t flags)
{
    if (device == nullptr)
        return false;
    devices_.append(new PDeviceDescription(device, flags));
    if (!stopped_)
        device->connect();
    changed(1);
    return true;
}

// Leaves setup_ null: afterwards setSetting and saveSetup answer false and getSetting null, until
// loadSetup makes a new setup. A second call, as from the destructor, finds nothing left to
// release.
void PStudio::clear()
{
    devices_.removeAll();
    publishedPorts_.removeAll();
    if (setup_ != nullptr)
        setup_->release();
    setup_ = nullptr;
}

// The devices are reset in a second pass, so that each reset finds all devices already through
// connect. stopped_ changes last, which keeps update from forwarding notices to devices while the
// others are still connecting.
bool PStudio::start()
{
    if (!stopped_)
        return true;
    for (int32_t i = 0; i < devices_.count(); ++i)
        static_cast<PDeviceDescription*>(devices_.at(i))->device()->connect();
    for (int32_t i = 0; i < devices_.count(); ++i)
        static_cast<PDeviceDescription*>(devices_.at(i))->device()->reset();
    if (gCommandManager != nullptr)
        gCommandManager->addHandler(this);
    stopped_ = false;
    return true;
}

bool PStudio::stop()
{
    if (stopped_)
        return true;
    if (gCommandManager != nullptr)
        gCommandManager->removeHandler(this);
    // Last added, first disconnected, the reverse of start. Changes are flushed after each device,
    // while stopped_ is still false and update still forwards them.
    for (int32_t i = devices_.count() - 1; i >= 0; --i) {
        static_cast<PDeviceDescription*>(devices_.at(i))->device()->disconnect();
        if (gDependencies != nullptr)
            gDependencies->flushChanges();
    }
    stopped_ = true;
    return true;
}

bool PStudio::publishPort(PPort* port)
{
    return port != nullptr && publishedPorts_.add(port);
}

bool PStudio::unpublishPort(PPort* port)
{
    publishedPorts_.removeAt(publishedPorts_.indexOfPtr(port));
    return true;
}

// Visits the published ports of one direction that carry the class, until visit answers false. It
// passes the number among the matches, from 1, and the index in the whole list, from 0. With input
// A, outputs B and C and input D, all of the class, a search for inputs gives D number 2 and index
// 3. Numbers follow the current list, so they can change when ports are published or withdrawn.
template <class Visit>
void PStudio::forEachMatching(bool input, const char* className, Visit visit) const
{
    int32_t n = 0;
    for (int32_t i = 0; i < publishedPorts_.getCount(); ++i) {
        auto* port = static_cast<PPort*>(publishedPorts_.at(i));
        if (port->isInput() == input && port->carriesType(className) && !visit(port, ++n, i))
            return;
    }
}

// Numbers below 1 or above the count match no port and give null.
PPort* PStudio::getPort(int32_t n, bool input, const char* className) const
{
    PPort* found = nullptr;
    forEachMatching(input, className, [&](PPort* port, int32_t position, int32_t) {
        if (position == n)
            found = port;
        return found == nullptr;
    });
    return found;
}

// The reverse of getPort for the same class. A null port, an unpublished one or one of another
// class gives 0, the value PPortValue shows as not connected.
int32_t PStudio::getPortIndex(PPort* port, const char* className) const
{
    if (port == nullptr)
        return 0;
    int32_t index = 0;
    forEachMatching(port->isInput(), className, [&](PPort* published, int32_t position, int32_t) {
        if (published == port)
            index = position;
        return index == 0;
    });
    return index;
}

// The last number handed out is the count; without a match the visitor never runs and it stays 0.
int32_t PStudio::countPorts(bool input, const char* className) const
{
    int32_t count = 0;
    forEachMatching(input, className, [&](PPort*, int32_t position, int32_t) {
        count = position;
        return true;
    });
    return count;
}

UMenu* PStudio::makePortMenu(CmObject* target, bool input, const char* className) const
{
    auto* menu = new UMenu();
    menu->addItem("Not connected", 0);
    forEachMatching(input, className, [&](PPort* port, int32_t, int32_t position) {
        menu->addItem(port->getName().getText(), position, target);
        return true;
    });
    return menu;
}

// The order of adding fixes the index by which menu commands open a panel: the third maker has
// index 2 and answers tag 0x12002.
bool PStudio::addPanelMaker(PPanelMaker* maker)
{
    return maker != nullptr && panelMakers_.append(maker);
}

CmObject* PStudio::openPanel(int32_t index)
{
    CmObject* maker = panelMakers_.at(index);
    return maker != nullptr ? static_cast<PPanelMaker*>(maker)->open() : nullptr;
}

CmObject* PStudio::openPanelByName(const char* name)
{
    for (int32_t i = 0; i < panelMakers_.count(); ++i) {
        auto* maker = static_cast<PPanelMaker*>(panelMakers_.at(i));
        if (maker->name().equalsText(name))
            return maker->open();
    }
    return nullptr;
}

// Takes over the value's reference in every case; without a setup it is released here, so the
// caller must not release it after a false answer. An existing item gets the new value, which
// keeps one item per device and key.
bool PStudio::setSetting(const char* deviceName, const char* key, CmString* value)
{
    if (setup_ == nullptr) {
        if (value != nullptr)
            value->release();
        return false;
    }
    if (PStudioSetupItem* item = setup_->find(deviceName, key)) {
        item->setValue(value);
        return true;
    }
    return setup_->add(new PStudioSetupItem(deviceName, key, value));
}

// The string stays owned by its item, and a later setSetting for the same key or a loadSetup
// releases it; a caller that keeps it needs its own reference. Null also stands for an item that
// holds a number.
CmString* PStudio::getSetting(const char* deviceName, const char* key) const
{
    PStudioSetupItem* item = setup_ != nullptr ? setup_->find(deviceName, key) : nullptr;
    CmObject* value = item != nullptr ? item->value() : nullptr;
    return value != nullptr && value->isKindOf("CmString") ? static_cast<CmString*>(value) : nullptr;
}

bool PStudio::loadSetup(const char* path, CmString& error)
{
    // A cleared studio gets an empty setup whatever the file holds; a setup there is kept
    // when the file cannot be read.
    if (setup_ == nullptr)
        setup_ = new PStudioSetup();
    FFileStream stream;
    if (!stream.open(path, FFileStream::kRead, false)) {
        error.assign("the studio setup file cannot be opened");
        return false;
    }
    // The file is read into a separate setup, so a damaged one is simply released and the current
    // settings stay.
    auto* setup = new PStudioSetup();
    bool read = false;
    {
        // The inner block ends the archive's life before the stream under it is closed.
        FArchive archive(stream, false);
        read = archive.readContents(*setup) && !archive.hasError();
    }
    stream.close();
    if (!read) {
        setup->release();
        error.assign("the studio setup file is damaged");
        return false;
    }
    if (setup_ != nullptr)
        setup_->release();
    setup_ = setup;
    return true;
}

bool PStudio::saveSetup(const char* path) const
{
    if (setup_ == nullptr)
        return false;
    FFileStream stream;
    if (!stream.open(path, FFileStream::kWrite, true))
        return false;
    bool written = false;
    {
        FArchive archive(stream, true);
        written = archive.writeContents(*setup_) && !archive.hasError();
    }
    // close comes first in the condition so that it runs even after a failed write; a failure to
    // close also makes the save fail.
    return stream.close() && written;
}
