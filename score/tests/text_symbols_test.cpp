// Text symbols over a score window on a real part: typing a text at a click makes the text
// event with its offset attribute in front and a symbol where the click was; moving, copying,
// editing in place and restyling change the events as the user sees them; lyrics lose their
// hyphen and draw it towards the next text; a saved, reread song keeps a text's escapes.

#include <cstring>
#include <string>
#include <vector>
#include "platform/base/clock.h"
#include "platform/win/host/headless.h"
#include "platform/win/win.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/timer.h"
#include "shell/dialogs/dialogs.h"
#include "shell/windows/child_windows.h"
#include "score/refresh.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/score_texts.h"
#include "score/staff_lists.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "score/stems_beams.h"
#include "score/symbol_operations.h"
#include "score/symbol_placement.h"
#include "score/tests/score_window_fixture.h"
#include "score/text_symbols.h"
#include "shell/start/texts.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "song/model/event_list.h"

namespace arrtest {
namespace {

namespace pw = plat::win;

uint32_t soon(uint32_t ms) { return plat::clock_ms() + ms; }

// Types the text into the editor that opens next, then ends it with the key.
void script_entry(const char* text, uint16_t endKey)
{
    if (text != nullptr)
        pw::script_text(soon(5), text);
    pw::script_key(soon(100), endKey, true);
    pw::script_key(soon(102), endKey, false);
}

// Texts are measured with a device to draw on: a small bitmap while it lives.
struct Device {
    plat::gfx::GdiId bitmap;
    Device() : bitmap(create_bitmap_for_rect(ClassicRect{0, 0, 16, 16}, false)) { begin_bitmap_drawing(bitmap); }
    ~Device()
    {
        end_bitmap_drawing();
        delete_gdi_object(bitmap);
    }
};

// Presses bold, then OK, in the dialog that opens next.
void press_bold_and_ok(pw::WinId, uint32_t, uintptr_t id, uint32_t)
{
    pw::kill_timer({}, id);
    if (ChildWindow* d = modal_dialogs) {
        pw::post_message(d->window, pw::Msg::Command, 40, 0);
        pw::post_message(d->window, pw::Msg::Command, 1, 0);
    }
}

class TextSymbols : public ScoreFixture {
protected:
    void SetUp() override
    {
        ScoreFixture::SetUp();
        keptPrefs_ = scorePrefs;
        forget_text_template();
        add_track(0, "Flute");
        slot_ = load_part_for_edit(part_with_notes(0, 0, 1536 * 2, "Tune", {{0, 72}, {384, 74}, {768, 76}, {1152, 77}}));
        ASSERT_GE(slot_, 0);
        score_ = open_score({slot_});
        ASSERT_NE(score_, nullptr);
        ASSERT_TRUE(pw::pump_until_idle());
        currentScoreWindow = score_;
        staff_ = score_->firstStaff;
        ASSERT_NE(staff_, nullptr);
        currentStaff = staff_;
        select_staff_metrics(staff_->metrics);
        // As in the window's events: drawing goes to the window, where texts are measured.
        push_and_draw_to(score_->owner);
    }
    void TearDown() override
    {
        pop_draw_target();
        pw::script_clear();
        forget_text_template();
        scorePrefs = keptPrefs_;
        select_staff_metrics(nullptr);
        ScoreFixture::TearDown();
    }
    // A press of the text tool at a point of the staff (units).
    ScoreHit hit_at(int16_t x, int16_t y, int16_t modifiers = 0) const
    {
        ScoreHit hit{};
        hit.code = 1;
        hit.staff = staff_;
        const ClassicPoint p = staff_to_window(ClassicPoint{x, y}, staff_);
        hit.x = p.x;
        hit.y = p.y;
        hit.modifiers = modifiers;
        return hit;
    }
    std::vector<EventNode*> texts() const
    {
        std::vector<EventNode*> out;
        for (EventNode* e = get_edit_list(slot_)->next; e != nullptr && e->next != nullptr; e = e->next)
            if (e->status == kTextEventStatus)
                out.push_back(e);
        return out;
    }
    static std::string text_of(const EventNode* e, TextStyle* style = nullptr)
    {
        char buffer[kTextBufferBytes];
        TextStyle s{};
        const std::string text = read_text_style(e, &s, buffer);
        if (style != nullptr)
            *style = s;
        return text;
    }
    int16_t x_of(int32_t position) const
    {
        int16_t x = 0;
        x_at_position(position, &x, staff_);
        return x;
    }
    PlacedEventSymbol* type_text(const char* text, int16_t x, int16_t y, int16_t modifiers = 0)
    {
        const ScoreHit hit = hit_at(x, y, modifiers);
        script_entry(text, pw::Vk::Return);
        return static_cast<PlacedEventSymbol*>(textDescriptor.command(1, nullptr, const_cast<ScoreHit*>(&hit)));
    }

