#pragma once
// What both drivers' owner-drawn port lists draw in a row's cells: a text centred in its
// column, and the active column's mark, the module's bitmap for an active or an inactive port
// or, without the bitmap, a text. Positions are relative to the row's rectangle.

#include <string>

#include "platform/win/controls/button.h"

class LanguageTexts;

// The text centred in [left, left + width) of the row, `down` pixels below the row's top.
void drawCentredCell(const plat::win::DrawItemStruct& row, int left, int width, const std::string& text, int down);
// Bitmap `bitmap` of the driver's module centred in the column, 3 pixels below the row's top;
// without it (or without texts) `fallback` as a centred cell `down` pixels below the top.
void drawActiveMark(const plat::win::DrawItemStruct& row, LanguageTexts* texts, int bitmap, int left, int width,
                    const std::string& fallback, int down);
