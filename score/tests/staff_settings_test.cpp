// The staff settings record over a score window on real tracks: filling and applying it (what
// is re-laid out, what rebuilds the staff records, what goes to the track record and its
// parts and to the settings node), the tablature staff's key and clef, the question about
// notes outside the voice table, the remembered template, and the 7-bit transfer form with
// its cut-short and damaged forms.

#include <array>
#include <cstring>
#include "score/clef_key_symbols.h"
#include "score/score_least.h"
#include "score/staff_chain.h"
#include "score/staff_settings.h"
#include "score/tests/score_window_fixture.h"

namespace arrtest {
namespace {

class StaffSettingsTest : public ScoreFixture {
protected:
    void SetUp() override
    {
        ScoreFixture::SetUp();
        openStaffSettings = OpenStaffSettings{};
        staffPresetMode = 0;
        staffTemplateRemembered = false;
    }
    void TearDown() override
    {
        openStaffSettings = OpenStaffSettings{};
        staffTemplateRemembered = false;
        ScoreFixture::TearDown();
    }
    // One window on a part of a new track with notes at 0 and 384 (channel 1).
    ScoreWindow* open_one()
    {
        add_track(0, "Keys");
        part = part_with_notes(0, 0, 1536 * 2, "Riff", {{0, 60}, {384, 64}});
        slot = load_part_for_edit(part);
        track = get_track(0, 0);
        return open_score({slot});
    }
    OpenStaffSettings filled(StaffRecord* staff)
    {
        OpenStaffSettings open{};
        fill_staff_settings(staff, &open, true);
        return open;
    }
    using Form = std::array<uint8_t, kStaffSettingsFormBytes>;
    static Form form_of(StaffRecord* staff)
    {
        Form f{};
        pack_staff_settings(staff, f.data());
        return f;
    }
    // What applying may change: the track record's score bytes and the settings node.
    struct Snapshot {
        uint8_t bytes[6];
        TrackSettings node;
        bool operator==(const Snapshot& o) const
        {
            return std::memcmp(bytes, o.bytes, sizeof bytes) == 0 && std::memcmp(&node, &o.node, sizeof node) == 0;
        }
    };
    Snapshot snapshot() const
    {
        const TrackSettings* n = track_settings_node(track, 1);
        return Snapshot{{track->setting_46, track->setting_47, track->setting_48, track->flags69, track->setting_76,
                         track->setting_77},
                        n != nullptr ? *n : TrackSettings{}};
    }

