// Feeds bytes as a song's click settings (24 bytes), synchronisation record (22 bytes) and
// General MIDI mixer settings ("GM10", 101 bytes), as the song file hands them over raw, then
// applies them (the click and sync records to the real-time extension, the mixer settings sent
// as after a read) and opens the synchronisation and mixer dialogs' items over them. Whatever
// the bytes, the frame type handed on stays in 0..5, the time-code offset is not negative, no
// channel message carries a data byte above 127 and every mixer item shows a value of its
// range or list; crashes, leaks and hangs are not fine either.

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
#include "shell/dialogs/gm_mixer.h"
#include "shell/dialogs/sync_setup.h"
#include "song/files/song_file.h"
#include "song/model/gm_setup.h"
#include "song/model/records.h"

namespace {

// A channel message of the mixer: a program change (second byte 0xFF, not sent) or a controller.
int16_t check_channel_message(EventNode* node)
{
    const bool program = (node->status & 0xF0) == 0xC0;
    if (!program && (node->status & 0xF0) != 0xB0)
        std::abort();
    if (node->data1 > 127 || (program ? node->data2 != 0xFF : node->data2 > 127))
        std::abort();
    return 1;
}

// Every mixer item within its range: lists within their entries, levels and fields 0..127.
void check_mixer_items(const DialogItem* items)
{
    for (int i = 0; i < kGmMixerItems; ++i) {
        const DialogItem& item = items[i];
        if (item.data == 0 || item.data == -1)
            continue;
        switch (item.type) {
        case kItemFader: case kItemKnob: {
            const auto* level = reinterpret_cast<const ItemLevelRecord*>(item.data);
            if (level->value < 0 || level->value > 127 || level->previous < 0 || level->previous > 127)
                std::abort();
            break;
        }
        case kItemValueRight: {
            const auto* value = reinterpret_cast<const ItemValueRecord*>(item.data);
            if (value->value < 0 || value->value > 127)
                std::abort();
            break;
        }
        case kItemPlainList: case kItemPlainListLeft: case kItemListRight: {
            const auto* list = reinterpret_cast<const ItemListRecord*>(item.data);
            if (list->selection < 0 || (list->count > 0 && list->selection > list->count))
                std::abort();
            break;
        }
        default: break;
        }
    }
}

}  // namespace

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
    gm_setup_record = initial_gm_setup();
    const size_t rest = size - click - sync;
    if (rest > 0)
        std::memcpy(&gm_setup_record, data + click + sync, rest < sizeof gm_setup_record ? rest : sizeof gm_setup_record);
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

    gm_mixer_links().play_single_event = check_channel_message;
    send_gm_mixer_settings();
    static DialogItem mixer_items[kGmMixerItems];
    fill_gm_mixer_items(mixer_items);
    ChildWindow mixer{};
    mixer.items = mixer_items;
    mixer.itemCount = kGmMixerItems;
    gm_mixer_handler(&mixer, 0);
    check_mixer_items(mixer_items);
    gm_mixer_handler(&mixer, 1);
    TM(1);
    TM(28, 0, 0, 0);
    TM(29, 0, 0, 0);
    TM(30, 0u, 0u);
    return 0;
}
