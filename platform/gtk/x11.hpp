#pragma once
// The backend's direct X11 requests, where GDK has no call of its own: the frame that the
// window manager puts around a window, where the input focus lies, and the server's clock.

#include <gdk/gdk.h>

#include <cstdint>

namespace tovik::platform::gtk::x11 {

// The frame around a window, in X (physical) pixels.
struct Extents {
  long left = 0, right = 0, top = 0, bottom = 0;
};

// Asks the window manager to set _NET_FRAME_EXTENTS before the window is first shown, so
// that the outer size of a hidden window is known.
void request_frame_extents(GdkWindow* window);

// The window's frame as the window manager reports it, waiting a little for its answer to
// request_frame_extents(); without an answer, what GDK knows of the frame (nothing while
// the window is unmapped).
Extents frame_extents(GdkWindow* window);

// Whether the X input focus lies in the window or in one of its children. Unlike GTK's
// own notion, a keyboard grab does not count as a loss of focus.
bool holds_input_focus(GdkWindow* window);

// The X server's time now: a request stamped with it is one the window manager takes for
// the user's own.
std::uint32_t server_time(GdkWindow* window);

}  // namespace tovik::platform::gtk::x11
