// Raw Xlib requests of the backend: frame extents and the input focus.

#include "x11.hpp"

#include <algorithm>
#include <optional>

#include "xlib.hpp"

namespace tovik::platform::gtk::x11 {

namespace {

constexpr const char* kRequestFrameExtents = "_NET_REQUEST_FRAME_EXTENTS";

// True only when the window manager lists _NET_REQUEST_FRAME_EXTENTS as supported; without it
// neither the request nor the wait in frame_extents is tried.
bool window_manager_answers_frame_requests(GdkWindow* window) {
  return gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(window),
                                             gdk_atom_intern_static_string(kRequestFrameExtents));
}

// Reads the four CARDINALs of _NET_FRAME_EXTENTS in the order left, right, top, bottom. Any error,
// another type or format, or fewer than four values gives nullopt.
std::optional<Extents> read_frame_extents(Display* display, ::Window xid) {
  const Atom property = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  GdkDisplay* gdk_display = gdk_display_get_default();
  // The error trap swallows an X error, such as one on a window already gone, instead of leaving
  // it to GDK's handler.
  gdk_x11_display_error_trap_push(gdk_display);
  int status = XGetWindowProperty(display, xid, property, 0, 4, False, XA_CARDINAL, &type, &format,
                                  &count, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  std::optional<Extents> extents;
  if (status == Success && type == XA_CARDINAL && format == 32 && count == 4 && data) {
    // Xlib returns format-32 property data as an array of long, whatever the size of long.
    const auto* values = reinterpret_cast<const long*>(data);
    extents = Extents{values[0], values[1], values[2], values[3]};
  }
  if (data != nullptr) XFree(data);
  return extents;
}

}  // namespace

void request_frame_extents(GdkWindow* window) {
  if (!window_manager_answers_frame_requests(window)) return;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = GDK_WINDOW_XID(window);
  event.xclient.message_type = XInternAtom(display, kRequestFrameExtents, False);
  event.xclient.format = 32;
  // Sent to the root window with the redirect and notify masks, where the window manager listens.
  // The flush sends it now instead of with the next request.
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

Extents frame_extents(GdkWindow* window) {
  Display* display = GDK_WINDOW_XDISPLAY(window);
  const ::Window xid = GDK_WINDOW_XID(window);
  if (auto extents = read_frame_extents(display, xid)) return *extents;
  // A window that was just created: the window manager answers the request sent at
  // creation shortly. Wait for it a little, a round trip at a time.
  if (window_manager_answers_frame_requests(window)) {
    // Up to 40 tries 5 ms apart, about 200 ms in all, blocking the calling thread meanwhile.
    for (int i = 0; i < 40; ++i) {
      g_usleep(5000);
      if (auto extents = read_frame_extents(display, xid)) return *extents;
    }
  }
  // No answer: what GDK knows of the frame (nothing while the window is unmapped).
  GdkRectangle frame;
  gdk_window_get_frame_extents(window, &frame);
  int x = 0;
  int y = 0;
  gdk_window_get_origin(window, &x, &y);
  const int scale = gdk_window_get_scale_factor(window);
  const int width = gdk_window_get_width(window);
  const int height = gdk_window_get_height(window);
  Extents extents;
  // The frame rectangle surrounds the window's origin. For example, origin x 110 and frame x 100
  // give a left border of 10, times the scale for physical pixels. Negative gaps are clamped to 0.
  extents.left = std::max(0, x - frame.x) * scale;
  extents.top = std::max(0, y - frame.y) * scale;
  extents.right = std::max(0, frame.x + frame.width - x - width) * scale;
  extents.bottom = std::max(0, frame.y + frame.height - y - height) * scale;
  return extents;
}

bool holds_input_focus(GdkWindow* window) {
  Display* display = GDK_WINDOW_XDISPLAY(window);
  const ::Window ours = GDK_WINDOW_XID(window);
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  const ::Window root = DefaultRootWindow(display);
  GdkDisplay* gdk_display = gdk_window_get_display(window);
  // The focus may sit on a child of our toplevel; walk up to the root.
  for (int depth = 0; depth < 32 && focus > PointerRoot && focus != root; ++depth) {
    if (focus == ours) return true;
    ::Window parent = 0;
    ::Window root_return = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    gdk_x11_display_error_trap_push(gdk_display);
    const int ok = XQueryTree(display, focus, &root_return, &parent, &children, &count);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    // Xlib allocates the child list, which is freed whether or not the query succeeded.
    if (children != nullptr) XFree(children);
    if (ok == 0) break;
    focus = parent;
  }
  return false;
}

std::uint32_t server_time(GdkWindow* window) {
  return gdk_x11_get_server_time(window);
}

}  // namespace tovik::platform::gtk::x11
