#include "score/staff_metrics.h"

#include <algorithm>
#include <cstddef>
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/staff_lists.h"
#include "shell/start/texts.h"
#include "shell/windows/message_boxes.h"

StaffMetrics* currentMetrics = &defaultStaffMetrics;

namespace {

// The run of scaled values: from the step value up to, not including, the end mark.
constexpr size_t kRunFirst = offsetof(StaffMetrics, stepValue);
constexpr size_t kRunEnd = offsetof(StaffMetrics, endMark);
static_assert((kRunEnd - kRunFirst) % sizeof(int16_t) == 0);

void scale_by_percent(const StaffMetrics* m, int16_t* values, int16_t count)
{
    for (int16_t i = 0; i < count; ++i)
        values[i] = mul_div16(values[i], m->percent, 100);
}

MetricsCopy* first_copy(const ScoreWindow* w) { return static_cast<MetricsCopy*>(w->sizeRecords); }

const ScaleFactor& pair_x(const ScoreWindow* w) { return w->scaleX[(w->flags & kScorePageMode) != 0 ? 1 : 0]; }
const ScaleFactor& pair_y(const ScoreWindow* w) { return w->scaleY[(w->flags & kScorePageMode) != 0 ? 1 : 0]; }

void free_copy(MetricsCopy* copy)
{
    unbind_metrics(&copy->metrics);
    copy->next = nullptr;
    copy->prev = nullptr;
    release_symbol_record(copy);
}

}  // namespace

void select_staff_metrics(StaffMetrics* metrics) { currentMetrics = metrics != nullptr ? metrics : &defaultStaffMetrics; }

StaffMetrics* current_staff_metrics() { return currentMetrics; }

int16_t mul_div16(int16_t a, int16_t b, int16_t c)
{
    if (c == 0)
        return 0;
    return int16_t(int32_t(a) * b / c);
}

void fill_metrics_copy(StaffMetrics* copy, int16_t percent)
{
    if (copy == nullptr || copy == &defaultStaffMetrics)
        return;
    *copy = defaultStaffMetrics;
    auto* values = reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(copy) + kRunFirst);
    const int16_t count = int16_t((kRunEnd - kRunFirst) / sizeof(int16_t));
    for (int16_t i = 0; i < count; ++i)
        values[i] = mul_div16(values[i], percent, 100);
    copy->fontNumber = defaultStaffMetrics.fontNumber;
    copy->fontSize = defaultStaffMetrics.fontSize;
    copy->fontStyle = defaultStaffMetrics.fontStyle;
    copy->unit = std::max<int16_t>(copy->unit, 1);
    copy->percent = percent;
    copy->scale = scale_by_percent;
    copy->endMark = 0x7FFF;
}

StaffMetrics* metrics_for_percentage(int16_t percent)
{
    ScoreWindow* w = currentScoreWindow;
    const int16_t zoom = w != nullptr ? w->zoomPercent : 100;
    const int16_t b = mul_div16(percent, zoom, 100);
    if (b == 100 || w == nullptr)
        return &defaultStaffMetrics;
    for (MetricsCopy* c = first_copy(w); c != nullptr; c = static_cast<MetricsCopy*>(c->next))
        if (c->percent == b)
            return &c->metrics;
    auto* copy = static_cast<MetricsCopy*>(new_symbol(kSymMetrics));
    if (copy == nullptr) {
        show_warning(score_text(kTextMetricsRefused));
        return &defaultStaffMetrics;
    }
    copy->percent = b;
    fill_metrics_copy(&copy->metrics, b);
    if (MetricsCopy* first = first_copy(w); first == nullptr) {
        w->sizeRecords = copy;
    } else {
        copy->next = first->next;
        copy->prev = first;
        if (first->next != nullptr)
            first->next->prev = copy;
        first->next = copy;
    }
    return &copy->metrics;
}

void unbind_metrics(const StaffMetrics* copy)
{
    ScoreWindow* w = currentScoreWindow;
    if (w != nullptr)
        for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
            if (s->metrics == copy)
                s->metrics = &defaultStaffMetrics;
    if (currentMetrics == copy)
        currentMetrics = &defaultStaffMetrics;
}

