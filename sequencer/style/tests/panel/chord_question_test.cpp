// The question before notes are fitted to a chord list, with the program's English texts: the
// button that reads "Yes" lets the notes follow the chords, the one that reads "No" only
// snaps them to the scale.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/core/locks.h"
#include "platform/base/paths.h"
#include "sequencer/style/chord_track_edits.h"
#include "sequencer/style/harmony.h"
#include "sequencer/style/style_state.h"
#include "services/files.h"
#include "shell/commands/file_menu.h"
#include "shell/start/texts.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"
#include "song/model/record_pool.h"

namespace chord_question_test {

std::string g_wanted;
std::vector<std::string> g_buttons;

class ChordQuestion : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string folder = *plat::fs::host_to_windows(LUMISEL_BIN_DIR);
        if (folder.back() != '\\') folder += '\\';
        set_program_file_name((folder + "lumisel").c_str());
        ASSERT_EQ(load_language_module(), 1);
        install_song_file_shell(true);
        reset_style_state();
        chord_track_links = ChordTrackLinks{};
        out_of_memory = 0;
        init_block_manager();
        g_buttons.clear();
        // Presses the button that reads the wanted text (0, no button, when none does).
        set_question_handler([](const char*, const char* first, const char* second, const char* third) {
            int32_t pressed = 0, index = 1;
            for (const char* b : {first, second, third}) {
                if (b == nullptr) break;
                g_buttons.emplace_back(b);
                if (g_wanted == b) pressed = index;
                ++index;
            }
            return pressed;
        });
    }
    void TearDown() override
    {
        set_question_handler(nullptr);
        chord_track_links = ChordTrackLinks{};
        free_song_memory();
        out_of_memory = 0;
        reset_style_state();
        install_song_file_shell(false);
        release_language_texts();
        set_program_file_name(nullptr);
    }
    static int16_t new_slot()
    {
        int16_t slot = 32;
        EXPECT_NE(alloc_edit_slot(&slot), nullptr);
        return slot;
    }
    static EventNode* add(int16_t slot, int32_t position, uint8_t status, uint8_t data1, uint8_t data2,
                          uint16_t length = 0)
    {
        EventNode* n = new_event_node();
        *n = EventNode{};
        n->position = position;
        n->status = status;
        n->data1 = data1;
        n->data2 = data2;
        if (length != 0) {
            n->flags = kNodeHasLength;
            n->length = length;
        }
        insert_node_before(get_list_tail(slot), n);
        return n;
    }
};

TEST_F(ChordQuestion, TheYesButtonFollowsTheChordsAndTheNoButtonOnlySnaps)
{
    struct Case {
        const char* pressed;
        int key;   // B over G major in C pentatonic
    };
    // Following, B moves up with the chord's root (F#) onto G; else it only snaps to A.
    for (const Case c : {Case{"Yes", 79}, Case{"No", 69}}) {
        const int16_t slot = new_slot(), chords = new_slot();
        set_slot_range_start(*get_edit_list(chords), 0);
        set_slot_range_end(*get_edit_list(chords), 1536);
        set_slot_range_start(*get_edit_list(slot), 0);
        add(chords, 0, kScaleEvent, 4, 12);   // C pentatonic
        EventNode* chord = add(chords, 0, 0x80, 67, 0);   // G major: the mask in the next node's length
        chord->flags |= kNodeContinues;
        add(chords, 0, 0, 0, 0)->length = static_cast<uint16_t>((kChordMajor & ~1) << 3);
        EventNode* note = add(slot, 100, 0x90, 71, 100, 100);
        note->flags |= kNodeSelected;
        g_wanted = c.pressed;
        g_buttons.clear();
        ASSERT_EQ(harmonize_to_chord_track(slot, 0, chords), 1);
        EXPECT_EQ(g_buttons, (std::vector<std::string>{"No", "Yes"}));
        EXPECT_EQ(note->data1, c.key) << c.pressed;
        free_edit_slot(slot);
        free_edit_slot(chords);
    }
}

}  // namespace chord_question_test
