#pragma once
// The application's state registry: one object per type, shared by every thread.

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

#include "tovik/app.hpp"

namespace tovik::platform::backend {

class StateRegistry {
 public:
  // Registers the objects in order; of two with one type, the first stays.
  explicit StateRegistry(StateList initial = {});

  // The object registered under the type; null when there is none.
  std::shared_ptr<void> find(std::type_index type) const;
  // False, and nothing changes, when an object of that type is already registered.
  bool add(std::type_index type, std::shared_ptr<void> object);

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace tovik::platform::backend
