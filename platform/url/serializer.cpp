// The URL serialiser and the parts of a URL as its API shows them.
// https://url.spec.whatwg.org/#concept-url-serializer

#include <string>

#include "tovik/url.hpp"

namespace tovik::url {

std::string Url::protocol() const {
  return scheme + ":";
}

std::string Url::hostname() const {
  return host;
}

std::string Url::port_text() const {
  return port ? std::to_string(*port) : std::string();
}

// https://url.spec.whatwg.org/#url-path-serializer: an opaque path as it is, any other
// path as "/" before each segment.
std::string Url::pathname() const {
  if (opaque_path) return path.empty() ? std::string() : path[0];
  std::string out;
  for (const auto& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  return query && !query->empty() ? "?" + *query : std::string();
}

std::string Url::hash() const {
  return fragment && !fragment->empty() ? "#" + *fragment : std::string();
}

// scheme ":" ["//" [username [":" password] "@"] host [":" port]] path ["?" query]
// ["#" fragment]. Hosts are stored serialised already.
std::string Url::href() const {
  std::string out = scheme + ":";
  if (has_host()) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    // Without it, "//" at the start of the path would read back as an authority.
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace tovik::url
