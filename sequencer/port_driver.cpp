#include "sequencer/port_driver.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "framework/core/class_registry.h"
#include "realtime/keld32/keld32.h"

CM_DEFINE_CLASS(KeldMidiDevice, 0);

KeldMidiDevice* currentMidiDevice = nullptr;

namespace {

constexpr int32_t kIomRegisterDriver = 20;
constexpr int32_t kIomUnregisterDriver = 27;
constexpr int32_t kMemServiceTable = 4;

// The extension's driver callbacks answer nothing; these adapt the answering trampolines.
void portDriverOpened(IomDriver* driver) { driverOpenTrampoline(driver); }
void portDriverClosed(IomDriver* driver) { driverCloseTrampoline(driver); }

int16_t clampedCount(int32_t count) { return static_cast<int16_t>(std::clamp<int32_t>(count, 0, 0x7FFF)); }

}  // namespace

KeldMidiDevice::KeldMidiDevice() = default;

KeldMidiDevice::KeldMidiDevice(int32_t inputs, int32_t outputs, const char* name)
    : inputPortCount_(inputs), outputPortCount_(outputs)
{
    currentMidiDevice = this;
    std::memset(static_cast<void*>(&driver_), 0, sizeof driver_);
    driver_.hasPorts = 1;
    driver_.inputs = clampedCount(inputs);
    driver_.outputs = clampedCount(outputs);
    driver_.openFn = &portDriverOpened;
    driver_.closeFn = &portDriverClosed;
    driver_.spareFn = nullptr;
    if (name != nullptr) std::strncpy(driver_.name, name, kNameChars);
    driver_.name[kNameChars] = '\0';
}

// The copy takes the driver fields but not the ports, nor the trampolines' attention: the
// callbacks of a registered original must keep reaching the original.
KeldMidiDevice::KeldMidiDevice(const KeldMidiDevice& other)
    : FShared(other), inputPortCount_(other.inputPortCount_), outputPortCount_(other.outputPortCount_)
{
    std::memcpy(static_cast<void*>(&driver_), static_cast<const void*>(&other.driver_), sizeof driver_);
    driver_.ports = nullptr;
    driver_.open.store(0);
}

KeldMidiDevice::~KeldMidiDevice()
{
    close();
    if (currentMidiDevice == this) currentMidiDevice = nullptr;
}

void KeldMidiDevice::open()
{
    if (opened_ != 0) return;
    const int32_t inputs = std::clamp<int32_t>(inputPortCount_, 0, 0x7FFF);
    const int32_t outputs = std::clamp<int32_t>(outputPortCount_, 0, 0x7FFF);
    const int32_t records = std::max(inputs, outputs);
    IomPort* array = new (std::nothrow) IomPort[static_cast<size_t>(records)]();
    if (array == nullptr) return;
    ports_ = array;
    driver_.ports = array;
    builtInputs_ = inputs;
    builtOutputs_ = outputs;
    builtRecords_ = records;

    for (int32_t i = 0; i < inputs; ++i) {
        uint8_t* ring = new (std::nothrow) uint8_t[kRingBytes];
        if (ring == nullptr) return freePorts();
        array[i].inStart = ring;
        array[i].inEnd = ring + kRingBytes;
        array[i].inputBit = 0xFFFF;
    }
    for (int32_t i = 0; i < outputs; ++i) {
        uint8_t* ring = new (std::nothrow) uint8_t[kRingBytes];
        if (ring == nullptr) return freePorts();
        array[i].outStart = ring;
        array[i].outEnd = ring + kRingBytes;
        array[i].defaultOutStart = nullptr;
        array[i].outputReady = &portTransmitTrampoline;
    }

    // Registration sees the counts the array was built with; afterwards the record shows the
    // constructor's counts again, but never more ports than the array holds.
    const int16_t savedInputs = driver_.inputs;
    const int16_t savedOutputs = driver_.outputs;
    driver_.inputs = static_cast<int16_t>(inputs);
    driver_.outputs = static_cast<int16_t>(outputs);
    IOM(kIomRegisterDriver, &driver_);
    driver_.inputs = std::min<int16_t>(savedInputs, static_cast<int16_t>(inputs));
    driver_.outputs = std::min<int16_t>(savedOutputs, static_cast<int16_t>(outputs));
    opened_ = 1;
}

void KeldMidiDevice::close()
{
    if (opened_ != 0) {
        // Out of the extension first, so no thread finds the ports while their rings go.
        IOM(kIomUnregisterDriver, &driver_);
        freePorts();
    }
    driver_.open.store(0);
    opened_ = 0;
}

// Frees the rings (the default ring where the extension recorded one: a client's own ring may
// have replaced the port's) and the array; before registration that is what open allocated.
void KeldMidiDevice::freePorts()
{
    if (ports_ != nullptr) {
        for (int32_t i = 0; i < builtInputs_; ++i) {
            IomPort& p = ports_[i];
            delete[] (p.defaultInStart != nullptr ? p.defaultInStart : p.inStart);
        }
        for (int32_t i = 0; i < builtOutputs_; ++i) {
            IomPort& p = ports_[i];
            delete[] (p.defaultOutStart != nullptr ? p.defaultOutStart : p.outStart);
        }
        delete[] ports_;
    }
    ports_ = nullptr;
    driver_.ports = nullptr;
    builtInputs_ = builtOutputs_ = builtRecords_ = 0;
}

void KeldMidiDevice::setInputPortCount(int32_t count) { inputPortCount_ = count; }
void KeldMidiDevice::setOutputPortCount(int32_t count) { outputPortCount_ = count; }
int32_t KeldMidiDevice::inputPortCount() const { return inputPortCount_; }
int32_t KeldMidiDevice::outputPortCount() const { return outputPortCount_; }

bool KeldMidiDevice::driverOpened(IomDriver* driver)
{
    if (driver == &driver_) driver_.open.store(1);
    return true;
}

bool KeldMidiDevice::driverClosed(IomDriver* driver)
{
    if (driver == &driver_) driver_.open.store(0);
    return true;
}

void KeldMidiDevice::drainOutputPort(IomPort*) {}

void KeldMidiDevice::feedInputByte(int32_t port, uint8_t byte)
{
    // Only ports of the array as built: a byte for any other port has nowhere to go.
    if (ports_ == nullptr || port < 0 || port >= builtInputs_) return;
    const intptr_t table = MEM(kMemServiceTable);
    if (table == 0 || table == -1) return;
    void* const feed = reinterpret_cast<void* const*>(table)[kServiceFeedByte];
    if (feed == nullptr) return;
    reinterpret_cast<FeedByteFn>(feed)(&ports_[port], byte);
}

bool driverOpenTrampoline(IomDriver* driver)
{
    return currentMidiDevice != nullptr && currentMidiDevice->driverOpened(driver);
}

bool driverCloseTrampoline(IomDriver* driver)
{
    return currentMidiDevice != nullptr && currentMidiDevice->driverClosed(driver);
}

void portTransmitTrampoline(IomPort* port)
{
    if (currentMidiDevice != nullptr) currentMidiDevice->drainOutputPort(port);
    if (port != nullptr) port->outputActive.store(0);
}
