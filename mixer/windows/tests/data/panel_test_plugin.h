#pragma once
// The control block of the effect windows' test plug-in (panel_test_plugin.cpp): how every
// instance of a loaded library answers, set by the tests through its panel_test_control. An
// instance's parameter and program counts come from the environment variables
// PANEL_TEST_PARAMETERS and PANEL_TEST_PROGRAMS (3 and 4 without them), so that they hold
// before the host has loaded the library.

#include <cstdint>

struct PanelPluginControl {
    int32_t failName = 0;          // the program-name call answers -1 and writes nothing
    int32_t textLength = 0;        // above 0: every parameter text is that many 'W's
    int32_t giveRect = 1;          // the editor answers a rectangle (2: stores it, answers 0)
    int16_t rect[4] = {0, 0, 200, 300};   // top, left, bottom, right
    int32_t editorOpens = 0;
    int32_t editorCloses = 0;
    int32_t instances = 0;
};
