#pragma once
// Loading a module's resources into drawing objects: the raw bytes of a resource, bitmap
// resources as device bitmaps of the screen's format, icon resources as icons and cursor
// resources as cursors. A null module means the program.
//
// Bytes found stay inside the module's container and are valid while the module stays
// loaded. A missing or damaged resource gives null (or empty bytes) with the last error
// ResourceDataNotFound (ResourceTypeNotFound when the module has no resources at all).

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/base/module.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/types.h"
#include "platform/res/lres.h"

namespace plat::win {

std::span<const uint8_t> find_resource(ModuleRef module, const res::ResName& name, const res::ResName& type);
// The resource a control's text names: "#123" is resource number 123, any other text a
// resource by that name.
res::ResName resource_name_of(std::string_view text);
// The icon of icon group `name` that best fits size pixels (colour image and mask), owned by
// the caller.
gfx::IconId load_icon_resource(ModuleRef module, const res::ResName& name, int size = gfx::kIconSize);
// A bitmap in the screen's format holding the packed DIB of bitmap resource `name`.
gfx::GdiId load_bitmap(ModuleRef module, const res::ResName& name);
// Cursor resource `name` (a group cursor, the image nearest the default cursor size) as a
// cursor with its hot spot. Cursors are shared: the same module and name give the same
// cursor, which lives until the process ends and is not deleted by callers.
gfx::IconId load_cursor_resource(ModuleRef module, const res::ResName& name);

}  // namespace plat::win
