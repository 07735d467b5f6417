#pragma once
// The driver core's side of the port tests that the test dialogs start: the buffer-size
// detection of one port (synchronous, on the caller's thread) and the sync measurement of one
// port (started and finished on the dialog's thread, stepped by the buffer-switch thread).
// At most one sync measurement runs at a time. Failures go to the user through the error
// dialogs; the callers see 0 or -1.

#include <cstdint>

#include "drivers/common/port_settings.h"

class DriverCore;
class LanguageTexts;
class PortTestDisplay;

inline constexpr uint32_t kSyncTestNotifyMessage = 1025;
inline constexpr uint32_t kPortTestEscapeReason = 0x702;

// 0 when a size was found and written into the record's entry of `rate`, -1 otherwise.
int32_t detectPortBufferSize(DriverCore& core, LanguageTexts& texts, uint32_t owner, WavePortSettings& port,
                             int32_t rate, PortTestDisplay* display = nullptr);
// 0 when the measurement runs; -1 when it could not start or one runs already. positionMode:
// 0 sample position, 1 DMA block.
int32_t startSyncTest(DriverCore& core, LanguageTexts& texts, uint32_t notifyWindow, uint32_t notifyMessage,
                      int32_t positionMode, WavePortSettings& port, int32_t seconds, int32_t rate,
                      PortTestDisplay* display = nullptr);
// Judges a measurement that ran and shows the verdict; always 0.
int32_t finishSyncTest(DriverCore& core, LanguageTexts& texts, uint32_t window);
// The buffer-switch thread's step while measuring.
void syncTestStep(DriverCore& core);
// Whether a sync measurement exists now.
bool syncTestRunning();
