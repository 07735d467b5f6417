/*
 * Asks modal questions with two or three buttons and runs progress boxes that a long job updates
 * itself. A question puts its texts into one shared record and item table, runs a template, and
 * answers with the zero-based position of the chosen button in the caller's own order. A progress
 * box lives in a record the caller owns: opening ties it to a window, each update stores numbers
 * and redraws the items at once, and closing unties the two. Cancelling is found by peeking at the
 * message queue during updates, so a job must keep calling in to notice it. The service functions
 * at the end wrap one shared box for callers that hold no record.
 */
#include "shell/dialogs/question_boxes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include "framework/core/message_box.h"
#include "platform/win/controls/button.h"
#include "platform/win/input/focus.h"
#include "platform/win/win.h"
#include "shell/drawing/bitmaps.h"
#include "shell/windows/child_windows.h"
#include "shell/drawing/control_frames.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/start/pending_services.h"
#include "shell/windows/pointer.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"
#include "shell/windows/window_geometry.h"

namespace pw = plat::win;
namespace gfx = plat::gfx;

namespace {

// ---- Question boxes

// The texts of the running question box: buttons 1-3 and the message; empty outside a run.
struct QuestionTexts {
    // The item table points straight into these strings during a run, so they must not be changed
    // until the dialog has returned.
    std::string answers[3];
    std::string message;
    // Tells question_open whether the template has a third button to show or hide.
    int16_t template_number = 0;
};
// Holds one question at a time: run_question clears it at the end, which is why callers can leave
// unused answers unset.
QuestionTexts g_question;
// When set, it answers instead of the dialog and no window is made, so question_open does not run
// either.
QuestionResponder g_responder;

constexpr int32_t kQuestionFlags = kItemUp;
// The window's own style bit that marks a question box.
constexpr int16_t kQuestionStyle = 0x8;

// The item table all question boxes share; the texts are filled for a run and emptied after.
DialogItem g_question_items[5] = {
    {kQuestionFirst, kItemPushButton, nullptr, kQuestionFlags | kItemDefault, 0},
    {kQuestionSecond, kItemPushButton, nullptr, kQuestionFlags, 0},
    {kQuestionThird, kItemPushButton, nullptr, kQuestionFlags, 0},
    {kQuestionFrame, kItemGroup, nullptr, kQuestionFlags, 0},
    {kQuestionMessage, kItemStaticText, nullptr, kQuestionFlags, 0},
};

// A bar in the message stands for a line break: "Save?|Changes exist" becomes two lines. A bar can
// therefore not be shown as a character, and a null message gives an empty text.
std::string with_line_feeds(const char* message)
{
    std::string text = message != nullptr ? message : "";
    std::replace(text.begin(), text.end(), '|', '\n');
    return text;
}

// The program title as caption, the message shown, the focus on button 1; in the
// three-button templates button 3 only when it has a text.
int16_t question_open(ChildWindow* window)
{
    window->style = int16_t(window->style | kQuestionStyle);
    std::snprintf(window->title, sizeof window->title, "%s", program_title().c_str());
    apply_window_title(window);
    set_value(window, kQuestionMessage, 0);
    if (const pw::WinId first = item_window(window, kQuestionFirst))
        pw::set_focus(first);
    if (g_question.template_number != kDecideTemplate) {
        // An empty third text hides the button and also disables it.
        const bool has_third = !g_question.answers[2].empty();
        show_item(window, kQuestionThird, has_third);
        enable_item(window, kQuestionThird, has_third);
    }
    return 1;
}

// Every button closes the box with its id.
int16_t question_item(ChildWindow*, int16_t) { return 0; }

// Runs a question template through the dialog runner; the closing id, -1 when the dialog
// could not be made.
int16_t run_question(int16_t template_number)
{
    g_question.template_number = template_number;
    // Texts and flags are set anew for each run, so nothing left in the shared table by an earlier
    // question carries over. Only button 1 is the default.
    for (int i = 0; i < 3; ++i) {
        g_question_items[i].text = g_question.answers[i].c_str();
        g_question_items[i].flags = kQuestionFlags | (i == 0 ? kItemDefault : 0);
    }
    g_question_items[3].flags = kQuestionFlags;
    g_question_items[4].flags = kQuestionFlags;
    g_question_items[4].text = g_question.message.c_str();
    int16_t id;
    if (g_responder)
        id = g_responder(template_number, g_question.message, g_question.answers);
    else
        id = run_dialog(template_number, g_question_items, 5, question_open, nullptr, question_item, nullptr, nullptr);
    // The pointers must go before the record is cleared, because clearing it ends the strings they
    // point into.
    for (DialogItem& item : g_question_items)
        item.text = nullptr;
    g_question = {};
    return id;
}

// The window that had the focus may have been destroyed while the box was up, so it is checked
// first.
void restore_focus(pw::WinId focus)
{
    if (focus && pw::is_window(focus))
        pw::set_focus(focus);
}

// Runs a three-button question with the other windows disabled. The Cancel answer, wherever the
// caller passed it, is placed on button 2, and the result is translated back to the caller's
// order. The result is 0 to 2 for the three answers; a dialog that could not be made gives -2,
// since the -1 of run_question is lowered by one too.
int16_t decide3(int16_t template_number, const char* message, const char* first, const char* second,
                const char* third)
{
    const int16_t saved_default = dialog_item_state().default_button;
    const int16_t saved_modal = modal_state;
    // Taken before the windows are disabled, while the caller's focus is still in place.
    const pw::WinId focus = pw::focus_window();
    const char* answers[3] = {first, second, third};
    const char* cancel = setup_text(kCancelText);
    // One-based position of the answer that equals the Cancel text, ignoring case; 0 when there is
    // none. The first match wins.
    int k = 0;
    for (int i = 0; i < 3 && k == 0; ++i)
        if (answers[i] != nullptr && cancel != nullptr && strcasecmp(answers[i], cancel) == 0)
            k = i + 1;
    // With "Save", "Discard", "Cancel" k is 3 and the buttons read Save, Cancel, Discard. With k 2
    // or 0 the order stays as given.
    const char* placed[3] = {first, second, third};
    if (k == 1) {
        placed[0] = second;
        placed[1] = first;
    } else if (k == 3) {
        placed[1] = third;
        placed[2] = second;
    }
    for (int i = 0; i < 3; ++i)
        g_question.answers[i] = placed[i] != nullptr ? placed[i] : "";
    g_question.message = with_line_feeds(message);

    enable_all_windows(false);
    enable_transport_window(false);
    ticks_suppressed = 1;
    dialog_item_state().default_button = 0;
    modal_state = 1;
    int16_t id = run_question(template_number);
    ticks_suppressed = 0;
    enable_transport_window(true);
    enable_all_windows(true);
    // Comes after the windows are enabled again, as a disabled window does not take the keyboard
    // focus.
    restore_focus(focus);
    // Undoes the swap: with Cancel passed first it sits on button 2, so id 2 becomes 3 - 2 = 1 and
    // the caller gets 0, its first answer. For k 3, 5 - id exchanges 2 and 3 in the same way.
    if (k == 1 && (id == 1 || id == 2))
        id = int16_t(3 - id);
    else if (k == 3 && (id == 2 || id == 3))
        id = int16_t(5 - id);
    dialog_item_state().default_button = saved_default;
    modal_state = saved_modal;
    return int16_t(id - 1);
}

// ---- Progress box

constexpr int16_t kProgressStyle = ChildWindow::kSingleOfType;
constexpr int16_t kProgressKind = ChildWindow::kModelessDialog;
// Stands in for a total of 0, meaning an unknown length: the bar then stays at 0% for counts below
// twenty million.
constexpr int32_t kNoLimit = 0x7FFFFFFF;
FontRecord g_progress_font{kFontDialogBold, 13, 5};

// Null before the handler has tied the record to the window and again after progress_close; the
// draw procedures then paint nothing.
ProgressBox* box_of(ChildWindow* window) { return window != nullptr ? static_cast<ProgressBox*>(window->user) : nullptr; }

// The system's rectangle excludes its right and bottom edges while ClassicRect includes them: 0 to
// 100 becomes 0 to 99.
ClassicRect item_rect(const pw::DrawItemStruct* request)
{
    const pw::Rect& r = request->item_rect;
    return classic_rect(r.left, r.top, r.right - 1, r.bottom - 1);
}

// A text centred on the button face in the dialog font.
void draw_centred(const pw::DrawItemStruct* request, const char* text)
{
    const ClassicRect r = item_rect(request);
    fill_rect_face_plain(r);
    select_font(&g_progress_font);
    set_button_text_colors(true);
    draw_text_aligned(r, text, 10);
}

void draw_title(ChildWindow* window, pw::DrawItemStruct* request)
{
    if (ProgressBox* box = box_of(window))
        draw_centred(request, box->title);
}
void draw_caption(ChildWindow* window, pw::DrawItemStruct* request)
{
    if (ProgressBox* box = box_of(window))
        draw_centred(request, box->caption);
}
void draw_remaining(ChildWindow* window, pw::DrawItemStruct* request)
{
    if (ProgressBox* box = box_of(window))
        draw_centred(request, box->remaining);
}
void draw_background(ChildWindow*, pw::DrawItemStruct* request)
{
    select_brush(kBrushBlack);
    fill_rect(item_rect(request));
}

// The bar: a sunken field with the percentage written centred, the done part inverted by a
// line as thick as the item is tall.
int16_t draw_bar_buffered(intptr_t a, intptr_t b)
{
    auto* box = reinterpret_cast<ProgressBox*>(a);
    const auto* request = reinterpret_cast<const pw::DrawItemStruct*>(b);
    int64_t total = box->total;
    int64_t current = box->current;
    // Both values shrink by the same factor, which keeps their ratio apart from rounding. The
    // no-limit total 2147483647 is divided four times and ends as 214748.
    while (total > 1000000) {
        total /= 10;
        current /= 10;
    }
    const ClassicRect item = item_rect(request);
    fill_rect_face_plain(item);
    ClassicRect inner = item;
    inset_rect(inner, 2);
    draw_sunken_frame(inner);
    inset_rect(inner, 2);
    // Keeps the thick line below inside the sunken field; the matching pop_clip must be reached on
    // every path.
    push_clip();
    set_clip_rect(inner);
    const int width = inner.right - inner.left + 1;
    int right = inner.left;
    int percent = 0;
    // Example: an inner width of 196 with 50 of 200 done gives 195 * 50 / 200 = 48 pixels and 25%.
    // A negative count draws no bar; a count above the total is held at 100% here and at the right
    // edge by the minimum below.
    if (total != 0) {
        right = inner.left + int((width - 1) * std::max<int64_t>(0, current) / total);
        percent = int(std::clamp<int64_t>(current * 100 / total, 0, 100));
    }
    fill_rect_window(classic_rect(item.left, item.top, item.right - 5, item.bottom - 5));
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", percent);
    select_font(&g_progress_font);
    set_list_text_colors(false);
    set_bk_mode(int32_t(gfx::BkMode::Transparent));
    draw_text_aligned(item, text, 10);
    const int16_t height = int16_t(item.bottom - item.top + 1);
    const int16_t middle = int16_t(item.top + height / 2);
    const int16_t end = int16_t(std::min(right, item.right - 5));
    // The line goes on after the percentage, so the digits it covers are inverted as well. Its
    // thickness equals the item height and it runs through the middle, and the clip trims what
    // reaches over the frame. The mode is put back afterwards for later drawing.
    set_draw_mode(3);
    select_solid_pen(sys_color(int16_t(gfx::SysColor::Highlight)), height);
    if (end > inner.left)
        draw_line(inner.left, middle, end, middle);
    set_draw_mode(0);
    pop_clip();
    // Holds the scaled count, which differs from box->current when the total is above one million.
    box->shown = int32_t(current);
    return 1;
}

// The buffered callback uses the record without checking it, so a window without one has to be
// turned away here.
void draw_bar(ChildWindow* window, pw::DrawItemStruct* request)
{
    ProgressBox* box = box_of(window);
    if (box == nullptr)
        return;
    // Off-screen in the buffer at the item's place on the screen, then copied.
    const ClassicRect area = item_rect(request);
    draw_buffered(&area, {}, draw_bar_buffered, reinterpret_cast<intptr_t>(box), reinterpret_cast<intptr_t>(request));
}

DialogItem g_progress_items[6] = {
    {kProgressCancel, kItemPushButton, item_number(uint16_t(kCancelText)), kItemUp | kItemDefault, 0},
    {kProgressTitle, kItemOwnerDrawn, nullptr, kItemDisabled, reinterpret_cast<intptr_t>(&draw_title)},
    {kProgressBackground, kItemOwnerDrawn, nullptr, kItemDisabled, reinterpret_cast<intptr_t>(&draw_background)},
    {kProgressBar, kItemOwnerDrawn, nullptr, kItemDisabled, reinterpret_cast<intptr_t>(&draw_bar)},
    {kProgressCaption, kItemOwnerDrawn, nullptr, kItemDisabled, reinterpret_cast<intptr_t>(&draw_caption)},
    {kProgressRemaining, kItemOwnerDrawn, nullptr, kItemDisabled, reinterpret_cast<intptr_t>(&draw_remaining)},
};

// The record of the box whose window is being made.
ProgressBox* g_opening = nullptr;

// Acts on the open event only and hands other events back unchanged. It ties the record in
// g_opening to the window, so that the draw procedures can find it, and centres the box: 400 by
// 120 on a 1920 by 1080 screen goes to 760, 480.
int16_t progress_handler(ChildWindow* window, int16_t event)
{
    if (event != kEventOpen)
        return event;
    ProgressBox* box = g_opening;
    if (box == nullptr)
        return 0;
    box->shown = -1;
    window->user = box;
    const pw::Rect r = pw::window_rect(window->window);
    const pw::Rect screen = pw::window_rect(pw::desktop_window());
    pw::move_window(window->window, (screen.width() - r.width()) / 2, (screen.height() - r.height()) / 2, r.width(),
                    r.height(), false);
    return 1;
}

// Both the button's rectangle and the pointer are in screen coordinates. A hidden Cancel button
// never counts.
bool over_cancel(const ProgressBox* box)
{
    const pw::WinId cancel = item_window(box->window, kProgressCancel);
    return cancel && pw::is_visible(cancel) && pw::window_rect(cancel).contains(pw::cursor_pos());
}

// The box of progress_service, null while none is open; the service allocates and frees it.
// g_shared_start keeps the start of its range for later range changes.
ProgressBox* g_shared = nullptr;
int32_t g_shared_start = 0;

}  // namespace

