// A song whose staff settings and note attributes were set in a score window, saved and read
// again: the track keeps its split point, key, clef, display values and switches, the part
// keeps the attribute events right after their notes, and a score window opened on it shows
// them; the arrangement keeps its score settings block.

#include <cstring>
#include <filesystem>
#include <string>
#include "editors/arrangement_window.h"
#include "platform/base/files.h"
#include "score/clef_key_symbols.h"
#include "score/note_attributes.h"
#include "score/score_settings.h"
#include "score/score_texts.h"
#include "score/staff_settings.h"
#include "score/symbol_placement.h"
#include "score/text_symbols.h"
#include "platform/base/clock.h"
#include "platform/win/host/headless.h"
#include "score/tests/score_window_fixture.h"
#include "song/files/arrangement_section.h"
#include "song/files/file_stream.h"
#include "song/files/song_file.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/track_display.h"

namespace arrtest {
namespace {

// Takes songs through a full save and load in a scratch folder, so that what is checked afterwards
// comes from the file and not from memory. A test builds a track and part, edits them through a
// score window or sets a block directly, closes a window it opened keeping its edits, and then
// calls save_and_read_back. That call releases the arrangements, so track, part and event pointers
// taken before it are dead and must be fetched again. Values needed for comparison are therefore
// copied out first.
class ScoreSongTest : public ScoreFixture {
protected:
    void SetUp() override
    {
        ScoreFixture::SetUp();
        const char* tmp = std::getenv("TMPDIR");
        // TMPDIR counts only when it is an absolute path; unset, empty or relative values fall
        // back to /tmp.
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/lumisel-score-song-XXXXXX";
        // mkdtemp creates the folder and replaces the six X in place, so it needs the string's own
        // writable buffer, and pattern holds the real name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        host_ = pattern;
        // The same folder under the name the program uses for it. Only the last path component is
        // carried over, and no separator is added here, so temp_folder() has to end in one.
        windows_ = plat::fs::temp_folder() + std::filesystem::path(host_).filename().string();
    }
    void TearDown() override
    {
        // The windows are closed before the folder is removed.
        ScoreFixture::TearDown();
        std::filesystem::remove_all(host_);
    }
    // Saves the song under name, releases every arrangement and reads the file back.
    void save_and_read_back(const char* name)
    {
        // save_song takes no path; the target is handed over in the shared song_file_path. A
        // failed ASSERT in this helper leaves the helper but not the calling test, which is why
        // callers check the track they fetch next.
        std::snprintf(song_file_path, sizeof song_file_path, "%s\\%s", windows_.c_str(), name);
        ASSERT_EQ(save_song(), 1);
        // Without this release the checks could pass on data that never went through the file.
        for (int16_t s = 0; s < kArrangements; ++s)
            release_arrangement(s);
        // The path is set again so that the load does not depend on what saving and releasing left
        // in the shared buffer.
        std::snprintf(song_file_path, sizeof song_file_path, "%s\\%s", windows_.c_str(), name);
        ASSERT_EQ(load_song(true), 1);
        close_file_stream();
        close_song_file();
        current_arrangement = 0;
    }
    std::string host_, windows_;
};

// Checks the result at two levels: first the track's setting bytes and the raw event list, then a
// score window opened on the loaded part, which has to turn those bytes back into staff values.
TEST_F(ScoreSongTest, StaffSettingsAndAttributeEventsSurviveSavingAndReading)
{
    add_track(0, "Guitar");
    TrackRecord* part = part_with_notes(0, 0, 1536 * 2, "Riff", {{0, 60}, {384, 64}, {768, 67}});
    const int16_t slot = load_part_for_edit(part);
    ScoreWindow* w = open_score({slot});
    ASSERT_NE(w, nullptr);
    OpenStaffSettings open{};
    fill_staff_settings(w->firstStaff, &open, true);
    open.record.splitPoint = 62;
    open.record.key = 3;
    open.record.clef = 2;
    open.record.noteValue = 7;
    open.record.endValue = 4;
    open.record.displayFlags = 0x1000 | 0x400 | 0x40;
    ASSERT_EQ(apply_staff_settings(&open), 1);
    // The list starts with a head node that is no note, so next is the note 60 and next->next the
    // note 64.
    EventNode* second = get_edit_list(slot)->next->next;
    ASSERT_EQ(second->data1, 64);
    NoteAttributes r{};
    r.tieDirection = 2;
    r.colour = 4;
    r.crossStaffOffset = -1;
    r.tabString = 3;
    ASSERT_NE(add_attribute_event(second, &r), nullptr);
    // This value lives in the note itself, apart from the attribute event added above, so both
    // ways of storing are covered.
    second->note_attribute = kDisplayGrace;
    // Return keeps the edits.
    ASSERT_EQ(close_document_window(w->owner, kScoreCloseKeep), 1);
    // The window is gone after closing, so the shared pointer must not keep naming it.
    currentScoreWindow = nullptr;
    EXPECT_EQ(openScoreWindowCount, 0);

    save_and_read_back("attributes.all");

    TrackRecord* track = get_track(0, 0);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->setting_48 & 0x7F, 62);
    EXPECT_EQ(stored_staff_key(track, 0), 3);
    EXPECT_EQ(stored_staff_clef(track, 0), 2);
    // Both values share one byte, each counted from zero: (7 - 1) * 16 + (4 - 1) = 99, the same as
    // 7 * 16 + 4 - 17.
    EXPECT_EQ(track->setting_46, 7 * 16 + 4 - 17);
    EXPECT_EQ(track->setting_47 & 0x40, 0x40);
    // The two higher switches, 0x1000 and 0x400, shifted down by ten bits give 0x05.
    EXPECT_EQ(track->setting_77 & 0x05, 0x05);
    TrackRecord* loaded = track->part_next;
    ASSERT_NE(loaded, nullptr);
    const int16_t again = load_part_for_edit(loaded);
    ASSERT_GE(again, 0);
    std::vector<int> kinds;
    // The last node closes the list and is not an event of the part, so the walk stops at the node
    // that has no successor.
    for (EventNode* e = get_edit_list(again)->next; e != nullptr && e->next != nullptr; e = e->next)
        kinds.push_back(e->status);
    // Status 14 is the attribute event; it has to stand directly behind the second note, since its
    // place ties it to that note.
    EXPECT_EQ(kinds, (std::vector<int>{0x90, 0x90, 14, 0x90}));
    EventNode* note = get_edit_list(again)->next->next;
    EXPECT_EQ(note->note_attribute & kDisplayGrace, kDisplayGrace);
    EventNode* a = find_attribute_event(note);
    ASSERT_NE(a, nullptr);
    NoteAttributes back{};
    ASSERT_EQ(read_attribute_record(a, &back), 1);
    EXPECT_EQ(back.tieDirection, 2);
    EXPECT_EQ(back.colour, 4);
    // A negative value shows that the sign survives the packing.
    EXPECT_EQ(back.crossStaffOffset, -1);
    EXPECT_EQ(back.tabString, 3);

