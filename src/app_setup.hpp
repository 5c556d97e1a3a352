#pragma once
// The shell's wiring: what start-up registers with the application before it is built.

#include <memory>

#include "shell/core_link.hpp"
#include "tovik/app.hpp"

namespace tovik {

// The core link as state and the one owner every hook talks to the core through; the
// command handler, the shortcut handler and the menu listener; the setup hook, which
// starts quick search from its saved setting before it opens the main window; and the run
// callback. Every window gets the same hooks, whose navigation guard hands the core
// page's quick-search requests to quick search.
platform::AppSetup shell_app_setup(std::shared_ptr<shell::Shell> core);

}  // namespace tovik
