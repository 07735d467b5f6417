#pragma once
// Opening the part editors and the score editor from the current arrangement's selection:
// the selected part (kind 2), every selected part (kinds 4 and 32), or the selected track
// whole; while recording, the record slots' edit slots. The slots are loaded, the editor
// window is made with their numbers as its arguments, and the other editors showing one of
// them close unless Shift is held. User-interface thread only.

#include <cstdint>
#include "framework/ui/windows/classic_window.h"

// Editor kinds that take every selected part.
constexpr int32_t kMultiPartKinds = 0x202C;
// Window kinds of the editors (part editors 2 and 32, score 4, and 8).
constexpr int32_t kEditorWindowKinds = 0x2E;

// 1 when a window was made (or, while recording into audio, nothing needs one), else 0;
// a failed single-part load answers its result.
int16_t open_part_editor(ClassicHandler handler, int16_t kind);
// Releases the slots of the mask that no editor uses any more.
void release_edit_slots(uint32_t mask);
// Closes the editors showing a slot of the mask (0: the record slots' edit slots).
void close_part_editors(uint32_t mask, int16_t argument);
// The slots of the open editor windows.
uint32_t part_editor_mask();
