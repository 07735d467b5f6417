// A score window opened and closed over any event list and any score fields of its track:
// the first six bytes are the track's score fields (quantise, split, clef and key, flags,
// program, channel), the rest events of seven bytes (position step, status, data 1, data 2,
// length low and high, flags). Another editor holds the slot, so that the close lowers the
// slot's open count back to it. The window's staves, its staff pass, its walks and its
// recorded-notes look run over the list; afterwards no record, open count or pool of the
// score is left, and the list is still linked and sorted. A window that cannot be made is
// refused with an error box, which is answered here as a user would (it would wait for one).

#include <cstdint>
#include <cstdlib>
#include "platform/base/fuzz/host_memory_figures.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/message_box.h"
#include "score/fuzz/score_fuzz.h"
#include "score/score_handler.h"
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "sequencer/record_lists.h"

namespace {

constexpr int kFieldBytes = 6;
constexpr int kEventBytes = 7;

using scorefuzz::check;

int boxes_shown = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kFieldBytes || size > kFieldBytes + kEventBytes * 512)
        return 0;
    static const bool answered = [] {
        plat::win::set_message_box_responder([](const plat::win::MessageBoxRequest&) {
            ++boxes_shown;
            return int(plat::win::Id::Ok);
        });
        return true;
    }();
    (void)answered;
    if (!scorefuzz::start_engine())
        return 0;
    boxes_shown = 0;

    TrackRecord part = scorefuzz::score_fields_track(data);
    int16_t slot = 0;
    EventNode* head = scorefuzz::take_slot(part, slot);
    if (head == nullptr)
        return 0;
    int32_t position = 0;
    int32_t end = 0;
    for (size_t i = kFieldBytes; i + kEventBytes <= size; i += kEventBytes) {
        EventNode* n = new_event_node();
        if (out_of_memory != 0)
            break;
        *n = EventNode{};
        position += data[i] * 24;
        n->position = position;
        n->status = data[i + 1];
        n->data1 = data[i + 2] & 0x7F;
        n->data2 = data[i + 3] & 0x7F;
        // A sysex or a kind below 16 holds its long data where others hold their length: a
        // list the program loads always points it into the slot's long data, so the bytes
        // give it none rather than a pointer made of them.
        if (n->status != 0xF0 && n->status >= 16)
            n->length = uint16_t(data[i + 4] | data[i + 5] << 8);
        const uint8_t f = data[i + 6];
        n->flags = uint16_t(((f & 1) != 0 ? kNodeHasLength : 0) | ((f & 2) != 0 ? kRecordedEvent : 0) |
                            ((f & 4) != 0 ? kNodeSelected : 0));
        n->part = &part;
        insert_node_before(get_list_tail(slot), n);
        end = position + 1;
    }
    set_slot_range_start(*head, 0);
    set_slot_range_end(*head, end);

    ChildWindow owner = scorefuzz::slot_owner(slot);
    const int16_t opened = open_score_window(&owner);
    check(opened == 1 || boxes_shown >= 1);  // a refusal tells the user
    if (opened == 1) {
        ScoreWindow* w = currentScoreWindow;
        check(w != nullptr && owner.user == w);
        check(slot_editor_count[slot] == 2 && openScoreWindowCount == 1);
        int16_t staves = 0;
        for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff, ++staves)
            check(s->track == slot);
        check(staves == w->staffCount && staves >= 1 && staves <= 2);
        staff_pass(w->firstStaff, w->leftTick, w->rightTick, w->partMask);
        for_each_event([](EventNode*, void*) -> int16_t { return 1; }, nullptr);
        recorded_slot_mask = 1u << slot;
        recordedNotesLookMs = 0;
        RefreshRange range{};
        collect_recorded_notes(w->partMask, &range);
        w->commitMode = (data[0] & 1) != 0 ? kCommitKeep : kCommitDrop;
        close_score_window((data[0] & 2) != 0 ? 1 : 0);
    }
    check(owner.user == nullptr && currentScoreWindow == nullptr);
    check(openScoreWindowCount == 0 && slot_editor_count[slot] == 1);
    check(!symbol_pools_ready() && scoreWorkBlocks == nullptr && chordColumnBuffer == nullptr);
    scorefuzz::check_list(head);

    recorded_slot_mask = 0;
    slot_editor_count[slot] = 0;
    free_edit_slot(slot);
    free_song_engine_memory();
    return 0;
}
