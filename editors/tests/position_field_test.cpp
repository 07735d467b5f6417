// The info line's fields and the value entries over them and over a position field, driven
// by single wheel turns on the headless desktop: the fields follow one another along the
// line, the channel shows 1..16 and stores 0..15, a position stays inside its field's range,
// and an edit runs the caller's callback.

#include <cstring>
#include <utility>
#include "editors/functions/edit_slot_lists.h"
#include "editors/functions/event_columns.h"
#include "editors/parteditor/position_field.h"
#include "platform/gfx/draw.h"
#include "platform/win/host/headless.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/records.h"
#include "shell/windows/pointer.h"
#include "shell/tests/drawing_fixture.h"
#include "shell/windows/window_procs.h"
#include "song/model/event_list.h"

namespace {

namespace pw = plat::win;
namespace pg = plat::gfx;

int callbacks = 0;
void count_callback(void*) { ++callbacks; }

class PositionFieldTest : public drawtest::DrawingTest {
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        load_column_titles();
        callbacks = 0;
        part.start = 0;
        part.length = 3072;
        part.edit_slot = 0xFF;
        init_temp_list(&list);
        for (int i = 0; i < 3; ++i) {
            nodes[i] = EventNode{};
            nodes[i].position = 100 * (i + 1);
            nodes[i].status = 0xB0;
            nodes[i].part = &part;
            insert_node_before(&list.tail, &nodes[i]);
        }
    }
    void TearDown() override
    {
        mouse_button_code = 0;
        set_click_state(ClickState::Undecided);
        pw::script_clear();
        DrawingTest::TearDown();
    }
    // One wheel turn over x (up increases) while the entry opens.
    template <typename Open>
    static void turn(int16_t x, bool up, Open open)
    {
        pw::script_move(plat::clock_ms() + 2, {drawtest::kLeft + x, drawtest::kTop + 100});
        ASSERT_TRUE(pw::pump_until_idle());
        mouse_button_code = int16_t((up ? 2 : 1) | kWheelButton);
        set_click_state(ClickState::Single);
        open();
        mouse_button_code = 0;
    }
    int16_t x_of(int16_t code) const { return int16_t(line.left + info_value_offset(code) + 2); }

    ClassicRect line{0, 90, 159, 110};
    TrackRecord part{};
    TempList list;
    EventNode nodes[3];
};

TEST_F(PositionFieldTest, TheInfoLineFieldsFollowOneAnotherAndEndAfterTheChannel)
{
    const int16_t codes[] = {kEventColumnStartBar, kEventColumnLength, kEventColumnData1,
                             kEventColumnData2,   kEventColumnData3,  kEventColumnChannel};
    int16_t previous = 0;
    for (int16_t code : codes) {
        const int16_t x = x_of(code);
        EXPECT_GT(x, previous) << code;
        EXPECT_EQ(info_field_at(&line, x), code);
        previous = x;
    }
    int16_t end = x_of(kEventColumnChannel);
    while (info_field_at(&line, end) != 0) ++end;
    EXPECT_GT(end, x_of(kEventColumnChannel) + kEventColumnWidths[kEventColumnChannel] * 9);
    EXPECT_EQ(enter_info_field(&nodes[0], &line, end, count_callback, nullptr), 0);
    EXPECT_EQ(enter_info_field(nullptr, &line, x_of(kEventColumnData1), count_callback, nullptr), 0);
    EXPECT_EQ(enter_info_field(&list.head, &line, x_of(kEventColumnData1), count_callback, nullptr), 0);
    EXPECT_EQ(callbacks, 0);
}

TEST_F(PositionFieldTest, TheChannelShowsOneToSixteenAndStoresZeroToFifteen)
{
    struct Case {
        uint8_t status;
        bool up;
        uint8_t after;
    };
    for (Case c : {Case{0xB3, true, 0xB4}, Case{0xB3, false, 0xB2}, Case{0xB0, false, 0xB0}, Case{0xBF, true, 0xBF}}) {
        nodes[1].status = c.status;
        turn(x_of(kEventColumnChannel), c.up, [&] {
            EXPECT_EQ(enter_info_field(&nodes[1], &line, x_of(kEventColumnChannel), count_callback, nullptr),
                      kEventColumnChannel);
        });
        EXPECT_EQ(nodes[1].status, c.after) << int(c.status) << c.up;
    }
    EXPECT_EQ(callbacks, 4);   // after every accepted value
}

