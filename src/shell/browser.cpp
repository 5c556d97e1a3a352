// The "browser" request and the judgement of its answer.

#include "shell/browser.hpp"

#include "tovik/text.hpp"
#include "tovik/threads.hpp"

namespace tovik::shell {

Status judge_browser_answer(std::string_view answer) {
  const std::string_view trimmed = text::trim_end_white_space(answer);
  if (trimmed == "ok") return ok_status();
  if (trimmed.starts_with("err ")) return Failure(trimmed.substr(4));
  return Failure(kCoreLinkFailure);
}

void on_menu_event(const std::shared_ptr<Shell>& shell, const std::string& id) {
  if (id != "browser") return;
  // Whatever the core answered, nothing in the shell changes and nobody is told.
  platform::spawn_detached([shell] { (void)request_browser(shell); });
}

Status request_browser(std::shared_ptr<Shell> shell) {
  const auto answer = ask_core(*shell, "browser");
  if (!answer) return Failure{answer.error()};
  return judge_browser_answer(answer.value());
}

}  // namespace tovik::shell
