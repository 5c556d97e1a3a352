/*
 * Serves built-in web files from a table of brotli streams and builds the content security policy
 * for HTML pages. resolve_request strips the query and fragment, percent-decodes the path and
 * tries a fixed chain of table paths through lookup, which scans the entries in order and
 * decompresses on every hit; content_type_for then names the MIME type from the path that matched.
 * content_security_policy_for merges the global and per-page hash sources into a base policy
 * through add_policy_hashes, which splits the policy at semicolons, appends each hash to its
 * directive and joins the result again. The table holds no mutable state, so no call depends on an
 * earlier one.
 */
#include "tovik/config/asset_table.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>
#include <utility>

namespace tovik::config {
namespace {

// Decodes one whole brotli stream in 16 KiB steps, appending each step's output; a decoder that
// cannot be made, an error, a cut stream or bytes after the end all give nothing rather than a
// partial body.
std::optional<std::string> decompress(std::span<const std::uint8_t> data) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) {
    return std::nullopt;
  }
  std::string out;
  std::array<std::uint8_t, 16384> chunk;
  std::size_t available_in = data.size();
  const std::uint8_t* next_in = data.data();
  for (;;) {
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Appends only what this step wrote: the chunk size minus the room left, e.g. 16384 - 4000 =
    // 12384 bytes.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not what the build wrote.
        if (available_in != 0) {
          return std::nullopt;
        }
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The chunk filled up: go round again with an empty chunk, keeping the input position.
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream is cut short
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

// The value of one hex digit in either case, or -1 so the caller keeps the "%" as written.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes the byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" needs two characters after it: "a%2F" becomes "a/", while "a%2" and "%G1" stay
    // unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // For "%2F": 2 * 16 + 15 = 47, the byte '/'.
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// ASCII white space as policies know it: tab, line feed, form feed, carriage return, space.
constexpr std::string_view kBlank = " \t\r\n\f";

// An empty or all-blank text gives an empty view, which add_policy_hashes then drops.
std::string_view trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) {
    return {};
  }
  const std::size_t last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

// Everything before the first blank, or the whole directive when it has none.
std::string_view directive_name(std::string_view directive) {
  return directive.substr(0, directive.find_first_of(kBlank));
}

// Directive names are ASCII case-insensitive: a browser reads "Script-Src" as script-src.
bool is_directive_named(std::string_view directive, std::string_view lower_name) {
  const std::string_view name = directive_name(directive);
  if (name.size() != lower_name.size()) {
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != lower_name[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

AssetTable::AssetTable(std::vector<AssetEntry> entries, std::vector<PolicyHash> global_hashes,
                       std::vector<PageHashes> page_hashes)
    : entries_(std::move(entries)),
      global_hashes_(std::move(global_hashes)),
      page_hashes_(std::move(page_hashes)) {}

// Linear scan; the first entry with an exactly equal path wins, and its data is decompressed again
// on every call.
std::optional<std::string> AssetTable::lookup(std::string_view path) const {
  for (const AssetEntry& entry : entries_) {
    if (entry.path == path) {
      return decompress(entry.data);
    }
  }
  return std::nullopt;
}

std::vector<PolicyHash> AssetTable::hash_sources(std::string_view html_path) const {
  // Global sources come first, then those of the first page entry whose path matches.
  std::vector<PolicyHash> sources = global_hashes_;
  for (const PageHashes& page : page_hashes_) {
    if (page.path == html_path) {
      sources.insert(sources.end(), page.hashes.begin(), page.hashes.end());
      break;
    }
  }
  return sources;
}

std::optional<platform::AssetResponse> AssetTable::resolve_request(
    std::string_view request_path) const {
  // Query and fragment go before decoding, so an encoded "%3F" stays part of the name;
  // "/docs/?x=1" becomes "/docs".
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) {
    path.remove_suffix(1);
  }
  std::string name = percent_decode(path);
  // A request for "" or "/" (the trailing slash already removed) asks for the index page.
  if (name.empty()) {
    name = "index.html";
  } else if (name.starts_with('/')) {
    name.erase(0, 1);
  }
  // For "/docs" the candidates are "/docs", "/docs.html", "/docs/index.html", then "/index.html",
  // so a path matching nothing still gets the index page when the table has one.
  const std::string base = "/" + name;

  for (const std::string& candidate :
       {base, base + ".html", base + "/index.html", std::string("/index.html")}) {
    if (std::optional<std::string> body = lookup(candidate)) {
      platform::AssetResponse response;
      response.table_path = candidate;
      response.body = std::move(*body);
      response.content_type = content_type_for(candidate);
      return response;
    }
  }
  return std::nullopt;
}

std::optional<std::string> AssetTable::content_security_policy_for(
    std::string_view path, std::string_view base_policy) const {
  // Only HTML paths get a policy; other files are served with none.
  if (!path.ends_with(".html")) {
    return std::nullopt;
  }
  const std::vector<PolicyHash> hashes = hash_sources(path);
  return add_policy_hashes(base_policy, hashes);
}

std::string add_policy_hashes(std::string_view policy, std::span<const PolicyHash> hashes) {
  std::vector<std::string> directives;
  // The "<=" bound also reads the piece after the last ';'; empty pieces are dropped, so "a; ;b;"
  // gives the directives "a" and "b".
  for (std::size_t start = 0; start <= policy.size();) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) {
      end = policy.size();
    }
    const std::string_view directive = trim(policy.substr(start, end - start));
    if (!directive.empty()) {
      directives.emplace_back(directive);
    }
    start = end + 1;
  }

  // A browser obeys the first directive of a name and ignores repeats, so hashes go there.
  auto find = [&](std::string_view name) -> std::string* {
    // The first directive with that name in any ASCII case, the one a browser obeys.
    for (std::string& directive : directives) {
      if (is_directive_named(directive, name)) {
        return &directive;
      }
    }
    return nullptr;
  };

  for (const PolicyHash& hash : hashes) {
    const std::string_view name = hash.kind == PolicyHashKind::script ? "script-src" : "style-src";
    std::string* directive = find(name);
    // No directive of this kind: a new one copies default-src's sources, so "default-src 'self'"
    // with a script hash adds "script-src 'self' 'sha256-...'".
    if (directive == nullptr) {
      std::string created(name);
      if (const std::string* fallback = find("default-src")) {
        // The substring after the name keeps its leading blank, so the sources follow the new name
        // with a space.
        created += fallback->substr(directive_name(*fallback).size());
      }
      directives.push_back(std::move(created));
      // The pointer is taken only after push_back, because growing the vector can move its
      // elements; find runs again for each hash for the same reason.
      directive = &directives.back();
    }
    *directive += ' ';
    *directive += hash.source;
  }

  // Directives are joined with "; " in their original order, with created ones at the end.
  std::string out;
  for (const std::string& directive : directives) {
    if (!out.empty()) {
      out += "; ";
    }
    out += directive;
  }
  return out;
}

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/vnd.microsoft.icon"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  };
  // Only the last path segment is checked, so a dot in a folder name is never read as an
  // extension.
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const Type& type : kTypes) {
    // Suffixes match case-sensitively, so "ICON.PNG" falls through to application/octet-stream.
    if (name.ends_with(type.extension)) {
      return type.mime;
    }
  }
  return "application/octet-stream";
}

}  // namespace tovik::config
