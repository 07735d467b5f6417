// Preference values, the preference manager and the "Preferences" dialog: what a value loads
// from the program, edits on its copy, applies and keeps in the defaults store, the controls a
// row gets, and the dialog's pages, title and buttons driven by scripted clicks.

#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "framework/app/application_preferences.h"
#include "framework/app/preference_editor.h"
#include "framework/app/preferences.h"
#include "framework/app/tree.h"
#include "framework/app/tree_viewer.h"
#include "framework/core/class_registry.h"
#include "framework/core/defaults.h"
#include "framework/core/linked_list.h"
#include "framework/ui/controls/text_display.h"
#include "framework/ui/controls/value_box.h"
#include "framework/ui/tests/controls_test_support.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/values/string_list_value.h"
#include "framework/ui/views/frame.h"

namespace {

// The program's settings behind the preferences, and what the callbacks were asked.
struct Settings {
    int32_t maximumUndo = 50;
    int32_t autoSave = 0;
    int32_t interval = 300000;  // milliseconds, 60000 per minute
    std::vector<std::pair<int32_t, int32_t>> applied;  // (tag, value) of each flag 1
};
// Global because the callback is a plain function pointer and gets just the value and a flag; the
// fixture resets it before a test runs.
Settings gSettings;

// Moves one setting between the program and a value: flag 0 loads the setting into the value,
// another flag writes the value back and logs it. The value's tag picks the setting, so an edited
// copy has to carry the tag of the original to get here.
void settingsCallback(UValue* value, int32_t flag)
{
    int32_t* setting = nullptr;
    int32_t scale = 1;
    switch (value->getTag()) {
    case 1001: setting = &gSettings.maximumUndo; break;
    case 1002: setting = &gSettings.autoSave; break;
    // The setting is in milliseconds and the value in minutes: 300000 loads as 300000 / 60000 = 5,
    // and 5 is written back as 5 * 60000 = 300000.
    case 1003: setting = &gSettings.interval; scale = 60000; break;
    default: return;
    }
    if (flag == 0) {
        // Integer division drops a part of a minute: 90000 would load as 1.
        value->setValue(*setting / scale);
    } else {
        *setting = value->getValue() * scale;
        // Logged in the value's own unit, so the interval appears as 5 and not as 300000. Loads
        // are not logged.
        gSettings.applied.push_back({value->getTag(), value->getValue()});
    }
}

GPreferenceValue* maximumUndo()
{
    // The title also serves as the key of the entry in the defaults store. The preference takes
    // over the new value; the tests release just the preference.
    return new GPreferenceValue(3, "Maximum Undo", &settingsCallback, 1001, new UIntValue(-1, 100000));
}
GPreferenceValue* autoSave() { return new GPreferenceValue(0, "Auto Save", &settingsCallback, 1002, nullptr); }
GPreferenceValue* interval()
{
    // The range is in minutes, the unit the user edits, not in the milliseconds the setting holds.
    auto* p = new GPreferenceValue(3, "Auto Save Interval", &settingsCallback, 1003, new UIntValue(1, 60));
    p->setUnit("Min");
    return p;
}

// A page preference that counts its instances and notes what the editor asked it.
class CountedPage : public GPreference {
public:
    // Counts instances across tests and is not reset by a fixture, so the absolute counts expected
    // below rely on earlier tests having released their pages.
    static int live;
    explicit CountedPage(const char* name) : GPreference(name) { ++live; }
    ~CountedPage() override { --live; }
    UView* createView(const URect& frame) override
    {
        // With the extras at 0 the page is exactly as large as the frame offered; a test raises
        // them to get a page that does not fit.
        return new UView(URect(0, 0, frame.width() + extraWidth, frame.height() + extraHeight), nullptr);
    }
    // Keeps the pointer for comparison with the page the dialog showed; it is not owned or
    // dereferenced here.
    void apply(UView* page) override { applied.push_back(page); }
    void resetToDefault(UView* page) override { reset.push_back(page); }
    int extraWidth = 0;
    int extraHeight = 0;
    std::vector<UView*> applied;
    std::vector<UView*> reset;
};
int CountedPage::live = 0;

// Reads the unit a text display was given.
struct UnitAccess : UTextDisplay {
    // Naming the getter through a derived class satisfies the access check for a protected member.
    // The pointer's type still belongs to the base, so it can be applied to a display that is not
    // a UnitAccess.
    static constexpr auto unit = &UnitAccess::getUnit;
};

class PreferencesTest : public controltest::ControlWindowTest {
protected:
    void SetUp() override
    {
        controltest::ControlWindowTest::SetUp();
        // Has to happen before a test creates a preference, since the constructor already loads
        // its value from these settings.
        gSettings = Settings();
    }
    static int32_t stored(const char* group, const char* title)
    {
        return gDefaultPool->getGroup(group, 0)->getInt(title);
    }
};

TEST_F(PreferencesTest, AValueLoadsTheSettingAndKeepsItAsItsDefault)
{
    GPreferenceValue* undo = maximumUndo();
    // A value preference reports the fixed name "-" and ignores setName; its visible text is kept
    // apart, as the title.
    EXPECT_STREQ(undo->getName().getText(), "-");
    undo->setName("other");
    EXPECT_STREQ(undo->getName().getText(), "-");
    // No explicit load was made: the constructor called the callback with flag 0 and so fetched
    // 50.
    EXPECT_EQ(undo->value()->getValue(), 50);
    EXPECT_EQ(undo->value()->getOwner(), undo);
    EXPECT_EQ(undo->value()->getTag(), 1001);
    EXPECT_EQ(undo->defaultCopy()->getValue(), 50);
    // The default copy has a tag of its own, while the value itself keeps 1001, the tag the
    // callback switches on.
    EXPECT_EQ(undo->defaultCopy()->getTag(), GPreferenceValue::kDefaultCopyTag);
    // The edit copy does not exist until createView makes a control for it.
    EXPECT_EQ(undo->editCopy(), nullptr);
    undo->release();

    // Without a value: an integer 0..1000 for a number box, on/off for a check box.
    auto* number = new GPreferenceValue(3, "N", nullptr);
    EXPECT_EQ(number->value()->getMin(), 0);
    EXPECT_EQ(number->value()->getMax(), 1000);
    EXPECT_EQ(number->value()->getOwner(), nullptr);
    number->release();
    auto* check = new GPreferenceValue(0, "C", nullptr);
    EXPECT_EQ(check->value()->getKind(), kValueKindTwoState);
    check->release();
}

TEST_F(PreferencesTest, WithoutAControlApplyAndResetChangeNothing)
{
    GPreferenceValue* undo = maximumUndo();
    // Moves the setting away from the 50 loaded at construction, so that a write by apply or
    // resetToDefault would show up as a change from 7.
    gSettings.maximumUndo = 7;
    undo->apply(nullptr);
    undo->resetToDefault(nullptr);
    EXPECT_TRUE(gSettings.applied.empty());
    EXPECT_EQ(gSettings.maximumUndo, 7);
    undo->release();
}

TEST_F(PreferencesTest, EachKindGetsItsControlAndOnlyTextControlsShowTheUnit)
{
    struct Case {
        int32_t kind;
        const char* className;
        bool unitShown;
    };
    // The kind number chooses the control. Kind 4 yields a plain UView because the slider sits
    // inside a row with other views.
    const Case cases[] = {{0, "UCheckBox", false}, {1, "UTextEdit", true},
                          {2, "UOptionMenu", true}, {3, "UValueBox", true}, {4, "UView", false}};
    for (const Case& c : cases) {
        auto* p = new GPreferenceValue(c.kind, "Title", nullptr);
        // Set before createView, which passes the unit on to the control it builds.
        p->setUnit("ms");
        UView* view = p->createView(URect(0, 0, 300, 20));
        ASSERT_NE(view, nullptr) << c.kind;
        SCOPED_TRACE(c.className);
        EXPECT_STREQ(view->className(), c.className);
        // A value box is made of several parts and shows its text in the edit field, so the unit
        // is looked up there.
        UView* shown = view->isA("UValueBox") ? static_cast<UValueBox*>(view)->getEditField() : view;
        // The slider's row is a plain view without a unit to read, so this check passes it by.
        if (shown->isKindOf("UTextDisplay")) {
            EXPECT_STREQ((static_cast<UTextDisplay*>(shown)->*UnitAccess::unit)().getText(),
                         c.unitShown ? "ms" : "");
        }
        EXPECT_EQ(view->getFrame(), URect(0, 0, 300, 20));
        // The caller owns the view that createView returns and releases it apart from the
        // preference.
        view->release();
        p->release();
    }
    // A kind without a control is accepted by the constructor, and createView then returns null,
    // so callers have to check the result.
    auto* none = new GPreferenceValue(7, "None", nullptr);
    EXPECT_EQ(none->createView(URect(0, 0, 300, 20)), nullptr);
    none->release();
}

TEST_F(PreferencesTest, ASliderRowShowsItsTitleOnlyWhereThereIsRoomForIt)
{
    auto* p = new GPreferenceValue(4, "Level", nullptr);
    // The title would start at x = 138, which leaves no width in a row of 138, so the row has
    // three subviews and no title.
    UView* narrow = p->createView(URect(0, 0, 138, 20));
    EXPECT_EQ(narrow->subviewCount(), 3);
    // This row is 149 - 10 = 139 wide, one more than where the title starts, so the title view
    // appears with a width of 1.
    UView* wide = p->createView(URect(10, 5, 149, 25));
    ASSERT_EQ(wide->subviewCount(), 4);
    UView* slider = wide->subviewAfter(wide->getFirstSubview());
    EXPECT_STREQ(slider->className(), "USlider");
    // Subview frames are relative to the row: the row's own offset of (10, 5) does not show up
    // here.
    EXPECT_EQ(slider->getFrame(), URect(20, 0, 110, 20));
    EXPECT_EQ(wide->getLastSubview()->getFrame(), URect(138, 0, 139, 20));
    EXPECT_STREQ(wide->getLastSubview()->getName().getText(), "Level");
    narrow->release();
    wide->release();
    p->release();
}

TEST_F(PreferencesTest, AControlEditsTheCopyOfTheLiveSettingUntilApplied)
{
    GPreferenceValue* undo = maximumUndo();
    gSettings.maximumUndo = 80;  // changed by the program after start-up
    // Creating the control loads the setting again, so the copy starts from the live 80 and not
    // from the 50 seen at construction.
    UView* view = undo->createView(URect(0, 0, 300, 20));
    ASSERT_NE(undo->editCopy(), nullptr);
    EXPECT_EQ(undo->editCopy()->getValue(), 80);
    // Acts as the user's edit in the control. It changes the copy alone; the setting stays at 80
    // until apply.
    undo->editCopy()->setValueByUser(120);
    EXPECT_EQ(gSettings.maximumUndo, 80);
    // The page argument may be null, because a value preference applies from its edit copy.
    undo->apply(nullptr);
    EXPECT_EQ(gSettings.maximumUndo, 120);
    // One entry, under the original's tag 1001: the edit was sent through the callback once, and
    // the loads before it left no trace.
    EXPECT_EQ(gSettings.applied, (std::vector<std::pair<int32_t, int32_t>>{{1001, 120}}));
    // Puts the default taken at construction, 50, into the edit copy. The setting keeps 120 until
    // another apply.
    undo->resetToDefault(nullptr);
    EXPECT_EQ(undo->editCopy()->getValue(), 50);
    EXPECT_EQ(gSettings.maximumUndo, 120);
    view->release();
    undo->release();
}

TEST_F(PreferencesTest, AGroupKeepsTheLiveSettingAndLoadsItBackThroughTheRange)
{
    GPreferenceValue* undo = maximumUndo();
    // Naming the group is enough to put the live value into the store; no separate save is needed
    // here.
    undo->setGroup("GApplication");
    EXPECT_EQ(stored("GApplication", "Maximum Undo"), 50);
    // Changes the store behind the preference's back, so that the 999 can reach the setting just
    // through loadFromDefaults and the callback.
    gDefaultPool->getGroup("GApplication", 0)->setInt("Maximum Undo", 999);
    undo->loadFromDefaults();
    EXPECT_EQ(gSettings.maximumUndo, 999);

    // A stored 0 is limited by the range: 1 minute.
    GPreferenceValue* minutes = interval();
    minutes->setGroup("Other");
    // The store holds the value in minutes: 300000 / 60000 = 5.
    EXPECT_EQ(stored("Other", "Auto Save Interval"), 5);
    gDefaultPool->getGroup("Other", 0)->setInt("Auto Save Interval", 0);
    minutes->loadFromDefaults();
    // The range 1..60 raises the stored 0 to 1, and the callback scales that to 1 * 60000.
    EXPECT_EQ(gSettings.interval, 60000);

    // Without a callback nothing is kept.
    auto* plain = new GPreferenceValue(3, "Plain", nullptr);
    plain->setGroup("Plain");
    // Looks for the entry itself, since a stored 0 would also count as something kept.
    EXPECT_EQ(gDefaultPool->getGroup("Plain", 0)->findEntry("Plain"), nullptr);
    plain->release();
    undo->release();
    minutes->release();
}

TEST_F(PreferencesTest, ABooleanPreferenceSetsItsTargetAndKeepsItAsOneOrZero)
{
    bool flag = false;
    // The preference writes through this pointer, so the flag has to outlive it. Unlike a plain
    // value without a callback, it is kept in the store.
    auto* p = new GPrefBoolValue("Flag", &flag);
    p->setGroup("Bools");
    EXPECT_EQ(stored("Bools", "Flag"), 0);
    UView* view = p->createView(URect(0, 0, 200, 20));
    p->editCopy()->setValueByUser(1);
    EXPECT_FALSE(flag);
    p->apply(nullptr);
    EXPECT_TRUE(flag);
    // Saves the state of the target after apply, which is why the store now holds 1.
    p->saveToDefaults();
    EXPECT_EQ(stored("Bools", "Flag"), 1);
    p->editCopy()->setValueByUser(0);
    p->apply(nullptr);
    EXPECT_FALSE(flag);
    // A stored number other than 0 and 1 is accepted on loading: 5 turns the flag on.
    gDefaultPool->getGroup("Bools", 0)->setInt("Flag", 5);
    p->loadFromDefaults();
    EXPECT_TRUE(flag);
    view->release();
    p->release();
}

TEST_F(PreferencesTest, TheManagerFilesPreferencesUnderTheirCategories)
{
    GPreferenceManager manager;
    // A category path is an array of names that ends with a null pointer; leaving it out would let
    // the manager read past the array.
    const char* ui[] = {"User Interface", nullptr};
    const char* keys[] = {"User Interface", "Keys", nullptr};
    // The manager takes over the preference, so the test does not release it, not even when the
    // call returns false. Both values here are named "-" and are still accepted under the same
    // path.
    EXPECT_TRUE(manager.addPreference(maximumUndo(), ui, "How many steps"));
    EXPECT_TRUE(manager.addPreference(autoSave(), ui, nullptr));
    EXPECT_TRUE(manager.addPreference(new CountedPage("Key Commands"), keys, nullptr));
    // A second page at the same path is refused and released.
    EXPECT_FALSE(manager.addPreference(new CountedPage("Key Commands"), keys, nullptr));
    EXPECT_EQ(CountedPage::live, 1);

    CmLinkedList found;
    EXPECT_TRUE(manager.collectPreferences(ui, &found));
    // The two values directly in the category; the page one level down, under "Keys", is not
    // collected.
    ASSERT_EQ(found.size(), 2);
    auto* first = static_cast<GPreferenceValue*>(found.at(0));
    EXPECT_STREQ(first->title().getText(), "Maximum Undo");
    EXPECT_STREQ(first->help().getText(), "How many steps");
    // The last step of the path is the name of the page itself, after its categories.
    const char* page[] = {"User Interface", "Keys", "Key Commands", nullptr};
    ASSERT_NE(manager.findPreference(page), nullptr);
    EXPECT_STREQ(manager.findPreference(page)->getName().getText(), "Key Commands");
    const char* missing[] = {"Audio", nullptr};
    EXPECT_EQ(manager.findPreference(missing), nullptr);
    CmLinkedList none;
    EXPECT_FALSE(manager.collectPreferences(missing, &none));

    // saveAll and loadAll reach every preference value with a group.
    first->setGroup("GApplication");
    // setGroup has already stored 50, so finding 33 afterwards proves that saveAll reads the live
    // setting again.
    gSettings.maximumUndo = 33;
    manager.saveAll();
    EXPECT_EQ(stored("GApplication", "Maximum Undo"), 33);
    gDefaultPool->getGroup("GApplication", 0)->setInt("Maximum Undo", 44);
    manager.loadAll();
    EXPECT_EQ(gSettings.maximumUndo, 44);
}

TEST_F(PreferencesTest, TheManagerGoesWithItsPreferences)
{
    {
        // Lives on the stack so that its destructor runs at the closing brace; it destroys the
        // preferences it was given.
        GPreferenceManager manager;
        const char* a[] = {"A", nullptr};
        manager.addPreference(new CountedPage("P"), a, nullptr);
        EXPECT_EQ(CountedPage::live, 1);
    }
    EXPECT_EQ(CountedPage::live, 0);
}

// The dialog over a manager with a category of three values, a category holding only a
// sub-category, and the sub-category with a value and a page preference.
class PreferenceEditorTest : public PreferencesTest {
protected:
    void SetUp() override
    {
        // Must come first: it resets the settings, and the preferences created below take their
        // values and defaults from them.
        PreferencesTest::SetUp();
        const char* ui[] = {"User Interface", nullptr};
        manager_ = new GPreferenceManager;
        manager_->addPreference(maximumUndo(), ui, nullptr);
        manager_->addPreference(autoSave(), ui, nullptr);
        manager_->addPreference(interval(), ui, nullptr);
        const char* keys[] = {"Keys", "Commands", nullptr};
        manager_->addPreference(new GPreferenceValue(0, "Repeat", nullptr), keys, nullptr);
        page_ = new CountedPage("Key Commands");
        // The manager owns the page; page_ is a borrowed pointer that stays valid until the
        // manager is released.
        manager_->addPreference(page_, keys, nullptr);
    }
    void TearDown() override
    {
        // The editor goes before the manager, because it was built on the manager's tree.
        if (editor_ != nullptr)
            editor_->release();
        manager_->release();
        PreferencesTest::TearDown();
    }
    GPreferenceEditor* open()
    {
        editor_ = new GPreferenceEditor(manager_->tree());
        editor_->show();
        // Lets pending window messages finish, so that the dialog is up before a scripted click is
        // aimed at it.
        EXPECT_TRUE(plat::win::pump_until_idle());
        return editor_;
    }
    std::string title() const
    {
        CmString text;
        editor_->titleDisplay()->getDisplayText(text);
        return text.getText();
    }
    // Finds a button among the direct subviews by its name, and returns null if there is none.
    UView* button(const char* name) const
    {
        for (UView* v = editor_->getFirstSubview(); v != nullptr; v = editor_->subviewAfter(v)) {
            if (std::string(v->getName().getText()) == name)
                return v;
        }
        return nullptr;
    }
    void press(const char* name)
    {
        UView* b = button(name);
        // In a void helper a failed assertion leaves just this helper, so the calling test would
        // run on.
        ASSERT_NE(b, nullptr) << name;
        click(screenOf(b, 10, 5));
    }
    // A click on the tree view's row.
    void clickRow(int row)
    {
        // Rows count from 0 over the entries as shown; the 5 puts the click inside the row instead
        // of on its upper edge.
        click(screenOf(editor_->viewer(), 40, editor_->viewer()->rowTop(row) + 5));
    }

