// The edition library: answers the program's questions about what this edition holds (menu
// entries, audio channels, feature switches, the web submenu and its addresses) and
// carries the edition's texts in four languages, the audio setup dialog and the about
// picture.

#include <cstring>
#include "edition/edition_exports.h"
#include "platform/base/export.h"
#include "platform/base/module.h"
#include "platform/base/system.h"
#include "platform/res/lres.h"
#include "platform/res/text_table.h"
#include "platform/win/menus/menu.h"

namespace {

constexpr int kLanguageGerman = 7;
constexpr int kLanguageEnglish = 9;
constexpr int kLanguageFrench = 12;
constexpr int kLanguageJapanese = 17;
constexpr int kTextBufferSize = 1024; // characters
constexpr int kMenuTextSize = 128;    // characters, terminator included

// Filled in at module attach; the resources are looked up through it, so no text can be had
// earlier.
plat::ModuleRef instance;
int locale_language = 0;       // primary language of the thread locale at load time
uint16_t resource_language = 0; // 0: the resource loader chooses
// Shared by all calls of edkit32gwmu: each text overwrites the one before, so a caller that needs
// it longer must copy it.
char text_buffer[kTextBufferSize];

// The resources are opened at the first request and kept for good. A failed attempt leaves
// `loaded` false, so the next call tries again; until one succeeds the result is null.
const plat::res::Container* container()
{
    static plat::res::Container resources;
    static bool loaded = false;
    if (!loaded) loaded = plat::module_resources(instance, &resources) == plat::ModuleStatus::Ok;
    return loaded ? &resources : nullptr;
}

// Text `number` into the buffer, or null: a missing or empty text, or one that does not fit.
char* edition_text(int number, char* buffer, int size)
{
    if (buffer == nullptr || size <= 0) return nullptr;
    const plat::res::Container* c = container();
    if (c == nullptr) return nullptr;
    // Japanese goes through the general loader with the user's locale. The other languages read
    // the table directly, with the language fixed at attach.
    if (locale_language == kLanguageJapanese) {
        plat::res::load_string(*c, static_cast<uint32_t>(number), buffer, size,
                               static_cast<uint16_t>(plat::sys::user_locale()));
        return buffer;
    }
    // Texts are stored in buckets, so the number gives both the bucket and, by its remainder, the
    // place inside it. With the usual 16 texts to a bucket, number 11 is entry 11 of the first
    // one.
    const auto bucket = c->data(plat::res::ResName(static_cast<uint16_t>(plat::res::ResType::String)),
                                plat::res::ResName(plat::res::text_bucket_name(static_cast<uint32_t>(number))),
                                resource_language);
    if (bucket.empty()) return nullptr;
    const auto texts = plat::res::decode_text_bucket(bucket);
    if (!texts) return nullptr;
    const std::string_view text = (*texts)[static_cast<uint32_t>(number) % plat::res::kTextsPerBucket];
    if (text.empty()) return nullptr;
    // The terminator needs room too: a text as long as the buffer does not fit.
    if (static_cast<std::size_t>(size) <= text.size()) return nullptr;
    std::memcpy(buffer, text.data(), text.size());
    // The decoded text is a view without a terminator, so one is added; the size check above has
    // kept a byte for it.
    buffer[text.size()] = 0;
    return buffer;
}

plat::win::MenuId menu_of(void* menu)
{
    return plat::win::MenuId{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(menu))};
}

} // namespace

LUMISEL_EXPORT_C int lumisel_module_entry(void* module, int reason)
{
    if (reason == plat::kModuleAttach) {
        instance = plat::module_from_entry_arg(module);
        // The low byte drops the country: 0x0407 and 0x0C07 both give 7, German.
        locale_language = static_cast<int>(plat::sys::thread_locale() & 0xFF);
        const bool own = locale_language == kLanguageGerman || locale_language == kLanguageEnglish ||
                         locale_language == kLanguageFrench;
        // The three own languages are mapped to their standard variant, 7 | 0x400 = 0x407, so
        // Austrian German reads the same texts as German. Any other language, Japanese included,
        // gets 0.
        resource_language = own ? static_cast<uint16_t>(locale_language | 0x400) : 0;
    }
    return 1;
}

LUMISEL_EXPORT_C long edkit32me(long id, char*)
{
    switch (id) {
    case 101: case 111: case 127: case 128: case 902: case 903: case 8015: case 8027: return 1;
    default: return 0;
    }
}

LUMISEL_EXPORT_C long edkit32nac() { return 32; }

