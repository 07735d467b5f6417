// The tool-tip control: it answers its messages from the tools and settings it keeps and
// never shows anything.

#include <cstring>

#include "platform/win/tests/controls_fixture.h"

namespace wintest {
namespace {

using namespace plat::win;

// Works on one tip control owned by the fixture's parent window. A tool is identified by its owner
// and id together, so the helpers fill in parent_ as the owner and take just the id.
class ToolTipTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        CreateInfo ci;
        ci.class_name = kToolTipClass;
        ci.style = Style::Popup;
        ci.parent = parent_;
        tip_ = create_window(ci);
        ASSERT_TRUE(tip_);
    }
    // Returns whether the control accepted the tool. The record's size keeps its default here,
    // which the control checks.
    bool add(uintptr_t id, Rect r, const char* text, uint32_t flags = 0) {
        ToolInfo ti;
        ti.flags = flags;
        ti.owner = parent_;
        ti.id = id;
        ti.rect = r;
        ti.text = text;
        return send_message(tip_, Ttm::AddTool, 0, reinterpret_cast<intptr_t>(&ti)) != 0;
    }
    // The text and rectangle of a tool as GETTOOLINFO answers them; empty text when unknown.
    std::pair<std::string, Rect> info(uintptr_t id) {
        char buf[kToolTextMax] = {};
        ToolInfo ti;
        ti.owner = parent_;
        ti.id = id;
        // The control copies the text into this buffer, which must hold kToolTextMax characters.
        // Left zeroed, it reads as an empty string.
        ti.text = buf;
        if (!send_message(tip_, Ttm::GetToolInfo, 0, reinterpret_cast<intptr_t>(&ti))) return {"", {}};
        return {buf, ti.rect};
    }
    intptr_t count() { return send_message(tip_, Ttm::GetToolCount, 0, 0); }
    WinId tip_;
};

TEST_F(ToolTipTest, ToolsAreKeptAndAnsweredConsistently) {
    EXPECT_TRUE(add(1, {0, 0, 50, 20}, "First"));
    EXPECT_TRUE(add(2, {60, 0, 120, 20}, "Second"));
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(info(1), (std::pair<std::string, Rect>{"First", {0, 0, 50, 20}}));

    // Adding a tool that exists replaces it.
    EXPECT_TRUE(add(1, {0, 0, 40, 20}, "Again"));
    // The count stays at 2 because the owner and id match a tool already kept.
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(info(1).first, "Again");

    ToolInfo ti;
    ti.owner = parent_;
    ti.id = 2;
    ti.rect = {60, 30, 90, 50};
    // Rectangle and text change through separate messages, and the pair read back below shows that
    // neither undid the other.
    send_message(tip_, Ttm::NewToolRect, 0, reinterpret_cast<intptr_t>(&ti));
    ti.text = "Updated";
    send_message(tip_, Ttm::UpdateTipText, 0, reinterpret_cast<intptr_t>(&ti));
    EXPECT_EQ(info(2), (std::pair<std::string, Rect>{"Updated", {60, 30, 90, 50}}));

    char small[4] = {};
    ti.text = small;
    // The buffer size goes in wp: 4 bytes leave room for three characters and the terminator.
    send_message(tip_, Ttm::GetText, sizeof small, reinterpret_cast<intptr_t>(&ti));
    EXPECT_STREQ(small, "Upd");  // never past the buffer

    ToolHitTest ht;
    ht.win = parent_;
    // (70, 40) lies in the new rectangle, 60..90 by 30..50, but not in the old one, which ended at
    // 20. A hit therefore proves that the update counts for hit testing.
    ht.pt = {70, 40};
    char buf[kToolTextMax] = {};
    ht.tool.text = buf;
    EXPECT_EQ(send_message(tip_, Ttm::HitTest, 0, reinterpret_cast<intptr_t>(&ht)), 1);
    EXPECT_EQ(ht.tool.id, 2u);
    EXPECT_STREQ(buf, "Updated");
    ht.pt = {200, 200};
    EXPECT_EQ(send_message(tip_, Ttm::HitTest, 0, reinterpret_cast<intptr_t>(&ht)), 0);

    ToolInfo out;
    char enum_buf[kToolTextMax] = {};
    out.text = enum_buf;
    // wp is an index from 0, so 1 is the second tool and 2 is past the end.
    EXPECT_EQ(send_message(tip_, Ttm::EnumTools, 1, reinterpret_cast<intptr_t>(&out)), 1);
    EXPECT_EQ(out.id, 2u);
    EXPECT_EQ(send_message(tip_, Ttm::EnumTools, 2, reinterpret_cast<intptr_t>(&out)), 0);

    // Deleting needs the owner and id; the text plays no part.
    ti.text = nullptr;
    send_message(tip_, Ttm::DelTool, 0, reinterpret_cast<intptr_t>(&ti));
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(info(2).first, "");

    // Text numbers and the callback marker are kept as they are.
    ToolInfo num;
    num.owner = parent_;
    num.id = 3;
    // A small number in the pointer field is a text number, not an address, so it must not be
    // dereferenced.
    num.text = reinterpret_cast<const char*>(static_cast<uintptr_t>(1234));
    send_message(tip_, Ttm::AddTool, 0, reinterpret_cast<intptr_t>(&num));
    // Cleared so that the 1234 found below can only have come from the control.
    num.text = nullptr;
    send_message(tip_, Ttm::GetToolInfo, 0, reinterpret_cast<intptr_t>(&num));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(num.text), 1234u);

    // A record too short to be a tool is refused.
    ToolInfo bad;
    bad.size = 8;
    bad.owner = parent_;
    EXPECT_EQ(send_message(tip_, Ttm::AddTool, 0, reinterpret_cast<intptr_t>(&bad)), 0);
    // Tools 1 and 3 are left; the refused record added nothing.
    EXPECT_EQ(count(), 2);
}

