// The cells of the drivers' port list rows.

#include "drivers/common/port_rows.h"

#include "drivers/common/language_texts.h"
#include "drivers/common/test_dialogs.h"
#include "platform/gfx/bitmap.h"

void drawCentredCell(const plat::win::DrawItemStruct& row, int left, int width, const std::string& text, int down)
{
    drawTextAt(row, text, left + centreTextOffset(row.dc, width, text), down);
}

void drawActiveMark(const plat::win::DrawItemStruct& row, LanguageTexts* texts, int bitmap, int left, int width,
                    const std::string& fallback, int down)
{
    // Missing texts, module or bitmap all lead to the same fallback text.
    const plat::gfx::GdiId mark = texts != nullptr ? texts->bitmap(bitmap) : plat::gfx::GdiId{};
    if (!mark) {
        drawCentredCell(row, left, width, fallback, down);
        return;
    }
    const plat::gfx::Size size = plat::gfx::bitmap_size(mark);
    // A 16 pixel wide mark in a 60 pixel column starts 22 pixels in; `down` applies to the
    // fallback only.
    blitBitmap(row.dc, mark, row.item_rect.left + left + (width - size.cx) / 2, row.item_rect.top + 3);
    // The bitmap is loaded anew for each drawing, so without this every repaint would leave one
    // behind.
    LanguageTexts::deleteBitmap(mark);
}
