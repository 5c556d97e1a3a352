#pragma once
// One built-in file as the asset server serves it.

#include <optional>
#include <string>

namespace tovik::platform {

// The body decompressed, its content type and, for HTML pages, the
// Content-Security-Policy header value.
struct AssetResponse {
  std::string table_path;  // the table path that was served, after the request fallbacks
  std::string body;
  std::string content_type;
  std::optional<std::string> content_security_policy;
};

}  // namespace tovik::platform