    TrackRecord* part = nullptr;
    TrackRecord* track = nullptr;
    int16_t slot = -1;
};

TEST_F(StaffSettingsTest, ARecordFilledFromItsStaffAppliesNothing)
{
    ScoreWindow* w = open_one();
    ASSERT_NE(w, nullptr);
    StaffRecord* staff = w->firstStaff;
    OpenStaffSettings open = filled(staff);
    EXPECT_TRUE(open.bound);
    EXPECT_EQ(open.staff, staff);
    EXPECT_EQ(open.record.tabKey, -1) << "no tablature staff";
    EXPECT_EQ(open.record.tabClef, -1);
    EXPECT_EQ(open.record.lineCount, 5);
    EXPECT_EQ(open.record.voices[0][0], -1);
    EXPECT_EQ(open.record.noteValue * 16 + open.record.endValue - 17, track->setting_46);
    const Snapshot before = snapshot();
    EXPECT_EQ(apply_staff_settings(&open), 1);
    EXPECT_FALSE(open.rebuildNeeded);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(w->firstStaff, staff);
}

// A new size is a re-layout of the staves as they are; a new split point rebuilds the staff
// records (two staves now) and has the track read again.
TEST_F(StaffSettingsTest, SizeRelaysOutAndTheSplitPointRebuildsTheStaves)
{
    ScoreWindow* w = open_one();
    ASSERT_NE(w, nullptr);
    StaffRecord* staff = w->firstStaff;
    OpenStaffSettings open = filled(staff);
    open.record.sizePercent = 150;
    EXPECT_EQ(apply_staff_settings(&open), 1);
    EXPECT_TRUE(open.rebuildNeeded);
    EXPECT_FALSE(open.changed);
    EXPECT_EQ(w->firstStaff, staff) << "no staff record was rebuilt";
    EXPECT_EQ(w->staffCount, 1);
    ASSERT_NE(track_settings_node(track, 1), nullptr);
    EXPECT_EQ(track_settings_node(track, 1)->sizePercent, 150);
    EXPECT_EQ(staff->settings, track_settings_node(track, 1));

    open = filled(staff);
    open.record.splitPoint = 60;
    EXPECT_EQ(apply_staff_settings(&open), 1);
    EXPECT_TRUE(open.changed);
    EXPECT_FALSE(open.bound);
    EXPECT_EQ(w->staffCount, 2);
    ASSERT_NE(w->firstStaff, nullptr);
    ASSERT_NE(w->firstStaff->nextStaff, nullptr);
    EXPECT_EQ(w->firstStaff->splitPoint, 60);
    EXPECT_EQ(w->firstStaff->nextStaff->track, slot);
    EXPECT_EQ(open.staff, w->firstStaff);
    EXPECT_EQ(w->currentStaff, w->firstStaff);
    EXPECT_EQ(track->setting_48 & 0x7F, 60);
    EXPECT_EQ(track_settings_node(track, 1)->sizePercent, 150) << "the node outlives the rebuild";
}

// The display flags spread over the track record (and every part of the track, which is
// marked as not the track itself) and the settings node's flag word; the display values go to
// byte 46.
TEST_F(StaffSettingsTest, DisplayFlagsAndValuesReachTheTrackItsPartsAndTheNode)
{
    ScoreWindow* w = open_one();
    ASSERT_NE(w, nullptr);
    OpenStaffSettings open = filled(w->firstStaff);
    open.record.displayFlags = 0x1000 | 0x200 | 0x400 | 0x80 | 0x8000 | 0x1;
    open.record.noteValue = 4;
    open.record.endValue = 7;
    open.record.optionBit = 1;
    ASSERT_EQ(apply_staff_settings(&open), 1);
    EXPECT_EQ(track->setting_46, 4 * 16 + 7 - 17);
    EXPECT_EQ(track->setting_47 & 0xC0, 0x40);
    EXPECT_EQ(track->setting_48 & 0x80, 0x80);
    EXPECT_EQ(track->setting_77 & 0x27, 0x21);
    EXPECT_EQ(track->setting_77 & 0x10, 0) << "the stale bit is cleared";
    EXPECT_EQ(part->setting_46, track->setting_46);
    EXPECT_EQ(part->setting_47, track->setting_47 | 0x20);
    EXPECT_EQ(part->setting_77, track->setting_77);
    TrackSettings* node = track_settings_node(track, 1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->flags, 0x1 | 0x200 | 0x400);
    EXPECT_EQ(w->firstStaff->displayFlags & 0x1600, 0x1600) << "the staff reads them back";

    // Bits 0x800 and 0x1000 of the word outlive an unchanged option bit, not a changed one.
    node->flags |= 0x1800;
    open = filled(w->firstStaff);
    open.record.lineCount = 4;
    ASSERT_EQ(apply_staff_settings(&open), 1);
    EXPECT_EQ(node->lineCount, 4);
    EXPECT_EQ(node->flags & 0x1800, 0x1800);
    open = filled(w->firstStaff);
    open.record.optionBit = 0;
    ASSERT_EQ(apply_staff_settings(&open), 1);
    EXPECT_EQ(node->flags & 0x1C00, 0);
    // One line of the display word makes the staff a one-line staff.
    open = filled(w->firstStaff);
    open.record.displayWord = 0x4000;
    ASSERT_EQ(apply_staff_settings(&open), 1);
    EXPECT_EQ(node->lineCount, 1);
}

// Tablature key and clef of 0xFF leave byte 76 and the tablature staff alone; without a
// tablature staff set values go to byte 76, with one to that staff.
TEST_F(StaffSettingsTest, TheTablatureKeyAndClefGoToTheirStaffOrToByte76)
{
    ScoreWindow* w = open_one();
    ASSERT_NE(w, nullptr);
    // the staff's own key and clef in bytes 47 and 69, the tablature staff's in byte 76
    store_staff_key(track, 0, 2);
    store_staff_clef(track, 0, 3);
    track->setting_76 = 0x23;
    transfer_staff_settings(w->firstStaff, track);
    OpenStaffSettings open = filled(w->firstStaff);
    EXPECT_EQ(open.record.key, 2);
    EXPECT_EQ(open.record.clef, 3);
    open.record.lineCount = 6;
    ASSERT_EQ(apply_staff_settings(&open), 1);
    EXPECT_EQ(track->setting_76, 0x23);
    open = filled(w->firstStaff);
    open.record.tabKey = 5;
    ASSERT_EQ(apply_staff_settings(&open), 1);
    EXPECT_EQ(track->setting_76, 0x53);

    // A split track whose lower staff is a tablature staff.
    open = filled(w->firstStaff);
    open.record.key = 2;
    open.record.splitPoint = 52;
    ASSERT_EQ(apply_staff_settings(&open), 1);
    StaffRecord* tab = w->firstStaff->nextStaff;
    ASSERT_NE(tab, nullptr);
    tab->flags |= kStaffTablature;
    const uint8_t byte76 = track->setting_76;
    open = filled(w->firstStaff);
    EXPECT_EQ(open.tabStaff, tab);
    EXPECT_EQ(open.record.tabClef, tab->defaultClef);
    open.record.tabClef = 4;
    ASSERT_EQ(apply_staff_settings(&open), 1);
    EXPECT_EQ(tab->defaultClef, 4);
    EXPECT_EQ(track->setting_76, byte76);
    EXPECT_EQ(w->firstStaff->defaultClef, stored_staff_clef(track, 0));
}

// With voices by channel, notes on a channel that no voice takes are offered to the first
// voice: once, and only the second answer moves them.
TEST_F(StaffSettingsTest, NotesOutsideTheVoiceTableAreMovedOnlyWhenTheUserSaysSo)
{
    ScoreWindow* w = open_one();
    ASSERT_NE(w, nullptr);
    answer_questions(0);
    OpenStaffSettings open = filled(w->firstStaff);
    open.record.polyphonyMode = 1;
    open.record.voices[0][0] = 2;
    open.record.voices[1][0] = 5;
    ASSERT_EQ(apply_staff_settings(&open), 1);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("voice"), std::string::npos) << questions[0];
    auto statuses = [&] {
        std::vector<int> out;
        for (EventNode* e = get_edit_list(slot)->next; e != nullptr && e->next != nullptr; e = e->next)
            out.push_back(e->status);
        return out;
    };
    EXPECT_EQ(statuses(), (std::vector<int>{0x90, 0x90}));