    ScorePrefs keptPrefs_{};
    int16_t slot_ = -1;
    ScoreWindow* score_ = nullptr;
    StaffRecord* staff_ = nullptr;
};

// The text goes in at the position under the click, its offset attribute (51, continuing into
// it, at its position) right in front; the symbol stands where the click was.
TEST_F(TextSymbols, TypingAtAClickMakesATextWhereTheClickWas)
{
    const int16_t x = int16_t(x_of(768) + 100);
    const int16_t y = -256;
    PlacedEventSymbol* symbol = type_text("dolce", x, y);
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol_type(symbol), kSymText);
    EXPECT_EQ(symbol->key & (kKeyLinked | kKeyVariant), kKeyLinked);
    const std::vector<EventNode*> made = texts();
    ASSERT_EQ(made.size(), 1u);
    EventNode* e = made[0];
    EXPECT_EQ(symbol->event, e);
    const ClassicPoint clicked = window_to_staff(ClassicPoint{hit_at(x, y).x, hit_at(x, y).y}, staff_);
    EXPECT_EQ(e->position, position_at_x(clicked.x, staff_));
    TextStyle style{};
    EXPECT_EQ(text_of(e, &style), "dolce");
    EXPECT_EQ(style.font, default_text_style().font);
    EXPECT_EQ(style.size, default_text_style().size);
    EXPECT_EQ(e->flags & (kNodeScoreAttribute | kNodeSelected), kNodeScoreAttribute | kNodeSelected);
    EventNode* attribute = e->prev;
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(attribute->status, kOffsetXY);
    EXPECT_NE(attribute->flags & kNodeContinues, 0);
    EXPECT_EQ(attribute->position, e->position);
    EXPECT_EQ(offset_attribute_before(e), attribute);
    // Offsets are kept in steps of 32 units across, 2 units down (100 %).
    EXPECT_NEAR(symbol->x, x, 32);
    EXPECT_NEAR(symbol->y, y, 2 * staff_->metrics->unit);
    const Device device;
    ClassicRect own{}, placed{};
    symbol_boxes(&own, &placed, symbol, kBoxOwn);
    symbol_draw_box(&placed, symbol);
    EXPECT_GT(own.right - own.left, 0);
    EXPECT_EQ(placed.left - own.left, symbol->x);
    EXPECT_EQ(placed.top - own.top, symbol->y);
    EXPECT_NE(score_->changedParts & (1u << slot_), 0u);
    for (const auto& [code, answer] : std::vector<std::pair<int16_t, int16_t>>{{0, 1}, {6, 1}, {1, 0}, {7, 0}, {3, 0}})
        EXPECT_EQ(symbol_query(code, symbol), answer) << code;

