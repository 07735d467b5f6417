#include "shell/start/help.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include "framework/ui/windows/window.h"
#include "platform/base/files.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/windows/window.h"
#include "services/files.h"
#include "shell/windows/child_windows.h"
#include "shell/start/edition_link.h"
#include "shell/windows/event_links.h"
#include "shell/windows/pointer.h"
#include "shell/start/shell_state.h"

namespace pw = plat::win;

char help_file[kHelpNameSize] = {};
char edition_help_document[kHelpNameSize] = {};

namespace {

constexpr const char* kDesktopOpener = "xdg-open";
constexpr intptr_t kStarted = 33;       // above 32: the document was handed over
constexpr intptr_t kOpenerMissing = 2;  // the opener was not found
constexpr intptr_t kOpenerFailed = 31;  // it could not be started

HelpLink help_link;

// Help contexts of the framework windows by class.
struct ClassTopic {
    const char* class_name;
    int32_t topic;
};
constexpr ClassTopic kClassTopics[] = {
    {"OrbLumMixer", 16000},          {"ORBEQWindow", 16001},
    {"ORBFXWindow", 16002},          {"ORBMFXWindow", 16003},
    {"ORBMasterWindow", 16004},      {"ORBInputWindow", 16005},
    {"ORBPerformanceWindow", 16006}, {"ORBIFXWindow", 16007},
    {"AFXFilterDialog", 16008},      {"OrbLumGroupMixer", 16009},
    {"ORBTophatWindow", 16010},      {"ORBSynFXWindow", 16011},
    {"OrbChannelBrowserWindow", 16012}, {"PSoundFontPanel", 16013},
};

// Help contexts of the classic windows by type mask.
struct MaskTopic {
    int32_t mask;
    int32_t topic;
};
constexpr MaskTopic kMaskTopics[] = {
    {1, 1000},     {2, 4000},     {4, 5000},     {8, 12000},    {16, 10000},       {32, 11000},     {128, 9100},
    {256, 7000},   {1024, 6000},  {2048, 9000},  {4096, 13000}, {8192, 14000},     {0x40000, 9300}, {0x100000, 15000},
};

int spawn_program(const std::vector<std::string>& argv, const std::string& folder)
{
    return plat::sys::spawn(argv, folder);
}

ProgramLauncher g_launcher = spawn_program;

// The desktop's opener on one document: the host path when the text is a path of the
// program's, else the text as given (an address). Never through a shell.
intptr_t open_with_desktop(const std::string& document, const std::string& folder)
{
    std::string argument = document;
    if (const std::optional<std::string> host = plat::fs::host_path(document); host && !document.empty())
        argument = *host;
    // An argument that starts with '-' would be read as an option of the opener.
    if (!argument.empty() && argument[0] == '-')
        argument = "./" + argument;
    const int failed = g_launcher({kDesktopOpener, argument}, folder);
    if (failed == 0)
        return kStarted;
    return failed == ENOENT ? kOpenerMissing : kOpenerFailed;
}

void open_help_in_browser(pw::WinId, const char* file, uint32_t command, uintptr_t)
{
    // There is no viewer process to close; every other request shows the help file.
    if (command == kHelpQuit || file == nullptr || file[0] == '\0')
        return;
    open_with_desktop(file, "");
}

HelpViewer g_viewer = open_help_in_browser;

bool help_file_readable(const char* windows_path)
{
    const plat::fs::FileRef file = plat::fs::file_open(windows_path, plat::fs::AccessRead, plat::fs::ShareRead,
                                                       plat::fs::Disposition::OpenExisting);
    if (!file)
        return false;
    plat::fs::file_close(file);
    return true;
}

void copy_name(char* out, const std::string& text)
{
    const size_t n = std::min(text.size(), size_t(kHelpNameSize - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The help context of a classic window: the menu item while a menu is tracked, else its
// type's topic; a dialog (type mask 0) names its own in its user value. None: no help.
std::optional<int32_t> window_context(const ChildWindow* window)
{
    if (window->type == 0)
        return int16_t(reinterpret_cast<intptr_t>(window->user));
    if (menu_help_context != 0)
        return menu_help_context;
    for (const MaskTopic& t : kMaskTopics)
        if (t.mask == window->type)
            return t.topic;
    return std::nullopt;
}

std::optional<int32_t> framework_context(const ChildWindow* window)
{
    const auto* object = static_cast<const UWindow*>(window->user);
    const char* name = object != nullptr ? object->className() : nullptr;
    for (const ClassTopic& t : kClassTopics)
        if (name != nullptr && std::strcmp(name, t.class_name) == 0)
            return t.topic;
    return std::nullopt;
}

// The popup for a control of a window with this context.
void control_help(int32_t control, int32_t context)
{
    if (control == kWindowTopicControl)
        g_viewer(frame_window, help_file, kHelpContext, uintptr_t(uint32_t(context)));
    else
        g_viewer(frame_window, help_file, kHelpContextPopup,
                 uintptr_t((uint32_t(control) & 0xFFFF) | ((uint32_t(context) & 0xFFFF) << 16)));
}

}  // namespace

void set_help_viewer(HelpViewer viewer) { g_viewer = viewer != nullptr ? viewer : open_help_in_browser; }
void set_program_launcher(ProgramLauncher launcher) { g_launcher = launcher != nullptr ? launcher : spawn_program; }
void set_help_link(const HelpLink& link) { help_link = link; }

void set_help_names()
{
    char program[kHelpNameSize] = {};
    module_file_name(program, sizeof program);
    std::string name = program;
    // The extension of the file name is replaced; a name without one gets it appended.
    const size_t slash = name.find_last_of("\\/");
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        name.resize(dot);
    name += ".hlp";
    copy_name(help_file, help_file_readable(name.c_str()) ? name : std::string());
    char document[kHelpNameSize] = {};
    edkit32gpn(document);
    document[kHelpNameSize - 1] = '\0';
    copy_name(edition_help_document, document);
}

void show_help(int32_t command)
{
    if (help_file[0] == '\0') {
        if (edition_help_document[0] != '\0')
            open_document(edition_help_document);
        return;
    }
    set_wait_cursor();
    uint32_t viewer_command = 0;
    std::optional<int32_t> context = 0;
    if (command == 901) {
        const ChildWindow* front = front_window();
        if (front == nullptr)
            context = std::nullopt;
        else
            context = front->kind == ChildWindow::kToolkitDocument ? framework_context(front) : window_context(front);
        viewer_command = kHelpContext;
    } else if (command == 902) {
        viewer_command = kHelpFinder;
    } else if (command == 903) {
        viewer_command = kHelpContents;
    }
    if (context)
        g_viewer(frame_window, help_file, viewer_command, uintptr_t(uint32_t(*context)));
    set_arrow_cursor();
}

intptr_t open_document(const char* path)
{
    if (path == nullptr)
        return 0;
    const std::string document = path;
    std::string folder;
    if (const size_t slash = document.find_last_of('\\'); slash != std::string::npos) {
        if (const std::optional<std::string> host = plat::fs::host_path(document.substr(0, slash + 1)))
            folder = *host;
    }
    return open_with_desktop(document, folder);
}

void help_popup(ChildWindow* window, intptr_t help_request)
{
    const auto* request = reinterpret_cast<const pw::HelpInfo*>(help_request);
    if (request == nullptr)
        return;
    if (window == nullptr && request->context_type == pw::HelpContext::MenuItem) {
        g_viewer(frame_window, help_file, kHelpContext, uintptr_t(uint32_t(request->ctrl_id)));
        return;
    }
    int32_t context = 0;
    if (window != nullptr)
        context = window == modal_dialogs ? int32_t(int16_t(reinterpret_cast<intptr_t>(window->user))) : window->type;
    else if (help_link.file_selector_help_context != nullptr)
        context = help_link.file_selector_help_context();
    const int32_t control = pw::dlg_ctrl_id(pw::window_from_point(request->mouse));
    control_help(control, context);
}

void quit_help() { g_viewer(frame_window, "winhelp.hlp", kHelpQuit, 0); }