TEST_F(PositionFieldTest, APositionStaysInsideItsRangeAndMovesItsEventIntoPlace)
{
    int32_t value = 1010;
    PositionField field{};
    field.value = &value;
    field.rect = {10, 95, 100, 108};
    field.minimum = 0;
    field.maximum = 1010;
    field.change = count_callback;
    for (int16_t mode : {int16_t(3), int16_t(0)}) {
        field.mode = mode;
        EXPECT_EQ(enter_position(&field, 20), 0);
    }
    field.mode = 1;
    const int16_t ticks = int16_t(field.rect.left + 60);   // the ticks part of a bar position
    for (auto [up, after] : {std::pair{true, 1010}, std::pair{false, 1009}}) {
        turn(ticks, up, [&] { EXPECT_EQ(enter_position(&field, ticks), 1); });
        EXPECT_EQ(value, after);
    }
    EXPECT_EQ(callbacks, 2);

    // A beat on from the first event's position ends at its part's end, behind the last event.
    part.length = 350;
    const int16_t beats = int16_t(line.left + info_value_offset(kEventColumnStartBar) + 45);
    turn(beats, true, [&] {
        EXPECT_EQ(enter_info_field(&nodes[0], &line, beats, count_callback, nullptr), kEventColumnStartBar);
    });
    EXPECT_EQ(nodes[0].position, 350);
    EXPECT_EQ(list.tail.prev, &nodes[0]);
    EXPECT_EQ(list.head.next, &nodes[1]);
}

// A change that moves the field (its row moved in a list) moves the running entry with it:
// the entry's closing frame is drawn round the field where it is then.
PositionField* moving_field = nullptr;
void move_field_down(void*)
{
    moving_field->rect.top = int16_t(moving_field->rect.top + 40);
    moving_field->rect.bottom = int16_t(moving_field->rect.bottom + 40);
}

TEST_F(PositionFieldTest, TheEntryFollowsAFieldThatMovesAsItChanges)
{
    int32_t value = 500;
    PositionField field{};
    field.value = &value;
    field.rect = {10, 20, 100, 33};
    field.mode = 1;
    field.minimum = 0;
    field.maximum = 3072;
    const ClassicRect before = field.rect;
    for (bool moves : {false, true}) {
        pg::fill_rect(draw_device(), pg::Rect{0, 0, drawtest::kWidth, drawtest::kHeight}, pg::stock(pg::Stock::WhiteBrush));
        field.rect = before;
        moving_field = &field;
        field.change = moves ? move_field_down : count_callback;
        const int16_t ticks = int16_t(field.rect.left + 60);
        value_entry_framed = 1;
        pw::script_move(plat::clock_ms() + 2, {drawtest::kLeft + ticks, drawtest::kTop + 25});
        ASSERT_TRUE(pw::pump_until_idle());
        mouse_button_code = int16_t(2 | kWheelButton);
        set_click_state(ClickState::Single);
        EXPECT_EQ(enter_position(&field, ticks), 1);
        mouse_button_code = 0;
        EXPECT_EQ(value, moves ? 502 : 501);
        // the sunken frame's outer left line, one pixel outside the rectangle: the shadow
        const uint32_t shadow = pg::get_pixel(draw_device(), {int16_t(field.rect.left - 1), int16_t(field.rect.top + 4)});
        EXPECT_EQ(shadow, pg::get_pixel(draw_device(), {int16_t(field.rect.left - 1), int16_t(field.rect.bottom - 2)}));
        EXPECT_NE(shadow, 0xFFFFFFu) << moves;
        if (moves) {
            EXPECT_EQ(pg::get_pixel(draw_device(), {int16_t(before.left - 1), int16_t(before.top + 4)}), 0xFFFFFFu)
                << "no frame was left at the field's old place";
        }
    }
}

// Time mode converts through the real-time extension's time record, which a client starts.
class PositionFieldTimeTest : public PositionFieldTest {
protected:
    void SetUp() override
    {
        PositionFieldTest::SetUp();
        std::strcpy(client_.name, "POSF");
        client_key_ = int16_t(MEM(0, &client_));
        ASSERT_GT(client_key_, 0);
    }
    void TearDown() override
    {
        PositionFieldTest::TearDown();
        MEM(1, int(client_key_));
    }
    MemClient client_{};
    int16_t client_key_ = 0;
};

TEST_F(PositionFieldTimeTest, AnHourOnInTimeModeIsItsTicksAndStaysInsideTheRange)
{
    constexpr int32_t kHour = 3600 * 768;   // ticks at 120 quarters a minute
    int32_t value = 0;
    PositionField field{};
    field.value = &value;
    field.rect = {10, 95, 190, 108};
    field.mode = 2;
    field.minimum = 1536;
    field.change = count_callback;
    const int16_t hours = int16_t(field.rect.left + 1);
    // Start, turn, maximum, and the ticks stored.
    const struct { int32_t start; bool up; int32_t maximum, after; } cases[] = {
        {1536, true, 4 * kHour, 1536 + kHour},
        {1536 + kHour, false, 4 * kHour, 1536},
        {1536, false, 4 * kHour, 1536},
        {1536, true, 10000, 10000},
    };
    for (const auto& c : cases) {
        value = c.start;
        field.maximum = c.maximum;
        turn(hours, c.up, [&] { EXPECT_EQ(enter_position(&field, hours), 1); });
        EXPECT_EQ(value, c.after) << c.start << " " << c.up << " " << c.maximum;
    }
    EXPECT_EQ(callbacks, 4);
}

} // namespace