    // A cancelled or empty entry makes nothing.
    const ScoreHit hit = hit_at(x, y);
    script_entry("forte", pw::Vk::Escape);
    EXPECT_EQ(textDescriptor.command(11, nullptr, const_cast<ScoreHit*>(&hit)), nullptr);
    script_entry(nullptr, pw::Vk::Return);
    EXPECT_EQ(textDescriptor.command(1, nullptr, const_cast<ScoreHit*>(&hit)), nullptr);
    EXPECT_EQ(texts().size(), 1u);
}

// The staves built again show a typed text again; a text event without an offset attribute
// gets one that continues into it (no offset, font 4, size 10) and is shown too.
TEST_F(TextSymbols, ARebuildShowsTextsWithAndWithoutTheirAttribute)
{
    PlacedEventSymbol* typed = type_text("dolce", x_of(384), -256);
    ASSERT_NE(typed, nullptr);
    EventNode* e = typed->event;
    const int16_t x = typed->x, y = typed->y;
    // A text as an imported file brings it: no attribute in front.
    EventNode* plain = new_event_node();
    *plain = EventNode{};
    plain->position = 1152;
    plain->status = kTextEventStatus;
    plain->part = get_edit_list(slot_)->part;
    ASSERT_EQ(store_text_style(plain, TextStyle{20, 30, 0, 0}, "espr."), 1);
    insert_event_before(find_event_at(get_edit_list(slot_), 1153), plain);
    refresh_staves(1u << slot_);
    auto* shown = static_cast<PlacedEventSymbol*>(symbol_of_event(e));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(symbol_type(shown), kSymText);
    EXPECT_EQ(shown->x, x);
    EXPECT_EQ(shown->y, y);
    ASSERT_NE(symbol_of_event(plain), nullptr);
    EventNode* attribute = offset_attribute_before(plain);
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(attribute->data1, kOffsetZeroCode);
    EXPECT_EQ(attribute->data2, kOffsetZeroCode);
    EXPECT_EQ(plain->data1, 4);
    EXPECT_EQ(plain->data2, 10);
    EXPECT_EQ(text_of(plain), "espr.");
    // Once more: nothing is added in front again.
    refresh_staves(1u << slot_);
    EXPECT_EQ(offset_attribute_before(plain), attribute);
    EXPECT_NE(attribute->prev->status, kOffsetXY);
    EXPECT_NE(symbol_of_event(plain), nullptr);
}

// Lyrics start at the chord under the click, one line below its notes (above them with stems
// down) in whole steps; Tab goes on at the next chords; a second line goes one line further.
TEST_F(TextSymbols, LyricsAreTypedFromTheChordUnderTheClick)
{
    auto chord_at = [&](int32_t position) {
        return static_cast<ChordSymbol*>(find_symbol_at(kSymChord, staff_, position));
    };
    ChordSymbol* chord = chord_at(384);
    ASSERT_NE(chord, nullptr);
    const NoteSymbol* note = static_cast<const NoteSymbol*>(chord->next);
    ASSERT_EQ(symbol_type(note), kSymNote);
    const int16_t noteY = note_y(staff_, note->step);
    ScoreHit hit = hit_at(int16_t(chord->x + 20), noteY);
    auto* lyricTemplate = static_cast<ScoreSymbol*>(nullptr);
    pw::script_text(soon(5), "Glo-");
    pw::script_key(soon(60), pw::Vk::Tab, true);
    pw::script_key(soon(62), pw::Vk::Tab, false);
    pw::script_text(soon(200), "ri");
    pw::script_key(soon(260), pw::Vk::Tab, true);
    pw::script_key(soon(262), pw::Vk::Tab, false);
    pw::script_text(soon(400), "a");
    pw::script_key(soon(460), pw::Vk::Return, true);
    pw::script_key(soon(462), pw::Vk::Return, false);
    auto* first = static_cast<PlacedEventSymbol*>(create_lyric_at(&hit));
    ASSERT_NE(first, nullptr);
    (void)lyricTemplate;
    std::vector<PlacedEventSymbol*> lyrics;
    for (ScoreSymbol* s = staff_->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
        if (symbol_type(s) == kSymText && symbol_query(1, s) == 1)
            lyrics.push_back(static_cast<PlacedEventSymbol*>(s));
    ASSERT_EQ(lyrics.size(), 3u);
    EXPECT_EQ(lyrics[0], first);
    const std::vector<std::pair<int32_t, std::string>> want{{384, "Glo-"}, {768, "ri"}, {1152, "a"}};
    const int16_t step = int16_t(staff_->lineSpacing / 2);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lyrics[i]->event->position, want[i].first);
        EXPECT_EQ(text_of(lyrics[i]->event), want[i].second);
        EXPECT_EQ(lyrics[i]->x, chord_at(want[i].first)->x) << "at its chord";
        EXPECT_EQ(lyrics[i]->y, first->y);
    }
    EXPECT_EQ(first->y % step, 0) << "in whole steps";
    if ((chord->chordFlags & kChordStemsUp) != 0)
        EXPECT_GT(first->y, noteY);
    else
        EXPECT_LT(first->y, noteY);
    // A second line at the same chord goes one line distance further.
    ClassicRect test{};
    measure_styled_text(default_text_style(), "Test", &test);
    script_entry("Sanc", pw::Vk::Return);
    auto* second = static_cast<PlacedEventSymbol*>(create_lyric_at(&hit));
    ASSERT_NE(second, nullptr);
    EXPECT_NEAR(std::abs(second->y - first->y), test.bottom - test.top, step);
    EXPECT_NE(second->y, first->y);
    // A click far from every chord types nothing.
    hit = hit_at(int16_t(chord_at(1152)->x + 3000), noteY);
    EXPECT_EQ(create_lyric_at(&hit), nullptr);
}

