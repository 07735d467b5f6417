/*
 * Checks how the driver picks its localized texts, turns error codes into messages and shows them
 * in dialogs. The base fixture loads a resource module and builds the text table from it under a
 * forced locale, because the locale decides which language is read. The dialog fixture adds a
 * headless desktop, where a responder inspects an open dialog and posts a button press, while
 * message boxes are recorded in a list. Most expected messages are fetched by id from the same
 * table, so those tests check which text is chosen and not its wording.
 */
#include "drivers/common/language_texts.h"

#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "drivers/common/driver_core.h"
#include "platform/base/files.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"
#include "platform/win/controls/button.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/win.h"

namespace language_texts_test {

namespace pw = plat::win;

// A path that cannot be converted becomes "?", which no Windows file can be called, so the trouble
// surfaces as the failed module assertion in load().
std::string modulePath() { return plat::fs::host_to_windows(DRAVMME_MODULE).value_or("?"); }

class Texts : public ::testing::Test {
protected:
    LanguageTexts texts;
    plat::ModuleRef data;
    // The result is not checked here; load() asserts it, so a missing module fails in the test
    // body.
    void SetUp() override { data = plat::load_module(modulePath(), plat::LoadAs::Data); }
    void TearDown() override {
        // The table was created over `data`, so it is destroyed before the module is freed. The
        // locale override is dropped last, or it would carry over into later tests.
        texts.destroy();
        if (data) plat::free_module(data);
        plat::sys::set_locale_override(std::nullopt);
    }
    // The locale must be set before create(), which picks the language. The assertions leave only
    // this helper, so after a failure the calling test still runs on.
    void load(uint32_t locale) {
        plat::sys::set_locale_override(locale);
        ASSERT_TRUE(data);
        ASSERT_EQ(texts.create(data, nullptr, true), 0u);
    }
};

TEST_F(Texts, TheUsersLocaleChoosesTheTableAndTheDialogLanguage) {
    struct Case {
        uint32_t locale;
        const char* yes;
        const char* custom;
        uint16_t dialogs;
    };
    // The table follows the language, not the region: 0x0807 gets the same texts and the same
    // dialog id 1031 (0x0407) as 0x0407. A language without a table, such as 0x0416, gets the
    // English texts and dialog id 2048, just as 0x0409 does.
    const Case cases[] = {
        {0x0407, "Ja", "Benutzer", 1031},   {0x0807, "Ja", "Benutzer", 1031},
        {0x040C, "Oui", "Personnalis\xE9", 1036}, {0x0411, "Hai", "Kasutamu", 1041},
        {0x0409, "Yes", "Custom", 2048},    {0x0416, "Yes", "Custom", 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // The table is not destroyed between passes, so this also checks that create() replaces
        // the texts of the previous locale.
        load(c.locale);
        EXPECT_EQ(texts.count, 73);
        EXPECT_STREQ(texts.text(4), c.yes);
        EXPECT_STREQ(texts.text(45), c.custom) << "CP1252, one byte a letter";
        EXPECT_STREQ(texts.text(1), "@");
        EXPECT_EQ(texts.dialogLanguage, c.dialogs);
        // Ids start at 1 and run up to and including `count`, so 73 must still give a real text.
        EXPECT_GT(std::strlen(texts.text(73)), 0u);
    }
}

TEST_F(Texts, MissingModuleTableOrTextSaySo) {
    load(0x0409);
    // An id outside 1 to 73 yields a readable sentence that carries the id, so callers can show
    // the result without testing it first.
    EXPECT_EQ(std::string(texts.text(80)), "The requested string could not be found. -> String ID: 80");
    EXPECT_EQ(std::string(texts.text(0)), "The requested string could not be found. -> String ID: 0");
    EXPECT_STREQ(texts.text(73), "max.");

    LanguageTexts none;
    // Neither a module nor a name gives the same code as a name that cannot be loaded. Afterwards
    // even a valid id answers with the missing library, not with a missing string.
    EXPECT_EQ(none.create({}, nullptr, true), kTextsNoModule);
    EXPECT_STREQ(none.text(1), "Language DLL is not loaded.");
    EXPECT_EQ(none.create({}, "c:\\nowhere\\missing.dll", false), kTextsNoModule);

    // A module with resources but no texts.
    plat::test::VirtualModule empty;
    empty.name = "notexts.dll";
    ASSERT_TRUE(plat::test::register_virtual_module(empty));
    const plat::ModuleRef m = plat::load_module("notexts.dll");
    ASSERT_TRUE(m);
    LanguageTexts bare;
    const uint32_t result = bare.create(m, nullptr, true);
    // Either code will do, since both mean that the module is there but its texts are not. The
    // sentence from text() then carries that same code in decimal.
    EXPECT_TRUE(result == kTextsNoBlock || result == kTextsBlockNotLoadable) << result;
    EXPECT_EQ(std::string(bare.text(3)), "There is no stringtable available. -> Errorcode: " + std::to_string(result));
    bare.destroy();
    plat::free_module(m);
    plat::test::unregister_virtual_module("notexts.dll");

    // The library loaded by name is the table's own and goes with it.
    LanguageTexts byName;
    // The locale forced at the top of the test is still 0x0409, hence the English "No" for id 5.
    ASSERT_EQ(byName.create({}, modulePath().c_str(), false), 0u);
    EXPECT_TRUE(byName.loaded);
    EXPECT_STREQ(byName.text(5), "No");
    byName.destroy();
    EXPECT_FALSE(byName.loaded);
}

TEST_F(Texts, ErrorCodesFindTheirMessages) {
    load(0x0409);
    DriverCore core;
    const std::string t20 = texts.text(20), t21 = texts.text(21), t22 = texts.text(22), t28 = texts.text(28);
    struct Case {
        uint32_t code;
        uint32_t system;
        int answer;
        std::string text;
    };
    // In these cases answer 0 goes with the general text 26 and answer 1 with a more specific one.
    // The system error matters too: 0xFE850001 adds text 37 for system error 7 but stays plain
    // text 20 for 5. The low half can decide as well: 0xFE7C0700 finds text 33, while 0xFE7C0001
    // falls back to 26.
    const Case cases[] = {
        {0, 0, 1, "Undefined Error !"},
        {0xFE750001, 4, 1, t20 + texts.text(36)},
        {0xFE850001, 7, 1, t20 + texts.text(37)},
        {0xFE850001, 5, 1, t20},
        {0xFE770000, 0, 1, t22},
        {0xFF880000, 0, 1, t21},
        {0xFEA70000, 0, 1, t21},
        {0xFE9D0000, 0, 1, t28},
        {0xFE7C0700, 0, 1, texts.text(33)},
        {0xFE7C0001, 0, 0, texts.text(26)},
        {0xFE620703, 0, 1, t28},
        {0xFE610600, 0, 1, texts.text(23)},
        {0xFE630703, 0, 0, texts.text(26)},
        {0xFE220001, 0, 0, texts.text(26)},
        {0xFE220603, 0, 1, texts.text(29)},
        {0xFE230603, 0, 0, texts.text(26)},
        {0xFE110016, 0, 1, t28},
        {0xFE120605, 0, 1, texts.text(60)},
        {0xFE100702, 0, 1, texts.text(32)},
        {0xFE300001, 0, 0, texts.text(26)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code));
        char buffer[512];
        EXPECT_EQ(errorText(texts, core, c.code, c.system, buffer, sizeof buffer), c.answer);
        EXPECT_EQ(std::string(buffer), c.text);
    }
    // Cut to the buffer; an addition that does not fit is left off.
    char small[12];
    // Twelve bytes hold 11 characters and the terminator. Truncation does not change the answer,
    // which stays 1.
    EXPECT_EQ(errorText(texts, core, 0xFE750001, 4, small, sizeof small), 1);
    EXPECT_EQ(std::string(small), t20.substr(0, 11));
    char exact[40];
    ASSERT_LT(t20.size(), sizeof exact);
    // The size leaves room for text 20 and its terminator and nothing more, so text 36 is dropped
    // whole instead of being cut.
    errorText(texts, core, 0xFE750001, 4, exact, int(t20.size() + 1));
    EXPECT_EQ(std::string(exact), t20);
    // No buffer: the core's own.
    EXPECT_EQ(errorText(texts, core, 0xFE620703, 0, nullptr, 0), 1);
    EXPECT_EQ(std::string(core.lookupText), t28);
}

TEST(ErrorCodes, FallbackTextsAndTheShownCode) {
    struct Case {
        uint32_t code;
        const char* text;
    };
    // These sentences need no table. 0xFE210108 joins two of them, the library prefix and the
    // memory reason; 0xFE210002 has no known reason and keeps the bare prefix with its trailing
    // space.
    const Case cases[] = {
        {0xFE110001, "There is not enough memory."},
        {0xFF310108, "There is not enough memory."},
        {0xFE210108, "Language DLL could not be loaded. There is not enough memory."},
        {0xFE210002, "Language DLL could not be loaded. "},
        {0xFE110002, "No error info available !"},
        {0xFE220001, "No error info available !"},
    };
    for (const Case& c : cases) {
        char buffer[128];
        fallbackErrorText(c.code, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.text) << std::hex << c.code;
    }
    char text[16];
    // The code is split into 12, 4 and 16 bits, zero-padded: 0x1234 has only a low part, so it
    // reads 000-0-1234. The system error follows in brackets as lower-case hex, and zero leaves
    // the brackets out.
    formatErrorCode(text, sizeof text, 0x1234);
    EXPECT_STREQ(text, "000-0-1234");
    formatErrorCode(text, sizeof text, 0xFE220600);
    EXPECT_STREQ(text, "FE2-2-0600");
    EXPECT_EQ(shownErrorCode(0xFE750001, 0x4B), "FE7-5-0001 [4b]");
    EXPECT_EQ(shownErrorCode(0xFE750001, 0), "FE7-5-0001");
}

// ---- the dialogs on the headless desktop ----

class ErrorDialogs : public Texts {
protected:
    void SetUp() override {
        Texts::SetUp();
        ASSERT_TRUE(pw::start_headless());
        pw::set_message_box_responder([this](const pw::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return pw::Id::Ok;
        });
    }
    void TearDown() override {
        // The responders hold references to the fixture and to locals of the test, so they are
        // removed before the desktop is reset.
        setErrorDialogResponder({});
        pw::set_message_box_responder({});
        pw::reset_desktop();
        Texts::TearDown();
    }
    // `look` sees the dialog once it is up, and closes it.
    void whenShown(std::function<void(pw::WinId)> look, int number = 0) {
        // `look` is copied into the responder, but what it captured by reference must outlive the
        // dialog call. A number of 0 accepts whichever dialog appears.
        setErrorDialogResponder([look, number](pw::WinId dlg, int shown) {
            if (number) EXPECT_EQ(shown, number);
            look(dlg);
        });
    }
    // The press is posted, not sent, so the dialog handles it only after the responder has
    // returned.
    static void press(pw::WinId dlg, int id) { pw::post_message(dlg, pw::Msg::Command, uintptr_t(id), 0); }
    std::vector<std::string> boxes;
    DriverCore core;
};

TEST_F(ErrorDialogs, TheAlertAnswersWhetherTheUserClearedItsBox) {
    load(0x0407);
    for (bool clear : {false, true}) {
        std::string shown, caption;
        whenShown([&](pw::WinId dlg) {
            shown = pw::dlg_item_text(dlg, kItemMessage);
            caption = pw::window_text(dlg);
            EXPECT_EQ(pw::is_dlg_button_checked(dlg, kItemShowAgain), 1) << "the box starts ticked";
            // The literal is split because a hex escape takes every hex digit after it; unsplit,
            // the c of "chstes" would become part of \xE4.
            EXPECT_EQ(pw::window_text(pw::dlg_item(dlg, kItemShowAgain)), "Diese Warnung n\xE4" "chstes Mal anzeigen.");
            if (clear) pw::check_dlg_button(dlg, kItemShowAgain, 0);
            press(dlg, pw::Id::Ok);
        }, kDialogInputsAlert);
        // The answer is the reverse of the box: 1 when the user cleared the tick, 0 when it was
        // left on.
        EXPECT_EQ(showAlert(texts, core, {}, 0xFE220603, 0), clear ? 1 : 0);
        EXPECT_EQ(shown, texts.text(29));
        EXPECT_EQ(caption, "DRAV Multimedia Driver");
    }
}

TEST_F(ErrorDialogs, TheErrorDialogShowsTheCodeAndKeepsTheText) {
    load(0x0409);
    std::string code, info;
    whenShown([&](pw::WinId dlg) {
        code = pw::dlg_item_text(dlg, kItemCode);
        info = pw::dlg_item_text(dlg, kItemMessage);
        const pw::Rect r = pw::window_rect(dlg);
        const int centre = (r.left + r.right) / 2;
        // One pixel of slack covers the rounding of the two integer halvings.
        EXPECT_NEAR(centre, pw::metric(pw::Metric::CxScreen) / 2, 1);
        press(dlg, pw::Id::Ok);
    });
    EXPECT_EQ(showError(texts, core, {}, 0xFE750001, 4), pw::Id::Ok);
    EXPECT_EQ(code, "FE7-5-0001 [4]");
    EXPECT_EQ(info, std::string(texts.text(20)) + texts.text(36));
    // The core keeps its own copy of the message, cut to its array with one byte left for the
    // terminator.
    EXPECT_EQ(std::string(core.errorText), info.substr(0, sizeof core.errorText - 1));

    std::string device;
    whenShown([&](pw::WinId dlg) {
        device = pw::dlg_item_text(dlg, kItemDevice);
        press(dlg, pw::Id::Ok);
    });
    EXPECT_EQ(showPortError(texts, core, {}, "Speakers", 0xFE8D0000, 0), pw::Id::Ok);
    EXPECT_EQ(device, "Speakers");

    // Advice: buffers lost wins over sync lost; neither shows nothing.
    std::string advice;
    whenShown([&](pw::WinId dlg) {
        advice = pw::dlg_item_text(dlg, kItemMessage);
        press(dlg, pw::Id::Ok);
    });
    EXPECT_EQ(showSyncAdvice(texts, core, {}, 0xFE7C0700, 0, true, true), pw::Id::Ok);
    EXPECT_EQ(advice, texts.text(42));
    whenShown([&](pw::WinId dlg) {
        advice = pw::dlg_item_text(dlg, kItemMessage);
        press(dlg, pw::Id::Ok);
    }, kDialogSyncAdvice);
    // With the last flag false the sync text 43 comes up instead of 42, so the last flag stands
    // for lost buffers and the one before it for lost sync.
    EXPECT_EQ(showSyncAdvice(texts, core, {}, 0xFE7C0700, 0, true, false), pw::Id::Ok);
    EXPECT_EQ(advice, texts.text(43));
    whenShown([&](pw::WinId dlg) {
        advice = pw::dlg_item_text(dlg, kItemMessage);
        press(dlg, pw::Id::Ok);
    }, kDialogNotAllStarted);
    EXPECT_EQ(showMessage(texts, {}, 153, 5), pw::Id::Ok);
    EXPECT_EQ(advice, texts.text(66));
    EXPECT_EQ(showSyncAdvice(texts, core, {}, 0xFE7C0700, 0, false, false), 0);
    EXPECT_EQ(showMessage(texts, {}, 145, 0), 0);
    // No message box appeared either, so the two calls that answered 0 were silent and did not
    // fall back to a box.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ErrorDialogs, WithoutTextsABoxSaysThereIsNoInfo) {
    LanguageTexts none;
    // Without a table no dialog can be built, so a plain box shows the decimal code. For the
    // alert, 0 equals the answer of a user who left the tick on.
    EXPECT_EQ(showError(none, core, {}, 0xFE220600, 0), 0);
    EXPECT_EQ(showAlert(none, core, {}, 0xFE220603, 0), 0);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "No error info available !\nErrorcode: " + std::to_string(0xFE220600u));
    load(0x0409);
    EXPECT_EQ(texts.dialog({}, {}, 999, nullptr), intptr_t(kDialogNotFound));
}

}  // namespace language_texts_test
