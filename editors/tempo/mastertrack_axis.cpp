/*
 * Maps a vertical pixel range onto tempo values and keeps scroll controls in step with such an
 * axis. An axis answers numbered messages, and a scroller knows its axis only through that message
 * function and an opaque pointer. User input runs from the control through its callbacks to
 * messages 68 (start) and 55 (zoom), which call the axis's change callback. The way back is
 * scroller_refresh, which asks the axis for its state and writes it into the control. A scroller
 * must therefore be bound before it can refresh.
 */
#include "editors/tempo/mastertrack_axis.h"

#include <algorithm>
#include <cstdlib>
#include "editors/tempo/mastertrack_state.h"

namespace {

constexpr int32_t kValueUnit = 150;

void notify(MastertrackValueAxis* axis)
{
    // The callback runs with the mastertrack lock held.
    mastertrack_lock();
    if (axis->changed != nullptr) axis->changed(axis->changed_user);
    mastertrack_unlock();
}

int32_t span_of(const MastertrackValueAxis* axis)
{
    return (axis->bottom - axis->top) * mastertrack_value_per_pixel(axis->zoom);
}

// The Scroller's callbacks reach their binding through its user word.
int32_t scrolled(Scroller* control)
{
    auto* s = static_cast<MastertrackScroller*>(control->zoom_user_data);
    if (s != nullptr && s->message != nullptr) s->message(s->axis, 68, control->position);
    return 0;
}

// The second argument is ignored; the zoom is read from the control itself.
void zoomed(void* user, int32_t)
{
    auto* s = static_cast<MastertrackScroller*>(user);
    scroller_zoom_to(s, s->control.zoom);
}

void set_control(Scroller* c, int16_t operation, int32_t* field, int32_t value)
{
    *field = value;
    scroller_ctl(operation, c, value);
}

}  // namespace

// Zoom 0 gives 150 units a pixel, zoom 3 gives 600. Negative zooms give 1, which also keeps the
// result nonzero for the division in mastertrack_value_y.
int32_t mastertrack_value_per_pixel(int16_t zoom) { return zoom < 0 ? 1 : (zoom + 1) * kValueUnit; }

int32_t value_axis_message(MastertrackValueAxis* axis, int16_t code, int32_t a, int32_t b)
{
    switch (code) {
    case 0:
        // Initialising sets both fields without notifying, unlike messages 55 and 68.
        axis->start = a;
        axis->zoom = int8_t(b);
        return 0;
    case 54: return axis->zoom;
    case 55:
        // The start stays as it is, so a zoom change keeps the value at the top edge. An unchanged
        // zoom notifies nobody.
        if (axis->zoom != int16_t(a)) {
            axis->zoom = int16_t(a);
            notify(axis);
        }
        return 0;
    case 67: return axis->start;
    case 68:
        // The result tells whether the start moved. It is stored as given, without a check against
        // the limits of messages 70 and 71.
        if (axis->start == a) return 0;
        axis->start = a;
        notify(axis);
        return 1;
    case 69: return axis->start + span_of(axis);
    case 70: return 0;
    case 71: return kValueTop;
    case 72: return mastertrack_value_y(axis, a);
    case 73: return mastertrack_axis_value(axis, int16_t(a));
    case 83:
        axis->top = int16_t(a);
        axis->bottom = int16_t(b);
        return 0;
    case 87: return span_of(axis);
    default: return -1;
    }
}

void value_axis_init_notify(MastertrackValueAxis* axis, void (*callback)(void*), void* user)
{
    axis->changed = callback;
    axis->changed_user = user;
}
int32_t value_axis_start(MastertrackValueAxis* axis) { return value_axis_message(axis, 67); }
bool value_axis_set_start(MastertrackValueAxis* axis, int32_t start) { return value_axis_message(axis, 68, start) != 0; }
int16_t value_axis_zoom(MastertrackValueAxis* axis) { return int16_t(value_axis_message(axis, 54)); }
void value_axis_set_zoom(MastertrackValueAxis* axis, int16_t zoom) { value_axis_message(axis, 55, zoom); }
void value_axis_init(MastertrackValueAxis* axis, int32_t start, int16_t zoom) { value_axis_message(axis, 0, start, zoom); }
void value_axis_set_range(MastertrackValueAxis* axis, int16_t top, int16_t bottom) { value_axis_message(axis, 83, top, bottom); }

int32_t mastertrack_axis_value(const MastertrackValueAxis* axis, int16_t y)
{
    return (y - axis->top) * mastertrack_value_per_pixel(axis->zoom) + axis->start;
}

int16_t mastertrack_value_y(const MastertrackValueAxis* axis, int32_t value)
{
    // The 64-bit difference cannot overflow, and the clamp keeps far-off values within int16_t.
    // With start 3000 and zoom 0, value 3600 lies 4 pixels below the top. Division truncates
    // toward zero, so 2900 still lands on the top pixel.
    const int64_t y = axis->top + (int64_t(value) - axis->start) / mastertrack_value_per_pixel(axis->zoom);
    return int16_t(std::clamp<int64_t>(y, -30000, 30000));
}