    GPreferenceManager* manager_ = nullptr;
    CountedPage* page_ = nullptr;
    GPreferenceEditor* editor_ = nullptr;
};

TEST_F(PreferenceEditorTest, OpensOnTheFirstCategoryWithItsRowsOneUnderAnother)
{
    open();
    EXPECT_STREQ(editor_->getName().getText(), "Preferences");
    EXPECT_EQ(title(), "User Interface");
    UView* page = editor_->currentPage();
    ASSERT_NE(page, nullptr);
    // Margin 8, row height 20: rows at 8, 32 and 56; the page fills the area.
    ASSERT_EQ(page->subviewCount(), 3);
    std::vector<int> tops;
    for (UView* v = page->getFirstSubview(); v != nullptr; v = page->subviewAfter(v))
        tops.push_back(v->getFrame().top);
    // A row starts 24 below the one before it: 20 of height and a gap of 4.
    EXPECT_EQ(tops, (std::vector<int>{8, 32, 56}));
    // The rows need 56 + 20 + 8 = 84, the last row plus the lower margin; a taller area stretches
    // the page.
    EXPECT_EQ(page->getFrame().height(), std::max(84, editor_->pageArea()->getHeight()));
    EXPECT_EQ(page->getFirstSubview()->getFrame().right, editor_->pageArea()->getWidth() - 16);
    // The list of edited preferences grows with the pages built, so it now holds the three rows of
    // the first page.
    EXPECT_EQ(editor_->edited().size(), 3);
}

TEST_F(PreferenceEditorTest, ASubCategoryPageIsTitledWithItsPathAndAFolderOfFoldersMovesOn)
{
    open();
    // Rows: User Interface, Keys, Commands, Key Commands. Keys holds only a sub-category
    // and has no page: the selection moves on to the next entry with one.
    clickRow(1);
    EXPECT_EQ(editor_->viewer()->getFocusEntry()->name(), std::string("Commands"));
    EXPECT_EQ(title(), "Keys-Commands");
    ASSERT_NE(editor_->currentPage(), nullptr);
    // The value "Repeat" alone: the page preference beside it has its own entry in the tree and is
    // not a row here.
    EXPECT_EQ(editor_->currentPage()->subviewCount(), 1);
    clickRow(3);
    EXPECT_EQ(title(), "Keys-Commands-Key Commands");
    EXPECT_EQ(editor_->viewer()->getFocusEntry()->object(), page_);
}

TEST_F(PreferenceEditorTest, ApplyAppliesEveryPageBuiltAndCancelNothing)
{
    open();
    press("Apply");
    // Apply sends unchanged values too, in row order, and the interval goes out in minutes.
    EXPECT_EQ(gSettings.applied, (std::vector<std::pair<int32_t, int32_t>>{{1001, 50}, {1002, 0}, {1003, 5}}));
    gSettings.applied.clear();
    clickRow(3);
    UView* keysPage = editor_->currentPage();
    // The second page is showing, yet the first page's preferences remain in the list, with the
    // maximum undo still at index 0.
    auto* undo = static_cast<GPreferenceValue*>(editor_->edited().at(0));
    undo->editCopy()->setValueByUser(7);
    // Neither the settings nor the edit copy are touched, so the Apply that follows still finds
    // the 7.
    press("Cancel");
    EXPECT_EQ(gSettings.maximumUndo, 50);
    EXPECT_TRUE(page_->applied.empty());
    press("Apply");
    EXPECT_EQ(gSettings.maximumUndo, 7);
    // The page preference is applied once and receives the very view that createView made for it.
    EXPECT_EQ(page_->applied, (std::vector<UView*>{keysPage}));
}

TEST_F(PreferenceEditorTest, DefaultsThenApplyBringsBackTheStartUpValues)
{
    open();
    gSettings.maximumUndo = 90;
    gSettings.autoSave = 1;
    // The pages are built from the live settings: a dialog opened now shows 90 and on.
    editor_->release();
    editor_ = nullptr;
    open();
    // Fetched again after reopening, since the list belongs to the new dialog.
    auto* undo = static_cast<GPreferenceValue*>(editor_->edited().at(0));
    EXPECT_EQ(undo->editCopy()->getValue(), 90);
    // Resets the edit copies to what the preferences loaded in SetUp, 50, and not to the 90 the
    // dialog opened with.
    press("Defaults");
    EXPECT_EQ(undo->editCopy()->getValue(), 50);
    EXPECT_EQ(gSettings.maximumUndo, 90);
    press("Apply");
    EXPECT_EQ(gSettings.maximumUndo, 50);
    EXPECT_EQ(gSettings.autoSave, 0);
    // On a page preference, Defaults goes to the preference with its page.
    clickRow(3);
    press("Defaults");
    EXPECT_EQ(page_->reset, (std::vector<UView*>{editor_->currentPage()}));
}

TEST_F(PreferenceEditorTest, APageLargerThanTheAreaMakesTheDialogGrow)
{
    // Set before the entry is clicked, because the page takes its size when createView runs.
    page_->extraWidth = 30;
    page_->extraHeight = 40;
    open();
    const int width = editor_->getWidth();
    const int height = editor_->getHeight();
    clickRow(3);
    // The page is created at the size of the area plus 30 and 40, so the dialog grows by exactly
    // what is lacking.
    EXPECT_EQ(editor_->getWidth(), width + 30);
    EXPECT_EQ(editor_->getHeight(), height + 40);
    clickRow(0);
    // Going back to a page that fits does not shrink the dialog again.
    EXPECT_EQ(editor_->getWidth(), width + 30);
    EXPECT_EQ(editor_->getHeight(), height + 40);
}

TEST_F(PreferenceEditorTest, OkAppliesSavesAndEndsTheModalRun)
{
    gDefaultPool->getGroup("GApplication", 0);
    editor_ = new GPreferenceEditor(manager_->tree());
    // The dialog has not been shown yet, but its constructor has already built the first page and
    // its edit copies.
    auto* undo = static_cast<GPreferenceValue*>(editor_->edited().at(0));
    undo->editCopy()->setValueByUser(12);
    // The click lands once the modal run has shown the dialog.
    UView* ok = button("OK");
    ASSERT_NE(ok, nullptr);
    // Has to precede the click: screenOf gives absolute coordinates, which would be out of date if
    // the dialog moved afterwards.
    editor_->centerOnScreen();
    // Scheduled in advance, because runModal does not return until a button ends it.
    plat::win::script_click(soon(50), screenOf(ok, 10, 5));
    editor_->runModal();
    EXPECT_EQ(gSettings.maximumUndo, 12);
}

}  // namespace

