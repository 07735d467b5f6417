#pragma once
// Columns made straight from the records on a staff of the symbol fixture, over a glyph table
// of simple boxes: the accidentals 2..6 are 80 units wide and 200 high (small ones 48), the
// parentheses 40 each, the black head 112 (small 80); every other glyph a 32-unit square.
// The song is in 4/4; the beam record is made.

#include <initializer_list>
#include <vector>
#include "score/glyph_table.h"
#include "score/score_prefs.h"
#include "score/stems_beams.h"
#include "score/tests/meter_fixture.h"

namespace scoretest {

class ColumnTest : public MeterTest {
protected:
    void SetUp() override
    {
        MeterTest::SetUp();
        signature(0x0404);
        ASSERT_EQ(create_beam_record(), 1);
        std::vector<uint8_t> bytes;
        const auto put = [&](int16_t v) {
            bytes.push_back(uint8_t(uint16_t(v) >> 8));
            bytes.push_back(uint8_t(v & 0xFF));
        };
        for (int16_t g = 0; g < kGlyphCount; ++g) {
            int16_t top = -16, right = 32, bottom = 16;
            if (g >= 2 && g <= 6)
                top = -100, right = 80, bottom = 100;
            else if (g >= 99 && g <= 103)
                top = -60, right = 48, bottom = 60;
            else if (g == 138 || g == 139)
                top = -90, right = 40, bottom = 90;
            else if (g == 9)
                top = -48, right = 112, bottom = 48;
            else if (g == 106)
                top = -34, right = 80, bottom = 34;
            for (int16_t v : {int16_t(g + 33), int16_t(0), top, right, bottom})
                put(v);
        }
        ASSERT_EQ(load_glyph_table_from(bytes.data(), bytes.size()), 1);
        keptConstants_ = scoreConstants;
        keptPrefs_ = scorePrefs;
        staff_ = add_staff();
        staff_->lineSpacing = 48;
    }
    void TearDown() override
    {
        scoreConstants = keptConstants_;
        scorePrefs = keptPrefs_;
        free_glyph_table();
        free_beam_record();
        select_staff_metrics(nullptr);
        MeterTest::TearDown();
    }

    struct N {
        int16_t step;
        uint8_t accidental = 0;
        uint8_t staffIndex = 0;
        bool cautionary = false;
    };
    // A column at the tick with its notes listed in the order given (lowest pitch first:
    // steps falling).
    ChordSymbol* column(int32_t at, std::initializer_list<N> notes, bool stemUp, int32_t length = 192,
                        uint8_t type = kSymChord, StaffRecord* staff = nullptr)
    {
        if (staff == nullptr)
            staff = staff_;
        auto* chord = static_cast<ChordSymbol*>(add(staff, type == kSymChord ? 0xC003 : 0xC026, at));
        chord->staff = staff;
        chord->length = length;
        chord->chordFlags = uint16_t(kChordNotes | (stemUp ? kChordStemsUp : 0));
        ScoreSymbol* last = chord;
        for (const N& n : notes) {
            auto* note = static_cast<NoteSymbol*>(new_symbol(0xC901));
            note->step = n.step;
            note->accidental = n.accidental;
            note->staffIndex = n.staffIndex;
            note->length = length;
            note->head = 2;
            if (n.cautionary)
                note->flags |= kNoteParenthesised;
            insert_symbol_after(last, note);
            last = note;
        }
        chord->groupEnd = last;
        return chord;
    }

    StaffRecord* staff_ = nullptr;
    ScoreConstants keptConstants_{};
    ScorePrefs keptPrefs_{};
};

}  // namespace scoretest
