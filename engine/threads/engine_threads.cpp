#include "engine/threads/engine_threads.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "engine/api/engine_state.h"
#include "engine/master/master_processor.h"
#include "engine/master/vector_unit.h"
#include "engine/strip/track_manager.h"
#include "platform/base/clock.h"
#include "platform/base/sync.h"
#include "platform/base/thread.h"

namespace {

constexpr int kDiskExit = 33;
constexpr int kPeriodicExit = 22;
constexpr int kMixExit = 44;
constexpr uint32_t kPeriodMs = 20;
constexpr uint32_t kDiskJoinMs = 1000;
constexpr uint32_t kPeriodicJoinMs = 1000;
constexpr uint32_t kMixJoinMs = 2000;
constexpr int32_t kMaxBackOffMs = 40;
constexpr int32_t kOpenPriorityLevel = 2;

// What a thread body reaches; shared with the bodies so that a thread left running after
// its join time never touches a freed event or lock.
struct ThreadShared {
    plat::Event fileQueue{false, false, "FileQueue"};
    plat::Event audioProc{false, false, "AudioProc"};
    plat::Event periodicWake{false, false, "Periodic"};
    plat::PauseGate periodicGate;
};

struct ThreadState {
    std::atomic<bool> stop{true};
    std::shared_ptr<plat::CriticalSection> diskQueueLock;   // the initialised mark: non-null
    bool engineLockMade = false;
    std::shared_ptr<ThreadShared> shared;
    std::unique_ptr<plat::Thread> periodic, disk, mixing;
    std::atomic<int32_t> lockDepth{0};
    uint32_t deadline = 0;
    int32_t backOff = 0;
};

ThreadState threads;

}  // namespace

SmThreadWork threadWork{serveEngineDiskQueue, trackManagerPeriodicSteps, trackManagerStanding};

namespace {

// Which of a thread's nested engine and disk-queue lock levels really entered the lock, so
// that a level taken before the stop flag was set is given back after it.
struct NestedEntries {
    uint64_t real = 0;
    int count = 0;
    void push(bool entered) {
        if (count < 64) real = entered ? real | (uint64_t{1} << count) : real & ~(uint64_t{1} << count);
        ++count;
    }
    bool pop() {
        if (count == 0) return false;
        --count;
        return count >= 64 || (real & (uint64_t{1} << count)) != 0;
    }
};
thread_local NestedEntries engineEntries;
thread_local NestedEntries diskQueueEntries;

bool stopping() { return threads.stop.load(std::memory_order_acquire); }

int diskBody(std::shared_ptr<ThreadShared> shared) {
    if (stopping()) return kDiskExit;
    do {
        shared->fileQueue.wait(plat::kInfinite);
        shared->fileQueue.reset();
        if (!stopping() && smEngine.diskQueue != nullptr && threadWork.serveDisk != nullptr) {
            threadWork.serveDisk();
            shared->periodicWake.set();
        }
    } while (!stopping());
    return kDiskExit;
}

// Whether the periodic work would find nothing to do until something wakes the thread.
bool periodicStanding() {
    SmTrackManager* manager = smEngine.trackManager;
    if (manager == nullptr || threadWork.periodicStanding == nullptr) return false;
    lockEngine();
    const bool standing = !stopping() && threadWork.periodicStanding(manager);
    unlockEngine();
    return standing;
}

int periodicBody(std::shared_ptr<ThreadShared> shared) {
    if (stopping()) return kPeriodicExit;
    do {
        // Playing (or with reads to schedule) it keeps its period; standing it costs nothing
        // until a start, a locate, a reset track, the disk thread, a pause or the stop wakes it,
        // and then takes up its period from the wake: a pass never runs at once, beside the
        // caller that woke it.
        if (periodicStanding()) shared->periodicWake.wait(plat::kInfinite);
        plat::sleep_ms(kPeriodMs);
        shared->periodicGate.checkpoint();
        if (!stopping() && smEngine.trackManager != nullptr) periodicWork(smEngine.trackManager, 0);
    } while (!stopping());
    return kPeriodicExit;
}

int mixingBody(std::shared_ptr<ThreadShared> shared) {
    while (!stopping()) {
        shared->audioProc.wait(plat::kInfinite);
        flushDenormalsOnThisThread();   // this thread mixes as the driver's would
        if (!stopping() && smEngine.master != nullptr) masterMixPendingHalf(smEngine.master);
        shared->audioProc.reset();
    }
    return kMixExit;
}

std::unique_ptr<plat::Thread> makeThread(const char* name, int (*body)(std::shared_ptr<ThreadShared>)) {
    std::shared_ptr<ThreadShared> shared = threads.shared;
    return plat::Thread::create(name, [body, shared] { return body(shared); }, true);
}

// Joins within the time or leaves the thread running on its own.
void endThread(std::unique_ptr<plat::Thread>& thread, uint32_t ms) {
    if (thread == nullptr) return;
    if (!thread->join_for(ms)) thread->detach();
    thread.reset();
}

}  // namespace

void startEngineThreads() {
    threads.stop.store(false, std::memory_order_release);
    threads.diskQueueLock = std::make_shared<plat::CriticalSection>("disk queue");
    threads.engineLockMade = true;   // smEngineLock lives as long as the process
    threads.shared = std::make_shared<ThreadShared>();
    threads.periodic = makeThread("Periodic", periodicBody);
    threads.disk = makeThread("DiskQueue", diskBody);
    threads.mixing = makeThread("AudioProc", mixingBody);
    applyAudioPriority(kOpenPriorityLevel);
}

void resumeEngineThreads() {
    if (threads.periodic != nullptr) threads.periodic->resume();
    if (threads.disk != nullptr) threads.disk->resume();
    if (threads.mixing != nullptr) threads.mixing->resume();
}

