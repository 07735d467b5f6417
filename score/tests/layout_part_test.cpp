// The layout part: the records a window's layout is stored as, their order, the staff mask
// that finds the track again, the refusal of decreasing positions, reading back record by
// record (also after the song was saved and opened again), and damaged starts.

#include <algorithm>
#include <cstring>
#include "layout_fixture.h"
#include "score/bar_list.h"
#include "score/staff_settings.h"
#include "services/memory.h"
#include "shell/start/texts.h"
#include "song/files/song_chunks.h"
#include "song/files/song_file.h"
#include "song/model/part_packing.h"

namespace layouttest {
namespace {

using LayoutPart = LayoutTest;

// Collects the packed records up to the end record, which is left out; a track without data gives
// an empty vector. Comparing the result before and after a call shows that a refused store or open
// left the track alone.
std::vector<uint8_t> packed_bytes(const TrackRecord* track)
{
    std::vector<uint8_t> out;
    for (PackedEvent* r = track->data; r != nullptr && !is_end_record(*r); r = packed_next(r))
        out.insert(out.end(), reinterpret_cast<uint8_t*>(r), reinterpret_cast<uint8_t*>(r) + sizeof *r);
    return out;
}

TEST(LayoutFieldCodecs, PackSixteenBitValuesAndSignedValuesInSevenBitBytes)
{
    struct Case {
        uint16_t value;
        uint8_t bytes[3];
    };
    // The low seven bits come first, then the next seven, then the top two. 4372 = 34 * 128 + 20
    // gives 20, 34, 0, and 0x8000 has only bit 15 set, which ends up as 2 in the third byte.
    for (const Case& c : {Case{0x8000, {0, 0, 2}}, Case{0x3FFF, {0x7F, 0x7F, 0}}, Case{4372, {20, 34, 0}}, Case{0xFFFF, {0x7F, 0x7F, 3}}}) {
        uint8_t out[3];
        pack_layout_word(c.value, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 3), std::vector<uint8_t>(c.bytes, c.bytes + 3)) << c.value;
        EXPECT_EQ(unpack_layout_word(out), c.value);
    }
    // These are sign and magnitude, not two's complement: 0x40 is the sign and the six bits below
    // hold up to 63, so -5 is 0x40 + 5. The ten-bit form has its sign at 0x200 and holds up to
    // 511, so -3 is 0x203.
    EXPECT_EQ(pack_signed7(-5), 0x45);
    EXPECT_EQ(unpack_signed7(0x45), -5);
    EXPECT_EQ(unpack_signed7(pack_signed7(63)), 63);
    EXPECT_EQ(unpack_signed7(pack_signed7(-200)), -63) << "a magnitude past six bits is held at its largest";
    EXPECT_EQ(pack_signed10(-3), 0x203);
    EXPECT_EQ(unpack_signed10(0x203), -3);
    EXPECT_EQ(unpack_signed10(pack_signed10(511)), 511);
}

TEST_F(LayoutPart, TwoLinesOfFourBarsStoreHeaderStaffRecordsEndBarThenEachLinesRowsAndBars)
{
    make_lines({{1536, 1536, 1536, 1536}, {1536, 1536, 1536, 1536}});
    TrackRecord* track = save_layout_part(&window_, nullptr, 0);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->track_class, kTrackClassStyle);
    // The record holds nine characters of "Violin One", so the last letter is lost.
    EXPECT_STREQ(track->name, "Violin On") << "the first staff's name, as far as the record holds it";
    EXPECT_EQ(track->start, 0);
    EXPECT_EQ(track->flags & kRecordInEditSlot, 0);
    EXPECT_TRUE(member_set_holds(track, 3));
    // The mask holds the numbers of the two tracks under the staves; 4 belongs to neither and
    // shows that the set is not simply full.
    EXPECT_TRUE(member_set_holds(track, 40));
    EXPECT_FALSE(member_set_holds(track, 4));
    // One line record, a row for each of the two staves, then the four bars. The header, two staff
    // records and the end bar stand once in front, so the whole layout is 4 + 2 * 7 = 18 records.
    const std::vector<std::string> one_line = {"146", "145", "145", "144", "144", "144", "144"};
    std::vector<std::string> expected = {"147", "14.16", "14.16", "148"};
    expected.insert(expected.end(), one_line.begin(), one_line.end());
    expected.insert(expected.end(), one_line.begin(), one_line.end());
    EXPECT_EQ(record_statuses(track), expected);
    EXPECT_TRUE(boxes_.empty());

