// Feeds bytes as a song's click settings (24 bytes) and synchronisation record (22 bytes), as
// the song file hands them over raw, then applies both to the real-time extension and opens
// the synchronisation dialog's items over them. Whatever the bytes, the frame type handed on
// stays in 0..5 and the time-code offset is not negative; crashes, leaks and hangs are not
// fine either.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "framework/ui/windows/classic_window.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/records.h"
#include "realtime/keld32/time_record.h"
#include "shell/dialogs/click_settings.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/dialogs/sync_setup.h"
#include "song/files/song_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One client of the extension for the run: its time record is set up by the first.
    static MemClient client{};
    static const bool ready = [] {
        std::strcpy(client.name, "FUZZ");
        return MEM(0, &client) > 0;
    }();
    if (!ready)
        return 0;
    reset_song_settings();
    const size_t click = size < size_t(kClickSettingsBytes) ? size : size_t(kClickSettingsBytes);
    std::memcpy(song_settings.click, data, click);
    const size_t sync = size - click < size_t(kSyncRecordBytes) ? size - click : size_t(kSyncRecordBytes);
    std::memcpy(song_settings.sync, data + click, sync);
    apply_click_settings();
    apply_sync_setup();
    apply_sync_sources(1);
    apply_sync_sources(0);
    const TmTimeRecord& t = time_record();
    if (t.frameType < 0 || t.frameType > 5 || sync_setup_record().frame_type > 5 || t.timecodeOffset < 0)
        std::abort();
    DialogItem items[kSyncSetupItems];
    fill_sync_setup_items(items);
    ChildWindow window{};
    window.items = items;
    window.itemCount = kSyncSetupItems;
    sync_setup_open(&window);
    if (get_value(&window, 30) < 1 || get_value(&window, 30) > 6)
        std::abort();
    TM(1);
    TM(28, 0, 0, 0);
    TM(29, 0, 0, 0);
    TM(30, 0u, 0u);
    return 0;
}
