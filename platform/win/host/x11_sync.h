#pragma once
// A round trip to the X server behind an SDL window: once it returns, every event the server
// sent before it is in the client's queue. Apart from the rest of the backend because the X
// headers it needs define names (None, Bool, Window) that clash with the layer's own.

namespace plat::win {

// sdl_window: an SDL_Window*. False when the window is not on an X display or the X library
// is not loaded.
bool sync_x11_display(void* sdl_window);

}  // namespace plat::win
