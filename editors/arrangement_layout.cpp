// The arrangement window's regions, coordinate conversions, scrolling and zoom.

#include "editors/arrangement_layout.h"
#include <algorithm>
#include "editors/track_classes.h"
#include "song/records.h"

const int16_t kZoomTicksPerPixel[kZoomSteps] = {6,  8,   12,  18,  24,  32,  48,  56,  64,  80, 96,
                                                120, 144, 168, 192, 288, 384, 480, 576, 672, 768};

int32_t x_to_tick(const ArrangementView* view, int16_t x)
{
    return int32_t(x - view->partRect.left) * view->ticksPerPixel + view->leftTick;
}

int16_t y_to_track_row(const ArrangementView* view, int16_t y)
{
    return int16_t((y - view->partRect.top) / view->rowHeight + view->firstRow);
}

int16_t tick_to_x(const ArrangementView* view, int32_t tick)
{
    return int16_t(view->partRect.left + (tick - view->leftTick) / view->ticksPerPixel);
}

void row_rect(const TrackRef* ref, ClassicRect* rect)
{
    const ArrangementView* view = ref->view;
    rect->top = int16_t(view->partRect.top + (ref->track->track_number - view->firstRow) * view->rowHeight + 1);
    rect->bottom = int16_t(rect->top + view->rowHeight - 1);
    if (view->rowHeight > 16) {
        ++rect->top;
        --rect->bottom;
    }
}

int16_t part_box_rect(const ArrangementView* view, const TrackRecord* part, ClassicRect* rect)
{
    const int32_t width = view->rightTick - view->leftTick;
    rect->top = int16_t(view->partRect.top + view->rowHeight * (part->track_number - view->firstRow) + 2);
    rect->bottom = int16_t(rect->top + view->rowHeight - 3);
    rect->left = int16_t(view->partRect.left + std::max(0, part->start - view->leftTick) / view->ticksPerPixel);
    const int32_t end = std::min(part->start + part->length - view->leftTick, 2 * width);
    rect->right = int16_t(std::min<int32_t>(view->partRect.left + end / view->ticksPerPixel, view->partRect.right));
    return rect->right;
}

int16_t part_box_rect_clipped(const ArrangementView* view, const TrackRecord* part, ClassicRect* rect)
{
    const int16_t right = part_box_rect(view, part, rect);
    rect->bottom = std::min<int16_t>(rect->bottom, int16_t(view->partRect.bottom - 1));
    return right;
}

void selection_box_rect(const ArrangementView* view, ClassicRect* rect, int16_t first_row, int16_t last_row,
                        int32_t start, int32_t end)
{
    rect->top = int16_t(view->partRect.top + view->rowHeight * (first_row - view->firstRow) + 2);
    rect->bottom = int16_t(rect->top + (last_row - first_row + 1) * view->rowHeight - 3);
    rect->left = tick_to_x(view, start);
    rect->right = tick_to_x(view, end);
}
