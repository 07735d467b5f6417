#pragma once
// A part editor window over the headless frame: an empty arrangement, the editor tables, no
// transport position, parts whose notes are made in their packed data, and editor windows
// opened on edit slots.

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>
#include "editors/parteditor/editor_tables.h"
#include "editors/parteditor/editor_neighbours.h"
#include "editors/parteditor/part_editor.h"
#include "editors/tests/arrangement_fixture.h"
#include "platform/gfx/dc.h"
#include "platform/win/windows/window.h"
#include "sequencer/engine_startup.h"
#include "sequencer/transport.h"
#include "shell/windows/child_windows.h"
#include "song/files/arrangement_section.h"
#include "song/model/edit_slot_loading.h"
#include "shell/commands/clipboards.h"
#include "shell/start/pending_services.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"

namespace arrtest {

class PartEditorTest : public ArrangementWindowTest {
protected:
    void SetUp() override
    {
        ArrangementWindowTest::SetUp();
        ASSERT_EQ(init_part_editors(), 1);
        kept_block = live_transport_block();
        live_transport_block() = TransportBlock{};
        close_without_question = 1;
        ASSERT_EQ(new_arrangement(0), 1);
        current_arrangement = 0;
    }
    void TearDown() override
    {
        close_without_question = 0;
        clip_clear(0);   // the undo set an edit step began
        live_transport_block() = kept_block;
        ArrangementWindowTest::TearDown();
        // Players a test set up lived in the blocks just freed: the sequencer's lists and pools
        // let go of them too, or the next start of the song memory releases blocks long gone.
        free_song_engine_memory();
        done_part_editors();
        for (int16_t& n : slot_editor_count)
            n = 0;
    }
    // A note of a part's packed data: position from the part start, pitch and channel.
    struct PackedNote {
        int32_t position;
        uint8_t pitch;
        uint8_t channel = 0;
    };
    // The notes, at velocity 100, as the part's packed data.
    static void pack_notes(TrackRecord* p, const std::vector<PackedNote>& notes)
    {
        PackedEvent* data = new_packed_stream(kPurposePartData);
        PackedEvent* at = data;
        for (const PackedNote& n : notes) {
            PackedEvent r{};
            set_packed_position(r, n.position);
            r.status = uint8_t(0x90 | n.channel);
            r.data1 = n.pitch;
            r.data2 = 100;
            at = put_packed(at, r);
        }
        PackedEvent end{};
        set_end_record(end);
        put_packed(at, end);
        p->data = data;
        p->last_block = block_of_payload(data);
    }
    // A part whose notes (position from the part start, pitch) are in its packed data.
    static TrackRecord* part_with_notes(int16_t track, int32_t start, int32_t length, const char* name,
                                        std::initializer_list<std::pair<int32_t, uint8_t>> notes)
    {
        TrackRecord* p = add_part(0, track, start, length, name);
        std::vector<PackedNote> packed;
        for (auto [position, pitch] : notes)
            packed.push_back(PackedNote{position, pitch});
        pack_notes(p, packed);
        return p;
    }
    static ChildWindow* open_on(std::initializer_list<int16_t> slots, int16_t kind)
    {
        int16_t args[16] = {};
        uint32_t mask = 0;
        for (int16_t s : slots)
            mask |= 1u << s;
        args[12] = int16_t(mask & 0xFFFF);
        args[13] = int16_t(mask >> 16);
        return create_child_window(part_editor_proc, 0xAF, kind, args, ChildWindow::kDocument);
    }
    static PartEditor* editor_of(ChildWindow* w) { return static_cast<PartEditor*>(w->user); }
    static uint8_t first_pitch_after_reload(TrackRecord* part)
    {
        const int16_t slot = load_part_for_edit(part);
        EXPECT_GE(slot, 0);
        const uint8_t pitch = get_edit_list(slot)->next->data1;
        release_edit_slot(slot);
        return pitch;
    }

    // The colour of a client pixel of the window as the screen shows it.
    static uint32_t pixel(ChildWindow* w, int x, int y)
    {
        const pw::Point p = pw::client_to_screen(w->window, pw::Point{x, y});
        return plat::gfx::color_of_pixel(plat::gfx::screen_surface().rgb(p.x, p.y));
    }

    // An event linked into the slot's list after the events at its position.
    static EventNode* add_event(int16_t slot, int32_t position, uint8_t status, uint8_t data1, uint8_t data2,
                                uint16_t length = 0)
    {
        EventNode* head = get_edit_list(slot);
        EventNode* n = new_event_node();
        *n = EventNode{};
        n->position = position;
        n->status = status;
        n->data1 = data1;
        n->data2 = data2;
        n->data3 = 64;
        n->part = head->part;
        if (length != 0) {
            n->flags = kNodeHasLength;
            n->length = length;
        }
        insert_event_before(find_event_at(head, position + 1), n);
        return n;
    }
    // A window of the kind on one empty part of a new MIDI track, and its slot.
    std::pair<ChildWindow*, int16_t> open_empty(int16_t kind, int32_t length = 1536 * 8)
    {
        add_track(0, "Keys");
        TrackRecord* part = part_with_notes(0, 0, length, "Part", {});
        const int16_t slot = load_part_for_edit(part);
        EXPECT_GE(slot, 0);
        return {open_on({slot}, kind), slot};
    }

    TransportBlock kept_block{};
};

}  // namespace arrtest
