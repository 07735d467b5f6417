// The score settings block and its dialog (template 1503 of the English module) on the
// headless frame, worked with scripted mouse and keys: what it shows for an arrangement with
// and without a block, what OK and Cancel store, the text limits and the style bytes.

#include <cstring>
#include <string>
#include "editors/arrangement_view.h"
#include "editors/arrangement_window.h"
#include "editors/tests/part_editor_fixture.h"
#include "score/score_settings.h"
#include "score/tests/scripted_dialogs.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/drawing/fonts.h"
#include "song/files/arrangement_section.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/sequencer_link.h"

namespace arrtest {
namespace {

using scoredialogs::middle;
using scoredialogs::Script;

// Runs the real dialog on arrangement 0. Each test hands its checks and its scripted input to
// when_up, then calls edit_score_settings and looks at the stored block.
class ScoreSettingsDialog : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        // the score's start-up makes the font table
        ownFontTable_ = font_table.count == 0;
        if (ownFontTable_)
            init_font_table(4);
        scoredialogs::install();
        // The dialog takes its first title from this name when the arrangement has no block.
        std::strcpy(arrangement_file_name(0), "Nocturne");
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp, with the base fixture last because the others were
        // set up on top of it.
        scoredialogs::remove();
        if (ownFontTable_)
            free_font_table();
        PartEditorTest::TearDown();
    }
    bool ownFontTable_ = false;

    // A block the arrangement keeps, filled by the test.
    static ScoreSettingsBlock* give_block(const ScoreSettingsBlock& content)
    {
        // An allocation that fails returns the address of dummy_block, not null, so that is what
        // has to be compared.
        EventBlock* b = alloc_event_blocks(kPurposeScoreSettings);
        EXPECT_NE(b, &dummy_block);
        std::memcpy(b->payload, &content, kScoreBlockBytes);
        // From here on the arrangement owns the block and the test must not free it. The pointer
        // returned below leads into the live payload, so a test sees edits through it directly.
        set_score_block(0, b->payload);
        return score_settings_of(get_score_block(0));
    }
    static std::string control_text(ChildWindow* w, int16_t id) { return pw::window_text(item_window(w, id)); }
};

TEST_F(ScoreSettingsDialog, DefaultsAreTheFontsAndSizesOfTheThreeStyles)
{
    ScoreSettingsBlock b;
    // A byte the defaults forget would keep 0xEE and fail the loop below; on zeroed memory it
    // would go unnoticed.
    std::memset(&b, 0xEE, sizeof b);
    score_settings_defaults(&b);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&b);
    for (int i = 0; i < kScoreBlockBytes; ++i) {
        // Three pairs, a font and its size for each of the styles A, B and C. The rest of the
        // block has to be zero.
        const bool set = i == 0 || i == 1 || i == 34 || i == 35 || i == 98 || i == 99;
        if (!set) {
            EXPECT_EQ(bytes[i], 0) << i;
        }
    }
    EXPECT_EQ(b.fontA, 2);
    EXPECT_EQ(b.sizeA, 24);
    EXPECT_EQ(b.fontB, 2);
    EXPECT_EQ(b.sizeB, 10);
    EXPECT_EQ(b.fontC, 2);
    EXPECT_EQ(b.sizeC, 10);
    const TextStyle a = header_style(b, 0);
    EXPECT_EQ(a.font, 2);
    EXPECT_EQ(a.size, 24);
    EXPECT_EQ(a.style, 0);
    EXPECT_EQ(a.flags, 0);
}

