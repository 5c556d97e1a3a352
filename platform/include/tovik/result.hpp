#pragma once
// Results as values: an operation gives its value or an error text that travels unchanged.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tovik {

using Error = std::string;

struct Unit {};

// A failure of any kind of result: `return Failure{text};` converts to every Result<T>.
struct Failure {
  explicit Failure(Error text) : error(std::move(text)) {}
  explicit Failure(std::string_view text) : error(text) {}
  explicit Failure(const char* text) : error(text) {}
  Error error;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failed) : v_(std::in_place_index<1>, std::move(failed.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Success or an error text.
using Status = Result<Unit>;
inline Status ok_status() {
  return Status(Unit{});
}

}  // namespace tovik
