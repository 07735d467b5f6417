#pragma once
// The engine's own threads besides the driver's callback: the disk thread (woken through
// "FileQueue"), the periodic thread (every 20 ms: read-ahead scheduling and the feeder tick;
// standing with nothing to read ahead it waits to be woken instead)
// and the mixing thread (woken through "AudioProc" for one buffer half's mix); the disk-queue
// lock and the engine lock with its depth counter; thread priorities; the deadline wait.
//
// No thread is suspended or killed from outside: the threads start at a start gate, the
// periodic thread is paused at its own checkpoint, and a stop is a flag that every loop
// tests. A thread that does not end within its join time is left running on its own; the
// events it may still touch stay alive until it has ended.

#include <cstdint>

class SmTrackManager;

// What the disk and periodic threads run: the engine's disk queue served until it is empty, and
// the periodic work's steps under the engine lock. Tests put their own in. `periodicStanding`
// (under the engine lock) answers whether a pass now would find nothing to do until something
// wakes the thread; none keeps the 20 ms period always.
struct SmThreadWork {
    void (*serveDisk)();
    void (*periodicSteps)(SmTrackManager* manager, int32_t target);
    bool (*periodicStanding)(SmTrackManager* manager);
};
extern SmThreadWork threadWork;

void startEngineThreads();
void resumeEngineThreads();
void stopEngineThreads();

void wakeDiskThread();
void wakeAudioProcThread();
// For a change that gives a standing periodic thread work: a start, a locate, a track reset
// (its read-ahead asked again), a served disk queue (failures to copy, a file not opened).
void wakePeriodicThread();

// Unless the stop flag is set. A lock taken before a stop is still given back after it.
void lockDiskQueue();
void unlockDiskQueue();
// The engine lock (smEngineLock); the depth counter changes in any case.
void lockEngine();
void unlockEngine();
int32_t engineLockDepth();
// The scrub player's pause mark: one more level while it runs (never below 0).
void raiseEngineLockDepth();
void lowerEngineLockDepth();

// Cooperative pause of the periodic thread, under the engine lock. The pause takes effect
// when the thread next reaches its checkpoint; waitPeriodicThreadParked waits for that.
void pausePeriodicThread();
void resumePeriodicThread();
bool waitPeriodicThreadParked(uint32_t timeoutMs);

// The periodic work (every 20 ms on the periodic thread with target 0; the offline mixdown
// calls it too): nothing while the master updates the position or anyone else holds the
// engine lock.
void periodicWork(SmTrackManager* manager, int32_t target);

// level 0..3 (more acts as 3): the process high, the calling thread lowest, and the engine
// threads by the level.
void applyAudioPriority(int32_t level);

// One deadline wait at a time: start, then step until the condition holds or a step answers
// true (the deadline has passed). Steps sleep 0, 1, 2, ... up to 40 ms.
void waitDeadlineStart(int32_t seconds);
bool waitDeadlineStep();

// For tests and the close: whether the three threads exist, and the stop flag.
bool engineThreadsExist();
bool engineThreadsStopping();
