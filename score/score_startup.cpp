#include "score/score_startup.h"

#include "editors/midi_track_class.h"
#include "score/score_handler.h"
#include "score/score_symbols.h"
#include "score/score_window.h"
#include "shell/start/pending_services.h"

void load_score_editor() { init_symbol_pools(); }

void free_score_editor()
{
    // The pools live while a score window is open; none is open at shut-down any more.
    if (openScoreWindowCount == 0)
        free_symbol_pools();
}

void install_score_editor()
{
    score_entries.load_resources = load_score_editor;
    score_entries.free_resources = free_score_editor;
    midi_class_links.score_editor = score_window_handler;
}