// The switches share two bodies, one for true and one for false.
extern "C" bool edition_switch_on() { return true; }
extern "C" bool edition_switch_off() { return false; }
// An alias names its target by symbol, so the two bodies must have C linkage and be defined in
// this same source file. Changing one body changes all the switches tied to it.
LUMISEL_EXPORT_C bool edkit32sch() __attribute__((alias("edition_switch_on")));
LUMISEL_EXPORT_C bool edkit32sngmp() __attribute__((alias("edition_switch_on")));
LUMISEL_EXPORT_C bool edkit32srfi() __attribute__((alias("edition_switch_on")));
LUMISEL_EXPORT_C bool edkit32ssap() __attribute__((alias("edition_switch_on")));
LUMISEL_EXPORT_C bool edkit32stfi() __attribute__((alias("edition_switch_on")));
LUMISEL_EXPORT_C bool edkit32sus() __attribute__((alias("edition_switch_on")));
LUMISEL_EXPORT_C bool edkit32faib() __attribute__((alias("edition_switch_off")));
LUMISEL_EXPORT_C bool edkit32nais() __attribute__((alias("edition_switch_off")));
LUMISEL_EXPORT_C bool edkit32rfc() __attribute__((alias("edition_switch_off")));

LUMISEL_EXPORT_C void edkit32gpn(char* out)
{
    if (out != nullptr) out[0] = 0;
}

LUMISEL_EXPORT_C char* edkit32gwmu(int id)
{
    int number;
    switch (id) {
    case 950: number = 8; break;
    case 951: number = 9; break;
    case 953: number = 10; break;
    case 954:
        // French has no entry 954, and edkit32bwm leaves it out of the menu too; keep the two in
        // step.
        if (locale_language == kLanguageFrench) return nullptr;
        number = 11;
        break;
    case 955: number = 12; break;
    case 956: number = 13; break;
    default: return nullptr;
    }
    return edition_text(number, text_buffer, kTextBufferSize);
}

LUMISEL_EXPORT_C void edkit32bwm(void* menu_handle, unsigned long position)
{
    namespace w = plat::win;
    const w::MenuId menu = menu_of(menu_handle);
    char text[kMenuTextSize];
    const w::MenuId popup = w::create_popup_menu();
    if (popup) {
        struct Entry {
            uint32_t id;
            int text;
        };
        // Command ids with the numbers of their menu texts. The same ids have a second set of
        // texts in edkit32gwmu, so an entry added here needs a case there.
        const Entry entries[] = {{951, 2}, {953, 3}, {954, 4}, {955, 5}, {956, 6}};
        for (const Entry& e : entries) {
            if (e.id == 954 && locale_language == kLanguageFrench) continue;
            // An entry without a text is left out and the rest of the menu is still built.
            if (edition_text(e.text, text, kMenuTextSize) != nullptr) w::append_menu(popup, w::Mf::String, e.id, text);
        }
        w::append_menu(popup, w::Mf::Separator, 0);
        if (edition_text(7, text, kMenuTextSize) != nullptr) w::append_menu(popup, w::Mf::String, 950, text);
        // Used as a command id, not an index, because the insertions below pass ByCommand.
        const auto at = static_cast<uint32_t>(position);
        if (edition_text(kWebMenuTitleText, text, kMenuTextSize) != nullptr) {
            // Each insertion goes in front of the item `at`, so the popup comes first and the
            // separator lands between it and that item. Once inserted, the popup belongs to the
            // menu and goes with it.
            w::insert_menu(menu, at, w::Mf::ByCommand | w::Mf::Popup, popup.v, text);
            w::insert_menu(menu, at, w::Mf::ByCommand | w::Mf::Separator, 0);
        } else {
            // Without a title the popup is never attached, so nothing else would free it.
            w::destroy_menu(popup);
        }
    }
    // Done whether or not the popup could be created.
    if (edition_text(kMidiMixerEntryText, text, kMenuTextSize) != nullptr) {
        // 0x08 right-aligns the rest of a menu text, as the tab would.
        for (char* p = text; *p != 0; ++p)
            if (*p == '\t') *p = '\x08';
        w::MenuItemInfo info;
        // Only the text of item 217 is replaced; its state and id stay. The false below means 217
        // is a command id and not a position.
        info.mask = w::Miim::String;
        info.text = text;
        w::set_menu_item_info(menu, 217, false, info);
    }
}

LUMISEL_EXPORT_C void* edkit32bsm(char**, unsigned long*, unsigned long) { return nullptr; }
