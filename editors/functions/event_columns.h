#pragma once
// The list editor's and the info line's view of an EventNode: a row of fixed-width text
// fields (positions as bars or time, length, kind, data bytes, channel, comment), the kinds'
// names, the SysEx makers' names and which event kinds a track class takes.

#include <cstdint>
#include "song/model/classic_geometry.h"
#include "song/model/records.h"

// Column kinds 1..12.
enum EventColumn : int16_t {
    kEventColumnStartBar = 1,
    kEventColumnStartTime = 2,
    kEventColumnEndBar = 3,
    kEventColumnEndTime = 4,
    kEventColumnLength = 5,
    kEventColumnKind = 6,
    kEventColumnData1 = 7,
    kEventColumnData2 = 8,
    kEventColumnData3 = 9,
    kEventColumnChannel = 10,
    kEventColumnNone = 11,
    kEventColumnComment = 12,
};
// Characters of each column kind (0 unused).
constexpr int16_t kEventColumnWidths[13] = {0, 11, 11, 11, 11, 5, 10, 4, 3, 4, 3, 2, 40};
constexpr int kEventColumnText = 48;   // room for the widest column text with its NUL

// The column's text into out (kEventColumnText bytes): kinds 1..10 and 12; 11 and other kinds
// leave out alone. The head node of a list formats as the list's first event. Answers 12.
int16_t format_event_column(char* out, const EventNode* event, int16_t column);
// The info line: the columns 1, 5, 7, 8, 9, 10 of the event (null: blank values) along the
// bottom of the rectangle, or one of its fields alone.
void draw_info_line(const EventNode* event, const ClassicRect* line);
void draw_info_field(const EventNode* event, const ClassicRect* line, int16_t column);
// The column titles' texts (kind 0 and 11: none), after load_column_titles.
const char* column_title(int16_t column);
void load_column_titles();
// The short kind name of the kind menus ("??" for kinds without one).
const char* event_kind_name(uint8_t kind);
// The maker's name of a SysEx data block by its first data byte; empty when unknown.
const char* sysex_maker_name(const uint8_t* data);
// 1 when events of the kind may go into a track of the track's class.
int16_t kind_allowed_in_track(uint8_t kind, const TrackRecord* track);
// Whether program names exist for an output key (port and channel); the instrument
// definition registered for a key, or null.
bool has_program_names(int16_t key);
const int32_t* find_program_list(int16_t key);
