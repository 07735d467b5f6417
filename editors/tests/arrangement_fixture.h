/*
 * Puts a frame window on the headless desktop, prepares song memory and hands tests an arrangement
 * to open in a real window. Setup registers the window classes before it creates the frame, and
 * clears global state such as the transport and the redraw flags. Teardown runs the other way:
 * windows close first, then arrangements are deleted, and only then is song memory freed. The
 * helpers build records directly in the song model, so tests don't depend on the edit commands for
 * their material.
 */
#pragma once
// A frame with its document area on the headless desktop, song memory, and arrangements of
// generated tracks and parts for the arrangement window's tests.

#include <gtest/gtest.h>
#include <cstring>
#include "editors/arrangement_view.h"
#include "editors/arrangement_window.h"
#include "editors/track_classes.h"
#include "platform/base/clock.h"
#include "sequencer/transport.h"
#include "services/memory.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/window_procs.h"
#include "shell/tests/shell_fixture.h"
#include "song/files/arrangement_section.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"

namespace arrtest {

using namespace shellstart;

class ArrangementWindowTest : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        ASSERT_EQ(load_language_module(), 1);
        ASSERT_TRUE(register_window_classes());
        update_screen_metrics(false);
        pw::CreateInfo info;
        info.class_name = kFrameClass;
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        ASSERT_TRUE(pw::create_window(info));
        out_of_memory = 0;
        init_block_manager();
        current_arrangement = -1;
        arrangementRedrawFlags = 0;
        // Earlier tests may leave the transport moved and a pending activation click, which
        // would shift the pictures and swallow the first scripted press.
        live_transport_block() = TransportBlock{};
        activation_clicks = 0;
    }
    void TearDown() override
    {
        // A window that refuses to close ends the loop, since it would stay at the head of the
        // list and the loop would never finish.
        while (document_windows != nullptr)
            if (close_document_window(document_windows, kCloseQuit) == 0)
                break;
        for (int16_t a = 0; a < kArrangements; ++a)
            if (arrangement_table.heads[a] != nullptr)
                delete_arrangement(a);
        for (int16_t a = 0; a < kSongArrangements; ++a)
            load_view_image(a, nullptr);
        // A stored window layout would size the next test's window.
        for (ArrangementExtras& extras : arrangement_extras)
            extras.has_layout = false;
        free_song_memory();
        current_arrangement = -1;
        activeView = nullptr;
        unregister_window_classes();
        ProgramFolder::TearDown();
    }

    static TrackRecord* add_track(int16_t slot, const char* name)
    {
        TrackRecord source = track_template;
        source.track_class = kTrackClassMidi;
        // Copies one character less than the field holds, so the last byte stays as the template
        // has it and ends a long name.
        std::strncpy(source.name, name, kTrackNameBytes - 1);
        return new_track(&source, slot, int16_t(count_tracks(slot) + 1));
    }
    static TrackRecord* add_part(int16_t slot, int16_t track, int32_t start, int32_t length, const char* name)
    {
        TrackRecord* t = get_track(track, slot);
        TrackRecord* p = alloc_track();
        *p = *t;
        // The part begins as a copy of its track's record and so takes over its class and
        // settings. The copied links and extensions belong to the track and must be cleared before
        // the part is linked in.
        p->next = p->prev = p->part_back = p->part_next = nullptr;
        p->extensions = nullptr;
        p->start = start;
        p->length = length;
        std::strncpy(p->name, name, kTrackNameBytes - 1);
        // A part needs an event stream even when it has no events, so this one holds nothing but
        // its end record.
        PackedEvent* data = new_packed_stream(kPurposePartData);
        PackedEvent end{};
        set_end_record(end);
        put_packed(data, end);
        p->data = data;
        p->last_block = block_of_payload(data);
        EXPECT_EQ(set_part_track(p, slot, track, start), 1);
        renumber_tracks(slot);
        return p;
    }
    // Sixteen tracks, each with parts of its own lengths and colours, some selected or muted.
    static void build_sixteen(int16_t slot)
    {
        ASSERT_EQ(new_arrangement(slot), 1);
        for (int16_t t = 0; t < 16; ++t) {
            char name[10];
            std::snprintf(name, sizeof name, "Track %d", t + 1);
            add_track(slot, name);
        }
        for (int16_t t = 0; t < 16; ++t)
            for (int16_t k = 0; k < 3; ++k) {
                char name[10];
                std::snprintf(name, sizeof name, "P%d.%d", t + 1, k + 1);
                // Starts are staggered by up to three bars and repeat every six bars (9216 ticks).
                // Lengths run from two to six bars, so parts of one track can touch but never
                // overlap. Track index 5 with k = 1 starts at 1536 + 9216 = 10752 and is three
                // bars long.
                TrackRecord* p = add_part(slot, t, (t % 4) * 1536 + k * 9216, 1536 * (2 + (t + k) % 5), name);
                p->colour = uint8_t((t + k) % 17);
                if ((t + k) % 7 == 0)
                    p->flags |= kRecordSelected;
                if (t == 5 && k == 1)
                    p->flags |= kRecordMuted;
            }
    }

    // As a member it is in force before SetUp and until after TearDown, so scripted input runs on
    // virtual time throughout.
    plat::VirtualClockScope clock_;
};

}  // namespace arrtest
