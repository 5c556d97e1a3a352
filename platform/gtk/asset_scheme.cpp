// The asset server: answers tovik://localhost/<path> from the context's built-in files.

#include <libsoup/soup.h>

#include "gtk_app.hpp"
#include "rules.hpp"
#include "tovik/asset_response.hpp"

namespace tovik::platform::gtk {

namespace {

// Ends the request with a G_IO_ERROR_NOT_FOUND error carrying `why`; finishing does not take the
// error over, so it is freed right after.
void finish_not_found(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

void GtkApp::serve_asset(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A request with no URI, or one that asset_request_path rejects, is answered as not found with
  // the host named as the cause.
  std::optional<std::string> path = uri != nullptr ? asset_request_path(uri) : std::nullopt;
  if (!path) {
    finish_not_found(request, "unknown asset host");
    return;
  }
  std::optional<AssetResponse> asset;
  // A context without serve_asset serves nothing, so every request then ends as "asset not found".
  if (app->context_->serve_asset) asset = app->context_->serve_asset(*path);
  if (!asset) {
    finish_not_found(request, "asset not found");
    return;
  }

  // The body moves onto the heap so the GBytes can point at its bytes without a copy; the free
  // function deletes the string once the last reference to the bytes is gone.
  auto* body = new std::string(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  if (asset->content_security_policy) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                asset->content_security_policy->c_str());
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  // Our references to response, stream and bytes are dropped only after the request has been
  // finished with them.
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace tovik::platform::gtk
