// The language texts: the module chosen by the locale with English as the fallback, the
// version check, the blocks and their edges.

#include "platform/res/dialog_template.h"
#include "platform/res/lres.h"
#include "platform/res/text_table.h"
#include "platform/res/version_info.h"
#include "platform/win/resources/module_res.h"
#include "shell/start/application.h"
#include "shell/tests/shell_fixture.h"

namespace {

using namespace shellstart;

class Texts : public ProgramFolder {
protected:
    // Replaces the English module by a container with one text and the product version given.
    void write_module(uint32_t product_ms, uint32_t product_ls)
    {
        plat::res::Builder builder;
        plat::res::VersionInfo version;
        version.file_ms = version.product_ms = product_ms;
        version.file_ls = version.product_ls = product_ls;
        builder.add(plat::res::ResName(uint16_t(plat::res::ResType::Version)), plat::res::ResName(uint16_t(1)), 0,
                    *plat::res::encode_version(version));
        std::array<std::string, plat::res::kTextsPerBucket> texts;
        texts[1] = "first";
        builder.add(plat::res::ResName(uint16_t(plat::res::ResType::String)),
                    plat::res::ResName(plat::res::text_bucket_name(1)), 0, *plat::res::encode_text_bucket(texts));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(builder.build(&bytes));
        fs::remove(folder_ / "lumiseleng");
        std::ofstream(folder_ / "lumiseleng", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                       std::streamsize(bytes.size()));
    }
};

TEST_F(Texts, BlocksAnswerTheirTextsAndMarkNumbersOutsideThem)
{
    ASSERT_EQ(load_language_module(), 1);
    EXPECT_STREQ(common_text(17), "Off");
    EXPECT_STREQ(kept_common_text_17(), "Off");
    EXPECT_STREQ(common_text(0), "");
    EXPECT_STREQ(shell_text(10240), "") << "the number before the block's first";
    EXPECT_STREQ(shell_text(10311), kMissingText) << "the number after its last";
    EXPECT_STREQ(shell_text(10239), kMissingText);
    EXPECT_STREQ(shell_text(10247), "Close");
    EXPECT_STREQ(song_text(15506), "There is not enough memory to read or write the file.");
    EXPECT_STREQ(audio_file_text(20704), "OK");
    EXPECT_STREQ(audio_file_text(20490), "(audio file text 20490)");
    release_language_texts();
    EXPECT_STREQ(common_text(17), "") << "no module: no block";
}

TEST_F(Texts, TheProgramModuleHoldsTheTrackTextsAndThePanelTemplates)
{
    ASSERT_EQ(load_language_module(), 1);
    // One block from 1025 to the last part colour name, through both accessors.
    TextBlock* block = load_text_block(kTrackTexts);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->count, 1139 - 1025 + 1);
    free_text_block(block);
    EXPECT_STREQ(track_text(1025), "Snap");
    EXPECT_STREQ(track_text(1073), "The part or track is locked.");
    EXPECT_STREQ(get_track_text(1104), "None");
    EXPECT_EQ(get_track_text(1139), track_text(1139)) << "one block serves both";
    EXPECT_STREQ(track_text(1140), kMissingText);
    // The cycle record modes, a new track's name, the class names and the 16 part colours are
    // real texts.
    for (int32_t n : {1030, 1031, 1032, 1052, 1054, 1105, 1121, 1122, 1123, 1124, 1125, 1126, 1127, 1131, 1133, 1135,
                      1134, 1132, 1139, 1136, 1138, 1137}) {
        EXPECT_EQ(std::string(track_text(n)).find("(track text"), std::string::npos) << n;
    }
    free_track_texts();
    EXPECT_STREQ(get_track_text(1025), "Snap") << "loaded anew";
    // The toolkit's panel templates, each with its control 100.
    for (uint16_t id : {uint16_t(1200), uint16_t(1201)}) {
        const std::span<const uint8_t> bytes =
            pw::find_resource(language_module(), plat::res::ResName(id), plat::res::ResName(uint16_t(5)));
        ASSERT_FALSE(bytes.empty()) << id;
        const std::optional<plat::res::DialogTemplate> dialog = plat::res::decode_dialog(bytes);
        ASSERT_TRUE(dialog.has_value()) << id;
        ASSERT_EQ(dialog->controls.size(), 1u) << id;
        EXPECT_EQ(dialog->controls[0].id, 100) << id;
    }
    // The in-place text popup's template: its one edit field is control 5555.
    const std::span<const uint8_t> popup =
        pw::find_resource(language_module(), plat::res::ResName(uint16_t(1012)), plat::res::ResName(uint16_t(5)));
    const std::optional<plat::res::DialogTemplate> entry = plat::res::decode_dialog(popup);
    ASSERT_TRUE(entry.has_value());
    ASSERT_EQ(entry->controls.size(), 1u);
    EXPECT_EQ(entry->controls[0].id, 5555);
}

