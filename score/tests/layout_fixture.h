/*
 * Builds the score window that the layout tests work on and turns layouts into strings, so that a
 * test can compare whole lists at once. A test gives window_ its lines with make_lines and its
 * symbols with add_symbol, calls the code under test, and compares lines() and symbols(). For a
 * stored layout, read_back steps through the records with next_layout_record and describes them in
 * the same form. LayoutRecords instead puts hand-made records into the layout track, to test
 * reading on its own. SetUp has to make the symbol pools and set currentScoreWindow before
 * anything else of the score is built.
 */
#pragma once
// A song arrangement with two tracks whose parts are loaded into edit slots, and a score
// window record of our own over them: one first staff per track, the layout anchors, a line
// table made by hand (bars of their tick lengths, one row per staff, the end bar), and the
// layout symbols. Warning boxes are answered and kept. No shell, no drawing.

#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "platform/win/dialogs/message_box.h"
#include "score/layout_edits.h"
#include "score/bar_list.h"
#include "score/layout_part.h"
#include "score/line_table.h"
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"
#include "song/model/member_set.h"
#include "song/tests/arrangement_section_fixture.h"

namespace layouttest {

// Calls such as take_layout_snapshot() take no window, so they reach window_ through
// currentScoreWindow. The pointer is set in SetUp and cleared in TearDown, as window_ ends with
// the test object.
class LayoutTest : public ArrangementSectionTest {
protected:
    // An ASSERT that fails here returns at once; googletest then skips the test body but still
    // runs TearDown, which therefore may meet a window that is only partly built.
    void SetUp() override
    {
        ArrangementSectionTest::SetUp();
        // The pools come before the first new_symbol, since the settings, list head, lines and
        // bars below are all taken with it.
        init_symbol_pools();
        ASSERT_EQ(create_symbol_pools(), 1);
        // The answer 1 stands in for the user's click, so no test waits for a box. The function
        // holds this, which is why TearDown replaces it before the object goes.
        plat::win::set_message_box_responder([this](const plat::win::MessageBoxRequest& r) {
            boxes_.push_back(r.text);
            return 1;
        });
        ASSERT_EQ(new_arrangement(0), 1);
        // The numbers 3 and 40 are shared by a track and its part, and the layout part tests look
        // for the same two in the staff mask of the stored layout.
        add_record(0, false, 3, 0, "Violin One");
        add_record(0, false, 40, 0, "Cello");
        TrackRecord* violin = add_record(0, true, 3, 0, "V");
        give_data(violin, 3);
        TrackRecord* cello = add_record(0, true, 40, 0, "C");
        give_data(cello, 3);
        link_parts_to_tracks(0, kSectionFormat);
        // This order becomes the order of the staves, so the violin is the first staff, whose name
        // a stored layout takes.
        parts_ = {violin, cello};
        window_ = ScoreWindow{};
        currentScoreWindow = &window_;
        StaffRecord* last = nullptr;
        for (TrackRecord* p : parts_) {
            const int16_t slot = load_part_for_edit(p);
            ASSERT_GE(slot, 0);
            slots_.push_back(slot);
            StaffRecord* s = new_staff(last);
            ASSERT_NE(s, nullptr);
            s->track = slot;
            s->flags |= kStaffFirstOfTrack;
            // The slot was pushed just above, so size 1 means the first staff: the violin gets
            // clef 0 and the cello clef 1.
            s->clef = uint8_t(slots_.size() == 1 ? 0 : 1);
            s->keySignature = 2;
            s->quantise[0] = s->quantise[1] = 5;   // display values, 1..16 as the track record holds them
            s->settings = reset_track_settings(track_of_part(p));
            last = s;
        }
        // One system of both staves, as the chain pass makes it.
        window_.staffCount = int16_t(parts_.size());
        ASSERT_EQ(rebuild_staff_chain(), 1);
        auto* settings = static_cast<LayoutSettingsSymbol*>(new_symbol(layout_key(kSymLayoutListHead)));
        ASSERT_NE(settings, nullptr);
        settings->zoom = 100;
        window_.layoutSettings = settings;
        window_.layoutSymbols = new_symbol(layout_key(kSymLayoutHead));
        ASSERT_NE(window_.layoutSymbols, nullptr);
        // One above the smallest int32_t, so positions from 0 up sort after it and the head stays
        // in front. symbols() relies on that when it starts at the head's next.
        window_.layoutSymbols->position = -2147483647;
        // An edited layout is written at closing only in this mode, so a test that expects no
        // store has to change it.
        window_.commitMode = kCommitKeep;
        window_.layoutWidth = kLayoutDefaultWidth;
    }
    // The order matters: an open layout is closed while its window and slots still exist, the
    // lists go before the pools that their records came from, and the base class takes down the
    // arrangement last.
    void TearDown() override
    {
        close_layout();
        currentScoreWindow = &window_;
        free_bar_list(&window_);
        drop_layout_snapshot();
        free_lines(2);
        free_staff_chain();
        for (TrackRecord* p : parts_)
            forget_track_settings(track_of_part(p));
        for (int16_t slot : slots_)
            release_edit_slot(slot);
        currentScoreWindow = nullptr;
        free_symbol_pools();
        plat::win::set_message_box_responder({});
        ArrangementSectionTest::TearDown();
    }
    // A slot of -1 means that no layout is open. The check allows a test to close by itself and
    // TearDown to call this again.
    static void close_layout()
    {
        if (layout_slot() >= 0)
            next_layout_record(nullptr, nullptr, 2);
    }