// The text style command opens the dialog on the selected text's style; what the user changed
// (bold here) goes to the selected texts only, each keeping its own font and size. With no
// text selected, the dialog's style becomes the default for new texts.
TEST_F(TextSymbols, TheStyleCommandGivesTheSelectedTextsWhatTheUserChanged)
{
    PlacedEventSymbol* a = type_text("a", x_of(0), -200);
    PlacedEventSymbol* b = type_text("b", x_of(768), -200);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(store_text_style(a->event, TextStyle{4, 12, 0x4, 0}, "a"), 1);
    ASSERT_EQ(store_text_style(b->event, TextStyle{4, 16, 0x0, 0}, "b"), 1);
    for (EventNode* e : texts())
        e->flags = uint16_t(e->flags & ~kNodeSelected);
    a->flags |= kSymbolSelected;
    score_->selectedTextSymbol = a;
    pw::set_timer({}, 0, 10, press_bold_and_ok);
    ASSERT_EQ(text_style_command(), 1);
    TextStyle style{};
    text_of(a->event, &style);
    EXPECT_EQ(style.style, 0x5);
    EXPECT_EQ(style.size, 12);
    text_of(b->event, &style);
    EXPECT_EQ(style.style, 0x0) << "not selected";
    a->flags = uint16_t(a->flags & ~kSymbolSelected);
    score_->selectedTextSymbol = nullptr;
    const TextStyle before = default_text_style();
    pw::set_timer({}, 0, 10, press_bold_and_ok);
    ASSERT_EQ(text_style_command(), 1);
    EXPECT_EQ(default_text_style().style, uint16_t(before.style ^ 0x1));
    // The palette's text item measures text 8225 in the default style.
    ClassicRect palette{}, sample{};
    EXPECT_EQ(type_box(&palette, kSymText), 1);
    measure_styled_text(default_text_style(), score_text(kTextPaletteSample), &sample);
    EXPECT_EQ(palette, sample);
    EXPECT_STRNE(score_text(kTextPaletteSample), "");
}

// Alt alone at a new text makes it the template: the next click takes its text and style
// without the editor, until the template is forgotten.
TEST_F(TextSymbols, AltAloneRemembersATemplateForTheNextClicks)
{
    ASSERT_NE(type_text("rit.", x_of(0), -200, 2), nullptr);
    ASSERT_NE(text_template(), nullptr);
    const ScoreHit hit = hit_at(x_of(1152), -200);
    auto* second = static_cast<PlacedEventSymbol*>(textDescriptor.command(1, nullptr, const_cast<ScoreHit*>(&hit)));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(text_of(second->event), "rit.");
    forget_text_template();
    script_entry(nullptr, pw::Vk::Escape);
    EXPECT_EQ(textDescriptor.command(1, nullptr, const_cast<ScoreHit*>(&hit)), nullptr);
    EXPECT_EQ(texts().size(), 2u);
}

