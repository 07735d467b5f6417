/*
 * Asks for a repeat count and an option and passes them to repeat_selected_parts. Opening the
 * dialog limits the count by the tick span of the selection, closing it stores both items, and the
 * repeat runs only for answer 1. The view reaches the open callback through g_view, which is set
 * only while the dialog runs.
 */
#include "editors/arrangement/repeat_dialog.h"

#include <algorithm>
#include "editors/arrangement/arrangement_edits.h"
#include "editors/arrangement_selection.h"
#include "editors/arrangement_view.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"

namespace {

constexpr int16_t kCountItem = 15;
constexpr int16_t kOptionItem = 20;
constexpr int32_t kLargestSpanProduct = 15360000;
constexpr int32_t kLargestCount = 32767;

ArrangementView* g_view = nullptr;
ItemValueRecord g_count{1, 5, 1, kLargestCount, nullptr, nullptr};
// Static, so that the count and the option keep their last values.
DialogItem g_items[] = {
    {1, kItemPushButton, item_number(4099), kItemUp | kItemDefault, 0},
    {2, kItemPushButton, item_number(4243), kItemUp, 0},
    {10, kItemGroup, nullptr, kItemUp, 0},
    {kCountItem, kItemValueRight, item_number(4298), kItemUp, reinterpret_cast<intptr_t>(&g_count)},
    {kOptionItem, kItemCheckBox, item_number(4299), kItemUp, 0},
    {9999, kItemPushButton, item_number(4738), kItemUp, 0},
};
int16_t g_chosen_count = 1;
int16_t g_chosen_option = 0;

int16_t repeat_open(ChildWindow* window)
{
    int16_t count = 0, low = 0, high = 0;
    // Starting from 0 and 0, bounds that are not filled in give a span of 0 and so the full
    // maximum.
    int32_t start = 0, end = 0;
    get_selection_bounds(g_view->slot, &count, &start, &end, &low, &high);
    set_item_maximum(window, kCountItem, repeat_count_maximum(end - start));
    return 1;
}

int16_t repeat_item(ChildWindow* window, int16_t id)
{
    if (id == kOptionItem)
        ToggleButton(window, id);
    return 1;
}

void repeat_close(ChildWindow* window)
{
    g_chosen_count = get_value(window, kCountItem);
    g_chosen_option = get_value(window, kOptionItem);
}

}  // namespace

int32_t repeat_count_maximum(int32_t span)
{
    // Also keeps the division below from dividing by zero. A span of 1536 allows 10000 repeats,
    // 384 gives 40000 and is cut to 32767, and 20000000 gives 0 and is raised to 1.
    if (span <= 0)
        return kLargestCount;
    // A span beyond the product still allows one repeat.
    return std::clamp(kLargestSpanProduct / span, int32_t(1), kLargestCount);
}

void repeat_parts_dialog(ArrangementView* view)
{
    if (view == nullptr)
        return;
    g_view = view;
    const int16_t answer = run_dialog(kRepeatPartsDialog, g_items, int16_t(std::size(g_items)), repeat_open,
                                      repeat_close, repeat_item, nullptr, nullptr);
    g_view = nullptr;
    if (answer == 1)
        repeat_selected_parts(view, g_chosen_count, g_chosen_option);
}