    // Lines of the given bar lengths (ticks) from tick 0, rows of spacing 65, widths that
    // share W, and the end bar after them.
    void make_lines(const std::vector<std::vector<int32_t>>& lines)
    {
        // The old table and end bar go first, so a test may call this repeatedly, as
        // LayoutRecords::store does for each set of records.
        free_line_list(static_cast<ScoreSymbol*>(window_.lineTable));
        window_.lineTable = nullptr;
        if (window_.layoutWork[kLayoutWorkEndBar] != nullptr)
            release_symbol_record(static_cast<ScoreSymbol*>(window_.layoutWork[kLayoutWorkEndBar]));
        int32_t tick = 0;
        int16_t number = 0;
        LayoutLine* previous = nullptr;
        // Ticks and bar numbers run on across lines. For {{1536, 1152}, {1536}} the bars start at
        // 0, 1536 and 2688 with numbers 0, 1 and 2, and the end bar gets tick 4224 and number 3.
        for (const std::vector<int32_t>& bars : lines) {
            auto* line = static_cast<LayoutLine*>(new_symbol(kSymLayoutLine));
            ASSERT_NE(line, nullptr);
            line->position = tick;
            line->prev = previous;
            if (previous != nullptr)
                previous->next = line;
            else
                window_.lineTable = line;
            previous = line;
            LayoutRow* lastRow = nullptr;
            for (size_t r = 0; r < parts_.size(); ++r) {
                auto* row = static_cast<LayoutRow*>(new_symbol(kSymLayoutRow));
                ASSERT_NE(row, nullptr);
                // The rows get 65, 66 and so on, so a lost or swapped row shows in the
                // description.
                row->spacing = int16_t(65 + r);
                if (lastRow != nullptr)
                    lastRow->next = row;
                else
                    line->rows = row;
                row->prev = lastRow;
                lastRow = row;
            }
            LayoutBar* lastBar = nullptr;
            int16_t x = 0;
            for (int32_t length : bars) {
                auto* bar = static_cast<LayoutBar*>(new_symbol(kSymLayoutBar));
                ASSERT_NE(bar, nullptr);
                bar->position = tick;
                bar->length = length;
                bar->number = number++;
                // The division drops the remainder, so the widths of a line can add up to slightly
                // less than the full width. x is the running sum of the widths before the bar.
                bar->width = bar->savedWidth = int16_t(kLayoutDefaultWidth / int(bars.size()));
                bar->x = x;
                x = int16_t(x + bar->width);
                if (lastBar != nullptr)
                    lastBar->next = bar;
                else
                    line->bars = bar;
                bar->prev = lastBar;
                lastBar = bar;
                tick += length;
                line->length += length;
                ++line->barCount;
            }
            // Both counts start equal; an edit that moves a bar changes only barCount, and the
            // difference then shows in describe_lines.
            line->savedBarCount = line->barCount;
        }
        // The end bar hangs in layoutWork and not in a line's bar list, so no line counts it. Its
        // width of 77 is a value of its own that the round trip through a file looks for.
        auto* end = static_cast<LayoutBar*>(new_symbol(kSymLayoutBar));
        ASSERT_NE(end, nullptr);
        end->position = tick;
        end->number = number;
        end->width = 77;
        window_.layoutWork[kLayoutWorkEndBar] = end;
        window_.startTick = 0;
        window_.endTick = tick;
    }
    // Gives nullptr when the table has fewer than n + 1 lines, also for line(0) without a table.
    LayoutLine* line(int n) const
    {
        auto* l = static_cast<LayoutLine*>(window_.lineTable);
        while (l != nullptr && n-- > 0)
            l = static_cast<LayoutLine*>(l->next);
        return l;
    }
    // Symbol has to be the record type that belongs to type, as the cast checks nothing. The
    // position is set before the insertion; callers fill in the other fields while the symbol is
    // already in the list.
    template <typename Symbol>
    Symbol* add_symbol(uint8_t type, int32_t position)
    {
        auto* s = static_cast<Symbol*>(new_symbol(layout_key(type)));
        EXPECT_NE(s, nullptr);
        s->position = position;
        insert_layout_symbol(s);
        return s;
    }
    // The layout symbols after the head, described.
    std::vector<std::string> symbols() const { return describe_list(window_.layoutSymbols != nullptr ? window_.layoutSymbols->next : nullptr); }
    static std::vector<std::string> describe_list(const ScoreSymbol* first)
    {
        std::vector<std::string> out;
        for (const ScoreSymbol* s = first; s != nullptr; s = s->next)
            out.push_back(describe(s));
        return out;
    }
    // The text is type@position, then f with the bit 0x8000 as 0 or 32768, then the fields of that
    // type. "27@7680 f0 2 5" is type 27 at 7680 with word 2 and bar number 5. A field that is not
    // printed here is not compared by any test that uses these strings.
    static std::string describe(const ScoreSymbol* s)
    {
        std::string d = std::to_string(symbol_type(s)) + "@" + std::to_string(s->position) + " f" + std::to_string(s->flags & 0x8000);
        auto add = [&d](std::initializer_list<int> values) {
            for (int v : values)
                d += " " + std::to_string(v);
        };
        switch (symbol_type(s)) {
        case kSymBarStyle:
        case kSymBarValue: {
            auto* b = static_cast<const BarLayoutSymbol*>(s);
            add({b->word, b->barNumber});
            break;
        }
        case kSymLayoutPair: {
            auto* p = static_cast<const LayoutPairSymbol*>(s);
            add({p->bytes[0], p->bytes[1], p->count});
            break;
        }
        case kSymLayoutSpan: {
            auto* p = static_cast<const LayoutSpanSymbol*>(s);
            add({p->endPosition, p->offsets[0], p->offsets[1], p->subKind, p->count, p->font, p->size});
            d += std::string(" '") + p->text + "'";
            break;
        }
        case kSymPageText: {
            auto* p = static_cast<const PageTextSymbol*>(s);
            add({p->words[0], p->words[1], p->words[2], p->words[3], p->words[4], p->bytes[0], p->bytes[1], p->moreWords[0],
                 p->moreWords[1], p->moreWords[2], p->moreWords[3]});
            // A missing text prints as (none) and an empty one as '', so the two cannot be taken
            // for each other.
            d += std::string(" '") + (p->text != nullptr ? p->text : "(none)") + "'";
            break;
        }
        case kSymLayoutOffset: {
            auto* p = static_cast<const LayoutOffsetSymbol*>(s);
            add({p->bytes[0], p->bytes[1], p->offset});
            break;
        }
        case kSymLayoutWords: {
            auto* p = static_cast<const LayoutWordsSymbol*>(s);
            // The casts are needed because a braced list of int refuses a narrowing conversion
            // from an unsigned 32-bit value.
            add({int(p->words[0]), int(p->words[1]), p->values[0], p->values[1], p->values[2], p->values[3], p->count});
            break;
        }
        case kSymLayoutMarker: {
            auto* p = static_cast<const LayoutMarkerSymbol*>(s);
            add({p->bytes[0], p->bytes[1], p->bytes[2], p->count});
            break;
        }
        case kSymHiddenTypeMark: {
            auto* p = static_cast<const HiddenTypeMark*>(s);
            add({p->hiddenType, p->word});
            break;
        }
        case kSymSpanSplit: {
            auto* p = static_cast<const BarSplitSymbol*>(s);
            add({p->byte, p->word});
            break;
        }
        // A type without a case shows only its type, position and flag, which is enough to find it
        // by its prefix.
        default: break;
        }
        return d;
    }
    // The line table described: per line its counts, flags, indent and top space, its rows'
    // spacings and its bars' x and widths.
    std::vector<std::string> lines() const { return describe_lines(line(0)); }
    // "1/1 f0 i0 t40 rows bars 0+500" is a line with one bar at x 0 of width 500, a top space of
    // 40 and no rows. Ticks, lengths and bar numbers are left out, so a change to those alone does
    // not show.
    static std::vector<std::string> describe_lines(const LayoutLine* first)
    {
        std::vector<std::string> out;
        for (const LayoutLine* l = first; l != nullptr; l = static_cast<const LayoutLine*>(l->next)) {
            std::string d = std::to_string(l->barCount) + "/" + std::to_string(l->savedBarCount) + " f" +
                            std::to_string(l->flags & 0x3000) + " i" + std::to_string(l->indent) + " t" + std::to_string(l->topSpace) + " rows";
            for (const ScoreSymbol* r = l->rows; r != nullptr; r = r->next)
                d += " " + std::to_string(static_cast<const LayoutRow*>(r)->spacing);
            d += " bars";
            for (const ScoreSymbol* b = l->bars; b != nullptr; b = b->next)
                d += " " + std::to_string(static_cast<const LayoutBar*>(b)->x) + "+" + std::to_string(static_cast<const LayoutBar*>(b)->width);
            out.push_back(d);
        }
        return out;
    }

