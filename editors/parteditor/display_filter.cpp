/*
 * Fills the editor's own set of edit-function parameters and tests events against it. The build
 * functions rewrite the whole filter from the current part, the lane code and the insert pitch, so
 * one of them has to run again after any of these changes. Testing an event builds nothing: it
 * only lends the filter to the edit functions for one call.
 */
#include "editors/parteditor/display_filter.h"

#include "editors/functions/event_filter.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"

namespace {

constexpr int16_t kEqual = 3;

bool mixer_kind(uint8_t kind) { return (kind >= 0x20 && kind <= 0x27) || (kind >= 0x60 && kind <= 0x6F); }

}  // namespace

uint8_t lane_status(int16_t lane)
{
    switch (lane) {
    case kLaneVelocity: return 0x90;
    case kLaneBend: return 0xE0;
    case kLanePressure: return 0xD0;
    case kLanePolyPressure: return 0xA0;
    case kLaneProgram: return 0xC0;
    default: return 0xB0;
    }
}

void build_lane_filter(PartEditor* e)
{
    EditFunctionParams& f = e->displayFilter;
    f = initial_function_params();
    f.conditions = int16_t(kFilterPart | kFilterStatus | kFilterData1);
    f.status_operator = kEqual;
    f.data1_operator = kEqual;
    f.part = e->part;
    f.status = lane_status(e->laneContent);
    // Codes below 128 are controller numbers: lane 7 asks for status 0xB0 and data1 7, while the
    // bend lane asks for 0xE0 alone.
    if (e->laneContent < 128) {
        f.data1 = uint8_t(e->laneContent);
    } else if (e->laneContent == kLanePolyPressure ||
               (e->laneContent == kLaneVelocity && (e->flags & kEditorAllVelocities) == 0)) {
        f.data1 = e->toolbar.insertPitch;
    } else {
        f.conditions = int16_t(f.conditions & ~kFilterData1);
    }
}

void build_list_filter(PartEditor* e)
{
    e->displayFilter = initial_function_params();
    if (!mixer_kind(uint8_t(e->toolbar.insertKind)) || e->toolbar.currentList == nullptr)
        return;
    EventNode* n = e->toolbar.currentList;
    while (n->prev != nullptr)
        n = n->prev;
    for (n = n->next; n != nullptr && n->next != nullptr; n = n->next)
        if (!is_continuation_node(n) && (n->flags & kNodeSelected) != 0) {
            e->toolbar.currentList = n;
            return;
        }
}

void build_display_filter(PartEditor* e)
{
    if (e->toolbar.kind == kListKind)
        build_list_filter(e);
    else
        build_lane_filter(e);
}

bool passes_display_filter(PartEditor* e, const EventNode* event)
{
    // The filter test reads its parameters through this global, so the caller's pointer is put
    // back before returning.
    EditFunctionParams* previous = current_function_params;
    current_function_params = &e->displayFilter;
    const bool passes = event_passes_filter(event) != 0;
    current_function_params = previous;
    return passes;
}
