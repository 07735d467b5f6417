#include "framework/core/locks.h"

#include <cstdio>
#include "framework/core/message_box.h"
#include "platform/base/clock.h"

// --- FReadWriteLock

FReadWriteLock::FReadWriteLock()
    : noReaders_(true, true, "no readers"), readerCount_(0, 0x7FFFFFFF, "readers")
{
}

bool FReadWriteLock::readLock()
{
    plat::CriticalSection::Guard guard(mutex_);
    const int32_t before = readerCount_.count();
    if (!readerCount_.release(1))
        return false;
    if (before == 0)
        noReaders_.reset();
    return true;
}

bool FReadWriteLock::readUnlock()
{
    plat::CriticalSection::Guard guard(mutex_);
    // Every change of the count is made under the mutex, so the count read here is exact.
    if (readerCount_.acquire(0) != plat::Wait::Signalled)
        return false;
    if (readerCount_.count() == 0)
        noReaders_.set();
    return true;
}

void FReadWriteLock::writeLock()
{
    // The mutex and "no readers" together: a reader needs the mutex to come in, so once both
    // are had no reader can enter until writeUnlock. While readers remain the writer lets the
    // mutex go and waits for the last of them, leaving the way open for new readers.
    for (;;) {
        mutex_.enter();
        if (noReaders_.is_set())
            return;
        mutex_.leave();
        noReaders_.wait(plat::kInfinite);
    }
}

bool FReadWriteLock::writeUnlock()
{
    return mutex_.leave();
}

// --- FEvent

namespace {

std::string addressLabel(const void* address)
{
    char label[2 * sizeof(void*) + 1];
    std::snprintf(label, sizeof label, "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
    return label;
}

}  // namespace

FEvent::FEvent() : event_(true, false, addressLabel(this).c_str()) {}

void FEvent::set()
{
    event_.set();
}

void FEvent::pulse()
{
    // set wakes every thread waiting now before it returns; the reset keeps later waits
    // waiting.
    event_.set();
    event_.reset();
}

void FEvent::wait()
{
    event_.wait(plat::kInfinite);
}

uint32_t FEvent::wait(uint32_t milliseconds)
{
    return event_.wait(milliseconds) == plat::Wait::Signalled ? kWaitObject0 : kWaitTimeout;
}

// --- FThread

FThread::FThread() : suspended_(false) {}

FThread::~FThread()
{
    stop(plat::kInfinite);
}

int32_t FThread::run()
{
    return 0;
}

bool FThread::start()
{
    if (thread_ != nullptr) {
        if (!thread_->finished())
            return false;
        thread_.reset();
    }
    thread_ = plat::Thread::create("FThread", [this] { return int(run()); });
    return thread_ != nullptr;
}

bool FThread::stop(uint32_t timeoutMs)
{
    if (thread_ == nullptr)
        return true;
    thread_->request_stop();
    if (suspended_) {
        gate_.resume();
        suspended_ = false;
    }
    // A thread cannot wait for its own end.
    if (plat::Thread::current_id() == thread_->id() || !thread_->join_for(timeoutMs))
        return false;
    thread_.reset();
    return true;
}

void FThread::suspend()
{
    if (suspended_)
        return;
    gate_.pause();
    suspended_ = true;
}

void FThread::resume()
{
    if (!suspended_)
        return;
    gate_.resume();
    suspended_ = false;
}

uint64_t FThread::threadId() const
{
    return thread_ != nullptr && !thread_->finished() ? thread_->id() : 0;
}

bool FThread::checkpoint()
{
    gate_.checkpoint();
    return !plat::Thread::current_stop_requested();
}

// --- alerts

int32_t show_message(const char* text)
{
    const std::string title = program_title();
    message_box(program_window(), text, title.c_str(), kMbOk | kMbIconExclamation | kMbTaskModal);
    return 0;
}

namespace {
QuestionHandler question_handler = nullptr;
}

void set_question_handler(QuestionHandler handler)
{
    question_handler = handler;
}

int32_t ask_question(const char* text, const char* firstButton, const char* secondButton,
                     const char* thirdButton)
{
    if (question_handler == nullptr)
        return 1;
    return question_handler(text, firstButton, secondButton, thirdButton);
}
