#pragma once
// PStudio: the one place that knows every device of the running program. Devices register
// with it; ports find their partners through it by device and port name; devices keep their
// chosen settings in its setup as texts under their device name; it connects every device
// when the program has started and disconnects them in reverse order at shutdown. It also
// keeps the published ports from which port choices are counted.
//
// The setup's archive forms: an item is device name, key, one byte (1: an object follows as
// a reference, 0: a 32-bit integer follows); the setup is its item list, then a second list
// that nothing fills, each in the container form.

#include <cstdint>
#include "framework/core/array.h"
#include "framework/core/linked_list.h"
#include "framework/core/string.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/values/model.h"

class PDevice;
class PPort;
class UMenu;
class UView;
class UWindow;

// One registered device; holds the reference its creator handed over.
class PDeviceDescription : public CmObject {
    CM_DECLARE_CLASS(PDeviceDescription, CmObject)
public:
    PDeviceDescription() = default;
    PDeviceDescription(PDevice* device, int32_t flags);
    PDeviceDescription(const PDeviceDescription& other);
    ~PDeviceDescription() override;

    PDevice* device() const { return device_; }
    int32_t flags() const { return flags_; }

private:
    PDevice* device_ = nullptr;
    int32_t flags_ = 0;
};

// One setting: a device name, a key and a value that is an owned object (a string for every
// setting the studio stores) or a number.
class PStudioSetupItem : public CmObject {
    CM_DECLARE_CLASS(PStudioSetupItem, CmObject)
public:
    PStudioSetupItem() = default;
    // Takes over the value.
    PStudioSetupItem(const char* deviceName, const char* key, CmObject* value);
    PStudioSetupItem(const PStudioSetupItem& other);
    ~PStudioSetupItem() override;

    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

    bool matches(const char* deviceName, const char* key) const;
    // Deletes the old value object and takes over the new one.
    void setValue(CmObject* value);
    CmObject* value() const { return isObject_ ? object_ : nullptr; }

private:
    CmString deviceName_;
    CmString key_;
    CmObject* object_ = nullptr;  // owned, when isObject_
    int32_t number_ = 0;
    bool isObject_ = false;
};

class PStudioSetup : public CmObject {
    CM_DECLARE_CLASS(PStudioSetup, CmObject)
public:
    PStudioSetup();
    PStudioSetup(const PStudioSetup& other);

    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

    PStudioSetupItem* find(const char* deviceName, const char* key) const;
    bool add(PStudioSetupItem* item);
    int32_t itemCount() const { return items_.count(); }

private:
    CmLinkedList items_;  // owns
    CmLinkedList extra_;  // owns
};

// A panel that the studio opens by number or by name: the factory makes a view (shown in a
// document window of its size) or a window. While the panel is open the maker is its
// dependent and activates it instead of making another.
class PPanelMaker : public CmObject {
    CM_DECLARE_CLASS(PPanelMaker, CmObject)
public:
    using Factory = CmObject* (*)(int32_t argument);

    PPanelMaker() = default;
    PPanelMaker(const char* name, Factory factory, int32_t argument);
    PPanelMaker(const PPanelMaker& other);
    ~PPanelMaker() override;

    // The open panel going away (change 2): the maker forgets it.
    void update(CmObject* subject, int32_t code) override;

    // Null when the panel was open already (it is activated) or the factory made nothing.
    CmObject* open();
    const CmString& name() const { return name_; }
    UWindow* panel() const { return panel_; }

private:
    void remember(UWindow* window);

    CmString name_;
    int32_t argument_ = 0;
    UWindow* panel_ = nullptr;  // not counted
    Factory factory_ = nullptr;
};

// The choice of a published port: 0 not connected, n the n-th published port of the value's
// direction that carries its data class; the maximum is how many there are.
class PPortValue : public UIntValue {
    CM_DECLARE_CLASS(PPortValue, UIntValue)
public:
    PPortValue();
    PPortValue(bool input, const char* className);
    PPortValue(const PPortValue& other);

    // "Not Connected" for 0, the port's name for a port that exists, else the text as given.
    void getText(CmString& out) const override;
    // The maximum becomes the number of matching published ports.
    void refresh();

private:
    bool input_ = false;
    CmString className_;
};

class PStudio : public GModel {
    CM_DECLARE_ABSTRACT_CLASS(PStudio, GModel)
public:
    // There is one studio: it is not copied.
    CmObject* clone() const override;
    PStudio();
    PStudio(const PStudio&) = delete;
    PStudio& operator=(const PStudio&) = delete;
    ~PStudio() override;

    // The program's studio.
    static PStudio& instance();

    // While running, passed on to every device in registration order; dropped while stopped.
    void update(CmObject* subject, int32_t code) override;
    int32_t openEditor(int32_t windowId) override;
    // Menu command 1001 with a tag in 0x12000..0x12FFF opens panel (tag & 0xFFF) and is
    // handled; action 2000 of category "Panel" opens the panel of that name and goes on
    // along its route.
    int32_t handleMessage(FMessage& message) override;

    // The first registered device with that name.
    PDevice* getDevice(const char* name) const;
    // Takes over the caller's reference; connects the device at once while running; the
    // studio then announces change 1.
    bool addDevice(PDevice* device, int32_t flags);
    int32_t deviceCount() const { return devices_.count(); }
    // Drops every device, every published port and the setup; afterwards settings are
    // neither found nor stored.
    void clear();
    // Connects, then resets, every device in registration order; nothing when running.
    bool start();
    // Disconnects the devices from the last registered to the first, delivering the
    // deferred change notifications after each; nothing when stopped.
    bool stop();
    bool isRunning() const override { return !stopped_; }

    bool publishPort(PPort* port);
    bool unpublishPort(PPort* port);
    // Counting from 1 among the published ports of that direction that carry the class.
    PPort* getPort(int32_t n, bool input, const char* className) const;
    // The port's position as getPort counts; 0 for null or an unpublished port.
    int32_t getPortIndex(PPort* port, const char* className) const;
    int32_t countPorts(bool input, const char* className) const;

    // "Not connected" (id 0), then each matching port's name with its position among all
    // published ports as id and the target.
    UMenu* makePortMenu(CmObject* target, bool input, const char* className) const;

    // Takes over the maker.
    bool addPanelMaker(PPanelMaker* maker);
    CmObject* openPanel(int32_t index);
    CmObject* openPanelByName(const char* name);

    // Takes over the value string.
    bool setSetting(const char* deviceName, const char* key, CmString* value);
    // Null when there is no such setting.
    CmString* getSetting(const char* deviceName, const char* key) const;

    // The setup as an object archive in the file; a file that is missing or damaged leaves
    // the setup as it was (an empty one after clear) and answers false (with the reason in
    // error).
    bool loadSetup(const char* path, CmString& error);
    bool saveSetup(const char* path) const;

private:
    template <class Visit>
    void forEachMatching(bool input, const char* className, Visit visit) const;

    CmLinkedList devices_;     // owns the descriptions
    CmLinkedList panelMakers_; // owns
    CmArray publishedPorts_;   // references only
    PStudioSetup* setup_;      // owned; null after clear
    bool stopped_ = true;
};
