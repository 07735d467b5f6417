#pragma once
// The drivers announced in the registry under software\DRAV, the one driver object the engine
// uses, and the call layer through which the engine reaches it: one function per DravDriver
// operation, answering -1000 while no driver object is current. Used from control calls on
// the host's thread only.

#include <cstdint>

#include "drivers/common/drav_driver.h"
#include "platform/com/guid.h"

inline constexpr int32_t kSmDriverEntryNameBytes = 128;
inline constexpr int32_t kSmListNameBytes = 32;   // the size every list operation uses

// List results.
inline constexpr int32_t kSmListMissingArgument = -5001;
inline constexpr int32_t kSmListObjectExists = -5002;
inline constexpr int32_t kSmListNoSuchIndex = -5003;

struct SmDriverEntry {
    int32_t index = 0;
    plat::com::Guid classId{};               // all zero when the text did not parse
    char name[kSmDriverEntryNameBytes] = {};
    DravDriver* object = nullptr;
    SmDriverEntry* next = nullptr;
};

// What the call layer's initialise reports.
struct DravDriverInfo {
    int32_t hostVersion = 0;
    int32_t driverVersion = 0;
    char name[kDravNameBytes] = {};
    char errorText[kDravErrorTextBytes] = {};
    uint32_t window = 0;
};

class SmDriverList {
public:
    SmDriverList();    // reads the registry
    ~SmDriverList();   // releases every object, frees the entries
    SmDriverList(const SmDriverList&) = delete;
    SmDriverList& operator=(const SmDriverList&) = delete;

    int32_t readDriverRegistry();   // the entry count
    int32_t createDriverObject(int32_t index, DravDriver** out);
    int32_t releaseDriverObject(int32_t index);
    int32_t copyDriverName(int32_t index, char* buffer, int32_t size) const;
    int32_t entryCount() const { return count_; }
    int32_t currentIndex() const { return current_; }

    int32_t loadByName(const char* name);                  // 1/0
    int32_t currentDriverName(char* buffer) const;         // 32 bytes; 1/0
    int32_t driverNames(char** buffers, int32_t count) const;
    void releaseCurrentDriver();

private:
    SmDriverEntry* entry(int32_t index) const;
    void addRegistryDriver(uint32_t key, const char* subkeyName);
    void tearDown();

    SmDriverEntry* first_ = nullptr;
    int32_t count_ = 0;
    int32_t current_ = -1;
    bool comInitialised_ = false;
};

// The server file of a class, when the classes root names one that exists. `path` holds 512 bytes.
bool findServerPath(const char* classText, char* path);

// The driver the call layer calls; null when none.
DravDriver* currentDravDriver();

// The call layer.
int32_t dravInitialise(SmDriverList* list, DravDriverInfo* info);
int32_t dravRelease(SmDriverList* list);
int32_t dravStartStreaming();
int32_t dravStopStreaming();
int32_t dravCountChannels(int32_t* inputs, int32_t* outputs);
int32_t dravReadLatencies(int32_t* input, int32_t* output);
int32_t dravReadBufferSizes(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity);
int32_t dravSupportsSampleRate(double rate);
int32_t dravReadSampleRate(double* rate);
int32_t dravChangeSampleRate(double rate);
int32_t dravListClockSources(DravClockSource* list, int32_t* count);
int32_t dravSelectClockSource(int32_t index);
int32_t dravReadSamplePosition(int32_t position[2], int32_t timeStamp[2]);
int32_t dravDescribeChannel(DravChannelInfo* info);
int32_t dravAllocateBuffers(DravBufferInfo* list, int32_t count, int32_t frames, DravCallbacks* callbacks);
int32_t dravReleaseBuffers();
int32_t dravOpenSetupPanel();
int32_t dravExtendedCall(int32_t selector, void* argument);
int32_t dravSignalOutputReady();

// The engine's one list: made on first use, destroyed by SM_close.
SmDriverList* driverListCreate();
void driverListDelete(SmDriverList* list);
int32_t driverListLoad(SmDriverList* list, const char* name);                 // 1/0
int32_t driverListNames(SmDriverList* list, char** names, int32_t count);     // 32 bytes each
int32_t driverListLoadedName(SmDriverList* list, char* name);                 // 32 bytes; 1/0
// Closes the driver host when it holds the driver, then releases the current driver.
void driverListUnload(SmDriverList* list);
