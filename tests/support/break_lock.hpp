#pragma once
// Breaks a lock the way a failing holder does: by leaving its section with an exception.

#include <stdexcept>

#include "common/guarded.hpp"

namespace tovik::testing {

template <typename T>
void break_lock(Guarded<T>& guarded) {
  try {
    auto held = guarded.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace tovik::testing
