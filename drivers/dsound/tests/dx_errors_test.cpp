/*
 * Checks how failure codes become words for the user: language texts are loaded for a locale, a
 * code and its detail choose among them, and a per-port record of failures feeds the error box.
 * The text fixture loads the driver module as data and keeps it until the texts are destroyed. The
 * box test builds on that fixture and answers the dialog from a callback, so no user is needed.
 */
#include "drivers/dsound/dx_errors.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/win.h"

namespace dravdx::testing {
namespace {

namespace pw = plat::win;

class DxTexts : public ::testing::Test {
protected:
    LanguageTexts texts;
    plat::ModuleRef data;
    void SetUp() override {
        data = plat::load_module(plat::fs::host_to_windows(DRAVDX_MODULE).value_or("?"), plat::LoadAs::Data);
        ASSERT_TRUE(data);
    }
    void TearDown() override {
        texts.destroy();
        plat::free_module(data);
        plat::sys::set_locale_override(std::nullopt);
    }
    // The locale must be overridden first, because the language is chosen when the texts are
    // created.
    void load(uint32_t locale) {
        plat::sys::set_locale_override(locale);
        ASSERT_EQ(createDriverTexts(texts, data), 0u);
    }
    std::string compose(uint32_t code, int32_t detail = 0, int* found = nullptr) {
        char out[1024];
        // Answers 1 when the code has a text and 0 when the general text 26 stands in for it.
        const int r = composeErrorText(texts, code, detail, out, sizeof out);
        if (found) *found = r;
        return out;
    }
};

TEST_F(DxTexts, GermanForAGermanLocaleAndEnglishForEveryOther) {
    struct Case {
        uint32_t locale;
        const char* text26;
        uint16_t dialogs;
    };
    // 0x0407 and 0x0C07, German for Germany and for Austria, share the low byte 07 for the
    // language; 0x040C is French and falls to English.
    for (const Case c : {Case{0x0407, "Gegew\xE4rtig sind keine Informationen verf\xFC" "gbar.", 1031},
                         Case{0x0C07, "Gegew\xE4rtig sind keine Informationen verf\xFC" "gbar.", 1031},
                         Case{0x0409, "There is currently no info available.", 2048},
                         Case{0x040C, "There is currently no info available.", 2048}}) {
        SCOPED_TRACE(c.locale);
        load(c.locale);
        EXPECT_EQ(texts.count, kDxTextCount);
        EXPECT_STREQ(texts.text(26), c.text26);
        EXPECT_EQ(texts.dialogLanguage, c.dialogs);
    }
    EXPECT_EQ(std::string(texts.text(40)), "The requested string could not be found. -> String ID: 40");
}

TEST_F(DxTexts, CodesComposeTheirTexts) {
    load(0x0409);
    struct Case {
        uint32_t code;
        int32_t detail;
        std::string text;
        int found;
    };
    // Expected texts are taken from the loaded table, so the cases test the choice of text and not
    // its wording.
    const std::string t20 = texts.text(20), t21 = texts.text(21), t22 = texts.text(22), t23 = texts.text(23),
                      t26 = texts.text(26), t28 = texts.text(28), t36 = texts.text(36), t37 = texts.text(37),
                      t39 = texts.text(39);
    // The code picks the base text, and for some codes the detail adds a second one: 0xFEA50002
    // with detail 7 gives text 20 followed by 37. For 0xFEA80001 detail 9 adds none, so 21 stands
    // alone.
    const Case cases[] = {
        {0xFE220600, 0, t23, 1},
        {0xFE23020B, 0, t26, 0},
        {0xFE1E0600, 0, t23, 1},
        {0xFE12004E, 0, t39, 1},
        {0xFF85000C, 4, t20 + t36, 1},        // a wave output that could not be opened, in use
        {0xFE85000C, 4, t20 + t36, 1},        // the same code with 0xFE
        {0xFEA50002, 7, t20 + t37, 1},
        {0xFEA80001, 9, t21, 1},              // another detail adds nothing
        {0xFE970001, 0, t22, 1},              // a capture port: the input's text
        {0xFEAD0001, 0, t28, 1},
        {0xFEAC0016, 0, t28, 1},
        {0xFEAC0099, 0, t26, 0},
        {0xFE310300, 0, t26, 0},              // the settings store has no text of its own
        {0xFE450503, 0, t26, 0},
        {0x00000000, 0, "Undefined Error !", 1},
    };
    for (const Case& c : cases) {
        int found = -1;
        EXPECT_EQ(compose(c.code, c.detail, &found), c.text) << std::hex << c.code;
        EXPECT_EQ(found, c.found) << std::hex << c.code;
    }
    // Twelve bytes hold 11 characters and the terminator; a longer text is cut, not refused.
    char small[12];
    composeErrorText(texts, 0xFEA50002, 7, small, sizeof small);
    EXPECT_EQ(std::string(small), t20.substr(0, 11));
    // With no buffer the answer still tells whether the code has a text.
    EXPECT_EQ(composeErrorText(texts, 0xFE220600, 0, nullptr, 0), 1);
}

TEST_F(DxTexts, FailureRecordsKeepThirtyTwoPorts) {
    PortErrors errors;
    errors.recordPortError(1, 3, int32_t(0xFEA10100), 0, kStageOpen);
    errors.recordPortError(1, 35, int32_t(0xFEA80001), 5, kStageOpen);   // wraps onto port 3
    const PortErrorRecord& r = errors.records[1][kStageOpen];
    // 35 modulo 32 is 3, so both failures share bit 3, and the later code and detail replace the
    // earlier.
    EXPECT_EQ(r.mask, 1u << 3);
    EXPECT_EQ(r.codes[3], int32_t(0xFEA80001));
    EXPECT_EQ(r.details[3], 5);
    EXPECT_EQ(errors.records[0][kStageOpen].mask, 0u);
    errors.clearStage(1, kStageOpen);
    EXPECT_EQ(errors.records[1][kStageOpen].mask, 0u);
}

class DxErrorBox : public DxTexts {
protected:
    void SetUp() override {
        DxTexts::SetUp();
        ASSERT_TRUE(pw::start_headless());
    }
    void TearDown() override {
        // The responder captures locals of the test and must not stay set once they are gone.
        setPortErrorResponder({});
        pw::reset_desktop();
        DxTexts::TearDown();
    }
};

TEST_F(DxErrorBox, ShowsDeviceCodeAndTextInTheUsersLanguage) {
    struct Case {
        uint32_t locale;
        int32_t detail;
        const char* code;
        const char* caption;
    };
    // The code is split 3-1-4: 0xFE230209 becomes FE2-3-0209. A detail other than 0 follows in
    // lower-case hex, 0x1A as [1a].
    for (const Case c : {Case{0x0409, 0, "FE2-3-0209", "DRAV Direct Sound Driver"},
                         Case{0x0407, 0x1A, "FE2-3-0209 [1a]", "DRAV Direct Sound Treiber"}}) {
        load(c.locale);
        PortErrors errors;
        errors.recordPortError(1, 0, int32_t(0xFE230209), c.detail, kStageStart);
        std::string device, code, text, caption;
        setPortErrorResponder([&](pw::WinId dlg) {
            device = pw::dlg_item_text(dlg, kItemDeviceName);
            code = pw::dlg_item_text(dlg, kItemErrorCode);
            text = pw::dlg_item_text(dlg, kItemErrorInfo);
            caption = pw::window_text(dlg);
            // Posted rather than sent, so the box closes after the responder has read it; without
            // this the modal box would wait for a user.
            pw::post_message(dlg, pw::Msg::Command, uintptr_t(pw::Id::Ok), 0);
        });
        EXPECT_EQ(showPortError(texts, errors, 1, 0, kStageStart, "Speakers"), 1);
        EXPECT_EQ(device, "Speakers");
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(text, texts.text(26));
        EXPECT_EQ(caption, c.caption);
    }
    EXPECT_EQ(runTextDialog(texts, texts.module, {}, 999, nullptr), intptr_t(0xFE520104));
}

}  // namespace
}  // namespace dravdx::testing