    ScoreWindow* reopened = open_score({again});
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->staffCount, 2) << "the split point";
    StaffRecord* staff = reopened->firstStaff;
    EXPECT_EQ(staff->splitPoint, 62);
    EXPECT_EQ(staff->defaultKey, 3);
    EXPECT_EQ(staff->defaultClef, 2);
    EXPECT_EQ(staff->quantise[0], 7);
    EXPECT_EQ(staff->quantise[1], 4);
    EXPECT_EQ(staff->displayFlags & (0x1000 | 0x400 | 0x40), 0x1000 | 0x400 | 0x40);
}

// A text typed into the score with a style its data bytes cannot hold keeps its escapes, its
// offset attribute and its place through saving and reading.
TEST_F(ScoreSongTest, ATextKeepsItsEscapesAndOffsetThroughSavingAndReading)
{
    add_track(0, "Flute");
    TrackRecord* part = part_with_notes(0, 0, 1536 * 2, "Tune", {{0, 72}, {768, 76}});
    const int16_t slot = load_part_for_edit(part);
    ScoreWindow* w = open_score({slot});
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(plat::win::pump_until_idle());
    StaffRecord* staff = w->firstStaff;
    select_staff_metrics(staff->metrics);
    int16_t x = 0;
    x_at_position(768, &x, staff);
    ScoreHit hit{};
    hit.code = 1;
    hit.staff = staff;
    const ClassicPoint p = staff_to_window(ClassicPoint{x, -320}, staff);
    hit.x = p.x;
    hit.y = p.y;
    // The typing is queued before the command is called, because the command takes the text in and
    // returns only with the finished symbol; Return ends the entry.
    plat::win::script_text(plat::clock_ms() + 5, "dolce");
    plat::win::script_key(plat::clock_ms() + 100, plat::win::Vk::Return, true);
    plat::win::script_key(plat::clock_ms() + 102, plat::win::Vk::Return, false);
    auto* text = static_cast<PlacedEventSymbol*>(textDescriptor.command(1, nullptr, &hit));
    ASSERT_NE(text, nullptr);
    // Kept as a plain number, since the event itself does not outlive the save and reload.
    const int32_t position = text->event->position;
    // Font 0x4010 and size 200 are both too large for the data bytes, and 0x8001 needs two style
    // escapes, so the stored text must carry them.
    ASSERT_EQ(store_text_style(text->event, TextStyle{0x4010, 200, 0x8001, 0}, "dolce"), 1);
    const EventNode* attribute = offset_attribute_before(text->event);
    ASSERT_NE(attribute, nullptr);
    const uint8_t offset[2] = {attribute->data1, attribute->data2};
    ASSERT_EQ(close_document_window(w->owner, kScoreCloseKeep), 1);
    currentScoreWindow = nullptr;

    save_and_read_back("text.all");

    TrackRecord* track = get_track(0, 0);
    ASSERT_NE(track, nullptr);
    ASSERT_NE(track->part_next, nullptr);
    const int16_t again = load_part_for_edit(track->part_next);
    ASSERT_GE(again, 0);
    EventNode* e = get_edit_list(again)->next;
    // Stops at the last node when no text event is found, so the status check below fails instead
    // of the loop running off the list.
    while (e->next != nullptr && e->status != kTextEventStatus)
        e = e->next;
    ASSERT_EQ(e->status, kTextEventStatus);
    EXPECT_EQ(e->position, position);
    char buffer[kTextBufferBytes];
    TextStyle style{};
    EXPECT_STREQ(read_text_style(e, &style, buffer), "dolce");
    EXPECT_EQ(style.font, 0x4010);
    EXPECT_EQ(style.size, 200);
    EXPECT_EQ(style.style, 0x8001);
    const EventNode* back = offset_attribute_before(e);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->data1, offset[0]);
    EXPECT_EQ(back->data2, offset[1]);
}