int32_t mastertrack_tempo_at_y(const MastertrackValueAxis* axis, int16_t y)
{
    // Axis values grow downward from the highest tempo, so the tempo is the distance from
    // kValueTop. Positions outside 1000..kValueTop yield -1.
    const int32_t tempo = kValueTop - mastertrack_axis_value(axis, y);
    return tempo < 1000 || tempo > kValueTop ? -1 : tempo;
}

// ---- Scrollers

void scroller_bind(MastertrackScroller* scroller, AxisMessage message, void* axis, int16_t zoom_minimum, int16_t zoom_maximum,
                   bool horizontal)
{
    scroller->message = message;
    scroller->axis = axis;
    scroller->zoom_minimum = zoom_minimum;
    scroller->zoom_maximum = zoom_maximum;
    scroller->horizontal = horizontal ? 1 : 0;
    Scroller& c = scroller->control;
    c.flags = int16_t(kScrollerZoom | (horizontal ? kScrollerHorizontal : 0));
    c.zoom_minimum = zoom_minimum;
    c.zoom_maximum = zoom_maximum;
    c.scrolled = scrolled;
    c.zoom_callback = zoomed;
    // The control keeps this pointer for both callbacks, so the scroller must stay at its address
    // while bound.
    c.zoom_user_data = scroller;
}

void scroller_refresh(MastertrackScroller* scroller)
{
    if (scroller->message == nullptr) return;
    void* axis = scroller->axis;
    const int32_t span = scroller->message(axis, 87, 0);
    const int32_t start = scroller->message(axis, 67, 0);
    const int32_t maximum = scroller->message(axis, 71, 0);
    const int32_t minimum = scroller->message(axis, 70, 0);
    Scroller& c = scroller->control;
    set_control(&c, 3, &c.minimum, minimum);
    // zoomed out past the whole range the bar has nowhere to go
    set_control(&c, 4, &c.maximum, std::max(minimum, maximum - span));
    set_control(&c, 2, &c.position, start);
    // The page is the visible share in thousandths: a span of a quarter of the range gives 250.
    // The product is formed in 64 bits because it can exceed int32_t.
    set_control(&c, 6, &c.page, maximum > minimum ? int32_t(int64_t(span) * 1000 / (maximum - minimum)) : 1000);
    c.line_step = span / 10;
    c.page_step = span * 2 / 3;
    scroller->zoom = int16_t(scroller->message(axis, 54, 0));
    // The control counts zoom in the opposite direction: with a maximum of 10, axis zoom 3 shows
    // as 7. scroller_zoom_to mirrors it back the same way.
    set_control(&c, 16, &c.zoom, std::abs(scroller->zoom - scroller->zoom_maximum));
}

void scroller_update(MastertrackScroller* scroller)
{
    scroller_refresh(scroller);
    // During a drag only the fields are refreshed; operation 22 waits for the update that ends
    // scroller_click.
    if (scroller->dragging == 0) scroller_ctl(22, &scroller->control, 0);
}

void scroller_zoom_to(MastertrackScroller* scroller, int32_t v)
{
    const int16_t zoom = int16_t(std::clamp<int32_t>(std::abs(v - scroller->zoom_maximum), scroller->zoom_minimum, scroller->zoom_maximum));
    if (scroller->message != nullptr) scroller->message(scroller->axis, 55, zoom);
    scroller_refresh(scroller);
}

bool scroller_click(MastertrackScroller* scroller, int16_t x, int16_t y)
{
    const Scroller& c = scroller->control;
    // The right and bottom edges lie outside the control.
    if (x < c.rect[0] || x >= c.rect[2] || y < c.rect[1] || y >= c.rect[3]) return false;
    const auto part = int16_t(scroller_ctl(7, &scroller->control, 0));
    // Parts below kZoomDown are handled by operation 5 with the dragging flag raised around it;
    // the others go to scroller_scroll with the zoom callback.
    if (part < kZoomDown) {
        scroller->dragging = 1;
        scroller_ctl(5, &scroller->control, 0);
        scroller->dragging = 0;
    } else {
        scroller_scroll(&scroller->control, part, zoomed, scroller);
    }
    scroller_update(scroller);
    return true;
}

int16_t scroller_repaint(MastertrackScroller* scroller, int16_t how)
{
    // Only mode 2 is handled; 0 tells the caller that nothing was done.
    if (how != 2) return 0;
    scroller_update(scroller);
    return 1;
}

void scroller_show(MastertrackScroller* scroller) { scroller_ctl(19, &scroller->control, 0); }
void scroller_hide(MastertrackScroller* scroller) { scroller_ctl(20, &scroller->control, 0); }

void scroller_move(MastertrackScroller* scroller, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    Scroller& c = scroller->control;
    c.rect[0] = left, c.rect[1] = top, c.rect[2] = right, c.rect[3] = bottom;
    scroller_ctl(21, &c, 0);
}