TEST_F(ToolTipTest, SettingsAreKept) {
    // Without a setting the delays follow the double-click time: Initial equals it and AutoPop is
    // ten times as long.
    EXPECT_EQ(send_message(tip_, Ttm::GetDelayTime, Ttdt::Initial, 0), static_cast<intptr_t>(double_click_time()));
    EXPECT_EQ(send_message(tip_, Ttm::GetDelayTime, Ttdt::AutoPop, 0), static_cast<intptr_t>(double_click_time() * 10));
    send_message(tip_, Ttm::SetDelayTime, Ttdt::Initial, 250);
    EXPECT_EQ(send_message(tip_, Ttm::GetDelayTime, Ttdt::Initial, 0), 250);
    // Automatic derives the single delays from one number; Reshow is a fifth of it, 100 / 5 = 20.
    send_message(tip_, Ttm::SetDelayTime, Ttdt::Automatic, 100);
    EXPECT_EQ(send_message(tip_, Ttm::GetDelayTime, Ttdt::Reshow, 0), 20);

    EXPECT_EQ(send_message(tip_, Ttm::GetMaxTipWidth, 0, 0), -1);
    // The setter answers the previous width: -1 for no limit at first, then the 300 just set.
    EXPECT_EQ(send_message(tip_, Ttm::SetMaxTipWidth, 0, 300), -1);
    EXPECT_EQ(send_message(tip_, Ttm::SetMaxTipWidth, 0, 200), 300);
    send_message(tip_, Ttm::SetTipBkColor, plat::gfx::rgb(1, 2, 3), 0);
    EXPECT_EQ(send_message(tip_, Ttm::GetTipBkColor, 0, 0), static_cast<intptr_t>(plat::gfx::rgb(1, 2, 3)));
    const Rect m{1, 2, 3, 4};
    send_message(tip_, Ttm::SetMargin, 0, reinterpret_cast<intptr_t>(&m));
    Rect got;
    send_message(tip_, Ttm::GetMargin, 0, reinterpret_cast<intptr_t>(&got));
    EXPECT_EQ(got, m);

    // The bubble grows with its text; the window rectangle of a text rectangle is wider.
    add(1, {0, 0, 10, 10}, "short");
    add(2, {0, 0, 10, 10}, "a much longer tip text");
    ToolInfo a, b;
    a.owner = b.owner = parent_;
    a.id = 1;
    b.id = 2;
    // The answer packs width and height into one value, with the width in the low word.
    const auto wa = low_word(static_cast<uintptr_t>(send_message(tip_, Ttm::GetBubbleSize, 0, reinterpret_cast<intptr_t>(&a))));
    const auto wb = low_word(static_cast<uintptr_t>(send_message(tip_, Ttm::GetBubbleSize, 0, reinterpret_cast<intptr_t>(&b))));
    EXPECT_GT(wa, 0);
    EXPECT_GT(wb, wa);
    Rect r{10, 10, 50, 30};
    send_message(tip_, Ttm::AdjustRect, 1, reinterpret_cast<intptr_t>(&r));
    // Each edge moves out by 3 pixels plus the margin 1, 2, 3, 4 set above: left 10 - 4 = 6, top
    // 10 - 5 = 5, right 50 + 6 = 56, bottom 30 + 7 = 37. With wp 0 the same amounts are taken
    // back.
    EXPECT_EQ(r, (Rect{6, 5, 56, 37}));
    send_message(tip_, Ttm::AdjustRect, 0, reinterpret_cast<intptr_t>(&r));
    EXPECT_EQ(r, (Rect{10, 10, 50, 30}));
}

TEST_F(ToolTipTest, NothingIsEverShown) {
    // Large enough to contain the point (20, 20) used below, so a tip would have a reason to
    // appear.
    add(1, {0, 0, 360, 240}, "Tip");
    send_message(tip_, Ttm::Activate, 1, 0);
    Message mm;
    mm.win = parent_;
    mm.id = Msg::MouseMove;
    mm.lp = pack_point({20, 20});
    EXPECT_EQ(send_message(tip_, Ttm::RelayEvent, 0, reinterpret_cast<intptr_t>(&mm)), 0);
    // The mouse comes in both ways, first as a relayed message and here as a scripted move, and
    // three seconds leave time for a delayed tip.
    script_move(soon(1), client_to_screen(parent_, {20, 20}));
    pump_for(3000);
    EXPECT_FALSE(is_visible(tip_));
    EXPECT_EQ(send_message(tip_, Ttm::GetCurrentTool, 0, 0), 0);
    // Transparent lets mouse input pass through to what lies beneath the tip.
    EXPECT_EQ(send_message(tip_, Msg::NcHitTest, 0, 0), Ht::Transparent);
}

}  // namespace
}  // namespace wintest
