/*
 * Loads the edition library through the platform layer and checks what its exports answer. Because
 * the library reads the thread locale while it loads, a test picks a language by calling load()
 * with a locale and then fetches its entries by name. The menu test lets the library change a
 * small menu built here and compares a flat text of the result.
 */
#include <gtest/gtest.h>

#include <string>
#include "edition/edition_exports.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"
#include "platform/win/menus/menu.h"

namespace {

namespace w = plat::win;

// The library loaded under a thread locale (it reads the locale when it is loaded).
class Edition : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The library goes first, then the locale override, so the next test starts with neither.
        if (library_) plat::free_module(library_);
        plat::sys::set_locale_override(std::nullopt);
    }
    void load(uint32_t locale)
    {
        // A library still held from an earlier load() is released before the override changes, so
        // that the new load reads the new locale.
        if (library_) plat::free_module(library_);
        plat::sys::set_locale_override(locale);
        library_ = plat::load_module(*plat::fs::host_to_windows(EDITION_LIBRARY));
        ASSERT_TRUE(library_);
    }
    template <class F>
    F entry(const char* name)
    {
        return reinterpret_cast<F>(plat::module_symbol(library_, name));
    }
    // The texts of a menu's items in order ("-" for a separator, "[...]" around a popup's).
    static std::string items(w::MenuId menu)
    {
        // main_menu() alone, before the library touches it, would give "[&Windows: Mixer]|&Help".
        std::string out;
        for (int k = 0; k < w::get_menu_item_count(menu); ++k) {
            std::string text;
            w::get_menu_string(menu, static_cast<uint32_t>(k), &text, w::Mf::ByPosition);
            const uint32_t state = w::get_menu_state(menu, static_cast<uint32_t>(k), w::Mf::ByPosition);
            if ((state & w::Mf::Separator) != 0) text = "-";
            // A popup's own text is wrapped together with the texts of its items, which come from
            // a recursive call, so nesting of any depth shows in the result.
            if (w::get_sub_menu(menu, k)) text = "[" + text + ": " + items(w::get_sub_menu(menu, k)) + "]";
            out += (out.empty() ? "" : "|") + text;
        }
        return out;
    }
    // A main menu with the help entry 999 and the mixer entry 217 in a popup.
    static w::MenuId main_menu()
    {
        const w::MenuId menu = w::create_menu();
        const w::MenuId windows = w::create_popup_menu();
        w::append_menu(windows, w::Mf::String, 217, "Mixer");
        // A popup entry carries the popup's handle value where a plain entry carries its command
        // id.
        w::append_menu(menu, w::Mf::Popup, windows.v, "&Windows");
        w::append_menu(menu, w::Mf::String, 999, "&Help");
        return menu;
    }
    plat::ModuleRef library_;
};

TEST_F(Edition, AnswersItsSwitches)
{
    load(0x0409);
    auto me = entry<Edkit32me>("edkit32me");
    ASSERT_NE(me, nullptr);
    // The text goes in with known content so that the check after the calls shows whether the
    // library wrote to it.
    char text[8] = "same";
    for (long id : {101L, 111L, 127L, 128L, 902L, 903L, 8015L, 8027L}) EXPECT_EQ(me(id, text), 1) << id;
    for (long id : {224L, 225L, 102L, 0L, 8016L}) EXPECT_EQ(me(id, text), 0) << id;
    EXPECT_STREQ(text, "same");
    EXPECT_EQ(entry<Edkit32nac>("edkit32nac")(), 32);
    for (const char* on : {"edkit32sch", "edkit32sngmp", "edkit32srfi", "edkit32ssap", "edkit32stfi", "edkit32sus"})
        EXPECT_TRUE(entry<EditionSwitch>(on)()) << on;
    for (const char* off : {"edkit32faib", "edkit32nais", "edkit32rfc"}) EXPECT_FALSE(entry<EditionSwitch>(off)()) << off;
    // One body each for true and for false.
    EXPECT_EQ(entry<EditionSwitch>("edkit32sch"), entry<EditionSwitch>("edkit32sus"));
    EXPECT_EQ(entry<EditionSwitch>("edkit32rfc"), entry<EditionSwitch>("edkit32nais"));
    char help[4] = "abc";
    // The buffer starts as "abc", so an empty string afterwards proves that the library wrote the
    // terminator itself.
    entry<Edkit32gpn>("edkit32gpn")(help);
    EXPECT_STREQ(help, "");
    EXPECT_EQ(entry<Edkit32bsm>("edkit32bsm")(nullptr, nullptr, 0), nullptr);
}

