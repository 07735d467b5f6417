#include "editors/value_popups.h"

#include "shell/commands/menus.h"
#include "shell/dialogs/snap_grid.h"

int16_t quantise_popup(int16_t x, int16_t y)
{
    const char* entries[kSnapEntries];
    for (int16_t k = 0; k < kSnapEntries; ++k)
        entries[k] = snap_name(k);
    popup_settings.columns = 3;
    const int16_t item = popup_menu(entries, kSnapEntries, x, y);
    if (item < 1 || item > kSnapEntries)
        return -1;
    // the first two "off" entries both mean a quantise of one tick
    return item == 1 ? int16_t{1} : int16_t(item - 1);
}
