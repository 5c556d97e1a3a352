// The built-in web files (the splash page, its script, style sheet and icon), stored
// brotli-compressed, and what the asset server needs to serve them: lookup with the
// request fallbacks, content types and the content security policy of HTML pages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tovik/asset_response.hpp"

namespace tovik::config {

enum class PolicyHashKind { script, style };

// One hash source of the content security policy. `source` carries its single quotes,
// e.g. "'sha256-...'". Script sources go to script-src, style sources to style-src.
struct PolicyHash {
  PolicyHashKind kind;
  std::string source;

  bool operator==(const PolicyHash&) const = default;
};

// One file: its path below the frontend folder with a leading "/", and its bytes as one
// brotli stream. The data is not owned: it points at storage that outlives the table
// (the generated table's static arrays).
struct AssetEntry {
  std::string path;
  std::span<const std::uint8_t> data;
};

// The hash sources of one HTML page's own inline scripts and styles.
struct PageHashes {
  std::string path;
  std::vector<PolicyHash> hashes;
};

class AssetTable {
 public:
  AssetTable(std::vector<AssetEntry> entries, std::vector<PolicyHash> global_hashes,
             std::vector<PageHashes> page_hashes);

  // The entry's decompressed bytes. Paths match byte for byte, case included. An entry
  // whose data does not decompress counts as absent. Nothing is cached.
  std::optional<std::string> lookup(std::string_view path) const;

  std::span<const AssetEntry> entries() const { return entries_; }

  // The global hash sources, then the page's own ones when the table lists the page.
  std::vector<PolicyHash> hash_sources(std::string_view html_path) const;

  // Turns a request path (query and fragment allowed) into a served entry, trying the
  // fallbacks "<path>", "<path>.html", "<path>/index.html", then "/index.html". The
  // answer carries no policy: content_security_policy_for gives it for the served path.
  std::optional<platform::AssetResponse> resolve_request(std::string_view request_path) const;

  // The "Content-Security-Policy" value for a served table path: for paths ending in
  // ".html", `base_policy` with the page's hash sources added; nothing for other paths.
  std::optional<std::string> content_security_policy_for(std::string_view path,
                                                         std::string_view base_policy) const;

 private:
  std::vector<AssetEntry> entries_;
  std::vector<PolicyHash> global_hashes_;
  std::vector<PageHashes> page_hashes_;
};

// The MIME type of a file, from its extension ("application/octet-stream" when unknown).
std::string_view content_type_for(std::string_view path);

// Adds hash sources to a policy: each to the first directive of its kind (names read
// without regard to ASCII case, ended by any ASCII white space), after the sources
// already there. A directive the policy lacks is created from default-src's sources,
// so adding a hash never takes away what the fallback allowed.
std::string add_policy_hashes(std::string_view policy, std::span<const PolicyHash> hashes);

// The table made from the frontend folder at build time.
const AssetTable& builtin_assets();

// "'sha256-" + base64(SHA-256 of splash.js) + "'", computed by the build.
extern const std::string_view splash_script_hash;

}  // namespace tovik::config