TEST_F(Edition, WebAddressesComeFromTheTextsOfTheLocale)
{
    load(0x0409);
    auto gwmu = entry<Edkit32gwmu>("edkit32gwmu");
    EXPECT_STREQ(gwmu(950), "https://www.korvanell.example/");
    EXPECT_STREQ(gwmu(954), "https://www.korvanell.example/shop/");
    EXPECT_STREQ(gwmu(955), "https://www.korvanell.example/request/?lang=en&platform=linux");
    EXPECT_EQ(gwmu(952), nullptr);
    EXPECT_EQ(gwmu(957), nullptr);
    load(0x040C);
    // The entry is fetched again because load() has released the library that the first pointer
    // led into.
    gwmu = entry<Edkit32gwmu>("edkit32gwmu");
    EXPECT_EQ(gwmu(954), nullptr) << "no online shop in French";
    EXPECT_STREQ(gwmu(955), "https://www.korvanell.example/request/?lang=fr&platform=linux");
}

TEST_F(Edition, BuildsTheWebSubmenuBeforeTheGivenEntryAndRenamesTheMixer)
{
    struct Case {
        uint32_t locale;
        const char* menu;
    };
    // Each text lacks its opening "[", which the comparison below adds. The accented letters are
    // single bytes; a hex escape runs on over every following hex digit, so a letter from a to f
    // right after one would need a split literal.
    const Case cases[] = {
        {0x0409, "&Windows: MIDI Mixer\bCtrl+Y]|[Korvanell on the &Web: Product &News|Korvanell &Service|"
                 "Korvanell &Online Shop|Email Re&quest|&Knowledge Base|-|Korvanell &Home Page]|-|&Help"},
        {0x0407, "&Windows: MIDI-Mixer\bCtrl+Y]|[Korvanell im Inter&net: Produkt&neuigkeiten|Korvanell &Service|"
                 "Korvanell &Online Shop|Email-Anfrage|&Knowledge Base|-|Korvanell &Home Page]|-|&Help"},
        // French: no online shop.
        {0x040C, "&Windows: Console MIDI\bCtrl+Y]|[Korvanell sur le &Web: &Nouveaut\xE9s Produit|Korvanell &Service|"
                 "Requ\xEAtes par &Email|Base de &Connaissances|-|&Page d'Accueil Korvanell]|-|&Help"},
        // Another language: the resource loader chooses, which gives the English table.
        {0x040A, "&Windows: MIDI Mixer\bCtrl+Y]|[Korvanell on the &Web: Product &News|Korvanell &Service|"
                 "Korvanell &Online Shop|Email Re&quest|&Knowledge Base|-|Korvanell &Home Page]|-|&Help"},
        // Japanese: the system's string loader, which follows the user's language.
        {0x0411, "&Windows: MIDI Mikisa\bCtrl+Y]|[Korvanell &Webu: Seihin &Nyusu|Korvanell &Sabisu|"
                 "Korvanell &Onrain Shoppu|&Meru Rikuesuto|&Nareji Besu|-|Korvanell &Homu Peji]|-|&Help"},
    };
    for (const Case& c : cases) {
        load(c.locale);
        const w::MenuId menu = main_menu();
        // 999 is the command id of the help entry, not an index: the web popup and a separator are
        // expected directly before it.
        entry<Edkit32bwm>("edkit32bwm")(reinterpret_cast<void*>(static_cast<uintptr_t>(menu.v)), 999);
        EXPECT_EQ(items(menu), std::string("[") + c.menu) << std::hex << c.locale;
        w::destroy_menu(menu);
    }
}

} // namespace
