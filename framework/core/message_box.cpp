/*
 * Passes a box request to an installed backend, or else to a headless box that records it and
 * picks an answer. One function-local Service holds all the state, and its lock is held just long
 * enough to copy or change a field. message_box rejects an unknown button set first, then copies
 * the backend under the lock and calls it once the lock is gone. The stored title and window are
 * not applied to requests here: message_box uses its own arguments.
 */
#include "framework/core/message_box.h"

#include <deque>
#include <iterator>
#include <utility>
#include "framework/core/locks.h"

namespace {

constexpr const char* kDefaultTitle = "Lumora";  // the application name
constexpr const char* kUntitled = "Error";      // the title of a box asked without one

struct Service {
    FCriticalSection lock;
    FMessageBoxBackend backend;           // empty: the headless box
    std::string title = kDefaultTitle;
    uintptr_t window = 0;
    std::vector<FMessageBoxRequest> requests;  // taken by the headless box
    std::deque<int32_t> scripted;              // answers for the headless box's next requests
};

Service& service()
{
    // Built on the first call, so a static initialiser in another source file can already use the
    // service.
    static Service instance;
    return instance;
}

int32_t headless_box(const FMessageBoxRequest& request)
{
    Service& s = service();
    FLock lock(s.lock);
    s.requests.push_back(request);
    if (s.scripted.empty())
        return message_box_default_answer(request.style);
    // A scripted answer is handed out as it stands, even if the style's button set has no such
    // button.
    const int32_t answer = s.scripted.front();
    s.scripted.pop_front();
    return answer;
}

}  // namespace

int32_t message_box_default_answer(uint32_t style)
{
    // The buttons of each set, left to right.
    static constexpr int32_t buttons[][3] = {
        {kIdOk, 0, 0},
        {kIdOk, kIdCancel, 0},
        {kIdAbort, kIdRetry, kIdIgnore},
        {kIdYes, kIdNo, kIdCancel},
        {kIdYes, kIdNo, 0},
        {kIdRetry, kIdCancel, 0},
        {kIdCancel, kIdTryAgain, kIdContinue},
    };
    const uint32_t set = style & kMbButtonSetMask;
    // The mask lets 0 to 15 through, but the table has rows for 0 to 6 only. Row order must follow
    // the button set values.
    if (set >= std::size(buttons))
        return 0;
    // With style 0x103 the set is 3 and the button 1, which gives kIdNo. With 0x201 the set is 1
    // and the button 2, an empty slot, so the first button, kIdOk, is the answer.
    const uint32_t button = (style & kMbDefaultButtonMask) >> 8;
    if (button < 3 && buttons[set][button] != 0)
        return buttons[set][button];
    return buttons[set][0];
}

int32_t message_box(uintptr_t owner, const char* text, const char* title, uint32_t style)
{
    if (message_box_default_answer(style) == 0)
        return 0;
    const FMessageBoxRequest request{owner, text != nullptr ? text : "",
                                     title != nullptr ? title : kUntitled, style};
    // The local copy also keeps the callable alive if another call replaces the backend while this
    // box is still open.
    FMessageBoxBackend backend;
    {
        Service& s = service();
        FLock lock(s.lock);
        backend = s.backend;
    }
    return backend ? backend(request) : headless_box(request);
}

void set_message_box_backend(FMessageBoxBackend backend)
{
    Service& s = service();
    FLock lock(s.lock);
    s.backend = std::move(backend);
}

std::string program_title()
{
    Service& s = service();
    FLock lock(s.lock);
    return s.title;
}

void set_program_title(const char* title)
{
    Service& s = service();
    FLock lock(s.lock);
    s.title = title != nullptr ? title : kDefaultTitle;
}

uintptr_t program_window()
{
    Service& s = service();
    FLock lock(s.lock);
    return s.window;
}

void set_program_window(uintptr_t window)
{
    Service& s = service();
    FLock lock(s.lock);
    s.window = window;
}

std::vector<FMessageBoxRequest> headless_message_box_requests()
{
    Service& s = service();
    FLock lock(s.lock);
    return s.requests;
}

void script_message_box_answer(int32_t answer)
{
    Service& s = service();
    FLock lock(s.lock);
    s.scripted.push_back(answer);
}

void reset_headless_message_boxes()
{
    Service& s = service();
    FLock lock(s.lock);
    // Only the headless state goes; the backend, title and window stay as they were set.
    s.requests.clear();
    s.scripted.clear();
}
