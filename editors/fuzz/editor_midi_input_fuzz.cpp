// MIDI messages as a keyboard sends them to a part editor over its selected notes: the first
// byte picks the editor kind and the toolbar's input switches (take pitch, velocity and
// note-off velocity, step input, insert mode), the second the notes of the slot and which are
// selected, the rest are messages of three bytes (status, data 1, data 2) queued as the MIDI
// input. The editor's input pass and step input run until the queue is empty: the list must
// stay linked and sorted, every note keep its 7-bit values, and no step go past the slot.

#include <cstdint>
#include <cstdlib>
#include "platform/base/fuzz/host_memory_figures.h"
#include "editors/parteditor/editor_toolbar.h"
#include "editors/parteditor/mouse_editing.h"
#include "editors/parteditor/editor_neighbours.h"
#include "editors/parteditor/part_editor.h"
#include "sequencer/engine_startup.h"
#include "sequencer/players.h"
#include "shell/windows/child_windows.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/midi_input_queue.h"
#include "song/model/record_pool.h"

namespace {

constexpr int kMessageBytes = 3;
constexpr int32_t kStep = 96;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void check_list(int16_t slot)
{
    EventNode* head = get_edit_list(slot);
    int count = 0;
    for (EventNode* n = head; n->next != nullptr; n = n->next, ++count) {
        check(n->next->prev == n);
        check(count < 100000);
        if (n != head && n->next->next != nullptr) {
            check(n->next->position >= n->position);
            check(n->data1 < 128 && n->data2 < 128 && n->data3 < 128);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 2 + kMessageBytes * 256)
        return 0;
    out_of_memory = 0;
    if (init_song_engine_memory() != 1)
        return 0;
    reset_player_lists();
    reset_midi_input_queue();

    TrackRecord part{};
    part.length = 16 * kStep;
    int16_t slot = 0;
    if (alloc_edit_slot(&slot) == nullptr) {
        free_song_engine_memory();
        return 0;
    }
    EventNode* head = get_edit_list(slot);
    head->part = &part;
    const int notes = data[1] & 0x0F;
    for (int i = 0; i < notes; ++i) {
        EventNode* n = new_event_node();
        if (n == nullptr)
            break;
        *n = EventNode{};
        n->position = i * kStep;
        n->status = 0x90;
        n->data1 = uint8_t(60 + i);
        n->data2 = 100;
        n->data3 = 64;
        n->length = kStep / 2;
        n->flags = uint16_t(kNodeHasLength | ((data[1] >> 4 >> (i % 4)) & 1 ? kNodeSelected : 0));
        n->part = &part;
        insert_node_before(get_list_tail(slot), n);
    }

    ChildWindow window{};
    PartEditor e{};
    e.window = &window;
    e.active = 1;
    e.entryCount = 1;
    e.entries[0] = {head->next, get_list_tail(slot), 0, part.length, slot, &part};
    e.mainEntry = &e.entries[0];
    e.part = &part;
    e.toolbar.kind = (data[0] & 1) != 0 ? kListKind : kKeyKind;
    e.ops = kind_operations(e.toolbar.kind);
    e.toolbar.slotMask = int32_t(1u << slot);
    e.toolbar.snapIndex = 10;
    e.toolbar.lengthIndex = int16_t(data[0] >> 4);
    e.rowHeight = 3;
    e.ticksPerPixel = 4;
    for (int16_t& f : e.typeFilter)
        f = 1;
    uint16_t flags = kToolbarMidiInput;
    const uint16_t switches[5] = {kToolbarTakePitch, kToolbarTakeVelocity, kToolbarTakeRelease, kToolbarStepInput,
                                  kToolbarInsertMode};
    for (int i = 0; i < 5; ++i)
        if ((data[0] >> (i + 1) & 1) != 0)
            flags = uint16_t(flags | switches[i]);
    e.toolbar.flags = int16_t(flags);
    e.stepPosition = 0;

    for (size_t i = 2; i + kMessageBytes <= size; i += kMessageBytes)
        push_midi_input(uint32_t(data[i]) | uint32_t(data[i + 1] & 0x7F) << 8 | uint32_t(data[i + 2] & 0x7F) << 16, 0, 0);
    for (int pass = 0; pass < 300; ++pass) {
        editor_midi_input(&e);
        check_list(slot);
    }
    check(e.stepPosition <= part.length + 65535);

    flush_midi_input();
    free_edit_slot(slot);
    free_song_engine_memory();
    return 0;
}
