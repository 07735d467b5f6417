#pragma once
// Icons and bitmaps from a module's resources as drawing objects, for the controls that name
// their image by resource (a static of type icon or bitmap): a text "#123" names resource
// number 123, any other text a resource by name. A null module means the program's own.

#include <string_view>

#include "platform/base/module.h"
#include "platform/gfx/types.h"
#include "platform/res/lres.h"

namespace plat::win {

res::ResName resource_name_of(std::string_view text);
// The icon of the group that best fits size pixels (colour image and mask), owned by the
// caller; null with the last error ResourceDataNotFound when the resource is missing or damaged.
gfx::IconId load_icon_image(ModuleRef module, const res::ResName& name, int size = 32);
// A screen-compatible bitmap of the bitmap resource, owned by the caller; null as above.
gfx::GdiId load_bitmap_image(ModuleRef module, const res::ResName& name);

}  // namespace plat::win
