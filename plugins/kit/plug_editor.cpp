/*
 * Gives editors default answers and runs posted updates from idle.
 */
#include "plugins/kit/plug_editor.h"

int32_t PlugEditor::getRect(PlugEditorRect** rect) {
    *rect = nullptr;
    return 0;
}

int32_t PlugEditor::open(void* parentWindow) {
    systemWindow = parentWindow;
    return 0;
}

void PlugEditor::idle() {
    // Clearing the flag before update keeps a request posted meanwhile for the next idle.
    if (updateFlag.exchange(0, std::memory_order_relaxed)) update();
}