TEST_F(ScoreSettingsDialog, StylesAndTextsReadFromTheirBytes)
{
    ScoreSettingsBlock b;
    score_settings_defaults(&b);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&b);
    // The bytes of one style are scattered over the block. For style 1 the font's low byte is at
    // 34 and its high byte at 190, which gives 0x205; the size is at 35 and the style bits at 187.
    bytes[34] = 0x05, bytes[190] = 0x02, bytes[35] = 14, bytes[187] = 0x41;
    const TextStyle s = header_style(b, 1);
    EXPECT_EQ(s.font, 0x205);
    EXPECT_EQ(s.size, 14);
    EXPECT_EQ(s.style, 0x41);
    // A font number keeps every bit up to 14 through its two bytes, bit 7 included.
    for (const int16_t number : {int16_t(1), int16_t(130), int16_t(200), int16_t(0x3FFF), int16_t(0x7FFF)}) {
        // 130 is 0x82 and 200 is 0xC8: their low bytes have bit 7 set and would come back wrong if
        // read as signed. 0x7FFF is split into 0xFF and 0x7F, so the high byte never needs its own
        // bit 7.
        set_header_font(&b, 2, number);
        EXPECT_EQ(header_style(b, 2).font, number);
        EXPECT_EQ(bytes[191] & 0x80, 0);
    }
    // Texts without their end stop at their field; text 6 at 25 bytes.
    std::memset(b.text2, 'x', sizeof b.text2);
    std::memset(b.text6, 'y', sizeof b.text6);
    // Room for the longest text here, 31 characters, and its closing zero.
    char out[32];
    EXPECT_EQ(std::string(header_text(b, 2, out)), std::string(31, 'x'));
    EXPECT_EQ(std::string(header_text(b, 6, out)), std::string(25, 'y'));
    // Texts are numbered 1 to 6; a number on either side gives an empty string.
    EXPECT_STREQ(header_text(b, 0, out), "");
    EXPECT_STREQ(header_text(b, 7, out), "");
    // Indexed by text number, so the first entry is just padding: text 1 has style A, 2 and 3 have
    // B, 4 to 6 have C.
    const int styles[] = {0, 0, 1, 1, 2, 2, 2};
    for (int t = 1; t <= 6; ++t)
        EXPECT_EQ(header_style_of_text(t), styles[t]) << t;
}

TEST_F(ScoreSettingsDialog, WithoutABlockTheTitleIsTheFileNameAndCancelStoresNone)
{
    ASSERT_EQ(get_score_block(0), nullptr);
    bool seen = false;
    // Called with the dialog's window while edit_score_settings is still running, so the captured
    // locals are alive. The flag proves that the checks inside were reached.
    scoredialogs::when_up = [&](ChildWindow* w) {
        seen = true;
        EXPECT_EQ(control_text(w, 100), "Nocturne");
        for (int16_t id : {110, 120, 130, 140, 150})
            EXPECT_EQ(control_text(w, id), "") << id;
        EXPECT_EQ(get_number_item(w, 30), 24);
        EXPECT_EQ(get_number_item(w, 60), 10);
        EXPECT_EQ(get_number_item(w, 90), 10);
        // Four buttons for each style, in the order of the styles: 32 to 38, 62 to 68 and 92 to
        // 98.
        for (int16_t id : {32, 34, 36, 38, 62, 64, 66, 68, 92, 94, 96, 98})
            EXPECT_EQ(get_value(w, id), 0) << id;
        EXPECT_GE(get_value(w, 20), 1) << "a font of the list";
        Script s;
        // Something is changed before item 2, Cancel, is clicked, so that there is an edit to
        // throw away.
        s.click(middle(w, 34));
        s.click(middle(w, 2));
    };
    EXPECT_EQ(edit_score_settings(), 0);
    EXPECT_TRUE(seen);
    EXPECT_EQ(modal_dialogs, nullptr);
    EXPECT_EQ(get_score_block(0), nullptr) << "Cancel leaves the arrangement without a block";
    EXPECT_EQ(arrangement_extras[0].score, nullptr);
    EXPECT_EQ(installed_fonts.count, 0) << "the font list goes with the dialog";
}

TEST_F(ScoreSettingsDialog, OkStoresANewBlockWithTheNameAndTheStylesSet)
{
    scoredialogs::when_up = [&](ChildWindow* w) {
        Script s;
        s.click(middle(w, 64));    // style B italic
        s.click(middle(w, 98));    // style C strike-out
        s.click(middle(w, 32));    // style A bold, twice: off again
        s.click(middle(w, 32));
        s.click(middle(w, 1));
    };
    ASSERT_EQ(edit_score_settings(), 1);
    uint8_t* stored = get_score_block(0);
    ASSERT_NE(stored, nullptr);
    ASSERT_NE(arrangement_extras[0].score, nullptr);
    // The arrangement's extras hold the event block, while get_score_block returns its payload;
    // both must belong to the same allocation.
    EXPECT_EQ(arrangement_extras[0].score->payload, stored) << "the song keeps the block";
    const ScoreSettingsBlock& b = *score_settings_of(stored);
    // The title came from the file name and was not typed, yet OK stores it as text.
    EXPECT_STREQ(b.text1, "Nocturne");
    EXPECT_EQ(b.styleA, 0);
    // The bits of a style are not consecutive. In the order of its four buttons they are 0x01,
    // 0x04, 0x08 and 0x40.
    EXPECT_EQ(b.styleB, 0x04);
    EXPECT_EQ(b.styleC, 0x40);
    EXPECT_EQ(b.sizeA, 24);
    EXPECT_EQ(b.sizeB, 10);
    // The fonts are those of the list entries the menus showed.
    for (int s = 0; s < kHeaderStyles; ++s)
        EXPECT_GT(header_style(b, s).font, 0) << s;
}