TEST_F(Texts, BlockTextWithoutABlockIsTheMarker)
{
    ASSERT_EQ(load_language_module(), 1);
    EXPECT_STREQ(block_text(nullptr, 5), kMissingText);
    EXPECT_STREQ(block_text(nullptr, 0), "");
    TextBlock* block = load_text_block(kShellTexts);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->base, kShellTexts - 1);
    EXPECT_EQ(block->count, 70);
    EXPECT_STREQ(block_text(block, 10244), shell_text(10244));
    free_text_block(block);
    free_text_block(nullptr);
    EXPECT_EQ(load_text_block(30000), nullptr);
}

TEST_F(Texts, TheLocaleChoosesTheModuleWithEnglishAsTheFallback)
{
    struct Case {
        uint32_t locale;
        const char* title;
    };
    // Japanese looks for "jpn" first; the English fallback then gives no suffix.
    for (const Case& c : {Case{0x040C, "Lumora"}, Case{0x0804, "Lumora-C"}, Case{0x0411, "Lumora"},
                          Case{0x0412, "Lumora-K"}, Case{0x0409, "Lumora"}}) {
        set_program_title(nullptr);
        plat::sys::set_locale_override(c.locale);
        ASSERT_EQ(load_language_module(), 1) << c.locale;
        EXPECT_EQ(program_title(), c.title) << c.locale;
        EXPECT_STREQ(common_text(3), "Cancel");
        release_language_texts();
    }
    EXPECT_TRUE(shown_boxes().empty());
}

TEST_F(Texts, NoModuleWarnsWithTheLastPathTried)
{
    fs::remove(folder_ / "lumiseleng");
    plat::sys::set_locale_override(0x0407);
    EXPECT_EQ(load_language_module(), 0);
    ASSERT_EQ(shown_boxes().size(), 1u);
    EXPECT_EQ(shown_boxes()[0].text,
              "Could not load\r\n" + windows_folder_ + "lumiseleng\r\nPlease reinstall your Lumora version.\n");
    EXPECT_FALSE(language_module());
}

TEST_F(Texts, AModuleOfAnotherProductVersionIsRefusedWithItsVersion)
{
    write_module(0x00000002, 0x00030000);  // 0.2, build 3
    EXPECT_EQ(load_language_module(), 0);
    ASSERT_EQ(shown_boxes().size(), 3u) << "mismatch, mismatch of the English fallback, then the warning";
    EXPECT_EQ(shown_boxes()[0].text, "Product Version mismatch.\n" + windows_folder_ + "lumiseleng\nVersion 0.23");
    EXPECT_EQ(shown_boxes()[0].caption, "Lumora 0.10");
    EXPECT_NE(shown_boxes()[0].flags & pw::Mb::SystemModal, 0u);
    EXPECT_NE(shown_boxes()[2].text.find("Could not load"), std::string::npos);
}

TEST_F(Texts, AModuleDifferingOnlyInItsBuildIsAccepted)
{
    write_module(0x00000001, 0x00070002);  // 0.1, build 7.2
    ASSERT_EQ(load_language_module(), 1);
    EXPECT_STREQ(common_text(1), "first");
    EXPECT_STREQ(common_text(2), kMissingText);
    // A block the module has no texts for gives empty texts.
    EXPECT_STREQ(audio_file_text(20490), "");
    const std::string path = windows_folder_ + "lumiseleng";
    EXPECT_EQ(load_versioned_library(path.c_str(), false, false), kVersionAccepted);
    EXPECT_FALSE(load_versioned_library((windows_folder_ + "none").c_str(), true, false));
}

TEST_F(Texts, TextNumbersInATableAreReplacedByTheirTexts)
{
    ASSERT_EQ(load_language_module(), 1);
    const char* own = "own";
    const char* table[] = {reinterpret_cast<const char*>(uintptr_t(3)), own,
                           reinterpret_cast<const char*>(uintptr_t(17)), nullptr};
    resolve_text_ids(common_text, table);
    EXPECT_STREQ(table[0], "Cancel");
    EXPECT_EQ(table[1], own);
    EXPECT_STREQ(table[2], "Off");
    EXPECT_EQ(decimal_separator(), '.');
}

}  // namespace
