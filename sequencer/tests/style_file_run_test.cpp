// A style made the way a musician makes one: a MIDI file (tests/data/style_pattern.mid, one
// bar of C quarter notes, written by scripts/tests/make_style_pattern.py) imported, saved as
// an arrangement file, loaded into a style slot and played on the virtual clock against the
// chords held on the input: C major, then F major, whose notes the pattern takes from the
// chord grid step after the change.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/base/paths.h"
#include "sequencer/midi_input.h"
#include "sequencer/midi_output.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/engine_steps.h"
#include "sequencer/style/style_files.h"
#include "sequencer/style/style_parts.h"
#include "sequencer/style/style_player.h"
#include "sequencer/style/style_song_section.h"
#include "sequencer/style/style_state.h"
#include "sequencer/style/style_tick.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/tests/style_run_support.h"
#include "sequencer/thru_block.h"
#include "sequencer/transport.h"
#include "shell/start/shell_state.h"
#include "song/files/file_stream.h"
#include "song/files/midi_import.h"
#include "song/files/part_files.h"
#include "song/model/arrangements.h"
#include "song/model/records.h"
#include "../../song/tests/song_fixture.h"

namespace style_file_run_test {

using namespace seq_test;

constexpr int16_t kImportSlot = 1;
constexpr int16_t kStyleSlot = 17;

using namespace style_run_support;

class StyleFileRun : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        reset_style_state();
        reset_midi_import_link();
        set_song_file_shell(quiet_song_file_shell());
        midi_send_function.store(capture);
        glbtm->prerollMs = 0;
        const char* tmp = std::getenv("TMPDIR");
        arr_host_ = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/lumisel-style-run-" +
                    std::to_string(getpid()) + ".arr";
        heard().clear();
    }
    void TearDown() override
    {
        TM(1);
        run_ms(5);
        TM(3, 0);   // the locate lets the style players go
        run_ms(2);
        current_arrangement = -1;
        TM(3, 0);
        run_ms(2);
        arrangement_table.heads[0] = nullptr;
        for (int16_t slot : {kImportSlot, kStyleSlot})
            if (arrangement_table.heads[slot] != nullptr) delete_arrangement(slot);
        std::memset(style_file_paths, 0, sizeof style_file_paths);
        std::filesystem::remove(arr_host_);
        std::memset(input_key_table, 0, 128);
        set_song_file_shell({});
        reset_midi_import_link();
        reset_style_state();
        StartedTest::TearDown();
    }
    std::string arr_host_;
};

TEST_F(StyleFileRun, AnImportedPatternSavedAsArrangementFileFollowsTheChords)
{
    // The MIDI file into a song slot: one track with its one-bar part.
    const auto mid = plat::fs::host_to_windows(LUMISEL_TEST_DATA "/style_pattern.mid");
    ASSERT_TRUE(mid.has_value());
    std::strcpy(song_file_path, mid->c_str());
    ASSERT_EQ(read_midi_file(kImportSlot), 1) << midi_import_error();
    TrackRecord* bass = get_track(0, kImportSlot);
    ASSERT_NE(bass, nullptr);
    ASSERT_NE(bass->part_next, nullptr);
    EXPECT_EQ(bass->part_next->length, 1536) << "the pattern ends on the bar line";
    bass->end_program = 0x01;   // the voice's notes are mapped to the chord

    // Saved as an arrangement file, the song slot let go, the file loaded as a style.
    const auto arr = plat::fs::host_to_windows(arr_host_);
    ASSERT_TRUE(arr.has_value());
    std::strcpy(song_file_path, arr->c_str());
    ASSERT_EQ(write_arrangement_file(kImportSlot), 1);
    delete_arrangement(kImportSlot);
    ASSERT_EQ(load_style_arrangement(kStyleSlot, arr->c_str()), kStyleSlot);

    // The song: a style track whose one voice plays the style's first track.
    Arrangement song;
    TrackRecord style_track = make_track(0, kTrackClassStylePlayer);
    song.link({&style_track});
    ASSERT_NE(add_style_voice(&style_track, 0), nullptr);
    arrangement_table.heads[0] = &song.head;
    current_arrangement = 0;
    switch_style_on(kStyleSlot);

    TM(3, 0);
    run_ms(2);
    hold_keys({48, 52, 55});   // C major
    TM(2);
    run_ms(1300);         // about 1000 ticks at 120 bpm
    hold_keys({45, 48, 53});   // F major, A lowest
    run_ms(2000);         // to about 2500 ticks
    TM(1);
    run_ms(5);
    TM(3, 0);
    run_ms(2);
    current_arrangement = -1;
    TM(3, 0);
    run_ms(2);
    arrangement_table.heads[0] = nullptr;

    // Quarter notes: 0, 384, 768 and 1152 in C; 1536 and on, the next grid step, in F.
    std::vector<int32_t> in_c, in_f;
    for (const Heard& h : heard()) {
        if (h.position < 1530) {
            EXPECT_EQ(h.note, 60) << "C major until the grid step, at " << h.position;
            in_c.push_back(h.position);
        } else {
            EXPECT_EQ(h.note, 65) << "F major from 1536 on, at " << h.position;
            in_f.push_back(h.position);
        }
    }
    EXPECT_GE(in_c.size(), 4u);
    EXPECT_GE(in_f.size(), 3u);
    EXPECT_EQ(chord_state.appliedRootPc, 5);
}

}  // namespace style_file_run_test
