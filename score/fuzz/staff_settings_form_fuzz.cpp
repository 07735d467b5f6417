// A staff settings transfer form of any bytes, unpacked onto the staff of a score window over a
// part of a track: a form the reader refuses changes nothing (track record and settings node
// as they were); a taken one is applied. Either way the staff's own form, packed, unpacks onto
// it without a change and packs to the same bytes again.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "platform/base/fuzz/host_memory_figures.h"
#include "score/fuzz/score_fuzz.h"
#include "score/score_handler.h"
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/staff_settings.h"
#include "shell/dialogs/question_boxes.h"

namespace {

using scorefuzz::check;

// The part of the track that an unpack may change, copied by value so that a later state can be
// compared with it.
struct Snapshot {
    uint8_t bytes[6];
    TrackSettings node;
};

Snapshot snapshot(const TrackRecord& track)
{
    // A track without a settings node gives a zeroed one here, so having no node compares equal to
    // having a node of zeros.
    const TrackSettings* n = track_settings_node(&track, 1);
    return Snapshot{{track.setting_46, track.setting_47, track.setting_48, track.flags69, track.setting_76, track.setting_77},
                    n != nullptr ? *n : TrackSettings{}};
}

bool same(const Snapshot& a, const Snapshot& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0 && std::memcmp(&a.node, &b.node, sizeof a.node) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Up to four bytes beyond a form are let in; the copy into the form below cuts them off, and a
    // shorter input leaves the form's tail zero.
    if (size > kStaffSettingsFormBytes + 4)
        return 0;
    if (!scorefuzz::start_engine())
        return 0;
    // Every question is answered with 1 at once, so that none waits for a user; the responder is
    // cleared again before the end.
    set_question_responder([](int16_t, const std::string&, const std::string(&)[3]) { return int16_t(1); });

    TrackRecord track{};
    track.setting_46 = 0x9F;
    track.setting_76 = 0xFF;
    track.setting_77 = 0x90;
    track.length = 1536 * 8;
    track.edit_slot = kNoEditSlot;
    int16_t slot = 0;
    EventNode* head = scorefuzz::take_slot(track, slot);
    // On failure take_slot has already freed the engine's memory, so nothing is left to release
    // here.
    if (head == nullptr)
        return 0;
    track.edit_slot = uint8_t(slot);
    // Four notes at 0, 384, 768 and 1152 with data 1 of 48, 55, 62 and 69; the last ends at 1344,
    // within the slot range of 3072 set below.
    for (int i = 0; i < 4; ++i) {
        EventNode* n = new_event_node();
        if (out_of_memory != 0)
            break;
        *n = EventNode{};
        n->position = i * 384;
        n->status = uint8_t(0x90 | (i & 3));
        n->data1 = uint8_t(48 + 7 * i);
        n->data2 = 100;
        n->flags = kNodeHasLength;
        n->length = 192;
        n->part = &track;
        insert_node_before(get_list_tail(slot), n);
    }
    set_slot_range_start(*head, 0);
    set_slot_range_end(*head, 1536 * 2);

    ChildWindow owner = scorefuzz::slot_owner(slot);
    if (open_score_window(&owner) == 1) {
        ScoreWindow* w = currentScoreWindow;
        uint8_t form[kStaffSettingsFormBytes] = {};
        std::memcpy(form, data, std::min(size, sizeof form));
        StaffSettings record{};
        // Reading the same bytes separately first tells which answer to expect from the unpack: -1
        // for a refused form, 0 or more for a taken one.
        const bool readable = read_staff_settings_form(form, &record) == 1;
        const Snapshot before = snapshot(track);
        const int16_t answer = unpack_staff_settings(w->firstStaff, form);
        check(readable ? answer >= 0 : answer == -1);
        if (!readable)
            check(same(before, snapshot(track)));
        // A refused form (-1) goes through the round trip too, on the untouched settings; only an
        // answer of 0 skips it.
        if (answer != 0 && w->firstStaff != nullptr) {
            uint8_t own[kStaffSettingsFormBytes];
            pack_staff_settings(w->firstStaff, own);
            const Snapshot kept = snapshot(track);
            check(unpack_staff_settings(w->firstStaff, own) == 1);
            check(same(kept, snapshot(track)));
            uint8_t again[kStaffSettingsFormBytes];
            pack_staff_settings(w->firstStaff, again);
            check(std::memcmp(own, again, sizeof own) == 0);
        }
        w->commitMode = kCommitDrop;
        close_score_window(1);
    }
    check(openScoreWindowCount == 0 && currentScoreWindow == nullptr);

    set_question_responder({});
    // slot_owner set this count to 1 by hand, so it is cleared by hand before the slot is freed,
    // and the engine's memory goes last.
    slot_editor_count[slot] = 0;
    free_edit_slot(slot);
    free_song_engine_memory();
    return 0;
}