// An empty responder brings the real dialog back.
void set_question_responder(QuestionResponder responder) { g_responder = std::move(responder); }

// Answers 0 for the first button, 1 for the second and -2 when the dialog could not be made.
// Unlike decide3 it keeps the given button order and leaves modal_state, the default button and
// the enabled state of the other windows alone.
int16_t decide_box(const char* message, const char* first, const char* second)
{
    const pw::WinId focus = pw::focus_window();
    g_question.message = with_line_feeds(message);
    g_question.answers[0] = first != nullptr ? first : "";
    g_question.answers[1] = second != nullptr ? second : "";
    // The box's run records messages of its own; a caller inside a close event reads its
    // closing value from there afterwards.
    const uintptr_t kept_wparam = recorded_wparam;
    enable_transport_window(false);
    ticks_suppressed = 1;
    const int16_t id = run_question(kDecideTemplate);
    ticks_suppressed = 0;
    enable_transport_window(true);
    recorded_wparam = kept_wparam;
    restore_focus(focus);
    return int16_t(id - 1);
}

int16_t decide_box3(const char* message, const char* first, const char* second, const char* third)
{
    return decide3(kDecide3Template, message, first, second, third);
}

int16_t decide_box3_alt(const char* message, const char* first, const char* second, const char* third)
{
    return decide3(kDecide3AltTemplate, message, first, second, third);
}

