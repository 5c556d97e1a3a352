// The "browser" request: asks the core to carry out its browser action, and lets the
// outcome go.

#include "shell/core_link.hpp"
#include "shell/shell.hpp"
#include "shell/text.hpp"

namespace tovik::shell {

Status judge_browser_answer(std::string_view answer) {
  const std::string_view trimmed = trim_end_white_space(answer);
  if (trimmed == "ok") return ok_status();
  if (trimmed.starts_with("err ")) return fail(std::string(trimmed.substr(4)));
  return fail(std::string(kCoreLinkFailure));
}

void on_menu_event(const platform::AppHandle& app, const std::string& id) {
  if (id != "browser") return;
  platform::spawn_detached([app] { request_browser(app); });
}

void request_browser(platform::AppHandle app) {
  const auto shell = app->state<Shell>();
  if (!shell) return;
  const auto answer = ask_core(*shell, "browser");
  // Whatever the core answered, nothing in the shell changes and nobody is told.
  if (answer) (void)judge_browser_answer(answer.value());
}

}  // namespace tovik::shell
