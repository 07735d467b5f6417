#pragma once
// The program itself as a port driver of the MIDI extension: one driver record and an array of
// port records with 1024-byte rings, registered with IOM 20 so that the extension lists these
// ports beside the hardware ones. The extension's callbacks (driver started, driver stopped,
// bytes waiting on an output port) reach the live device through plain trampolines and become
// virtual operations. This class does nothing with output bytes; a subclass plays them.

#include <cstdint>

#include "framework/core/object.h"
#include "realtime/keld32/records.h"

class KeldMidiDevice : public FShared {
    CM_DECLARE_CLASS(KeldMidiDevice, FShared)
public:
    static constexpr int32_t kRingBytes = 1024;
    static constexpr int kNameChars = 7;    // the driver name is cut to this many characters

    // The registry's empty device: no ports, no name; never opened.
    KeldMidiDevice();
    // Becomes the device the trampolines forward to.
    KeldMidiDevice(int32_t inputs, int32_t outputs, const char* name);
    // A closed copy with the same counts, name and driver fields; it owns no ports.
    KeldMidiDevice(const KeldMidiDevice& other);
    KeldMidiDevice& operator=(const KeldMidiDevice&) = delete;
    ~KeldMidiDevice() override;

    // Builds the ports and registers the driver; nothing when already open. A failed
    // allocation leaves the device closed and unregistered.
    virtual void open();
    // Unregisters the driver and frees the ports; always clears the open flags.
    virtual void close();
    // Stored counts take effect at the next open.
    virtual void setInputPortCount(int32_t count);
    virtual void setOutputPortCount(int32_t count);
    virtual int32_t inputPortCount() const;
    virtual int32_t outputPortCount() const;
    // The extension started / stopped a driver: sets this device's active flag when the record
    // is its own; answers true either way.
    virtual bool driverOpened(IomDriver* driver);
    virtual bool driverClosed(IomDriver* driver);
    // Takes the bytes waiting on an output port. Called on whatever thread sends to the port
    // (the timer thread while playing), so overrides must not block.
    virtual void drainOutputPort(IomPort* port);
    // Hands one received byte to the extension's input parser for input port `port`.
    virtual void feedInputByte(int32_t port, uint8_t byte);

    bool isOpen() const { return opened_ != 0; }
    IomDriver* driverRecord() { return &driver_; }
    const IomDriver* driverRecord() const { return &driver_; }
    IomPort* ports() const { return ports_; }

private:
    void freePorts();

    int32_t inputPortCount_ = 0;
    int32_t outputPortCount_ = 0;
    IomPort* ports_ = nullptr;          // owned while open
    IomDriver driver_{};                // the extension keeps its address while registered
    uint8_t opened_ = 0;
    uint8_t spare_ = 0;
    // The counts the open port array was built with: close frees exactly what open made, and
    // feedInputByte stays inside the array, whatever the stored counts say meanwhile.
    int32_t builtInputs_ = 0;
    int32_t builtOutputs_ = 0;
    int32_t builtRecords_ = 0;
};

// The one live device the trampolines forward to; null when there is none.
extern KeldMidiDevice* currentMidiDevice;

// Plain functions the extension calls.
bool driverOpenTrampoline(IomDriver* driver);
bool driverCloseTrampoline(IomDriver* driver);
void portTransmitTrampoline(IomPort* port);
