#pragma once
// The MIDI edit functions run from a part editor: on every slot of the editor at once, within
// the range the toolbar chose (everything, the loop range or the song's locators; none makes
// them do nothing) and, while several events are selected, on the selected ones only. Each
// command is one undo step. User-interface thread only.

#include <cstdint>
#include "editors/functions/event_filter.h"
#include "editors/parteditor/part_editor.h"

// The editor's function commands: a function code, the quantise commands 1..7 and the
// per-part command, as the toolbar's keys and popups name them.
constexpr int16_t kFunctionFill = 9;
constexpr int16_t kFunctionDeleteFiltered = 35;
constexpr int16_t kFunctionQuantise1 = 101;   // quantise commands 1..7 as codes 101..107
constexpr int16_t kFunctionEventCommand = 200;

// The filter of the toolbar's range and selection; 0 when the range is none.
int16_t build_scope_filter(const PartEditor* editor, EditFunctionParams* filter);
// Runs the function on every slot of the mask in ascending order, opening one undo step first
// when new_step is set.
void run_function_on_slots(int16_t code, EditFunctionParams* filter, uint32_t slot_mask, bool new_step);
// The function over the toolbar's scope with undo; 0 when the range is none.
int16_t run_scoped_function(PartEditor* editor, int16_t code);
// Sets field `field` (a transform target: 0 position, 1 data1, 2 data2, 3 status, 4 length,
// 5 channel) to `value` on every event of the scope with the status of the toolbar's current
// event, on every slot of the editor and without an undo step of its own. The transform keeps
// its values in hundredths, so the value goes in times 100; the set mode reads no percentage,
// which the call carries for the scaling modes. 0 without a current event or scope.
int16_t apply_value_to_scope(PartEditor* editor, int16_t field, int32_t value, int16_t percent);
// One of the commands above; 1 when it ran.
int16_t run_editor_function(PartEditor* editor, int16_t command);
// An editor slot's loop in editor playback: its play range becomes from..to (when from < to)
// and it loops or not; its player starts again at the song position.
void set_slot_loop(int16_t slot, int32_t from, int32_t to, bool loop);