    questions.clear();
    answer_questions(1);
    open = filled(w->firstStaff);
    open.applyAlways = true;
    ASSERT_EQ(apply_staff_settings(&open), 1);
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(statuses(), (std::vector<int>{0x92, 0x92}));
    EXPECT_NE(w->changedParts & (1u << slot), 0u);
}

// A remembered template is applied to the next staff without the dialog; without one the
// dialog (cancelled here) leaves the staff as it is.
TEST_F(StaffSettingsTest, ARememberedTemplateIsAppliedWithoutTheDialog)
{
    ScoreWindow* w = open_one();
    ASSERT_NE(w, nullptr);
    const Snapshot before = snapshot();
    open_staff_settings(w->firstStaff);
    EXPECT_EQ(snapshot(), before);

    fill_staff_settings(w->firstStaff, &openStaffSettings, true);
    openStaffSettings.record.sizePercent = 75;
    openStaffSettings.record.lineDistance = 10;
    staffTemplateRemembered = true;
    open_staff_settings(w->firstStaff);
    ASSERT_NE(track_settings_node(track, 1), nullptr);
    EXPECT_EQ(track_settings_node(track, 1)->sizePercent, 75);
    EXPECT_EQ(track_settings_node(track, 1)->lineDistance, 10);
    EXPECT_TRUE(openStaffSettings.rebuildNeeded);
    EXPECT_EQ(w->commitMode, 129) << "a change notice is due";
}

TEST(StaffSettingsForm, ValuesPackIntoThreeSevenBitBytes)
{
    struct Case {
        uint16_t value;
        std::array<uint8_t, 3> bytes;
    };
    for (const Case& c : {Case{0x8000, {0, 0, 2}}, Case{0x3FFF, {0x7F, 0x7F, 0}}, Case{0xFFFF, {0x7F, 0x7F, 3}},
                          Case{0x0080, {0, 1, 0}}, Case{0xFFF9, {0x79, 0x7F, 3}}, Case{0, {0, 0, 0}}}) {
        std::array<uint8_t, 3> out{};
        pack_form_value(c.value, out.data());
        EXPECT_EQ(out, c.bytes) << std::hex << c.value;
        EXPECT_EQ(unpack_form_value(c.bytes.data()), c.value) << std::hex << c.value;
    }
}

// A form packed from a staff and unpacked onto it after other settings brings them back, and
// packs to the same bytes again.
TEST_F(StaffSettingsTest, TheTransferFormBringsTheSettingsBack)
{
    ScoreWindow* w = open_one();
    ASSERT_NE(w, nullptr);
    OpenStaffSettings open = filled(w->firstStaff);
    open.record.sizePercent = 120;
    open.record.lineDistance = 9;
    open.record.transposition = -2;
    open.record.voices[3][0] = 4;
    open.record.voices[3][1] = 1;
    open.record.displayFlags = 0x1000 | 0x8;
    open.record.clef = 1;
    open.record.options[1] = 0x7F;
    ASSERT_EQ(apply_staff_settings(&open), 1);
    const Form first = form_of(w->firstStaff);
    const Snapshot saved = snapshot();
    EXPECT_EQ(first[kStaffSettingsFormUsed], 0);
    EXPECT_EQ(std::memchr(first.data(), 0xFF, first.size()), nullptr);

    open = filled(w->firstStaff);
    open.record.sizePercent = 100;
    open.record.clef = 0;
    open.record.voices[3][0] = -1;
    open.record.displayFlags = 0;
    ASSERT_EQ(apply_staff_settings(&open), 1);
    ASSERT_FALSE(snapshot() == saved);

    EXPECT_EQ(unpack_staff_settings(w->firstStaff, first.data()), 1);
    EXPECT_EQ(snapshot(), saved);
    EXPECT_EQ(form_of(w->firstStaff), first);
}

// A raw 0xFF ends the form early: the fields before it are taken, the later ones stay as the
// staff has them. A form the packer cannot have written changes nothing.
TEST_F(StaffSettingsTest, ACutShortFormGoesAsFarAsItGoesAndADamagedOneChangesNothing)
{
    ScoreWindow* w = open_one();
    ASSERT_NE(w, nullptr);
    // One voice in use, so that the voice mode below still shows a staff.
    track_settings_node(track, 1)->voices[0][0] = 0;
    Form f = form_of(w->firstStaff);
    pack_form_value(5, f.data() + 11);       // key
    f[71] = 3;                               // polyphony mode: voices
    f[72] = 0xFF;                            // display option byte: the layout part's data ends
    std::fill(f.begin() + 73, f.end(), uint8_t(0x7E));
    EXPECT_EQ(unpack_staff_settings(w->firstStaff, f.data()), 1);
    const TrackSettings* node = track_settings_node(track, 1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(w->firstStaff->defaultKey, 5);
    EXPECT_EQ(stored_staff_key(track, 0), 5);
    EXPECT_EQ(node->polyphonyMode, 3);
    EXPECT_EQ(node->displayOptions[0], 0xFF);
    EXPECT_EQ(node->displayOptions[1], 0) << "after the cut";
    EXPECT_EQ(node->sizePercent, 100);
    EXPECT_EQ(node->lineCount, 5);
    EXPECT_EQ(node->lineDistance, 8);

    const Snapshot before = snapshot();
    const Form good = form_of(w->firstStaff);
    struct Damage {
        int at;
        uint8_t value;
    };
    for (const Damage& d : {Damage{3, 0x80}, Damage{4, 4}, Damage{12, 0xFF}, Damage{0, 0xFF}, Damage{1, 2},
                            Damage{5, 0}, Damage{11, 0x10}, Damage{13, 1}, Damage{23, 0x10}}) {
        Form bad = good;
        bad[size_t(d.at)] = d.value;
        EXPECT_EQ(unpack_staff_settings(w->firstStaff, bad.data()), -1) << "byte " << d.at;
        EXPECT_EQ(snapshot(), before) << "byte " << d.at;
    }
}

}  // namespace
}  // namespace arrtest
