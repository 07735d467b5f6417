// Data blocks as a sharing partner sends them: a block is either refused, leaving the raw
// data as they were, or taken whole; a block taken makes, from the events it left pending,
// a block with the same kind and payload again.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "platform/base/fuzz/host_memory_figures.h"
#include "editors/arrangement/shared_associations.h"
#include "editors/arrangement/shared_transfer.h"
#include "services/memory.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (init_block_manager(), true);
    (void)ready;
    if (size > size_t(INT32_MAX))
        return 0;
    auto* raw = new lum_drg_rawdata_association();
    const bool taken = receive_data_block(raw, data, int32_t(size));
    DataBlockView view;
    if (taken != (check_data_block(data, int32_t(size), &view) && view.kind != kBlockSettings))
        std::abort();
    if (!taken) {
        if (raw->data != nullptr || raw->remote_state != 0 || raw->received != nullptr)
            std::abort();
        raw->release();
        return 0;
    }
    TrackRecord record{};
    record.track_class = view.kind == kBlockAudio ? kTrackClassAudio : view.kind == kBlockMaster ? kMasterClass : kTrackClassMidi;
    record.data = raw->data;
    static int32_t appended_size;
    static const uint8_t* appended;
    appended_size = view.appended_size;
    appended = view.appended;
    sharing_file_link.part_image = [](TrackRecord*, bool size_only, uint8_t* to) -> int32_t {
        if (!size_only)
            std::memcpy(to, appended, size_t(appended_size));
        return appended_size;
    };
    int32_t again_size = 0;
    uint8_t* again = make_data_block(nullptr, raw->data, &again_size, &record);
    if (again == nullptr || again_size != int32_t(size) || std::memcmp(again, data, size) != 0)
        std::abort();
    Mfree(again);
    reset_sharing_file_link();
    raw->release();
    return 0;
}
