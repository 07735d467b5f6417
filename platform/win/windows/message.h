#pragma once
// Messages: one queue per thread, sending and posting, and the one retrieval routine that
// every message loop uses (get_message, peek_message and the loops of the layer itself).
//
// Retrieval first runs the messages other threads sent to this one, then takes, in this
// order: a posted message, WM_QUIT (once the posted messages that match are gone), an input
// message, WM_PAINT for a window that needs painting and WM_TIMER for a due timer. WM_PAINT
// and WM_TIMER are made only when nothing else matches. The keyboard hooks see every key
// message before it is taken and may swallow it; the get-message hooks see every message
// taken. Filters: a window (that window and its descendants; kThreadMessages: messages
// posted to the thread only) and a message range (first..last, 0..0 for all; WM_QUIT is
// taken whatever the range).
// Sending to a window of the calling thread calls its procedure at once, so sends nest;
// sending to another thread's window queues the message there and waits, running the
// messages sent to the waiting thread meanwhile, until the target thread takes it in its own
// retrieval or wait. A thread waiting in retrieval waits through the platform clock: under the
// virtual clock its deadline is the next due timer or scripted input event.

#include <cstdint>
#include <string_view>

#include "platform/win/types.h"

namespace plat::win {

inline constexpr size_t kMaxPosted = 10000;  // posted messages a queue holds

intptr_t send_message(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp);
// Gives up after timeout_ms ms (false, last error WaitTimeout) when the target thread does
// not answer; the message stays queued and runs later without a waiting sender.
bool send_message_timeout(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp, uint32_t timeout_ms,
                          intptr_t* result);
// Sends without waiting for the answer when the window belongs to another thread.
bool send_notify_message(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp);
// Null window: posts to the calling thread. False when the window does not exist
// (InvalidWindowHandle) or its queue is full (NotEnoughQuota).
bool post_message(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp);
bool post_thread_message(uint64_t thread, uint32_t msg, uintptr_t wp, intptr_t lp);
void post_quit_message(int exit_code);

// 1: a message; 0: WM_QUIT (its exit code in wp); -1: a bad window filter.
int get_message(Message& out, WinId filter = {}, uint32_t first = 0, uint32_t last = 0);
// flags: Pm::Remove or Pm::NoRemove, with Pm::NoYield.
bool peek_message(Message& out, WinId filter, uint32_t first, uint32_t last, uint32_t flags);
// Waits until a message arrives that was not there at the last look into the queue.
void wait_message();
// As wait_message, giving up after timeout_ms ms (false).
bool wait_message_for(uint32_t timeout_ms);
// WM_KEYDOWN and WM_SYSKEYDOWN post WM_CHAR and WM_SYSCHAR (US keyboard, current key
// state). Answers true for the key messages.
bool translate_message(const Message& msg);
// Calls the window procedure (or a timer's procedure); answers its result.
intptr_t dispatch_message(const Message& msg);

// A message number in 0xC000..0xFFFF, the same for the same name in any case; 0 when the
// name is empty or the numbers are used up.
uint32_t register_message(std::string_view name);

// Time, cursor position and key state of the last message taken from the queue.
uint32_t message_time();
Point message_pos();
// Whether the calling thread is running a message another thread sent and waits for.
bool in_send_message();
// Answers that message early; the sender goes on. False when there is nothing to answer.
bool reply_message(intptr_t result);
// The id the calling thread is known by (post_thread_message, WM_ACTIVATEAPP).
uint64_t current_thread_id();

}  // namespace plat::win
