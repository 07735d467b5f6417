#pragma once
// The tempo-track editor's windows over the shell's frame: arrangement 0 current with a fresh
// tempo map, a still transport, warnings recorded, and a song without editor settings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include "editors/tempo/mastertrack_window.h"
#include "editors/tests/arrangement_fixture.h"
#include "platform/win/host/headless.h"
#include "sequencer/transport.h"
#include "shell/start/pending_services.h"
#include "song/model/arrangements.h"
#include "song/model/master_track.h"
#include "song/time/bar_position.h"

namespace arrtest {

// The pointer the tools poll: one point of the path per poll, held until the path ends.
struct PointerPath {
    static inline std::vector<std::pair<int16_t, int16_t>> points;
    static inline size_t at = 0;
    static int16_t held()
    {
        if (at + 1 >= points.size()) return 0;
        ++at;
        return 1;
    }
    static void position(int16_t* x, int16_t* y)
    {
        *x = points.empty() ? 0 : points[at].first;
        *y = points.empty() ? 0 : points[at].second;
    }
};

class MastertrackWindowsTest : public ArrangementWindowTest {
protected:
    static inline std::vector<std::string> warnings;
    void SetUp() override
    {
        ArrangementWindowTest::SetUp();
        kept_block = live_transport_block();
        live_transport_block() = TransportBlock{};
        close_without_question = 1;
        reset_song_time();
        master_track_switch = 1;
        ASSERT_EQ(new_arrangement(0), 1);
        current_arrangement = 0;
        create_tempo_track_edit();
        reset_mastertrack_link();
        warnings.clear();
        mastertrack_link.warn = [](const char* text) { warnings.emplace_back(text); };
        mastertrack_state = MastertrackState{};
        install_mastertrack_block();
        mastertrack_settings = MastertrackSettings{};  // not '*': a song without settings
    }
    void TearDown() override
    {
        while (document_windows != nullptr)
            if (close_document_window(document_windows, kCloseClose) == 0) break;
        destroy_tempo_track_edit();
        reset_tempo_track_link();
        reset_mastertrack_link();
        close_without_question = 0;
        live_transport_block() = kept_block;
        reset_song_time();
        ArrangementWindowTest::TearDown();
    }
    // The graphic form open, the names of its undo steps recorded.
    void open_graphic()
    {
        undo_texts.clear();
        window = mastertrack_open_window(0, 1);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(plat::win::pump_until_idle());
        mastertrack_link.set_undo_text = [](const char* text, int16_t) { undo_texts.emplace_back(text); };
    }
    static std::vector<int32_t> map_tempo_positions()
    {
        std::vector<int32_t> out;
        for (const TempoMapRecord* r = current_tempo_map(); r != nullptr && !is_end_record(r); r = next_record(r))
            if (r->kind == kMapTempo) out.push_back(r->position);
        return out;
    }
    static inline std::vector<std::string> undo_texts;
    ChildWindow* window = nullptr;
    TransportBlock kept_block{};
};


}  // namespace arrtest
