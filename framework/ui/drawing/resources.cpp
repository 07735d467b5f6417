/*
 * Turns a kind and a number into a bitmap, cursor or dialog template taken from a module. A
 * UResource keeps the kind, the number and a loader pointer, and its load passes the first two to
 * that loader, which picks the platform call. Resources made without a loader share one default
 * loader, so giving that loader a module affects all of them at once. Until it has one, loads
 * through it come back empty.
 */
#include "framework/ui/drawing/resources.h"

#include "framework/core/class_registry.h"
#include "platform/gfx/objects.h"
#include "platform/win/resources/module_res.h"

CM_DEFINE_CLASS(UResLoader, 0);
CM_DEFINE_CLASS(UResource, 0);

UResLoader::UResLoader() : instance{} {}

UResLoader::UResLoader(plat::ModuleRef instance) : instance(instance) {}

UResLoader::UResLoader(const UResLoader& other) : CmObject(other), instance(other.instance) {}

UResLoader& UResLoader::operator=(const UResLoader& other)
{
    instance = other.instance;
    return *this;
}

UResLoader::~UResLoader() = default;

UResHandle UResLoader::load(int16_t kind, int32_t id) const
{
    namespace res = plat::res;
    UResHandle handle;
    if (!instance)
        return handle;
    switch (kind) {
    case kBitmap:
        // The sum is cut to 16 bits: id 130 asks for 20130, while id 45536 would wrap to 0.
        handle.bitmap = plat::win::load_bitmap(instance, res::ResName(uint16_t(id + kBitmapOffset)));
        break;
    case kCursor:
        handle.cursor = plat::win::load_cursor_resource(instance, res::ResName(uint16_t(id)));
        break;
    case kDialog:
        handle.dialog = plat::win::find_resource(instance, res::ResName(uint16_t(id)), res::ResType::Dialog);
        break;
    default:
        break;
    }
    return handle;
}

UResLoader& UResLoader::defaultLoader()
{
    // Built on the first call, without a module; later calls return this same object, so
    // setInstance on it reaches every user.
    static UResLoader loader;
    return loader;
}

UResource::UResource() : UResource(0, 0, nullptr) {}

UResource::UResource(int kind, int id, UResLoader* loader)
    : loader(loader != nullptr ? loader : &UResLoader::defaultLoader()), kind(int16_t(kind)), id(id)
{
}

UResource::UResource(const UResource& other) : CmObject(other), loader(other.loader), kind(other.kind), id(other.id)
{
}

UResource& UResource::operator=(const UResource& other)
{
    loader = other.loader;
    kind = other.kind;
    id = other.id;
    return *this;
}

UResource::~UResource() = default;

UResHandle UResource::load() const { return loader->load(kind, id); }

void UResource::free(const UResHandle& handle) const
{
    // A dialog template's bytes stay in the module, which owns them: nothing to give back.
    if (kind == UResLoader::kBitmap && handle.bitmap)
        plat::gfx::object_delete(handle.bitmap);
}

void UResource::setLoader(UResLoader* loader)
{
    // Replacing null here, as the constructor does, lets load() use the pointer without a test.
    this->loader = loader != nullptr ? loader : &UResLoader::defaultLoader();
}
