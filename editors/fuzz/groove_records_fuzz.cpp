// Groove records as an older song file brings them: the input is cut into 1056-byte blocks
// (the last one padded with zeros), each built into the sixteen templates, and every template
// opened as a reference list. Bars, onsets and names come straight from the bytes; every
// template must stay one bar long and every list must stay sorted inside it.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "platform/base/fuzz/host_memory_figures.h"
#include "editors/functions/edit_functions.h"
#include "editors/functions/grooves.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/record_pool.h"

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void open_each_template()
{
    for (int16_t n = 0; n < kGrooveTemplates; ++n) {
        const TrackRecord* part = groove_part(n);
        check(part != nullptr);
        int16_t bars = 0, numerator = 0, denominator = 0;
        char name[kTrackNameBytes + 1];
        check(groove_info(n, &bars, &numerator, &denominator, name) == 1);
        check(bars == 1 && std::strlen(name) <= kTrackNameBytes);
        const int16_t slot = open_groove(n, 1);
        if (slot < 0)
            continue;
        int32_t last = 0;
        for (EventNode* e = get_edit_list(slot)->next; e->next != nullptr; e = e->next) {
            check(e->position >= last && e->position < part->length);
            last = e->position;
        }
        release_reference_part(slot, nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4 * kGrooveBlockBytes)
        return 0;
    out_of_memory = 0;
    init_block_manager();
    init_record_pools();
    slot_record_state = SlotRecordState{};
    edit_function_links.show_warning = [](int32_t) {};
    for (size_t at = 0; at < size; at += kGrooveBlockBytes) {
        uint8_t block[kGrooveBlockBytes] = {};
        std::memcpy(block, data + at, std::min<size_t>(kGrooveBlockBytes, size - at));
        check(load_groove_records(block) == 1);
        open_each_template();
    }
    delete_grooves();
    delete_arrangement(kGrooveArrangement);
    free_song_memory();
    return 0;
}
