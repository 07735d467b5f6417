#pragma once
// The audio system of a fuzz target: made once over the memory registry with the engine
// closed, warnings and texts silent, and no real-time extension (the transport a change holds
// is none).

#include <cstdint>
#include <string>

#include "audio/system/audio_open.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/system/host_busses.h"
#include "platform/registry/registry.h"
#include "shell/dialogs/question_boxes.h"

inline void make_closed_audio_system(const char* text)
{
    plat::reg::use_memory_store();
    audio_allowed = false;
    static const char* shown;
    shown = text;
    audio_system_links.show_warning = [](const char*) {};
    audio_system_links.audio_text = [](int32_t) { return shown; };
    audio_system_links.midi_stop = [] {};
    audio_system_links.midi_continue = [] {};
    audio_system_links.midi_running = [] { return false; };
    new AAudioSystem();
}

// The closed audio system with its host busses, made once; the question a stored record of
// another driver asks is answered with *answer at the time it is asked.
inline void make_closed_host_busses(const int16_t* answer)
{
    static bool made = false;
    if (made) return;
    made = true;
    make_closed_audio_system("");
    static const int16_t* given;
    given = answer;
    set_question_responder([](int16_t, const std::string&, const std::string(&)[3]) { return *given; });
    make_host_busses();
}
