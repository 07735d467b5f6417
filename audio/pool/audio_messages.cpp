/*
 * Moves setup transfer fields and record-enable masks between raw message or device bytes and
 * typed values, and checks a transfer before it is used.
 */
#include "audio/pool/audio_messages.h"

#include <cstring>

#include "shell/devices/device_registry.h"

namespace {

constexpr int32_t kLargestBuffer = 65536;
constexpr int32_t kFirstWriteBytes = 14;
// Three 32-bit words make 12 bytes, so the requested mask fills bytes 0 to 11 of the device data
// and the effective mask bytes 12 to 23.
constexpr size_t kMaskBytes = 3 * sizeof(uint32_t);

} // namespace

SetupTransfer read_transfer(const DeviceMessage& message)
{
    return SetupTransfer{arg32(message, kTransferCountArg), static_cast<uint8_t*>(arg_pointer(message, kTransferBufferArg)),
                         arg16(message, kTransferDoneArg), arg32(message, kTransferWantedArg),
                         arg32(message, kTransferPhaseArg)};
}

// The buffer address is not written back; the message keeps the one the caller put there.
void write_transfer(DeviceMessage& message, const SetupTransfer& t)
{
    put_arg32(message, kTransferCountArg, t.count);
    put_arg16(message, kTransferDoneArg, t.done);
    put_arg32(message, kTransferWantedArg, t.wanted);
    put_arg32(message, kTransferPhaseArg, t.phase);
}

bool transfer_valid(const SetupTransfer& t, int32_t devicePhase, bool writing)
{
    if (t.buffer == nullptr || t.count < 0 || t.count > kLargestBuffer) return false;
    if (t.phase != 0 && t.phase != devicePhase) return false;
    // Only a write at phase 0 needs the 14 bytes; a later phase may pass a shorter count, even 0.
    return !writing || t.phase != 0 || t.count >= kFirstWriteBytes;
}

void read_record_mask(const DeviceRecord& device, bool effective, uint32_t mask[3])
{
    std::memcpy(mask, device.deviceData2 + (effective ? kMaskBytes : 0), kMaskBytes);
}

void write_record_mask(DeviceRecord& device, bool effective, const uint32_t mask[3])
{
    std::memcpy(device.deviceData2 + (effective ? kMaskBytes : 0), mask, kMaskBytes);
}
