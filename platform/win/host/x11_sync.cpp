#include "platform/win/host/x11_sync.h"

#if LUMISEL_HAVE_SDL2
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#endif

namespace plat::win {

#if LUMISEL_HAVE_SDL2 && defined(SDL_VIDEO_DRIVER_X11)

bool sync_x11_display(void* sdl_window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdl_window), &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    // SDL loads the X library itself, privately: its XSync is found through the loaded copy.
    using SyncFn = int (*)(Display*, int);
    static const SyncFn sync = [] {
        void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        return lib ? reinterpret_cast<SyncFn>(dlsym(lib, "XSync")) : nullptr;
    }();
    if (!sync) return false;
    sync(info.info.x11.display, 0);
    return true;
}

#else

bool sync_x11_display(void*) { return false; }

#endif

}  // namespace plat::win
