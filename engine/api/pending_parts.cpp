#include "engine/api/pending_parts.h"

#include <cstring>
#include <new>

// Until the scrub player exists: nothing scrubs.
bool scrubPlayerActive() { return false; }
void scrubAppendSegment(const SmSegmentRecord&) {}



