// The page-to-host command bridge: the page script, the grant check and the answer path.

#include "bridge.hpp"

#include <atomic>
#include <optional>

#include "gtk_app.hpp"
#include "rules.hpp"
#include "tovik/asset_origin.hpp"

namespace tovik::platform::gtk {

std::string bridge_object_script() {
  // Built-ins are taken before any page script runs, so a page cannot change how the
  // bridge reports. The host answers null, or an object whose "error" is the rejection
  // text: a value carries a text whole, where WebKit's error reply would cut it at its
  // first NUL. A rejection by WebKit itself still arrives as an Error object; the page
  // gets its message text.
  return R"JS((function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.)JS" +
         std::string(kBridgeMessageHandler) + R"JS(;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var PromiseType = Promise;
  var ErrorType = Error;
  var toText = String;
  function reason(e) {
    return e instanceof ErrorType ? toText(e.message) : toText(e);
  }
  window.)JS" +
         std::string(kBridgeGlobal) +
         R"JS( = {
    invoke: function (cmd) {
      return new PromiseType(function (resolve) {
        resolve(post({ cmd: toText(cmd) }));
      }).then(function (answer) {
        if (answer !== null && typeof answer === "object") throw toText(answer.error);
        return null;
      }, function (e) { throw reason(e); });
    }
  };
})();
)JS";
}

std::optional<std::string> grant_refusal(const ResolvedAcl& acl, std::string_view command,
                                         std::string_view window_label,
                                         std::string_view committed_uri) {
  // An address that does not parse (nothing committed yet) is no page of ours.
  CallOrigin origin;
  origin.address = std::string(committed_uri);
  if (auto address = url::parse(origin.address)) origin.local = is_local_origin(*address);
  if (decide_call(acl, command, window_label, window_label, origin)) return std::nullopt;
  return refusal_text(command);
}

namespace {

// Rejects a call with the text, all of its bytes included (see the page script).
void reply_error(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& text) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  JSCValue* message = jsc_value_new_string_from_bytes(js, bytes);
  g_bytes_unref(bytes);
  JSCValue* answer = jsc_value_new_object(js, nullptr, nullptr);
  jsc_value_object_set_property(answer, "error", message);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_object_unref(message);
}

// Answers one call. The reply object belongs to the main thread; answers from other
// threads travel there through the post queue.
class BridgeResponder final : public CommandResponder,
                              public std::enable_shared_from_this<BridgeResponder> {
 public:
  BridgeResponder(std::shared_ptr<GtkApp> app, WebKitScriptMessageReply* reply, JSCContext* js,
                  std::string command)
      : app_(std::move(app)),
        reply_(webkit_script_message_reply_ref(reply)),
        js_(JSC_CONTEXT(g_object_ref(js))),
        command_(std::move(command)) {}

  ~BridgeResponder() override {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* js = js_;
    // A call must never end as a silent success: a responder dropped unanswered rejects.
    const bool answered = answered_.exchange(true);
    std::string text = "command " + command_ + " ended without an answer";
    // If the loop has already ended, the objects are left to the end of the process.
    (void)app_->post([reply, js, answered, text = std::move(text)] {
      if (!answered) reply_error(reply, js, text);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }

  void resolve_null() override { answer(std::nullopt); }
  void reject(std::string text) override { answer(std::move(text)); }

 private:
  void answer(std::optional<std::string> error) {
    if (answered_.exchange(true)) return;
    (void)app_->post([self = shared_from_this(), error = std::move(error)] {
      if (error) {
        reply_error(self->reply_, self->js_, *error);
      } else {
        JSCValue* null = jsc_value_new_null(self->js_);
        webkit_script_message_reply_return_value(self->reply_, null);
        g_object_unref(null);
      }
    });
  }

  const std::shared_ptr<GtkApp> app_;
  WebKitScriptMessageReply* const reply_;
  JSCContext* const js_;
  const std::string command_;
  std::atomic<bool> answered_{false};
};

// The command name of a bridge message: the string property "cmd" of an object.
std::optional<std::string> command_of(JSCValue* value) {
  if (!jsc_value_is_object(value)) return std::nullopt;
  JSCValue* cmd = jsc_value_object_get_property(value, "cmd");
  std::optional<std::string> name;
  if (cmd != nullptr && jsc_value_is_string(cmd)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(cmd);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    name.emplace(data != nullptr ? data : "", size);
    g_bytes_unref(bytes);
  }
  if (cmd != nullptr) g_object_unref(cmd);
  return name;
}

}  // namespace

void GtkApp::handle_bridge_call(GtkWindowHandle& window, JSCValue* value,
                                WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(value);
  std::optional<std::string> command = command_of(value);
  if (!command) {
    reply_error(reply, js, "malformed bridge message");
    return;
  }

  // The origin is that of the document the window has committed to, never the target of
  // a load still in flight: a page that starts a navigation to one of our pages and then
  // calls must still count as what it is. The grant is decided before any command code
  // runs.
  if (auto refused = grant_refusal(context_->ipc_allow_list, *command, window.label(),
                                   window.committed_uri())) {
    reply_error(reply, js, *refused);
    return;
  }

  auto responder = std::make_shared<BridgeResponder>(
      std::static_pointer_cast<GtkApp>(shared_from_this()), reply, js, *command);
  CommandCall call;
  call.name = *command;
  call.window = window.shared_from_this();
  call.responder = responder;
  const bool taken = setup_.command_handler && setup_.command_handler(handle(), std::move(call));
  if (!taken) responder->reject("command " + *command + " not found");
}

}  // namespace tovik::platform::gtk
