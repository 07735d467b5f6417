// The wrapper's message table and box.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "dxwrapper/tests/dx_fixture.h"

using ErrorsTest = DxTest;

// Loads the table again after each change of locale, since the language is chosen at loading and
// not at lookup.
TEST_F(ErrorsTest, CodesSelectTheirMessageInTheThreadLocalesLanguage)
{
    struct Case {
        uint32_t locale;
        int64_t code;
        const char* text;
    };
    // The low ten bits of a locale are its language: 0x0407, 0x0807 and 0x0C07 all give 7, German.
    // 0x040C gives 0x0C, French, which falls back to English. Unknown codes get one fixed text and
    // -1 another.
    const Case cases[] = {
        {0x0409, kDxErrNotLoaded, "Plug-in not loaded."},
        {0x0409, kDxErrPropertyPages, "Error creating Property Pages of the requested Filter."},
        {0x0409, kDxErrFilterMissing, "Can't find the requested Filter.\n\rDid you move the PlugIn-File?"},
        {0x0409, 0xFF001013, kDxNoString},
        {0x0409, int64_t(kDxErrComInit) - 1, kDxNoString},
        {0x0409, -1, kDxNoStrings},
        {0x0407, kDxErrNotLoaded, "PlugIn nicht geladen."},
        {0x0807, kDxErrConnect, "Kann die Pins des Filtergraphen nicht verbinden."},  // Swiss German
        {0x0C07, kDxErrFilterLeak, "Das PlugIn hat nicht alle erzeugten Objekte freigegeben\n\rDas System k\xF6nnte versagen."},
        {0x0407, kDxErrSuspendInProcess, "Suspend while Processing!!!"},
        {0x040C, kDxErrNotLoaded, "Plug-in not loaded."},  // French: English
    };
    for (const Case& c : cases) {
        plat::sys::set_locale_override(c.locale);
        ASSERT_TRUE(dx_load_messages());
        EXPECT_EQ(dx_error_text(c.code), c.text) << std::hex << c.locale << " " << c.code;
    }
}

// Shows a known code with a first line, an unknown code without one, and a line longer than the
// box allows.
TEST_F(ErrorsTest, TheBoxCarriesTheFirstLineAndIsCutTo511Characters)
{
    dx_show_error(kDxErrStart, "Delay:");
    dx_show_error(0x80004005);
    const std::string longLine(600, 'x');
    dx_show_error(kDxErrStart, longLine.c_str());
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "Delay:\n\rCan't start the FilterGraph.");
    EXPECT_EQ(boxes[0].caption, "DirectX Wrapper");
    EXPECT_EQ(boxes[0].flags, plat::win::Mb::IconStop | plat::win::Mb::Ok | plat::win::Mb::SystemModal);
    EXPECT_FALSE(bool(boxes[0].owner));
    EXPECT_EQ(boxes[1].text, kDxNoString);
    // The 600 characters come first, so the cut at 511 leaves nothing of the message that would
    // follow them.
    EXPECT_EQ(boxes[2].text, longLine.substr(0, 511));
}

TEST_F(ErrorsTest, WithoutATableEveryCodeShowsTheFixedText)
{
    dx_free_messages();
    // Looking up a text opens no box, so the failed load below accounts for the only one.
    EXPECT_EQ(dx_error_text(kDxErrNotLoaded), kDxNoString);
    // A module without texts: the box for -1.
    EXPECT_FALSE(dx_load_messages(dlsym(RTLD_DEFAULT, "strlen")));
    // The address of strlen lies in the C library, a module without the wrapper's texts; loading
    // from it fails and shows the text for -1.
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{kDxNoStrings}));
}