    // What the page layout builder reads back: the symbols after the end bar and after each
    // bar, the lines with their rows and bars, and the close's answer.
    struct ReadBack {
        bool opened = false;
        std::vector<std::string> lines;
        std::vector<std::string> symbols;
        // The close answers 0 or 1 in these tests, so -1 tells that the layout was never closed.
        int16_t closed = -1;
    };
    // Takes the symbol records that stand next, up to the first record of another kind. Looking at
    // a record does not consume it; only the fill with mode 3 does. The loop therefore stops when
    // a fill answers 0, or it would meet the same record for ever.
    static void take_symbols(std::vector<std::string>& into)
    {
        while (EventNode* r = record_is_layout_symbol(nullptr)) {
            ScoreSymbol* s = layout_kind_of_record(r);
            if (s == nullptr)
                return;
            const int16_t filled = next_layout_record(s, nullptr, 3);
            if (filled != 0)
                into.push_back(describe(s));
            free_layout_symbol(s);
            if (filled == 0)
                return;
        }
    }
    static ReadBack read_back(TrackRecord* track = nullptr)
    {
        ReadBack out;
        // Mode 1 opens, 3 fills the given record from the next one, and 2 closes. If the open is
        // refused there is nothing to close, and out goes back with closed still -1.
        out.opened = next_layout_record(nullptr, track, 1) != 0;
        if (!out.opened)
            return out;
        // Symbols stored after the end bar come before the first line, so they are read here; the
        // others follow their bars.
        take_symbols(out.symbols);
        LayoutLine* first = nullptr;
        LayoutLine* last = nullptr;
        for (;;) {
            auto* l = static_cast<LayoutLine*>(new_symbol(kSymLayoutLine));
            // The first line that cannot be filled ends the layout, and its unused record goes
            // back to the pool.
            if (next_layout_record(l, nullptr, 3) == 0) {
                release_symbol_record(l);
                break;
            }
            l->prev = last;
            if (last != nullptr)
                last->next = l;
            else
                first = l;
            last = l;
            // The number of rows is not known beforehand. A refused fill consumes nothing, so the
            // bar record that ends the rows is still there for the loop below.
            for (LayoutRow* lastRow = nullptr;;) {
                auto* row = static_cast<LayoutRow*>(new_symbol(kSymLayoutRow));
                if (next_layout_record(row, nullptr, 3) == 0) {
                    release_symbol_record(row);
                    break;
                }
                row->prev = lastRow;
                if (lastRow != nullptr)
                    lastRow->next = row;
                else
                    l->rows = row;
                lastRow = row;
            }
            LayoutBar* lastBar = nullptr;
            // Unlike the rows, the bars are counted by the line record. If fewer are stored, the
            // loop ends early and barCount keeps the stored number.
            for (int k = 0; k < l->barCount; ++k) {
                auto* bar = static_cast<LayoutBar*>(new_symbol(kSymLayoutBar));
                // The link to the previous bar is set before the fill, so that the fill can reach
                // it; for lines and rows it is set afterwards.
                bar->prev = lastBar;
                if (next_layout_record(bar, nullptr, 3) == 0) {
                    release_symbol_record(bar);
                    break;
                }
                if (lastBar != nullptr)
                    lastBar->next = bar;
                else
                    l->bars = bar;
                lastBar = bar;
                take_symbols(out.symbols);
            }
        }
        // The lines are described before they are freed, so the result holds strings only and a
        // test has nothing to release.
        out.lines = describe_lines(first);
        free_line_list(first);
        out.closed = next_layout_record(nullptr, nullptr, 2);
        return out;
    }