// Answers 1 when the box is open, 0 on failure. The record is wiped first, including an earlier
// cancel, so it must not belong to a box that is still open. After a failure its window stays
// null, and later calls on it do nothing.
int16_t progress_open(ProgressBox* box, const char* title, const char* caption, int32_t total, int32_t flags)
{
    if (box == nullptr)
        return 0;
    if (total == 0)
        total = kNoLimit;
    *box = ProgressBox{};
    // The handler runs while the window is being made and has no parameter for the record, so it
    // is passed through this variable and cleared right after.
    g_opening = box;
    // A name of "#" and a number selects a template by its number, the Windows convention for
    // resource names.
    const std::string name = "#" + std::to_string(kProgressTemplate);
    ChildWindow* window =
        open_shell_dialog(progress_handler, kProgressStyle, 0, nullptr, kProgressKind, name.c_str(), g_progress_items, 6);
    g_opening = nullptr;
    if (window == nullptr)
        return 0;
    box->window = window;
    box->total = total;
    box->flags = flags;
    if (title != nullptr)
        std::snprintf(box->title, sizeof box->title, "%s", title);
    if (caption != nullptr)
        std::snprintf(box->caption, sizeof box->caption, "%s", caption);
    const bool can_cancel = (flags & kProgressCanCancel) != 0;
    if (const pw::WinId cancel = item_window(window, kProgressCancel))
        pw::set_window_text(cancel, setup_text(kCancelText));
    show_item(window, kProgressCancel, can_cancel);
    enable_item(window, kProgressCancel, can_cancel);
    pw::show_window(window->window, pw::Show::Show);
    // Drawn at once rather than left to the message loop, since the caller's job may not return to
    // it for a while.
    for (int16_t id : {kProgressTitle, kProgressCaption, kProgressRemaining, kProgressBar, kProgressCaption, kProgressBar})
        draw_item(window, id);
    return 1;
}

