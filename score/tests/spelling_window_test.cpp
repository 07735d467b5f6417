// Pitch spelling on the staves of a score window opened on a song that python3-mido wrote
// (score/tests/data/piano_and_bass.mid, scripts/tests/make_piano_and_bass.py): the piano split
// at middle C and the bass, their columns made from the parts' notes with the list routines
// and spelled in order under each staff's clef and key, and single pitches placed at a tick.

#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include "editors/tests/part_editor_fixture.h"
#include "score/bar_list.h"
#include "score/clef_key_symbols.h"
#include "score/pitch_spelling.h"
#include "score/score_handler.h"
#include "score/score_prefs.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"
#include "tools/songdump/song_dump.h"

namespace arrtest {
namespace {

class SpellingWindowTest : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        init_symbol_pools();
        keptPrefs_ = scorePrefs;
        scorePrefs = builtin_score_prefs();   // mode 2, every chromatic choice a flat
        build_key_table();
        install_dump_shell();
        std::string error;
        ASSERT_TRUE(load_dump_file(LUMISEL_TEST_DATA "/piano_and_bass.mid", error)) << error;
        for (int16_t i = 0; TrackRecord* t = get_track(i, 0); ++i) {
            if (std::string(t->name) == "Piano")
                piano_ = t;
            if (std::string(t->name) == "Bass")
                bass_ = t;
        }
        ASSERT_NE(piano_, nullptr);
        ASSERT_NE(bass_, nullptr);
        piano_->setting_48 = 60;   // split at middle C
    }
    void TearDown() override
    {
        currentScoreWindow = nullptr;
        while (document_windows != nullptr)
            if (close_document_window(document_windows, kScoreCloseDrop) == 0)
                break;
        scorePrefs = keptPrefs_;
        build_key_table();
        PartEditorTest::TearDown();
    }
    // Opens the window on both parts, the piano's track in the key code given.
    ScoreWindow* open(uint8_t keyCode)
    {
        store_staff_key(piano_, 0, keyCode);
        const int16_t p = load_part_for_edit(piano_->part_next);
        const int16_t b = load_part_for_edit(bass_->part_next);
        EXPECT_GE(p, 0);
        EXPECT_GE(b, 0);
        pianoSlot_ = p;
        int16_t args[16] = {p, b, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0,
                            int16_t(((1u << p) | (1u << b)) & 0xFFFF), int16_t(((1u << p) | (1u << b)) >> 16)};
        ChildWindow* w = create_child_window(score_window_handler, 0xAF, kScoreEditorKind, args, ChildWindow::kDocument);
        EXPECT_NE(w, nullptr);
        return w != nullptr ? static_cast<ScoreWindow*>(w->user) : nullptr;
    }
    // The staff's columns from its slot's notes (on a split track above or below the split),
    // and a bar line at each bar of the window.
    static void make_columns(StaffRecord* staff)
    {
        clear_staff_symbols(staff);
        std::map<int32_t, std::vector<EventNode*>> at;
        for (EventNode* e = get_edit_list(staff->track)->next; e != nullptr && e->next != nullptr; e = e->next) {
            if (is_continuation_node(e) || (e->status & 0xF0) != 0x90)
                continue;
            if (staff->splitPoint != 0 && (e->data1 >= staff->splitPoint) != (staff->lineIndex == 0))
                continue;
            at[e->position].push_back(e);
        }
        const ScoreWindow* w = currentScoreWindow;
        for (int32_t tick = w->startTick; tick < w->endTick;) {
            BarInfo bar{};
            bar_of(tick, &bar);
            insert_new_symbol(kSymBarLine, bar.start, staff, true);
            tick = bar.start + std::max<int32_t>(1, bar.length);
        }
        for (auto& [position, events] : at) {
            auto* chord = static_cast<ChordSymbol*>(insert_new_symbol(0xC003, position, staff, true));
            chord->staff = staff;
            int32_t length = 0;
            if (bar_start(position, &length) == position) {
                EXPECT_EQ(symbol_type(chord->prev), kSymBarLine) << "the bar line stands before the bar's first column";
            }
            std::sort(events.begin(), events.end(), [](const EventNode* a, const EventNode* b) { return a->data1 < b->data1; });
            for (EventNode* e : events) {
                auto* note = static_cast<NoteSymbol*>(new_symbol(0xC001));
                note->event = e;
                note->pitch = e->data1;
                link_symbol_sorted(note, staff, position);
            }
        }
    }
    // Spells the staff as the layout does; answers (position, shown accidental) per note.
    static std::vector<std::pair<int, int>> spell(StaffRecord* staff, int32_t from)
    {
        const StaffState state = staff_state_at(staff, from);
        reset_spelling(staff);
        set_key(state.key);
        std::vector<std::pair<int, int>> out;
        for (ScoreSymbol* s = staff->next; s != nullptr && symbol_type(s) != kSymEndMark; s = s->next) {
            if (symbol_type(s) == kSymChord && static_cast<ChordSymbol*>(s)->groupEnd != nullptr)
                spell_chord(static_cast<ChordSymbol*>(s), clef_reference(state.clef));
            if (symbol_type(s) == kSymNote)
                out.emplace_back(static_cast<NoteSymbol*>(s)->step, static_cast<NoteSymbol*>(s)->accidental);
        }
        return out;
    }

