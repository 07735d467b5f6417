#pragma once
// Arrangement 0 shared: the association list, the synchronisation and the edit commands
// installed, and a test sharing module of the test's choice behind window key 9. Tear-down
// empties the list and puts every link back.

#include "editors/arrangement/arrangement_edits.h"
#include "editors/arrangement/arrangement_undo.h"
#include "editors/arrangement/shared_sync.h"
#include "editors/tests/command_fixture.h"
#include "shell/commands/clipboards.h"

class SharingTest : public ArrangementView0 {
protected:
    void SetUp() override
    {
        ArrangementView0::SetUp();
        install_arrangement_undo_links();
        install_arrangement_edit_links();
        install_association_links();
        install_sharing_links();
        list = association_list;
        list->shared_arrangement = 0;
    }
    void TearDown() override
    {
        clip_clear(0);
        drop_association_references(list);
        clear_association_lists(list);
        list->shared_arrangement = kNoSharedArrangement;
        list->local_owner = -5;
        list->master_owner = 0;
        list->announced_tempo = 0;
        list->connection_id = 0;
        clip_register(0, 0, nullptr, nullptr, nullptr);
        reset_sharing_module_link();
        reset_sharing_file_link();
        sharing_audio_link = SharingAudioLink{};
        ArrangementView0::TearDown();
    }
    // The module's message function handed out through the module call.
    static void use_module(SharingMessageFunction f)
    {
        static SharingMessageFunction chosen;
        chosen = f;
        sharing_module_link.module_call = [](int16_t key, int16_t command, void* pointer) -> int16_t {
            if (key != kSharingWindowKey || command != -1)
                return 0;
            *static_cast<SharingMessageFunction*>(pointer) = chosen;
            return 1;
        };
    }
    lum_drg_association_list* list = nullptr;
};
