/*
 * Places a dropped audio segment in an arrangement and deletes selected audio parts. The pixel
 * entry point clamps the mouse tick to zero, snaps it and hands over to the song-position one,
 * which works out an event position and a part start before drop_segment_at does the placing.
 * Selection, redraw and window raising follow only after a placement. With a null view the grid
 * step returns positions unchanged and the current arrangement supplies the slot.
 */
#include "editors/arrangement_audio_drop.h"

#include <algorithm>
#include <climits>

#include "audio/tracks/arrangement_audio.h"
#include "editors/arrangement_layout.h"
#include "editors/arrangement_selection.h"
#include "editors/arrangement_view.h"
#include "editors/part_drawing.h"
#include "shell/windows/child_windows.h"
#include "song/model/records.h"

namespace {

int32_t snap(const ArrangementView* view, int32_t position)
{
    return view != nullptr ? snap_to_grid(view, position) : position;
}

} // namespace

int16_t drop_pool_entry_at(ArrangementView* view, AudioSegment* segment, int16_t y, int16_t x, int16_t key)
{
    const int32_t position = snap(view, std::max(0, x_to_tick(view, x)));
    return drop_pool_entry(view, segment, position, y_to_track_row(view, y), key);
}

int16_t drop_pool_entry(ArrangementView* view, AudioSegment* segment, int32_t position, int16_t row, int16_t key)
{
    if (segment == nullptr) return 0;
    const int16_t slot = view != nullptr ? view->slot : current_arrangement;
    // The event goes where its sound starts on the grid; the part starts on the grid at or
    // before it, stepping back further each time (at most 32 steps).
    const int32_t offset = drop_offset_ticks(segment, position);
    // If position is 1536, the offset 100 and tick 1636 snaps to 1536, q becomes 1436 and delta
    // -100.
    int32_t q = snap(view, position + offset) - offset;
    int64_t delta = int64_t{q} - position;
    if (q < 0) q += bar_ticks_at(slot, 0, nullptr);
    int32_t start = position;
    for (int i = 0; q < start && i < 32 && delta < 0; ++i) {
        // The 64-bit delta can double up to 32 times; the clamp keeps the sum castable to int32_t.
        start = snap(view, static_cast<int32_t>(std::max<int64_t>(start + delta, INT32_MIN)));
        delta *= 2;
    }
    if (q < start) start = q;

    const SegmentDrop drop = drop_segment_at(slot, segment, q, start, row, key);
    if (drop.placed == 0) return 0;
    if (view != nullptr && drop.part != nullptr) {
        deselect_all_parts(view);
        drop.part->flags |= kRecordSelected;
    }
    if (view != nullptr && drop.track != nullptr) redraw_track_row(view, drop.track->track_number);
    if (view != nullptr && view->window != nullptr) show_window_front(view->window);
    return 1;
}

int16_t delete_selected_audio_parts(ArrangementView* view)
{
    return delete_selected_audio_parts_in(view != nullptr ? view->slot : current_arrangement);
}
