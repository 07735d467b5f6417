// Fuzz target of the pictures the program reads: packed DIBs, PNG images, and icon and cursor
// images. The first input byte chooses the reader, the rest is the picture:
//   0 a bitmap resource, loaded as a device bitmap by load_bitmap, and the same bytes through
//     every form parse_dib reads (core headers, palette indices) and as a pattern brush;
//   1 a PNG image through png_to_dib, plain and as the 32 bpp that icons need: what it makes
//     must be a DIB that parse_dib takes (else abort), and that DIB is loaded as a bitmap;
//   2 an icon image and 3 a cursor image, in a module with a group naming it, loaded by
//     load_icon_resource and load_cursor_resource and drawn.
// Resources come from a virtual module made for each input. Refusals are fine; crashes,
// hangs and sanitizer reports are not.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/module.h"
#include "platform/gfx/gfx.h"
#include "platform/res/dib.h"
#include "platform/res/icon_cursor.h"
#include "platform/res/lres.h"
#include "platform/res/png_dib.h"
#include "platform/win/host/headless.h"
#include "platform/win/resources/module_res.h"

namespace gfx = plat::gfx;
namespace res = plat::res;

namespace {

constexpr const char* kModule = "image-fuzz.dll";
constexpr uint16_t kPicture = 1;
constexpr uint16_t kGroup = 2;

// Loads the picture as the resource it claims to be, from a module that holds only it.
class PictureModule {
public:
    PictureModule(res::ResType type, std::vector<uint8_t> bytes) {
        res::Builder b;
        const bool cursor = type == res::ResType::Cursor;
        const auto size = uint32_t(bytes.size());
        // a group of every size, so that each choice of image is made
        if (type == res::ResType::Icon || cursor) {
            std::vector<res::GroupEntry> entries;
            for (uint16_t side : {16, 32, 48}) entries.push_back({side, side, 32, kPicture, size});
            b.add(cursor ? res::ResType::GroupCursor : res::ResType::GroupIcon, kGroup, 0,
                  res::encode_group(cursor, entries));
        }
        b.add(type, kPicture, 0, std::move(bytes));
        std::vector<uint8_t> container;
        plat::test::VirtualModule vm;
        vm.name = kModule;
        if (!b.build(&container) || res::Container::from_bytes(std::move(container), &vm.resources) != res::Status::Ok ||
            !plat::test::register_virtual_module(std::move(vm)))
            std::abort();
        module_ = plat::load_module(kModule, plat::LoadAs::Data);
        if (!module_) std::abort();
    }
    ~PictureModule() {
        plat::free_module(module_);
        plat::test::unregister_virtual_module(kModule);
    }
    plat::ModuleRef module() const { return module_; }

private:
    plat::ModuleRef module_;
};

void draw(gfx::IconId icon) {
    const gfx::DcId screen = gfx::dc_display();
    const gfx::DcId dc = gfx::dc_memory(screen);
    const gfx::GdiId canvas = gfx::bitmap_compatible(screen, 48, 48);
    gfx::dc_delete(screen);
    const gfx::GdiId old = gfx::select(dc, canvas);
    gfx::icon_draw(dc, 0, 0, icon, 0, 0, gfx::di::Normal);
    gfx::select(dc, old);
    gfx::dc_delete(dc);
    gfx::object_delete(canvas);
    gfx::IconInfo info;
    if (gfx::icon_info(icon, &info)) {
        gfx::object_delete(info.mask);
        gfx::object_delete(info.color);
    }
    gfx::icon_delete(icon);
}

void bitmap(std::vector<uint8_t> dib) {
    res::DibReading how;
    for (int form = 0; form < 4; ++form) {
        how.core_header = form & 1;
        how.palette_indices = form & 2;
        res::parse_dib(dib, how);
    }
    gfx::object_delete(gfx::brush_dib_pattern(dib, gfx::DibUsage::RgbColors));
    gfx::object_delete(gfx::brush_dib_pattern(dib, gfx::DibUsage::PalColors));
    PictureModule m(res::ResType::Bitmap, std::move(dib));
    gfx::object_delete(plat::win::load_bitmap(m.module(), kPicture));
}

void png(const std::vector<uint8_t>& bytes) {
    for (bool force_32bpp : {false, true}) {
        std::vector<uint8_t> dib;
        std::string error;
        if (!res::png_to_dib(bytes, force_32bpp, &dib, &error)) continue;
        auto v = res::parse_dib(dib);
        if (!v || (force_32bpp && v->bit_count != 32)) std::abort();
        if (force_32bpp) bitmap(std::move(dib));
    }
}

void icon(std::vector<uint8_t> bytes, bool cursor) {
    res::decode_icon_image(bytes, cursor);
    PictureModule m(cursor ? res::ResType::Cursor : res::ResType::Icon, std::move(bytes));
    if (cursor) {
        // cursors from resources are shared and kept: deleting this one makes the next load
        // decode its image again
        if (gfx::IconId made = plat::win::load_cursor_resource(m.module(), kGroup)) draw(made);
        return;
    }
    for (int size : {16, 32, 40, 64})
        if (gfx::IconId made = plat::win::load_icon_resource(m.module(), kGroup, size)) draw(made);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!plat::win::start_headless()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    switch (data[0] % 4) {
    case 0: bitmap(std::move(bytes)); break;
    case 1: png(bytes); break;
    case 2: icon(std::move(bytes), false); break;
    case 3: icon(std::move(bytes), true); break;
    }
    return 0;
}
