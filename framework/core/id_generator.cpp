#include "framework/core/id_generator.h"

#include <limits>
#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(FIDSet, 0);

FIDSet::FIDSet(int32_t firstId, int32_t secondValue)
    : nextId_(firstId), secondValue_(secondValue), exhausted_(false)
{
}

FIDSet::~FIDSet() = default;

int32_t FIDSet::nextId()
{
    if (exhausted_)
        return -1;
    const int32_t id = nextId_;
    if (id == std::numeric_limits<int32_t>::max())
        exhausted_ = true;
    else
        ++nextId_;
    return id;
}

void FIDSet::releaseId(int32_t) {}

// Made on first use rather than as plain globals, so that a static object of another unit
// that takes an id while the program is being initialised finds its generator ready.
FIDSet& receiver_ids()
{
    static FIDSet ids(1000, 20);
    return ids;
}

FIDSet& menu_item_ids()
{
    static FIDSet ids(10000, 20);
    return ids;
}

FIDSet& control_ids()
{
    static FIDSet ids(10, 20);
    return ids;
}

FIDSet& port_ids()
{
    static FIDSet ids(0, 20);
    return ids;
}

FIDSet& key_command_ids()
{
    static FIDSet ids(0, 20);
    return ids;
}
