#pragma once
// GHTMLBrowser: finds the program that shows web pages and starts it with an address or a
// document, never through a shell: the address reaches the program unchanged as one
// argument. Search methods: 1 the desktop's opener (the program that opens ".htm" files
// here); 2 and 3 none; any other the command registered under the local machine's
// "Software\Classes\HtmlDefBrowser\shell\open\command" default value, its last three
// characters (the blank and the "%1" placeholder) removed. User-interface thread only.

#include <cstdint>
#include <string>
#include <vector>
#include "framework/core/object.h"
#include "framework/core/string.h"

class GHTMLBrowser : public CmObject {
    CM_DECLARE_CLASS(GHTMLBrowser, CmObject)
public:
    static constexpr int32_t kFolderSize = 2048;
    // The program that opens web pages on this desktop.
    static constexpr const char* kDesktopOpener = "xdg-open";
    static constexpr const char* kRegisteredCommandKey = "Software\\Classes\\HtmlDefBrowser\\shell\\open\\command\\";

    // Method 2: no browser (the class factory).
    GHTMLBrowser();
    // Stores the method and the program's folder, then looks for the browser.
    explicit GHTMLBrowser(int32_t method);
    GHTMLBrowser(const GHTMLBrowser& other);
    ~GHTMLBrowser() override;

    // Starts the browser with the parameters (the address or file) as its one argument; true
    // when it started. False without a browser, and for parameters that begin with '-', which
    // the program would read as an option.
    bool open(const char* parameters);

    int32_t getMethod() const { return method_; }
    const char* getProgramFolder() const { return folder_; }
    const CmString& getCommand() const { return command_; }

    // Starts a program from its words; 0 when it started, else an errno value. Tests put
    // their own in so that nothing is started; null puts the platform's back.
    using Spawner = int (*)(const std::vector<std::string>& argv);
    static void setSpawner(Spawner spawner);

private:
    void findCommand();

    int32_t method_;
    char folder_[kFolderSize];
    CmString command_;
};

// Opens an address in the web browser (method 1); nothing for a null or empty text.
void open_web_page(const char* address);