TEST_F(ScoreSettingsDialog, OkWithoutEventMemoryStoresNothing)
{
    // Every event block in use, and no more to be had: as in a timer task, which never asks
    // the system for memory.
    const auto kept = song_link.in_timer_task;
    song_link.in_timer_task = [] { return true; };
    // Takes blocks until the allocator answers with dummy_block. The timer-task answer has to be
    // in place first, or more memory could be fetched and the loop would not run dry as intended.
    while (alloc_event_blocks(kPurposeFixed) != &dummy_block) {
    }
    bool seen = false;
    scoredialogs::when_up = [&](ChildWindow* w) {
        seen = true;
        Script s;
        s.click(middle(w, 1));
    };
    // OK was clicked, yet the result is 0 as after Cancel, since there was no block to store the
    // settings in.
    EXPECT_EQ(edit_score_settings(), 0);
    EXPECT_TRUE(seen);
    EXPECT_EQ(get_score_block(0), nullptr);
    EXPECT_EQ(arrangement_extras[0].score, nullptr);
    // Both are globals that later tests would see. The checks above are EXPECTs, which carry on
    // after a failure, so a failed one still gets here.
    song_link.in_timer_task = kept;
    out_of_memory = 0;
}

TEST_F(ScoreSettingsDialog, TheArrangementOwnsItsBlockUntilItGoes)
{
    ScoreSettingsBlock content;
    score_settings_defaults(&content);
    std::strcpy(content.text1, "Old");
    uint8_t* first = reinterpret_cast<uint8_t*>(give_block(content));
    ASSERT_EQ(arrangement_extras[0].score, block_of_payload(first));
    // A view made from a stored image with the score mark gets the kept block.
    uint8_t image[kViewImageBytes]{};
    // The mark is stored low byte first at 200. It tells the loader that the view belongs to a
    // score.
    image[200] = uint8_t(kScoreMark & 0xFF);    // the image in memory order
    image[201] = uint8_t(kScoreMark >> 8);
    load_view_image(0, image);
    ArrangementView* view = get_arrangement_view(0);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->scoreMark, kScoreMark);
    // The view must point to the block the arrangement already keeps, not to a copy.
    EXPECT_EQ(view->scoreBlock, first);
    // Another block takes the place of the first, which goes back.
    EventBlock* second = alloc_event_blocks(kPurposeScoreSettings);
    ASSERT_NE(second, &dummy_block);
    set_score_block(0, second->payload);
    EXPECT_EQ(get_score_block(0), second->payload);
    EXPECT_EQ(arrangement_extras[0].score, second);
    // Replacing a block clears the old one's in-use bit. Without that, each replacement would cost
    // the pool a block.
    EXPECT_EQ(block_of_payload(first)->purpose & kBlockInUse, 0) << "the first block went back";
    // A deleted arrangement takes its block along: the next one in the slot has none.
    load_view_image(0, nullptr);
    ASSERT_EQ(delete_arrangement(0), 1);
    EXPECT_EQ(arrangement_extras[0].score, nullptr);
    // Slot 0 is used again at once, so a block left behind by the deleted arrangement would turn
    // up in the new one.
    ASSERT_EQ(new_arrangement(0), 1);
    current_arrangement = 0;
    EXPECT_EQ(get_score_block(0), nullptr);
}

