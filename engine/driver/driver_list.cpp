/*
 * Building the list scans the registry and keeps the drivers whose server file exists, numbered
 * from 0 in the order they are added. Loading by name creates the entry's COM object: the entry
 * owns the reference, current_ remembers the index, and the file-wide currentDriver pointer is
 * what the drav calls go through. After a failed initialise the pointer is null while the entry
 * and current_ still hold the object, so the pointer alone does not tell whether an object is
 * alive. Releasing an object clears the pointer first if it points there.
 */
#include "engine/driver/driver_list.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "platform/base/files.h"
#include "platform/com/loader.h"
#include "platform/registry/registry.h"
#include "engine/driver/driver_host.h"

namespace reg = plat::reg;

namespace {

constexpr char kDriversKey[] = "software\\drav";
constexpr uint32_t kValueBytes = 256;        // "clsid" and "description": up to 255 bytes
constexpr uint32_t kServerPathBytes = 512;
constexpr size_t kClassTextChars = 100;      // what the identifier parse takes
constexpr int32_t kNoDriver = DRAV_NOT_OPEN;

// Borrowed: the reference belongs to the list entry's `object`, so nothing releases through this
// pointer. It is shared by the whole process, not kept per list.
DravDriver* currentDriver = nullptr;

reg::KeyRef keyOf(uint32_t v) { return reg::KeyRef{v}; }

// A text value, cut to `room` - 1 bytes and terminated; the value may lack its terminator.
bool readText(reg::KeyRef key, const char* name, char* out, uint32_t room) {
    // One byte of `room` is held back from the query so that the terminator has a place whatever
    // length comes back.
    uint32_t size = room - 1;
    reg::Type type = reg::Type::None;
    std::memset(out, 0, room);
    if (reg::query(key, name, &type, out, &size) != plat::Error::Success) return false;
    if (type != reg::Type::Text) return false;
    // The index is clamped to the last byte: with room 256, a value of 255 bytes is terminated at
    // out[255].
    out[std::min(size, room - 1)] = '\0';
    return true;
}

std::string lowerCase(std::string text) {
    // The detour through unsigned char is needed because tolower is undefined for negative char
    // values, which bytes above 127 can be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Cuts into `size` bytes: whole when shorter, else size - 4 characters and "...".
void copyCut(const char* name, char* buffer, int32_t size) {
    const size_t length = std::strlen(name);
    if (length < static_cast<size_t>(size)) {
        std::memcpy(buffer, name, length + 1);
        return;
    }
    // The 4 bytes given up are three dots and the terminator. With size 32, a name of 31
    // characters is copied whole, while one of 32 keeps 28 characters and gets "...".
    const size_t kept = static_cast<size_t>(std::max(size - 4, 0));
    std::memcpy(buffer, name, kept);
    std::strcpy(buffer + kept, "...");
}

}  // namespace

// Walks the subkeys and compares in lower case, so a class text written in another case than its
// key still matches. `path` may have been filled even when the answer is false, so it counts only
// on true.
bool findServerPath(const char* classText, char* path) {
    const std::string wanted = lowerCase(classText);
    reg::KeyRef classes;
    if (reg::open(reg::classes_root, "clsid", reg::Access::Read, &classes) != plat::Error::Success) return false;
    std::string subkey;
    bool found = false;
    for (uint32_t i = 0; reg::enum_subkey(classes, i, &subkey) == plat::Error::Success; ++i) {
        if (lowerCase(subkey) == wanted) {
            found = true;
            break;
        }
    }
    // Stays false unless each step below succeeds. Each key is closed in the branch that opened
    // it, so a failure halfway leaves none open.
    bool ok = false;
    reg::KeyRef classKey, server;
    if (found && reg::open(classes, subkey, reg::Access::Read, &classKey) == plat::Error::Success) {
        if (reg::open(classKey, "InprocServer32", reg::Access::Read, &server) == plat::Error::Success) {
            if (readText(server, "", path, kServerPathBytes)) {
                std::string file = path;
                // The loader takes the path without quotes around it; so does this check.
                if (file.size() >= 2 && file.front() == '"' && file.back() == '"') file = file.substr(1, file.size() - 2);
                // Only the local copy lost its quotes; `path` goes back to the caller as the
                // registry has it.
                ok = !file.empty() && plat::fs::exists(file);
            }
            reg::close(server);
        }
        reg::close(classKey);
    }
    reg::close(classes);
    return ok;
}

SmDriverList::SmDriverList() { readDriverRegistry(); }

SmDriverList::~SmDriverList() { tearDown(); }

// Appends to what the list already holds; the constructor runs it on an empty list. A subkey that
// cannot be opened is passed over and the scan goes on.
int32_t SmDriverList::readDriverRegistry() {
    reg::KeyRef drivers;
    if (reg::open(reg::local_machine, kDriversKey, reg::Access::Read, &drivers) != plat::Error::Success) return 0;
    std::string subkey;
    for (uint32_t i = 0; reg::enum_subkey(drivers, i, &subkey) == plat::Error::Success; ++i) {
        reg::KeyRef key;
        if (reg::open(drivers, subkey, reg::Access::Read, &key) != plat::Error::Success) continue;
        addRegistryDriver(key.v, subkey.c_str());
        reg::close(key);
    }
    reg::close(drivers);
    // COM is started only once there is a driver to create, and the flag keeps it to one
    // initialise for the one uninitialise in tearDown.
    if (count_ > 0 && !comInitialised_) {
        plat::com::initialize();
        comInitialised_ = true;
    }
    return count_;
}

// A driver without a readable "clsid" or an existing server file is dropped before it takes a
// number, so indexes have no gaps: of three subkeys whose second fails, the first and third become
// 0 and 1. driverNames relies on this when it counts through the indexes.
void SmDriverList::addRegistryDriver(uint32_t key, const char* subkeyName) {
    char classText[kValueBytes];
    char serverPath[kServerPathBytes];
    if (!readText(keyOf(key), "clsid", classText, sizeof classText)) return;
    if (!findServerPath(classText, serverPath)) return;
    auto* added = new (std::nothrow) SmDriverEntry{};
    if (added == nullptr) return;
    added->index = count_;
    const std::string text(classText, std::min(std::strlen(classText), kClassTextChars));
    // A text that does not parse still leaves the driver listed, with the default classId.
    if (const auto id = plat::com::parse_guid(text)) added->classId = *id;
    char description[kValueBytes];
    const char* name = readText(keyOf(key), "description", description, sizeof description) ? description : subkeyName;
    // strncpy leaves no terminator when the name fills the space, and a description can be longer
    // than the 127 characters kept here, hence the explicit zero after it.
    std::strncpy(added->name, name, kSmDriverEntryNameBytes - 1);
    added->name[kSmDriverEntryNameBytes - 1] = '\0';
    // Walking the links rather than the entries lets an empty list and a filled one take the same
    // append.
    SmDriverEntry** tail = &first_;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = added;
    ++count_;
}

void SmDriverList::tearDown() {
    // Nothing is missed by leaving early: COM is started only when the count is above zero. The
    // reset at the end makes a second call end here too.
    if (count_ == 0) return;
    for (SmDriverEntry* e = first_; e != nullptr; e = e->next) {
        // The call layer must not keep a pointer to an object about to be released.
        if (e->object == currentDriver) currentDriver = nullptr;
        if (e->object != nullptr) e->object->Release();
        e->object = nullptr;
    }
    // The entries go from the last to the first.
    while (first_ != nullptr) {
        SmDriverEntry** last = &first_;
        while ((*last)->next != nullptr) last = &(*last)->next;
        delete *last;
        *last = nullptr;
    }
    count_ = 0;
    current_ = -1;
    // Must come after the releases above, since COM objects may not be used once COM is shut down.
    if (comInitialised_) plat::com::uninitialize();
    comInitialised_ = false;
}

SmDriverEntry* SmDriverList::entry(int32_t index) const {
    for (SmDriverEntry* e = first_; e != nullptr; e = e->next)
        if (e->index == index) return e;
    return nullptr;
}

// Answers 0, a list code, or the COM failure code. The three early refusals leave `*out`
// untouched; a failed creation sets it to null.
int32_t SmDriverList::createDriverObject(int32_t index, DravDriver** out) {
    if (out == nullptr) return kSmListMissingArgument;
    SmDriverEntry* e = entry(index);
    if (e == nullptr) return kSmListNoSuchIndex;
    // An entry holds one object at most; overwriting the pointer would lose the reference, so the
    // old object has to be released first.
    if (e->object != nullptr) return kSmListObjectExists;
    void* object = nullptr;
    // The driver's interface id is its class id.
    const plat::com::HResult r = plat::com::create_instance(e->classId, nullptr, e->classId, &object);
    if (plat::com::succeeded(r) && object != nullptr) {
        e->object = static_cast<DravDriver*>(object);
        *out = e->object;
        return 0;
    }
    *out = nullptr;
    // A creation that reports success without an object is turned into a failure, so 0 comes only
    // with an object.
    return plat::com::succeeded(r) ? plat::com::kFail : r;
}

// Answers 0 even when there is nothing to release. It leaves current_ alone; releaseCurrentDriver
// resets that.
int32_t SmDriverList::releaseDriverObject(int32_t index) {
    SmDriverEntry* e = entry(index);
    if (e != nullptr && e->object != nullptr) {
        if (e->object == currentDriver) currentDriver = nullptr;
        e->object->Release();
        e->object = nullptr;
    }
    return 0;
}

int32_t SmDriverList::copyDriverName(int32_t index, char* buffer, int32_t size) const {
    if (buffer == nullptr) return kSmListMissingArgument;
    const SmDriverEntry* e = entry(index);
    if (e == nullptr) return kSmListNoSuchIndex;
    if (size > 0) copyCut(e->name, buffer, size);
    return 0;
}

// Matches against names cut to 32 bytes, as driverNames hands them out, so the full text of a
// longer name finds nothing. Among equal names the first entry wins. An unknown name leaves the
// current driver in place, while naming the loaded driver releases it and creates it anew.
int32_t SmDriverList::loadByName(const char* name) {
    if (name == nullptr) return 0;
    for (SmDriverEntry* e = first_; e != nullptr; e = e->next) {
        char listed[kSmListNameBytes];
        copyDriverName(e->index, listed, sizeof listed);
        if (std::strcmp(listed, name) != 0) continue;
        char previous[kSmListNameBytes];
        // Has to be read before the release, which sets current_ to -1 and with it loses the name.
        currentDriverName(previous);
        const std::string wanted = name;   // `name` may be the previous entry's own buffer
        releaseCurrentDriver();
        DravDriver* object = nullptr;
        if (createDriverObject(e->index, &object) == 0) {
            currentDriver = object;
            current_ = e->index;
            return 1;
        }
        currentDriver = nullptr;
        // Brings the former driver back, yet the answer stays 0 because the requested one failed.
        // The recursion goes one level deep: current_ is -1 by now, so the inner call finds no
        // previous name. A driver that failed to reload itself is not tried again.
        if (previous[0] != '\0' && wanted != previous) loadByName(previous);
        return 0;
    }
    return 0;
}

// Goes by current_, so it still names a driver whose initialise failed.
int32_t SmDriverList::currentDriverName(char* buffer) const {
    buffer[0] = '\0';
    if (current_ == -1) return 0;
    return copyDriverName(current_, buffer, kSmListNameBytes) == 0 ? 1 : 0;
}

int32_t SmDriverList::driverNames(char** buffers, int32_t count) const {
    // A negative count fills nothing and is answered with 0; buffers past the number of entries
    // are left as they were.
    const int32_t n = std::min(count, count_);
    for (int32_t i = 0; i < n; ++i) copyDriverName(i, buffers[i], kSmListNameBytes);
    return std::max(n, 0);
}

void SmDriverList::releaseCurrentDriver() {
    if (current_ != -1) releaseDriverObject(current_);
    current_ = -1;
}

DravDriver* currentDravDriver() { return currentDriver; }

int32_t dravInitialise(SmDriverList*, DravDriverInfo* info) {
    // The placeholders go in first, so a missing or failing driver leaves version 0 and this name
    // behind.
    info->driverVersion = 0;
    std::strcpy(info->name, "No DRAV Driver");
    if (currentDriver == nullptr) return kNoDriver;
    // The driver answers nonzero for success here, while this function itself answers 0 for
    // success.
    if (currentDriver->initialise(info->window) != 0) {
        std::strcpy(info->errorText, "No DRAV Driver Error");
        char name[kDravNameBytes] = {};
        currentDriver->readDriverName(name);
        // The text comes from the driver and may lack an end, so the last byte is forced to zero
        // before the copy.
        name[kDravNameBytes - 1] = '\0';
        std::memcpy(info->name, name, sizeof name);
        info->driverVersion = currentDriver->driverVersion();
        return 0;
    }
    char text[kDravErrorTextBytes] = {};
    currentDriver->readErrorText(text);
    text[kDravErrorTextBytes - 1] = '\0';
    std::memcpy(info->errorText, text, sizeof text);
    // The entry keeps the object until the list releases it.
    currentDriver = nullptr;
    return kNoDriver;
}

int32_t dravRelease(SmDriverList* list) {
    // After a failed initialise the pointer is already null and the list is not asked; the object
    // then stays with its entry until the next load, driverListUnload or the list's end.
    if (currentDriver != nullptr && list != nullptr) list->releaseCurrentDriver();
    currentDriver = nullptr;
    return 0;
}

int32_t dravStartStreaming() { return currentDriver != nullptr ? currentDriver->startStreaming() : kNoDriver; }
int32_t dravStopStreaming() { return currentDriver != nullptr ? currentDriver->stopStreaming() : kNoDriver; }

// Without a driver both counts are set to 0, so a caller that looks only at the numbers sees no
// channels.
int32_t dravCountChannels(int32_t* inputs, int32_t* outputs) {
    if (currentDriver != nullptr) return currentDriver->countChannels(inputs, outputs);
    *inputs = 0;
    *outputs = 0;
    return kNoDriver;
}

int32_t dravReadLatencies(int32_t* input, int32_t* output) {
    if (currentDriver != nullptr) return currentDriver->readLatencies(input, output);
    *input = 0;
    *output = 0;
    return kNoDriver;
}

int32_t dravReadBufferSizes(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) {
    if (currentDriver != nullptr) return currentDriver->readBufferSizes(minimum, maximum, preferred, granularity);
    *minimum = *maximum = *preferred = *granularity = 0;
    return kNoDriver;
}

int32_t dravSupportsSampleRate(double rate) {
    return currentDriver != nullptr ? currentDriver->supportsSampleRate(rate) : kNoDriver;
}
// Without a driver `*rate` is left as it was, so the result has to be checked before the value is
// used.
int32_t dravReadSampleRate(double* rate) {
    return currentDriver != nullptr ? currentDriver->readSampleRate(rate) : kNoDriver;
}
int32_t dravChangeSampleRate(double rate) {
    return currentDriver != nullptr ? currentDriver->changeSampleRate(rate) : kNoDriver;
}

int32_t dravListClockSources(DravClockSource* list, int32_t* count) {
    if (currentDriver != nullptr) return currentDriver->listClockSources(list, count);
    *count = 0;
    return kNoDriver;
}

int32_t dravSelectClockSource(int32_t index) {
    return currentDriver != nullptr ? currentDriver->selectClockSource(index) : kNoDriver;
}
int32_t dravReadSamplePosition(int32_t position[2], int32_t timeStamp[2]) {
    return currentDriver != nullptr ? currentDriver->readSamplePosition(position, timeStamp) : kNoDriver;
}

int32_t dravDescribeChannel(DravChannelInfo* info) {
    if (currentDriver != nullptr) return currentDriver->describeChannel(info);
    // Without a driver only these three fields are written; the rest of the record keeps the
    // caller's values.
    info->group = -1;
    info->type = 0;
    std::strcpy(info->name, "None");
    return kNoDriver;
}

int32_t dravAllocateBuffers(DravBufferInfo* list, int32_t count, int32_t frames, DravCallbacks* callbacks) {
    if (currentDriver != nullptr) return currentDriver->allocateBuffers(list, count, frames, callbacks);
    // Null halves keep stale buffer addresses from passing for fresh ones after a refusal.
    for (int32_t i = 0; i < count; ++i) list[i].halves[0] = list[i].halves[1] = nullptr;
    return kNoDriver;
}

int32_t dravReleaseBuffers() { return currentDriver != nullptr ? currentDriver->releaseBuffers() : kNoDriver; }
int32_t dravOpenSetupPanel() { return currentDriver != nullptr ? currentDriver->openSetupPanel() : kNoDriver; }
int32_t dravExtendedCall(int32_t selector, void* argument) {
    return currentDriver != nullptr ? currentDriver->extendedCall(selector, argument) : kNoDriver;
}
int32_t dravSignalOutputReady() { return currentDriver != nullptr ? currentDriver->signalOutputReady() : kNoDriver; }

// Answers null when there is no memory for the list; the driverList functions below accept a null
// list.
SmDriverList* driverListCreate() { return new (std::nothrow) SmDriverList(); }

void driverListDelete(SmDriverList* list) { delete list; }

int32_t driverListLoad(SmDriverList* list, const char* name) {
    return list != nullptr ? list->loadByName(name) : 0;
}

int32_t driverListNames(SmDriverList* list, char** names, int32_t count) {
    return list != nullptr && names != nullptr ? list->driverNames(names, count) : 0;
}

int32_t driverListLoadedName(SmDriverList* list, char* name) {
    if (list == nullptr) {
        name[0] = '\0';
        return 0;
    }
    return list->currentDriverName(name);
}

void driverListUnload(SmDriverList* list) {
    // The host closes while currentDriver is still set; released first, its drav calls would get
    // only kNoDriver. The release after it goes by current_, so it also frees an object whose
    // initialise failed.
    closeDriver();
    if (list != nullptr) list->releaseCurrentDriver();
}
