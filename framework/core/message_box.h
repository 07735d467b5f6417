#pragma once
// The program's message box: one function that every alert of the framework goes through,
// with the classic style bits and answer ids. The shell backs it with the window system's box;
// until it does, and always in tests, a headless box takes each request: it records the
// request and answers what a test scripted, or with none scripted the default button's id.
//
// The program's title and the owner window of the boxes are settings of this service: the
// application name "Lumora" and no owner until the shell sets them. Every function here may
// be called from any thread; the box itself runs outside the service's lock, so a backend may
// run a nested loop that shows another box.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Style bits: one button set, one icon, one default button, one modality.
enum FMessageBoxStyle : uint32_t {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbAbortRetryIgnore = 0x2,
    kMbYesNoCancel = 0x3,
    kMbYesNo = 0x4,
    kMbRetryCancel = 0x5,
    kMbCancelTryContinue = 0x6,
    kMbButtonSetMask = 0xF,
    kMbIconHand = 0x10,           // the error icon
    kMbIconQuestion = 0x20,
    kMbIconExclamation = 0x30,    // the warning icon
    kMbIconAsterisk = 0x40,       // the information icon
    kMbDefaultButton1 = 0x0,
    kMbDefaultButton2 = 0x100,
    kMbDefaultButton3 = 0x200,
    kMbDefaultButtonMask = 0xF00,
    kMbApplicationModal = 0x0,
    kMbSystemModal = 0x1000,
    kMbTaskModal = 0x2000,
};

// The button chosen; 0 when no box could be shown.
enum FMessageBoxAnswer : int32_t {
    kIdOk = 1,
    kIdCancel = 2,
    kIdAbort = 3,
    kIdRetry = 4,
    kIdIgnore = 5,
    kIdYes = 6,
    kIdNo = 7,
    kIdTryAgain = 10,
    kIdContinue = 11,
};

struct FMessageBoxRequest {
    uintptr_t owner;    // window handle of the owner, 0 for none
    std::string text;
    std::string title;
    uint32_t style;     // FMessageBoxStyle bits
};

// Shows the box and answers the chosen button's id.
using FMessageBoxBackend = std::function<int32_t(const FMessageBoxRequest& request)>;

// Shows a box; a null text shows an empty text and a null title the title "Error". A style
// with an unknown button set shows nothing and answers 0.
int32_t message_box(uintptr_t owner, const char* text, const char* title, uint32_t style);
// Installs the window system's box; an empty backend brings the headless box back.
void set_message_box_backend(FMessageBoxBackend backend);

// The title of the program's own boxes; null restores "Lumora".
std::string program_title();
void set_program_title(const char* title);
// The owner window of the program's own boxes, 0 for none.
uintptr_t program_window();
void set_program_window(uintptr_t window);

// The id of the style's default button (the first one when the default names a button the set
// does not have); 0 for an unknown button set.
int32_t message_box_default_answer(uint32_t style);

// The headless box: the requests it took, oldest first; an answer to give to the next request
// instead of the default button's id (answers queue up); and a reset that forgets both.
std::vector<FMessageBoxRequest> headless_message_box_requests();
void script_message_box_answer(int32_t answer);
void reset_headless_message_boxes();