    // the second store goes to the same track, found by its staff mask
    EXPECT_EQ(find_layout_track(), track);
    EXPECT_EQ(layout_slot(), -1) << "finding loads nothing";
    // No track is passed here, so the match by staff mask alone has to prevent a second layout
    // track.
    EXPECT_EQ(save_layout_part(&window_, nullptr, 0), track);
    int tracks = 0;
    for (TrackRecord* r = arrangement_table.extra_records[0]; r != nullptr; r = r->next)
        ++tracks;
    EXPECT_EQ(tracks, 1);
}

TEST_F(LayoutPart, ABarNumberThatGoesBackRefusesTheStoreWithWarning8311AndKeepsTheStoredLayout)
{
    make_lines({{1536, 1536}, {1536, 1536}});
    TrackRecord* track = save_layout_part(&window_, nullptr, 0);
    ASSERT_NE(track, nullptr);
    const std::vector<uint8_t> stored = packed_bytes(track);
    // The bars were numbered 0, 1 and 2, 3. With 0 in place of 2 the stored position would fall
    // from 1536 back to 0. The check has to come before the old records are replaced, as the
    // packed bytes must stay the same.
    line(1)->bars->number = 0;   // the second line's first bar numbered below the first line's last
    line(1)->bars->position = 0;
    EXPECT_EQ(save_layout_part(&window_, track, 0), nullptr);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], score_text(kTextLayoutOutOfOrder));
    EXPECT_EQ(packed_bytes(track), stored);
    EXPECT_EQ(track->flags & kRecordInEditSlot, 0);
    EXPECT_EQ(layout_slot(), -1);
}

