#pragma once
// The "browser" request: asks the core to carry out its browser action, and lets the
// outcome go.

#include <memory>
#include <string>
#include <string_view>

#include "shell/core_link.hpp"
#include "tovik/result.hpp"

namespace tovik::shell {

// The application's menu-event listener: the id "browser" (exactly) starts a request.
void on_menu_event(const std::shared_ptr<Shell>& shell, const std::string& id);

// The body of the request's thread: one exchange and the judgement of its answer. The
// thread lets the outcome go; nobody is told.
Status request_browser(std::shared_ptr<Shell> shell);

// Judges one answer to "browser": success, or the failure's text.
Status judge_browser_answer(std::string_view answer);

}  // namespace tovik::shell
