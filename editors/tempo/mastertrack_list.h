#pragma once
// The list form of the tempo-track editor: one row per tempo or signature event of the working
// copy (markers are not listed) with position, time, type and value columns, an Insert button
// that adds an event of the type chosen in the type popup at the song position, and a view
// popup for the time column's format and the two type filters.

#include <cstddef>
#include <cstdint>
#include "editors/tempo/mastertrack_state.h"
#include "framework/ui/windows/classic_window.h"
#include "song/model/classic_geometry.h"

constexpr int16_t kListRowHeight = 16;

struct MastertrackListWindow {
    ChildWindow* window = nullptr;
    ClassicRect content{};
    ClassicRect list{}, insert_button{}, type_popup{}, view_popup{};
    int16_t widths[4] = {95, 110, 90, 0};  // position, time, type, value (the rest)
    int16_t first_row = 0;                 // the row at the list's top
    int16_t time_format = 1;               // 1..5
    uint32_t filter = 0xFFFFFFFFu;         // bit 1 << type
    int16_t insert_type = 0;               // type popup entry: 0 tempo, 1 signature
    uint8_t busy = 0;
};

extern MastertrackListWindow mastertrack_list;

ChildWindow* mastertrack_list_window();
int16_t mastertrack_list_handler(ChildWindow* window, int16_t event);
void mastertrack_list_layout(MastertrackListWindow* l, const ClassicRect& content);
int32_t mastertrack_list_rows(MastertrackListWindow* l);
// The row's cells: position, time, type and value texts (each 32 bytes).
void mastertrack_list_cells(MastertrackListWindow* l, int32_t row, char cells[4][32]);
// "type value" of an event: the type's text and the value as the value column shows it.
void mastertrack_format_event(const EventNode* event, char* text, size_t size);
void mastertrack_format_value(const EventNode* event, char* type, char* value, size_t size);
// The Insert button: an event of the chosen type at the song position (120 bpm or 4/4).
EventNode* mastertrack_list_insert(MastertrackListWindow* l, int32_t position);
void mastertrack_list_view_choice(MastertrackListWindow* l, int16_t entry);
