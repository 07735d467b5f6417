// The arrangement window: view records, lifecycle, the deferred redraw.

#include "editors/arrangement_window.h"

uint8_t arrangementRedrawFlags = 0;
int16_t pendingInspectorRow = -1;
ArrangementView* activeView = nullptr;
int32_t currentQuantiseTicks = 96;
