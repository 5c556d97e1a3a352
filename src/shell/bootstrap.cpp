// The page-load bootstrap: a core page that has finished loading gets a ticket's token
// through its bootstrap hook, on a thread of its own so the main thread never waits for
// the core.

#include <utility>

#include "shell/core_link.hpp"
#include "shell/shell.hpp"
#include "shell/text.hpp"

namespace tovik::shell {

std::string js_string_literal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  while (!text.empty()) {
    // Valid UTF-8 is promised; a stray byte is written as U+FFFD so the script stays
    // well-formed.
    const auto d = decode_utf8(text);
    const char32_t c = d ? d->value : U'\uFFFD';
    text.remove_prefix(d ? d->length : 1);
    if (c == U'"') {
      out += "\\\"";
    } else if (c == U'\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == U'<' || c == 0x2028 || c == 0x2029) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    } else {
      append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

std::string bootstrap_script(std::string_view token) {
  // Tokens hold only digits, a to f and full stops: nothing to escape.
  std::string script = "window.__tovikBootstrap && window.__tovikBootstrap(\"";
  script += token;
  script += "\")";
  return script;
}

std::string bootstrap_failed_script(std::string_view error) {
  return "window.__tovikBootstrapFailed && window.__tovikBootstrapFailed(" +
         js_string_literal(error) + ")";
}

void on_page_load(const platform::AppHandle& app, bool dev_build,
                  const platform::PageLoadEvent& event) {
  if (event.kind != platform::PageLoadEvent::Kind::Finished || !event.address || !event.window) {
    return;
  }
  const url::Url& address = *event.address;
  if (is_core_page_url(address, CORE_PORT.load(std::memory_order_relaxed))) {
    platform::spawn_detached([job = BootstrapJob{event.window, address.port, app}]() mutable {
      bootstrap_page(std::move(job));
    });
    return;
  }
  if (dev_build && app && is_allowed_url(address, 0, app->served_asset_origins()))
    (void)event.window->eval(std::string(kDevBannerScript));
}

void bootstrap_page(BootstrapJob job) {
  const auto shell = job.app ? job.app->state<Shell>() : nullptr;
  if (!shell) {
    // Cannot happen once start-up has registered the state; the page still hears why.
    (void)job.window->eval(bootstrap_failed_script(kCoreLinkFailure));
    return;
  }

  std::optional<std::string> taken;
  {
    auto pending = shell->pending_token.lock();
    if (!pending.broken()) taken = std::exchange(*pending, std::nullopt);
  }

  Ticket ticket;
  if (taken) {
    ticket = Ticket{CORE_PORT.load(std::memory_order_relaxed), std::move(*taken)};
  } else {
    auto fresh = request_ticket(*shell);
    if (!fresh) {
      (void)job.window->eval(bootstrap_failed_script(fresh.error()));
      return;
    }
    ticket = std::move(fresh.value());
  }

  if (job.page_port == ticket.port) {
    (void)job.window->eval(bootstrap_script(ticket.token));
    return;
  }

  // The core now serves elsewhere: the token waits for the page on the new port.
  {
    auto pending = shell->pending_token.lock();
    if (!pending.broken()) *pending = ticket.token;
  }
  (void)job.window->navigate(core_page_url(ticket.port));
}

}  // namespace tovik::shell