// A move across takes the text and its attribute to the position at the new x, keeping the
// x where it was put; a move down changes the stored y; a copy adds a text of its own.
TEST_F(TextSymbols, MovesAndCopiesKeepTheTextWithItsAttribute)
{
    PlacedEventSymbol* symbol = type_text("cresc.", x_of(0) + 40, 300);
    ASSERT_NE(symbol, nullptr);
    EventNode* e = symbol->event;
    const int16_t was = symbol->x;
    ScoreHit move{};
    move.layoutX = int16_t(x_of(768) - x_of(0));
    ASSERT_EQ(symbol_command(3, symbol, &move), symbol);
    EXPECT_EQ(e->position, position_at_x(int16_t(was + move.layoutX), staff_));
    EXPECT_GT(e->position, 0);
    EXPECT_EQ(symbol->position, e->position);
    ASSERT_NE(offset_attribute_before(e), nullptr);
    EXPECT_EQ(offset_attribute_before(e)->position, e->position);
    EXPECT_NEAR(symbol->x, was + move.layoutX, 32);
    const int16_t y = symbol->y;
    move = ScoreHit{};
    move.layoutY = 160;
    ASSERT_EQ(symbol_command(10, symbol, &move), symbol);
    EXPECT_NEAR(symbol->y, y + 160, 2 * staff_->metrics->unit);
    EXPECT_EQ(e->position, symbol->position) << "a move down keeps the position";

    ScoreHit copy{};
    copy.layoutY = 400;
    auto* made = static_cast<PlacedEventSymbol*>(symbol_command(4, symbol, &copy));
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made, symbol);
    EXPECT_EQ(text_of(made->event), "cresc.");
    EXPECT_EQ(made->event->position, e->position);
    EXPECT_NEAR(made->x, symbol->x, 32);
    EXPECT_NEAR(made->y, symbol->y + 400, 2 * staff_->metrics->unit);
    EXPECT_EQ(texts().size(), 2u);
    // The list stays in order, each attribute in front of its text.
    int32_t last = INT32_MIN;
    for (EventNode* n = get_edit_list(slot_)->next; n != nullptr && n->next != nullptr; n = n->next) {
        EXPECT_GE(n->position, last);
        last = n->position;
        if (n->status == kTextEventStatus)
            EXPECT_NE(offset_attribute_before(n), nullptr);
    }
}

// Editing in place stores a changed text in the old style; an unchanged one stores nothing.
TEST_F(TextSymbols, EditingInPlaceStoresTheNewTextInItsStyle)
{
    PlacedEventSymbol* symbol = type_text("poco", x_of(384), -200);
    ASSERT_NE(symbol, nullptr);
    EventNode* e = symbol->event;
    ASSERT_EQ(store_text_style(e, TextStyle{300, 140, 0x8001, 0}, "poco"), 1);
    script_entry("poco a poco", pw::Vk::Return);
    ScoreHit hit{};
    EXPECT_EQ(symbol_command(9, symbol, &hit), symbol);
    TextStyle style{};
    EXPECT_EQ(text_of(e, &style), "poco a poco");
    EXPECT_EQ(style.font, 300);
    EXPECT_EQ(style.size, 140);
    EXPECT_EQ(style.style, 0x8001);
    const uint8_t* stored = e->long_data;
    script_entry(nullptr, pw::Vk::Escape);
    EXPECT_EQ(symbol_command(9, symbol, &hit), nullptr);
    EXPECT_EQ(e->long_data, stored);
}

