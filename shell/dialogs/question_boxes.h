#pragma once
// Question boxes (a message with two or three answer buttons, run modally by the dialog
// runner from the language module's templates 1010, 1011 and 1142) and the progress box (a
// modeless template dialog 1035 of the window layer with a title, a caption, a
// remaining-count line, a percentage bar and an optional Cancel button that the worker polls
// between its steps).
// In the message a "|" starts a new line (the box shows a copy; the caller's text stays).
// User-interface thread only.

#include <cstdint>
#include <functional>
#include <string>
#include "platform/base/export.h"
#include "platform/win/types.h"

// Control ids of the boxes' templates.
enum QuestionItem : int16_t {
    kQuestionFirst = 1,
    kQuestionSecond = 2,
    kQuestionThird = 3,
    kQuestionFrame = 4,
    kQuestionMessage = 6,
};
enum ProgressItem : int16_t {
    kProgressCancel = 2,
    kProgressTitle = 100,
    kProgressBackground = 101,
    kProgressBar = 102,
    kProgressCaption = 103,
    kProgressRemaining = 104,
};
inline constexpr int16_t kDecideTemplate = 1010;
inline constexpr int16_t kDecide3Template = 1011;
inline constexpr int16_t kDecide3AltTemplate = 1142;
inline constexpr int16_t kProgressTemplate = 1035;
inline constexpr int32_t kCancelText = 4243;   // setup text of the Cancel answer
inline constexpr int32_t kLayoutTitle = 8386;  // score text: the shared box's title

// 0 the first answer, 1 the second; -2 when the dialog could not be made. Return chooses the
// first, Escape and the close box the second.
LUMISEL_EXPORT_C int16_t decide_box(const char* message, const char* first, const char* second);
// The index (0, 1, 2) of the chosen answer in the caller's order; any answer may be null
// (its button is hidden). An answer that reads as setup text 4243 sits on button 2, the
// button of Escape and of the close box.
int16_t decide_box3(const char* message, const char* first, const char* second, const char* third);
int16_t decide_box3_alt(const char* message, const char* first, const char* second, const char* third);

// Answers the question boxes without showing them (tests without scripted input): the
// template, the message (with line feeds) and the three button texts; the answer is the
// closing id (1 to 3). An empty function shows the boxes again.
using QuestionResponder =
    std::function<int16_t(int16_t template_number, const std::string& message, const std::string (&buttons)[3])>;
void set_question_responder(QuestionResponder responder);

inline constexpr int32_t kProgressCanCancel = 1;

struct ChildWindow;

struct ProgressBox {
    ChildWindow* window;      // null when not open
    int16_t cancelled;
    char title[64];
    char caption[128];
    char remaining[128];
    int32_t total;            // never 0
    int32_t current;
    int32_t flags;            // kProgressCanCancel
    int32_t shown;            // the scaled value the bar shows
};

// total 0 means no limit. 1 when the box opened.
int16_t progress_open(ProgressBox* box, const char* title, const char* caption, int32_t total, int32_t flags);
// 1 to go on, 0 when the user cancelled (asked only of a box that can be cancelled).
int16_t progress_set(ProgressBox* box, int32_t current);
// current := total - remaining, with the remaining text; 1 when the user cancelled, else 0.
int16_t progress_remaining(ProgressBox* box, int32_t remaining);
// 1 when the user cancelled, else 0.
int16_t progress_set_range(ProgressBox* box, int32_t total, int32_t current);
void progress_close(ProgressBox* box);
// Takes a pending press of the Cancel button, or Escape, space or Return, from the queue;
// 1 when cancelled.
int16_t progress_check_cancel(ProgressBox* box);
// The shared box: 1 open (start a, end b), 2 update (current a; 1 go on, 0 cancelled),
// 3 poll, 4 close and free. 0 for any operation without the box.
int16_t progress_service(int16_t operation, int32_t a, int32_t b);
int16_t progress_service_close();