    // The statuses (status 14 with its kind as 14.kind) of the layout track's records.
    static std::vector<std::string> record_statuses(TrackRecord* track)
    {
        std::vector<std::string> out;
        const int16_t slot = load_part_for_edit(track);
        EXPECT_GE(slot, 0);
        if (slot < 0)
            return out;
        // Starts after the list head and stops before the tail, so neither end node is reported. A
        // staff record reads "14.16": status 14 with kind 16 in data1.
        for (EventNode* e = get_edit_list(slot)->next; e != nullptr && e->next != nullptr; e = e->next)
            out.push_back(e->status == kLayoutDataStatus ? "14." + std::to_string(e->data1) : std::to_string(e->status));
        release_edit_slot(slot);
        return out;
    }

    // parts_ and slots_ run in staff order and belong together by index. A test that releases them
    // itself has to clear or refill both, because TearDown goes through them again.
    std::vector<TrackRecord*> parts_;
    std::vector<int16_t> slots_;
    ScoreWindow window_{};
    std::vector<std::string> boxes_;
};

// Writes the records into the layout track of the window's staves (made for the purpose).
class LayoutRecords : public LayoutTest {
protected:
    // length is used for statuses from 0x90 up and data for those below; the other one of the two
    // is ignored.
    struct Record {
        int32_t position;
        uint8_t status, data1, data2;
        uint16_t length;
        std::vector<uint8_t> data = {};
    };
    TrackRecord* store(const std::vector<Record>& records)
    {
        make_lines({{1536}});
        // Storing a real layout first gives a track with the right staff mask, so a later open can
        // find it; its records are then replaced.
        TrackRecord* track = save_layout_part(&window_, nullptr, 0);
        EXPECT_NE(track, nullptr);
        const int16_t slot = load_part_for_edit(track);
        EXPECT_GE(slot, 0);
        EventNode* head = get_edit_list(slot);
        free_nodes_between(head, get_list_tail(slot));
        for (const Record& r : records) {
            EventNode* n = new_event_node();
            std::memset(static_cast<void*>(n), 0, sizeof *n);
            n->position = r.position;
            n->status = r.status;
            n->data1 = r.data1;
            n->data2 = r.data2;
            n->part = track;
            // Header, line, row, bar and end bar records are 144 to 148 and carry their value in
            // the length. Status 14 records carry bytes instead, closed by 0xFF, as the call is
            // given no count for them.
            if (r.status >= 0x90) {
                n->flags = kNodeHasLength;
                n->length = r.length;
            } else {
                std::vector<uint8_t> bytes = r.data;
                bytes.push_back(0xFF);
                n->long_data = reinterpret_cast<uint8_t*>(store_sysex_data(bytes.data(), slot, 0));
            }
            // Inserting before the tail keeps the records in the order given, even where several
            // share a position.
            insert_node_before(get_list_tail(slot), n);
        }
        // 1048576 ticks lie well past the positions used in the tests, so no record falls behind
        // the end of the part.
        track->length = 1 << 20;
        EXPECT_EQ(commit_edit_slot(slot), 1);
        return track;
    }
};

}  // namespace layouttest
