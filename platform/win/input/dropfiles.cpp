/*
 * Carries files dropped from the host to a window and answers its questions about them.
 * drop_host_files finds the accepting window, stores a record under a new number and posts that
 * number; the receiver queries it and ends with drop_finish, which removes the record. The table
 * of records is shared between threads under its own mutex, and queries work on a copy taken
 * inside the lock.
 */
#include "platform/win/input/dropfiles.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/paths.h"
#include "platform/win/codes.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"

namespace plat::win {

namespace {

struct Drop {
    std::vector<std::string> files;  // Windows paths, CP1252
    Point client;
    bool in_client = false;
};

struct Drops {
    std::mutex mutex;
    std::map<uint32_t, Drop> live;
    uint32_t next = 1;
};

Drops& drops() {
    // Never deleted, so the table still exists for calls made while static objects are being
    // destroyed at exit.
    static Drops* const d = new Drops();
    return *d;
}

// A copy of the drop, false for a bad handle.
bool find_drop(uintptr_t handle, Drop* out) {
    // Without this test the cast below would cut a wider value down to another drop's number:
    // 0x100000001 would find drop 1.
    if (handle > 0xFFFFFFFFu) return false;
    Drops& d = drops();
    std::lock_guard<std::mutex> lock(d.mutex);
    const auto it = d.live.find(static_cast<uint32_t>(handle));
    if (it == d.live.end()) return false;
    *out = it->second;
    return true;
}

}  // namespace

void drag_accept_files(WinId win, bool accept) {
    const auto ex = static_cast<uint32_t>(window_long(win, Gwl::ExStyle));
    const uint32_t want = accept ? ex | ExStyle::AcceptFiles : ex & ~ExStyle::AcceptFiles;
    if (want != ex) set_window_long(win, Gwl::ExStyle, static_cast<intptr_t>(want));
}

WinId drop_host_files(Point screen, const std::vector<std::string>& host_paths) {
    WinId target = window_from_point(screen);
    // Climbs until a window accepts files; reaching the desktop or running out of parents means
    // nobody takes the drop.
    while (target && target != desktop_window() && !(window_ex_style(target) & ExStyle::AcceptFiles))
        target = ancestor(target, Ga::Parent);
    if (!target || target == desktop_window()) return {};
    Drop drop;
    for (const std::string& host : host_paths)
        if (std::optional<std::string> path = fs::host_to_windows(host)) drop.files.push_back(std::move(*path));
    if (drop.files.empty()) return {};
    drop.client = screen_to_client(target, screen);
    drop.in_client = client_rect(target).contains(drop.client);
    uint32_t handle = 0;
    {
        Drops& d = drops();
        std::lock_guard<std::mutex> lock(d.mutex);
        handle = d.next;
        // Numbers wrap from 0xFFFFFFFF to 1, so 0 is never handed out.
        d.next = d.next == 0xFFFFFFFFu ? 1 : d.next + 1;
        // Stored before the post, because the receiver may run on another thread and query the
        // handle at once.
        d.live[handle] = std::move(drop);
    }
    if (!post_message(target, Msg::DropFiles, handle, 0)) {
        // With no message on its way nobody would finish this drop, so it is freed here.
        drop_finish(handle);
        return {};
    }
    return target;
}

uint32_t drop_query_file(uintptr_t drop, uint32_t index, char* buffer, uint32_t size) {
    Drop d;
    if (!find_drop(drop, &d)) return 0;
    if (index == kDropQueryCount) return static_cast<uint32_t>(d.files.size());
    if (index >= d.files.size()) return 0;
    const std::string& name = d.files[index];
    if (buffer && size > 0) {
        // One byte is kept for the zero: a name of 8 characters in a buffer of 5 is cut to 4, and
        // 4 is answered.
        const size_t n = std::min<size_t>(name.size(), size - 1);
        std::memcpy(buffer, name.data(), n);
        buffer[n] = '\0';
        return static_cast<uint32_t>(n);
    }
    return static_cast<uint32_t>(name.size());
}

bool drop_query_point(uintptr_t drop, Point* client) {
    Drop d;
    const bool found = find_drop(drop, &d);
    if (client) *client = found ? d.client : Point{};
    return found && d.in_client;
}

void drop_finish(uintptr_t drop) {
    if (drop > 0xFFFFFFFFu) return;
    Drops& d = drops();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.live.erase(static_cast<uint32_t>(drop));
}

}  // namespace plat::win
