#pragma once
// Building and running the application on a backend.

#include <memory>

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

// What this backend supplies to the context (see BackendSupplies); the context is built
// from it before the application.
BackendSupplies backend_supplies();

// Builds the application from what the shell registered and the context. Fails with a
// diagnostic text, for example when no display can be opened.
Result<std::unique_ptr<Runtime>> build_app(AppSetup setup, std::shared_ptr<const Context> context);

}  // namespace tovik::platform
