/*
 * Looks for a browser command once, at construction, and turns that command into a started process
 * on each open(). The constructor keeps the program's folder and calls findCommand(), which leaves
 * command_ empty when it has no browser to offer; open() takes the empty command as the sign that
 * nothing can start. Starts go through one spawner pointer shared by the whole process, so
 * setSpawner() also affects GHTMLBrowser objects that already exist.
 */
#include "framework/app/html_browser.h"

#include <cstring>
#include <optional>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/path.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/registry/registry.h"

namespace {

constexpr int32_t kBrowserDesktopMethod = 1;
constexpr int32_t kBrowserFactoryMethod = 2;
constexpr int32_t kBrowserNoSearchMethod = 3;
constexpr int32_t kBrowserPlaceholderLength = 3;  // " %1" behind the registered program

int browserSpawnWithPlatform(const std::vector<std::string>& argv)
{
    return plat::sys::spawn(argv);
}

GHTMLBrowser::Spawner gBrowserSpawner = browserSpawnWithPlatform;

std::string registeredBrowserCommand()
{
    plat::reg::KeyRef key;
    if (plat::reg::open(plat::reg::local_machine, GHTMLBrowser::kRegisteredCommandKey, plat::reg::Access::Read,
                        &key) != plat::Error::Success)
        return {};
    std::string text;
    uint32_t size = 0;
    plat::reg::Type type;
    // The first query passes no buffer and only learns the size; the second reads the value. The
    // buffer has one zero byte more than that size, and strnlen stops at the first zero, so the
    // value may come with or without its own terminator.
    if (plat::reg::query(key, "", &type, nullptr, &size) == plat::Error::Success && size > 0) {
        std::vector<char> data(size + 1, '\0');
        if (plat::reg::query(key, "", &type, data.data(), &size) == plat::Error::Success)
            text.assign(data.data(), strnlen(data.data(), size));
    }
    plat::reg::close(key);
    // With three characters or fewer nothing would be left after the cut, so this counts as no
    // command. "C:\b.exe %1" has 11 characters and becomes the 8 of "C:\b.exe".
    if (text.size() <= size_t(kBrowserPlaceholderLength))
        return {};
    text.resize(text.size() - kBrowserPlaceholderLength);
    return text;
}

// The host program of a command: surrounding quotes dropped, a Windows path mapped to the
// host, a bare name left for the PATH lookup.
std::optional<std::string> browserHostProgram(std::string command)
{
    // Trailing blanks go first, because the quotes are dropped only when the closing one is the
    // last character.
    while (!command.empty() && command.back() == ' ')
        command.pop_back();
    if (command.size() >= 2 && command.front() == '"' && command.back() == '"')
        command = command.substr(1, command.size() - 2);
    if (command.empty())
        return std::nullopt;
    if (command.front() == '/' || command.find_first_of("\\:") == std::string::npos)
        return command;
    return plat::fs::host_path(command);
}

}  // namespace

CM_DEFINE_CLASS(GHTMLBrowser, 0);

GHTMLBrowser::GHTMLBrowser() : GHTMLBrowser(kBrowserFactoryMethod) {}

GHTMLBrowser::GHTMLBrowser(int32_t method) : method_(method), folder_{}
{
    if (the_controller != nullptr) {
        CmString folder;
        the_controller->programFolder().fullPathString(folder);
        // The folder of the program file, its last backslash kept.
        const std::string text = folder.getText();
        const size_t slash = text.find_last_of('\\');
        const std::string only = slash != std::string::npos ? text.substr(0, slash + 1) : text;
        // folder_ starts zeroed and at most 2047 characters are copied, so its last byte stays
        // zero and a longer path is cut but still terminated.
        std::strncpy(folder_, only.c_str(), kFolderSize - 1);
    }
    findCommand();
}

GHTMLBrowser::GHTMLBrowser(const GHTMLBrowser& other)
    : CmObject(other), method_(other.method_), folder_{}, command_(other.command_)
{
    std::memcpy(folder_, other.folder_, sizeof folder_);
}

GHTMLBrowser::~GHTMLBrowser() = default;

void GHTMLBrowser::findCommand()
{
    // The desktop's opener stands for the program associated with ".htm" files: it finds
    // that program itself, so no sample file is needed to ask for it.
    if (method_ == kBrowserDesktopMethod)
        command_ = plat::sys::find_on_path(kDesktopOpener).c_str();
    else if (method_ == kBrowserFactoryMethod || method_ == kBrowserNoSearchMethod)
        command_ = "";
    else
        command_ = registeredBrowserCommand().c_str();
}

bool GHTMLBrowser::open(const char* parameters)
{
    if (command_.length() == 0)
        return false;
    const std::optional<std::string> program = browserHostProgram(command_.getText());
    if (!program)
        return false;
    std::vector<std::string> argv{*program};
    if (parameters != nullptr && parameters[0] != '\0') {
        if (parameters[0] == '-')
            return false;
        argv.emplace_back(parameters);
    }
    return gBrowserSpawner(argv) == 0;
}

void GHTMLBrowser::setSpawner(Spawner spawner)
{
    gBrowserSpawner = spawner != nullptr ? spawner : browserSpawnWithPlatform;
}

void open_web_page(const char* address)
{
    if (address == nullptr || address[0] == '\0')
        return;
    // The answer of open() is dropped here, so the caller does not learn whether a browser
    // started.
    GHTMLBrowser browser(kBrowserDesktopMethod);
    browser.open(address);
}
