// A score settings block of any 192 bytes, as a song file may hold it, through the page
// header's measure, outline and draw: every text is read within its field, the box spans the
// page and stands below its top, the lines are the texts that are not empty, and drawing them
// in any font and size stays inside the block and the bitmap.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "editors/arrangement_window.h"
#include "platform/win/win.h"
#include "score/fuzz/score_fuzz.h"
#include "score/page_header.h"
#include "score/score_settings.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "score/symbol_operations.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "song/files/arrangement_section.h"
#include "song/model/event_block.h"
#include "song/model/records.h"

namespace {

using scorefuzz::check;

constexpr int16_t kPageWidth = 16 * 400;

// The arrangement in slot 0 with a block of its own, a page-mode window with one staff and
// its header symbol, and a bitmap to draw on; made once.
struct Desk {
    ScoreWindow window{};
    StaffRecord* staff = nullptr;
    PageHeaderSymbol* header = nullptr;
    uint8_t* block = nullptr;
    plat::gfx::GdiId bitmap{};
};

Desk* make_desk()
{
    if (!plat::win::start_headless() || !scorefuzz::start_engine() || create_symbol_pools() == 0)
        return nullptr;
    init_font_table(4);
    if (new_arrangement(0) != 1)
        return nullptr;
    current_arrangement = 0;
    EventBlock* b = alloc_event_blocks(kPurposeScoreSettings);
    if (b == nullptr || b == &dummy_block)
        return nullptr;
    auto* d = new Desk;
    d->block = b->payload;
    set_score_block(0, d->block);
    d->window.zoomPercent = 100;
    d->window.scaleX[0] = d->window.scaleX[1] = d->window.scaleY[0] = d->window.scaleY[1] = ScaleFactor{1, 16};
    d->window.pageRect = ClassicRect{160, 96, int16_t(160 + kPageWidth), 16 * 600};
    currentScoreWindow = &d->window;
    d->staff = new_staff(nullptr);
    if (d->staff == nullptr)
        return nullptr;
    d->window.firstStaff = d->staff;
    d->staff->endPosition = 1536;
    d->staff->lineSpacing = 48;
    d->staff->xOrigin = 4;
    d->staff->yOrigin = 40;
    d->staff->width = 16 * 300;
    d->staff->settings = &defaultTrackSettings;
    d->staff->metrics = &defaultStaffMetrics;
    d->header = static_cast<PageHeaderSymbol*>(insert_new_symbol(kSymPageHeader | kKeyAutomatic, 0, d->staff, true));
    d->bitmap = create_bitmap_for_rect(ClassicRect{0, 0, 420, 200}, false);
    if (d->header == nullptr || !d->bitmap)
        return nullptr;
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Desk* desk = make_desk();
    if (desk == nullptr)
        std::abort();
    if (size != size_t(kScoreBlockBytes))
        return 0;
    std::memcpy(desk->block, data, kScoreBlockBytes);
    check(get_score_block(0) == desk->block);
    PageHeaderSymbol* header = desk->header;
    header->flags = uint16_t(header->flags & ~kSymbol8000);

    // The lines: the non-empty texts in order, each within its field.
    const ScoreSettingsBlock& block = *score_settings_of(desk->block);
    HeaderLine lines[kHeaderTexts];
    const int16_t n = current_header_lines(lines);
    int16_t filled = 0;
    for (int t = 1; t <= kHeaderTexts; ++t) {
        char text[32];
        const size_t length = std::strlen(header_text(block, t, text));
        check(length <= (t == 6 ? 25u : 31u));
        if (length == 0)
            continue;
        check(filled < n && std::strcmp(lines[filled].text, text) == 0);
        check(lines[filled].right == (t > 3));
        ++filled;
    }
    check(filled == n);

    begin_bitmap_drawing(desk->bitmap);
    select_staff_context(desk->staff);
    ClassicRect own{}, placed{}, flat{};
    check(pageHeaderDescriptor.measure(&own, header, kBoxOwn) == 2);
    check(own.left == 0 && own.top == 0 && own.bottom > own.top && own.right == kPageWidth);
    check((header->flags & kSymbol8000) != 0);
    check(pageHeaderDescriptor.measure(&placed, header, kBoxPlaced) == 2);
    check(placed.left == desk->window.pageRect.left - 16 * desk->staff->xOrigin);
    check(placed.top == desk->window.pageRect.top + kHeaderTopGap - 16 * desk->staff->yOrigin);
    check(placed.bottom - placed.top == own.bottom - own.top);
    check(pageHeaderDescriptor.measure(&flat, header, 2) == 2);
    check(flat.left == 0 && flat.top == 0 && flat.right == 0 && flat.bottom == 0);
    ClassicRect out[kMaxOutlineRects]{};
    const int16_t rects = pageHeaderDescriptor.outline(&placed, header, out);
    check(rects == n || rects == 1);    // one rectangle when every line is empty
    pageHeaderDescriptor.draw(&placed, header);
    release_staff_context();
    end_bitmap_drawing();
    return 0;
}
