// The language texts: the module chosen by the locale with English as the fallback, the
// version check, the blocks and their edges.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>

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

constexpr int32_t kBlockFirsts[] = {kCommonTexts, kTrackTexts, kMidiEditorTexts, kSetupTexts, kScoreTexts,
                                     kShellTexts, kSongTexts, kTempoTrackTexts, kAudioFileTexts, kAudioSystemTexts};

// The text numbers the program's sources ask for: the literal numbers given to the text
// accessors, and the named text numbers from the track texts on (constants whose name says
// Text), each with the file that asks for it. Tests, fuzz targets and benchmarks are left out.
std::map<int32_t, std::string> text_numbers_asked_for(const fs::path& root)
{
    static const std::regex call(
        R"(\b(?:common|track|get_track|midi_editor|setup|score|shell|module_shell|song|tempo_track|audio_file|)"
        R"(audio_system|audio|show_audio|show_common|get_audio|show_driver)_text\s*\(\s*(\d+)\s*[,)])");
    static const std::regex named(R"(\b(k\w*Text\w*)\s*=\s*(\d+)\s*;)");
    // Names of other numbers that say Text: a block's first number, sizes, control ids.
    static const std::regex other(R"(.*(?:Texts|Block|Bytes|Size|Limit|Control)$)");
    std::map<int32_t, std::string> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            if (name == "tests" || name == "fuzz" || name == "bench" || name.rfind("build", 0) == 0 || name[0] == '.')
                it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(it->path());
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::string where = fs::relative(it->path(), root).string();
        // Line by line, and only lines that name a text: the expressions stay quick.
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("ext") == std::string::npos) continue;
            for (auto m = std::sregex_iterator(line.begin(), line.end(), call); m != std::sregex_iterator(); ++m)
                found.emplace(std::stoi((*m)[1]), where);
            for (auto m = std::sregex_iterator(line.begin(), line.end(), named); m != std::sregex_iterator(); ++m) {
                const int32_t n = std::stoi((*m)[2]);
                // The number before a block's first is that block's empty text.
                const bool empty = std::count(std::begin(kBlockFirsts), std::end(kBlockFirsts), n + 1) != 0;
                if (n >= kTrackTexts && n < 32768 && !empty && !std::regex_match((*m)[1].str(), other))
                    found.emplace(n, where);
            }
        }
    }
    return found;
}

// The text of a number through the accessor of the block it lies in.
const char* text_in_its_block(int32_t n)
{
    if (n >= kAudioSystemTexts) return audio_system_text(n);
    if (n >= kAudioFileTexts) return audio_file_text(n);
    if (n >= kTempoTrackTexts) return tempo_track_text(n);
    if (n >= kSongTexts) return song_text(n);
    if (n >= kShellTexts) return shell_text(n);
    if (n >= kScoreTexts) return score_text(n);
    if (n >= kSetupTexts) return setup_text(n);
    if (n >= kMidiEditorTexts) return midi_editor_text(n);
    if (n >= kTrackTexts) return track_text(n);
    return common_text(n);
}

TEST_F(Texts, EveryTextTheProgramAsksForResolvesInTheEnglishModule)
{
    ASSERT_EQ(load_language_module(), 1);
    const std::map<int32_t, std::string> asked = text_numbers_asked_for(LUMISEL_SOURCE_DIR);
    ASSERT_GT(asked.size(), 300u) << "the sources were not found under " << LUMISEL_SOURCE_DIR;
    // A block's place-holder reads "(... text N)".
    static const std::regex place_holder(R"(^\(.*text \d+\)$)");
    for (const auto& [n, where] : asked) {
        const std::string text = text_in_its_block(n);
        EXPECT_TRUE(!text.empty() && text != kMissingText && !std::regex_match(text, place_holder))
            << "text " << n << " (asked for in " << where << ") reads \"" << text << "\"";
    }
    release_language_texts();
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
