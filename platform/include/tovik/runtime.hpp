#pragma once
// Building and running the application on a backend.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovik/app.hpp"
#include "tovik/context.hpp"

namespace tovik::platform {

class Runtime {
 public:
  virtual ~Runtime() = default;
  // Runs the event loop until the last window is gone and returns the process exit code:
  // 0 after a normal close, 101 when the setup hook failed (its message already written
  // to standard error).
  virtual int run() = 0;
};

// The page scripts of the bridge: they give every page `window.__TOVIK_BRIDGE__` with
// invoke(command) returning a promise. The backend supplies them; the context carries them.
std::vector<std::string> bridge_page_scripts();

// Decodes a PNG image into RGBA bytes; nullopt when it does not decode.
std::optional<RgbaImage> decode_png(std::string_view png);

// Builds the application from what the shell registered and the context. Fails with a
// diagnostic text, for example when no display can be opened.
Result<std::unique_ptr<Runtime>> build_app(AppSetup setup, std::shared_ptr<const Context> context);

}  // namespace tovik::platform
