/*
 * Carries changes between editor windows as blocks of sixteen 16-bit arguments, and applies those
 * that arrive. A sender packs code, slot mask and payload and broadcasts them; a receiver compares
 * the mask with its own slots, updates its state and then repaints. Sender and receiver must agree
 * on the argument places, since the block has no other description.
 */
#include "editors/parteditor/editor_notices.h"
#include <cstring>
#include "editors/parteditor/editor_commands.h"
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/editor_panes.h"
#include "editors/parteditor/editor_toolbar.h"
#include "sequencer/engine_steps.h"
#include "editors/parteditor/editor_neighbours.h"
#include "editors/parteditor/part_editor.h"
#include "shell/windows/child_windows.h"
#include "song/model/arrangement_link.h"

namespace {

constexpr int32_t kThruWindows = 8;            // window kind 8 takes the time display notices
constexpr int32_t kEditorWindows = 46;         // window kinds 2, 4, 8 and 32
constexpr int32_t kRulerWindows = 1057070;
constexpr int32_t kAllSlots = -1;
constexpr int16_t kToolbarLooping = 0x4000;
constexpr int16_t kEditorChangedFlag = 0x100;

// The low half goes first: 1057070 is 0x10212E and is stored as 0x212E, 0x0010.
void put32(int16_t* at, int32_t value)
{
    at[0] = int16_t(value & 0xFFFF);
    at[1] = int16_t(uint32_t(value) >> 16);
}
// Each half passes through uint16_t, since a low half of 0x8000 or more is negative as int16_t and
// would otherwise spread its sign over the high half.
int32_t get32(const int16_t* at) { return int32_t(uint32_t(uint16_t(at[0])) | uint32_t(uint16_t(at[1])) << 16); }

}  // namespace

void notify_part_editors(PartEditor* e, int16_t code, int16_t value)
{
    int16_t args[16] = {};
    args[0] = kNoticeCommand;
    args[1] = code;
    int32_t mask = e->toolbar.slotMask;
    int32_t windows = kEditorWindows;
    switch (code) {
    case kNoticeTimeDisplay:
    case kNoticeTimeDisplayValue:
        arrangement_link.update_midi_thru();
        // The time display concerns editors whatever their slots, so the mask is widened to all
        // bits and passes the receiver's slot test.
        windows = kThruWindows;
        mask = kAllSlots;
        if (code == kNoticeTimeDisplayValue)
            args[5] = value;
        break;
    case kNoticePitchMask:
        windows = kThruWindows;
        std::memcpy(&args[5], e->pitchMask, sizeof e->pitchMask);
        break;
    case kNoticePlayRange:
        put32(&args[5], e->toolbar.playStart);
        put32(&args[7], e->toolbar.playEnd);
        break;
    default: break;
    }
    put32(&args[2], mask);
    // Place 4 asks the receivers to repaint; the payload starts at place 5.
    args[4] = 1;
    broadcast_command(windows, mask, e->window, args);
}

// The bits of how are independent and combine: 5 sends the notice and resets the undo state.
void part_editor_changed(PartEditor* e, int16_t code, int16_t how)
{
    if ((how & kChangedNotice) != 0)
        notify_part_editors(e, code, 0);
    if ((how & kChangedEditMenu) != 0)
        update_edit_menu(e);
    if ((how & kChangedFlag) != 0)
        e->flags = int16_t(e->flags | kEditorChangedFlag);
    // Besides clearing the undo state and name, this marks a snapshot and the undo text as
    // pending.
    if ((how & kChangedResetUndo) != 0) {
        e->undoState = 0;
        e->undoName = 0;
        e->snapshotPending = 1;
        e->undoTextPending = 1;
    }
}

void notify_editor_rulers()
{
    int16_t args[16] = {kNoticeCommand, kNoticeLocators};
    put32(&args[2], kAllSlots);
    args[4] = 1;
    broadcast_command(kRulerWindows, kAllSlots, nullptr, args);
}

int16_t on_editor_notice(PartEditor* e, const int16_t* args)
{
    const int32_t mask = get32(&args[2]);
    // One common slot is enough. With none, the 0 tells the caller that the notice was not taken.
    if ((e->toolbar.slotMask & mask) == 0)
        return 0;
    const int16_t code = args[1];
    switch (code) {
    case kNoticeEventsChanged:
        refresh_shown_ranges(e);
        clamp_first_row(e);
        update_editor_scrollers(e, true, true);
        break;
    case kNoticeEventsAddedOrRemoved:
    case kNoticeSelectionChanged:
    case kNoticeFlagsChanged:
    case kNoticeFlagsChangedToo: refresh_shown_ranges(e); break;
    case kNoticePitchMask: std::memcpy(e->pitchMask, &args[5], sizeof e->pitchMask); break;
    case kNoticePlayRange:
    {
        e->toolbar.playStart = get32(&args[5]);
        e->toolbar.playEnd = get32(&args[7]);
        // Looping needs one slot that is in the play range mask, the notice and this editor
        // together: 6, 3 and 2 share bit 2, so it is on.
        const bool looping = (slot_play_range_mask.load() & uint32_t(mask) & uint32_t(e->toolbar.slotMask)) != 0;
        e->toolbar.flags = int16_t(looping ? e->toolbar.flags | kToolbarLooping : e->toolbar.flags & ~kToolbarLooping);
        apply_loop_to_slots(e, looping);
        break;
    }
    case kNoticeSelectionFlags:
    case kNoticeTimeDisplay:
    case kNoticeTimeDisplayValue:
    case kNoticeLocators: break;
    // An unknown code counts as taken but repaints nothing.
    default: return 1;
    }
    // The repaint comes last because it draws from the state updated above.
    if (args[4] != 0)
        repaint_for_notice(e, code);
    return 1;
}

// The editor repaints itself first, since the broadcast names its window as the sender and passes
// it over.
void send_editor_notice(PartEditor* e, int16_t code)
{
    repaint_for_notice(e, code);
    notify_part_editors(e, code, 0);
}