// The selected texts take only what the change names; with none selected the change goes to
// the default style of new texts.
TEST_F(TextSymbols, RestylingChangesOnlyTheNamedFieldsOfTheSelectedTexts)
{
    PlacedEventSymbol* a = type_text("a", x_of(0), -200);
    PlacedEventSymbol* b = type_text("b", x_of(768), -200);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(store_text_style(a->event, TextStyle{4, 12, 0x4, 0}, "a"), 1);
    ASSERT_EQ(store_text_style(b->event, TextStyle{5, 14, 0x0, 0}, "b"), 1);
    for (EventNode* e : texts())
        e->flags = uint16_t(e->flags & ~kNodeSelected);
    a->flags |= kSymbolSelected;
    b->flags = uint16_t(b->flags & ~kSymbolSelected);
    EXPECT_EQ(restyle_selected_texts(TextStyleChange{kStyleUnchanged, 24, kStyleUnchanged}), 1);
    TextStyle style{};
    EXPECT_EQ(text_of(a->event, &style), "a");
    EXPECT_EQ(style.font, 4);
    EXPECT_EQ(style.size, 24);
    EXPECT_EQ(style.style, 0x4);
    EXPECT_EQ(text_of(b->event, &style), "b");
    EXPECT_EQ(style.size, 14) << "not selected";
    // The same change again changes nothing, and then becomes the default.
    const TextStyle before = default_text_style();
    EXPECT_EQ(restyle_selected_texts(TextStyleChange{kStyleUnchanged, 24, kStyleUnchanged}), 0);
    EXPECT_EQ(default_text_style().size, 24);
    EXPECT_EQ(default_text_style().font, before.font);
    b->event->flags |= kNodeSelected;
    EXPECT_EQ(restyle_selected_texts(TextStyleChange{7, kStyleUnchanged, int16_t(0x8001)}), 2);
    text_of(b->event, &style);
    EXPECT_EQ(style.font, 7);
    EXPECT_EQ(style.size, 14);
    EXPECT_EQ(style.style, 0x8001);
}

// A lyric ending in "-" or "~" loses it and the spaces before it (one character stays) and
// reaches halfway to the next text further right, else 64 units past its end.
TEST_F(TextSymbols, ALyricsHyphenReachesTowardsTheNextText)
{
    struct Case {
        const char* stored;
        const char* shown;
        bool hyphenated;
    };
    for (const Case& c : {Case{"Glo  -", "Glo", true}, Case{"ri~", "ri", true}, Case{"-", "-", false},
                          Case{"a -", "a", true}, Case{"Sanc", "Sanc", false}}) {
        PlacedEventSymbol* plain = type_text(c.stored, x_of(0), 400);
        ASSERT_NE(plain, nullptr);
        auto* lyric = static_cast<PlacedEventSymbol*>(new_linked_symbol(kSymText, true, plain->event, staff_, staff_));
        ASSERT_NE(lyric, nullptr);
        EXPECT_EQ(lyric->key & 0x8400, 0x8400);
        char buffer[kTextBufferBytes];
        TextStyle style{};
        bool hyphenated = false;
        EXPECT_STREQ(text_symbol_text(lyric, &style, buffer, &hyphenated), c.shown) << c.stored;
        EXPECT_EQ(hyphenated, c.hyphenated) << c.stored;
        EXPECT_EQ(symbol_query(1, lyric), 1);
        EXPECT_EQ(symbol_query(7, lyric), 1);
        const Device device;
        place_in_staff(staff_, lyric);
        ClassicRect box{}, word{};
        symbol_draw_box(&box, lyric);
        measure_styled_text(style, c.shown, &word);
        const int32_t end = lyric->x + word.right;
        if (c.hyphenated)
            EXPECT_EQ(box.right, end + kHyphenReach) << c.stored << ": no text further right";
        else
            EXPECT_EQ(box.right, end) << c.stored;
        unlink_symbol(lyric);
        free_symbol(lyric);
        unlink_symbol(plain);
        free_symbol(plain);
    }
    // With a text at a later position further right, halfway to its x.
    PlacedEventSymbol* first = type_text("Ky-", x_of(0), 400);
    PlacedEventSymbol* next = type_text("ri", x_of(1152), 400);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(next, nullptr);
    auto* lyric = static_cast<PlacedEventSymbol*>(new_linked_symbol(kSymText, true, first->event, staff_, staff_));
    ASSERT_NE(lyric, nullptr);
    const Device device;
    place_in_staff(staff_, lyric);
    ClassicRect box{}, word{};
    symbol_draw_box(&box, lyric);
    TextStyle style{};
    text_of(first->event, &style);
    measure_styled_text(style, "Ky", &word);
    EXPECT_EQ(box.right, (lyric->x + word.right + next->x) / 2);
}

}  // namespace
}  // namespace arrtest
