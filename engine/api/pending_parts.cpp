#include "engine/api/pending_parts.h"

#include <cstring>
#include <new>

// Until the recorder and the scrub player exist: no record channel has a file, nothing scrubs.
bool recorderHasPath(int32_t) { return false; }
bool recorderArm(int32_t, bool) { return false; }
bool recorderPunchIn(int32_t) { return false; }
void recorderPunchOut(int32_t, bool) {}
bool scrubPlayerActive() { return false; }
void scrubAppendSegment(const SmSegmentRecord&) {}

// Least form of the recorder until its unit is built: a recorder that never records.
class SmRecorder {};

namespace {
template <class T>
T* makeLeastUnit() {
    T* unit = new (std::nothrow) T;
    if (unit == nullptr) smEngine.outOfMemory.store(true);
    return unit;
}
}  // namespace


void clickDelete() {}

int32_t clickCreate(const char*, const char*, int32_t, int32_t) { return 0; }

SmRecorder* recorderCreate() { return makeLeastUnit<SmRecorder>(); }
void recorderDelete(SmRecorder* recorder) { delete recorder; }

