// The environment, read with getenv: the shell never changes its own.

#include "tovik/environment.hpp"

#include <cstdlib>

namespace tovik::platform {

std::optional<std::string> environment_variable(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace tovik::platform
