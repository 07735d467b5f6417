#pragma once
// Files dropped on the desktop from the host: the drop handle that WM_DROPFILES carries in
// wParam, and the queries a window makes of it.
//
// A drop goes to the window under the drop point that accepts files (ExStyle::AcceptFiles),
// or else to its nearest ancestor that does; nobody gets it when none does. The handle holds
// the Windows paths of the files and the point in the client coordinates of that window, and
// lives until drop_finish (a handle once finished, or never made, names no drop).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace plat::win {

inline constexpr uint32_t kDropQueryCount = 0xFFFFFFFFu;  // index that asks for the number of files

// Sets or clears ExStyle::AcceptFiles.
void drag_accept_files(WinId win, bool accept);

// Posts WM_DROPFILES for host files (absolute host paths, UTF-8) dropped at a screen point;
// files no drive maps are left out. Answers the window that got the drop, null when no
// window accepts it there or no file is left.
WinId drop_host_files(Point screen, const std::vector<std::string>& host_paths);

// index kDropQueryCount: the number of files. Otherwise, with a buffer of size bytes (the
// terminating zero included): file `index` copied into it, cut to fit, answering the characters
// copied; without a buffer (or size 0): the length of its name. 0 for a bad handle or index.
uint32_t drop_query_file(uintptr_t drop, uint32_t index, char* buffer, uint32_t size);
// The drop point in the client coordinates of the window that got the drop; true when it
// lies in the client area. False, with (0, 0), for a bad handle.
bool drop_query_point(uintptr_t drop, Point* client);
// Frees the drop.
void drop_finish(uintptr_t drop);

}  // namespace plat::win
