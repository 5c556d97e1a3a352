#pragma once
// The process's environment.

#include <optional>
#include <string>
#include <string_view>

namespace tovik::platform {

// The value of the variable, or nothing when it is not set. A variable set to the empty
// text is set. On Windows the value is WTF-8 (see files.hpp), so it can name a path.
std::optional<std::string> environment_variable(std::string_view name);

}  // namespace tovik::platform