// A bass track's notes are shown an octave above their sound: at its first opening by its
// program's defaults, then because the track keeps that transposition, also after closing
// and after the song was saved and read back.
TEST_F(ScoreSongTest, ABassIsShownInItsOctaveAtEveryOpeningAndAfterReading)
{
    add_track(0, "Bass");
    // Set before the first opening, because the display defaults are chosen from the program.
    get_track(0, 0)->program = 33;
    TrackRecord* part = part_with_notes(0, 0, 1536, "Line", {{0, 36}});
    // The shown pitch of the part's note in a score window, closed again keeping the part.
    auto shown = [&](TrackRecord* shownPart) {
        ScoreWindow* w = open_score({load_part_for_edit(shownPart)});
        EXPECT_NE(w, nullptr);
        // The lambda returns a value, so it cannot use ASSERT; -1 is no pitch and makes the
        // caller's comparison fail.
        if (w == nullptr)
            return -1;
        int pitch = -1;
        for (ScoreSymbol* s = w->firstStaff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
            if (symbol_type(s) == kSymNote && pitch < 0)
                pitch = static_cast<NoteSymbol*>(s)->pitch;
        EXPECT_EQ(w->firstStaff->defaultClef, 1) << "the bass clef";
        EXPECT_EQ(close_document_window(w->owner, kScoreCloseKeep), 1);
        currentScoreWindow = nullptr;
        return pitch;
    };
    // The stored note 36 plus the octave of 12 gives 48; a transposition applied twice would show
    // 60 at the second opening.
    EXPECT_EQ(shown(part), 48);
    EXPECT_EQ(shown(part), 48) << "opened again";
    EXPECT_EQ(track_display_transposition(get_track(0, 0)), 12);

    save_and_read_back("bass.all");
    TrackRecord* track = get_track(0, 0);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->setting_77 & 0x10, 0) << "the defaults were given once";
    ASSERT_NE(track->part_next, nullptr);
    EXPECT_EQ(shown(track->part_next), 48) << "after reading the song";
}

TEST_F(ScoreSongTest, TheScoreSettingsBlockComesBackWithTheSong)
{
    add_track(0, "Piano");
    ScoreSettingsBlock content;
    score_settings_defaults(&content);
    std::strcpy(content.text1, "Evening Song");
    // Fills the field to its last byte, so that reading it has to stop by length and not at a
    // terminator.
    std::memset(content.text5, 'z', sizeof content.text5);    // without its end
    content.styleC = 0x41;
    set_header_font(&content, 1, 300);
    EventBlock* b = alloc_event_blocks(kPurposeScoreSettings);
    // A failed allocation answers the shared dummy block, not null.
    ASSERT_NE(b, &dummy_block);
    std::memcpy(b->payload, &content, kScoreBlockBytes);
    set_score_block(0, b->payload);

    save_and_read_back("header.all");

    const uint8_t* back = get_score_block(0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back, &content, kScoreBlockBytes), 0);
    ArrangementView* view = get_arrangement_view(0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->scoreBlock, back) << "the read view holds the block";
    EXPECT_EQ(view->scoreMark, kScoreMark);
    char text[32];
    // The 32-byte buffer leaves room for 31 characters and the terminator.
    EXPECT_EQ(std::string(header_text(*score_settings_of(back), 5, text)), std::string(31, 'z'));

    // A song saved without a block reads without one.
    set_score_block(0, nullptr);
    EXPECT_EQ(arrangement_extras[0].score, nullptr);
    save_and_read_back("plain.all");
    EXPECT_EQ(get_score_block(0), nullptr);
    EXPECT_EQ(arrangement_extras[0].score, nullptr);
}

}  // namespace
}  // namespace arrtest
