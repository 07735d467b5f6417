#pragma once
// The audio system of a fuzz target: made once over the memory registry with the engine
// closed, warnings and texts silent, and no real-time extension (the transport a change holds
// is none).

#include "audio/audio_open.h"
#include "audio/audio_system.h"
#include "audio/audio_system_links.h"
#include "platform/registry/registry.h"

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
