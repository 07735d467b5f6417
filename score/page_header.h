#pragma once
// The page header symbol (type 34): in page mode the first page starts with the six header
// texts of the arrangement's score settings block in their three styles, texts 1 to 3 centred
// over the page, texts 4 to 6 flush right below them; without a block the arrangement's name
// alone, centred. The line breaking puts the symbol at the start of the first shown staff of
// page 0; a double click (command 9) opens the score settings dialog.
// User-interface thread only.

#include <cstdint>
#include "score/score_symbols.h"
#include "score/staff_metrics.h"
#include "song/model/classic_geometry.h"

// The symbol's remembered box (the plain measure, before it is placed), valid while the
// state flag kSymbol8000 is set.
struct PageHeaderSymbol : ScoreSymbol {
    ClassicRect box;
};
SCORE_SYMBOL_FITS(PageHeaderSymbol, 26);

constexpr int16_t kHeaderEmptyHeight = 320;   // a header without texts
constexpr int16_t kHeaderTopGap = 160;        // below the page's top edge

// The lines a header shows, in order: up to six texts of the block (null: the arrangement's
// name alone) with their styles and whether each stands flush right.
struct HeaderLine {
    char text[32];
    TextStyle style;
    bool right;
};
int16_t header_lines(const uint8_t* block, const char* name, HeaderLine* out);
// The lines of the current arrangement's header.
int16_t current_header_lines(HeaderLine* out);
// The lines laid out from the top of a box as they are drawn (one rectangle each): the count.
int16_t layout_header_lines(const ClassicRect& box, const HeaderLine* lines, int16_t count, ClassicRect* out);

extern const SymbolDescriptor pageHeaderDescriptor;