// Answers 1 once the user has cancelled, and keeps answering 1 because the record remembers it. It
// looks for waiting input itself, as the job is not running a message loop. Keys count here even
// when the Cancel button is hidden; the update functions call it only with kProgressCanCancel.
int16_t progress_check_cancel(ProgressBox* box)
{
    if (box == nullptr || box->window == nullptr)
        return 0;
    if (over_cancel(box))
        set_arrow_cursor();
    else
        set_wait_cursor();
    pw::Message m;
    // Only a press aimed at the button is taken, and it is removed, so the button itself does not
    // handle it.
    const pw::WinId cancel = item_window(box->window, kProgressCancel);
    if (cancel && pw::is_visible(cancel) &&
        pw::peek_message(m, cancel, pw::Msg::LButtonDown, pw::Msg::LButtonDown, pw::Pm::Remove | pw::Pm::NoYield)) {
        box->cancelled = 1;
        return 1;
    }
    // Looks without removing first, so a key that does not cancel stays queued. Only Escape, Space
    // or Return is then taken out.
    if (pw::peek_message(m, {}, pw::Msg::KeyDown, pw::Msg::KeyDown, pw::Pm::NoRemove | pw::Pm::NoYield) &&
        (m.wp == pw::Vk::Escape || m.wp == pw::Vk::Space || m.wp == pw::Vk::Return)) {
        pw::peek_message(m, {}, pw::Msg::KeyDown, pw::Msg::KeyDown, pw::Pm::Remove | pw::Pm::NoYield);
        box->cancelled = 1;
        return 1;
    }
    return box->cancelled != 0 ? 1 : 0;
}

