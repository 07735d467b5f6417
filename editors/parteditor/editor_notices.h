#pragma once
// Notices between the editor windows that show the same edit slots (two part editors, a part
// editor and the score editor): the sender tells the others that events, the selection, the
// time display, the pitch mask, the play range or the locators changed, and each receiver
// that shares a slot with the notice brings its state and its picture up to date. A notice
// travels as the window command 10 with the argument block {10, code, slot mask low, high,
// repaint, ...}; the sender never gets its own.

#include <cstdint>
#include "song/model/records.h"

struct PartEditor;

enum EditorNotice : int16_t {
    kNoticeEventsChanged = 1,
    kNoticeEventsAddedOrRemoved = 2,
    kNoticeSelectionChanged = 3,
    kNoticeFlagsChanged = 4,
    kNoticeFlagsChangedToo = 5,
    kNoticeTimeDisplay = 10,
    kNoticeTimeDisplayValue = 11,
    kNoticePitchMask = 12,
    kNoticePlayRange = 20,
    kNoticeLocators = 21,
    kNoticeSelectionFlags = 30,
};
constexpr int16_t kNoticeCommand = 10;

// part_editor_changed's how bits.
constexpr int16_t kChangedNotice = 1;
constexpr int16_t kChangedFlag = 2;
constexpr int16_t kChangedResetUndo = 4;
constexpr int16_t kChangedEditMenu = 8;

void notify_part_editors(PartEditor* editor, int16_t code, int16_t value);
void part_editor_changed(PartEditor* editor, int16_t code, int16_t how);
// The locators or the cycle changed: every editor window repaints its ruler.
void notify_editor_rulers();
// 1 when the notice was for this editor.
int16_t on_editor_notice(PartEditor* editor, const int16_t* args);
// The editor's own picture after a change of its events, and the notice to the others.
void send_editor_notice(PartEditor* editor, int16_t code);