    TrackRecord* piano_ = nullptr;
    TrackRecord* bass_ = nullptr;
    int16_t pianoSlot_ = -1;
    ScorePrefs keptPrefs_{};
};

using Spelled = std::vector<std::pair<int, int>>;

TEST_F(SpellingWindowTest, ThePianoAndBassSongSpellsOnItsStaves)
{
    ScoreWindow* w = open(0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->staffCount, 3);
    StaffRecord* right = w->firstStaff;
    StaffRecord* left = right->nextStaff;
    StaffRecord* bass = left->nextStaff;
    ASSERT_EQ(right->track, pianoSlot_);
    ASSERT_EQ(left->defaultClef, 1);
    currentScoreWindow = w;
    for (StaffRecord* s : {right, left, bass})
        make_columns(s);

    // Right hand over C F G C A D G C: the broken chords from an octave above each root.
    // The A and D bars' C sharp and F sharp are single notes: with the flat choices they
    // are D flat and G flat, shown once in their bar.
    const Spelled rightHand = {
        {10, 0}, {8, 0}, {6, 0}, {3, 0},    // C E G C
        {7, 0}, {5, 0}, {3, 0}, {0, 0},     // F A C F
        {6, 0}, {4, 0}, {2, 0}, {-1, 0},    // G B D G
        {10, 0}, {8, 0}, {6, 0}, {3, 0},
        {9, 3}, {8, 0}, {5, 0},             // (A below the split) D flat E A
        {9, 0}, {6, 3}, {5, 0}, {2, 0},     // D G flat A D
        {6, 0}, {4, 0}, {2, 0}, {-1, 0},
        {10, 0}, {8, 0}, {6, 0}, {3, 0},
    };
    EXPECT_EQ(spell(right, w->leftTick), rightHand);
    // Left hand in the bass clef: the roots in half notes; in the A bar the right hand's A
    // below middle C joins the first column.
    const Spelled leftHand = {
        {5, 0}, {5, 0}, {2, 0}, {2, 0}, {1, 0}, {1, 0}, {5, 0}, {5, 0},
        {7, 0}, {0, 0}, {7, 0}, {4, 0}, {4, 0}, {1, 0}, {1, 0}, {5, 0}, {5, 0},
    };
    EXPECT_EQ(spell(left, w->leftTick), leftHand);

    // The bass an octave under the roots, four a bar, in the clef its staff has.
    const Spelled spelled = spell(bass, w->leftTick);
    ASSERT_EQ(spelled.size(), 32u);
    const int16_t base = clef_reference(staff_state_at(bass, w->leftTick).clef);
    const int16_t roots[8] = {36, 41, 43, 36, 33, 38, 43, 36};
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(spelled[size_t(i)].first, staff_position_of_pitch(bass, w->leftTick, roots[i / 4])) << "note " << i;
    EXPECT_EQ(spelled[0].first, base - 21) << "C two octaves under middle C";
}

TEST_F(SpellingWindowTest, TheTracksKeyReachesTheStavesAndTheirSinglePitches)
{
    ScoreWindow* w = open(2);   // D major
    ASSERT_NE(w, nullptr);
    currentScoreWindow = w;
    StaffRecord* right = w->firstStaff;
    make_columns(right);
    const Spelled spelled = spell(right, w->leftTick);
    ASSERT_EQ(spelled.size(), 31u);
    EXPECT_EQ(spelled[16], (std::pair<int, int>{10, 0})) << "C sharp in D major: no sign";
    EXPECT_EQ(spelled[20], (std::pair<int, int>{7, 0})) << "F sharp in D major";
    EXPECT_EQ(spelled[1], (std::pair<int, int>{8, 0})) << "E";
    EXPECT_EQ(spelled[0], (std::pair<int, int>{10, 6})) << "C natural in D major";
    EXPECT_EQ(spelled[2], (std::pair<int, int>{6, 0}));
    EXPECT_EQ(spelled[3], (std::pair<int, int>{3, 6})) << "the C an octave up is another step: its natural again";
    EXPECT_EQ(staff_position_of_pitch(right, w->leftTick, 66), 7);
    EXPECT_EQ(staff_position_of_pitch(right->nextStaff, w->leftTick, 54), 2) << "F sharp in the bass clef";
}

}  // namespace
}  // namespace arrtest