namespace {
// Shows the arrow over the Cancel button; whether the box is open.
bool update_ready(ProgressBox* box)
{
    if (box == nullptr || box->window == nullptr)
        return false;
    if (over_cancel(box))
        set_arrow_cursor();
    return true;
}
}  // namespace

// Answers 1 to go on and 0 when cancelled, the opposite of progress_remaining and
// progress_set_range. Without an open box it answers 1, so the job carries on.
int16_t progress_set(ProgressBox* box, int32_t current)
{
    if (!update_ready(box))
        return 1;
    box->current = current;
    draw_item(box->window, kProgressBar);
    if ((box->flags & kProgressCanCancel) != 0)
        return progress_check_cancel(box) != 0 ? 0 : 1;
    return 1;
}

// Counts down instead of up: 30 remaining of 100 sets the bar to 70 and writes "30 to go...".
// Answers 1 when cancelled, else 0.
int16_t progress_remaining(ProgressBox* box, int32_t remaining)
{
    if (!update_ready(box))
        return 0;
    box->current = box->total - remaining;
    std::snprintf(box->remaining, sizeof box->remaining, "%d to go...", int(remaining));
    draw_item(box->window, kProgressBar);
    draw_item(box->window, kProgressRemaining);
    if ((box->flags & kProgressCanCancel) != 0)
        return progress_check_cancel(box);
    return 0;
}

