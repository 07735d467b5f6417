// Fuzz target of an archived port: read into an input and an output of devices registered in
// the studio. A refused archive connects nothing and keeps the port's name; a port read is
// written, read into a fresh port and written again: the two writings must match. Errors are
// fine; crashes, hangs, leaks and sanitizer reports are not.

#include <cstddef>
#include <cstdint>
#include <vector>
#include "devices/device.h"
#include "devices/port.h"
#include "devices/studio.h"
#include "framework/core/archive.h"
#include "framework/core/memory_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Device "A" with ports "in" and "out" and device "B" with "out", registered once.
void registerDevices()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const char* name : {"A", "B"}) {
        auto* device = new PDevice(name);
        device->addOutput(new PMultiOutput(device, "out"));
        device->addInput(new PMultiInput(device, "in"));
        PStudio::instance().addDevice(device, 1);
    }
}

Bytes written(PPort& port)
{
    FMemoryStream stream;
    FArchive archive(stream, true);
    if (!port.write(archive))
        __builtin_trap();
    return Bytes(stream.data(), stream.data() + stream.size());
}

bool readInto(PPort& port, Bytes bytes)
{
    FMemoryStream stream(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
    FArchive archive(stream, false);
    return port.read(archive);
}

void check(PPort& port, PPort& fresh, const Bytes& input)
{
    if (!readInto(port, input)) {
        if (port.getConnectionCount() != 0 || !port.getName().equalsText("kept"))
            __builtin_trap();
        return;
    }
    const Bytes first = written(port);
    if (!readInto(fresh, first) || written(fresh) != first)
        __builtin_trap();
    port.disconnectAll();
    fresh.disconnectAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    registerDevices();
    const Bytes input(data, data + size);
    PMultiInput in(nullptr, "kept");
    PMultiInput freshIn;
    check(in, freshIn, input);
    PMultiOutput out(nullptr, "kept");
    PMultiOutput freshOut;
    check(out, freshOut, input);
    return 0;
}
