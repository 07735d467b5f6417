#pragma once
// The tempo lane's vertical value axis and the scrollers of the tempo-track editor's graphic
// window. The axis maps values 0..250000 (250000 - tempo at the top) onto the lane's height:
// at zoom z a pixel is (z + 1) × 150 units, at zoom -1 one unit. It answers the numbered
// messages the lanes and scrollers send and tells its owner when its start or zoom changed.
// A scroller binds a scroll bar with a zoom slider (the shell's Scroller) to an axis: the
// bar's position is the axis start, its zoom slider the axis zoom shown reversed.

#include <cstdint>
#include "shell/dialogs/scrollers.h"

constexpr int32_t kValueTop = 250000;  // the value axis holds 250000 - tempo
constexpr int16_t kValueZooms = 15;

struct MastertrackValueAxis {
    int16_t top = 0;              // the lane's top and bottom
    int16_t bottom = 0;
    int32_t start = 0;            // value at the top
    int16_t zoom = 4;             // 0..14, -1 one unit a pixel
    void (*changed)(void* user) = nullptr;  // after a changed start or zoom
    void* changed_user = nullptr;
};

int32_t value_axis_message(MastertrackValueAxis* axis, int16_t code, int32_t a = 0, int32_t b = 0);
void value_axis_init_notify(MastertrackValueAxis* axis, void (*callback)(void*), void* user);
int32_t value_axis_start(MastertrackValueAxis* axis);
bool value_axis_set_start(MastertrackValueAxis* axis, int32_t start);
int16_t value_axis_zoom(MastertrackValueAxis* axis);
void value_axis_set_zoom(MastertrackValueAxis* axis, int16_t zoom);
void value_axis_init(MastertrackValueAxis* axis, int32_t start, int16_t zoom);
void value_axis_set_range(MastertrackValueAxis* axis, int16_t top, int16_t bottom);

int32_t mastertrack_value_per_pixel(int16_t zoom);
int32_t mastertrack_axis_value(const MastertrackValueAxis* axis, int16_t y);
int16_t mastertrack_value_y(const MastertrackValueAxis* axis, int32_t value);
// The tempo at a y of the tempo lane: -1 outside 1000..250000.
int32_t mastertrack_tempo_at_y(const MastertrackValueAxis* axis, int16_t y);

// An axis as a scroller sees it: its message function and the axis.
using AxisMessage = int32_t (*)(void* axis, int16_t code, int32_t value);

struct MastertrackScroller {
    Scroller control{};
    AxisMessage message = nullptr;
    void* axis = nullptr;
    int16_t zoom_minimum = 0;
    int16_t zoom_maximum = 0;
    int16_t zoom = 0;
    uint8_t horizontal = 0;
    uint8_t dragging = 0;
};

void scroller_bind(MastertrackScroller* scroller, AxisMessage message, void* axis, int16_t zoom_minimum, int16_t zoom_maximum,
                   bool horizontal);
void scroller_refresh(MastertrackScroller* scroller);
void scroller_update(MastertrackScroller* scroller);
// A press the shell turned out of the scroll bar's messages: true when it lay on the scroller.
bool scroller_click(MastertrackScroller* scroller, int16_t x, int16_t y);
int16_t scroller_repaint(MastertrackScroller* scroller, int16_t how);
void scroller_show(MastertrackScroller* scroller);
void scroller_hide(MastertrackScroller* scroller);
void scroller_move(MastertrackScroller* scroller, int16_t left, int16_t top, int16_t right, int16_t bottom);
// The zoom slider moved to v (shown reversed): the axis zoom becomes |v - maximum zoom|.
void scroller_zoom_to(MastertrackScroller* scroller, int32_t v);