void stopEngineThreads() {
    threads.stop.store(true, std::memory_order_release);
    const std::shared_ptr<ThreadShared> shared = threads.shared;
    if (shared != nullptr) {
        // A paused periodic thread is let go so that it can see the stop.
        shared->periodicGate.resume();
        shared->periodicWake.set();
        shared->fileQueue.set();
    }
    // A thread never resumed does not run its body: open its gate so that it ends at once.
    for (auto* thread : {&threads.periodic, &threads.disk, &threads.mixing})
        if (*thread != nullptr) (*thread)->resume();
    endThread(threads.disk, kDiskJoinMs);
    endThread(threads.periodic, kPeriodicJoinMs);
    if (shared != nullptr) shared->audioProc.set();
    endThread(threads.mixing, kMixJoinMs);
    threads.diskQueueLock.reset();
    threads.engineLockMade = false;
    threads.shared.reset();
}

void wakeDiskThread() {
    const std::shared_ptr<ThreadShared> shared = threads.shared;
    if (!stopping() && shared != nullptr) shared->fileQueue.set();
}

void wakeAudioProcThread() {
    const std::shared_ptr<ThreadShared> shared = threads.shared;
    if (!stopping() && shared != nullptr) shared->audioProc.set();
}

void wakePeriodicThread() {
    const std::shared_ptr<ThreadShared> shared = threads.shared;
    if (!stopping() && shared != nullptr) shared->periodicWake.set();
}

void lockDiskQueue() {
    const std::shared_ptr<plat::CriticalSection> lock = threads.diskQueueLock;
    const bool enter = !stopping() && lock != nullptr;
    if (enter) lock->enter();
    diskQueueEntries.push(enter);
}

void unlockDiskQueue() {
    if (!diskQueueEntries.pop()) return;
    const std::shared_ptr<plat::CriticalSection> lock = threads.diskQueueLock;
    if (lock != nullptr) lock->leave();
}

void lockEngine() {
    const bool enter = !stopping() && threads.engineLockMade;
    if (enter) smEngineLock.lock();
    engineEntries.push(enter);
    threads.lockDepth.fetch_add(1, std::memory_order_acq_rel);
}

void unlockEngine() {
    if (engineEntries.pop()) smEngineLock.unlock();
    lowerEngineLockDepth();
}

int32_t engineLockDepth() { return threads.lockDepth.load(std::memory_order_acquire); }

void raiseEngineLockDepth() { threads.lockDepth.fetch_add(1, std::memory_order_acq_rel); }

void lowerEngineLockDepth() {
    int32_t depth = threads.lockDepth.load(std::memory_order_acquire);
    while (depth > 0 && !threads.lockDepth.compare_exchange_weak(depth, depth - 1, std::memory_order_acq_rel)) {
    }
}

void pausePeriodicThread() {
    lockEngine();
    if (threads.periodic != nullptr && threads.shared != nullptr) {
        threads.shared->periodicGate.pause();
        threads.shared->periodicWake.set();   // a standing thread reaches its checkpoint
    }
    unlockEngine();
}

void resumePeriodicThread() {
    lockEngine();
    if (threads.periodic != nullptr && threads.shared != nullptr) threads.shared->periodicGate.resume();
    unlockEngine();
}

bool waitPeriodicThreadParked(uint32_t timeoutMs) {
    const std::shared_ptr<ThreadShared> shared = threads.shared;
    return shared != nullptr && shared->periodicGate.wait_parked(timeoutMs);
}

void periodicWork(SmTrackManager* manager, int32_t target) {
    if (masterUpdatingPosition(smEngine.master)) return;
    lockEngine();
    // Anyone else holding a level (or the scrub player's mark) keeps the work away.
    if (engineLockDepth() == 1 && threadWork.periodicSteps != nullptr) threadWork.periodicSteps(manager, target);
    unlockEngine();
}

void applyAudioPriority(int32_t level) {
    level = std::clamp(level, 0, 3);
    plat::set_process_priority_high(true);
    plat::set_current_thread_priority(plat::Priority::Lowest);
    using P = plat::Priority;
    struct Levels { P periodic, disk, mixing; };
    static constexpr Levels kLevels[] = {
        {P::BelowNormal, P::Normal, P::AboveNormal},
        {P::BelowNormal, P::AboveNormal, P::Highest},
        {P::Normal, P::AboveNormal, P::Highest},
        {P::AboveNormal, P::Highest, P::TimeCritical},
    };
    const Levels& l = kLevels[level];
    if (threads.periodic != nullptr) threads.periodic->set_priority(l.periodic);
    if (threads.disk != nullptr) threads.disk->set_priority(l.disk);
    if (threads.mixing != nullptr) threads.mixing->set_priority(l.mixing);
}

int32_t SM_setAudioPriority(int32_t level) {
    if (!engineIsOpen() || level < 0 || level > 4) return 0;
    applyAudioPriority(level);
    return 1;
}

void waitDeadlineStart(int32_t seconds) {
    threads.deadline = plat::clock_ms() + static_cast<uint32_t>(seconds) * 1000u;
    threads.backOff = 0;
}

bool waitDeadlineStep() {
    if (threads.backOff != 0) {
        threads.backOff = std::min(threads.backOff, kMaxBackOffMs);
        plat::sleep_ms(static_cast<uint32_t>(threads.backOff));
    }
    ++threads.backOff;
    // The tick wraps: compare by difference.
    return static_cast<int32_t>(plat::clock_ms() - threads.deadline) > 0;
}

bool engineThreadsExist() {
    return threads.periodic != nullptr && threads.disk != nullptr && threads.mixing != nullptr;
}

bool engineThreadsStopping() { return stopping(); }
