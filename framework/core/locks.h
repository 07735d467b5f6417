#pragma once
// Threads, locks and alerts of the framework: a recursive critical section and its scoped
// lock, a many-readers/one-writer lock, a manual-reset event and a thread object, all standing
// on the platform layer (so every wait reads the one clock and tests can run them under the
// virtual clock), plus the two alert functions.
//
// No thread is ever killed or suspended from outside. FThread::stop asks the thread to end
// and waits for it, bounded; FThread::suspend and resume pause and release it at the
// checkpoints that its run passes (FThread::checkpoint), so a thread is never stopped or
// parked while it holds a lock or has shared data half updated.
//
// None of these classes is a CmObject; none is copied.

#include <cstdint>
#include <memory>
#include <string>
#include "platform/base/sync.h"
#include "platform/base/thread.h"

// Recursive: the thread that holds it may enter it again and leaves it once per entry.
class FCriticalSection {
public:
    FCriticalSection() = default;
    FCriticalSection(const FCriticalSection&) = delete;
    FCriticalSection& operator=(const FCriticalSection&) = delete;

    void enter() { section_.enter(); }
    // enter, answering true once entered.
    bool lock()
    {
        section_.enter();
        return true;
    }
    // False, changing nothing, when the calling thread does not hold the section.
    bool leave() { return section_.leave(); }

private:
    plat::CriticalSection section_;
};

// Holds a critical section for the extent of one guarded block.
class FLock {
public:
    explicit FLock(FCriticalSection& section) : section_(&section) { section_->enter(); }
    ~FLock() { section_->leave(); }
    FLock(const FLock&) = delete;
    FLock& operator=(const FLock&) = delete;

private:
    FCriticalSection* section_;  // not owned
};

// Many readers or one writer. A writer takes the mutex only once no reader is left and keeps
// it until writeUnlock, so readers that come meanwhile wait; a writer that is still waiting for
// the readers to leave holds nothing, so new readers are not blocked by it.
class FReadWriteLock {
public:
    FReadWriteLock();
    FReadWriteLock(const FReadWriteLock&) = delete;
    FReadWriteLock& operator=(const FReadWriteLock&) = delete;

    // The platform objects cannot fail to exist, so this is always true.
    bool isValid() const { return true; }

    // False only when the reader count cannot grow (0x7FFFFFFF readers).
    bool readLock();
    // False, changing nothing, when no reader holds the lock.
    bool readUnlock();
    void writeLock();
    // False, changing nothing, when the calling thread does not hold the lock as writer.
    bool writeUnlock();

private:
    plat::CriticalSection mutex_;  // serialises the changes; held by the writer
    plat::Event noReaders_;        // manual reset; signalled while no reader holds the lock
    plat::Semaphore readerCount_;  // its count is the number of readers
};

// A manual-reset event, not signalled at first, labelled with its own address in lower-case
// hexadecimal.
class FEvent {
public:
    static constexpr uint32_t kWaitObject0 = 0;      // the event was signalled
    static constexpr uint32_t kWaitTimeout = 0x102;  // 258: the time ran out

    FEvent();
    FEvent(const FEvent&) = delete;
    FEvent& operator=(const FEvent&) = delete;

    // Signals it: every waiter and every later wait goes on.
    void set();
    // Releases the threads waiting now and leaves the event not signalled.
    void pulse();
    // Waits without a limit.
    void wait();
    // Waits at most milliseconds ms (plat::kInfinite: no limit); kWaitObject0 or kWaitTimeout.
    uint32_t wait(uint32_t milliseconds);

    const std::string& name() const { return event_.name(); }

private:
    plat::Event event_;
};

// A thread that runs this object's run. A derived class stops its thread in its own
// destructor: the base destructor stops and joins too, but by then the derived part is gone.
class FThread {
public:
    // Bound of stop's wait for the thread to end, in milliseconds.
    static constexpr uint32_t kStopTimeoutMs = 5000;

    FThread();
    FThread(const FThread&) = delete;
    FThread& operator=(const FThread&) = delete;
    // Stops the thread and waits for it without a limit.
    virtual ~FThread();
    // What the thread executes; its answer is the thread's exit code.
    virtual int32_t run();

    // Starts a thread running run; false while an earlier thread still runs, or when none could
    // be made. A thread started while this object is suspended parks at its first checkpoint.
    bool start();
    // Asks the thread to end at its next checkpoint (releasing a pause) and waits up to
    // timeoutMs ms; true once it has ended or when none runs. On a time-out it keeps running
    // and stays this object's.
    bool stop(uint32_t timeoutMs = kStopTimeoutMs);
    // Pauses the thread at its next checkpoint unless suspended already.
    void suspend();
    // Releases a suspended thread; nothing when not suspended.
    void resume();
    bool isSuspended() const { return suspended_; }
    // The running thread's id, 0 when none runs.
    uint64_t threadId() const;

protected:
    // For run, at the points where it may pause or end: parks while suspended, then answers
    // false once a stop has been asked (run should return) and true otherwise.
    bool checkpoint();

private:
    std::unique_ptr<plat::Thread> thread_;
    plat::PauseGate gate_;
    bool suspended_;  // owner's side: set by suspend, cleared by resume and stop
};

// Shows text in the program's task-modal warning box, titled with the program's title, and
// answers 0.
int32_t show_message(const char* text);
// The framework's question: asks through the handler the program set and answers the button
// chosen, 1, 2 or 3 for the first, second or third (a null second or third button is left
// out). Without a handler (no user interface yet) it shows nothing and answers 1.
int32_t ask_question(const char* text, const char* firstButton, const char* secondButton,
                     const char* thirdButton);
using QuestionHandler = int32_t (*)(const char* text, const char* firstButton, const char* secondButton,
                                    const char* thirdButton);
void set_question_handler(QuestionHandler handler);
