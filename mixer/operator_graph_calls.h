#pragma once
// What the operator graph asks of the engine and of the program around it. The engine entries
// are the SM_* calls (tests put fakes in their place); the program entries are the mixer
// device, the message box and the effect windows, which the graph reaches up to, so each is a
// stand-in (its comment says what it does) until the program fills it at start-up.

#include <cstdint>

#include "engine/api/orbdll.h"

class ANEffect;
class CmObject;

struct OperatorGraphCalls {
    // The engine.
    float* (*SM_getSendBuffer)(int32_t send) = ::SM_getSendBuffer;
    float* (*SM_getMasterBuffer)(int32_t index) = ::SM_getMasterBuffer;
    int32_t (*SM_processSubmixer)(int32_t first, int32_t last, int32_t frames) = ::SM_processSubmixer;
    int32_t (*SM_getSampleRates)(uint32_t* current) = ::SM_getSampleRates;
    int32_t (*SM_getBlockSize)() = ::SM_getBlockSize;
    void (*SM_setParam)(int32_t target, int16_t kind, intptr_t value, int32_t value2, int32_t sub) = ::SM_setParam;
    void (*SM_setExternalProcess)(SmHostProcedure procedure) = ::SM_setExternalProcess;
    float* (*SM_getSubmixerChannelBus)(int32_t index) = ::SM_getSubmixerChannelBus;
    int32_t (*SM_setSubMixerChannelAccessed)(int32_t index) = ::SM_setSubMixerChannelAccessed;

    // The program (stand-ins: nothing shown, nothing opened, no channel to move).
    void (*show_program_message)(const char* text) = [](const char*) {};
    // The mixer device's channel at a mixer position (group channels start at 32).
    void (*insert_mixer_channel)(int32_t position) = [](int32_t) {};
    void (*remove_mixer_channel)(int32_t position) = [](int32_t) {};
    void (*refresh_mixer_channel)(int32_t position) = [](int32_t) {};
    void (*mixer_command)(int32_t command) = [](int32_t) {};
    // An effect editor window for a plug-in with its own editor: the window, or null.
    CmObject* (*open_effect_editor)(ANEffect* effect, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                    const char* title) = [](ANEffect*, int32_t, int32_t, int32_t, int32_t, const char*) {
        return static_cast<CmObject*>(nullptr);
    };
    void (*activate_window)(CmObject* window) = [](CmObject*) {};
    // The open operator window is redrawn.
    void (*redraw_operator_window)() = [] {};
};

extern OperatorGraphCalls operator_graph_calls;
void reset_operator_graph_calls();
