/*
 * Asks questions with two or three answers and shows the progress of long jobs. A question puts
 * its texts in g_question, run_question shows the dialog or asks the responder, and the closing id
 * less one becomes the answer's index. Because g_question is shared, one question must finish
 * before the next begins. A progress box belongs to its caller: progress_open ties it to a window,
 * the update calls draw at once and can look for a cancel, and progress_close takes the window
 * down. progress_service runs the same steps on one shared box.
 */
#include "shell/question_boxes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include "framework/core/message_box.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/text.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/input/focus.h"
#include "platform/win/painting/paint.h"
#include "platform/win/controls/button.h"
#include "platform/win/win.h"
#include "platform/win/windows/window_pos.h"
#include "shell/child_windows.h"
#include "shell/palettes.h"
#include "shell/pending_services.h"
#include "shell/pointer.h"
#include "shell/shell_state.h"
#include "shell/texts.h"

namespace pw = plat::win;
namespace gfx = plat::gfx;

namespace {

// The texts of the running question box: buttons 1-3 and the message; empty outside a run.
struct QuestionTexts {
    std::string answers[3];
    std::string message;
    int16_t template_number = 0;
};
QuestionTexts g_question;
QuestionResponder g_responder;

// A null message becomes an empty text; each '|' starts a new line, so "Changed.|Save?" takes two.
std::string with_line_feeds(const char* message)
{
    std::string text = message != nullptr ? message : "";
    std::replace(text.begin(), text.end(), '|', '\n');
    return text;
}

// The open callback: the program title as caption, the message and the answers shown, the
// focus on button 1; in the three-button templates button 3 only when it has a text.
intptr_t question_proc(pw::WinId dialog, uint32_t message, uintptr_t wp, intptr_t lp)
{
    (void)lp;
    switch (message) {
    case pw::Msg::InitDialog:
        pw::set_window_text(dialog, program_title());
        pw::set_dlg_item_text(dialog, kQuestionMessage, g_question.message);
        for (int i = 0; i < 3; ++i)
            pw::set_dlg_item_text(dialog, kQuestionFirst + i, g_question.answers[i]);
        if (g_question.template_number != kDecideTemplate) {
            const bool has_third = !g_question.answers[2].empty();
            const pw::WinId third = pw::dlg_item(dialog, kQuestionThird);
            pw::show_window(third, has_third ? pw::Show::Show : pw::Show::Hide);
            pw::enable_window(third, has_third);
        }
        pw::set_focus(pw::dlg_item(dialog, kQuestionFirst));
        // Returning 0 tells the dialog manager that the focus was set here, so it does not choose
        // a control itself.
        return 0;
    case pw::Msg::Command: {
        const int id = int(wp & 0xFFFF);
        if (id == kQuestionFirst || id == kQuestionSecond || id == kQuestionThird) {
            pw::end_dialog(dialog, id);
            return 1;
        }
        return 0;
    }
    case pw::Msg::Close:
        // Closing the window counts as the second button. decide3 places a Cancel answer there, so
        // closing means Cancel whichever argument held it.
        pw::end_dialog(dialog, kQuestionSecond);
        return 1;
    default:
        return 0;
    }
}

// Runs a question template; the closing id, -1 when the dialog could not be made.
int16_t run_question(int16_t template_number)
{
    g_question.template_number = template_number;
    // The responder replaces the dialog. It gets the answers as placed on the buttons, after
    // decide3 has moved a Cancel, and returns a button id counted from 1, not the caller's index.
    if (g_responder) {
        const int16_t id = g_responder(template_number, g_question.message, g_question.answers);
        g_question = {};
        return id;
    }
    const intptr_t id = pw::dialog_box(language_module(), plat::res::ResName(uint16_t(template_number)), mdi_client,
                                       question_proc, 0);
    // Emptied on both ways out: decide_box fills two answers and relies on the third being blank.
    g_question = {};
    return int16_t(id);
}

// Shows three answers with Cancel in the middle and returns the index, from 0, in the caller's
// order. For "Cancel", "Yes", "No" the buttons read Yes, Cancel, No; pressing Yes gives id 1,
// which becomes 3 - 1 = 2 and returns 1, the place of "Yes". When the dialog could not be made, id
// -1 passes the swaps untouched and the result is -2.
int16_t decide3(int16_t template_number, const char* message, const char* first, const char* second,
                const char* third)
{
    const pw::WinId focus = pw::focus_window();
    const int16_t saved_modal = modal_state;
    const char* answers[3] = {first, second, third};
    const char* cancel = setup_text(kCancelText);
    // The place of the Cancel answer counted from 1, or 0 for none. Case is ignored and the first
    // match wins.
    int k = 0;
    for (int i = 0; i < 3 && k == 0; ++i)
        if (answers[i] != nullptr && strcasecmp(answers[i], cancel) == 0)
            k = i + 1;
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

    // The other windows are disabled while the question stands. They are enabled again before the
    // focus goes back, since a disabled window cannot take it.
    enable_all_windows(false);
    enable_transport_window(false);
    ticks_suppressed = 1;
    modal_state = 1;
    int16_t id = run_question(template_number);
    ticks_suppressed = 0;
    enable_transport_window(true);
    enable_all_windows(true);
    if (focus)
        pw::set_focus(focus);
    // Undoes the placing: 3 - id swaps 1 and 2, 5 - id swaps 2 and 3. With Cancel as third answer
    // the close box gives id 2, so 5 - 2 = 3 and the result is 2.
    if (k == 1 && (id == 1 || id == 2))
        id = int16_t(3 - id);
    else if (k == 3 && (id == 2 || id == 3))
        id = int16_t(5 - id);
    // The earlier value comes back rather than 0, so a question asked in a modal state leaves that
    // state standing.
    modal_state = saved_modal;
    return int16_t(id - 1);
}

// ---- Progress box

ProgressBox* box_of(pw::WinId window)
{
    // Null until InitDialog has stored the pointer; the callers check for it.
    return reinterpret_cast<ProgressBox*>(pw::window_long_ptr(window, pw::Dwl::User));
}

void draw_centred(gfx::DcId dc, const pw::Rect& area, const char* text)
{
    // Filling first wipes the previous text, which may have been longer.
    gfx::fill_rect(dc, {area.left, area.top, area.right, area.bottom},
                   gfx::sys_color_brush(int(gfx::SysColor::BtnFace)));
    gfx::set_bk_mode(dc, gfx::BkMode::Transparent);
    gfx::set_text_color(dc, gfx::sys_color(int(gfx::SysColor::BtnText)));
    gfx::Rect r{area.left, area.top, area.right, area.bottom};
    gfx::draw_text(dc, text, &r, gfx::dt::Center | gfx::dt::VCenter | gfx::dt::SingleLine);
}

// The bar: a sunken field with the percentage written centred, the done part inverted.
void draw_bar(ProgressBox* box, gfx::DcId dc, const pw::Rect& area)
{
    int64_t total = box->total;
    int64_t current = box->current;
    // Both numbers shrink together, so the ratio stays nearly the same: a total of 0x7FFFFFFF is
    // divided four times, down to 214748.
    while (total > 1000000) {
        total /= 10;
        current /= 10;
    }
    gfx::Rect r{area.left, area.top, area.right, area.bottom};
    gfx::fill_rect(dc, r, gfx::sys_color_brush(int(gfx::SysColor::BtnFace)));
    gfx::Rect inner{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    gfx::draw_edge(dc, &inner, gfx::bdr::Sunken, gfx::bf::Rect);
    inner = {r.left + 4, r.top + 4, r.right - 4, r.bottom - 4};
    // The pen below is as thick as the field is high; the clip keeps its ends inside the sunken
    // edge.
    gfx::intersect_clip_rect(dc, inner);
    const int width = inner.right - inner.left;
    int right = inner.left;
    int percent = 0;
    if (total != 0) {
        // With width 101, total 200 and current 50 the bar ends 100 * 50 / 200 = 25 pixels from
        // the left and the text reads 25%. A negative position counts as 0; one past the total
        // shows 100% and is stopped near the field's end below.
        right = inner.left + int((width - 1) * std::max<int64_t>(0, current) / total);
        percent = int(std::clamp<int64_t>(current * 100 / total, 0, 100));
    }
    gfx::fill_rect(dc, {inner.left, inner.top, inner.right - 5 + 4, inner.bottom - 5 + 4},
                   gfx::sys_color_brush(int(gfx::SysColor::Window)));
    char text[16];
    std::snprintf(text, sizeof(text), "%d%%", percent);
    gfx::set_bk_mode(dc, gfx::BkMode::Transparent);
    gfx::set_text_color(dc, gfx::sys_color(int(gfx::SysColor::WindowText)));
    gfx::Rect text_area = inner;
    gfx::draw_text(dc, text, &text_area, gfx::dt::Center | gfx::dt::VCenter | gfx::dt::SingleLine);
    const int height = inner.bottom - inner.top;
    // One line with a pen of the full height paints the done part. It comes after the text and in
    // NotXorPen: a highlight of 0x800000 stays 0x800000 over white but turns to 0x7FFFFF over
    // black, so the percentage remains readable under the bar.
    const gfx::GdiId pen = gfx::pen_create(gfx::PenStyle::Solid, height, gfx::sys_color(int(gfx::SysColor::Highlight)));
    const gfx::GdiId old_pen = gfx::select(dc, pen);
    const gfx::Rop2 old_mode = gfx::set_rop2(dc, gfx::Rop2::NotXorPen);
    const int middle = inner.top + height / 2;
    const int end = std::min(right, inner.right - 5);
    if (end > inner.left) {
        gfx::move_to(dc, {inner.left, middle});
        gfx::line_to(dc, {end, middle});
    }
    gfx::set_rop2(dc, old_mode);
    gfx::select(dc, old_pen);
    gfx::object_delete(pen);
    box->shown = int32_t(current);
}

// Paints one control directly on its own device, for a DrawItem message as well as for the update
// calls, so progress shows without waiting for the message loop.
void draw_progress_item(ProgressBox* box, int id)
{
    // The window id is still null while create_dialog runs, so a draw message arriving then paints
    // nothing; progress_open draws the items afterwards.
    if (box == nullptr || !box->window)
        return;
    const pw::WinId control = pw::dlg_item(box->window, id);
    if (!control)
        return;
    const gfx::DcId dc = pw::get_dc(control);
    const pw::Rect area = pw::client_rect(control);
    switch (id) {
    case kProgressTitle:
        draw_centred(dc, area, box->title);
        break;
    case kProgressCaption:
        draw_centred(dc, area, box->caption);
        break;
    case kProgressRemaining:
        draw_centred(dc, area, box->remaining);
        break;
    case kProgressBackground:
        gfx::fill_rect(dc, {area.left, area.top, area.right, area.bottom}, make_dither_brush());
        break;
    case kProgressBar:
        draw_bar(box, dc, area);
        break;
    default:
        break;
    }
    pw::release_dc(control, dc);
}

intptr_t progress_proc(pw::WinId dialog, uint32_t message, uintptr_t wp, intptr_t lp)
{
    (void)wp;
    switch (message) {
    case pw::Msg::InitDialog: {
        // The box handed to create_dialog, kept as the window's user data so that later messages
        // find it.
        auto* box = reinterpret_cast<ProgressBox*>(lp);
        pw::set_window_long_ptr(dialog, pw::Dwl::User, lp);
        box->shown = -1;
        const pw::Rect outer = pw::window_rect(dialog);
        const pw::Rect screen = pw::window_rect(pw::desktop_window());
        pw::set_window_pos(dialog, {}, (screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2, 0,
                           0, pw::Swp::NoSize | pw::Swp::NoZOrder);
        return 1;
    }
    case pw::Msg::DrawItem: {
        const auto* item = reinterpret_cast<const pw::DrawItemStruct*>(lp);
        draw_progress_item(box_of(dialog), int(item->ctl_id));
        return 1;
    }
    case pw::Msg::Command:
        if ((wp & 0xFFFF) == uintptr_t(kProgressCancel)) {
            // Sets just the flag; the job learns of it at its next progress_check_cancel.
            if (ProgressBox* box = box_of(dialog))
                box->cancelled = 1;
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

bool over_cancel(const ProgressBox* box)
{
    const pw::WinId cancel = pw::dlg_item(box->window, kProgressCancel);
    return cancel && pw::is_visible(cancel) && pw::window_rect(cancel).contains(pw::cursor_pos());
}

// The box of progress_service, null while none is open; it is allocated and freed there.
ProgressBox* g_shared = nullptr;
int32_t g_shared_start = 0;

}  // namespace

void set_question_responder(QuestionResponder responder) { g_responder = std::move(responder); }

// Keeps the answers in the order given: 0 for the first, 1 for the second or the close box, -2
// when the dialog could not be made. Unlike decide3 it leaves modal_state alone.
int16_t decide_box(const char* message, const char* first, const char* second)
{
    const pw::WinId focus = pw::focus_window();
    g_question.answers[0] = first != nullptr ? first : "";
    g_question.answers[1] = second != nullptr ? second : "";
    g_question.message = with_line_feeds(message);
    enable_transport_window(false);
    ticks_suppressed = 1;
    const int16_t id = run_question(kDecideTemplate);
    ticks_suppressed = 0;
    enable_transport_window(true);
    if (focus)
        pw::set_focus(focus);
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

// Returns 1 when the window stands, else 0. The window keeps the box's address, so the box must
// stay in place until progress_close.
int16_t progress_open(ProgressBox* box, const char* title, const char* caption, int32_t total, int32_t flags)
{
    // The bar divides by the total, so an unknown total of 0 becomes the largest one and small
    // positions show as 0%.
    if (total == 0)
        total = 0x7FFFFFFF;
    std::memset(box, 0, sizeof(*box));
    box->total = total;
    box->flags = flags;
    // A null title or caption stays empty from the memset; a long one is cut to its field.
    if (title != nullptr)
        std::snprintf(box->title, sizeof(box->title), "%s", title);
    if (caption != nullptr)
        std::snprintf(box->caption, sizeof(box->caption), "%s", caption);
    const pw::WinId window = pw::create_dialog(language_module(), plat::res::ResName(uint16_t(kProgressTemplate)),
                                               frame_window, progress_proc, reinterpret_cast<intptr_t>(box));
    if (!window)
        return 0;
    box->window = window;
    const bool can_cancel = (flags & kProgressCanCancel) != 0;
    const pw::WinId cancel = pw::dlg_item(window, kProgressCancel);
    pw::set_window_text(cancel, setup_text(kCancelText));
    pw::show_window(cancel, can_cancel ? pw::Show::Show : pw::Show::Hide);
    pw::enable_window(cancel, can_cancel);
    pw::show_window(window, pw::Show::Show);
    for (int id : {kProgressTitle, kProgressCaption, kProgressRemaining, kProgressBar, kProgressCaption, kProgressBar})
        draw_progress_item(box, id);
    return 1;
}

// Polls the queue itself, as a running job may not return to the message loop. Returns 1 once
// cancelled, and keeps doing so because the flag stays set.
int16_t progress_check_cancel(ProgressBox* box)
{
    if (box == nullptr || !box->window)
        return 0;
    if (over_cancel(box))
        set_arrow_cursor();
    else
        set_wait_cursor();
    pw::Message m;
    const pw::WinId cancel = pw::dlg_item(box->window, kProgressCancel);
    // The click is taken from the queue here, before the button receives it.
    if (cancel && pw::is_visible(cancel) &&
        pw::peek_message(m, cancel, pw::Msg::LButtonDown, pw::Msg::LButtonDown, pw::Pm::Remove | pw::Pm::NoYield)) {
        box->cancelled = 1;
        return 1;
    }
    // The key is first looked at without removing it, so other keys stay queued; Escape, Space and
    // Return are then removed and cancel.
    if (pw::peek_message(m, {}, pw::Msg::KeyDown, pw::Msg::KeyDown, pw::Pm::NoRemove | pw::Pm::NoYield) &&
        (m.wp == pw::Vk::Escape || m.wp == pw::Vk::Space || m.wp == pw::Vk::Return)) {
        pw::peek_message(m, {}, pw::Msg::KeyDown, pw::Msg::KeyDown, pw::Pm::Remove | pw::Pm::NoYield);
        box->cancelled = 1;
        return 1;
    }
    return box->cancelled != 0 ? 1 : 0;
}

namespace {
// Shows the arrow over the Cancel button, stores nothing else.
bool update_ready(ProgressBox* box)
{
    if (box == nullptr || !box->window)
        return false;
    if (over_cancel(box))
        set_arrow_cursor();
    return true;
}
}  // namespace

// Returns 1 to go on and 0 once cancelled, the reverse of progress_remaining and
// progress_set_range. A missing box counts as going on.
int16_t progress_set(ProgressBox* box, int32_t current)
{
    if (!update_ready(box))
        return 1;
    box->current = current;
    draw_progress_item(box, kProgressBar);
    if ((box->flags & kProgressCanCancel) != 0)
        return progress_check_cancel(box) != 0 ? 0 : 1;
    return 1;
}

int16_t progress_remaining(ProgressBox* box, int32_t remaining)
{
    if (!update_ready(box))
        return 0;
    // The caller gives what is left: a total of 200 with 50 remaining makes the position 150,
    // shown as 75%.
    box->current = box->total - remaining;
    std::snprintf(box->remaining, sizeof(box->remaining), "%d to go...", int(remaining));
    draw_progress_item(box, kProgressBar);
    draw_progress_item(box, kProgressRemaining);
    if ((box->flags & kProgressCanCancel) != 0)
        return progress_check_cancel(box);
    return 0;
}

int16_t progress_set_range(ProgressBox* box, int32_t total, int32_t current)
{
    if (!update_ready(box))
        return 0;
    box->total = total != 0 ? total : 0x7FFFFFFF;
    box->current = current;
    draw_progress_item(box, kProgressBar);
    if ((box->flags & kProgressCanCancel) != 0)
        return progress_check_cancel(box);
    return 0;
}

void progress_close(ProgressBox* box)
{
    if (box == nullptr || !box->window)
        return;
    pw::destroy_window(box->window);
    // With the id cleared, a second close or a late update does nothing. The box's memory stays
    // with its owner.
    box->window = {};
}

// Operation 1 opens the shared box, 2 updates it, 3 asks for a cancel and 4 closes it. Opening is
// refused for an empty range or while a box is open.
int16_t progress_service(int16_t operation, int32_t a, int32_t b)
{
    switch (operation) {
    case 1: {
        if (a == b || g_shared != nullptr)
            return 0;
        auto* box = static_cast<ProgressBox*>(std::calloc(1, sizeof(ProgressBox)));
        if (box == nullptr)
            return 0;
        g_shared_start = a;
        if (progress_open(box, score_text(kLayoutTitle), nullptr, b - a, kProgressCanCancel) == 0) {
            std::free(box);
            return 0;
        }
        // Stored once the window stands, so a failed open leaves no shared box and can be tried
        // again.
        g_shared = box;
        return 1;
    }
    case 2:
        // The result is turned round: 1 means go on, 0 means cancelled or no box open.
        return g_shared != nullptr ? int16_t(!progress_set_range(g_shared, b - g_shared_start, a)) : int16_t(0);
    case 3:
        return g_shared != nullptr ? progress_check_cancel(g_shared) : int16_t(0);
    case 4: {
        if (g_shared == nullptr)
            return 0;
        progress_close(g_shared);
        // Freed after the window is gone, since the window holds the box's address.
        std::free(g_shared);
        g_shared = nullptr;
        return 1;
    }
    default:
        return 0;
    }
}

int16_t progress_service_close() { return progress_service(4, 0, 0); }
