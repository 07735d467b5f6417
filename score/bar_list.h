#pragma once
// The score window's bar list: one record per run of equal bars (outside page mode), or per
// bar or multi-bar rest (page mode), built from the arrangement's time signatures over the
// window's range, so that layout and editing turn a position into a bar and back without
// walking the tempo map. The queries work on the current window's list and start from the
// record found last. User-interface thread only.

#include <cstdint>
#include "score/score_symbols.h"

struct ScoreWindow;
struct EventNode;

// Bar record (type 56).
struct BarRecord : ScoreSymbol {
    int32_t nextChange;       // ticks: the next signature change after the record's start
    int32_t length;           // ticks of one bar; of the whole rest for a multi-bar rest
    int16_t numerator;
    uint8_t denominator;
    int16_t firstBar;         // bars from the arrangement start, 0-based
    int16_t restBars;         // bars a multi-bar rest covers, else 0
};
SCORE_SYMBOL_FITS(BarRecord, 34);
constexpr uint16_t kBarMultiRest = 0x10;   // header flags: the record is a multi-bar rest
// Part event status of a bar break marker, present only while the list is built.
constexpr uint8_t kBarBreakStatus = 127;

// A bar as the queries describe it.
struct BarInfo {
    int32_t start;
    int32_t length;
    int16_t number;
    int16_t numerator;
    int16_t denominator;
    int16_t restBars;
};

// Builds the window's list from its start tick to its end tick; in page mode with a part
// list, runs of empty bars longer than the layout settings' threshold become multi-bar
// rests. Answers 0 when a record or a marker could not be had (no list is left).
int16_t build_bar_list(ScoreWindow* w, EventNode* partList = nullptr, int16_t mode = 0);
void free_bar_list(ScoreWindow* w);

BarRecord* bar_record_at(int32_t position);
int32_t next_signature_change(int32_t position);
void bar_of(int32_t position, BarInfo* bar);
int32_t bar_start(int32_t position, int32_t* length);
int16_t bar_number(int32_t position, int32_t* remainder = nullptr);
int32_t bar_length(int32_t position);
// The bar line after the bar that holds the position, or a split mark of the bar after the
// position (split set to 1).
int32_t next_bar_line(int32_t position, int16_t* split);
ScoreSymbol* next_split_mark(int32_t position);
int32_t position_of_bar(int16_t number);
int32_t round_to_grid_in_bar(int32_t position, int32_t grid);
