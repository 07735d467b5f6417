// The help: its file beside the program, the viewer's command and context for the front
// window, popup help for controls, and documents handed to the desktop's opener without a
// shell. The viewer and the launcher are replaced, so that nothing is started.

#include <fstream>
#include "shell/windows/event_links.h"
#include "shell/start/help.h"
#include "shell/commands/main_commands.h"
#include "shell/commands/main_menu.h"
#include "shell/tests/shell_fixture.h"

namespace help_tests {

using namespace shellstart;

// One request as the viewer got it. The replaced viewer appends each request in order, and the
// defaulted comparison lets a test check a whole list at once, file name and data included.
struct HelpCall {
    std::string file;
    uint32_t command;
    uintptr_t data;
    bool operator==(const HelpCall&) const = default;
};
// The replacement lambdas capture nothing, so what they record lives at namespace scope and SetUp
// empties it before each test.
std::vector<HelpCall> g_calls;
struct Launch {
    std::vector<std::string> argv;
    std::string folder;
};
std::vector<Launch> g_launches;
// What the replaced launcher returns: 0 for a started program, otherwise an error number.
// open_document turns 0 into a value above 32.
int g_launch_answer = 0;

class Help : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        g_calls.clear();
        g_launches.clear();
        g_launch_answer = 0;
        set_help_viewer([](pw::WinId, const char* file, uint32_t command, uintptr_t data) {
            g_calls.push_back({file, command, data});
        });
        set_program_launcher([](const std::vector<std::string>& argv, const std::string& folder) {
            g_launches.push_back({argv, folder});
            return g_launch_answer;
        });
        // These are globals of the program, so a value left by an earlier test would change which
        // topic is chosen here.
        menu_help_context = 0;
        // A run of the program before names the help files it found.
        help_file[0] = '\0';
        edition_help_document[0] = '\0';
    }
    void TearDown() override
    {
        // The context test ends with this still pointing at a ChildWindow on its own stack, which
        // is gone by now. The link must be cut before anything walks the list again.
        document_windows = nullptr;
        modal_dialogs = nullptr;
        menu_help_context = 0;
        help_file[0] = '\0';
        edition_help_document[0] = '\0';
        // Null brings the built-in viewer back.
        set_help_viewer(nullptr);
        set_program_launcher(nullptr);
        ProgramFolder::TearDown();
    }

    // The help file beside the test's program file, and the names built from it.
    void make_help_file()
    {
        // The temporary stream closes at the end of this statement, so the file is on disk before
        // set_help_names looks for it.
        std::ofstream(folder_ / "lumisel.hlp") << "help";
        set_help_names();
    }
};

TEST_F(Help, TheHelpFileIsTheProgramsPathWithTheExtensionHlpWhenItCanBeRead)
{
    set_help_names();
    EXPECT_STREQ(help_file, "") << "no file beside the program";
    make_help_file();
    EXPECT_EQ(std::string(help_file), windows_folder_ + "lumisel.hlp");
    EXPECT_STREQ(edition_help_document, "") << "this edition has no document of its own";
}

TEST_F(Help, WithoutAHelpFileTheEditionsDocumentOpensOrNothingHappens)
{
    show_help(903);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(g_launches.empty());
    // The name is stored as a Windows path, while the opener must receive the host path of the
    // same file.
    std::snprintf(edition_help_document, kHelpNameSize, "%s", (windows_folder_ + "guide.pdf").c_str());
    show_help(903);
    EXPECT_TRUE(g_calls.empty());
    ASSERT_EQ(g_launches.size(), 1u);
    EXPECT_EQ(g_launches[0].argv, (std::vector<std::string>{"xdg-open", (folder_ / "guide.pdf").string()}));
}

TEST_F(Help, MenuCommandsAskTheViewerForTopicsContentsOrNothingInParticular)
{
    make_help_file();
    show_help(902);
    show_help(903);
    show_help(904);
    const std::string f = help_file;
    EXPECT_EQ(g_calls, (std::vector<HelpCall>{{f, kHelpFinder, 0}, {f, kHelpContents, 0}, {f, 0, 0}}));
    // The same entry through the menu dispatcher: 1 is the answer for a handled command, and the
    // viewer gets the same request as from show_help(903).
    EXPECT_EQ(main_command(1001, 903, {}), 1) << "the Help menu's entries";
    EXPECT_EQ(g_calls.back(), (HelpCall{f, kHelpContents, 0}));
}

struct ContextCase {
    const char* what;
    int32_t type;
    intptr_t user;
    int32_t menu_item;
    int64_t topic;  // -1: no help
};

TEST_F(Help, ContextHelpNamesTheFrontWindowsTopic)
{
    make_help_file();
    // A window type has to match one table entry exactly: 1 gives topic 1000 and 2 gives 4000, but
    // 3, which is both bits, gives none. With type 0 the topic comes from the user value, and only
    // there does a highlighted menu item not take over.
    const ContextCase cases[] = {
        {"arrangement", 1, 0, 0, 1000},
        {"type 2", 2, 0, 0, 4000},
        {"type 0x100000", 0x100000, 0, 0, 15000},
        {"a highlighted menu item wins", 1, 0, 501, 501},
        {"a dialog names its own", 0, 1604, 0, 1604},
        {"a dialog ignores the menu item", 0, 77, 501, 77},
        {"a type without a topic", 64, 0, 0, -1},
        {"two type bits", 3, 0, 0, -1},
    };
    for (const ContextCase& c : cases) {
        ChildWindow front;
        front.type = c.type;
        front.user = reinterpret_cast<void*>(c.user);
        document_windows = &front;
        menu_help_context = c.menu_item;
        g_calls.clear();
        show_help(901);
        if (c.topic < 0) {
            EXPECT_TRUE(g_calls.empty()) << c.what;
        } else {
            EXPECT_EQ(g_calls, (std::vector<HelpCall>{{help_file, kHelpContext, uintptr_t(c.topic)}})) << c.what;
        }
    }
    document_windows = nullptr;
    g_calls.clear();
    show_help(901);
    EXPECT_TRUE(g_calls.empty()) << "no window, no help";

    ChildWindow framework;
    // Type 1 gave topic 1000 above, so it is the kind that keeps this window away from the type
    // table.
    framework.kind = ChildWindow::kToolkitDocument;
    framework.type = 1;
    document_windows = &framework;
    show_help(901);
    EXPECT_TRUE(g_calls.empty()) << "a framework window of a class not in the table has no help";
}

