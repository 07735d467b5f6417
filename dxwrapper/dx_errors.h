#pragma once
// The wrapper's failures and the one box that shows them. Codes 0xFF001000 + (n - 1) select
// message n (1 to 19) of the library's text table: German texts from 1, English from 101,
// chosen by the thread locale when the table is loaded.

#include <cstdint>
#include <string>

enum DxWrapperError : uint32_t {
    kDxErrComInit = 0xFF001000,
    kDxErrGraphCreate = 0xFF001001,
    kDxErrGraphMemory = 0xFF001002,
    kDxErrNotLoaded = 0xFF001003,
    kDxErrNoPins = 0xFF001004,
    kDxErrNoInputInterface = 0xFF001005,
    kDxErrFilterMissing = 0xFF001006,
    kDxErrFilterMemory = 0xFF001007,
    kDxErrConnect = 0xFF001008,
    kDxErrStart = 0xFF001009,
    kDxErrSuspendInProcess = 0xFF00100A,
    kDxErrFilterLeak = 0xFF00100B,
    kDxErrInputLeak = 0xFF00100C,
    kDxErrOutputLeak = 0xFF00100D,
    kDxErrFilterOverRelease = 0xFF00100E,
    kDxErrInputOverRelease = 0xFF00100F,
    kDxErrOutputOverRelease = 0xFF001010,
    kDxErrEngineFilter = 0xFF001011,
    kDxErrPropertyPages = 0xFF001012,
};

inline constexpr int kDxMessageCount = 19;
inline constexpr int kDxMessageMax = 511;
inline constexpr const char* kDxCaption = "DirectX Wrapper";
inline constexpr const char* kDxNoStrings = "Error: Can't initilize Message Strings.";
inline constexpr const char* kDxNoString = "Error: Can't display Error string.";

// Loads the texts of the chosen language from the library's resources (the module holding
// this code); a table without texts shows the box for -1. `module_address` is any address in
// the module whose table is read (null: this one).
bool dx_load_messages(const void* module_address = nullptr);
void dx_free_messages();
bool dx_messages_loaded();

// The text of a code: its message, kDxNoStrings for -1, kDxNoString otherwise.
std::string dx_error_text(int64_t code);
// The box text: the code's text, preceded by `first_line` and "\n\r" when given, cut to 511.
std::string dx_error_box_text(int64_t code, const char* first_line);
// Shows the box: no owner, caption "DirectX Wrapper", stop icon, OK, system modal.
void dx_show_error(int64_t code, const char* first_line = nullptr);
