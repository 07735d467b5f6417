/*
 * Keeps a cursor handle together with the resource description it was loaded from, so that the
 * destructor can give the handle back through that resource. Both loading constructors load at
 * once and store whatever handle comes back, null included. Resource id 0 marks a handle that is
 * not to be freed.
 */
#include "framework/ui/drawing/cursor.h"

#include "framework/core/class_registry.h"
#include "platform/win/input/cursors.h"

// The class record names UResource as the base, though the cursor is counted through
// FShared; its kind test falls back to FShared's.
FClass* UCursor::staticClassRecord()
{
    static FClass record(UCursor::cmClassName, "UResource", &cmMakeInstance<UCursor>,
                         cmInstanceSize(sizeof(UCursor)), 0);
    return &record;
}
FClass* UCursor::classRecord() const { return staticClassRecord(); }
bool UCursor::isA(const char* name) const { return cmNameEquals(name, cmClassName); }
const char* UCursor::className() const { return cmClassName; }
bool UCursor::isKindOf(const char* name) const { return cmNameEquals(name, cmClassName) || FShared::isKindOf(name); }
CmObject* UCursor::clone() const { return new (std::nothrow) UCursor(*this); }
namespace {
[[maybe_unused]] FClass* const cmClassRegistration_UCursor = UCursor::staticClassRecord();
}

UCursor::UCursor() : handle{}, resource() {}

UCursor::UCursor(int number) : handle{}, resource(UResLoader::kCursor, 0, nullptr)
{
    // Returns with the resource id still 0, so the destructor leaves the system arrow alone; the
    // system shares that cursor.
    if (number == 0) {
        handle = plat::win::load_cursor({}, plat::win::Cursor::Arrow);
        return;
    }
    // The id must be in place before load() reads it: number 2 loads resource 1002.
    resource.setId(number + kToolkitBase);
    handle = resource.load().cursor;
}

UCursor::UCursor(int id, UResLoader* loader) : handle{}, resource(UResLoader::kCursor, id, loader)
{
    handle = resource.load().cursor;
}

UCursor::UCursor(const UCursor& other) : FShared(other), handle(other.handle), resource(other.resource) {}

UCursor::~UCursor()
{
    if (handle && resource.getId() != 0) {
        UResHandle loaded;
        loaded.cursor = handle;
        resource.free(loaded);
    }
}