TEST_F(Help, PopupHelpOnAControlOrTheWindowsTopicForControl9999)
{
    make_help_file();
    pw::ClassInfo c;
    c.name = "HelpTestWindow";
    c.proc = pw::default_window_proc;
    pw::register_class(c);
    pw::CreateInfo info;
    info.class_name = "HelpTestWindow";
    info.style = pw::Style::Popup | pw::Style::Visible;
    info.x = 100;
    info.y = 100;
    info.width = 300;
    info.height = 200;
    const pw::WinId dialog = pw::create_window(info);
    info.style = pw::Style::Child | pw::Style::Visible;
    info.parent = dialog;
    // Child positions count from the popup's corner at 100,100, so control 120 covers x 110 to 159
    // and y 110 to 129 on the screen; the point 115,115 lies in it.
    info.x = 10;
    info.y = 10;
    info.width = 50;
    info.height = 20;
    info.id_or_menu = 120;
    ASSERT_TRUE(pw::create_window(info));
    // Only x and the id change; the second control covers x 200 to 249 at the same height.
    info.x = 100;
    info.id_or_menu = 9999;
    ASSERT_TRUE(pw::create_window(info));

    ChildWindow record;
    record.window = dialog;
    record.type = 16;
    record.user = reinterpret_cast<void*>(intptr_t(1604));
    pw::HelpInfo request;
    request.context_type = pw::HelpContext::Window;
    request.mouse = {115, 115};
    help_popup(&record, intptr_t(&request));
    // Not the modal dialog: the type mask is the context.
    EXPECT_EQ(g_calls.back(), (HelpCall{help_file, kHelpContextPopup, (16u << 16) | 120u}));
    // As the modal dialog, the record supplies its user value instead of its type for the high
    // word: 1604 << 16 | 120 is 105119864, against 1048696 before.
    modal_dialogs = &record;
    help_popup(&record, intptr_t(&request));
    EXPECT_EQ(g_calls.back(), (HelpCall{help_file, kHelpContextPopup, (1604u << 16) | 120u}));
    // This point hits control 9999, which asks for the window's whole topic, so the command is
    // kHelpContext and no control id is packed in.
    request.mouse = {205, 115};
    help_popup(&record, intptr_t(&request));
    EXPECT_EQ(g_calls.back(), (HelpCall{help_file, kHelpContext, 1604}));
    modal_dialogs = nullptr;

    pw::HelpInfo menu;
    menu.context_type = pw::HelpContext::MenuItem;
    menu.ctrl_id = 180;
    // A menu request needs no window record; the item's id is itself the topic.
    help_popup(nullptr, intptr_t(&menu));
    EXPECT_EQ(g_calls.back(), (HelpCall{help_file, kHelpContext, 180}));

    // Quitting names a fixed file, not help_file.
    quit_help();
    EXPECT_EQ(g_calls.back(), (HelpCall{"winhelp.hlp", kHelpQuit, 0}));
}

TEST_F(Help, DocumentsGoToTheOpenerAsOneArgumentInTheirFolder)
{
    EXPECT_EQ(open_document(nullptr), 0);
    EXPECT_TRUE(g_launches.empty());
    // The space and the semicolon would split this name in a shell; arriving as one argument shows
    // that none is involved.
    const std::string name = windows_folder_ + "my song; rm -rf x.all";
    EXPECT_GT(open_document(name.c_str()), 32);
    ASSERT_EQ(g_launches.size(), 1u);
    EXPECT_EQ(g_launches[0].argv, (std::vector<std::string>{"xdg-open", (folder_ / "my song; rm -rf x.all").string()}));
    // Compared as places on disk, since the two paths may be spelled differently.
    EXPECT_TRUE(fs::equivalent(g_launches[0].folder, folder_));

    // A relative name is one of the current folder, never an option of the opener.
    open_document("-v");
    EXPECT_EQ(g_launches.back().argv[1], (fs::current_path() / "-v").string());
    EXPECT_EQ(g_launches.back().folder, "");
    // An empty name, unlike null, still reaches the opener, and it is not joined to the current
    // folder.
    open_document("");
    EXPECT_EQ(g_launches.back().argv, (std::vector<std::string>{"xdg-open", ""}));

    // The launcher's ENOENT, which is 2, comes back as a result below the success range.
    g_launch_answer = ENOENT;
    EXPECT_EQ(open_document(name.c_str()), 2) << "no opener on this desktop";
}

TEST_F(Help, TheBuiltInViewerOpensTheHelpFileAndClosesNothing)
{
    make_help_file();
    // With the built-in viewer back, requests go on to the launcher, which is still the replaced
    // one and records them.
    set_help_viewer(nullptr);
    show_help(903);
    ASSERT_EQ(g_launches.size(), 1u);
    EXPECT_EQ(g_launches[0].argv, (std::vector<std::string>{"xdg-open", (folder_ / "lumisel.hlp").string()}));
    quit_help();
    EXPECT_EQ(g_launches.size(), 1u);
}

}  // namespace help_tests
