#pragma once
// The requests of the core page (hide, state, off, set) and the state pushed back to it.

#include <optional>
#include <string>

#include "shell/quick_action.hpp"
#include "tovik/app.hpp"

namespace tovik::quick_search {

// The navigation guard makes the actions; quick search carries them out.
using shell::Hide;
using shell::Off;
using shell::QuickAction;
using shell::Set;
using shell::State;

// Runs on the main thread; every action but Hide ends with a push of the state into the
// main window's page.
void run_quick_action(const platform::AppHandle& app, QuickAction action);

// The script that hands the page the state it shows.
std::string quick_state_script(const std::string& keys, const std::optional<std::string>& problem,
                               bool on);

}  // namespace tovik::quick_search
