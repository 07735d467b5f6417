#pragma once
// Message boxes: a real modal dialog made from a template built in memory (an icon static, a
// text static sized to the text as draw_text measures it, and the buttons of the box's type),
// centred on its owner or on the screen, answering the id of the button chosen.
//
// Buttons by type: Ok "OK"; OkCancel "OK" "Cancel"; AbortRetryIgnore "&Abort" "&Retry"
// "&Ignore"; YesNoCancel "&Yes" "&No" "Cancel"; YesNo "&Yes" "&No"; RetryCancel "&Retry"
// "Cancel". DefButton1..3 picks the default (a number past the last button picks the first).
// Escape and the close box answer Cancel when the box has a Cancel button, OK for a box with
// only an OK button, and nothing otherwise. Modality: ApplModal disables the owner's top-level
// window, TaskModal every top-level window of the calling thread, SystemModal is ApplModal
// with the box topmost. The box's loop runs the message-filter hooks with Msgf::MessageBox.
// A box without a caption is titled "Error". For tests, a responder sees each box before it is
// made and may answer it without showing it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gfx/types.h"
#include "platform/win/types.h"

namespace plat::win {

namespace Mb {
inline constexpr uint32_t Ok = 0x0;
inline constexpr uint32_t OkCancel = 0x1;
inline constexpr uint32_t AbortRetryIgnore = 0x2;
inline constexpr uint32_t YesNoCancel = 0x3;
inline constexpr uint32_t YesNo = 0x4;
inline constexpr uint32_t RetryCancel = 0x5;
inline constexpr uint32_t TypeMask = 0xF;
inline constexpr uint32_t IconHand = 0x10;
inline constexpr uint32_t IconError = 0x10;
inline constexpr uint32_t IconStop = 0x10;
inline constexpr uint32_t IconQuestion = 0x20;
inline constexpr uint32_t IconExclamation = 0x30;
inline constexpr uint32_t IconWarning = 0x30;
inline constexpr uint32_t IconAsterisk = 0x40;
inline constexpr uint32_t IconInformation = 0x40;
inline constexpr uint32_t IconMask = 0xF0;
inline constexpr uint32_t DefButton1 = 0x000;
inline constexpr uint32_t DefButton2 = 0x100;
inline constexpr uint32_t DefButton3 = 0x200;
inline constexpr uint32_t DefButton4 = 0x300;
inline constexpr uint32_t DefMask = 0xF00;
inline constexpr uint32_t ApplModal = 0x0000;
inline constexpr uint32_t SystemModal = 0x1000;
inline constexpr uint32_t TaskModal = 0x2000;
inline constexpr uint32_t ModeMask = 0x3000;
}  // namespace Mb

inline constexpr const char* kDefaultMessageBoxCaption = "Error";

// The id of the button chosen (Id::Ok ... Id::No); 0 on failure with the last error set:
// InvalidWindowHandle for an owner that is not a window, InvalidParameter for an unknown
// type, CannotFindClass when the controls' classes are missing.
int message_box(WinId owner, std::string_view text, std::optional<std::string_view> caption, uint32_t flags);

struct MessageBoxRequest {
    WinId owner;
    std::string text;
    std::string caption;  // as shown ("Error" when none was given)
    uint32_t flags = 0;
};
// Answers a box without showing it; an answer of 0 lets the box run as usual. Empty: none.
using MessageBoxResponder = std::function<int(const MessageBoxRequest&)>;
void set_message_box_responder(MessageBoxResponder responder);

// The icon a box shows for an Mb:: icon flag (32 x 32 pixels, made once); null for none.
gfx::IconId message_box_icon(uint32_t flags);

}  // namespace plat::win