TEST_F(LayoutPart, ALayoutStoredSavedWithTheSongAndOpenedAgainReadsBackTheSameLinesAndSymbols)
{
    make_lines({{1536, 1536, 1536, 1536}, {1536, 1536}});
    line(0)->indent = 300;
    line(0)->topSpace = 65;
    line(0)->flags |= kLinePageStart;
    line(1)->flags |= kLineFlag2000;
    static_cast<LayoutBar*>(line(0)->bars->next)->width = 12000;
    // The second bar has a new width, so x of the bars after it is summed again. Otherwise the
    // expected lines would hold old x values that do not follow from the widths.
    for (LayoutBar* b = static_cast<LayoutBar*>(line(0)->bars->next); b->next != nullptr; b = static_cast<LayoutBar*>(b->next))
        static_cast<LayoutBar*>(b->next)->x = int16_t(b->x + b->width);
    // Tick 6154 lies in the bar numbered 4, so the symbol is for bar 5 at 7680. In the next call
    // tick 9215 is the last tick of bar 5, the final one, and its closing line is at 9216, which
    // is endTick.
    ASSERT_EQ(set_bar_style(4 * 1536 + 10, 3), 1);     // the bar line that opens bar 5
    ASSERT_EQ(set_bar_style(6 * 1536 - 1, 2), 1);      // at the end bar
    // The position agrees with the bar number, 1 * 1536. Bars here all last 1536 ticks, so ticks
    // and layout positions are the same numbers and the strings can be compared without converting
    // them.
    auto* value = add_symbol<BarLayoutSymbol>(kSymBarValue, 1536);
    value->word = -17;
    value->barNumber = 1;
    auto* pair = add_symbol<LayoutPairSymbol>(kSymLayoutPair, 2 * 1536 + 5);
    pair->bytes[0] = 12;
    pair->bytes[1] = 99;
    pair->count = 3;
    auto* span = add_symbol<LayoutSpanSymbol>(kSymLayoutSpan, 100);
    // The end lies in a later line than the start, so the span crosses a line break.
    span->endPosition = 5 * 1536 + 7;
    span->offsets[0] = -320;
    span->offsets[1] = 64;
    span->subKind = 2;
    span->count = 4;
    span->font = 3;
    span->size = 14;
    std::strcpy(span->text, "cresc.");
    auto* page = add_symbol<PageTextSymbol>(kSymPageText, 3 * 1536);
    page->flags |= kSymbol8000;
    // The words get 7, 1007, 2007, 3007 and 4007, all different, so a swapped or shifted field
    // shows in the string.
    for (int k = 0; k < 5; ++k)
        page->words[k] = int16_t(1000 * k + 7);
    page->bytes[0] = 5;
    page->bytes[1] = 127;
    page->moreWords[3] = -2;
    ASSERT_EQ(set_page_text(page, "Sonata in D", 11), 1);
    auto* offset = add_symbol<LayoutOffsetSymbol>(kSymLayoutOffset, 3 * 1536 + 1);
    offset->bytes[1] = 1;
    offset->offset = -48;
    auto* words = add_symbol<LayoutWordsSymbol>(kSymLayoutWords, 4 * 1536 + 2);
    words->words[0] = 0x01020304;
    words->words[1] = 0x7E000011;
    words->values[2] = 0xBEEF;
    words->count = 9;
    auto* marker = add_symbol<LayoutMarkerSymbol>(kSymLayoutMarker, 5 * 1536);
    marker->bytes[2] = 42;
    marker->count = 1;
    auto* hide = add_symbol<HiddenTypeMark>(kSymHiddenTypeMark, 1536 + 3);
    hide->hiddenType = 52;
    hide->word = 0x1234;
    auto* split = add_symbol<BarSplitSymbol>(kSymSpanSplit, 2 * 1536 + 768);
    split->byte = 1;
    split->word = -9;
    add_symbol<ScoreSymbol>(kSymLayoutUnsaved, 1536);   // never stored
    ASSERT_TRUE(layout_edited());

    std::vector<std::string> expected = symbols();
    // rfind with start 0 matches only at the beginning, so this removes exactly the descriptions
    // of type 54, the kind that is not stored.
    std::erase_if(expected, [](const std::string& d) { return d.rfind("54@", 0) == 0; });
    const std::vector<std::string> expectedLines = lines();
    ASSERT_EQ(store_layout(0, 0), 1);
    // The one more is the type 54 symbol: it is left out of the stored part but stays in the
    // window.
    EXPECT_EQ(symbols().size(), expected.size() + 1) << "storing keeps the window's symbols";

    // the song goes to disk and comes back
    reset_song_chunk_owners();
    reset_song_settings();
    reset_song_file_link();
    std::strcpy(song_file_path, (windows_ + "\\layout.all").c_str());
    ASSERT_EQ(save_song(), 1);
    // The slots are released before their arrangements, and the list is cleared so that TearDown
    // does not release them a second time.
    for (int16_t slot : slots_)
        release_edit_slot(slot);
    slots_.clear();
    // With the arrangements gone from memory, what is read below can come only from the file.
    for (int16_t s = 0; s < kArrangements; ++s)
        release_arrangement(s);
    ASSERT_EQ(load_song(true), 1);
    current_arrangement = 0;
    parts_.clear();
    // The old part pointers are no longer valid after the load. The walk skips the list head and
    // stops before the tail, and takes the records that are linked to a track.
    for (TrackRecord* r = arrangement_table.heads[0]->next; r->next != nullptr; r = r->next)
        if (r->part_back != nullptr)
            parts_.push_back(r);
    ASSERT_EQ(parts_.size(), 2u);
    // The staves were made before the load and still name the old slots. They are given the new
    // ones in chain order before reading, since the layout track is found by the tracks of the
    // staves.
    StaffRecord* staff = window_.firstStaff;
    for (TrackRecord* p : parts_) {
        const int16_t slot = load_part_for_edit(p);
        ASSERT_GE(slot, 0);
        slots_.push_back(slot);
        staff->track = slot;
        staff = staff->nextStaff;
    }

    const ReadBack back = read_back();
    ASSERT_TRUE(back.opened);
    EXPECT_EQ(back.lines, expectedLines);
    std::vector<std::string> got = back.symbols;
    // Reading gives the symbols after the end bar first and then those of each bar, which is not
    // the order of the window's list, so both sides are sorted and compared as sets.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(back.closed, 0) << "a current layout has new staff records";
    EXPECT_EQ(layout_format(), kLayoutFormat);
    EXPECT_EQ(static_cast<LayoutSettingsSymbol*>(window_.layoutSettings)->zoom, 100);
    // Layout settings that were read carry 0x4000, while storing marks them with 0x8000.
    EXPECT_NE(window_.layoutSettings->flags & 0x4000, 0);
    EXPECT_EQ(static_cast<LayoutBar*>(window_.layoutWork[kLayoutWorkEndBar])->width, 77);
    EXPECT_EQ(layout_slot(), -1);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(LayoutRecords, ALineRecordBeforeAnyStaffRecordIsStillRead)
{
    // The line record holds the bar count in data1 and the top space in its length, and the bar's
    // length is its width: 1, 40 and 500 come back as "1/1", "t40" and "0+500". No row record is
    // stored, so none is listed.
    store({{0, kLayoutHeaderStatus, 0, 0, 4372}, {0, kLayoutLineStatus, 1, 0, 40}, {0, kLayoutBarStatus, 0, 0, 500},
           {0, kLayoutDataStatus, kLayoutStaffKind, 0, 0, {1, 2, 3}}});
    const ReadBack back = read_back();
    ASSERT_TRUE(back.opened);
    EXPECT_EQ(back.lines, (std::vector<std::string>{"1/1 f0 i0 t40 rows bars 0+500"}));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(LayoutRecords, Format4371ReadsBarStyleSymbolsAtTheTickTheyHold)
{
    // in 3/4: 4372 keeps the bar number times 1536, older layouts a tick inside the bar
    build({{0, kMapTempo, 120000}, {0, kMapSignature, 0x0304}});
    // The bar list has to be built before the first store, because make_lines in there sets
    // endTick back to 1536.
    window_.endTick = 1152 * 16;
    ASSERT_EQ(build_bar_list(&window_), 1);
    // The record stands at 3 * 1536 + 700 = 5308. As a tick in 3/4 that is in bar 4 (5308 / 1152),
    // which starts at 4608; as a layout position it is in bar 3 (5308 / 1536), which starts at
    // tick 3456.
    for (auto [format, expected] : {std::pair{uint16_t(4371), "27@4608 f0 4 4"}, std::pair{uint16_t(4372), "27@3456 f0 4 3"}}) {
        store({{0, kLayoutHeaderStatus, 0, 0, format}, {0, kLayoutLineStatus, 1, 0, 0}, {0, kLayoutBarStatus, 0, 0, 9},
               {3 * 1536 + 700, 149, 4, 0, 0}});
        const ReadBack back = read_back();
        EXPECT_EQ(back.symbols, (std::vector<std::string>{expected})) << format;
        EXPECT_EQ(layout_format(), format);
    }
    free_bar_list(&window_);
}

TEST_F(LayoutRecords, ADamagedStartShowsWarning8310UsesNothingAndChangesNoEvent)
{
    const std::vector<std::vector<Record>> damaged = {
        {},                                                                               // no records
        {{0, kLayoutHeaderStatus, 0, 0, 4372}},                                           // only the header
        {{0, kLayoutHeaderStatus, 0, 0, 4372}, {0, kLayoutDataStatus, 7, 0, 0, {1}}},     // a status-14 record of no kind
    };
    for (size_t k = 0; k < damaged.size(); ++k) {
        TrackRecord* track = store(damaged[k]);
        const std::vector<uint8_t> before = packed_bytes(track);
        // Cleared in each round, so that the count below is of this case's warning only.
        boxes_.clear();
        EXPECT_EQ(next_layout_record(nullptr, nullptr, 1), 0) << k;
        ASSERT_EQ(boxes_.size(), 1u) << k;
        EXPECT_EQ(boxes_[0], score_text(kTextLayoutDamaged));
        EXPECT_EQ(layout_slot(), -1);
        EXPECT_EQ(packed_bytes(track), before);
        // A refused open must leave no reading state behind, so the fill answers 0 although the
        // track has records in two of the cases.
        LayoutLine* l = static_cast<LayoutLine*>(new_symbol(kSymLayoutLine));
        EXPECT_EQ(next_layout_record(l, nullptr, 3), 0) << "nothing to fill after a refused open";
        release_symbol_record(l);
    }
}

TEST_F(LayoutRecords, AWrongKindAnswers0AndConsumesNothingAndShortDataGiveDefaults)
{
    store({{0, kLayoutHeaderStatus, 0, 0, 4372},
           {0, kLayoutLineStatus, 2, 3, 0},
           {0, kLayoutBarStatus, 0, 0, 100},
           {5, kLayoutDataStatus, kLayoutPageTextKind, 1, 0, {1, 2, 0, 9}},   // cut inside the header
           {6, kLayoutDataStatus, kLayoutWordsKind, 0, 0, {0, 0, 0, 1, 0}}}); // cut inside the words
    ASSERT_EQ(next_layout_record(nullptr, nullptr, 0), 1);
    LayoutRow* row = static_cast<LayoutRow*>(new_symbol(kSymLayoutRow));
    // The request is refused because of the record's kind, and the line can still be read right
    // after, which shows that the refused fill did not move on.
    EXPECT_EQ(next_layout_record(row, nullptr, 3), 0) << "a line stands there";
    LayoutLine* l = static_cast<LayoutLine*>(new_symbol(kSymLayoutLine));
    ASSERT_EQ(next_layout_record(l, nullptr, 3), 1);
    // The 3 in data2 of the line record sets both flags.
    EXPECT_EQ(l->flags & (kLineFlag2000 | kLinePageStart), kLineFlag2000 | kLinePageStart);
    auto* text = static_cast<PageTextSymbol*>(new_symbol(layout_key(kSymPageText)));
    EXPECT_EQ(next_layout_record(text, nullptr, 3), 0) << "a bar stands there";
    LayoutBar* bar = static_cast<LayoutBar*>(new_symbol(kSymLayoutBar));
    ASSERT_EQ(next_layout_record(bar, nullptr, 3), 1);
    EXPECT_EQ(bar->width, 100);
    ASSERT_EQ(next_layout_record(text, nullptr, 3), 1);
    // Two bytes of seven bits, low one first: 1 + 2 * 128 = 257, and the third byte adds nothing.
    // The 9 that follows is only the start of the second word, so that word becomes 0 instead of a
    // partial value.
    EXPECT_EQ(text->words[0], 1 | 2 << 7);
    EXPECT_EQ(text->words[1], 0) << "a word the data do not hold";
    // This comes from the 1 in data2 of the record, not from its bytes.
    EXPECT_NE(text->flags & kSymbol8000, 0);
    ASSERT_NE(text->text, nullptr);
    // Data that end before the text still give an empty string and not a null pointer.
    EXPECT_STREQ(text->text, "");
    ScoreSymbol* words = layout_kind_of_record(record_is_layout_symbol(nullptr));
    ASSERT_NE(words, nullptr);
    ASSERT_EQ(next_layout_record(words, nullptr, 3), 1);
    // Four bytes with the highest first, 0 0 0 1, make 1. The single byte left over is not enough
    // for the second word, which is 0.
    EXPECT_EQ(static_cast<LayoutWordsSymbol*>(words)->words[0], 1u);
    EXPECT_EQ(static_cast<LayoutWordsSymbol*>(words)->words[1], 0u);
    EXPECT_EQ(record_is_layout_symbol(nullptr), nullptr);
    EXPECT_EQ(next_layout_record(nullptr, nullptr, 4), 0);
    EXPECT_EQ(next_layout_record(nullptr, nullptr, 2), 0);
    // These records were never linked into the window, so TearDown would not find them.
    for (ScoreSymbol* s : {static_cast<ScoreSymbol*>(row), static_cast<ScoreSymbol*>(l), static_cast<ScoreSymbol*>(bar), words,
                           static_cast<ScoreSymbol*>(text)})
        free_layout_symbol(s);
}

TEST_F(LayoutRecords, AnOldLayoutAnswers1AtCloseAndItsStaffRecordsGoToTheFirstStaves)
{
    // The form starts as the first staff's own settings, so that only the key and the line count
    // differ from what the staff already has and a change must come from the record.
    std::vector<uint8_t> form(kStaffTransferBytes);
    pack_staff_settings(window_.firstStaff, form.data());
    form.resize(kStaffTransferEnd);
    pack_form_value(5, form.data() + 11);   // the key
    form[86] = 1;                           // one line
    // Format 4369 is read as an old layout: its staff records are applied to the staves in order,
    // and the close answers 1 to tell that. In the current format the staves are left alone and
    // the answer is 0.
    store({{0, kLayoutHeaderStatus, 0, 0, 4369}, {0, kLayoutDataStatus, kLayoutStaffKind, 0, 0, form},
           {0, kLayoutEndBarStatus, 0, 0, 12}, {0, kLayoutLineStatus, 1, 0, 0}});
    const ReadBack back = read_back();
    ASSERT_TRUE(back.opened);
    EXPECT_EQ(back.closed, 1);
    EXPECT_EQ(window_.firstStaff->defaultKey, 5);
    EXPECT_EQ(window_.firstStaff->settings->lineCount, 1);
    // With fewer records than staves, the staves left over keep their settings.
    EXPECT_NE(window_.firstStaff->nextStaff->defaultKey, 5) << "one record, one staff";
}

TEST_F(LayoutRecords, AnOldPageTextWithoutABlockShowsText8237)
{
    store({{0, kLayoutHeaderStatus, 0, 0, 4372}, {0, kLayoutLineStatus, 1, 0, 0},
           {0, kLayoutDataStatus, kLayoutOldPageTextKind, 0, 0, {'T', 'i', 't', 'l', 'e'}}});
    ASSERT_EQ(next_layout_record(nullptr, nullptr, 0), 1);
    LayoutLine* l = static_cast<LayoutLine*>(new_symbol(kSymLayoutLine));
    ASSERT_EQ(next_layout_record(l, nullptr, 3), 1);
    auto* text = static_cast<PageTextSymbol*>(layout_kind_of_record(record_is_layout_symbol(nullptr)));
    ASSERT_NE(text, nullptr);
    // The budget is set only after the line and the text symbol exist, so the refusal hits the
    // block for the characters. The fill still answers 1, and the symbol shows a text of the
    // program in place of its own.
    FailingAllocator::budget = 0;   // the text block is refused
    ASSERT_EQ(next_layout_record(text, nullptr, 3), 1);
    FailingAllocator::budget = -1;
    EXPECT_STREQ(text->text, score_text(kTextPageTextMissing));
    // The shown text is borrowed and not a block of the symbol, so ownText has to be 0 when the
    // symbol is freed.
    EXPECT_EQ(text->ownText, 0);
    free_layout_symbol(text);
    release_symbol_record(l);
    // Reading stopped midway and no call closed the layout, so it is closed here before the test
    // ends.
    close_layout();
}

}  // namespace
}  // namespace layouttest