// Changes total and position together; a total of 0 again means unknown length. Answers 1 when
// cancelled, else 0.
int16_t progress_set_range(ProgressBox* box, int32_t total, int32_t current)
{
    if (!update_ready(box))
        return 0;
    box->total = total != 0 ? total : kNoLimit;
    box->current = current;
    draw_item(box->window, kProgressBar);
    if ((box->flags & kProgressCanCancel) != 0)
        return progress_check_cancel(box);
    return 0;
}

// Both links are cut before the window is destroyed, so a draw request during destruction finds no
// record and a second close does nothing. The record itself stays with the caller.
void progress_close(ProgressBox* box)
{
    if (box == nullptr || box->window == nullptr)
        return;
    ChildWindow* window = box->window;
    box->window = nullptr;
    window->user = nullptr;
    destroy_dialog_window(window);
}

// Operation 1 opens the shared box for the range a to b, 2 updates it, 3 asks for a cancel and 4
// closes it. Without an open box, 2 to 4 answer 0.
int16_t progress_service(int16_t operation, int32_t a, int32_t b)
{
    switch (operation) {
    case 1: {
        // An empty range opens nothing, and a second open is refused while the first box is still
        // there.
        if (a == b || g_shared != nullptr)
            return 0;
        auto* box = static_cast<ProgressBox*>(std::calloc(1, sizeof(ProgressBox)));
        if (box == nullptr)
            return 0;
        g_shared_start = a;
        // The total is the length of the range: 10 to 60 gives 50. The shared pointer is set only
        // after success, so a failed open leaves no box behind.
        if (progress_open(box, score_text(kLayoutTitle), nullptr, b - a, kProgressCanCancel) == 0) {
            std::free(box);
            return 0;
        }
        g_shared = box;
        return 1;
    }
    case 2:
        // Turns the answer round: 1 to go on, 0 when cancelled. Operation 3 answers 1 when
        // cancelled.
        return g_shared != nullptr ? int16_t(!progress_set_range(g_shared, b - g_shared_start, a)) : int16_t(0);
    case 3:
        return g_shared != nullptr ? progress_check_cancel(g_shared) : int16_t(0);
    case 4: {
        if (g_shared == nullptr)
            return 0;
        // The window goes before the memory, because its draw procedures reach the record through
        // window->user.
        progress_close(g_shared);
        std::free(g_shared);
        g_shared = nullptr;
        return 1;
    }
    default:
        return 0;
    }
}

int16_t progress_service_close() { return progress_service(4, 0, 0); }
