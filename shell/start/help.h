#pragma once
// The program's help: the help file beside the program, context help for the front window,
// the topics and contents, and popup help for the controls of dialogs. The desktop has no
// help viewer of its own, so the viewer's calls keep their classic shape (command and
// context) and end in the desktop's browser, which opens the help file; documents open the
// same way. Programs are started without a shell, the path as one argument.
// User-interface thread only.

#include <cstdint>
#include <string>
#include <vector>
#include "framework/ui/windows/classic_window.h"
#include "platform/win/types.h"

inline constexpr int kHelpNameSize = 261;  // 260 characters and the terminator
extern char help_file[kHelpNameSize];
extern char edition_help_document[kHelpNameSize];

// Help viewer commands (classic numbers).
inline constexpr uint32_t kHelpContext = 0x1;
inline constexpr uint32_t kHelpQuit = 0x2;
inline constexpr uint32_t kHelpContents = 0x3;
inline constexpr uint32_t kHelpContextPopup = 0x8;
inline constexpr uint32_t kHelpFinder = 0xB;

// The control id whose popup help shows its window's topic instead.
inline constexpr int32_t kWindowTopicControl = 9999;

// Builds help_file (empty when it cannot be read) and asks the edition for its document.
void set_help_names();
// 901 context help for the front window, 902 the topics, 903 the contents, anything else
// the viewer with command 0 and context 0.
void show_help(int32_t command);
// Opens a document with the desktop's opener, the path's folder as the working folder;
// above 32 when it started, 2 when the opener is missing, 0 for a null path.
intptr_t open_document(const char* path);
// WM_HELP of the frame (window null), a dialog or a document window; help_request is the
// message's HelpInfo.
void help_popup(ChildWindow* window, intptr_t help_request);
// Tells the help viewer to close (the frame is destroyed).
void quit_help();

// The help viewer's call: owner, help file, command, context.
using HelpViewer = void (*)(plat::win::WinId owner, const char* file, uint32_t command, uintptr_t data);
// Starts a program with these words (argv[0] looked up on PATH) in a working folder ("" for
// the current one); 0 when it started, else an errno value.
using ProgramLauncher = int (*)(const std::vector<std::string>& argv, const std::string& folder);
// Tests put their own in, so that nothing is started; null puts the program's own back.
void set_help_viewer(HelpViewer viewer);
void set_program_launcher(ProgramLauncher launcher);

// What help asks of units built elsewhere; every entry may stay null.
struct HelpLink {
    int32_t (*file_selector_help_context)() = nullptr;  // the file selector's current help context
};
void set_help_link(const HelpLink& link);
