// Notices between editor windows: only the editors that share a slot with the sender get
// them, the sender never, and a receiver takes the play range and the pitch mask from them.

#include <gtest/gtest.h>
#include "sequencer/engine_steps.h"
#include <map>
#include "editors/parteditor/editor_notices.h"
#include "editors/tests/part_editor_fixture.h"

namespace arrtest {
namespace {

// Counts the notice commands that reach three editors sharing two slots: sender holds slot_a,
// other holds slot_b and sharing holds both. SetUp replaces their handlers with counting_proc,
// which counts a notice here and passes it on, so the receiver still acts on it. The map is global
// and has to be cleared before each test.
std::map<ChildWindow*, int> notices;

int16_t counting_proc(ChildWindow* window, int16_t event)
{
    if (event == kEventCommand && window->args[0] == kNoticeCommand)
        ++notices[window];
    return part_editor_proc(window, event);
}

class EditorNotices : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        notices.clear();
        add_track(0, "Keys");
        add_track(0, "Bass");
        TrackRecord* a = part_with_notes(0, 0, 1536, "A", {{0, 60}});
        TrackRecord* b = part_with_notes(1, 0, 1536, "B", {{0, 40}});
        slot_a = load_part_for_edit(a);
        slot_b = load_part_for_edit(b);
        ASSERT_GE(slot_a, 0);
        ASSERT_GE(slot_b, 0);
        sender = open_on({slot_a}, kKeyEditorWindow);
        sharing = open_on({slot_a, slot_b}, kListEditorWindow);
        other = open_on({slot_b}, kKeyEditorWindow);
        for (ChildWindow* w : {sender, sharing, other}) {
            ASSERT_NE(w, nullptr);
            // Set after opening, so commands sent while the windows were being opened are not
            // counted.
            w->handler = counting_proc;
        }
    }
    int16_t slot_a = -1, slot_b = -1;
    ChildWindow* sender = nullptr;
    ChildWindow* sharing = nullptr;
    ChildWindow* other = nullptr;
};

TEST_F(EditorNotices, ANoticeReachesOnlyTheEditorsSharingASlotAndNeverTheSender)
{
    PartEditor* e = editor_of(sender);
    const int32_t kept = editor_of(other)->toolbar.playStart;
    e->toolbar.playStart = 768;
    e->toolbar.playEnd = 3072;
    // The loop flag is not carried over from the sender's toolbar: the receiver's flag follows
    // this shared mask, so the bit is set before the notice goes out.
    slot_play_range_mask.fetch_or(1u << slot_a);
    notify_part_editors(e, kNoticePlayRange, 0);
    EXPECT_EQ(notices[sender], 0);
    EXPECT_EQ(notices[sharing], 1);
    EXPECT_EQ(notices[other], 0);
    EXPECT_EQ(editor_of(sharing)->toolbar.playStart, 768);
    EXPECT_EQ(editor_of(sharing)->toolbar.playEnd, 3072);
    EXPECT_NE(editor_of(sharing)->toolbar.flags & 0x4000, 0) << "a looping slot of the receiver";
    EXPECT_EQ(editor_of(other)->toolbar.playStart, kept);

    slot_play_range_mask.fetch_and(~(1u << slot_a));
    notify_part_editors(e, kNoticePlayRange, 0);
    EXPECT_EQ(editor_of(sharing)->toolbar.flags & 0x4000, 0) << "no looping slot: no loop";

    send_editor_notice(editor_of(other), kNoticeSelectionChanged);
    // Two play range notices from sender and one from other, which meets sharing in slot_b.
    EXPECT_EQ(notices[sharing], 3);
    EXPECT_EQ(notices[sender], 0) << "the sender's slot is not the notice's";
}

TEST_F(EditorNotices, ANoticeOnlyActsWhereTheMasksMeetAndChangedResetsTheUndoBookkeeping)
{
    PartEditor* receiver = editor_of(other);
    // args[2] is the slot mask of the notice, and the pitch mask follows from args[5]: 16 bytes,
    // which fill args[5] to args[12].
    int16_t args[16] = {kNoticeCommand, kNoticePitchMask, int16_t(1 << slot_a), 0, 0};
    std::memset(&args[5], 0xAB, 16);
    // The receiver holds slot_b alone, so a mask of slot_a is refused with 0 and its pitch mask
    // stays as it was.
    EXPECT_EQ(on_editor_notice(receiver, args), 0);
    EXPECT_NE(receiver->pitchMask[0], 0xAB);
    args[2] = int16_t(1 << slot_b);
    EXPECT_EQ(on_editor_notice(receiver, args), 1);
    // The last of the 16 bytes, which shows that the mask was copied to its end.
    EXPECT_EQ(receiver->pitchMask[15], 0xAB);

    receiver->undoState = 1;
    receiver->undoName = 5;
    part_editor_changed(receiver, kNoticeEventsChanged, kChangedResetUndo | kChangedFlag | kChangedNotice);
    EXPECT_EQ(receiver->undoState, 0);
    EXPECT_EQ(receiver->undoName, 0);
    EXPECT_EQ(receiver->snapshotPending, 1);
    EXPECT_NE(receiver->flags & 0x100, 0);
    // The direct on_editor_notice calls above bypass the window handler, so this single count
    // comes from part_editor_changed.
    EXPECT_EQ(notices[sharing], 1);
    EXPECT_EQ(notices[other], 0);
}

}  // namespace
}  // namespace arrtest