namespace {

TEST_F(PreferencesTest, TheApplicationFilesItsFourPreferencesAndKeepsTheUndoLimit)
{
    // The limit is static and outlives the test, so it is put back at the end.
    const int32_t limitBefore = GApplication::getMaximumUndo();
    // Set before the manager exists, so that its preference loads 77 from the application and the
    // store can be checked for that number.
    GApplication::setMaximumUndo(77);
    GPreferenceManager* manager = make_application_preference_manager();
    ASSERT_EQ(manager, gPreferenceManager);
    ASSERT_TRUE(GApplication::startupInitializer());
    const char* ui[] = {"User Interface", nullptr};
    CmLinkedList found;
    ASSERT_TRUE(manager->collectPreferences(ui, &found));
    std::vector<std::string> titles;
    for (int i = 0; i < found.size(); ++i)
        titles.push_back(static_cast<GPreferenceValue*>(found.at(i))->title().getText());
    EXPECT_EQ(titles, (std::vector<std::string>{"Maximum Undo", "Auto Save", "Auto Save Interval",
                                                "On startup"}));
    EXPECT_EQ(gDefaultPool->getGroup("GApplication", 0)->getInt("Maximum Undo"), 77);
    auto* choice = static_cast<GPreferenceValue*>(found.at(3));
    EXPECT_EQ(choice->value()->getMax(), 4);
    EXPECT_STREQ(static_cast<GPreferenceValue*>(found.at(2))->unit().getText(), "Min");

    // An applied edit reaches the application.
    auto* undo = static_cast<GPreferenceValue*>(found.at(0));
    UView* view = undo->createView(URect(0, 0, 300, 20));
    undo->editCopy()->setValueByUser(12);
    undo->apply(nullptr);
    EXPECT_EQ(GApplication::getMaximumUndo(), 12);
    view->release();
    // The manager takes its preferences with it, so the pointers in found must not be used from
    // here on; the view was released before.
    release_application_preference_manager();
    EXPECT_EQ(gPreferenceManager, nullptr);
    EXPECT_EQ(application_preferences(), nullptr);
    GApplication::setMaximumUndo(limitBefore);
}

}  // namespace

namespace {

TEST_F(PreferencesTest, TheClassRecordsMakeEmptyInstances)
{
    // The registry creates an object from its class name alone, without constructor arguments.
    for (const char* name : {"GPreference", "GPreferenceValue", "GPrefBoolValue", "GPreferenceManager",
                             "GPreferenceEditor"}) {
        CmObject* made = gClassRegistry->newInstance(name);
        ASSERT_NE(made, nullptr) << name;
        EXPECT_TRUE(made->isA(name));
        made->release();
    }
    auto* plain = static_cast<GPreferenceValue*>(gClassRegistry->newInstance("GPreferenceValue"));
    EXPECT_EQ(plain->kind(), 0);
    EXPECT_EQ(plain->value(), nullptr);
    // Kind 0 normally gives a check box, but an instance made by the registry has no value to
    // edit, so no control is created.
    EXPECT_EQ(plain->createView(URect(0, 0, 100, 20)), nullptr);
    plain->release();
}

}  // namespace
