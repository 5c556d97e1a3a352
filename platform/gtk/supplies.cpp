// What this backend hands to the application context before the application exists: the
// bridge's page script and the PNG decoder for the window icon.

#include "bridge.hpp"
#include "png.hpp"
#include "tovik/runtime.hpp"

namespace tovik::platform {

BackendSupplies backend_supplies() {
  return BackendSupplies{{gtk::bridge_object_script()}, &gtk::decode_png};
}

}  // namespace tovik::platform