TEST_F(ScoreSettingsDialog, TextLimitsHoldAndATogglesBitStaysInItsStyle)
{
    ScoreSettingsBlock content;
    score_settings_defaults(&content);
    // A different bit for each style, so that a button wired to the wrong style shows up both in
    // the dialog and in the stored bytes.
    content.styleA = 0x01;
    content.styleB = 0x08;
    content.styleC = 0x04;
    ScoreSettingsBlock* b = give_block(content);
    const std::string title = "Variations on an Old Folk Tune";
    ASSERT_EQ(title.size(), 30u);
    scoredialogs::when_up = [&](ChildWindow* w) {
        // A stored block with an empty title stays empty; the file name is used only when there is
        // no block.
        EXPECT_EQ(control_text(w, 100), "");
        EXPECT_EQ(get_value(w, 32), 1);
        EXPECT_EQ(get_value(w, 66), 1);
        EXPECT_EQ(get_value(w, 94), 1);
        Script s;
        s.click(middle(w, 100));
        s.text(title.c_str());
        s.click(middle(w, 150));
        s.text("Opus 12, number 3, first movement");   // 33 typed, 24 taken
        s.click(middle(w, 62));    // style B bold on
        s.click(middle(w, 1));
    };
    ASSERT_EQ(edit_score_settings(), 1);
    // The same address as before, so b can still be used for the checks that follow.
    EXPECT_EQ(score_settings_of(get_score_block(0)), b) << "the block is edited in place";
    EXPECT_EQ(std::string(b->text1), title) << "a title of 30 characters is whole";
    EXPECT_EQ(std::string(b->text6), "Opus 12, number 3, first");
    EXPECT_EQ(b->styleA, 0x01);
    // 0x08 was there and the bold button adds 0x01, which makes 0x09.
    EXPECT_EQ(b->styleB, 0x09) << "a long text 6 leaves style B's bits; only its bold came";
    EXPECT_EQ(b->styleC, 0x04);
}

TEST_F(ScoreSettingsDialog, CancelLeavesAStoredBlockAsItWas)
{
    ScoreSettingsBlock content;
    score_settings_defaults(&content);
    std::strcpy(content.text2, "Allegro");
    // The dialog shows this value reduced to the limit. Cancel must not write the reduced one
    // back, which the comparison of the whole block at the end would catch.
    content.sizeB = 200;    // out of the field's range
    ScoreSettingsBlock* b = give_block(content);
    scoredialogs::when_up = [&](ChildWindow* w) {
        EXPECT_EQ(control_text(w, 110), "Allegro");
        EXPECT_EQ(get_number_item(w, 60), kHeaderSizeMax) << "the field shows what it can hold";
        Script s;
        s.click(middle(w, 110));
        // Typed and toggled before Cancel, so that both a text and a style have a pending change
        // to drop.
        s.text(" molto");
        s.click(middle(w, 64));
        s.click(middle(w, 2));
    };
    EXPECT_EQ(edit_score_settings(), 0);
    EXPECT_EQ(std::memcmp(b, &content, kScoreBlockBytes), 0);
}

TEST_F(ScoreSettingsDialog, AChosenFontIsStoredAsItsNumberInTwoBytes)
{
    ScoreSettingsBlock content;
    score_settings_defaults(&content);
    ScoreSettingsBlock* b = give_block(content);
    int16_t chosen = 0;
    scoredialogs::when_up = [&](ChildWindow* w) {
        const int16_t first = get_value(w, 80);
        ASSERT_GE(first, 1);
        ASSERT_GT(installed_fonts.count, 2);
        // Picks a neighbour of the entry shown, so the choice is sure to be a change. Positions
        // count from 1: with five fonts, 2 becomes 3, and 5, the last, becomes 4.
        chosen = int16_t(first < installed_fonts.count ? first + 1 : first - 1);
        Script s;
        s.choose(middle(w, 80), chosen);
        s.click(middle(w, 1));
    };
    ASSERT_EQ(edit_score_settings(), 1);
    ASSERT_GT(chosen, 0);
    // The dialog frees its font list when it closes, so the list is built once more to turn the
    // chosen position into a font number, and then freed again.
    ASSERT_GT(build_installed_font_list(), 0);
    const int16_t number = font_number_for_installed(chosen);
    free_installed_font_list();
    EXPECT_EQ(header_style(*b, 2).font, number);
    // The low byte and the high byte are stored in separate fields: 0x205 would be 0x05 here and
    // 0x02 in the other.
    EXPECT_EQ(b->fontC, uint8_t(number & 0xFF));
    EXPECT_EQ(b->fontCHigh, uint8_t(number >> 8));
    EXPECT_EQ(header_style(*b, 0).font, 2) << "the other styles keep theirs";
}

}  // namespace
}  // namespace arrtest
