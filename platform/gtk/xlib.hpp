#pragma once
// Xlib for the backend's few direct X calls. Xlib defines macros named Status and None,
// which collide with our own names; they are removed here, so include this header after
// every other one.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#undef Status
#undef None
