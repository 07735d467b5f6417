#include "engine/api/pending_parts.h"

#include <cstring>
#include <new>

// Until the scrub player exists: nothing scrubs.
bool scrubPlayerActive() { return false; }
void scrubAppendSegment(const SmSegmentRecord&) {}


void clickDelete() {}

int32_t clickCreate(const char*, const char*, int32_t, int32_t) { return 0; }


