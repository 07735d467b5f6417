/*
 * Offers each synthesizer reported by a SoundFont manager library as a MIDI instrument device, and
 * manages the banks loaded in it. sf_start loads the library, keeps its function table in gManager
 * and creates one connected device per usable synthesizer; sf_stop undoes this in reverse. Calls
 * to the library's table go through callManager, which fails cleanly when no table is loaded. A
 * device passes its input events on to its output, which connect() joins to the DirectMusic input
 * of the same name. Banks are addressed by their position in a collected list, which has to be
 * collected again after banks change.
 */
#include "devices/soundfont_device.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "devices/soundfont_panel.h"
#include "devices/soundfont_set.h"
#include "devices/studio.h"
#include "framework/core/class_registry.h"
#include "framework/core/file_selector.h"
#include "framework/core/file_stream.h"
#include "framework/core/file_type.h"
#include "framework/core/path.h"
#include "framework/core/startup_hooks.h"
#include "framework/core/string.h"
#include "framework/ui/menus/menu.h"
#include "platform/base/files.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/media/soundfont/manager.h"
#include "shell/windows/message_boxes.h"

CM_DEFINE_CLASS(PSoundFontDevice, 0);

namespace {

// Counts characters without the closing zero. Buffers passed to sf_bank_name and sf_program_name
// must therefore hold 81 bytes.
constexpr uint32_t kNameCapacity = 80;
constexpr uint32_t kCollectCapacity = 100;
constexpr uint32_t kPathCapacity = 1024;
constexpr int32_t kPrograms = 128;
constexpr int32_t kPercussionChannel = 9;
constexpr const char* kDirectMusic = "DirectMusic";

// The manager loaded at start-up, its table and the synthesizers it reported.
struct SoundFontManager {
    plat::ModuleRef module;
    sfman::Table table = nullptr;
    // The number the manager reported. The list below can be shorter, since a synthesizer that
    // gives no name or does not open is left out.
    uint16_t soundFontDeviceCount = 0;
    // A position here is not a device number. If three are reported and number 1 does not open,
    // the list holds numbers 0 and 2, and position 1 is device number 2.
    std::vector<PSoundFontDevice*> soundFontDevices;
};
// Defined above gSupportInitializer, so it is already built when that object is constructed.
SoundFontManager gManager;

FFileType gSetType("SFS ", "sfs", nullptr, "Soundfont Set");

// Fn has to be the exact function type of the table entry, because the cast checks nothing. A
// missing table or an empty slot gives -1, which callers treat like any other result that is not
// 0, so they need no check of their own.
template <class Fn, class... Args>
int32_t callManager(int entry, Args... args)
{
    if (gManager.table == nullptr || gManager.table[entry] == nullptr)
        return -1;
    return reinterpret_cast<Fn>(gManager.table[entry])(args...);
}

// The manager takes 16-bit device numbers, so the upper half is dropped: 65537 would become 1.
uint16_t managerDevice(int32_t deviceNumber) { return uint16_t(deviceNumber & 0xFFFF); }

bool bankInUse(int32_t device, uint16_t bank)
{
    // Goes in as the bank asked about and is overwritten by the manager, which marks a free bank
    // with kBankNotInUse. A result of 0 alone does not mean the bank is in use.
    uint16_t asked = bank;
    return callManager<sfman::BankInUseFn>(sfman::kBankInUse, managerDevice(device), &asked) == 0 &&
           asked != sfman::kBankNotInUse;
}

// A text the manager fills: empty until it answers.
struct ManagerText {
    explicit ManagerText(uint32_t capacity, uint32_t kind) : buffer(capacity + 1, '\0'), request{capacity, buffer.data(), kind, 0} {}
    const char* text()
    {
        // The manager is told a capacity one less than the buffer's size, so this last byte ends
        // the text even when the whole capacity was filled.
        buffer.back() = '\0';
        return buffer.data();
    }
    // Must stay declared before request, which is initialised with this buffer's address. For the
    // same reason the object must not be copied: the copy's request would still point at the first
    // buffer.
    std::vector<char> buffer;
    sfman::TextRequest request;
};

// Bank 0 through the synthesizer's own entry, the others by number.
bool askBankName(int32_t device, uint16_t bank, uint32_t capacity, std::string& name)
{
    ManagerText text(capacity, sfman::kBankText);
    sfman::BankPreset key{bank, 0};
    const int32_t result = bank == 0 ? callManager<sfman::DeviceTextFn>(sfman::kDeviceBankName, managerDevice(device), &text.request)
                                     : callManager<sfman::BankTextFn>(sfman::kBankName, managerDevice(device), &key, &text.request);
    name = result == 0 ? text.text() : "";
    // An empty name counts as a failure, so a bank without a name is also left out by
    // collectBanks.
    return !name.empty();
}

bool askProgramName(int32_t device, uint16_t bank, int32_t program, std::string& name)
{
    ManagerText text(kNameCapacity, sfman::kPresetText);
    sfman::BankPreset key{bank, uint16_t(program)};
    const int32_t result = callManager<sfman::BankTextFn>(sfman::kPresetName, managerDevice(device), &key, &text.request);
    name = result == 0 ? text.text() : "";
    return !name.empty();
}

bool askCapsName(int32_t device, std::string& name)
{
    sfman::DeviceCaps caps{};
    // The structure starts with its own size, low byte first; a size of 300 would be stored as 44,
    // 1.
    caps.bytes[0] = uint8_t(sfman::kCapsSize & 0xFF);
    caps.bytes[1] = uint8_t(sfman::kCapsSize >> 8);
    if (callManager<sfman::CapsFn>(sfman::kDeviceCaps, managerDevice(device), &caps) != 0)
        return false;
    // Ends the name inside the structure in case the manager filled it to the last byte.
    caps.bytes[sfman::kCapsSize - 1] = 0;
    name = reinterpret_cast<const char*>(caps.bytes + sfman::kCapsNameOffset);
    return true;
}

// A path the user picks, as a Windows path; empty when cancelled.
std::string choosePath(int32_t kind, const char* title, FFileType& type)
{
    UFileSelector selector(kind, title, &type, nullptr);
    if (selector.run() <= 0 || selector.getPath(0) == nullptr)
        return {};
    char path[kPathCapacity] = "";
    return selector.getPath(0)->getFullPath(path) ? path : "";
}

// Cuts the text to fit and always closes it: "Piano" with length 4 becomes "Pia" and a zero. A
// null buffer or a length of 0 or less writes nothing.
void copyText(char* buffer, int32_t length, const std::string& text)
{
    if (buffer == nullptr || length <= 0)
        return;
    const size_t n = std::min(text.size(), size_t(length - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// sf_start links each device to an input of the DirectMusic device, which must be in the studio by
// then for the links to be made.
FInitializer gSupportInitializer(&sf_start, "PSoundFontDevice", "PDirectMusic");
FTerminator gSupportTerminator(&sf_stop, "PSoundFontDevice");

}  // namespace

// ---- device

void PSoundFontDevice::EventSink::receive(CmObject* event)
{
    if (device_.getOutputCount() > 0)
        device_.getOutput(0)->send(event);
}

PSoundFontDevice::PSoundFontDevice() : PMidiInstrument("") {}

PSoundFontDevice::PSoundFontDevice(const char* name, int32_t deviceNumber)
    : PMidiInstrument(name), deviceNumber_(deviceNumber)
{
    // The input keeps the address of eventSink_, a member of this device, and so must not be used
    // after the device is gone.
    addInput(new PMidiInput(this, name, &eventSink_));
    addOutput(new PMidiOutput(this, name));
}

PSoundFontDevice::PSoundFontDevice(const PSoundFontDevice& other)
    : PMidiInstrument(other), deviceNumber_(other.deviceNumber_), bankCount_(other.bankCount_)
{
    std::copy(std::begin(other.bankList_), std::end(other.bankList_), bankList_);
}

PSoundFontDevice::~PSoundFontDevice()
{
    // The device leaves the panel's dependents before closing it, so the closing panel does not
    // call update() on an object being destroyed.
    if (PSoundFontPanel* panel = panel_) {
        panel_ = nullptr;
        panel->removeDependent(this);
        panel->close();
    }
}

FFileType& PSoundFontDevice::bankFileType()
{
    static FFileType type("SF2 ", "sf2", "sf2", "Soundfont");
    return type;
}

void PSoundFontDevice::update(CmObject* subject, int32_t code)
{
    // Forgetting the pointer here lets openEditorWindow build a new panel next time instead of
    // activating one that is gone.
    if (subject != nullptr && subject == panel_ && code == 2)
        panel_ = nullptr;
    else
        PMidiInstrument::update(subject, code);
}

CmObject* PSoundFontDevice::openEditorWindow(int32_t id)
{
    if (id != kPanelWindow)
        return nullptr;
    // A device has at most one panel. Registering as a dependent is what brings the panel's later
    // notice to update().
    if (panel_ == nullptr) {
        panel_ = new PSoundFontPanel(this);
        panel_->addDependent(this);
        panel_->show();
    } else {
        panel_->activate();
    }
    return panel_;
}

bool PSoundFontDevice::connect()
{
    // Fails only when the synthesizer does not open. Without a DirectMusic device or a matching
    // input the result is still true, and the output stays unlinked.
    if (callManager<sfman::DeviceFn>(sfman::kOpen, managerDevice(deviceNumber_)) != 0)
        return false;
    PStudio& studio = PStudio::instance();
    PDevice* directMusic = studio.getDevice(kDirectMusic);
    PPort* input = directMusic != nullptr ? directMusic->findInput(getName().getText()) : nullptr;
    if (input != nullptr && getOutputCount() > 0) {
        input->connectTo(getOutput(0));
        // The input now belongs to this device's output, so the studio stops offering it until
        // disconnect() publishes it again.
        studio.unpublishPort(input);
    }
    return true;
}

bool PSoundFontDevice::disconnect()
{
    callManager<sfman::DeviceFn>(sfman::kClose, managerDevice(deviceNumber_));
    PPort* output = getOutputCount() > 0 ? getOutput(0) : nullptr;
    // The peer has to be found before disconnectAll below, which clears the link it is read from.
    PPort* peer = output != nullptr && output->getConnectionCount() > 0 ? output->getConnection(0) : nullptr;
    if (peer != nullptr && peer->getOwner() != nullptr && peer->getOwner() == PStudio::instance().getDevice(kDirectMusic))
        PStudio::instance().publishPort(peer);
    if (getInputCount() > 0)
        getInput(0)->disconnectAll();
    if (output != nullptr)
        output->disconnectAll();
    return true;
}

// Builds the list in ascending bank order: with banks 0, 2 and 5 in use and named, it becomes 0,
// 2, 5 and the count 3. Unused places stay 0, which loadBank relies on when it looks for a gap.
int32_t PSoundFontDevice::collectBanks(int32_t)
{
    bankCount_ = 0;
    std::fill(std::begin(bankList_), std::end(bankList_), uint16_t(0));
    std::string name;
    for (uint16_t b = 0; b < kBanks; ++b)
        if (bankInUse(deviceNumber_, b) && askBankName(deviceNumber_, b, kCollectCapacity, name))
            bankList_[bankCount_++] = b;
    // The percussion bank is checked under the manager's own number but named and listed under
    // kPercussionBankNumber. It is added last, and only if a place is left.
    if (bankCount_ < kBanks && bankInUse(deviceNumber_, sfman::kPercussionBank) &&
        askBankName(deviceNumber_, kPercussionBankNumber, kCollectCapacity, name))
        bankList_[bankCount_++] = kPercussionBankNumber;
    return bankCount_;
}

bool PSoundFontDevice::bankNumber(int32_t index, uint16_t& bank)
{
    // A negative count means the banks have not been collected yet, so the first lookup does it.
    // The index is a place in the list, not a bank: with 0, 2, 5 listed, index 1 gives bank 2.
    if (bankCount_ < 0)
        collectBanks(0);
    if (index < 0 || index >= bankCount_)
        return false;
    bank = bankList_[index];
    return true;
}

bool PSoundFontDevice::getBankName(int32_t, int32_t index, CmString& name)
{
    uint16_t bank = 0;
    std::string text;
    if (!bankNumber(index, bank) || !askBankName(deviceNumber_, bank, kNameCapacity, text))
        return false;
    name.assign(text.c_str());
    return true;
}

template <class Name>
bool PSoundFontDevice::fillMenu(UMenu* menu, Name name)
{
    if (menu == nullptr)
        return false;
    bool added = false;
    CmString text;
    for (int32_t i = 0; i < kBanks; ++i) {
        if (name(i, text)) {
            // The item's id is the index asked for, not its place in the menu. If index 1 has no
            // name, the second item has id 2.
            menu->addItem(text.getText(), i);
            added = true;
        }
    }
    return added;
}

bool PSoundFontDevice::fillBankMenu(int32_t channel, UMenu* menu)
{
    return fillMenu(menu, [&](int32_t index, CmString& text) { return getBankName(channel, index, text); });
}

PMidiString* PSoundFontDevice::makeBankSelect(int32_t, int32_t index)
{
    uint16_t bank = 0;
    if (!bankNumber(index, bank))
        return nullptr;
    auto* select = new PMidiString();
    // 0xB0 with controller 0 is the MIDI bank select message. The list index is turned into the
    // real bank number first, and an unknown index gives null.
    select->append(new PMidiEvent(0xB0, 0, uint8_t(bank)));
    return select;
}

int32_t PSoundFontDevice::getProgramCount(int32_t, int32_t) { return kPrograms; }

bool PSoundFontDevice::getProgramName(int32_t, int32_t index, int32_t program, CmString& name)
{
    uint16_t bank = 0;
    std::string text;
    if (!bankNumber(index, bank) || !askProgramName(deviceNumber_, bank, program, text))
        return false;
    name.assign(text.c_str());
    return true;
}

bool PSoundFontDevice::fillProgramMenu(int32_t channel, int32_t index, UMenu* menu)
{
    return fillMenu(menu, [&](int32_t program, CmString& text) { return getProgramName(channel, index, program, text); });
}

PMidiString* PSoundFontDevice::makeProgramChange(int32_t, int32_t, int32_t program)
{
    auto* change = new PMidiString();
    // 0xC0 is the MIDI program change, whose single data byte is the program.
    change->append(new PMidiEvent(0xC0, uint8_t(program), 0xFF));
    return change;
}

bool PSoundFontDevice::loadPath(uint16_t bank, const char* path, bool tellFailure)
{
    std::vector<char> text(kPathCapacity, '\0');
    // The request needs a writable buffer, so the path is copied. One byte is left untouched,
    // which keeps the text closed; a longer path is cut.
    std::strncpy(text.data(), path, kPathCapacity - 1);
    sfman::TextRequest request{kPathCapacity, text.data(), sfman::kPresetText, 0};
    sfman::BankPreset key{bank, 0};
    const int32_t result = callManager<sfman::BankTextFn>(sfman::kLoadBank, managerDevice(deviceNumber_), &key, &request);
    if (result != 0 && tellFailure)
        show_warning(result == sfman::kOutOfMemory ? "Not enough memory to load soundfont" : "Could not load soundfont");
    return result == 0;
}

bool PSoundFontDevice::loadBank(const char* path, int32_t bank)
{
    collectBanks(0);
    // Applies to a bank the caller names as well as to a free one searched for here.
    if (bankCount_ >= kBanks - 1)
        return false;
    if (bank == -1) {
        // The list is ascending, so the first place that does not hold its own number marks a free
        // bank. With 0, 1, 3 listed, place 2 holds 3 and bank 2 is chosen; with 0, 1 listed, place
        // 2 holds the filler 0 and the choice is again 2.
        for (int32_t i = 0; i < kBanks && bank == -1; ++i)
            if (bankList_[i] != i)
                bank = i;
        if (bank == -1)
            return false;
    }
    std::string chosen = path != nullptr ? path : choosePath(UFileSelector::kOpenOne, "Load Soundfont Bank", bankFileType());
    if (chosen.empty())
        return false;
    if (!loadPath(uint16_t(bank), chosen.c_str(), true))
        return false;
    collectBanks(0);
    return true;
}

bool PSoundFontDevice::clearBank(int32_t index)
{
    uint16_t bank = 0;
    if (!bankNumber(index, bank))
        return false;
    sfman::BankPreset key{bank, 0};
    if (callManager<sfman::BankFn>(sfman::kClearBank, managerDevice(deviceNumber_), &key) != 0)
        return false;
    // Later banks move up in the list, so indexes held by a caller change meaning: after clearing
    // index 1 of 0, 2, 5, index 1 is bank 5.
    collectBanks(0);
    return true;
}

bool PSoundFontDevice::bankPath(uint16_t bank, CmString& path)
{
    ManagerText text(kPathCapacity, sfman::kPresetText);
    sfman::BankPreset key{bank, 0};
    if (callManager<sfman::BankTextFn>(sfman::kBankPath, managerDevice(deviceNumber_), &key, &text.request) != 0)
        return false;
    path.assign(text.text());
    return path.length() > 0;
}

bool PSoundFontDevice::reloadBank(int32_t index)
{
    uint16_t bank = 0;
    CmString path;
    // Bank and path are fetched before clearing, because afterwards the same index can stand for
    // another bank.
    if (!bankNumber(index, bank) || !bankPath(bank, path))
        return false;
    clearBank(index);
    // loadPath is kept quiet so that the user sees one warning instead of two. The banks are
    // collected again below because clearBank has dropped this one from the list.
    if (!loadPath(bank, path.getText(), false))
        show_warning("Could not reload bank");
    collectBanks(0);
    return true;
}

bool PSoundFontDevice::clearPreset(int32_t index, int32_t program)
{
    uint16_t bank = 0;
    if (!bankNumber(index, bank))
        return false;
    sfman::BankPreset key{bank, uint16_t(program)};
    callManager<sfman::BankFn>(sfman::kClearPreset, managerDevice(deviceNumber_), &key);
    return true;
}

bool PSoundFontDevice::editBank(int32_t index)
{
    uint16_t bank = 0;
    CmString path;
    if (!bankNumber(index, bank) || !bankPath(bank, path))
        return false;
    // The manager's path is translated to one the host system knows before xdg-open hands the file
    // to the user's default application. Without a translation nothing is started.
    const std::optional<std::string> host = plat::fs::host_path(path.getText());
    return host.has_value() && plat::sys::spawn({"xdg-open", *host}) == 0;
}

bool PSoundFontDevice::saveSet(const char* path)
{
    const std::string chosen = path != nullptr ? path : choosePath(UFileSelector::kSave, "Save Soundfont Set", gSetType);
    if (chosen.empty())
        return false;
    std::vector<SoundFontSetEntry> entries;
    // Starts at 1, so bank 0 is not stored; loadSet leaves it alone in the same way. Banks whose
    // file the manager cannot name are left out.
    for (uint16_t b = 1; b < kBanks; ++b) {
        CmString bankFile;
        if (bankInUse(deviceNumber_, b) && bankPath(b, bankFile))
            entries.push_back({b, bankFile.getText()});
    }
    const std::vector<uint8_t> image = write_soundfont_set(entries);
    FFileStream stream;
    if (!stream.open(chosen.c_str(), FFileStream::kWrite, true)) {
        show_warning("Could not create file");
        return false;
    }
    const bool written = stream.writeBytes(image.data(), int32_t(image.size())) == int32_t(image.size());
    stream.close();
    if (!written) {
        // A partly written set is removed rather than left behind.
        plat::fs::remove_file(chosen);
        return false;
    }
    return true;
}

bool PSoundFontDevice::loadSet(const char* path)
{
    const std::string chosen = path != nullptr ? path : choosePath(UFileSelector::kOpenOne, "Load Soundfont Set", gSetType);
    if (chosen.empty())
        return false;
    FFileStream stream;
    if (!stream.open(chosen.c_str(), FFileStream::kRead, false)) {
        show_warning("Could not open file");
        return false;
    }
    std::vector<uint8_t> image(kSoundFontSetMaxBytes);
    int32_t got = 0;
    // One read may return less than was asked, so reading goes on until the end, an error or the
    // size limit.
    while (size_t(got) < image.size()) {
        const int32_t n = stream.readBytes(image.data() + got, int32_t(image.size()) - got);
        if (n <= 0)
            break;
        got += n;
    }
    stream.close();
    image.resize(size_t(got));
    std::vector<SoundFontSetEntry> entries;
    // The set is decoded before any bank is cleared, so a file that cannot be decoded leaves the
    // loaded banks as they were.
    if (!read_soundfont_set(image.data(), image.size(), entries))
        return false;
    for (uint16_t b = 1; b < kBanks; ++b) {
        sfman::BankPreset key{b, 0};
        callManager<sfman::BankFn>(sfman::kClearBank, managerDevice(deviceNumber_), &key);
    }
    for (const SoundFontSetEntry& entry : entries)
        loadPath(uint16_t(entry.bank), entry.path.c_str(), false);
    collectBanks(0);
    return true;
}

// ---- start-up and the shell's menus

int32_t sf_device_list_count() { return int32_t(gManager.soundFontDevices.size()); }

PSoundFontDevice* sf_device_at(int32_t position)
{
    return position >= 0 && size_t(position) < gManager.soundFontDevices.size() ? gManager.soundFontDevices[size_t(position)] : nullptr;
}

bool sf_start()
{
    // A second call finds the module already loaded and creates no further devices.
    if (gManager.module)
        return true;
    const plat::ModuleRef module = plat::load_module(sfman::kLibrary);
    // A missing or unsuitable library is no start-up error: the result is still true and there are
    // simply no SoundFont devices.
    if (!module)
        return true;
    auto* entry = static_cast<sfman::EntryFn*>(plat::module_symbol(module, sfman::kExport));
    sfman::Table table = nullptr;
    // The exported symbol is a variable holding a function pointer, so both the symbol and the
    // pointer stored in it are checked before the call.
    if (entry == nullptr || *entry == nullptr || (*entry)(sfman::kVersion, &table) != 0 || table == nullptr) {
        plat::free_module(module);
        return true;
    }
    gManager.module = module;
    // Has to be stored before the calls below, since callManager reads the table from gManager.
    gManager.table = table;
    uint16_t count = 0;
    if (callManager<sfman::CountFn>(sfman::kDeviceCount, &count) != 0)
        count = 0;
    gManager.soundFontDeviceCount = count;
    for (uint16_t i = 0; i < count; ++i) {
        std::string name;
        if (!askCapsName(i, name))
            continue;
        auto* device = new PSoundFontDevice(name.c_str(), i);
        if (device->connect())
            gManager.soundFontDevices.push_back(device);
        else
            device->release();
    }
    return true;
}

bool sf_stop()
{
    for (PSoundFontDevice* device : gManager.soundFontDevices) {
        // Closing a synthesizer calls into the library, so the devices are shut down before the
        // module is freed.
        device->disconnect();
        device->release();
    }
    gManager.soundFontDevices.clear();
    if (gManager.module)
        plat::free_module(gManager.module);
    // Also drops the table, so later manager calls return -1 instead of jumping into an unloaded
    // library, and sf_start can load it again.
    gManager = SoundFontManager();
    return true;
}

int16_t sf_device_count() { return int16_t(gManager.soundFontDeviceCount); }

int16_t sf_device_name(int32_t deviceNumber, char* buffer, int32_t length)
{
    std::string name;
    // Takes the manager's device number, not a position in the device list. When no name can be
    // read, the buffer is left untouched.
    if (!askCapsName(deviceNumber, name))
        return 0;
    copyText(buffer, length, name);
    return 1;
}

int16_t sf_bank_name(int32_t deviceNumber, int32_t, int32_t bank, char* buffer)
{
    if (gManager.soundFontDeviceCount == 0)
        return 0;
    // Bank 0 is asked for its name without this check.
    if (bank > 0 && !bankInUse(deviceNumber, uint16_t(bank)))
        return 0;
    std::string name;
    askBankName(deviceNumber, uint16_t(bank), kNameCapacity, name);
    copyText(buffer, int32_t(kNameCapacity) + 1, name);
    return name.empty() ? 0 : 1;
}

int16_t sf_program_name(int32_t deviceNumber, int32_t channel, int32_t bank, int32_t program, char* buffer)
{
    if (!bankInUse(deviceNumber, uint16_t(bank)))
        return 0;
    // On channel 9, counted from 0, bank 0 means the drum sounds, so the percussion bank is asked
    // instead. Channel 9 with bank 3 still asks bank 3.
    const uint16_t asked = bank == 0 && channel == kPercussionChannel ? sfman::kPercussionBank : uint16_t(bank);
    std::string name;
    askProgramName(deviceNumber, asked, program, name);
    copyText(buffer, int32_t(kNameCapacity) + 1, name);
    return name.empty() ? 0 : 1;
}

void sf_open_panel(int32_t position)
{
    // A position outside the device list gives null and opens nothing.
    if (PSoundFontDevice* device = sf_device_at(position))
        device->openEditor(PSoundFontDevice::kPanelWindow);
}
