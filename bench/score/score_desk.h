#pragma once
// The score benchmarks' desk: a headless frame with the music font beside the program, the
// part editors and the score started on a new arrangement 0; a score window opened over edit
// slots and laid out at 1024 x 768; and all of it undone again.

#include <cstdint>
#include <cstdio>

#include "../part_editor/headless_frame.h"
#include "editors/parteditor/editor_tables.h"
#include "editors/parteditor/part_editor.h"
#include "editors/track_classes.h"
#include "platform/gfx/font.h"
#include "platform/win/host/headless.h"
#include "platform/win/win.h"
#include "platform/win/windows/window.h"
#include "score/score_handler.h"
#include "score/score_startup.h"
#include "score/score_window.h"
#include "services/memory.h"
#include "shell/start/shell_state.h"
#include "shell/start/system_services.h"
#include "shell/windows/child_windows.h"
#include "song/files/arrangement_section.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/record_pool.h"

namespace lumisel::bench {

// False when the frame or the music font cannot be had (said on stderr for the font).
inline bool start_score_desk()
{
    if (!start_headless_frame())
        return false;
    if (!plat::gfx::font_add_file(LUMISEL_BIN_DIR "/Lumora.otf")) {
        std::fprintf(stderr, "no music font beside the program\n");
        return false;
    }
    init_block_manager();
    register_builtin_track_classes();
    init_part_editors();
    score_startup();
    new_arrangement(0);
    current_arrangement = 0;
    return true;
}

// A score window over the edit slots of the mask, laid out at 1024 x 768; null when refused.
inline ChildWindow* open_score_desk(uint32_t mask)
{
    int16_t args[16] = {};
    for (int i = 0; i < 11; ++i)
        args[i] = -1;
    args[12] = int16_t(mask & 0xFFFF);
    args[13] = int16_t(mask >> 16);
    ChildWindow* window = create_child_window(score_window_handler, 0xAF, kScoreEditorKind, args, ChildWindow::kDocument);
    if (window == nullptr)
        return nullptr;
    plat::win::move_window(window->window, 0, 0, 1024, 768, true);
    plat::win::pump_until_idle();
    return window;
}

// Closes the window (dropping its edits) and undoes what start_score_desk did.
inline void close_score_desk(ChildWindow* window)
{
    if (window != nullptr)
        close_document_window(window, kScoreCloseDrop);
    if (arrangement_table.heads[0] != nullptr)
        delete_arrangement(0);
    score_shutdown();
    done_part_editors();
    free_track_class_icons();
    free_song_memory();
    unregister_window_classes();
    plat::win::reset_desktop();
}

}  // namespace lumisel::bench