void free_metrics_copies(ScoreWindow* w)
{
    if (w == nullptr)
        return;
    ScoreWindow* kept = currentScoreWindow;
    currentScoreWindow = w;
    for (MetricsCopy* c = first_copy(w); c != nullptr;) {
        auto* next = static_cast<MetricsCopy*>(c->next);
        free_copy(c);
        c = next;
    }
    w->sizeRecords = nullptr;
    currentScoreWindow = kept;
}

void drop_unused_metrics(StaffRecord* from, int16_t percent)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr || from == nullptr || percent == 100)
        return;
    for (const StaffRecord* s = from; s != nullptr; s = s->nextStaff)
        if (s->track != from->track && s->settings != nullptr && s->settings->sizePercent == percent)
            return;
    const int16_t b = mul_div16(percent, w->zoomPercent, 100);
    for (MetricsCopy* c = first_copy(w); c != nullptr;) {
        auto* next = static_cast<MetricsCopy*>(c->next);
        if (c->percent == b) {
            if (c->prev != nullptr)
                c->prev->next = c->next;
            else
                w->sizeRecords = c->next;
            if (c->next != nullptr)
                c->next->prev = c->prev;
            free_copy(c);
        }
        c = next;
    }
}

void set_window_zoom(int16_t percent)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return;
    w->zoomPercent = percent;
    free_metrics_copies(w);
    currentMetrics = metrics_for_percentage(100);
}

int16_t units_to_pixels_x(int16_t units)
{
    const ScoreWindow* w = currentScoreWindow;
    return w != nullptr ? mul_div16(units, pair_x(w).multiplier, pair_x(w).divisor) : int16_t(units / 16);
}

int16_t units_to_pixels_y(int16_t units)
{
    const ScoreWindow* w = currentScoreWindow;
    return w != nullptr ? mul_div16(units, pair_y(w).multiplier, pair_y(w).divisor) : int16_t(units / 16);
}

int16_t pixels_to_units_x(int16_t pixels)
{
    const ScoreWindow* w = currentScoreWindow;
    return w != nullptr ? mul_div16(pixels, pair_x(w).divisor, pair_x(w).multiplier) : int16_t(pixels * 16);
}

int16_t pixels_to_units_y(int16_t pixels)
{
    const ScoreWindow* w = currentScoreWindow;
    return w != nullptr ? mul_div16(pixels, pair_y(w).divisor, pair_y(w).multiplier) : int16_t(pixels * 16);
}

// The staff's offsets are kept in pixels at 100 % (16 units each).
ClassicPoint window_to_staff(ClassicPoint point, const StaffRecord* staff)
{
    const ScoreWindow* w = currentScoreWindow;
    const int16_t sx = w != nullptr ? w->scrollX : 0, sy = w != nullptr ? w->scrollY : 0;
    return ClassicPoint{int16_t(pixels_to_units_x(int16_t(point.x - sx)) - 16 * staff->xOrigin),
                        int16_t(pixels_to_units_y(int16_t(point.y - sy)) - 16 * staff->yOrigin)};
}

ClassicPoint staff_to_window(ClassicPoint point, const StaffRecord* staff)
{
    const ScoreWindow* w = currentScoreWindow;
    const int16_t sx = w != nullptr ? w->scrollX : 0, sy = w != nullptr ? w->scrollY : 0;
    return ClassicPoint{int16_t(units_to_pixels_x(int16_t(point.x + 16 * staff->xOrigin)) + sx),
                        int16_t(units_to_pixels_y(int16_t(point.y + 16 * staff->yOrigin)) + sy)};
}

ClassicRect units_rect_to_window(const ClassicRect& units)
{
    const ScoreWindow* w = currentScoreWindow;
    const int16_t sx = w != nullptr ? w->scrollX : 0, sy = w != nullptr ? w->scrollY : 0;
    const int16_t left = int16_t(units_to_pixels_x(units.left) + sx);
    const int16_t top = int16_t(units_to_pixels_y(units.top) + sy);
    return ClassicRect{left, top, int16_t(left + units_to_pixels_x(int16_t(units.right - units.left))),
                       int16_t(top + units_to_pixels_y(int16_t(units.bottom - units.top)))};
}

ClassicRect window_rect_to_units(const ClassicRect& window)
{
    const int16_t left = pixels_to_units_x(window.left);
    const int16_t top = pixels_to_units_y(window.top);
    return ClassicRect{left, top, int16_t(left + pixels_to_units_x(int16_t(window.right - window.left))),
                       int16_t(top + pixels_to_units_y(int16_t(window.bottom - window.top)))};
}
