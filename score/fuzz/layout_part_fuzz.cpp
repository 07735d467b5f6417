// Any event list as the layout part of a score window, read record by record as the page
// layout builder reads it, in every mode. The first byte picks the open's mode and the kinds
// asked for; then events of six bytes (position step, status, data 1, data 2, extra byte,
// length) follow, a status below 16 with as many data bytes as its length's low five bits
// say. The list goes into a class-7 layout track of the arrangement; every read stays inside
// the records (the sanitizers watch), a refused open shows the damage warning once, and no
// read changes the layout part. Then the line table is built over the same part for a range
// of up to 31 bars: its bars run on from the window's start to its end without a gap, and
// the build changes no event either.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "platform/base/fuzz/host_memory_figures.h"
#include "platform/win/dialogs/message_box.h"
#include "score/layout_part.h"
#include "score/line_table.h"
#include "score/score_least.h"
#include "score/score_window.h"
#include "song/files/arrangement_section.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"
#include "song/model/member_set.h"
#include "song/model/part_packing.h"
#include "song/model/record_pool.h"

namespace {

constexpr int kEventBytes = 6;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<uint8_t> packed_bytes(const TrackRecord* track)
{
    std::vector<uint8_t> out;
    for (PackedEvent* r = track->data; r != nullptr && !is_end_record(*r); r = packed_next(r))
        out.insert(out.end(), reinterpret_cast<uint8_t*>(r), reinterpret_cast<uint8_t*>(r) + sizeof *r);
    return out;
}

int boxes = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 + kEventBytes * 400)
        return 0;
    out_of_memory = 0;
    init_block_manager();
    init_symbol_pools();
    plat::win::set_message_box_responder([](const plat::win::MessageBoxRequest&) {
        ++boxes;
        return 1;
    });
    if (new_arrangement(0) != 1 || create_symbol_pools() != 1) {
        free_song_memory();
        return 0;
    }
    current_arrangement = 0;
    ScoreWindow window{};
    currentScoreWindow = &window;
    window.layoutSettings = new_symbol(layout_key(kSymLayoutListHead));
    window.layoutSymbols = new_symbol(layout_key(kSymLayoutHead));
    auto* end = static_cast<LayoutBar*>(new_symbol(kSymLayoutBar));
    window.layoutWork[kLayoutWorkEndBar] = end;

    // The track, with the window's (empty) staff mask, and the events as its part.
    TrackRecord* track = alloc_track();
    check(track != nullptr);
    track->next = track->prev = track->part_back = track->part_next = nullptr;
    track->extensions = nullptr;
    track->track_class = kTrackClassStyle;
    track->start = 0;
    track->length = 1;
    track->arrangement = 0;
    const uint8_t none[kMemberSetBytes] = {};
    write_member_set(track, none);
    check(new_part_data(*track) == 1);
    arrangement_table.extra_records[0] = track;
    int16_t slot = load_part_for_edit(track);
    check(slot >= 0);
    int32_t position = 0;
    for (size_t i = 1; i + kEventBytes <= size;) {
        EventNode* n = new_event_node();
        if (n == nullptr || out_of_memory != 0)
            break;
        std::memset(static_cast<void*>(n), 0, sizeof *n);
        position += data[i];
        n->position = position;
        n->status = data[i + 1];
        n->data1 = data[i + 2] & 0x7F;
        n->data2 = data[i + 3] & 0x7F;
        n->part = track;
        const uint8_t length = data[i + 5];
        i += kEventBytes;
        if (is_long_data_kind(n->status)) {
            std::vector<uint8_t> bytes;
            for (int k = 0; k < (length & 31) && i < size; ++k)
                bytes.push_back(data[i++]);
            bytes.push_back(0xFF);   // a raw 0xFF among them ends the data there
            n->long_data = reinterpret_cast<uint8_t*>(store_sysex_data(bytes.data(), slot, 0));
        } else {
            n->flags = kNodeHasLength;
            n->data3 = data[i - 2];
            n->note_attribute = uint16_t(data[i - 2] << 2 & 0x3FF);
            n->length = uint16_t(length << 7 | data[i - 2]);
        }
        insert_node_before(get_list_tail(slot), n);
    }
    track->length = position + 1;
    check(commit_edit_slot(slot) == 1);
    const std::vector<uint8_t> stored = packed_bytes(track);

    boxes = 0;
    const int16_t mode = int16_t(data[0] & 1);
    const int16_t opened = next_layout_record(nullptr, nullptr, mode);
    check(opened == 1 || boxes == 1);
    check(opened == 1 || layout_slot() == -1);
    for (int step = 0; opened == 1 && step < 2000; ++step) {
        ScoreSymbol* fill = nullptr;
        switch (((data[0] >> 1) + step) & 3) {
        case 0: fill = new_symbol(kSymLayoutLine); break;
        case 1: fill = new_symbol(kSymLayoutRow); break;
        case 2: fill = new_symbol(kSymLayoutBar); break;
        default: fill = layout_kind_of_record(record_is_layout_symbol(nullptr)); break;
        }
        if (fill == nullptr) {
            if (record_is_layout_symbol(nullptr) == nullptr && step > 8)
                break;
            continue;
        }
        next_layout_record(fill, nullptr, 3);
        free_layout_symbol(fill);
    }
    check(next_layout_record(nullptr, nullptr, 4) == 0);
    next_layout_record(nullptr, nullptr, 2);
    check(layout_slot() == -1);
    check((track->flags & kRecordInEditSlot) == 0);
    check(packed_bytes(track) == stored);

    window.startTick = 0;
    window.endTick = (data[0] >> 3) * 1536;
    window.layoutWidth = int16_t(data[0] & 4 ? kLayoutDefaultWidth : 900);
    if (build_lines(data[0] & 2 ? track : nullptr, 0, 0) == 1) {
        int32_t tick = window.startTick;
        for (auto* line = static_cast<LayoutLine*>(window.lineTable); line != nullptr; line = static_cast<LayoutLine*>(line->next)) {
            check(line->position == tick && line->barCount > 0);
            for (auto* bar = line->bars; bar != nullptr; bar = static_cast<LayoutBar*>(bar->next)) {
                check(bar->position == tick && bar->width >= 0);
                tick += bar->length;
            }
            check(tick == line->position + line->length);
        }
        check(tick == window.endTick);
    }
    check(layout_slot() == -1);
    check(packed_bytes(track) == stored);
    free_lines(2);

    currentScoreWindow = nullptr;
    free_symbol_pools();
    plat::win::set_message_box_responder({});
    for (int16_t s = 0; s < kArrangements; ++s)
        release_arrangement(s);
    free_song_memory();
    current_arrangement = -1;
    return 0;
}
